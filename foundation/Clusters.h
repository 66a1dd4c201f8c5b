#pragma once
// The cluster writer and reader, and the saving and loading of one part of a cluster file.
//
// `TClusterWriter` turns the records objects write into 29-byte clusters (foundation/ClusterFormat.h).
// `TClusterReader` walks a body back, creates or finds the objects and hands each record to the
// object it belongs to. `SaveClusterFile` / `LoadClusterFile` write and read one part of a stream
// around them, with optional zlib compression and progress events.
//
// Objects take part through `IClusteredIO` (foundation/ClusteredIO.h). The writer and reader never
// free the objects they meet. UI thread only; writers and readers are not shared.
#include "foundation/BaseLists.h"
#include "foundation/ClusterFormat.h"
#include "foundation/ClusteredIO.h"
#include "foundation/Streams.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace foundation {

static_assert(std::endian::native == std::endian::little,
              "records hold the memory images of little-endian values");

// Writer capacities, in clusters.
inline constexpr int FileWriterCapacity = 1048576;
inline constexpr int JournalWriterCapacity = 102400;
// Clusters the reader reads per buffer fill.
inline constexpr int ReaderCapacity = 16384;

class TClusterWriter {
public:
    // Records go to the stream from its current position (its logical position). The buffer holds
    // up to `capacity` clusters before they are written.
    TClusterWriter(TStream& stream, int clusterSize = ClusterSize, int capacity = FileWriterCapacity);
    // Flushes.
    ~TClusterWriter();
    TClusterWriter(const TClusterWriter&) = delete;
    TClusterWriter& operator=(const TClusterWriter&) = delete;

    // One record: a head cluster with the next record number, the current parent and depth, and as
    // many continuation clusters as the data needs.
    void WriteBuffer(std::uint32_t tag, const void* data, std::size_t length) {
        // The common record (IDs, numbers, roles, short names) of the standard cluster size, while
        // the buffer has room: put together in place, at its full fixed size.
        if (length <= static_cast<std::size_t>(ClusterHeadDataSize) && clusterSize_ == ClusterSize &&
            buffered_ < room_) {
            std::uint8_t* slot = buffer_.data() + static_cast<std::size_t>(buffered_) * ClusterSize;
            ++buffered_;
            position_ += ClusterSize;
            const std::uint32_t fields[5] = {
                tag, static_cast<std::uint32_t>(++lastRecord_), static_cast<std::uint32_t>(parent_),
                static_cast<std::uint32_t>(parents_.size()), static_cast<std::uint32_t>(length)};
            std::uint8_t value[ClusterHeadDataSize] = {};
            CopyShort(value, static_cast<const std::uint8_t*>(data), length);
            slot[0] = ClusterHeadMark;
            std::memcpy(slot + 1, fields, sizeof fields);
            std::memcpy(slot + 1 + ClusterHeadFieldsSize, value, sizeof value);
            ++recordsWritten_;
            return;
        }
        WriteLongBuffer(tag, data, length);
    }

    // Typed records: the little-endian image of the value.
    void WriteByte(std::uint32_t tag, std::uint8_t value) { WriteBuffer(tag, &value, 1); }
    void WriteBoolean(std::uint32_t tag, bool value) { WriteByte(tag, value ? 1 : 0); }
    void WriteInteger(std::uint32_t tag, std::int32_t value) { WriteBuffer(tag, &value, 4); }
    // IDs, role tags and references (the referenced object's ID).
    void WriteCardinal(std::uint32_t tag, std::uint32_t value) { WriteBuffer(tag, &value, 4); }
    void WriteSingle(std::uint32_t tag, float value) { WriteBuffer(tag, &value, 4); }
    void WriteDouble(std::uint32_t tag, double value) { WriteBuffer(tag, &value, 8); }
    // Three singles (12 bytes), three doubles (24), four doubles (32), a 4x4 matrix of doubles
    // row by row (128): any trivially copyable value of that size.
    template <class T>
    void WriteAffineVector(std::uint32_t tag, const T& v) {
        WriteImage<T, 12>(tag, v);
    }
    template <class T>
    void WriteDAffineVector(std::uint32_t tag, const T& v) {
        WriteImage<T, 24>(tag, v);
    }
    template <class T>
    void WriteDVector(std::uint32_t tag, const T& v) {
        WriteImage<T, 32>(tag, v);
    }
    template <class T>
    void WriteDMatrix(std::uint32_t tag, const T& m) {
        WriteImage<T, 128>(tag, m);
    }
    // The characters in Windows-1251 (the text is UTF-8 in memory), no terminator, no length.
    void WriteString(std::uint32_t tag, const std::string& text);
    // The whole content of a memory stream.
    void WriteMemoryStream(std::uint32_t tag, const TMemoryStream& stream);
    // The whole content of a stream from offset 0.
    void WriteStream(std::uint32_t tag, TStream& stream);

