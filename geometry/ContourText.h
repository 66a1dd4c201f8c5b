// The contour text format: contour sets as line-oriented text (CR LF), as the program's built-in
// contour texts and the outline files of tile folders store them.
//
//   N                      number of rings
//   per ring:  M, group    number of vertices; the ring's group flag (an integer, its low byte)
//   per vertex:
//     class name           the vertex class as registered ("TGLExContourLineSegment")
//     flag                 the vertex has boolean information (low byte, written 0 or 1)
//     [point class]        only when the flag is set
//     x, y, z              reals, "%.18f" in the local decimal separator; "." and "," both read
//     ["mark"|"no mark"]   segment classes only; may be missing
//
// Whatever follows the last ring is not read. Numbers that do not parse read as 0. A text that
// names a class that is not registered (or is not a vertex class), or that ends before its counts
// are read, stops the load with an error; the rings read so far stay in the set.
#pragma once

#include "foundation/Exceptions.h"
#include "foundation/ProgramResources.h"
#include "foundation/TextFile.h"
#include "geometry/Contours.h"

#include <filesystem>
#include <istream>
#include <string_view>

namespace foundation {
class TStream;
}

namespace geometry {

// A contour text that cannot be read (it ends early, names a class that is not a vertex class, or
// the resource is missing).
class EContourTextError : public foundation::Exception {
public:
    using Exception::Exception;
};

// The vertex's flag, point class and position (straight into the position: no journal entry, no
// notification); a segment then takes a following "mark" / "no mark" line and gives any other
// line back.
void ReadText(TContourPoint& vertex, foundation::TTextFile& file);
// The flag, the point class when the vertex has boolean information, and the position (as a point
// transformed by the matrix when one is given); a segment then writes "mark" or "no mark".
void WriteText(const TContourPoint& vertex, foundation::TTextFile& file, const TMat4d* matrix = nullptr);

// Reads the vertex count and the group flag, then appends the vertices (after those already there).
void LoadFromTextFile(TContour& ring, foundation::TTextFile& file);
// Clears the set, reads the ring count, then every ring.
void LoadFromTextFile(TContours& set, foundation::TTextFile& file);
// The same from a file (ETextFileError when it cannot be opened).
void LoadFromFile(TContours& set, const std::filesystem::path& fileName);
// The same from a stream at its current position (the stream stays the caller's).
void LoadFromStream(TContours& set, std::istream& stream);
// The same from the remaining bytes of a stream; the stream is left behind the bytes read.
void LoadFromStream(TContours& set, foundation::TStream& stream);
// The same from one of the program's resources, found in the "Resources" directory of the
// virtual file system (type RT_RCDATA unless told).
void LoadFromResource(
    TContours& set, std::string_view resourceName,
    const foundation::TResourceId& resourceType = foundation::TResourceId::Number(foundation::RT_RCDATA));

} // namespace geometry
