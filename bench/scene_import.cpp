// Model imports beside a library doing the same reading, each pair alternating round by round on
// the same bytes in memory:
//   - a Wavefront OBJ of 500,000 triangles (a height field of two groups, every corner with its
//     texture coordinate and normal) through our import into a mesh object, beside tinyobjloader
//     parsing the same text and expanding its indices to triangle lists of positions, normals and
//     texture coordinates (goal: at most 2 times);
//   - a 3DS file of 200,000 faces in 4 meshes, each of two material groups and smoothing group 1
//     (written by lib3ds), through our import (the check of the chunk tree, lib3ds, the material
//     groups and the smoothed normals), beside lib3ds reading it plus lib3ds_mesh_calculate_normals
//     for every mesh (goal: at most 2 times);
//   - an object file (".qo3") of 100,000 triangles in two elements loaded into a mesh object,
//     beside libdeflate inflating its compressed body (the library our load inflates it with; goal:
//     at most 2.5 times).
// The results are freed outside the timed part on both sides.
#include "BenchSupport.h"
#include "tests/render/FakeRender.h"

#include "foundation/ClusterFormat.h"
#include "foundation/LogSink.h"
#include "foundation/Streams.h"
#include "render/Materials.h"
#include "render/MeshData.h"
#include "render/Registration.h"
#include "render/RenderServices.h"
#include "scene/Import3DS.h"
#include "scene/ImportOBJ.h"
#include "scene/MeshObject.h"
#include "scene/ObjectFiles.h"
#include "scene/Registration.h"

#include <benchmark/benchmark.h>
#include <lib3ds/file.h>
#include <lib3ds/io.h>
#include <lib3ds/material.h>
#include <lib3ds/mesh.h>
#include <libdeflate.h>
#include <tiny_obj_loader.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace foundation;

// --- the set-up shared by our side

struct TSetup {
    // Members are built in this order and destroyed in reverse, so the back end exists before the
    // material list and outlasts it.
    render::fake::TFakeRenderSetup backEnd;
    TOwned<render::TMaterialList> materials{TBaseObject::New<render::TMaterialList>(nullptr)};
    // Prepares the process-wide state for our side: registered classes, the fake back end with its
    // recording off, and a global material list that borrows the pointer owned by this object.
    TSetup() {
        render::RegisterRenderClasses();
        scene::RegisterSceneClasses();
        render::fake::FakeRecording() = false;
        render::ProjectMaterials = materials.get();
        // An empty log routine drops the messages, so writing them out does not count towards the
        // import times.
        SetFoundationLogRoutine([](int, const std::string&, bool) {});
    }
    ~TSetup() {
        SetFoundationLogRoutine(nullptr);
        render::ProjectMaterials = nullptr;
    }
};

// The set-up is made on the first call and kept until the process ends. Each benchmark of our side
// can therefore call this without registering the classes again.
TSetup& Setup() {
    static TSetup* setup = new TSetup;
    return *setup;
}

// Gives each round an empty object, with QuietLoad set before anything is loaded into it. The
// caller owns the result.
TOwned<scene::TMeshObject> NewMesh() {
    TOwned<scene::TMeshObject> object(TBaseObject::New<scene::TMeshObject>(nullptr));
    object->QuietLoad = 1;
    return object;
}

// Adds the object's own triangles to those of its elements, recursively. Dividing by 3 is right
// for triangle lists without shared vertices: two elements of 150,000 vertices each give 100,000
// triangles.
std::int64_t Triangles(scene::TMeshObject* object) {
    std::int64_t n = object->Mesh->Vertices->Count / 3;
    for (int i = 0; i < object->Elements->Count; ++i)
        n += Triangles(object->Elements->Element(i));
    return n;
}

// A height field over [0, cells] x [0, rows]: bumps small enough that neighbouring faces stay
// within the smoothing angle.
double Height(int x, int y) {
    // With points 0.01 apart, the slope changes from one cell to the next by at most about 0.2 *
    // 0.05 * 0.05 / 0.01 = 0.05 along x and 0.1 along y. Larger factors would sharpen the edges
    // between faces.
    return 0.2 * std::sin(0.05 * x) * std::cos(0.07 * y);
}

