/*
 * Tests the cluster format from both ends: object trees are written to a stream and read back, and
 * bodies composed by hand with TBodyBuilder are wrapped in a part header by MakePart and given to
 * the loader. A load hands the records to the objects in turn, which leave lines such as "root:1"
 * in the shared Trace(), and references are fixed up at its end. Trace() outlives a load, so a
 * test that compares it clears it first. Questions raised by a load go to a scripted answerer
 * installed for the test's scope. The later tests run the stream reader, the in-place reader and a
 * reader fed by a background inflation over the same bytes and expect equal records.
 */
#include "foundation/Clusters.h"

#include "foundation/ClusterTestObjects.h"
#include "foundation/Cp1251.h"
#include "foundation/TempFolder.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <map>
#include <random>

using namespace foundation;
using namespace clustertest;
using ::testing::ElementsAre;

namespace {

// The stream stands at its start after Assign, so a load can follow at once. A stream that was
// filled by saving stands behind the written part instead and needs SetPosition first.
TMemoryStream StreamOf(const std::vector<std::uint8_t>& bytes) {
    TMemoryStream s;
    s.Assign(bytes);
    return s;
}

// Takes the first vector by value, so the caller's copy stays as it was and can be used again
// after joining.
std::vector<std::uint8_t> Concat(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The golden tree: a root, two children and a grandchild, with a string, a double, a 4x4 matrix
// and a record longer than 36 bytes.
struct GoldenTree {
    // The root has ID 1 and the other nodes 1001 to 1003. GoldenBody repeats these IDs by hand, so
    // a change to the tree must be made in both places.
    TOwned<TPersistNode> root = NewRoot(1);
    GoldenTree() {
        root->Name = "Комната";
        root->Value = 2.5;
        // Sixteen different values, so a matrix read in the wrong order or shifted by one is
        // noticed. Describe prints only the last of them, 16.
        for (int i = 0; i < 16; ++i)
            root->Matrix[i] = i + 1;
        // Forty bytes need three clusters: 8 in the head cluster, 28 in the next and 4 in the
        // last. The values run from 0 to 117 and do not repeat, which shows a lost or doubled
        // cluster.
        for (int i = 0; i < 40; ++i)
            root->Blob.push_back(static_cast<std::uint8_t>(i * 3));
        TPersistNode* first = root->AddChild("first", 1001);
        first->Value = -1.25;
        // The grandchild gets ID 1003 although it is added before the second child, which gets
        // 1002. IDs therefore do not follow the order in which the nodes are written.
        first->AddChild("grand", 1003)->Value = 0.5;
        root->AddChild("second", 1002)->Value = 1e10;
    }
};

// The same tree composed cluster by cluster from the format's tables.
std::vector<std::uint8_t> GoldenBody() {
    const GoldenTree t;
    TBodyBuilder b;
    // The two numbers after the tag say where a record belongs: the number of the tagChild record
    // that opened its group, then the depth. The root's own records carry 0 and 0.
    b.Cardinal(tagBaseObjectID, 0, 0, 1);
    b.Text(tagName, 0, 0, "\xCA\xEE\xEC\xED\xE0\xF2\xE0"); // "Комната" in Windows-1251
    b.Double(tagValue, 0, 0, 2.5);
    // Sixteen doubles of 8 bytes make the 128 bytes. They take six clusters: 8 bytes in the head
    // and 120 in five continuations of up to 28.
    b.Record(tagMatrix, 0, 0, t.root->Matrix.data(), 128);
    b.Record(tagBlob, 0, 0, t.root->Blob.data(), 40);
    b.Text(tagClassName, 0, 0, "TPersistNode").Cardinal(tagChild, 0, 0, roleChild);
    // Must be taken directly after the tagChild record, because that record's number is what marks
    // the child's records as its own. One more record in between would give the wrong owner.
    const int first = b.LastNumber();
    b.Cardinal(tagBaseObjectID, first, 1, 1001)
        .Text(tagName, first, 1, "first")
        .Double(tagValue, first, 1, -1.25);
    b.Text(tagClassName, first, 1, "TPersistNode").Cardinal(tagChild, first, 1, roleChild);
    const int grand = b.LastNumber();
    b.Cardinal(tagBaseObjectID, grand, 2, 1003)
        .Text(tagName, grand, 2, "grand")
        .Double(tagValue, grand, 2, 0.5);
    // Back to owner 0 and depth 0: the second child belongs to the root, and this change of owner
    // is what ends the first child's group and the grandchild's within it.
    b.Text(tagClassName, 0, 0, "TPersistNode").Cardinal(tagChild, 0, 0, roleChild);
    const int second = b.LastNumber();
    b.Cardinal(tagBaseObjectID, second, 1, 1002)
        .Text(tagName, second, 1, "second")
        .Double(tagValue, second, 1, 1e10);
    return b.Bytes();
}

// Turns a tree into text, one line per node and two more spaces per level, so that two trees can
// be compared with one string comparison. IDs, references, the blob's bytes and all matrix cells
// but the last are left out, and values are cut to six decimals by std::to_string. A test that
// depends on any of those has to compare them itself.
std::string Describe(TPersistNode* n, const std::string& indent = "") {
    std::string s = indent + n->Name + " " + std::to_string(n->Value) + " m" + std::to_string(n->Matrix[15]) +
                    " b" + std::to_string(n->Blob.size()) + "\n";
    for (int i = 0; i < n->Children->Count; ++i)
        s += Describe(n->Child(i), indent + "  ");
    return s;
}

// Every record of the reader's body, without fix-ups.
void ReadAllRecords(TClusterReader& reader) {
    TClusterReadContext context;
    context.Reader = &reader;
    reader.ReadAll(context);
}

// Moves 100 ms on every reading, so that every progress step reports.
class TRacingClock : public platform::TManualClock {
public:
    // Adds before it returns, so two readings are at least 100 ms apart even when they follow
    // directly on one another. Progress that is held back by elapsed time is then reported at each
    // step and can be counted.
    std::uint64_t TickCount64() override { return ticks += 100; }
};

} // namespace

TEST(Clusters, GoldenTreeIsWrittenByteForByteAndReadBack) {
    for (std::int32_t compression : {0, 1}) {
        GoldenTree tree;
        TMemoryStream stream;
        SaveClusterFile(stream, tree.root.get(), 99, ctProject, compression, true, nullptr, 77);
        // The same body and header values go through MakePart, which builds the part independently
        // of the writer under test. Here the part starts at offset 0 and carries 77 as its user
        // value.
        std::vector<std::uint8_t> expected =
            MakePart(GoldenBody(), 99, ctProject, compression, 10, 0, 77, CurrentObjectID());
        if (compression == 0) {
            EXPECT_EQ(stream.Bytes(), expected);
        } else {
            // Our zlib stream is not zlib's bytes: the header but EndPosition is, and zlib itself
            // inflates the stream to the body.
            const std::vector<std::uint8_t>& ours = stream.Bytes();
            // The header is 35 bytes long. Without this check a shorter result would make the
            // reads at offset 31 run past the end and the subtraction of 35 below wrap around.
            ASSERT_GT(ours.size(), 35u);
            // Only bytes 0 to 30 can be compared. Bytes 31 to 34 hold EndPosition, which depends
            // on the length of the compressed stream, and that differs between two compressors.
            EXPECT_TRUE(std::equal(ours.begin(), ours.begin() + 31, expected.begin()));
            EXPECT_EQ(GetLE32(ours.data() + 31), ours.size());
            // The 100 spare bytes let a body that comes out too long still inflate, so that it
            // shows up as a difference in the comparison. After the call bodySize holds the real
            // length and the vector is cut to it.
            std::vector<std::uint8_t> body(GoldenBody().size() + 100);
            uLongf bodySize = body.size();
            ASSERT_EQ(uncompress(body.data(), &bodySize, ours.data() + 35, ours.size() - 35), Z_OK);
            body.resize(bodySize);
            EXPECT_EQ(body, GoldenBody());
            // And our reader inflates zlib's own stream.
            TMemoryStream zlibs;
            zlibs.Assign(expected);
            TOwned<TPersistNode> fromZlib = NewRoot(0);
            ASSERT_EQ(LoadClusterFile(zlibs, fromZlib.get(), 99, ctProject), clrOK);
            EXPECT_EQ(Describe(fromZlib.get()), Describe(tree.root.get()));
        }
        EXPECT_EQ(stream.Position(), stream.Size());
        EXPECT_EQ(tree.root->Flags & cfStepMask, 0u) << "writing clears flags 1 to 16";

        // Both ways of treating stored IDs are run over the same bytes; names, values and
        // structure must come out alike and only the IDs may differ.
        for (bool useIDMap : {true, false}) {
            TOwned<TPersistNode> back = NewRoot(0);
            // Saving left the stream at its end, and so does each load, so it has to be set back
            // for every round.
            stream.SetPosition(0);
            std::int32_t userValue = 0;
            ASSERT_EQ(
                LoadClusterFile(stream, back.get(), 99, ctProject, nullptr, useIDMap, false, &userValue),
                clrOK);
            EXPECT_EQ(userValue, 77);
            EXPECT_EQ(stream.Position(), stream.Size());
            EXPECT_EQ(Describe(back.get()), Describe(tree.root.get()));
            EXPECT_EQ(back->Matrix, tree.root->Matrix);
            EXPECT_EQ(back->Blob, tree.root->Blob);
            // Has to stop the test here if it fails, since the lines below reach into the first
            // child without looking.
            ASSERT_EQ(back->Children->Count, 2);
            // A file load keeps the IDs the objects were given; a replay takes the stored ones.
            EXPECT_EQ(back->Child(0)->ID == 1001, !useIDMap);
            EXPECT_EQ(back->Child(0)->Child(0)->ID == 1003, !useIDMap);
        }
    }
}

// A cluster has 29 bytes. The head cluster of a record carries 8 bytes of data and each
// continuation 28, so 36 bytes fill exactly two clusters and 37 spill a single byte into a third.
// Nine is the smallest length that needs a continuation, and a record without data still takes its
// head cluster.
TEST(Clusters, RecordsOf9And36BytesTakeTwoClustersAnd37Three) {
    TMemoryStream body;
    std::vector<std::uint8_t> data(37);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i + 1);
    {
        // The writer must be gone before the body is looked at, since it holds clusters back until
        // it is flushed or destroyed. That is what the inner scope is for.
        TClusterWriter writer(body);
        for (std::size_t n : {9, 36, 37, 8, 0})
            writer.WriteBuffer(tagBlob, data.data(), n);
        // The position already counts clusters that may still be in the writer's buffer: 9
        // clusters of 29 bytes, 261 in all.
        EXPECT_EQ(writer.Position(), (2 + 2 + 3 + 1 + 1) * 29);
        EXPECT_EQ(writer.RecordsWritten(), 5);
    }
    EXPECT_EQ(body.Size(), 9 * 29);
    EXPECT_EQ(body.Bytes(), TBodyBuilder()
                                .Record(tagBlob, 0, 0, data.data(), 9)
                                .Record(tagBlob, 0, 0, data.data(), 36)
                                .Record(tagBlob, 0, 0, data.data(), 37)
                                .Record(tagBlob, 0, 0, data.data(), 8)
                                .Record(tagBlob, 0, 0, data.data(), 0)
                                .Bytes());

