// Damaged texture records and hostile resource names: never a crash, a leak or a read past the
// input. The first byte chooses the test:
//   even: the rest is a cluster file part read into a 2D, a sized and a volume texture;
//   odd:  the rest is a resource name looked up as a name from a loaded file and as one from code
//         in a temporary folder tree with links and a folder outside the allowed ones; a name from
//         a file must never lead to a file outside the allowed folders.
#include "tests/render/FakeRender.h"

#include "render/RenderServices.h"

#include "foundation/ClusterFormat.h"
#include "foundation/Clusters.h"
#include "foundation/FileResource.h"
#include "foundation/LogSink.h"
#include "platform/ProgramFolder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace render;
using namespace render::fake;
namespace fs = std::filesystem;

namespace {

fs::path root;
TFakeRenderSetup* setup = nullptr;

void Write(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

void IgnoreLog(int, const std::string&, bool) {}

void MakeTree() {
    root = fs::temp_directory_path() / ("valtiro-fuzz-render-" + std::to_string(::getpid()));
    fs::remove_all(root);
    for (const char* d : {"lib/base/sub/deep", "prog", "outside"})
        fs::create_directories(root / d);
    Write(root / "lib/base/a.jpg", "inside");
    Write(root / "lib/base/sub/b.png", "inside");
    Write(root / "lib/base/sub/deep/c.tga", "inside");
    Write(root / "lib/l.jpg", "inside");
    Write(root / "prog/p.jpg", "inside");
    Write(root / "outside/a.jpg", "OUTSIDE");
    Write(root / "outside/x.jpg", "OUTSIDE");
    Write(root / "secret.jpg", "OUTSIDE");
    fs::create_directory_symlink(root / "outside", root / "lib/base/linked");
    fs::create_directory_symlink(root / "lib/base", root / "lib/base/sub/loop");
    fs::create_symlink(root / "outside/x.jpg", root / "lib/base/x.jpg");
    foundation::SetFileResourceRoots({root / "lib"});
    platform::OverrideProgramFolder(root / "prog");
    foundation::SetFoundationLogRoutine(&IgnoreLog);
}

void Cleanup() {
    delete setup;
    setup = nullptr;
    std::error_code ec;
    fs::remove_all(root, ec);
}

void ReadRecords(const std::uint8_t* data, std::size_t size) {
    foundation::TMemoryStream stream;
    stream.Assign(std::vector<std::uint8_t>(data, data + size));
    TTexture* targets[] = {TextureResources->CreateTexture("t.tga"),
                           TextureResources->CreateRenderTarget("rt", 4, 4, 21, false),
                           TextureResources->Create3DTexture("v", 2, 2, 2, 21)};
    for (TTexture* t : targets) {
        stream.SetPosition(0);
        foundation::LoadClusterFile(stream, t, foundation::ckProgramData, foundation::ctProject, nullptr,
                                    true);
        t->EnsureCreated();
        foundation::FreeObject(t);
    }
}

void LookUp(const std::uint8_t* data, std::size_t size) {
    std::string name(reinterpret_cast<const char*>(data), size);
    TTexturesList* list = TextureResources;
    list->BaseFolder = (root / "lib/base").string();
    for (int folders = 0; folders < 2; ++folders) {
        list->Folders.clear();
        if (folders) list->Folders = {{"", true}, {"sub", false}};
        foundation::TMemoryStream stream;
        if (list->FindResourceFile(name, stream, true)) {
            std::string text(stream.Bytes().begin(), stream.Bytes().end());
            if (text == "OUTSIDE") std::abort(); // a name from a file left the allowed folders
        }
        foundation::TMemoryStream code;
        list->FindResourceFile(name, code, false);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    MakeTree();
    setup = new TFakeRenderSetup();
    FakeRecording() = false;
    std::atexit(&Cleanup);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    if (data[0] % 2 == 0)
        ReadRecords(data + 1, size - 1);
    else
        LookUp(data + 1, size - 1);
    return 0;
}
