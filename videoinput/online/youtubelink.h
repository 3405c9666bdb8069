#pragma once

#include <QString>
#include <QUrl>

// Recognises YouTube videos named by a watch-page link, a short link or a bare
// 11-character video ID, and turns them into the address of the watch page
// that VideoInputYoutube downloads.
//
// The service's addresses are settings in the group "youtube" (defaults in
// brackets), read through a settings object of each call's own, so every
// function here may be called from any thread:
//   scheme         scheme of the watch page               ["https"]
//   webhost        canonical web host, may carry a port   ["www.youtube.com"]
//   domain         main domain of the service             ["youtube.com"]
//   countrydomain  a country domain of the service        ["youtube.de"]
//   shortdomain    domain of the short links              ["youtu.be"]
// The watch page decides which stream URLs the program opens, so it is
// fetched over https unless the settings say otherwise.
struct YoutubeHosts {
    static constexpr const char *kGroup = "youtube";
    static constexpr const char *kSchemeKey = "scheme";
    static constexpr const char *kWebHostKey = "webhost";
    static constexpr const char *kDomainKey = "domain";
    static constexpr const char *kCountryDomainKey = "countrydomain";
    static constexpr const char *kShortDomainKey = "shortdomain";

    QString scheme = QStringLiteral("https");
    QString webHost = QStringLiteral("www.youtube.com");
    QString domain = QStringLiteral("youtube.com");
    QString countryDomain = QStringLiteral("youtube.de");
    QString shortDomain = QStringLiteral("youtu.be");

    // The values stored in the settings, each falling back to its default
    // when it is missing or empty.
    static YoutubeHosts fromSettings();

    // True when `host` is `domain` itself or one of its subdomains
    // ("m.youtube.com" is in "youtube.com", "notyoutube.com" is not).
    static bool inDomain(const QString &host, const QString &domain);

    // scheme://webhost/watch?v=<videoId>
    QUrl watchPage(const QString &videoId) const;
};

// The watch-page address named by `text`, or an empty string when the text
// names no YouTube video:
//   - a text that (after trimming) does not start with "http" is a video ID
//     when it consists of exactly 11 letters, digits, "-" or "_";
//   - a link into the main or the country domain is moved to the canonical
//     web host and the configured scheme, its path and query kept;
//   - a short link names the video ID in its path;
//   - a link to any other host gives an empty string.
// Any thread.
QString youtubePageUrl(const QString &text);
QString youtubePageUrl(const QString &text, const YoutubeHosts &hosts);
