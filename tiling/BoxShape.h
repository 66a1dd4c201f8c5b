#pragma once
// The plan shape of a box: the named dimensions of the plan (the shape parameters), the planes it
// makes with their corner letters, the corners it places from the dimensions, the consistency of
// the dimensions when one of them is edited, the wall drags of the room builder's plan view, the
// dimension lines of the plan, and the plan's sides and corners for a printed floor scheme.
//
// Three shapes exist: a rectangle (TRectBoxShape), an L-shaped room (TGBoxShape) and a room with a
// skewed corner (TSkewBoxShape, whose sides BC, CD and DE can be locked). The plan lies in the
// box's plan frame (x-y, z up, metres); a plane's position is its corner and the plane runs to the
// next plane's corner. Boxes seen from inside place the same corners in the opposite turning
// order, so that the planes' directions point into the room.
//
// Records: shape 0x101201 ID, 0x102012 centre (three doubles), child 0x102011 the parameters;
// parameter list 0x101201 ID, 0x4005 item order (IDs, 4 bytes each, only with more than one item),
// children 0x102024 (caption as the object name, class name); lockable parameter 0x102023 the lock
// (1 byte) before the value's records.
//
// UI thread only.
#include "foundation/BaseLists.h"
#include "foundation/ClusteredIO.h"
#include "foundation/Commands.h"
#include "foundation/PropertySource.h"
#include "foundation/VectorTypes.h"
#include "scene/ValueObjects.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class QPainter;
class QRect;
class QRectF;

namespace foundation {
class TSettings;
class TIdentor;
} // namespace foundation

namespace render {
struct TRenderPass;
class T2DRender;
} // namespace render

namespace tiling {

using foundation::TVec3d;

class TSimpleBox;
class TSimpleBoxPlane;
class TBoxShape;
class TBoxShapeParameters;

// --- record tags
inline constexpr std::uint32_t roleShapeParameters = 0x102011;
inline constexpr std::uint32_t tagShapeCenter = 0x102012;
inline constexpr std::uint32_t tagParameterLocked = 0x102023;
inline constexpr std::uint32_t roleShapeParameter = 0x102024;
inline constexpr std::uint32_t tagParameterOrder = 0x4005;

// The property class of a lockable dimension (the lock row of the property panel).
inline constexpr const char* pcDoubleLockedProperty = "TDoubleLockedProperty";

// --- the lock of a lockable dimension
// {7D7B0DB4-0B2A-4B45-992C-CA08C72E3D56}
inline constexpr foundation::TGuid IID_IBoxShapeLock{
    0x7D7B0DB4, 0x0B2A, 0x4B45, {0x99, 0x2C, 0xCA, 0x08, 0xC7, 0x2E, 0x3D, 0x56}};
class IBoxShapeLock {
public:
    virtual bool GetLocked() = 0;

protected:
    ~IBoxShapeLock() = default;
};

// --- the plan dimensions of a printed floor scheme (implemented by print)
// {EB70F7D0-CEF1-4663-A4BC-780E682A0470}
inline constexpr foundation::TGuid IID_IPlanDimensions{
    0xEB70F7D0, 0xCEF1, 0x4663, {0xA4, 0xBC, 0x78, 0x0E, 0x68, 0x2A, 0x04, 0x70}};
class IPlanDimensions {
public:
    // Opens an update with the number of dimensions and of corner texts.
    virtual void BeginUpdate(int dimensions, int texts) = 0;
    // Dimension `index` from p1 to p2 showing text.
    virtual void SetDimension(int index, const TVec3d& p1, const TVec3d& p2, const std::string& text) = 0;
    // Corner text `index` at a point.
    virtual void SetText(int index, const TVec3d& point, const std::string& text) = 0;
    virtual void EndUpdate() = 0;

protected:
    ~IPlanDimensions() = default;
};

// --- process-wide hooks (the shell installs them; tests replace them)

// The keys held while a wall is dragged.
struct TModifierState {
    bool Shift = false;
    bool Ctrl = false;
};
using TModifierStateRoutine = TModifierState (*)();
// nullptr goes back to the default (the keyboard state Qt reports, none without an application).
void SetModifierStateRoutine(TModifierStateRoutine routine);
TModifierState CurrentModifierState();

// The distance of the dimension lines from the plan in pixels (the shell's [Common]
// DimensionOffset); 40 until a routine is installed.
using TDimensionOffsetRoutine = double (*)();
void SetDimensionOffsetRoutine(TDimensionOffsetRoutine routine);
double DimensionOffset();

// ---------------------------------------------------------------------------------------------
// Parameters

// One dimension of a plan. Its owner is the shape's parameter list.
class TBoxShapeParameter : public scene::TDoubleObject {
public:
    TBoxShapeParameters* List() const;
    TBoxShape* Shape() const;
    TSimpleBox* Box() const;
    // Position in the list; -1 when not in one.
    int Index() const;

