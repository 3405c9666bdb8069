#pragma once

#include <QByteArray>
#include <QString>

class Description;

// What a medium tells about how it is to be shown: its stereo layout and its
// projection (mapping type with the angles it covers), from the places VR
// media carry it, weakest first:
//   - a 2:1 picture at least 2048 pixels wide is an equirectangular
//     panorama of the whole sphere;
//   - tokens in the file name as VR players read them ("trip_360_TB.mp4");
//   - the file's own metadata: the container's and the codec's stereo and
//     projection data of a video, the panorama XMP block of a photo.
// A parameter set that was stored or written for the medium wins over all of
// them; so does a choice made for one run (the command line). Each input
// turns what it found into a Hint and lets decide() rank them.
//
// Pure functions of their arguments; any thread.
class LayoutDetection {
public:
    // One source's answer; fields it says nothing about stay unset.
    struct Hint {
        int stereo = -1; // Description::Stereo; -1: unknown
        int mapping = -1; // Description::Mapping; -1: unknown
        // Angles the picture covers, in radians, for the equirectangular
        // mapping (longitude, latitude) and the fisheye (horizontal only);
        // 0: the mapping's default.
        float horizontalFov = 0.0f;
        float verticalFov = 0.0f;

        bool hasStereo() const { return stereo >= 0; }
        bool hasMapping() const { return mapping >= 0; }
        bool isEmpty() const { return !hasStereo() && !hasMapping(); }
        bool operator==(const Hint &o) const;
        bool operator!=(const Hint &o) const { return !(*this == o); }
    };

    // What the sources say together, and how that came about in words
    // ("TB from the file's metadata; the file name says LR"), for the log.
    struct Decision {
        Hint hint;
        QString reason;
    };

    // The layout the file name implies: the stereo formats by extension
    // (.jps: RL, .mpo: LR), then whole tokens of the name (the part after the
    // last "/"), separated by "_", "-", "." or blanks, in any case. The token
    // table is the one list of such names (see layoutdetection.cpp).
    static Hint fromFileName(const QString &path);

    // The panorama block of an XMP packet (GPano:ProjectionType and the full
    // and cropped sizes, as attributes or elements): an equirectangular
    // picture covering the cropped share of 360 x 180 degrees. Empty for
    // anything else, broken XML included.
    static Hint fromPanoramaXmp(const QByteArray &xmp);

    // Equirectangular 360 x 180 degrees for a 2:1 picture at least 2048
    // pixels wide; empty otherwise.
    static Hint fromPictureSize(int width, int height);

    // Metadata, then the file name, then the picture size; the size only
    // when neither of the others says anything. Stereo layout and mapping
    // are taken from the strongest source that names them.
    static Decision decide(const Hint &metadata, const Hint &fileName, const Hint &size);

    // `hint` over `base`, field by field.
    static Hint overlaid(const Hint &base, const Hint &hint);

    // Writes the known fields into `set`: layout (stored without reloading,
    // for a free-standing defaults set), mapping type and, for the
    // equirectangular and fisheye mappings, the angles.
    static void apply(const Hint &hint, Description &set);

    // "TB, equir 360x180" (names as the info screen shows them); "mono,
    // flat" parts are left out when unknown; "nothing" for an empty hint.
    static QString describe(const Hint &hint);

    // Command-line names: a stereo layout by its info-screen name ("LR",
    // "TB sq", ... any case; "off" for mono) and a mapping type by its
    // ("rect", "equid", "stereog", "equir", "cyl"). -1 for unknown names.
    static int stereoFromName(const QString &name);
    static int mappingFromName(const QString &name);
    // Every accepted name, comma separated, for messages and help.
    static QString stereoNames();
    static QString mappingNames();
};
