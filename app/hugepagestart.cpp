#include "app/hugepagestart.h"

#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace {

constexpr const char *kVariable = "GLIBC_TUNABLES";
constexpr const char *kTunable = "glibc.malloc.hugetlb";

} // namespace

bool HugePageStart::sanitizerAllocator()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

std::string HugePageStart::tunablesFor(const char *current, const std::string &kernelSetting)
{
    if (kernelSetting.find("[madvise]") == std::string::npos)
        return {};
    const std::string now = current ? current : "";
    if (now.find(kTunable) != std::string::npos)
        return {};
    const std::string setting = std::string(kTunable) + "=1";
    return now.empty() ? setting : now + ":" + setting;
}

std::string HugePageStart::kernelSetting()
{
    std::string setting;
    std::getline(std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled"), setting);
    return setting;
}

void HugePageStart::restartIfUseful(char **argv)
{
    if (sanitizerAllocator() || !argv || !argv[0])
        return;
    const char *before = std::getenv(kVariable);
    const std::string tunables = tunablesFor(before, kernelSetting());
    if (tunables.empty())
        return;
    const std::string previous = before ? before : "";
    // The variable now names the tunable, so the new start does not start
    // again, even where the C library does not know it (before 2.35).
    if (setenv(kVariable, tunables.c_str(), 1) != 0)
        return;
    execv("/proc/self/exe", argv);
    // Still here: the program runs as it is, its children with what it got.
    if (before)
        setenv(kVariable, previous.c_str(), 1);
    else
        unsetenv(kVariable);
}
