#pragma once

#include <QString>
#include <QtGlobal>

// The capture card's choices as the layer panel lists them: display modes,
// pixel formats and how many frames to skip. The codes are the card driver's
// own (four characters read as a big-endian number), so they go to the
// capture input unchanged.
namespace DeckLinkModes {

struct Entry {
    const char *title;
    quint32 code;
};

// A four-character code as the driver defines it: the first character in
// the highest byte.
constexpr quint32 fourCc(const char (&text)[5])
{
    return (quint32(quint8(text[0])) << 24) | (quint32(quint8(text[1])) << 16)
        | (quint32(quint8(text[2])) << 8) | quint32(quint8(text[3]));
}

// The driver's "unknown mode", the value before a mode was chosen.
inline constexpr quint32 kUnknownMode = fourCc("iunk");

// Display modes in list order (27 entries; "720p 60" at position 18).
int displayModeCount();
const Entry &displayMode(int position);

// Pixel formats in list order (7 entries; "10Bit RGB" at position 4).
int pixelFormatCount();
const Entry &pixelFormat(int position);

// "Grab each ... frame": "first" (every frame) to "fourth"; the value is the
// step, position + 1.
int frameStepCount();
const Entry &frameStep(int position);

} // namespace DeckLinkModes
