// The Wavefront OBJ importer: groups, faces of three and four corners, numbers counted from the end,
// the unit by size, the material question of many groups, and the errors with their lines (bad
// numbers, unknown keywords, corners naming what was not read).
#include "MeshTestSupport.h"
#include "render/FakeRender.h"

#include "foundation/UIText.h"
#include "platform/MessageBox.h"
#include "render/Materials.h"
#include "render/Registration.h"
#include "render/RenderServices.h"
#include "scene/ImportOBJ.h"
#include "scene/ObjectFiles.h"
#include "scene/Registration.h"
#include "scene/SceneServices.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace foundation;
using namespace scene;

class ImportOBJ : public ::testing::Test {
protected:
    render::fake::TFakeRenderSetup setup;
    TOwned<render::TMaterialList> materials{TBaseObject::New<render::TMaterialList>(nullptr)};

    void SetUp() override {
        render::RegisterRenderClasses();
        RegisterSceneClasses();
        ResetSceneServices();
        render::ProjectMaterials = materials.get();
    }
    void TearDown() override {
        render::ProjectMaterials = nullptr;
        ResetSceneServices();
    }
    static TOwned<TMeshObject> Read(const std::string& text, const std::string& path = "model.obj") {
        TOwned<TMeshObject> object(TBaseObject::New<TMeshObject>(nullptr));
        TMemoryStream stream;
        stream.Assign({text.begin(), text.end()});
        LoadMeshFromStream(object.get(), stream, 0, path);
        return object;
    }
    static std::vector<TVec3d> Vertices(TMeshObject* element) {
        std::vector<TVec3d> v;
        for (int i = 0; i < element->Mesh->Vertices->Count; ++i)
            v.push_back(Vec3sToVec3d(element->Mesh->Vertices->GetItem(i)));
        return v;
    }
};

const char* const ThreeVertices = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";

TEST_F(ImportOBJ, TheFaceAndGroupRules) {
    struct TRow {
        const char* Case;
        std::string Text;
        std::function<void(TMeshObject*)> Check;
    };
    const TRow rows[] = {
        {"faces before any group go to an element named after the file",
         std::string(ThreeVertices) + "f 1 2 3\n",
         [](TMeshObject* o) {
             ASSERT_EQ(o->Elements->Count, 1);
             EXPECT_EQ(o->Elements->Element(0)->Name, "model");
             EXPECT_EQ(o->Elements->Element(0)->Mesh->Vertices->Count, 3);
         }},
        {"so do those of an object line", std::string("o Thing\n") + ThreeVertices + "f 1 2 3\n",
         [](TMeshObject* o) {
             ASSERT_EQ(o->Elements->Count, 1);
             EXPECT_EQ(o->Elements->Element(0)->Mesh->Vertices->Count, 3);
         }},
        {"five corners add nothing, four add two triangles sharing the first and third",
         std::string(ThreeVertices) + "v 1 1 0\nv 2 2 0\ng A\nf 1 2 3 4 5\nf 1 2 4 3\n",
         [](TMeshObject* o) {
             ASSERT_EQ(o->Elements->Count, 1);
             const auto v = Vertices(o->Elements->Element(0));
             const std::vector<TVec3d> expected{{0, 0, 0}, {1, 0, 0}, {1, 1, 0},
                                                {0, 0, 0}, {1, 1, 0}, {0, 1, 0}};
             EXPECT_EQ(v.size(), expected.size());
             for (std::size_t i = 0; i < std::min(v.size(), expected.size()); ++i)
                 EXPECT_TRUE(Vec3dEquals(v[i], expected[i])) << i;
         }},
        {"-3 -2 -1 right after three vertices name those three",
         std::string(ThreeVertices) + "g A\nf -3 -2 -1\n",
         [](TMeshObject* o) {
             const auto v = Vertices(o->Elements->Element(0));
             ASSERT_EQ(v.size(), 3u);
             EXPECT_TRUE(Vec3dEquals(v[0], {0, 0, 0}));
             EXPECT_TRUE(Vec3dEquals(v[2], {0, 1, 0}));
         }},
        {"every g line makes an element, also for a name met before",
         std::string(ThreeVertices) + "g A\nf 1 2 3\ng A\nf 3 2 1\n",
         [](TMeshObject* o) {
             ASSERT_EQ(o->Elements->Count, 2);
             EXPECT_EQ(o->Elements->Element(1)->Name, "A");
         }},
        {"a largest extent of 250 is millimetres", "v 0 0 0\nv 250 0 0\nv 0 10 0\ng A\nf 1 2 3\n",
         [](TMeshObject* o) { EXPECT_NEAR(o->GetModelBounds(nullptr).max.x, 0.25, 1e-6); }},
        {"of 45 centimetres", "v 0 0 0\nv 45 0 0\nv 0 10 0\ng A\nf 1 2 3\n",
         [](TMeshObject* o) { EXPECT_NEAR(o->GetModelBounds(nullptr).max.x, 0.45, 1e-6); }},
        {"of 9.9 metres", "v 0 0 0\nv 9.9 0 0\nv 0 1 0\ng A\nf 1 2 3\n",
         [](TMeshObject* o) { EXPECT_NEAR(o->GetModelBounds(nullptr).max.x, 9.9, 1e-5); }},
        {"without texture coordinates they are generated; without normals each face gets its own",
         std::string(ThreeVertices) + "g A\nf 1 2 3\n",
         [](TMeshObject* o) {
             render::TMeshData* m = o->Elements->Element(0)->Mesh;
             EXPECT_EQ(m->TexCoords->Count, 3);
             ASSERT_EQ(m->Normals->Count, 3);
             for (int i = 0; i < 3; ++i)
                 EXPECT_TRUE(Vec3sEquals(m->Normals->GetItem(i), {0, 0, 1})) << i;
             EXPECT_EQ(m->Tangents->Count, 3);
         }},
        {"a face without texture coordinates among faces with them gets zeros, so the lists stay as long",
         std::string(ThreeVertices) + "vt 1 1\nvn 0 0 1\ng A\nf 1/1/1 2/1/1 3/1/1\nf 1 2 3\nf 3/1 2/1 1/1\n",
         [](TMeshObject* o) {
             render::TMeshData* m = o->Elements->Element(0)->Mesh;
             EXPECT_EQ(m->Vertices->Count, 9);
             EXPECT_EQ(m->TexCoords->Count, 9);
             EXPECT_EQ(m->Normals->Count, 9);
             EXPECT_TRUE(Vec3sEquals(m->TexCoords->GetItem(4), {0, 0, 0}));
             EXPECT_TRUE(Vec3sEquals(m->TexCoords->GetItem(6), {1, 1, 0}));
         }},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Case);
        TOwned<TMeshObject> object = Read(row.Text);
        row.Check(object.get());
    }
}