    // Opens a child group: tagObjectID when id is not 0, tagObjectName when the name is not empty,
    // tagClassName when the class name is not empty, then tagChild with the role; the tagChild
    // record becomes the parent of the records that follow.
    void BeginObject(std::uint32_t role, const std::string& className, const std::string& objectName,
                     std::uint32_t id);
    void EndObject();

    // Writes a child: nothing for nil; unless WriteAll, nothing for an object without change flags or
    // with flags 0; nothing for an object without IClusteredIO. Otherwise BeginObject (with the
    // object's ID when WriteAll is clear), its Write, EndObject.
    void WriteObject(TClusterWriteContext& context, TObject* obj, std::uint32_t role,
                     const std::string& className, const std::string& objectName) {
        if (!PassesOverUnchangedItem(context, obj)) WriteChild(context, obj, role, &className, &objectName);
    }
    // The same with the object's own class name and no object name.
    void WriteObject(TClusterWriteContext& context, TObject* obj, std::uint32_t role) {
        if (!PassesOverUnchangedItem(context, obj)) WriteChild(context, obj, role, nullptr, nullptr);
    }

    // Writes the items of a list, each as WriteObject with its own class name: what a list's Write
    // does for its items. In an image of changes of a list that knows its changed children, only
    // the items its record names are looked at (the same bytes, without a call per item).
    void WriteItems(TClusterWriteContext& context, TBaseList* list, std::uint32_t role);

    // A path record: the IDs of obj's owners from just below root down to its direct owner (owners
    // without an ID left out), then obj's own ID when includeSelf. Root's own path is an empty
    // record. False, and nothing written, when obj's owner chain does not reach root.
    bool WriteOwnerPath(TObject* obj, TObject* root, std::uint32_t tag, bool includeSelf);
    // The same path as IDs, without writing it.
    static bool OwnerPathIDs(TObject* obj, TObject* root, bool includeSelf, std::vector<std::uint32_t>& ids);

