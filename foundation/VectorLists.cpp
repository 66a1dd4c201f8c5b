/*
 * Holds list items in one contiguous buffer per list and gives the vector, integer and
 * floating-point lists their operations on it. Count, Capacity and ItemSize describe the buffer at
 * Data; operations that add items first pass through GrowFor, ReserveExactly or a capacity change,
 * and these may move the buffer. An item's address therefore holds only until the next growth,
 * which is why sources are copied or looked up again around it. Vector operations treat items as
 * floats or doubles, sorted integers rest on one bisection, and TExtendedList converts 10-byte
 * images on access. TVectorPool stands apart from the lists: it hands out items from blocks that
 * stay where they are.
 */
#include "foundation/VectorLists.h"

#include "foundation/Clusters.h"
#include "foundation/JournalHooks.h"
#include "foundation/Matrices.h"
#include "foundation/VectorGeometry.h"
#include "foundation/VectorMath.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

namespace foundation {

namespace {

// The list's quicksort: middle element as pivot, Hoare partitioning, a range of two items ordered
// by one comparison. Recurses into the smaller part so that the depth stays logarithmic.
template <class T>
void QuickSort(T* items, std::int32_t l, std::int32_t r) {
    // The loop takes the place of the second recursive call: after partitioning, l or r is moved
    // so that the larger part becomes the next range.
    while (l < r) {
        if (r - l == 1) {
            if (items[r] < items[l]) std::swap(items[l], items[r]);
            return;
        }
        // Copied by value, since the swaps below may move the pivot's own item. For {3, 1, 2} the
        // pivot is 1, the first pass gives {1, 3, 2}, and the remaining range of two is ordered by
        // the single comparison.
        const T pivot = items[l + (r - l) / 2];
        std::int32_t i = l, j = r;
        do {
            while (items[i] < pivot)
                ++i;
            while (pivot < items[j])
                --j;
            // Items equal to the pivot stop both scans and are swapped too, so i and j keep moving
            // and the loop ends even when the items are all equal.
            if (i <= j) {
                std::swap(items[i], items[j]);
                ++i;
                --j;
            }
        } while (i <= j);
        if (j - l < r - i) {
            if (l < j) QuickSort(items, l, j);
            l = i;
        } else {
            if (i < r) QuickSort(items, i, r);
            r = j;
        }
    }
}

// Whether src is of the typed list class of list (the class that fixes its item type, such as
// TAffineVectorList) or derives from it; classes derived from a typed list share its items.
bool SameTypedClass(const TCustomList* list, const TCustomList* src) {
    // The first class that matches list settles the answer, so two different descendants of
    // TAffineVectorList count as the same typed class. src must not be null, because the last line
    // applies typeid to it.
    if (dynamic_cast<const TAffineVectorList*>(list)) return dynamic_cast<const TAffineVectorList*>(src);
    if (dynamic_cast<const TDAffineVectorList*>(list)) return dynamic_cast<const TDAffineVectorList*>(src);
    if (dynamic_cast<const TDVectorList*>(list)) return dynamic_cast<const TDVectorList*>(src);
    if (dynamic_cast<const TIntegerList*>(list)) return dynamic_cast<const TIntegerList*>(src);
    if (dynamic_cast<const TSingleList*>(list)) return dynamic_cast<const TSingleList*>(src);
    if (dynamic_cast<const TDoubleList*>(list)) return dynamic_cast<const TDoubleList*>(src);
    if (dynamic_cast<const TExtendedList*>(list)) return dynamic_cast<const TExtendedList*>(src);
    // For a list of none of the classes above, the source has to be of the list's exact class or
    // derive from it.
    return TypeInheritsFrom(typeid(*src), typeid(*list));
}

// The largest item of the list classes (TVec4d); adding operations copy an item that may lie in
// the list's own storage here before the storage moves.
constexpr std::size_t maxInlineItem = 32;

} // namespace

// ---------------------------------------------------------------------------------------------
// TCustomList

TCustomList::~TCustomList() {
    // free accepts null, so this also works after Destroy has already released both buffers and
    // cleared the pointers.
    std::free(Data);
    Data = nullptr;
    std::free(SwapBuf);
    SwapBuf = nullptr;
}

void TCustomList::Create(TObject* owner) {
    TBaseObject::Create(owner);
    // New items made by SetCount start as zero bytes unless the option is taken away later.
    Options = loZeroFill;
}

void TCustomList::Destroy() {
    Clear();
    std::free(SwapBuf);
    SwapBuf = nullptr;
    TBaseObject::Destroy();
}

// A null source empties the list, a source that is not a list goes to the base class alone, and
// assigning the list to itself leaves the items untouched. The base Assign runs in each of these
// cases.
void TCustomList::Assign(TBaseObject* source) {
    auto* src = dynamic_cast<TCustomList*>(source);
    if (!src && source) {
        TBaseObject::Assign(source);
        return;
    }
    if (src == this) {
        TBaseObject::Assign(source);
        return;
    }
    // Report before the change, so that the journal keeps the list as it was.
    JournalChanged(this);
    if (!src) {
        Clear();
    } else {
        // Capacity becomes exactly the source's count, so spare room is given up. This comes
        // before Count is set because SetCapacity cuts Count when it shrinks the storage.
        SetCapacity(src->Count);
        GrowthDelta = src->GrowthDelta;
        Count = src->Count;
        // The bytes are copied when the source is of this list's typed class or derives from it;
        // otherwise the items are zeroed rather than left as whatever the storage held.
        if (SameTypedClass(this, src) && src->ItemSize == ItemSize)
            std::memcpy(Data, src->Data, ByteSize());
        else if (Count > 0)
            std::memset(Data, 0, ByteSize());
    }
    TBaseObject::Assign(source);
}

// The one place where the item buffer is resized. Items that still fit are kept, added storage is
// left uninitialized, and shrinking below Count drops the tail: with Count 10, SetCapacity(4)
// leaves 4 items. A negative n counts as 0, which frees the buffer.
void TCustomList::SetCapacity(std::int32_t n) {
    if (n < 0) n = 0;
    if (n == Capacity) return;
    if (n == 0) {
        std::free(Data);
        Data = nullptr;
    } else {
        void* grown = std::realloc(Data, static_cast<std::size_t>(n) * static_cast<std::size_t>(ItemSize));
        // Data and Capacity are changed only after this check, so a failed realloc leaves the list
        // with its old buffer and items.
        if (!grown) throw std::bad_alloc();
        Data = static_cast<std::uint8_t*>(grown);
    }
    Capacity = n;
    if (Count > Capacity) Count = Capacity;
}

// Grows to exactly n without using GrowthDelta; lowering the count keeps the storage for reuse.
void TCustomList::SetCount(std::int32_t n) {
    if (n < 0) n = 0;
    if (Capacity < n) SetCapacity(n);
    // Only the items between the old and the new count are cleared. Without loZeroFill they hold
    // whatever the storage held, which may be items deleted earlier.
    if (n > Count && (Options & loZeroFill))
        std::memset(ItemAddress(Count), 0,
                    static_cast<std::size_t>(n - Count) * static_cast<std::size_t>(ItemSize));
    Count = n;
}

// Clears the new items whatever Options says, unlike SetCount.
void TCustomList::AppendZeroed(std::int32_t n) {
    if (n <= 0) return;
    ReserveExactly(n);
    std::memset(ItemAddress(Count), 0, static_cast<std::size_t>(n) * static_cast<std::size_t>(ItemSize));
    Count += n;
}

// Room for one item, allocated at the first exchange that needs it and kept until the list is
// destroyed. Its size is fixed at that moment, so ItemSize must not grow afterwards.
void* TCustomList::SwapBuffer() {
    if (!SwapBuf) {
        // At least one byte is requested because malloc(0) may return null, which would be taken
        // for a failed allocation.
        SwapBuf = std::malloc(static_cast<std::size_t>(std::max<std::int32_t>(ItemSize, 1)));
        if (!SwapBuf) throw std::bad_alloc();
    }
    return SwapBuf;
}

// Releases the storage as well as the items; SetCount(0) is the way to empty a list and keep its
// buffer.
void TCustomList::Clear() {
    Count = 0;
    SetCapacity(0);
}

void TCustomList::Delete(std::int32_t i) {
    DeleteRange(i, 1);
}

// The caller keeps i and i + n within 0 to Count. With Count 5, i 1 and n 2, the tail is 2 items:
// items 3 and 4 move to places 1 and 2 and Count becomes 3. Capacity stays as it was.
void TCustomList::DeleteRange(std::int32_t i, std::int32_t n) {
    if (n == 0) return;
    const std::int32_t tail = Count - i - n;
    // memmove is needed because the old and new places of the tail overlap when it is longer than
    // the gap.
    if (tail > 0)
        std::memmove(ItemAddress(i), ItemAddress(i + n),
                     static_cast<std::size_t>(tail) * static_cast<std::size_t>(ItemSize));
    Count -= n;
}

void TCustomList::Exchange(std::int32_t i, std::int32_t j) {
    // Four-byte items are swapped as plain 32-bit words, so no swap buffer is allocated for them;
    // the bits move unchanged whether they are integers or floats.
    if (ItemSize == 4) {
        auto* items = TypedItems<std::uint32_t>();
        std::swap(items[i], items[j]);
        return;
    }
    void* tmp = SwapBuffer();
    const auto size = static_cast<std::size_t>(ItemSize);
    std::memcpy(tmp, ItemAddress(i), size);
    std::memcpy(ItemAddress(i), ItemAddress(j), size);
    std::memcpy(ItemAddress(j), tmp, size);
}

// Goes by item size alone: items as large as a TVec3s are taken as three floats, and a list with
// another item size is left as it is.
void TCustomList::TransformDirections(const TMat4d& m) {
    if (Count == 0 || ItemSize != static_cast<std::int32_t>(sizeof(TVec3s))) return;
    const TMat3d m3 = Mat4dToMat3d(m);
    auto* items = TypedItems<TVec3s>();
    for (std::int32_t i = 0; i < Count; ++i)
        items[i] = Vec3sTransformByMat3d(items[i], m3);
}

// Makes room for k more items by adding GrowthDelta until they fit: Capacity 16, Count 16, k 3 and
// a delta of 16 give 32. Spare room from one step serves the following single adds.
void TCustomList::GrowFor(std::int32_t k) {
    if (Count + k <= Capacity) return;
    std::int32_t capacity = Capacity;
    // A delta of zero or less would keep the loop below from ever reaching its goal, so at least 1
    // is used.
    const std::int32_t delta = std::max<std::int32_t>(GrowthDelta, 1);
    while (capacity < Count + k)
        capacity += delta;
    SetCapacity(capacity);
}

// Leaves no spare room when it grows, which suits appends whose size is known beforehand; GrowFor
// suits adding items one by one.
void TCustomList::ReserveExactly(std::int32_t k) {
    if (Capacity < Count + k) SetCapacity(Count + k);
}

// src must not depend on storage that the reservation here could move. Callers appending a list to
// itself reserve first and take the address afterwards, so that the call below finds enough room
// and moves nothing.
void TCustomList::AppendItems(const void* src, std::int32_t n) {
    if (n <= 0) return;
    ReserveExactly(n);
    std::memcpy(ItemAddress(Count), src, static_cast<std::size_t>(n) * static_cast<std::size_t>(ItemSize));
    Count += n;
}

// Tests the whole capacity, not only the first Count items. The range is half-open: the address
// just past the buffer is outside.
bool TCustomList::InStorage(const void* p) const {
    const auto* b = static_cast<const std::uint8_t*>(p);
    return Data && b >= Data &&
           b < Data + static_cast<std::size_t>(Capacity) * static_cast<std::size_t>(ItemSize);
}

std::int32_t TCustomList::AddItem(const void* item) {
    // The item may be one of this list's own: copy it before growing moves the storage.
    std::uint8_t copy[maxInlineItem];
    // The local copy holds up to maxInlineItem bytes, so a list class with larger items needs that
    // constant raised before its own items may be passed here.
    if (InStorage(item) && static_cast<std::size_t>(ItemSize) <= sizeof copy) {
        std::memcpy(copy, item, static_cast<std::size_t>(ItemSize));
        item = copy;
    }
    GrowFor(1);
    std::memcpy(ItemAddress(Count), item, static_cast<std::size_t>(ItemSize));
    // Returns the index of the new item, which is the count before the increment.
    return Count++;
}

// Valid positions run from 0 to Count, and i equal to Count appends.
void TCustomList::InsertItem(std::int32_t i, const void* item) {
    std::uint8_t copy[maxInlineItem];
    // An item from this list needs the copy for two reasons: growing may move the buffer, and the
    // shift below may overwrite the place the item was read from.
    if (InStorage(item) && static_cast<std::size_t>(ItemSize) <= sizeof copy) {
        std::memcpy(copy, item, static_cast<std::size_t>(ItemSize));
        item = copy;
    }
    GrowFor(1);
    if (i < Count)
        std::memmove(ItemAddress(i + 1), ItemAddress(i),
                     static_cast<std::size_t>(Count - i) * static_cast<std::size_t>(ItemSize));
    std::memcpy(ItemAddress(i), item, static_cast<std::size_t>(ItemSize));
    ++Count;
}

// Appends the range to dest and removes it here. A refused call returns false with both lists
// unchanged; the lists must agree in item size, while their classes are not compared.
bool TCustomList::MoveRange(TCustomList* dest, std::int32_t start, std::int32_t n) {
    if (!dest || dest == this || dest->ItemSize != ItemSize) return false;
    // Written as Count - n so that start + n cannot overflow. With Count 5, start 3 and n 3, 3 > 2
    // refuses the range.
    if (start < 0 || n <= 0 || start > Count - n) return false;
    const std::int32_t at = dest->Count;
    dest->SetCount(at + n);
    std::memcpy(dest->ItemAddress(at), ItemAddress(start),
                static_cast<std::size_t>(n) * static_cast<std::size_t>(ItemSize));
    // The items are removed only after dest holds them, so a failed allocation in SetCount loses
    // nothing.
    DeleteRange(start, n);
    return true;
}

// --- persistence

void TCustomList::Write(TClusterWriteContext& context) {
    TClusterWriter& w = *context.Writer;
    WriteObjectIDRecord(context, this);
    // Count and item size go ahead of the items because ReadRecord needs both when the item record
    // arrives. An empty list writes no item record.
    w.WriteInteger(tagListCount, Count);
    w.WriteInteger(tagListItemSize, ItemSize);
    w.WriteString(tagListClassName, ClassName());
    if (Count > 0) w.WriteBuffer(tagListItems, Data, ByteSize());
    EndObjectWrite(context, this);
}

// Handles one record per call and keeps what it learned in loadCount_ and itemSizeMatches_ between
// calls. A tag it does not know gives rrNotMine, leaving the record to the caller.
int TCustomList::ReadRecord(TClusterReadContext& context) {
    if (ReadObjectIDRecord(context, this)) return rrHandled;
    TClusterReader& r = *context.Reader;
    switch (r.Tag()) {
    case tagListCount: {
        // The storage is sized when the items arrive, from what the item record really holds: a
        // damaged count can neither make the list allocate without bound nor read past its end.
        const std::int32_t n = r.GetInteger();
        loadCount_ = std::max<std::int32_t>(n, 0);
        // Assumed to match until an item size record says otherwise, so data without such a record
        // is still read.
        itemSizeMatches_ = true;
        SetCount(0);
        return rrHandled;
    }
    case tagListItemSize:
        // The class's own item size holds; a file with another one is damaged and its items are
        // not read.
        itemSizeMatches_ = r.GetInteger() == ItemSize;
        return rrHandled;
    // The name is read and dropped; the object already exists and its class is not changed by it.
    case tagListClassName: (void)r.ReadString(); return rrHandled;
    case tagListItems: {
        if (!itemSizeMatches_ || ItemSize <= 0) return rrHandled;
        // The bytes the record really holds (bounded by the file, whatever length its head
        // announces) decide how much storage the items get.
        const std::vector<std::uint8_t> bytes = r.ReadBytes();
        const auto available = static_cast<std::int32_t>(bytes.size() / static_cast<std::size_t>(ItemSize));
        // The smaller number wins. With 12-byte items, a stored count of 100 and 606 bytes,
        // available is 50 and 50 items are loaded; the 6 bytes left over are ignored. With a
        // stored count of 10, only 10 are loaded.
        const std::int32_t n = std::min(loadCount_, available);
        SetCount(n);
        if (n > 0) std::memcpy(Data, bytes.data(), ByteSize());
        return rrHandled;
    }
    default: return rrNotMine;
    }
}

TChildAnswer TCustomList::CreateChild(TClusterReadContext&, std::uint32_t, const std::string&,
                                      const std::string&, std::uint32_t) {
    // The items are plain data, so there is no child object to create.
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// TBaseVectorList: the operations work on single or double components as the items hold them.

TVec3d TBaseVectorList::GetVec3d(std::int32_t i) const {
    // Items that are not singles are read as doubles, and just the first three are used; any
    // further component of the item is left out. The index is not checked.
    if (SingleItems()) {
        const TVec3s& v = TypedItems<TVec3s>()[i];
        return TVec3d{v.x, v.y, v.z};
    }
    const auto* d = static_cast<const double*>(ItemAddress(i));
    return TVec3d{d[0], d[1], d[2]};
}

void TBaseVectorList::SetVec3d(std::int32_t i, const TVec3d& v) {
    if (SingleItems()) {
        TypedItems<TVec3s>()[i] =
            TVec3s{static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
        return;
    }
    // Writes three doubles only, so a further component of the item keeps its value.
    auto* d = static_cast<double*>(ItemAddress(i));
    d[0] = v.x;
    d[1] = v.y;
    d[2] = v.z;
}

// Starting from reversed infinities lets the first item set both corners, and an empty list
// returns min at +infinity and max at -infinity. A NaN component fails the comparisons and is
// passed over.
void TBaseVectorList::GetExtentsS(TVec3s& min, TVec3s& max) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    min = TVec3s{inf, inf, inf};
    max = TVec3s{-inf, -inf, -inf};
    for (std::int32_t i = 0; i < Count; ++i) {
        TVec3s v;
        if (SingleItems()) {
            v = TypedItems<TVec3s>()[i];
        } else {
            const TVec3d d = GetVec3d(i);
            v = TVec3s{static_cast<float>(d.x), static_cast<float>(d.y), static_cast<float>(d.z)};
        }
        min.x = std::min(min.x, v.x), min.y = std::min(min.y, v.y), min.z = std::min(min.z, v.z);
        max.x = std::max(max.x, v.x), max.y = std::max(max.y, v.y), max.z = std::max(max.z, v.z);
    }
}

// An empty list returns 1e50 in min and -1e50 in max, so min.x > max.x tells the caller that there
// was nothing to measure.
void TBaseVectorList::GetExtentsD(TVec3d& min, TVec3d& max) {
    min = TVec3d{1e50, 1e50, 1e50};
    max = TVec3d{-1e50, -1e50, -1e50};
    for (std::int32_t i = 0; i < Count; ++i) {
        const TVec3d v = GetVec3d(i);
        min.x = std::min(min.x, v.x), min.y = std::min(min.y, v.y), min.z = std::min(min.z, v.z);
        max.x = std::max(max.x, v.x), max.y = std::max(max.y, v.y), max.z = std::max(max.z, v.z);
    }
}

// Single items are totalled in single precision, rounding at each addition; double items are
// totalled in double and rounded once at the end.
TVec3s TBaseVectorList::Sum() {
    if (SingleItems()) {
        TVec3s s{0, 0, 0};
        const TVec3s* items = TypedItems<TVec3s>();
        for (std::int32_t i = 0; i < Count; ++i)
            s.x += items[i].x, s.y += items[i].y, s.z += items[i].z;
        return s;
    }
    TVec3d s{0, 0, 0};
    for (std::int32_t i = 0; i < Count; ++i) {
        const TVec3d v = GetVec3d(i);
        s.x += v.x, s.y += v.y, s.z += v.z;
    }
    return TVec3s{static_cast<float>(s.x), static_cast<float>(s.y), static_cast<float>(s.z)};
}

void TBaseVectorList::NormalizeAll() {
    for (std::int32_t i = 0; i < Count; ++i) {
        if (SingleItems()) {
            Vec3sNormalizeInPlace(TypedItems<TVec3s>()[i]);
        } else {
            TVec3d v = GetVec3d(i);
            Vec3dNormalizeInPlace(v);
            SetVec3d(i, v);
        }
    }
}

// Compares items of equal index and returns the largest |dx| + |dy| + |dz|: (0, 0, 0) against (1,
// -2, 3) gives 6. Items beyond the shorter list are ignored, and a null list gives 0.
double TBaseVectorList::MaxManhattanDistance(TBaseVectorList* other) {
    double result = 0.0;
    if (!other) return result;
    const std::int32_t n = std::min(Count, other->Count);
    for (std::int32_t i = 0; i < n; ++i) {
        const TVec3d a = GetVec3d(i), b = other->GetVec3d(i);
        result = std::max(result, std::fabs(a.x - b.x) + std::fabs(a.y - b.y) + std::fabs(a.z - b.z));
    }
    return result;
}

void TBaseVectorList::TranslateBy(const TVec3s& v) {
    for (std::int32_t i = 0; i < Count; ++i) {
        if (SingleItems()) {
            TVec3s& p = TypedItems<TVec3s>()[i];
            p.x += v.x, p.y += v.y, p.z += v.z;
        } else {
            TVec3d p = GetVec3d(i);
            p.x += v.x, p.y += v.y, p.z += v.z;
            SetVec3d(i, p);
        }
    }
}

// The sum is formed in double even for single items and rounded once when SetVec3d stores it.
void TBaseVectorList::TranslateByD(const TVec3d& v) {
    for (std::int32_t i = 0; i < Count; ++i) {
        TVec3d p = GetVec3d(i);
        p.x += v.x, p.y += v.y, p.z += v.z;
        SetVec3d(i, p);
    }
}

// Adds k times each item of other to the item of the same index, as far as both lists reach. Lists
// of different precision meet in double, and the result is stored in this list's own precision.
void TBaseVectorList::AddScaledItemsOf(TBaseVectorList* other, float k) {
    if (!other) return;
    const std::int32_t n = std::min(Count, other->Count);
    const bool singles = SingleItems() && other->SingleItems();
    for (std::int32_t i = 0; i < n; ++i) {
        if (singles) {
            TVec3s& p = TypedItems<TVec3s>()[i];
            const TVec3s& q = other->TypedItems<TVec3s>()[i];
            p.x += q.x * k, p.y += q.y * k, p.z += q.z * k;
        } else {
            TVec3d p = GetVec3d(i);
            const TVec3d q = other->GetVec3d(i);
            p.x += q.x * k, p.y += q.y * k, p.z += q.z * k;
            SetVec3d(i, p);
        }
    }
}

void TBaseVectorList::AddItemsOf(TBaseVectorList* other) {
    // Multiplying by 1 is exact, so this is plain addition; SubtractItemsOf does the same with -1.
    AddScaledItemsOf(other, 1.0f);
}

void TBaseVectorList::SubtractItemsOf(TBaseVectorList* other) {
    AddScaledItemsOf(other, -1.0f);
}

// The base version leaves the list as it is; TAffineVectorList has one that interpolates.
void TBaseVectorList::Lerp(TBaseVectorList*, TBaseVectorList*, float) {}

// ---------------------------------------------------------------------------------------------
// TAffineVectorList

std::int32_t TAffineVectorList::Add(const TVec3s& v) {
    return AddItem(&v);
}

// Coordinates are rounded to single precision on the way in, so reading the item back may not give
// v exactly.
std::int32_t TAffineVectorList::AddVec3d(const TVec3d& v) {
    return Add(TVec3s{static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)});
}

std::int32_t TAffineVectorList::AddVec2s(const TVec2s& v) {
    return Add(TVec3s{v.x, v.y, 0.0f});
}

std::int32_t TAffineVectorList::AddPoint2s(float x, float y) {
    return Add(TVec3s{x, y, 0.0f});
}

std::int32_t TAffineVectorList::AddPoint3s(float x, float y, float z) {
    return Add(TVec3s{x, y, z});
}

std::int32_t TAffineVectorList::AddPoint3d(double x, double y, double z) {
    return Add(TVec3s{static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)});
}

