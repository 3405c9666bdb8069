/*
 * Checks the FBX scene reader against scenes built in memory as ASCII FBX and, where Debian's test
 * models are installed, against real binary files. Each test writes nodes with FbxAsciiWriter,
 * feeds the text through readText, and inspects the SceneContent that comes back: meshes with
 * their packed vertex arrays, the count of layer screens, the camera matrix and the background
 * colour. Damaged input of many kinds must give empty content and a log line naming the file,
 * which LogCapture collects. The name rules are checked directly through SceneNodeName.
 */
#include "scene/fbxreader.h"
#include "scene/scenenodename.h"
#include "tests/scene/scenefixtures.h"
#include "tests/support/logcapture.h"
#include "tests/support/testsupport.h"

#include <QBuffer>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QtMath>

using namespace SceneFixtures;
using Visibility = FbxNodeSpec::Visibility;

namespace {

// Reads FBX bytes as if from a file at path. The path is what the reader names in its log lines,
// and textures() shows that relative texture names are resolved against its folder. The text is
// copied because QBuffer wraps a non-const array.
SceneContent readText(const QByteArray &text, const QString &path = QString())
{
    QByteArray bytes = text;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return FbxReader::read(&buffer, path);
}

// Returns the first mesh with that name, or null when none was read. The pointer points into
// content and is valid only while content lives.
const SceneMesh *meshNamed(const SceneContent &content, const QString &name)
{
    for (const SceneMesh &mesh : content.meshes) {
        if (mesh.name == name)
            return &mesh;
    }
    return nullptr;
}

// Mesh vertices are packed as vertexCount positions of four floats (x, y, z, w), followed by
// vertexCount UV pairs, six floats per vertex in all. For the six-vertex quad, corner 2 starts at
// float 8 and its UV at float 24 + 4 = 28.
QVector3D corner(const SceneMesh &mesh, int i)
{
    const float *p = mesh.vertices.constData() + i * 4;
    return QVector3D(p[0], p[1], p[2]);
}

QVector2D uvOf(const SceneMesh &mesh, int i)
{
    const float *t = mesh.vertices.constData() + mesh.vertexCount * 4 + i * 2;
    return QVector2D(t[0], t[1]);
}

bool near(const QVector3D &a, const QVector3D &b)
{
    // Positions agree within 1e-4, enough to absorb float rounding through a chain of transforms.
    return (a - b).length() < 1e-4f;
}

// FBX files anywhere below Debian's assimp-testmodels folders.
QStringList testModels()
{
    QStringList files;
    // Both folders are searched to any depth, and a folder that does not exist simply yields no
    // files.
    for (const char *root : { "/usr/share/assimp/models/FBX", "/usr/share/assimp/models-nonbsd/FBX" }) {
        QDirIterator it(QString::fromLatin1(root), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            if (file.endsWith(QLatin1String(".fbx"), Qt::CaseInsensitive))
                files << file;
        }
    }
    // Sorting keeps the logged lists in the same order on each run.
    files.sort();
    return files;
}

} // namespace

class TestFbxReader : public QObject {
    Q_OBJECT
private slots:
    void nodeNames_data();
    void nodeNames();
    void screensInWalkOrder_data();
    void screensInWalkOrder();
    void geometryAndTransforms();
    void cameraPlacesTheViewer();
    void background();
    void textures();
    void badInput_data();
    void badInput();
    void debianTestModels();
    void binaryDamageIsRefused();
};

