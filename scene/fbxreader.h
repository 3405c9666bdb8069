#pragma once

#include "scene/scenecontent.h"

class QIODevice;

// Reads an FBX scene with Assimp into a SceneContent, without OpenGL.
//
// The file is read once: its bytes go through a QIODevice to Assimp, whose
// file access is ours (QIODeviceIOSystem), so Assimp never opens another
// file. Meshes are triangulated; each mesh of a visible node becomes one
// SceneMesh with the node's name and global transform, its triangle corners
// in order, the first UV set, and the emissive texture of its material
// (a file in the scene's folder or below it, or a picture embedded in the
// scene, which is extracted into the folder "tsr_temp" of the system's
// temporary folder, read and removed again).
//
// Hidden nodes, with their subtrees, are skipped. Assimp keeps an FBX
// node's visibility only where the file types it as a number or a bool: a
// "Visibility" property of type double (or int) that is 0, or a "Show"
// property of type bool that is false, hides the node. A "Visibility" typed
// "Visibility" (as most modelling tools write it) is lost on import, and
// animated visibility is not looked at.
//
// Nothing here throws or aborts on bad input: a file that cannot be read
// gives an empty SceneContent, a texture that cannot be used leaves its mesh
// untextured, and each problem is logged (category tesserine.scene).
class FbxReader {
public:
    // Reads the scene held by `device` (open for reading, random access).
    // `path` names the scene file for messages; texture files must lie in
    // its folder or below. An empty `path` refuses every texture file.
    static SceneContent read(QIODevice *device, const QString &path);
    // Reads the scene file at `path` (a Qt resource path works too).
    static SceneContent readFile(const QString &path);
};
