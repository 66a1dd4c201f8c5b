// Mesh objects on the recording back end: model files chosen by their first bytes, object files
// written and read back (the element tree, the materials and textures reused by name, damaged
// files refused), re-basing, mirroring, the sphere, the footprint, the distance labels and the
// snap points of a selected object, the save dialog's question, the preview of a 3DS model and
// the update of an object folder.
#include "MeshTestSupport.h"
#include "SceneTestSupport.h"
#include "foundation/TempFolder.h"
#include "render/FakeRender.h"

#include "foundation/ClassRegistry.h"
#include "foundation/ClusterFormat.h"
#include "foundation/Clusters.h"
#include "foundation/Exceptions.h"
#include "foundation/LogSink.h"
#include "foundation/UIText.h"
#include "platform/MessageBox.h"
#include "render/Materials.h"
#include "render/Registration.h"
#include "render/RenderPass.h"
#include "render/RenderServices.h"
#include "scene/ObjectFiles.h"
#include "scene/Registration.h"
#include "scene/SceneServices.h"
#include "scene/SnapCandidates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>

namespace {

using namespace foundation;
using namespace scene;
using meshtest::MeshData;

std::vector<std::string>* logLines = nullptr;

class MeshObjects : public ::testing::Test {
protected:
    render::fake::TFakeRenderSetup setup;
    TempFolder temp;
    TOwned<render::TMaterialList> materials{TBaseObject::New<render::TMaterialList>(nullptr)};
    std::vector<std::string> log;

    void SetUp() override {
        render::RegisterRenderClasses();
        RegisterSceneClasses();
        ResetSceneServices();
        render::ProjectMaterials = materials.get();
        logLines = &log;
        SetFoundationLogRoutine([](int, const std::string& text, bool) { logLines->push_back(text); });
    }
    void TearDown() override {
        SetFoundationLogRoutine(nullptr);
        logLines = nullptr;
        render::ProjectMaterials = nullptr;
        ResetSceneServices();
    }
    static TOwned<TMeshObject> Make() { return TOwned<TMeshObject>(TBaseObject::New<TMeshObject>(nullptr)); }
    static std::set<std::string> ElementNames(TMeshObject* object) {
        std::set<std::string> names;
        for (int i = 0; i < object->Elements->Count; ++i)
            names.insert(object->Elements->Element(i)->Name);
        return names;
    }
    static void Load(TMeshObject* object, const std::vector<std::uint8_t>& bytes, const std::string& path,
                     std::uint32_t flags = 0) {
        TMemoryStream stream;
        stream.Assign(bytes);
        LoadMeshFromStream(object, stream, flags, path);
    }
    static std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }
    // An object of one element holding a box.
    static TOwned<TMeshObject> BoxObject(const TBox3d& box) {
        TOwned<TMeshObject> object = Make();
        meshtest::AddBox(object->Elements->AddMeshElement("Box")->Mesh, box);
        object->GeometryChanged();
        return object;
    }
};

TEST_F(MeshObjects, ModelFilesAreChosenByTheirFirstBytes) {
    const auto threeDS = meshtest::ReadBytes(MeshData("panel_and_mirror.3ds"));
    const auto objectFile = meshtest::ReadBytes(MeshData("chair_pair.qo3"));
    const auto obj = meshtest::ReadBytes(MeshData("small_bath_tub.obj"));
    ASSERT_FALSE(threeDS.empty());
    ASSERT_FALSE(objectFile.empty());
    struct TRow {
        const char* Case;
        std::vector<std::uint8_t> Bytes;
        std::string Path;
        std::set<std::string> Elements;
        std::string Error;
    };
    const TRow rows[] = {
        {"\"MM\" is 3DS whatever the extension", threeDS, "panel.obj", {"Panel", "Mirrored"}, ""},
        {"\"qp3\" is an object file whatever the extension", objectFile, "chair.txt", {"Seat", "Leg"}, ""},
        {"other bytes are OBJ with the extension in upper case", obj, "tub.OBJ", {"Tub", "Tap"}, ""},
        {"and in any letter case", obj, "tub.oBj", {"Tub", "Tap"}, ""},
        {"and nothing else", obj, "tub.txt", {}, "unknown fileformat"},
        {"three bytes are too few", Bytes("qp3"), "x.qo3", {}, "corrupt fileformat"},
        {"three bytes of an OBJ file too", Bytes("v 1"), "x.obj", {}, "corrupt fileformat"},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Case);
        TOwned<TMeshObject> object = Make();
        if (row.Error.empty()) {
            Load(object.get(), row.Bytes, row.Path);
            EXPECT_EQ(ElementNames(object.get()), row.Elements);
        } else {
            try {
                Load(object.get(), row.Bytes, row.Path);
                ADD_FAILURE() << "no error";
            } catch (const Exception& e) {
                EXPECT_EQ(std::string(e.what()), row.Error);
            }
        }
    }
}

