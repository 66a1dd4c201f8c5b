#pragma once
// Vector and number lists: growable arrays of fixed-size plain items that are also model objects
// (an owner, an ID, undo reports where they change geometry) and write and read themselves as one
// record group of a cluster file. The mesh buffers of the render layer derive from them; contours,
// the tessellator and the tiling keep points, parameters and index sets in them.
//
// Growth: the operations that add one, two or three items grow a full list by GrowthDelta (16)
// items at a time; SetCount, AppendZeroed, AddSeries and the appending operations raise the
// capacity to exactly what they need.
//
// Item indices are not checked (callers pass indices below Count); only MoveRangeTo checks its
// range. No list operation raises an error. UI thread only.
#include "foundation/BaseClass.h"
#include "foundation/ClusteredIO.h"
#include "foundation/VectorTypes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace foundation {

// Record tags of a list.
inline constexpr std::uint32_t tagListClassName = 0x4001;
inline constexpr std::uint32_t tagListItems = 0x4002;
inline constexpr std::uint32_t tagListItemSize = 0x4003;
inline constexpr std::uint32_t tagListCount = 0x4004;

// Options of a list: items that SetCount adds are zero-filled (always set).
inline constexpr std::uint8_t loZeroFill = 2;

class TCustomList : public TBaseObject, public IClusteredIO {
public:
    // Fields, in their documented order (after those of the model object).
    void* SwapBuf = nullptr;       // scratch memory for one item (SwapBuffer)
    std::uint8_t Options = 0;      // loZeroFill
    std::int32_t Count = 0;        // items in use
    std::int32_t Capacity = 0;     // items the storage holds
    std::int32_t GrowthDelta = 16; // items by which Add and its kin grow a full list
    std::uint8_t* Data = nullptr;  // Capacity * ItemSize bytes, the items back to back
    std::int32_t ItemSize = 0;     // bytes per item

    ~TCustomList() override;

    // --- object model
    void Create(TObject* owner) override;
    void Destroy() override;
    // From another list: capacity := the source's count, growth delta and count copied, and the
    // item bytes when the source's class is this class or derives from it.
    void Assign(TBaseObject* source) override;

    // --- storage
    // Reallocates to n items (contents kept up to the smaller size); nothing when n == Capacity.
    virtual void SetCapacity(std::int32_t n);
    // Capacity raised to exactly n when below; new items zero-filled; Count := n.
    void SetCount(std::int32_t n);
    // n zero-filled items appended (capacity raised to exactly Count + n when needed).
    void AppendZeroed(std::int32_t n);
    void EnsureCapacity(std::int32_t n) {
        if (Capacity < n) SetCapacity(n);
    }
    std::size_t ByteSize() const {
        return static_cast<std::size_t>(Count) * static_cast<std::size_t>(ItemSize);
    }
    void* ItemAddress(std::int32_t i) const {
        return Data + static_cast<std::size_t>(i) * static_cast<std::size_t>(ItemSize);
    }
    void* ItemAddressD(std::int32_t i) const { return ItemAddress(i); }
    // Scratch memory for one item, made on first use.
    void* SwapBuffer();
    // Count := 0, Capacity := 0, storage released.
    void Clear();
    // Clear that accepts a nil list.
    static void Clear(TCustomList* list) {
        if (list) list->Clear();
    }
    void Delete(std::int32_t i);
    // Nothing for n == 0; otherwise removes n items from i.
    void DeleteRange(std::int32_t i, std::int32_t n);
    void Exchange(std::int32_t i, std::int32_t j);
    // Single-vector items (TVec3s) := item x upper-left 3x3 of m; no undo report.
    void TransformDirections(const TMat4d& m);

