#pragma once

// FFmpeg's own messages (its libraries write them to standard error by
// default) go through the program's log instead: errors as warnings of
// lcVideoInput, warnings as its information, everything chattier (an
// encoder's statistics at the end of every recording, a decoder's
// notes) only when its debug output is switched on. Lines are cut at 200
// characters.
//
// install() once at start-up, before any FFmpeg call; the callback is then
// called from any thread FFmpeg runs on, and keeps each thread's part of a
// line to itself.
class FfmpegLog {
public:
    static void install();
    // The level a message of FFmpeg's `level` is given (QtMsgType).
    static int messageTypeFor(int level);
};