    // Read back, each record whole, also into a larger buffer.
    struct TCapture : TSimpleInterfaceObject, IClusteredIO {
        std::vector<std::vector<std::uint8_t>> records;
        void Write(TClusterWriteContext&) override {}
        int ReadRecord(TClusterReadContext& c) override {
            std::uint8_t big[64] = {};
            // The buffer of 64 bytes is larger than the longest record, 37. The count returned
            // must be the record's own length and not the size of the buffer.
            std::size_t n = c.Reader->ReadBuffer(big, sizeof big);
            EXPECT_EQ(n, static_cast<std::size_t>(c.Reader->DataLength()));
            records.push_back(c.Reader->ReadBytes()); // a second read starts at the data's start again
            if (n) {
                EXPECT_EQ(0, std::memcmp(big, records.back().data(), n));
            }
            return rrHandled;
        }
        TChildAnswer CreateChild(TClusterReadContext&, std::uint32_t, const std::string&, const std::string&,
                                 std::uint32_t) override {
            return nullptr;
        }
    } capture;
    TMemoryStream part = StreamOf(MakePart(body.Bytes()));
    ASSERT_EQ(LoadClusterFile(part, &capture, 99, ctProject), clrOK);
    ASSERT_EQ(capture.records.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        std::size_t n = std::vector<std::size_t>{9, 36, 37, 8, 0}[i];
        EXPECT_EQ(capture.records[i], std::vector<std::uint8_t>(data.begin(), data.begin() + n));
    }
}

TEST(Clusters, RecordCutShortByAHeadGivesWhatItHolds) {
    std::vector<std::uint8_t> body =
        TBodyBuilder().Record(tagBlob, 0, 0, std::vector<std::uint8_t>(36, 7).data(), 36).Bytes();
    // Offset 17 of a head cluster holds the announced data length, and the data starts at 21. Only
    // the number is changed, so the two clusters still hold 8 + 28 = 36 bytes.
    PutLE32(body.data() + 17, 100); // announces 100 bytes, holds 36 before the next head
    body = Concat(body, TBodyBuilder().Text(tagName, 0, 0, "").Double(tagValue, 0, 0, 4).Bytes());
    TOwned<TPersistNode> root = NewRoot();
    // Gives the name a value that the empty string record has to overwrite. With an empty name
    // from the start, a record that was ignored would look the same as one that was read.
    root->Name = "not yet";
    TMemoryStream part = StreamOf(MakePart(body));
    ASSERT_EQ(LoadClusterFile(part, root.get(), 99, ctProject), clrOK);
    EXPECT_EQ(root->Blob, std::vector<std::uint8_t>(36, 7));
    EXPECT_EQ(root->Name, ""); // a string record of length 0
    EXPECT_EQ(root->Value, 4);
}

// Each case gives a part, what the caller asks for and the expected result. Where the stream is
// expected to move past the part, a second good part is put behind it and must load afterwards,
// which shows that the position is exact.
TEST(Clusters, ResultsAreCheckedInOrderAndTheStreamMovesPastRefusedParts) {
    std::vector<std::uint8_t> body = TBodyBuilder().Integer(tagMark, 0, 0, 1).Bytes();
    struct Case {
        const char* what;
        std::vector<std::uint8_t> part;
        std::int32_t kind, contentType;
        int result;
        bool movesPast;
    };
    std::vector<std::uint8_t> badMagic = MakePart(body);
    badMagic[2] = 'x';
    std::vector<std::uint8_t> badCompression = MakePart(body, 99, 5, 0);
    // Offset 15 of the header holds the compression, for which only 0 and 1 are used in these
    // tests. The 2 is written in afterwards, so the rest of the part stays well formed.
    PutLE32(badCompression.data() + 15, 2);
    // Two things are wrong at once, version 11 and kind 7. The expected result is the newer
    // version, which fixes the order in which the two are checked.
    std::vector<std::uint8_t> newerAndWrongKind = MakePart(body, 7, 5, 0, 11);
    const std::vector<std::uint8_t> stored = MakePart(body), packed = MakePart(body, 99, 5, 1);
    std::vector<Case> cases = {
        {"read", MakePart(body), 99, 5, clrOK, true},
        {"any kind", MakePart(body, 7), 0, 5, clrOK, true},
        {"empty body", MakePart({}), 99, 5, clrOK, true},
        {"newer version", MakePart(body, 99, 5, 0, 11), 99, 5, clrNewerVersion, true},
        {"version before kind", newerAndWrongKind, 99, 5, clrNewerVersion, true},
        {"older version", MakePart(body, 99, 5, 0, 3), 99, 5, clrOK, true},
        {"wrong kind", MakePart(body, 7), 99, 5, clrWrongKind, true},
        {"wrong content type", MakePart(body, 99, 6), 99, 5, clrWrongContentType, true},
        {"content type 0 asked", MakePart(body, 99, 5), 99, 0, clrWrongContentType, true},
        {"bad magic", badMagic, 99, 5, clrNotClusterFile, false},
        {"bad compression", badCompression, 99, 5, clrBadCompression, false},
        {"two bytes", {'q', 'p'}, 99, 5, clrDamaged, false},
        {"header cut short", std::vector<std::uint8_t>(stored.begin(), stored.begin() + 20), 99, 5,
         clrDamaged, false},
        {"stored body cut short", std::vector<std::uint8_t>(stored.begin(), stored.end() - 1), 99, 5,
         clrDamaged, false},
        {"compressed body cut short", std::vector<std::uint8_t>(packed.begin(), packed.begin() + 38), 99, 5,
         clrDamaged, false},
    };
    for (const Case& c : cases) {
        // EndPosition counts from the start of the whole stream, so the second part has to be
        // built for the offset at which it will lie, the length of the first. Its mark is 2 and
        // the first part's is 1.
        std::vector<std::uint8_t> next = MakePart(TBodyBuilder().Integer(tagMark, 0, 0, 2).Bytes(), 99, 5, 0,
                                                  10, static_cast<std::uint32_t>(c.part.size()));
        TMemoryStream stream = StreamOf(c.movesPast ? Concat(c.part, next) : c.part);
        TOwned<TPersistNode> root = NewRoot();
        root->Name = "root";
        Trace().clear();
        EXPECT_EQ(LoadClusterFile(stream, root.get(), c.kind, c.contentType), c.result) << c.what;
        // After the remaining results the start of a next part is not known, so only the result
        // itself is checked.
        if (!c.movesPast) continue;
        EXPECT_EQ(stream.Position(), static_cast<std::int64_t>(c.part.size())) << c.what;
        // The next part of the same stream still reads.
        EXPECT_EQ(LoadClusterFile(stream, root.get(), 99, 5), clrOK) << c.what;
        // Only the last entry counts: a part that was accepted has left "root:1" before it, while
        // a refused one may have left nothing.
        EXPECT_EQ(Trace().back(), "root:2") << c.what;
    }
}