// --- the OBJ

constexpr int ObjCells = 500; // 500 x 500 quads: 500,000 triangles

// Builds the text on the first call and returns the same string afterwards. Both OBJ benchmarks
// fetch it before their timed part, so its construction is not measured.
const std::string& ObjText() {
    static const std::string text = [] {
        std::string s;
        s.reserve(40u << 20);
        // The longest text is the pair of faces: indices reach 501 * 501 = 251,001, six digits, so
        // each face line takes at most 65 characters and both fit easily.
        char line[256];
        const int n = ObjCells + 1;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                std::snprintf(line, sizeof line, "v %.4f %.4f %.5f\n", x * 0.01, y * 0.01, Height(x, y));
                s += line;
            }
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                std::snprintf(line, sizeof line, "vt %.4f %.4f\n", x / double(ObjCells),
                              y / double(ObjCells));
                s += line;
            }
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                // The normal comes from central differences: the neighbours on either side are two
                // cells, 0.02, apart, so the vector is (-dx, -dy, 0.02). The 0.0004 below is 0.02
                // squared; on level ground the length is 0.02 and the normal (0, 0, 1).
                const double dx = Height(x + 1, y) - Height(x - 1, y),
                             dy = Height(x, y + 1) - Height(x, y - 1);
                const double l = std::sqrt(dx * dx + dy * dy + 0.0004);
                std::snprintf(line, sizeof line, "vn %.4f %.4f %.4f\n", -dx / l, -dy / l, 0.02 / l);
                s += line;
            }
        for (int y = 0; y < ObjCells; ++y) {
            // A group line goes out before row 0 and before row 250, so each group holds 250 rows,
            // or 250,000 triangles.
            if (y == 0 || y == ObjCells / 2) s += y == 0 ? "g Lower\n" : "g Upper\n";
            for (int x = 0; x < ObjCells; ++x) {
                // OBJ indices start at 1. The first quad has a = 1, b = 2, c = 503 and d = 502,
                // giving the faces 1 2 503 and 1 503 502. One number serves for position, texture
                // coordinate and normal because the three lists were written in the same order.
                const int a = y * n + x + 1, b = a + 1, c = a + n + 1, d = a + n;
                std::snprintf(line, sizeof line,
                              "f %d/%d/%d %d/%d/%d %d/%d/%d\nf %d/%d/%d %d/%d/%d %d/%d/%d\n", a, a, a, b, b,
                              b, c, c, c, a, a, a, c, c, c, d, d, d);
                s += line;
            }
        }
        return s;
    }();
    return text;
}

void OursOBJ(benchmark::State& state) {
    Setup();
    const std::string& text = ObjText();
    TMemoryStream stream;
    // The bytes are put into the stream once, outside the timed part; the rounds just rewind it.
    stream.Assign(std::vector<std::uint8_t>(text.begin(), text.end()));
    TOwned<scene::TMeshObject> object;
    benchsupport::TimedRoundThen(
        state, "our OBJ import", 2LL * ObjCells * ObjCells,
        [&] {
            object = NewMesh();
            // The previous round has read the stream, so without this the next import would not
            // start at the beginning.
            stream.SetPosition(0);
            scene::ImportOBJ(object.get(), stream, "field.obj");
        },
        [&] {
            // The count guards the comparison: an import that dropped faces would look faster than
            // it is, so the benchmark is marked as failed instead.
            if (Triangles(object.get()) != 2LL * ObjCells * ObjCells) state.SkipWithError("triangles lost");
            object.reset();
        });
}

// tinyobjloader's result expanded to triangle lists, as a renderer takes them.
struct TTriangleLists {
    std::vector<float> Positions, Normals, TexCoords;
};

