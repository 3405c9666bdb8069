/*
 * Checks an FBX file held in memory for the faults FbxSanityCheck::problem reports. A file
 * starting with the binary magic is walked as nested node records by BinaryReader. Any other file
 * is treated as ASCII and scanned with regular expressions and plain searches. Both paths collect
 * child-to-parent connection edges for cyclic() and flag mesh geometries that lack vertex or
 * polygon index fields. Only the ASCII path checks embedded picture text. A record that cannot be
 * parsed quietly ends a walk, so a damaged file gives fewer findings, not an error.
 */
#include "scene/fbxsanitycheck.h"

#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QVector>
#include <cctype>
#include <cstring>
#include <initializer_list>
#include <utility>

namespace {

using Edges = QVector<std::pair<qint64, qint64>>; // child, parent

const char kBinaryMagic[] = "Kaydara FBX Binary  ";
constexpr int kBinaryHeader = 27;

// Turns each connection line such as C: "OO", 12, 34 into the edge (12, 34), child first. Lines
// are matched anywhere in the text, not only inside the Connections block.
void asciiConnections(const QByteArray &file, Edges &edges)
{
    static const QRegularExpression pattern(
        QStringLiteral("C:\\s*\"[A-Z]+\"\\s*,\\s*(-?\\d+)\\s*,\\s*(-?\\d+)"));
    QRegularExpressionMatchIterator it = pattern.globalMatch(QString::fromLatin1(file));
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        edges.append({ m.captured(1).toLongLong(), m.captured(2).toLongLong() });
    }
}

// The names of the fields directly inside the block that opens at `open`
// (the index of its "{").
QList<QByteArray> asciiFields(const QByteArray &file, int open)
{
    QList<QByteArray> names;
    int depth = 0;
    bool quoted = false;
    // Quotes toggle a flag, so braces and colons inside strings are ignored. depth counts braces
    // from the opening one, so a colon at depth 1 ends a field name of this block and deeper
    // colons belong to nested blocks.
    for (int i = open; i < file.size(); ++i) {
        const char c = file.at(i);
        if (c == '"')
            quoted = !quoted;
        if (quoted)
            continue;
        if (c == '{') {
            ++depth;
        } else if (c == '}') {
            if (--depth == 0)
                break;
        } else if (c == ':' && depth == 1) {
            int start = i;
            // Walks back over letters, digits and underscores before the colon: "  Vertices: *9 {"
            // gives "Vertices".
            while (start > 0 && (std::isalnum(uchar(file.at(start - 1))) || file.at(start - 1) == '_'))
                --start;
            names.append(file.mid(start, i - start));
        }
    }
    return names;
}

bool asciiGeometryIncomplete(const QByteArray &file)
{
    static const QRegularExpression pattern(
        QStringLiteral("Geometry:\\s*-?\\d+\\s*,\\s*\"[^\"]*\"\\s*,\\s*\"Mesh\"\\s*\\{"));
    const QString text = QString::fromLatin1(file);
    QRegularExpressionMatchIterator it = pattern.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // capturedEnd() - 1 is the index of the block's "{". Latin-1 keeps one character per byte,
        // so this text index also indexes `file` directly.
        const QList<QByteArray> fields = asciiFields(file, m.capturedEnd() - 1);
        if (!fields.contains("Vertices") || !fields.contains("PolygonVertexIndex"))
            return true;
    }
    return false;
}

// Embedded pictures of ASCII files are base64 text; Assimp 5.2 corrupts its
// memory decoding anything else.
bool asciiContentBroken(const QByteArray &file)
{
    int at = 0;
    while ((at = file.indexOf("Content:", at)) >= 0) {
        at += 8;
        const int open = file.indexOf('"', at);
        const int lineEnd = file.indexOf('\n', at);
        if (open < 0 || (lineEnd >= 0 && open > lineEnd))
            continue; // not a quoted string: left to Assimp
        const int close = file.indexOf('"', open + 1);
        if (close < 0)
            return true;
        // Whole groups of four characters, padding only at the end.
        int count = 0, padding = 0;
        // Padding counts towards the groups of four, and any character after a "=" fails. "QUI="
        // passes; "QU=I" and "QUJ" fail.
        for (int i = open + 1; i < close; ++i) {
            const char c = file.at(i);
            if (std::isspace(uchar(c)))
                continue;
            if (c == '=') {
                ++padding;
            } else if ((!std::isalnum(uchar(c)) && c != '+' && c != '/') || padding > 0) {
                return true;
            }
            ++count;
        }
        if (count % 4 != 0 || padding > 2)
            return true;
        at = close + 1;
    }
    return false;
}

