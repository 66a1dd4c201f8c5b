// Loading of damaged or hostile cluster files: never a crash, a leak, a read past the input or an
// allocation beyond what the input can inflate to. Each input is read as a run of parts, forward
// with the ID map and then again as a backward replay, into a small persistent tree whose classes
// create children by name, keep references by ID, and delete children at once or after the load.
#include "foundation/BaseLists.h"
#include "foundation/ClassRegistry.h"
#include "foundation/Clusters.h"
#include "foundation/LoadFixups.h"

#include <cstddef>
#include <cstdint>

using namespace foundation;

namespace {

constexpr std::uint32_t tagName = 0x200001;
constexpr std::uint32_t tagValue = 0x200002;
constexpr std::uint32_t tagMatrix = 0x200003;
constexpr std::uint32_t tagBlob = 0x200004;
constexpr std::uint32_t tagRef = 0x200005;
constexpr std::uint32_t roleChild = 0x200010;

class TFuzzNode : public TBaseObject, public IClusteredIO {
public:
    std::string Name;
    double Value = 0;
    double Matrix[16] = {};
    std::vector<std::uint8_t> Blob;
    TObject* Ref = nullptr;
    TBaseOwnList* Children = nullptr;

    void Create(TObject* owner) override {
        TBaseObject::Create(owner);
        Children = New<TBaseOwnList>(this);
    }
    void AfterCreate() override { Include(Children); }
    void Destroy() override {
        FreeAndNil(Children);
        TBaseObject::Destroy();
    }
    void Unlink(TBaseObject* other) override {
        if (Ref == other) Ref = nullptr;
        TBaseObject::Unlink(other);
    }
    void SetRef(TObject*& obj) {
        if (TBaseObject* b = obj ? obj->AsBaseObject() : nullptr) {
            Ref = b;
            Link(this, b);
        }
    }
    void Write(TClusterWriteContext& c) override {
        if (WritesOwnRecords(c, this)) {
            WriteObjectIDRecord(c, this);
            c.Writer->WriteString(tagName, Name);
            c.Writer->WriteDouble(tagValue, Value);
        }
        if (WritesChildren(c, this))
            for (int i = 0; i < Children->Count; ++i) c.Writer->WriteObject(c, Children->Items[i], roleChild);
        EndObjectWrite(c, this);
    }
    int ReadRecord(TClusterReadContext& c) override {
        if (ReadObjectIDRecord(c, this)) return rrHandled;
        TClusterReader& r = *c.Reader;
        switch (r.Tag()) {
        case tagName: Name = r.ReadString(); return rrHandled;
        case tagValue: Value = r.GetDouble(); return rrHandled;
        case tagMatrix: r.ReadDMatrix(Matrix); return rrHandled;
        case tagBlob: Blob = r.ReadBytes(); return rrHandled;
        case tagRef:
            TAssigner::AddSetObjectByNameTask(c.Assigner, this, std::to_string(r.GetCardinal()),
                                              MakeSetObjectEvent<&TFuzzNode::SetRef>(this));
            return rrHandled;
        case tagDeleteObject: {
            int i = Children->IndexOfID(r.GetCardinal());
            if (i >= 0) Children->Delete(i);
            return rrHandled;
        }
        case tagDeleteObjectLater: {
            int i = Children->IndexOfID(r.GetCardinal());
            if (i >= 0) c.Assigner->AddFreeTask(static_cast<TBaseObject*>(Children->Items[i]));
            return rrHandled;
        }
        case 0x2000F0: return rrAbort;
        case 0x2000F1: return rrSkip;
        }
        return rrNotMine;
    }
    TChildAnswer CreateChild(TClusterReadContext& c, std::uint32_t role, const std::string& cls, const std::string&,
                             std::uint32_t id) override {
        if (role == 2) return TChildAnswer::Skip();
        if (role == 0xFFFFFFFF) return TChildAnswer::Abort();
        if (role != roleChild) return nullptr;
        if (id != 0)
            if (TObject* existing = Children->GetItemByID(id)) return existing;
        if (Children->Count >= 10000) return nullptr; // a fuzzed file may ask for very many
        TBaseObject* child = CreateChildOfClass(c, Children, cls, id, &ClassOf<TFuzzNode>(), &ClassOf<TFuzzNode>());
        Children->Add(child);
        if (c.Assigner) c.Assigner->AddPostTask(Children, MakeExecEvent<&TBaseOwnList::NotifyChanged>(Children));
        return child;
    }
};

void LoadParts(const std::uint8_t* data, std::size_t size, bool backwards) {
    TMemoryStream stream;
    stream.Assign(std::vector<std::uint8_t>(data, data + size));
    TOwned<TFuzzNode> root(TBaseObject::CreateWithID<TFuzzNode>(nullptr, 1));
    for (int part = 0; part < 4; ++part) {
        std::int32_t userValue = 0;
        int result = LoadClusterFile(stream, root.get(), 0, backwards ? ctUndoStep : ctProject, nullptr, !backwards,
                                     backwards, &userValue);
        if (result == clrNotClusterFile || result == clrBadCompression || result == clrDamaged) break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool registered = [] {
        RegisterBaseClasses<TFuzzNode>();
        return true;
    }();
    (void)registered;
    LoadParts(data, size, false);
    LoadParts(data, size, true);
    return 0;
}
