#include "platform/ProgramHeap.h"

#include "common/HeapSanitized.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#if defined(VALTIRO_HEAP_SANITIZED) || !defined(__GLIBC__)

TEST(ProgramHeap, AFreedLargeBlockGoesBackToTheSystem) {
    GTEST_SKIP() << "the sanitizer's or another library's heap";
}

#else

namespace {

long ResidentKB() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// Writes every byte, so that every page of the block is made.
char* TouchedBlock(std::size_t size) {
    auto* p = new char[size];
    std::memset(p, 1, size);
    return p;
}

} // namespace

TEST(ProgramHeap, AFreedLargeBlockGoesBackToTheSystem) {
    platform::SetUpProgramHeap();
    // A larger block freed first: left to itself, the library would take it as the size from which
    // blocks get pages of their own, and keep the next block's memory after it is freed.
    delete[] TouchedBlock(std::size_t{30} << 20);
    char* block = TouchedBlock(std::size_t{20} << 20);
    const long touched = ResidentKB();
    delete[] block;
    const long after = ResidentKB();
    ASSERT_GT(touched, 0);
    EXPECT_LT(after, touched - 12 * 1024)
        << "resident " << touched << " KB with the block, " << after << " KB after";
}

#endif
