#pragma once
// A capture card driver that runs without a card, for the capture input's
// tests: it answers each call as its script says, records the calls in
// order, and delivers frames of known colours on a thread of its own, as the
// real driver calls back on its threads.
//
// Lifecycle: the test makes a Script (shared, so that it outlives the input
// and shows the teardown calls too), hands a SimulatedCaptureCard built on it
// to the input, and keeps a plain pointer to the card while the input lives.
// deliver() and formatChange() run the callback on the card's thread and
// return once it is done; stopStreams() returns once no callback runs.
#include "videoinput/capturecard/capturecarddriver.h"

#include <QColor>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class CaptureCardCallback;

class SimulatedCaptureCard : public CaptureCardDriver {
public:
    struct Script {
        // The call that fails, by its name ("createConverter", "openInput",
        // ..., "createVideoFrame#2" for the second frame); empty: none.
        QString failAt;
        Support support = Support::Yes;
        bool returnsMode = true; // doesSupportVideoMode gives the mode back
        QSize modeSize = QSize(1280, 720);

        // The calls so far, e.g. "enableVideoInput(hp60,2vuy)" (any thread).
        QStringList calls() const;
        void record(const QString &call);

    private:
        mutable std::mutex m_mutex;
        QStringList m_calls; // guarded by m_mutex
    };

    explicit SimulatedCaptureCard(std::shared_ptr<Script> script);
    ~SimulatedCaptureCard() override;

    // Frames of `size` filled with these colours, one after the other, as
    // they arrive from the card: each is handed to the callback on the
    // card's thread, and deliver() returns once all were. False when the
    // streams do not run, or the callback answered false.
    bool deliver(const QList<QColor> &colours, QSize size);
    bool deliver(const QList<QColor> &colours) { return deliver(colours, m_script->modeSize); }
    // The same without waiting (for a receiver that needs the test's thread,
    // such as the view); the next call or stopStreams() waits for it.
    void deliverLater(const QList<QColor> &colours);
    // The signal changed its format: the callback hears it on the card's
    // thread. False when the streams do not run.
    bool formatChange();

    // The four characters of a code ("hp60").
    static QString codeText(quint32 code);

    bool createConverter() override;
    bool openFirstDevice() override;
    bool openInput() override;
    bool doesSupportVideoMode(
        quint32 mode, quint32 pixelFormat, Support *support, std::optional<QSize> *modeSize) override;
    void closeInput() override;
    bool openOutput() override;
    std::unique_ptr<CaptureCardFrame> createVideoFrame(
        int width, int height, int rowBytes, quint32 pixelFormat) override;
    void closeOutput() override;
    bool setCallback(CaptureCardCallback *callback) override;
    bool enableVideoInput(quint32 mode, quint32 pixelFormat) override;
    bool startStreams() override;
    void stopStreams() override;
    void disableVideoInput() override;
    bool convertFrame(CaptureCardFrame &source, CaptureCardFrame &target) override;
    void releaseConverter() override;
    void releaseDevice() override;

private:
    // Records `call`; false when the script fails it.
    bool answer(const QString &call);
    // Runs `job` on the card's thread, after the one before has ended.
    void runOnCardThread(std::function<void()> job, bool wait);
    // Hands one frame per colour to the callback while streaming (card
    // thread); a refused frame clears m_lastAnswer.
    void sendFrames(const QList<QColor> &colours, QSize size);
    void joinCardThread();

    const std::shared_ptr<Script> m_script;
    int m_framesMade = 0; // GUI thread
    std::thread m_cardThread; // started and joined on the GUI thread
    std::atomic<bool> m_lastAnswer { true }; // the callback's last answer

    // --- guarded by m_streamMutex: whether streams run, and the callback
    // that runs while it is held
    std::mutex m_streamMutex;
    bool m_streaming = false;
    CaptureCardCallback *m_callback = nullptr;
};