// A float holds whole numbers exactly only up to 16777216 without gaps, so 16777217 is stored as
// 16777216.
std::int32_t TAffineVectorList::AddPoint3i(std::int32_t x, std::int32_t y, std::int32_t z) {
    return Add(TVec3s{static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)});
}

void TAffineVectorList::AddTriangle(const TVec3s& a, const TVec3s& b, const TVec3s& c) {
    // Copies first: the corners may be items of this list, which growing moves.
    const TVec3s ca = a, cb = b, cc = c;
    // Room for all three corners is made at once, and List() is called afterwards because the
    // buffer may have moved.
    GrowFor(3);
    TVec3s* items = List();
    items[Count] = ca;
    items[Count + 1] = cb;
    items[Count + 2] = cc;
    Count += 3;
}

void TAffineVectorList::AddCopies(const TVec3s& v, std::int32_t n) {
    if (n <= 0) return;
    const TVec3s copy = v; // v may be an item of this list
    ReserveExactly(n);
    std::fill_n(List() + Count, n, copy);
    Count += n;
}

// An empty source is ignored and stays with the caller, even with freeSource set; otherwise
// AppendRange decides about freeing it.
void TAffineVectorList::AppendList(TAffineVectorList* source, bool freeSource) {
    if (!source || source->Count == 0) return;
    AppendRange(source, 0, source->Count, freeSource);
}

