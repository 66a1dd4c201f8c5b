// The chapter file of the tutorial window: any bytes give a list of chapters whose starts are
// finite numbers and whose titles are well-formed UTF-8 without tabs; and the chapter of any
// position is one of the list or none.
#include "app/shell/windows/Tutorials.h"

#include "foundation/Cp1251.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::vector<app::TChapter> chapters = app::ParseChapters(bytes);
    std::vector<double> starts;
    for (const app::TChapter& chapter : chapters) {
        if (!std::isfinite(chapter.Start)) std::abort();
        if (!foundation::IsValidUtf8(chapter.Title) || chapter.Title.find('\t') != std::string::npos)
            std::abort();
        starts.push_back(chapter.Start);
    }
    for (double position : {-1.0, 0.0, 12.5, 1e9}) {
        const int index = app::ChapterAt(starts, position);
        if (index < -1 || index >= static_cast<int>(starts.size())) std::abort();
        if (index >= 0 && starts[static_cast<std::size_t>(index)] > position) std::abort();
    }
    return 0;
}
