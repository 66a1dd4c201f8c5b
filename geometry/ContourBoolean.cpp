#include "geometry/Contours.h"

#include "foundation/Matrices.h"
#include "geometry/BlockPool.h"
#include "geometry/CurvedSegments.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <typeinfo>

namespace geometry {

namespace {

// One engine per thread serves every operation; its buffers carry over between calls.
TBooleanEngine& Engine() {
    thread_local TBooleanEngine engine;
    engine.Clear();
    return engine;
}

bool InFilter(const TBaseList* filter, const TContour* ring) {
    return !filter || filter->IndexOf(const_cast<TContour*>(ring)) >= 0;
}

// The class of a source vertex's object: the last few classes met are kept per thread, compared by
// the address of their type (one per class in the program), before the registry's lookup by name.
const TBaseClass* SourceClass(const TContourPoint* src) {
    struct Known {
        const std::type_info* type = nullptr;
        const TBaseClass* cls = nullptr;
    };
    thread_local Known known[4];
    thread_local unsigned next = 0;
    const std::type_info* type = &typeid(*src);
    for (const Known& k : known)
        if (k.type == type) return k.cls;
    const TBaseClass* cls = foundation::ClassOfObject(src);
    if (cls) known[next++ % 4] = {type, cls};
    return cls;
}

thread_local bool keepRepeated = true;

} // namespace

const TContourPoint* PackedVertexSource() {
    // Never freed: the sources of a kept operand may name it to the end of the program.
    static const TContourLineSegment* const plain = NewContourObject<TContourLineSegment>(nullptr);
    return plain;
}

namespace {

bool SameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The second operand of the last model operation of this thread (compared by address, never read
// through: only the operand the caller hands over is read), and once an operation repeats it, a
// session keeping it loaded with an image of what was loaded: the ring and vertex objects, the
// vertices' classes, positions, carried values and marks. The session serves while the operand
// shows that image; a set that was changed, or freed and followed by another in its place, shows
// other objects or values and is loaded anew.
class TRepeatedOperand {
public:
    // The session for an operation with this second operand, or nil (the plain operation).
    TBooleanSession* SessionFor(const TContours& other, const TMat4d* matrix) {
        if (!keepRepeated) return nullptr;
        if (&other != set_ || (matrix != nullptr) != hasMatrix_ || (matrix && !SameMatrix(*matrix))) {
            set_ = &other;
            hasMatrix_ = matrix != nullptr;
            if (matrix) matrix_ = *matrix;
            refused_ = false;
            session_.reset();
            return nullptr;
        }
        if (session_) {
            if (ShowsImage(other)) {
                ++uses_;
                return session_.get();
            }
            session_.reset(); // changed: loaded anew, kept again when the next operation repeats it
            return nullptr;
        }
        if (refused_ || !TakeImage(other)) {
            refused_ = true;
            return nullptr;
        }
        session_ = std::make_unique<TBooleanSession>(other, false, matrix);
        ++uses_;
        return session_.get();
    }
    std::size_t Uses() const { return uses_; }

private:
    // Larger operands are loaded each time (their image would cost about as much).
    static constexpr std::size_t kMaxVertices = 4096;

    struct RingImage {
        const TContour* ring;
        int count;
        std::uint8_t group;
    };
    struct VertexImage {
        const TContourPoint* vertex;
        const std::type_info* type;
        TVec3d position;
        double carried;
        std::uint8_t mark;
        bool segment;
    };

    bool SameMatrix(const TMat4d& m) const {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                if (!SameBits(m[r][c], matrix_[r][c])) return false;
        return true;
    }

    // Straight pieces only (a curve's polyline is computed as it is loaded).
    bool TakeImage(const TContours& other) {
        rings_.clear();
        vertices_.clear();
        std::size_t total = 0;
        for (int i = 0; i < other.Count; ++i)
            total += static_cast<std::size_t>(other.GetContour(i)->Count);
        if (total > kMaxVertices) return false;
        for (int i = 0; i < other.Count; ++i) {
            const TContour* ring = other.GetContour(i);
            rings_.push_back({ring, ring->Count, ring->GroupFlag});
            if (ring->IsPacked()) {
                for (const TPackedVertex& pv : ring->Packed)
                    vertices_.push_back({nullptr, nullptr, {pv.x, pv.y, pv.z}, pv.carried, pv.mark, true});
                continue;
            }
            for (int k = 0; k < ring->Count; ++k) {
                TContourPoint* v = ring->GetPoint(k);
                const TContourSegment* s = v->AsSegment();
                if (s && !s->IsStraight()) return false;
                vertices_.push_back(
                    {v, &typeid(*v), v->Position, v->Carried, s ? s->Mark : std::uint8_t{0}, s != nullptr});
            }
        }
        return true;
    }

    bool ShowsImage(const TContours& other) const {
        if (static_cast<std::size_t>(other.Count) != rings_.size()) return false;
        std::size_t at = 0;
        for (int i = 0; i < other.Count; ++i) {
            const TContour* ring = other.GetContour(i);
            const RingImage& r = rings_[static_cast<std::size_t>(i)];
            if (ring != r.ring || ring->Count != r.count || ring->GroupFlag != r.group) return false;
            if (ring->IsPacked()) {
                // Values stand for themselves (the image took them as values too).
                for (const TPackedVertex& pv : ring->Packed) {
                    const VertexImage& w = vertices_[at++];
                    if (w.vertex || !SameBits(pv.x, w.position.x) || !SameBits(pv.y, w.position.y) ||
                        !SameBits(pv.z, w.position.z) || !SameBits(pv.carried, w.carried) ||
                        pv.mark != w.mark)
                        return false;
                }
                continue;
            }
            for (int k = 0; k < ring->Count; ++k) {
                const auto* v = static_cast<const TContourPoint*>(ring->Items[static_cast<std::size_t>(k)]);
                const VertexImage& w = vertices_[at++];
                if (!w.vertex || v != w.vertex || &typeid(*v) != w.type ||
                    !SameBits(v->Position.x, w.position.x) || !SameBits(v->Position.y, w.position.y) ||
                    !SameBits(v->Position.z, w.position.z) || !SameBits(v->Carried, w.carried))
                    return false;
                // The class is the one the image took: a segment stays a segment.
                if (w.segment && static_cast<const TContourSegment*>(v)->Mark != w.mark) return false;
            }
        }
        return true;
    }

    const TContours* set_ = nullptr;
    bool hasMatrix_ = false;
    bool refused_ = false;
    TMat4d matrix_{};
    std::vector<RingImage> rings_;
    std::vector<VertexImage> vertices_;
    std::unique_ptr<TBooleanSession> session_;
    std::size_t uses_ = 0;
};

TRepeatedOperand& Repeated() {
    thread_local TRepeatedOperand repeated;
    return repeated;
}

// The first reads of a ring: the fields that tell its kind and group, and the values' place (a
// short ring's values lie in it), every line of it. The object's head is not read to load it.
void FetchRing(const TContour* ring) {
    constexpr std::size_t line = 64;
    __builtin_prefetch(&ring->ItemsDeferred);
    __builtin_prefetch(&ring->GroupFlag);
    const char* packed = reinterpret_cast<const char*>(&ring->Packed);
    for (std::size_t at = 0; at < sizeof(TPackedVertices); at += line)
        __builtin_prefetch(packed + at);
    __builtin_prefetch(packed + sizeof(TPackedVertices) - 1);
}

// The lines of a ring's values (a rectangle's lie in three lines of the ring itself), or of its
// item array, up to the first few: the reading of a longer ring soon runs ahead of its misses.
void FetchRingArray(const TContour* ring) {
    constexpr std::size_t line = 64, lines = 4;
    const char* first = nullptr;
    std::size_t bytes = 0;
    if (ring->IsPacked()) {
        first = reinterpret_cast<const char*>(ring->Packed.data());
        bytes = ring->Packed.size() * sizeof(TPackedVertex);
    } else {
        __builtin_prefetch(&ring->Count);
        first = reinterpret_cast<const char*>(ring->Items.data());
        bytes = static_cast<std::size_t>(ring->Count) * sizeof(void*);
    }
    if (!first) return;
    __builtin_prefetch(first);
    const auto start = reinterpret_cast<std::uintptr_t>(first) & ~(line - 1);
    const std::uintptr_t end =
        std::min(reinterpret_cast<std::uintptr_t>(first) + bytes, start + lines * line);
    for (std::uintptr_t at = start + line; at < end; at += line)
        __builtin_prefetch(reinterpret_cast<const void*>(at));
}

// The first rings of a set that is loaded next: its ring list and the first rings' objects, so
// that their reads overlap the loading of the operand before it.
void FetchOperandStart(const TContours& set) {
    constexpr int rings = 8;
    for (int i = 0; i < std::min(set.Count, rings); ++i)
        FetchRing(set.GetContour(i));
}

TContours* MakeResultSet(const TBaseClass* resultClass) {
    if (resultClass && resultClass->CanCreate()) {
        TBaseObject* obj = resultClass->Create(nullptr);
        if (auto* set = dynamic_cast<TContours*>(obj)) return set;
        foundation::FreeObject(obj);
    }
    return NewContourObject<TSimpleContours>(nullptr);
}

} // namespace

bool TContours::LoadOperand(TBooleanEngine& engine, int operand, std::vector<const TContourPoint*>& sources,
                            const TMat4d* matrix, const TBaseList* filter,
                            std::vector<const TContour*>* rings) const {
    std::vector<TVec3d> pts; // only curves fill it
    bool curved = false;
    sources.reserve(sources.size() + static_cast<std::size_t>(Count) * 4);
    // The rings, their arrays and the vertex objects lie apart in memory: their first reads overlap
    // rather than queue. A ring's object is fetched (the lines read below: its kind, its group and
    // the values' place) eight rings ahead, its item or value array (with the item count) four rings
    // ahead, and the vertex objects of a ring of objects (the class, the position, the carried value
    // and a line segment's mark, its last field) a ring ahead, so that a set of small rings does not
    // wait for each ring in turn.
    constexpr int ringsAhead = 8, arraysAhead = 4;
    auto fetchRing = [this](int i) { FetchRing(GetContour(i)); };
    auto fetchArray = [this](int i) { FetchRingArray(GetContour(i)); };
    auto fetchVertices = [](const TContour* ring) {
        if (ring->IsPacked()) return;
        for (int k = 0; k < ring->Count; ++k) {
            const auto* v = static_cast<const TContourPoint*>(ring->Items[static_cast<std::size_t>(k)]);
            __builtin_prefetch(v);
            __builtin_prefetch(&v->Position);
            __builtin_prefetch(&v->Carried);
            __builtin_prefetch(reinterpret_cast<const char*>(v) + sizeof(TContourLineSegment) - 1);
        }
    };
    for (int i = 0; i < std::min(Count, ringsAhead); ++i)
        fetchRing(i);
    for (int i = 0; i < std::min(Count, arraysAhead); ++i)
        fetchArray(i);
    if (Count > 0) fetchVertices(GetContour(0));
    for (int i = 0; i < Count; ++i) {
        const TContour* ring = GetContour(i);
        if (i + ringsAhead < Count) fetchRing(i + ringsAhead);
        if (i + arraysAhead < Count) fetchArray(i + arraysAhead);
        if (i + 1 < Count) fetchVertices(GetContour(i + 1));
        if (!InFilter(filter, ring)) continue;
        engine.BeginRing(operand, ring->GroupFlag);
        if (rings) rings->push_back(ring);
        if (ring->IsPacked()) {
            // Plain lines: their values, each vertex's tag naming the stand-in of a plain line.
            const TContourPoint* plain = PackedVertexSource();
            if (!matrix) {
                const auto firstTag = static_cast<std::int32_t>(sources.size());
                sources.insert(sources.end(), ring->Packed.size(), plain);
                engine.AddVertices(ring->Packed.data(), ring->Packed.size(), firstTag);
                continue;
            }
            for (const TPackedVertex& pv : ring->Packed) {
                const auto tag = static_cast<std::int32_t>(sources.size());
                sources.push_back(plain);
                if (matrix) {
                    const TVec3d p = foundation::Vec3dTransformPoint({pv.x, pv.y, pv.z}, *matrix);
                    engine.AddVertex(p.x, p.y, pv.mark, pv.carried, tag);
                } else {
                    engine.AddVertex(pv.x, pv.y, pv.mark, pv.carried, tag);
                }
            }
            continue;
        }
        for (int k = 0; k < ring->Count; ++k) {
            TContourPoint* v = ring->GetPoint(k);
            TContourSegment* s = v->AsSegment();
            const std::uint8_t mark = s ? s->Mark : 0;
            const auto tag = static_cast<std::int32_t>(sources.size());
            sources.push_back(v);
            auto add = [&](const TVec3d& q) {
                const TVec3d p = matrix ? foundation::Vec3dTransformPoint(q, *matrix) : q;
                engine.AddVertex(p.x, p.y, mark, v->Carried, tag);
            };
            if (!s || s->IsStraight()) {
                add(v->Position);
                continue;
            }
            curved = curved || s->IsCurvedPiece();
            pts.clear();
            s->AppendVertices(pts); // a curve takes part through its polyline
            if (pts.empty()) pts.push_back(v->Position);
            for (const TVec3d& q : pts)
                add(q);
        }
    }
    return curved;
}

namespace {

// The vertex of a curved ring's result: a copy of the source's class (a line for a piece of a
// curve's polyline) at the given position.
void AppendResultVertex(TContour& ring, const TBooleanResultVertex& rv, const TContourPoint* src,
                        const TVec3d& at) {
    const TContourSegment* from = src ? const_cast<TContourPoint*>(src)->AsSegment() : nullptr;
    const TBaseClass* cls = nullptr;
    if (src && !(from && !from->IsStraight())) cls = foundation::ClassOfObject(src);
    TContourPoint* v = ring.AddPointOfClass(cls ? *cls : foundation::ClassOf<TContourLineSegment>());
    if (!v) return;
    if (cls) {
        v->Assign(const_cast<TContourPoint*>(src));
    } else if (TContourSegment* s = v->AsSegment(); s && from) {
        s->SegmentAttribute = from->SegmentAttribute;
        s->SourceStart = from->SourceStart;
        s->SourceEnd = from->SourceEnd;
    }
    v->Position = {at.x, at.y, 0.0};
    v->Carried = rv.carried;
    if (TContourSegment* s = v->AsSegment()) {
        s->Mark = rv.mark;
        if (rv.reversed) s->ReverseDirection();
    }
}

// Whether a result vertex stands at a piece's end: the engine snaps the vertices and merges those
// that nearly coincide (crossings close together), so a run of the piece's vertices that starts
// and ends this near its ends retraces the whole piece.
bool RetracesEnd(const TVec3d& a, const TVec3d& b) {
    const double scale = std::max({1.0, std::fabs(a.x), std::fabs(a.y)});
    return std::fabs(a.x - b.x) <= 1e-6 * scale && std::fabs(a.y - b.y) <= 1e-6 * scale;
}

double Distance(const TVec3d& a, const TVec3d& b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

// The spline and arc pieces among a result's sources, with their bands; each source's piece.
struct TCurvedSources {
    std::vector<TContourSegment*> Pieces;
    std::vector<double> Bands;
    std::vector<int> PieceOfSource; // per source: its index in Pieces, or -1
    explicit TCurvedSources(const std::vector<const TContourPoint*>& sources) {
        PieceOfSource.assign(sources.size(), -1);
        for (std::size_t k = 0; k < sources.size(); ++k) {
            const TContourPoint* src = sources[k];
            TContourSegment* s = src ? const_cast<TContourPoint*>(src)->AsSegment() : nullptr;
            if (!s || !s->IsCurvedPiece()) continue;
            const auto found = std::find(Pieces.begin(), Pieces.end(), s);
            PieceOfSource[k] = static_cast<int>(found - Pieces.begin());
            if (found == Pieces.end()) {
                Pieces.push_back(s);
                Bands.push_back(s->PolylineBand());
            }
        }
    }
    int IndexOf(const TContourSegment* s) const {
        const auto found = std::find(Pieces.begin(), Pieces.end(), s);
        return found == Pieces.end() ? -1 : static_cast<int>(found - Pieces.begin());
    }
};

// A result ring that holds pieces of curves. The operands were split at the curves' exact
// crossings, so the ring runs along whole pieces; the engine saw them as polylines, which stray
// from the curves by up to their bands. Where the ring passes from a spline or arc piece's start to
// its end (or from its end to its start) without leaving the band about the curve, that stretch
// becomes a copy of the piece; the other vertices are made as they stand.
//
// Where two curves cross at a shallow angle, their polylines may cross again near the crossing
// (the engine makes a vertex there that no operand has): the ring may then leave one polyline
// before the crossing and run on along the other, so that it passes a piece next to the crossing
// (short ones above all) and the start of the piece after it without touching them. A stretch
// therefore may take the following pieces of the same operand ring while the ring stays in their
// band and passes their joints, and it may end at such a vertex of the engine's when the next
// piece's end is another operand's crossing: that vertex then moves to the crossing, where the
// following stretch starts. Of the stretches that fit, the one that takes the most of the ring is
// taken (a short piece that the ring passes along on its way along a longer one is not the way
// the ring goes), and of those as long, the one nearest the ring's vertices.
void BuildCurvedRing(TContour& ring, const TBooleanResult& result, const TBooleanResultRing& r,
                     const std::vector<const TContourPoint*>& sources, const TCurvedSources& curves) {
    const auto n = static_cast<std::size_t>(r.count);
    const TBooleanResultVertex* rv = result.vertices.data() + r.start;
    auto source = [&](std::size_t k) {
        return rv[k].tag >= 0 ? sources[static_cast<std::size_t>(rv[k].tag)] : nullptr;
    };
    // The ring's positions; a vertex of the engine's that a stretch ends at moves to its crossing.
    std::vector<TVec3d> pos(n);
    for (std::size_t k = 0; k < n; ++k)
        pos[k] = {rv[k].x, rv[k].y, 0};
    // How far the polyline a vertex lies on may stray from its curve (0 on lines and at the
    // engine's own vertices, which lie on two polylines).
    // The curved piece whose polyline a vertex is a vertex of (-1: none).
    auto pieceOf = [&](std::size_t k) {
        return rv[k].tag < 0 ? -1 : curves.PieceOfSource[static_cast<std::size_t>(rv[k].tag)];
    };
    auto vertexBand = [&](std::size_t k) {
        const int piece = pieceOf(k);
        return piece < 0 ? 0.0 : curves.Bands[static_cast<std::size_t>(piece)];
    };
    const auto pieces = static_cast<int>(curves.Pieces.size());
    auto startOf = [&](int c, bool back) {
        const TContourSegment* s = curves.Pieces[static_cast<std::size_t>(c)];
        return back ? s->EndPoint() : s->Position;
    };
    auto endOf = [&](int c, bool back) {
        const TContourSegment* s = curves.Pieces[static_cast<std::size_t>(c)];
        return back ? s->Position : s->EndPoint();
    };
    // The piece that follows in the stretch's direction in its operand ring (-1: none, or a line).
    auto following = [&](int c, bool back) {
        const TContourSegment* s = curves.Pieces[static_cast<std::size_t>(c)];
        TContourPoint* v = back ? s->Prev : s->Next;
        const TContourSegment* t = v ? v->AsSegment() : nullptr;
        return t && t->IsCurvedPiece() && (back ? t->Next == s : true) ? curves.IndexOf(t) : -1;
    };
    // A piece of no length (a file may hold one): no stretch starts with it, a chain takes it
    // together with the piece after it, and it is not made.
    auto degenerate = [&](int c) { return RetracesEnd(startOf(c, false), endOf(c, false)); };
    // Whether some piece starts or ends at the point (a crossing where the stretch hands over: one
    // other than the stretch's own next piece).
    auto atPieceEnd = [&](const TVec3d& p, int except1, int except2) {
        for (int c = 0; c < pieces; ++c)
            if (c != except1 && c != except2 &&
                (RetracesEnd(p, startOf(c, false)) || RetracesEnd(p, endOf(c, false))))
                return true;
        return false;
    };
    // The nearest points looked for on the pieces: a ring takes two or three per vertex; curves of any
    // values (a damaged file's) whose bands take in every vertex stop being followed when the ring
    // has taken many times that (their vertices are then made as they stand).
    std::size_t measured = 0;
    const std::size_t budget = 16 * n + 256;
    // The vertices are counted from the ring's first one until the stretches are chosen.
    std::size_t first = 0;
    auto index = [&](std::size_t k) { return (first + k) % n; };
    struct TStretch {
        std::vector<int> chain;
        bool backward = false;
        std::size_t length = 0; // the ring's vertices it takes
        bool handsOver = false; // its last vertex (the engine's) moves to the chain's end
        double mean = 0.0;      // the mean distance of the ring's vertices from the chain
    };
    // The stretch from the k-th vertex along the piece and the ones after it, if the ring follows
    // them: its vertices and the middles of its edges lie in their bands (widened by the band of
    // the polyline each lies on), and it reaches the last piece's end within `limit` vertices.
    auto walk = [&](std::size_t k, std::size_t limit, int piece, bool back, TStretch& out) {
        std::vector<int> chain{piece};
        double band = curves.Bands[static_cast<std::size_t>(piece)];
        auto distance = [&](const TVec3d& p) {
            double best = 1e300;
            for (int c : chain) {
                best =
                    std::min(best, Distance(curves.Pieces[static_cast<std::size_t>(c)]->ClosestPoint(p), p));
                ++measured;
            }
            return best;
        };
        // Per vertex taken, its distance from the chain; per length of the chain, the last vertex
        // of the engine's met while the chain was that long.
        std::vector<double> distances;
        std::vector<std::size_t> engineVertex{0};
        auto take = [&](std::size_t length, std::size_t taken, bool handsOver) {
            double sum = 0.0;
            for (std::size_t m = 0; m + 1 < length && m < distances.size(); ++m)
                sum += distances[m];
            out.chain.assign(chain.begin(), chain.begin() + static_cast<std::ptrdiff_t>(taken));
            out.backward = back;
            out.length = length;
            out.handsOver = handsOver;
            out.mean = length > 1 ? sum / static_cast<double>(length - 1) : 0.0;
            return true;
        };
        // The ring left the chain: it may have left at a vertex of the engine's near a crossing at
        // the end of the chain's first pieces (the longest such start of the chain is taken).
        auto handOver = [&]() {
            std::size_t vertex = 0;
            std::vector<std::size_t> upTo(chain.size());
            for (std::size_t j = 0; j < chain.size(); ++j)
                upTo[j] = vertex = std::max(vertex, engineVertex[j]);
            for (std::size_t j = chain.size(); j-- > 0;) {
                const TVec3d end = endOf(chain[j], back);
                if (upTo[j] != 0 && atPieceEnd(end, chain[j], following(chain[j], back)))
                    return take(upTo[j], j + 1, true);
            }
            return false;
        };
        std::size_t previous = index(k), confirmed = 1;
        for (std::size_t m = 1; m <= limit; ++m) {
            if (measured > budget) return false;
            const std::size_t at = index(k + m);
            const TVec3d& p = pos[at];
            const TVec3d& q = pos[previous];
            const TVec3d middle{(q.x + p.x) / 2, (q.y + p.y) / 2, 0};
            const double edgeBand = std::max(vertexBand(previous), vertexBand(at));
            // An edge between two vertices of a chain piece's own polyline lies in its band, and
            // the vertex on its curve.
            const int own = pieceOf(at);
            const bool alongOwn = own >= 0 && own == pieceOf(previous);
            double onChain = 0.0; // the vertex's distance from the chain
            for (;;) {
                if (alongOwn && std::find(chain.begin(), chain.end(), own) != chain.end()) {
                    onChain = 0.0;
                    break;
                }
                const bool atEnd = RetracesEnd(p, endOf(chain.back(), back));
                onChain = atEnd ? 0.0 : distance(p);
                if (distance(middle) <= band + edgeBand && (atEnd || onChain <= band + vertexBand(at))) break;
                // The ring runs on past the chain's end without touching it: the next piece joins
                // the chain if its start lies in the band about the edge.
                const int next = following(chain.back(), back);
                const TVec3d joint = endOf(chain.back(), back);
                const bool joins =
                    next >= 0 && std::find(chain.begin(), chain.end(), next) == chain.end() &&
                    Distance(foundation::Seg3dClosestPoint(joint, q, p), joint) <=
                        std::max(band, curves.Bands[static_cast<std::size_t>(next)]) + edgeBand;
                if (!joins) return handOver();
                for (int joining = next; joining >= 0;) {
                    chain.push_back(joining);
                    engineVertex.push_back(0);
                    band = std::max(band, curves.Bands[static_cast<std::size_t>(joining)]);
                    joining = degenerate(joining) ? following(joining, back) : -1;
                    if (std::find(chain.begin(), chain.end(), joining) != chain.end()) joining = -1;
                }
            }
            if (RetracesEnd(p, endOf(chain.back(), back))) return take(m, chain.size(), false);
            // A piece joined the chain because the ring passed its start; the ring's next vertex
            // of a polyline must be one of its own (a vertex of another piece's polyline: the
            // ring went along that one, which merely ran in the band, and left the chain before).
            if (confirmed < chain.size() && rv[at].tag >= 0) {
                const int on = curves.PieceOfSource[static_cast<std::size_t>(rv[at].tag)];
                const auto joined =
                    std::find(chain.begin() + static_cast<std::ptrdiff_t>(confirmed), chain.end(), on);
                if (joined != chain.end()) {
                    confirmed = static_cast<std::size_t>(joined - chain.begin()) + 1;
                } else if (std::find(chain.begin(), chain.begin() + static_cast<std::ptrdiff_t>(confirmed),
                                     on) == chain.begin() + static_cast<std::ptrdiff_t>(confirmed)) {
                    chain.resize(confirmed);
                    engineVertex.resize(confirmed);
                    return handOver();
                }
            }
            if (m == limit) return handOver();
            if (rv[at].tag < 0) engineVertex.back() = m;
            distances.push_back(onChain);
            previous = at;
        }
        return false;
    };
    std::vector<TContourSegment*> fits;
    std::vector<const TContourSegment*> fitSources;
    std::vector<char> reversed;
    TStretch best, tried;
    // The best stretch from the k-th vertex (length 0: none).
    auto bestFrom = [&](std::size_t k, std::size_t limit) {
        const std::size_t i = index(k);
        best.length = 0;
        for (int c = 0; c < pieces; ++c)
            for (bool back : {false, true})
                if (RetracesEnd(pos[i], startOf(c, back)) && !degenerate(c) &&
                    walk(k, limit, c, back, tried) &&
                    (tried.length > best.length || (tried.length == best.length && tried.mean < best.mean)))
                    best = tried;
    };
    // No stretch wraps around the vertex the ring is taken from: that is the start of the longest
    // stretch found anywhere on the ring, which no other stretch holds (a vertex of another piece
    // where the ring merely passes through that piece's band, the first place to start from
    // otherwise, may lie inside a stretch).
    // Each vertex's best stretch is found once (again only where a stretch before it moved a
    // vertex, or where the one found would wrap round the ring's start).
    std::vector<TStretch> found(n);
    std::size_t longest = 0, from = 0;
    for (std::size_t k = 0; k < n; ++k) {
        bestFrom(k, n);
        found[k] = best;
        if (best.length > longest) {
            longest = best.length;
            from = k;
        }
    }
    first = from;
    bool moved = false;
    for (std::size_t k = 0; k < n;) {
        const std::size_t i = index(k);
        if (!moved && found[i].length <= n - k)
            best = found[i];
        else
            bestFrom(k, n - k);
        if (best.length == 0) {
            AppendResultVertex(ring, rv[i], source(i), pos[i]);
            ++k;
            continue;
        }
        for (std::size_t j = 0; j < best.chain.size(); ++j) {
            if (j > 0 && degenerate(best.chain[j])) continue;
            TContourSegment* from = curves.Pieces[static_cast<std::size_t>(best.chain[j])];
            const TBaseClass* cls = foundation::ClassOfObject(from);
            TContourPoint* v = cls ? ring.AddPointOfClass(*cls) : nullptr;
            if (!v) continue;
            v->Assign(from);
            const TVec3d at = j == 0 ? pos[i] : startOf(best.chain[j], best.backward);
            v->Position = {at.x, at.y, 0.0};
            if (TContourSegment* s = v->AsSegment()) {
                if (j == 0 && source(i) == from) {
                    v->Carried = rv[i].carried;
                    s->Mark = rv[i].mark;
                }
                fits.push_back(s);
                fitSources.push_back(from);
                reversed.push_back(best.backward ? 1 : 0);
            }
        }
        k += best.length;
        if (best.handsOver) {
            pos[index(k)] = endOf(best.chain.back(), best.backward);
            moved = true;
        }
    }
    // The pieces fit their curves to the ring's vertices once all of them stand. An arc first takes
    // its source's curve back: each vertex made after it moved its end as a vertex moved by hand
    // does, setting its circle anew through its middle point, which a short piece does not bear.
    for (std::size_t k = 0; k < fits.size(); ++k) {
        auto* arc = dynamic_cast<TContourArcSegment*>(fits[k]);
        const auto* from = dynamic_cast<const TContourArcSegment*>(fitSources[k]);
        if (arc && from && arc->Arc && from->Arc) {
            const bool busy = arc->ArcBusy;
            arc->ArcBusy = true;
            arc->Arc->Assign(from->Arc);
            arc->ArcBusy = busy;
        }
        if (reversed[k]) fits[k]->ReverseDirection();
        fits[k]->FitToEnds();
    }
}

bool IsZero(const TVec3d& v) {
    return SameBits(v.x, 0.0) && SameBits(v.y, 0.0) && SameBits(v.z, 0.0);
}

} // namespace

void TContours::TakeResult(const TBooleanResult& result, const std::vector<const TContourPoint*>& sources) {
    TakeResultRings(result, sources, nullptr);
}

void TContours::TakeResultRings(const TBooleanResult& result,
                                const std::vector<const TContourPoint*>& sources,
                                const std::vector<TContour*>* kept) {
    thread_local std::vector<const TBaseClass*> spare;
    std::vector<const TBaseClass*> classes; // looked up once per source
    classes.swap(spare);
    classes.assign(sources.size(), nullptr);
    const TBaseClass& line = foundation::ClassOf<TContourLineSegment>();
    const std::type_info* lineType = &typeid(TContourLineSegment);
    const TContourPoint* const packedSource = PackedVertexSource();
    std::unique_ptr<TCurvedSources> curves; // made for the first ring that holds curves
    BeginUpdate();
    if (Capacity < Count + static_cast<int>(result.rings.size()))
        SetCapacity(Count + static_cast<int>(result.rings.size()));
    for (std::size_t ri = 0; ri < result.rings.size(); ++ri) {
        if (kept && (*kept)[ri]) continue;
        const TBooleanResultRing& r = result.rings[ri];
        TContour* ring = AddContour();
        ring->GroupFlag = r.group;
        ring->BeginUpdate();
        // A ring the journal does not follow keeps plain lines as values.
        const bool packs = ring->CanPack();
        if (packs)
            ring->ReservePacked(r.count);
        else if (ring->Capacity < static_cast<int>(r.count))
            ring->SetCapacity(static_cast<int>(r.count));
        TContours* const set = ring->OwnerSet();
        bool curved = false;
        for (std::uint32_t i = 0; i < r.count; ++i) {
            const TBooleanResultVertex& rv = result.vertices[r.start + i];
            const TContourPoint* src = rv.tag >= 0 ? sources[static_cast<std::size_t>(rv.tag)] : nullptr;
            // The stand-in of a packed operand's vertices is a bare plain line.
            if (packs && (!src || src == packedSource) && ring->CanPack()) {
                ring->AppendLinePoint({rv.x, rv.y, 0.0}, rv.carried, rv.mark);
                continue;
            }
            // A plain line is known by its type alone.
            const auto* plain =
                src && &typeid(*src) == lineType ? static_cast<const TContourLineSegment*>(src) : nullptr;
            if (packs && (!src || (plain && plain->SegmentAttribute == 0 && IsZero(plain->SourceStart) &&
                                   IsZero(plain->SourceEnd)))) {
                if (ring->CanPack()) {
                    ring->AppendLinePoint({rv.x, rv.y, 0.0}, rv.carried, rv.mark);
                    continue;
                }
            }
            const TBaseClass* cls = &line;
            if (src && !plain) {
                const TBaseClass*& known = classes[static_cast<std::size_t>(rv.tag)];
                if (!known) {
                    // A piece of a curve's polyline is a straight line now; a spline or arc piece
                    // makes the ring one that keeps its curves.
                    TContourSegment* seg = const_cast<TContourPoint*>(src)->AsSegment();
                    if (seg && seg->IsCurvedPiece()) {
                        curved = true;
                        break;
                    }
                    known = seg && !seg->IsStraight() ? nullptr : SourceClass(src);
                    if (!known) known = &line;
                }
                cls = known;
            }
            if (cls == &line) {
                // The common case without class lookups: a plain line copying what Assign copies.
                auto* seg = NewContourObject<TContourLineSegment>(ring);
                ring->AppendNewPoint(seg, set);
                const TContourSegment* from = plain;
                if (!from && src) from = const_cast<TContourPoint*>(src)->AsSegment();
                if (from) {
                    seg->SegmentAttribute = from->SegmentAttribute;
                    seg->SourceStart = from->SourceStart;
                    seg->SourceEnd = from->SourceEnd;
                }
                seg->Position = {rv.x, rv.y, 0.0};
                seg->Carried = rv.carried;
                seg->Mark = rv.mark;
                if (rv.reversed) seg->ReverseDirection();
                continue;
            }
            TContourPoint* v = ring->AddPointOfClass(*cls);
            if (!v) continue;
            if (src) v->Assign(const_cast<TContourPoint*>(src));
            v->Position = {rv.x, rv.y, 0.0};
            v->Carried = rv.carried;
            if (TContourSegment* s = v->AsSegment()) {
                s->Mark = rv.mark;
                if (rv.reversed) s->ReverseDirection();
            }
        }
        if (curved) {
            if (!curves) curves = std::make_unique<TCurvedSources>(sources);
            ring->Clear();
            BuildCurvedRing(*ring, result, r, sources, *curves);
        }
        ring->EndUpdate();
    }
    EndUpdate();
    spare.swap(classes);
}

void* TContour::operator new(std::size_t size) {
    return PooledNew<TContour>(size);
}

void TContour::operator delete(void* p, std::size_t size) noexcept {
    PooledDelete<TContour>(p, size);
}

void TContour::SetCapacity(int n) {
    EnsureItems();
    if (n == 0 ? TSpareItemArrays<TContour>::Keep(*this) : TSpareItemArrays<TContour>::Take(*this, n)) return;
    TNotifiedObjectList::SetCapacity(n);
}

void TContours::SetCapacity(int n) {
    if (n == 0 ? TSpareItemArrays<TContours>::Keep(*this) : TSpareItemArrays<TContours>::Take(*this, n))
        return;
    TNotifiedObjectList::SetCapacity(n);
}

void* TContours::operator new(std::size_t size) {
    return PooledNew<TContours>(size);
}

void TContours::operator delete(void* p, std::size_t size) noexcept {
    PooledDelete<TContours>(p, size);
}

bool KeepRepeatedOperands(bool keep) {
    const bool was = keepRepeated;
    keepRepeated = keep;
    return was;
}

std::size_t KeptOperandUses() {
    return Repeated().Uses();
}

TContours* TContours::BooleanOp(TBooleanOperation op, const TContours* other, const TBaseClass* resultClass,
                                const TMat4d* matrix, bool selfIntersect) const {
    if (other)
        if (TBooleanSession* session = Repeated().SessionFor(*other, matrix))
            return session->Apply(*this, op, 0, resultClass, nullptr, selfIntersect);
    TBooleanEngine& engine = Engine();
    std::vector<const TContourPoint*> sources;
    if (other) FetchOperandStart(*other);
    bool curved = LoadOperand(engine, TBooleanEngine::kA, sources);
    if (other) curved = other->LoadOperand(engine, TBooleanEngine::kB, sources, matrix) || curved;
    if (curved) return CurvedBooleanOp(op, *this, other, 0, resultClass, matrix, selfIntersect);
    TBooleanResult result;
    engine.Execute(op, 0, selfIntersect, result);
    TContours* out = MakeResultSet(resultClass);
    out->TakeResult(result, sources);
    return out;
}

TContours* TContours::BooleanOpMarked(TBooleanOperation op, const TContours* other, std::uint8_t markMode,
                                      const TBaseClass* resultClass, const TMat4s* matrix,
                                      bool selfIntersect) const {
    TMat4d m;
    if (matrix) m = foundation::Mat4sToMat4d(*matrix);
    if (other)
        if (TBooleanSession* session = Repeated().SessionFor(*other, matrix ? &m : nullptr))
            return session->Apply(*this, op, markMode, resultClass, nullptr, selfIntersect);
    TBooleanEngine& engine = Engine();
    std::vector<const TContourPoint*> sources;
    bool curved = LoadOperand(engine, TBooleanEngine::kA, sources);
    if (other)
        curved = other->LoadOperand(engine, TBooleanEngine::kB, sources, matrix ? &m : nullptr) || curved;
    if (curved)
        return CurvedBooleanOp(op, *this, other, markMode, resultClass, matrix ? &m : nullptr, selfIntersect);
    TBooleanResult result;
    engine.Execute(op, markMode, selfIntersect, result);
    TContours* out = MakeResultSet(resultClass);
    out->TakeResult(result, sources);
    return out;
}

TBooleanSession::TBooleanSession(const TContours& kept, bool keptFirst, const TMat4d* matrix)
    : keptFirst_(keptFirst), keptSet_(&kept) {
    const int operand = keptFirst ? TBooleanEngine::kA : TBooleanEngine::kB;
    keptCurved_ = kept.LoadOperand(engine_, operand, kept_, keptFirst ? nullptr : matrix);
    if (matrix && !keptFirst) {
        hasKeptMatrix_ = true;
        keptMatrix_ = *matrix;
    }
    engine_.KeepLoaded();
    std::vector<const TContourPoint*> unused;
    kept.LoadOperand(keptAlone_, operand, unused, keptFirst ? nullptr : matrix);
    keptAlone_.SnapVertices(operand);
    for (int ri = 0; ri < keptAlone_.RingCount(); ++ri) {
        if (!keptAlone_.RingAlive(ri) || keptAlone_.RingOperand(ri) != operand) continue;
        const std::vector<TPoint2d> p = keptAlone_.RingPositions(ri);
        if (p.empty()) continue;
        const TPoint2d e = p[1 % p.size()];
        keptMiddles_.push_back({(p[0].x + e.x) * 0.5, (p[0].y + e.y) * 0.5});
    }
}

int TBooleanSession::QuickClass(const TContours& other, const TMat4d* matrix) {
    const int keptOperand = engine_.KeptOperand();
    if (keptOperand < 0 || other.Count != 1) return -1;
    const TContour* ring = other.GetContour(0);
    const int n = ring->Count;
    if (n < 3 || n > 16) return -1;
    quick_.clear();
    sources_.clear();
    // The vertices are objects of their own: their first reads overlap rather than queue (the
    // lines read below: the class, the position, the carried value and a line's mark).
    quickVertices_.clear();
    // A ring of values: plain lines.
    auto quickVertex = [&](const TVec3d& position, double carried, std::uint8_t mark, int k) {
        const TVec3d p = matrix ? foundation::Vec3dTransformPoint(position, *matrix) : position;
        if (!(std::fabs(p.x) < kContourCoordinateLimit && std::fabs(p.y) < kContourCoordinateLimit))
            return false;
        const TPoint2d q{SnapCoordinate(p.x), SnapCoordinate(p.y)};
        quick_.push_back(q);
        quickVertices_.push_back({q.x, q.y, carried, k, mark, false});
        return true;
    };
    if (ring->IsPacked()) {
        for (int k = 0; k < n; ++k) {
            const TPackedVertex& pv = ring->Packed[static_cast<std::size_t>(k)];
            if (!quickVertex({pv.x, pv.y, pv.z}, pv.carried, pv.mark, k)) return -1;
            sources_.push_back(PackedVertexSource());
        }
    }
    for (int k = 0; k < n && !ring->IsPacked(); ++k) {
        const auto* v = static_cast<const TContourPoint*>(ring->Items[static_cast<std::size_t>(k)]);
        __builtin_prefetch(v);
        __builtin_prefetch(&v->Position);
        __builtin_prefetch(&v->Carried);
        __builtin_prefetch(reinterpret_cast<const char*>(v) + sizeof(TContourLineSegment) - 1);
    }
    for (int k = 0; k < n && !ring->IsPacked(); ++k) {
        TContourPoint* v = ring->GetPoint(k);
        const TContourSegment* s = v->AsSegment();
        if (s && !s->IsStraight()) return -1;
        if (!quickVertex(v->Position, v->Carried, s ? s->Mark : std::uint8_t{0}, k)) return -1;
        sources_.push_back(v);
    }
    // No two positions alike: snapping removes no vertex, and the ring is taken as loaded.
    if (!engine_.PointsClearOfKept(quick_.data(), n)) return -1;
    // The ring's class by the middle of its first segment off the kept boundary, as the operation
    // classifies a ring that nothing meets.
    bool inside = false;
    for (int k = 0; k < n; ++k) {
        const TPoint2d s = quick_[static_cast<std::size_t>(k)],
                       e = quick_[static_cast<std::size_t>((k + 1) % n)];
        bool onBoundary = false;
        inside =
            keptAlone_.PointInContours(keptOperand, {(s.x + e.x) * 0.5, (s.y + e.y) * 0.5}, -1, onBoundary);
        if (!onBoundary) break;
    }
    return inside ? 1 : 0;
}

TContours* TBooleanSession::Apply(const TContours& other, TBooleanOperation op, std::uint8_t markMode,
                                  const TBaseClass* resultClass, const TMat4d* matrix, bool selfIntersect) {
    const TBooleanResult* result = nullptr;
    const std::vector<const TContourPoint*>* sources = nullptr;
    Compute(other, op, markMode, matrix, selfIntersect, result, sources);
    if (metCurves_) {
        if (keptFirst_)
            return CurvedBooleanOp(op, *keptSet_, &other, markMode, resultClass, matrix, selfIntersect);
        return CurvedBooleanOp(op, other, keptSet_, markMode, resultClass,
                               hasKeptMatrix_ ? &keptMatrix_ : nullptr, selfIntersect);
    }
    TContours* out = MakeResultSet(resultClass);
    out->TakeResult(*result, *sources);
    return out;
}

void TBooleanSession::Compute(const TContours& other, TBooleanOperation op, std::uint8_t markMode,
                              const TMat4d* matrix, bool selfIntersect, const TBooleanResult*& result,
                              const std::vector<const TContourPoint*>*& sources) {
    result = &result_;
    sources = &sources_;
    metCurves_ = false;
    // AND, and other minus the kept set: a ring clear of the kept boundary is either the result
    // whole or no part of it, and no kept ring lies inside it when each kept ring's first middle is
    // off the ring's rows or to the right of it (the kept rings then take no part either).
    const bool quickOp =
        !selfIntersect && (op == TBooleanOperation::AND || (op == TBooleanOperation::SUB && !keptFirst_));
    if (quickOp) {
        const int cls = QuickClass(other, keptFirst_ ? matrix : nullptr);
        if (cls >= 0) {
            double miny = 1e300, maxy = -1e300, maxx = -1e300;
            for (const TPoint2d& p : quick_) {
                miny = std::min(miny, p.y);
                maxy = std::max(maxy, p.y);
                maxx = std::max(maxx, p.x);
            }
            bool keptApart = true;
            for (const TPoint2d& m : keptMiddles_)
                if (!(m.y < miny || m.y > maxy || m.x > maxx + 2 * kContourEpsilon)) keptApart = false;
            if (keptApart) {
                result_.Clear();
                if ((cls == 1) == (op == TBooleanOperation::AND)) {
                    const TContour* ring = other.GetContour(0);
                    TBooleanResultRing out;
                    out.count = static_cast<std::uint32_t>(quick_.size());
                    out.group = ring->GroupFlag;
                    out.sourceRing = 0;
                    result_.vertices.assign(quickVertices_.begin(), quickVertices_.end());
                    result_.rings.push_back(out);
                    TBooleanEngine::MergeCollinear(result_);
                }
                ++quickResults_;
                return;
            }
        }
    }
    engine_.Clear();
    sources_.clear();
    bool curved = keptCurved_;
    if (keptFirst_) {
        sources_ = kept_;
        engine_.AppendKept(0);
        curved = other.LoadOperand(engine_, TBooleanEngine::kB, sources_, matrix) || curved;
    } else {
        curved = other.LoadOperand(engine_, TBooleanEngine::kA, sources_) || curved;
        engine_.AppendKept(static_cast<std::int32_t>(sources_.size()));
        sources_.insert(sources_.end(), kept_.begin(), kept_.end());
    }
    if (curved) {
        metCurves_ = true;
        result_.Clear();
        return;
    }
    engine_.Execute(op, markMode, selfIntersect, result_);
}

TBooleanSession::TRelation TBooleanSession::Relation(const TContours& other, const TMat4d* matrix) {
    // A kept curve is loaded as its polyline: only the operation knows where the curve runs.
    if (keptCurved_) return TRelation::Crossing;
    if (const int cls = QuickClass(other, matrix); cls >= 0)
        return cls ? TRelation::Inside : TRelation::Outside;
    engine_.Clear();
    sources_.clear();
    if (keptFirst_) {
        sources_ = kept_;
        engine_.AppendKept(0);
        other.LoadOperand(engine_, TBooleanEngine::kB, sources_, matrix);
    } else {
        other.LoadOperand(engine_, TBooleanEngine::kA, sources_, matrix);
        engine_.AppendKept(static_cast<std::int32_t>(sources_.size()));
    }
    bool inside = false;
    if (!engine_.RingClearOfKept(inside)) return TRelation::Crossing;
    return inside ? TRelation::Inside : TRelation::Outside;
}

namespace {

bool IsPositiveZero(double v) {
    return SameBits(v, 0.0);
}

// Whether an old ring of a set that the journal does not follow is, object for object, what the
// result would make of a result ring that copies it whole: a ring of plain lines on the grid at
// z = 0 with nothing attached (links, handlers, weak references, an ID), whose vertices the result
// takes in order with their positions, carried values and marks, and whose flags are at most those
// a new copy gets. The vertices looked at take the flags of a new copy's vertices (a ring that is
// not taken as it is goes).
bool IsCopiedAsItIs(TContour& ring, const TContours& set, const TBooleanResult& result,
                    const TBooleanResultRing& r, const std::vector<const TContourPoint*>& sources,
                    std::size_t firstTag) {
    constexpr std::uint32_t vertexFlags = foundation::cfChanged | foundation::cfMarks;
    constexpr std::uint32_t ringFlags = foundation::cfChildChanged | foundation::cfMarks;
    auto bare = [](const TBaseObject& o, std::uint32_t flags) {
        return !o.Links && !o.Notifications && !o.WeakRefs && !o.Included && o.ID == 0 && !o.Tracked &&
               !o.NoID && !o.FixedID && !o.GlobalIDs && (o.Flags & ~flags) == 0;
    };
    if (&typeid(ring) != &typeid(TContour) || ring.KnownSet != &set || !bare(ring, ringFlags) ||
        ring.Count != static_cast<int>(r.count) || ring.GroupFlag != r.group || ring.Intersected != 0 ||
        ring.SavedIntersected != 0 || ring.Inside != 0 || !ring.PendingOrder.empty() || ring.ItemsChecked ||
        ring.UpdateLock != 0 || ring.Growth != 16)
        return false;
    if (ring.IsPacked()) {
        // Values: the result takes the ring's own vertices (their tags, loaded in order) as they are.
        for (std::uint32_t k = 0; k < r.count; ++k) {
            const TBooleanResultVertex& rv = result.vertices[r.start + k];
            const TPackedVertex& pv = ring.Packed[k];
            if (rv.reversed || rv.tag < 0 || static_cast<std::size_t>(rv.tag) != firstTag + k ||
                sources[static_cast<std::size_t>(rv.tag)] != PackedVertexSource() || !SameBits(pv.x, rv.x) ||
                !SameBits(pv.y, rv.y) || !IsPositiveZero(pv.z) || !SameBits(pv.carried, rv.carried) ||
                pv.mark != rv.mark)
                return false;
        }
        ring.PackedFlags |= vertexFlags;
        return true;
    }
    const std::type_info* line = &typeid(TContourLineSegment);
    for (std::uint32_t k = 0; k < r.count; ++k) {
        const TBooleanResultVertex& rv = result.vertices[r.start + k];
        const auto* v = static_cast<const TContourPoint*>(ring.Items[k]);
        if (rv.reversed || rv.tag < 0 || sources[static_cast<std::size_t>(rv.tag)] != v ||
            &typeid(*v) != line)
            return false;
        auto* s = static_cast<TContourLineSegment*>(ring.Items[k]);
        if (!bare(*s, vertexFlags) || !SameBits(s->Position.x, rv.x) || !SameBits(s->Position.y, rv.y) ||
            !IsPositiveZero(s->Position.z) || !SameBits(s->Carried, rv.carried) || s->Mark != rv.mark ||
            s->Attribute != 0 || s->Kind != TSegmentKind::Line || s->Pieces || s->Queue ||
            s->BooleanInfoObject)
            return false;
        s->Flags |= vertexFlags;
    }
    return true;
}

} // namespace

void TContours::ApplyBooleanOp(TBooleanOperation op, const TContours* other, const TMat4d* matrix,
                               bool selfIntersect) {
    if (Tracked) {
        // The journal sees what a copy does: the old rings go, the copies of the result's come.
        TContours* result = BooleanOp(op, other, nullptr, matrix, selfIntersect);
        Assign(result);
        foundation::FreeObject(result);
        return;
    }
    // A set the journal does not follow becomes what a copy of the result would make it, without
    // the copy: an old ring that the result takes whole and as it is stays, the other result rings
    // are made after the old rings (whose vertices they are made from), which then go. Each new
    // vertex is changed once, as the copy's assignment changes it.
    const TBooleanResult* result = nullptr;
    const std::vector<const TContourPoint*>* sources = nullptr;
    bool curved = false;
    if (TBooleanSession* session = other ? Repeated().SessionFor(*other, matrix) : nullptr) {
        session->Compute(*this, op, 0, nullptr, selfIntersect, result, sources);
        curved = session->MetCurves();
    } else {
        TBooleanEngine& engine = Engine();
        thread_local std::vector<const TContourPoint*> loaded;
        thread_local TBooleanResult traced;
        loaded.clear();
        if (other) FetchOperandStart(*other);
        curved = LoadOperand(engine, TBooleanEngine::kA, loaded);
        if (other) curved = other->LoadOperand(engine, TBooleanEngine::kB, loaded, matrix) || curved;
        if (!curved) engine.Execute(op, 0, selfIntersect, traced);
        result = &traced;
        sources = &loaded;
    }
    if (curved) {
        // The journal-free shortcut below knows straight rings only: a copy of the result.
        TContours* copy = CurvedBooleanOp(op, *this, other, 0, nullptr, matrix, selfIntersect);
        Assign(copy);
        foundation::FreeObject(copy);
        return;
    }
    // The rings of this set come first in the operation: a ring copied whole names its own index.
    // (The buffers of the thread are taken over for the call: the old rings' destruction may run
    // handlers that make operations of their own.)
    thread_local std::vector<TContour*> spareKept;
    thread_local std::vector<char> spareStays;
    thread_local std::vector<foundation::TObject*> spareOrder;
    std::vector<TContour*> kept;
    std::vector<char> stays;
    std::vector<foundation::TObject*> order;
    kept.swap(spareKept);
    stays.swap(spareStays);
    order.swap(spareOrder);
    const int old = Count;
    kept.assign(result->rings.size(), nullptr);
    stays.assign(static_cast<std::size_t>(old), 0);
    // The tag of each old ring's first vertex (this set was loaded first, a tag per vertex).
    thread_local std::vector<std::size_t> firstTags;
    firstTags.assign(static_cast<std::size_t>(old), 0);
    for (int i = 1; i < old; ++i)
        firstTags[static_cast<std::size_t>(i)] =
            firstTags[static_cast<std::size_t>(i - 1)] + static_cast<std::size_t>(GetContour(i - 1)->Count);
    for (std::size_t ri = 0; ri < result->rings.size(); ++ri) {
        const TBooleanResultRing& r = result->rings[ri];
        if (r.sourceRing < 0 || r.sourceRing >= old || stays[static_cast<std::size_t>(r.sourceRing)])
            continue;
        TContour* ring = GetContour(r.sourceRing);
        if (!IsCopiedAsItIs(*ring, *this, *result, r, *sources,
                            firstTags[static_cast<std::size_t>(r.sourceRing)]))
            continue;
        kept[ri] = ring;
        stays[static_cast<std::size_t>(r.sourceRing)] = 1;
    }
    BeginUpdate();
    TakeResultRings(*result, *sources, &kept);
    // The result's order: kept rings in their places, the new ones (made in order) between them;
    // each takes the flags a copy's assignment gives (every vertex changed, its ring told once).
    order.clear();
    int made = old;
    for (std::size_t ri = 0; ri < result->rings.size(); ++ri) {
        TContour* ring = kept[ri];
        if (!ring) {
            ring = GetContour(made++);
            if (ring->IsPacked())
                ring->PackedFlags |= foundation::cfChanged | foundation::cfMarks;
            else
                for (int k = 0; k < ring->Count; ++k)
                    ring->GetPoint(k)->Flags |= foundation::cfChanged | foundation::cfMarks;
        }
        if (ring->Count > 0) ring->Change(foundation::cfChildChanged | foundation::cfMarks);
        order.push_back(ring);
    }
    // The old rings go as a list frees its items: the hook sees them listed, their destruction no
    // longer does (the result's order is taken first).
    thread_local std::vector<foundation::TObject*> spareGoing;
    std::vector<foundation::TObject*> going;
    going.swap(spareGoing);
    going.clear();
    for (int i = 0; i < old; ++i)
        if (foundation::TObject* ring = Items[static_cast<std::size_t>(i)];
            !stays[static_cast<std::size_t>(i)] && OwnsItems && ring && CanFree(ring)) {
            BeforeFree(ring);
            going.push_back(ring);
        }
    std::copy(order.begin(), order.end(), Items.begin());
    std::fill(Data.begin(), Data.begin() + Count, nullptr);
    std::fill(Items.begin() + static_cast<std::ptrdiff_t>(order.size()), Items.begin() + Count, nullptr);
    Count = static_cast<int>(order.size());
    for (foundation::TObject* ring : going)
        foundation::FreeObject(ring);
    going.clear();
    spareGoing.swap(going);
    spareKept.swap(kept);
    spareStays.swap(stays);
    spareOrder.swap(order);
    ChangePending = true;
    EndUpdate();
}

void TContours::SplitByLine(const TVec3d& point, const TVec3d& direction, TContours*& left, TContours*& right,
                            const TBaseClass* resultClass) const {
    const double len = std::hypot(direction.x, direction.y);
    TContours* rect = TBaseObject::New<TSimpleContours>(nullptr);
    if (len > 0 && std::isfinite(len)) {
        const double dx = direction.x / len, dy = direction.y / len;
        const double nx = -dy, ny = dx;
        TContour* ring = rect->AddContour();
        const double px = point.x, py = point.y;
        for (auto [x, y] : {std::pair{px - 100 * dx, py - 100 * dy},
                            {px + 100 * dx, py + 100 * dy},
                            {px + 100 * dx + 100 * nx, py + 100 * dy + 100 * ny},
                            {px - 100 * dx + 100 * nx, py - 100 * dy + 100 * ny}})
            ring->AppendLinePoint({x, y, 0.0});
    }
    left = BooleanOpMarked(TBooleanOperation::AND, rect, 2, resultClass);
    right = BooleanOpMarked(TBooleanOperation::SUB, rect, 2, resultClass);
    foundation::FreeObject(rect);
}

bool TContours::PointInContours(const TVec3d& q, const TContour* excluded, bool& onBoundary,
                                const TBaseList* filter) const {
    TBooleanEngine& engine = Engine();
    std::vector<const TContourPoint*> sources;
    std::vector<const TContour*> rings;
    LoadOperand(engine, TBooleanEngine::kA, sources, nullptr, filter, &rings);
    int excludedIndex = -1;
    for (std::size_t i = 0; i < rings.size(); ++i)
        if (rings[i] == excluded) excludedIndex = static_cast<int>(i);
    if (excluded && excludedIndex < 0) {
        // A ring outside the tested rings excludes nothing.
    }
    return engine.PointInContours(TBooleanEngine::kA, {q.x, q.y}, excludedIndex, onBoundary);
}

void TContourPointList::ClassifyPoints(const TContours& region) {
    TBooleanEngine& engine = Engine();
    std::vector<const TContourPoint*> sources;
    region.LoadOperand(engine, TBooleanEngine::kA, sources);
    TPointClass previous = TPointClass::Outside;
    for (int i = 0; i < Count; ++i) {
        TContourPoint* v = GetPoint(i);
        bool onBoundary = false;
        const bool inside =
            engine.PointInContours(TBooleanEngine::kA, {v->Position.x, v->Position.y}, -1, onBoundary);
        const TPointClass cls = onBoundary ? previous : (inside ? TPointClass::Inside : TPointClass::Outside);
        v->BooleanInfo()->PointClass = cls;
        previous = cls;
    }
}

int TContours::MergeCollinear() {
    int removed = 0;
    for (int i = 0; i < Count; ++i)
        removed += GetContour(i)->MergeCollinear();
    return removed;
}

} // namespace geometry

namespace geometry {

bool HasCurvedPieces(const TContours& set) {
    for (int i = 0; i < set.Count; ++i) {
        const TContour* ring = set.GetContour(i);
        if (ring->IsPacked()) continue; // plain lines
        for (int k = 0; k < ring->Count; ++k)
            if (const TContourSegment* s = ring->GetPoint(k)->AsSegment(); s && s->IsCurvedPiece())
                return true;
    }
    return false;
}

void SplitAtCurveCrossings(TContours& a, TContours& b) {
    struct Piece {
        TContourSegment* segment;
        TVec3d min, max;
    };
    auto collect = [](TContours& set) {
        std::vector<Piece> out;
        for (int i = 0; i < set.Count; ++i) {
            TContour* ring = set.GetContour(i);
            for (int k = 0; k < ring->Count; ++k)
                if (TContourSegment* s = ring->GetPoint(k)->AsSegment(); s && s->Next) {
                    Piece p{s, {}, {}};
                    s->GetBounds(p.min, p.max, nullptr);
                    out.push_back(p);
                }
        }
        return out;
    };
    const std::vector<Piece> pa = collect(a), pb = collect(b);
    foundation::TOwned<TGeomPointsList> geom(TBaseObject::New<TGeomPointsList>(nullptr));
    bool any = false;
    for (const Piece& x : pa) {
        const double mx = 1e-9 * std::max({1.0, std::fabs(x.min.x), std::fabs(x.max.x), std::fabs(x.min.y),
                                           std::fabs(x.max.y)});
        for (const Piece& y : pb) {
            if (!x.segment->IsCurvedPiece() && !y.segment->IsCurvedPiece()) continue;
            if (x.max.x + mx < y.min.x || y.max.x + mx < x.min.x || x.max.y + mx < y.min.y ||
                y.max.y + mx < x.min.y)
                continue;
            any = x.segment->IntersectWith(*y.segment, *geom) || any;
        }
    }
    if (!any) return;
    for (const std::vector<Piece>* pieces : {&pa, &pb})
        for (const Piece& p : *pieces)
            if (p.segment->Queue) p.segment->InsertQueuedIntersections();
}

namespace {

int& SubdivisionsOf(TContourSegment& s) {
    if (auto* spline = dynamic_cast<TContourSplineSegment*>(&s)) return spline->Subdivisions;
    return static_cast<TContourArcSegment&>(s).Subdivisions;
}

// The most polyline points a piece takes where another operand's vertex comes near it: eight
// times its own (a band 64 times narrower), and 1024 at most.
constexpr int kRefinedFactor = 8;
constexpr int kRefinedSubdivisions = 1024;

// Where a vertex of the other operand lies nearer a curved piece than the piece's polyline strays
// from the curve (off the curve: on it, it is a crossing, split already), the polylines may cross
// where the curves do not, and a result ring then runs round a corner the curve does not cut. Such
// a piece takes as many more polyline points as bring its band within half that distance (within
// the bounds above: a damaged file's curves do not make the operation endless), while
// the operands are loaded (the engine's polylines only: the result's pieces keep their own
// counts). Answers each refined piece with its own count.
std::vector<std::pair<TContourSegment*, int>> RefineNearVertices(TContours& set, const TContours& other) {
    std::vector<std::pair<TContourSegment*, int>> refined;
    std::vector<TVec3d> vertices;
    for (int i = 0; i < other.Count; ++i)
        for (int k = 0; k < other.GetContour(i)->Count; ++k)
            vertices.push_back(other.GetContour(i)->GetPoint(k)->Position);
    if (vertices.empty()) return refined;
    for (int i = 0; i < set.Count; ++i)
        for (int k = 0; k < set.GetContour(i)->Count; ++k) {
            TContourSegment* s = set.GetContour(i)->GetPoint(k)->AsSegment();
            if (!s || !s->IsCurvedPiece() || !s->Next) continue;
            const double band = s->PolylineBand();
            TVec3d lo, hi;
            s->GetBounds(lo, hi, nullptr);
            double nearest = band;
            for (const TVec3d& v : vertices) {
                if (v.x < lo.x - band || v.x > hi.x + band || v.y < lo.y - band || v.y > hi.y + band)
                    continue;
                const TVec3d c = s->ClosestPoint(v);
                if (NearlySameXY(c, v)) continue;
                // A circle arc's chords run inside its circle: a vertex outside it is never cut.
                if (const auto* arc = dynamic_cast<const TContourArcSegment*>(s);
                    arc && arc->Arc && !arc->Arc->Elliptic &&
                    std::hypot(v.x - arc->Arc->Centre.x, v.y - arc->Arc->Centre.y) >=
                        std::fabs(arc->Arc->RadiusX))
                    continue;
                nearest = std::min(nearest, std::hypot(c.x - v.x, c.y - v.y));
            }
            if (!(nearest < band)) continue;
            int& n = SubdivisionsOf(*s);
            const double wanted = std::ceil(std::max(n, 1) * std::sqrt(2 * band / nearest));
            refined.emplace_back(s, n);
            n = static_cast<int>(
                std::min({wanted, double(kRefinedFactor) * std::max(n, 1), double(kRefinedSubdivisions)}));
        }
    return refined;
}

} // namespace

TContours* CurvedBooleanOp(TBooleanOperation op, const TContours& a, const TContours* b,
                           std::uint8_t markMode, const TBaseClass* resultClass, const TMat4d* matrix,
                           bool selfIntersect) {
    foundation::TOwned<TSimpleContours> ca(TBaseObject::New<TSimpleContours>(nullptr));
    foundation::TOwned<TSimpleContours> cb(TBaseObject::New<TSimpleContours>(nullptr));
    ca->Assign(const_cast<TContours*>(&a));
    if (b) {
        cb->Assign(const_cast<TContours*>(b));
        if (matrix) cb->TransformByMat4d(*matrix, true);
    }
    SplitAtCurveCrossings(*ca, *cb);
    std::vector<std::pair<TContourSegment*, int>> refined = RefineNearVertices(*ca, *cb);
    for (const auto& piece : RefineNearVertices(*cb, *ca))
        refined.push_back(piece);
    TBooleanEngine& engine = Engine();
    std::vector<const TContourPoint*> sources;
    ca->LoadOperand(engine, TBooleanEngine::kA, sources);
    cb->LoadOperand(engine, TBooleanEngine::kB, sources);
    for (auto& [piece, count] : refined)
        SubdivisionsOf(*piece) = count;
    TBooleanResult result;
    engine.Execute(op, markMode, selfIntersect, result);
    TContours* out = MakeResultSet(resultClass);
    out->TakeResult(result, sources);
    return out;
}

} // namespace geometry
