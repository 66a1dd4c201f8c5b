// Named resources, the resource file lookup, textures and their records, surfaces, fonts, the cube
// faces and the cube filter, on the recording back end.
#include "FakeRender.h"
#include "foundation/TempFolder.h"

#include "render/RenderContext.h"
#include "render/RenderPass.h"
#include "render/RenderServices.h"
#include "render/Resources.h"

#include "foundation/ClusterFormat.h"
#include "foundation/Clusters.h"
#include "foundation/FileResource.h"
#include "foundation/LogSink.h"
#include "foundation/ValueCodec.h"
#include "foundation/VirtualFS.h"
#include "platform/ProgramFolder.h"

#include <gtest/gtest.h>

namespace {

using namespace render;
using namespace render::fake;
using foundation::TMemoryStream;
namespace fs = std::filesystem;

// Global because the log routine is a plain function without a context pointer; SetUp empties it
// so that lines of an earlier test do not count.
std::vector<std::string> logged;
void RememberLine(int, const std::string& text, bool) {
    logged.push_back(text);
}

std::string Text(const TMemoryStream& s) {
    return std::string(s.Bytes().begin(), s.Bytes().end());
}

// A library folder, a program folder, a base folder with files and an outside folder.
class ResourceLookup : public ::testing::Test {
protected:
    TempFolder temp;
    fs::path base, lib, prog, outside;
    foundation::TOwned<TResourcesList> list{foundation::TBaseObject::New<TResourcesList>(nullptr)};

