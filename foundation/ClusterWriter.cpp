// TClusterWriter: the records objects write, packed into the clusters of a part's body.
#include "foundation/Clusters.h"

#include "foundation/BaseLists.h"
#include "foundation/Cp1251.h"
#include "foundation/Exceptions.h"

#include <algorithm>
#include <limits>

namespace foundation {

namespace {

TObject* OwnerOf(TObject* obj) {
    if (TBaseObject* base = obj->AsBaseObject()) return base->Owner;
    IOwnedObject* owned = Supports<IOwnedObject>(obj);
    return owned ? owned->GetOwner() : nullptr;
}

bool IDOf(TObject* obj, std::uint32_t& id) {
    if (TBaseObject* base = obj->AsBaseObject()) {
        id = base->ID;
        return true;
    }
    IObjectID* ids = Supports<IObjectID>(obj);
    if (!ids) return false;
    id = ids->GetID();
    return true;
}

constexpr int MaxOwnerChain = 1 << 20; // a cycle of owners ends the walk

} // namespace

TClusterWriter::TClusterWriter(TStream& stream, int clusterSize, int capacity)
    : stream_(&stream), clusterSize_(clusterSize), capacity_(std::max(1, capacity)) {
    if (clusterSize_ < ClusterHeadFieldsSize + 2) throw EStreamError("Cluster size too small");
    position_ = stream_->Position();
    parents_.reserve(16);
    // Room for a small part at once: a journal step of a few records then never reallocates.
    buffer_.reserve(static_cast<std::size_t>(std::min(capacity_, 128)) *
                    static_cast<std::size_t>(clusterSize_));
}

void TClusterWriter::Restart(TStream& stream) {
    stream_ = &stream;
    // The buffer keeps its size (every cluster is written whole before it is used).
    buffered_ = 0;
    position_ = stream_->Position();
    lastRecord_ = 0;
    recordsWritten_ = 0;
    parent_ = 0;
    parents_.clear();
}

TClusterWriter::~TClusterWriter() {
    try {
        Flush();
    } catch (...) {
        // Callers that must know call Flush themselves; a destructor cannot report.
    }
}

std::uint8_t* TClusterWriter::NextSlotUncleared() {
    if (buffered_ == capacity_) Flush();
    std::size_t need = static_cast<std::size_t>(buffered_ + 1) * static_cast<std::size_t>(clusterSize_);
    if (buffer_.size() < need) {
        std::size_t full = static_cast<std::size_t>(capacity_) * static_cast<std::size_t>(clusterSize_);
        buffer_.resize(std::min(full, std::max(need, buffer_.size() * 2)));
        room_ = static_cast<int>(buffer_.size() / static_cast<std::size_t>(clusterSize_));
    }
    std::uint8_t* slot =
        buffer_.data() + static_cast<std::size_t>(buffered_) * static_cast<std::size_t>(clusterSize_);
    ++buffered_;
    position_ += clusterSize_;
    return slot;
}

std::uint8_t* TClusterWriter::NextSlot() {
    std::uint8_t* slot = NextSlotUncleared();
    std::memset(slot, 0, static_cast<std::size_t>(clusterSize_));
    return slot;
}

void TClusterWriter::WriteLongBuffer(std::uint32_t tag, const void* data, std::size_t length) {
    if (length > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        throw EWriteError("Record too large for a cluster file");
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (clusterSize_ == ClusterSize && length <= static_cast<std::size_t>(ClusterHeadDataSize)) {
        // The common record of the standard cluster size that fits its head cluster (IDs, numbers,
        // short texts): the cluster is put together at its full, fixed size in one go.
        std::uint8_t* slot = NextSlotUncleared();
        std::uint8_t cluster[ClusterSize] = {};
        cluster[0] = ClusterHeadMark;
        PutLE32(cluster + 1, tag);
        PutLE32(cluster + 5, static_cast<std::uint32_t>(++lastRecord_));
        PutLE32(cluster + 9, static_cast<std::uint32_t>(parent_));
        PutLE32(cluster + 13, static_cast<std::uint32_t>(parents_.size()));
        PutLE32(cluster + 17, static_cast<std::uint32_t>(length));
        std::uint8_t* out = cluster + 1 + ClusterHeadFieldsSize;
        for (std::size_t i = 0; i < length; ++i)
            out[i] = bytes[i];
        std::memcpy(slot, cluster, sizeof cluster);
        ++recordsWritten_;
        return;
    }
    std::uint8_t* slot = NextSlot();
    slot[0] = ClusterHeadMark;
    PutLE32(slot + 1, tag);
    PutLE32(slot + 5, static_cast<std::uint32_t>(++lastRecord_));
    PutLE32(slot + 9, static_cast<std::uint32_t>(parent_));
    PutLE32(slot + 13, static_cast<std::uint32_t>(parents_.size()));
    PutLE32(slot + 17, static_cast<std::uint32_t>(length));
    const std::size_t headRoom = static_cast<std::size_t>(clusterSize_ - 1 - ClusterHeadFieldsSize);
    std::size_t n = std::min(length, headRoom);
    if (n) std::memcpy(slot + 1 + ClusterHeadFieldsSize, bytes, n);
    std::size_t done = n;
    const std::size_t room = static_cast<std::size_t>(clusterSize_ - 1);
    while (done < length) {
        slot = NextSlot();
        slot[0] = 0;
        n = std::min(length - done, room);
        std::memcpy(slot + 1, bytes + done, n);
        done += n;
    }
    ++recordsWritten_;
}

void TClusterWriter::WriteString(std::uint32_t tag, const std::string& text) {
    // Plain ASCII (class names, most texts) is the same in both encodings: written as it stands.
    if (std::all_of(text.begin(), text.end(),
                    [](char ch) { return static_cast<unsigned char>(ch) < 0x80; })) {
        WriteBuffer(tag, text.data(), text.size());
        return;
    }
    std::string bytes = Utf8ToCp1251(text);
    WriteBuffer(tag, bytes.data(), bytes.size());
}

void TClusterWriter::WriteMemoryStream(std::uint32_t tag, const TMemoryStream& stream) {
    WriteBuffer(tag, stream.Bytes().data(), stream.Bytes().size());
}

void TClusterWriter::WriteStream(std::uint32_t tag, TStream& stream) {
    std::int64_t size = stream.Size();
    if (size < 0 || size > std::numeric_limits<std::int32_t>::max())
        throw EWriteError("Stream too large for a cluster record");
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    stream.SetPosition(0);
    stream.ReadBuffer(bytes.data(), bytes.size());
    WriteBuffer(tag, bytes.data(), bytes.size());
}

void TClusterWriter::BeginObject(std::uint32_t role, const std::string& className,
                                 const std::string& objectName, std::uint32_t id) {
    if (id != 0) WriteCardinal(tagObjectID, id);
    if (!objectName.empty()) WriteString(tagObjectName, objectName);
    if (!className.empty()) WriteString(tagClassName, className);
    WriteCardinal(tagChild, role);
    parents_.push_back(parent_);
    parent_ = lastRecord_;
}

void TClusterWriter::EndObject() {
    if (parents_.empty()) {
        parent_ = 0;
        return;
    }
    parent_ = parents_.back();
    parents_.pop_back();
}

namespace {
// Whether WriteObject passes over an object (see WriteObject).
bool PassedOver(TClusterWriteContext& context, TObject* obj) {
    if (!context.WriteAll) {
        // The next item of a list that knows its changed children: ruled out without looking at
        // it when the record does not name it (an unchanged sibling costs no visit).
        if (TBaseList* list = context.ItemFilter;
            list && context.ItemCursor < list->Count && list->Items[context.ItemCursor] == obj) {
            ++context.ItemCursor;
            if (context.ItemsChecking) {
                TBaseObject* item = obj ? obj->AsBaseObject() : nullptr;
                if (obj && (!item || item->Owner != list)) context.ItemsOwned = false;
            } else if (!list->MayHoldStepFlags(obj)) {
                return true;
            }
        }
    }
    if (!obj) return true;
    if (!context.WriteAll) {
        TBaseObject* base = obj->AsBaseObject();
        IChangeFlags* flags = base ? nullptr : Supports<IChangeFlags>(obj);
        if (!base && !flags) return true;
        const std::uint32_t bits = base ? base->Flags : flags->GetFlags();
        if (bits == 0) return true;
        // An object that holds no flag of the step but the marks would write an empty group, which
        // a replay passes over: an after-image leaves it out (its siblings cost nothing then).
        if (!context.KeepFlags && !(bits & cfStepMask)) return true;
    }
    return false;
}

// The list whose items an object's Write is filtered by (or checked for it): only in an image of
// changes (not WriteAll, not KeepFlags, where flags are not what decides).
TBaseList* ItemFilterFor(const TClusterWriteContext& context, TObject* obj) {
    if (context.WriteAll || context.KeepFlags) return nullptr;
    TBaseList* list = obj->AsBaseList();
    return list && (!list->ItemsChecked || !list->ChangedItemsUnknown) ? list : nullptr;
}

// Puts back the item filter of the enclosing list when an object's Write is done; a list whose
// items were all looked at in order, each a model object it owns, has them checked.
class TItemFilterScope {
public:
    TItemFilterScope(TClusterWriteContext& context, TBaseList* list)
        : context_(context), list_(context.ItemFilter), cursor_(context.ItemCursor),
          checking_(context.ItemsChecking), owned_(context.ItemsOwned) {
        context.ItemFilter = list;
        context.ItemCursor = 0;
        context.ItemsChecking = list && !list->ItemsChecked;
        context.ItemsOwned = true;
    }
    ~TItemFilterScope() {
        context_.ItemFilter = list_;
        context_.ItemCursor = cursor_;
        context_.ItemsChecking = checking_;
        context_.ItemsOwned = owned_;
    }
    // After the list's Write returned normally.
    void Done() {
        TBaseList* list = context_.ItemFilter;
        if (list && context_.ItemsChecking && context_.ItemsOwned && context_.ItemCursor == list->Count)
            list->ItemsChecked = true;
    }
    TItemFilterScope(const TItemFilterScope&) = delete;
    TItemFilterScope& operator=(const TItemFilterScope&) = delete;

private:
    TClusterWriteContext& context_;
    TBaseList* list_;
    int cursor_;
    bool checking_;
    bool owned_;
};
} // namespace

void TClusterWriter::WriteChild(TClusterWriteContext& context, TObject* obj, std::uint32_t role,
                                const std::string* className, const std::string* objectName) {
    if (PassedOver(context, obj)) return;
    WriteGroup(context, obj, role, className, objectName);
}

TClusterWriter::TWrittenClass& TClusterWriter::WrittenClass(TObject* obj) {
    const std::type_info* type = &typeid(*obj);
    auto* base = reinterpret_cast<char*>(obj);
    const std::ptrdiff_t top = base - static_cast<char*>(dynamic_cast<void*>(obj));
    for (TWrittenClass& cls : classes_)
        if (cls.Type == type && cls.Top == top) return cls;
    TWrittenClass& cls = classes_[nextClass_++ % std::size(classes_)];
    IClusteredIO* io = dynamic_cast<IClusteredIO*>(obj);
    cls.Type = type;
    cls.Top = top;
    cls.Offered = io != nullptr;
    cls.IOOffset = io ? reinterpret_cast<char*>(io) - base : 0;
    cls.Named = false;
    cls.Name.clear();
    return cls;
}

const std::string& TClusterWriter::StoredClassName(TObject* obj, TWrittenClass& cls) {
    if (!cls.Named) {
        std::string name = obj->ClassName();
        // As WriteString stores it: plain ASCII as it stands.
        cls.Name = std::all_of(name.begin(), name.end(),
                               [](char ch) { return static_cast<unsigned char>(ch) < 0x80; })
                       ? std::move(name)
                       : Utf8ToCp1251(name);
        cls.Named = true;
    }
    return cls.Name;
}

void TClusterWriter::WriteItems(TClusterWriteContext& context, TBaseList* list, std::uint32_t role) {
    if (context.ItemFilter == list && !context.WriteAll && !context.ItemsChecking &&
        context.ItemCursor == 0) {
        // The list is the filter of its own Write and its items are checked: its record tells which
        // items can hold a flag of the step (the others would be passed over one by one).
        if (list->ChangedItems.size() == 1) {
            // The common case: one changed child, found by a plain scan.
            TObject* const named = list->ChangedItems.front();
            for (int i = 0; i < list->Count; ++i) {
                if (list->Items[static_cast<std::size_t>(i)] != named) continue;
                context.ItemCursor = i;
                WriteChild(context, named, role, nullptr, nullptr);
                // Written, it holds no flag of the step: a repeat further on would be passed over.
                if (!(ChangeFlagsOf(named) & cfStepMask)) break;
            }
        } else if (!list->ChangedItems.empty()) {
            for (int i = 0; i < list->Count; ++i) {
                TObject* item = list->Items[static_cast<std::size_t>(i)];
                if (!list->MayHoldStepFlags(item)) continue;
                context.ItemCursor = i;
                WriteChild(context, item, role, nullptr, nullptr);
            }
        }
        context.ItemCursor = list->Count;
        return;
    }
    for (int i = 0; i < list->Count; ++i)
        WriteObject(context, list->Items[static_cast<std::size_t>(i)], role);
}

void TClusterWriter::WriteGroup(TClusterWriteContext& context, TObject* obj, std::uint32_t role,
                                const std::string* className, const std::string* objectName) {
    TWrittenClass& cls = WrittenClass(obj);
    if (!cls.Offered) return;
    auto* io = reinterpret_cast<IClusteredIO*>(reinterpret_cast<char*>(obj) + cls.IOOffset);
    std::uint32_t id = 0;
    if (!context.WriteAll) IDOf(obj, id);
    if (className) {
        BeginObject(role, *className, *objectName, id);
    } else {
        // BeginObject with the object's own class name and no object name.
        if (id != 0) WriteCardinal(tagObjectID, id);
        const std::string& stored = StoredClassName(obj, cls);
        if (!stored.empty()) WriteBuffer(tagClassName, stored.data(), stored.size());
        WriteCardinal(tagChild, role);
        parents_.push_back(parent_);
        parent_ = lastRecord_;
    }
    {
        TItemFilterScope filter(context, ItemFilterFor(context, obj));
        io->Write(context);
        filter.Done();
    }
    EndObject();
}

bool TClusterWriter::OwnerPathIDs(TObject* obj, TObject* root, bool includeSelf,
                                  std::vector<std::uint32_t>& ids) {
    ids.clear();
    if (!obj) return false;
    if (obj == root) return true;
    std::vector<TObject*> chain;
    bool reached = false;
    for (TObject* o = OwnerOf(obj); o && static_cast<int>(chain.size()) < MaxOwnerChain; o = OwnerOf(o)) {
        if (o == root) {
            reached = true;
            break;
        }
        chain.push_back(o);
    }
    if (!reached) return false;
    ids.reserve(chain.size() + 1);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        std::uint32_t id = 0;
        if (IDOf(*it, id) && id != 0) ids.push_back(id);
    }
    if (includeSelf) {
        std::uint32_t id = 0;
        IDOf(obj, id);
        ids.push_back(id);
    }
    return true;
}

bool TClusterWriter::WriteOwnerPath(TObject* obj, TObject* root, std::uint32_t tag, bool includeSelf) {
    std::vector<std::uint32_t> ids;
    if (!OwnerPathIDs(obj, root, includeSelf, ids)) return false;
    WriteBuffer(tag, ids.data(), ids.size() * 4);
    return true;
}

void TClusterWriter::Flush() {
    if (buffered_ == 0) return;
    std::size_t bytes = static_cast<std::size_t>(buffered_) * static_cast<std::size_t>(clusterSize_);
    buffered_ = 0;
    stream_->WriteBuffer(buffer_.data(), bytes);
}

void TClusterWriter::Seek(std::int64_t position) {
    if (position == position_) return;
    Flush();
    stream_->SetPosition(position);
    position_ = position;
}

} // namespace foundation
