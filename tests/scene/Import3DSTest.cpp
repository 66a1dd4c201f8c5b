// The 3DS importer on the fixture lib3ds wrote: material groups as sub-elements in the order of
// their first faces, smoothing within 35 degrees, the placement of a mirroring key-framer node with
// the faces kept front-facing, the materials with their maps, and damaged files refused before
// lib3ds reads them.
#include "MeshTestSupport.h"
#include "foundation/TempFolder.h"
#include "render/FakeRender.h"

#include "foundation/LogSink.h"
#include "foundation/UIText.h"
#include "render/Materials.h"
#include "render/Registration.h"
#include "render/RenderServices.h"
#include "scene/Chunks3DS.h"
#include "scene/Import3DS.h"
#include "scene/ObjectFiles.h"
#include "scene/Registration.h"
#include "scene/SceneServices.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>

namespace {

using namespace foundation;
using namespace scene;

// The log routine is a lambda without captures and cannot see the fixture, so it reaches the
// current test's lines through this pointer. It is null outside a test.
std::vector<std::string>* logLines = nullptr;

// The offset of the first chunk of a kind in a 3DS file (depth first), -1 when there is none.
std::ptrdiff_t FindChunk(const std::vector<std::uint8_t>& b, std::uint16_t kind, std::size_t at = 0,
                         std::size_t end = std::string::npos) {
    // The default end stands for the whole buffer. The recursive calls pass the end of the parent
    // chunk, which keeps the search inside it.
    if (end == std::string::npos) end = b.size();
    // A chunk starts with 6 bytes, two for its kind and four for its length. The length counts
    // those 6 bytes too, so adding it to the start gives the next chunk.
    while (at + 6 <= end) {
        const std::uint16_t k = static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
        std::uint32_t length;
        // Copied byte by byte because a chunk may start at an odd address.
        std::memcpy(&length, &b[at + 2], 4);
        // Tested before going inside, so an outer chunk is found before one of the same kind
        // within it.
        if (k == kind) return static_cast<std::ptrdiff_t>(at);
        // Stays npos for kinds that are not searched inside, which are stepped over whole. For the
        // others it is where the first child begins, after the chunk's own data.
        std::size_t children = std::string::npos;
        switch (k) {
        case 0x4D4D:
        case 0x3D3D:
        case 0xAFFF:
        case 0xA200:
        case 0xA230:
        case 0x4100:
        case 0xB000:
        case 0xB002: children = at + 6; break;
        // This kind begins with a name ended by a zero byte, and its children follow the zero.
        case 0x4000: children = at + 6 + std::strlen(reinterpret_cast<const char*>(&b[at + 6])) + 1; break;
        // This kind begins with a 16-bit count and 8 bytes for each face. With 2 faces the
        // children start at 6 + 2 + 16 = 24 from the chunk.
        case 0x4120: children = at + 6 + 2 + 8 * static_cast<std::size_t>(b[at + 6] | b[at + 7] << 8); break;
        }
        if (children != std::string::npos) {
            const std::ptrdiff_t inner = FindChunk(b, kind, children, at + length);
            if (inner >= 0) return inner;
        }
        at += length;
    }
    return -1;
}

// Writes the low byte first, the order in which FindChunk puts the two bytes of a kind together.
void Put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    std::memcpy(&b[at], &v, 4);
}

// Members are destroyed in reverse order, so the materials go before the render setup they were
// made under. The fixture's bytes are read anew for each test; tests that damage them work on a
// copy.
class Import3DS : public ::testing::Test {
protected:
    render::fake::TFakeRenderSetup setup;
    TempFolder temp;
    TOwned<render::TMaterialList> materials{TBaseObject::New<render::TMaterialList>(nullptr)};
    std::vector<std::uint8_t> fixture = meshtest::ReadBytes(meshtest::MeshData("panel_and_mirror.3ds"));
    std::vector<std::string> log;

