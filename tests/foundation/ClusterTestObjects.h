/*
 * Provides a tree of nodes that writes itself as cluster records and rebuilds itself from them,
 * together with helpers that make such bytes by hand. On loading, the reader offers records to
 * ReadRecord and asks CreateChild for the objects of child groups; references are handed to the
 * assigner, because their targets may come later. Both methods note their calls in a trace shared
 * by the whole process while tracing is on. NewRoot registers the class before making a root, and
 * MakePart wraps a body, such as one from TBodyBuilder, with magic and header.
 */
#pragma once
// A small persistent model for the cluster tests, the cluster fuzz target and benchmark: nodes with
// a name, numbers, a matrix, a blob, a reference and owned children, plus hooks that script how a
// node answers the reader.
#include "foundation/BaseLists.h"
#include "foundation/ClassRegistry.h"
#include "foundation/Clusters.h"
#include "foundation/LoadFixups.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>
#include <zlib.h>

namespace clustertest {

using namespace foundation;

inline constexpr std::uint32_t tagName = 0x200001;
inline constexpr std::uint32_t tagValue = 0x200002;
inline constexpr std::uint32_t tagMatrix = 0x200003;
inline constexpr std::uint32_t tagBlob = 0x200004;
inline constexpr std::uint32_t tagRef = 0x200005;  // a reference by ID, fixed up after loading
inline constexpr std::uint32_t tagMark = 0x200006; // an integer the test follows through the reader
inline constexpr std::uint32_t tagCount = 0x200007;
inline constexpr std::uint32_t tagAbort = 0x2000F0; // ReadRecord answers -1
inline constexpr std::uint32_t tagThrow = 0x2000F1; // ReadRecord raises
inline constexpr std::uint32_t roleChild = 0x200010;

// What the reader did, in order: "<node name>:<mark>" for each tagMark record, "create:<role>:<id>".
inline std::vector<std::string>& Trace() {
    // A static inside an inline function is one object for the whole program, so the test sources
    // and this model share the same trace.
    static std::vector<std::string> trace;
    return trace;
}
// The fuzz target and the benchmark turn the trace off.
inline bool& TraceOn() {
    static bool on = true;
    return on;
}

// Owns its children through the Children list, while Ref points to an object owned elsewhere.
// Fields change when their record arrives, so a record left out on writing leaves the old value in
// place on reading.
class TPersistNode : public TBaseObject, public IClusteredIO {
public:
    std::string Name;
    double Value = 0;
    std::int32_t Count = 0;
    std::array<double, 16> Matrix{};
    std::vector<std::uint8_t> Blob;
    // Not owned; Unlink resets it when the target goes away.
    TObject* Ref = nullptr;
    // Reading does not fill this again: tagMark records go to the trace instead.
    std::vector<std::int32_t> Marks; // written as tagMark records
    TBaseOwnList* Children = nullptr;

    // The base part is set up first, as the list is made with this node as its owner.
    void Create(TObject* owner) override {
        TBaseObject::Create(owner);
        Children = New<TBaseOwnList>(this);
    }
    void AfterCreate() override {
        TBaseObject::AfterCreate();
        Include(Children);
    }
    void Destroy() override {
        // The list, and with it the children, goes before the base part that it refers to as
        // owner.
        FreeAndNil(Children);
        TBaseObject::Destroy();
    }
    void Unlink(TBaseObject* other) override {
        // Drops the pointer before the base class handles the unlinking, so no reference to the
        // departing object remains here.
        if (Ref == other) Ref = nullptr;
        TBaseObject::Unlink(other);
    }

    // The list is the owner of the new node, and the name and ID are set before the node is added.
    // An id of 0 keeps whatever ID creation gave it.
    TPersistNode* AddChild(const std::string& name, std::uint32_t id) {
        auto* child = New<TPersistNode>(Children);
        child->Name = name;
        if (id) child->SetID(id);
        Children->Add(child);
        return child;
    }
    // The cast is unchecked, so the list must hold nothing but TPersistNode objects, and i must be
    // in range.
    TPersistNode* Child(int i) const { return static_cast<TPersistNode*>(Children->Items[i]); }

    // Called by the assigner once the reference is resolved, and obj may be null. Linking to the
    // target is what later brings the call to Unlink.
    void SetRef(TObject*& obj) {
        Ref = obj;
        if (TBaseObject* b = obj ? obj->AsBaseObject() : nullptr) Link(this, b);
    }

