/*
 * Data-driven Qt Test checks for LayoutDetection, which turns three kinds of evidence into a Hint:
 * tokens in a file name, a panorama XMP packet, and a picture size. Each Hint holds a stereo code,
 * a mapping code and two field-of-view angles. decide merges the three Hints field by field into a
 * Decision that carries a readable reason, and apply writes a Hint into a Description. Rows give
 * angles as whole degrees, and the local helpers convert to and from the radians a Hint holds. A
 * row uses -1 for a stereo or mapping and 0 for an angle where a source says nothing.
 */
#include "params/description.h"
#include "params/layoutdetection.h"
#include "tests/support/testsupport.h"

#include <cmath>

// Registers Hint with the meta-type system so it can be a QTest column type through
// addColumn<Hint> and QFETCH; decide_data and applyWritesTheSet_data rely on this.
Q_DECLARE_METATYPE(LayoutDetection::Hint)

using Hint = LayoutDetection::Hint;
using D = Description;

namespace {

// Rounds to the nearest whole degree so that float error in a stored angle does not fail an exact
// integer comparison; for example radians(120) stored as a float comes back as exactly 120.
int degrees(float radians)
{
    return int(std::lround(radians * 180.0 / M_PI));
}

// Narrows to float on return, so degrees(radians(d)) is the round trip every angle comparison goes
// through.
float radians(double degrees)
{
    return float(degrees * M_PI / 180.0);
}

// Builds an expected Hint from degree values; the defaults of -1 and 0 give the empty fields, so
// hint(D::StereoLR) sets only the stereo layout.
Hint hint(int stereo, int mapping = -1, double hDegrees = 0, double vDegrees = 0)
{
    Hint h;
    h.stereo = stereo;
    h.mapping = mapping;
    h.horizontalFov = radians(hDegrees);
    h.verticalFov = radians(vDegrees);
    return h;
}

} // namespace

// Each slot runs once per row that its _data partner adds.
class TestLayoutDetection : public QObject {
    Q_OBJECT
private slots:
    void fileName_data();
    void fileName();
    void panoramaXmp_data();
    void panoramaXmp();
    void pictureSize_data();
    void pictureSize();
    void decide_data();
    void decide();
    void applyWritesTheSet_data();
    void applyWritesTheSet();
    void namesOfTheInfoScreen_data();
    void namesOfTheInfoScreen();
};

