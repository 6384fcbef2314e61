// Hints to the system about large buffers the engine is about to fill.
#pragma once

#include <cstddef>

namespace vantorel {

// Asks the system to back the untouched allocation [p, p + n) with large pages where it
// can, so filling it costs a few page faults instead of one per 4 KiB. Only a hint: a no-op
// for small buffers and on systems without such a request; the memory stays ordinary.
void prefer_large_pages(void* p, std::size_t n);

}  // namespace vantorel
