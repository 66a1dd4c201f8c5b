#include "foundation/ChangeMonitor.h"

#include "foundation/Clusters.h"
#include "foundation/Exceptions.h"
#include "foundation/FileStreams.h"
#include "foundation/JournalFiles.h"
#include "foundation/LoadFixups.h"
#include "foundation/ObjectTreeWalk.h"
#include "foundation/UIText.h"
#include "foundation/UserMessages.h"
#include "platform/MessageBox.h"
#include "platform/ProgramFolder.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <unistd.h>
#include <vector>

namespace foundation {

namespace {

constexpr std::int64_t CopyChunk = 1 << 16;

// Copies count bytes from source (at its position) to target (at its position).
void CopyBytes(TStream& source, TStream& target, std::int64_t count) {
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min(count, CopyChunk)));
    while (count > 0) {
        std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(count, buffer.size()));
        source.ReadBuffer(buffer.data(), n);
        target.WriteBuffer(buffer.data(), n);
        count -= static_cast<std::int64_t>(n);
    }
}

void WritePartStart(TStream& stream, const TClusterHeader& header) {
    std::uint8_t bytes[ClusterHeaderSize];
    header.Encode(bytes);
    stream.WriteBuffer(ClusterMagic, sizeof ClusterMagic);
    stream.WriteBuffer(bytes, sizeof bytes);
}

// A read-only window [offset, offset + size) of the step file: one stored part of a step.
class TStreamWindow : public TStream {
public:
    TStreamWindow(TFileStream& base, std::int64_t offset, std::int64_t size)
        : base_(base), offset_(offset), size_(size) {}

    std::size_t Read(void* buffer, std::size_t count) override {
        std::int64_t left = size_ - position_;
        if (left <= 0) return 0;
        std::size_t n =
            static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(count)));
        std::size_t got = base_.ReadAt(offset_ + position_, buffer, n);
        position_ += static_cast<std::int64_t>(got);
        return got;
    }
    std::size_t Write(const void*, std::size_t) override {
        throw EWriteError("a stored journal step is read-only");
    }
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override {
        std::int64_t base = origin == TSeekOrigin::Beginning ? 0
                            : origin == TSeekOrigin::Current ? position_
                                                             : size_;
        if (base + offset < 0) throw EStreamError("seek before the start of a journal step");
        position_ = base + offset;
        return position_;
    }
    std::int64_t Size() override { return size_; }
    void SetSize(std::int64_t) override { throw EWriteError("a stored journal step is read-only"); }

private:
    TFileStream& base_;
    std::int64_t offset_;
    std::int64_t size_;
    std::int64_t position_ = 0;
};

// Sets a flag for the lifetime of the guard and clears it again, also on an exception.
class TFlagGuard {
public:
    explicit TFlagGuard(bool& flag) : flag_(flag) { flag_ = true; }
    ~TFlagGuard() { flag_ = false; }
    TFlagGuard(const TFlagGuard&) = delete;
    TFlagGuard& operator=(const TFlagGuard&) = delete;

private:
    bool& flag_;
};

