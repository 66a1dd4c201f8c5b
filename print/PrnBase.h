#pragma once
// Print items: the objects a printed sheet is made of. Every print item is a geometry object laid
// out in millimetres (origin at its parent's centre, x right, y up; its position is its centre)
// with two faces: in the print module's 3D view it is a scene object with a mesh and an unlit
// material; on paper, in JPEG pages and in previews it draws itself through a T2DRender in the
// 2D draw pass (Draw2D), which walks the same tree with the renderer's matrix stack.
//
// Besides its scene children an item may hold attached items (dimension arrows, the texts of a
// scheme): items that belong to it without being children, drawn with it in both passes.
#include "foundation/ElementLink.h"
#include "render/Materials.h"
#include "scene/ChildList.h"
#include "scene/GeometryObjects.h"

#include <cstdint>
#include <functional>
#include <string>

namespace render {
class T2DRender;
}

namespace foundation {
class TChangeMonitor;
}

namespace print {

using foundation::TBox3d;
using foundation::TMat4d;
using foundation::TVec3d;

struct TPrintContext;
class TPrnSheet;

// Record tags.
inline constexpr std::uint32_t tagPrnElementKey = 0x102200;
inline constexpr std::uint32_t tagPrnMaterial = 0x102201;
inline constexpr std::uint32_t tagPrnAttached = 0x102202;
inline constexpr std::uint32_t tagPrnElementID = 0x102203;
inline constexpr std::uint32_t tagPrnKeepAspect = 0x102230;
inline constexpr std::uint32_t tagPrnSize = 0x102231;
inline constexpr std::uint32_t tagPrnFrameFlag = 0x102240;
inline constexpr std::uint32_t tagPrnLineStyle = 0x102241;
inline constexpr std::uint32_t tagPrnLineColour = 0x102270;
inline constexpr std::uint32_t tagPrnLineWidth = 0x102271;
inline constexpr std::uint32_t tagPrnLinePattern = 0x102272;

// Command 139: every print item below the receiver forgets its element.
inline constexpr std::uint8_t cmReleaseElementLinks = 139;

// The unlit colour material of print items: drawn in their own colour whether or not they are
// selected; a colour alpha below 1 blends.
class TPrnMaterial : public render::TInternalNoLightMaterial {
public:
    bool Apply(render::TRenderPass& pass, bool highlight) override;
    // Diffuse and emissive colour.
    void SetColour(const foundation::TVec4s& colour);
};

// The list of an item's attached items.
class TAttachedList : public scene::TChildList {};

class TPrnBase : public scene::TGeometryObject {
public:
    using TMaterialClass = const foundation::TBaseClass* (*)();

    // Fields, in order.
    std::uint32_t PrintFlags = 0; // bit 0: a preview copy (not saved)
    foundation::TElementLink ElementLink;
    TPrnMaterial* Material = nullptr;  // owned, made on first use
    TAttachedList* Attached = nullptr; // owned, made on first use

    void AfterCreate() override;
    void Destroy() override;
    void ExecuteCommand(std::uint8_t code, foundation::TCommandParamsBase* params) override;

    // --- virtual operations added, in slot order
    virtual const foundation::TBaseClass& MaterialClass();
    virtual std::int32_t ElementKind() { return 0; }
    // The title of the element with a number (class name, "(", number, ")").
    virtual std::string ElementName(std::int32_t number);
    virtual void DrawSelf2D(TPrintContext& context);
    virtual void DrawChildren2D(TPrintContext& context);
    virtual void Draw2D(TPrintContext& context);
    // x range, y range, z range.
    virtual void FitToBounds(double x1, double x2, double y1, double y2, double z1, double z2);
    virtual void FillInfoCategory(foundation::TObject* category) { (void)category; }

    // --- scene overrides
    void DrawSelf(render::TRenderPass& pass) override;
    void DrawSelfPlain(render::TRenderPass& pass) override;
    void CollectSelected(foundation::TBaseList* list) override;
    void ReleaseRenderResources() override;
    void WriteClusters(foundation::TClusterWriteContext& context) override;
    int ReadCluster(foundation::TClusterReadContext& context) override;
    foundation::TChildAnswer SubObjectForTag(foundation::TClusterReadContext& context,
                                             std::uint32_t tag) override;
    foundation::TChildAnswer CreateChild(foundation::TClusterReadContext& context, std::uint32_t role,
                                         const std::string& className, const std::string& objectName,
                                         std::uint32_t id) override;
    // Children and attached items are print items: any other class makes the file damaged.
    void CheckChildClass(const foundation::TBaseClass& cls) override;

