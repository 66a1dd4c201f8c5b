// Scene objects at the size of a tiled room: 300 tile rows of 250 cells each (75,300 scene objects,
// each with its five placement vectors and a child list).
//
//  * save and load through the cluster files, beside plain model objects of the same shape: the
//    same sub-objects and lists, the same records of the same sizes, read by a plain switch;
//  * every cell's absolute matrix after the root moved, beside a plain recursive product of the
//    local matrices over a tree of plain structs;
//  * one child list of 10,000 and of 100,000 children read back from an image of changes (whose
//    groups name their objects' IDs, as the journal's steps do), as a file load (stored IDs mapped)
//    and as a journal replay (stored IDs taken), beside the plain list of the same records: the
//    time per child of each size shows whether a read child costs more the more children the list
//    and the tree already hold.
//
// Ours and the peer run interleaved in every iteration on the same input; the ratios printed at the
// end are ours over the peer's mean time.
#include "foundation/BaseLists.h"
#include "foundation/ClassRegistry.h"
#include "foundation/Clusters.h"
#include "foundation/Matrices.h"
#include "foundation/Streams.h"
#include "scene/ChildList.h"
#include "scene/Registration.h"
#include "scene/SceneObject.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace foundation;
using namespace scene;

namespace {

constexpr int Rows = 300;
constexpr int Cells = 250;

// ---------------------------------------------------------------------------------------------
// The peer: plain model objects with the scene objects' records and sub-objects.

class TPlainVector : public TBaseObject, public IClusteredIO {
public:
    TVec4d Value{0, 0, 0, 0};
    void Write(TClusterWriteContext& c) override {
        if (WritesOwnRecords(c, this)) {
            WriteObjectIDRecord(c, this);
            c.Writer->WriteDVector(0x101D02, Value);
        }
        EndObjectWrite(c, this);
    }
    int ReadRecord(TClusterReadContext& c) override {
        if (ReadObjectIDRecord(c, this)) return rrHandled;
        if (c.Reader->Tag() == 0x101D02) {
            c.Reader->ReadDVector(Value);
            return rrHandled;
        }
        return rrNotMine;
    }
    TChildAnswer CreateChild(TClusterReadContext&, std::uint32_t, const std::string&, const std::string&,
                             std::uint32_t) override {
        return nullptr;
    }
};

class TPlainNode;

class TPlainList : public TBaseOwnList, public IClusteredIO {
public:
    void Write(TClusterWriteContext& c) override;
    int ReadRecord(TClusterReadContext& c) override;
    TChildAnswer CreateChild(TClusterReadContext& c, std::uint32_t role, const std::string& cls,
                             const std::string&, std::uint32_t id) override;
};

class TPlainNode : public TBaseObject, public IClusteredIO {
public:
    std::string Name;
    TPlainVector* Vectors[5] = {};
    TPlainList* Children = nullptr;
    TPlainNode* Parent = nullptr;
    std::uint8_t Bytes[4] = {0, 1, 0, 0};
    TMat4d Local = IdentityMat4d;
    std::uint8_t CutsTiles = 0;

