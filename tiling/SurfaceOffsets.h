#pragma once
// The four edge offsets of a tile surface: margins along its left, right, top and bottom edges
// inside which no tile is laid. Each is an observable length value (minimum 0, no maximum) that the
// property panel shows in the group "Offsets"; every change goes to the owning surface.
//
// Records: 0x101201 the ID; children 0x101F86 to 0x101F89 the left, right, top and bottom values.
#include "foundation/BaseLists.h"
#include "foundation/ClusteredIO.h"
#include "foundation/Commands.h"
#include "foundation/VectorTypes.h"
#include "geometry/Contours.h"

#include <cstdint>

namespace scene {
class TDoubleObject;
}

namespace tiling {

inline constexpr std::uint32_t roleOffsetLeft = 0x101F86;
inline constexpr std::uint32_t roleOffsetRight = 0x101F87;
inline constexpr std::uint32_t roleOffsetTop = 0x101F88;
inline constexpr std::uint32_t roleOffsetBottom = 0x101F89;

inline constexpr std::uint8_t cmEditOffset = 106;

// Below this every offset counts as zero.
inline constexpr double OffsetZeroTolerance = 1e-10;

// The list holds the four value objects in the order left, right, top, bottom (it owns none of
// them as items; the offsets object owns them as their owner).
class TSurfaceOffsets : public foundation::TBaseList, public foundation::IClusteredIO {
public:
    // The rectangle a surface shows while an offset is being edited; both at the origin when none.
    foundation::TVec3d PreviewMin{0, 0, 0}, PreviewMax{0, 0, 0};
    // Called with the changed value object; set by the owning surface.
    foundation::TNotifyEvent OnOffsetChanged;
    scene::TDoubleObject* OffsetLeft = nullptr;
    scene::TDoubleObject* OffsetRight = nullptr;
    scene::TDoubleObject* OffsetTop = nullptr;
    scene::TDoubleObject* OffsetBottom = nullptr;
    // While set the offsets count as zero (an operation that needs the whole outline).
    bool OffsetsSuspended = false;

    void Create(foundation::TObject* owner) override;
    void Destroy() override;
    void Assign(foundation::TBaseObject* source) override;
    void ExecuteCommand(std::uint8_t code, foundation::TCommandParamsBase* params) override;

    bool IsZero() const;
    // A new one-rectangle list, the caller's:
    // the box's x range less the left and right offsets, its y range less the bottom and top ones.
    // Empty when an opposite pair reaches across the box.
    geometry::TSimpleContours* ApplyToBox(const foundation::TBox3d& box);
    void ResetPreview() { PreviewMin = PreviewMax = {0, 0, 0}; }
    // The value object at a list index (0 left, 1 right, 2 top, 3 bottom); nil outside.
    scene::TDoubleObject* Value(int index) const;

    void Write(foundation::TClusterWriteContext& context) override;
    int ReadRecord(foundation::TClusterReadContext& context) override;
    foundation::TChildAnswer CreateChild(foundation::TClusterReadContext& context, std::uint32_t role,
                                         const std::string& className, const std::string& objectName,
                                         std::uint32_t id) override;

private:
    void ValueChanged(foundation::TBaseObject* value);
};

// Sets the offsets' suspended flag for its lifetime and restores it after.
class TSuspendedOffsets {
public:
    explicit TSuspendedOffsets(TSurfaceOffsets* offsets)
        : offsets_(offsets), was_(offsets ? offsets->OffsetsSuspended : false) {
        if (offsets_) offsets_->OffsetsSuspended = true;
    }
    ~TSuspendedOffsets() {
        if (offsets_) offsets_->OffsetsSuspended = was_;
    }
    TSuspendedOffsets(const TSuspendedOffsets&) = delete;
    TSuspendedOffsets& operator=(const TSuspendedOffsets&) = delete;

private:
    TSurfaceOffsets* offsets_;
    bool was_;
};

// The working outline of a surface from its outline: a copy while the offsets are zero, else the
// outline cut to the offsets' rectangle of its own bounds. A new list of the class given
// (TSimpleContours without one); the caller owns it.
geometry::TContours* OutlineLessOffsets(const geometry::TContours* outline, TSurfaceOffsets* offsets,
                                        const foundation::TBaseClass* cls);

// The same for an outline just built: the outline itself (given back) while the offsets are zero,
// else a new list cut to them (the outline is freed).
geometry::TContours* WithEdgeOffsets(geometry::TContours* outline, TSurfaceOffsets* offsets,
                                     const foundation::TBaseClass& cls);

} // namespace tiling