// Reads the binary node records; every bound is checked, any inconsistency
// ends the search.
class BinaryReader {
public:
    // Keeps a reference, so `file` must outlive the reader. The caller has made sure the file is
    // longer than the header, so the four version bytes at offset 23 exist.
    explicit BinaryReader(const QByteArray &file)
        : m_data(file)
    {
        std::memcpy(&m_version, file.constData() + 23, 4);
    }

    // Searches only the children of the first top-level "Objects" record and returns once past it.
    // A record with end 0 (the null record) or one that fails to parse stops each walk.
    bool geometryIncomplete()
    {
        qint64 at = kBinaryHeader;
        Node node;
        while (readNode(at, node) && node.end != 0) {
            if (node.name == "Objects") {
                qint64 child = node.children;
                Node g;
                while (child < node.end && readNode(child, g) && g.end != 0) {
                    if (g.name == "Geometry" && isMesh(g)
                        && !hasFields(g, { "Vertices", "PolygonVertexIndex" }))
                        return true;
                    child = g.end;
                }
                return false;
            }
            at = node.end;
        }
        return false;
    }

    void connections(Edges &edges)
    {
        qint64 at = kBinaryHeader;
        Node node;
        while (readNode(at, node) && node.end != 0) {
            if (node.name == "Connections") {
                qint64 child = node.children;
                Node c;
                while (child < node.end && readNode(child, c) && c.end != 0) {
                    qint64 ids[2];
                    if (c.name == "C" && readConnection(c, ids))
                        edges.append({ ids[0], ids[1] });
                    child = c.end;
                }
                return;
            }
            at = node.end;
        }
    }

private:
    // end is where the next sibling starts (0 for the null record), properties where the property
    // list starts, and children where nested records start.
    struct Node {
        qint64 end = 0;
        quint64 propertyCount = 0;
        qint64 properties = 0;
        qint64 children = 0;
        QByteArray name;
    };

    bool get(qint64 at, void *out, int size) const
    {
        if (at < 0 || at + size > m_data.size())
            return false;
        std::memcpy(out, m_data.constData() + at, size_t(size));
        return true;
    }
    // From version 7500 on, a record's end, property count and list length are 8-byte words;
    // before that they are 4-byte words.
    bool word(qint64 &at, quint64 &out) const
    {
        if (m_version >= 7500) {
            if (!get(at, &out, 8))
                return false;
            at += 8;
            return true;
        }
        quint32 v = 0;
        if (!get(at, &v, 4))
            return false;
        out = v;
        at += 4;
        return true;
    }

    // Rejects an end or list length beyond the file, or a name running past it. A nonzero end must
    // also lie past the name start, so every walk moves forward and ends.
    bool readNode(qint64 at, Node &node) const
    {
        quint64 end = 0, count = 0, length = 0;
        quint8 nameLength = 0;
        if (!word(at, end) || !word(at, count) || !word(at, length) || !get(at, &nameLength, 1))
            return false;
        at += 1;
        if (at + nameLength > m_data.size() || end > quint64(m_data.size())
            || length > quint64(m_data.size()))
            return false;
        node.end = qint64(end);
        if (node.end != 0 && node.end <= at)
            return false;
        node.name = m_data.mid(int(at), nameLength);
        node.propertyCount = count;
        node.properties = at + nameLength;
        node.children = node.properties + qint64(length);
        return true;
    }

    // Geometry: id, name, "Mesh".
    bool isMesh(const Node &node) const
    {
        if (node.propertyCount < 3)
            return false;
        // Skips id and name, then requires a string property of exactly four bytes, "Mesh", that
        // lies inside the property list.
        qint64 at = node.properties;
        for (int i = 0; i < 2; ++i) {
            if (!skipProperty(at))
                return false;
        }
        char type = 0;
        quint32 length = 0;
        return get(at, &type, 1) && type == 'S' && get(at + 1, &length, 4) && length == 4
            && at + 9 <= node.children && m_data.mid(int(at + 5), 4) == "Mesh";
    }

