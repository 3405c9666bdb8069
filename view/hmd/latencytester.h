#pragma once

#include <QVector4D>
#include <QtGlobal>
#include <array>
#include <atomic>
#include <cstdio>

// Measures the time from a change of the headset's picture to the moment a
// camera that looks at the headset's screen sees it (motion-to-photon time).
//
// The view clears the eye images with clearColour(), which flips between
// white and black each time the camera has seen the previous flip; so every
// flash seen yields one measurement, printed on standard output.
//
// Threads:
//   samplePicture() runs on the input's worker thread (the view's frame
//     slot). It writes only the brightness pair, an atomic, so the GUI thread
//     always reads a brightness and the brightness before it that belong
//     together.
//   Everything else is GUI thread only (the frame loop).
class LatencyTester {
public:
    static constexpr int kRingSize = 10;
    // A change of the sampled brightness by more than this counts as a flash.
    static constexpr int kFlashThreshold = 128;
    // Without a flash seen for this long the tester flips again anyway.
    static constexpr double kTimeoutSeconds = 2.0;

    // Lines go to `out` (standard output unless a test gives another file).
    explicit LatencyTester(std::FILE *out = stdout);
    LatencyTester(const LatencyTester &) = delete;
    LatencyTester &operator=(const LatencyTester &) = delete;

    // Any thread (the input's): samples one delivered picture of w x h 32-bit
    // pixels, rows top to bottom, B, G, R, A or R, G, B, A byte order (green
    // is the second byte in both). The new brightness is the mean of the
    // green bytes of the four centre pixels; the old one becomes the previous
    // brightness. Pictures narrower or lower than 2 pixels use the pixels
    // nearest the centre; a null or empty picture is ignored.
    void samplePicture(const quint32 *pixels, int w, int h);

    // GUI thread, once per headset frame of the layer that drives the tester.
    // t is the frame time in seconds. When the layer got a new picture and it
    // shows a flash (brightness change > 128), or none was seen for more than
    // 2 s, records the time since the last flip, prints
    // "Latency: <ms> ms (mean10: <ms> ms), dv: <change>" and flips the
    // colour. Returns whether it recorded a measurement.
    bool frameStep(double t, bool newPicture);

    // GUI thread. The colour to clear the eye images with: opaque white while
    // white() is set, opaque black otherwise. Starts white.
    QVector4D clearColour() const;
    bool white() const { return m_white; }

    // Any thread.
    int brightness() const;
    int previousBrightness() const;

    // GUI thread. Measurements in seconds, newest at ringIndex() (-1 before
    // the first); unused slots are 0 and count as 0 in the printed mean.
    const std::array<double, kRingSize> &ring() const { return m_ring; }
    int ringIndex() const { return m_ringIndex; }
    double lastToggle() const { return m_lastToggle; }

private:
    // previous brightness in the high 16 bits, brightness in the low 16.
    std::atomic<quint32> m_brightnessPair { 0 };

    // --- GUI thread only
    std::FILE *m_out;
    bool m_white = true;
    double m_lastToggle = 0.0;
    std::array<double, kRingSize> m_ring {};
    int m_ringIndex = -1;
};
