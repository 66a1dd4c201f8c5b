// Triangle meshes from bytes cut by the mesh section, and loose segment graphs traced into rings.
// Any triangles (raw floats, corners on the band's planes, open and crossing sections) must never
// crash and must give rings of at least three points; axis-aligned boxes crossing the band must
// give exactly the area of the union of their rectangles (holes they enclose kept, or filled in
// the footprint).
#include "geometry/MeshSections.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

using namespace geometry;

namespace {

class Bytes {
public:
    Bytes(const std::uint8_t* d, std::size_t n) : d_(d), n_(n) {}
    bool More() const { return i_ < n_; }
    std::uint8_t Byte() { return i_ < n_ ? d_[i_++] : 0; }
    float Raw() {
        float v = 0;
        if (i_ + sizeof v <= n_) {
            std::memcpy(&v, d_ + i_, sizeof v);
            i_ += sizeof v;
        }
        return v;
    }

private:
    const std::uint8_t* d_;
    std::size_t n_;
    std::size_t i_ = 0;
};

constexpr double kBottom = 0.0, kHeight = 0.01;

// A lattice of half units in x and y; heights below, on and inside the band and above it.
float LatticeXY(Bytes& b) {
    return static_cast<float>(b.Byte() % 16) * 0.5f - 2.0f;
}
float LatticeZ(Bytes& b) {
    static const float levels[] = {-1.0f, -0.005f, 0.0f, 0.0025f, 0.005f, 0.01f, 0.02f, 1.0f};
    return levels[b.Byte() % 8];
}

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

void CheckRings(const TSimpleContours& r) {
    for (int i = 0; i < r.Count; ++i)
        Check(r.GetContour(i)->Count >= 3);
}

void AddQuad(std::vector<TVec3s>& m, const TVec3s& a, const TVec3s& b, const TVec3s& c, const TVec3s& d) {
    m.insert(m.end(), {a, c, b, a, d, c});
}

// Boxes on the lattice crossing the band whole: as a footprint (clockwise rings dropped) the
// section is the union of their rectangles with the holes it encloses filled, whose area the
// half-unit cells not reached from outside give; with the holes kept it is the union itself.
// With `oneCell`, every box is one cell not taken before: the boxes meet only along whole sides
// and at corners, and holes touch each other and the outside at corners.
void Boxes(Bytes& b, bool oneCell) {
    constexpr int kCells = 18; // a free border around the 16 x 16 cells of the boxes
    std::vector<TVec3s> m;
    std::vector<char> cells(kCells * kCells, 0); // 1 box, 2 reached from outside
    auto at = [](int x, int y) { return static_cast<std::size_t>((x + 1) * kCells + y + 1); };
    const int count = 1 + b.Byte() % 24;
    for (int k = 0; k < count && b.More(); ++k) {
        const int x0 = b.Byte() % 12, y0 = b.Byte() % 12;
        int x1 = x0 + 1 + b.Byte() % 4, y1 = y0 + 1 + b.Byte() % 4;
        if (oneCell) {
            if (cells[at(x0, y0)] != 0) continue;
            x1 = x0 + 1;
            y1 = y0 + 1;
        }
        for (int x = x0; x < x1; ++x)
            for (int y = y0; y < y1; ++y)
                cells[at(x, y)] = 1;
        const float fx0 = x0 * 0.5f, fy0 = y0 * 0.5f, fx1 = x1 * 0.5f, fy1 = y1 * 0.5f;
        const TVec3s v000{fx0, fy0, -1}, v100{fx1, fy0, -1}, v110{fx1, fy1, -1}, v010{fx0, fy1, -1};
        const TVec3s v001{fx0, fy0, 1}, v101{fx1, fy0, 1}, v111{fx1, fy1, 1}, v011{fx0, fy1, 1};
        AddQuad(m, v000, v100, v101, v001);
        AddQuad(m, v100, v110, v111, v101);
        AddQuad(m, v110, v010, v011, v111);
        AddQuad(m, v010, v000, v001, v011);
    }
    // Empty cells reached from the border through empty cells sharing a side.
    std::vector<std::size_t> stack{0};
    cells[0] = 2;
    while (!stack.empty()) {
        const std::size_t c = stack.back();
        stack.pop_back();
        const int x = static_cast<int>(c) / kCells, y = static_cast<int>(c) % kCells;
        for (const auto& [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
            const int nx = x + dx, ny = y + dy;
            if (nx < 0 || ny < 0 || nx >= kCells || ny >= kCells) continue;
            const std::size_t n = static_cast<std::size_t>(nx * kCells + ny);
            if (cells[n] != 0) continue;
            cells[n] = 2;
            stack.push_back(n);
        }
    }
    const foundation::TOwned<TSimpleContours> r(MeshSection(m, true, kBottom, kHeight));
    CheckRings(*r);
    const double expected =
        0.25 * static_cast<double>(std::count_if(cells.begin(), cells.end(), [](char c) { return c != 2; }));
    Check(std::fabs(r->ContoursTotalArea() - expected) < 1e-9);
    // With the holes kept the section is the union of the rectangles itself, holes and all.
    const foundation::TOwned<TSimpleContours> kept(MeshSection(m, false, kBottom, kHeight));
    CheckRings(*kept);
    const double covered =
        0.25 * static_cast<double>(std::count_if(cells.begin(), cells.end(), [](char c) { return c == 1; }));
    Check(std::fabs(kept->ContoursTotalArea() - covered) < 1e-9);
}

void Triangles(Bytes& b, bool raw, bool skipHoles) {
    std::vector<TVec3s> m;
    while (b.More() && m.size() < 3 * 400) {
        TVec3s p;
        if (raw) {
            p = TVec3s{b.Raw(), b.Raw(), b.Raw()};
        } else {
            p.x = LatticeXY(b);
            p.y = LatticeXY(b);
            p.z = LatticeZ(b);
        }
        m.push_back(p);
    }
    const foundation::TOwned<TSimpleContours> r(MeshSection(m, skipHoles, kBottom, kHeight));
    CheckRings(*r);
}

// Loose segments on the lattice (reversed pairs cancel, doubled ones stay), then the preparation
// and the tracing the mesh section runs.
void Graph(Bytes& b, bool skipClockwise) {
    TSegmentPoints g;
    while (b.More()) {
        const std::uint8_t flags = b.Byte();
        const TVec3d p{LatticeXY(b), LatticeXY(b), 0.0}, q{LatticeXY(b), LatticeXY(b), 0.0};
        g.AddSegment(p, q, (flags & 1) != 0, (flags & 2) != 0, false);
    }
    g.IntersectAll();
    g.CloseGaps(0.6);
    g.SplitAtIntersections();
    // (Rings of fewer points may come out here: the mesh section drops them.)
    const foundation::TOwned<TSimpleContours> r(g.BuildContours(skipClockwise));
    Check(std::isfinite(r->ContoursTotalArea()));
    Check(g.SegmentCount() == 0 && g.PointCount() == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Bytes b(data, size);
    const std::uint8_t mode = b.Byte();
    switch (mode % 4) {
    case 0: Boxes(b, (mode & 4) != 0); break;
    case 1: Triangles(b, false, (mode & 4) != 0); break;
    case 2: Triangles(b, true, (mode & 4) != 0); break;
    default: Graph(b, (mode & 4) != 0); break;
    }
    return 0;
}
