#pragma once

#include <QByteArray>
#include <QString>

// Looks at an FBX file (ASCII or binary) before Assimp does, for the damage
// that Assimp 5.2 does not survive:
// - objects connected in a ring (a model its own ancestor): Assimp follows
//   the connections recursively and never comes back;
// - a mesh geometry without "Vertices" or "PolygonVertexIndex": Assimp
//   frees the half-built geometry twice;
// - an embedded picture of an ASCII file that is not base64 text: Assimp's
//   decoder then corrupts its memory.
// A file the check cannot make sense of is left to Assimp, which reports
// its errors itself.
class FbxSanityCheck {
public:
    // What is wrong with the file, in words for the log; empty when nothing
    // of the above was found.
    static QString problem(const QByteArray &file);
};
