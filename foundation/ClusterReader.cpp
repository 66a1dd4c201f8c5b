#include "foundation/Clusters.h"

#include "foundation/BaseLists.h"
#include "foundation/Cp1251.h"
#include "foundation/Exceptions.h"
#include "foundation/LoadFixups.h"
#include "foundation/LogSink.h"
#include "foundation/UserMessages.h"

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

// --- TClusterWriter ---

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

// --- TClusterReader ---

TClusterReader::TClusterReader(TObject* root, int clusterSize, int capacity, TStream& stream)
    : root_(root), stream_(&stream), clusterSize_(clusterSize), capacity_(std::max(1, capacity)) {
    if (clusterSize_ < ClusterHeadFieldsSize + 2) throw EStreamError("Cluster size too small");
    size_ = stream_->Size();
    nextOffset_ = stream_->Position();
    SetCurrent(root);
}

TClusterReader::TClusterReader(TObject* root, int clusterSize, const std::uint8_t* data, std::size_t size)
    : root_(root), memory_(data), clusterSize_(clusterSize), capacity_(std::numeric_limits<int>::max()) {
    if (clusterSize_ < ClusterHeadFieldsSize + 2) throw EStreamError("Cluster size too small");
    size_ = static_cast<std::int64_t>(size);
    SetCurrent(root);
}

TClusterReader::~TClusterReader() {
    for (TBaseObject* obj : watched_)
        obj->RemoveNotification(MakeNotifyEvent<&TClusterReader::MappedObjectDied>(this));
}

// An object of the path map was freed during the load (a record deleted it): it leaves the map.
void TClusterReader::MappedObjectDied(TBaseObject* obj) {
    watched_.erase(obj);
    for (auto it = pathMap_.begin(); it != pathMap_.end();)
        it = it->second == obj ? pathMap_.erase(it) : std::next(it);
}

void TClusterReader::Learn(std::uint32_t id, TObject* obj) {
    pathMap_[id] = obj;
    if (TBaseObject* base = obj->AsBaseObject())
        if (watched_.insert(base).second)
            base->AddNotification(MakeNotifyEvent<&TClusterReader::MappedObjectDied>(this));
}

void TClusterReader::SetCurrent(TObject* obj) {
    current_ = obj;
    currentIO_ = obj ? IOOf(obj) : nullptr;
}

IClusteredIO* TClusterReader::IOOf(TObject* obj) {
    const std::type_info* type = &typeid(*obj);
    auto* base = reinterpret_cast<char*>(obj);
    const std::ptrdiff_t top = base - static_cast<char*>(dynamic_cast<void*>(obj));
    for (const TReadClass& cls : classes_)
        if (cls.Type == type && cls.Top == top)
            return cls.Offered ? reinterpret_cast<IClusteredIO*>(base + cls.IOOffset) : nullptr;
    IClusteredIO* io = dynamic_cast<IClusteredIO*>(obj);
    classes_[nextClass_++ % std::size(classes_)] =
        TReadClass{type, top, io ? reinterpret_cast<char*>(io) - base : 0, io != nullptr};
    return io;
}

std::int64_t TClusterReader::ReadyEnd(std::int64_t need) {
    if (!source_) return size_;
    const auto ready = static_cast<std::int64_t>(
        source_->WaitFor(static_cast<std::size_t>(std::max<std::int64_t>(need, 0))));
    if (ready < std::min(need, size_)) size_ = ready; // the inflation ended short
    return std::min(size_, ready);
}

void TClusterReader::Fill() {
    const std::int64_t end = memory_ ? ReadyEnd(nextOffset_ + clusterSize_) : size_;
    std::int64_t whole = (end - nextOffset_) / clusterSize_;
    int n = static_cast<int>(std::min<std::int64_t>(capacity_, std::max<std::int64_t>(whole, 0)));
    inBuffer_ = 0;
    index_ = -1;
    if (n <= 0) return;
    if (memory_) {
        // In place: every whole cluster that is left is at hand at once.
        window_ = memory_ + nextOffset_;
        inBuffer_ = n;
        return;
    }
    std::size_t bytes = static_cast<std::size_t>(n) * static_cast<std::size_t>(clusterSize_);
    if (buffer_.size() < bytes) buffer_.resize(bytes);
    stream_->SetPosition(nextOffset_);
    stream_->ReadBuffer(buffer_.data(), bytes);
    window_ = buffer_.data();
    inBuffer_ = n;
}

