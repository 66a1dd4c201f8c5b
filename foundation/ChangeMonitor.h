#pragma once
// The undo journal of a project (TChangeMonitor) and its crash recovery.
//
// Every model object reports to the journal through the hooks of foundation/JournalHooks.h before
// it changes, when it is destroyed and before it moves. The journal writes *before-images* of what
// the hooks report into the step being recorded, and when the command is done (CommitStep) the
// *after-images* of everything that changed. Undo replays the before-images of the current step
// backwards into the root; Redo replays the after-images of the next step forwards.
//
// Each step is two cluster parts (kind 99, content type 6): its before-images, then its
// after-images. The after-image holds the places before the step of the objects that moved
// (include paths), then the changed tree, then the deletions: a redo puts the moved objects in
// their new places before it deletes, so an object that moved out of an owner deleted in the same
// step survives with everything below it.
//
// Committed steps are kept back to back in one file: the journal file ("<tick counter>.dat" in the
// journal folder) once SetJournalDir was called, else an anonymous temporary file. So the journal
// file always holds exactly the steps of the journal, in order; it is deleted when the journal is
// freed at a normal end, and a journal file found at start is the journal of a run that crashed,
// from which RecoverFromJournal rebuilds the project. A live journal file is locked
// (foundation/JournalFiles.h): another instance never replays or deletes it.
//
// What a persistent class does so that undo and redo restore it (tests/foundation/JournalModel.h is
// a small complete example; the helpers are in foundation/ClusteredIO.h):
//   * call JournalChanged(this) before every change of a field it writes, and JournalDeleted(this)
//     first thing in its Destroy; moves go through JournalMoved(obj) before SetOwner;
//   * an owner handles tagDeleteObject (delete the child with that ID at once) and
//     tagDeleteObjectLater (free it when the load is complete) in ReadRecord (ReadListDeleteRecord),
//     and a tagRestoreObject group (make the child of the named class with the given ID) in
//     CreateChild;
//   * an owning list writes the IDs of its items among its own records (WriteItemIDs) and, when
//     it reads them in a replay, orders its items so after the load (ApplyItemOrder, a post-load
//     call): the named ones first, in that order. It never frees an item only because the order
//     leaves it out: the objects a step created in journalled lists get their own
//     tagDeleteObjectLater records in the step's before-image;
//   * a moved object names its parent among its own records and goes back there when it reads it,
//     through ReplayMoveTo: the records of a step come in the order the hooks ran, so a parent can
//     still hang below the object when its record is read; such a move waits until the owners it
//     needs are back.
//
// UI thread only. While Replaying is set the hooks record nothing.
#include "foundation/BaseLists.h"
#include "foundation/ClusterFormat.h"
#include "foundation/ClusteredIO.h"
#include "foundation/Clusters.h"
#include "foundation/FileStreams.h"
#include "foundation/JournalFiles.h"
#include "foundation/JournalHooks.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace foundation {

class TChangeMonitor;
class TUpdater;

// The project's side of a crash recovery: the journal calls BeginRecovery before it replays step 0
// (the project empties itself) and EndRecovery after it.
class IRecoveryTarget {
public:
    virtual void BeginRecovery() = 0;
    virtual void EndRecovery() = 0;

protected:
    ~IRecoveryTarget() = default;
};

// A stream of a step being recorded: in memory while it is small, moved into a temporary file once
// it grows past SpillSize (a whole-tree first step is then not held in memory twice).
class TSpillStream : public TStream {
public:
    static constexpr std::int64_t SpillSize = 4 << 20;

    std::size_t Read(void* buffer, std::size_t count) override;
    std::size_t Write(const void* buffer, std::size_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    std::int64_t Size() override;
    void SetSize(std::int64_t size) override;
    // The bytes while they are in memory; nil once they went to a file.
    TMemoryStream* InMemory() { return file_ ? nullptr : &memory_; }

private:
    void Spill();
    TMemoryStream memory_;
    std::unique_ptr<TTempFileStream> file_;
    // Once spilled: where the stream ends in file_ (the file may hold older bytes after it).
    std::int64_t fileEnd_ = 0;
    // The file of an earlier spill, emptied, for the next spill to write over.
    std::unique_ptr<TTempFileStream> spare_;
};

// One image stream of a step: a cluster part (magic, header, body) written while the step is
// recorded into temporary files, and kept in the journal's step file once the step is committed.
class TProjectStateItem : public TSimpleObject {
public:
    TClusterWriteContext Context; // Writer and the journal's Updater while recording
    TClusterHeader Header;        // Version 10, Kind 99, ContentType 6
    // While recording: the main stream (magic, header, body), the include-path records (they go
    // before the body at the close) and an after-image's deletions (they go behind it).
    std::unique_ptr<TSpillStream> Stream;
    std::unique_ptr<TSpillStream> IncludeStream;
    std::unique_ptr<TSpillStream> DeleteStream;
    std::unique_ptr<TClusterWriter> Writer;
    std::unique_ptr<TClusterWriter> IncludeWriter;
    std::unique_ptr<TClusterWriter> DeleteWriter;
    // The include-path writer, made on first use (most steps move nothing).
    TClusterWriter& IncludePathWriter();
    // The writer of an after-image's deletions, made on first use: they are replayed after the
    // changed tree, once every moved object is in its new place, so that an owner deleted in the
    // step does not take with it an object that moved out of it.
    TClusterWriter& DeletionWriter();
    // Once committed: where the part lies in the journal's step file.
    std::int64_t Offset = 0;
    std::int64_t StoredSize = 0;