    // Builds the tree in which the lookups run. The files' contents name their place, so the text
    // found tells which of two files with the same name was read: o.jpg is "base-o" in the base
    // folder and "outside-o" outside it. The file secret.jpg lies one step above the base folder,
    // where a path upwards would reach it.
    void SetUp() override {
        logged.clear();
        foundation::SetFoundationLogRoutine(&RememberLine);
        base = temp.path / "base";
        lib = temp.path / "lib";
        prog = temp.path / "prog";
        outside = temp.path / "outside";
        for (const fs::path& p : {base / "sub", base / "deep" / "x", lib, prog, outside})
            fs::create_directories(p);
        WriteWholeFile(base / "a.jpg", "root-a");
        WriteWholeFile(base / "o.jpg", "base-o");
        WriteWholeFile(base / "sub" / "b.jpg", "sub-b");
        WriteWholeFile(base / "deep" / "x" / "c.jpg", "deep-c");
        WriteWholeFile(base / "sample.sh", "file-sample");
        WriteWholeFile(temp.path / "secret.jpg", "secret");
        WriteWholeFile(outside / "o.jpg", "outside-o");
        WriteWholeFile(outside / "o2.jpg", "outside-o2");
        WriteWholeFile(lib / "l.jpg", "lib-l");
        // One link points back at the base folder, so a search that followed it would descend
        // without end. The other leads to the outside folder, the one place that holds o2.jpg:
        // finding that name through the base folder would mean a link was followed.
        fs::create_directory_symlink(base, base / "loop");
        fs::create_directory_symlink(outside, base / "linked");
        // The library is registered as an allowed root and the outside folder is not. That
        // difference decides the two kinds of absolute path in the table.
        foundation::SetFileResourceRoots({lib});
        platform::OverrideProgramFolder(prog);
        list->BaseFolder = base.string();
        AddResource("SAMPLE", "resource-sample");
        AddResource("ONLYRES", "resource-only");
    }
    // Undoes the process-wide settings of SetUp: the log routine, the allowed roots, the program
    // folder and the virtual directories with the test's resources.
    void TearDown() override {
        foundation::SetFoundationLogRoutine(nullptr);
        foundation::SetFileResourceRoots({});
        platform::OverrideProgramFolder({});
        foundation::FreeVirtualFS();
    }
    // Puts a resource into the virtual TESTDATA directory. The first call creates the directory
    // and the next one finds it, so both resources end up side by side.
    void AddResource(const std::string& name, const std::string& content) {
        foundation::TVirtualDirectory* dir = nullptr;
        auto* subs = foundation::ResourcesDirectory()->GetSubdirectories();
        if (!subs->FindDirectory("TESTDATA", dir))
            dir = subs->AddDirectory<foundation::TResourcesDirectory>("TESTDATA");
        auto* file = dir->AddFile<foundation::TMemoryFile>(name);
        file->GetStream()->Assign(std::vector<std::uint8_t>(content.begin(), content.end()));
    }
    // The content found, or "-" for nothing.
    std::string Find(const std::string& name, std::vector<TResourcesList::TFolder> folders, bool fromFile) {
        list->Folders = std::move(folders);
        TMemoryStream s;
        return list->FindResourceFile(name, s, fromFile) ? Text(s) : "-";
    }
};

TEST_F(ResourceLookup, PrecedenceAndConfinement) {
    using F = std::vector<TResourcesList::TFolder>;
    const F none;
    // An entry is a folder below the base folder and whether its subfolders are searched. The
    // empty name stands for the base folder itself, so this one covers the whole tree, while the
    // entry below covers the files directly in "sub".
    const F all{{"", true}};
    const F subOnly{{"sub", false}};
    struct Case {
        const char* what;
        std::string name;
        F folders;
        bool fromFile;
        std::string expected;
    };
    // The last input, fromFile, separates names read from a file from names given by code. The
    // same outside path shows the difference: from code it yields "outside-o"; from a file it is
    // cut to o.jpg, which is then found in the base folder as "base-o". For o2.jpg the base folder
    // has no copy, so nothing is found.
    const Case cases[] = {
        {"a missing drive name falls back to its bare name", "Z:\\nowhere\\a.jpg", none, false, "root-a"},
        {"without folders only the base folder itself", "b.jpg", none, false, "-"},
        {"without folders the base folder", "a.jpg", none, false, "root-a"},
        {"an entry with subfolders searches depth first", "c.jpg", all, false, "deep-c"},
        {"with entries the base folder alone is not searched", "a.jpg", subOnly, false, "-"},
        {"an entry without subfolders", "b.jpg", subOnly, false, "sub-b"},
        {"a relative path inside the base folder", "sub\\b.jpg", none, false, "sub-b"},
        {"a file beats a resource of the same name", "sample.sh", none, false, "file-sample"},
        {"a resource by its upper-case name without extension", "OnlyRes.sh", none, false, "resource-only"},
        {"from a file: a path upwards is refused", "..\\secret.jpg", none, true, "-"},
        {"from code: a path upwards as it stands", "../secret.jpg", none, false, "secret"},
        {"from a file: absolute outside becomes the bare name", (outside / "o.jpg").string(), none, true,
         "base-o"},
        {"from a file: absolute outside without a local copy", (outside / "o2.jpg").string(), none, true,
         "-"},
        {"from a file: absolute inside the library is read", (lib / "l.jpg").string(), none, true, "lib-l"},
        {"from code: absolute outside as it stands", (outside / "o.jpg").string(), none, false, "outside-o"},
        {"from a file: a relative name is confined under the base", "sub/b.jpg", none, true, "sub-b"},
        {"a link to a folder is not followed", "o2.jpg", all, false, "-"},
        {"a link loop ends", "nothere.jpg", all, false, "-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Find(c.name, c.folders, c.fromFile), c.expected);
    }
    // The refusals were logged.
    EXPECT_GE(logged.size(), 2u);
}

TEST_F(ResourceLookup, ATextureFromAFileKeepsItsOrigin) {
    TFakeRenderSetup setup;
    TextureResources->BaseFolder = base.string();
    // The bytes begin with a JPEG signature, so the content passes as an image and the two
    // textures below can differ only by where their name came from.
    WriteWholeFile(outside / "p.jpg", std::string("\xFF\xD8\xFF\xE0", 4) + "jpeg");
    auto* fromFile = static_cast<T2DTexture*>(TextureResources->CreateTexture((outside / "p.jpg").string()));
    // Has to be set before EnsureCreated, which does the lookup. The second texture has the same
    // path without the flag and is created.
    fromFile->NameFromFile = true;
    fromFile->EnsureCreated();
    EXPECT_TRUE(fromFile->CreateFailed); // outside the allowed folders, and no local copy
    auto* fromCode = static_cast<T2DTexture*>(TextureResources->CreateTexture((outside / "p.jpg").string()));
    fromCode->EnsureCreated();
    EXPECT_TRUE(fromCode->Created);
    // Bytes that no decoder reads are not kept.
    WriteWholeFile(base / "fake.jpg", "<html>not an image</html>");
    auto* bad = static_cast<T2DTexture*>(TextureResources->CreateTexture("fake.jpg"));
    bad->EnsureCreated();
    EXPECT_TRUE(bad->CreateFailed);
    // A refused image leaves the stream empty, so the rejected bytes cannot be taken for an image
    // later.
    EXPECT_EQ(bad->GetImageStream()->Size(), 0);
}

TEST(RenderResources, EnsureCreatedOnceAndStickyUntilReleased) {
    TFakeRenderSetup setup;
    auto* t = TextureResources->AddResource<TFakeRenderTarget>("t");
    struct Step {
        const char* action;
        bool created, failed;
        int creates, destroys;
    };
    // The first attempt is made to fail. The second EnsureCreated then sees CreateFailed and
    // returns without calling the back end, so the count stays at 1.
    t->FailCreate = true;
    t->EnsureCreated();
    t->EnsureCreated();
    EXPECT_FALSE(t->Created);
    EXPECT_TRUE(t->CreateFailed);
    EXPECT_EQ(t->CreateCount, 1); // a failure is not tried again
    // Releasing clears the failure mark as well, which is what permits a new attempt. Nothing had
    // been created, so the destroy count stays at 0.
    t->ReleaseDeviceObject();
    EXPECT_FALSE(t->CreateFailed);
    EXPECT_EQ(t->DestroyCount, 0); // nothing to destroy
    t->FailCreate = false;
    t->EnsureCreated();
    t->EnsureCreated();
    EXPECT_TRUE(t->Created);
    EXPECT_EQ(t->CreateCount, 2);
    t->ReleaseDeviceObject();
    // The second release finds the resource no longer created and does nothing; the object is
    // destroyed once.
    t->ReleaseDeviceObject();
    EXPECT_EQ(t->DestroyCount, 1);
    EXPECT_FALSE(t->Created);
}

TEST(RenderResources, EnsureSizeOnlyGrows) {
    TFakeRenderSetup setup;
    auto* t = static_cast<TFakeRenderTarget*>(TextureResources->CreateRenderTarget("rt", 100, 80, 21, false));
    EXPECT_EQ(t->MipLevels, 1);
    struct Case {
        int w, h, expectW, expectH, destroys;
    };
    t->EnsureCreated();
    // Width and height grow separately, each to the larger of the present and the wanted value:
    // 200 x 10 on 100 x 80 gives 200 x 80, and 10 x 90 on that gives 200 x 90. The last number is
    // the running total of destroyed objects, since the same target goes through the four cases.
    for (Case c : {Case{50, 50, 100, 80, 0}, Case{100, 80, 100, 80, 0}, Case{200, 10, 200, 80, 1},
                   Case{10, 90, 200, 90, 2}}) {
        // Growing releases the device object, so it is created again for the next case. Without
        // this the second growth would have nothing to destroy and the total would stay at 1.
        t->EnsureCreated();
        t->EnsureSize(c.w, c.h);
        EXPECT_EQ(t->Width, c.expectW);
        EXPECT_EQ(t->Height, c.expectH);
        EXPECT_EQ(t->DestroyCount, c.destroys);
    }
    auto* s = static_cast<TFakeDepthStencil*>(SurfaceResources->CreateDepthStencil("ds", 64, 64, 1));
    s->EnsureCreated();
    s->EnsureSize(32, 32, 1);
    EXPECT_EQ(s->DestroyCount, 0);
    // The smaller size is ignored, so width stays 64, but the changed option alone makes the
    // existing object unusable.
    s->EnsureSize(32, 32, 0); // an option change releases as well
    EXPECT_EQ(s->DestroyCount, 1);
    EXPECT_EQ(s->Width, 64);
    EXPECT_EQ(s->Option, 0);
}

TEST(RenderResources, GetFontMatchesNameHeightAndStyle) {
    TFakeRenderSetup setup;
    T2DFont* a = FontResources->GetFont("Arial", 10, 0);
    EXPECT_EQ(FontResources->GetFont("Arial", 10, 0), a);
    T2DFont* bold = FontResources->GetFont("Arial", 10, 1);
    EXPECT_NE(bold, a);
    EXPECT_NE(FontResources->GetFont("Arial", 12, 0), a);
    EXPECT_NE(FontResources->GetFont("Tahoma", 10, 0), a);
    EXPECT_EQ(FontResources->GetFont("Arial", 10, 1), bold);
    // The regular and the bold Arial, the one of height 12 and Tahoma. The repeated requests
    // returned existing fonts and added none.
    EXPECT_EQ(FontResources->Count, 4);
}

TEST(RenderResources, ResourcesLeaveTheirListAndListsMarkWhatTheyFree) {
    TFakeRenderSetup setup;
    int before = TextureResources->Count;
    TTexture* t = TextureResources->CreateTexture("x.jpg");
    EXPECT_EQ(TextureResources->Count, before + 1);
    // Freeing a resource directly also takes it out of its list, so the count and the lookup by
    // name hold no trace of it.
    foundation::FreeObject(t);
    EXPECT_EQ(TextureResources->Count, before);
    EXPECT_EQ(TextureResources->IndexOfName("x.jpg"), -1);
    TextureResources->CreateTexture("y.jpg");
    // The list accepts a name twice and makes a second texture. A lookup by name then gives the
    // later one, so the earlier can be reached only by index or pointer.
    TextureResources->CreateTexture("y.jpg");
    EXPECT_EQ(TextureResources->IndexOfName("y.jpg"), TextureResources->Count - 1); // the last one
}

TEST(RenderResources, CubeFaceMatrices) {
    // Rows before transposition, as the faces +X, -X, +Y, -Y, +Z, -Z need them.
    const float rows[6][4][4] = {
        {{0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 1}},
        {{0, 0, 1, 0}, {0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 0, 1}},
        {{1, 0, 0, 0}, {0, 0, -1, 0}, {0, 1, 0, 0}, {0, 0, 0, 1}},
        {{1, 0, 0, 0}, {0, 0, 1, 0}, {0, -1, 0, 0}, {0, 0, 0, 1}},
        {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}},
        {{-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, 1}},
    };
    // Beside the six faces the loop passes 6, -1 and 100: any of these numbers outside 0 to 5
    // gives the matrix of the last face.
    for (int face : {0, 1, 2, 3, 4, 5, 6, -1, 100}) {
        SCOPED_TRACE(face);
        foundation::TMat4s m;
        MakeCubeFaceMatrix(face, m);
        int f = face >= 0 && face <= 5 ? face : 5;
        // The indices are swapped on purpose: the function returns the transpose of the table, so
        // the -1 in row 0, column 2 of the first face is expected at m[2][0].
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                EXPECT_EQ(m[j][i], rows[f][i][j]);
    }
    // Each face's matrix is a rotation (orthonormal, determinant +-1) and the six are distinct.
    for (int a = 0; a < 6; ++a) {
        foundation::TMat4s ma;
        MakeCubeFaceMatrix(a, ma);
        EXPECT_FLOAT_EQ(std::abs(foundation::Mat4sDeterminant(ma)), 1.0f);
        for (int b = a + 1; b < 6; ++b) {
            foundation::TMat4s mb;
            MakeCubeFaceMatrix(b, mb);
            EXPECT_FALSE(foundation::Mat4sEquals(ma, mb));
        }
    }
}

// --- texture records

class TextureRecords : public ::testing::Test {
protected:
    TFakeRenderSetup setup;
    // Save and Load use the same kind and type of cluster, so a record written by one is accepted
    // by the other. The root is the texture itself and not a list, so a test can read the record
    // into a different object and compare the two.
    TMemoryStream Save(foundation::TObject* root) {
        TMemoryStream out;
        foundation::SaveClusterFile(out, root, foundation::ckProgramData, foundation::ctProject,
                                    foundation::ccStored, true);
        return out;
    }
    // Rewinds first, so that reading starts at the beginning of the part wherever the stream was
    // left. The result code goes back to the test, which checks it before it looks at the fields.
    int Load(TMemoryStream& part, foundation::TObject* root) {
        part.SetPosition(0);
        return foundation::LoadClusterFile(part, root, foundation::ckProgramData, foundation::ctProject,
                                           nullptr, false);
    }
};

// Just the beginning of a PNG, sixteen bytes without picture data. That is enough here because
// loading judges an image by how it starts and does not decode it.
const std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A,
                                       0,    0,   0,   13,  'I',  'H',  'D',  'R'};

