// Feeds arbitrary bytes to the pose script parser and checks what a parsed
// script promises: rows in strictly increasing, finite, non-negative time
// with unit quaternions, and unit orientations between, before and after
// them. The bytes are not copied, so AddressSanitizer reports any read past
// their end.
#include "view/hmd/posescript.h"

#include <QByteArray>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

void requireUnit(const QQuaternion &q)
{
    const float length = q.length();
    require(std::isfinite(length) && std::abs(length - 1.0f) < 1e-3f);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    QString error;
    const std::optional<PoseScript> script = PoseScript::parse(text, QStringLiteral("fuzz"), &error);
    if (!script) {
        require(error.startsWith(QLatin1String("fuzz")));
        return 0;
    }
    const std::vector<PoseScript::Row> &rows = script->rows();
    require(!rows.empty());
    double previous = -1;
    for (const PoseScript::Row &row : rows) {
        require(std::isfinite(row.time) && row.time >= 0 && row.time > previous);
        requireUnit(row.orientation);
        previous = row.time;
    }
    requireUnit(script->orientationAt(rows.front().time - 1));
    requireUnit(script->orientationAt(script->duration() + 1));
    requireUnit(script->orientationAt(std::nan("")));
    for (size_t i = 0; i + 1 < rows.size() && i < 64; ++i) {
        requireUnit(script->orientationAt(rows[i].time));
        requireUnit(script->orientationAt((rows[i].time + rows[i + 1].time) / 2));
    }
    return 0;
}