TEST_F(MeshObjects, AnOBJNameWithUnderscoresBecomesTheCaptionInBothLanguagesUnlessSet) {
    const std::string path = (temp.path / "small_bath_tub.obj").string();
    std::filesystem::copy_file(MeshData("small_bath_tub.obj"), path);
    TOwned<TMeshObject> plain = Make();
    plain->LoadFromFile(path, 0);
    EXPECT_EQ(plain->Name, "small_bath_tub.obj");
    EXPECT_EQ(plain->ItemInfo->GetCaptionIn(0), "small bath tub");
    EXPECT_EQ(plain->ItemInfo->GetCaptionIn(1), "small bath tub");
    TOwned<TMeshObject> named = Make();
    named->ItemInfo->SetCaption(1, "Bath");
    named->LoadFromFile(path, 0);
    EXPECT_EQ(named->ItemInfo->GetCaptionIn(0), "small bath tub");
    EXPECT_EQ(named->ItemInfo->GetCaptionIn(1), "Bath");
}

TEST_F(MeshObjects, AnObjectFileRoundTripKeepsTheTreeAndReusesMaterialsAndTexturesByName) {
    // The project has a "Wood" of its own and a texture "wood.bmp": both stay as they are.
    render::TColorMaterial* ownWood = materials->AddColorMaterial("Wood");
    ownWood->DeviceMaterial.Diffuse = {0, 1, 0, 1};
    render::TTexture* ownPicture = render::TextureResources->CreateTexture("wood.bmp");
    const int materialCount = materials->Count;
    const int textureCount = render::TextureResources->Count;
    TOwned<TMeshObject> chair = Make();
    chair->LoadFromFile(MeshData("chair_pair.qo3").string(), 0);
    ASSERT_EQ(chair->Elements->Count, 2);
    TMeshObject* seat = chair->Elements->Element(0);
    TMeshObject* leg = chair->Elements->Element(1);
    EXPECT_EQ(seat->Name, "Seat");
    EXPECT_EQ(leg->Name, "Leg");
    EXPECT_EQ(seat->LinkedMaterial(), ownWood);
    EXPECT_EQ(ownWood->DeviceMaterial.Diffuse.y, 1.0f);
    ASSERT_NE(materials->FindByName("Steel"), nullptr);
    EXPECT_EQ(leg->LinkedMaterial(), materials->FindByName("Steel"));
    EXPECT_EQ(materials->Count, materialCount + 1);
    EXPECT_EQ(render::TextureResources->FindTexture("wood.bmp"), ownPicture);
    EXPECT_EQ(render::TextureResources->Count, textureCount);
    EXPECT_EQ(chair->ItemInfo->GetCaptionIn(1), "Chair");
    const TBox3d bounds = chair->GetModelBounds(nullptr);
    EXPECT_NEAR(bounds.min.y, 0, 1e-6);
    EXPECT_NEAR(bounds.max.y, 0.45, 1e-6);

    // Read into a project that has neither material, saved and read back: both come from the
    // file, the texture with its picture.
    auto forget = [&] {
        chair.reset();
        materials->Clear();
        FreeObject(render::TextureResources->FindTexture("wood.bmp"));
    };
    forget();
    chair = Make();
    chair->LoadFromFile(MeshData("chair_pair.qo3").string(), 0);
    const std::string copy = (temp.path / "copy.3ds").string();
    chair->Save(copy, 0);
    const std::string written = (temp.path / "copy.qo3").string();
    ASSERT_TRUE(std::filesystem::exists(written));
    const std::size_t triangles = meshtest::BatchTriangles(chair.get()).size();
    forget();
    TOwned<TMeshObject> again = Make();
    again->LoadFromFile(written, 0);
    ASSERT_EQ(again->Elements->Count, 2);
    EXPECT_EQ(again->Elements->Element(0)->Name, "Seat");
    EXPECT_EQ(again->Elements->Element(1)->Name, "Leg");
    render::TMaterial* wood = materials->FindByName("Wood");
    ASSERT_NE(wood, nullptr);
    EXPECT_NEAR(static_cast<render::TColorMaterial*>(wood)->DeviceMaterial.Diffuse.x, 0.9f, 1e-6);
    auto* picture = dynamic_cast<render::T2DTexture*>(wood->Textures->GetTexture("baseMap"));
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->Name, "wood.bmp");
    EXPECT_GT(picture->GetImageStream()->Size(), 0);
    EXPECT_EQ(meshtest::BatchTriangles(again.get()).size(), triangles);
    EXPECT_TRUE(Box3dEquals(again->GetModelBounds(nullptr), bounds));

    // The second part is the item info alone, stored.
    TMemoryStream stream;
    stream.Assign(meshtest::ReadBytes(written));
    TOwned<TMeshObject> skipped = Make();
    ASSERT_EQ(LoadClusterFile(stream, TOwned<TQO3Writer>(TBaseObject::New<TQO3Writer>(skipped.get())).get(),
                              0, ctMeshObject),
              clrOK);
    TOwned<TMeshInfo> info(TBaseObject::New<TMeshInfo>(nullptr));
    ASSERT_EQ(LoadClusterFile(stream, info.get(), 0, ctMeshInfo), clrOK);
    EXPECT_EQ(info->GetCaptionIn(1), "Chair");
}

