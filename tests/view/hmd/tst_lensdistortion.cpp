// test-labels: gl
#include "tests/support/testsupport.h"
#include "view/hmd/hmd.h"
#include "view/hmd/lensdistortion.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions_4_0_Core>
#include <cmath>
#include <functional>

namespace {

// RGBA pixels in OpenGL order: row 0 is the bottom row.
struct Picture {
    int w = 0;
    int h = 0;
    std::vector<uint8_t> rgba;

    Picture(int width, int height)
        : w(width)
        , h(height)
        , rgba(size_t(width) * size_t(height) * 4, 0)
    {
    }
    uint8_t *px(int x, int y) { return &rgba[(size_t(y) * size_t(w) + size_t(x)) * 4]; }
    int at(int x, int y, int channel) const
    {
        return rgba[(size_t(y) * size_t(w) + size_t(x)) * 4 + size_t(channel)];
    }
    void fill(const QRect &r, std::function<QRgb(int, int)> colour)
    {
        for (int y = r.top(); y <= r.bottom(); ++y) {
            for (int x = r.left(); x <= r.right(); ++x) {
                const QRgb c = colour(x - r.left(), y - r.top());
                uint8_t *p = px(x, y);
                p[0] = uint8_t(qRed(c));
                p[1] = uint8_t(qGreen(c));
                p[2] = uint8_t(qBlue(c));
                p[3] = 255;
            }
        }
    }
};

// Noise that differs for every pixel and between the eyes.
QRgb noise(int x, int y, int seed)
{
    uint32_t v = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ uint32_t(seed) * 83492791u;
    v ^= v >> 13;
    v *= 0x5bd1e995u;
    v ^= v >> 15;
    return qRgb(int(v & 255), int((v >> 8) & 255), int((v >> 16) & 255));
}

// A soft vertical line centred on pixel column `cx` (continuous position
// cx + 0.5): smooth enough that its centroid survives resampling.
int lineProfile(int x, int cx)
{
    const double d = x - cx;
    return std::abs(d) > 6 ? 0 : int(std::lround(255 * std::exp(-d * d / (2 * 1.6 * 1.6))));
}

// Where the distortion model puts, along the output row at height `rowY`
// (continuous), the source position `sourceX` (continuous): the inverse of
// x -> c + (x - c) f(r) * scale, found by bisection on the side of the lens
// centre where the source lies.
double predictOutputX(
    double sourceX, double rowY, const QVector4D &k, float scale, const LensDistortion::Lens &lens)
{
    const double cx = lens.centre.x(), cy = lens.centre.y(), ws = lens.warpScale;
    auto sample = [&](double x) {
        const double m = std::hypot(x - cx, rowY - cy) / ws;
        const double f = ((k.x() * m + k.y()) * m + k.z()) * m + k.w();
        return cx + scale * (x - cx) * f;
    };
    // Search out to radius 1.25, where every warp tested is still monotonic.
    double lo = cx, hi = cx + (sourceX < cx ? -1.25 : 1.25) * ws;
    for (int i = 0; i < 100; ++i) {
        const double mid = (lo + hi) / 2;
        if ((sample(mid) < sourceX) == (sourceX > cx))
            lo = mid;
        else
            hi = mid;
    }
    return (lo + hi) / 2;
}

// Intensity-weighted centre (continuous position) of a channel along a row
// segment.
double centroid(const Picture &p, int y, int channel, double from, double to)
{
    double sum = 0, weighted = 0;
    for (int x = std::max(0, int(std::floor(from))); x < std::min(p.w, int(std::ceil(to))); ++x) {
        const double v = p.at(x, y, channel);
        sum += v;
        weighted += v * (x + 0.5);
    }
    return sum > 0 ? weighted / sum : -1;
}

} // namespace

class TestLensDistortion : public QObject {
    Q_OBJECT

    QOffscreenSurface m_surface;
    QOpenGLContext m_context;
    QOpenGLFunctions_4_0_Core *m_gl = nullptr;

