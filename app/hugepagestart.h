#pragma once

#include <string>

// Starts the program again, once, with the C library told to back its large
// allocations with transparent huge pages (GLIBC_TUNABLES
// glibc.malloc.hugetlb=1), where the kernel gives them only to memory that
// asks (the "madvise" mode, Debian's default).
//
// A 16384 x 8192 panorama passes through buffers of hundreds of MiB: the
// decoded picture, the texture the driver zero-fills. Touched 4 KiB page by
// 4 KiB page, their first use costs more than decoding the picture on a
// virtual machine (about 600 ms per 192 MiB measured, every time); in 2 MiB
// pages about 25 ms once the process has used that much memory before, and
// still less than 4 KiB pages the first time. The C library reads the
// setting only when a program starts, hence the new start, before anything
// else has run.
//
// Not done where it gains nothing: the kernel gives huge pages always or
// never, the environment already decides (any glibc.malloc.hugetlb, also
// =0 to turn it off), or a sanitizer's allocator replaces the C library's.
class HugePageStart {
public:
    // The GLIBC_TUNABLES value to start again with, given the variable's
    // current value (null when unset) and the kernel's setting as
    // /sys/kernel/mm/transparent_hugepage/enabled reads; empty when the
    // program should run as it is.
    static std::string tunablesFor(const char *current, const std::string &kernelSetting);

    // The kernel's setting as /sys/kernel/mm/transparent_hugepage/enabled
    // reads ("always [madvise] never"); empty where there is none.
    static std::string kernelSetting();

    // Whether this build's memory comes from a sanitizer's allocator, which
    // the C library's settings do not reach.
    static bool sanitizerAllocator();

    // Starts this program again with the same arguments and the setting
    // when that gains something; returns only when it does not (or the new
    // start failed, which changes nothing). First thing in main.
    static void restartIfUseful(char **argv);
};