    // The value object's, then the box's ResetCaches and the shape's ParameterChanged (self).
    void ValueChanged() override;
    // The value-read callback: the box's meshes are out of date.
    void ValueLoaded(foundation::TBaseObject* sender);
};

// A dimension that the user can lock (the skew shape's BC, CD and DE).
class TBoxShapeLockedParameter : public TBoxShapeParameter, public IBoxShapeLock {
public:
    std::uint8_t Locked = 0;

    bool GetLocked() override { return Locked != 0; }
    std::string PropertyClass() override { return pcDoubleLockedProperty; }
    // The value object's edit; then a lock carried by the edit is stored (journalled) and the
    // box's caches and the shape follow.
    void ApplyEdit(foundation::TSetPropertyParams* params) override;
    void Assign(foundation::TBaseObject* source) override;

    void Write(foundation::TClusterWriteContext& context) override;
    int ReadRecord(foundation::TClusterReadContext& context) override;
};

// The dimensions of a shape, in the shape's fixed order. Owns its items.
class TBoxShapeParameters : public foundation::TBaseOwnList, public foundation::IClusteredIO {
public:
    // The stored item order waiting for the end of the load (owned).
    std::vector<std::uint32_t>* PendingOrder = nullptr;

    TBoxShape* Shape() const;
    // The parameter at index, nil outside the list.
    TBoxShapeParameter* Parameter(int index) const;
    // A new parameter of the class (TBoxShapeParameter when nil) at the end, captioned name.
    TBoxShapeParameter* AddParameter(const std::string& name, const foundation::TBaseClass* cls = nullptr);

    void Destroy() override;
    void Write(foundation::TClusterWriteContext& context) override;
    int ReadRecord(foundation::TClusterReadContext& context) override;
    foundation::TChildAnswer CreateChild(foundation::TClusterReadContext& context, std::uint32_t role,
                                         const std::string& className, const std::string& objectName,
                                         std::uint32_t id) override;
    // The post-load fix-up of the item order.
    void RestoreOrder(foundation::TIdentor& ids);
};

// ---------------------------------------------------------------------------------------------
// Shapes

// What a concrete shape is made of: its planes' letters and its parameters with their defaults.
struct TShapeParameterInfo {
    const char* Name; // the fixed name (also the settings key); nil: UI text NameText
    int NameText;     // UI text of a language-dependent name
    double Default;
    bool Lockable; // a TBoxShapeLockedParameter
};
struct TShapeLayout {
    std::vector<const char*> Letters;            // planes in list order
    std::vector<TShapeParameterInfo> Parameters; // in order
};

class TBoxShape : public foundation::TBaseObject, public foundation::IClusteredIO {
public:
    // Fields, in order.
    double SnapSteps[4] = {0.01, 0.1, 0.01, 1.0}; // index 2 x Ctrl + Shift
    std::uint8_t ForLoading = 0;
    TVec3d Center{0, 0, 0};
    TBoxShapeParameters* Parameters = nullptr;

    // A shape of the class under owner made to be read from a file: no planes, no parameters.
    static TBoxShape* CreateForLoading(const foundation::TBaseClass& cls, foundation::TObject* owner);

    void Create(foundation::TObject* owner) override;
    void AfterCreate() override;
    void Destroy() override;
    void Assign(foundation::TBaseObject* source) override;
    void ExecuteCommand(std::uint8_t code, foundation::TCommandParamsBase* params) override;

