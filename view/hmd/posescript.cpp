/*
 * Turns pose script text into rows of time and unit quaternion, and answers the head orientation
 * at any time by interpolating between those rows. load reads at most one byte past kMaxBytes from
 * the file and passes the bytes to parse, which walks them line by line, strips comments, splits
 * fields and checks each row. parse either fills the error text and returns nothing, or hands the
 * rows to the private constructor. orientationAt relies on what parse checks first: at least one
 * row and strictly increasing times.
 */
#include "view/hmd/posescript.h"

#include <QFile>
#include <QList>
#include <algorithm>
#include <cmath>

namespace {

// How far a quaternion's length may be from 1: (0 0 0.7071 0.7071) has length 0.99999 and is
// accepted, while (0 0 1 1) has length 1.414 and is refused.
constexpr double kUnitTolerance = 0.05;

// A token quoted in an error message; long garbage is cut so that a binary
// file does not produce a megabyte of message.
QString quoted(const QByteArray &token)
{
    // Only the first 40 bytes are quoted, so a 100-byte token shows its first 40 bytes followed by
    // "...".
    QString text = QString::fromUtf8(token.left(40));
    if (token.size() > 40)
        text += QStringLiteral("...");
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// '\r' counts as blank, so a line ending in "\r\n" leaves no stray field once the line is split at
// '\n'.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// Any run of blanks separates fields, and leading or trailing blanks add no empty field: "  1\t0 0
// 0 1 " gives five fields.
QList<QByteArray> splitFields(const QByteArray &line)
{
    QList<QByteArray> fields;
    int i = 0;
    const int n = line.size();
    while (i < n) {
        while (i < n && isBlank(line[i]))
            ++i;
        const int start = i;
        while (i < n && !isBlank(line[i]))
            ++i;
        if (i > start)
            fields.append(line.mid(start, i - start));
    }
    return fields;
}

} // namespace

PoseScript::PoseScript(std::vector<Row> rows)
    : m_rows(std::move(rows))
{
}

std::optional<PoseScript> PoseScript::load(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("%1: cannot open the pose script: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    // A pipe or device reports size 0; read one byte past the limit to notice
    // oversized input either way.
    const QByteArray text = file.read(kMaxBytes + 1);
    // More than kMaxBytes read means the input has at least one byte beyond the limit; kMaxBytes
    // >> 20 gives the 64 shown in the message.
    if (text.size() > kMaxBytes) {
        if (error)
            *error
                = QStringLiteral("%1: the pose script is larger than %2 MB").arg(path).arg(kMaxBytes >> 20);
        return std::nullopt;
    }
    return parse(text, path, error);
}

std::optional<PoseScript> PoseScript::parse(const QByteArray &text, const QString &sourceName, QString *error)
{
    // A line number of 0 marks a problem of the whole text, which drops the number from the
    // message, e.g. "poses.txt: the pose script contains no poses".
    auto fail = [&](int lineNo, const QString &what) -> std::optional<PoseScript> {
        if (error) {
            *error = lineNo > 0 ? QStringLiteral("%1:%2: %3").arg(sourceName).arg(lineNo).arg(what)
                                : QStringLiteral("%1: %2").arg(sourceName, what);
        }
        return std::nullopt;
    };
    if (text.size() > kMaxBytes)
        return fail(0, QStringLiteral("the pose script is larger than %1 MB").arg(kMaxBytes >> 20));

    std::vector<Row> rows;
    int lineNo = 0;
    int pos = 0;
    // lineNo counts every line, blank and comment lines included, so the numbers in messages match
    // the file; a final '\n' does not add an empty line because pos then equals the size.
    while (pos < text.size()) {
        int end = text.indexOf('\n', pos);
        if (end < 0)
            end = text.size();
        QByteArray line = text.mid(pos, end - pos);
        pos = end + 1;
        ++lineNo;

        // A '#' anywhere cuts the rest of the line, so "0 0 0 0 1 # start" is a valid row.
        const int hash = line.indexOf('#');
        if (hash >= 0)
            line.truncate(hash);
        const QList<QByteArray> fields = splitFields(line);
        if (fields.isEmpty())
            continue;
        if (fields.size() != 5) {
            return fail(
                lineNo, QStringLiteral("expected 5 numbers (time qx qy qz qw), found %1").arg(fields.size()));
        }
        double v[5];
        for (int i = 0; i < 5; ++i) {
            bool ok = false;
            v[i] = fields[i].toDouble(&ok);
            if (!ok)
                return fail(lineNo, QStringLiteral("%1 is not a number").arg(quoted(fields[i])));
            // A field that converts but is infinite or NaN is refused separately from one that
            // does not convert at all.
            if (!std::isfinite(v[i]))
                return fail(lineNo, QStringLiteral("%1 is not a finite number").arg(quoted(fields[i])));
        }
        const double time = v[0];
        if (time < 0)
            return fail(lineNo, QStringLiteral("time %1 is negative").arg(time));
        // The negated comparison also refuses equal times (1.0 then 1.0); orientationAt divides by
        // the gap between neighbouring rows, so that gap must stay positive.
        if (!rows.empty() && !(time > rows.back().time)) {
            return fail(lineNo,
                QStringLiteral("time %1 is not after the previous row's time %2; "
                               "rows must be sorted by time")
                    .arg(time)
                    .arg(rows.back().time));
        }
        const double length = std::sqrt(v[1] * v[1] + v[2] * v[2] + v[3] * v[3] + v[4] * v[4]);
        if (std::abs(length - 1.0) > kUnitTolerance) {
            return fail(lineNo,
                QStringLiteral("quaternion (%1 %2 %3 %4) has length %5, expected 1")
                    .arg(v[1])
                    .arg(v[2])
                    .arg(v[3])
                    .arg(v[4])
                    .arg(length));
        }
        // QQuaternion takes the scalar first, so the file's fourth number (w) goes first; each
        // part is divided by the length in double before the cast to float.
        const QQuaternion q(
            float(v[4] / length), float(v[1] / length), float(v[2] / length), float(v[3] / length));
        rows.push_back(Row { time, q });
    }
    // A text made only of comments and blank lines ends up here.
    if (rows.empty())
        return fail(0, QStringLiteral("the pose script contains no poses"));
    return PoseScript(std::move(rows));
}

QQuaternion PoseScript::orientationAt(double t) const
{
    // A time equal to the first row's time also returns the first row's pose.
    if (!(t > m_rows.front().time)) // also catches NaN
        return m_rows.front().orientation;
    if (t >= m_rows.back().time)
        return m_rows.back().orientation;
    // upper_bound finds the first row whose time is greater than t; since t lies strictly between
    // the first and last times, that row is never the first or past the end, so prev is valid.
    // With rows at 0 and 2 and t = 0.5, f is 0.25.
    const auto next = std::upper_bound(
        m_rows.begin(), m_rows.end(), t, [](double time, const Row &row) { return time < row.time; });
    const auto prev = next - 1;
    const double f = (t - prev->time) / (next->time - prev->time);
    // The float slerp can drift slightly from unit length, so the result is normalised again.
    return QQuaternion::slerp(prev->orientation, next->orientation, float(f)).normalized();
}