void TAffineVectorList::AppendRange(TAffineVectorList* source, std::int32_t start, std::int32_t n,
                                    bool freeSource) {
    if (!source || source->Count == 0) return;
    // A range beyond the source is cut to what it holds.
    start = std::clamp<std::int32_t>(start, 0, source->Count);
    // For a source of 10 items, start 8 and n 5 are cut to the last 2. start is clamped first, so
    // the upper limit here cannot be negative.
    n = std::clamp<std::int32_t>(n, 0, source->Count - start);
    if (source == this) {
        ReserveExactly(n); // the storage may move: copy from the items' new place
        AppendItems(ItemAddress(start), n);
    } else {
        AppendItems(source->ItemAddress(start), n);
    }
    // Freed only after its items have been copied, and a list appended to itself is kept.
    if (freeSource && source != this) FreeObject(source);
}

// Appends f(item) of every source item; an absent or empty source is ignored. The list may be
// its own source (its items as they were are appended; it is never freed).
template <class F>
void TAffineVectorList::AppendMapped(TAffineVectorList* source, bool freeSource, F f) {
    if (!source || source->Count == 0) return;
    const std::int32_t n = source->Count;
    // Reserving comes before either address is taken. For a list that is its own source, n was
    // fixed above, so the loop reads only the old items while writing behind them.
    ReserveExactly(n);
    TVec3s* dst = List() + Count;
    const TVec3s* src = source->List(); // after the storage may have moved
    for (std::int32_t i = 0; i < n; ++i)
        dst[i] = f(src[i]);
    Count += n;
    if (freeSource && source != this) FreeObject(source);
}

