#pragma once
// Small model classes shared by the foundation tests.
#include "foundation/BaseClass.h"
#include "foundation/BaseLists.h"
#include "foundation/JournalHooks.h"

#include <string>
#include <vector>

namespace testobjects {

using namespace foundation;

// A model object with two sub-object fields and a value that Assign copies.
class TNode : public TBaseObject {
public:
    TNode* A = nullptr;
    TNode* B = nullptr;
    int Value = 0;
    int Unlinks = 0;
    std::vector<TBaseObject*> UnlinkedFrom;

    void Assign(TBaseObject* source) override {
        if (auto* n = dynamic_cast<TNode*>(source)) Value = n->Value;
        TBaseObject::Assign(source);
    }
    void Unlink(TBaseObject* other) override {
        ++Unlinks;
        UnlinkedFrom.push_back(other);
        TBaseObject::Unlink(other);
    }
};

// Includes its two fields (A first in the call, so B's entry comes first).
class TIncludingNode : public TNode {
public:
    void AfterCreate() override {
        TNode::AfterCreate();
        Include(A, B);
    }
};

// Always draws automatic IDs.
class TGlobalNode : public TNode {
public:
    void InitTracking(TObject* owner) override {
        TNode::InitTracking(owner);
        GlobalIDs = true;
    }
};

// A named object for DescribeObject.
class TNamedNode : public TNode, public INamedObject {
public:
    std::string GetName() override { return "wall"; }
};

// An object that is not a model object but offers IObjectID (like the application controller).
class TPlainWithID : public TSimpleInterfaceObject, public IObjectID, public IChangeFlags {
public:
    explicit TPlainWithID(std::uint32_t id) : id_(id) {}
    std::uint32_t GetID() override { return id_; }
    TObject* FindByID(std::uint32_t id) override { return id == id_ ? this : nullptr; }
    std::uint32_t GetFlags() override { return flags; }
    void Change(std::uint32_t bits) override { flags |= bits; }
    IChangeFlags* MaskFlags(std::uint32_t mask) override {
        flags &= mask;
        return this;
    }
    std::uint32_t flags = 0;

private:
    std::uint32_t id_;
};

// A journal that writes down what the hooks report.
class TRecordingJournal : public IChangeJournal {
public:
    bool replaying = false;
    std::vector<std::string> calls;

    bool IsReplaying() override { return replaying; }
    void RecordChanged(TBaseObject* obj) override { calls.push_back("Changed " + Name(obj)); }
    void RecordChangedByInterface(TObject* obj) override {
        calls.push_back("ChangedByInterface " + Name(obj));
    }
    void RecordAdded(TBaseObject* obj) override { calls.push_back("Added " + Name(obj)); }
    void RecordDeleted(TBaseObject* obj) override { calls.push_back("Deleted " + Name(obj)); }
    void RecordMoved(TBaseObject* obj) override { calls.push_back("Moved " + Name(obj)); }

private:
    static std::string Name(TObject* obj) {
        auto* b = obj->AsBaseObject();
        return obj->ClassName() + (b ? ":" + std::to_string(b->ID) : "");
    }
};

} // namespace testobjects