    // Writes the buffered clusters to the stream.
    void Flush();
    // Moves to a logical position (flushing first when it differs).
    void Seek(std::int64_t position);
    // The stream position plus the buffered clusters.
    std::int64_t Position() const { return position_; }
    std::int32_t LastRecordNumber() const { return lastRecord_; }
    std::int64_t RecordsWritten() const { return recordsWritten_; }
    int Depth() const { return static_cast<int>(parents_.size()); }
    TStream& Stream() { return *stream_; }
    // Starts over on another stream (at its position) as a new writer would, keeping the memory
    // it has (a journal keeps its writers for the next step). What is still buffered is dropped.
    void Restart(TStream& stream);
    // Forgets what is buffered without writing it (a kept writer whose stream goes away).
    void DropBuffered() { buffered_ = 0; }
    // The bytes of its buffer (kept across restarts).
    std::size_t BufferBytes() const { return buffer_.size(); }

private:
    // The common case of an image of changes, decided here without a call: the next item of a
    // list that knows its changed children, not named by its record (its unchanged siblings are
    // passed over without being looked at). Everything else is decided by WriteChild.
    static bool PassesOverUnchangedItem(TClusterWriteContext& context, TObject* obj) {
        TBaseList* list = context.ItemFilter;
        if (!list || context.WriteAll || context.ItemsChecking || context.ItemCursor >= list->Count ||
            list->Items[static_cast<std::size_t>(context.ItemCursor)] != obj || list->MayHoldStepFlags(obj))
            return false;
        ++context.ItemCursor;
        return true;
    }
    // WriteBuffer past the common case.
    void WriteLongBuffer(std::uint32_t tag, const void* data, std::size_t length);
    // Copies up to 8 bytes in place (a call of memcpy costs more than the copy).
    static void CopyShort(std::uint8_t* to, const std::uint8_t* from, std::size_t length) {
        if (length >= 4) {
            // Two words that overlap when the length is below 8.
            std::memcpy(to, from, 4);
            std::memcpy(to + length - 4, from + length - 4, 4);
        } else {
            for (std::size_t i = 0; i < length; ++i)
                to[i] = from[i];
        }
    }
    // WriteObject past the common case (nil names: the object's own class name, no object name).
    void WriteChild(TClusterWriteContext& context, TObject* obj, std::uint32_t role,
                    const std::string* className, const std::string* objectName);
    template <class T, std::size_t N>
    void WriteImage(std::uint32_t tag, const T& v) {
        static_assert(sizeof(T) == N && std::is_trivially_copyable_v<T>, "record value of the wrong size");
        WriteBuffer(tag, &v, N);
    }
    // The next cluster of the buffer, zeroed; uncleared: for a caller that writes all of it.
    std::uint8_t* NextSlot();
    std::uint8_t* NextSlotUncleared();
    // WriteObject once the object is known to be written (nil names: the object's own class name,
    // no object name).
    void WriteGroup(TClusterWriteContext& context, TObject* obj, std::uint32_t role,
                    const std::string* className, const std::string* objectName);
    // What the writer asks of an object's class at every group (whether it offers IClusteredIO and
    // where, its class name as a record holds it in Windows-1251), kept for the classes met last: a
    // changed tree names the same few classes at every level. As Supports, by the object's class
    // and the place of its TObject in it.
    struct TWrittenClass {
        const std::type_info* Type = nullptr;
        std::ptrdiff_t Top = 0;
        std::ptrdiff_t IOOffset = 0;
        bool Offered = false;
        bool Named = false;
        std::string Name;
    };
    TWrittenClass& WrittenClass(TObject* obj);
    const std::string& StoredClassName(TObject* obj, TWrittenClass& cls);

    TStream* stream_;
    int clusterSize_;
    int capacity_;
    std::vector<std::uint8_t> buffer_; // grows up to capacity clusters
    int buffered_ = 0;
    int room_ = 0; // the clusters buffer_ holds (at most capacity)
    std::int64_t position_ = 0;
    std::int32_t lastRecord_ = 0;
    std::int64_t recordsWritten_ = 0;
    std::int32_t parent_ = 0;
    std::vector<std::int32_t> parents_;
    TWrittenClass classes_[4];
    unsigned nextClass_ = 0;
};

class TClusterReader {
public:
    TClusterReader(TObject* root, int clusterSize, int capacity, TStream& stream);
    // Reads the clusters in place from size bytes at data (offset 0), which stay unchanged while the
    // reader lives.
    TClusterReader(TObject* root, int clusterSize, const std::uint8_t* data, std::size_t size);
    ~TClusterReader();
    // Reads in place while the bytes are still being inflated there: each cluster is read once it is
    // ready (a damaged stream ends the data where its inflation stopped).
    void ReadWhileInflating(TBackgroundInflate* source) { source_ = source; }
    // The top-level groups of the body read in place: groups (when given) notes the extent of
    // each group this read reads and is consulted to pass over a noted one at once; with
    // releasing, the memory of the groups read is given back as the read goes.
    void NoteReadGroups(std::vector<std::pair<std::int64_t, std::int64_t>>* groups, TBodyBuffer* releasing) {
        groups_ = groups;
        releasing_ = releasing;
    }
    TClusterReader(const TClusterReader&) = delete;
    TClusterReader& operator=(const TClusterReader&) = delete;

    // Makes an object the receiver of the records that follow.
    void SetCurrent(TObject* obj);
    TObject* Current() const { return current_; }
    TObject* Root() const { return root_; }

    // Moves to the next head and dispatches its record.
    void ReadNext(TClusterReadContext& context);
    // Reads and dispatches records until aborted or the end of the stream.
    void ReadAll(TClusterReadContext& context);
    // No further whole cluster in the stream.
    bool EndOfData() const { return nextOffset_ + clusterSize_ > size_; }
    bool Aborted() const { return aborted_; }
    void Abort() { aborted_ = true; }
    // The groups passed over because their object could not be made (an unknown class, a failed
    // constructor): each class name once, in the order met.
    const std::vector<std::string>& UnreadGroups() const { return unreadGroups_; }