    unsigned upload(const Picture &p)
    {
        unsigned tex = 0;
        m_gl->glGenTextures(1, &tex);
        m_gl->glBindTexture(GL_TEXTURE_2D, tex);
        m_gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        m_gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, p.w, p.h, 0, GL_RGBA, GL_UNSIGNED_BYTE, p.rgba.data());
        m_gl->glBindTexture(GL_TEXTURE_2D, 0);
        return tex;
    }

    Picture readBack(QOpenGLFramebufferObject &fbo)
    {
        Picture p(fbo.width(), fbo.height());
        m_gl->glBindFramebuffer(GL_FRAMEBUFFER, fbo.handle());
        m_gl->glPixelStorei(GL_PACK_ALIGNMENT, 1);
        m_gl->glReadPixels(0, 0, p.w, p.h, GL_RGBA, GL_UNSIGNED_BYTE, p.rgba.data());
        m_gl->glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return p;
    }

    // Distorts `source`, whose left and right halves are the two eyes, into
    // an output of the same size.
    Picture distort(const LensDistortion::Settings &settings, const Picture &source)
    {
        LensDistortion pass;
        QString error;
        if (!pass.initialize(&error))
            qFatal("%s", qPrintable(error));
        pass.setSettings(settings);
        const unsigned tex = upload(source);
        QOpenGLFramebufferObject fbo(
            source.w, source.h, QOpenGLFramebufferObject::NoAttachment, GL_TEXTURE_2D, GL_RGBA8);
        m_gl->glBindFramebuffer(GL_FRAMEBUFFER, fbo.handle());
        m_gl->glClearColor(0.2f, 1, 0.6f, 1); // any pixel the pass misses stands out in green
        m_gl->glClear(GL_COLOR_BUFFER_BIT);
        const QSize size(source.w, source.h);
        pass.draw({ LensDistortion::EyeImage { tex, size, LensDistortion::eyeViewport(0, size) },
                      LensDistortion::EyeImage { tex, size, LensDistortion::eyeViewport(1, size) } },
            fbo.handle(), size);
        Picture out = readBack(fbo);
        m_gl->glDeleteTextures(1, &tex);
        pass.release();
        return out;
    }

    // Lenses in pixel units of a 512 x 400 eye: the left lens right of its
    // half's centre, the right lens mirrored, radius 1 at the outer edge; the
    // centres sit on pixel centres (column 300, row 200 of the left eye).
    static LensDistortion::Settings pixelLenses(QVector4D k, QVector3D aberration)
    {
        LensDistortion::Settings s;
        s.k = k;
        s.aberration = aberration;
        s.lens[0] = { QVector2D(512, 400), QVector2D(300.5f, 200.5f), 300.5f };
        s.lens[1] = { QVector2D(512, 400), QVector2D(211.5f, 200.5f), 300.5f };
        return s;
    }