    void SetUp() override {
        render::RegisterRenderClasses();
        RegisterSceneClasses();
        ResetSceneServices();
        render::ProjectMaterials = materials.get();
        // Index 1 gives the English names, such as "Group 1", that the tests compare with.
        // TearDown goes back to 0, the Russian ones.
        SetLanguageIndex(1);
        logLines = &log;
        SetFoundationLogRoutine([](int, const std::string& text, bool) { logLines->push_back(text); });
    }
    void TearDown() override {
        // The routine is taken out before its pointer is cleared, since it would write through a
        // null pointer if something were logged in between.
        SetFoundationLogRoutine(nullptr);
        logLines = nullptr;
        SetLanguageIndex(0);
        // Runs before the members are destroyed, so the global pointer is gone before the list it
        // points to.
        render::ProjectMaterials = nullptr;
        ResetSceneServices();
    }
    // Feeds the bytes to the mesh loader from memory, so a damaged copy needs no file on disk.
    static void Read(TMeshObject* object, const std::vector<std::uint8_t>& bytes) {
        TMemoryStream stream;
        stream.Assign(bytes);
        LoadMeshFromStream(object, stream, 0, "model.3ds");
    }
    TOwned<TMeshObject> Imported() {
        TOwned<TMeshObject> object(TBaseObject::New<TMeshObject>(nullptr));
        Read(object.get(), fixture);
        return object;
    }
    // Looks among the direct sub-elements and returns null when the name is not there, so callers
    // check the result before using it.
    static TMeshObject* Element(TMeshObject* parent, const std::string& name) {
        for (int i = 0; i < parent->Elements->Count; ++i)
            if (parent->Elements->Element(i)->Name == name) return parent->Elements->Element(i);
        return nullptr;
    }
};

TEST_F(Import3DS, MaterialGroupsBecomeSubElementsInTheOrderOfTheirFirstFaces) {
    TOwned<TMeshObject> object = Imported();
    ASSERT_EQ(object->Elements->Count, 2);
    TMeshObject* panel = Element(object.get(), "Panel");
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(panel->Elements->Count, 2);
    EXPECT_EQ(panel->Elements->Element(0)->Name, "Panel.Group 1");
    EXPECT_EQ(panel->Elements->Element(1)->Name, "Panel.Group 2");
    EXPECT_EQ(panel->Elements->Element(0)->MaterialLink->MaterialName, "Red");
    EXPECT_EQ(panel->Elements->Element(1)->MaterialLink->MaterialName, "Blue");
    EXPECT_EQ(panel->Mesh->Vertices->Count, 0) << "every face of the panel is in a group";
    for (int k = 0; k < 2; ++k) {
        render::TMeshData* m = panel->Elements->Element(k)->Mesh;
        // Two triangles with three corners each. Corners are not shared between faces, which lets
        // the two faces keep different normals along their common edge.
        EXPECT_EQ(m->Vertices->Count, 6);
        EXPECT_EQ(m->TexCoords->Count, 6) << "the file's texture vertices";
        EXPECT_EQ(m->Tangents->Count, 6);
    }
    // Faces of no group stay in the element's own mesh, with the default material.
    TMeshObject* box = Element(object.get(), "Mirrored");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->Elements->Count, 0);
    // The 12 triangles of a box, again with three vertices each.
    EXPECT_EQ(box->Mesh->Vertices->Count, 36);
    EXPECT_EQ(box->MaterialLink->MaterialName, "default");
    // In the Russian interface.
    SetLanguageIndex(0);
    // The group names are made during the import in the language set at that time, so the file has
    // to be read again to see the other one.
    TOwned<TMeshObject> russian = Imported();
    EXPECT_EQ(Element(russian.get(), "Panel")->Elements->Element(0)->Name, "Panel.Группа 1");
}