std::string FileNamePart(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

std::string FolderPart(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The IDs of the objects below obj (through included objects and list items) that were made in
// the current step. With belowOlderOnly, only those below an older object below obj: when obj was
// made in the step itself, the rest go with it when the undo frees it, while an older object comes
// back out of it and brings what was made inside it along.
std::vector<std::uint32_t> CreatedBelow(TObject* obj, bool belowOlderOnly) {
    std::vector<std::uint32_t> ids;
    // Each object still to visit, and whether an older object lies between obj and it.
    std::vector<std::pair<TObject*, bool>> pending;
    auto children = [&pending](TObject* o, bool belowOlder) {
        if (TBaseList* list = o->AsBaseList())
            for (int i = list->Count - 1; i >= 0; --i)
                pending.emplace_back(list->Items[i], belowOlder);
        auto* included = Supports<IIncludedObjects>(o);
        if (TBaseList* inc = included ? included->GetIncluded() : nullptr; inc && inc != o)
            for (int i = inc->Count - 1; i >= 0; --i)
                pending.emplace_back(inc->ObjectAt(i), belowOlder);
    };
    children(obj, !belowOlderOnly);
    while (!pending.empty()) {
        auto [o, belowOlder] = pending.back();
        pending.pop_back();
        TBaseObject* base = o ? o->AsBaseObject() : nullptr;
        if (!base || base->Owner == nullptr) continue;
        // Below an object made in the step there can be older objects that moved into it, and
        // further objects made in the step below those: every one is named.
        const bool created = (base->Flags & cfCreated) != 0;
        if (belowOlder && base->Tracked && base->ID != 0 && created) ids.push_back(base->ID);
        children(o, belowOlder || (base->Tracked && !created));
    }
    return ids;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TSpillStream

std::size_t TSpillStream::Read(void* buffer, std::size_t count) {
    if (!file_) return memory_.Read(buffer, count);
    // A file kept from an earlier step may hold older bytes after this stream's end.
    const std::int64_t left = fileEnd_ - file_->Position();
    if (left <= 0) return 0;
    return file_->Read(buffer, static_cast<std::size_t>(std::min<std::int64_t>(left, count)));
}

std::size_t TSpillStream::Write(const void* buffer, std::size_t count) {
    if (!file_ && memory_.Position() + static_cast<std::int64_t>(count) > SpillSize) Spill();
    if (!file_) return memory_.Write(buffer, count);
    // A write past the end leaves zeros between, not older bytes of a kept file.
    if (file_->Position() > fileEnd_) file_->Truncate(fileEnd_);
    const std::size_t written = file_->Write(buffer, count);
    fileEnd_ = std::max(fileEnd_, file_->Position());
    return written;
}

std::int64_t TSpillStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    if (!file_) return memory_.Seek(offset, origin);
    if (origin == TSeekOrigin::End) return file_->Seek(fileEnd_ + offset, TSeekOrigin::Beginning);
    return file_->Seek(offset, origin);
}

std::int64_t TSpillStream::Size() {
    return file_ ? fileEnd_ : memory_.Size();
}

void TSpillStream::SetSize(std::int64_t size) {
    if (file_ && size == 0) {
        // Emptied for the next step: back to memory. The file is kept for the next spill, which
        // writes over it: its pages are reused rather than freed and made again (a large step,
        // an opened project's base step, is written into a file this size again and again).
        spare_ = std::move(file_);
        fileEnd_ = 0;
        memory_.SetSize(0);
        memory_.SetPosition(0);
        return;
    }
    if (!file_ && size > SpillSize) Spill();
    if (!file_) {
        memory_.SetSize(size);
        return;
    }
    // Growing, the new bytes read as zeros: older bytes after the end are cut first.
    if (size > fileEnd_) file_->SetSize(fileEnd_);
    if (size != fileEnd_) file_->SetSize(size);
    fileEnd_ = size;
    if (file_->Position() > size) file_->SetPosition(size);
}

void TSpillStream::Spill() {
    std::unique_ptr<TTempFileStream> file = spare_ ? std::move(spare_) : std::make_unique<TTempFileStream>();
    file->SetPosition(0);
    file->WriteBuffer(memory_.Memory(), memory_.Bytes().size());
    file->SetPosition(memory_.Position());
    fileEnd_ = static_cast<std::int64_t>(memory_.Bytes().size());
    file_ = std::move(file);
    memory_.Clear();
}

// ---------------------------------------------------------------------------------------------
// TProjectStateItem

TChangeMonitor* TProjectStateItem::Monitor() const {
    return dynamic_cast<TChangeMonitor*>(Owner);
}

namespace {
std::unique_ptr<TSpillStream> NewTempStream(TChangeMonitor* monitor) {
    return monitor ? monitor->AcquireTempStream() : std::make_unique<TSpillStream>();
}
void ReturnTempStream(TChangeMonitor* monitor, std::unique_ptr<TSpillStream>& stream) {
    if (!stream) return;
    if (monitor)
        monitor->ReleaseTempStream(std::move(stream));
    else
        stream.reset();
}
std::unique_ptr<TClusterWriter> NewWriter(TChangeMonitor* monitor, TStream& stream) {
    return monitor ? monitor->AcquireWriter(stream)
                   : std::make_unique<TClusterWriter>(stream, ClusterSize, JournalWriterCapacity);
}
void ReturnWriter(TChangeMonitor* monitor, std::unique_ptr<TClusterWriter>& writer) {
    if (!writer) return;
    if (monitor)
        monitor->ReleaseWriter(std::move(writer));
    else
        writer.reset();
}
} // namespace

void TProjectStateItem::OpenRecording() {
    Header.Version = ClusterFileVersion;
    Header.Kind = ckProgramData;
    Header.Compression = ccStored;
    Header.ContentType = ctUndoStep;
    TChangeMonitor* monitor = Monitor();
    Stream = NewTempStream(monitor);
    WritePartStart(*Stream, Header);
    Writer = NewWriter(monitor, *Stream);
    Context.Writer = Writer.get();
    if (monitor) Context.Updater = monitor->Updater;
}

TClusterWriter& TProjectStateItem::IncludePathWriter() {
    if (!IncludeWriter) {
        IncludeStream = NewTempStream(Monitor());
        IncludeWriter = NewWriter(Monitor(), *IncludeStream);
    }
    return *IncludeWriter;
}

TClusterWriter& TProjectStateItem::DeletionWriter() {
    if (!DeleteWriter) {
        DeleteStream = NewTempStream(Monitor());
        DeleteWriter = NewWriter(Monitor(), *DeleteStream);
    }
    return *DeleteWriter;
}

void TProjectStateItem::Destroy() {
    FreeWriters();
    ReleaseStreams();
    TSimpleObject::Destroy();
}

void TProjectStateItem::ReleaseStreams() {
    ReturnTempStream(Monitor(), Stream);
    ReturnTempStream(Monitor(), IncludeStream);
    ReturnTempStream(Monitor(), DeleteStream);
}

void TProjectStateItem::FreeWriters() {
    Context.Writer = nullptr;
    if (!Writer && !IncludeWriter && !DeleteWriter) return;
    TChangeMonitor* monitor = Monitor();
    ReturnWriter(monitor, Writer);
    ReturnWriter(monitor, IncludeWriter);
    ReturnWriter(monitor, DeleteWriter);
}

void TProjectStateItem::Close() {
    if (!Stream) return;
    if (Writer) Writer->Flush();
    if (IncludeWriter) IncludeWriter->Flush();
    if (DeleteWriter) DeleteWriter->Flush();
    std::int64_t includeSize = IncludeStream ? IncludeStream->Size() : 0;
    std::int64_t deleteSize = DeleteStream ? DeleteStream->Size() : 0;
    std::int64_t body = Stream->Size() + includeSize + deleteSize - ClusterPartStartSize;
    if (body > 0x7fffffff) throw Exception("an undo step is too large");
    Header.BodySize = static_cast<std::int32_t>(body);
    Header.NextObjectID = CurrentObjectID();
    FreeWriters();
    if (includeSize == 0) {
        std::uint8_t bytes[ClusterHeaderSize];
        Header.Encode(bytes);
        Stream->SetPosition(sizeof ClusterMagic);
        Stream->WriteBuffer(bytes, sizeof bytes);
    } else {
        std::unique_ptr<TSpillStream> merged = NewTempStream(Monitor());
        WritePartStart(*merged, Header);
        IncludeStream->SetPosition(0);
        CopyBytes(*IncludeStream, *merged, includeSize);
        Stream->SetPosition(ClusterPartStartSize);
        CopyBytes(*Stream, *merged, Stream->Size() - ClusterPartStartSize);
        ReturnTempStream(Monitor(), Stream);
        Stream = std::move(merged);
    }
    if (deleteSize > 0) {
        Stream->SetPosition(Stream->Size());
        DeleteStream->SetPosition(0);
        CopyBytes(*DeleteStream, *Stream, deleteSize);
    }
    ReturnTempStream(Monitor(), IncludeStream);
    ReturnTempStream(Monitor(), DeleteStream);
}

std::int64_t TProjectStateItem::Size() const {
    return Stream ? Stream->Size() : StoredSize;
}

// ---------------------------------------------------------------------------------------------
// TPreviousProjectStateItem

void TPreviousProjectStateItem::Create(TObject* owner) {
    TProjectStateItem::Create(owner);
    Context.KeepFlags = true;
    MovedObjects = TBaseObject::New<TObjectsList>(this);
    ChangedLists = TBaseObject::New<TObjectsList>(this);
}

void TPreviousProjectStateItem::Destroy() {
    ForgetMovedObjects();
    ForgetChangedLists();
    ForgetDeletionOwners();
    FreeAndNil(MovedObjects);
    FreeAndNil(ChangedLists);
    TProjectStateItem::Destroy();
}

void TPreviousProjectStateItem::AddChangedList(TBaseList* list) {
    if (!ChangedLists || ChangedLists->IndexOf(list) >= 0) return;
    ChangedLists->Add(list);
    list->AddNotification(MakeNotifyEvent<&TPreviousProjectStateItem::ChangedListDestroyed>(this));
}

void TPreviousProjectStateItem::ChangedListDestroyed(TBaseObject* obj) {
    if (ChangedLists) ChangedLists->Extract(obj);
}

void TPreviousProjectStateItem::ForgetChangedLists() {
    if (!ChangedLists) return;
    while (ChangedLists->Count > 0) {
        auto* obj = static_cast<TBaseObject*>(ChangedLists->Last());
        ChangedLists->ExtractAt(ChangedLists->Count - 1);
        obj->RemoveNotification(MakeNotifyEvent<&TPreviousProjectStateItem::ChangedListDestroyed>(this));
    }
}

void TPreviousProjectStateItem::WriteCreatedItemDeletions(TChangeMonitor* monitor) {
    for (int i = 0; i < ChangedLists->Count; ++i) {
        auto* list = static_cast<TBaseList*>(ChangedLists->Items[i]);
        if (list->Flags & cfDestroyed) continue;
        bool pathWritten = false;
        for (int j = 0; j < list->Count; ++j) {
            TBaseObject* item = list->Items[j] ? list->Items[j]->AsBaseObject() : nullptr;
            if (!item || item->Owner != list || !item->Tracked || item->ID == 0) continue;
            if ((item->Flags & (cfCreated | cfDestroyed)) != cfCreated) continue;
            if (!pathWritten && !Writer->WriteOwnerPath(list, monitor->Root, tagOwnerPath, true)) break;
            pathWritten = true;
            Writer->WriteCardinal(tagDeleteObjectLater, item->ID);
        }
    }
}

void TPreviousProjectStateItem::AddDeletion(TBaseObject* obj, TObject* root) {
    std::vector<std::uint32_t> path;
    if (!TClusterWriter::OwnerPathIDs(obj, root, false, path)) return;
    const std::size_t index = Deletions.size();
    Deletions.push_back({obj->ID, DeletionPaths.size(), path.size(), false});
    DeletionPaths.insert(DeletionPaths.end(), path.begin(), path.end());
    TBaseObject* owner = obj->BaseOwner();
    if (!owner) return;
    auto [entry, added] = DeletionOwners.try_emplace(owner);
    entry->second.push_back(index);
    if (added)
        owner->AddNotification(MakeNotifyEvent<&TPreviousProjectStateItem::DeletionOwnerDestroyed>(this));
}

void TPreviousProjectStateItem::DeletionOwnerDestroyed(TBaseObject* obj) {
    auto entry = DeletionOwners.find(obj);
    if (entry == DeletionOwners.end()) return;
    for (std::size_t index : entry->second)
        Deletions[index].OwnerDied = true;
    DeletionOwners.erase(entry);
}

void TPreviousProjectStateItem::ForgetDeletionOwners() {
    for (auto& [owner, indexes] : DeletionOwners)
        owner->RemoveNotification(MakeNotifyEvent<&TPreviousProjectStateItem::DeletionOwnerDestroyed>(this));
    DeletionOwners.clear();
}

void TPreviousProjectStateItem::WriteDeletions(TProjectStateItem& after, TObject* root) {
    ForgetDeletionOwners();
    for (const TDeletion& deletion : Deletions) {
        if (deletion.OwnerDied) continue;
        TClusterWriter& writer = after.DeletionWriter();
        writer.WriteBuffer(tagOwnerPath, DeletionPaths.data() + deletion.PathStart, deletion.PathLength * 4);
        writer.WriteCardinal(tagDeleteObject, deletion.ID);
    }
    Deletions.clear();
    DeletionPaths.clear();
    // A moved object that died in the step is deleted by the redo where it was before, unless that
    // place died in the step too (its own deletion covers the object then).
    for (auto& [id, path] : DiedAfterMove) {
        TObject* place = root;
        if (!path.empty()) {
            IObjectID* ids = Supports<IObjectID>(root);
            place = ids ? ids->FindByID(path.back()) : nullptr;
        }
        if (!place) continue;
        TClusterWriter& writer = after.DeletionWriter();
        writer.WriteBuffer(tagOwnerPath, path.data(), path.size() * 4);
        writer.WriteCardinal(tagDeleteObject, id);
    }
    DiedAfterMove.clear();
}

void TPreviousProjectStateItem::AddMoved(TBaseObject* obj) {
    if (!MovedObjects || MovedObjects->IndexOf(obj) >= 0) return;
    MovedObjects->Add(obj);
    // An object can die in the step without its own record (with its owner): forget it then.
    obj->AddNotification(MakeNotifyEvent<&TPreviousProjectStateItem::MovedObjectDestroyed>(this));
}

void TPreviousProjectStateItem::MovedObjectDestroyed(TBaseObject* obj) {
    if (MovedObjects) MovedObjects->Extract(obj);
    auto from = MovedFrom.find(obj);
    if (from == MovedFrom.end()) return;
    std::vector<std::uint32_t> path = std::move(from->second);
    MovedFrom.erase(from);
    // Made in the step: the redo never makes it. Otherwise the redo finds it where it was before
    // the step, as its after-image is gone with it: its deletion there is written when the step
    // closes (the tree may be half torn down now).
    if (!(obj->Flags & cfCreated)) DiedAfterMove.emplace_back(obj->ID, std::move(path));
}

void TPreviousProjectStateItem::ForgetMovedObjects() {
    MovedFrom.clear();
    if (!MovedObjects) return;
    while (MovedObjects->Count > 0) {
        auto* obj = static_cast<TBaseObject*>(MovedObjects->Last());
        MovedObjects->ExtractAt(MovedObjects->Count - 1);
        obj->RemoveNotification(MakeNotifyEvent<&TPreviousProjectStateItem::MovedObjectDestroyed>(this));
    }
}

void TPreviousProjectStateItem::Close() {
    TChangeMonitor* monitor = Monitor();
    // Replayed backwards, these come first: the objects made in the step are freed once the load
    // is complete, after the objects that moved into them in the step went back.
    if (Writer && ChangedLists && monitor) WriteCreatedItemDeletions(monitor);
    ForgetChangedLists();
    if (Writer && MovedObjects && monitor)
        for (int i = 0; i < MovedObjects->Count; ++i)
            Writer->WriteOwnerPath(MovedObjects->Items[i], monitor->Root, tagIncludePath, true);
    ForgetMovedObjects();
    TProjectStateItem::Close();
}

// ---------------------------------------------------------------------------------------------
// TProjectState

void TProjectState::MakeItems(TChangeMonitor* monitor, bool recording) {
    Previous = TBaseObject::New<TPreviousProjectStateItem>(monitor);
    Next = TBaseObject::New<TProjectStateItem>(monitor);
    if (recording) {
        Previous->OpenRecording();
        Next->OpenRecording();
    }
}

void TProjectState::Destroy() {
    FreeAndNil(Previous);
    FreeAndNil(Next);
    TSimpleObject::Destroy();
}

// ---------------------------------------------------------------------------------------------
// TChangeMonitor

void TChangeMonitor::InitTracking(TObject* owner) {
    TBaseOwnList::InitTracking(owner);
    Tracked = false;
}

void TChangeMonitor::Create(TObject* owner) {
    TBaseOwnList::Create(owner);
    Updater = new TUpdater(nullptr);
}

void TChangeMonitor::Destroy() {
    if (CurrentJournal() == this) SetCurrentJournal(nullptr);
    DiscardRecording();
    destroying_ = true;
    spareWriters_.clear();
    spareStreams_.clear();
    delete Updater;
    Updater = nullptr;
    if (JournalFile) {
        // A normal end: the journal file goes. Its name goes first, while the file is still open
        // and locked: closed but still there, another instance starting up could take it for the
        // journal of a crash. A file kept goes to the disk whole (the system may be going down).
        try {
            JournalFile->SetSize(JournalSize());
        } catch (const std::exception&) {}
        if (KeepFileAtEnd)
            ::fsync(JournalFile->Handle());
        else
            ::unlink(JournalFile->FileName.c_str());
        JournalFile.reset();
    }
    spool_.reset();
    TBaseOwnList::Destroy();
}

// --- recording

TProjectState* TChangeMonitor::CurrentState() {
    if (!Recording) {
        auto* state = TBaseObject::New<TProjectState>(this);
        try {
            state->MakeItems(this, true);
        } catch (...) {
            FreeObject(state);
            throw;
        }
        Recording = state;
    }
    return Recording;
}

void TChangeMonitor::DiscardRecording() {
    FreeAndNil(Recording);
}

void TChangeMonitor::DiscardStep() {
    DiscardRecording();
    ClearStepFlags();
}

void TChangeMonitor::RecordChanged(TBaseObject* obj) {
    auto* io = Supports<IClusteredIO>(obj);
    if (!io) return;
    try {
        TPreviousProjectStateItem* before = CurrentState()->Previous;
        if (!before->Writer->WriteOwnerPath(obj, Root, tagOwnerPath, true)) return;
        if (TBaseList* list = obj->AsBaseList()) before->AddChangedList(list);
        TFlagGuard replaying(Replaying);
        io->Write(before->Context);
    } catch (...) {
        // The change goes on without its record.
    }
}

void TChangeMonitor::RecordChangedByInterface(TObject* obj) {
    auto* io = Supports<IClusteredIO>(obj);
    if (!io) return;
    try {
        TPreviousProjectStateItem* before = CurrentState()->Previous;
        if (before->Writer->WriteOwnerPath(obj, Root, tagOwnerPath, true)) io->Write(before->Context);
    } catch (...) {}
}

void TChangeMonitor::RecordAdded(TBaseObject* obj) {
    try {
        TPreviousProjectStateItem* before = CurrentState()->Previous;
        if (before->Writer->WriteOwnerPath(obj, Root, tagOwnerPath, false))
            before->Writer->WriteCardinal(tagDeleteObject, obj->ID);
    } catch (...) {
        // The hooks never raise (see JournalHooks.h); the step then lacks this record.
    }
}

void TChangeMonitor::RecordDeleted(TBaseObject* obj) {
    bool createdInStep = (obj->Flags & cfCreated) != 0;
    try {
        TProjectState* state = CurrentState();
        TPreviousProjectStateItem* before = state->Previous;
        if (before->Writer->WriteOwnerPath(obj, Root, tagOwnerPath, false)) {
            TFlagGuard replaying(Replaying);
            before->Context.WriteAll = true;
            try {
                before->Writer->WriteCardinal(tagObjectID, obj->ID);
                before->Writer->WriteObject(before->Context, obj, tagRestoreObject, obj->ClassName(), "");
                // Made in this step: the undo makes it again (objects that moved into it in the
                // step come back out of it) and frees it once the load is complete.
                if (createdInStep) before->Writer->WriteCardinal(tagDeleteObjectLater, obj->ID);
                for (std::uint32_t id : CreatedBelow(obj, createdInStep))
                    before->Writer->WriteCardinal(tagDeleteObjectLater, id);
            } catch (...) {
                before->Context.WriteAll = false;
                throw;
            }
            before->Context.WriteAll = false;
        }
    } catch (...) {}
    if (createdInStep) return;
    try {
        // Behind the changed tree (see DeletionWriter), when the step closes.
        CurrentState()->Previous->AddDeletion(obj, Root);
    } catch (...) {}
}

void TChangeMonitor::RecordMoved(TBaseObject* obj) {
    try {
        TProjectState* state = CurrentState();
        state->Previous->AddMoved(obj);
        std::vector<std::uint32_t> from;
        if (TClusterWriter::OwnerPathIDs(obj, Root, false, from))
            state->Previous->MovedFrom[obj] = std::move(from);
        state->Next->IncludePathWriter().WriteOwnerPath(obj, Root, tagIncludePath, true);
    } catch (...) {}
}

// --- steps

void TChangeMonitor::CloseCurrentState() {
    PrefetchNotedLists();
    TProjectState* state = CurrentState();
    state->Previous->Close();
    TProjectStateItem* after = state->Next;
    state->Previous->WriteDeletions(*after, Root);
    after->Writer->WriteOwnerPath(Root, Root, tagOwnerPath, false);
    Supports<IClusteredIO>(Root)->Write(after->Context);
    after->Close();
    state->Size = state->Previous->Size() + after->Size();
}

std::unique_ptr<TSpillStream> TChangeMonitor::AcquireTempStream() {
    if (spareStreams_.empty()) return std::make_unique<TSpillStream>();
    std::unique_ptr<TSpillStream> stream = std::move(spareStreams_.back());
    spareStreams_.pop_back();
    return stream;
}

void TChangeMonitor::ReleaseTempStream(std::unique_ptr<TSpillStream> stream) {
    constexpr std::size_t kept = 4;
    if (!stream || destroying_ || spareStreams_.size() >= kept) return;
    try {
        stream->SetSize(0);
        stream->SetPosition(0);
        spareStreams_.push_back(std::move(stream));
    } catch (const std::exception&) {}
}

std::unique_ptr<TClusterWriter> TChangeMonitor::AcquireWriter(TStream& stream) {
    if (spareWriters_.empty())
        return std::make_unique<TClusterWriter>(stream, ClusterSize, JournalWriterCapacity);
    std::unique_ptr<TClusterWriter> writer = std::move(spareWriters_.back());
    spareWriters_.pop_back();
    writer->Restart(stream);
    return writer;
}

void TChangeMonitor::ReleaseWriter(std::unique_ptr<TClusterWriter> writer) {
    constexpr std::size_t kept = 4;
    // A writer that grew for a large step (a surface filled with rows) is not kept with its buffer.
    constexpr std::size_t keptBytes = std::size_t{1} << 20;
    if (!writer || destroying_ || spareWriters_.size() >= kept || writer->BufferBytes() > keptBytes) return;
    // A step that is closed flushed its writers; one that is discarded drops what they hold.
    writer->DropBuffered();
    spareWriters_.push_back(std::move(writer));
}

TFileStream& TChangeMonitor::StepStore() {
    if (JournalFile) return *JournalFile;
    if (!spool_) {
        spool_ = std::make_unique<TTempFileStream>();
        storeSize_ = 0;
    }
    return *spool_;
}

void TChangeMonitor::WriteStepToStore(TProjectState* step, std::int64_t offset) {
    TFileStream& store = StepStore();
    TProjectStateItem* items[2] = {step->Previous, step->Next};
    TMemoryStream* memory[2] = {items[0]->Stream->InMemory(), items[1]->Stream->InMemory()};
    std::int64_t sizes[2] = {items[0]->Size(), items[1]->Size()};
    // Over older bytes (steps dropped, the journal cleared for a new base step) the step is written
    // in place, the file's pages reused: its magic goes last, so that until the step is whole the
    // file reads as ending before it (a step that does not start with the magic ends the reading),
    // never as a step half new and half old.
    const bool overOlder = storeSize_ > offset;
    std::uint8_t magic[sizeof ClusterMagic] = {};
    if (memory[0] && memory[1]) {
        // The common case: both images in memory, written in one positioned call.
        // The buffer is kept for the next step (no allocation per commit).
        std::vector<std::uint8_t>& both = stepBuffer_;
        both.clear();
        for (TMemoryStream* m : memory)
            both.insert(both.end(), m->Bytes().begin(), m->Bytes().end());
        if (overOlder && both.size() >= sizeof magic) {
            std::memcpy(magic, both.data(), sizeof magic);
            std::memset(both.data(), 0, sizeof magic);
        }
        store.WriteBufferAt(offset, both.data(), both.size());
        if (both.capacity() > (1u << 20)) std::vector<std::uint8_t>().swap(both);
    } else {
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(CopyChunk));
        std::int64_t at = offset;
        for (int i = 0; i < 2; ++i) {
            items[i]->Stream->SetPosition(0);
            for (std::int64_t left = sizes[i]; left > 0;) {
                std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(left, CopyChunk));
                items[i]->Stream->ReadBuffer(buffer.data(), n);
                if (overOlder && at == offset && n >= sizeof magic) {
                    std::memcpy(magic, buffer.data(), sizeof magic);
                    std::memset(buffer.data(), 0, sizeof magic);
                }
                store.WriteBufferAt(at, buffer.data(), n);
                at += static_cast<std::int64_t>(n);
                left -= static_cast<std::int64_t>(n);
            }
        }
    }
    if (overOlder) store.WriteBufferAt(offset, magic, sizeof magic);
    for (int i = 0; i < 2; ++i) {
        items[i]->Offset = offset;
        items[i]->StoredSize = sizes[i];
        offset += sizes[i];
    }
    storeSize_ = std::max(storeSize_, offset);
}

