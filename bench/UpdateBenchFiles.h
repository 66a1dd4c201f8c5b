#pragma once
// The files of the update benchmarks: 5,000 paths below "lib/tiles/" with their sizes (4,000 of
// 10 to 60 KB, 950 of 100 to 400 KB, 50 of 2 to 5 MB), the same on every run.
#include <cstddef>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace benchupdate {

struct TServed {
    std::string Path; // below the server's (or the program folder's) root, "/" separated
    std::size_t Size;
};

// The list; random, when given, goes on with the same generator (the content of the files).
inline std::vector<TServed> UpdateFiles(std::mt19937* random = nullptr) {
    std::mt19937 own(67);
    std::mt19937& generator = random ? *random : own;
    generator.seed(67);
    std::vector<TServed> made;
    auto add = [&](int count, std::size_t low, std::size_t high, const char* ext) {
        std::uniform_int_distribution<std::size_t> size(low, high);
        for (int i = 0; i < count; ++i) {
            const int index = static_cast<int>(made.size());
            char path[96];
            std::snprintf(path, sizeof path, "lib/tiles/f%02d/file%04d%s", index % 50, index, ext);
            made.push_back({path, size(generator)});
        }
    };
    add(4000, 10000, 60000, ".jpg");
    add(950, 100000, 400000, ".jpg");
    add(50, 2000000, 5000000, ".wmv");
    return made;
}

} // namespace benchupdate
