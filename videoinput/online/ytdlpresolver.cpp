/*
 * Asks the external yt-dlp program for the stream addresses of one link and reports either
 * resolved or failed, at most once between them. The constructor starts the process and a
 * single-shot timer together, and output is collected into capped buffers as it arrives. The first
 * of process exit, start failure or time-out settles the outcome, and m_done turns every later
 * path into a no-op. The static helpers build the command line, read its two-part answer and pick
 * an error line for the log.
 */
#include "videoinput/online/ytdlpresolver.h"

#include "base/appsettings.h"
#include "base/logging.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

namespace {

// A real answer is a few lines; more is not read.
const int kMaxOutputBytes = 64 * 1024;
const int kMaxReasonChars = 200;
// Separates the fields of the first answer line.
const QChar kFieldSeparator = QLatin1Char('|');

bool isWebUrl(const QString &text)
{
    // The scheme is lowercased before comparing, so "HTTPS:" passes as well; a relative URL or one
    // without a host does not.
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty()
        && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// A short name for the stream's codec as the program reports it
// ("avc1.64001F", "vp09.00.40.08", "av01.0.08M.08"), else its container.
QString formatName(const QString &codec, const QString &container)
{
    const QString c = codec.toLower();
    if (c.startsWith(QLatin1String("avc")) || c.startsWith(QLatin1String("h264")))
        return QStringLiteral("H.264");
    if (c.startsWith(QLatin1String("vp9")) || c.startsWith(QLatin1String("vp09")))
        return QStringLiteral("VP9");
    if (c.startsWith(QLatin1String("av01")) || c == QLatin1String("av1"))
        return QStringLiteral("AV1");
    if (c.startsWith(QLatin1String("hvc1")) || c.startsWith(QLatin1String("hev1"))
        || c.startsWith(QLatin1String("hevc")) || c.startsWith(QLatin1String("h265")))
        return QStringLiteral("HEVC");
    const QString ext = container.trimmed();
    if (!ext.isEmpty() && ext != QLatin1String("NA") && ext.size() <= 8)
        return ext.toUpper();
    return QStringLiteral("video");
}

} // namespace

YtDlpResolver::Options YtDlpResolver::Options::fromSettings()
{
    // A settings object of our own: the process-wide one belongs to the GUI
    // thread.
    AppSettings settings;
    settings.beginGroup(QLatin1String(kGroup));
    Options o;
    o.program = settings.value(QLatin1String(kProgramKey), o.program).toString().trimmed();
    // A zero or negative stored height keeps the default. The timeout is stored in seconds and may
    // be fractional, so 7.5 becomes 7500 ms.
    const int height = settings.value(QLatin1String(kMaxHeightKey), o.maxHeight).toInt();
    if (height > 0)
        o.maxHeight = height;
    const double seconds = settings.value(QLatin1String(kTimeoutKey), o.timeoutMs / 1000.0).toDouble();
    if (seconds > 0.0)
        o.timeoutMs = int(seconds * 1000.0);
    return o;
}

QString YtDlpResolver::findProgram(const QString &program)
{
    if (program.isEmpty())
        return QString();
    // A name with a slash is taken as a path and must be an executable file; a bare name is
    // searched on PATH.
    if (program.contains(QLatin1Char('/'))) {
        const QFileInfo info(program);
        return info.isFile() && info.isExecutable() ? info.absoluteFilePath() : QString();
    }
    return QStandardPaths::findExecutable(program);
}

QStringList YtDlpResolver::arguments(const QUrl &link, int maxHeight)
{
    // With maxHeight 720 the format tries the best video up to 720 plus the best audio, then the
    // best combined stream up to 720, then the worst video plus the best audio, then the worst
    // combined stream.
    const QString h = QString::number(maxHeight);
    // Heights the site does not tell pass the limit ("<=?"); when nothing is
    // small enough the smallest is taken rather than nothing.
    const QString format = QStringLiteral("bv*[height<=?%1]+ba/b[height<=?%1]/wv*+ba/w").arg(h);
    // The first "-O" prints the "codec|ext" line that parseOutput reads first, and the second
    // prints one address per selected format. "--" keeps the link from being taken as an option.
    return { QStringLiteral("--ignore-config"), QStringLiteral("--no-playlist"),
        QStringLiteral("--no-warnings"), QStringLiteral("--no-progress"), QStringLiteral("--no-cache-dir"),
        QStringLiteral("-f"), format, QStringLiteral("-O"), QStringLiteral("%(vcodec)s|%(ext)s"),
        QStringLiteral("-O"), QStringLiteral("urls"), QStringLiteral("--"),
        link.toString(QUrl::FullyEncoded) };
}

YtDlpAnswer YtDlpResolver::parseOutput(const QByteArray &output)
{
    YtDlpAnswer answer;
    const QList<QByteArray> lines = output.left(kMaxOutputBytes).split('\n');
    QString codec;
    QString container;
    bool first = true;
    QStringList urls;
    for (const QByteArray &raw : lines) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty())
            continue;
        if (first) {
            first = false;
            const int bar = line.indexOf(kFieldSeparator);
            // Only the first nonempty line may be the codec line, and only when it has a "|" and
            // no "://". Otherwise it is read as an address, and the format becomes "video" because
            // codec and container stay empty.
            if (bar >= 0 && !line.contains(QLatin1String("://"))) {
                codec = line.left(bar);
                container = line.mid(bar + 1);
                continue;
            }
        }
        if (isWebUrl(line))
            urls << line;
        else
            ++answer.refusedUrls;
    }
    if (urls.isEmpty())
        return answer;
    answer.videoUrl = urls.value(0);
    if (urls.size() > 1)
        answer.audioUrl = urls.value(1);
    answer.videoFormat = formatName(codec, container);
    return answer;
}