    // The current record's head.
    std::uint32_t Tag() const { return tag_; }
    std::int32_t RecordNumber() const { return recordNumber_; }
    std::int32_t ParentNumber() const { return parentNumber_; }
    std::int32_t Depth() const { return depth_; }
    // The data length the head announces (a negative length counts as 0).
    std::int32_t DataLength() const { return dataLength_; }

    // Typed reads: each copies the first min(size, DataLength) bytes of the record's data (the
    // rest of the value stays as it was, or 0 for the Get forms). A record cut short by the next
    // head gives fewer bytes. Each read starts at the record's first data byte.
    std::size_t ReadBuffer(void* buffer, std::size_t count) {
        // The common read: a value that the head cluster holds whole, read first.
        if (!dataTouched_ && count <= headDataSize_ && count <= static_cast<std::size_t>(dataLength_)) {
            if (count) std::memcpy(buffer, headData_, count);
            return count;
        }
        return ReadFollowingData(buffer, count);
    }
    void ReadByte(std::uint8_t& v) { ReadBuffer(&v, 1); }
    std::uint8_t GetByte() { return Get<std::uint8_t>(); }
    bool GetBoolean() { return GetByte() != 0; }
    void ReadInteger(std::int32_t& v) { ReadBuffer(&v, 4); }
    void ReadLongInt(std::int32_t& v) { ReadBuffer(&v, 4); }
    std::int32_t GetInteger() { return Get<std::int32_t>(); }
    void ReadCardinal(std::uint32_t& v) { ReadBuffer(&v, 4); }
    std::uint32_t GetCardinal() { return Get<std::uint32_t>(); }
    void ReadSingle(float& v) { ReadBuffer(&v, 4); }
    float GetSingle() { return Get<float>(); }
    void ReadDouble(double& v) { ReadBuffer(&v, 8); }
    double GetDouble() { return Get<double>(); }
    template <class T>
    void ReadAffineVector(T& v) {
        ReadImage<T, 12>(v);
    }
    template <class T>
    void ReadDAffineVector(T& v) {
        ReadImage<T, 24>(v);
    }
    template <class T>
    void ReadDVector(T& v) {
        ReadImage<T, 32>(v);
    }
    template <class T>
    void ReadDMatrix(T& m) {
        ReadImage<T, 128>(m);
    }
    // All the data as text (Windows-1251 on disk, UTF-8 here).
    std::string ReadString();
    // All the data bytes.
    std::vector<std::uint8_t> ReadBytes();
    // A new memory stream holding all the data.
    std::unique_ptr<TMemoryStream> ReadMemoryStream();
    // Writes all the data into a stream at its position, cluster by cluster; answers the bytes
    // written.
    std::int64_t CopyRecordToStream(TStream& stream);

    // Moves the cursor to a stream offset (a cluster boundary); the next ReadNext reads from there.
    void Seek(std::int64_t position);
    // Passes over the remaining clusters of the current record.
    void SkipData();
    // Passes over every following record deeper than the current (tagChild) record; the first
    // record that is not deeper is dispatched as usual.
    void SkipSubtree(TClusterReadContext& context);

    // Stream offset of the current record's head cluster.
    std::int64_t HeadOffset() const { return headOffset_; }
    // Offset of the next cluster to read.
    std::int64_t NextOffset() const { return nextOffset_; }