// The parser and the expansion of its indices are timed together, since our import also ends with
// a filled mesh object and not with index lists.
void PeerOBJ(benchmark::State& state) {
    const std::string& text = ObjText();
    std::unique_ptr<tinyobj::ObjReader> reader;
    TTriangleLists lists;
    benchsupport::TimedRoundThen(
        state, "tinyobjloader", 2LL * ObjCells * ObjCells,
        [&] {
            reader = std::make_unique<tinyobj::ObjReader>();
            tinyobj::ObjReaderConfig config;
            config.triangulate = true;
            config.vertex_color = false;
            // A failed parse leaves the lists empty, and the size check after the round then
            // reports it.
            if (!reader->ParseFromString(text, "", config)) return;
            const tinyobj::attrib_t& attrib = reader->GetAttrib();
            for (const tinyobj::shape_t& shape : reader->GetShapes())
                for (const tinyobj::index_t& i : shape.mesh.indices) {
                    // The attributes are flat float arrays, three per position and normal and two
                    // per texture coordinate: vertex 2 starts at element 6. A negative index means
                    // that the corner has no such attribute, which is why the two below are tested
                    // first.
                    const float* p = &attrib.vertices[3 * static_cast<std::size_t>(i.vertex_index)];
                    lists.Positions.insert(lists.Positions.end(), p, p + 3);
                    if (i.normal_index >= 0) {
                        const float* q = &attrib.normals[3 * static_cast<std::size_t>(i.normal_index)];
                        lists.Normals.insert(lists.Normals.end(), q, q + 3);
                    }
                    if (i.texcoord_index >= 0) {
                        const float* t = &attrib.texcoords[2 * static_cast<std::size_t>(i.texcoord_index)];
                        lists.TexCoords.insert(lists.TexCoords.end(), t, t + 2);
                    }
                }
        },
        [&] {
            // Each quad gives 2 triangles of 3 corners with 3 floats, hence 18; the whole field
            // makes 4,500,000 floats.
            if (lists.Positions.size() != 18u * ObjCells * ObjCells) state.SkipWithError("triangles lost");
            reader.reset();
            // The lists are appended to, so they must be emptied here; otherwise the second round
            // would hold twice the expected number of floats and fail the check.
            lists = {};
        });
}

// --- the 3DS file

constexpr int MeshCells = 25000; // quads of a mesh: 50,000 faces
// A mesh has 126 x 201 = 25,326 points. Faces refer to them by 16-bit words, so a mesh must stay
// within 65,536 points; this is a limit to watch when enlarging the grid.
constexpr int MeshColumns = 125; // 125 x 200 quads
constexpr int Meshes3DS = 4;     // 200,000 faces
constexpr int Faces3DS = Meshes3DS * 2 * MeshCells;