QString YtDlpResolver::reasonOf(const QByteArray &errors)
{
    // The last line starting with "ERROR:" wins. Without one, the last line is used; an empty
    // error stream gives an empty reason, which finished() replaces with its own text.
    const QList<QByteArray> lines = errors.trimmed().split('\n');
    QString reason;
    for (const QByteArray &raw : lines) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(QLatin1String("ERROR:")))
            reason = line;
    }
    if (reason.isEmpty() && !lines.isEmpty())
        reason = QString::fromUtf8(lines.last()).trimmed();
    if (reason.size() > kMaxReasonChars)
        reason = reason.left(kMaxReasonChars) + QStringLiteral("...");
    return reason;
}

YtDlpResolver::YtDlpResolver(
    QObject *parent, const QString &programPath, const QUrl &link, int maxHeight, int timeoutMs)
    : QObject(parent)
    , m_process(new QProcess(this))
    , m_timer(new QTimer(this))
{
    // Standard output past kMaxOutputBytes is dropped, whereas the error stream keeps only its
    // last 4096 bytes.
    connect(m_process, &QProcess::readyReadStandardOutput, this, [this] {
        const QByteArray more = m_process->readAllStandardOutput();
        if (m_output.size() < kMaxOutputBytes)
            m_output += more.left(kMaxOutputBytes - m_output.size());
    });
    connect(m_process, &QProcess::readyReadStandardError, this, [this] {
        const QByteArray more = m_process->readAllStandardError();
        // Only the last lines matter for the reason.
        m_errors = (m_errors + more).right(4096);
    });
    connect(m_process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
        [this](int code, QProcess::ExitStatus status) { finished(code, status == QProcess::CrashExit); });
    // The failure is posted through the event loop, so failed is emitted only after the
    // constructor has returned and the creator has connected to it.
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // A program that could not start never finishes.
        if (error == QProcess::FailedToStart)
            QTimer::singleShot(0, this, [this] { fail(QStringLiteral("the program could not be started")); });
    });
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &YtDlpResolver::timedOut);

    qCDebug(lcVideoInput).noquote() << "asking yt-dlp for the streams of a link on" << link.host();
    m_process->setProgram(programPath);
    m_process->setArguments(arguments(link, maxHeight));
    m_process->setStandardInputFile(QProcess::nullDevice());
    m_timer->start(timeoutMs);
    m_process->start(QIODevice::ReadOnly);
}

YtDlpResolver::~YtDlpResolver()
{
    // Set first, so an exit or error raised by the kill below emits nothing.
    m_done = true;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(1000);
    }
}

void YtDlpResolver::finished(int exitCode, bool crashed)
{
    // After a time-out or start failure has already been reported, the exit that follows is
    // ignored.
    if (m_done)
        return;
    m_output += m_process->readAllStandardOutput().left(kMaxOutputBytes);
    m_errors += m_process->readAllStandardError().right(4096);
    const YtDlpAnswer answer = parseOutput(m_output);
    if (answer.refusedUrls > 0)
        qCWarning(lcVideoInput) << "yt-dlp named addresses that are not http or https:" << answer.refusedUrls;
    // A zero exit without a usable address fails too, so resolved always carries a video URL.
    if (crashed || exitCode != 0 || answer.videoUrl.isEmpty()) {
        QString reason = reasonOf(m_errors);
        if (reason.isEmpty())
            reason = crashed ? QStringLiteral("the program crashed")
                             : QStringLiteral("exit code %1, no stream named").arg(exitCode);
        fail(reason);
        return;
    }
    m_done = true;
    m_timer->stop();
    qCDebug(lcVideoInput).noquote().nospace()
        << "yt-dlp named " << (answer.audioUrl.isNull() ? 1 : 2) << " streams, video " << answer.videoFormat
        << " on " << QUrl(answer.videoUrl).host();
    emit resolved(answer.videoUrl, answer.audioUrl, answer.videoFormat);
}

void YtDlpResolver::timedOut()
{
    if (m_done)
        return;
    m_process->kill();
    // An interval of 30000 ms reads "no answer within 30 s".
    fail(QStringLiteral("no answer within %1 s").arg(m_timer->interval() / 1000.0));
}

void YtDlpResolver::fail(const QString &reason)
{
    if (m_done)
        return;
    m_done = true;
    m_timer->stop();
    qCWarning(lcVideoInput).noquote() << "yt-dlp:" << reason;
    emit failed(reason);
}
