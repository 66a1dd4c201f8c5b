#pragma once
// VALTIRO_HEAP_SANITIZED is defined where the heap is AddressSanitizer's: tests that read the C
// library's own heap (its statistics, what it gives back to the system) skip there.
#if defined(__SANITIZE_ADDRESS__)
#define VALTIRO_HEAP_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VALTIRO_HEAP_SANITIZED 1
#endif
#endif