void TAffineVectorList::AppendTransformed(TAffineVectorList* source, const TMat4d& m, bool freeSource) {
    AppendMapped(source, freeSource, [&m](const TVec3s& v) { return Vec3sTransformByMat4d(v, m); });
}

void TAffineVectorList::AppendTransformedDirections(TAffineVectorList* source, const TMat3d& m3,
                                                    bool freeSource) {
    // The 3x3 matrix has no translation part, so directions are turned and scaled but not shifted.
    AppendMapped(source, freeSource, [&m3](const TVec3s& v) { return Vec3sTransformByMat3d(v, m3); });
}

void TAffineVectorList::TransformPoints(const TMat4d& m) {
    // Must stay ahead of the loop, for the same reason as in Assign: the hook has to run while the
    // items are still unchanged.
    JournalChanged(this);
    TVec3s* items = List();
    for (std::int32_t i = 0; i < Count; ++i)
        items[i] = Vec3sTransformByMat4d(items[i], m);
}

void TAffineVectorList::ScaleComponents(const TVec3s& v) {
    TVec3s* items = List();
    for (std::int32_t i = 0; i < Count; ++i)
        items[i].x *= v.x, items[i].y *= v.y, items[i].z *= v.z;
}

// Scales first and then shifts: 2 with scale 3 and offset 1 becomes 7. The arithmetic is in
// double, with one rounding per component on storing.
void TAffineVectorList::ScaleAndOffset(const TVec3d& scale, const TVec3d& offset) {
    TVec3s* items = List();
    for (std::int32_t i = 0; i < Count; ++i) {
        TVec3s& p = items[i];
        p.x = static_cast<float>(p.x * scale.x + offset.x);
        p.y = static_cast<float>(p.y * scale.y + offset.y);
        p.z = static_cast<float>(p.z * scale.z + offset.z);
    }
}