TEST_F(ImportOBJ, TheFixtureGivesTwoGroupsWithTheirMaterials) {
    TOwned<TMeshObject> object(TBaseObject::New<TMeshObject>(nullptr));
    object->LoadFromFile(meshtest::MeshData("small_bath_tub.obj").string(), 0);
    ASSERT_EQ(object->Elements->Count, 2);
    TMeshObject* tub = object->Elements->Element(0);
    TMeshObject* tap = object->Elements->Element(1);
    EXPECT_EQ(tub->Name, "Tub");
    EXPECT_EQ(tap->Name, "Tap");
    EXPECT_EQ(tub->Mesh->Vertices->Count, 6) << "the quad as two triangles";
    EXPECT_EQ(tub->Mesh->TexCoords->Count, 6);
    EXPECT_TRUE(Vec3sEquals(tub->Mesh->TexCoords->GetItem(2), {1, 1, 0}));
    EXPECT_EQ(tub->Mesh->Tangents->Count, 6);
    ASSERT_EQ(tap->Mesh->Vertices->Count, 3);
    EXPECT_TRUE(Vec3sEquals(tap->Mesh->Vertices->GetItem(1), {0.5f, 1, 0.5f}));
    EXPECT_TRUE(Vec3sEquals(tap->Mesh->Normals->GetItem(0), {0, 0, -1}));
    for (TMeshObject* e : {tub, tap}) {
        ASSERT_NE(e->LinkedMaterial(), nullptr) << e->Name;
        EXPECT_EQ(e->LinkedMaterial()->Name, e->Name);
    }
    // A second import reuses the group's materials.
    const int count = materials->Count;
    TOwned<TMeshObject> again(TBaseObject::New<TMeshObject>(nullptr));
    again->LoadFromFile(meshtest::MeshData("small_bath_tub.obj").string(), 0);
    EXPECT_EQ(materials->Count, count);
}