// Two faces meet along the edge AB, in the first group at an angle of 30 degrees and in the second
// at 40. The limit of 35 lies between them, so the first pair is smoothed and the second keeps its
// crease.
TEST_F(Import3DS, FacesOfASmoothingGroupShareNormalsWithinThirtyFiveDegrees) {
    TOwned<TMeshObject> object = Imported();
    TMeshObject* panel = Element(object.get(), "Panel");
    ASSERT_NE(panel, nullptr);
    auto normal = [](render::TMeshData* m, int i) { return Vec3sToVec3d(m->Normals->GetItem(i)); };
    auto rad = [](double degrees) { return degrees * std::numbers::pi / 180; };
    // Corners: 0 A, 1 B, 2 C of the flat face; 3 B, 4 A, 5 D of the face bent about AB.
    for (const double degrees : {30.0, 40.0}) {
        SCOPED_TRACE(degrees);
        render::TMeshData* m = panel->Elements->Element(degrees == 30 ? 0 : 1)->Mesh;
        ASSERT_EQ(m->Normals->Count, 6);
        // The bent face is turned about the x direction, so its normal is the flat one tilted
        // towards +y by the angle.
        const TVec3d flat{0, 0, 1}, bent{0, std::sin(rad(degrees)), std::cos(rad(degrees))};
        // Corners C and D belong to one face each. They have nothing to be averaged with and keep
        // their face's normal at both angles.
        EXPECT_TRUE(Vec3dSameWithin(normal(m, 2), flat, 1e-6));
        EXPECT_TRUE(Vec3dSameWithin(normal(m, 5), bent, 1e-6));
        // Halfway between the two normals: for 30 degrees it is tilted by 15.
        const TVec3d shared = Vec3dNormalize(Vec3dAdd(flat, bent));
        for (const auto& [corner, own] :
             {std::pair{0, flat}, std::pair{1, flat}, std::pair{3, bent}, std::pair{4, bent}})
            EXPECT_TRUE(Vec3dSameWithin(normal(m, corner), degrees == 30 ? shared : own, 1e-6)) << corner;
    }
}

TEST_F(Import3DS, AMirroringNodePlacesTheMeshAndKeepsItsFacesFrontFacing) {
    TOwned<TMeshObject> object = Imported();
    TMeshObject* box = Element(object.get(), "Mirrored");
    ASSERT_NE(box, nullptr);
    // A negative determinant means the placement mirrors, which also reverses the turning
    // direction of each triangle.
    EXPECT_LT(Mat4dDeterminant(box->Local), 0) << "the node's scale (-1, 1, 1)";
    // The box of x from 0 to 1 mirrored and moved by 3: from 2 to 3 (the panel lies elsewhere).
    const TVec3d centre{2.5, 0.5, 0.5};
    int triangles = 0;
    // These triangles come with the placement applied, so their points can be compared with the
    // mirrored box directly: x = 0 goes to 3 and x = 1 goes to 2.
    for (const meshtest::TTriangle& t : meshtest::BatchTriangles(object.get())) {
        const TVec3d middle = Vec3dScale(Vec3dAdd(Vec3dAdd(t.P[0], t.P[1]), t.P[2]), 1.0 / 3);
        // The batches hold the panel's triangles as well. A triangle counts as the box's when its
        // middle lies between x = 2 and 3.
        if (middle.x < 2 - 1e-6 || middle.x > 3 + 1e-6) continue;
        ++triangles;
        for (const TVec3d& p : t.P)
            EXPECT_TRUE(p.x > 2 - 1e-6 && p.x < 3 + 1e-6) << p.x;
        // Seen from the centre of a box, each side faces away, so the product with the direction
        // to the triangle's middle is positive. If the import left the corner order as it was, the
        // mirroring would make it negative.
        EXPECT_GT(Vec3dDot(t.Geometric(), Vec3dSub(middle, centre)), 0) << "front-facing outward";
        for (const TVec3d& n : t.N)
            EXPECT_GT(Vec3dDot(n, t.Geometric()), 0) << "the normals face where the face does";
    }
    // Makes sure the loop did not pass by finding no triangles to check.
    EXPECT_EQ(triangles, 12);
}