void TChangeMonitor::CutStore() {
    if (!JournalFile && !spool_) return;
    // Only when the file holds more than the steps (redo steps dropped, a failed write): a cut
    // that changes nothing is a system call saved.
    if (storeSize_ >= 0 && storeSize_ == JournalSize()) return;
    StepStore().Truncate(JournalSize());
    storeSize_ = JournalSize();
}

void TChangeMonitor::RecountSize() {
    journalSize_ = 0;
    for (int i = 0; i < Count; ++i)
        journalSize_ += StepAt(i)->Size;
}

void TChangeMonitor::DeleteStepsAfter(int index) {
    while (Count > index + 1) {
        journalSize_ -= StepAt(Count - 1)->Size;
        DeleteLast();
    }
}

void TChangeMonitor::CommitStep(std::uint8_t code) {
    if (LockCount > 0) {
        DeferredCode = code;
        return;
    }
    if (!Supports<IClusteredIO>(Root)) return;
    if (!ProjectHasChanges(cfStepMask)) return;
    try {
        CloseCurrentState();
    } catch (...) {
        // A half-closed step cannot be kept: it is dropped and the error goes on to the caller.
        DiscardRecording();
        throw;
    }
    TProjectState* step = Recording;
    // Steps after the current one are redo steps; a new step replaces them (all of them when no
    // step is applied).
    DeleteStepsAfter(CurrentIndex);
    std::int64_t offset = JournalSize();
    try {
        // What the file holds after the kept steps (dropped redo steps, a cleared journal) is
        // written over in place (see WriteStepToStore) and cut after the new step; a length not
        // known (a failed write) is cut first.
        if (storeSize_ < 0) CutStore();
        WriteStepToStore(step, offset);
    } catch (...) {
        DiscardRecording();
        storeSize_ = -1; // whatever the failed write left is cut
        try {
            CutStore();
        } catch (...) {}
        throw;
    }
    step->Previous->ReleaseStreams();
    step->Next->ReleaseStreams();
    Recording = nullptr;
    Add(step);
    journalSize_ += step->Size;
    CurrentIndex = Count - 1;
    CutStore();
    if (OnStepsChanged) OnStepsChanged();
}

