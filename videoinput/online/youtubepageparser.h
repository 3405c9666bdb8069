#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QVector>

// One entry of a watch page's stream list.
struct YoutubeStream {
    QUrl url; // "url": the stream's direct address
    QString type; // "type": MIME type with codecs, as the page gives it
    int width = 0; // "size": "<w>x<h>"; 0 when not given
    int height = 0;
    int bitrate = 0; // "bitrate": bits per second
    bool isAudio = false; // the type mentions "audio" (any case)
};

// What a watch page says about the player: where its configuration is and
// the stream list inside it.
struct YoutubePage {
    bool configFound = false; // "ytplayer.config = ...;</script>" is there
    bool hasArgs = false; // the configuration is an object with an "args" object
    QString configText; // the configuration as it stands in the page
    QString streamList; // args.adaptive_fmts; empty when there is none
};

// The streams picked from a stream list.
struct YoutubeChoice {
    QString videoUrl; // VP9 if there is one, else H.264; null when neither
    QString audioUrl; // the first audio stream; null when none
    QString videoFormat; // "VP9", "H.264" or "None"
    QString mp4Url; // the first H.264 stream (null when none)
    QString vp9Url; // the first VP9 stream (null when none)
    int refusedUrls = 0; // entries skipped because their address is not http(s)
};

// Reads the stream list that a YouTube watch page embeds in its player
// configuration and picks one video and one audio stream from it. Pure
// functions of their input, any thread; every input, however malformed,
// gives a result.
class YoutubePageParser {
public:
    // Finds the player configuration (the text between "ytplayer.config = "
    // and the next ";</script>" on the same line) and its stream list.
    static YoutubePage readPage(const QByteArray &page);

    // Splits a stream list at "&" and ",", percent-decodes every part and
    // fills one YoutubeStream per entry: a key that the current entry already
    // has starts the next entry.
    static QVector<YoutubeStream> parseStreamList(const QString &list);

    // Picks, in list order, the first audio stream, and among the others the
    // first VP9 and the first H.264 ("avc") stream; VP9 wins. Entries whose
    // address is not an http or https URL are skipped: the page is outside
    // input and must not make the decoder open local files or other
    // protocols.
    static YoutubeChoice choose(const QVector<YoutubeStream> &streams);

    // readPage, parseStreamList and choose in one.
    static YoutubeChoice resolve(const QByteArray &page);

    // True for absolute http and https URLs with a host.
    static bool isAcceptedStreamUrl(const QUrl &url);
};