    // Moves past one property by its type code. Scalars move by their width and S and R by a
    // 4-byte length prefix. Arrays use a 12-byte header whose third word holds the data's byte
    // length. Unknown codes fail.
    bool skipProperty(qint64 &at) const
    {
        char type = 0;
        if (!get(at, &type, 1))
            return false;
        at += 1;
        quint32 length = 0;
        switch (type) {
        case 'C': at += 1; return true;
        case 'Y': at += 2; return true;
        case 'I':
        case 'F': at += 4; return true;
        case 'D':
        case 'L': at += 8; return true;
        case 'S':
        case 'R':
            if (!get(at, &length, 4))
                return false;
            at += 4 + qint64(length);
            return true;
        case 'f':
        case 'd':
        case 'l':
        case 'i':
        case 'b':
            if (!get(at + 8, &length, 4))
                return false;
            at += 12 + qint64(length);
            return true;
        default: return false;
        }
    }

    bool hasFields(const Node &node, std::initializer_list<const char *> names) const
    {
        QList<QByteArray> found;
        qint64 child = node.children;
        Node c;
        while (child < node.end && readNode(child, c) && c.end != 0) {
            found.append(c.name);
            child = c.end;
        }
        for (const char *name : names) {
            if (!found.contains(QByteArray(name)))
                return false;
        }
        return true;
    }

    // C: "OO" (or "OP"), child id, parent id.
    bool readConnection(const Node &node, qint64 ids[2]) const
    {
        if (node.propertyCount < 3)
            return false;
        qint64 at = node.properties;
        char type = 0;
        quint32 length = 0;
        // The first string ("OO", "OP") may be of any length and is skipped by its prefix. Two
        // 8-byte L properties then give the child and the parent.
        if (!get(at, &type, 1) || type != 'S' || !get(at + 1, &length, 4))
            return false;
        at += 5 + qint64(length);
        for (int i = 0; i < 2; ++i) {
            if (!get(at, &type, 1) || type != 'L' || !get(at + 1, &ids[i], 8))
                return false;
            at += 9;
        }
        return true;
    }

    const QByteArray &m_data;
    quint32 m_version = 0;
};

// parents maps each object to all its parents. Reaching a parent that is still on the current path
// (state 1) closes a ring. For edges (1,2) and (2,1), the search from 1 pushes 2, whose parent 1
// is still 1, so the result is true. A self-connection (5,5) is caught at once.
bool cyclic(const Edges &edges)
{
    QHash<qint64, QVector<qint64>> parents;
    for (const auto &edge : edges)
        parents[edge.first].append(edge.second);
    // Depth-first search with colours, on an explicit stack.
    QHash<qint64, int> state; // 1 on the path, 2 done
    for (auto it = parents.constBegin(); it != parents.constEnd(); ++it) {
        if (state.value(it.key()) != 0)
            continue;
        QVector<std::pair<qint64, int>> stack { { it.key(), 0 } };
        state[it.key()] = 1;
        while (!stack.isEmpty()) {
            auto &[object, next] = stack.last();
            const QVector<qint64> up = parents.value(object);
            if (next >= up.size()) {
                state[object] = 2;
                stack.removeLast();
                continue;
            }
            const qint64 parent = up[next++];
            const int s = state.value(parent);
            if (s == 1)
                return true;
            if (s == 0) {
                state[parent] = 1;
                stack.append({ parent, 0 });
            }
        }
    }
    return false;
}

} // namespace

// Broken ASCII picture text is reported first, then a ring, then an incomplete mesh. A binary file
// no longer than its header gets no checks and an empty result.
QString FbxSanityCheck::problem(const QByteArray &file)
{
    Edges edges;
    bool incomplete = false;
    if (file.startsWith(kBinaryMagic)) {
        if (file.size() > kBinaryHeader) {
            BinaryReader reader(file);
            reader.connections(edges);
            incomplete = reader.geometryIncomplete();
        }
    } else {
        asciiConnections(file, edges);
        incomplete = asciiGeometryIncomplete(file);
        if (asciiContentBroken(file))
            return QStringLiteral("an embedded picture is not base64 text");
    }
    if (cyclic(edges))
        return QStringLiteral("its objects are connected in a ring");
    if (incomplete)
        return QStringLiteral("a mesh lacks its vertices or polygons");
    return QString();
}
