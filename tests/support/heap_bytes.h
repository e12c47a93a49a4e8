// The bytes the process's heap holds in use now, for tests that pin how much memory something keeps: the
// sanitizers' allocator count in a sanitized build (their allocator stands in for malloc), glibc's otherwise.
#pragma once

#include <cstddef>

#include "platform/foundation/sanitizers.h"

#if defined(PF_ADDRESS_SANITIZER) || defined(PF_THREAD_SANITIZER)
#define TOWNPASS_SANITIZED_HEAP 1
#endif

#ifdef TOWNPASS_SANITIZED_HEAP
#include <sanitizer/allocator_interface.h>
#else
#include <malloc.h>
#endif

namespace testing_support {

inline std::size_t heapBytesInUse() {
#ifdef TOWNPASS_SANITIZED_HEAP
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    // Small blocks from the arenas and large ones mapped on their own.
    return info.uordblks + info.hblkhd;
#endif
}

}  // namespace testing_support