    // --- persistence: ID, count, item size, class name, then the items when there are any. A
    // list writes all its records on every write.
    void Write(TClusterWriteContext& context) override;
    int ReadRecord(TClusterReadContext& context) override;
    TChildAnswer CreateChild(TClusterReadContext& context, std::uint32_t role, const std::string& className,
                             const std::string& objectName, std::uint32_t id) override;

protected:
    explicit TCustomList(std::int32_t itemSize) : ItemSize(itemSize) {}
    // Room for k more items, grown by GrowthDelta steps (the single-item adding operations).
    void GrowFor(std::int32_t k);
    // Room for exactly Count + k items (the appending operations).
    void ReserveExactly(std::int32_t k);
    // Appends n items copied from src (ItemSize each).
    void AppendItems(const void* src, std::int32_t n);
    // Whether p points into the list's storage.
    bool InStorage(const void* p) const;
    // Appends one item (growth by GrowthDelta; the item may be one of the list's own); returns its
    // index.
    std::int32_t AddItem(const void* item);
    void InsertItem(std::int32_t i, const void* item);
    // Moves n items from start to the end of dest (same item size); false, and nothing changes,
    // unless start >= 0, n > 0 and start + n <= Count.
    bool MoveRange(TCustomList* dest, std::int32_t start, std::int32_t n);
    template <class T>
    T* TypedItems() const {
        return reinterpret_cast<T*>(Data);
    }

private:
    // The count a count record announced; the item record that follows is bounded by it.
    std::int32_t loadCount_ = 0;
    // Whether the item size record agreed with the class's item size.
    bool itemSizeMatches_ = true;
};

// A list of vectors. The operations below work on the list's own item type: three singles
// (TAffineVectorList) or doubles, of which x, y, z are used (the double lists).
class TBaseVectorList : public TCustomList {
public:
    virtual void GetExtentsS(TVec3s& min, TVec3s& max);
    virtual void GetExtentsD(TVec3d& min, TVec3d& max);
    virtual TVec3s Sum();
    virtual void NormalizeAll();
    virtual double MaxManhattanDistance(TBaseVectorList* other);
    virtual void TranslateBy(const TVec3s& v);
    virtual void TranslateByD(const TVec3d& v);
    virtual void AddItemsOf(TBaseVectorList* other);
    virtual void SubtractItemsOf(TBaseVectorList* other);
    virtual void Lerp(TBaseVectorList* a, TBaseVectorList* b, float t);
    virtual void AddScaledItemsOf(TBaseVectorList* other, float k);

    // Item i's x, y, z as doubles; and stored back in the list's precision.
    TVec3d GetVec3d(std::int32_t i) const;
    void SetVec3d(std::int32_t i, const TVec3d& v);

protected:
    using TCustomList::TCustomList;
    bool SingleItems() const { return ItemSize == static_cast<std::int32_t>(sizeof(TVec3s)); }
};

class TAffineVectorList : public TBaseVectorList {
public:
    TAffineVectorList() : TBaseVectorList(sizeof(TVec3s)) {}

    TVec3s* List() const { return TypedItems<TVec3s>(); }

    std::int32_t Add(const TVec3s& v);
    std::int32_t AddVec3d(const TVec3d& v);
    std::int32_t AddVec2s(const TVec2s& v);
    std::int32_t AddPoint2s(float x, float y);
    std::int32_t AddPoint3s(float x, float y, float z);
    std::int32_t AddPoint3d(double x, double y, double z);
    std::int32_t AddPoint3i(std::int32_t x, std::int32_t y, std::int32_t z);
    void AddTriangle(const TVec3s& a, const TVec3s& b, const TVec3s& c);
    void AddCopies(const TVec3s& v, std::int32_t n);
    TVec3s GetItem(std::int32_t i) const { return List()[i]; }
    void SetItem(std::int32_t i, const TVec3s& v) { List()[i] = v; }