    // Walks the body without dispatching and answers the offsets of its tagOwnerPath and
    // tagIncludePath records (the starts of the segments of a backward replay).
    std::vector<std::int64_t> ScanPathRecords();
    // Replays the segments from the last to the first, each from its start up to the next.
    void ReplayBackwards(TClusterReadContext& context);
    // Empties the object stack (the root becomes current).
    void ResetStack();

private:
    template <class T>
    T Get() {
        T v{};
        ReadBuffer(&v, sizeof v);
        return v;
    }
    template <class T, std::size_t N>
    void ReadImage(T& v) {
        static_assert(sizeof(T) == N && std::is_trivially_copyable_v<T>, "record value of the wrong size");
        ReadBuffer(&v, N);
    }
    void Fill();
    // The end of the bytes ready in place, once those up to `need` are (or the inflation ended).
    std::int64_t ReadyEnd(std::int64_t need);
    // ReadBuffer past the common case.
    std::size_t ReadFollowingData(void* buffer, std::size_t count);
    // ReadString into a string whose buffer is kept from record to record.
    void ReadStringInto(std::string& out);
    bool NextCluster();
    bool NextIsContinuation();
    bool ReadHead(); // the next head, or false at the end
    void Dispatch(TClusterReadContext& context);
    std::size_t AvailableData() const; // an upper bound of the data bytes the record can have
    void Learn(std::uint32_t id, TObject* obj);
    void MappedObjectDied(TBaseObject* obj);
    void RewindToHead();
    bool ReadPath(std::vector<std::uint32_t>& ids);
    // The object a path's next ID names below obj (a long list's items are found through the
    // load's index of them, not walked at every path record).
    TObject* StepInto(TClusterReadContext& context, TObject* obj, std::uint32_t id);
    void ResolveOwnerPath(TClusterReadContext& context);
    void ResolveIncludePath(TClusterReadContext& context);

    struct TStackEntry {
        TObject* Object;
        IClusteredIO* IO;
        std::int32_t Group;
    };
    // Where the classes met last offer IClusteredIO (as Supports answers, by the object's class and
    // the place of its TObject in it): a load makes objects of a few classes by the thousand.
    struct TReadClass {
        const std::type_info* Type = nullptr;
        std::ptrdiff_t Top = 0;
        std::ptrdiff_t IOOffset = 0;
        bool Offered = false;
    };
    IClusteredIO* IOOf(TObject* obj);
    TReadClass classes_[8];
    unsigned nextClass_ = 0;

    TObject* root_;
    TStream* stream_ = nullptr;            // nil when reading in place
    const std::uint8_t* memory_ = nullptr; // the bytes read in place
    TBackgroundInflate* source_ = nullptr; // inflating them, while it does
    int clusterSize_;
    int capacity_;
    std::int64_t size_ = 0;
    std::vector<std::uint8_t> buffer_;
    const std::uint8_t* window_ = nullptr; // the clusters at hand: buffer_, or a span of memory_
    int inBuffer_ = 0;
    int index_ = -1;
    std::int64_t nextOffset_ = 0; // stream offset just past the current cluster
    const std::uint8_t* cluster_ = nullptr;
    bool aborted_ = false;

    std::uint32_t tag_ = 0;
    std::int32_t recordNumber_ = 0;
    std::int32_t parentNumber_ = 0;
    std::int32_t depth_ = 0;
    std::int32_t dataLength_ = 0;
    std::int64_t headOffset_ = 0;
    std::uint8_t headData_[128] = {};
    std::size_t headDataSize_ = 0;
    bool dataTouched_ = false; // a read went past the head of the current record

    TObject* current_ = nullptr;
    IClusteredIO* currentIO_ = nullptr;
    std::int32_t currentGroup_ = 0;
    std::string pendingClass_;
    std::string pendingName_;
    std::vector<std::uint8_t> scratch_; // the raw bytes of ReadStringInto
    std::uint32_t pendingID_ = 0;
    std::unordered_map<std::uint32_t, TObject*> pathMap_; // IDs met through tagIncludePath
    std::unordered_set<TBaseObject*> watched_;            // mapped objects that tell us when they die
    std::vector<TStackEntry> stack_;
    bool skipping_ = false; // passing over the subtree of a group answered "skip"
    std::int32_t skipDepth_ = 0;
    std::int64_t skipFrom_ = 0; // the head of the tagChild whose group is passed over
    // NoteReadGroups: the extents noted, the body whose memory is given back, the head of the
    // top-level group being read (-1 none) and how far its memory was given back.
    void EndOfHead();
    std::vector<std::pair<std::int64_t, std::int64_t>>* groups_ = nullptr;
    TBodyBuffer* releasing_ = nullptr;
    std::int64_t groupStart_ = -1;
    std::int64_t releasedTo_ = 0;
    std::vector<std::string> unreadGroups_;
};