void TestFbxReader::nodeNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("screen");
    QTest::addColumn<float>("aspect");
    QTest::addColumn<bool>("camera");
    QTest::addColumn<QColor>("background");

    // In these names 'd' stands for the decimal point, so aspect1d778 reads as 1.778. An aspect of
    // -1 means none was found, as happens with a missing fraction or a value too small.
    QTest::newRow("screen with aspect") << "TSR_LAYER_aspect1d778" << true << 1.778f << false << QColor();
    QTest::newRow("aspect 2.35") << "TSR_LAYER2_aspect2d35_left" << true << 2.35f << false << QColor();
    QTest::newRow("screen without aspect") << "TSR_LAYER_main" << true << -1.0f << false << QColor();
    QTest::newRow("aspect too small") << "TSR_LAYER_aspect0d0000001" << true << -1.0f << false << QColor();
    QTest::newRow("aspect without fraction") << "TSR_LAYER_aspect2" << true << -1.0f << false << QColor();
    QTest::newRow("lower case is no screen") << "tsr_layer1" << false << -1.0f << false << QColor();
    QTest::newRow("camera") << "TSR_CAM" << false << -1.0f << true << QColor();
    QTest::newRow("camera needs the exact name") << "TSR_CAMERA" << false << -1.0f << false << QColor();
    // Background names carry three 0..255 components separated by 'd', and the tag may sit
    // anywhere in the name. A component above 255, or a missing one, gives an invalid colour.
    QTest::newRow("background") << "sky_TSR_BG20d24d30" << false << -1.0f << false << QColor(20, 24, 30);
    QTest::newRow("explicit black") << "TSR_BG0d0d0" << false << -1.0f << false << QColor(0, 0, 0);
    QTest::newRow("component above 255") << "TSR_BG256d0d0" << false << -1.0f << false << QColor();
    QTest::newRow("two components") << "TSR_BG10d20" << false << -1.0f << false << QColor();
}

void TestFbxReader::nodeNames()
{
    QFETCH(QString, name);
    QFETCH(bool, screen);
    QFETCH(float, aspect);
    QFETCH(bool, camera);
    QFETCH(QColor, background);
    QCOMPARE(SceneNodeName::isLayerScreen(name), screen);
    QVERIFY2(qAbs(SceneNodeName::aspect(name) - aspect) < 1e-5f,
        qPrintable(QString::number(SceneNodeName::aspect(name))));
    QCOMPARE(SceneNodeName::isCamera(name), camera);
    QCOMPARE(SceneNodeName::background(name), background);
}

void TestFbxReader::screensInWalkOrder_data()
{
    // Each row: nodes as "name:parent:visibility" (s shown, v hidden by
    // "Visibility", h hidden by "Show"), then the expected layer index of
    // each node's mesh (-2: no mesh read).
    QTest::addColumn<QStringList>("nodes");
    // The expected index is -1 for a mesh that is read but is no screen.
    QTest::addColumn<QVector<int>>("indices");
    QTest::addColumn<int>("screens");

    QTest::newRow("two screens in order")
        << QStringList { "TSR_LAYER_a:-1:s", "wall:-1:s", "TSR_LAYER_b:-1:s" } << QVector<int> { 0, -1, 1 }
        << 2;
    QTest::newRow("hidden by Visibility")
        << QStringList { "TSR_LAYER_a:-1:v", "TSR_LAYER_b:-1:s" } << QVector<int> { -2, 0 } << 1;
    QTest::newRow("hidden by Show") << QStringList { "TSR_LAYER_a:-1:h", "TSR_LAYER_b:-1:s" }
                                    << QVector<int> { -2, 0 } << 1;
    QTest::newRow("hidden parent hides the screen")
        << QStringList { "group:-1:v", "TSR_LAYER_a:0:s", "TSR_LAYER_b:-1:s" } << QVector<int> { -2, -2, 0 }
        << 1;
    // Parent numbers refer to earlier rows. Here TSR_LAYER_a is a child of group, so the walk
    // reaches it before the later top-level TSR_LAYER_b, and a takes layer 0 although it was added
    // last.
    QTest::newRow("child before later sibling")
        << QStringList { "group:-1:s", "TSR_LAYER_b:-1:s", "TSR_LAYER_a:0:s" } << QVector<int> { -1, 1, 0 }
        << 2;
    QTest::newRow("lower case is environment")
        << QStringList { "tsr_layer1:-1:s" } << QVector<int> { -1 } << 0;
}