// Builds the scene with lib3ds, saves it to a temporary file, since the save function takes a
// path, and reads the bytes back. The result is empty if saving fails.
std::vector<std::uint8_t> Write3DS() {
    Lib3dsFile* file = lib3ds_file_new();
    for (const char* name : {"Glaze", "Matte"}) {
        Lib3dsMaterial* m = lib3ds_material_new();
        std::strcpy(m->name, name);
        m->diffuse[0] = name[0] == 'G' ? 0.8f : 0.2f;
        m->diffuse[1] = 0.5f;
        m->diffuse[2] = 0.3f;
        m->diffuse[3] = 1;
        lib3ds_file_insert_material(file, m);
    }
    const int rows = MeshCells / MeshColumns, n = MeshColumns + 1;
    for (int k = 0; k < Meshes3DS; ++k) {
        const std::string name = "Part" + std::to_string(k + 1);
        Lib3dsMesh* mesh = lib3ds_mesh_new(name.c_str());
        lib3ds_mesh_new_point_list(mesh, static_cast<Lib3dsDword>(n * (rows + 1)));
        lib3ds_mesh_new_face_list(mesh, 2 * MeshCells);
        for (int y = 0; y <= rows; ++y)
            for (int x = 0; x < n; ++x) {
                float* p = mesh->pointL[y * n + x].pos;
                p[0] = static_cast<float>(x) * 0.01f;
                // A mesh is 200 rows of 0.01, or 2.0, deep and the next one starts 2.5 further on,
                // so the four parts lie apart. The height takes k * rows as an offset, so each
                // part gets a different stretch of the field.
                p[1] = static_cast<float>(y) * 0.01f + static_cast<float>(k) * 2.5f;
                p[2] = static_cast<float>(Height(x, y + k * rows));
            }
        int f = 0;
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < MeshColumns; ++x) {
                // Point indices start at 0 here, unlike in the OBJ: the first quad has a = 0, b =
                // 1, c = 127 and d = 126. The last quad's c is 25,325, the last point of the mesh.
                const auto a = static_cast<Lib3dsWord>(y * n + x), b = static_cast<Lib3dsWord>(a + 1),
                           c = static_cast<Lib3dsWord>(a + n + 1), d = static_cast<Lib3dsWord>(a + n);
                const Lib3dsWord t[2][3] = {{a, b, c}, {a, c, d}};
                for (const auto& corners : t) {
                    Lib3dsFace& face = mesh->faceL[f++];
                    // corners is a reference to an array of three words, so sizeof gives the 6
                    // bytes of the array and not the size of a pointer.
                    std::memcpy(face.points, corners, sizeof corners);
                    face.smoothing = 1;
                    // Rows 0 to 99 take the first material and rows 100 to 199 the second, 25,000
                    // faces each.
                    std::strcpy(face.material, y < rows / 2 ? "Glaze" : "Matte");
                }
            }
        lib3ds_file_insert_mesh(file, mesh);
    }
    // The process id in the name keeps two runs at the same time from overwriting each other's
    // file.
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("bench-import-" + std::to_string(::getpid()) + ".3ds");
    const bool saved = lib3ds_file_save(file, path.c_str());
    // The materials and meshes were inserted into the file and belong to it, so this one call
    // releases them too.
    lib3ds_file_free(file);
    std::vector<std::uint8_t> bytes;
    if (saved) {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // With an error code the removal does not throw; a file left behind does not stop the
    // benchmark.
    std::error_code ec;
    std::filesystem::remove(path, ec);
    return bytes;
}

// Written once and then shared, so both sides read identical bytes.
const std::vector<std::uint8_t>& Bytes3DS() {
    static const std::vector<std::uint8_t> bytes = Write3DS();
    return bytes;
}

// Follows the pattern of the OBJ import: the stream is filled beforehand, each round loads into a
// new object, and the faces are counted and the object freed after the clock has stopped.
void Ours3DS(benchmark::State& state) {
    Setup();
    TMemoryStream stream;
    stream.Assign(Bytes3DS());
    TOwned<scene::TMeshObject> object;
    benchsupport::TimedRoundThen(
        state, "our 3DS import", Faces3DS,
        [&] {
            object = NewMesh();
            stream.SetPosition(0);
            scene::Import3DS(object.get(), stream);
        },
        [&] {
            if (Triangles(object.get()) != Faces3DS) state.SkipWithError("faces lost");
            object.reset();
        });
}

// lib3ds reading from memory.
struct TPeerIo {
    // The bytes are borrowed and must outlive the reader. Pos stays between 0 and their size,
    // which PeerRead relies on.
    const std::vector<std::uint8_t>* Data = nullptr;
    std::size_t Pos = 0;
};
Lib3dsBool PeerError(void*) {
    return LIB3DS_FALSE;
}
// Clamps the target to the data: with 1000 bytes, 200 forward from 900 ends at 1000. A position
// past the end would make the unsigned subtraction in PeerRead wrap round to a huge count. The
// result 0 reports success.
long PeerSeek(void* self, long offset, Lib3dsIoSeek origin) {
    auto* io = static_cast<TPeerIo*>(self);
    const long base = origin == LIB3DS_SEEK_CUR   ? static_cast<long>(io->Pos)
                      : origin == LIB3DS_SEEK_END ? static_cast<long>(io->Data->size())
                                                  : 0;
    io->Pos = static_cast<std::size_t>(std::clamp(base + offset, 0L, static_cast<long>(io->Data->size())));
    return 0;
}
long PeerTell(void* self) {
    return static_cast<long>(static_cast<TPeerIo*>(self)->Pos);
}
std::size_t PeerRead(void* self, void* buffer, std::size_t size) {
    auto* io = static_cast<TPeerIo*>(self);
    // Near the end the read is cut short: 16 bytes asked for at position 990 of 1000 give 10, and
    // the returned count tells lib3ds so.
    const std::size_t n = std::min(size, io->Data->size() - io->Pos);
    std::memcpy(buffer, io->Data->data() + io->Pos, n);
    io->Pos += n;
    return n;
}
// lib3ds_io_new takes a write callback as well; this one accepts no bytes, as the peer just reads.
std::size_t PeerWrite(void*, const void*, std::size_t) {
    return 0;
}

