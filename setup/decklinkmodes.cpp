/*
 * Holds three fixed tables of names paired with numeric codes: display modes, pixel formats and
 * frame steps. Each table is exposed as a count plus a lookup by position, so callers can list the
 * choices by index.
 */
#include "setup/decklinkmodes.h"

#include <array>

namespace DeckLinkModes {

namespace {

// Each code is made by fourCc from a four-character text; the order of the entries is the order in
// which callers enumerate them.
const std::array<Entry, 27> kDisplayModes { {
    { "NTSC 29.97i", fourCc("ntsc") },
    { "NTSC 23.98i", fourCc("nt23") },
    { "PAL 25i", fourCc("pal ") },
    { "NTSC 59.94p", fourCc("ntsp") },
    { "PAL 50p", fourCc("palp") },
    { "1080p 23.98", fourCc("23ps") },
    { "1080p 24", fourCc("24ps") },
    { "1080p 25", fourCc("Hp25") },
    { "1080p 29.97", fourCc("Hp29") },
    { "1080p 30", fourCc("Hp30") },
    { "1080i 50", fourCc("Hi50") },
    { "1080i 59.94", fourCc("Hi59") },
    { "1080i 60", fourCc("Hi60") },
    { "1080p 50", fourCc("Hp50") },
    { "1080p 59.94", fourCc("Hp59") },
    { "1080p 60", fourCc("Hp60") },
    { "720p 50", fourCc("hp50") },
    { "720p 59.94", fourCc("hp59") },
    { "720p 60", fourCc("hp60") },
    { "2k 23.98", fourCc("2k23") },
    { "2k 24", fourCc("2k24") },
    { "2k 25", fourCc("2k25") },
    { "4k 2160p 23.98", fourCc("4k23") },
    { "4k 2160p 24", fourCc("4k24") },
    { "4k 2160p 25", fourCc("4k25") },
    { "4k 2160p 29.97", fourCc("4k29") },
    { "4k 2160p 30", fourCc("4k30") },
} };

// The driver names 8-bit ARGB by the number 32, not by characters.
const std::array<Entry, 7> kPixelFormats { {
    { "8Bit YUV", fourCc("2vuy") },
    { "10Bit YUV", fourCc("v210") },
    { "8Bit ARGB", 32 },
    { "8Bit BGRA", fourCc("BGRA") },
    { "10Bit RGB", fourCc("r210") },
    { "10Bit RGBXLE", fourCc("R10l") },
    { "10Bit RGBX", fourCc("R10b") },
} };

// Here the code is simply the step's number, 1 to 4.
const std::array<Entry, 4> kFrameSteps { {
    { "first", 1 },
    { "second", 2 },
    { "third", 3 },
    { "fourth", 4 },
} };

} // namespace

// Counts are ints so that they pair with the int positions the lookups take.
int displayModeCount()
{
    return int(kDisplayModes.size());
}

const Entry &displayMode(int position)
{
    // at() throws std::out_of_range for a position outside 0 to count - 1; a negative position
    // becomes a huge size_t and throws as well.
    return kDisplayModes.at(size_t(position));
}

int pixelFormatCount()
{
    return int(kPixelFormats.size());
}

const Entry &pixelFormat(int position)
{
    return kPixelFormats.at(size_t(position));
}

int frameStepCount()
{
    return int(kFrameSteps.size());
}

const Entry &frameStep(int position)
{
    return kFrameSteps.at(size_t(position));
}

} // namespace DeckLinkModes