// Rows map name tokens to hints: LR, SBS and 3dh give StereoLR, OU and 3dv give StereoTB, 360
// gives equirectangular 360x180, 180 gives 180x180, and a fisheye token gives Equid 180 with no
// vertical angle.
void TestLayoutDetection::fileName_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("stereo");
    QTest::addColumn<int>("mapping");
    QTest::addColumn<int>("hDegrees");
    QTest::addColumn<int>("vDegrees");

    QTest::newRow("plain") << "/media/holiday.mp4" << -1 << -1 << 0 << 0;
    QTest::newRow("LR") << "/media/concert_LR.mp4" << int(D::StereoLR) << -1 << 0 << 0;
    QTest::newRow("SBS lower case") << "/media/concert_sbs.mkv" << int(D::StereoLR) << -1 << 0 << 0;
    QTest::newRow("3dh after a dash") << "/media/film-3dh.mkv" << int(D::StereoLR) << -1 << 0 << 0;
    QTest::newRow("RL") << "clip_RL.mp4" << int(D::StereoRL) << -1 << 0 << 0;
    QTest::newRow("TB between dots") << "/v/clip.TB.mp4" << int(D::StereoTB) << -1 << 0 << 0;
    QTest::newRow("OU") << "/v/clip_OU.mp4" << int(D::StereoTB) << -1 << 0 << 0;
    QTest::newRow("3dv") << "/v/clip_3dv.mp4" << int(D::StereoTB) << -1 << 0 << 0;
    QTest::newRow("BT") << "/v/clip_BT.mp4" << int(D::StereoBT) << -1 << 0 << 0;
    QTest::newRow("360") << "/v/dive_360.mp4" << -1 << int(D::Equir) << 360 << 180;
    QTest::newRow("180 and LR, blanks")
        << "/v/my trip 180 LR.mp4" << int(D::StereoLR) << int(D::Equir) << 180 << 180;
    QTest::newRow("360 TB") << "/v/everest_360_TB.mp4" << int(D::StereoTB) << int(D::Equir) << 360 << 180;
    QTest::newRow("fisheye") << "/v/lens_Fisheye.jpg" << -1 << int(D::Equid) << 180 << 0;
    QTest::newRow("vr180") << "/v/walk_VR180.mp4" << int(D::StereoLR) << int(D::Equir) << 180 << 180;
    // Tokens are whole words of the file name only.
    QTest::newRow("inside a word") << "/v/flr_tbx_3600.mp4" << -1 << -1 << 0 << 0;
    // Only the last path component is searched, so tokens in a folder name such as 360_LR
    // contribute nothing.
    QTest::newRow("in the folder") << "/v/360_LR/clip.mp4" << -1 << -1 << 0 << 0;
    // When two layout tokens appear, the earlier one wins: TB before LR gives TB.
    QTest::newRow("first layout counts") << "/v/a_TB_LR.mp4" << int(D::StereoTB) << -1 << 0 << 0;
    // The stereo formats by extension come before the name's tokens.
    QTest::newRow("jps") << "/p/photo_LR.JPS" << int(D::StereoRL) << -1 << 0 << 0;
    QTest::newRow("mpo 360") << "/p/photo_360.mpo" << int(D::StereoLR) << int(D::Equir) << 360 << 180;
    // A stream path is read like a file path, and its tokens come from the last segment.
    QTest::newRow("url path") << "/streams/show_360_TB.m3u8" << int(D::StereoTB) << int(D::Equir) << 360
                              << 180;
}

// Stereo and mapping are compared exactly; angles are compared only after rounding to degrees.
void TestLayoutDetection::fileName()
{
    QFETCH(QString, path);
    QFETCH(int, stereo);
    QFETCH(int, mapping);
    QFETCH(int, hDegrees);
    QFETCH(int, vDegrees);

    const Hint h = LayoutDetection::fromFileName(path);
    QCOMPARE(h.stereo, stereo);
    QCOMPARE(h.mapping, mapping);
    QCOMPARE(degrees(h.horizontalFov), hDegrees);
    QCOMPARE(degrees(h.verticalFov), vDegrees);
}