void TestFbxReader::screensInWalkOrder()
{
    QFETCH(QStringList, nodes);
    QFETCH(QVector<int>, indices);
    QFETCH(int, screens);

    FbxAsciiWriter writer;
    QStringList names;
    // Each node is the default quad, so every row yields a mesh unless it is hidden.
    for (const QString &row : nodes) {
        const QStringList parts = row.split(QLatin1Char(':'));
        FbxNodeSpec node = quad(parts[0]);
        node.parent = parts[1].toInt();
        node.visibility = parts[2] == QLatin1String("v") ? Visibility::HiddenByVisibility
            : parts[2] == QLatin1String("h")             ? Visibility::HiddenByShow
                                                         : Visibility::Shown;
        writer.add(node);
        names << parts[0];
    }
    const SceneContent content = readText(writer.text());
    QCOMPARE(content.layerScreenCount, screens);
    for (int i = 0; i < names.size(); ++i) {
        const SceneMesh *mesh = meshNamed(content, names[i]);
        // A missing mesh is reported as -2 so it can be told apart from a shown mesh that is no
        // screen (-1).
        QCOMPARE(mesh ? mesh->layerIndex : -2, indices[i]);
    }
}

void TestFbxReader::geometryAndTransforms()
{
    FbxAsciiWriter writer;
    FbxNodeSpec parent = empty(QStringLiteral("stand"));
    parent.translation = QVector3D(10, 0, 0);
    // add returns the index that a child's parent field must name.
    const int p = writer.add(parent);
    FbxNodeSpec screen = quad(QStringLiteral("TSR_LAYER_aspect2d0"), 4, 2);
    screen.parent = p;
    screen.translation = QVector3D(0, 5, 0);
    screen.scaling = QVector3D(2, 2, 2);
    writer.add(screen);
    const SceneContent content = readText(writer.text());

    const SceneMesh *mesh = meshNamed(content, QStringLiteral("TSR_LAYER_aspect2d0"));
    QVERIFY(mesh);
    QCOMPARE(mesh->vertexCount, 6); // the quad as two triangles
    // Six floats per vertex: four for the position and two for the UV.
    QCOMPARE(mesh->vertices.size(), 6 * 6);
    QCOMPARE(mesh->aspect, 2.0f);
    // Global transform: the parent's translation, then the node's own.
    QVERIFY(near(mesh->transform.map(QVector3D(0, 0, 0)), QVector3D(10, 5, 0)));
    // The unit x point lands at 12 because the node's scaling of 2 applies before both
    // translations: 10 + 2 × 1.
    QVERIFY(near(mesh->transform.map(QVector3D(1, 0, 0)), QVector3D(12, 5, 0)));
    // Every corner is a corner of the quad, and its UV matches it with v
    // turned downwards.
    for (int i = 0; i < mesh->vertexCount; ++i) {
        const QVector3D c = corner(*mesh, i);
        // A 4 × 2 quad has its corners at x = ±2 and y = ±1 in the mesh's own space, since the
        // transform is kept apart from the vertices.
        QVERIFY(qAbs(qAbs(c.x()) - 2) < 1e-5f && qAbs(qAbs(c.y()) - 1) < 1e-5f);
        const QVector2D uv = uvOf(*mesh, i);
        QCOMPARE(uv, QVector2D(c.x() > 0 ? 1 : 0, c.y() > 0 ? 0 : 1));
        // The fourth position component is written as 1 for each vertex.
        QCOMPARE(mesh->vertices[i * 4 + 3], 1.0f);
    }
}

