#include "setup/secretstore.h"

#include "base/appsettings.h"
#include "base/logging.h"

#include <QEventLoop>
#include <QHash>
#include <QTimer>
#include <qt5keychain/keychain.h>

namespace {

enum class State { Unknown, Available, Unavailable };

State g_state = State::Unknown;
// Passwords of this run while no store answers.
QHash<QString, QString> g_memory;

struct JobResult {
    bool finished = false;
    QKeychain::Error error = QKeychain::OtherError;
    QString errorText;
    QString text;
};

// Runs `job` (which deletes itself once it finishes, even after a timeout
// here, so that a late answer never reaches a destroyed object).
JobResult run(QKeychain::Job *job)
{
    JobResult result;
    QEventLoop loop;
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    // The connection ends with `loop`, so a job finishing after the timeout
    // writes nothing into this stack frame.
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&](QKeychain::Job *done) {
        result.finished = true;
        result.error = done->error();
        result.errorText = done->errorString();
        if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(done))
            result.text = read->textData();
        loop.quit();
    });
    QTimer::singleShot(SecretStore::timeoutMs(), &loop, &QEventLoop::quit);
    job->start();
    if (!result.finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return result;
}

// Takes a job's outcome into the state; true when the store answered.
bool answered(const JobResult &result)
{
    if (result.finished && (result.error == QKeychain::NoError || result.error == QKeychain::EntryNotFound)) {
        g_state = State::Available;
        return true;
    }
    if (g_state != State::Unavailable) {
        const QString why = result.finished
            ? result.errorText.left(200)
            : QStringLiteral("no answer within %1 ms").arg(SecretStore::timeoutMs());
        qCInfo(lcSetup).noquote() << "No password store available (" + why
                + "); camera passwords are kept for this run only";
    }
    g_state = State::Unavailable;
    return false;
}

} // namespace

QString SecretStore::keyFor(const QString &group)
{
    return appSettings().fileName() + QLatin1Char(':') + group;
}

QString SecretStore::read(const QString &key)
{
    if (g_state != State::Unavailable) {
        auto *job = new QKeychain::ReadPasswordJob(QLatin1String(kService));
        job->setKey(key);
        const JobResult result = run(job);
        if (answered(result))
            return result.error == QKeychain::NoError ? result.text : QString();
    }
    return g_memory.value(key);
}

void SecretStore::write(const QString &key, const QString &secret)
{
    if (secret.isEmpty()) {
        remove(key);
        return;
    }
    if (g_state != State::Unavailable) {
        auto *job = new QKeychain::WritePasswordJob(QLatin1String(kService));
        job->setKey(key);
        job->setTextData(secret);
        if (answered(run(job))) {
            g_memory.remove(key);
            return;
        }
    }
    g_memory.insert(key, secret);
}

void SecretStore::remove(const QString &key)
{
    g_memory.remove(key);
    if (g_state == State::Unavailable)
        return;
    auto *job = new QKeychain::DeletePasswordJob(QLatin1String(kService));
    job->setKey(key);
    const JobResult result = run(job);
    // A key that was never stored is no failure of the store.
    if (result.finished && result.error == QKeychain::CouldNotDeleteEntry)
        return;
    answered(result);
}

bool SecretStore::isAvailable()
{
    if (g_state == State::Unknown) {
        auto *job = new QKeychain::ReadPasswordJob(QLatin1String(kService));
        job->setKey(keyFor(QStringLiteral("probe")));
        answered(run(job));
    }
    return g_state == State::Available;
}