    void Write(TClusterWriteContext& c) override {
        // Own records and children are decided separately, so a node can write its children
        // without repeating its own data.
        if (WritesOwnRecords(c, this)) {
            WriteObjectIDRecord(c, this);
            if (!Name.empty()) c.Writer->WriteString(tagName, Name);
            // Written even when 0, unlike the fields around it, which are left out at their
            // defaults.
            c.Writer->WriteDouble(tagValue, Value);
            if (Count) c.Writer->WriteInteger(tagCount, Count);
            if (Matrix != std::array<double, 16>{}) c.Writer->WriteDMatrix(tagMatrix, Matrix);
            if (!Blob.empty()) c.Writer->WriteBuffer(tagBlob, Blob.data(), Blob.size());
            // The reference is stored as the ID of its target, so Ref has to be a base object
            // here.
            if (Ref) c.Writer->WriteCardinal(tagRef, Ref->AsBaseObject()->ID);
            for (std::int32_t m : Marks)
                c.Writer->WriteInteger(tagMark, m);
        }
        if (WritesChildren(c, this))
            for (int i = 0; i < Children->Count; ++i)
                c.Writer->WriteObject(c, Children->Items[i], roleChild);
        // Runs whichever of the two parts above was written.
        EndObjectWrite(c, this);
    }

    int ReadRecord(TClusterReadContext& c) override {
        // Goes first so that the object's ID record is consumed before the tags of this class are
        // looked at.
        if (ReadObjectIDRecord(c, this)) return rrHandled;
        TClusterReader& r = *c.Reader;
        switch (r.Tag()) {
        case tagName: Name = r.ReadString(); return rrHandled;
        case tagValue: Value = r.GetDouble(); return rrHandled;
        case tagCount: Count = r.GetInteger(); return rrHandled;
        case tagMatrix: r.ReadDMatrix(Matrix); return rrHandled;
        case tagBlob: Blob = r.ReadBytes(); return rrHandled;
        case tagRef:
            // The target may not have been read yet, so a task is queued under the ID as decimal
            // text, for example "12" for ID 12, and SetRef receives the object later.
            TAssigner::AddSetObjectByNameTask(c.Assigner, this, std::to_string(r.GetCardinal()),
                                              MakeSetObjectEvent<&TPersistNode::SetRef>(this));
            return rrHandled;
        case tagMark: {
            std::int32_t mark = r.GetInteger();
            // Uses the name read so far, so a mark that precedes the name record is traced with an
            // empty name, as ":1".
            if (TraceOn()) Trace().push_back(Name + ":" + std::to_string(mark));
            return rrHandled;
        }
        // Removes the child at once. An ID that is not found is passed over and the record still
        // counts as handled.
        case tagDeleteObject: {
            int i = Children->IndexOfID(r.GetCardinal());
            if (i >= 0) Children->Delete(i);
            return rrHandled;
        }
        case tagDeleteObjectLater: {
            int i = Children->IndexOfID(r.GetCardinal());
            // The child stays in the list until the assigner runs the task, so records that follow
            // can still find it.
            if (i >= 0) c.Assigner->AddFreeTask(static_cast<TBaseObject*>(Children->Items[i]));
            return rrHandled;
        }
        case tagAbort: return rrAbort;
        case tagThrow: throw Exception("unreadable record");
        }
        // Tells the reader that this class does not know the tag, which is different from a
        // failure.
        return rrNotMine;
    }

