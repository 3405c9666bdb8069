// Writes the built-in environment scenes as ASCII FBX into the folder given
// on the command line: cinema.fbx, curvedtv.fbx, oldtv.fbx, landscape.fbx.
// Everything is made here, geometry and textures; lengths in centimetres
// (the Old TV in half centimetres: it is shown at half the scale). Each
// scene has its camera (TSR_CAM), background (TSR_BG...) and screen
// (TSR_LAYER..._aspect...).
#include "tools/scenegen/meshbuilder.h"
#include "tools/scenegen/texturepainter.h"

#include <QCoreApplication>
#include <QDir>
#include <QtMath>
#include <cstdio>

namespace {

// The facing for floors and ground: shown from above.
const QVector3D kUp(0, 1, 0);
// The facing for screens: each scene's camera stands on the +z side of its screen.
const QVector3D kToViewer(0, 0, 1);

// Screen layers are added without this and carry no picture; every other mesh gets a PNG.
void addTextured(
    FbxAsciiWriter &writer, const MeshBuilder &mesh, const QString &name, const QByteArray &texture)
{
    FbxNodeSpec node = mesh.node(name);
    node.embeddedPicture = texture;
    writer.add(node);
}

// A node with a transform and no geometry; position and rotation default to zero.
FbxNodeSpec marker(
    const QString &name, const QVector3D &at = QVector3D(), const QVector3D &rotation = QVector3D())
{
    FbxNodeSpec node;
    node.name = name;
    node.translation = at;
    node.rotation = rotation;
    return node;
}

// A flat screen of w × h facing the viewer, its lower edge centred on `bottom`.
MeshBuilder flatScreen(const QVector3D &bottom, float w, float h)
{
    MeshBuilder m;
    // l and r are the lower corners, and the upper ones lie h above them.
    const QVector3D l = bottom - QVector3D(w / 2, 0, 0), r = bottom + QVector3D(w / 2, 0, 0);
    m.quad(l, r, r + QVector3D(0, h, 0), l + QVector3D(0, h, 0), kToViewer);
    return m;
}

// A screen bent around a vertical axis on the viewer's side, `radius` away.
MeshBuilder curvedScreen(const QVector3D &centre, float w, float h, float radius, float offset = 0)
{
    MeshBuilder m;
    const int columns = 32;
    // Half the arc angle, chosen so the arc at `radius` is w long: 160 wide at radius 300 gives
    // about 0.267 rad on each side.
    const float half = w / 2 / radius;
    // With an offset the strip bends round the same axis at a larger radius, so its middle sits
    // `offset` behind `centre`, it reaches `offset` further up and down, and its arc is a little
    // longer; the TV body uses this to frame the picture.
    const float r = radius + offset;
    for (int i = 0; i < columns; ++i) {
        const float a0 = -half + 2 * half * i / columns, a1 = -half + 2 * half * (i + 1) / columns;
        const auto at = [&](float a, float y) {
            // At angle 0 the point lies at `centre` (for offset 0), and towards the edges z grows,
            // so the ends curve towards the viewer round the axis at centre + (0, 0, radius).
            return centre + QVector3D(r * std::sin(a), y, radius - r * std::cos(a));
        };
        // u runs 0 to 1 across the columns and v 0 to 1 from bottom to top, so the whole picture
        // spans the curve once.
        const float u0 = float(i) / columns, u1 = float(i + 1) / columns;
        m.polygon({ at(a0, -h / 2 - offset), at(a1, -h / 2 - offset), at(a1, h / 2 + offset),
                      at(a0, h / 2 + offset) },
            { { u0, 0 }, { u1, 0 }, { u1, 1 }, { u0, 1 } }, kToViewer);
    }
    return m;
}

// The face of a picture tube: a rounded rectangle bulging towards the viewer.
MeshBuilder pictureTube(const QVector3D &centre, float w, float h, float bulge)
{
    MeshBuilder m;
    const int steps = 48;
    QVector<QVector3D> rim;
    QVector<QVector2D> rimUv;
    for (int i = 0; i < steps; ++i) {
        const double t = 2 * M_PI * i / steps;
        // A superellipse: straight-ish sides, round corners.
        const double c = std::cos(t), s = std::sin(t);
        // The exponent 0.4 pushes the diagonals outwards: at t = 45° cos is 0.707, which becomes
        // 0.87, so the rim passes near the corners of the w × h rectangle.
        const double x = std::copysign(std::pow(std::abs(c), 0.4), c),
                     y = std::copysign(std::pow(std::abs(s), 0.4), s);
        rim << centre + QVector3D(float(x * w / 2), float(y * h / 2), 0);
        // The rim's UVs map the w × h rectangle onto 0 to 1 in both directions.
        rimUv << QVector2D(float(0.5 + x / 2), float(0.5 + y / 2));
    }
    // The glass rises from 0 at the rim to 0.75 of the bulge at the halfway ring and to the full
    // bulge in the middle; a triangle fan covers the inner part and quads the outer ring.
    const QVector3D middle = centre + QVector3D(0, 0, bulge);
    for (int i = 0; i < steps; ++i) {
        const int j = (i + 1) % steps;
        // Halfway ring, for the curve of the glass.
        const QVector3D mi = (rim[i] + centre) / 2 + QVector3D(0, 0, bulge * 0.75f);
        const QVector3D mj = (rim[j] + centre) / 2 + QVector3D(0, 0, bulge * 0.75f);
        // The halfway UVs sit midway between the rim UV and the centre (0.5, 0.5), matching the
        // halfway positions in x and y.
        const QVector2D ui = (rimUv[i] + QVector2D(0.5f, 0.5f)) / 2,
                        uj = (rimUv[j] + QVector2D(0.5f, 0.5f)) / 2;
        m.polygon({ middle, mi, mj }, { { 0.5f, 0.5f }, ui, uj }, kToViewer);
        m.polygon({ mi, rim[i], rim[j], mj }, { ui, rimUv[i], rimUv[j], uj }, kToViewer);
    }
    return m;
}

void writeCinema(FbxAsciiWriter &w)
{
    w.add(marker(QStringLiteral("TSR_CAM"), { 0, 175, 300 }, { 6, 0, 0 }));
    w.add(marker(QStringLiteral("TSR_BG4d3d5")));
    MeshBuilder hall;
    // The curtain picture repeats 6 times across each face of the hall.
    hall.box({ -800, 0, -1200 }, { 800, 700, 1000 }, true, 6);
    addTextured(w, hall, QStringLiteral("hall"), TexturePainter::curtain(QColor(90, 12, 18)));
    MeshBuilder floor;
    // The carpet sits 1 cm above the hall's floor and 1 cm inside its walls, so the two surfaces
    // do not fight for depth. Repeats of 8 by 11 over 1598 by 2198 give tiles of about 200 cm each
    // way.
    floor.quad({ -799, 1, 999 }, { 799, 1, 999 }, { 799, 1, -1199 }, { -799, 1, -1199 }, kUp, 8, 11);
    addTextured(w, floor, QStringLiteral("carpet"), TexturePainter::speckled(QColor(40, 20, 45), 12));
    // The frame is 5 cm in front of the back wall and the screen 5 cm in front of the frame. The
    // screen is 1200 by about 511 (2.35:1), and the frame leaves 20 cm at each side, 10 cm below
    // and about 19 cm above.
    MeshBuilder frame = flatScreen({ 0, 70, -1195 }, 1240, 540);
    addTextured(w, frame, QStringLiteral("screen_frame"), TexturePainter::plastic(QColor(12, 12, 12)));
    w.add(flatScreen({ 0, 80, -1190 }, 1200, 1200 / 2.35f).node(QStringLiteral("TSR_LAYER_main_aspect2d35")));
    MeshBuilder seats;
    for (int row = 0; row < 6; ++row) {
        // Rows stand at z = -500, -320, -140, 40, 220 and 400, each 15 cm higher than the one
        // before; row 4 at z = 220 lies just in front of the camera at z = 300.
        const float z = -500 + row * 180.0f, rise = row * 15.0f;
        if (row == 4)
            continue; // the viewer's row stays free in front of the camera
        // Thirteen seats, 65 cm apart: a cushion 56 wide and 45 high, and a backrest on the +z
        // side rising to 105.
        for (int seat = -6; seat <= 6; ++seat) {
            const float x = seat * 65.0f;
            seats.box({ x - 28, rise, z - 25 }, { x + 28, rise + 45, z + 25 }, false);
            seats.box({ x - 28, rise + 45, z + 20 }, { x + 28, rise + 105, z + 30 }, false);
        }
    }
    addTextured(w, seats, QStringLiteral("seats"), TexturePainter::speckled(QColor(120, 18, 24), 8));
}

void writeCurvedTv(FbxAsciiWriter &w)
{
    w.add(marker(QStringLiteral("TSR_CAM"), { 0, 110, 150 }));
    w.add(marker(QStringLiteral("TSR_BG20d18d16")));
    MeshBuilder room;
    // The room is 600 by 280 by 600 with the wallpaper repeated 3 times a face, and the parquet is
    // inset by 1 cm like the cinema's carpet.
    room.box({ -300, 0, -300 }, { 300, 280, 300 }, true, 3);
    addTextured(w, room, QStringLiteral("walls"),
        TexturePainter::wallpaper(QColor(205, 190, 160), QColor(190, 172, 140)));
    MeshBuilder floor;
    floor.quad({ -299, 1, 299 }, { 299, 1, 299 }, { 299, 1, -299 }, { -299, 1, -299 }, kUp, 3, 3);
    addTextured(w, floor, QStringLiteral("parquet"), TexturePainter::wood(QColor(140, 95, 55)));
    const QVector3D centre(0, 110, -100);
    // Moving the centre back 2 and offsetting by 3 puts the body 5 cm behind the picture, and 3 cm
    // larger at the top and bottom.
    addTextured(w, curvedScreen(centre - QVector3D(0, 0, 2), 160, 90, 300, 3), QStringLiteral("tv_body"),
        TexturePainter::plastic(QColor(25, 25, 28)));
    // 160 by 90 is a 16:9 picture.
    w.add(curvedScreen(centre, 160, 90, 300).node(QStringLiteral("TSR_LAYER_tv_aspect1d778")));
    MeshBuilder stand;
    stand.box({ -90, 0, -130 }, { 90, 55, -90 }, false);
    // This small block sits on top of the sideboard and ends 3 cm below the screen's lower edge at
    // 110 - 45 = 65.
    stand.box({ -8, 55, -108 }, { 8, 62, -100 }, false);
    addTextured(w, stand, QStringLiteral("sideboard"), TexturePainter::wood(QColor(70, 45, 30)));
    MeshBuilder sofa;
    sofa.box({ -110, 0, 170 }, { 110, 45, 250 }, false);
    sofa.box({ -110, 45, 230 }, { 110, 95, 260 }, false);
    addTextured(w, sofa, QStringLiteral("sofa"), TexturePainter::speckled(QColor(60, 80, 110), 6));
}

void writeOldTv(FbxAsciiWriter &w)
{
    // Half centimetres: every length is doubled.
    const float k = 2;
    // The camera stands at x = -6, in line with the picture tube and knob panel, which are set off
    // to the left of the cabinet's middle.
    w.add(marker(QStringLiteral("TSR_CAM"), QVector3D(-6, 100, 110) * k, { -8.5f, 0, 0 }));
    w.add(marker(QStringLiteral("TSR_BG12d10d8")));
    MeshBuilder room;
    room.box(QVector3D(-250, 0, -250) * k, QVector3D(250, 260, 250) * k, true, 4);
    addTextured(w, room, QStringLiteral("walls"),
        TexturePainter::wallpaper(QColor(96, 120, 84), QColor(150, 120, 60)));
    MeshBuilder table;
    table.box(QVector3D(-50, 0, -40) * k, QVector3D(50, 55, 20) * k, false);
    addTextured(w, table, QStringLiteral("table"), TexturePainter::wood(QColor(90, 60, 35)));
    MeshBuilder cabinet;
    cabinet.box(QVector3D(-36, 55, -30) * k, QVector3D(36, 115, 10) * k, false);
    addTextured(w, cabinet, QStringLiteral("cabinet"), TexturePainter::wood(QColor(120, 78, 40)));
    // The cabinet's front is at z = 10 (20 after scaling). The bezel lies 0.2 before it and the
    // tube's rim 0.5 before it, with the glass bulging a further 3.
    const QVector3D face = QVector3D(-6, 85, 10.5f) * k;
    addTextured(w, flatScreen(QVector3D(-6, 61, 10.2f) * k, 54 * k, 48 * k), QStringLiteral("bezel"),
        TexturePainter::plastic(QColor(45, 40, 36)));
    w.add(pictureTube(face, 44 * k, 33 * k, 3 * k).node(QStringLiteral("TSR_LAYER_tube_aspect1d333")));
    MeshBuilder knobs;
    for (int i = 0; i < 2; ++i)
        knobs.box(QVector3D(26, 95 - i * 14, 10) * k, QVector3D(31, 100 - i * 14, 13) * k, false);
    addTextured(w, knobs, QStringLiteral("knobs"), TexturePainter::plastic(QColor(170, 160, 140)));
}

void writeLandscape(FbxAsciiWriter &w)
{
    w.add(marker(QStringLiteral("TSR_CAM"), { 0, 170, 0 }, { 12, 0, 0 }));
    w.add(marker(QStringLiteral("TSR_BG2d3d10")));
    // Rolling ground, 160 m across.
    MeshBuilder ground;
    const int n = 40;
    // 40 by 40 cells of 400 cm each.
    const float size = 16000, step = size / n;
    const auto height = [](float x, float z) {
        const float d = std::sqrt(x * x + z * z);
        // The ground is flat within 25 m of the origin, where the camera and the screen's middle
        // stand. Beyond that the swell grows in proportion to distance, reaching its full size of
        // -130 to 730 cm at 75 m.
        return d < 2500
            ? 0.0f
            : (d - 2500) / 5000 * (250 * std::sin(x * 0.0011f) + 180 * std::cos(z * 0.0017f) + 300);
    };
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            const float x0 = -size / 2 + i * step, z0 = -size / 2 + j * step, x1 = x0 + step, z1 = z0 + step;
            ground.polygon({ { x0, height(x0, z0), z0 }, { x1, height(x1, z0), z0 },
                               { x1, height(x1, z1), z1 }, { x0, height(x0, z1), z1 } },
                { { 0, 0 }, { 4, 0 }, { 4, 4 }, { 0, 4 } }, kUp);
        }
    }
    addTextured(w, ground, QStringLiteral("ground"), TexturePainter::speckled(QColor(18, 26, 20), 25));
    // Sky dome around the viewer, 70 m up.
    MeshBuilder sky;
    const int rings = 12, sectors = 36;
    const float r = 7000;
    for (int i = 0; i < rings; ++i) {
        for (int j = 0; j < sectors; ++j) {
            const auto at = [&](int ri, int sj) {
                const double polar = M_PI / 2 * ri / rings, azimuth = 2 * M_PI * sj / sectors;
                // The dome has radius 70 m and its centre 6 m below the ground, so its top is at
                // 64 m and its rim meets the ground level 70 m out. Each quad covers 7.5° of
                // height and 10° around.
                return QVector3D(float(r * std::sin(polar) * std::cos(azimuth)),
                    float(r * std::cos(polar) - 600), float(r * std::sin(polar) * std::sin(azimuth)));
            };
            const float u0 = float(j) / sectors, u1 = float(j + 1) / sectors;
            // u wraps once round the dome, and v runs from 1 at the pole to 0 at the rim.
            const float v0 = 1 - float(i) / rings, v1 = 1 - float(i + 1) / rings;
            // In the top ring a and b are both the pole, so those quads are triangles with a
            // repeated corner; the Newell normal still works for them.
            const QVector3D a = at(i, j), b = at(i, j + 1), c = at(i + 1, j + 1), d = at(i + 1, j);
            // Summing the corners and taking away (0, -2400, 0) before dividing by 4 gives the
            // quad's middle minus the dome centre (0, -600, 0). Negated, this points back towards
            // the centre, so the dome shows its inside.
            const QVector3D inward = -(a + b + c + d - QVector3D(0, -2400, 0)) / 4;
            sky.polygon({ a, b, c, d }, { { u0, v0 }, { u1, v0 }, { u1, v1 }, { u0, v1 } }, inward);
        }
    }
    addTextured(w, sky, QStringLiteral("night_sky"), TexturePainter::nightSky());
    MeshBuilder posts;
    posts.box({ -820, 0, -2510 }, { -780, 260, -2470 }, false);
    posts.box({ 780, 0, -2510 }, { 820, 260, -2470 }, false);
    // The board is 1660 by 920 and stands 5 cm behind the screen, leaving 30 cm of margin at each
    // side and 10 cm at the top and bottom.
    posts.box({ -830, 240, -2520 }, { 830, 1160, -2505 }, false);
    addTextured(w, posts, QStringLiteral("screen_stand"), TexturePainter::plastic(QColor(50, 52, 56)));
    w.add(flatScreen({ 0, 250, -2500 }, 1600, 900).node(QStringLiteral("TSR_LAYER_open_air_aspect1d778")));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Exit code 2 means a usage error, and 1 means the folder or a file could not be written.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    // mkpath also creates missing parent folders, and it succeeds when the folder already exists.
    if (!folder.mkpath(QStringLiteral(".")))
        return 1;
    const struct {
        const char *file;
        void (*write)(FbxAsciiWriter &);
    } scenes[] = {
        { "cinema.fbx", writeCinema },
        { "curvedtv.fbx", writeCurvedTv },
        { "oldtv.fbx", writeOldTv },
        { "landscape.fbx", writeLandscape },
    };
    // Each scene gets a fresh writer. The first failure stops the run, and files written before it
    // stay.
    for (const auto &scene : scenes) {
        FbxAsciiWriter writer;
        scene.write(writer);
        if (!writer.save(folder.filePath(QLatin1String(scene.file)))) {
            std::fprintf(stderr, "cannot write %s\n", scene.file);
            return 1;
        }
    }
    return 0;
}
