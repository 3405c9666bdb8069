/*
 * Checks how MediaClassification sorts paths: how an extension is cut from a path, which
 * extensions count as still images, videos or parameter files, which strings count as remote URLs,
 * and which stereo layout code an extension implies. Each check is a data-driven slot.
 * everyListedExtension builds its rows from the two full extension lists and first checks their
 * sizes, so adding or dropping an extension fails the count until that list is changed to match.
 */
#include "params/mediaclassification.h"
#include "tests/support/testsupport.h"

using namespace MediaClassification;

class TestMediaClassification : public QObject {
    Q_OBJECT
private slots:
    void classify_data();
    void classify();
    void everyListedExtension_data();
    void everyListedExtension();
    void remoteUrl_data();
    void remoteUrl();
    void stereoLayout_data();
    void stereoLayout();
};

// The extension is the lowercased text after the last dot, and it is not cut at a slash or a
// question mark. So "my.folder/movie" gives "folder/movie", and a URL with a query keeps "?x=1"
// attached, which keeps it from counting as a video.
void TestMediaClassification::classify_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("ext");
    QTest::addColumn<bool>("image");
    QTest::addColumn<bool>("video");
    QTest::addColumn<bool>("params");

    QTest::newRow("jpeg") << "/media/photo.jpg"
                          << "jpg" << true << false << false;
    QTest::newRow("upper case") << "C:/Media/PHOTO.JPEG"
                                << "jpeg" << true << false << false;
    QTest::newRow("video") << "/media/trip.MP4"
                           << "mp4" << false << true << false;
    QTest::newRow("audio container") << "song.m4a"
                                     << "m4a" << false << true << false;
    // Only the last extension counts, so a .jps name ending in .png is a plain image.
    QTest::newRow("double extension") << "photo.jps.png"
                                      << "png" << true << false << false;
    QTest::newRow("dot in folder only") << "my.folder/movie"
                                        << "folder/movie" << false << false << false;
    QTest::newRow("no dot") << "/media/movie"
                            << "" << false << false << false;
    // A trailing dot gives an empty extension, just as having no dot does.
    QTest::newRow("trailing dot") << "movie."
                                  << "" << false << false << false;
    QTest::newRow("url with query") << "http://example.com/a.mp4?x=1"
                                    << "mp4?x=1" << false << false << false;
    QTest::newRow("remote video") << "https://example.com/clip.webm"
                                  << "webm" << false << true << false;
    QTest::newRow("parameter file") << "/media/trip.tsr"
                                    << "tsr" << false << false << true;
    QTest::newRow("parameter file, capitals") << "D:\\TRIP.TsR"
                                              << "tsr" << false << false << true;
    QTest::newRow("tsr inside name") << "/media/a.tsr.jpg"
                                     << "jpg" << true << false << false;
    // A name that is only "tsr", with no dot, has no extension and is not a parameter file.
    QTest::newRow("name is only tsr") << "tsr"
                                      << "" << false << false << false;
    QTest::newRow("unknown") << "/media/notes.txt"
                             << "txt" << false << false << false;
    QTest::newRow("webp is not listed") << "a.webp"
                                        << "webp" << false << false << false;
    QTest::newRow("mpo") << "stereo.MPO"
                         << "mpo" << true << false << false;
    QTest::newRow("empty") << ""
                           << "" << false << false << false;
}

void TestMediaClassification::classify()
{
    QFETCH(QString, path);
    QTEST(extension(path), "ext");
    QTEST(isStillImageFile(path), "image");
    QTEST(isVideoFile(path), "video");
    QTEST(isParameterFile(path), "params");
}