void TestFbxReader::cameraPlacesTheViewer()
{
    FbxAsciiWriter writer;
    FbxNodeSpec camera = empty(QStringLiteral("TSR_CAM"));
    camera.translation = QVector3D(1, 2, 3);
    camera.rotation = QVector3D(0, 90, 0); // turned to look along -x
    writer.add(camera);
    writer.add(empty(QStringLiteral("TSR_CAMERA"))); // not a camera: must not reset it
    const SceneContent content = readText(writer.text());

    // The camera matrix takes world points into the viewer's frame, so the node's own position
    // becomes the origin.
    QVERIFY(near(content.camera.map(QVector3D(1, 2, 3)), QVector3D(0, 0, 0)));
    // What lies ahead of the node (-x from it) lies ahead of the viewer (-z).
    QVERIFY(near(content.camera.map(QVector3D(-4, 2, 3)), QVector3D(0, 0, -5)));
    // A rotation about y leaves up as up, so a point 5 above the node is 5 above the viewer.
    QVERIFY(near(content.camera.map(QVector3D(1, 7, 3)), QVector3D(0, 5, 0)));

    // With no TSR_CAM node, the camera stays the identity.
    const SceneContent none = readText(FbxAsciiWriter().text());
    QVERIFY(none.camera.isIdentity());
}

void TestFbxReader::background()
{
    FbxAsciiWriter writer;
    writer.add(empty(QStringLiteral("TSR_BG1d2d3")));
    writer.add(empty(QStringLiteral("TSR_BG20d24d30")));
    writer.add(empty(QStringLiteral("TSR_BG256d0d0")));
    // The second valid name wins over the first, and the out-of-range third leaves that colour in
    // place rather than clearing it.
    QCOMPARE(readText(writer.text()).background, QColor(20, 24, 30));
    QVERIFY(!readText(FbxAsciiWriter().text()).background.isValid());
}

void TestFbxReader::textures()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    // The scene is read as if from scene/room.fbx, so maps/red.png lies inside its folder and
    // outside.png one level above it.
    QDir(root.path()).mkpath(QStringLiteral("scene/maps"));
    const QString folder = root.filePath(QStringLiteral("scene"));
    QVERIFY(filled(Qt::red).save(folder + QStringLiteral("/maps/red.png")));
    QVERIFY(filled(Qt::green).save(root.filePath(QStringLiteral("outside.png"))));

    FbxAsciiWriter writer;
    const auto add
        = [&](const QString &name, const QString &file, const QByteArray &embedded = QByteArray()) {
              FbxNodeSpec node = quad(name);
              node.textureFile = file;
              node.embeddedPicture = embedded;
              writer.add(node);
          };
    add(QStringLiteral("file"), QStringLiteral("maps/red.png"));
    add(QStringLiteral("outside"), QStringLiteral("../outside.png"));
    add(QStringLiteral("absoluteOutside"), root.filePath(QStringLiteral("outside.png")));
    add(QStringLiteral("missing"), QStringLiteral("maps/none.png"));
    add(QStringLiteral("embedded"), QString(), png(filled(Qt::blue, 4, 2)));
    // A texture file on a mesh without UVs is refused with a log line of its own.
    FbxNodeSpec bare = quad(QStringLiteral("noUv"));
    bare.uvs.clear();
    bare.textureFile = QStringLiteral("maps/red.png");
    writer.add(bare);

    LogCapture log;
    const SceneContent content = readText(writer.text(), folder + QStringLiteral("/room.fbx"));
    QCOMPARE(content.meshes.size(), 6);
    QCOMPARE(meshNamed(content, QStringLiteral("file"))->texture.pixelColor(1, 1), QColor(Qt::red));
    const QImage embedded = meshNamed(content, QStringLiteral("embedded"))->texture;
    QCOMPARE(embedded.size(), QSize(4, 2));
    QCOMPARE(embedded.pixelColor(0, 0), QColor(Qt::blue));
    for (const char *name : { "outside", "absoluteOutside", "missing", "noUv" })
        QVERIFY2(meshNamed(content, QLatin1String(name))->texture.isNull(), name);
    // The relative path and the absolute path outside the folder are each logged once.
    QCOMPARE(log.count(QStringLiteral("outside the scene's folder")), 2);
    QCOMPARE(log.count(QStringLiteral("maps/none.png")), 1);
    QCOMPARE(log.count(QStringLiteral("no texture coordinates")), 1);
    // The extracted picture is gone again.
    const QDir extraction(QDir::temp().filePath(QStringLiteral("tsr_temp")));
    // The check looks only for files whose names contain this process's id, leaving other runs'
    // files aside.
    QVERIFY(!extraction.exists()
        || extraction.entryList(QDir::Files)
               .filter(QString::number(QCoreApplication::applicationPid()))
               .isEmpty());
}

