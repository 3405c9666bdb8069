#pragma once

// The largest side, in pixels, of a texture the graphics driver takes. The
// view sets it from the driver once its OpenGL context exists; the picture
// decoders read it to scale pictures that would not fit down to a size that
// does, instead of handing over pixels the view cannot show.
//
// Until the view has set it, the limit is kDefault, what current drivers
// (Mesa's llvmpipe among them) report. Both functions may be called from any
// thread: the value is one atomic integer, and a decoder that started before a
// change keeps the value it read.
class TextureLimit {
public:
    static constexpr int kDefault = 16384;
    // Smallest value accepted, so that a failed query (0) cannot shrink
    // every picture to nothing; tests use small limits down to it.
    static constexpr int kMinimum = 64;

    static int maxSize();
    // Values below kMinimum are raised to it.
    static void setMaxSize(int pixels);
};
