/*
 * Keeps the limit in one relaxed atomic integer; setMaxSize(0) or setMaxSize(10) stores kMinimum,
 * 64.
 */
#include "base/texturelimit.h"

#include <algorithm>
#include <atomic>

namespace {
std::atomic<int> g_maxSize { TextureLimit::kDefault };
} // namespace

int TextureLimit::maxSize()
{
    return g_maxSize.load(std::memory_order_relaxed);
}

void TextureLimit::setMaxSize(int pixels)
{
    g_maxSize.store(std::max(pixels, kMinimum), std::memory_order_relaxed);
}
