#pragma once
// The program's heap. The C library keeps the memory of freed blocks for the next allocations; for
// a block of megabytes that is memory the system counts against the program long after its use
// (the passing buffers of an open or of the view's first meshes), and it raises the size from
// which blocks get pages of their own as it meets large blocks freed. The program fixes that size
// once, at its start: every block from it up is given back to the system when it is freed.
#include <cstddef>

namespace platform {

// Blocks of this size and more get pages of their own.
inline constexpr std::size_t OwnPagesFrom = std::size_t{4} << 20;

// Sets the heap up as above (before the program's first windows; again does nothing more).
void SetUpProgramHeap();

// Gives the free memory the heap keeps back to the system.
void ReturnFreedHeap();

} // namespace platform