void TestFbxReader::badInput_data()
{
    FbxAsciiWriter writer;
    writer.add(quad(QStringLiteral("TSR_LAYER_a")));
    const QByteArray valid = writer.text();
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    // Each row is either a damaged form of one valid single-screen scene or bytes that are no FBX
    // at all.
    QTest::newRow("truncated") << valid.left(valid.size() / 2);
    // Cuts the text eight bytes after the first "a: ", which falls inside a number array.
    QTest::newRow("cut in a number list") << valid.left(valid.indexOf("a: ") + 8);
    QTest::newRow("picture") << png(filled(Qt::red));
    QTest::newRow("text") << QByteArray("just some words, nothing more\n");
    QTest::newRow("binary header, no body") << QByteArray("Kaydara FBX Binary  \0\x1a\0\xe8\x1c\0\0", 27);
    QTest::newRow("binary header, garbage")
        << QByteArray("Kaydara FBX Binary  \0\x1a\0\xe8\x1c\0\0", 27) + QByteArray(300, '\xff');
    QByteArray selfParent = valid;
    // Takes the connection string as the writer emits it for the first model, with the root (0) as
    // parent, and makes that model's parent the model itself.
    selfParent.replace("C: \"OO\", 100000, 0", "C: \"OO\", 100000, 100000");
    QTest::newRow("model its own parent") << selfParent;
    FbxAsciiWriter pair;
    pair.add(quad(QStringLiteral("a")));
    pair.add(quad(QStringLiteral("b")));
    QByteArray ring = pair.text();
    // The two models, whose ids appear as 100000 and 100010 in the writer's connections, are made
    // each other's parent instead of children of the root.
    ring.replace("C: \"OO\", 100000, 0", "C: \"OO\", 100000, 100010");
    ring.replace("C: \"OO\", 100010, 0", "C: \"OO\", 100010, 100000");
    QTest::newRow("two models each other's parent") << ring;
    QByteArray noPolygons = valid;
    // Misspelling the key hides the polygon list from the reader while leaving the file well
    // formed.
    noPolygons.replace("PolygonVertexIndex", "PolygonVertexIndx");
    QTest::newRow("mesh without polygons") << noPolygons;
    QByteArray noVertices = valid;
    noVertices.replace("Vertices: *", "Vertixes: *");
    QTest::newRow("mesh without vertices") << noVertices;
    FbxAsciiWriter embedded;
    FbxNodeSpec picture = quad(QStringLiteral("picture"));
    picture.embeddedPicture = png(filled(Qt::red));
    embedded.add(picture);
    QByteArray badBase64 = embedded.text();
    const int content = badBase64.indexOf("Content: \"");
    QVERIFY(content > 0);
    // Inserts 40 bytes that are no base64 characters ten characters into the embedded picture's
    // string, since the text 'Content: "' takes up the first ten of the 20.
    badBase64.insert(content + 20, QByteArray(40, '\x87'));
    QTest::newRow("embedded picture not base64") << badBase64;
    QByteArray oddBase64 = embedded.text();
    // One extra character makes the base64 text one longer than the original.
    oddBase64.insert(content + 20, "Q");
    QTest::newRow("embedded picture base64 of odd length") << oddBase64;
    QTest::newRow("unbalanced braces")
        << QByteArray("; FBX 7.4.0 project file\nObjects:  {\n\tModel: 1, \"Model::x\", \"Mesh\" {\n");
}