// Writes the groups given, nested one in the other, each chain after the other.
class TForgedFile : public TBaseObject, public IClusteredIO {
public:
    std::vector<std::vector<std::pair<std::uint32_t, std::string>>> Chains;
    void Write(TClusterWriteContext& context) override {
        for (const auto& chain : Chains) {
            for (const auto& [role, cls] : chain)
                context.Writer->BeginObject(role, cls, "Forged", 0);
            for (std::size_t i = 0; i < chain.size(); ++i)
                context.Writer->EndObject();
        }
    }
    int ReadRecord(TClusterReadContext&) override { return rrNotMine; }
    TChildAnswer CreateChild(TClusterReadContext&, std::uint32_t, const std::string&, const std::string&,
                             std::uint32_t) override {
        return nullptr;
    }
};

TEST_F(MeshObjects, DamagedObjectFilesAreRefusedAndLeaveNothingBehind) {
    const std::pair<std::uint32_t, std::string> material{render::roleWrittenMaterial, "TColorMaterial"};
    const std::pair<std::uint32_t, std::string> materialsGroup{roleQO3Materials, "TMaterialsWriter"};
    const std::pair<std::uint32_t, std::string> mesh{roleQO3Mesh, "TMeshObject"};
    const std::pair<std::uint32_t, std::string> elements{roleMeshElements, "TMeshElements"};
    using TChains = std::vector<std::vector<std::pair<std::uint32_t, std::string>>>;
    struct TRow {
        const char* Case;
        TChains Chains;
    };
    const TRow rows[] = {
        {"an element that is no mesh object",
         {{materialsGroup, material}, {mesh, elements, {roleChildItem, "TCube"}}}},
        {"an element of a class nobody knows", {{mesh, elements, {roleChildItem, "TNoSuchMesh"}}}},
        {"a material that is no material",
         {{materialsGroup, material}, {materialsGroup, {render::roleWrittenMaterial, "TCube"}}}},
        {"a mesh object of another class", {{materialsGroup, material}, {{roleQO3Mesh, "TCube"}}}},
    };
    const int before = materials->Count;
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Case);
        TOwned<TForgedFile> forged(TBaseObject::New<TForgedFile>(nullptr));
        forged->Chains = row.Chains;
        TMemoryStream stream;
        SaveClusterFile(stream, forged.get(), 0, ctMeshObject, 0, true);
        TOwned<TMeshObject> object = BoxObject({{0, 0, 0}, {1, 1, 1}});
        try {
            Load(object.get(), stream.Bytes(), "forged.qo3");
            ADD_FAILURE() << "read as whole";
        } catch (const Exception& e) {
            EXPECT_EQ(std::string(e.what()), "corrupt fileformat");
        }
        EXPECT_EQ(object->Elements->Count, 0) << "the object is left empty";
        EXPECT_EQ(materials->Count, before) << "the material read before the damage is taken out again";
    }
    // Cut short.
    auto bytes = meshtest::ReadBytes(MeshData("chair_pair.qo3"));
    bytes.resize(bytes.size() / 3);
    TOwned<TMeshObject> object = Make();
    EXPECT_THROW(Load(object.get(), bytes, "cut.qo3"), Exception);
}