TEST_F(ImportOBJ, ErrorsNameTheirLine) {
    struct TRow {
        const char* Case;
        std::string Text;
        int Line;
        std::string Message;
    };
    const std::string three = ThreeVertices;
    const TRow rows[] = {
        {"a bad number", "v 0 0 0\nv 1 x 1\n", 2, "'x' is not a valid floating-point constant."},
        {"an unknown keyword after a blank line", "v 0 0 0\n\nfoo 1\n", 3, "Unsupported Command 'FOO'"},
        {"CR LF line ends", "v 0 0 0\r\nv 1 0 0\r\nbar\r\n", 3, "Unsupported Command 'BAR'"},
        {"a line joined to the next by a backslash counts both", "v 0 \\\n0 0\nv 1 y 1\n", 3,
         "'y' is not a valid floating-point constant."},
        {"a vertex number beyond those read", three + "f 1 2 4\n", 4,
         "The vertex number 4 lies outside the 3 read before."},
        {"a vertex number before those read", three + "f -4 -2 -1\n", 4,
         "The vertex number -4 lies outside the 3 read before."},
        {"a corner without a vertex", three + "f 1 2 0\n", 4, "The face corner '0' names no vertex."},
        {"a texture coordinate number beyond those read", three + "vt 0 0\nf 1/1 2/2 3/1\n", 5,
         "The texture coordinate number 2 lies outside the 1 read before."},
        {"a normal number beyond those read", three + "f 1//1 2//1 3//1\n", 4,
         "The normal number 1 lies outside the 0 read before."},
        {"corners that disagree on texture coordinates", three + "vt 0 0\nf 1/1 2/1 3\n", 5,
         "The corners of the face do not all have texture coordinates and normals alike."},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Case);
        try {
            Read(row.Text);
            ADD_FAILURE() << "read without an error";
        } catch (const EGLOBJFileError& e) {
            EXPECT_EQ(e.Line, row.Line);
            EXPECT_EQ(e.Text, row.Message);
        }
    }
    // What was read before the error stays in the object.
    TOwned<TMeshObject> object(TBaseObject::New<TMeshObject>(nullptr));
    TMemoryStream stream;
    const std::string text = three + "g A\nf 1 2 3\nbad\n";
    stream.Assign({text.begin(), text.end()});
    EXPECT_THROW(LoadMeshFromStream(object.get(), stream, 0, "x.obj"), EGLOBJFileError);
    ASSERT_EQ(object->Elements->Count, 1);
    EXPECT_EQ(object->Elements->Element(0)->Mesh->Vertices->Count, 3);
}

TEST_F(ImportOBJ, MoreThanTwentyGroupsAskWhetherAllTakeOneMaterial) {
    std::string text = ThreeVertices;
    for (int i = 0; i < 21; ++i)
        text += "g G" + std::to_string(i) + "\nf 1 2 3\n";
    struct TRow {
        const char* Case;
        int Answer;
        bool Quiet;
        bool Asked;
        bool OwnMaterials;
    };
    const TRow rows[] = {
        {"Yes: one material for all", 6, false, true, false},
        {"No: a material each", 7, false, true, true},
        {"a quiet load asks nothing", 6, true, false, true},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Case);
        materials->Clear();
        platform::TScriptedAnswerer answers{row.Answer};
        platform::ScopedMessageBoxAnswerer answering(answers);
        TOwned<TMeshObject> object(TBaseObject::New<TMeshObject>(nullptr));
        object->QuietLoad = row.Quiet ? 1 : 0;
        TMemoryStream stream;
        stream.Assign({text.begin(), text.end()});
        LoadMeshFromStream(object.get(), stream, 0, "/models/many_parts.obj");
        ASSERT_EQ(object->Elements->Count, 21);
        const auto questions = answers.Questions();
        ASSERT_EQ(questions.size(), row.Asked ? 1u : 0u);
        if (row.Asked) {
            EXPECT_EQ(questions[0].caption, "Внимание!");
            EXPECT_EQ(
                questions[0].text,
                "Объект many_parts.obj содержит 21 элементов, назначить один материал на все элементы?");
            EXPECT_EQ(questions[0].flags, 4u);
        }
        EXPECT_EQ(materials->Count, row.OwnMaterials ? 21 : 0);
        EXPECT_EQ(object->Elements->Element(20)->MaterialLink->MaterialName,
                  row.OwnMaterials ? "G20" : "default");
    }
}

} // namespace
