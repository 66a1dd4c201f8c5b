/*
 * Turns the bytes of a 3DS stream into child elements of a mesh object. The bytes are checked,
 * handed to lib3ds through callbacks over a memory buffer, and the parsed lists are put back into
 * file order with the names the check returned. Materials are made first, then each mesh that is
 * not skipped becomes an element with its placement, and its faces go through AddFaces and
 * FinishMesh, grouped by material. The object's old content is cleared once parsing has succeeded
 * and a mesh was found, so the earlier returns leave its elements alone.
 */
#include "scene/Import3DS.h"

#include "foundation/JournalHooks.h"
#include "foundation/LogSink.h"
#include "foundation/Matrices.h"
#include "foundation/Streams.h"
#include "foundation/UIText.h"
#include "foundation/VectorMath.h"
#include "render/ContextMatrices.h"
#include "render/Materials.h"
#include "render/RenderContext.h"
#include "render/RenderServices.h"
#include "render/Resources.h"
#include "scene/Chunks3DS.h"
#include "scene/MeshObject.h"

#include <lib3ds/file.h>
#include <lib3ds/io.h>
#include <lib3ds/material.h>
#include <lib3ds/mesh.h>
#include <lib3ds/node.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace scene {

using namespace foundation;

namespace {

// cos 35 degrees: faces of a smoothing group whose normals differ by more keep their edge.
constexpr double SmoothingCosine = 0.81915204428899178967;
// Normals closer than this are one normal (a vertex shared by coplanar faces counts it once).
constexpr double SameNormal = 0.9999;

// --- lib3ds reading from memory

struct TMemoryIo {
    const std::uint8_t* Data = nullptr;
    std::size_t Size = 0;
    // Stays within 0 to Size: IoSeek refuses targets outside that range and IoRead advances by no
    // more than what is left.
    std::size_t Pos = 0;
    bool Error = false;
};

Lib3dsBool IoError(void* self) {
    return static_cast<TMemoryIo*>(self)->Error ? LIB3DS_TRUE : LIB3DS_FALSE;
}

long IoSeek(void* self, long offset, Lib3dsIoSeek origin) {
    auto* io = static_cast<TMemoryIo*>(self);
    long base = 0;
    if (origin == LIB3DS_SEEK_CUR) base = static_cast<long>(io->Pos);
    if (origin == LIB3DS_SEEK_END) base = static_cast<long>(io->Size);
    const long to = base + offset;
    // The end itself is a valid position. With Size 100, an offset of -10 from the end gives 90,
    // while +1 gives 101, which sets the error and leaves Pos unmoved.
    if (to < 0 || static_cast<std::size_t>(to) > io->Size) {
        io->Error = true;
        return -1;
    }
    io->Pos = static_cast<std::size_t>(to);
    return 0;
}

long IoTell(void* self) {
    return static_cast<long>(static_cast<TMemoryIo*>(self)->Pos);
}

std::size_t IoRead(void* self, void* buffer, std::size_t size) {
    auto* io = static_cast<TMemoryIo*>(self);
    // The subtraction cannot wrap because Pos stays within Size. A request for 8 bytes with 3 left
    // copies 3, raises the error flag and returns 3.
    const std::size_t n = std::min(size, io->Size - io->Pos);
    std::memcpy(buffer, io->Data + io->Pos, n);
    io->Pos += n;
    if (n < size) io->Error = true;
    return n;
}

std::size_t IoWrite(void*, const void*, std::size_t) {
    return 0;
}

struct TFileFree {
    void operator()(Lib3dsFile* f) const { lib3ds_file_free(f); }
};
struct TIoFree {
    void operator()(Lib3dsIo* io) const { lib3ds_io_free(io); }
};

void LogFailure(const std::string& text) {
    FoundationLog(LogCategoryError, "3DS import: " + text);
}

TMat4d ToMat4d(const Lib3dsMatrix m) {
    TMat4d r;
    for (int i = 0; i < 4; ++i)
        r[i] = {m[i][0], m[i][1], m[i][2], m[i][3]};
    return r;
}

// The k-th item of a list of that name (lib3ds keeps its lists sorted by name, stable for equal
// names): the items in file order.
template <class T>
T* NthByName(T* first, const std::string& name, int k) {
    for (T* p = first; p; p = p->next)
        if (name == p->name && k-- == 0) return p;
    return nullptr;
}

template <class T>
std::vector<T*> InFileOrder(T* first, const std::vector<std::string>& names) {
    std::vector<T*> items;
    // Counts how often a name has come up so far. For the names A, B, A the lookups are A/0, B/0
    // and A/1, so two items sharing a name are each returned once. A name without an item is
    // dropped.
    std::map<std::string, int> seen;
    for (const std::string& name : names)
        if (T* item = NthByName(first, name, seen[name]++)) items.push_back(item);
    return items;
}

TVec3s UnitNormal(const TVec3s& a, const TVec3s& b, const TVec3s& c) {
    const TVec3d n =
        Vec3dCross(Vec3dSub(Vec3sToVec3d(b), Vec3sToVec3d(a)), Vec3dSub(Vec3sToVec3d(c), Vec3sToVec3d(a)));
    const double l = Vec3dLength(n);
    // A triangle without area has no direction; it gets the zero normal instead of a division by
    // zero.
    return l > 0 ? Vec3dToVec3s(Vec3dScale(n, 1 / l)) : TVec3s{0, 0, 0};
}

// --- materials

void BindMap(render::TColorMaterial* material, const char* uniform, const char* fileName,
             const Lib3dsTextureMap& values) {
    render::TTexturesList* textures = render::TextureResources;
    if (!textures || !fileName[0]) return;
    const std::string name(fileName);
    render::TTexture* texture = textures->FindTexture(name);
    if (!texture) {
        texture = textures->CreateTexture(name);
        // A name from a file finds files inside the library and project folders only.
        if (texture) texture->NameFromFile = true;
    }
    if (!texture) return;
    material->Textures->SetTexture(uniform, texture);
    material->Textures->SetTextureMatrix(uniform, Mat4dMake2DTransform(values.offset[0], values.offset[1],
                                                                       values.scale[0], values.scale[1],
                                                                       values.rotation));
}

void ImportMaterials(Lib3dsFile* file, const std::vector<std::string>& order) {
    render::TMaterialList* materials = render::ProjectMaterials;
    if (!materials) return;
    for (Lib3dsMaterial* m : InFileOrder(file->materials, order)) {
        const std::string name(m->name);
        // A material found or loaded under the name takes precedence and is not given the file's
        // colours or maps.
        if (name.empty() || materials->FindOrLoad(name)) continue;
        render::TColorMaterial* material = materials->AddColorMaterial(name);
        material->DeviceMaterial.Diffuse = {m->diffuse[0], m->diffuse[1], m->diffuse[2], 1.0f};
        material->DeviceMaterial.Ambient = {m->ambient[0], m->ambient[1], m->ambient[2], 1.0f};
        material->DeviceMaterial.Specular = {m->specular[0], m->specular[1], m->specular[2], 1.0f};
        material->DeviceMaterial.Power = m->shin_strength * 128.0f;
        BindMap(material, "baseMap", m->texture1_map.name, m->texture1_map);
        BindMap(material, "bumpMap", m->bump_map.name, m->texture1_map);
        material->Textures->ReloadTextures();
        material->UpdateShader();
    }
}

// --- meshes

struct TMeshSource {
    const Lib3dsMesh* Mesh = nullptr;
    bool Mirror = false;
    bool WithTexels = false;
    bool WithSmoothing = false;
};

// The faces into the target mesh: three corners each with the face normal (smoothed when the mesh
// has smoothing groups) and, with texels, texture coordinates.
void AddFaces(const TMeshSource& source, const std::vector<std::uint32_t>& faces, render::TMeshData* target) {
    const Lib3dsMesh& m = *source.Mesh;
    const std::size_t n = faces.size();
    render::TVerticesList* vertices = target->EditVertices();
    render::TTexCoordList* tex = target->EditTexCoords();
    render::TNormalsList* normals = target->EditNormals();
    // Corner 3 * i + k belongs to face i of this call, the layout SmoothCornerNormals relies on
    // when it divides a corner number by 3. Since only the faces passed in are seen, smoothing
    // does not cross from one material group to another.
    std::vector<std::uint32_t> corners(3 * n), smoothing(n);
    std::vector<TVec3s> faceNormals(n);
    vertices->EnsureCapacity(vertices->Count + static_cast<std::int32_t>(3 * n));
    for (std::size_t i = 0; i < n; ++i) {
        const Lib3dsFace& face = m.faceL[faces[i]];
        std::uint32_t idx[3] = {face.points[0], face.points[1], face.points[2]};
        auto point = [&m](std::uint32_t k) {
            const float* p = m.pointL[k].pos;
            return TVec3s{p[0], p[1], p[2]};
        };
        // The normal of the face as the file winds it: under a mirroring placement it turns out
        // again, as the reversed corners make the face front-facing.
        faceNormals[i] = UnitNormal(point(idx[0]), point(idx[1]), point(idx[2]));
        // Reverses the winding: corners 0, 1, 2 become 2, 1, 0. The normal was computed before the
        // swap and is not affected.
        if (source.Mirror) std::swap(idx[0], idx[2]);
        smoothing[i] = face.smoothing;
        for (int k = 0; k < 3; ++k) {
            // Stored after the swap, in the order the vertices are added, so that the returned
            // normals line up with them.
            corners[3 * i + k] = idx[k];
            vertices->Add(point(idx[k]));
            if (source.WithTexels) tex->Add(TVec3s{m.texelL[idx[k]][0], m.texelL[idx[k]][1], 0.0f});
        }
    }
    if (source.WithSmoothing) {
        for (const TVec3s& v : SmoothCornerNormals(corners, faceNormals, smoothing, m.points))
            normals->Add(v);
    } else {
        for (std::size_t i = 0; i < n; ++i)
            normals->AddCopies(faceNormals[i], 3);
    }
}

// Generates coordinates only where the file has none and the caller wants them. Tangents come last
// because they build on the coordinates; a mesh left without coordinates gets no tangents either.
void FinishMesh(render::TMeshData* mesh, bool withTexels, bool texCoords) {
    if (!withTexels && texCoords) mesh->GenerateTexCoords();
    if (withTexels || texCoords) mesh->ComputeTangents();
}

void ImportMesh(TMeshObject* object, Lib3dsFile* file, const Lib3dsMesh* mesh) {
    const std::string name(mesh->name);
    TMeshObject* element = object->Elements->AddMeshElement(name);
    TMeshSource source;
    source.Mesh = mesh;
    // AddFaces looks texels up by vertex number, so there must be at least one for each point. A
    // mesh with 8 points and 6 texels is treated as having none.
    source.WithTexels = mesh->texels > 0 && mesh->texels >= mesh->points && mesh->texelL;
    for (Lib3dsDword i = 0; i < mesh->faces && !source.WithSmoothing; ++i)
        source.WithSmoothing = mesh->faceL[i].smoothing != 0;
    // 2. The placement by the node of the mesh's name at frame 0: the points are stored in the
    // world frame of the mesh matrix, the node places its pivot.
    if (Lib3dsNode* node = lib3ds_file_node_by_name(file, mesh->name, LIB3DS_OBJECT_NODE)) {
        const TMat4d meshMatrix = ToMat4d(mesh->matrix);
        const TMat4d inverse = render::InverseOrIdentity(meshMatrix, 1e-12);
        const float* pivot = node->data.object.pivot;
        // The factors apply from left to right: the inverse takes the world points into the mesh's
        // own frame, the translation brings the pivot to the origin, and the node matrix places
        // the result. In another order the node would turn the mesh about the wrong point.
        TMat4d local = Mat4dMultiply(inverse, Mat4dMakeTranslation({-pivot[0], -pivot[1], -pivot[2]}));
        local = Mat4dMultiply(local, ToMat4d(node->matrix));
        bool finite = true;
        for (int i = 0; i < 4; ++i)
            finite = finite && std::isfinite(local[i].x) && std::isfinite(local[i].y) &&
                     std::isfinite(local[i].z) && std::isfinite(local[i].w);
        // With a NaN or infinite entry the element keeps the matrix it was made with and the
        // winding is not reversed.
        if (finite) {
            source.Mirror = Mat4dDeterminant(local) < 0;
            element->SetLocalMatrix(local);
        }
    }
    // 3. Material groups in the order of their first faces; faces of no group stay with the
    // element.
    std::vector<std::string> groupNames;
    std::vector<std::vector<std::uint32_t>> groups;
    std::vector<std::uint32_t> ungrouped;
    std::map<std::string, std::size_t> groupOf;
    for (Lib3dsDword i = 0; i < mesh->faces; ++i) {
        const std::string material(mesh->faceL[i].material);
        if (material.empty()) {
            ungrouped.push_back(i);
            continue;
        }
        // The current size is the index a new group will get. Faces with the materials A, B, A
        // give the groups {0, 2} and {1}, as the third face finds A present and joins its group.
        auto [it, added] = groupOf.emplace(material, groups.size());
        if (added) {
            groupNames.push_back(material);
            groups.emplace_back();
        }
        groups[it->second].push_back(i);
    }
    const std::string suffix(UIText(uitext::GroupSuffix));
    for (std::size_t k = 0; k < groups.size(); ++k) {
        // The sub-elements sit under the mesh's element and get no matrix of their own here; they
        // share the Mirror flag found for the element's placement.
        TMeshObject* sub = element->Elements->AddMeshElement(name + suffix + std::to_string(k + 1));
        sub->MaterialLink->SetMaterialName(groupNames[k]);
        AddFaces(source, groups[k], sub->Mesh);
        FinishMesh(sub->Mesh, source.WithTexels, true);
    }
    // 4.
    if (!ungrouped.empty()) {
        AddFaces(source, ungrouped, element->Mesh);
        FinishMesh(element->Mesh, source.WithTexels, false);
    }
}

} // namespace