TEST_F(MeshObjects, SetModelOriginPutsTheOriginAtTheMiddleOfXTheBottomOfYAndTheBackOfZ) {
    TOwned<TMeshObject> object = BoxObject({{-1, 2, 5}, {1, 4, 7}});
    // The element stands one metre along x inside the object, and the object is scaled by 2.
    object->Elements->Element(0)->SetLocalMatrix(Mat4dMakeTranslation({1, 0, 0}));
    object->SetScaleMatrix(Mat4dMakeUniformScale(2));
    object->SetModelOrigin(0, -1, -1);
    EXPECT_EQ(object->ScaleMatrix, nullptr) << "the scale went into the geometry";
    EXPECT_TRUE(Mat4dIsIdentity(object->Elements->Element(0)->Local)) << "so did the element's placement";
    const TBox3d b = object->GetModelBounds(nullptr);
    EXPECT_NEAR(b.min.x, -2, 1e-5);
    EXPECT_NEAR(b.max.x, 2, 1e-5);
    EXPECT_NEAR(b.min.y, 0, 1e-5);
    EXPECT_NEAR(b.max.y, 4, 1e-5);
    EXPECT_NEAR(b.min.z, 0, 1e-5);
    EXPECT_NEAR(b.max.z, 4, 1e-5);
}

TEST_F(MeshObjects, MirroringKeepsTheTrianglesFrontFacing) {
    // A wedge, not symmetric in x: its sloped face looks towards +x.
    TOwned<TMeshObject> object = Make();
    render::TMeshData* mesh = object->Elements->AddMeshElement("Wedge")->Mesh;
    const TVec3d p[6] = {{0, 0, 0}, {2, 0, 0}, {0, 1, 0}, {0, 0, 1}, {2, 0, 1}, {0, 1, 1}};
    const int triangles[8][3] = {{0, 2, 1}, {3, 4, 5}, {0, 1, 4}, {0, 4, 3},
                                 {0, 3, 5}, {0, 5, 2}, {1, 2, 5}, {1, 5, 4}};
    for (const auto& t : triangles) {
        const TVec3d n = Vec3dNormalize(Vec3dCross(Vec3dSub(p[t[1]], p[t[0]]), Vec3dSub(p[t[2]], p[t[0]])));
        for (int k : t) {
            mesh->EditVertices()->Add(Vec3dToVec3s(p[k]));
            mesh->EditNormals()->Add(Vec3dToVec3s(n));
        }
    }
    object->GeometryChanged();
    object->Selected = 1;
    auto outward = [&](const char* when) {
        SCOPED_TRACE(when);
        const TVec3d centre{1, 1.0 / 3, 0.5};
        for (const meshtest::TTriangle& t : meshtest::BatchTriangles(object.get())) {
            const TVec3d middle = Vec3dScale(Vec3dAdd(Vec3dAdd(t.P[0], t.P[1]), t.P[2]), 1.0 / 3);
            EXPECT_GT(Vec3dDot(t.Geometric(), Vec3dSub(middle, centre)), 0);
            EXPECT_GT(Vec3dDot(t.Geometric(), t.N[0]), 0);
        }
    };
    outward("before");
    object->ExecuteCommand(cmMirrorMesh, nullptr);
    outward("mirrored");
    // The right angle moved from x = 0 to x = 2.
    bool found = false;
    for (const meshtest::TTriangle& t : meshtest::BatchTriangles(object.get()))
        for (const TVec3d& v : t.P)
            found = found || Vec3dSameWithin(v, {2, 1, 0}, 1e-6);
    EXPECT_TRUE(found);
}

