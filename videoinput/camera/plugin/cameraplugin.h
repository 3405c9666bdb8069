#pragma once

#include <cstdint>

// What the program asks of the camera plugin (libtesserine_camera.so), which
// holds OpenCV's video capture. OpenCV brings about a hundred shared
// libraries of its own (codecs, GStreamer, V4L2 helpers) whose loading took
// some 0.2 s of processor time at every start; the program loads the plugin
// when the first camera layer starts instead (CameraLibrary).
//
// Plain C types only, and no exception crosses it: the plugin catches what
// OpenCV throws and says so in `error`. Error texts are cut to fit `error`
// (errorSize bytes with the terminating zero); `error` may be empty.
//
// A capture belongs to one thread at a time (the camera worker); the table
// itself is constant and may be used from any thread.
extern "C" {

struct CameraPluginApi {
    // CameraPluginVersion of the plugin that filled the table.
    int version;
    // Opens camera `index` (a V4L2 device on Linux); null when it does not
    // open.
    void *(*openCamera)(int index, char *error, int errorSize);
    // Opens a stream by its URL through OpenCV's FFmpeg reader; opening and
    // each read wait at most `timeoutMs`. Null when it does not open.
    void *(*openStream)(const char *url, int timeoutMs, char *error, int errorSize);
    // Reads the next picture and converts it to 32-bit pixels in B, G, R, A
    // byte order, opaque, rows packed. 1 with the picture in *pixels, *width
    // and *height (valid until the next read or the close), 0 when no
    // picture came.
    int (*read)(void *capture, const uint32_t **pixels, int *width, int *height, char *error, int errorSize);
    void (*close)(void *capture);
};

// The one symbol the plugin exports (CameraPluginEntryName).
typedef const CameraPluginApi *(*CameraPluginEntry)(void);
}

constexpr int CameraPluginVersion = 1;
constexpr const char *CameraPluginEntryName = "tesserine_camera_plugin";