TEST_F(Import3DS, MaterialsTakeTheirColoursAndMapsAndProjectMaterialsAreKept) {
    // The project already has a material of a name the file uses, and its green differs from the
    // file's colour. The import has to use it as it is, neither replacing nor recolouring it.
    render::TColorMaterial* ownBlue = materials->AddColorMaterial("Blue");
    ownBlue->DeviceMaterial.Diffuse = {0, 1, 0, 1};
    // The map's picture lies beside the model: found while the model loads.
    const std::filesystem::path model = temp.path / "model.3ds";
    meshtest::WriteBytes(model, fixture);
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::gray);
    ASSERT_TRUE(picture.save(QString::fromStdString((temp.path / "checker.bmp").string()), "BMP"));
    const auto folders = render::TextureResources->Folders.size();
    TOwned<TMeshObject> object(TBaseObject::New<TMeshObject>(nullptr));
    object->LoadFromFile(model.string(), 0);
    // The folder is added for the load and removed again, so the count must be what it was before.
    EXPECT_EQ(render::TextureResources->Folders.size(), folders)
        << "the model's folder is searched while it loads";
    EXPECT_EQ(materials->FindByName("Blue"), ownBlue);
    EXPECT_EQ(ownBlue->DeviceMaterial.Diffuse.y, 1.0f);
    auto* red = dynamic_cast<render::TColorMaterial*>(materials->FindByName("Red"));
    ASSERT_NE(red, nullptr);
    EXPECT_NEAR(red->DeviceMaterial.Diffuse.x, 0.8f, 0.01f);
    EXPECT_EQ(red->DeviceMaterial.Diffuse.w, 1.0f);
    // The file's shininess is a share of 128: 0.25 gives a power of 32.
    EXPECT_NEAR(red->DeviceMaterial.Power, 0.25f * 128, 1e-4);
    render::TMaterialTextureInfo* map = red->Textures->FindInfo("baseMap");
    ASSERT_NE(map, nullptr);
    ASSERT_NE(map->Texture, nullptr);
    EXPECT_EQ(map->Texture->Name, "checker.bmp");
    EXPECT_TRUE(map->Texture->NameFromFile);
    auto* texture = dynamic_cast<render::T2DTexture*>(map->Texture);
    ASSERT_NE(texture, nullptr);
    EXPECT_GT(texture->GetImageStream()->Size(), 0) << "its picture beside the model";
    const TMat4d expected = Mat4dMake2DTransform(0.25, 0.5, 2, 3, 30);
    // Compares x and y of each row, the part of the matrix that acts on the two texture
    // coordinates.
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(map->Matrix[i].x, expected[i].x, 1e-6) << i;
        EXPECT_NEAR(map->Matrix[i].y, expected[i].y, 1e-6) << i;
    }
}

