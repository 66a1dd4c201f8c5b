// A reader, a child factory or a fix-up that finds data no valid file holds raises EDamagedRecords:
// the load then ends as damaged, while any other exception of a record passes the record over.
#include "foundation/ClusterFormat.h"
#include "foundation/Clusters.h"
#include "foundation/Exceptions.h"
#include "foundation/LoadFixups.h"
#include "foundation/Streams.h"

#include <gtest/gtest.h>

namespace {

using namespace foundation;

// Selects the callback of TFailingRoot that throws. PlainRecord throws the base Exception from
// ReadRecord; the three damaged values throw EDamagedRecords from the reader, the child factory
// and the post-load task.
enum class TFailure { None, PlainRecord, DamagedRecord, DamagedChild, DamagedFixup };

class TFailingRoot : public TBaseObject, public IClusteredIO {
public:
    TFailure Failure = TFailure::None;
    int RecordsRead = 0;

    // The order matters to the counts below: a record, a child, a record. A load stopped at 0x7001
    // or at the child has read one record; one that reaches 0x7003 has read two.
    void Write(TClusterWriteContext& c) override {
        c.Writer->WriteInteger(0x7001, 1);
        c.Writer->BeginObject(0x7002, "", "", 0);
        c.Writer->EndObject();
        c.Writer->WriteInteger(0x7003, 2);
    }
    int ReadRecord(TClusterReadContext& c) override {
        // Counted before the throw, so a record that fails still adds one: PlainRecord reaches 2
        // with 0x7001 thrown and 0x7003 read.
        ++RecordsRead;
        if (c.Reader->Tag() == 0x7001) {
            if (Failure == TFailure::PlainRecord) throw Exception("a record that cannot be read");
            if (Failure == TFailure::DamagedRecord) throw EDamagedRecords("damaged record");
            // The task is queued here but runs after the records are read, which is why the
            // DamagedFixup row expects clrDamaged together with two records.
            if (Failure == TFailure::DamagedFixup && c.Assigner)
                c.Assigner->AddPostTask(this, MakeExecEvent<&TFailingRoot::Fixup>(this));
        }
        return rrHandled;
    }
    TChildAnswer CreateChild(TClusterReadContext&, std::uint32_t, const std::string&, const std::string&,
                             std::uint32_t) override {
        if (Failure == TFailure::DamagedChild) throw EDamagedRecords("damaged child");
        // A null child is no failure: the None row gets this answer for 0x7002 and still ends with
        // clrOK.
        return nullptr;
    }
    void Fixup() { throw EDamagedRecords("damaged after the load"); }
};

TEST(DamagedRecords, FailTheLoadWhereOtherErrorsPassTheRecordOver) {
    struct {
        TFailure Failure;
        int Result;
        int RecordsRead; // the records reached (the damaged ones stop the reading)
    } rows[] = {
        {TFailure::None, clrOK, 2},
        {TFailure::PlainRecord, clrOK, 2},
        {TFailure::DamagedRecord, clrDamaged, 1},
        {TFailure::DamagedChild, clrDamaged, 1},
        {TFailure::DamagedFixup, clrDamaged, 2},
    };
    for (const auto& row : rows) {
        TOwned<TFailingRoot> source(TBaseObject::New<TFailingRoot>(nullptr));
        TMemoryStream s;
        SaveClusterFile(s, source.get(), 99, ctProject, 1, true);
        s.Seek(0, TSeekOrigin::Beginning);
        TOwned<TFailingRoot> target(TBaseObject::New<TFailingRoot>(nullptr));
        // Set on the target alone. Write does not look at Failure, so the five rows load the same
        // content and differ just in what the reading side throws.
        target->Failure = row.Failure;
        EXPECT_EQ(LoadClusterFile(s, target.get(), 99, ctProject), row.Result)
            << static_cast<int>(row.Failure);
        EXPECT_EQ(target->RecordsRead, row.RecordsRead) << static_cast<int>(row.Failure);
    }
}

} // namespace