void TestFbxReader::badInput()
{
    QFETCH(QByteArray, bytes);
    LogCapture log;
    // Every row must leave all fields of content empty and log at least one line naming the file.
    const SceneContent content = readText(bytes, QStringLiteral("/nowhere/bad.fbx"));
    QVERIFY(content.meshes.isEmpty());
    QCOMPARE(content.layerScreenCount, 0);
    QVERIFY(content.camera.isIdentity());
    QVERIFY(!content.background.isValid());
    QVERIFY2(log.count(QStringLiteral("/nowhere/bad.fbx")) >= 1, qPrintable(log.lines().join('\n')));
}

void TestFbxReader::debianTestModels()
{
    const QStringList files = testModels();
    if (files.isEmpty())
        QSKIP("Debian's assimp-testmodels package is not installed (apt-get install assimp-testmodels)");
    QStringList loaded, failed;
    for (const QString &file : files) {
        LogCapture log;
        const SceneContent content = FbxReader::readFile(file);
        for (const SceneMesh &mesh : content.meshes) {
            // Each mesh must be a triangle list with six floats per vertex, whatever the source
            // file held.
            QCOMPARE(mesh.vertexCount % 3, 0);
            QCOMPARE(mesh.vertices.size(), mesh.vertexCount * 6);
        }
        if (content.meshes.isEmpty()) {
            // Failing cleanly means saying why.
            QVERIFY2(log.count(QStringLiteral("scene")) >= 1, qPrintable(file));
            failed << QFileInfo(file).fileName();
        } else {
            loaded << QFileInfo(file).fileName();
        }
    }
    qInfo().noquote() << "loaded:" << loaded.join(QStringLiteral(", "));
    qInfo().noquote() << "failed cleanly:" << failed.join(QStringLiteral(", "));
    // box.fbx is the one model that must load, and binaryDamageIsRefused damages that same file.
    QVERIFY(loaded.contains(QStringLiteral("box.fbx")));
}

void TestFbxReader::binaryDamageIsRefused()
{
    QFile file(QStringLiteral("/usr/share/assimp/models/FBX/box.fbx"));
    if (!file.open(QIODevice::ReadOnly))
        QSKIP("Debian's assimp-testmodels package is not installed (apt-get install assimp-testmodels)");
    const QByteArray original = file.readAll();
    // The undamaged file must load, so any later refusal comes from the edit alone.
    QVERIFY(!readText(original).meshes.isEmpty());
    // Binary connection records: name "C", then "OO" (S, length 2), the
    // child id (L) and the parent id (L). Make one object its own parent.
    const QByteArray record("\x01"
                            "CS\x02\0\0\0OO",
        9);
    QByteArray ring = original;
    const int at = ring.indexOf(record);
    QVERIFY(at > 0);
    QCOMPARE(ring.at(at + 9), 'L');
    // Bytes 0..8 of the record are the header, byte 9 is the child's 'L', bytes 10..17 the child
    // id, byte 18 the parent's 'L' and bytes 19..26 the parent id. Copying the child id over the
    // parent id makes the object its own parent.
    ring.replace(at + 19, 8, ring.mid(at + 10, 8));
    QByteArray noPolygons = original;
    QVERIFY(noPolygons.contains("PolygonVertexIndex"));
    noPolygons.replace("PolygonVertexIndex", "PolygonVertexIndeX");
    LogCapture log;
    // Each kind of damage must be logged exactly once, under its own message.
    QVERIFY(readText(ring).meshes.isEmpty());
    QCOMPARE(log.count(QStringLiteral("connected in a ring")), 1);
    QVERIFY(readText(noPolygons).meshes.isEmpty());
    QCOMPARE(log.count(QStringLiteral("lacks its vertices or polygons")), 1);
}

TESSERINE_TEST_MAIN_CORE(TestFbxReader)
#include "tst_fbxreader.moc"