TEST_F(MeshObjects, ASphereOfTwoSegmentsAndOneRingIsBuiltWithThreeSegmentsAndTwoRings) {
    TOwned<TSphere> sphere(TBaseObject::New<TSphere>(nullptr));
    sphere->Segments = 2;
    sphere->Rings = 1;
    sphere->SetRadius(0.5);
    sphere->BuildMesh();
    ASSERT_NE(sphere->Mesh, nullptr);
    EXPECT_EQ(sphere->Mesh->Vertices->Count, 3 * 6 * 2);
    for (int i = 0; i < sphere->Mesh->Vertices->Count; ++i)
        EXPECT_NEAR(Vec3dLength(Vec3sToVec3d(sphere->Mesh->Vertices->GetItem(i))), 0.5, 1e-6);
}

// A selected mesh object standing on a 2 m wide wall (x from -1 to 1), drawn through the recording
// overlay.
class SelectedMesh : public MeshObjects {
protected:
    TOwned<TBaseSceneObject> root{TBaseObject::New<TBaseSceneObject>(nullptr)};
    TCube* wall = nullptr;
    TMeshObject* object = nullptr;
    meshtest::TRecording2DRender* overlay = nullptr;

    void SetUp() override {
        MeshObjects::SetUp();
        wall = root->Children()->AddNew<TCube>();
        wall->SetEdge(0, 2);
        wall->SetEdge(1, 2);
        wall->SetEdge(2, 0.0);
        object = wall->Children()->AddNew<TMeshObject>();
        meshtest::AddBox(object->Elements->AddMeshElement("Box")->Mesh, {{0.2, 0, 0}, {0.5, 0.3, 0.2}});
        object->GeometryChanged();
        object->Selected = 1;
        // The eye in front of the wall.
        setup.Context->SetCameraMatrix(Mat4dMakeTranslation({0, 0, 5}));
        overlay = new meshtest::TRecording2DRender(setup.Context);
        delete setup.Context->OverlayRender;
        setup.Context->OverlayRender = overlay;
    }
    void Draw() {
        render::TRenderPass pass;
        pass.Context = setup.Context;
        object->Render(pass);
    }
};

TEST_F(SelectedMesh, AFootprintIsDrawnOnlyWhenTheObjectStandsOffItsSurface) {
    struct TRow {
        double Z;
        bool Footprint;
    };
    for (const TRow row : {TRow{0, false}, TRow{0.000001, false}, TRow{0.05, true}}) {
        SCOPED_TRACE(row.Z);
        object->Position->SetPoint({0, 0, row.Z});
        overlay->Polygons.clear();
        overlay->PolygonColours.clear();
        Draw();
        ASSERT_EQ(overlay->Polygons.size(), row.Footprint ? 1u : 0u);
        if (!row.Footprint) continue;
        EXPECT_EQ(overlay->PolygonColours[0], FootprintColour);
        const std::vector<TVec3d>& rect = overlay->Polygons[0];
        ASSERT_EQ(rect.size(), 4u);
        EXPECT_NEAR(rect[0].x, 0.2, 1e-6);
        EXPECT_NEAR(rect[2].x, 0.5, 1e-6);
        EXPECT_NEAR(rect[2].y, 0.3, 1e-6);
        for (const TVec3d& v : rect)
            EXPECT_EQ(v.z, 0);
    }
}

