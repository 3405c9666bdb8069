#pragma once

#include "videoinput/planarpicture.h"

#include <QtGlobal>
#include <vector>

struct AVFrame;
struct AVStream;
struct SwsContext;

// Turns the decoded pictures of one video stream into RGBA pixels as the file
// means them to be seen: YUV is read with the file's own colour matrix and
// range (into full-range RGB), and a picture whose stream carries a rotation
// in its display matrix (phones write one for every portrait recording) is
// turned upright.
//
// Owned by the VideoPlayer of one stream; used on the player's thread only.
class PictureConverter {
public:
    // The colour matrix (an SWS_CS_* value) and range a frame is read with.
    struct ColourDetails {
        int matrix = 0;
        bool fullRange = false;
    };

    PictureConverter() = default;
    ~PictureConverter();
    PictureConverter(const PictureConverter &) = delete;
    PictureConverter &operator=(const PictureConverter &) = delete;

    // The quarter turn counterclockwise (0, 90, 180 or 270 degrees) that the
    // stream's display matrix asks for; 0 without one. A matrix that is not
    // a quarter turn is rounded to the nearest; a mirroring is ignored.
    static int rotationOf(const AVStream *stream);
    // What a frame says about its colours; where it says nothing, the usual
    // guess: BT.709 for HD sizes, BT.601 below, limited range unless the
    // pixel format is a full-range (JPEG) one.
    static ColourDetails colourDetailsOf(const AVFrame *frame);
    // Whether the frame is YUV 4:2:0 of 8 to 16 bits in planes the view can
    // take as they are; fills `out` (when given) with its planes, size and
    // colour (as colourDetailsOf() reads it).
    static bool planarOf(const AVFrame *frame, PlanarPicture *out);

    // Pictures of any size are scaled to width x height (the stream's coded
    // size) and then turned by `rotation` (see rotationOf()).
    void setGeometry(int width, int height, int rotation);
    // The size of the pictures convert() writes: the coded size, with width
    // and height swapped for a quarter turn of 90 or 270 degrees.
    int outWidth() const;
    int outHeight() const;
    int rotation() const { return m_rotation; }

    // Writes outWidth() x outHeight() RGBA pixels (rows top to bottom, no
    // padding) to `dst`. False when the frame cannot be converted.
    bool convert(const AVFrame *frame, quint32 *dst);

private:
    void applyColourDetails(const AVFrame *frame);

    SwsContext *m_scaler = nullptr;
    SwsContext *m_detailsFor = nullptr; // the context the details were set on
    ColourDetails m_details;
    int m_width = 0;
    int m_height = 0;
    int m_rotation = 0;
    std::vector<quint32> m_upright; // the scaled picture before it is turned
};
