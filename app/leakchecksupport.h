#pragma once

// Support for builds with LeakSanitizer (the asan-ubsan preset).
//
// Mesa unloads its DRI driver when the last X display closes, before the
// process exits. A few allocations the driver keeps for the life of the
// process then have no module to be attributed to, so they can be neither
// recognised as reachable nor suppressed by library name. Keeping the driver
// mapped until exit (RTLD_NODELETE) leaves them reachable through its
// globals, and real leaks in our code are still reported.
//
// Does nothing in builds without AddressSanitizer. Call once, early in main.
void keepGlDriverLoadedForLeakCheck();
