#pragma once

#include <QByteArray>
#include <QQuaternion>
#include <QString>
#include <optional>
#include <vector>

// A recorded or hand-written head motion that drives the headset without
// hardware (command line option --pose-script FILE).
//
// File format, UTF-8 or ASCII text, one row per line:
//     time qx qy qz qw
// `time` is in seconds since the script started (finite, >= 0), the four
// other numbers are the head orientation as a quaternion (x, y, z, w), the
// same convention as the headset's tracking state. Numbers are separated by
// spaces or tabs and use '.' as decimal point. Everything from '#' to the end
// of a line is a comment; blank lines are ignored.
//
// Rules (a file that breaks one is refused as a whole, with the line number):
//   - exactly five numbers per row;
//   - times strictly increase from row to row (a cut is two rows a
//     millisecond apart);
//   - a quaternion whose length is within 0.05 of 1 is normalised (rounded
//     values such as 0.7071 are fine); any other length is refused, since it
//     almost always means misplaced columns;
//   - at least one row; at most kMaxBytes of text.
//
// Plain value type; not shared between threads.
class PoseScript {
public:
    struct Row {
        double time;
        QQuaternion orientation; // unit length
    };

    static constexpr qint64 kMaxBytes = 64 * 1024 * 1024;

    // Reads and parses the file at `path`. On failure returns nothing and sets
    // `*error` (when given) to a message starting with `path` and, for a bad
    // row, its line number, e.g.
    // "poses.txt:3: expected 5 numbers (time qx qy qz qw), found 4".
    static std::optional<PoseScript> load(const QString &path, QString *error = nullptr);

    // Parses script text. `sourceName` starts each error message.
    static std::optional<PoseScript> parse(
        const QByteArray &text, const QString &sourceName, QString *error = nullptr);

    // The head orientation at script time `t` (seconds): spherical linear
    // interpolation between the two rows around t (shorter arc), the first
    // row's orientation before it, the last row's after it.
    QQuaternion orientationAt(double t) const;

    const std::vector<Row> &rows() const { return m_rows; }
    // Time of the last row: the script holds its last pose from then on.
    double duration() const { return m_rows.back().time; }

private:
    explicit PoseScript(std::vector<Row> rows);

    std::vector<Row> m_rows; // never empty, strictly increasing times
};
