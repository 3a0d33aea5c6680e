// SPDX-License-Identifier: MIT
// Marks where an object passes from one thread to another through Qt's own locks (the thread
// pool's queue, posted events). Qt is not built with ThreadSanitizer, so that build cannot see
// those locks; with these marks it sees the hand-over and checks everything else. They do
// nothing in any other build.
#pragma once

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>

// Everything this thread did before is seen by the thread that takes the object over.
inline void HandOver(const void* object) {
    __tsan_release(const_cast<void*>(object));
}
// Called first by the thread that received the object.
inline void TakeOver(const void* object) {
    __tsan_acquire(const_cast<void*>(object));
}
#else
inline void HandOver(const void*) {}
inline void TakeOver(const void*) {}
#endif