// The counts 19 and 40 pin both lists. Image rows expect a still image and not a video; every
// other row expects the opposite.
void TestMediaClassification::everyListedExtension_data()
{
    QTest::addColumn<QString>("ext");
    QTest::addColumn<bool>("image");

    const QStringList images { "bmp", "jpeg", "jpg", "jpe", "jps", "jif", "jfif", "jfi", "gif", "tif", "tiff",
        "png", "mpo", "jp2", "j2k", "jpf", "jpx", "jpm", "mj2" };
    const QStringList videos { "avi", "mov", "qt", "mkv", "mk3d", "mka", "mks", "mpg", "mpe", "mpeg", "ts",
        "ps", "mpv", "m1v", "m2v", "m2t", "vob", "mp4", "m4a", "m4p", "m4b", "m4r", "m4v", "ogg", "ogv",
        "oga", "ogx", "ogm", "spx", "mxf", "wmv", "wm1", "asf", "swf", "flv", "fla", "rm", "rmvb", "3gp",
        "webm" };
    QCOMPARE(images.size(), 19);
    QCOMPARE(videos.size(), 40);
    for (const QString &e : images)
        QTest::newRow(qPrintable(e)) << e << true;
    for (const QString &e : videos)
        QTest::newRow(qPrintable(e)) << e << false;
}

void TestMediaClassification::everyListedExtension()
{
    QFETCH(QString, ext);
    QFETCH(bool, image);
    // Each extension is tried in lower case, in upper case and after a name with two dots.
    for (const QString &path : { "/a/b." + ext, "/a/b." + ext.toUpper(), "x.y." + ext }) {
        QCOMPARE(isStillImageFile(path), image);
        QCOMPARE(isVideoFile(path), !image);
        QVERIFY(!isParameterFile(path));
    }
    // A near miss is neither.
    QVERIFY(!isStillImageFile("/a/b." + ext + "x"));
    QVERIFY(!isVideoFile("/a/b." + ext + "x"));
}

// A URL is remote only when it starts with http, https, rtmp, rtsp or ftp, in any case, followed
// directly by "://". A leading space, a missing separator, a file URL or an unknown scheme all
// give false.
void TestMediaClassification::remoteUrl_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("remote");

    QTest::newRow("http") << "http://example.com/a.jpg" << true;
    QTest::newRow("capitals") << "HTTP://example.com/a.jpg" << true;
    QTest::newRow("https") << "https://example.com/" << true;
    QTest::newRow("rtmp") << "rtmp://live.example.com/app" << true;
    QTest::newRow("rtsp mixed case") << "RtSp://cam.local/live" << true;
    QTest::newRow("ftp") << "ftp://files.example.com/a.mp4" << true;
    QTest::newRow("file url") << "file:///C:/media/a.jpg" << false;
    QTest::newRow("drive path") << "C:/media/a.jpg" << false;
    QTest::newRow("backslash path") << "C:\\media\\a.jpg" << false;
    QTest::newRow("unix path") << "/media/http://x" << false;
    QTest::newRow("no separator") << "http:example.com" << false;
    QTest::newRow("other scheme") << "tsrid://abc" << false;
    QTest::newRow("scheme with spaces") << " http://x" << false;
    QTest::newRow("second separator only counts once") << "httpx://http://x" << false;
    QTest::newRow("empty") << "" << false;
}

void TestMediaClassification::remoteUrl()
{
    QFETCH(QString, url);
    QTEST(isRemoteUrl(url), "remote");
}

// Rows expect 2 for a .jps name, 1 for .mpo and 0 otherwise. Only the last extension counts, in
// any case, and URLs are read the same way.
void TestMediaClassification::stereoLayout_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("layout");

    QTest::newRow("jps capitals") << "photo.JPS" << 2;
    QTest::newRow("mpo mixed") << "photo.Mpo" << 1;
    QTest::newRow("jps then png") << "photo.jps.png" << 0;
    QTest::newRow("plain jpg") << "photo.jpg" << 0;
    QTest::newRow("url") << "http://example.com/x.jps" << 2;
    QTest::newRow("no dot") << "mpo" << 0;
}

void TestMediaClassification::stereoLayout()
{
    QFETCH(QString, path);
    QTEST(stereoLayoutFromFileName(path), "layout");
}

TESSERINE_TEST_MAIN_CORE(TestMediaClassification)
#include "tst_mediaclassification.moc"