bool TClusterReader::NextCluster() {
    if (EndOfData()) return false;
    if (index_ + 1 >= inBuffer_) {
        Fill();
        if (inBuffer_ == 0) return false;
    }
    ++index_;
    cluster_ = window_ + static_cast<std::size_t>(index_) * static_cast<std::size_t>(clusterSize_);
    nextOffset_ += clusterSize_;
    return true;
}

bool TClusterReader::NextIsContinuation() {
    if (EndOfData()) return false;
    if (index_ + 1 >= inBuffer_) {
        Fill(); // the current cluster is no longer needed
        if (inBuffer_ == 0) return false;
    }
    return (window_[static_cast<std::size_t>(index_ + 1) * static_cast<std::size_t>(clusterSize_)] & 0x80) ==
           0;
}

bool TClusterReader::ReadHead() {
    if (!NextCluster()) return false;
    while ((cluster_[0] & 0x80) == 0)
        if (!NextCluster()) return false;
    headOffset_ = nextOffset_ - clusterSize_;
    tag_ = GetLE32(cluster_ + 1);
    recordNumber_ = static_cast<std::int32_t>(GetLE32(cluster_ + 5));
    parentNumber_ = static_cast<std::int32_t>(GetLE32(cluster_ + 9));
    depth_ = static_cast<std::int32_t>(GetLE32(cluster_ + 13));
    dataLength_ = std::max<std::int32_t>(0, static_cast<std::int32_t>(GetLE32(cluster_ + 17)));
    const int fields = cluster_[0] & 0x7F;
    if (fields == ClusterHeadFieldsSize && clusterSize_ == ClusterSize) {
        // The standard head: its eight data bytes.
        headDataSize_ = ClusterHeadDataSize;
        std::memcpy(headData_, cluster_ + 1 + ClusterHeadFieldsSize, ClusterHeadDataSize);
    } else {
        headDataSize_ =
            std::min(sizeof headData_, static_cast<std::size_t>(std::max(0, clusterSize_ - 1 - fields)));
        if (headDataSize_) std::memcpy(headData_, cluster_ + 1 + fields, headDataSize_);
    }
    dataTouched_ = false;
    return true;
}

std::size_t TClusterReader::AvailableData() const {
    std::int64_t following = std::max<std::int64_t>(0, (size_ - headOffset_) / clusterSize_ - 1);
    return headDataSize_ + static_cast<std::size_t>(following) * static_cast<std::size_t>(clusterSize_ - 1);
}

void TClusterReader::RewindToHead() {
    Seek(headOffset_);
    NextCluster();
    dataTouched_ = false;
}

std::size_t TClusterReader::ReadFollowingData(void* buffer, std::size_t count) {
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::size_t want = std::min(count, static_cast<std::size_t>(dataLength_));
    if (dataTouched_) RewindToHead();
    std::size_t done = std::min(want, headDataSize_);
    if (done) std::memcpy(out, headData_, done);
    const std::size_t room = static_cast<std::size_t>(clusterSize_ - 1);
    while (done < want) {
        if (!NextIsContinuation()) break; // cut short by the next head
        NextCluster();
        dataTouched_ = true;
        std::size_t n = std::min(want - done, room);
        std::memcpy(out + done, cluster_ + 1, n);
        done += n;
    }
    return done;
}

std::vector<std::uint8_t> TClusterReader::ReadBytes() {
    std::vector<std::uint8_t> bytes(std::min(static_cast<std::size_t>(dataLength_), AvailableData()));
    bytes.resize(ReadBuffer(bytes.data(), bytes.size()));
    return bytes;
}

