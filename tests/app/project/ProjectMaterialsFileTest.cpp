// The textures and materials a project file carries: a scene whose objects use materials of the
// project (one with a texture) saved to a real file on disk and opened in a fresh project (a new
// render engine, so that no texture of the first is left). Names that exist are kept as they are;
// unnamed, unknown and foreign groups are passed over without stopping the open; a file rejected
// after its materials were read leaves the project's materials as they were.
#include "RealProjectFixture.h"

#include "app/project/Project.h"
#include "app/project/Projects.h"
#include "foundation/ClusterFormat.h"
#include "foundation/Clusters.h"
#include "foundation/Streams.h"
#include "foundation/TempFolder.h"
#include "platform/ProgramFolder.h"
#include "render/MaterialWriters.h"
#include "render/Materials.h"
#include "render/RenderContext.h"
#include "scene/ChildList.h"
#include "scene/GeometryObjects.h"
#include "services/UserActionsLog.h"

#include <QBuffer>
#include <QFileDialog>
#include <QImage>

namespace {

using foundation::TBaseObject;
using foundation::TOwned;

constexpr std::uint32_t roleTextures = app::tagProjectTexturesWriter;
constexpr std::uint32_t roleMaterials = app::tagProjectMaterialsWriter;

// The bytes of a small PNG picture of one colour.
std::vector<std::uint8_t> PngBytes(QRgb colour) {
    QImage image(4, 2, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return {bytes.begin(), bytes.end()};
}

std::vector<std::uint8_t> ImageOf(render::TTexture* texture) {
    auto* t = dynamic_cast<render::T2DTexture*>(texture);
    if (!t || !t->ImageStream) return {};
    return t->ImageStream->Bytes();
}

// What a file holds at the top level: the child groups in order, and the groups inside the two
// writers' groups (role, class name, object name).
class TGroupRecorder : public foundation::TObject, public foundation::IClusteredIO {
public:
    std::vector<std::uint32_t> Roles;
    std::vector<std::string> Inner;
    TGroupRecorder* Parent = nullptr;
    std::unique_ptr<TGroupRecorder> Child;

    void Write(foundation::TClusterWriteContext&) override {}
    int ReadRecord(foundation::TClusterReadContext&) override { return foundation::rrNotMine; }
    foundation::TChildAnswer CreateChild(foundation::TClusterReadContext&, std::uint32_t role,
                                         const std::string& className, const std::string& objectName,
                                         std::uint32_t) override {
        if (Parent) {
            Parent->Inner.push_back(std::to_string(role) + " " + className + " " + objectName);
            return foundation::TChildAnswer::Skip();
        }
        Roles.push_back(role);
        if (role != roleTextures && role != roleMaterials) return foundation::TChildAnswer::Skip();
        Child = std::make_unique<TGroupRecorder>();
        Child->Parent = this;
        return Child.get();
    }
};

// A project file with groups of its own ahead of the project's records, and optionally a nest of
// groups deeper than any reader follows behind them (the reader then rejects the file, after it
// read the materials).
class TFileWithExtraGroups : public foundation::TObject, public foundation::IClusteredIO {
public:
    app::TProject* Project = nullptr;
    bool DeepNestBehind = false;

    void Write(foundation::TClusterWriteContext& context) override {
        foundation::TClusterWriter& w = *context.Writer;
        w.BeginObject(roleMaterials, "", "", 0);
        {
            // Unnamed.
            w.BeginObject(render::roleWrittenMaterial, "TColorMaterial", "", 0);
            w.WriteString(render::tagMaterialName, "");
            w.EndObject();
            // A class nobody knows, and one that is no material.
            w.BeginObject(render::roleWrittenMaterial, "TNoSuchMaterial", "Ghost", 0);
            w.WriteString(render::tagMaterialName, "Ghost");
            w.EndObject();
            w.BeginObject(render::roleWrittenMaterial, "TProjectHistory", "Stray", 0);
            w.WriteString(render::tagMaterialName, "Stray");
            w.EndObject();
            // A good one after them.
            w.BeginObject(render::roleWrittenMaterial, "TColorMaterial", "Slate", 0);
            w.WriteString(render::tagMaterialName, "Slate");
            w.EndObject();
        }
        w.EndObject();
        // The pattern library of a later program, with records and a group of its own.
        w.BeginObject(0x101E0A, "TProjectPatternLibrary", "", 0);
        w.WriteInteger(0x101F55, 3);
        w.BeginObject(0x101F56, "TXUserGridPattern", "t23", 0);
        w.WriteInteger(0x101F57, 2);
        w.EndObject();
        w.EndObject();
        Project->Write(context);
        if (DeepNestBehind) {
            // In a last materials group, whose reader passes over groups of other roles record by
            // record.
            w.BeginObject(roleMaterials, "", "", 0);
            for (int i = 0; i <= foundation::MaxClusterDepth; ++i)
                w.BeginObject(0x101E0B, "", "", 0);
            for (int i = 0; i <= foundation::MaxClusterDepth; ++i)
                w.EndObject();
            w.EndObject();
        }
    }
    int ReadRecord(foundation::TClusterReadContext&) override { return foundation::rrNotMine; }
    foundation::TChildAnswer CreateChild(foundation::TClusterReadContext&, std::uint32_t, const std::string&,
                                         const std::string&, std::uint32_t) override {
        return nullptr;
    }
};

// Every project of its own render engine (its own textures list).
class ProjectMaterialsFile : public apptest::RealProjectTest {
protected:
    void SetUp() override {
        SetUpProject({});
        ASSERT_NE(render::TextureResources, nullptr);
    }
    void Reopen() {
        FreeProject();
        MakeProject();
        ASSERT_NE(render::TextureResources, nullptr);
    }

    scene::TChildList* Root() { return project->SceneObj->Root->Children(); }
    render::TMaterialList* Materials() { return project->MaterialsObj; }
    int Named(const std::string& name) {
        int n = 0;
        for (int i = 0; i < Materials()->Count; ++i)
            if (Materials()->Material(i)->Name == name) ++n;
        return n;
    }
    int TexturesNamed(const std::string& name) {
        int n = 0;
        for (int i = 0; i < render::TextureResources->Count; ++i)
            if (render::TextureResources->GetResource(i)->Name == name) ++n;
        return n;
    }
    render::T2DTexture* NewTexture(const std::string& name, QRgb colour) {
        auto* t = dynamic_cast<render::T2DTexture*>(render::TextureResources->CreateTexture(name));
        EXPECT_NE(t, nullptr);
        if (!t) return nullptr;
        t->ImageStream = std::make_unique<foundation::TMemoryStream>();
        t->ImageStream->Assign(PngBytes(colour));
        t->Width = 4;
        t->Height = 2;
        return t;
    }
    render::TColorMaterial* NewMaterial(const std::string& name, foundation::TVec4s diffuse,
                                        render::TTexture* texture = nullptr) {
        render::TColorMaterial* m = Materials()->AddColorMaterial(name);
        m->DeviceMaterial.Diffuse = diffuse;
        if (texture) m->Textures->SetTexture("baseMap", texture);
        return m;
    }
    scene::TCube* NewCube(const std::string& name, const std::string& material) {
        auto* cube = Root()->AddNew<scene::TCube>();
        cube->SetName(name);
        cube->MaterialLink->SetMaterialName(material);
        return cube;
    }
    scene::TCube* FindCube(const std::string& name) {
        for (int i = 0; i < Root()->Count; ++i)
            if (auto* cube = dynamic_cast<scene::TCube*>(Root()->SceneItem(i)); cube && cube->Name == name)
                return cube;
        return nullptr;
    }
    // Two cubes: one of a textured material made by the project, one of "Marble" (textured too);
    // a third material nobody uses.
    void Furnish() {
        NewMaterial("Terracotta", {0.8f, 0.3f, 0.2f, 1}, NewTexture("terracotta.png", qRgb(200, 80, 40)));
        NewMaterial("Marble", {0.9f, 0.9f, 0.9f, 1}, NewTexture("marble.png", qRgb(240, 240, 240)));
        NewMaterial("Unused", {0, 1, 0, 1});
        NewCube("Vase", "Terracotta");
        NewCube("Plinth", "Marble");
        project->Controller()->Journal->CommitStep(1);
    }
    std::string File(const std::string& name) { return (temp.path / name).string(); }
    void SaveWithExtraGroups(const std::string& file, bool deepNest) {
        TFileWithExtraGroups root;
        root.Project = project;
        root.DeepNestBehind = deepNest;
        foundation::TMemoryStream stream;
        foundation::SaveClusterFile(stream, &root, 99, 5, foundation::ccZlib, true);
        project->FreeWriters();
        WriteWholeFile(file, std::string(reinterpret_cast<const char*>(stream.Memory()),
                                         static_cast<std::size_t>(stream.Size())));
    }
};

TEST_F(ProjectMaterialsFile, TheGroupsComeInTheOrderOfTheRecordTableAndHoldWhatTheSceneUses) {
    Furnish();
    const std::string file = File("vase.qdp");
    ASSERT_TRUE(project->SaveToFile(file));
    EXPECT_EQ(project->TexturesWriterObj, nullptr) << "the writers go with the save";
    EXPECT_EQ(project->MaterialsWriterObj, nullptr);

    foundation::TFileStream stream(file, foundation::TFileMode::OpenRead);
    TGroupRecorder recorder;
    ASSERT_EQ(foundation::LoadClusterFile(stream, &recorder, 99, 5), foundation::clrOK);
    const std::vector<std::uint32_t> table = {0x101E01, 0x101E02, 0x101E03, 0x101E04,
                                              0x101E05, 0x101E06, 0x101E07};
    EXPECT_EQ(recorder.Roles, table);
    // The textures of the used materials, then the used materials; "Unused" is not written.
    const std::string texture = std::to_string(render::roleWrittenTexture) + " TFakeTexture ";
    const std::string material = std::to_string(render::roleWrittenMaterial) + " TColorMaterial ";
    // (The room's own materials, when it has any, are left out here.)
    std::vector<std::string> inner;
    for (const std::string& entry : recorder.Inner)
        if (entry.find("arble") != std::string::npos || entry.find("erracotta") != std::string::npos ||
            entry.find("Unused") != std::string::npos)
            inner.push_back(entry);
    EXPECT_EQ(inner, (std::vector<std::string>{texture + "terracotta.png", texture + "marble.png",
                                               material + "Terracotta", material + "Marble"}));
}

TEST_F(ProjectMaterialsFile, OpenedInAFreshProjectEachMaterialExistsOnceAndExistingNamesAreKept) {
    Furnish();
    const std::vector<std::uint8_t> terracottaImage =
        ImageOf(render::TextureResources->FindTexture("terracotta.png"));
    ASSERT_FALSE(terracottaImage.empty());
    const std::string file = File("vase.qdp");
    ASSERT_TRUE(project->SaveToFile(file));

    Reopen();
    ASSERT_EQ(Named("Terracotta"), 0);
    ASSERT_EQ(render::TextureResources->FindTexture("terracotta.png"), nullptr);
    // The fresh project has a "Marble" of its own, of another colour, with a texture of that name.
    render::T2DTexture* ownMarbleTexture = NewTexture("marble.png", qRgb(10, 10, 10));
    render::TColorMaterial* ownMarble = NewMaterial("Marble", {0.1f, 0.1f, 0.9f, 1}, ownMarbleTexture);
    const std::vector<std::uint8_t> ownMarbleImage = ImageOf(ownMarbleTexture);
    const int before = Materials()->Count;

    ASSERT_TRUE(project->OpenProjectFile(file));
    EXPECT_EQ(answers.Questions().size(), 0u);
    EXPECT_EQ(project->MaterialsWriterObj, nullptr) << "the writers go with the read";
    // Exactly one new material: the one the project had made; the unused one stayed behind.
    EXPECT_EQ(Materials()->Count, before + 1);
    EXPECT_EQ(Named("Terracotta"), 1);
    EXPECT_EQ(Named("Marble"), 1);
    EXPECT_EQ(Named("Unused"), 0);
    auto* terracotta = dynamic_cast<render::TColorMaterial*>(Materials()->FindByName("Terracotta"));
    ASSERT_NE(terracotta, nullptr);
    EXPECT_FLOAT_EQ(terracotta->DeviceMaterial.Diffuse.x, 0.8f);
    EXPECT_FLOAT_EQ(terracotta->DeviceMaterial.Diffuse.y, 0.3f);
    EXPECT_EQ(terracotta->Owner, Materials());
    // Its texture came with the file, picture and all, and is the one the material holds.
    render::TTexture* texture = render::TextureResources->FindTexture("terracotta.png");
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(TexturesNamed("terracotta.png"), 1);
    EXPECT_EQ(terracotta->Textures->GetTexture("baseMap"), texture);
    EXPECT_EQ(ImageOf(texture), terracottaImage);
    EXPECT_TRUE(texture->NameFromFile) << "its files are looked up in the allowed folders only";
    // "Marble" and "marble.png" were there: kept as they were, and used by name.
    EXPECT_EQ(Materials()->FindByName("Marble"), ownMarble);
    EXPECT_FLOAT_EQ(ownMarble->DeviceMaterial.Diffuse.z, 0.9f);
    EXPECT_EQ(TexturesNamed("marble.png"), 1);
    EXPECT_EQ(ImageOf(ownMarbleTexture), ownMarbleImage);
    // The cubes' links found their materials while the scene was read.
    scene::TCube* vase = FindCube("Vase");
    scene::TCube* plinth = FindCube("Plinth");
    ASSERT_NE(vase, nullptr);
    ASSERT_NE(plinth, nullptr);
    EXPECT_EQ(vase->MaterialLink->Material, terracotta);
    EXPECT_EQ(plinth->MaterialLink->Material, ownMarble);
    // Opening the same file again adds nothing.
    ASSERT_TRUE(project->OpenProjectFile(file));
    EXPECT_EQ(Materials()->Count, before + 1);
    EXPECT_EQ(TexturesNamed("terracotta.png"), 1);
}

TEST_F(ProjectMaterialsFile, UnnamedUnknownAndForeignGroupsArePassedOverAndTheOpenGoesOn) {
    Furnish();
    const std::string file = File("extra.qdp");
    SaveWithExtraGroups(file, false);
    if (const char* seeds = std::getenv("VALTIRO_PROJECT_SEEDS"))
        WriteWholeFile(std::filesystem::path(seeds) / "materials.qdp", ReadWholeFile(file));

    Reopen();
    const int before = Materials()->Count;
    const int unnamedBefore = Named("");
    services::StartUserActionsLog(temp.path / "UsageLog", "Software\\ValtiroWeb");
    const bool opened = project->OpenProjectFile(file);
    services::UserActionsLog()->Flush();
    const std::string log = ReadWholeFile(services::UserActionsLog()->FileName());
    services::StopUserActionsLog();
    ASSERT_TRUE(opened);
    EXPECT_EQ(Named(""), unnamedBefore);
    EXPECT_EQ(Named("Ghost"), 0);
    EXPECT_EQ(Named("Stray"), 0);
    EXPECT_EQ(Named("Slate"), 1);
    EXPECT_NE(dynamic_cast<render::TColorMaterial*>(Materials()->FindByName("Slate")), nullptr);
    EXPECT_EQ(Named("Terracotta"), 1);
    EXPECT_EQ(Materials()->Count, before + 3) << "Slate, Terracotta and Marble";
    // Nothing of the project was lost to the groups before it.
    ASSERT_NE(FindCube("Vase"), nullptr);
    EXPECT_EQ(FindCube("Vase")->MaterialLink->Material, Materials()->FindByName("Terracotta"));
    ASSERT_NE(FindCube("Plinth"), nullptr);
    EXPECT_NE(project->RoomLayout(), nullptr);
    EXPECT_NE(log.find("group 0x101E0A TProjectPatternLibrary passed over"), std::string::npos) << log;
}

TEST_F(ProjectMaterialsFile, AFileRejectedAfterItsMaterialsLeavesTheProjectMaterialsAsTheyWere) {
    Furnish();
    const std::string file = File("deep.qdp");
    SaveWithExtraGroups(file, true);

    Reopen();
    NewMaterial("Marble", {0.1f, 0.1f, 0.9f, 1});
    scene::TCube* own = NewCube("Own", "Marble");
    std::vector<std::string> names;
    for (int i = 0; i < Materials()->Count; ++i)
        names.push_back(Materials()->Material(i)->Name);
    scene::TScene* scene = project->SceneObj;

    EXPECT_FALSE(project->OpenProjectFile(file));
    EXPECT_EQ(answers.Questions().size(), 1u) << "the reason is shown";
    std::vector<std::string> after;
    for (int i = 0; i < Materials()->Count; ++i)
        after.push_back(Materials()->Material(i)->Name);
    EXPECT_EQ(after, names) << "neither Slate nor Terracotta stayed";
    EXPECT_EQ(project->SceneObj, scene);
    EXPECT_EQ(FindCube("Own"), own);
    EXPECT_EQ(own->MaterialLink->Material, Materials()->FindByName("Marble"));
    EXPECT_EQ(project->MaterialsWriterObj, nullptr);
}

} // namespace
