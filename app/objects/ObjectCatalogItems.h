#pragma once
// The items of the object catalogue: one model file each (".3ds", ".qo3" or ".obj" under the
// program's Lib/Objects), with the preview picture that comes from the object file's own preview
// record, from the ".jpg" beside the model, or from rendering the model; and the listing of a
// catalogue folder into such items. UI thread only.
#include "catalogue/PreviewGen.h"
#include "foundation/ClusteredIO.h"
#include "foundation/FileResource.h"
#include "foundation/Streams.h"

#include <QPainter>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace foundation {
class TVirtualDirectory;
}

namespace app {

// The child record of an item's preview resource.
inline constexpr std::uint32_t tagMeshPreviewResource = 0x10150E;
// The error of a model file that is neither an object file, a 3DS file nor an OBJ file.
inline constexpr const char* UnknownPreviewFormatText = "Unknown fileformat (while preview read).";

// What a catalogue item hands to the object installation module to load a model from.
// {6B6B2B8A-7F8D-4FAE-9BF8-60B1B1148DF1}
class IModelSource {
public:
    // The model file's bytes, positioned at 0 (empty when the file cannot be read).
    virtual foundation::TStream& GetModelStream() = 0;
    virtual std::string GetModelDefaultName() = 0;
    virtual std::string GetModelPath() = 0;

protected:
    ~IModelSource() = default;
};

// Whether an extension (with its dot, in any letter case) names a model file: ".3ds", ".qo3" or
// ".obj"; an empty one never does.
bool IsModelFileExtension(std::string_view extension);

// The preview of one model: the base's file name is a picture file, its stream the bytes of a
// picture (JPEG as a rule); ModelPath the model file.
class TMeshPreviewResource : public foundation::TFileResource {
public:
    std::string ModelPath;

    void Assign(foundation::TBaseObject* source) override;
    // Makes sure there is a picture: the stream's bytes, the picture file, the model's own preview
    // (ReadModelPreview) or, failing all of them, a rendering of the model (the placeholder when
    // the model does not load).
    void Ensure();
    // The model file's own preview: an object file's preview record into the stream, or the
    // ".jpg" beside a 3DS or OBJ file as the file name. Answers whether one was found; raises
    // UnknownPreviewFormatText for another kind of file.
    bool ReadModelPreview();
    // The same over the model's bytes (from their start).
    bool ReadModelPreview(foundation::TStream& model);
    // The picture (after Ensure) drawn smoothly into the size x size square with its proportions
    // kept, centred on the short side; nothing when there is none.
    void Draw(QPainter& painter, int size);
    // The picture itself (null when there is none).
    QImage Picture();
    // The rectangle a width x height picture fills in the size x size square (fractional sides).
    static QRectF FitRect(double width, double height, int size);

private:
    // The picture beside a 3DS or OBJ model told by the model's first got (at most 3) bytes.
    bool ReadPreviewBeside(const std::uint8_t* head, std::size_t got);
};

// The root the cluster reader fills when only the preview of an object file is wanted: it walks the
// mesh object's group and its item's group and keeps the preview record, when it decodes.
class TQO3PreviewReader : public foundation::TBaseObject, public foundation::IClusteredIO {
public:
    TMeshPreviewResource* Resource = nullptr; // not owned

    void Write(foundation::TClusterWriteContext&) override {}
    int ReadRecord(foundation::TClusterReadContext& context) override;
    foundation::TChildAnswer CreateChild(foundation::TClusterReadContext& context, std::uint32_t role,
                                         const std::string& className, const std::string& objectName,
                                         std::uint32_t id) override;
};

// One model file of the catalogue.
class TMeshInfo2 : public render::TItemInfo2, public IModelSource {
public:
    std::unique_ptr<foundation::TMemoryStream> ModelStream; // read on first use
    TMeshPreviewResource* Preview = nullptr;                // owned, made on first use
    std::string DefaultName;                                // the file name without extension

    TMeshPreviewResource* PreviewResource();

    void AfterCreate() override;
    void Destroy() override;
    void Assign(foundation::TBaseObject* source) override;
    void DrawPreview(QPainter& painter, int size) override;
    bool HasPreviewSource() override { return Preview != nullptr; }
    std::string GetDefaultName() override { return DefaultName; }
    void WriteClusters(foundation::TClusterWriteContext& context) override;
    foundation::TChildAnswer SubObjectForTag(foundation::TClusterReadContext& context, std::uint32_t role,
                                             const std::string& className, const std::string& objectName,
                                             std::uint32_t id) override;
    // The model rendered as the object installation module shows it (256 x 256).
    void RenderPreview(render::TPreviewImage& image) override;

    foundation::TStream& GetModelStream() override;
    std::string GetModelDefaultName() override { return DefaultName; }
    std::string GetModelPath() override { return Preview ? Preview->ModelPath : std::string(); }
};

// The items of one catalogue folder; VFSDirectory is the objects folder's node in the program's
// virtual file system (nil: the disk is listed), VFSLocalRoot the folder it mirrors.
class TMeshInfoList : public catalogue::TItemInfoList {
public:
    foundation::TVirtualDirectory* VFSDirectory = nullptr;
    std::filesystem::path VFSLocalRoot;
};

// Lists a folder into the list: its model files (with includeSubfolders those of every sub-folder,
// flat) and, when the folder is known to the virtual file system and sub-folders are not included,
// a folder item for every sub-folder (its "!" mark dropped from the name, its "preview.jpg" as
// picture). No link is followed.
void ScanObjectFolder(TMeshInfoList* list, const std::filesystem::path& folder, bool includeSubfolders);

// Registers the catalogue item classes by name (again: nothing).
void RegisterObjectCatalogClasses();

} // namespace app
