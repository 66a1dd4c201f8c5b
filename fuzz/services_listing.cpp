// The listing parser of the update sources over any answer: never a crash, every node and offered
// file it makes is one plain name, and every local path of an offer stays inside the source's root
// (a real, empty folder); a check value it takes is a SHA-256 in lower-case hexadecimal.
#include "foundation/VirtualFS.h"
#include "services/Registration.h"
#include "services/RemoteFS.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

const std::string& Root() {
    static const std::string root = [] {
        auto folder =
            std::filesystem::temp_directory_path() / ("valtiro-fuzz-listing-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        return folder.string() + "/";
    }();
    return root;
}

services::TRemoteFS& Source() {
    static services::TRemoteFS* source = [] {
        services::RegisterServicesClasses();
        auto* made = foundation::TBaseObject::New<services::TRemoteFS>(nullptr);
        made->UpdateMode = services::UpdateDisabled; // the listing comes from the fuzzer only
        made->SetLocalRoot(Root());
        return made;
    }();
    return *source;
}

void Check(services::TRemoteFS& source, services::TRemoteDirectory& node) {
    if (node.RemoteFiles)
        for (int i = 0; i < node.RemoteFiles->Count; ++i) {
            foundation::TVirtualFile* file = node.RemoteFiles->FileAt(i);
            if (!foundation::IsPlainFileName(file->Name)) std::abort();
            const std::string local = source.MakeLocalPath(node.GetPath() + file->Name);
            if (!local.empty() && local.compare(0, Root().size(), Root()) != 0) std::abort();
            const std::string staged = source.StagingFilePath(node.GetPath() + file->Name);
            if (!staged.empty() && staged.compare(0, Root().size(), Root()) != 0) std::abort();
            // A check value is none or 64 lower-case hexadecimal digits.
            const auto* remote = dynamic_cast<services::TRemoteFile*>(file);
            if (!remote) std::abort();
            if (!remote->Sha256.empty() &&
                (remote->Sha256.size() != 64 ||
                 remote->Sha256.find_first_not_of("0123456789abcdef") != std::string::npos))
                std::abort();
        }
    if (!node.Subdirectories) return;
    for (int i = 0; i < node.Subdirectories->Count; ++i) {
        auto* sub = dynamic_cast<services::TRemoteDirectory*>(node.Subdirectories->DirectoryAt(i));
        if (!sub || !foundation::IsPlainFileName(sub->Name)) std::abort();
        Check(source, *sub);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    services::TRemoteFS& source = Source();
    source.ParseRemoteListing(std::string(reinterpret_cast<const char*>(data), size));
    Check(source, source);
    // The tree grows with every input; a fresh one now and then keeps the runs alike.
    static int runs = 0;
    if (++runs % 256 == 0) source.Clear();
    return 0;
}