private slots:
    void initTestCase()
    {
        QSurfaceFormat format;
        format.setVersion(4, 0);
        format.setProfile(QSurfaceFormat::CoreProfile);
        m_surface.setFormat(format);
        m_surface.create();
        m_context.setFormat(format);
        QVERIFY(m_context.create());
        QVERIFY(m_context.makeCurrent(&m_surface));
        QVERIFY2(m_context.format().majorVersion() >= 4, "needs OpenGL 4");
        m_gl = m_context.versionFunctions<QOpenGLFunctions_4_0_Core>();
        QVERIFY(m_gl && m_gl->initializeOpenGLFunctions());
    }

    void initializeNeedsAContext()
    {
        m_context.doneCurrent();
        LensDistortion pass;
        QString error;
        QVERIFY(!pass.initialize(&error));
        QVERIFY(!pass.isInitialized());
        QCOMPARE(error, QString("lens distortion needs a current OpenGL 4.0 core context"));
        QVERIFY(m_context.makeCurrent(&m_surface));
        QVERIFY2(pass.initialize(&error), qPrintable(error));
        pass.release();
    }

    void settingsForADevice()
    {
        // Screen halves of 0.07488 x 0.0936 m, lenses 0.0635 m apart.
        HmdDescription d;
        d.screenSize = QSizeF(0.14976, 0.0936);
        d.lensSeparation = 0.0635f;
        d.lensVerticalPosition = 0.0468f;
        d.distortionK = QVector4D(1.003f, -1.005f, 0.403f, 0.599f);
        d.aberrationK = QVector3D(0.985f, 1, 1.015f);
        const LensDistortion::Settings s = LensDistortion::settingsFor(d, 0.03f);
        QCOMPARE(s.k, d.distortionK);
        QCOMPARE(s.aberration, d.aberrationK);
        QCOMPARE(s.vignette, 0.03f);
        for (const LensDistortion::Lens &lens : s.lens) {
            QVERIFY(qFuzzyCompare(lens.viewportSize.x(), 0.07488f));
            QVERIFY(qFuzzyCompare(lens.viewportSize.y(), 0.0936f));
            QVERIFY(qFuzzyCompare(lens.warpScale, 0.07488f - 0.03175f)); // to the outer edge
            QVERIFY(qFuzzyCompare(lens.centre.y(), 0.0468f));
        }
        QVERIFY(qFuzzyCompare(s.lens[0].centre.x(), 0.07488f - 0.03175f));
        QVERIFY(qFuzzyCompare(s.lens[1].centre.x(), 0.03175f));
    }

    void noDistortionIsTheIdentity_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("pixelLens");
        QTest::newRow("off-centre lenses") << QSize(1024, 400) << true;
        QTest::newRow("centred lenses, odd sizes") << QSize(301, 203) << false;
    }
    void noDistortionIsTheIdentity()
    {
        QFETCH(QSize, size);
        QFETCH(bool, pixelLens);
        Picture source(size.width(), size.height());
        const QRect left = LensDistortion::eyeViewport(0, size), right = LensDistortion::eyeViewport(1, size);
        source.fill(left, [](int x, int y) { return noise(x, y, 1); });
        source.fill(right, [](int x, int y) { return noise(x, y, 2); });
        LensDistortion::Settings s
            = pixelLens ? pixelLenses(QVector4D(0, 0, 0, 1), QVector3D(1, 1, 1)) : LensDistortion::Settings();
        const Picture out = distort(s, source);
        int worst = 0;
        for (size_t i = 0; i < out.rgba.size(); ++i)
            worst = std::max(worst, std::abs(int(out.rgba[i]) - int(source.rgba[i])));
        QVERIFY2(worst <= 1, qPrintable(QString("largest difference %1").arg(worst)));
    }

    void barrelWarp_data()
    {
        QTest::addColumn<QVector4D>("k");
        QTest::addColumn<int>("farLineMoves"); // +1 away from the lens centre, -1 towards it
        QTest::addColumn<int>("spacingOutwards"); // -1 lines crowd towards the edge (barrel), +1 spread
        // First and second development kit: radius 1 keeps its place, the
        // centre is magnified.
        QTest::newRow("dk1") << QVector4D(1.003f, -1.005f, 0.403f, 0.599f) << +1 << -1;
        QTest::newRow("dk2") << QVector4D(0.247f, -0.145f, 0.103f, 0.795f) << +1 << -1;
        // Centre scale kept: the edge shrinks towards the centre.
        QTest::newRow("barrel, centre fixed") << QVector4D(0, 0.25f, 0, 1) << -1 << -1;
        QTest::newRow("pincushion") << QVector4D(0, -0.2f, 0, 1) << +1 << +1;
    }
    void barrelWarp()
    {
        QFETCH(QVector4D, k);
        QFETCH(int, farLineMoves);
        QFETCH(int, spacingOutwards);
        const LensDistortion::Settings s = pixelLenses(k, QVector3D(1, 1, 1));
        const LensDistortion::Lens &lens = s.lens[0];
        // Left eye: soft vertical lines every 32 pixels, one through the lens
        // centre (column 300); right eye black.
        Picture source(1024, 400);
        source.fill(QRect(0, 0, 512, 400), [](int x, int) {
            const int nearest = 300 + int(std::lround((x - 300) / 32.0)) * 32;
            const int v = lineProfile(x, nearest);
            return qRgb(v, v, v);
        });
        const Picture out = distort(s, source);
        const int row = 200; // pixel row through the lens centre
        const double cx = lens.centre.x();

        // The centre line stays where it was.
        const double centre = centroid(out, row, 1, 300.5 - 8, 300.5 + 8);
        QVERIFY2(std::abs(centre - 300.5) < 0.25, qPrintable(QString::number(centre)));

        // Every line visible on the row lands where the model says.
        std::vector<std::pair<double, double>> lines; // source position, output position
        for (int col = 300 - 9 * 32; col < 512; col += 32) {
            const double predicted = predictOutputX(col + 0.5, row + 0.5, k, 1.0f, lens);
            if (predicted < 8 || predicted > 512 - 8)
                continue;
            const double measured = centroid(out, row, 1, predicted - 5, predicted + 5);
            QVERIFY2(std::abs(measured - predicted) < 0.5,
                qPrintable(QString("line %1: at %2, expected %3").arg(col).arg(measured).arg(predicted)));
            lines.emplace_back(col + 0.5, measured);
        }
        QVERIFY(lines.size() >= 8);

        // The line farthest from the centre moves the way the warp must move it.
        const auto far = std::max_element(lines.begin(), lines.end(),
            [&](auto a, auto b) { return std::abs(a.first - cx) < std::abs(b.first - cx); });
        const double moved = std::abs(far->second - cx) - std::abs(far->first - cx);
        QVERIFY2(moved * farLineMoves > 1.0, qPrintable(QString("moved %1").arg(moved)));

        // Barrel: output spacing shrinks away from the centre; pincushion: grows.
        std::vector<double> leftSide;
        for (const auto &l : lines) {
            if (l.first < cx)
                leftSide.push_back(l.second);
        }
        QVERIFY(leftSide.size() >= 4);
        const double outer = leftSide[1] - leftSide[0];
        const double inner = leftSide[leftSide.size() - 1] - leftSide[leftSide.size() - 2];
        QVERIFY2((outer - inner) * spacingOutwards > 0.5,
            qPrintable(QString("outer %1, inner %2").arg(outer).arg(inner)));
    }

    void chromaticAberration_data()
    {
        QTest::addColumn<QVector3D>("aberration");
        QTest::newRow("dk1 scales") << QVector3D(0.985f, 1, 1.015f);
        QTest::newRow("none") << QVector3D(1, 1, 1);
        QTest::newRow("reversed") << QVector3D(1.02f, 1, 0.98f);
    }
    void chromaticAberration()
    {
        QFETCH(QVector3D, aberration);
        const LensDistortion::Settings s = pixelLenses(QVector4D(0, 0, 0, 1), aberration);
        // A white line near the outer edge of each eye.
        Picture source(1024, 400);
        const auto white = [](int column) {
            return [column](int x, int) {
                const int v = lineProfile(x, column);
                return qRgb(v, v, v);
            };
        };
        source.fill(QRect(0, 0, 512, 400), white(30));
        source.fill(QRect(512, 0, 512, 400), white(480));
        const Picture out = distort(s, source);
        for (int eye = 0; eye < 2; ++eye) {
            const LensDistortion::Lens &lens = s.lens[size_t(eye)];
            const double sourceX = (eye == 0 ? 30 : 480) + 0.5;
            const int offset = eye * 512;
            for (int channel = 0; channel < 3; ++channel) {
                const double expected = lens.centre.x() + (sourceX - lens.centre.x()) / aberration[channel];
                const double measured
                    = centroid(out, 200, channel, offset + expected - 8, offset + expected + 8) - offset;
                QVERIFY2(std::abs(measured - expected) < 0.4,
                    qPrintable(QString("eye %1 channel %2: at %3, expected %4")
                                   .arg(eye)
                                   .arg(channel)
                                   .arg(measured)
                                   .arg(expected)));
            }
            // Red and blue part by the difference of their scales.
            const double separation
                = std::abs(sourceX - lens.centre.x()) * std::abs(1 / aberration[0] - 1 / aberration[2]);
            const double redX = centroid(out, 200, 0, offset, offset + 512);
            const double blueX = centroid(out, 200, 2, offset, offset + 512);
            QVERIFY(std::abs(std::abs(redX - blueX) - separation) < 0.5);
        }
    }

    void eyesStayInTheirHalves_data()
    {
        QTest::addColumn<QVector4D>("k");
        QTest::addColumn<QVector3D>("aberration");
        QTest::addColumn<float>("vignette");
        QTest::newRow("dk1 lens") << QVector4D(1.003f, -1.005f, 0.403f, 0.599f)
                                  << QVector3D(0.985f, 1, 1.015f) << 0.03f;
        // Without warp the green sample reaches the seam and blue looks past it.
        QTest::newRow("colour scales only") << QVector4D(0, 0, 0, 1) << QVector3D(0.985f, 1, 1.015f) << 0.0f;
        QTest::newRow("reversed colour scales")
            << QVector4D(0, 0, 0, 1) << QVector3D(1.015f, 1, 0.985f) << 0.0f;
    }
    void eyesStayInTheirHalves()
    {
        // Both eyes in one texture: nothing of one eye may show in the other's
        // half, not even through the colour scales or filtering at the seam.
        QFETCH(QVector4D, k);
        QFETCH(QVector3D, aberration);
        QFETCH(float, vignette);
        LensDistortion::Settings s = pixelLenses(k, aberration);
        s.vignette = vignette;
        Picture source(1024, 400);
        source.fill(QRect(0, 0, 512, 400), [](int, int) { return qRgb(255, 0, 0); });
        source.fill(QRect(512, 0, 512, 400), [](int, int) { return qRgb(0, 0, 255); });
        const Picture out = distort(s, source);
        int leftBlue = 0, rightRed = 0, green = 0;
        for (int y = 0; y < out.h; ++y) {
            for (int x = 0; x < out.w; ++x) {
                if (x < 512)
                    leftBlue = std::max(leftBlue, out.at(x, y, 2));
                else
                    rightRed = std::max(rightRed, out.at(x, y, 0));
                green = std::max(green, out.at(x, y, 1));
            }
        }
        QCOMPARE(leftBlue, 0);
        QCOMPARE(rightRed, 0);
        QCOMPARE(green, 0); // also: the pass covered every pixel
        QCOMPARE(out.at(300, 200, 0), 255);
        QCOMPARE(out.at(512 + 211, 200, 2), 255);
    }

    void vignetteDarkensOnlyTheEdge()
    {
        LensDistortion::Settings s = pixelLenses(QVector4D(0, 0, 0, 1), QVector3D(1, 1, 1));
        s.vignette = 0.05f; // 25.6 pixels across, 20 pixels up
        Picture source(1024, 400);
        source.fill(QRect(0, 0, 1024, 400), [](int, int) { return qRgb(200, 200, 200); });
        const Picture out = distort(s, source);
        QVERIFY(out.at(0, 200, 1) < 10); // outer edge of the left eye
        QVERIFY(out.at(511, 200, 1) < 10); // its inner edge
        QVERIFY(out.at(300, 0, 1) < 10); // bottom
        QVERIFY(std::abs(out.at(6, 200, 1) - 200 * 6.5 / 25.6) <= 2); // a linear ramp
        QCOMPARE(out.at(30, 200, 1), 200); // past the fade
        QCOMPARE(out.at(512 + 256, 200, 1), 200);
    }

    void headsetFramePresentsBothEyesAndTheWarning()
    {
        QString error;
        std::unique_ptr<Hmd> hmd = Hmd::create(&error);
        QVERIFY2(hmd, qPrintable(error));
        double clock = 0;
        hmd->setClock([&clock] { return clock; });
        int presented = 0;
        hmd->setPresenter([&presented] { ++presented; });
        const QSize window(640, 400);
        QVERIFY(hmd->configureRendering(window));

        // One shared target, the eyes side by side, each a flat grey.
        Picture eyes(640, 400);
        eyes.fill(QRect(0, 0, 320, 400), [](int, int) { return qRgb(100, 100, 100); });
        eyes.fill(QRect(320, 0, 320, 400), [](int, int) { return qRgb(180, 180, 180); });
        const unsigned tex = upload(eyes);
        const std::array<Hmd::EyeTexture, 2> textures { Hmd::EyeTexture {
                                                            tex, QSize(640, 400), QRect(0, 0, 320, 400) },
            Hmd::EyeTexture { tex, QSize(640, 400), QRect(320, 0, 320, 400) } };
        QOpenGLFramebufferObject fbo(window, QOpenGLFramebufferObject::NoAttachment, GL_TEXTURE_2D, GL_RGBA8);

        const auto frame = [&] {
            hmd->beginFrame();
            QString err;
            if (!hmd->endFrame(textures, fbo.handle(), &err))
                qFatal("%s", qPrintable(err));
            return readBack(fbo);
        };

        // Mean green over a 40 x 20 patch around (x, y).
        const auto patch = [](const Picture &p, int x, int y) {
            double sum = 0;
            for (int j = y - 10; j < y + 10; ++j) {
                for (int i = x - 20; i < x + 20; ++i)
                    sum += p.at(i, j, 1);
            }
            return sum / 800;
        };
        // Share of that patch that is far from the given grey: the warning's
        // dark panel and its light text both are.
        const auto covered = [](const Picture &p, int x, int y, int grey) {
            int n = 0;
            for (int j = y - 10; j < y + 10; ++j) {
                for (int i = x - 20; i < x + 20; ++i)
                    n += std::abs(p.at(i, j, 1) - grey) > 30;
            }
            return n / 800.0;
        };

        QVERIFY(hmd->hswState().displayed);
        Picture out = frame();
        QCOMPARE(presented, 1);
        // The warning covers the middle of each eye; the picture shows around it.
        QVERIFY(covered(out, 160, 200, 100) > 0.8);
        QVERIFY(covered(out, 480, 200, 180) > 0.8);
        QVERIFY(std::abs(patch(out, 160, 350) - 100) <= 1);
        QVERIFY(std::abs(patch(out, 480, 350) - 180) <= 1);

        clock = Hmd::kHswMinimumSeconds;
        QVERIFY(hmd->dismissHsw());
        out = frame();
        QCOMPARE(presented, 2);
        QVERIFY(std::abs(patch(out, 160, 200) - 100) <= 1);
        QVERIFY(std::abs(patch(out, 480, 200) - 180) <= 1);
        // The edge fade of the headset's picture.
        QVERIFY(out.at(0, 200, 1) < 20);

        m_gl->glDeleteTextures(1, &tex);
        hmd->releaseGL();
    }
};

TESSERINE_TEST_MAIN(TestLensDistortion)
#include "tst_lensdistortion.moc"
