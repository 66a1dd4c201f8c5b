/*
 * Reads contour sets from line-oriented text and writes single vertices in the same form. The
 * loaders for files, streams and resources each wrap their source in a TTextFile and end in the
 * set version of LoadFromTextFile, which fills one ring after another and reads each vertex with
 * ReadText. An EContourTextError picks up its place on the way out, first the vertex and then the
 * ring. ReadText and WriteText must keep the same order of lines.
 */
#include "geometry/ContourText.h"

#include "foundation/ClassRegistry.h"
#include "foundation/Matrices.h"
#include "foundation/Streams.h"
#include "foundation/VirtualFS.h"

#include <sstream>
#include <string>

namespace geometry {

namespace {

// Both words are written by WriteText and compared exactly by ReadText, so changing one makes
// older texts lose their marks.
const char* const kMark = "mark";
const char* const kNoMark = "no mark";

// A required line: the text must not end before it.
void Require(foundation::TTextFile& file, const char* what) {
    if (file.Eof()) throw EContourTextError(std::string("Contour text ends early: ") + what + " missing");
}

// Reads a flag line: only the low 8 bits count.
std::uint8_t ReadFlag(foundation::TTextFile& file) {
    // A value of 256 therefore reads as 0, and 257 as 1.
    return static_cast<std::uint8_t>(file.ReadInteger() & 0xFF);
}

} // namespace

void ReadText(TContourPoint& vertex, foundation::TTextFile& file) {
    Require(file, "boolean information flag");
    if (ReadFlag(file) != 0) {
        Require(file, "point class");
        // BooleanInfo() makes the information object on first use, so a vertex without the flag
        // gets none.
        vertex.BooleanInfo()->PointClass = static_cast<TPointClass>(file.ReadInteger() & 0xFF);
    }
    // All three numbers are read before the position is set, so a text that ends among them leaves
    // the old position in place.
    double xyz[3];
    for (double& c : xyz) {
        Require(file, "coordinate");
        c = file.ReadFloat();
    }
    vertex.Position = {xyz[0], xyz[1], xyz[2]};
    TContourSegment* segment = vertex.AsSegment();
    if (segment == nullptr || file.Eof()) return;
    // The mark line may be missing: any other line is given back.
    const std::int64_t position = file.GetPosition();
    // The read is a trial. If the mark line is missing, this line is already the class name of the
    // next vertex or the header of the next ring, and going back to the saved position keeps it
    // for the next reader.
    const std::string line = file.ReadString();
    if (line == kMark || line == kNoMark)
        segment->Mark = line == kMark ? 1 : 0;
    else
        file.SetPosition(position);
}

void WriteText(const TContourPoint& vertex, foundation::TTextFile& file, const TMat4d* matrix) {
    const bool info = vertex.HasBooleanInfo();
    file.WriteInteger(info ? 1 : 0);
    if (info) file.WriteInteger(static_cast<int>(vertex.BooleanInfoObject->PointClass));
    const TVec3d p = matrix ? foundation::Vec3dTransformPoint(vertex.Position, *matrix) : vertex.Position;
    file.WriteDAffineVector(p.x, p.y, p.z);
    if (const_cast<TContourPoint&>(vertex).AsSegment() != nullptr) {
        // The static_cast relies on the AsSegment test above it.
        file.WriteString(static_cast<const TContourSegment&>(vertex).Mark ? kMark : kNoMark);
    }
}

void LoadFromTextFile(TContour& ring, foundation::TTextFile& file) {
    Require(file, "vertex count");
    const int count = file.ReadInteger();
    Require(file, "group flag");
    ring.GroupFlag = ReadFlag(file);
    const foundation::TBaseClass& vertexClass = foundation::ClassOf<TContourPoint>();
    for (int i = 0; i < count; ++i) {
        // Made before any reading so that both error paths can use it; i = 2 of 5 gives " (vertex
        // 3 of 5)".
        const std::string where = " (vertex " + std::to_string(i + 1) + " of " + std::to_string(count) + ")";
        try {
            Require(file, "vertex class name");
        } catch (const EContourTextError& e) {
            throw EContourTextError(e.Message() + where);
        }
        const std::string name = file.ReadString();
        // An unknown name stops the load with the class registry's error.
        const foundation::TBaseClass& cls = foundation::FindBaseClass(name);
        // Tested before anything is made, so a registered class of another kind is neither created
        // nor put into the ring.
        if (!cls.InheritsFrom(vertexClass) || !cls.CanCreate())
            throw EContourTextError("Contour text names " + name + ", which is not a vertex class" + where);
        // The vertex joins the ring before its values are read. ReadText then writes the position
        // directly, without telling the ring again.
        TContourPoint* vertex = ring.AddPointOfClass(cls);
        if (vertex == nullptr)
            throw EContourTextError("Contour text: cannot make a vertex of " + name + where);
        try {
            ReadText(*vertex, file);
        } catch (const EContourTextError& e) {
            ring.Delete(ring.IndexOf(vertex)); // a vertex read only in part does not stay
            throw EContourTextError(e.Message() + where);
        }
    }
}

void LoadFromTextFile(TContours& set, foundation::TTextFile& file) {
    set.Clear();
    Require(file, "ring count");
    const int count = file.ReadInteger();
    // A count of zero or less reads no rings and leaves the set empty.
    for (int i = 0; i < count; ++i) {
        try {
            Require(file, "ring header");
            LoadFromTextFile(*set.AddContour(), file);
        } catch (const EContourTextError& e) {
            // A full message reads "Contour text ends early: coordinate missing (vertex 3 of 5) in
            // ring 2 of 4". Errors of other types pass through without a place.
            throw EContourTextError(e.Message() + " in ring " + std::to_string(i + 1) + " of " +
                                    std::to_string(count));
        }
    }
}

void LoadFromFile(TContours& set, const std::filesystem::path& fileName) {
    foundation::TTextFile file(fileName, foundation::TTextFile::fmRead);
    LoadFromTextFile(set, file);
}

void LoadFromStream(TContours& set, std::istream& stream) {
    foundation::TTextFile file(stream, foundation::TTextFile::fmRead);
    LoadFromTextFile(set, file);
}

void LoadFromStream(TContours& set, foundation::TStream& stream) {
    const std::int64_t start = stream.Position();
    const std::int64_t size = stream.Size();
    // The comparison keeps a position at or behind the end from turning into a huge unsigned size.
    std::string bytes(static_cast<std::size_t>(size > start ? size - start : 0), '\0');
    // Cut to the number of bytes actually read, so the padding zeros of a short read do not become
    // text.
    bytes.resize(stream.Read(bytes.data(), bytes.size()));
    std::istringstream in(bytes);
    foundation::TTextFile file(in, foundation::TTextFile::fmRead);
    try {
        LoadFromTextFile(set, file);
    } catch (...) {
        // The text reader counts from the start of the copied bytes, hence the added start. The
        // stream is placed on failure too, before the error goes on to the caller.
        stream.SetPosition(start + file.GetPosition());
        throw;
    }
    stream.SetPosition(start + file.GetPosition());
}

void LoadFromResource(TContours& set, std::string_view resourceName,
                      const foundation::TResourceId& resourceType) {
    const std::string type = resourceType.Text(true);
    foundation::TVirtualDirectory* directory = nullptr;
    foundation::TVirtualFile* file = nullptr;
    // The file lookup runs only when the directory was found, since it needs the pointer that the
    // first call fills in.
    if (!foundation::ResourcesDirectory()->FindDirectory(type, directory) ||
        !directory->FindFile(resourceName, file))
        throw EContourTextError("Resource " + std::string(resourceName) + " of type " + type + " not found");
    auto* resource = dynamic_cast<foundation::TResourceFile*>(file);
    // The resource has to be loaded before its contents are taken as a string below.
    if (resource == nullptr || !resource->Load())
        throw EContourTextError("Resource " + std::string(resourceName) + " of type " + type +
                                " cannot be read");
    std::istringstream in(resource->GetAsString());
    LoadFromStream(set, in);
}

} // namespace geometry