void TestLayoutDetection::panoramaXmp_data()
{
    QTest::addColumn<QByteArray>("xmp");
    QTest::addColumn<int>("mapping");
    QTest::addColumn<int>("hDegrees");
    QTest::addColumn<int>("vDegrees");

    const QByteArray head = "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>"
                            "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
                            "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>";
    const QByteArray tail = "</rdf:RDF></x:xmpmeta><?xpacket end='w'?>";
    const auto attributes = [&](const QByteArray &fields) {
        return head + "<rdf:Description rdf:about='' xmlns:GPano='http://ns.google.com/photos/1.0/panorama/' "
            + fields + "/>" + tail;
    };

    // Angles scale with the cropped share of the full panorama: the horizontal angle is 360 times
    // cropped width over full width, and the vertical angle is 180 times cropped height over full
    // height. The next row gives 2000/8000 × 360 = 90 and 2666/4000 × 180 ≈ 119.97, which degrees
    // rounds to 120.
    QTest::newRow("full sphere, attributes")
        << attributes("GPano:ProjectionType='equirectangular' GPano:FullPanoWidthPixels='8000' "
                      "GPano:FullPanoHeightPixels='4000' GPano:CroppedAreaImageWidthPixels='8000' "
                      "GPano:CroppedAreaImageHeightPixels='4000'")
        << int(D::Equir) << 360 << 180;
    // A phone's sweep: a quarter of the circle, two thirds of the height.
    QTest::newRow("partial, attributes")
        << attributes("GPano:ProjectionType='equirectangular' GPano:FullPanoWidthPixels='8000' "
                      "GPano:FullPanoHeightPixels='4000' GPano:CroppedAreaImageWidthPixels='2000' "
                      "GPano:CroppedAreaImageHeightPixels='2666'")
        << int(D::Equir) << 90 << 120;
    // The same fields written as child elements are also read: 3000/6000 × 360 = 180 and 1000/3000
    // × 180 = 60.
    QTest::newRow("partial, elements") << head
            + "<rdf:Description rdf:about='' xmlns:GPano='http://ns.google.com/photos/1.0/panorama/'>"
              "<GPano:ProjectionType>equirectangular</GPano:ProjectionType>"
              "<GPano:FullPanoWidthPixels>6000</GPano:FullPanoWidthPixels>"
              "<GPano:FullPanoHeightPixels>3000</GPano:FullPanoHeightPixels>"
              "<GPano:CroppedAreaImageWidthPixels>3000</GPano:CroppedAreaImageWidthPixels>"
              "<GPano:CroppedAreaImageHeightPixels>1000</GPano:CroppedAreaImageHeightPixels>"
              "</rdf:Description>"
            + tail << int(D::Equir) << 180
                                       << 60;
    // With no pixel sizes the hint falls back to the full sphere, 360x180.
    QTest::newRow("projection only") << attributes("GPano:ProjectionType='equirectangular'") << int(D::Equir)
                                     << 360 << 180;
    // A crop nine times wider than the full panorama would give 3240 degrees, but the row expects
    // the full 360x180 instead.
    QTest::newRow("cropped larger than full")
        << attributes("GPano:ProjectionType='equirectangular' GPano:FullPanoWidthPixels='100' "
                      "GPano:CroppedAreaImageWidthPixels='900'")
        << int(D::Equir) << 360 << 180;
    // Only the equirectangular projection yields a hint; a cylindrical one gives no mapping and
    // zero angles.
    QTest::newRow("cylindrical is not taken")
        << attributes("GPano:ProjectionType='cylindrical' GPano:FullPanoWidthPixels='8000'") << -1 << 0 << 0;
    // Fields count only under the GPano namespace, not by their local name.
    QTest::newRow("other namespace") << attributes("Other:ProjectionType='equirectangular'") << -1 << 0 << 0;
    // Empty or unparsable input gives an empty hint rather than an error.
    QTest::newRow("no xmp") << QByteArray() << -1 << 0 << 0;
    QTest::newRow("not xml") << QByteArray("\x01\x02<<<&&") << -1 << 0 << 0;
    // A packet cut short keeps what came before the break.
    QTest::newRow("cut short") << head
            + "<rdf:Description xmlns:GPano='http://ns.google.com/photos/1.0/panorama/'>"
              "<GPano:ProjectionType>equirectangular</GPano:ProjectionType>"
              "<GPano:FullPanoWidthPixels>4000</GPano:FullPanoWidthPixels>"
              "<GPano:CroppedAreaImageWidthPixels>1000</GPano:CroppedAreaImageWidthPixels>"
              "<GPano:FullPanoHeightPix"
                               << int(D::Equir) << 90 << 180;
}

// Every row expects stereo to stay -1, because panorama metadata gives no stereo layout here.
void TestLayoutDetection::panoramaXmp()
{
    QFETCH(QByteArray, xmp);
    QFETCH(int, mapping);
    QFETCH(int, hDegrees);
    QFETCH(int, vDegrees);

    const Hint h = LayoutDetection::fromPanoramaXmp(xmp);
    QCOMPARE(h.mapping, mapping);
    QCOMPARE(h.stereo, -1);
    QCOMPARE(degrees(h.horizontalFov), hDegrees);
    QCOMPARE(degrees(h.verticalFov), vDegrees);
}

// Only an exact 2:1 picture at least 2048 wide counts as a panorama: 2046x1023 is 2:1 but too
// narrow, 4096x2049 is off by one row, and 0x0 gives nothing.
void TestLayoutDetection::pictureSize_data()
{
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::addColumn<bool>("panorama");

    QTest::newRow("4k 2:1") << 4096 << 2048 << true;
    QTest::newRow("smallest") << 2048 << 1024 << true;
    QTest::newRow("too narrow") << 2046 << 1023 << false;
    QTest::newRow("16:9") << 3840 << 2160 << false;
    QTest::newRow("almost 2:1") << 4096 << 2049 << false;
    QTest::newRow("no size") << 0 << 0 << false;
}