// Items before from are left alone, so a caller can convert just the items it has appended; a
// negative from means the whole list.
void TAffineVectorList::SwapYZ(std::int32_t from) {
    TVec3s* items = List();
    for (std::int32_t i = std::max<std::int32_t>(from, 0); i < Count; ++i)
        std::swap(items[i].y, items[i].z);
}

// A null m measures the items as they stand. Transformed points come back in single precision
// before they enter the double extents, and an empty list gives reversed infinities, not the 1e50
// limits of GetExtentsD.
void TAffineVectorList::GetTransformedExtents(const TMat4d* m, TVec3d& min, TVec3d& max) const {
    constexpr double inf = std::numeric_limits<double>::infinity();
    min = TVec3d{inf, inf, inf};
    max = TVec3d{-inf, -inf, -inf};
    const TVec3s* items = List();
    for (std::int32_t i = 0; i < Count; ++i) {
        const TVec3s p = m ? Vec3sTransformByMat4d(items[i], *m) : items[i];
        min.x = std::min<double>(min.x, p.x), min.y = std::min<double>(min.y, p.y),
        min.z = std::min<double>(min.z, p.z);
        max.x = std::max<double>(max.x, p.x), max.y = std::max<double>(max.y, p.y),
        max.z = std::max<double>(max.z, p.z);
    }
}

void TAffineVectorList::MoveRangeTo(TAffineVectorList* dest, std::int32_t start, std::int32_t n) {
    // The result is dropped: a range that MoveRange refuses leaves both lists as they were without
    // notice.
    MoveRange(dest, start, n);
}