void TChangeMonitor::BeginUpdate() {
    if (LockCount++ == 0) DeferredCode = 0;
}

void TChangeMonitor::EndUpdate() {
    if (LockCount <= 0) return;
    if (--LockCount == 0 && DeferredCode != 0) {
        std::uint8_t code = DeferredCode;
        DeferredCode = 0;
        CommitStep(code);
    }
}

int TChangeMonitor::ReplayItem(TProjectStateItem* item, bool backwards) {
    TStreamWindow window(StepStore(), item->Offset, item->StoredSize);
    TFlagGuard replaying(Replaying);
    return LoadClusterFile(window, Root, ckProgramData, ctUndoStep, nullptr, false, backwards);
}

bool TChangeMonitor::Undo() {
    if (CurrentIndex <= 0 || Replaying) return false;
    if (Recording && CurrentIndex == Count - 1 && ProjectHasChanges(cfStepMask)) {
        int before = CurrentIndex;
        CommitStep(0);
        CurrentIndex = before;
    }
    ReplayItem(StepAt(CurrentIndex)->Previous, true);
    ClearStepFlags();
    --CurrentIndex;
    DiscardRecording();
    if (OnStepsChanged) OnStepsChanged();
    return true;
}

bool TChangeMonitor::Redo() {
    if (CurrentIndex >= Count - 1 || Replaying) return false;
    ++CurrentIndex;
    ReplayItem(StepAt(CurrentIndex)->Next, false);
    ClearStepFlags();
    DiscardRecording();
    if (OnStepsChanged) OnStepsChanged();
    return true;
}

