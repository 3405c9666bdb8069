#include "app/openrequest.h"

#include <QByteArray>
#include <cstdio>

void handleOpenRequest(const QString &text)
{
    // The same local encoding the text was decoded from on the command line,
    // so a file name's bytes come out as they went in.
    const QByteArray line = text.toLocal8Bit() + '\n';
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fflush(stdout);
}