TEST_F(SelectedMesh, TheDistanceLabelsNameTheGapsToTheWallsSidesInMillimetres) {
    Draw();
    ASSERT_EQ(overlay->Dimensions.size(), 2u);
    EXPECT_EQ(overlay->Dimensions[0].Text, "1200 mm");
    EXPECT_EQ(overlay->Dimensions[1].Text, "500 mm");
    EXPECT_NEAR(overlay->Dimensions[0].A.x, 0.2, 1e-6);
    EXPECT_NEAR(overlay->Dimensions[0].B.x, -1, 1e-6);
    EXPECT_NEAR(overlay->Dimensions[0].A.y, 0.3, 1e-6);
    // A module that edits no objects shows none.
    scenetest::TTestModule module;
    module.Edits = false;
    overlay->Dimensions.clear();
    Draw();
    EXPECT_TRUE(overlay->Dimensions.empty());
}

TEST_F(SelectedMesh, ASelectedObjectOffersTheNinePointsOfItsFootprint) {
    wall->Position->SetPoint({10, 0, 0});
    TSnapInfoList list(setup.Context, IdentityMat4d, IdentityMat4d, 10, 0xFFFF, {0, 0, 0});
    std::vector<TVec3d> points;
    struct TRecorder {
        std::vector<TVec3d>* Points;
        static bool Callback(void* self, TObject*, std::uint8_t kind, const TVec3d& p) {
            if (kind == snapFootprintPoint) static_cast<TRecorder*>(self)->Points->push_back(p);
            return true;
        }
    } recorder{&points};
    object->EnumSnapPoints(&list, &TRecorder::Callback, &recorder);
    ASSERT_EQ(points.size(), 9u);
    int k = 0;
    for (double x : {0.2, 0.35, 0.5})
        for (double y : {0.0, 0.15, 0.3}) {
            const TVec3d& p = points[static_cast<std::size_t>(k)];
            EXPECT_TRUE(Vec3dSameWithin(p, {x + 10, y, 0}, 1e-6))
                << k << ": " << p.x << " " << p.y << " " << p.z;
            ++k;
        }
    object->Selected = 0;
    points.clear();
    object->EnumSnapPoints(&list, &TRecorder::Callback, &recorder);
    EXPECT_TRUE(points.empty());
}

TEST_F(SelectedMesh, CheckHiddenListsTheObjectsWhoseWallFacesTheViewpoint) {
    struct TRow {
        const char* Case;
        TVec3d ViewPoint;
        bool HideBehindWalls;
        bool Listed;
    };
    const TRow rows[] = {
        {"in front of the wall", {0, 0, 5}, true, true},
        {"behind the wall", {0, 0, -5}, true, false},
        {"behind, with the switch off", {0, 0, -5}, false, true},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Case);
        render::HideBehindWalls = row.HideBehindWalls;
        TCheckHiddenParams params;
        params.ViewPoint = row.ViewPoint;
        object->ExecuteCommand(cmCheckHidden, &params);
        EXPECT_EQ(std::count(params.IDs.begin(), params.IDs.end(), object->ID), row.Listed ? 1 : 0);
    }
    render::HideBehindWalls = true;
}

// The scripted save dialog: the request it was given and the path it answers.
struct TDialogScript {
    static inline std::vector<TSaveDialogRequest> Requests;
    static inline std::string Answer;
    static bool Run(const TSaveDialogRequest& request, std::string& path) {
        Requests.push_back(request);
        path = Answer;
        return !Answer.empty();
    }
};

