#pragma once
// A small persistent model for the journal tests: nodes with a value, a text and an owned list of
// child nodes, persisted through the cluster files like every model class of the program.
//
//   TJNode  records: ID, value, text, the ID of its parent node; child group: its list
//   TJList  records: ID, the IDs of its items in order; child groups: its items
//
// Undo and redo replay these records: a list orders its items after the load as its ID record
// names them; a node whose parent record names another node moves there (once that closes no
// cycle); a list re-creates a deleted node from a restore group and deletes one on a delete record
// (at once, or when the load is complete).
#include "foundation/BaseLists.h"
#include "foundation/ChangeMonitor.h"
#include "foundation/ClassRegistry.h"
#include "foundation/Clusters.h"
#include "foundation/JournalHooks.h"
#include "foundation/LoadFixups.h"
#include "foundation/TextFile.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace journalmodel {

using namespace foundation;

inline constexpr std::uint32_t tagValue = 0x7001;
inline constexpr std::uint32_t tagText = 0x7002;
inline constexpr std::uint32_t tagParent = 0x7003;
inline constexpr std::uint32_t tagItemIDs = 0x4005;
inline constexpr std::uint32_t roleChildren = 0x7010;
inline constexpr std::uint32_t roleItem = 0x7011;

class TJNode;

// The top of an object's owner chain.
inline TObject* TopOf(TObject* obj) {
    while (obj) {
        TBaseObject* b = obj->AsBaseObject();
        if (!b || !b->Owner) return obj;
        obj = b->Owner;
    }
    return nullptr;
}

inline TBaseObject* FindInTree(TObject* anyMember, std::uint32_t id) {
    TBaseObject* top = TopOf(anyMember) ? TopOf(anyMember)->AsBaseObject() : nullptr;
    TObject* found = top ? top->FindByID(id) : nullptr;
    return found ? found->AsBaseObject() : nullptr;
}

class TJList : public TBaseOwnList, public IClusteredIO {
public:
    std::vector<std::uint32_t> PendingOrder;
    bool OrderPending = false;
    TAssigner* OrderLoad = nullptr; // the load whose post-load call applies the order

    void Write(TClusterWriteContext& c) override;
    int ReadRecord(TClusterReadContext& c) override {
        if (ReadObjectIDRecord(c, this)) return rrHandled;
        if (c.Reader->Tag() == tagItemIDs) {
            PendingOrder = ReadItemIDs(c);
            OrderLoad = c.Assigner;
            // A replay can name the list more than once: the last record read wins, applied once.
            if (!OrderPending) c.Assigner->AddPostTask(this, MakeExecEvent<&TJList::ApplyOrder>(this));
            OrderPending = true;
            return rrHandled;
        }
        return ReadListDeleteRecord(c, this);
    }
    TChildAnswer CreateChild(TClusterReadContext& c, std::uint32_t role, const std::string& cls,
                             const std::string&, std::uint32_t id) override;

    // After a load: the items the ID record named first, in its order.
    void ApplyOrder() {
        ApplyItemOrder(this, PendingOrder, OrderLoad);
        PendingOrder.clear();
        OrderLoad = nullptr;
        OrderPending = false;
    }
};

class TJNode : public TBaseObject, public IClusteredIO, public INamedObject {
public:
    int Value = 0;
    std::string Text;
    TJList* Children = nullptr;

    void AfterCreate() override {
        TBaseObject::AfterCreate();
        Include(Children);
    }
    void Create(TObject* owner) override {
        TBaseObject::Create(owner);
        Children = New<TJList>(this);
    }
    void Destroy() override {
        JournalDeleted(this);
        FreeAndNil(Children);
        TBaseObject::Destroy();
    }
    std::string GetName() override { return Text + "=" + std::to_string(Value); }

    void SetValue(int v) {
        JournalChanged(this);
        Value = v;
    }
    void SetText(const std::string& t) {
        JournalChanged(this);
        Text = t;
    }
    TJNode* AddChild(const std::string& text, int value) {
        auto* n = New<TJNode>(Children);
        n->Text = text;
        n->Value = value;
        Children->Add(n);
        return n;
    }
    // Moves the node under another node, journalled like every move.
    void MoveTo(TJNode* parent) {
        JournalMoved(this);
        SetOwner(parent->Children);
    }
    TJNode* ParentNode() const {
        auto* list = dynamic_cast<TJList*>(Owner);
        return list ? dynamic_cast<TJNode*>(list->Owner) : nullptr;
    }