// How long the parts of a save took, in seconds: the records written into the body, then the wait
// for its compression (what of it the records did not hide), then the part written to the stream.
struct TClusterSaveTimes {
    double Records = 0, Compress = 0, Output = 0;
};

// Writes one part at the stream's position: magic, header, body (stored, or zlib at the default
// level when compression is 1), then patches EndPosition and leaves the stream just past the part.
// Nothing is written when root offers no IClusteredIO. `times` (when given) receives how long the
// parts of the save took.
void SaveClusterFile(TStream& stream, TObject* root, std::int32_t kind, std::int32_t contentType,
                     std::int32_t compression, bool writeAll, TProgressEvent onProgress = nullptr,
                     std::int32_t userValue = 0, bool keepFlags = false, bool omitBulk = false,
                     TClusterSaveTimes* times = nullptr);

// Reads one part at the stream's position into root; answers one of the clr* results. `kind` 0
// accepts any kind; `contentType` is always compared. `userValue` (when given) receives the
// part's UserValue. With replayBackwards the segments of the body are replayed from the last to the
// first (undo), and the object ID counter is not raised. `unreadGroups` (when given) receives the
// class names of the groups passed over because their object could not be made (the reader's
// UnreadGroups): what the load leaves out of a file it still reads.
int LoadClusterFile(TStream& stream, TObject* root, std::int32_t kind, std::int32_t contentType,
                    TProgressEvent onProgress = nullptr, bool useIDMap = true, bool replayBackwards = false,
                    std::int32_t* userValue = nullptr, std::vector<std::string>* unreadGroups = nullptr);

// LoadClusterFile in two steps, for a caller that reads one body into several roots in turn: the
// part's header and body, read (or inflated) once and checked as LoadClusterFile checks them...
struct TClusterPart {
    TClusterHeader Header;
    std::int64_t Start = 0;      // the stream position of the part's magic
    std::int64_t StreamSize = 0; // the stream's size when the part was read
    TBodyBuffer Body;
    // While the body is inflated as it is read (ReadClusterPart's inflateWhileReading): its
    // inflation, which holds the stored bytes.
    std::unique_ptr<TBackgroundInflate> Inflation;
    // Set by the caller of a read that is the body's last one for the groups it reads at the top
    // (later reads of it pass over them): their memory is given back as the read goes.
    bool ReleaseReadGroups = false;
    // Where the top-level groups such a read read lay ([head of the group's tagChild, end)): a
    // later read of the body passes over a group noted here at once, without its clusters.
    std::vector<std::pair<std::int64_t, std::int64_t>> ReadGroups;
    // Seconds the last LoadClusterPart spent in its fix-ups (deferred assignments and post-load
    // calls).
    double FixupSeconds = 0;
};
// ...one of the clr* results of LoadClusterFile (clrOK: the body is at hand); the object ID counter
// is raised to the part's when raiseObjectID is set. With inflateWhileReading a compressed body is
// inflated by a thread of its own while the first LoadClusterPart reads it (a damaged stream is
// then found when the reading is done: that load answers clrDamaged, its fix-ups not run)...
int ReadClusterPart(TStream& stream, std::int32_t kind, std::int32_t contentType, TClusterPart& part,
                    TProgressEvent onProgress = nullptr, bool raiseObjectID = true,
                    std::int32_t* userValue = nullptr, bool inflateWhileReading = false);
// ...then read into a root as LoadClusterFile reads it (the stream moves past the part, then the
// fix-ups run), as often as needed. The reads of one body into several roots are one load for the
// objects' links: given fileIDs (kept by the caller across the reads), every read enters the stored
// IDs of its objects there and resolves its references through it, so that an object of a later
// read finds by its stored ID an object an earlier read made (a print item its wall, say).
int LoadClusterPart(TStream& stream, TClusterPart& part, TObject* root, TProgressEvent onProgress = nullptr,
                    bool useIDMap = true, bool replayBackwards = false,
                    std::vector<std::string>* unreadGroups = nullptr, TIdentor* fileIDs = nullptr);
// Moves the stream just past a part: to its EndPosition when that lies within the stream and past
// the part's start, else to the end of the stream.
void MovePastClusterPart(TStream& stream, const TClusterPart& part);

} // namespace foundation