TEST_F(MeshObjects, TheSaveDialogsAnswerDecidesWhetherTheObjectCutsTiles) {
    SetSaveDialogRoutine(&TDialogScript::Run);
    SetObjectFolderSource([] { return std::string("/objects/"); });
    for (const int answer : {6, 7}) {
        SCOPED_TRACE(answer);
        platform::TScriptedAnswerer answers{answer};
        platform::ScopedMessageBoxAnswerer answering(answers);
        TDialogScript::Requests.clear();
        TDialogScript::Answer = (temp.path / ("saved" + std::to_string(answer) + ".qo3")).string();
        TOwned<TMeshObject> object = BoxObject({{-1, 2, 5}, {1, 4, 7}});
        object->SetName("basin.obj");
        object->CutsTiles = answer == 6 ? 0 : 1;
        object->Selected = 1;
        object->ExecuteCommand(cmSaveMeshObject, nullptr);
        ASSERT_EQ(TDialogScript::Requests.size(), 1u);
        const TSaveDialogRequest& r = TDialogScript::Requests[0];
        EXPECT_EQ(r.Filter, std::string(UIText(uitext::MeshObjectsQo3Qo3)));
        EXPECT_EQ(r.FileName, "basin");
        EXPECT_EQ(r.DefaultExtension, "qo3");
        EXPECT_EQ(r.InitialFolder, "/objects/");
        EXPECT_EQ(r.Title, std::string(UIText(uitext::SavingMeshObject)));
        const auto questions = answers.Questions();
        ASSERT_EQ(questions.size(), 1u);
        EXPECT_EQ(questions[0].text, "basin.obj загораживает плитку ?");
        EXPECT_EQ(questions[0].flags, 36u);
        EXPECT_EQ(object->CutsTiles, answer == 6 ? 1 : 0);
        EXPECT_TRUE(std::filesystem::exists(TDialogScript::Answer));
        const TBox3d b = object->GetModelBounds(nullptr);
        EXPECT_NEAR(b.min.y, 0, 1e-6) << "re-based before the save";
        EXPECT_NEAR(b.min.z, 0, 1e-6);
    }
    // Cancelled: nothing is asked or written.
    platform::TScriptedAnswerer answers;
    platform::ScopedMessageBoxAnswerer answering(answers);
    TDialogScript::Answer.clear();
    TOwned<TMeshObject> object = BoxObject({{0, 0, 0}, {1, 1, 1}});
    object->Selected = 1;
    object->ExecuteCommand(cmSaveMeshObject, nullptr);
    EXPECT_TRUE(answers.Questions().empty());
}

TEST_F(MeshObjects, OnlyObjectFilesAreWritten) {
    struct TRow {
        int Format;
        bool Written;
    };
    for (const TRow row : {TRow{0, true}, TRow{1, true}, TRow{2, false}, TRow{3, false}}) {
        SCOPED_TRACE(row.Format);
        const std::filesystem::path path = temp.path / ("f" + std::to_string(row.Format) + ".3ds");
        TOwned<TMeshObject> object = BoxObject({{0, 0, 0}, {1, 1, 1}});
        if (row.Written) {
            object->Save(path.string(), row.Format);
            EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(path).replace_extension(".qo3")));
        } else {
            try {
                object->Save(path.string(), row.Format);
                ADD_FAILURE() << "saved";
            } catch (const Exception& e) {
                EXPECT_EQ(std::string(e.what()), "Couldn't save mesh object. Unknown file format");
            }
        }
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}