    // Appending: an absent or empty source is ignored (nothing appended, nothing freed);
    // otherwise the source is freed afterwards when asked. The list may be its own source (its
    // items are appended once; it is not freed).
    void AppendList(TAffineVectorList* source, bool freeSource = false);
    void AppendRange(TAffineVectorList* source, std::int32_t start, std::int32_t n, bool freeSource = false);
    void AppendTransformed(TAffineVectorList* source, const TMat4d& m, bool freeSource = false);
    void AppendTransformedDirections(TAffineVectorList* source, const TMat3d& m3, bool freeSource = false);

    // Reports the list to the undo journal, then every item := item x m (a point).
    void TransformPoints(const TMat4d& m);
    void ScaleComponents(const TVec3s& v);
    void ScaleAndOffset(const TVec3d& scale, const TVec3d& offset);
    // Exchanges y and z of every item from index `from` on.
    void SwapYZ(std::int32_t from);
    // Per-component minimum and maximum, each item transformed by m when given; +inf / -inf for
    // an empty list.
    void GetTransformedExtents(const TMat4d* m, TVec3d& min, TVec3d& max) const;
    // Ignored unless start >= 0, n > 0 and start + n <= Count; otherwise the range moves to the
    // end of dest.
    void MoveRangeTo(TAffineVectorList* dest, std::int32_t start, std::int32_t n);
    // A new ownerless list with the 36 vertices of the 12 triangles of the box's faces, each
    // triangle counter-clockwise seen from outside.
    static TAffineVectorList* CreateBoxTriangles(const TBox3d& box);

    void GetExtentsD(TVec3d& min, TVec3d& max) override;
    void NormalizeAll() override;
    void TranslateBy(const TVec3s& v) override;
    void TranslateByD(const TVec3d& v) override;
    void Lerp(TBaseVectorList* a, TBaseVectorList* b, float t) override;

private:
    template <class F>
    void AppendMapped(TAffineVectorList* source, bool freeSource, F f);
};

class TDAffineVectorList : public TBaseVectorList {
public:
    TDAffineVectorList() : TBaseVectorList(sizeof(TVec3d)) {}

    TVec3d* List() const { return TypedItems<TVec3d>(); }

    std::int32_t Add(const TVec3d& v);
    std::int32_t AddPoint2d(double x, double y);
    TVec3d GetItem(std::int32_t i) const { return List()[i]; }
    void SetItem(std::int32_t i, const TVec3d& v) { List()[i] = v; }

    void TranslateBy(const TVec3s& v) override;
    void TranslateByD(const TVec3d& v) override;

    // Gift wrapping in the plan. The rightmost item (largest x, then larger y, the first of full
    // ties; -1 when empty) with the start angle pi/2.
    std::int32_t IndexOfRightmost(double& angle) const;
    // One step from `current`: the item whose direction turns least after `angle` (ties to the
    // farther item); angle := its direction. -1 when there is no other item.
    std::int32_t NextHullIndex(std::int32_t current, double& angle) const;
};

// Never tracked: draws no automatic ID and its changes are never reported.
class TVariableDAffineVectorList : public TDAffineVectorList {
public:
    void InitTracking(TObject* owner) override;
};

class TDVectorList : public TBaseVectorList {
public:
    TDVectorList() : TBaseVectorList(sizeof(TVec4d)) {}

    TVec4d* List() const { return TypedItems<TVec4d>(); }

    std::int32_t Add(const TVec4d& v) { return AddItem(&v); }
    void Insert(std::int32_t i, const TVec4d& v) { InsertItem(i, &v); }
    TVec4d GetItem(std::int32_t i) const { return List()[i]; }
    void SetItem(std::int32_t i, const TVec4d& v) { List()[i] = v; }
};

class TIntegerList : public TCustomList {
public:
    TIntegerList() : TCustomList(4) {}

    std::int32_t* List() const { return TypedItems<std::int32_t>(); }

