// Recovery from damaged or hostile journal files: reading the steps, rebuilding the project from
// them, then undoing and redoing every step never crashes, leaks or loops.
#include "tests/foundation/JournalModel.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace foundation;
    using namespace journalmodel;
    static const std::string file = "/tmp/valtiro-fuzz-journal-" + std::to_string(::getpid()) + ".dat";
    if (FILE* f = std::fopen(file.c_str(), "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    } else {
        return 0;
    }
    TJProject* project = MakeProject();
    TChangeMonitor* journal = TBaseObject::New<TChangeMonitor>(nullptr);
    journal->Root = project;
    SetCurrentJournal(journal);
    try {
        journal->LoadJournal(file);
        for (int i = 0; i < 64 && journal->Redo(); ++i) {}
        for (int i = 0; i < 64 && journal->Undo(); ++i) {}
    } catch (const std::exception&) {}
    // Keep the file for the next input (freeing the journal deletes its file).
    journal->JournalFile.reset();
    FreeObject(journal);
    FreeObject(project);
    return 0;
}