TEST(Clusters, TwoSavedPartsFollowOneAnotherAndReadInTurn) {
    GoldenTree tree;
    TOwned<TPersistNode> info = NewRoot(9);
    info->Name = "info";
    TMemoryStream stream;
    stream.WriteBuffer("lead", 4); // a part need not start at offset 0
    SaveClusterFile(stream, tree.root.get(), 0, ctMeshObject, 1, true);
    const std::int64_t second = stream.Position();
    SaveClusterFile(stream, info.get(), 0, ctMeshInfo, 0, true, nullptr, 5);
    // The first part starts behind the four lead bytes, so its EndPosition lies at 4 + 31. The
    // value is a position in the stream and not a length, and thus equals the start of the second
    // part.
    EXPECT_EQ(GetLE32(stream.Memory() + 4 + 31), second) << "EndPosition of the first part";
    EXPECT_EQ(GetLE32(stream.Memory() + second + 31), stream.Size());

    stream.SetPosition(4);
    TOwned<TPersistNode> a = NewRoot(0), b = NewRoot(0);
    std::int32_t userValue = -1;
    EXPECT_EQ(LoadClusterFile(stream, a.get(), 0, ctMeshObject), clrOK);
    EXPECT_EQ(stream.Position(), second);
    EXPECT_EQ(LoadClusterFile(stream, b.get(), 0, ctMeshInfo, nullptr, true, false, &userValue), clrOK);
    EXPECT_EQ(userValue, 5);
    EXPECT_EQ(Describe(a.get()), Describe(tree.root.get()));
    EXPECT_EQ(b->Name, "info");
}

TEST(Clusters, ProgressReportsRecordsCompressionAndInflation) {
    TRacingClock clock;
    platform::ScopedClock scoped(clock);
    GoldenTree tree;
    // Reports are collected by stage. Reading a missing stage with [] would add it to the map, so
    // the number of stages is checked before the first lookup, and the absence of a stage is
    // tested with count.
    std::map<int, std::vector<double>> saving, loading;
    TMemoryStream stream;
    SaveClusterFile(stream, tree.root.get(), 99, ctProject, 1, true,
                    [&](const void*, std::uint8_t stage, double f) { saving[stage].push_back(f); });
    ASSERT_EQ(saving.size(), 1u);
    // The body is compressed and inflated whole: one report each.
    ASSERT_EQ(saving[psCompress].size(), 1u);
    EXPECT_EQ(saving[psCompress].back(), 1.0);
    stream.SetPosition(0);
    TOwned<TPersistNode> back = NewRoot(0);
    ASSERT_EQ(
        LoadClusterFile(stream, back.get(), 99, ctProject,
                        [&](const void*, std::uint8_t stage, double f) { loading[stage].push_back(f); }),
        clrOK);
    ASSERT_EQ(loading[psInflate].size(), 1u);
    EXPECT_EQ(loading[psInflate].back(), 1.0);
    // One step per record dispatched (the clock moves 100 ms per reading, so each one reports).
    EXPECT_EQ(loading[psRecord].size(), 20u);
    EXPECT_TRUE(loading.count(psAssign) == 0) << "no reference to fix up";
}

TEST(Clusters, LoadRaisesTheObjectIDCounterUnlessReplayingBackwards) {
    // Taken relative to the counter's present value, because the counter is shared by all tests of
    // the process and its absolute value depends on what ran before.
    const std::uint32_t high = CurrentObjectID() + 500;
    TOwned<TPersistNode> root = NewRoot();
    // The header's last field carries the counter. A backwards replay leaves the counter alone, an
    // ordinary load lifts it to the stored value, and the third load shows that a lower stored
    // value does not pull it down again. That needs high to be above 1500.
    TMemoryStream undo = StreamOf(MakePart({}, 99, ctUndoStep, 0, 10, 0, 0, high));
    EXPECT_EQ(LoadClusterFile(undo, root.get(), 99, ctUndoStep, nullptr, false, true), clrOK);
    EXPECT_LT(CurrentObjectID(), high);
    TMemoryStream load = StreamOf(MakePart({}, 99, ctProject, 0, 10, 0, 0, high));
    EXPECT_EQ(LoadClusterFile(load, root.get(), 99, ctProject), clrOK);
    EXPECT_EQ(CurrentObjectID(), high);
    TMemoryStream lower = StreamOf(MakePart({}, 99, ctProject, 0, 10, 0, 0, 1500));
    EXPECT_EQ(LoadClusterFile(lower, root.get(), 99, ctProject), clrOK);
    EXPECT_EQ(CurrentObjectID(), high);
}

TEST(Clusters, ChildGroupsAnsweredNilSkipOrAbort) {
    // Writes a group under the given object name and returns its number. The test node takes the
    // names "nil", "skip" and "abort" as the answer it gives in CreateChild, which lets one body
    // serve all three runs.
    auto named = [](TBodyBuilder& b, const std::string& name) {
        b.Text(tagObjectName, 0, 0, name).Cardinal(tagChild, 0, 0, roleChild);
        return b.LastNumber();
    };
    // Sixteen records: three for the root, two that open the group under test, five inside it
    // (marks 10, 11 and 12 and the two that open a deeper group), then the root's mark 2, a named
    // child with its mark, and mark 3.
    auto body = [&](const std::string& groupName) {
        TBodyBuilder b;
        b.Cardinal(tagBaseObjectID, 0, 0, 1).Cardinal(tagRef, 0, 0, 1).Integer(tagMark, 0, 0, 1);
        int g = named(b, groupName);
        b.Integer(tagMark, g, 1, 10)
            .Text(tagClassName, g, 1, "TPersistNode")
            .Cardinal(tagChild, g, 1, roleChild);
        int inner = b.LastNumber();
        b.Integer(tagMark, inner, 2, 11).Integer(tagMark, g, 1, 12);
        b.Integer(tagMark, 0, 0, 2);
        b.Text(tagClassName, 0, 0, "TPersistNode").Cardinal(tagChild, 0, 0, roleChild);
        int c = b.LastNumber();
        b.Text(tagName, c, 1, "c").Integer(tagMark, c, 1, 30);
        b.Integer(tagMark, 0, 0, 3);
        return b.Bytes();
    };
    const std::string create = "create:" + std::to_string(roleChild) + ":0";
    std::map<std::string, std::int64_t> dispatched;
    for (const char* answer : {"nil", "skip", "abort"}) {
        TRacingClock clock;
        platform::ScopedClock scoped(clock);
        TOwned<TPersistNode> root = NewRoot();
        root->Name = "root";
        Trace().clear();
        double records = 0;
        TMemoryStream part = StreamOf(MakePart(body(answer)));
        // The fraction of the last record report is kept as a count of records, which is how the
        // three answers can be told apart by the work done and not only by the trace.
        ASSERT_EQ(LoadClusterFile(part, root.get(), 99, 5,
                                  [&](const void*, std::uint8_t stage, double f) {
                                      if (stage == psRecord) records = f;
                                  }),
                  clrOK)
            << answer;
        dispatched[answer] = static_cast<std::int64_t>(records);
        EXPECT_EQ(root->Ref, root.get()) << "the fix-ups ran (" << answer << ")";
        if (std::string(answer) == "abort") {
            EXPECT_THAT(Trace(), ElementsAre("root:1", create));
            EXPECT_EQ(root->Children->Count, 0);
        } else {
            // The group's records, its deeper group included, never reach anyone; the enclosing
            // object gets its next record.
            EXPECT_THAT(Trace(), ElementsAre("root:1", create, "root:2", create, "c:30", "root:3")) << answer;
            ASSERT_EQ(root->Children->Count, 1);
            EXPECT_EQ(root->Child(0)->Name, "c");
        }
    }
    // Passed-over records are still stepped through; a skipped group is jumped over at once.
    EXPECT_EQ(dispatched["nil"], 16);
    EXPECT_EQ(dispatched["skip"], 11);
    EXPECT_EQ(dispatched["abort"], 5);
}

