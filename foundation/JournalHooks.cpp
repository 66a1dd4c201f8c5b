/*
 * Turns object events into change flags and journal records. Each hook tests the object's flags,
 * sets its own, and only then calls the journal, so the flags also filter out repeated reports
 * until they are cleared. The installed journal is one plain pointer shared by all hooks, not
 * owned here.
 */
#include "foundation/JournalHooks.h"

#include "foundation/BaseClass.h"

namespace foundation {

namespace {
IChangeJournal* currentJournal = nullptr;

// The journal that records now: installed and not replaying.
IChangeJournal* RecordingJournal() {
    return currentJournal && !currentJournal->IsReplaying() ? currentJournal : nullptr;
}
} // namespace

IChangeJournal* CurrentJournal() {
    return currentJournal;
}
void SetCurrentJournal(IChangeJournal* journal) {
    currentJournal = journal;
}

void JournalChanged(TBaseObject* obj) {
    if (!obj || !obj->Tracked || (obj->Flags & (cfChanged | cfCreated | cfDestroyed))) return;
    obj->Change(cfChanged);
    if (IChangeJournal* journal = RecordingJournal()) journal->RecordChanged(obj);
}

void JournalChangedByInterface(TObject* obj) {
    auto* flags = Supports<IChangeFlags>(obj);
    if (!flags || (flags->GetFlags() & (cfChanged | cfCreated | cfDestroyed))) return;
    flags->Change(cfChanged);
    if (IChangeJournal* journal = RecordingJournal()) journal->RecordChangedByInterface(obj);
}

void JournalAdded(TBaseObject* obj) {
    if (!obj || !obj->Tracked || (obj->Flags & cfCreated)) return;
    // Since cfChanged and cfCreated are set here, later JournalChanged calls for the new object
    // return early.
    obj->Change(cfChanged | cfChildChanged | cfCreated);
    if (IChangeJournal* journal = RecordingJournal()) journal->RecordAdded(obj);
}

void JournalDeleted(TBaseObject* obj) {
    if (!obj || !obj->Tracked) return;
    // Read before the flag is set, or every call would look like a repeated one.
    bool wasDeleted = obj->Flags & cfDestroyed;
    obj->Flags |= cfDestroyed;
    if (wasDeleted) return;
    // When an owner is marked before its children, only the top object of a dying subtree is
    // recorded.
    if (TBaseObject* owner = obj->BaseOwner(); owner && (owner->Flags & cfDestroyed)) return;
    if (IChangeJournal* journal = RecordingJournal()) {
        // Read before RecordDeleted, which may alter the object's flags.
        bool createdInStep = obj->Flags & cfCreated;
        journal->RecordDeleted(obj);
        // Made and destroyed within one step: the step leaves no trace of it.
        if (createdInStep) obj->Flags = cfDestroyed;
    }
}

void JournalMoved(TBaseObject* obj) {
    if (obj && obj->Tracked && !(obj->Flags & cfMoved)) {
        obj->Change(cfMoved);
        if (IChangeJournal* journal = RecordingJournal()) journal->RecordMoved(obj);
    }
    // Runs after RecordMoved, so the move is recorded before the change. cfMoved is not among the
    // flags that stop JournalChanged, so an object marked only as moved is still recorded as
    // changed.
    JournalChanged(obj);
}

} // namespace foundation