    // --- virtual operations, in slot order
    // Makes the planes and the parameters with their defaults, then ParameterChanged (nil).
    virtual void InitPlanes() = 0;
    // A parameter changed (nil: the plan as a whole). Here: for a user-set parameter command 75
    // and the box's RebuildProxyCaps; then the view is invalidated.
    virtual void ParameterChanged(TBoxShapeParameter* parameter);
    // The dimension lines of the plan through the pass's 2D renderer.
    virtual void DrawDimensions(render::TRenderPass& pass) = 0;
    // Appends (command, index) pairs of the parameters that change with the given one.
    virtual void DependentParameters(TBoxShapeParameter* parameter,
                                     std::vector<std::pair<std::int32_t, std::int32_t>>& list);
    // The parameter that measures the side of the plane of that index; nil.
    virtual TBoxShapeParameter* PlaneParameter(int index);
    void Write(foundation::TClusterWriteContext& context) override;
    int ReadRecord(foundation::TClusterReadContext& context) override;
    foundation::TChildAnswer CreateChild(foundation::TClusterReadContext& context, std::uint32_t role,
                                         const std::string& className, const std::string& objectName,
                                         std::uint32_t id) override;
    // A plane was dragged.
    virtual void PlaneMoved(TSimpleBoxPlane* plane) = 0;
    // (The chooser's class functions DrawIcon, DrawIconGP and Caption are static members of each
    // shape class; the plan-shape list holds them, tiling/PlanShapes.h.)
    // For every plane i: the corner of plane i + 1, then the corner of plane i.
    virtual std::vector<TVec3d> PlanSegments();
    // The sides and corners to a plan dimension target (nothing unless it is an IPlanDimensions).
    virtual void DimensionOutput(foundation::TObject* target);

    // --- operations
    TSimpleBox* Box() const;
    const TShapeLayout& Layout() const { return *layout_; }
    int PlaneCount() const;
    TSimpleBoxPlane* Plane(int index) const;
    // The corner (position) of a plane; (0, 0, 0) without one.
    TVec3d Corner(int index) const;
    std::vector<TVec3d> Corners() const;
    // Whether the box is seen from inside.
    bool Inside() const;
    TBoxShapeParameter* Parameter(int index) const {
        return Parameters ? Parameters->Parameter(index) : nullptr;
    }
    double Value(int index) const;

    // Rounds a dragged length to the step of the keys held now and scales the vector with it.
    void Snap(double& length, TVec3d& vector) const;
    void SetCenter(const TVec3d& point);
    // A new plane at the end of the box's planes.
    TSimpleBoxPlane* AddPlane();

    // The settings key of parameter index: the fixed per-class name ("Parameter" + index beyond
    // the shape's own parameters). Never a caption read from a file.
    std::string SettingsKey(int index) const;
    // Section = the class name; every parameter under its key (read values set as by the user).
    void LoadSettings(foundation::TSettings* settings);
    void SaveSettings(foundation::TSettings* settings);

    // Whether the parameter list has the count and the classes the shape's layout gives.
    bool ParametersFit() const;

    // The text of a dimension: caption, " = ", the value in the current unit with its name.
    static std::string DimensionText(TBoxShapeParameter* parameter);

protected:
    explicit TBoxShape(const TShapeLayout* layout) : layout_(layout) {}
    // Planes made anew with the layout's letters, parameters with their defaults.
    void MakeDefaultPlanesAndParameters();
    // Stores a corner as a plane's position (journalled, no notification; z = 0).
    void StoreCorner(int plane, double x, double y);
    // The box's RebuildGeometry with the derived class's Rebuilding flag set.
    void RebuildBox(std::uint8_t& rebuilding);
    // The corner label point of plane i (as the plane's own label): corner + d x (-0.08).
    TVec3d LabelPoint(int index) const;
    // The base part of DimensionOutput: every plane's corner text.
    void OutputCornerTexts(IPlanDimensions* target);
    // One dimension line through the pass's 2D renderer (kind 0 along x: the renderer's horizontal
    // kind; 1 along y: its vertical kind; 2 aligned).
    void DrawDimension(render::T2DRender* renderer, int kind, int from, int to, int parameter, int flags,
                       double extension, double offsetSign);
    // The 2D renderer of a main, non-reflection pass; nil otherwise.
    static render::T2DRender* DimensionRenderer(render::TRenderPass& pass);
    // L := |(dragged - reference) . d|, snapped.
    double DraggedLength(TSimpleBoxPlane* plane, int referencePlane, const TVec3d& direction) const;

private:
    // After a load: a parameter list that does not fit the shape makes the file damaged.
    void ScheduleParameterCheck(foundation::TClusterReadContext& context);
    void CheckParameters();