    // Makes the recording streams and writers (raises the texts of TTempFileStream).
    void OpenRecording();
    void Destroy() override;
    // Flushes the writers and completes the part in Stream (the header gets its BodySize and
    // NextObjectID; the include-path records go before the body).
    virtual void Close();
    // The size of the part: of Stream while recording, else as stored.
    std::int64_t Size() const;

    TChangeMonitor* Monitor() const;
    // Frees the writers (the streams stay).
    void FreeWriters();
    // Gives the recording streams back to the journal.
    void ReleaseStreams();
};

// The before-images of a step: written with KeepFlags, plus the objects that moved in the step.
class TPreviousProjectStateItem : public TProjectStateItem {
public:
    TObjectsList* MovedObjects = nullptr; // owned; not the objects

    void Create(TObject* owner) override;
    void Destroy() override;
    // Writes the current include path of every moved object, then closes.
    void Close() override;
    // Remembers an object that moved in the step (until it dies or the step closes).
    void AddMoved(TBaseObject* obj);
    // Remembers a list journalled in the step: at the close, the items made in the step that it
    // holds get delete records, so that undo removes them again.
    void AddChangedList(TBaseList* list);
    TObjectsList* ChangedLists = nullptr; // owned; not the lists
    // The path of the owner each moved object had before the step (IDs, as in tagOwnerPath): a
    // moved object that dies in the step is deleted there by the redo, where it still is.
    std::unordered_map<TBaseObject*, std::vector<std::uint32_t>> MovedFrom;
    // The moved objects that died in the step (not made in it): ID and the path of that owner.
    std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>> DiedAfterMove;

    // Remembers the deletion of obj for the after-image: its ID and the path of its owner.
    void AddDeletion(TBaseObject* obj, TObject* root);
    // Writes the deletions for the redo: those remembered, in the order they happened, but for
    // those whose owner died later in the step (the redo deletes the owner, and the object with
    // it, perhaps before it reaches the object's own record), then those of DiedAfterMove.
    void WriteDeletions(TProjectStateItem& after, TObject* root);

private:
    struct TDeletion {
        std::uint32_t ID;
        std::size_t PathStart; // in DeletionPaths
        std::size_t PathLength;
        bool OwnerDied;
    };
    std::vector<TDeletion> Deletions;
    std::vector<std::uint32_t> DeletionPaths;
    // The owners of the deleted objects, each with its deletions (until it dies or the step closes).
    std::unordered_map<TBaseObject*, std::vector<std::size_t>> DeletionOwners;

    void MovedObjectDestroyed(TBaseObject* obj);
    void ChangedListDestroyed(TBaseObject* obj);
    void DeletionOwnerDestroyed(TBaseObject* obj);
    void ForgetMovedObjects();
    void ForgetChangedLists();
    void ForgetDeletionOwners();
    void WriteCreatedItemDeletions(TChangeMonitor* monitor);
};

// One undo step.
class TProjectState : public TSimpleObject {
public:
    TPreviousProjectStateItem* Previous = nullptr; // owned
    TProjectStateItem* Next = nullptr;             // owned
    std::int64_t Size = 0;

    // Makes both items with the journal as their owner; a step being recorded opens their streams.
    void MakeItems(TChangeMonitor* monitor, bool recording);
    void Destroy() override;
};

class TChangeMonitor : public TBaseOwnList, public IChangeJournal {
public:
    TObject* Root = nullptr;     // the project: root of every path and every replay
    int CurrentIndex = -1;       // the last step applied; -1 when none
    std::string JournalDir;      // folder of the journal file, with a trailing "/"
    TUpdater* Updater = nullptr; // shared by the write contexts of the steps (no callback)
    bool Replaying = false;
    int LockCount = 0;
    std::uint8_t DeferredCode = 0;
    TProjectState* Recording = nullptr; // the step being recorded, not in the list
    std::unique_ptr<TJournalFileStream> JournalFile;
    // Set when the program ends with work that was not saved and no one was asked (the session
    // ends): the end leaves the journal file where it is, and the next start offers it back as it
    // does the journal of a crash.
    bool KeepFileAtEnd = false;
    // Asks the user whether to recover (the controller's question); nil: recover without asking.
    std::function<bool()> OnAskRecover;
    // Called after a recovery (the controller repaints its view at once).
    std::function<void()> OnRecovered;
    // Called after a step was committed, undone or redone: what shows figures of the project
    // follows it.
    std::function<void()> OnStepsChanged;

