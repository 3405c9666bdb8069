#include "tests/support/mediafixtures.h"

#include <QFile>
#include <QtEndian>
#include <cstring>

namespace TestSupport {

QStringList h264Args()
{
    return { "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p" };
}

int wipeAviPictures(const QString &path, int first, int every)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite))
        return -1;
    QByteArray data = f.readAll();
    const int movi = data.indexOf("movi");
    const int index = data.indexOf("idx1", movi);
    int picture = 0;
    int wiped = 0;
    // Each picture is a "00dc" chunk: tag, little-endian size, data.
    for (int at = data.indexOf("00dc", movi);
         at >= 0 && at + 8 <= data.size() && (index < 0 || at < index);) {
        const quint32 size = qFromLittleEndian<quint32>(data.constData() + at + 4);
        if (at + 8 + qint64(size) > data.size())
            return -1;
        if (picture >= first && (picture - first) % every == 0) {
            std::memset(data.data() + at + 8, 0, size);
            ++wiped;
        }
        ++picture;
        at = data.indexOf("00dc", at + 8 + int(size));
    }
    f.seek(0);
    return f.write(data) == data.size() ? wiped : -1;
}

} // namespace TestSupport