TEST_F(TextureRecords, A2DTextureRoundTrips) {
    auto* t = static_cast<TFakeTexture*>(TextureResources->CreateTexture("tile.png"));
    // The values all differ from one another, so two fields swapped between writing and reading
    // would show up below.
    t->Width = 256, t->Height = 128, t->MipFilter = 1, t->MinFilter = 3, t->MagFilter = 0, t->Stage = 5,
    t->Format = 114;
    t->GetImageStream()->Assign(png);
    TMemoryStream part = Save(t);
    auto* back = static_cast<TFakeTexture*>(TextureResources->CreateTexture("tile.png"));
    ASSERT_EQ(Load(part, back), foundation::clrOK);
    EXPECT_EQ(back->Width, 256);
    EXPECT_EQ(back->Height, 128);
    EXPECT_EQ(back->MipFilter, 1);
    EXPECT_EQ(back->MinFilter, 3);
    EXPECT_EQ(back->MagFilter, 0);
    EXPECT_EQ(back->Stage, 5);
    EXPECT_EQ(back->Format, 114);
    EXPECT_EQ(back->ID, t->ID);
    EXPECT_EQ(back->GetImageStream()->Bytes(), png);
    EXPECT_FALSE(back->CreateFailed);
}

TEST_F(TextureRecords, SizedAnd3DTexturesRoundTrip) {
    T3DTexture* v = TextureResources->Create3DTexture("vol", 16, 8, 4, 21);
    TMemoryStream part = Save(v);
    // Starts with a size and format that differ from the saved ones in every value, so the numbers
    // checked below must have come from the record.
    T3DTexture* back = TextureResources->Create3DTexture("vol2", 1, 1, 1, 0);
    ASSERT_EQ(Load(part, back), foundation::clrOK);
    EXPECT_EQ(back->Width, 16);
    EXPECT_EQ(back->Height, 8);
    EXPECT_EQ(back->Depth, 4);
    EXPECT_EQ(back->Format, 21);
}

