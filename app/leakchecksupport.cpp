/*
 * Under AddressSanitizer, maps the software DRI drivers once more with RTLD_NODELETE so they stay
 * loaded until exit; in other builds the function is empty.
 */
#include "app/leakchecksupport.h"

#include <dlfcn.h>

#if defined(__SANITIZE_ADDRESS__)
#define TESSERINE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESSERINE_ASAN 1
#endif
#endif

void keepGlDriverLoadedForLeakCheck()
{
#ifdef TESSERINE_ASAN
    // The software driver used under Xvfb, as Debian installs it.
    static const char *const kDrivers[] = {
        "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so",
        "/usr/lib/x86_64-linux-gnu/dri/kms_swrast_dri.so",
    };
    // A driver that is not installed makes dlopen return null, which is ignored.
    for (const char *driver : kDrivers)
        dlopen(driver, RTLD_LAZY | RTLD_NODELETE);
#endif
}
