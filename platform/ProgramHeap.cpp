#include "platform/ProgramHeap.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace platform {

void SetUpProgramHeap() {
#ifdef __GLIBC__
    // A fixed size also stops the library from raising it (and the trim threshold with it).
    ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(OwnPagesFrom));
#endif
}

void ReturnFreedHeap() {
#ifdef __GLIBC__
    ::malloc_trim(0);
#endif
}

} // namespace platform