// Writes its image as a value-codec blob, the form older files hold.
class TBlobTexture : public TFakeTexture {
public:
    std::string Blob;
    // Replaces the usual record completely: the image goes out as one encoded value under the blob
    // tag, with no size or filter fields, so reading has to manage without them. As the inherited
    // Write is not called, the object must be closed here.
    void Write(foundation::TClusterWriteContext& context) override {
        std::string encoded = foundation::EncodeValue(Blob);
        context.Writer->WriteBuffer(tagTextureImageBlob, encoded.data(), encoded.size());
        foundation::EndObjectWrite(context, this);
    }
};

TEST_F(TextureRecords, TheBlobFormIsReadAndOnlyDecodableImagesAreKept) {
    struct Case {
        const char* what;
        std::string name, bytes;
        bool kept;
    };
    const std::string jpeg("\xFF\xD8\xFF\xE0 jfif", 9);
    // The same twenty zero bytes appear twice. TGA has no signature at its start, so they are kept
    // when the name ends in .TGA, in upper case too, and refused under .jpg. The last case breaks
    // off inside the PNG signature, which must count as no match.
    const Case cases[] = {
        {"JPEG", "a.jpg", jpeg, true},
        {"PNG", "a.png", std::string(png.begin(), png.end()), true},
        {"BMP", "a.bmp", "BM" + std::string(30, '\0'), true},
        {"GIF", "a.gif", "GIF89a" + std::string(10, '\0'), true},
        {"TGA by its name", "a.TGA", std::string(20, '\0'), true},
        {"TGA bytes under another name", "a.jpg", std::string(20, '\0'), false},
        {"HTML", "a.jpg", "<html><body>x</body></html>", false},
        {"a truncated signature", "a.png", "\x89PN", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The writer is called "w" in all cases and its record holds no name. The name that
        // decides about TGA is therefore the one of the texture that reads.
        auto* w = TextureResources->AddResource<TBlobTexture>("w");
        w->Blob = c.bytes;
        TMemoryStream part = Save(w);
        auto* r = static_cast<TFakeTexture*>(TextureResources->CreateTexture(c.name));
        ASSERT_EQ(Load(part, r), foundation::clrOK);
        // A refused image does not make the load fail: the result is still clrOK, and the refusal
        // shows in the texture's failure mark and its empty stream.
        EXPECT_EQ(r->CreateFailed, !c.kept);
        EXPECT_EQ(r->GetImageStream()->Size(), c.kept ? static_cast<std::int64_t>(c.bytes.size()) : 0);
    }
}

// --- the cube filter

TEST(CubeFilter, NothingWithoutADeviceObject) {
    TFakeRenderSetup setup;
    TTextureFilterer* f = foundation::TBaseObject::New<TTextureFilterer>(nullptr);
    TCubeTexture* cube = TextureResources->CreateCubeTexture("SceneShadow", 512, 512, 116);
    // Emptied after the cube texture was made, so that the check below concerns FilterCube alone.
    // EnsureCreated was not called on the cube, which leaves it without a device object.
    FakeLog().clear();
    f->FilterCube(3, cube);
    EXPECT_TRUE(FakeLog().empty());
    foundation::FreeObject(f);
}

// Quad mesh routines that write into the same log as the recording back end, so one list shows the
// order of mesh and device calls. Draw notes whether FlagBit9 is set in the pass it receives:
// "bit9" or "-".
struct QuadLog {
    static foundation::TBaseObject* Make(foundation::TObject* owner) {
        Note("MakeQuad");
        return foundation::TBaseObject::New<foundation::TSimpleObject>(owner);
    }
    static void Draw(foundation::TBaseObject*, TRenderPass& pass) {
        Note(std::string("DrawQuad(") + (pass.FlagBit9 ? "bit9" : "-") + ")");
    }
};

// Checks the complete sequence of calls for one filtering. The quad routines, the shader source
// and the shader's variables have to be in place before FilterCube runs, because it makes its
// shader and its quad on that first call.
TEST(CubeFilter, CallSequenceOnTheFake) {
    TFakeRenderSetup setup;
    SetQuadMeshRoutines({&QuadLog::Make, &QuadLog::Draw, nullptr});
    foundation::TVirtualDirectory* shaders = nullptr;
    auto* subs = foundation::ResourcesDirectory()->GetSubdirectories();
    if (!subs->FindDirectory("SHADERS", shaders))
        shaders = subs->AddDirectory<foundation::TResourcesDirectory>("SHADERS");
    // The program's own filter source gives way to the test's.
    if (int at = 0; shaders->FindFileIndex("CUBESHADOWFILTER", at)) shaders->Delete(at);
    auto* src = shaders->AddFile<foundation::TMemoryFile>("CUBESHADOWFILTER");
    // The line of dashes parts the vertex source from the pixel source. KERNEL and TAPS are words
    // to be replaced by numbers when the shader loads its source; the end of the test checks the
    // result.
    const std::string text = "vs KERNEL\n---\nps for -KERNEL..KERNEL in TAPS";
    src->GetStream()->Assign(std::vector<std::uint8_t>(text.begin(), text.end()));
    // Declares the shader's variables with their classes. These are the names that the Set lines
    // of the expected log carry.
    FakeShaderDeclarations()["CubeFilter"] = {
        {{"g_FaceMatrix", &foundation::ClassOf<TMat4UniformVariable>()}},
        {{"axis", &foundation::ClassOf<TVec2UniformVariable>()},
         {"taps", &foundation::ClassOf<TVec4UniformVariable>()}}};
    TTextureFilterer* f = foundation::TBaseObject::New<TTextureFilterer>(nullptr);
    auto* cube =
        static_cast<TFakeCubeTexture*>(TextureResources->CreateCubeTexture("SceneShadow", 512, 512, 116));
    // Without a device object the filter would do nothing, as the test above shows.
    cube->EnsureCreated();
    // Kept for the end: the filter must write its result into this very object and not exchange it
    // for another.
    std::string before = DeviceLabel(cube->DeviceObject);
    FakeLog().clear();
    f->FilterCube(3, cube);
    // The part before the first face. The current target and depth buffer are fetched before
    // anything is changed, so they can be put back at the end. The work cube has the size of the
    // source, 512 x 512. The shader's Create stands right before its Bind because the device
    // object is made at first use.
    std::vector<std::string> expected = {"CreateShader(CubeFilter,KERNEL=3;)",
                                         "MakeQuad",
                                         "GetRenderTarget(0)",
                                         "GetDepthStencil",
                                         "SetDepthStencil(nil)",
                                         "CreateCubeTexture(CubeFilterWork,512x512)",
                                         "PushState",
                                         "PushMatrix(2)",
                                         "PushMatrix(3)",
                                         "Idle",
                                         "SetCullMode(0)",
                                         "SetDepthTest(false)",
                                         "SetColorWriteEnable(-1)",
                                         "SetLighting(false)",
                                         "SetStencilEnabled(false)",
                                         "SetAlphaBlend(false)",
                                         "SetClipPlaneEnabled(0,false)",
                                         "SetOrthoOffCenter(-1,1,-1,1,0,1)",
                                         "SetIdentityMatrix(2)",
                                         "SetShader(CubeFilter)",
                                         "Create(CubeFilter)",
                                         "Bind(CubeFilter)"};
    // The rows of the faces into the work cube, then its columns back into the faces; the same
    // taps (the texel's own and one pair) along both.
    for (int half = 0; half < 2; ++half) {
        // The step from one texel to the next: 1 / 512 = 0.001953125, logged with six significant
        // digits as 0.00195312. It lies along x in the first half and along y in the second.
        expected.push_back(half == 0 ? "Set(CubeFilter.axis=0.00195312,0)"
                                     : "Set(CubeFilter.axis=0,0.00195312)");
        expected.push_back("Set(CubeFilter.taps=vec4[2])");
        // The two cubes change roles between the halves, so the cube being read is not the one
        // being drawn into.
        expected.push_back(half == 0 ? "SetTexture(0,SceneShadow)" : "SetTexture(0,CubeFilterWork)");
        const std::string into = half == 0 ? "CubeFilterWork" : "SceneShadow";
        for (int face = 0; face < 6; ++face) {
            expected.push_back("Set(CubeFilter.g_FaceMatrix=)");
            // The work cube gets its device object when it first becomes a target. That puts the
            // line after the first face matrix and before the first surface, once in the whole
            // run.
            if (half == 0 && face == 0) expected.push_back("Create(CubeFilterWork)");
            expected.push_back("SetRenderTargetSurface(0," + into + ".face" + std::to_string(face) + ")");
            expected.push_back("BeginScene");
            expected.push_back("Overlay.BeginDraw");
            expected.push_back("DrawQuad(bit9)");
            expected.push_back("EndScene(true)");
            expected.push_back("Overlay.EndDraw");
        }
        // The texture is unbound after each half. The source of the first half is the target of
        // the second, and a cube still bound for reading must not be drawn into.
        expected.push_back("SetTexture(0,nil)");
    }
    // Undoes the setup in reverse: matrix 3 was pushed after matrix 2 and is popped before it,
    // then the state. Target and depth buffer come back last, followed by the viewport of the back
    // buffer's size.
    for (const char* s : {"SetShader(nil)", "PopMatrix(3)", "PopMatrix(2)", "PopState",
                          "SetRenderTargetSurface(0,backbuffer)", "SetDepthStencilSurface(backbuffer-depth)",
                          "SetViewportRect(640x480)"})
        expected.push_back(s);
    // The face matrix values are checked apart; blank them in the log.
    std::vector<std::string> got = FakeLog();
    // Counts the matrix lines over both halves. Modulo 6 it gives the face: the seventh line, with
    // faceSets at 6, belongs to face 0 of the second half.
    int faceSets = 0;
    for (std::string& line : got)
        if (line.rfind("Set(CubeFilter.g_FaceMatrix=", 0) == 0) {
            foundation::TMat4s m;
            MakeCubeFaceMatrix(faceSets++ % 6, m);
            // The shader receives the face matrix transposed, so the expected text is built from
            // the transpose, rows parted by semicolons.
            m = foundation::Mat4sTranspose(m);
            std::string values;
            for (int i = 0; i < 4; ++i)
                values +=
                    (i ? ";" : "") + Num(m[i].x) + "," + Num(m[i].y) + "," + Num(m[i].z) + "," + Num(m[i].w);
            EXPECT_EQ(line, "Set(CubeFilter.g_FaceMatrix=" + values + ")");
            line = "Set(CubeFilter.g_FaceMatrix=)";
        }
    // Two halves of six faces. The count proves that the comparison in the loop really ran for
    // each face and did not pass for lack of lines.
    EXPECT_EQ(faceSets, 12);
    EXPECT_EQ(got, expected);
    // The context no longer takes the filter for its current shader: a draw that binds "the shader
    // that was current" again afterwards (a mirror's depth-only mark) binds none.
    EXPECT_EQ(setup.Context->GetShader(), nullptr);
    // The kernel was written into the registered source.
    auto* shader = static_cast<TFakeShader*>(ShaderResources->FindShader("CubeFilter", "KERNEL=3;"));
    ASSERT_NE(shader, nullptr);
    // Reads the registered source again and fills in the numbers for KERNEL=3, the same text under
    // which the log shows the shader being created.
    shader->LoadSource();
    // The dashes are cut out and nothing else: the line break before them stays with the vertex
    // source, the one after them begins the pixel source. TAPS becomes 2, which matches the
    // vec4[2] in the log.
    EXPECT_EQ(shader->VertexSource, "vs 3\n");
    EXPECT_EQ(shader->PixelSource, "\nps for -3..3 in 2");
    // The source keeps its device object, now holding the filtered faces.
    EXPECT_EQ(DeviceLabel(cube->DeviceObject), before);
    // All pushes were matched by pops, and drawing goes to the back buffer again, as before the
    // call.
    EXPECT_EQ(setup.Context->StateDepth, 0);
    EXPECT_EQ(setup.Context->CurrentTarget, "backbuffer");
    foundation::FreeObject(f);
    // Gives later tests the program's own quad routines back; freeing the virtual directories then
    // drops the test's shader source.
    SetQuadMeshRoutines(MeshQuadRoutines);
    foundation::FreeVirtualFS();
}

} // namespace