bool TChangeMonitor::ProjectHasChanges(std::uint32_t mask) {
    auto* flags = Supports<IChangeFlags>(Root);
    return !flags || (flags->GetFlags() & mask) != 0;
}

void TChangeMonitor::ResetChangeFlags(std::uint32_t mask) {
    ForEachInTree<true>(Root, [mask](TObject* obj) {
        if (auto* flags = Supports<IChangeFlags>(obj)) flags->MaskFlags(mask);
    });
}

void TChangeMonitor::ClearStepFlags() {
    std::vector<TObject*> pending{Root};
    while (!pending.empty()) {
        TObject* obj = pending.back();
        pending.pop_back();
        if (!obj) continue;
        try {
            std::uint32_t flags = ~0u; // an object without flags of its own: look below it
            TBaseObject* base = obj->AsBaseObject();
            if (base) {
                flags = base->Flags;
            } else if (IChangeFlags* changeFlags = Supports<IChangeFlags>(obj)) {
                flags = changeFlags->GetFlags();
                changeFlags->MaskFlags(cfMarks);
            }
            if (base) {
                if (!(flags & ~cfMarks)) continue;
                base->MaskFlags(cfMarks);
            }
            // Nothing below an object without flag 2 holds a flag of the step.
            if (!(flags & cfChildChanged)) continue;
            if (TBaseList* list = obj->AsBaseList())
                for (int i = list->Count - 1; i >= 0; --i)
                    pending.push_back(list->Items[i]);
            TBaseList* inc = nullptr;
            if (base)
                inc = base->GetIncluded();
            else if (auto* included = Supports<IIncludedObjects>(obj))
                inc = included->GetIncluded();
            if (inc && inc != obj)
                for (int i = inc->Count - 1; i >= 0; --i)
                    pending.push_back(inc->ObjectAt(i));
        } catch (...) {}
    }
}

