#pragma once
// The five journal hooks through which every model object reports to the undo journal: before it
// changes, after it was created and placed under its owner, when it is destroyed, and before it
// moves to another place in the object tree.
//
// The hooks always apply their change-flag effects, with or without a journal. When a journal is
// installed (SetCurrentJournal) and it is not replaying, each hook then calls the journal's
// Record* operation for the object, so the journal can write its before-images:
//
//   JournalChanged(o): nothing when o is nil or untracked, or holds 1, 4 or 8. Otherwise Change(1),
//     then RecordChanged.
//   JournalChangedByInterface(o) (o is not a model object): nothing when o is nil or offers no
//     IChangeFlags, or its flags hold 1, 4 or 8 (no tracking test). Otherwise Change(1) through
//     IChangeFlags, then RecordChangedByInterface.
//   JournalAdded(o): nothing when o is nil or untracked, or holds 4. Otherwise Change(7), then
//     RecordAdded.
//   JournalDeleted(o): nothing when o is nil or untracked. Otherwise Flags |= 8 (no propagation),
//     then RecordDeleted unless o held 8 already or its owner is a model object holding 8.
//   JournalMoved(o): when o is tracked and lacks 16, Change(16), then RecordMoved; then in every
//     case JournalChanged(o).
//
// After JournalDeleted called RecordDeleted and the object was created in the current step (it
// held 4), the hook sets its flags to exactly 8: the step neither creates nor destroys it.
//
// A journal implements IChangeJournal. The hooks call the Record* operations after the flag effect;
// a Record* operation must not throw (the journal swallows its own failures while recording), and
// it may call Change and MaskFlags on the object. The hooks run on the UI thread only.
#include <cstdint>

namespace foundation {

class TObject;
class TBaseObject;

class IChangeJournal {
public:
    // While true the hooks record nothing (they still set flags): undo/redo replays and the
    // journal's own writing.
    virtual bool IsReplaying() = 0;
    // Before a tracked model object changes (its flags already hold 1 when called).
    virtual void RecordChanged(TBaseObject* obj) = 0;
    // The same for an object that is not a model object but offers IChangeFlags (and the cluster
    // persistence interface); the application controller is such an object.
    virtual void RecordChangedByInterface(TObject* obj) = 0;
    // After an object was created and placed under its owner (its flags hold 7 when called).
    virtual void RecordAdded(TBaseObject* obj) = 0;
    // When an object is destroyed (flag 8 set; neither it nor a model-object owner held 8 before).
    virtual void RecordDeleted(TBaseObject* obj) = 0;
    // Before an object moves in the tree, the first time in the step (its flags hold 16).
    virtual void RecordMoved(TBaseObject* obj) = 0;

protected:
    ~IChangeJournal() = default;
};

// The current project's journal, or nil (no project, a project being made or shutting down).
IChangeJournal* CurrentJournal();
// Installs the journal (nil removes it). The caller keeps ownership and removes it before it dies.
void SetCurrentJournal(IChangeJournal* journal);

// Installs a journal for the lifetime of the guard and restores the previous one after.
class ScopedJournal {
public:
    explicit ScopedJournal(IChangeJournal* journal) : previous_(CurrentJournal()) {
        SetCurrentJournal(journal);
    }
    ~ScopedJournal() { SetCurrentJournal(previous_); }
    ScopedJournal(const ScopedJournal&) = delete;
    ScopedJournal& operator=(const ScopedJournal&) = delete;

private:
    IChangeJournal* previous_;
};

void JournalChanged(TBaseObject* obj);
void JournalChangedByInterface(TObject* obj);
void JournalAdded(TBaseObject* obj);
void JournalDeleted(TBaseObject* obj);
void JournalMoved(TBaseObject* obj);

} // namespace foundation
