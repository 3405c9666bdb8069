#pragma once

#include <QString>
#include <vector>

// The environment scenes that come with the program. Their files are built
// into the program as resources (":/rsc/scenes/<file>"); a file of the same
// name in the folder "scenes" next to the program's executable takes the
// place of the built-in one.
class BuiltinScenes {
public:
    struct Entry {
        const char *key; // the name on the command line: "cinema", ...
        const char *title; // as the setup window lists it
        const char *file; // "cinema.fbx", ...
        float scale; // the files are modelled in centimetres (Old TV at half size)
    };

    static const std::vector<Entry> &entries();
    // The entry whose key is `key`; nullptr when there is none.
    static const Entry *byKey(const QString &key);
    // The keys, for messages: "cinema, curvedtv, oldtv, landscape".
    static QString keys();
    // The file to read for the built-in scene file `fileName`: the one in
    // `programFolder`/scenes when it exists, else the built-in resource.
    static QString resolve(const QString &programFolder, const QString &fileName);
    // The built-in resource of `fileName`.
    static QString resourcePath(const QString &fileName);
};