std::int64_t TChangeMonitor::JournalSize() const {
    return journalSize_;
}

void TChangeMonitor::ClearSteps() {
    DiscardRecording();
    TBaseList::Clear();
    journalSize_ = 0;
    CurrentIndex = -1;
    CutStore();
}

void TChangeMonitor::ClearStepsForNewBase() {
    DiscardRecording();
    TBaseList::Clear();
    journalSize_ = 0;
    CurrentIndex = -1;
    if (!JournalFile && !spool_) return;
    if (storeSize_ < 0) {
        CutStore();
        return;
    }
    // The file reads as empty from now on: its first step no longer starts with the magic.
    if (storeSize_ >= static_cast<std::int64_t>(sizeof ClusterMagic)) {
        const std::uint8_t none[sizeof ClusterMagic] = {};
        try {
            StepStore().WriteBufferAt(0, none, sizeof none);
        } catch (...) {
            storeSize_ = -1;
            CutStore();
        }
    }
}

// --- journal file and recovery

void TChangeMonitor::SetJournalDir(const std::string& dir) {
    std::string folder = dir;
    if (folder.empty() || folder.back() != '/') folder += '/';
    if (folder == JournalDir) return;
    JournalDir = folder;
    std::error_code ec;
    std::filesystem::create_directories(JournalDir, ec);
    if (RecoverFromJournal()) return;
    auto file = TJournalFileStream::CreateNew(JournalDir);
    std::int64_t size = JournalSize();
    if (size > 0) {
        TStream& old = StepStore();
        old.SetPosition(0);
        CopyBytes(old, *file, size);
    }
    // The steps moved to the new file: a file in an earlier folder would look like a crash later.
    // It is unlinked while still open and locked, so no other instance sees it unlocked.
    if (JournalFile) ::unlink(JournalFile->FileName.c_str());
    JournalFile = std::move(file);
    spool_.reset();
    storeSize_ = size;
}

