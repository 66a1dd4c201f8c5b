/*
 * Keeps the process-wide hooks through which the grids and the breadcrumb bar reach the catalogue,
 * and vets a picture before the desktop may open it. Every hook lives in a function-local static,
 * built on first use, so a setter may run before other static objects exist. Until something is
 * installed, each has its own fallback: a plain folder item, nil windows, an empty local path, the
 * default root, Qt's opener.
 */
#include "ui/GridItems.h"

#include "platform/ProgramFolder.h"
#include "services/UserActionsLog.h"

#include <QDesktopServices>
#include <QImageReader>
#include <QString>
#include <QUrl>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace ui {

namespace fs = std::filesystem;

namespace {

// The folder item the bar uses until the catalogue installs its own: it notes the preview file.
class TPlainFolderItem : public IFolderItem {
public:
    bool ShowsPreview() override { return HasPreview; }
    bool IsFolderWithPreview() override { return HasPreview; }
    bool GetHasPreview() override { return HasPreview; }
    std::string GetPreviewFilePath() override { return PreviewFile; }
    // The error_code overload makes a failed lookup count as no file instead of throwing. A folder
    // without a picture leaves an earlier preview in place.
    void LoadFolderPreview(const std::string& folderPath) override {
        if (folderPath.empty()) return;
        fs::path file = fs::path(folderPath) / "preview.jpg";
        std::error_code ec;
        if (!fs::is_regular_file(file, ec)) return;
        PreviewFile = file.string();
        HasPreview = true;
    }

private:
    bool HasPreview = false;
    std::string PreviewFile;
};

TFolderItemFactory& FolderFactory() {
    static TFolderItemFactory factory;
    return factory;
}

// The pointer is borrowed: nothing here deletes it, so its owner must install nil before freeing
// the windows.
IPreviewWindows*& PreviewWindowsRef() {
    static IPreviewWindows* windows = nullptr;
    return windows;
}

TCatalogLocalPathHook& LocalPathHook() {
    static TCatalogLocalPathHook hook;
    return hook;
}

std::string& CatalogRootRef() {
    static std::string root;
    return root;
}

TDesktopOpener& OpenerRef() {
    static TDesktopOpener opener;
    return opener;
}

bool Refuse(const std::string& file, const std::string& why) {
    services::LogError("Preview not opened: " + why + ": " + file);
    return false;
}

// Whether path lies at or below root (both canonical).
bool IsInside(const fs::path& root, const fs::path& path) {
    // Whole components are compared, not characters: for root /c/Lib, /c/Lib/a.jpg passes, while
    // /c/Library/a.jpg fails because Library differs from Lib. A path shorter than the root fails
    // too.
    auto r = root.begin();
    auto p = path.begin();
    for (; r != root.end(); ++r, ++p) {
        if (r->empty() && std::next(r) == root.end()) break; // a trailing separator
        if (p == path.end() || *r != *p) return false;
    }
    return true;
}

} // namespace

void SetFolderItemFactory(TFolderItemFactory factory) {
    FolderFactory() = std::move(factory);
}

std::unique_ptr<IFolderItem> MakeFolderItem() {
    if (FolderFactory()) {
        // A factory that answers null also falls through to the plain item, so callers get an
        // object either way.
        if (auto item = FolderFactory()()) return item;
    }
    return std::make_unique<TPlainFolderItem>();
}

void SetPreviewWindows(IPreviewWindows* windows) {
    PreviewWindowsRef() = windows;
}
IPreviewWindows* PreviewWindows() {
    return PreviewWindowsRef();
}

void SetCatalogLocalPathHook(TCatalogLocalPathHook hook) {
    LocalPathHook() = std::move(hook);
}

std::string CatalogLocalPath(foundation::TVirtualDirectory& source, const std::string& directory) {
    if (!LocalPathHook()) return {};
    return LocalPathHook()(source, directory);
}

void SetCatalogRoot(const std::string& folder) {
    CatalogRootRef() = folder;
}

std::string CatalogRoot() {
    if (!CatalogRootRef().empty()) return CatalogRootRef();
    return (platform::ProgramFolder() / "Lib").string();
}

void SetDesktopOpener(TDesktopOpener opener) {
    OpenerRef() = std::move(opener);
}

bool OpenPreview(const std::string& file) {
    if (file.empty()) return Refuse(file, "no file");
    std::string osText = file;
    std::replace(osText.begin(), osText.end(), '\\', '/');
    std::error_code ec;
    const fs::path root = fs::canonical(CatalogRoot(), ec);
    if (ec) return Refuse(file, "no catalogue folder");
    const fs::path given = fs::absolute(osText, ec);
    if (ec) return Refuse(file, "bad path");
    const fs::path target = fs::canonical(given, ec);
    if (ec) return Refuse(file, "missing file");
    if (!IsInside(root, target)) return Refuse(file, "outside the catalogue folder");
    // Every step below the root must stay inside it: a link out and back again is refused as well.
    {
        fs::path walked;
        bool below = false;
        // Links above the root are allowed; checking starts once the walked path resolves to the
        // root itself. For root /c/Lib, a link /c/Lib/a to /tmp/t is refused even if /tmp/t/b
        // leads back to /c/Lib/x.jpg, where the target test passed.
        for (const auto& part : given.lexically_normal()) {
            walked /= part;
            if (!below) {
                const fs::path c = fs::weakly_canonical(walked, ec);
                if (!ec && IsInside(root, c) && c == root) below = true;
                continue;
            }
            if (fs::is_symlink(fs::symlink_status(walked, ec))) {
                const fs::path c = fs::canonical(walked, ec);
                if (ec || !IsInside(root, c)) return Refuse(file, "link out of the catalogue folder");
            }
        }
        if (!below) return Refuse(file, "outside the catalogue folder");
    }
    if (!fs::is_regular_file(target, ec)) return Refuse(file, "not a file");
    QImageReader reader(QString::fromStdString(target.string()));
    // The bytes decide the format, not the file name, so a PNG named .jpg is refused.
    reader.setDecideFormatFromContent(true);
    if (reader.format() != "jpeg" || reader.read().isNull()) return Refuse(file, "not a JPEG picture");
    // The opener gets the resolved path that was checked, not the caller's text.
    if (OpenerRef()) return OpenerRef()(target.string());
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(target.string())));
}

} // namespace ui