    const TShapeLayout* layout_;
    bool checkPending_ = false;
};

// A rectangle: planes "B", "A", "D", "C"; Width and Length (UI texts 230, 231).
class TRectBoxShape : public TBoxShape {
public:
    enum { pWidth = 0, pLength = 1 };
    std::uint8_t Rebuilding = 0;

    TRectBoxShape();
    static const TShapeLayout& ShapeLayout();

    // Corners in plane order.
    static std::vector<TVec3d> CornerPoints(const TVec3d& center, double width, double length, bool inside);

    void InitPlanes() override;
    void ParameterChanged(TBoxShapeParameter* parameter) override;
    void DrawDimensions(render::TRenderPass& pass) override;
    void PlaneMoved(TSimpleBoxPlane* plane) override;
    void DimensionOutput(foundation::TObject* target) override;

    static void DrawIcon(QPainter* canvas, const QRect& rect);
    static void DrawIconGP(QPainter* graphics, const QRectF& rect);
    static std::string Caption();
};

// An L-shaped room: planes "B", "A", "F", "E", "D", "C"; AF, AB, BC, DE, CD, EF.
class TGBoxShape : public TBoxShape {
public:
    enum { pAF = 0, pAB = 1, pBC = 2, pDE = 3, pCD = 4, pEF = 5 };
    std::uint8_t Rebuilding = 0;

    TGBoxShape();
    static const TShapeLayout& ShapeLayout();

    struct TDimensions {
        double AF = 2, AB = 2, BC = 1, DE = 1, CD = 1, EF = 1;
    };
    // The notch clamped into the rectangle and BC, EF derived from it.
    static TDimensions Resolve(TDimensions d);
    static std::vector<TVec3d> CornerPoints(const TVec3d& center, const TDimensions& d, bool inside);
    TDimensions Dimensions() const;

    void InitPlanes() override;
    void ParameterChanged(TBoxShapeParameter* parameter) override;
    void DrawDimensions(render::TRenderPass& pass) override;
    void DependentParameters(TBoxShapeParameter* parameter,
                             std::vector<std::pair<std::int32_t, std::int32_t>>& list) override;
    TBoxShapeParameter* PlaneParameter(int index) override;
    void PlaneMoved(TSimpleBoxPlane* plane) override;

    static void DrawIcon(QPainter* canvas, const QRect& rect);
    static void DrawIconGP(QPainter* graphics, const QRectF& rect);
    static std::string Caption();
};

// A room with a skewed corner: planes "B", "A", "E", "D", "C"; AE, AB, then lockable BC, CD, DE.
class TSkewBoxShape : public TBoxShape {
public:
    enum { pAE = 0, pAB = 1, pBC = 2, pCD = 3, pDE = 4 };
    std::uint8_t Rebuilding = 0;

    TSkewBoxShape();
    static const TShapeLayout& ShapeLayout();

    struct TDimensions {
        double AE = 2, AB = 2, BC = 1, CD = 1.4142135623730951, DE = 1;
        bool BCLocked = false, CDLocked = false, DELocked = false;
    };
    // Keeps the dimensions consistent after parameter `changed` (an index above, or -1 for none)
    // was edited; impossible combinations end in 0, never in a negative length or a NaN.
    static void Solve(int changed, TDimensions& d);
    static std::vector<TVec3d> CornerPoints(const TVec3d& center, const TDimensions& d, bool inside);
    TDimensions Dimensions() const;

    void InitPlanes() override;
    void ParameterChanged(TBoxShapeParameter* parameter) override;
    void DrawDimensions(render::TRenderPass& pass) override;
    TBoxShapeParameter* PlaneParameter(int index) override;
    void PlaneMoved(TSimpleBoxPlane* plane) override;

    static void DrawIcon(QPainter* canvas, const QRect& rect);
    static void DrawIconGP(QPainter* graphics, const QRectF& rect);
    static std::string Caption();
};

// Registers TRectBoxShape, TGBoxShape, TSkewBoxShape, TBoxShapeParameter and
// TBoxShapeLockedParameter by class name, in that order.
void RegisterBoxShapeClasses();

} // namespace tiling