// Only the horizontal angle is checked; a panorama size must give 360.
void TestLayoutDetection::pictureSize()
{
    QFETCH(int, w);
    QFETCH(int, h);
    QFETCH(bool, panorama);
    const Hint hint = LayoutDetection::fromPictureSize(w, h);
    QCOMPARE(hint.mapping, panorama ? int(D::Equir) : -1);
    QCOMPARE(degrees(hint.horizontalFov), panorama ? 360 : 0);
}

// Precedence is metadata, then name, then size, and it is chosen separately for each field.
// reasonMentions lists phrases that Decision::reason must contain; an empty list requires an empty
// reason.
void TestLayoutDetection::decide_data()
{
    QTest::addColumn<Hint>("metadata");
    QTest::addColumn<Hint>("name");
    QTest::addColumn<Hint>("size");
    QTest::addColumn<Hint>("expected");
    QTest::addColumn<QStringList>("reasonMentions");

    const Hint none;
    // The size hint written out as fromPictureSize gives it for a 2:1 picture.
    const Hint pano = hint(-1, D::Equir, 360, 180);
    QTest::newRow("nothing") << none << none << none << none << QStringList {};
    QTest::newRow("name alone") << none << hint(D::StereoLR) << none << hint(D::StereoLR)
                                << QStringList { "LR from the file name" };
    QTest::newRow("metadata over name")
        << hint(D::StereoTB) << hint(D::StereoLR) << none << hint(D::StereoTB)
        << QStringList { "TB from the file's metadata", "the file name says LR" };
    // Stereo comes from the metadata and mapping plus angles come from the name, so one decision
    // can mix sources.
    QTest::newRow("fields from different sources")
        << hint(D::StereoTB) << hint(-1, D::Equir, 180, 180) << none << hint(D::StereoTB, D::Equir, 180, 180)
        << QStringList { "TB from the file's metadata", "equir 180x180 from the file name" };
    // The metadata's partial 90x120 beats both the name's 360x180 and the full-sphere size hint.
    QTest::newRow("metadata angles over name")
        << hint(-1, D::Equir, 90, 120) << hint(-1, D::Equir, 360, 180) << pano << hint(-1, D::Equir, 90, 120)
        << QStringList { "equir 90x120 from the file's metadata", "the file name says equir 360x180" };
    QTest::newRow("size alone") << none << none << pano << pano << QStringList { "2:1" };
    // A stereo pair of 2:1 halves is no 2:1 panorama.
    QTest::newRow("size not with a layout") << hint(D::StereoLR) << none << pano << hint(D::StereoLR)
                                            << QStringList { "LR from the file's metadata" };
    // StereoOff counts as a decision, not as unknown, so mono metadata still overrides the name's
    // LR and is named in the reason.
    QTest::newRow("mono metadata over name")
        << hint(D::StereoOff) << hint(D::StereoLR) << none << hint(D::StereoOff)
        << QStringList { "off from the file's metadata", "the file name says LR" };
}

// Each expected phrase is checked with contains, and a failure prints the whole reason; angles are
// compared through degrees on both sides.
void TestLayoutDetection::decide()
{
    QFETCH(Hint, metadata);
    QFETCH(Hint, name);
    QFETCH(Hint, size);
    QFETCH(Hint, expected);
    QFETCH(QStringList, reasonMentions);

    const LayoutDetection::Decision d = LayoutDetection::decide(metadata, name, size);
    QCOMPARE(d.hint.stereo, expected.stereo);
    QCOMPARE(d.hint.mapping, expected.mapping);
    QCOMPARE(degrees(d.hint.horizontalFov), degrees(expected.horizontalFov));
    QCOMPARE(degrees(d.hint.verticalFov), degrees(expected.verticalFov));
    for (const QString &text : reasonMentions)
        QVERIFY2(d.reason.contains(text), qPrintable(d.reason));
    if (reasonMentions.isEmpty())
        QVERIFY2(d.reason.isEmpty(), qPrintable(d.reason));
}