    void AfterCreate() override {
        TBaseObject::AfterCreate();
        Include(Vectors[0], Vectors[1], Vectors[2], Vectors[3], Vectors[4], Children);
    }
    void Create(TObject* owner) override {
        TBaseObject::Create(owner);
        for (auto*& v : Vectors)
            v = New<TPlainVector>(this);
    }
    void Destroy() override {
        for (auto*& v : Vectors)
            FreeAndNil(v);
        FreeAndNil(Children);
        TBaseObject::Destroy();
    }
    TPlainList* List() {
        if (!Children) Children = New<TPlainList>(this);
        return Children;
    }
    void Write(TClusterWriteContext& c) override {
        TClusterWriter& w = *c.Writer;
        if (WritesOwnRecords(c, this)) {
            w.WriteString(0x26025, Name);
            WriteObjectIDRecord(c, this);
            if (auto* owner = Supports<IObjectID>(Owner)) w.WriteCardinal(0x10120F, owner->GetID());
            if (Parent) w.WriteCardinal(0x101202, Parent->ID);
            w.WriteByte(0x2601C, Bytes[0]);
            w.WriteByte(0x26022, Bytes[1]);
            w.WriteByte(0x101206, Bytes[2]);
            w.WriteByte(0x101207, Bytes[3]);
            w.WriteDMatrix(0x101203, Local);
            w.WriteByte(0x101403, CutsTiles);
        }
        if (WritesChildren(c, this)) {
            static constexpr std::uint32_t roles[5] = {0x101209, 0x10120A, 0x10120B, 0x10120C, 0x25003};
            for (int i = 0; i < 5; ++i)
                w.WriteObject(c, Vectors[i], roles[i]);
            if (Children) w.WriteObject(c, Children, 0x101205);
        }
        EndObjectWrite(c, this);
    }
    int ReadRecord(TClusterReadContext& c) override {
        if (ReadObjectIDRecord(c, this)) return rrHandled;
        TClusterReader& r = *c.Reader;
        switch (r.Tag()) {
        case 0x26025: Name = r.ReadString(); return rrHandled;
        case 0x10120F:
        case 0x101202: r.GetCardinal(); return rrHandled;
        case 0x2601C: Bytes[0] = r.GetByte(); return rrHandled;
        case 0x26022: Bytes[1] = r.GetByte(); return rrHandled;
        case 0x101206: Bytes[2] = r.GetByte(); return rrHandled;
        case 0x101207: Bytes[3] = r.GetByte(); return rrHandled;
        case 0x101203: r.ReadDMatrix(Local); return rrHandled;
        case 0x101403: CutsTiles = r.GetByte(); return rrHandled;
        }
        return rrNotMine;
    }
    TChildAnswer CreateChild(TClusterReadContext&, std::uint32_t role, const std::string&, const std::string&,
                             std::uint32_t) override {
        switch (role) {
        case 0x101209: return Vectors[0];
        case 0x10120A: return Vectors[1];
        case 0x10120B: return Vectors[2];
        case 0x10120C: return Vectors[3];
        case 0x25003: return Vectors[4];
        case 0x101205: return List();
        }
        return nullptr;
    }
};

void TPlainList::Write(TClusterWriteContext& c) {
    if (WritesOwnRecords(c, this)) {
        WriteObjectIDRecord(c, this);
        if (Count > 1) {
            std::vector<std::uint32_t> ids(static_cast<std::size_t>(Count));
            for (int i = 0; i < Count; ++i)
                ids[static_cast<std::size_t>(i)] = static_cast<TBaseObject*>(Items[i])->ID;
            c.Writer->WriteBuffer(0x4005, ids.data(), ids.size() * 4);
        }
    }
    if (WritesChildren(c, this))
        for (int i = 0; i < Count; ++i)
            c.Writer->WriteObject(c, Items[i], 0x25001);
    EndObjectWrite(c, this);
}

int TPlainList::ReadRecord(TClusterReadContext& c) {
    if (ReadObjectIDRecord(c, this)) return rrHandled;
    if (c.Reader->Tag() == 0x4005) {
        c.Reader->ReadBytes();
        return rrHandled;
    }
    return rrNotMine;
}

TChildAnswer TPlainList::CreateChild(TClusterReadContext& c, std::uint32_t role, const std::string& cls,
                                     const std::string&, std::uint32_t id) {
    if (role != 0x25001) return nullptr;
    auto* node =
        static_cast<TPlainNode*>(CreateChildOfClass(c, this, cls, id, nullptr, &ClassOf<TPlainNode>()));
    node->Parent = dynamic_cast<TPlainNode*>(Owner);
    Add(node);
    return node;
}

// ---------------------------------------------------------------------------------------------
// The trees

void Register() {
    RegisterSceneClasses();
    if (!BaseClassRegistry().TryFind("TPlainNode"))
        RegisterBaseClasses<TPlainNode, TPlainList, TPlainVector>();
}

TOwned<TBaseSceneObject> MakeScene() {
    Register();
    TOwned<TBaseSceneObject> root{TBaseObject::CreateWithID<TBaseSceneObject>(nullptr, 500)};
    for (int r = 0; r < Rows; ++r) {
        TBaseSceneObject* row = root->Children()->AddNew<TBaseSceneObject>();
        row->Name = "Row";
        row->Position->SetPoint({0, r * 0.2, 0});
        for (int c = 0; c < Cells; ++c) {
            TBaseSceneObject* cell = row->Children()->AddNew<TBaseSceneObject>();
            cell->Name = "Cell";
            cell->Position->SetPoint({c * 0.2, 0, 0});
        }
    }
    return root;
}

TOwned<TPlainNode> MakePlain() {
    Register();
    TOwned<TPlainNode> root{TBaseObject::CreateWithID<TPlainNode>(nullptr, 500)};
    for (int r = 0; r < Rows; ++r) {
        auto* row = TBaseObject::New<TPlainNode>(root->List());
        root->List()->Add(row);
        row->Parent = root.get();
        row->Name = "Row";
        row->Local[3].y = r * 0.2;
        row->Vectors[0]->Value = {0, r * 0.2, 0, 1};
        for (int c = 0; c < Cells; ++c) {
            auto* cell = TBaseObject::New<TPlainNode>(row->List());
            row->List()->Add(cell);
            cell->Parent = row;
            cell->Name = "Cell";
            cell->Local[3].x = c * 0.2;
            cell->Vectors[0]->Value = {c * 0.2, 0, 0, 1};
        }
    }
    return root;
}

std::vector<std::uint8_t> SavedBytes(TObject* root) {
    TMemoryStream s;
    SaveClusterFile(s, root, 99, ctProject, 0, true);
    return s.Bytes();
}

// Mean seconds of each side, for the ratios printed at the end.
std::map<std::string, double> seconds;

template <class F>
double TimeOf(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Record(benchmark::State& state, const std::string& ours, const std::string& peer, double a, double b) {
    const double n = static_cast<double>(state.iterations());
    seconds[ours] = a / n;
    seconds[peer] = b / n;
    state.counters[ours + " ms"] = 1000 * a / n;
    state.counters[peer + " ms"] = 1000 * b / n;
    state.counters["ratio"] = b > 0 ? a / b : 0;
}

void BM_Save(benchmark::State& state) {
    TOwned<TBaseSceneObject> scene = MakeScene();
    TOwned<TPlainNode> plain = MakePlain();
    state.counters["scene bytes"] = static_cast<double>(SavedBytes(scene.get()).size());
    state.counters["plain bytes"] = static_cast<double>(SavedBytes(plain.get()).size());
    double a = 0, b = 0;
    for (auto _ : state) {
        a += TimeOf([&] {
            TMemoryStream s;
            SaveClusterFile(s, scene.get(), 99, ctProject, 0, true);
            benchmark::DoNotOptimize(s.Size());
        });
        b += TimeOf([&] {
            TMemoryStream s;
            SaveClusterFile(s, plain.get(), 99, ctProject, 0, true);
            benchmark::DoNotOptimize(s.Size());
        });
    }
    Record(state, "save scene", "save plain", a, b);
}

void BM_Load(benchmark::State& state) {
    const std::vector<std::uint8_t> sceneFile = SavedBytes(MakeScene().get());
    const std::vector<std::uint8_t> plainFile = SavedBytes(MakePlain().get());
    double a = 0, b = 0;
    for (auto _ : state) {
        TOwned<TBaseSceneObject> sceneRoot{TBaseObject::CreateWithID<TBaseSceneObject>(nullptr, 500)};
        TOwned<TPlainNode> plainRoot{TBaseObject::CreateWithID<TPlainNode>(nullptr, 500)};
        TMemoryStream s1, s2;
        s1.Assign(sceneFile);
        s2.Assign(plainFile);
        a += TimeOf([&] {
            if (LoadClusterFile(s1, sceneRoot.get(), 99, ctProject) != clrOK)
                state.SkipWithError("scene load failed");
        });
        b += TimeOf([&] {
            if (LoadClusterFile(s2, plainRoot.get(), 99, ctProject) != clrOK)
                state.SkipWithError("plain load failed");
        });
        state.PauseTiming();
        if (sceneRoot->ChildList->Count != Rows) state.SkipWithError("scene rows missing");
        sceneRoot.reset();
        plainRoot.reset();
        state.ResumeTiming();
    }
    Record(state, "load scene", "load plain", a, b);
}

// The plain tree of the matrix peer.
struct TPlainFrame {
    TMat4d Local = IdentityMat4d;
    TMat4d Absolute = IdentityMat4d;
    std::vector<TPlainFrame> Children;
};

void Absolutes(TPlainFrame& f, const TMat4d& parent) {
    f.Absolute = Mat4dMultiply(f.Local, parent);
    for (TPlainFrame& c : f.Children)
        Absolutes(c, f.Absolute);
}

// The plain tree with the scene's local matrices.
TPlainFrame PlainFrames(TBaseSceneObject* scene) {
    TPlainFrame plain;
    plain.Children.resize(Rows);
    for (int r = 0; r < Rows; ++r) {
        TBaseSceneObject* row = scene->ChildList->SceneItem(r);
        plain.Children[r].Local = row->Local;
        plain.Children[r].Children.resize(Cells);
        for (int c = 0; c < Cells; ++c)
            plain.Children[r].Children[c].Local = row->ChildList->SceneItem(c)->Local;
    }
    return plain;
}

// The peer's run: the root moved, every absolute matrix anew, their sum.
double PlainRun(TPlainFrame& plain, const TVec3d& move) {
    plain.Local = Mat4dMakeTranslation(move);
    Absolutes(plain, IdentityMat4d);
    double sum = 0;
    for (TPlainFrame& row : plain.Children)
        for (TPlainFrame& cell : row.Children)
            sum += cell.Absolute[3].x;
    benchmark::DoNotOptimize(sum);
    return sum;
}

// For comparison only (not a peer): plain nodes as large as a scene object, each allocated on its
// own and caching its absolute matrix in a heap block, reset and recomputed like the scene's
// before its caches were stamped by branch.
struct TSizedNode {
    TMat4d Local = IdentityMat4d;
    TMat4d* Absolute = nullptr;
    TSizedNode* Parent = nullptr;
    bool Valid = false;
    std::vector<std::unique_ptr<TSizedNode>> Children;
    char Padding[sizeof(TBaseSceneObject) - sizeof(TMat4d) - 3 * sizeof(void*) - sizeof(std::vector<int>)];
    ~TSizedNode() { delete Absolute; }
    const TMat4d& AbsoluteMatrix() {
        if (!Absolute) Absolute = new TMat4d;
        if (!Valid) {
            *Absolute = Parent ? Mat4dMultiply(Local, Parent->AbsoluteMatrix()) : Local;
            Valid = true;
        }
        return *Absolute;
    }
    void Reset() {
        Valid = false;
        for (auto& c : Children)
            c->Reset();
    }
};

// For comparison only (not a peer): nodes as large as a scene object, allocated one by one, but
// with the absolute matrix inline next to the local one and invalidated by an epoch instead of a
// walk over the branch.
struct TSizedLazyNode {
    TMat4d Local = IdentityMat4d;
    TMat4d Absolute = IdentityMat4d;
    TSizedLazyNode* Parent = nullptr;
    std::uint64_t Epoch = 0;
    std::vector<std::unique_ptr<TSizedLazyNode>> Children;
    char
        Padding[sizeof(TBaseSceneObject) - 2 * sizeof(TMat4d) - 2 * sizeof(void*) - sizeof(std::vector<int>)];
    const TMat4d& AbsoluteMatrix(std::uint64_t epoch) {
        if (Epoch != epoch) {
            Absolute = Parent ? Mat4dMultiply(Local, Parent->AbsoluteMatrix(epoch)) : Local;
            Epoch = epoch;
        }
        return Absolute;
    }
};

// A tree of sized nodes with the plain tree's local matrices; the cells in order.
template <class Node>
std::vector<Node*> SizedTree(Node& root, const TPlainFrame& plain) {
    std::vector<Node*> cells;
    for (const TPlainFrame& r : plain.Children) {
        auto row = std::make_unique<Node>();
        row->Parent = &root;
        row->Local = r.Local;
        for (const TPlainFrame& c : r.Children) {
            auto cell = std::make_unique<Node>();
            cell->Parent = row.get();
            cell->Local = c.Local;
            cells.push_back(cell.get());
            row->Children.push_back(std::move(cell));
        }
        root.Children.push_back(std::move(row));
    }
    return cells;
}

// For comparison only (not a peer): the same, with the local and absolute matrices in one block per
// node taken from a dense pool in creation order; the node only points to its block.
struct TPooledBlock {
    TMat4d Local = IdentityMat4d;
    TMat4d Absolute = IdentityMat4d;
    TPooledBlock* Parent = nullptr;
    std::uint64_t Epoch = 0;
};
struct TSizedPooledNode {
    TPooledBlock* Block = nullptr;
    char Padding[sizeof(TBaseSceneObject) - sizeof(void*)];
};
const TMat4d& PooledAbsolute(TPooledBlock& b, std::uint64_t epoch) {
    if (b.Epoch != epoch) {
        b.Absolute = b.Parent ? Mat4dMultiply(b.Local, PooledAbsolute(*b.Parent, epoch)) : b.Local;
        b.Epoch = epoch;
    }
    return b.Absolute;
}

void BM_AbsoluteMatrices(benchmark::State& state) {
    TOwned<TBaseSceneObject> scene = MakeScene();
    TPlainFrame plain = PlainFrames(scene.get());
    TSizedNode sized;
    const std::vector<TSizedNode*> sizedCells = SizedTree(sized, plain);
    std::vector<TBaseSceneObject*> cells;
    for (int r = 0; r < Rows; ++r)
        for (int c = 0; c < Cells; ++c)
            cells.push_back(scene->ChildList->SceneItem(r)->ChildList->SceneItem(c));
    double a = 0, b = 0, c = 0, check = 0;
    int step = 0;
    for (auto _ : state) {
        const TVec3d move{0.001 * (++step), 0, 0};
        a += TimeOf([&] {
            scene->Position->SetPoint(move);
            double sum = 0;
            for (TBaseSceneObject* cell : cells)
                sum += cell->AbsoluteMatrix()[3].x;
            benchmark::DoNotOptimize(sum);
            check = sum;
        });
        b += TimeOf([&] {
            const double sum = PlainRun(plain, move);
            if (std::fabs(sum - check) > 1e-6 * std::fabs(sum)) state.SkipWithError("different matrices");
        });
        c += TimeOf([&] {
            sized.Local = Mat4dMakeTranslation(move);
            sized.Reset();
            double sum = 0;
            for (TSizedNode* cell : sizedCells)
                sum += cell->AbsoluteMatrix()[3].x;
            benchmark::DoNotOptimize(sum);
        });
    }
    Record(state, "matrices scene", "matrices plain", a, b);
    seconds["sized nodes"] = c / static_cast<double>(state.iterations());
    state.counters["sized nodes ms"] = 1000 * seconds["sized nodes"];
}

// The layout comparisons (not peers) in a run of their own, beside the same plain peer, so that
// their trees do not crowd the scene's run.
void BM_MatrixLayouts(benchmark::State& state) {
    TPlainFrame plain = PlainFrames(MakeScene().get());
    TSizedLazyNode lazy;
    const std::vector<TSizedLazyNode*> lazyCells = SizedTree(lazy, plain);
    std::uint64_t epoch = 0;
    std::vector<TPooledBlock> pool(1 + Rows + Rows * Cells);
    std::vector<std::unique_ptr<TSizedPooledNode>> pooledNodes;
    std::vector<TSizedPooledNode*> pooledCells;
    {
        std::size_t next = 1;
        for (const TPlainFrame& r : plain.Children) {
            TPooledBlock& row = pool[next++];
            row.Parent = &pool[0];
            row.Local = r.Local;
            pooledNodes.push_back(std::make_unique<TSizedPooledNode>());
            pooledNodes.back()->Block = &row;
            for (const TPlainFrame& c : r.Children) {
                TPooledBlock& cell = pool[next++];
                cell.Parent = &row;
                cell.Local = c.Local;
                pooledNodes.push_back(std::make_unique<TSizedPooledNode>());
                pooledNodes.back()->Block = &cell;
                pooledCells.push_back(pooledNodes.back().get());
            }
        }
    }
    double b = 0, d = 0, e = 0;
    int step = 0;
    for (auto _ : state) {
        const TVec3d move{0.001 * (++step), 0, 0};
        b += TimeOf([&] { PlainRun(plain, move); });
        d += TimeOf([&] {
            lazy.Local = Mat4dMakeTranslation(move);
            ++epoch;
            double sum = 0;
            for (TSizedLazyNode* cell : lazyCells)
                sum += cell->AbsoluteMatrix(epoch)[3].x;
            benchmark::DoNotOptimize(sum);
        });
        e += TimeOf([&] {
            pool[0].Local = Mat4dMakeTranslation(move);
            double sum = 0;
            for (TSizedPooledNode* cell : pooledCells)
                sum += PooledAbsolute(*cell->Block, epoch)[3].x;
            benchmark::DoNotOptimize(sum);
        });
    }
    auto keep = [&](const char* name, double total) {
        seconds[name] = total / static_cast<double>(state.iterations());
        state.counters[std::string(name) + " ms"] = 1000 * seconds[name];
    };
    keep("layouts plain", b);
    keep("sized lazy nodes", d);
    keep("sized pooled nodes", e);
}

// The image of everything changed since the tree was made: every group names its object's ID.
std::vector<std::uint8_t> ImageOfChanges(TObject* root) {
    TMemoryStream s;
    SaveClusterFile(s, root, 99, ctProject, 0, false);
    return s.Bytes();
}

// One list of many children: the scene's child list and the plain list, with the same records.
std::vector<std::uint8_t> WideSceneFile(int children) {
    Register();
    TOwned<TBaseSceneObject> root{TBaseObject::CreateWithID<TBaseSceneObject>(nullptr, 500)};
    for (int c = 0; c < children; ++c) {
        TBaseSceneObject* cell = root->Children()->AddNew<TBaseSceneObject>();
        cell->Name = "Cell";
        cell->Position->SetPoint({c * 0.2, 0, 0});
    }
    return ImageOfChanges(root.get());
}

std::vector<std::uint8_t> WidePlainFile(int children) {
    Register();
    TOwned<TPlainNode> root{TBaseObject::CreateWithID<TPlainNode>(nullptr, 500)};
    for (int c = 0; c < children; ++c) {
        auto* cell = TBaseObject::New<TPlainNode>(root->List());
        root->List()->Add(cell);
        cell->Parent = root.get();
        cell->Name = "Cell";
        cell->Local[3].x = c * 0.2;
        cell->Vectors[0]->Value = {c * 0.2, 0, 0, 1};
    }
    return ImageOfChanges(root.get());
}

// Microseconds per child of each side, by "load|replay size".
std::map<std::string, double> perChild;

// Argument 0: the number of children; argument 1: 1 reads as a file load, 0 as a replay.
void BM_LoadWideList(benchmark::State& state) {
    const int children = static_cast<int>(state.range(0));
    const bool useIDMap = state.range(1) != 0;
    const std::vector<std::uint8_t> sceneFile = WideSceneFile(children);
    const std::vector<std::uint8_t> plainFile = WidePlainFile(children);
    // One load of each, untimed, first: the memory the trees take is then the allocator's already
    // at every size (the large size runs few rounds, which would otherwise count the first touch
    // of fresh pages against it).
    {
        TOwned<TBaseSceneObject> sceneRoot{TBaseObject::CreateWithID<TBaseSceneObject>(nullptr, 500)};
        TOwned<TPlainNode> plainRoot{TBaseObject::CreateWithID<TPlainNode>(nullptr, 500)};
        TMemoryStream s1, s2;
        s1.Assign(sceneFile);
        s2.Assign(plainFile);
        LoadClusterFile(s1, sceneRoot.get(), 99, ctProject, nullptr, useIDMap);
        LoadClusterFile(s2, plainRoot.get(), 99, ctProject, nullptr, useIDMap);
    }
    double a = 0, b = 0;
    for (auto _ : state) {
        TOwned<TBaseSceneObject> sceneRoot{TBaseObject::CreateWithID<TBaseSceneObject>(nullptr, 500)};
        TOwned<TPlainNode> plainRoot{TBaseObject::CreateWithID<TPlainNode>(nullptr, 500)};
        TMemoryStream s1, s2;
        s1.Assign(sceneFile);
        s2.Assign(plainFile);
        a += TimeOf([&] {
            if (LoadClusterFile(s1, sceneRoot.get(), 99, ctProject, nullptr, useIDMap) != clrOK)
                state.SkipWithError("scene load failed");
        });
        b += TimeOf([&] {
            if (LoadClusterFile(s2, plainRoot.get(), 99, ctProject, nullptr, useIDMap) != clrOK)
                state.SkipWithError("plain load failed");
        });
        state.PauseTiming();
        if (!sceneRoot->ChildList || sceneRoot->ChildList->Count != children)
            state.SkipWithError("scene children missing");
        sceneRoot.reset();
        plainRoot.reset();
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations()) * children;
    const std::string key = std::string(useIDMap ? "load " : "replay ") + std::to_string(children);
    perChild[key + " scene"] = 1e6 * a / n;
    perChild[key + " plain"] = 1e6 * b / n;
    state.counters["scene us/child"] = 1e6 * a / n;
    state.counters["plain us/child"] = 1e6 * b / n;
    state.counters["ratio"] = b > 0 ? a / b : 0;
}

BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_AbsoluteMatrices)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_MatrixLayouts)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_LoadWideList)
    ->ArgsProduct({{10000, 100000}, {1, 0}})
    ->ArgNames({"children", "mapped"})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    auto ratio = [](const char* a, const char* b) {
        if (seconds.count(a) && seconds.count(b) && seconds[b] > 0)
            std::printf("%-15s / %-15s = %.2f\n", a, b, seconds[a] / seconds[b]);
    };
    std::printf("\n%d rows x %d cells\n", Rows, Cells);
    ratio("save scene", "save plain");
    ratio("load scene", "load plain");
    ratio("matrices scene", "matrices plain");
    // Not a peer: nodes of a scene object's size, each cache a heap block, reset by a walk.
    ratio("matrices scene", "sized nodes");
    // Not a peer: nodes of that size at their best (matrix inline, no walk to invalidate).
    ratio("sized lazy nodes", "layouts plain");
    // Not a peer: the same with the matrices in a dense pool of blocks, one per node.
    ratio("sized pooled nodes", "layouts plain");
    // One wide list: the time per child at each size, its growth from 10,000 to 100,000 children
    // (1 is flat), and ours over the plain list of the same records.
    for (const char* kind : {"load", "replay"}) {
        const std::string small = std::string(kind) + " 10000", large = std::string(kind) + " 100000";
        if (!perChild.count(small + " scene") || !perChild.count(large + " scene")) continue;
        std::printf("%-6s wide list: scene %.3f / %.3f us per child (10,000 / 100,000), growth %.2f; "
                    "plain %.3f / %.3f, growth %.2f; scene / plain = %.2f / %.2f\n",
                    kind, perChild[small + " scene"], perChild[large + " scene"],
                    perChild[large + " scene"] / perChild[small + " scene"], perChild[small + " plain"],
                    perChild[large + " plain"], perChild[large + " plain"] / perChild[small + " plain"],
                    perChild[small + " scene"] / perChild[small + " plain"],
                    perChild[large + " scene"] / perChild[large + " plain"]);
    }
    return 0;
}