TEST_F(MeshObjects, A3DSModelTakesThePictureBesideItOrWritesOneThereWhenItCan) {
    render::TItemInfoCompletion completion;
    completion.FillPreviewJpeg = [](render::TItemInfo2* item) {
        render::TPreviewImage image;
        try {
            item->RenderPreview(image);
            item->PreviewStream().Assign({'J', 'P', 'G', static_cast<std::uint8_t>(image.Width)});
        } catch (const std::exception&) {
            item->RenderFailed = true;
        }
    };
    render::CompleteItemInfos(completion);
    struct TRow {
        const char* Case;
        bool Renderer;
        bool PictureBeside;
        bool PictureIsAFolder;
        std::string Preview;
        bool Logged;
    };
    const TRow rows[] = {
        {"a picture beside the model", true, true, false, "beside", false},
        {"none, and a renderer: rendered and written", true, false, false, "JPG ", false},
        {"none, and no renderer: nothing", false, false, false, "", false},
        {"the picture's place taken by a folder: the load goes on, the failure is logged", true, false, true,
         "JPG ", true},
    };
    int n = 0;
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Case);
        log.clear();
        const std::filesystem::path model = temp.path / ("model" + std::to_string(n++) + ".3ds");
        std::filesystem::copy_file(MeshData("panel_and_mirror.3ds"), model);
        const std::filesystem::path picture = std::filesystem::path(model).replace_extension(".jpg");
        if (row.PictureBeside) meshtest::WriteText(picture, "beside");
        if (row.PictureIsAFolder) std::filesystem::create_directory(picture);
        const TMeshPreviewRenderer renderer = [](TMeshObject*, render::TPreviewImage& image) {
            image.Reset(32, 32);
        };
        SetMeshPreviewRenderer(row.Renderer ? renderer : nullptr);
        TOwned<TMeshObject> object = Make();
        ASSERT_NO_THROW(object->LoadFromFile(model.string(), 0));
        EXPECT_EQ(object->Elements->Count, 2);
        std::string preview;
        if (object->ItemInfo->PreviewJpeg)
            for (std::uint8_t b : object->ItemInfo->PreviewJpeg->Bytes())
                preview += static_cast<char>(b);
        EXPECT_EQ(preview, row.Preview);
        if (!row.PictureBeside && !row.PictureIsAFolder) {
            EXPECT_EQ(std::filesystem::exists(picture), row.Renderer) << "written beside the model";
        }
        const bool logged = std::any_of(log.begin(), log.end(), [](const std::string& line) {
            return line.find(".jpg") != std::string::npos;
        });
        EXPECT_EQ(logged, row.Logged);
    }
    SetMeshPreviewRenderer(nullptr);
    render::CompleteItemInfos({});
}

TEST_F(MeshObjects, UpdateObjectFolderRewritesItsFilesAndFollowsNoLink) {
    namespace fs = std::filesystem;
    const fs::path folder = temp.path / "objects";
    const fs::path outside = temp.path / "outside";
    fs::create_directories(folder / "sub");
    fs::create_directories(outside);
    for (const fs::path& p : {folder / "a.qo3", folder / "sub" / "b.qo3", outside / "c.qo3"})
        fs::copy_file(MeshData("chair_pair.qo3"), p);
    fs::create_symlink(outside / "c.qo3", folder / "link.qo3");
    fs::create_directory_symlink(outside, folder / "linked");
    const auto original = meshtest::ReadBytes(MeshData("chair_pair.qo3"));
    auto seatMaterial = [&](const fs::path& p) {
        TOwned<TMeshObject> o = Make();
        o->LoadFromFile(p.string(), lfSkipTextures | lfSkipMaterials);
        return o->Elements->Count ? o->Elements->Element(0)->MaterialLink->MaterialName : std::string();
    };

    UpdateObjectFolder(folder.string(), false, materials.get(), {"Wood->Oak"}, 0);
    EXPECT_EQ(seatMaterial(folder / "a.qo3"), "Oak");
    TOwned<TMeshObject> a = Make();
    a->LoadFromFile((folder / "a.qo3").string(), lfSkipTextures | lfSkipMaterials);
    const TBox3d b = a->GetModelBounds(nullptr);
    EXPECT_NEAR(b.min.x, -b.max.x, 1e-6) << "re-based at the middle of x";
    EXPECT_NEAR(b.min.y, 0, 1e-6);
    EXPECT_NEAR(b.min.z, 0, 1e-6);
    EXPECT_EQ(meshtest::ReadBytes(folder / "sub" / "b.qo3"), original) << "not recursive";
    EXPECT_EQ(meshtest::ReadBytes(outside / "c.qo3"), original) << "a link is not followed";

    UpdateObjectFolder(folder.string(), true, materials.get(), {"Wood->Oak"}, 0);
    EXPECT_EQ(seatMaterial(folder / "sub" / "b.qo3"), "Oak");
    EXPECT_EQ(meshtest::ReadBytes(outside / "c.qo3"), original) << "nor a linked folder";
    std::set<std::string> entries;
    for (const auto& e : fs::directory_iterator(folder))
        entries.insert(e.path().filename().string());
    EXPECT_EQ(entries, (std::set<std::string>{"a.qo3", "link.qo3", "linked", "sub"}))
        << "no temporary file left";
}

} // namespace
