#include "videoinput/video/videoinputsubtitlethread.h"

#include "videoinput/video/subtitleentry.h"
#include "videoinput/video/videoinputsubtitle.h"
#include "videoinput/video/videoplayer.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <algorithm>

namespace {

// The view blends with straight alpha, so soft text edges must stay white
// with less alpha instead of turning grey. Converted by hand: Qt's own
// conversion hands pictures of this size to its thread pool.
QImage straightAlpha(const QImage &premultiplied)
{
    QImage out = premultiplied.copy();
    for (int y = 0; y < out.height(); ++y) {
        QRgb *row = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            row[x] = qUnpremultiply(row[x]);
    }
    out.reinterpretAsFormat(QImage::Format_ARGB32);
    return out;
}

} // namespace

VideoInputSubtitleThread::VideoInputSubtitleThread(VideoInputSubtitle *input)
    : m_input(input)
{
    setObjectName(QStringLiteral("VideoInputSubtitleThread"));
}

void VideoInputSubtitleThread::work()
{
    if (!m_input->m_source)
        return;

    QFont font(QStringLiteral("Helvetica"));
    font.setPixelSize(20);
    font.setStyleStrategy(QFont::PreferAntialias);

    QImage canvas; // painted premultiplied
    QImage picture; // handed over: straight alpha, B, G, R, A bytes
    double previousTime = 0.0;
    double shownUntil = 0.0; // 0: no text shown
    // Written by the view's slot during the emit, on this thread.
    bool accepted = false;

    const auto running = [this] { return m_input->isRunning(); };
    for (; running(); pauseWhile(CycleMs, running)) {
        const std::shared_ptr<VideoPlayer> player = m_input->m_source();
        if (!player)
            continue;

        const double t = player->videoTime() + LeadSeconds;
        bool changed = false;
        // A jump back (a seek) or an expired text clears the picture.
        if (previousTime > t || (shownUntil > 0.0 && t > shownUntil)) {
            changed = true;
            shownUntil = 0.0;
        }
        previousTime = t;

        QString text;
        bool haveText = false;
        if (shownUntil == 0.0) {
            player->withSubtitles([&](QList<SubtitleEntry> &subtitles) {
                // The last entry due wins; it and everything before it are
                // used up, so entries that were skipped over never show.
                int due = -1;
                for (int i = 0; i < subtitles.size(); ++i) {
                    const SubtitleEntry &e = subtitles.at(i);
                    if (e.start <= t && t <= e.end)
                        due = i;
                }
                if (due < 0)
                    return;
                changed = true;
                haveText = true;
                text = subtitles.at(due).text;
                shownUntil = subtitles.at(due).end;
                subtitles.erase(subtitles.begin(), subtitles.begin() + due + 1);
            });
        }

        if (canvas.width() != VideoInputSubtitle::Width || canvas.height() != VideoInputSubtitle::Height) {
            canvas = QImage(
                VideoInputSubtitle::Width, VideoInputSubtitle::Height, QImage::Format_ARGB32_Premultiplied);
            m_input->description()->update(VideoInputSubtitle::Width, VideoInputSubtitle::Height, -1);
            changed = true;
        }
        if (changed) {
            canvas.fill(Qt::transparent);
            if (haveText) {
                QPainter painter(&canvas);
                painter.setRenderHint(QPainter::TextAntialiasing);
                painter.setFont(font);
                painter.setPen(QColor(255, 255, 255, 255));
                painter.drawText(QRect(0, 0, VideoInputSubtitle::Width, VideoInputSubtitle::Height),
                    Qt::AlignHCenter | Qt::AlignBottom, text);
            }
            picture = straightAlpha(canvas);
        }

        if (changed || !accepted) {
            accepted = false;
            emit m_input->videoInputFrameAvailable(m_input, VideoInputSubtitle::Width,
                VideoInputSubtitle::Height, reinterpret_cast<const quint32 *>(picture.constBits()), nullptr,
                &accepted);
        }
    }
}