// Returns a new list of 36 points, two triangles for each of the six faces, which the caller takes
// over. Points are built as centre plus offsets along the axes, so corners shared by triangles are
// repeated.
TAffineVectorList* TAffineVectorList::CreateBoxTriangles(const TBox3d& box) {
    auto* list = TBaseObject::New<TAffineVectorList>(nullptr);
    const double c[3] = {(box.min.x + box.max.x) / 2, (box.min.y + box.max.y) / 2,
                         (box.min.z + box.max.z) / 2};
    const double h[3] = {(box.max.x - box.min.x) / 2, (box.max.y - box.min.y) / 2,
                         (box.max.z - box.min.z) / 2};
    // U and V span the face and N points out of the box; hu, hv and hn name the half size that
    // belongs to each of these directions.
    struct TFace {
        float U[3], V[3], N[3];
        int hu, hv, hn; // indices into h
    };
    // In each row U x V equals N. A changed row must keep this, or the triangles of that face turn
    // the other way.
    static constexpr TFace faces[6] = {
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 0, 1, 2},   // +Z
        {{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}, 0, 1, 2}, // -Z
        {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}, 2, 1, 0},  // +X
        {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}, 2, 1, 0},  // -X
        {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}, 0, 2, 1},  // +Y
        {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}, 0, 2, 1},  // -Y
    };
    // Two triangles as steps along U and V, both counter-clockwise seen from the side N points to.
    // They share the diagonal from (-1, -1) to (1, 1).
    static constexpr float signs[6][2] = {{-1, -1}, {1, -1}, {1, 1}, {1, 1}, {-1, 1}, {-1, -1}};
    list->SetCount(36);
    TVec3s* items = list->List();
    for (int f = 0; f < 6; ++f) {
        const TFace& face = faces[f];
        const auto hu = static_cast<float>(h[face.hu]);
        const auto hv = static_cast<float>(h[face.hv]);
        const auto hn = static_cast<float>(h[face.hn]);
        for (int k = 0; k < 6; ++k) {
            const float su = signs[k][0] * hu, sv = signs[k][1] * hv;
            float out[3];
            for (int a = 0; a < 3; ++a) {
                // For a box from (0, 0, 0) to (2, 4, 6), centre and half sizes are both (1, 2, 3).
                // The first +Z corner has su -1, sv -2 and hn 3, so its offset is (-1, -2, 3) and
                // the point is (0, 0, 6).
                const float offset = face.U[a] * su + face.V[a] * sv + face.N[a] * hn;
                out[a] = static_cast<float>(c[a] + offset);
            }
            items[f * 6 + k] = TVec3s{out[0], out[1], out[2]};
        }
    }
    return list;
}

// Gives the result of the base version, with the same limits for an empty list, but reads the
// floats directly without converting whole items through GetVec3d.
void TAffineVectorList::GetExtentsD(TVec3d& min, TVec3d& max) {
    min = TVec3d{1e50, 1e50, 1e50};
    max = TVec3d{-1e50, -1e50, -1e50};
    const TVec3s* items = List();
    for (std::int32_t i = 0; i < Count; ++i) {
        const TVec3s& p = items[i];
        min.x = std::min<double>(min.x, p.x), min.y = std::min<double>(min.y, p.y),
        min.z = std::min<double>(min.z, p.z);
        max.x = std::max<double>(max.x, p.x), max.y = std::max<double>(max.y, p.y),
        max.z = std::max<double>(max.z, p.z);
    }
}

void TAffineVectorList::NormalizeAll() {
    if (Count > 0) Vec3sArrayNormalize(List(), Count);
}

void TAffineVectorList::TranslateBy(const TVec3s& v) {
    // The list is both source and destination, so the items are changed where they lie; an empty
    // list skips the call.
    if (Count > 0) Vec3sArrayAdd(List(), v, Count, List());
}

void TAffineVectorList::TranslateByD(const TVec3d& v) {
    if (Count > 0) Vec3sArrayAddVec3d(List(), v, Count, List());
}

// Replaces this list's items by the interpolation of a and b. If either is null or not a
// TAffineVectorList, nothing changes.
void TAffineVectorList::Lerp(TBaseVectorList* a, TBaseVectorList* b, float t) {
    auto* la = dynamic_cast<TAffineVectorList*>(a);
    auto* lb = dynamic_cast<TAffineVectorList*>(b);
    if (!la || !lb) return;
    // b must hold at least as many items as a; the interpolation covers what both hold.
    const std::int32_t n = std::min(la->Count, lb->Count);
    // When this list is a source, n cannot exceed its own count, so the result fits in the present
    // storage.
    if (la == this || lb == this) {
        // Interpolating in place: the storage must not move under the sources.
        if (n > 0) Vec3sArrayLerp(la->List(), lb->List(), n, List(), t);
        Count = n;
        return;
    }
    SetCapacity(n);
    // Count is set directly, without the clearing that SetCount may do, since the call below
    // writes all n items.
    Count = n;
    if (n > 0) Vec3sArrayLerp(la->List(), lb->List(), n, List(), t);
}

// ---------------------------------------------------------------------------------------------
// TDAffineVectorList

std::int32_t TDAffineVectorList::Add(const TVec3d& v) {
    return AddItem(&v);
}

std::int32_t TDAffineVectorList::AddPoint2d(double x, double y) {
    return Add(TVec3d{x, y, 0.0});
}

void TDAffineVectorList::TranslateBy(const TVec3s& v) {
    if (Count > 0) Vec3dArrayAddVec3s(List(), v, Count, List());
}

void TDAffineVectorList::TranslateByD(const TVec3d& v) {
    if (Count > 0) Vec3dArrayAdd(List(), v, Count, List());
}

// Finds the start of a hull walk: the item with the largest x, and among those the largest y;
// equal points give the lowest index. No item lies to the right of it or straight above it, so +Y,
// the pi/2 stored in angle, is a fitting first direction. An empty list returns -1.
std::int32_t TDAffineVectorList::IndexOfRightmost(double& angle) const {
    angle = M_PI / 2;
    std::int32_t best = -1;
    const TVec3d* items = List();
    for (std::int32_t i = 0; i < Count; ++i) {
        if (best < 0 || items[i].x > items[best].x ||
            (items[i].x == items[best].x && items[i].y > items[best].y))
            best = i;
    }
    return best;
}

// Picks the item reached from current by the smallest counter-clockwise turn away from angle, then
// stores its direction in angle. Feeding each result back as current, with the same angle
// variable, walks the hull in XY. Without another item it returns -1 and leaves angle as it was.
std::int32_t TDAffineVectorList::NextHullIndex(std::int32_t current, double& angle) const {
    const TVec3d* items = List();
    std::int32_t best = -1;
    double bestE = 1e10, bestD = 0.0, bestDist = 0.0;
    for (std::int32_t i = 0; i < Count; ++i) {
        if (i == current) continue;
        const TVec3d delta{items[i].x - items[current].x, items[i].y - items[current].y,
                           items[i].z - items[current].z};
        const double d = Vec3dAngleXY(delta, true);
        // Wrapping makes the turn count from 0 upward. In the square (0,0), (2,0), (2,2), (0,2),
        // starting at (2,2) with pi/2, the turns are pi/2 to (0,2), 3*pi/4 to (0,0) and pi to
        // (2,0), so (0,2) is next and angle becomes pi.
        const double e = WrapAngle2Pi(d - angle);
        const double dist = Vec3dDistanceXY(items[current], items[i]);
        // Among points in the same direction the farthest wins, so points lying in the middle of a
        // hull edge are skipped. bestE starts above any wrapped angle, so the first candidate is
        // accepted.
        if (e < bestE || (e == bestE && best >= 0 && dist > bestDist)) {
            best = i;
            bestE = e;
            bestD = d;
            bestDist = dist;
        }
    }
    if (best >= 0) angle = bestD;
    return best;
}