// A node with two tracks of one kind: lib3ds puts the keys of both into one track, two keys at frame
// 0. Looping, such a track crashed lib3ds when the import read the scene at frame 0.
TEST_F(Import3DS, ALoopingTrackWithItsKeysAtOneFrameIsReadAtFrameZero) {
    struct TRow {
        const char* Case;
        std::uint16_t From, To;
    };
    const TRow rows[] = {{"two position tracks", 0xB022, 0xB020}, {"two scale tracks", 0xB020, 0xB022}};
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Case);
        std::vector<std::uint8_t> bytes = fixture;
        const std::ptrdiff_t kf = FindChunk(bytes, 0xB000);
        ASSERT_GE(kf, 0);
        // The first node's track of the kind `From` becomes a second track of the kind `To`.
        const std::size_t node =
            static_cast<std::size_t>(FindChunk(bytes, 0xB002, static_cast<std::size_t>(kf) + 6));
        std::uint32_t length;
        std::memcpy(&length, &bytes[node + 2], 4);
        // Both searches are limited to this node. The two tracks must belong to the same node for
        // lib3ds to join their keys.
        const std::ptrdiff_t from = FindChunk(bytes, row.From, node + 6, node + length);
        const std::ptrdiff_t other = FindChunk(bytes, row.To, node + 6, node + length);
        ASSERT_GE(from, 0);
        ASSERT_GE(other, 0);
        // Just the kind changes. The length and the contents stay, so the chunks around it still
        // fit and the file remains well formed.
        Put16(bytes, static_cast<std::size_t>(from), row.To);
        Put16(bytes, static_cast<std::size_t>(from) + 6, 0x3F); // looping, among other flags
        // The check must let this file through: it is unusual but not damaged, and the import
        // itself has to cope with it.
        ASSERT_NO_THROW(Check3DS(bytes.data(), bytes.size()));
        TOwned<TMeshObject> object(TBaseObject::New<TMeshObject>(nullptr));
        log.clear();
        Read(object.get(), bytes);
        EXPECT_EQ(object->Elements->Count, 2) << "both meshes read";
        for (int i = 0; i < object->Elements->Count; ++i)
            for (const TVec4d& r : object->Elements->Element(i)->Local.rows)
                EXPECT_TRUE(std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.z) &&
                            std::isfinite(r.w));
    }
}

