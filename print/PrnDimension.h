#pragma once
// Dimension lines in the style of a technical drawing: two extension lines leave the measured
// points, the dimension line with two arrowheads runs between them and the label with the length
// sits beside it, turned to read along it. A label too long for the space between the extension
// lines goes outside, and the arrows then point inwards from outside.
#include "print/PrnText.h"
#include "tiling/BoxShape.h"

#include <vector>

namespace print {

inline constexpr std::uint32_t tagPrnShapeAnchor = 0x1022F0;
inline constexpr std::uint32_t tagPrnShapeFirst = 0x102300;
inline constexpr std::uint32_t tagPrnShapeSecond = 0x102301;
inline constexpr std::uint32_t tagPrnArrowWidth = 0x102310;
inline constexpr std::uint32_t tagPrnArrowLength = 0x102311;
inline constexpr std::uint32_t tagPrnArrowNotch = 0x102312;

// Shorter dimensions measure nothing: they hide with their label and arrows.
inline constexpr double MinDimensionLength = 1e-9;

// An optional rectangle (x0, x1, y0, y1) that trimming dimensions keep their label within.
struct TDimensionBounds {
    double X0 = 0, X1 = 0, Y0 = 0, Y1 = 0;
};

class TPrnDimension : public TPrnBase {
public:
    double Offset = 6.0;   // length of the extension lines (not saved)
    std::int32_t Mode = 0; // of the last Build: 0 inside, 1 arrows outside, 2 label outside

    void Create(foundation::TObject* owner) override;
    void NameChanged() override;
    void BuildMesh() override;
    void DrawSelf2D(TPrintContext& context) override;
    void DrawSelf(render::TRenderPass& pass) override;

    // Lays out the lines, the label and the arrows from a to b (the owner's mm, z 0).
    static void Build(TPrnDimension* dimension, const TVec3d& a, const TVec3d& b,
                      const TDimensionBounds* bounds = nullptr);
    // The six vertices: extension lines at a and at b, the dimension line.
    const std::vector<TVec3d>& Vertices() const { return vertices_; }
    bool Degenerate() const { return degenerate_; }

private:
    std::vector<TVec3d> vertices_;
    bool degenerate_ = false;
};

class TPrnCaptionDimension : public TPrnDimension {};

class TPrnShapeDimension : public TPrnDimension {
public:
    TVec3d FirstPoint{0, 0, 0}, SecondPoint{0, 0, 0}; // in the surface's plan coordinates

    void WriteClusters(foundation::TClusterWriteContext& context) override;
    int ReadCluster(foundation::TClusterReadContext& context) override;
};

class TPrnCaptionText : public TPrnText {};

class TPrnShapeText : public TPrnText {
public:
    TVec3d Anchor{0, 0, 0}; // in the surface's plan coordinates

    void WriteClusters(foundation::TClusterWriteContext& context) override;
    int ReadCluster(foundation::TClusterReadContext& context) override;
};

// One arrowhead, pointing along its local +x with its tip at its origin, its back notched.
class TPrnDimensionArrow : public TPrnBase {
public:
    double Width = 2.0, Length = 4.0, Notch = 1.0;

    void Create(foundation::TObject* owner) override;
    void BuildMesh() override;
    void DrawSelf2D(TPrintContext& context) override;
    void WriteClusters(foundation::TClusterWriteContext& context) override;
    int ReadCluster(foundation::TClusterReadContext& context) override;
    // Tip, upper barb, notch, lower barb.
    std::vector<TVec3d> Outline() const;
};

// Where a room's plan shape reports its sides and corners for the floor scheme that owns it:
// shape dimensions and shape texts among the owner's attached items. Calls outside an update, or
// with an index beyond the counts the update announced, are ignored.
class TPrnShapePoints : public foundation::TSimpleObject, public tiling::IPlanDimensions {
public:
    TPrnBase* OwnerItem = nullptr;
    int UpdateDepth = 0;
    foundation::TBaseList* DimensionList = nullptr; // valid while an update is open
    foundation::TBaseList* TextList = nullptr;
    std::vector<TVec3d>* OutlinePoints = nullptr; // made on first use, owned

    void Destroy() override;

    void BeginUpdate(int dimensions, int texts) override;
    void SetDimension(int index, const TVec3d& p1, const TVec3d& p2, const std::string& text) override;
    void SetText(int index, const TVec3d& point, const std::string& text) override;
    void EndUpdate() override;
    void SetOutline(const std::vector<TVec3d>& points);
};

} // namespace print
