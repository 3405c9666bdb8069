#pragma once

#include <QString>
#include <memory>

class CaptureCardDriver;

// Finds the capture card vendor's driver library at run time, so that the
// program runs, and says why it shows no card, on machines without it.
//
// The library is looked up by its name (libDeckLinkAPI.so) in the system's
// library path. This build drives no card through it yet: when it is found,
// the reason says so. GUI thread.
class CaptureCardLibrary {
public:
    // The library's file name as the vendor installs it.
    static QString libraryName();

    // The driver of the installed library, or null with the reason in `why`
    // (logged once per process as well).
    static std::unique_ptr<CaptureCardDriver> load(QString *why = nullptr);
};
