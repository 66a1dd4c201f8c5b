#pragma once
// Wavefront OBJ files into mesh objects: vertices, texture coordinates, normals, groups and faces
// of three or four corners (material libraries are not read). Every "g" line makes an element of
// its own; faces before the first "g" go to an element named after the file. Each element gets a
// colour material of its name (reused when the project has one), generated texture coordinates
// when the file gives none, and tangents; normals come from the file only. The model's unit
// follows from its size: a largest extent of 100 or more is millimetres, of 10 or more
// centimetres, else metres.
//
// A face corner's vertex, texture coordinate and normal numbers count from 1 (negative numbers
// from the end of what was read so far); every number must name an entry read before the face,
// every corner needs a vertex, and all corners of a face have texture coordinates and normals
// alike. A line that breaks these rules, a number that does not convert and a keyword that is not
// known raise EGLOBJFileError with the line's number; what was read before stays in the object.
#include "foundation/Exceptions.h"
#include "foundation/VectorTypes.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace foundation {
class TStream;
}

namespace scene {

class TMeshObject;

class EGLOBJFileError : public foundation::Exception {
public:
    EGLOBJFileError(const std::string& message, int line);
    // The text without the line.
    std::string Text;
    int Line = 0;
};

// The reader of one file.
class TFileOBJ {
public:
    TFileOBJ(TMeshObject* target, const std::string& fileName);

    // Reads the whole stream from its position into the target's elements.
    void LoadFromStream(foundation::TStream& stream);

    // The element count above which the user is asked whether all elements take one material.
    static constexpr int OneMaterialQuestionAbove = 20;

private:
    struct TCorner {
        std::int32_t Vertex = -1, TexCoord = -1, Normal = -1;
    };

    bool ReadLine();
    bool FillBuffer();
    [[noreturn]] void Fail(const std::string& message) const;
    static std::string_view NextToken(std::string_view& rest, bool cornerPart = false);
    void ReadVector(std::string_view rest, std::vector<foundation::TVec3s>& list);
    void ReadFace(std::string_view rest);
    std::int32_t ResolveIndex(std::string_view token, std::int32_t count, const char* what) const;
    TMeshObject* CurrentElement();
    void FinishElements();

    foundation::TStream* stream_ = nullptr;
    std::string fileName_;
    std::vector<char> buffer_;
    std::size_t bufferPos_ = 0, bufferEnd_ = 0;
    std::string line_;
    int lineNumber_ = 0;
    bool end_ = false;
    TMeshObject* target_ = nullptr;
    TMeshObject* current_ = nullptr;
    std::vector<foundation::TVec3s> vertices_, normals_, texCoords_;
};

// Journals the object, reads the stream with a TFileOBJ, then GeometryChanged. path names the
// model (its file name titles the question and names the element of faces before any group).
void ImportOBJ(TMeshObject* object, foundation::TStream& stream, const std::string& path);

} // namespace scene
