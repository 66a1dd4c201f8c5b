#pragma once
// The entries of the print panel's element chooser: each stands for one print element the project
// offers (a wall, the floor, a niche, a stored view, the quantity table), knows the print item class
// and the element link that a print item of it gets, the sheets it is placed on, whether it is on
// the current sheet (checked) and whether it is shown grey, and draws its own preview by building
// a print item of its class that the model fills.
//
// Records (written before the item's own): 0x102210 the element class's name, 0x102211 the
// element's key (an element link to a live object is not written: entries are made again from the
// model's offers, never kept), 0x102212 checked, 0x102213 greyed.
#include "foundation/BaseLists.h"
#include "foundation/ElementLink.h"
#include "foundation/PropertySource.h"
#include "render/ItemInfo.h"

#include <cstdint>
#include <string>

namespace print {

inline constexpr std::uint32_t tagPrnInfoClass = 0x102210;
inline constexpr std::uint32_t tagPrnInfoKey = 0x102211;
inline constexpr std::uint32_t tagPrnInfoChecked = 0x102212;
inline constexpr std::uint32_t tagPrnInfoGreyed = 0x102213;

// The half side of an element preview's square (mm): 128 pixels at 96 dots per inch.
inline constexpr double PreviewHalfSide = 33.8667;
inline constexpr int PreviewPixels = 256;

// The check state of an entry or category of the element chooser: 1 clear, 2 checked, 3 mixed.
// {A61289FC-B601-4EF6-AC09-D0C89D0170E4}
inline constexpr foundation::TGuid IID_IInfoCheck{
    0xA61289FC, 0xB601, 0x4EF6, {0xAC, 0x09, 0xD0, 0xC8, 0x9D, 0x01, 0x70, 0xE4}};
class IInfoCheck {
public:
    virtual std::int32_t GetCheckState() = 0;
    virtual void SetCheckState(std::int32_t state) = 0;
    virtual bool IsGreyed() = 0;

protected:
    ~IInfoCheck() = default;
};

class TPrnInfo : public render::TItemInfo2, public IInfoCheck {
public:
    // Fields, in order.
    const foundation::TBaseClass* ElementClass = nullptr; // a print item class; nil for a plain entry
    foundation::TElementLink ElementKey;
    foundation::TBaseList* Placements = nullptr; // owned list (not its sheets)
    bool Checked = false;
    bool Greyed = false;

    void Destroy() override;
    bool HasPreviewSource() override;
    std::string GetDefaultName() override;
    // A print item of the class filled by the model (command 91), fitted into the preview square
    // and drawn by the page renderer; the item is freed whatever happens.
    void RenderPreview(render::TPreviewImage& image) override;
    void WriteClusters(foundation::TClusterWriteContext& context) override;
    int ReadCluster(foundation::TClusterReadContext& context) override;

    // The list replaces the one there (freed).
    void SetPlacements(foundation::TBaseList* list);

    // --- the check interface
    std::int32_t GetCheckState() override { return Checked ? 2 : 1; }
    void SetCheckState(std::int32_t state) override;
    bool IsGreyed() override { return Greyed; }
};

} // namespace print