    void InitTracking(TObject* owner) override;
    void Create(TObject* owner) override;
    void Destroy() override;

    TProjectState* StepAt(int index) const { return static_cast<TProjectState*>(Items[index]); }

    // --- the hooks' recording (IChangeJournal)
    bool IsReplaying() override { return Replaying; }
    void RecordChanged(TBaseObject* obj) override;
    void RecordChangedByInterface(TObject* obj) override;
    void RecordAdded(TBaseObject* obj) override;
    void RecordDeleted(TBaseObject* obj) override;
    void RecordMoved(TBaseObject* obj) override;

    // --- steps
    // Closes the step after a command (code: the command; any value other than 0 can be deferred).
    void CommitStep(std::uint8_t code);
    void BeginUpdate() override;
    void EndUpdate() override;
    bool Undo();
    bool Redo();
    // Drops the step being recorded without a trace: its caller has put back what it changed.
    void DiscardStep();
    void Suspend() { Replaying = true; }
    void Resume() { Replaying = false; }
    // Whether the root's change flags share a bit with mask (true when it has no IChangeFlags).
    bool ProjectHasChanges(std::uint32_t mask);
    // Keeps only the mask bits of the flags of every object reachable from the root.
    void ResetChangeFlags(std::uint32_t mask);
    // What Undo and Redo do after a replay: ResetChangeFlags(cfMarks) where flags 1 to 16 can be,
    // that is on the objects holding one of them and their owner chains (an object that gains one
    // gives its owners flag 2): from the root down through objects holding flag 2 only.
    void ClearStepFlags();
    // The step being recorded, made on first use.
    TProjectState* CurrentState();
    // The sizes of all steps (kept as a running figure).
    std::int64_t JournalSize() const;
    // Deletes every step (the step being recorded too); the journal file is emptied.
    void ClearSteps();
    // The same before a base step is committed: the file reads as empty at once but keeps its
    // bytes, for the step committed next to write over in place (its pages reused rather than
    // freed and made again); that commit cuts what the new step does not cover. A caller that
    // commits nothing after it calls ClearSteps.
    void ClearStepsForNewBase();

    // --- journal file and recovery
    void SetJournalDir(const std::string& dir);
    bool RecoverFromJournal();
    // Replaces the steps by those of a journal file and, when the root is a recovery target,
    // rebuilds the project from them. Raises EFOpenError when the file cannot be opened or another
    // journal holds it.
    void LoadJournal(const std::string& fileName);

    // Replays the image of one step into the root (the cluster reader's result).
    int ReplayItem(TProjectStateItem* item, bool backwards);

    // Temporary streams for the steps being recorded: emptied and kept for the next step, so a
    // step does not pay for making files.
    std::unique_ptr<TSpillStream> AcquireTempStream();
    void ReleaseTempStream(std::unique_ptr<TSpillStream> stream);
    // The same for the writers of the steps being recorded (their buffers are kept).
    std::unique_ptr<TClusterWriter> AcquireWriter(TStream& stream);
    void ReleaseWriter(std::unique_ptr<TClusterWriter> writer);

private:
    void LoadJournalFrom(std::unique_ptr<TJournalFileStream> file);
    void CloseCurrentState();
    void DiscardRecording();
    void DeleteStepsAfter(int index);
    // Where committed steps are kept: the journal file, or a temporary file while there is none.
    TFileStream& StepStore();
    void WriteStepToStore(TProjectState* step, std::int64_t offset);
    // Cuts the step file after the kept steps.
    void CutStore();
    std::unique_ptr<TTempFileStream> spool_;
    std::vector<std::unique_ptr<TSpillStream>> spareStreams_;
    std::vector<std::unique_ptr<TClusterWriter>> spareWriters_;
    std::vector<std::uint8_t> stepBuffer_; // both images of a step, written in one call
    // The sizes of all steps (a running figure) and how long the step file is known to be (-1:
    // unknown).
    std::int64_t journalSize_ = 0;
    std::int64_t storeSize_ = -1;
    void RecountSize();
    bool destroying_ = false;
};

// The journal folder of the program: "undo/" in the program folder (created when missing); the
// controller hands it to SetJournalDir once its first project exists.
std::string ProgramJournalDir();

// The recovery question with the program's texts (by the language of the UI text table): Yes
// answers true. Shown through the controller's message box (foundation/UserMessages.h).
bool AskRecoverThroughMessageBox();
// Its text: "Работа программы была завершена некорректно. Попытаться восстановить последний проект?"
// or "The program was terminated. Try to restore last project ?".
std::string RecoveryQuestionText(int languageIndex);

} // namespace foundation