// The same group appears twice so that a name listed once per group would show up as a duplicate.
// Records behind both groups must still reach the root.
TEST(Clusters, GroupsOfAnUnknownClassArePassedOverAndNamedOnce) {
    TBodyBuilder b;
    for (int i = 0; i < 2; ++i) {
        b.Text(tagClassName, 0, 0, "TNoSuchClass").Cardinal(tagChild, 0, 0, roleChild);
        const int g = b.LastNumber();
        b.Integer(tagMark, g, 1, 10)
            .Text(tagClassName, g, 1, "TPersistNode")
            .Cardinal(tagChild, g, 1, roleChild);
        // The argument is evaluated before the record is added, so LastNumber still gives the
        // tagChild record just written and the mark lands in the deeper group.
        b.Integer(tagMark, b.LastNumber(), 2, 11);
    }
    // A group its owner answers nil for is no part left unread.
    b.Text(tagObjectName, 0, 0, "nil").Cardinal(tagChild, 0, 0, roleChild);
    b.Text(tagClassName, 0, 0, "TPersistNode").Cardinal(tagChild, 0, 0, roleChild);
    b.Text(tagName, b.LastNumber(), 1, "c");
    b.Integer(tagMark, 0, 0, 2);
    TOwned<TPersistNode> root = NewRoot();
    root->Name = "root";
    Trace().clear();
    TMemoryStream part = StreamOf(MakePart(b.Bytes()));
    // The entry from before must be gone afterwards: the load starts its list anew and does not
    // add to the caller's.
    std::vector<std::string> unread{"left from before"};
    ASSERT_EQ(LoadClusterFile(part, root.get(), 99, 5, nullptr, true, false, nullptr, &unread), clrOK);
    EXPECT_THAT(unread, ElementsAre("TNoSuchClass"));
    ASSERT_EQ(root->Children->Count, 1);
    EXPECT_EQ(root->Child(0)->Name, "c");
    // The groups' records, their deeper groups included, never reach anyone.
    const std::string create = "create:" + std::to_string(roleChild) + ":0";
    // Four groups at the root are asked for: two of the unknown class, the one answered nil and
    // the child that is created. The deeper groups bring no call, because nobody owns them.
    EXPECT_THAT(Trace(), ElementsAre(create, create, create, create, "root:2"));
}

// Two ways of failing are set side by side. An exception from one record costs only that record,
// so mark 2 still arrives; an abort ends the reading, so mark 3 does not. Even then the reference
// is resolved and the stream is left behind the part.
TEST(Clusters, ReadRecordAbortStopsTheLoadButTheFixupsRun) {
    TBodyBuilder b;
    b.Cardinal(tagBaseObjectID, 0, 0, 1).Cardinal(tagRef, 0, 0, 1).Integer(tagMark, 0, 0, 1);
    b.Record(tagThrow, 0, 0, nullptr, 0).Integer(tagMark, 0, 0, 2); // a raising reader is passed over
    b.Record(tagAbort, 0, 0, nullptr, 0).Integer(tagMark, 0, 0, 3);
    TOwned<TPersistNode> root = NewRoot();
    root->Name = "root";
    Trace().clear();
    TMemoryStream part = StreamOf(MakePart(b.Bytes()));
    EXPECT_EQ(LoadClusterFile(part, root.get(), 99, 5), clrOK);
    EXPECT_THAT(Trace(), ElementsAre("root:1", "root:2"));
    EXPECT_EQ(root->Ref, root.get());
    EXPECT_EQ(part.Position(), part.Size());
}

// The ID and the class name are held until the next tagChild record and then used up, even if that
// child cannot be created. If they stayed, the second child would also ask for ID 5000.
TEST(Clusters, PendingIDClassAndNameGoToTheNextChildOnly) {
    TBodyBuilder b;
    b.Cardinal(tagObjectID, 0, 0, 5000)
        .Text(tagClassName, 0, 0, "TPersistNode")
        .Cardinal(tagChild, 0, 0, roleChild);
    b.Cardinal(tagChild, 0, 0, roleChild); // no ID, no class: the default class, no ID given
    b.Text(tagClassName, 0, 0, "TNoSuchClass").Cardinal(tagChild, 0, 0, roleChild); // raises: passed over
    int g = b.LastNumber();
    b.Integer(tagMark, g, 1, 9);
    TOwned<TPersistNode> root = NewRoot();
    Trace().clear();
    TMemoryStream part = StreamOf(MakePart(b.Bytes()));
    // Without the ID map, as in a replay. The child must come out with the ID that was written for
    // it.
    EXPECT_EQ(LoadClusterFile(part, root.get(), 99, 5, nullptr, false), clrOK);
    const std::string role = std::to_string(roleChild);
    EXPECT_THAT(Trace(),
                ElementsAre("create:" + role + ":5000", "create:" + role + ":0", "create:" + role + ":0"));
    ASSERT_EQ(root->Children->Count, 2);
    EXPECT_EQ(root->Child(0)->ID, 5000u);
    EXPECT_NE(root->Child(1)->ID, 5000u);
}

// A path record opens a segment that lasts until the next path. Marks 1 and 2, 3 and 4, and 5 and
// 6 form three segments; undoing takes the segments from the back while the records in each keep
// their order, giving 5, 6, 3, 4, 1, 2. An empty path leads to the root, so all marks arrive at
// the same object.
TEST(Clusters, BackwardReplayRunsSegmentsLastToFirstEachFrontToBack) {
    TBodyBuilder b;
    b.Integer(tagMark, 0, 0, 0); // before the first path: belongs to no segment
    for (int segment = 0; segment < 3; ++segment) {
        b.Path(segment == 1 ? tagIncludePath : tagOwnerPath, {});
        b.Integer(tagMark, 0, 0, segment * 2 + 1).Integer(tagMark, 0, 0, segment * 2 + 2);
    }
    TOwned<TPersistNode> root = NewRoot();
    root->Name = "root";
    Trace().clear();
    TMemoryStream part = StreamOf(MakePart(b.Bytes(), 99, ctUndoStep));
    ASSERT_EQ(LoadClusterFile(part, root.get(), 99, ctUndoStep, nullptr, false, true), clrOK);
    EXPECT_THAT(Trace(), ElementsAre("root:5", "root:6", "root:3", "root:4", "root:1", "root:2"));
    Trace().clear();
    // The same bytes are read once more in the forward direction, where mark 0 does arrive
    // although it stands before the first path.
    part.SetPosition(0);
    ASSERT_EQ(LoadClusterFile(part, root.get(), 99, ctUndoStep, nullptr, false, false), clrOK);
    EXPECT_THAT(Trace(), ElementsAre("root:0", "root:1", "root:2", "root:3", "root:4", "root:5", "root:6"));
}

TEST(Clusters, BackwardReplayStopsAtTheNextSegmentsPathWhateverItsLastRecordLeftUnread) {
    // Segment A ends with a long record nobody reads (its continuation clusters stay unread);
    // segment B's path names an object that is not there.
    const std::vector<std::uint8_t> unread(40, 0x5A);
    TBodyBuilder b;
    b.Path(tagOwnerPath, {}).Integer(tagMark, 0, 0, 1).Record(0x2000AA, 0, 0, unread.data(), unread.size());
    b.Path(tagOwnerPath, {4242}).Integer(tagMark, 0, 0, 2);
    TOwned<TPersistNode> root = NewRoot();
    root->Name = "root";
    platform::TScriptedAnswerer answers;
    platform::ScopedMessageBoxAnswerer scoped(answers);
    Trace().clear();
    TMemoryStream part = StreamOf(MakePart(b.Bytes(), 99, ctUndoStep));
    ASSERT_EQ(LoadClusterFile(part, root.get(), 99, ctUndoStep, nullptr, false, true), clrOK);
    EXPECT_THAT(Trace(), ElementsAre("root:1"));
    // B's path is resolved once, in its own segment, not again at the end of A.
    EXPECT_EQ(answers.Questions().size(), 1u);
}