    TChildAnswer CreateChild(TClusterReadContext& c, std::uint32_t role, const std::string& cls,
                             const std::string& name, std::uint32_t id) override {
        // Traced before any decision, so refused and skipped children appear as well.
        if (TraceOn()) Trace().push_back("create:" + std::to_string(role) + ":" + std::to_string(id));
        // These three names let a test script the answer, and they are checked before the role, so
        // they work for any role.
        if (name == "nil") return nullptr;
        if (name == "skip") return TChildAnswer::Skip();
        if (name == "abort") return TChildAnswer::Abort();
        if (role != roleChild) return nullptr;
        // An ID of 0 means none was given, so it must not be used for a search.
        if (id != 0)
            if (TObject* existing = Children->GetItemByID(id)) return existing; // a replay finds it
        TBaseObject* child =
            CreateChildOfClass(c, Children, cls, id, &ClassOf<TPersistNode>(), &ClassOf<TPersistNode>());
        Children->Add(child);
        return child;
    }
};

// The static initialiser runs once however often this is called. TryFind covers the case that the
// class was registered elsewhere, since a second registration would raise.
inline void RegisterClusterTestClasses() {
    static const bool done = [] {
        if (!BaseClassRegistry().TryFind("TPersistNode")) RegisterBaseClasses<TPersistNode>();
        return true;
    }();
    (void)done;
}

// A root with an ID is tracked (its lists and children get IDs); a root without one is not.
inline TOwned<TPersistNode> NewRoot(std::uint32_t id = 1) {
    RegisterClusterTestClasses();
    if (id == 0) return TOwned<TPersistNode>(TBaseObject::New<TPersistNode>(nullptr));
    return TOwned<TPersistNode>(TBaseObject::CreateWithID<TPersistNode>(nullptr, id));
}

// Builds one part by hand around a body: magic, header, body (stored, or zlib at the default level
// for compression 1). partOffset is where the part will stand in its stream (for EndPosition).
inline std::vector<std::uint8_t> MakePart(const std::vector<std::uint8_t>& body, std::int32_t kind = 99,
                                          std::int32_t contentType = 5, std::int32_t compression = 0,
                                          std::int32_t version = 10, std::uint32_t partOffset = 0,
                                          std::int32_t userValue = 0, std::uint32_t nextObjectID = 0) {
    std::vector<std::uint8_t> stored = body;
    // Any value other than 1 leaves the body as it is but still goes into the header, which lets a
    // test announce a compression that the bytes do not have.
    if (compression == 1) {
        // Starts as the worst case that compress2 may need and comes back as the real length,
        // hence the two resizes.
        uLongf size = compressBound(body.size());
        stored.resize(size);
        compress2(stored.data(), &size, body.data(), body.size(), Z_DEFAULT_COMPRESSION);
        stored.resize(size);
    }
    TClusterHeader h;
    h.Version = version;
    h.Kind = kind;
    // BodySize is the length before compression, whereas EndPosition counts the bytes as stored. A
    // stored body of 29 bytes at offset 0 gives 0 + 35 + 29 = 64.
    h.BodySize = static_cast<std::int32_t>(body.size());
    h.Compression = compression;
    h.ContentType = contentType;
    h.NextObjectID = nextObjectID;
    h.UserValue = userValue;
    h.EndPosition = partOffset + 35 + static_cast<std::uint32_t>(stored.size());
    std::vector<std::uint8_t> part = {'q', 'p', '3'};
    part.resize(35);
    h.Encode(part.data() + 3);
    part.insert(part.end(), stored.begin(), stored.end());
    return part;
}

// Hand-made clusters, from the layout of the format: records numbered from 1 in order.
class TBodyBuilder {
public:
    // Lays out one record in clusters of 29 bytes. The head has a marker byte, five 32-bit fields
    // and up to 8 bytes of data; each further cluster has a zero byte and up to 28. A record of 40
    // bytes takes 8 + 28 + 4, so 3 clusters or 87 bytes, and the unused tail stays zero.
    TBodyBuilder& Record(std::uint32_t tag, std::int32_t parent, std::int32_t depth, const void* data,
                         std::size_t length) {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        std::uint8_t head[29] = {0x94};
        PutLE32(head + 1, tag);
        // Raised before use, so the first record is number 1, and parent 0 is left to mean the top
        // level.
        PutLE32(head + 5, static_cast<std::uint32_t>(++number_));
        PutLE32(head + 9, static_cast<std::uint32_t>(parent));
        PutLE32(head + 13, static_cast<std::uint32_t>(depth));
        PutLE32(head + 17, static_cast<std::uint32_t>(length));
        std::size_t n = std::min<std::size_t>(length, 8);
        // With no data the pointer may be null, which memcpy must not be given even for a length
        // of 0.
        if (n) std::memcpy(head + 21, bytes, n);
        bytes_.insert(bytes_.end(), head, head + 29);
        // Skipped when the head already took everything, that is for lengths up to 8.
        for (std::size_t done = n; done < length; done += 28) {
            std::uint8_t more[29] = {0x00};
            std::memcpy(more + 1, bytes + done, std::min<std::size_t>(28, length - done));
            bytes_.insert(bytes_.end(), more, more + 29);
        }
        return *this;
    }
    TBodyBuilder& Cardinal(std::uint32_t tag, std::int32_t parent, std::int32_t depth, std::uint32_t v) {
        return Record(tag, parent, depth, &v, 4);
    }
    TBodyBuilder& Integer(std::uint32_t tag, std::int32_t parent, std::int32_t depth, std::int32_t v) {
        return Record(tag, parent, depth, &v, 4);
    }
    TBodyBuilder& Double(std::uint32_t tag, std::int32_t parent, std::int32_t depth, double v) {
        return Record(tag, parent, depth, &v, 8);
    }
    // Expects text already encoded; the bytes are written unchanged and without a terminating
    // zero.
    TBodyBuilder& Text(std::uint32_t tag, std::int32_t parent, std::int32_t depth,
                       const std::string& cp1251) {
        return Record(tag, parent, depth, cp1251.data(), cp1251.size());
    }
    // Sits at the top level with 4 bytes per ID, so three IDs make 12 bytes and spill into a
    // second cluster.
    TBodyBuilder& Path(std::uint32_t tag, std::vector<std::uint32_t> ids) {
        return Record(tag, 0, 0, ids.data(), ids.size() * 4);
    }
    // The number to pass as parent for records inside the group just added; 0 before the first
    // record.
    std::int32_t LastNumber() const { return number_; }
    // Refers into the builder, so a caller that chains from a temporary has to copy the result in
    // the same expression.
    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
    std::int32_t number_ = 0;
};

} // namespace clustertest
