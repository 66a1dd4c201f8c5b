/*
 * Reads a Wavefront OBJ stream line by line and adds its triangles to elements of a mesh object.
 * ReadLine assembles lines from a block buffer, LoadFromStream picks the handler by keyword, and
 * the lists filled by v, vt and vn lines are what later f lines index into. Faces go to the
 * element of the latest g line. After the last line FinishElements assigns materials, completes
 * texture coordinates and tangents and scales large models down. A line that cannot be used throws
 * EGLOBJFileError, which ImportOBJ passes on after telling the object that its geometry changed.
 */
#include "scene/ImportOBJ.h"

#include "foundation/BoundingBox.h"
#include "foundation/JournalHooks.h"
#include "foundation/StrUtils.h"
#include "foundation/Streams.h"
#include "foundation/UIText.h"
#include "foundation/UserMessages.h"
#include "foundation/VectorMath.h"
#include "render/Materials.h"
#include "render/RenderServices.h"
#include "scene/MeshObject.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

namespace scene {

using namespace foundation;

namespace {

constexpr std::size_t BlockSize = 10240;

bool IsBlank(char c) {
    // Tabs need no test here, as ReadLine has already turned them into spaces.
    return c == ' ';
}

std::string_view TrimLeft(std::string_view s) {
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    return s;
}

// The keyword in upper case (keywords are short; a long one is unknown anyway).
std::string UpperKeyword(std::string_view token) {
    std::string k(token);
    for (char& c : k)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return k;
}

TVec3s FaceNormal(const TVec3s& a, const TVec3s& b, const TVec3s& c) {
    return Vec3dToVec3s(Vec3dNormalize(
        Vec3dCross(Vec3dSub(Vec3sToVec3d(b), Vec3sToVec3d(a)), Vec3dSub(Vec3sToVec3d(c), Vec3sToVec3d(a)))));
}

} // namespace

EGLOBJFileError::EGLOBJFileError(const std::string& message, int line)
    : Exception(message + " (line " + std::to_string(line) + ")"), Text(message), Line(line) {}

TFileOBJ::TFileOBJ(TMeshObject* target, const std::string& fileName)
    : fileName_(fileName), buffer_(BlockSize), target_(target) {}

void TFileOBJ::Fail(const std::string& message) const {
    throw EGLOBJFileError(message, lineNumber_);
}

bool TFileOBJ::FillBuffer() {
    bufferPos_ = 0;
    // An empty read leaves both positions at 0, which counts as an empty buffer, so the next
    // ReadLine asks the stream again.
    bufferEnd_ = stream_->Read(buffer_.data(), buffer_.size());
    return bufferEnd_ > 0;
}

bool TFileOBJ::ReadLine() {
    line_.clear();
    ++lineNumber_;
    bool continued = false, any = false;
    for (;;) {
        if (bufferPos_ == bufferEnd_ && !FillBuffer()) {
            end_ = true;
            // A last line without a line end still returns true and is handled; end_ then stops
            // the loop in LoadFromStream.
            return any;
        }
        any = true;
        // The run of plain characters up to the next special one in one go.
        const char* p = buffer_.data() + bufferPos_;
        const char* e = buffer_.data() + bufferEnd_;
        const char* q = p;
        while (q != e && *q != '\r' && *q != '\n' && *q != '\\' && *q != '\t')
            ++q;
        line_.append(p, q);
        bufferPos_ += static_cast<std::size_t>(q - p);
        if (q == e) continue;
        // Copied out because the FillBuffer call below overwrites the buffer q points into.
        const char c = *q;
        ++bufferPos_;
        if (c == '\t') {
            line_ += ' ';
        } else if (c == '\\') {
            continued = true;
        } else {
            // A CR LF or LF CR pair is one line end; two alike are two.
            if (bufferPos_ == bufferEnd_) FillBuffer();
            if (bufferPos_ < bufferEnd_) {
                const char next = buffer_[bufferPos_];
                if ((next == '\r' || next == '\n') && next != c) ++bufferPos_;
            }
            if (!continued) return true;
            continued = false;
            // A joined line counts each physical line, so later numbers match the file; an error
            // in it names its last physical line.
            ++lineNumber_;
        }
    }
}

// The token is a view into the text passed in, so tokens of a line are valid until ReadLine
// changes line_. With cornerPart a slash also ends the token and stays at the front of rest for
// the caller to test.
std::string_view TFileOBJ::NextToken(std::string_view& rest, bool cornerPart) {
    rest = TrimLeft(rest);
    std::size_t i = 0;
    while (i < rest.size() && !IsBlank(rest[i]) && !(cornerPart && rest[i] == '/'))
        ++i;
    std::string_view token = rest.substr(0, i);
    rest.remove_prefix(i);
    if (!cornerPart) rest = TrimLeft(rest);
    return token;
}

// Missing components stay 0 and those past the third are ignored: 0.5 0.25 is stored as 0.5, 0.25,
// 0.
void TFileOBJ::ReadVector(std::string_view rest, std::vector<TVec3s>& list) {
    float v[3] = {0, 0, 0};
    for (int i = 0; i < 3 && !rest.empty(); ++i) {
        const std::string_view token = NextToken(rest);
        if (token.empty()) break;
        double value = 0;
        // Tested after narrowing, since 1e300 is finite as a double but not as a float.
        if (!TryTextToFloat(token, value) || !std::isfinite(static_cast<float>(value)))
            Fail("'" + std::string(token) + "' is not a valid floating-point constant.");
        v[i] = static_cast<float>(value);
    }
    list.push_back({v[0], v[1], v[2]});
}

std::int32_t TFileOBJ::ResolveIndex(std::string_view token, std::int32_t count, const char* what) const {
    // Absent: empty, 0 or text.
    if (token.empty()) return -1;
    std::size_t i = 0;
    const bool negative = token[0] == '-';
    if (token[0] == '-' || token[0] == '+') i = 1;
    if (i == token.size()) return -1;
    std::int64_t n = 0;
    for (; i < token.size(); ++i) {
        const char c = token[i];
        if (c < '0' || c > '9') return -1;
        n = n * 10 + (c - '0');
        // Stops long before 64 bits could overflow. A number this large then fails the range test
        // below, as count has 32 bits.
        if (n > (std::int64_t{1} << 40)) break;
    }
    if (n == 0) return -1;
    // With 8 items read, 3 gives index 2 and -1 gives 7, the latest item. Items that come later in
    // the file cannot be named.
    const std::int64_t index = negative ? count - n : n - 1;
    if (index < 0 || index >= count)
        Fail("The " + std::string(what) + " number " + std::string(token) + " lies outside the " +
             std::to_string(count) + " read before.");
    return static_cast<std::int32_t>(index);
}

TMeshObject* TFileOBJ::CurrentElement() {
    // Made on demand, so a file that opens with a g line gets no extra element.
    if (!current_) {
        // Faces before any group: an element named after the file.
        std::string name = std::filesystem::path(fileName_).stem().string();
        if (name.empty()) name = "default";
        current_ = target_->Elements->AddMeshElement(name);
    }
    return current_;
}

void TFileOBJ::ReadFace(std::string_view rest) {
    std::string_view tokens[5];
    int total = 0;
    while (!rest.empty()) {
        const std::string_view token = NextToken(rest);
        if (token.empty()) break;
        // Further tokens are counted but not stored; the count alone rejects the face.
        if (total < 5) tokens[total] = token;
        ++total;
    }
    // Fewer than three corners or more than four add nothing.
    if (total < 3 || total > 4) return;
    TCorner corners[4];
    for (int k = 0; k < total; ++k) {
        std::string_view corner = tokens[k];
        std::string_view parts[3];
        // 7/2/5 fills all three parts, 7//5 leaves the middle one empty and 7 leaves the last two
        // empty. An empty part resolves to -1, meaning absent.
        for (int j = 0; j < 3; ++j) {
            parts[j] = NextToken(corner, true);
            if (corner.empty() || corner.front() != '/') break;
            corner.remove_prefix(1);
        }
        corners[k] = {
            ResolveIndex(parts[0], static_cast<std::int32_t>(vertices_.size()), "vertex"),
            ResolveIndex(parts[1], static_cast<std::int32_t>(texCoords_.size()), "texture coordinate"),
            ResolveIndex(parts[2], static_cast<std::int32_t>(normals_.size()), "normal")};
        if (corners[k].Vertex < 0) Fail("The face corner '" + std::string(tokens[k]) + "' names no vertex.");
        // The first corner alone decides below which lists are read, so a corner that differed
        // would index them with -1.
        if ((corners[k].TexCoord < 0) != (corners[0].TexCoord < 0) ||
            (corners[k].Normal < 0) != (corners[0].Normal < 0))
            Fail("The corners of the face do not all have texture coordinates and normals alike.");
    }
    TMeshObject* element = CurrentElement();
    render::TMeshData* mesh = element->Mesh;
    render::TVerticesList* vertices = mesh->EditVertices();
    render::TTexCoordList* tex = mesh->EditTexCoords();
    render::TNormalsList* normals = mesh->EditNormals();
    const bool withTex = corners[0].TexCoord >= 0, withNormals = corners[0].Normal >= 0;
    auto triangle = [&](const TCorner& a, const TCorner& b, const TCorner& c) {
        // Taken before the vertices are added: the length the other streams must reach for the new
        // triangle to line up.
        const std::int32_t before = vertices->Count;
        const TVec3s pa = vertices_[a.Vertex], pb = vertices_[b.Vertex], pc = vertices_[c.Vertex];
        vertices->Add(pa);
        vertices->Add(pb);
        vertices->Add(pc);
        // The streams of an element stay as long as its vertices: faces without texture
        // coordinates among faces with them get zeros; faces without normals get their face
        // normal, so that a file without any normals still draws lit.
        if (withTex) {
            // If two triangles without coordinates came first, before is 6 and six zeros go in
            // ahead of the new values.
            while (tex->Count < before)
                tex->Add(TVec3s{0, 0, 0});
            tex->Add(texCoords_[a.TexCoord]);
            tex->Add(texCoords_[b.TexCoord]);
            tex->Add(texCoords_[c.TexCoord]);
        } else if (tex->Count > 0) {
            tex->AddCopies(TVec3s{0, 0, 0}, 3);
        }
        if (withNormals) {
            while (normals->Count < before) {
                // Rounds down to a triangle's first corner: 7 gives 6, so the normal comes from
                // vertices 6, 7 and 8.
                const std::int32_t k = normals->Count - normals->Count % 3;
                normals->AddCopies(
                    FaceNormal(vertices->GetItem(k), vertices->GetItem(k + 1), vertices->GetItem(k + 2)), 3);
            }
            normals->Add(normals_[a.Normal]);
            normals->Add(normals_[b.Normal]);
            normals->Add(normals_[c.Normal]);
        } else {
            normals->AddCopies(FaceNormal(pa, pb, pc), 3);
        }
    };
    triangle(corners[0], corners[1], corners[2]);
    // Splits the quad along the diagonal from first to third corner; both halves keep the face's
    // winding.
    if (total == 4) triangle(corners[0], corners[2], corners[3]);
}

void TFileOBJ::LoadFromStream(TStream& stream) {
    stream_ = &stream;
    vertices_.clear();
    normals_.clear();
    texCoords_.clear();
    current_ = nullptr;
    while (!end_) {
        if (!ReadLine()) break;
        std::string_view rest = TrimLeft(line_);
        if (rest.empty() || rest.front() == '#' || rest.front() == '$') continue;
        const std::string keyword = UpperKeyword(NextToken(rest));
        // Coordinates must be stored before the faces that use them, so lines are handled strictly
        // in file order. Known keywords without a use here are passed over, usemtl among them:
        // materials come from element names in FinishElements.
        if (keyword == "V")
            ReadVector(rest, vertices_);
        else if (keyword == "VT")
            ReadVector(rest, texCoords_);
        else if (keyword == "VN")
            ReadVector(rest, normals_);
        else if (keyword == "F")
            ReadFace(rest);
        else if (keyword == "G")
            current_ = target_->Elements->AddMeshElement(std::string(NextToken(rest)));
        else if (keyword == "VP" || keyword == "O" || keyword == "USEMTL" || keyword == "S" ||
                 keyword == "T" || keyword == "Q")
            continue;
        else if (keyword == "MTLLIB")
            (void)NextToken(rest); // no material library is read
        else
            Fail("Unsupported Command '" + keyword + "'");
    }
    FinishElements();
}

void TFileOBJ::FinishElements() {
    TMeshElements* elements = target_->Elements;
    const int count = elements->Count;
    bool oneMaterial = false;
    if (!target_->QuietLoad && count > OneMaterialQuestionAbove) {
        char text[1024];
        std::snprintf(text, sizeof text, std::string(UIText(uitext::ObjOneMaterialQuestion)).c_str(),
                      std::filesystem::path(fileName_).filename().string().c_str(), count);
        // When this is true, the loop below neither creates nor assigns materials; the rest of the
        // finishing still runs.
        oneMaterial = ShowLoggedMessageBox(text, std::string(UIText(uitext::ObjQuestionCaption)), 4) == 6;
    }
    render::TMaterialList* materials = render::ProjectMaterials;
    // Grows by the bounds of each element that has some. If none has, min stays above max and the
    // scaling is skipped.
    TBox3d total = EmptyBox3d;
    for (int i = 0; i < count; ++i) {
        TMeshObject* element = elements->Element(i);
        if (!element) continue;
        if (!oneMaterial && materials && !element->Name.empty()) {
            if (!materials->FindByName(element->Name)) materials->AddColorMaterial(element->Name);
            element->MaterialLink->SetMaterialName(element->Name);
        }
        render::TMeshData* mesh = element->Mesh;
        if (mesh->TexCoords->Count == 0) mesh->GenerateTexCoords();
        mesh->ComputeTangents();
        const TBox3d b = element->GetModelBounds(nullptr);
        if (!(b.min.x > b.max.x)) Box3dUnionInPlace(total, b);
    }
    if (total.min.x > total.max.x) return;
    const TVec3d e = Vec3dSub(total.max, total.min);
    const double m = std::max({e.x, e.y, e.z});
    // A largest extent of 5 stays as it is, 50 is scaled to 0.5 and 2000 to 2. The factor comes
    // from the joint box and is the same for each element, so their proportions to each other are
    // kept.
    const double factor = m < 10 ? 1.0 : m < 100 ? 0.01 : 0.001;
    if (factor == 1.0) return;
    for (int i = 0; i < count; ++i)
        if (TMeshObject* element = elements->Element(i)) element->Mesh->ScaleBy(factor);
}

void ImportOBJ(TMeshObject* object, TStream& stream, const std::string& path) {
    if (!object) return;
    JournalChanged(object);
    // One reader serves one import: LoadFromStream clears the lists but does not reset end_ or
    // lineNumber_.
    TFileOBJ reader(object, path);
    try {
        reader.LoadFromStream(stream);
    } catch (...) {
        // Elements added before the error stay in the object, so it has to learn of the change
        // before the exception goes on to the caller.
        object->GeometryChanged();
        throw;
    }
    object->GeometryChanged();
}

} // namespace scene