TEST(Clusters, OwnerPathsFindTheirTargetAndAnUnknownOneSendsNothingToTheRoot) {
    GoldenTree tree;
    tree.root->Name = "root";
    TPersistNode* first = tree.root->Child(0);
    TPersistNode* grand = first->Child(0);
    TMemoryStream body;
    {
        // Each path record redirects the records after it until the next path. The marks 7 to 11
        // therefore tell, by the name in the trace, where each of the five paths led.
        TClusterWriter w(body);
        ASSERT_TRUE(w.WriteOwnerPath(grand, tree.root.get(), tagOwnerPath, true));
        w.WriteInteger(tagMark, 7);
        // The temporary vector lives until the end of the full expression, so the pointer stays
        // valid for the length of the call. The 8 is a count of bytes, two IDs of 4.
        w.WriteBuffer(tagOwnerPath, std::vector<std::uint32_t>{tree.root->Children->ID, 4242}.data(), 8);
        w.WriteInteger(tagMark, 8);
        w.WriteString(tagName, "overwritten"); // must not reach the root
        // 999 names nothing in the tree, so the path cannot be followed step by step. Its last ID,
        // 1001, still leads to the first child.
        w.WriteBuffer(tagOwnerPath, std::vector<std::uint32_t>{999, 1001}.data(),
                      8); // found by a tree search
        w.WriteInteger(tagMark, 9);
        ASSERT_TRUE(
            w.WriteOwnerPath(tree.root.get(), tree.root.get(), tagOwnerPath, true)); // empty: the root
        w.WriteInteger(tagMark, 10);
        // A path longer than 256 IDs is damaged: not followed, whatever it names.
        w.WriteBuffer(tagOwnerPath, std::vector<std::uint32_t>(257, 1001).data(), 257 * 4);
        w.WriteInteger(tagMark, 11);
    }
    // The written path: the IDs below the root down to the grandchild itself.
    EXPECT_EQ(GetLE32(body.Memory() + 17), 16u);
    EXPECT_EQ(GetLE32(body.Memory() + 21), tree.root->Children->ID);
    EXPECT_EQ(GetLE32(body.Memory() + 25), 1001u);

    platform::TScriptedAnswerer answers;
    platform::ScopedMessageBoxAnswerer scoped(answers);
    Trace().clear();
    TMemoryStream part = StreamOf(MakePart(body.Bytes(), 99, ctUndoStep));
    ASSERT_EQ(LoadClusterFile(part, tree.root.get(), 99, ctUndoStep, nullptr, false), clrOK);
    EXPECT_THAT(Trace(), ElementsAre("grand:7", "first:9", "root:10"));
    EXPECT_EQ(tree.root->Name, "root");
    ASSERT_EQ(answers.Questions().size(), 2u);
    // The message gives the path's last ID in hexadecimal: 4242 is 0x1092. In the second question
    // 1001 is 0x03E9, reported as not found although the object exists, because the overlong path
    // is not followed.
    EXPECT_EQ(answers.Questions()[0].text, "0x1092h NOT FOUND ! error ");
    EXPECT_EQ(answers.Questions()[0].caption, "Valtiro WEB");
    EXPECT_EQ(answers.Questions()[0].flags, 0u);
    EXPECT_EQ(answers.Questions()[1].text, "0x03E9h NOT FOUND ! error ");
}

TEST(Clusters, IncludePathIsRememberedForTheRestOfThePart) {
    GoldenTree tree;
    TPersistNode* grand = tree.root->Child(0)->Child(0);
    TPersistNode* deep = grand->AddChild("deep", 1004);
    TMemoryStream body;
    {
        TClusterWriter w(body);
        ASSERT_TRUE(w.WriteOwnerPath(grand, tree.root.get(), tagIncludePath, true));
        // From the remembered grandchild down to its child.
        w.WriteBuffer(tagOwnerPath, std::vector<std::uint32_t>{1003, grand->Children->ID, 1004}.data(), 12);
        w.WriteInteger(tagMark, 1);
    }
    Trace().clear();
    TMemoryStream part = StreamOf(MakePart(body.Bytes(), 99, ctUndoStep));
    ASSERT_EQ(LoadClusterFile(part, tree.root.get(), 99, ctUndoStep, nullptr, false), clrOK);
    EXPECT_THAT(Trace(), ElementsAre("deep:1"));
    (void)deep;
}

TEST(Clusters, WriterPassesOverUnchangedObjectsAndForeignOwnerChains) {
    TOwned<TPersistNode> root = NewRoot();
    TPersistNode* child = root->AddChild("c", 1001);
    TOwned<TPersistNode> stranger = NewRoot(77);
    TMemoryStream body;
    TClusterWriter w(body);
    TClusterWriteContext c;
    c.Writer = &w;
    // Clears the change flags that adding the child has set. With WriteAll off in the context,
    // these flags alone decide whether an object is written.
    child->MaskFlags(0);
    w.WriteObject(c, child, roleChild);
    w.WriteObject(c, nullptr, roleChild);
    EXPECT_EQ(w.RecordsWritten(), 0) << "flags 0 and WriteAll clear: not even tagChild";
    // The stranger's owners never lead to the given root. The writer finds this out before it
    // writes anything, which the unchanged record count confirms.
    EXPECT_FALSE(w.WriteOwnerPath(stranger.get(), root.get(), tagOwnerPath, true));
    EXPECT_EQ(w.RecordsWritten(), 0);

    child->Change(cfChanged);
    w.WriteObject(c, child, roleChild);
    // The writer is still alive here, so its buffer has to be emptied by hand before the body is
    // examined.
    w.Flush();
    // tagObjectID (a journal write carries the ID), class, child, then the child's own records.
    std::vector<std::uint32_t> tags;
    // Steps from cluster to cluster and takes the tag only where the first byte is the head mark
    // 0x94. Continuations are passed over; the class name, at 12 characters, has one.
    for (std::size_t at = 0; at < body.Bytes().size(); at += 29)
        if (body.Bytes()[at] == 0x94) tags.push_back(GetLE32(body.Memory() + at + 1));
    EXPECT_THAT(tags, ElementsAre(tagObjectID, tagClassName, tagChild, tagBaseObjectID, tagName, tagValue));
    EXPECT_EQ(child->Flags & cfStepMask, 0u);
}

// Checks for orderly behaviour rather than for results: whatever the bytes, each load has to
// return. The first part is compressed and the second stored, so damage reaches both the inflation
// and the records themselves.
TEST(Clusters, EveryPrefixAndRandomDamageOfATwoPartFileLoadsSafely) {
    GoldenTree tree;
    tree.root->Child(1)->Ref = tree.root->Child(0); // a reference to fix up
    TBaseObject::Link(tree.root->Child(1), tree.root->Child(0));
    TMemoryStream stream;
    SaveClusterFile(stream, tree.root.get(), 99, ctProject, 1, true);
    SaveClusterFile(stream, tree.root.get(), 99, ctProject, 0, true);
    const std::vector<std::uint8_t> file = stream.Bytes();

    platform::TScriptedAnswerer answers; // the damaged files may ask about unknown owners
    platform::ScopedMessageBoxAnswerer scoped(answers);
    auto loadAll = [](const std::vector<std::uint8_t>& bytes) {
        TMemoryStream s = StreamOf(bytes);
        // Up to three loads for a file of two parts, so that an intact one is also read at the end
        // of the stream. The loop goes on only after results for which the stream was moved to the
        // next part.
        for (int part = 0; part < 3; ++part) {
            TOwned<TPersistNode> root = NewRoot(0);
            int result = LoadClusterFile(s, root.get(), 99, ctProject);
            if (result != clrOK && result != clrNewerVersion && result != clrWrongKind &&
                result != clrWrongContentType)
                break;
        }
    };
    // Runs from the empty file up to and including the whole one.
    for (std::size_t n = 0; n <= file.size(); ++n)
        loadAll(std::vector<std::uint8_t>(file.begin(), file.begin() + n));
    // The fixed seed gives the same damage on each run, so a failing round can be repeated.
    std::mt19937 random(12345);
    for (int round = 0; round < 1500; ++round) {
        std::vector<std::uint8_t> damaged = file;
        int flips = 1 + static_cast<int>(random() % 4);
        // The value used for the exclusive or lies between 1 and 255 and is never 0, so each flip
        // really changes the byte it hits.
        for (int f = 0; f < flips; ++f)
            damaged[random() % damaged.size()] ^= static_cast<std::uint8_t>(1 + random() % 255);
        loadAll(damaged);
    }
    // The intact file still reads both parts.
    TMemoryStream s = StreamOf(file);
    TOwned<TPersistNode> a = NewRoot(0), b = NewRoot(0);
    EXPECT_EQ(LoadClusterFile(s, a.get(), 99, ctProject), clrOK);
    EXPECT_EQ(LoadClusterFile(s, b.get(), 99, ctProject), clrOK);
    // The reference must lead to the child in the newly loaded tree. Comparing the pointers
    // excludes a hit in the tree that was saved or in the one loaded before.
    EXPECT_EQ(b->Child(1)->Ref, b->Child(0));
}