    // --- operations
    TAttachedList* AttachedItems();
    TPrnMaterial* GetMaterial();
    // A new list (not owning) of exactly count attached items of the class: those there made
    // visible, new ones made, surplus ones hidden and left out.
    foundation::TBaseList* EnsureAttachedItems(const foundation::TBaseClass& cls, int count);
    TPrnSheet* OwningSheet();
    void SetElementLink(const foundation::TElementLink& link);
    // Sends command 102 with the item to the active work module.
    void ZoomToItem();

private:
    void SetElementFromLoad(foundation::TObject*& obj);
};

// A command to the active work module through the application controller (nothing without
// one). A route set here takes the commands instead (tests and tools without a controller).
using TModuleCommandRoute = std::function<void(std::uint8_t, foundation::TCommandParamsBase*)>;
void SendToActiveModule(std::uint8_t code, foundation::TCommandParamsBase* params);
void SetModuleCommandRoute(TModuleCommandRoute route);

// A message box of the running program (logged; a plain one without a controller); the button.
int ModuleMessage(const std::string& text, unsigned flags);

// An undo group of the controller's journal: the steps committed inside become one, committed at
// its end (also when the group is left by an exception).
class TUndoGroup {
public:
    TUndoGroup();
    ~TUndoGroup();
    TUndoGroup(const TUndoGroup&) = delete;
    TUndoGroup& operator=(const TUndoGroup&) = delete;

private:
    foundation::TChangeMonitor* journal_;
};

// Set while a print item passes on the deletion of a stored view (command 101 kind 4), and while
// the sheets of a project just opened or recovered are laid out: snapshot elements do not write
// their views back to the stored ones meanwhile.
bool ViewWriteBackSuspended();

// Suspends the write-back of snapshot elements for its lifetime (nested pauses add up).
class TViewWriteBackPause {
public:
    TViewWriteBackPause();
    ~TViewWriteBackPause();
    TViewWriteBackPause(const TViewWriteBackPause&) = delete;
    TViewWriteBackPause& operator=(const TViewWriteBackPause&) = delete;
};

// The object's bounding box in its parent's frame; the empty box when it has none.
TBox3d ItemBoxInParent(scene::TBaseSceneObject* obj);

// Every item with an extent.
class TPrnRect : public TPrnBase {
public:
    std::uint8_t KeepAspect = 0;
    TVec3d RectSize{100, 100, 0}; // extent in mm

    // --- virtual operation added
    virtual void SizeChanged();

    void GetSize(TVec3d& out) override { out = RectSize; }
    bool GetBoundingBox(TBox3d& box, const TMat4d* matrix) override;
    void FitToBounds(double x1, double x2, double y1, double y2, double z1, double z2) override;
    void WriteClusters(foundation::TClusterWriteContext& context) override;
    int ReadCluster(foundation::TClusterReadContext& context) override;

    void SetSize(double x, double y, double z);
    void SetSizeComponent(int index, double value);
    // x min, x max, y max, y min (top first), z min, z max.
    void SetBounds(double xMin, double xMax, double yMax, double yMin, double zMin, double zMax);
    TBox3d LocalBox() const;
    void PlaceInRange(bool clamp, double top, double bottom, double left, double right);
    void SetPositionPoint(const TVec3d& p);
};

class TPrnLineStyle : public foundation::TBaseObject, public foundation::IClusteredIO {
public:
    std::uint32_t Colour = 0xFF000000;
    float Width = 0.25f;
    std::int32_t Pattern = -1; // stored, not drawn

    void Write(foundation::TClusterWriteContext& context) override;
    int ReadRecord(foundation::TClusterReadContext& context) override;
    foundation::TChildAnswer CreateChild(foundation::TClusterReadContext&, std::uint32_t, const std::string&,
                                         const std::string&, std::uint32_t) override {
        return nullptr;
    }
};

// A rectangle drawn as its outline.
class TPrnFrame : public TPrnRect {
public:
    std::uint8_t FrameFlag = 0; // 1 for sheets; stored, not drawn
    TPrnLineStyle* LineStyle = nullptr;

    void Create(foundation::TObject* owner) override;
    void AfterCreate() override;
    void Destroy() override;
    void BuildMesh() override;
    void DrawSelf2D(TPrintContext& context) override;
    void WriteClusters(foundation::TClusterWriteContext& context) override;
    int ReadCluster(foundation::TClusterReadContext& context) override;
    foundation::TChildAnswer SubObjectForTag(foundation::TClusterReadContext& context,
                                             std::uint32_t tag) override;
    foundation::TChildAnswer CreateChild(foundation::TClusterReadContext& context, std::uint32_t role,
                                         const std::string& className, const std::string& objectName,
                                         std::uint32_t id) override;
    // The line colour into the material.
    void ApplyLineColour();
};

// The class a sub-object record names must be the expected one or derive from it: a class of
// another kind raises EDamagedRecords; false for a name that is not registered (the record is
// passed over); true when the record may be read into the sub-object.
bool CheckSubObjectClass(const std::string& className, const foundation::TBaseClass& expected);

// A finite copy of a stored double (0 for NaN and infinities).
double FiniteOr0(double v);
// A record of two 32-bit integers (the paper's width and height, a text's two alignments); the
// reader keeps the current values where the record is short.
void WriteInt32Pair(foundation::TClusterWriter& writer, std::uint32_t tag, std::int32_t first,
                    std::int32_t second);
void ReadInt32Pair(foundation::TClusterReader& reader, std::int32_t& first, std::int32_t& second);

} // namespace print