void Peer3DS(benchmark::State& state) {
    Lib3dsFile* file = nullptr;
    std::vector<std::vector<Lib3dsVector>> normals;
    std::int64_t faces = 0;
    benchsupport::TimedRoundThen(
        state, "lib3ds", Faces3DS,
        [&] {
            // The reader state lives on the stack of this round, so the io object that points to
            // it is freed before the round ends.
            TPeerIo memory{&Bytes3DS(), 0};
            Lib3dsIo* io = lib3ds_io_new(&memory, &PeerError, &PeerSeek, &PeerTell, &PeerRead, &PeerWrite);
            file = lib3ds_file_new();
            lib3ds_file_read(file, io);
            lib3ds_io_free(io);
            for (Lib3dsMesh* mesh = file->meshes; mesh; mesh = mesh->next) {
                // lib3ds writes one normal for each corner of a face, so the buffer needs three
                // per face: 150,000 vectors for a mesh of 50,000 faces.
                normals.emplace_back(3 * static_cast<std::size_t>(mesh->faces));
                lib3ds_mesh_calculate_normals(mesh, normals.back().data());
                faces += mesh->faces;
            }
        },
        [&] {
            if (faces != Faces3DS) state.SkipWithError("faces lost");
            // The count adds up over the meshes of one round; without the reset the second round
            // would reach 400,000 and fail the check.
            faces = 0;
            lib3ds_file_free(file);
            file = nullptr;
            normals.clear();
        });
}

// --- the object file

constexpr int QO3Triangles = 100000;

// Makes the object file with our own classes: two elements filled directly, saved to a temporary
// path and read back as bytes. Setup is called here too, because the peer may be the first to ask
// for the bytes.
std::vector<std::uint8_t> WriteQO3() {
    Setup();
    TOwned<scene::TMeshObject> object = NewMesh();
    object->SetName("field.qo3");
    // 100,000 triangles over 2 elements, 250 columns and 2 triangles per quad leave 100 rows for
    // each element.
    const int columns = 250, rows = QO3Triangles / 2 / columns / 2; // per element
    for (int e = 0; e < 2; ++e) {
        scene::TMeshObject* element = object->Elements->AddMeshElement(e == 0 ? "Lower" : "Upper");
        render::TMeshData* mesh = element->Mesh;
        auto* v = mesh->EditVertices();
        auto* nl = mesh->EditNormals();
        // Element 1 is shifted by 100 rows, so it starts at y = 1.00, where element 0 ends, and
        // the two meet without a step in height.
        auto at = [&](int x, int y) {
            return TVec3d{x * 0.01, (y + e * rows) * 0.01, Height(x, y + e * rows)};
        };
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < columns; ++x) {
                const TVec3d a = at(x, y), b = at(x + 1, y), c = at(x + 1, y + 1), d = at(x, y + 1);
                // The corners are written out for both triangles without sharing, six vertices per
                // quad and 150,000 per element, which is the layout that Triangles counts.
                for (const TVec3d& p : {a, b, c, a, c, d}) {
                    v->Add(Vec3dToVec3s(p));
                    nl->Add({0, 0, 1});
                }
            }
        mesh->Kind = render::pkTriangleList;
        mesh->GenerateTexCoords();
        element->MaterialLink->SetMaterialName(e == 0 ? "Lower" : "Upper");
    }
    object->GeometryChanged();
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("bench-import-" + std::to_string(::getpid()) + ".qo3");
    scene::SaveObjectFile(object.get(), path.string());
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::error_code ec;
    std::filesystem::remove(path, ec);
    return bytes;
}

