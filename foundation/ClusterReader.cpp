// TClusterReader: a part's body walked back, each record handed to the object it belongs to.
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
    skipFrom_ = headOffset_;
}

void TClusterReader::EndOfHead() {
    // Called with each head read while a top-level group is being read.
    constexpr std::int64_t releaseStep = std::int64_t{1} << 20;
    const bool ended = depth_ <= 0;
    if (ended) groups_->push_back({groupStart_, headOffset_});
    // What lies before this head is not looked at again.
    if (releasing_ && (ended || headOffset_ - releasedTo_ >= releaseStep))
        releasedTo_ = static_cast<std::int64_t>(releasing_->ReleasePages(
            static_cast<std::size_t>(releasedTo_), static_cast<std::size_t>(headOffset_)));
    if (ended) groupStart_ = -1;
}

void TClusterReader::ReadNext(TClusterReadContext& context) {
    if (skipping_ && memory_ && skipDepth_ == 0 && groups_) {
        // A top-level group an earlier read of the body read whole: passed over at once.
        for (const auto& [start, end] : *groups_)
            if (start == skipFrom_ && end > nextOffset_ && end <= size_) {
                Seek(end);
                break;
            }
    }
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
    if (groupStart_ >= 0) EndOfHead();
    if (skipping_) {
        if (depth_ > skipDepth_) return;
        skipping_ = false;
    }
    Dispatch(context);
}

void TClusterReader::ReadAll(TClusterReadContext& context) {
    while (!aborted_ && !EndOfData())
        ReadNext(context);
    // A top-level group read to the end of the body.
    if (groupStart_ >= 0 && !aborted_) groups_->push_back({groupStart_, size_});
    groupStart_ = -1;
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
            if (depth_ == 0 && groups_ && memory_) {
                groupStart_ = headOffset_;
                releasedTo_ = headOffset_;
            }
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

} // namespace foundation