void TVariableDAffineVectorList::InitTracking(TObject* owner) {
    TDAffineVectorList::InitTracking(owner);
    // Set after the base call, so that it holds whatever the base left there.
    Tracked = false;
}

// ---------------------------------------------------------------------------------------------
// TIntegerList

void TIntegerList::AddPair(std::int32_t a, std::int32_t b) {
    GrowFor(2);
    List()[Count] = a;
    List()[Count + 1] = b;
    Count += 2;
}

void TIntegerList::AppendList(TIntegerList* source) {
    if (!source || source->Count == 0) return;
    const std::int32_t n = source->Count;
    // With the room already made, the reservation inside AppendItems does nothing and source->Data
    // stays valid through the copy.
    ReserveExactly(n); // before the source's address is taken: the list may be its own source
    AppendItems(source->Data, n);
}

// Appends start, start + step and so on: start 5, step 3 and n 4 give 5, 8, 11, 14.
void TIntegerList::AddSeries(std::int32_t start, std::int32_t step, std::int32_t n) {
    if (n <= 0) return;
    ReserveExactly(n);
    std::int32_t* items = List() + Count;
    // Wrapping arithmetic, as the 32-bit values would.
    auto v = static_cast<std::uint32_t>(start);
    for (std::int32_t i = 0; i < n; ++i, v += static_cast<std::uint32_t>(step))
        items[i] = static_cast<std::int32_t>(v);
    Count += n;
}

// Goes through the items from the front and returns the first match, so the list need not be
// sorted.
std::int32_t TIntegerList::IndexOf(std::int32_t v) const {
    const std::int32_t* items = List();
    for (std::int32_t i = 0; i < Count; ++i)
        if (items[i] == v) return i;
    return -1;
}

// Needs ascending items. A hit returns its index, which among equal items may be any of them. A
// miss returns -1, or in insert mode the index of the last item smaller than v, so the place for v
// is always the result plus 1.
std::int32_t TIntegerList::BisectionSearch(std::int32_t v, bool insertMode, bool& found) const {
    found = false;
    if (Count == 0) return -1;
    const std::int32_t* items = List();
    // lo and hi start just outside the list and are never read as items; items up to lo are
    // smaller than v, and items from hi on are larger. In {10, 20, 30}, 25 first moves lo to 1,
    // then hi to 2, and the loop ends with lo 1.
    std::int32_t lo = -1, hi = Count;
    while (hi != lo + 1) {
        const std::int32_t mid = lo + (hi - lo) / 2;
        if (v == items[mid]) {
            found = true;
            return mid;
        }
        if (v > items[mid])
            lo = mid;
        else
            hi = mid;
    }
    return insertMode ? lo : -1;
}

std::int32_t TIntegerList::IndexOfSorted(std::int32_t v) const {
    bool found = false;
    return BisectionSearch(v, false, found);
}

// Keeps the ascending order that BisectionSearch depends on. Returns the new index, or -1 when
// unique is set and v is already present; without unique, an equal item goes right behind the one
// found.
std::int32_t TIntegerList::AddSorted(std::int32_t v, bool unique) {
    bool found = false;
    const std::int32_t b = BisectionSearch(v, true, found);
    if (found && unique) return -1;
    // When v is smaller than all items, or the list is empty, b is -1 and v goes to the front.
    Insert(b + 1, v);
    return b + 1;
}

// Takes out one matching item; further equal items stay.
void TIntegerList::RemoveSorted(std::int32_t v) {
    const std::int32_t i = IndexOfSorted(v);
    if (i >= 0) Delete(i);
}

void TIntegerList::MoveRangeTo(TIntegerList* dest, std::int32_t start, std::int32_t n) {
    MoveRange(dest, start, n);
}

// ---------------------------------------------------------------------------------------------
// TSingleList, TDoubleList

void TSingleList::AddPair(float a, float b) {
    GrowFor(2);
    List()[Count] = a;
    List()[Count + 1] = b;
    Count += 2;
}

// Searches from the end, so the last of several equal items is returned. The comparison is exact:
// 0.0 matches -0.0, while a NaN matches nothing, so AddUnique appends a NaN every time.
std::int32_t TDoubleList::IndexOf(double v) const {
    const double* items = List();
    for (std::int32_t i = Count - 1; i >= 0; --i)
        if (items[i] == v) return i;
    return -1;
}

std::int32_t TDoubleList::AddUnique(double v) {
    const std::int32_t i = IndexOf(v);
    return i >= 0 ? i : Add(v);
}

void TDoubleList::Remove(double v) {
    const std::int32_t i = IndexOf(v);
    if (i >= 0) Delete(i);
}

std::int32_t TDoubleList::IndexOfNear(double v, double tol) const {
    const double* items = List();
    for (std::int32_t i = Count - 1; i >= 0; --i)
        if (std::fabs(items[i] - v) < tol) return i;
    return -1;
}

// When a close value exists it is kept and v is not stored, so the value at the returned index may
// differ from v by less than tol.
std::int32_t TDoubleList::AddUniqueNear(double v, double tol) {
    const std::int32_t i = IndexOfNear(v, tol);
    return i >= 0 ? i : Add(v);
}

// Each value is checked against the list as it grows, so repeats within source are dropped too.
// New values keep the source's order, and the cost rises with the product of both lengths.
void TDoubleList::MergeUnique(TDoubleList* source, bool freeSource) {
    if (!source || source == this) return;
    for (std::int32_t i = 0; i < source->Count; ++i)
        AddUnique(source->List()[i]);
    if (freeSource) FreeObject(source);
}

void TDoubleList::Sort() {
    if (Count > 1) QuickSort(List(), 0, Count - 1);
}

// ---------------------------------------------------------------------------------------------
// TExtendedList and the 10-byte images