    void Write(TClusterWriteContext& c) override {
        if (WritesOwnRecords(c, this)) {
            WriteObjectIDRecord(c, this);
            c.Writer->WriteInteger(tagValue, Value);
            c.Writer->WriteString(tagText, Text);
            TJNode* parent = ParentNode();
            c.Writer->WriteCardinal(tagParent, parent ? parent->ID : 0);
        }
        if (WritesChildren(c, this)) c.Writer->WriteObject(c, Children, roleChildren, "", "");
        EndObjectWrite(c, this);
    }
    int ReadRecord(TClusterReadContext& c) override {
        if (ReadObjectIDRecord(c, this)) return rrHandled;
        switch (c.Reader->Tag()) {
        case tagValue: Value = c.Reader->GetInteger(); return rrHandled;
        case tagText: Text = c.Reader->ReadString(); return rrHandled;
        case tagParent: {
            std::uint32_t id = c.Reader->GetCardinal();
            TJNode* parent = ParentNode();
            if (!c.UseIDMap && id != 0 && (!parent || parent->ID != id))
                if (auto* target = dynamic_cast<TJNode*>(FindInTree(this, id)); target && target != this)
                    ReplayMoveTo(c, this, target->Children);
            return rrHandled;
        }
        }
        return rrNotMine;
    }
    TChildAnswer CreateChild(TClusterReadContext&, std::uint32_t role, const std::string&, const std::string&,
                             std::uint32_t) override {
        return role == roleChildren ? TChildAnswer(Children) : TChildAnswer(nullptr);
    }
};

inline void TJList::Write(TClusterWriteContext& c) {
    if (WritesOwnRecords(c, this)) {
        WriteObjectIDRecord(c, this);
        WriteItemIDs(c, this, tagItemIDs);
    }
    if (WritesChildren(c, this)) c.Writer->WriteItems(c, this, roleItem);
    EndObjectWrite(c, this);
}

inline TChildAnswer TJList::CreateChild(TClusterReadContext& c, std::uint32_t role, const std::string& cls,
                                        const std::string&, std::uint32_t id) {
    if (role != roleItem && role != tagRestoreObject) return nullptr;
    if (id != 0) {
        int index = IndexOfID(id);
        if (index >= 0) return Items[index];
        // A node that moved here in the step being replayed.
        if (auto* node = dynamic_cast<TJNode*>(FindInTree(this, id)); node && node != Owner) {
            ReplayMoveTo(c, node, this);
            return node;
        }
    }
    TBaseObject* made = CreateChildOfClass(c, this, cls, id, &ClassOf<TJNode>(), &ClassOf<TJNode>());
    Add(made);
    return made;
}

// The project: a node with a fixed ID that empties itself for a recovery.
class TJProject : public TJNode, public IRecoveryTarget {
public:
    int Recoveries = 0;
    void BeginRecovery() override {
        ++Recoveries;
        Children->Clear();
    }
    void EndRecovery() override {}
};

// A tree of `count` nodes below the project, ten children per node, filled breadth first; the
// nodes in the order they were made.
inline std::vector<TJNode*> BuildTree(TJProject* project, int count) {
    std::vector<TJNode*> nodes;
    std::deque<TJNode*> open{project};
    while (static_cast<int>(nodes.size()) < count) {
        TJNode* parent = open.front();
        open.pop_front();
        for (int i = 0; i < 10 && static_cast<int>(nodes.size()) < count; ++i) {
            std::string name = "n";
            name += std::to_string(nodes.size()); // appended: GCC 12 warns falsely on the join
            TJNode* n = parent->AddChild(name, static_cast<int>(nodes.size()));
            nodes.push_back(n);
            open.push_back(n);
        }
    }
    return nodes;
}

inline void RegisterJournalModel() {
    if (!BaseClassRegistry().TryFind("TJNode")) RegisterBaseClasses<TJNode, TJList, TJProject>();
}

inline TJProject* MakeProject() {
    RegisterJournalModel();
    return TBaseObject::CreateWithID<TJProject>(nullptr, 500);
}

// The tree as text: one line per object with its class, ID and (for nodes) text and value.
inline std::string DumpTree(TBaseObject* root) {
    std::stringstream out;
    {
        TTextFile writer(static_cast<std::ostream&>(out), TTextFile::fmCreate);
        root->Dump(&writer, "");
    }
    return out.str();
}

// Recovers a copy of a journal file's bytes (written as file) into a fresh project of the model,
// then hands its journal and project to check.
template <class F>
void RecoverCopy(const std::string& bytes, const std::filesystem::path& file, F&& check) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    TOwned<TJProject> other(MakeProject());
    TOwned<TChangeMonitor> second(TBaseObject::New<TChangeMonitor>(nullptr));
    second->Root = other.get();
    ScopedJournal recovering(second.get());
    second->LoadJournal(file.string());
    check(*second, other.get());
}

} // namespace journalmodel