void TClusterReader::ReadStringInto(std::string& out) {
    scratch_.resize(std::min(static_cast<std::size_t>(dataLength_), AvailableData()));
    scratch_.resize(ReadBuffer(scratch_.data(), scratch_.size()));
    std::string_view bytes(reinterpret_cast<const char*>(scratch_.data()), scratch_.size());
    // ASCII (class names, most object names) is the same in both.
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        out.assign(bytes);
    else
        out = Cp1251ToUtf8(bytes);
}

std::string TClusterReader::ReadString() {
    std::vector<std::uint8_t> bytes = ReadBytes();
    return Cp1251ToUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::unique_ptr<TMemoryStream> TClusterReader::ReadMemoryStream() {
    auto stream = std::make_unique<TMemoryStream>();
    stream->Assign(ReadBytes());
    return stream;
}

std::int64_t TClusterReader::CopyRecordToStream(TStream& stream) {
    std::vector<std::uint8_t> bytes = ReadBytes();
    stream.WriteBuffer(bytes.data(), bytes.size());
    return static_cast<std::int64_t>(bytes.size());
}

void TClusterReader::Seek(std::int64_t position) {
    nextOffset_ = std::max<std::int64_t>(0, position);
    inBuffer_ = 0;
    index_ = -1;
    cluster_ = nullptr;
}

void TClusterReader::SkipData() {
    while (NextIsContinuation()) {
        NextCluster();
        dataTouched_ = true;
    }
}

void TClusterReader::SkipSubtree(TClusterReadContext&) {
    // The records deeper than this one are passed over by the reads that follow; the first that is
    // not deeper is dispatched. (Iterative: a file of many skipped groups cannot exhaust the stack.)
    skipping_ = true;
    skipDepth_ = depth_;
}

void TClusterReader::ReadNext(TClusterReadContext& context) {
    if (skipping_ && memory_) {
        // In place, the clusters of a group passed over are looked at for their mark and depth
        // only, up to the first head that is not deeper (what the reads one record at a time
        // would come to).
        std::int64_t at = nextOffset_;
        std::int64_t end = ReadyEnd(at + clusterSize_);
        while (at + clusterSize_ <= end) {
            const std::uint8_t* c = memory_ + at;
            if ((c[0] & 0x80) && static_cast<std::int32_t>(GetLE32(c + 13)) <= skipDepth_) break;
            at += clusterSize_;
            if (at + clusterSize_ > end) end = ReadyEnd(at + clusterSize_);
        }
        Seek(at);
    }
    if (!ReadHead()) return;
    if (skipping_) {
        if (depth_ > skipDepth_) return;
        skipping_ = false;
    }
    Dispatch(context);
}

void TClusterReader::ReadAll(TClusterReadContext& context) {
    while (!aborted_ && !EndOfData())
        ReadNext(context);
}

void TClusterReader::ResetStack() {
    stack_.clear();
    stack_.shrink_to_fit();
    SetCurrent(root_);
    currentGroup_ = 0;
    pendingClass_.clear();
    pendingName_.clear();
    pendingID_ = 0;
    skipping_ = false;
}

void TClusterReader::Dispatch(TClusterReadContext& context) {
    if (context.Updater) context.Updater->Step(this, psRecord);
    if (depth_ > MaxClusterDepth || (tag_ == tagChild && depth_ >= MaxClusterDepth)) {
        std::string text = "Cluster file refused: its object groups nest deeper than " +
                           std::to_string(MaxClusterDepth) + " levels (record " +
                           std::to_string(recordNumber_) + ")";
        FoundationLog(LogCategoryError, text);
        throw EReadError(text);
    }
    if (depth_ > static_cast<std::int32_t>(stack_.size())) return; // inside a group being passed over
    while (!stack_.empty() && static_cast<std::int32_t>(stack_.size()) > depth_) {
        const TStackEntry& top = stack_.back();
        current_ = top.Object;
        currentIO_ = top.IO;
        currentGroup_ = top.Group;
        stack_.pop_back();
    }
    if (parentNumber_ != currentGroup_) return;

    switch (tag_) {
    case tagClassName: ReadStringInto(pendingClass_); return;
    case tagObjectName: ReadStringInto(pendingName_); return;
    case tagObjectID: pendingID_ = GetCardinal(); return;
    case tagOwnerPath: ResolveOwnerPath(context); return;
    case tagIncludePath: ResolveIncludePath(context); return;
    case tagChild: {
        std::uint32_t role = GetCardinal();
        std::string className = std::move(pendingClass_);
        std::string objectName = std::move(pendingName_);
        std::uint32_t id = pendingID_;
        pendingClass_.clear();
        pendingName_.clear();
        pendingID_ = 0;
        if (!currentIO_) return; // nothing receives the group: its records pass by
        TChildAnswer answer = nullptr;
        try {
            answer = currentIO_->CreateChild(context, role, className, objectName, id);
        } catch (const EDamagedRecords&) {
            throw; // the file is damaged: the load fails
        } catch (...) {
            // An unknown class, a failed constructor: the group is passed over, and noted.
            answer = nullptr;
            std::string name = className.empty() ? "role " + std::to_string(role) : className;
            if (std::find(unreadGroups_.begin(), unreadGroups_.end(), name) == unreadGroups_.end())
                unreadGroups_.push_back(std::move(name));
        }
        // The names' buffers serve the next group (unless the call read names of its own).
        if (pendingClass_.empty()) {
            className.clear();
            pendingClass_.swap(className);
        }
        if (pendingName_.empty()) {
            objectName.clear();
            pendingName_.swap(objectName);
        }
        if (answer.IsAbort()) {
            aborted_ = true;
        } else if (answer.IsSkip()) {
            SkipSubtree(context);
        } else if (answer.IsObject()) {
            stack_.push_back({current_, currentIO_, currentGroup_});
            SetCurrent(answer.Object());
            currentGroup_ = recordNumber_;
        }
        return;
    }
    default: {
        if (!currentIO_) return;
        int answer = rrHandled;
        try {
            answer = currentIO_->ReadRecord(context);
        } catch (const EDamagedRecords&) {
            throw;
        } catch (...) {
            return; // a record that cannot be read is passed over
        }
        if (answer == rrAbort)
            aborted_ = true;
        else if (answer == rrSkip)
            SkipData();
        return;
    }
    }
}

bool TClusterReader::ReadPath(std::vector<std::uint32_t>& ids) {
    std::size_t count = std::min(static_cast<std::size_t>(dataLength_), AvailableData()) / 4;
    ids.resize(count);
    ids.resize(ReadBuffer(ids.data(), count * 4) / 4);
    // Longer than any path the program writes: the record is damaged and is not followed.
    return ids.size() <= static_cast<std::size_t>(MaxClusterPathLength);
}

TObject* TClusterReader::StepInto(TClusterReadContext& context, TObject* obj, std::uint32_t id) {
    TObject* next = nullptr;
    TBaseList* list = nullptr;
    if (TBaseObject* base = obj->AsBaseObject())
        list = base->GetIncluded();
    else if (IIncludedObjects* included = Supports<IIncludedObjects>(obj))
        list = included->GetIncluded();
    if (list) {
        if (dynamic_cast<TIncludedObjectsList*>(list)) {
            next = list->GetItemByID(id);
        } else {
            const int index = LoadIndexOfID(context, list, id);
            next = index >= 0 ? list->Items[index] : nullptr;
        }
    }
    if (!next) {
        auto it = pathMap_.find(id);
        if (it != pathMap_.end()) next = it->second;
    }
    return next;
}

void TClusterReader::ResolveOwnerPath(TClusterReadContext& context) {
    std::vector<std::uint32_t> ids;
    bool readable = ReadPath(ids);
    if (readable) {
        TObject* obj = root_;
        std::size_t i = 0;
        for (; i < ids.size() && obj; ++i)
            obj = StepInto(context, obj, ids[i]);
        if (obj && i == ids.size()) {
            SetCurrent(obj);
            return;
        }
        // The walk broke off: search the whole tree for the last ID.
        if (IIncludedObjects* included = Supports<IIncludedObjects>(root_))
            if (TBaseList* list = included->GetIncluded())
                if (TObject* found = list->FindByID(ids.back())) {
                    SetCurrent(found);
                    return;
                }
    }
    std::uint32_t last = ids.empty() ? 0 : ids.back();
    ShowControllerMessage("0x" + TAssigner::Hex4(last) + "h NOT FOUND ! error ", 0);
    // The records up to the next path record belong to an object that is not there: they are passed
    // over, never sent to the root, whose own fields they would overwrite.
    SetCurrent(nullptr);
}

void TClusterReader::ResolveIncludePath(TClusterReadContext& context) {
    std::vector<std::uint32_t> ids;
    if (!ReadPath(ids) || ids.empty()) return;
    const std::uint32_t last = ids.back();
    if (pathMap_.count(last)) return;
    TObject* obj = root_;
    std::size_t reached = 0;
    for (; reached < ids.size(); ++reached) {
        TObject* next = StepInto(context, obj, ids[reached]);
        if (!next) break;
        obj = next;
    }
    if (reached == ids.size()) {
        Learn(last, obj);
        return;
    }
    if (reached + 1 != ids.size()) return; // broke off before the last ID
    for (std::size_t j = ids.size() - 1; j-- > 0;) {
        auto it = pathMap_.find(ids[j]);
        if (it == pathMap_.end()) continue;
        TObject* o = it->second;
        for (std::size_t k = j + 1; k < ids.size() && o; ++k)
            o = StepInto(context, o, ids[k]);
        if (o) Learn(last, o);
        return;
    }
}

std::vector<std::int64_t> TClusterReader::ScanPathRecords() {
    std::vector<std::int64_t> starts;
    while (ReadHead())
        if (tag_ == tagOwnerPath || tag_ == tagIncludePath) starts.push_back(headOffset_);
    return starts;
}

void TClusterReader::ReplayBackwards(TClusterReadContext& context) {
    std::vector<std::int64_t> starts = ScanPathRecords();
    for (std::size_t s = starts.size(); s-- > 0 && !aborted_;) {
        const std::int64_t end =
            s + 1 < starts.size() ? starts[s + 1] : std::numeric_limits<std::int64_t>::max();
        Seek(starts[s]);
        ResetStack();
        // The segment ends at the next path record's head: the unread clusters of the record just
        // dispatched are passed first, so that head is never taken as part of this segment.
        while (!aborted_) {
            SkipData();
            if (EndOfData() || nextOffset_ >= end) break;
            ReadNext(context);
        }
    }
}

// --- parts ---

void SaveClusterFile(TStream& stream, TObject* root, std::int32_t kind, std::int32_t contentType,
                     std::int32_t compression, bool writeAll, TProgressEvent onProgress,
                     std::int32_t userValue, bool keepFlags, bool omitBulk) {
    IClusteredIO* io = Supports<IClusteredIO>(root);
    if (!io) return;
    TMemoryStream body;
    {
        TUpdater updater(onProgress);
        TClusterWriter writer(body, ClusterSize, FileWriterCapacity);
        TClusterWriteContext context;
        context.Writer = &writer;
        context.Updater = &updater;
        context.KeepFlags = keepFlags;
        context.WriteAll = writeAll;
        context.OmitBulk = omitBulk;
        io->Write(context);
        writer.Flush();
    }
    if (body.Size() > MaxClusterBodySize) throw EWriteError("Cluster body too large");

    TClusterHeader header;
    header.Version = ClusterFileVersion;
    header.Kind = kind;
    header.BodySize = static_cast<std::int32_t>(body.Size());
    header.Compression = compression;
    header.ContentType = contentType;
    header.NextObjectID = CurrentObjectID();
    header.UserValue = userValue;
    header.EndPosition = 0;

    stream.WriteBuffer(ClusterMagic, sizeof ClusterMagic);
    const std::int64_t headerPosition = stream.Position();
    std::uint8_t bytes[ClusterHeaderSize];
    header.Encode(bytes);
    stream.WriteBuffer(bytes, sizeof bytes);
    if (compression == ccZlib) {
        std::vector<std::uint8_t> packed = CompressZlibBody(body.Memory(), body.Bytes().size());
        if (onProgress && body.Size() != 0) onProgress(nullptr, psCompress, 1.0);
        stream.WriteBuffer(packed.data(), packed.size());
    } else {
        stream.WriteBuffer(body.Memory(), body.Bytes().size());
    }
    const std::int64_t end = stream.Position();
    std::uint8_t endBytes[4];
    PutLE32(endBytes, static_cast<std::uint32_t>(end));
    stream.SetPosition(headerPosition + ClusterEndPositionOffset);
    stream.WriteBuffer(endBytes, sizeof endBytes);
    stream.SetPosition(end);
}

int ReadClusterPart(TStream& stream, std::int32_t kind, std::int32_t contentType, TClusterPart& part,
                    TProgressEvent onProgress, bool raiseObjectID, std::int32_t* userValue,
                    bool inflateWhileReading) {
    part = TClusterPart{};
    TClusterHeader& header = part.Header;
    try {
        part.Start = stream.Position();
        part.StreamSize = stream.Size();
        if (part.StreamSize - part.Start < static_cast<std::int64_t>(sizeof ClusterMagic)) return clrDamaged;
        char magic[sizeof ClusterMagic];
        stream.ReadBuffer(magic, sizeof magic);
        if (std::memcmp(magic, ClusterMagic, sizeof magic) != 0) return clrNotClusterFile;
        std::uint8_t bytes[ClusterHeaderSize];
        if (part.StreamSize - stream.Position() < ClusterHeaderSize) return clrDamaged;
        stream.ReadBuffer(bytes, sizeof bytes);
        header = TClusterHeader::Decode(bytes);
    } catch (const std::exception&) {
        return clrDamaged;
    }

    try {
        if (header.Version > ClusterFileVersion) {
            MovePastClusterPart(stream, part);
            return clrNewerVersion;
        }
        if (kind != 0 && header.Kind != kind) {
            MovePastClusterPart(stream, part);
            return clrWrongKind;
        }
        if (header.ContentType != contentType) {
            MovePastClusterPart(stream, part);
            return clrWrongContentType;
        }
    } catch (const std::exception&) {
        return clrDamaged;
    }
    if (userValue) *userValue = header.UserValue;
    if (raiseObjectID) RaiseObjectID(header.NextObjectID);
    if (header.Compression != ccStored && header.Compression != ccZlib) return clrBadCompression;

    try {
        if (header.BodySize < 0) return clrDamaged;
        if (header.BodySize > MaxClusterBodySize) {
            FoundationLog(LogCategoryError,
                          "Cluster file refused: its body of " + std::to_string(header.BodySize) +
                              " bytes is larger than the " + std::to_string(MaxClusterBodySize) +
                              " bytes any file of the program holds");
            return clrDamaged;
        }
        // The body, read or inflated straight into a buffer of its own (never zero-filled first),
        // is read in place.
        const std::size_t bodySize = static_cast<std::size_t>(header.BodySize);
        const std::int64_t size = part.StreamSize;
        auto allocate = [&](bool populate) { part.Body = TBodyBuffer(bodySize, populate); };
        if (header.Compression == ccStored) {
            // A stored body cannot be larger than what the stream still holds, nor shorter than
            // the part its EndPosition gives.
            if (header.BodySize > size - stream.Position()) return clrDamaged;
            if (header.EndPosition != 0 && header.EndPosition <= size &&
                header.EndPosition > part.Start + ClusterPartStartSize + header.BodySize)
                return clrDamaged;
            allocate(true);
            stream.ReadBuffer(part.Body.Data(), bodySize);
        } else {
            // The part whole (to EndPosition, else to the end of the stream), then inflated in one
            // call.
            const std::int64_t from = stream.Position();
            std::int64_t end = size;
            if (header.EndPosition != 0 && header.EndPosition <= size && header.EndPosition >= from)
                end = header.EndPosition;
            if (static_cast<std::int64_t>(header.BodySize) > (end - from) * MaxInflationRatio + 64)
                return clrDamaged; // more than the stored bytes can inflate to
            std::vector<std::uint8_t> packed(static_cast<std::size_t>(end - from));
            stream.ReadBuffer(packed.data(), packed.size());
            if (inflateWhileReading) {
                // The inflation's thread makes the body's pages as it writes them.
                allocate(false);
                part.Packed = std::move(packed);
                part.Inflation = std::make_unique<TBackgroundInflate>(part.Packed.data(), part.Packed.size(),
                                                                      part.Body.Data(), bodySize);
                return clrOK;
            }
            allocate(true);
            if (!InflateZlibBody(packed.data(), packed.size(), part.Body.Data(), bodySize)) {
                part.Body = TBodyBuffer();
                return clrDamaged;
            }
            if (onProgress && header.BodySize != 0) onProgress(nullptr, psInflate, 1.0);
        }
        return clrOK;
    } catch (...) {
        part.Body = TBodyBuffer();
        return clrDamaged;
    }
}

void MovePastClusterPart(TStream& stream, const TClusterPart& part) {
    // To EndPosition when it lies within the stream and past this part's start (a position
    // pointing back would make a reader of several parts go round for ever), else to the end of
    // the stream.
    const std::int64_t end = part.Header.EndPosition;
    if (end != 0 && end <= part.StreamSize && end >= part.Start + ClusterPartStartSize)
        stream.SetPosition(end);
    else
        stream.Seek(0, TSeekOrigin::End);
}

int LoadClusterPart(TStream& stream, TClusterPart& part, TObject* root, TProgressEvent onProgress,
                    bool useIDMap, bool replayBackwards, std::vector<std::string>* unreadGroups,
                    TIdentor* fileIDs) {
    if (unreadGroups) unreadGroups->clear();
    if (!part.Body) return clrDamaged;
    // The end of an inflation while reading: what was read is thrown away when it failed.
    auto inflated = [&] {
        if (!part.Inflation) return true;
        if (!part.Inflation->Finish()) return false;
        part.Inflation.reset();
        part.Packed = {};
        if (onProgress && part.Body.Size() != 0) onProgress(nullptr, psInflate, 1.0);
        return true;
    };
    if (replayBackwards && !inflated()) return clrDamaged;
    try {
        TIdentor ownIDs;
        TIdentor& identor = fileIDs ? *fileIDs : ownIDs;
        TUpdater updater(onProgress);
        TOwned<TAssigner> assigner(TBaseObject::New<TAssigner>(nullptr));
        TClusterReader reader(root, ClusterSize, part.Body.Data(), part.Body.Size());
        reader.ReadWhileInflating(part.Inflation.get());
        TClusterReadContext context;
        context.FileVersion = part.Header.Version;
        context.Reader = &reader;
        context.Assigner = assigner.get();
        context.Identor = &identor;
        context.Updater = &updater;
        context.UseIDMap = useIDMap;
        if (replayBackwards)
            reader.ReplayBackwards(context);
        else
            reader.ReadAll(context);
        reader.ReadWhileInflating(nullptr);
        if (!inflated()) return clrDamaged;
        if (unreadGroups) *unreadGroups = reader.UnreadGroups();

        MovePastClusterPart(stream, part);
        reader.ResetStack();
        assigner->Execute(&identor, root, &updater);
        assigner->RunTaskLists(&identor);
        return clrOK;
    } catch (...) {
        return clrDamaged;
    }
}

int LoadClusterFile(TStream& stream, TObject* root, std::int32_t kind, std::int32_t contentType,
                    TProgressEvent onProgress, bool useIDMap, bool replayBackwards, std::int32_t* userValue,
                    std::vector<std::string>* unreadGroups) {
    if (unreadGroups) unreadGroups->clear();
    TClusterPart part;
    const int read =
        ReadClusterPart(stream, kind, contentType, part, onProgress, !replayBackwards, userValue);
    if (read != clrOK) return read;
    return LoadClusterPart(stream, part, root, onProgress, useIDMap, replayBackwards, unreadGroups);
}

} // namespace foundation