    std::int32_t Add(std::int32_t v) { return AddItem(&v); }
    void AddPair(std::int32_t a, std::int32_t b);
    void Insert(std::int32_t i, std::int32_t v) { InsertItem(i, &v); }
    // An absent or empty source is ignored; the list may be its own source.
    void AppendList(TIntegerList* source);
    // start, start + step, ... (n values); nothing for n <= 0.
    void AddSeries(std::int32_t start, std::int32_t step, std::int32_t n);
    std::int32_t GetItem(std::int32_t i) const { return List()[i]; }
    void SetItem(std::int32_t i, std::int32_t v) { List()[i] = v; }

    // The first index holding v; -1.
    std::int32_t IndexOf(std::int32_t v) const;
    // Bisection over an ascending list: the index of v, or when absent -1, or in insert mode the
    // index of the last item below v (-1 when none).
    std::int32_t BisectionSearch(std::int32_t v, bool insertMode, bool& found) const;
    std::int32_t IndexOfSorted(std::int32_t v) const;
    // Inserts after an equal item when one exists; -1 (nothing added) when v is present and
    // unique is set.
    std::int32_t AddSorted(std::int32_t v, bool unique);
    void RemoveSorted(std::int32_t v);
    void MoveRangeTo(TIntegerList* dest, std::int32_t start, std::int32_t n);
};

class TSingleList : public TCustomList {
public:
    TSingleList() : TCustomList(4) {}

    float* List() const { return TypedItems<float>(); }

    std::int32_t Add(float v) { return AddItem(&v); }
    void AddPair(float a, float b);
    float GetValue(std::int32_t i) const { return List()[i]; }
};

class TDoubleList : public TCustomList {
public:
    TDoubleList() : TCustomList(8) {}

    double* List() const { return TypedItems<double>(); }

    std::int32_t Add(double v) { return AddItem(&v); }
    double GetValue(std::int32_t i) const { return List()[i]; }
    // The last index whose value equals v exactly; -1.
    std::int32_t IndexOf(double v) const;
    std::int32_t AddUnique(double v);
    void Remove(double v);
    // The last index with |item - v| < tol; -1.
    std::int32_t IndexOfNear(double v, double tol) const;
    std::int32_t AddUniqueNear(double v, double tol);
    // AddUnique of every source value in order; then the source is freed when asked (also when
    // it is empty).
    void MergeUnique(TDoubleList* source, bool freeSource = false);
    void Sort();
};

// 80-bit extended reals. The items are kept as their 10-byte x87 images (the file format), so the
// bytes are the same on every machine; values go in and out as long double.
class TExtendedList : public TCustomList {
public:
    TExtendedList() : TCustomList(10) {}

    std::int32_t Add(long double v);
    long double GetValue(std::int32_t i) const;
    void SetValue(std::int32_t i, long double v);
    // The last exact match; -1.
    std::int32_t IndexOf(long double v) const;
    std::int32_t AddUnique(long double v);
    void Sort();
};

// The 10-byte x87 extended image of a value (little-endian: 64-bit mantissa with its explicit
// integer bit, then sign and 15-bit exponent), and back.
void ExtendedToBytes(long double value, std::uint8_t out[10]);
long double ExtendedFromBytes(const std::uint8_t in[10]);

// A block allocator for vectors that live as long as one computation: items are never freed one
// by one, only with the pool.
class TVectorPool {
public:
    TVectorPool(std::int32_t itemsPerBlock, std::int32_t itemSize);
    ~TVectorPool();
    TVectorPool(const TVectorPool&) = delete;
    TVectorPool& operator=(const TVectorPool&) = delete;

    void* Allocate();
    template <class T>
    T* AllocateAs() {
        return static_cast<T*>(Allocate());
    }
    std::size_t BlockCount() const { return Blocks.size(); }

    std::vector<void*> Blocks;
    std::int32_t ItemSize;
    std::int32_t ItemsPerBlock;
    std::size_t BlockSize;
    std::int32_t Used = 0; // items handed out from the current block
    std::uint8_t* Current = nullptr;

private:
    void NewBlock();
};

} // namespace foundation