TEST_F(Import3DS, DamagedFilesAreRefusedBeforeLib3dsReadsThemAndChangeNothing) {
    struct TRow {
        const char* Case;
        std::function<void(std::vector<std::uint8_t>&)> Damage;
    };
    // Looks in the undamaged fixture, not in the copy being changed. The offsets hold for both
    // because the copy still has the same layout when a row asks for them. A missing chunk is
    // reported as a failure and gives 0, so that -1 does not turn into a huge offset.
    auto at = [this](std::uint16_t kind) {
        const std::ptrdiff_t p = FindChunk(fixture, kind);
        EXPECT_GE(p, 0) << std::hex << kind;
        return static_cast<std::size_t>(std::max<std::ptrdiff_t>(p, 0));
    };
    // In these rows +2 from a chunk's start is its length and +6 the first value after the header.
    // So 1000 replaces the count of points, and in the face chunk +8 is the first corner of the
    // first face, behind the count.
    const TRow rows[] = {
        {"cut short", [](std::vector<std::uint8_t>& b) { b.resize(b.size() / 2); }},
        {"a chunk longer than its parent",
         [&](std::vector<std::uint8_t>& b) { Put32(b, at(0x4110) + 2, 100000); }},
        {"a chunk shorter than its header",
         [&](std::vector<std::uint8_t>& b) { Put32(b, at(0x4110) + 2, 3); }},
        {"more points than the point array holds",
         [&](std::vector<std::uint8_t>& b) { Put16(b, at(0x4110) + 6, 1000); }},
        {"a face naming a point beyond the mesh's",
         [&](std::vector<std::uint8_t>& b) { Put16(b, at(0x4120) + 8, 60000); }},
        {"a material group naming a face beyond the mesh's",
         [&](std::vector<std::uint8_t>& b) {
             const std::size_t g = at(0x4130);
             const std::size_t name = std::strlen(reinterpret_cast<const char*>(&b[g + 6])) + 1;
             // The group's data is its name with the closing zero, a 16-bit count, then the face
             // numbers. The first of these becomes 9, while the panel's faces are numbered 0 to 3.
             Put16(b, g + 6 + name + 2, 9);
         }},
        {"a name without its end",
         [&](std::vector<std::uint8_t>& b) {
             const std::size_t c = at(0xA000);
             std::uint32_t length;
             std::memcpy(&length, &b[c + 2], 4);
             // Fills the chunk to its end, so no zero is left within it. The chunk's length is
             // unchanged, and a reader looking for the zero would run on into the next chunk.
             std::memset(&b[c + 6], 'x', length - 6);
         }},
        {"a track of more keys than allowed",
         [&](std::vector<std::uint8_t>& b) { Put32(b, at(0xB020) + 6 + 10, 100000); }},
        {"a track of more keys than its chunk holds",
         [&](std::vector<std::uint8_t>& b) { Put32(b, at(0xB020) + 6 + 10, 40); }},
        {"a node that is its own parent",
         [&](std::vector<std::uint8_t>& b) {
             const std::size_t id = at(0xB030);
             const std::uint16_t own = static_cast<std::uint16_t>(b[id + 6] | b[id + 7] << 8);
             const std::size_t hdr = at(0xB010);
             const std::size_t name = std::strlen(reinterpret_cast<const char*>(&b[hdr + 6])) + 1;
             // The parent's number lies 4 bytes behind the end of the node's name. Writing the
             // node's own ID there closes a loop that a walk up the parents would not leave.
             Put16(b, hdr + 6 + name + 4, own);
         }},
        {"a node of ID 0 without its header (lib3ds then makes it its own parent)",
         [&](std::vector<std::uint8_t>& b) {
             const std::size_t kf = at(0xB000);
             std::uint32_t kfLength;
             std::memcpy(&kfLength, &b[kf + 2], 4);
             // Steps through the direct children of the chunk to find the node whose ID is 0,
             // since that node need not be the first.
             for (std::size_t c = kf + 6; c + 6 <= kf + kfLength;) {
                 std::uint32_t length;
                 std::memcpy(&length, &b[c + 2], 4);
                 // A length below 6 cannot be a whole chunk, and a length of 0 would keep the loop
                 // at the same place.
                 if (length < 6) break;
                 const std::ptrdiff_t id = FindChunk(b, 0xB030, c + 6, c + length);
                 if ((b[c] | b[c + 1] << 8) == 0xB002 && id >= 0 && b[id + 6] == 0 && b[id + 7] == 0) {
                     const std::ptrdiff_t hdr = FindChunk(b, 0xB010, c + 6, c + length);
                     ASSERT_GE(hdr, 0);
                     // Changing the kind hides the header without moving a byte, so the lengths
                     // around it still agree.
                     Put16(b, static_cast<std::size_t>(hdr), 0x3010); // a kind the walk leaves out
                     return;
                 }
                 c += length;
             }
             // Without such a node the row would test nothing, so it is reported here and not left
             // to the check that follows.
             ADD_FAILURE() << "no node of ID 0";
         }},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Case);
        std::vector<std::uint8_t> bytes = fixture;
        row.Damage(bytes);
        // Tests the check by itself first. The import of the same bytes comes below and must
        // report the damage in another way.
        EXPECT_THROW(Check3DS(bytes.data(), bytes.size()), E3DSDamaged);
        // The object keeps what it held; the failure is logged.
        TOwned<TMeshObject> object(TBaseObject::New<TMeshObject>(nullptr));
        meshtest::AddBox(object->Elements->AddMeshElement("Kept")->Mesh, {{0, 0, 0}, {1, 1, 1}});
        log.clear();
        // Here the failure does not reach the caller as an exception: it ends as a single log
        // line, and the element put there beforehand is neither removed nor joined by half of a
        // model.
        ASSERT_NO_THROW(Read(object.get(), bytes));
        ASSERT_EQ(object->Elements->Count, 1);
        EXPECT_EQ(object->Elements->Element(0)->Name, "Kept");
        ASSERT_EQ(log.size(), 1u);
        // A search backwards from position 0 can match only at the start, so this tests the
        // prefix.
        EXPECT_EQ(log[0].rfind("3DS import: ", 0), 0u) << log[0];
    }
    // The whole fixture passes, and its copy keeps the chunks the import uses.
    const TChecked3DS checked = Check3DS(fixture.data(), fixture.size());
    EXPECT_EQ(checked.MeshNames, (std::vector<std::string>{"Mirrored", "Panel"}));
    EXPECT_EQ(checked.MaterialNames, (std::vector<std::string>{"Blue", "Red"}));
}

} // namespace