TEST(Clusters, ChildrenDeletedAtOnceOrAfterTheLoadLeaveNoDanglingTarget) {
    GoldenTree tree;
    TPersistNode* first = tree.root->Child(0);
    // Read before the load, as is the pointer to the first child. That pointer must not be used
    // after the load, which frees the child.
    const std::uint32_t list = tree.root->Children->ID;
    TMemoryStream body;
    {
        TClusterWriter w(body);
        ASSERT_TRUE(w.WriteOwnerPath(first, tree.root.get(), tagIncludePath, true)); // remembered: 1001
        w.WriteBuffer(tagOwnerPath, nullptr, 0);
        // The deferred delete is written first but takes effect last: the path to 1002 further
        // down still finds the child, and only after the load is the list empty.
        w.WriteCardinal(tagDeleteObjectLater, 1002);
        w.WriteCardinal(tagDeleteObject, 1001); // gone at once, and out of the remembered paths
        w.WriteBuffer(tagOwnerPath, std::vector<std::uint32_t>{1001}.data(), 4);
        w.WriteInteger(tagMark, 1); // its target is gone: passed over
        w.WriteBuffer(tagOwnerPath, std::vector<std::uint32_t>{list, 1002}.data(), 8);
        w.WriteInteger(tagMark, 2); // the later-deleted child still reads
    }
    platform::TScriptedAnswerer answers;
    platform::ScopedMessageBoxAnswerer scoped(answers);
    Trace().clear();
    TMemoryStream part = StreamOf(MakePart(body.Bytes(), 99, ctUndoStep));
    ASSERT_EQ(LoadClusterFile(part, tree.root.get(), 99, ctUndoStep, nullptr, false), clrOK);
    EXPECT_THAT(Trace(), ElementsAre("second:2"));
    ASSERT_EQ(answers.Questions().size(), 1u);
    EXPECT_EQ(answers.Questions()[0].text, "0x03E9h NOT FOUND ! error ");
    EXPECT_EQ(tree.root->Children->Count, 0) << "the deferred free ran after the load";
}

// Writes one record per typed method under the tags 1 to 9 and reads each with its counterpart. A
// new type needs a new number both here and in the switch of the reading object.
TEST(Clusters, TypedRecordsRoundTrip) {
    TempFolder temp;
    WriteWholeFile(temp.path / "content.bin", std::string(1000, 'z') + "end");
    TMemoryStream memory;
    // Leaves the stream's position at its end, 13. All 13 bytes must come back all the same, so
    // the position does not limit what WriteMemoryStream writes.
    memory.WriteBuffer("memory stream", 13);
    struct TVec3f {
        float x, y, z;
    };
    struct TVec4d {
        double x, y, z, w;
    };
    TMemoryStream body;
    {
        TClusterWriter w(body);
        TFileStream file(temp.path / "content.bin", TFileMode::OpenRead);
        file.Seek(10, TSeekOrigin::Beginning); // the whole file goes, whatever the position
        w.WriteStream(1, file);
        w.WriteMemoryStream(2, memory);
        w.WriteByte(3, 200);
        w.WriteBoolean(4, true);
        w.WriteSingle(5, 1.5f);
        w.WriteAffineVector(6, TVec3f{1, 2, 3});
        w.WriteDVector(7, TVec4d{1, 2, 3, 4});
        w.WriteInteger(8, -7);
        w.WriteString(9, "Плитка ё € 漢");
    }
    struct TReadAll : TSimpleInterfaceObject, IClusteredIO {
        std::string file, text;
        std::unique_ptr<TMemoryStream> memory;
        std::uint8_t byte = 0;
        bool flag = false;
        float single = 0;
        TVec3f v3{};
        TVec4d v4{};
        std::int32_t integer = 0;
        void Write(TClusterWriteContext&) override {}
        int ReadRecord(TClusterReadContext& c) override {
            TClusterReader& r = *c.Reader;
            switch (r.Tag()) {
            case 1: {
                TMemoryStream copy;
                // The 1000 filler characters and "end" make 1003 bytes. Starting from the file's
                // position would have given 993.
                EXPECT_EQ(r.CopyRecordToStream(copy), 1003);
                file.assign(copy.Bytes().begin(), copy.Bytes().end());
                return rrHandled;
            }
            case 2: memory = r.ReadMemoryStream(); return rrHandled;
            case 3: r.ReadByte(byte); return rrHandled;
            case 4: flag = r.GetBoolean(); return rrHandled;
            case 5: single = r.GetSingle(); return rrHandled;
            case 6: r.ReadAffineVector(v3); return rrHandled;
            case 7: r.ReadDVector(v4); return rrHandled;
            case 8: r.ReadInteger(integer); return rrHandled;
            case 9: text = r.ReadString(); return rrHandled;
            }
            return rrNotMine;
        }
        TChildAnswer CreateChild(TClusterReadContext&, std::uint32_t, const std::string&, const std::string&,
                                 std::uint32_t) override {
            return nullptr;
        }
    } back;
    TMemoryStream part = StreamOf(MakePart(body.Bytes()));
    ASSERT_EQ(LoadClusterFile(part, &back, 99, ctProject), clrOK);
    EXPECT_EQ(back.file, std::string(1000, 'z') + "end");
    ASSERT_TRUE(back.memory);
    EXPECT_EQ(std::string(back.memory->Bytes().begin(), back.memory->Bytes().end()), "memory stream");
    EXPECT_EQ(back.byte, 200);
    EXPECT_TRUE(back.flag);
    EXPECT_EQ(back.single, 1.5f);
    EXPECT_EQ(back.v3.z, 3.0f);
    EXPECT_EQ(back.v4.w, 4.0);
    EXPECT_EQ(back.integer, -7);
    EXPECT_EQ(back.text, "Плитка ё € ?") << "stored in Windows-1251, which cannot hold the last one";
}

TEST(Clusters, AnObjectFreedWhileLoadingLeavesTheIDMapAndNoReferenceReachesIt) {
    // A damaged file: a child enters its stored ID 7777 in the load's map, a later record deletes
    // it, and a reference by 7777 follows.
    TBodyBuilder b;
    // Two IDs are in play. tagObjectID gives the child 5000 as its ID in the running program,
    // while tagBaseObjectID enters it in the load's map under the stored 7777. The delete uses the
    // first and the reference the second.
    b.Cardinal(tagObjectID, 0, 0, 5000)
        .Text(tagClassName, 0, 0, "TPersistNode")
        .Cardinal(tagChild, 0, 0, roleChild);
    const int child = b.LastNumber();
    b.Cardinal(tagBaseObjectID, child, 1, 7777);
    // The reference record stands before the delete, but references are resolved only after the
    // records are read. By then the child is gone, and the lookup must not find the freed object.
    b.Cardinal(tagRef, 0, 0, 7777).Cardinal(tagDeleteObject, 0, 0, 5000);
    TOwned<TPersistNode> root = NewRoot(1);
    platform::TScriptedAnswerer answers;
    platform::ScopedMessageBoxAnswerer scoped(answers);
    TMemoryStream part = StreamOf(MakePart(b.Bytes()));
    EXPECT_EQ(LoadClusterFile(part, root.get(), 99, ctProject), clrOK);
    EXPECT_EQ(root->Children->Count, 0);
    EXPECT_EQ(root->Ref, nullptr);
    ASSERT_EQ(answers.Questions().size(), 1u);
    // 7777 is 0x1E61. The rest of the message names the object that holds the reference, here the
    // root with ID 1.
    EXPECT_EQ(answers.Questions()[0].text, "1E61 not found. TPersistNode 0001");
}

namespace {
// A node whose list can be read twice in one file: the second reading frees the items of the first.
inline constexpr std::uint32_t tagClearChildren = 0x2000E0;
// Stands in for an owner whose own records empty its child list, so that children are freed during
// a load without a delete record naming them.
class TRereadNode : public TPersistNode {
public:
    int ReadRecord(TClusterReadContext& c) override {
        // Tags other than its own go on to the base class, which keeps the node's ID, references
        // and children working as usual.
        if (c.Reader->Tag() != tagClearChildren) return TPersistNode::ReadRecord(c);
        Children->Clear();
        return rrHandled;
    }
};
} // namespace

TEST(Clusters, AnObjectFreedByItsOwnersRecordsLeavesTheIDMapAndNoReferenceReachesIt) {
    // A damaged file: a child enters 7777 in the load's map, its list is read again (which frees
    // it), a new child enters 7778, and references by both IDs follow.
    TBodyBuilder b;
    b.Cardinal(tagObjectID, 0, 0, 5000)
        .Text(tagClassName, 0, 0, "TPersistNode")
        .Cardinal(tagChild, 0, 0, roleChild);
    b.Cardinal(tagBaseObjectID, b.LastNumber(), 1, 7777);
    b.Cardinal(tagRef, 0, 0, 7777).Cardinal(tagClearChildren, 0, 0, 0);
    b.Cardinal(tagObjectID, 0, 0, 5001)
        .Text(tagClassName, 0, 0, "TPersistNode")
        .Cardinal(tagChild, 0, 0, roleChild);
    const int second = b.LastNumber();
    // The new child refers to itself by its stored ID. It may get the memory of the freed one, so
    // this checks that clearing the map removes the old entry and leaves the new one usable.
    b.Cardinal(tagBaseObjectID, second, 1, 7778).Cardinal(tagRef, second, 1, 7778);
    // Children are created by class name, so the classes have to be registered before the load.
    // The root is made directly here, being of a class of this test.
    RegisterClusterTestClasses();
    TOwned<TRereadNode> root(TBaseObject::CreateWithID<TRereadNode>(nullptr, 1));
    platform::TScriptedAnswerer answers;
    platform::ScopedMessageBoxAnswerer scoped(answers);
    TMemoryStream part = StreamOf(MakePart(b.Bytes()));
    EXPECT_EQ(LoadClusterFile(part, root.get(), 99, ctProject), clrOK);
    ASSERT_EQ(root->Children->Count, 1);
    EXPECT_EQ(root->Child(0)->ID, 5001u);
    EXPECT_EQ(root->Child(0)->Ref, root->Child(0)) << "the living object is found";
    EXPECT_EQ(root->Ref, nullptr) << "the freed one is not";
    ASSERT_EQ(answers.Questions().size(), 1u);
    EXPECT_EQ(answers.Questions()[0].text, "1E61 not found. TRereadNode 0001");
}