void ExtendedToBytes(long double value, std::uint8_t out[10]) {
    // The image is the x87 extended format: a 64-bit mantissa whose top bit is the integer part,
    // then a 15-bit exponent with bias 16383 and the sign. It does not depend on how the platform
    // stores long double.
    std::uint64_t mantissa = 0;
    std::uint16_t exponent = 0;
    // signbit also sees the sign of -0.0, which a comparison with 0 would miss.
    const bool negative = std::signbit(value);
    if (std::isnan(value)) {
        exponent = 0x7FFF;
        mantissa = 0xC000000000000000ull; // the quiet NaN
    } else if (std::isinf(value)) {
        exponent = 0x7FFF;
        mantissa = 0x8000000000000000ull;
    } else if (value != 0) {
        int e = 0;
        const long double m = std::frexp(std::fabs(value), &e); // |value| = m * 2^e, m in [0.5, 1)
        // frexp gives m in [0.5, 1), while the format counts from 1, hence e - 1. For 1.0, m is
        // 0.5 and e is 1, so biased is 16383 and the mantissa becomes 2^63; the last two bytes are
        // FF 3F.
        std::int32_t biased = e - 1 + 16383;
        if (biased >= 0x7FFF) {
            exponent = 0x7FFF; // beyond the format: infinity
            mantissa = 0x8000000000000000ull;
        } else if (biased > 0) {
            exponent = static_cast<std::uint16_t>(biased);
            // m * 2^64 lies in [2^63, 2^64), so the integer bit is set and the value fits in 64
            // bits.
            mantissa = static_cast<std::uint64_t>(std::ldexp(m, 64));
        } else {
            // A denormal: mantissa = |value| * 2^(16382 + 63), exponent field 0.
            const int shift = 64 - (1 - biased);
            // With biased 0 the shift is 63, which leaves the integer bit clear as exponent field
            // 0 requires. From a shift of 0 downward the value is less than the smallest denormal
            // and becomes zero.
            mantissa = shift > 0 ? static_cast<std::uint64_t>(std::ldexp(m, shift)) : 0;
            exponent = 0;
        }
    }
    // Shifts put the lowest byte first whatever the byte order of the machine.
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<std::uint8_t>(mantissa >> (8 * i));
    const std::uint16_t se = static_cast<std::uint16_t>(exponent | (negative ? 0x8000 : 0));
    out[8] = static_cast<std::uint8_t>(se & 0xFF);
    out[9] = static_cast<std::uint8_t>(se >> 8);
}

long double ExtendedFromBytes(const std::uint8_t in[10]) {
    std::uint64_t mantissa = 0;
    for (int i = 0; i < 8; ++i)
        mantissa |= static_cast<std::uint64_t>(in[i]) << (8 * i);
    const std::uint16_t se = static_cast<std::uint16_t>(in[8] | (in[9] << 8));
    const bool negative = (se & 0x8000) != 0;
    const int exponent = se & 0x7FFF;
    long double value;
    if (exponent == 0x7FFF) {
        // Shifting left drops the integer bit; if no fraction bit remains the image is an
        // infinity, otherwise a NaN.
        value = (mantissa << 1) == 0 ? std::numeric_limits<long double>::infinity()
                                     : std::numeric_limits<long double>::quiet_NaN();
    } else if (exponent == 0) {
        // Exponent field 0 uses the scale of field 1, -16382, so denormals join the normal range
        // without a gap. The 63 accounts for the integer bit sitting at bit 63.
        value = std::ldexp(static_cast<long double>(mantissa), -16382 - 63);
    } else {
        // Undoes the scaling of ExtendedToBytes: mantissa 2^63 with exponent 16383 gives 2^63 *
        // 2^-63 = 1. Where long double has fewer than 64 mantissa bits, the cast rounds.
        value = std::ldexp(static_cast<long double>(mantissa), exponent - 16383 - 63);
    }
    return negative ? -value : value;
}

std::int32_t TExtendedList::Add(long double v) {
    std::uint8_t image[10];
    ExtendedToBytes(v, image);
    // The local image is stored as a whole, so items take 10 bytes each without the padding a long
    // double array may have.
    return AddItem(image);
}

long double TExtendedList::GetValue(std::int32_t i) const {
    return ExtendedFromBytes(static_cast<const std::uint8_t*>(ItemAddress(i)));
}

void TExtendedList::SetValue(std::int32_t i, long double v) {
    ExtendedToBytes(v, static_cast<std::uint8_t*>(ItemAddress(i)));
}

// Decodes each item and compares values, not bytes, starting from the end like
// TDoubleList::IndexOf.
std::int32_t TExtendedList::IndexOf(long double v) const {
    for (std::int32_t i = Count - 1; i >= 0; --i)
        if (GetValue(i) == v) return i;
    return -1;
}

std::int32_t TExtendedList::AddUnique(long double v) {
    const std::int32_t i = IndexOf(v);
    return i >= 0 ? i : Add(v);
}

// The 10-byte images have no ordering of their own, so the values are decoded into a temporary
// array, sorted there and written back.
void TExtendedList::Sort() {
    if (Count < 2) return;
    std::vector<long double> values(static_cast<std::size_t>(Count));
    for (std::int32_t i = 0; i < Count; ++i)
        values[static_cast<std::size_t>(i)] = GetValue(i);
    QuickSort(values.data(), 0, Count - 1);
    for (std::int32_t i = 0; i < Count; ++i)
        SetValue(i, values[static_cast<std::size_t>(i)]);
}

// ---------------------------------------------------------------------------------------------
// TVectorPool

TVectorPool::TVectorPool(std::int32_t itemsPerBlock, std::int32_t itemSize)
    : ItemSize(std::max<std::int32_t>(itemSize, 1)), ItemsPerBlock(std::max<std::int32_t>(itemsPerBlock, 1)),
      BlockSize(static_cast<std::size_t>(ItemsPerBlock) * static_cast<std::size_t>(ItemSize)) {
    // The first block exists from the start, so Allocate always has a current block. BlockSize is
    // computed from the members, already raised to at least 1, so the class must declare them
    // before it.
    NewBlock();
}

// All items go at once with their blocks: pointers from Allocate end here, and no destructor is
// run for what was placed in them.
TVectorPool::~TVectorPool() {
    for (void* block : Blocks)
        std::free(block);
}

// Older blocks stay in Blocks and do not move, so items handed out earlier keep their addresses.
void TVectorPool::NewBlock() {
    void* block = std::malloc(BlockSize);
    if (!block) throw std::bad_alloc();
    Blocks.push_back(block);
    Current = static_cast<std::uint8_t*>(block);
    Used = 0;
}

// Returns uninitialized room for one item; there is no way to give back a single one. With 4 items
// per block, the fifth call finds Used at 4 and starts a new block.
void* TVectorPool::Allocate() {
    if (Used == ItemsPerBlock) NewBlock();
    return Current + static_cast<std::size_t>(Used++) * static_cast<std::size_t>(ItemSize);
}

} // namespace foundation
