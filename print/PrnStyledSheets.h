#pragma once
// Styled sheets: sheets with their own page furniture. A styled sheet holds, as children, a frame
// drawn its inset inside the paper's edge, a logo picture in a corner of the frame and a ribbon
// that fills the rest of the frame with the print elements the user chose; it keeps references to
// the three (saved by ID) and re-lays them whenever its size changes. Any of them may be missing
// (a hand-made file): the steps that need it are left out.
//
// Five styles: Dolvane (every new sheet), Morlint and Quostal as the base; Lusko with the logo in
// the top-right corner; Fardeno with a line naming the project's tile collections across the top
// and a logo chosen by the brand of the project's first tile.
//
// Command 90 adds an element to the ribbon (once per class and link), removes one or refreshes
// them; command 92 sets the ribbon's elements up again through the model and frees those that no
// model object claimed.
#include "foundation/PropertySource.h"
#include "print/PrnImages.h"
#include "print/PrnSheets.h"
#include "print/PrnText.h"

#include <set>
#include <string>

namespace foundation {
class TObjectsList;
}

namespace print {

inline constexpr std::uint32_t tagPrnSheetInset = 0x102260;
inline constexpr std::uint32_t tagPrnSheetFrame = 0x102261;
inline constexpr std::uint32_t tagPrnSheetLogo = 0x102262;
inline constexpr std::uint32_t tagPrnSheetRibbon = 0x102263;
inline constexpr std::uint32_t tagPrnSheetCollections = 0x102264;

inline constexpr std::int32_t ekCollectionsText = 30;
inline constexpr std::int32_t ekMessage = 50;

class TPrnStyledSheet : public TPrnSheet {
public:
    TPrnFrame* Frame = nullptr;   // a child of the sheet
    TPrnImage* Logo = nullptr;    // a child of the sheet
    TPrnRibbon* Ribbon = nullptr; // a child of the sheet
    double Inset = 5.0;

    void Create(foundation::TObject* owner) override;
    void ExecuteCommand(std::uint8_t code, foundation::TCommandParamsBase* params) override;
    void WriteClusters(foundation::TClusterWriteContext& context) override;
    int ReadCluster(foundation::TClusterReadContext& context) override;
    void SizeChanged() override;
    void RenderThumbnailContent(render::TRenderPass& pass) override;
    void LayoutContent() override;

    // --- virtual operations added, in slot order
    virtual void LayoutStyleItems();
    virtual void CreateStyleItems();
    // Told the tile entries of the project that the collections text collected.
    virtual void ApplyCollections(foundation::TObjectsList* entries) { (void)entries; }

private:
    void ModifyPrintObject(foundation::TModifyPrintObjectParams& params);
    void RefreshPrintItems();
    void SetFrameFromLoad(foundation::TObject*& obj);
    void SetLogoFromLoad(foundation::TObject*& obj);
    void SetRibbonFromLoad(foundation::TObject*& obj);
};

class TPrnDolvaneSheet : public TPrnStyledSheet {};
class TPrnMorlintSheet : public TPrnStyledSheet {};
class TPrnQuostalSheet : public TPrnStyledSheet {};

// The logo in the top-right corner, the ribbon below it.
class TPrnLuskoSheet : public TPrnStyledSheet {
public:
    void LayoutStyleItems() override;
};

class TPrnCollectionsText;

// A collections text across the top; the logo follows the brand of the project's first tile.
class TPrnFardenoSheet : public TPrnStyledSheet {
public:
    TPrnCollectionsText* Collections = nullptr; // a child of the sheet

    void WriteClusters(foundation::TClusterWriteContext& context) override;
    int ReadCluster(foundation::TClusterReadContext& context) override;
    void LayoutStyleItems() override;
    void CreateStyleItems() override;
    void ApplyCollections(foundation::TObjectsList* entries) override;

private:
    bool laying_ = false, logoPicked_ = false;
    void SetCollectionsFromLoad(foundation::TObject*& obj);
};

// Image items that show a fixed picture of the program, faint in the print module's view.
class TPrnLogoImage : public TPrnImage {
public:
    void Create(foundation::TObject* owner) override;
    virtual const char* PictureName() const { return "LOGO"; }
};
class TPrnLogo2Image : public TPrnLogoImage {
public:
    const char* PictureName() const override { return "LOGO2"; }
};

// What collects the collections of tile entries.
// {F071EDB5-1F69-4048-9E91-FB29F52AD3EB}
inline constexpr foundation::TGuid IID_IPrnCollections{
    0xF071EDB5, 0x1F69, 0x4048, {0x9E, 0x91, 0xFB, 0x29, 0xF5, 0x2A, 0xD3, 0xEB}};
class IPrnCollections {
public:
    virtual void AddCollection(foundation::TObject* entry) = 0;

protected:
    ~IPrnCollections() = default;
};

// The line that names the tile collections of the project.
class TPrnCollectionsText : public TPrnText, public IPrnCollections {
public:
    std::set<std::string> CollectionNames; // rebuilt, never stored

    std::int32_t ElementKind() override { return ekCollectionsText; }
    // Adds the collection of the entry's tile (a tile pattern or a tile), when it has one.
    void AddCollection(foundation::TObject* entry) override;
    // The collections of the tiles the project uses (command 45 to the project scene); the
    // owning styled sheet is told the entries; the text names them, when there are any.
    void Rebuild();
};

// An ID record's reference of the holder, set once the whole file is read (by the setter).
void ScheduleReference(foundation::TClusterReadContext& context, foundation::TObject* holder,
                       foundation::TSetObjectEvent setter);

// A message on a sheet: a text of element kind 50.
class TPrnMessage : public TPrnText {
public:
    std::int32_t ElementKind() override { return ekMessage; }
};

} // namespace print