// Lists the corners by vertex with a counting sort, then compares the corners of a vertex pair by
// pair. The sums read the face normals and not the result, so a smoothed corner does not feed into
// another.
std::vector<TVec3s> SmoothCornerNormals(const std::vector<std::uint32_t>& cornerVertices,
                                        const std::vector<TVec3s>& faceNormals,
                                        const std::vector<std::uint32_t>& faceSmoothing,
                                        std::uint32_t vertexCount) {
    const std::size_t n = cornerVertices.size();
    std::vector<TVec3s> out(n);
    // The flat normal remains for corners skipped below: those alone at their vertex, without
    // smoothing bits, or with a vertex number out of range.
    for (std::size_t c = 0; c < n; ++c)
        out[c] = faceNormals[c / 3];
    // The corners of every vertex, in corner order.
    std::vector<std::uint32_t> start(static_cast<std::size_t>(vertexCount) + 1, 0);
    // Counting one slot ahead lets the running sum below turn counts into start positions. Corners
    // 0, 1, 2, 2, 1, 3 with 4 vertices give 0, 1, 2, 2, 1 and then the starts 0, 1, 3, 5, 6:
    // vertex 1 owns list entries 1 and 2, which hold corners 1 and 4.
    for (std::uint32_t v : cornerVertices)
        if (v < vertexCount) ++start[v + 1];
    for (std::size_t v = 0; v < vertexCount; ++v)
        start[v + 1] += start[v];
    std::vector<std::uint32_t> fill(start.begin(), start.end() - 1), list(start.back());
    for (std::size_t c = 0; c < n; ++c)
        if (cornerVertices[c] < vertexCount) list[fill[cornerVertices[c]]++] = static_cast<std::uint32_t>(c);
    std::vector<TVec3d> taken;
    for (std::size_t v = 0; v < vertexCount; ++v) {
        const std::uint32_t first = start[v], last = start[v + 1];
        if (last - first < 2) continue;
        for (std::uint32_t i = first; i < last; ++i) {
            const std::uint32_t c = list[i];
            const std::uint32_t bits = faceSmoothing[c / 3];
            if (!bits) continue;
            const TVec3d reference = Vec3sToVec3d(faceNormals[c / 3]);
            TVec3d sum{0, 0, 0};
            taken.clear();
            for (std::uint32_t j = first; j < last; ++j) {
                const std::uint32_t d = list[j];
                // One common bit is enough: masks 3 and 2 smooth together, 1 and 2 do not.
                if (!(faceSmoothing[d / 3] & bits)) continue;
                const TVec3d normal = Vec3sToVec3d(faceNormals[d / 3]);
                // Measured against the corner's own face, not the sum so far. Faces at right
                // angles give 0 and stay sharp; faces 20 degrees apart give about 0.94 and blend.
                // A zero normal gives 0 and adds nothing.
                if (Vec3dDot(normal, reference) <= SmoothingCosine) continue;
                bool same = false;
                for (const TVec3d& t : taken)
                    if (Vec3dDot(t, normal) > SameNormal) {
                        same = true;
                        break;
                    }
                // A flat quad cut into two triangles brings the same normal twice; counting it
                // once keeps the cut from pulling the result towards that side.
                if (same) continue;
                taken.push_back(normal);
                sum = Vec3dAdd(sum, normal);
            }
            const double l = Vec3dLength(sum);
            if (l > 0) out[c] = Vec3dToVec3s(Vec3dScale(sum, 1 / l));
        }
    }
    return out;
}