const std::vector<std::uint8_t>& BytesQO3() {
    static const std::vector<std::uint8_t> bytes = WriteQO3();
    return bytes;
}

// Times the complete load into a mesh object, while PeerQO3 times the decompression of the body
// alone; this explains why the ratio has a looser goal than the other two.
void OursQO3(benchmark::State& state) {
    Setup();
    TMemoryStream stream;
    stream.Assign(BytesQO3());
    TOwned<scene::TMeshObject> object;
    benchsupport::TimedRoundThen(
        state, "our object file load", QO3Triangles,
        [&] {
            object = NewMesh();
            stream.SetPosition(0);
            scene::LoadMeshFromStream(object.get(), stream, 0, "field.qo3");
        },
        [&] {
            if (Triangles(object.get()) != QO3Triangles) state.SkipWithError("triangles lost");
            object.reset();
        });
}

void PeerQO3(benchmark::State& state) {
    const std::vector<std::uint8_t>& bytes = BytesQO3();
    TClusterHeader header;
    // The header is decoded only if the file is longer than the start of its body; otherwise it
    // keeps its default values.
    if (bytes.size() > static_cast<std::size_t>(ClusterPartStartSize))
        header = TClusterHeader::Decode(bytes.data() + 3);
    // The body must end inside the file and after its start. The compressed length is the
    // difference of the two positions and is unsigned, so an end before the start would become an
    // enormous length.
    if (header.Compression != ccZlib || header.EndPosition > bytes.size() ||
        header.EndPosition <= static_cast<std::uint32_t>(ClusterPartStartSize)) {
        state.SkipWithError("no compressed body");
        return;
    }
    std::vector<std::uint8_t> body;
    // One decompressor serves all the rounds, so its allocation is not part of the measured time.
    libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
    benchsupport::TimedRoundThen(
        state, "libdeflate inflate", QO3Triangles,
        [&] {
            // The output buffer is sized from the header in the timed part, since a loader has to
            // provide that memory as well.
            body.resize(static_cast<std::size_t>(header.BodySize));
            // Receives the number of bytes really produced. Because a pointer is passed,
            // libdeflate accepts a body shorter than the buffer; a failure sets 0, and the size
            // check after the round reports either case.
            std::size_t size = 0;
            if (libdeflate_zlib_decompress(inflater, bytes.data() + ClusterPartStartSize,
                                           header.EndPosition - ClusterPartStartSize, body.data(),
                                           body.size(), &size) != LIBDEFLATE_SUCCESS)
                size = 0;
            body.resize(size);
        },
        [&] {
            if (body.size() != static_cast<std::size_t>(header.BodySize)) state.SkipWithError("body lost");
            body = {};
        });
    libdeflate_free_decompressor(inflater);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Each name here also appears in the matching benchmark function and in the ratio printed
    // below; keep the three spellings the same when renaming.
    benchsupport::RegisterRounds("our OBJ import", &OursOBJ, "tinyobjloader", &PeerOBJ);
    benchsupport::RegisterRounds("our 3DS import", &Ours3DS, "lib3ds", &Peer3DS);
    benchsupport::RegisterRounds("our object file load", &OursQO3, "libdeflate inflate", &PeerQO3);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    benchsupport::PrintRoundsRatio("our OBJ import", "tinyobjloader", "goal: at most 2");
    benchsupport::PrintRoundsRatio("our 3DS import", "lib3ds", "goal: at most 2");
    benchsupport::PrintRoundsRatio("our object file load", "libdeflate inflate", "goal: at most 2.5");
    return 0;
}
