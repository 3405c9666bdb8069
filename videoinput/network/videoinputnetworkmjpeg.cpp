/*
 * Builds the camera input from its URL and credentials and drives its worker thread; the
 * credentials are resolved once here, so the worker reads only constant members.
 */
#include "videoinput/network/videoinputnetworkmjpeg.h"

namespace {

// The URL's user information is used only when both given values are empty; a user given with an
// empty password keeps that empty password.
QString userOf(const QUrl &url, const QString &user, const QString &password)
{
    return user.isEmpty() && password.isEmpty() ? url.userName(QUrl::FullyDecoded) : user;
}

QString passwordOf(const QUrl &url, const QString &user, const QString &password)
{
    return user.isEmpty() && password.isEmpty() ? url.password(QUrl::FullyDecoded) : password;
}

} // namespace

VideoInputNetworkMjpeg::VideoInputNetworkMjpeg(
    const QUrl &url, const QString &user, const QString &password, QObject *parent)
    : VideoInput(parent)
    , m_url(url)
    , m_user(userOf(url, user, password))
    , m_password(passwordOf(url, user, password))
    , m_thread(this)
{
}

VideoInputNetworkMjpeg::~VideoInputNetworkMjpeg()
{
    // Stopping first clears the running flag the worker polls; the join then waits for a worker
    // that is on its way out.
    stop();
    m_thread.join();
}

void VideoInputNetworkMjpeg::start()
{
    m_thread.start(QThread::InheritPriority);
}

void VideoInputNetworkMjpeg::stop()
{
    VideoInput::stop();
    // The wake lets a worker sitting in its retry pause see the cleared flag at once.
    m_thread.wakeUp();
}