void Import3DS(TMeshObject* object, TStream& stream) {
    if (!object) return;
    // 1.
    JournalChanged(object);
    const std::int64_t left = stream.Size() - stream.Position();
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::max<std::int64_t>(left, 0)));
    if (!bytes.empty()) bytes.resize(stream.Read(bytes.data(), bytes.size()));
    TChecked3DS checked;
    try {
        checked = Check3DS(bytes.data(), bytes.size());
    } catch (const E3DSDamaged& e) {
        LogFailure(std::string("damaged file: ") + e.what());
        return;
    }
    // Points into checked.Bytes, and io in turn points to memory, so both must stay alive while
    // lib3ds reads.
    TMemoryIo memory{checked.Bytes.data(), checked.Bytes.size()};
    std::unique_ptr<Lib3dsFile, TFileFree> file(lib3ds_file_new());
    std::unique_ptr<Lib3dsIo, TIoFree> io(
        lib3ds_io_new(&memory, &IoError, &IoSeek, &IoTell, &IoRead, &IoWrite));
    if (!file || !io || !lib3ds_file_read(file.get(), io.get())) {
        LogFailure("the file could not be read");
        return;
    }
    // 2.
    const std::vector<Lib3dsMesh*> meshes = InFileOrder(file->meshes, checked.MeshNames);
    if (meshes.empty()) return;
    // Evaluating frame 0 fills in the node matrices that ImportMesh uses for the placement.
    lib3ds_file_eval(file.get(), 0.0f);
    // From here on the old content is gone, even when each mesh below turns out hidden or too
    // small.
    object->Elements->Clear();
    object->Mesh->Clear();
    object->MaterialLink->SetMaterialName("");
    // 3.
    ImportMaterials(file.get(), checked.MaterialNames);
    // 4.
    for (const Lib3dsMesh* mesh : meshes) {
        if ((mesh->object_flags & LIB3DS_OBJECT_HIDDEN) || mesh->points <= 2) continue;
        ImportMesh(object, file.get(), mesh);
    }
    // 5.
    object->GeometryChanged();
}

} // namespace scene