TEST(Clusters, ReadingInPlaceGivesWhatTheStreamReaderGives) {
    // More clusters than one buffer fill of the stream reader, records of every length around the
    // cluster sizes, and a record cut short by the next head at the end.
    TMemoryStream body;
    {
        TClusterWriter w(body);
        // The lengths go from 0 to 69, which gives records of one to four clusters, since 8 + 28 +
        // 28 = 64 is the most that three can hold.
        for (int i = 0; i < 6000; ++i) {
            std::string data(static_cast<std::size_t>(i % 70), static_cast<char>('a' + i % 26));
            w.WriteBuffer(static_cast<std::uint32_t>(100 + i % 7), data.data(), data.size());
        }
        w.WriteString(7, "Рельеф");
    }
    std::vector<std::uint8_t> bytes = body.Bytes();
    // A head that announces more than follows it.
    std::uint8_t cut[ClusterSize] = {ClusterHeadMark};
    PutLE32(cut + 1, 8);
    PutLE32(cut + 17, 100);
    bytes.insert(bytes.end(), cut, cut + ClusterSize);
    bytes.insert(bytes.end(), 5, 0); // a partial cluster is never read

    struct TCollect : TSimpleInterfaceObject, IClusteredIO {
        std::vector<std::pair<std::uint32_t, std::string>> records;
        void Write(TClusterWriteContext&) override {}
        int ReadRecord(TClusterReadContext& c) override {
            if (c.Reader->Tag() == 7) {
                records.emplace_back(7, c.Reader->ReadString());
                return rrHandled;
            }
            std::vector<std::uint8_t> data = c.Reader->ReadBytes();
            records.emplace_back(c.Reader->Tag(), std::string(data.begin(), data.end()));
            // A second read starts at the record's first byte again.
            EXPECT_EQ(c.Reader->ReadBytes(), data);
            return rrHandled;
        }
        TChildAnswer CreateChild(TClusterReadContext&, std::uint32_t, const std::string&, const std::string&,
                                 std::uint32_t) override {
            return nullptr;
        }
    };
    TCollect fromStream, inPlace;
    TMemoryStream stream;
    stream.Assign(bytes);
    // One reader copies through its own buffer, the other points into the vector. The vector must
    // therefore stay alive and unchanged until the second has finished.
    TClusterReader streamReader(&fromStream, ClusterSize, ReaderCapacity, stream);
    ReadAllRecords(streamReader);
    TClusterReader placeReader(&inPlace, ClusterSize, bytes.data(), bytes.size());
    ReadAllRecords(placeReader);
    // The 6000 numbered records, the text at index 6000 and the cut record at index 6001.
    ASSERT_EQ(fromStream.records.size(), 6002u);
    EXPECT_EQ(fromStream.records, inPlace.records);
    EXPECT_EQ(inPlace.records[6000].second, "Рельеф");
    EXPECT_EQ(inPlace.records[6001].second, std::string(8, '\0')) << "cut short: the head's bytes only";
    EXPECT_TRUE(placeReader.EndOfData());
}

// Groups answered "skip" are jumped over in place without a look at their records, and a body
// read while it is still being inflated gives what it gives whole: the records every object
// receives are those the stream reader hands out one at a time. A damaged stream ends the data
// where its inflation stopped.
TEST(Clusters, SkippedGroupsAndABodyReadWhileInflatingGiveWhatTheStreamReaderGives) {
    // Nested groups (some passed over whole, some entered) around records of every length, over
    // many buffer fills of the stream reader and many pieces of the inflation.
    constexpr std::uint32_t roleEnter = 1, roleSkip = 2;
    TMemoryStream body;
    {
        TClusterWriter w(body);
        std::mt19937 random(7);
        int depth = 0;
        for (int i = 0; i < 120000; ++i) {
            const auto pick = random() % 100;
            // About 8 of 100 steps open a group, half of them to be skipped, and about as many
            // close one. At depth 12 a step that would open a group closes one instead, and at
            // depth 0 a step that would close one writes a record. Groups still open after the
            // last step are ended by the end of the data.
            if (pick < 8 && depth < 12) {
                w.BeginObject(pick < 4 ? roleSkip : roleEnter, "", "", 0);
                ++depth;
            } else if (pick < 16 && depth > 0) {
                w.EndObject();
                --depth;
            } else {
                // The fill byte runs from 0x80 to 0xBF and so includes 0x94, the head mark. Data
                // made of that byte must not be taken for the start of a record.
                std::string data(random() % 90, static_cast<char>(0x80 | (i % 64))); // bytes with bit 7 set
                w.WriteBuffer(static_cast<std::uint32_t>(100 + i % 5), data.data(), data.size());
            }
        }
    }
    const std::vector<std::uint8_t> bytes = body.Bytes();

    struct TCollect : TSimpleInterfaceObject, IClusteredIO {
        std::vector<std::string> records;
        void Write(TClusterWriteContext&) override {}
        int ReadRecord(TClusterReadContext& c) override {
            std::vector<std::uint8_t> data = c.Reader->ReadBytes();
            // The record number is part of the text that is compared. A reader that jumps over a
            // group must therefore go on with the same number as one that steps through it.
            records.push_back(std::to_string(c.Reader->RecordNumber()) + ":" +
                              std::string(data.begin(), data.end()));
            return rrHandled;
        }
        TChildAnswer CreateChild(TClusterReadContext& c, std::uint32_t role, const std::string&,
                                 const std::string&, std::uint32_t) override {
            records.push_back("group " + std::to_string(c.Reader->RecordNumber()));
            // Returning this object itself collects the records of entered groups in the same
            // list, in file order.
            return role == roleSkip ? TChildAnswer::Skip() : TChildAnswer(this);
        }
    };
    TCollect fromStream, inPlace;
    TMemoryStream stream;
    stream.Assign(bytes);
    // A much smaller capacity than in the test before makes the stream reader refill often, so
    // records and groups fall across its buffer boundaries.
    TClusterReader streamReader(&fromStream, ClusterSize, 64, stream);
    ReadAllRecords(streamReader);
    TClusterReader placeReader(&inPlace, ClusterSize, bytes.data(), bytes.size());
    ReadAllRecords(placeReader);
    ASSERT_GT(fromStream.records.size(), 10000u);
    EXPECT_EQ(inPlace.records, fromStream.records);

    const std::vector<std::uint8_t> packed = CompressZlibBody(bytes.data(), bytes.size());
    {
        TCollect inflating;
        // Declared before the inflation and the reader, and so destroyed after them. The inflation
        // writes into this memory in the background while the reader takes records from it.
        std::vector<std::uint8_t> out(bytes.size());
        TBackgroundInflate inflation(packed.data(), packed.size(), out.data(), out.size());
        TClusterReader reader(&inflating, ClusterSize, out.data(), out.size());
        reader.ReadWhileInflating(&inflation);
        ReadAllRecords(reader);
        // Finish reports whether the whole stream came out intact. Reading all records is not
        // enough to know that, since a failed inflation also just ends the data.
        EXPECT_TRUE(inflation.Finish());
        EXPECT_EQ(inflating.records, fromStream.records);
    }
    {
        // The same with the stored bytes the inflation's own (it gives them back as it goes).
        TCollect inflating;
        std::vector<std::uint8_t> out(bytes.size());
        TBodyBuffer own(packed.size());
        std::memcpy(own.Data(), packed.data(), packed.size());
        TBackgroundInflate inflation(std::move(own), out.data(), out.size());
        // The buffer has been moved into the inflation, and the caller's variable is left empty.
        // The stored bytes must not be used through it any more.
        EXPECT_FALSE(own);
        TClusterReader reader(&inflating, ClusterSize, out.data(), out.size());
        reader.ReadWhileInflating(&inflation);
        ReadAllRecords(reader);
        EXPECT_TRUE(inflation.Finish());
        EXPECT_EQ(inflating.records, fromStream.records);
    }
    // Cut short: what was inflated reads as the same records, then the data end. Damaged halfway:
    // whatever the bytes inflated before the damage was found give, the reading ends (damaged
    // records raise as in any body) and the inflation says it failed.
    std::vector<std::uint8_t> damaged = packed;
    damaged[damaged.size() / 2] ^= 0x55;
    for (bool cut : {true, false}) {
        SCOPED_TRACE(cut ? "cut short" : "damaged");
        TCollect partial;
        std::vector<std::uint8_t> out(bytes.size());
        // For the cut case only the first third of the good bytes is passed on; for the other the
        // full length with one changed byte in the middle.
        TBackgroundInflate inflation(cut ? packed.data() : damaged.data(),
                                     cut ? packed.size() / 3 : damaged.size(), out.data(), out.size());
        TClusterReader reader(&partial, ClusterSize, out.data(), out.size());
        reader.ReadWhileInflating(&inflation);
        try {
            ReadAllRecords(reader);
        } catch (const EReadError&) {
            // An exception is acceptable only for damaged bytes. Cut short, the inflated part is
            // still correct and has to end without one.
            EXPECT_FALSE(cut);
        }
        EXPECT_FALSE(inflation.Finish());
        EXPECT_LT(partial.records.size(), fromStream.records.size());
        if (cut) {
            EXPECT_TRUE(reader.EndOfData());
            // The last record is left out of the comparison, because the data may have ended in
            // the middle of it. Those before it have to match exactly.
            EXPECT_TRUE(
                std::equal(partial.records.begin(), partial.records.end() - 1, fromStream.records.begin()));
        }
    }
}

