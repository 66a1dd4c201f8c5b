#pragma once
// The source of an icon image list: a horizontal strip of square icons, read from a file or from a
// bitmap resource of the program. The UI decodes the bytes and cuts the strip (ImageStripIconCount
// icons of height x height pixels, icon i drawn from x = i * height).
//
// A name containing "$RESOURCE\" names a bitmap resource: its first 10 characters are removed
// ("$RESOURCE\NEWICONS" -> "NEWICONS"). A file of the remaining name that exists wins (relative
// names are taken in the program folder); otherwise a resource name gives the bitmap resource of
// that name; otherwise there is nothing and the list stays empty.
#include <optional>
#include <string>
#include <vector>

namespace foundation {

inline constexpr char ResourcePrefix[] = "$RESOURCE\\";

std::optional<std::vector<unsigned char>> LoadImageStripBytes(const std::string& fileName);

// Icons in a strip: width div height (0 when the height is not positive).
int ImageStripIconCount(int width, int height);

} // namespace foundation