// An hFovDegrees of -1 means the row skips the horizontal-angle check.
void TestLayoutDetection::applyWritesTheSet_data()
{
    QTest::addColumn<Hint>("hint");
    QTest::addColumn<int>("stereo");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("hFovDegrees"); // as the set reports it

    // An empty hint leaves the set at StereoOff and Rect.
    QTest::newRow("nothing keeps the defaults") << Hint() << int(D::StereoOff) << int(D::Rect) << -1;
    QTest::newRow("equirectangular half sphere")
        << hint(D::StereoLR, D::Equir, 180, 180) << int(D::StereoLR) << int(D::Equir) << 180;
    // A stereo of -1 writes nothing, so the fisheye row keeps StereoOff while its mapping and
    // angle are applied.
    QTest::newRow("fisheye") << hint(-1, D::Equid, 180) << int(D::StereoOff) << int(D::Equid) << 180;
    // Zero angles write nothing; the set then reports 360 for an equirectangular picture with its
    // TB layout.
    QTest::newRow("equirectangular, angles left")
        << hint(D::StereoTB, D::Equir) << int(D::StereoTB) << int(D::Equir) << 360;
}

// The set gets a 4000x2000 picture before apply. The vertical angle is checked through the
// equirectlat parameter, and only for equirectangular hints that carry a positive vertical angle.
void TestLayoutDetection::applyWritesTheSet()
{
    QFETCH(Hint, hint);
    QFETCH(int, stereo);
    QFETCH(int, type);
    QFETCH(int, hFovDegrees);

    Description set;
    set.update(4000, 2000);
    LayoutDetection::apply(hint, set);
    QCOMPARE(set.stereo(), stereo);
    QCOMPARE(set.type(), type);
    if (hFovDegrees >= 0)
        QCOMPARE(degrees(set.horizontalFov()), hFovDegrees);
    if (hint.mapping == D::Equir && hint.verticalFov > 0)
        QCOMPARE(degrees(set.param("equirectlat")), degrees(hint.verticalFov));
}

// Names are matched without regard to case; "sideways" and the empty string match neither list.
void TestLayoutDetection::namesOfTheInfoScreen_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("stereo");
    QTest::addColumn<int>("mapping");

    QTest::newRow("LR") << "LR" << int(D::StereoLR) << -1;
    QTest::newRow("tb any case") << "tb" << int(D::StereoTB) << -1;
    QTest::newRow("squeezed") << "BT sq" << int(D::StereoBTSqueezed) << -1;
    QTest::newRow("interleaved") << "IntB" << int(D::StereoInterleavedB) << -1;
    QTest::newRow("mono") << "off" << int(D::StereoOff) << -1;
    QTest::newRow("equir") << "equir" << -1 << int(D::Equir);
    QTest::newRow("rect") << "RECT" << -1 << int(D::Rect);
    QTest::newRow("cyl") << "cyl" << -1 << int(D::Cyl);
    QTest::newRow("unknown") << "sideways" << -1 << -1;
    QTest::newRow("empty") << "" << -1 << -1;
}

// Every name is tried against both parsers, so a stereo name must not also parse as a mapping and
// the reverse. An accepted name must equal, ignoring case, the name that Description gives back
// for the parsed code.
void TestLayoutDetection::namesOfTheInfoScreen()
{
    QFETCH(QString, name);
    QFETCH(int, stereo);
    QFETCH(int, mapping);
    QCOMPARE(LayoutDetection::stereoFromName(name), stereo);
    QCOMPARE(LayoutDetection::mappingFromName(name), mapping);
    // Every accepted name is one the info screen shows.
    if (stereo >= 0)
        QCOMPARE(Description::stereoName(stereo).toLower(), name.toLower());
    if (mapping >= 0)
        QCOMPARE(Description::mappingName(mapping).toLower(), name.toLower());
}

TESSERINE_TEST_MAIN_CORE(TestLayoutDetection)
#include "tst_layoutdetection.moc"