TEST(Clusters, StoredBytesOfTheirOwnMappingInflateWholeAsTheyAreGivenBack) {
    // Stored bytes of more than 8 MB (a buffer with a mapping of its own, whose pages the inflation
    // gives back as it has read them): the body comes out whole; cut short, the inflation fails.
    std::vector<std::uint8_t> body(std::size_t{12} << 20);
    std::mt19937 random(78);
    for (std::size_t i = 0; i < body.size(); i += 4) {
        const std::uint32_t v = random();
        std::memcpy(body.data() + i, &v, 4);
    }
    const std::vector<std::uint8_t> packed = CompressZlibBody(body.data(), body.size());
    ASSERT_GT(packed.size(), std::size_t{8} << 20);
    for (bool cut : {false, true}) {
        SCOPED_TRACE(cut ? "cut short" : "whole");
        const std::size_t stored = cut ? packed.size() - 1000 : packed.size();
        TBodyBuffer own(stored);
        std::memcpy(own.Data(), packed.data(), stored);
        std::vector<std::uint8_t> out(body.size());
        TBackgroundInflate inflation(std::move(own), out.data(), out.size());
        // Waits until the whole body is there or the inflation has stopped, and returns how much
        // is ready. Of the result only the whole stream's is checked, since a cut one ends at no
        // fixed place.
        const std::size_t ready = inflation.WaitFor(out.size());
        EXPECT_EQ(inflation.Finish(), !cut);
        if (!cut) {
            EXPECT_EQ(ready, out.size());
            EXPECT_TRUE(out == body);
        }
    }
}

// A project body read once serves two reads in turn, inflated while the first one reads it; a
// damaged stream fails that read (its fix-ups not run) and the next one.
TEST(Clusters, OnePartReadIntoTwoRootsWhileInflating) {
    GoldenTree t;
    TMemoryStream saved;
    SaveClusterFile(saved, t.root.get(), 99, 5, ccZlib, true);
    for (bool whileReading : {false, true}) {
        // Both rounds read the same saved part, and the one before has left the stream at its end.
        saved.SetPosition(0);
        TClusterPart part;
        ASSERT_EQ(ReadClusterPart(saved, 99, 5, part, nullptr, true, nullptr, whileReading), clrOK);
        TOwned<TPersistNode> first = NewRoot(), second = NewRoot();
        EXPECT_EQ(LoadClusterPart(saved, part, first.get()), clrOK);
        EXPECT_EQ(saved.Position(), saved.Size());
        // The second read uses the body held by the part and not the stream again, yet has to
        // build the same tree.
        EXPECT_EQ(LoadClusterPart(saved, part, second.get()), clrOK);
        EXPECT_EQ(Describe(first.get()), Describe(t.root.get()));
        EXPECT_EQ(Describe(second.get()), Describe(t.root.get()));
    }
    std::vector<std::uint8_t> bytes = saved.Bytes();
    // The last four bytes of a zlib stream are the checksum of the inflated data, and this one is
    // among them. The records themselves inflate correctly, so only the check at the very end can
    // show the damage.
    bytes[bytes.size() - 3] ^= 0xFF; // the stream's check
    TMemoryStream damaged = StreamOf(bytes);
    TClusterPart part;
    // Reading the part still succeeds, since the inflation has only been started. The damage comes
    // out in LoadClusterPart, and again on the second call, so the part remembers it.
    ASSERT_EQ(ReadClusterPart(damaged, 99, 5, part, nullptr, true, nullptr, true), clrOK);
    TOwned<TPersistNode> root = NewRoot();
    EXPECT_EQ(LoadClusterPart(damaged, part, root.get()), clrDamaged);
    EXPECT_EQ(LoadClusterPart(damaged, part, root.get()), clrDamaged);
}

namespace {

// A root that reads one of the body's top-level groups into a fresh node and passes over the
// others, as the two passes of a project file read it.
class TOneGroupRoot : public TObject, public IClusteredIO {
public:
    explicit TOneGroupRoot(int wanted) : wanted_(wanted) {}
    TOwned<TPersistNode> Node;
    void Write(TClusterWriteContext&) override {}
    int ReadRecord(TClusterReadContext&) override { return rrNotMine; }
    TChildAnswer CreateChild(TClusterReadContext&, std::uint32_t, const std::string&, const std::string&,
                             std::uint32_t) override {
        // Counts each group it is asked about, including the wanted one, and starts at 0: wanted 0
        // reads the first group, wanted 1 the second.
        if (seen_++ != wanted_) return TChildAnswer::Skip();
        Node = NewRoot(0);
        // The node stays owned by this object and is only lent to the reader, so it can be
        // examined after the load.
        return Node.get();
    }

private:
    int wanted_;
    int seen_ = 0;
};

} // namespace

// A read that is the last for the groups it reads gives their memory back as it goes; the next read
// of the body passes over them without looking at them and reads its own group whole.
TEST(Clusters, AReadGivesBackTheGroupsItReadAndTheNextReadPassesOverThem) {
    TOwned<TPersistNode> root = NewRoot();
    TPersistNode* big = root->AddChild("big", 0);
    // 120 leaves of 100,000 bytes make 12 MB of data in the first group. The fill bytes run from 1
    // to 120 and are never 0, so zeros found there later can only come from memory that was given
    // back.
    for (int i = 0; i < 120; ++i) {
        TPersistNode* leaf = big->AddChild("leaf " + std::to_string(i), 0);
        leaf->Blob.assign(100000, static_cast<std::uint8_t>(1 + i % 200));
    }
    TPersistNode* small = root->AddChild("small", 0);
    small->Value = 2.5;
    small->AddChild("inner", 0)->Count = 7;
    TMemoryStream saved;
    SaveClusterFile(saved, root.get(), 99, 5, ccZlib, true);

    for (bool whileReading : {false, true}) {
        SCOPED_TRACE(whileReading);
        saved.SetPosition(0);
        TClusterPart part;
        ASSERT_EQ(ReadClusterPart(saved, 99, 5, part, nullptr, true, nullptr, whileReading), clrOK);
        ASSERT_GE(part.Body.Size(), std::size_t{8} << 20);
        TOneGroupRoot first(0), second(1);
        // Set for the first read only. What that read has taken in can then be released, while the
        // second read leaves the body as it finds it.
        part.ReleaseReadGroups = true;
        ASSERT_EQ(LoadClusterPart(saved, part, &first), clrOK);
        part.ReleaseReadGroups = false;
        ASSERT_TRUE(first.Node);
        EXPECT_EQ(Describe(first.Node.get()), Describe(big));
        ASSERT_EQ(part.ReadGroups.size(), 1u);
        // The offsets of the group within the body, with the end exclusive: the byte at end is
        // already the head mark of the next record.
        const auto [start, end] = part.ReadGroups[0];
        EXPECT_GT(end, start + (8 << 20));
        // The group's memory was given back: its pages read as zeros now.
        const std::uint8_t* bytes = part.Body.Data();
        // The stretch from 4 to 8 MB lies well inside the group, which begins near the start of
        // the body and is more than 8 MB long. Its edges are not checked.
        EXPECT_TRUE(std::all_of(bytes + (4 << 20), bytes + (8 << 20), [](std::uint8_t b) { return b == 0; }));
        // The group after it is untouched, and the second read finds it whole.
        EXPECT_EQ(bytes[end], 0x94);
        // The released group is passed over by its recorded range. Looking at its records would
        // meet only zeros, and the second group would not be found.
        ASSERT_EQ(LoadClusterPart(saved, part, &second), clrOK);
        ASSERT_TRUE(second.Node);
        EXPECT_EQ(Describe(second.Node.get()), Describe(small));
    }
}