bool TChangeMonitor::RecoverFromJournal() {
    std::unique_ptr<TJournalFileStream> file = OpenNewestFreeJournal(JournalDir);
    if (!file) return false;
    std::string name = FileNamePart(file->FileName);
    if (name.find("start") != std::string::npos) {
        // An earlier recovery from it did not finish.
        ::unlink(file->FileName.c_str());
        return false;
    }
    std::string folder = FolderPart(file->FileName);
    if (!file->RenameTo(folder + "start " + name)) return false;
    if (OnAskRecover && !OnAskRecover()) return false;
    LoadJournalFrom(std::move(file));
    if (JournalFile) JournalFile->RenameTo(folder + name);
    return true;
}

void TChangeMonitor::LoadJournal(const std::string& fileName) {
    std::unique_ptr<TJournalFileStream> file = TJournalFileStream::OpenLocked(fileName);
    if (!file) throw EFOpenError("Cannot open the journal \"" + fileName + "\": it is missing or in use.");
    LoadJournalFrom(std::move(file));
}

void TChangeMonitor::LoadJournalFrom(std::unique_ptr<TJournalFileStream> file) {
    if (JournalFile) {
        try {
            JournalFile->SetSize(JournalSize());
        } catch (const std::exception&) {}
        JournalFile.reset();
    }
    DiscardRecording();
    TBaseList::Clear();
    journalSize_ = 0;
    CurrentIndex = -1;
    spool_.reset();
    JournalFile = std::move(file);

    {
        TFlagGuard replaying(Replaying);
        std::int64_t size = JournalFile->Size();
        std::int64_t offset = 0;
        // Reads one part's start at offset; false at the end, on damage or a cut.
        auto readItem = [&](TProjectStateItem* item) {
            if (size - offset < ClusterPartStartSize) return false;
            std::uint8_t bytes[ClusterPartStartSize];
            JournalFile->SetPosition(offset);
            JournalFile->ReadBuffer(bytes, sizeof bytes);
            if (std::memcmp(bytes, ClusterMagic, sizeof ClusterMagic) != 0) return false; // wrong data
            item->Header = TClusterHeader::Decode(bytes + sizeof ClusterMagic);
            std::int64_t body = item->Header.BodySize;
            if (body < 0 || body > size - offset - ClusterPartStartSize) return false;
            item->Offset = offset;
            item->StoredSize = ClusterPartStartSize + body;
            offset += item->StoredSize;
            return true;
        };
        try {
            while (offset < size) {
                auto* step = TBaseObject::New<TProjectState>(this);
                step->MakeItems(this, false);
                if (!readItem(step->Previous) || !readItem(step->Next)) {
                    FreeObject(step);
                    break;
                }
                step->Size = step->Previous->StoredSize + step->Next->StoredSize;
                Add(step);
            }
        } catch (const std::exception&) {}
    }
    DiscardRecording();
    RecountSize();
    storeSize_ = -1; // a cut or damaged end is cut off at the next commit

    if (auto* target = Supports<IRecoveryTarget>(Root)) {
        CurrentIndex = -1;
        if (Count > 0) {
            RaiseObjectID(StepAt(Count - 1)->Next->Header.NextObjectID);
            target->BeginRecovery();
            Redo();
            target->EndRecovery();
            while (CurrentIndex < Count - 2)
                Redo();
        }
        if (OnRecovered) OnRecovered();
    }
}

// ---------------------------------------------------------------------------------------------
// The recovery question

std::string ProgramJournalDir() {
    std::string dir = platform::ProgramSubFolder("undo").string();
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir;
}

std::string RecoveryQuestionText(int languageIndex) {
    return std::string(UIText(367, languageIndex));
}

bool AskRecoverThroughMessageBox() {
    return ShowControllerMessage(RecoveryQuestionText(LanguageIndex()),
                                 platform::MB_YESNO | platform::MB_ICONQUESTION) == platform::IDYES;
}

} // namespace foundation
