// Hostile and damaged cluster files: deep nesting, inflation bombs, damaged zlib bodies, sizes
// that disagree; and trees deeper than any file may hold, made and freed in memory.
#include "ClusterTestObjects.h"

#include "foundation/LogSink.h"
#include "platform/MessageBox.h"

#include <gtest/gtest.h>

#include <zlib.h>

using namespace foundation;
using namespace clustertest;

namespace {

// Kept outside LogCapture because the log routine is a plain function pointer and has no object to
// store lines in.
std::vector<std::string>& LoggedLines() {
    static std::vector<std::string> lines;
    return lines;
}
void RememberLine(int, const std::string& text, bool) {
    LoggedLines().push_back(text);
}

// Empties the lines before it hooks in and unhooks when it leaves scope, so a test sees just its
// own messages. The collected lines stay readable until the next capture.
struct LogCapture {
    LogCapture() {
        LoggedLines().clear();
        SetFoundationLogRoutine(&RememberLine);
    }
    ~LogCapture() { SetFoundationLogRoutine(nullptr); }
};

TMemoryStream StreamOf(const std::vector<std::uint8_t>& bytes) {
    TMemoryStream s;
    s.Assign(bytes);
    return s;
}

// A body of `levels` child groups, each inside the one before, each with a name record.
std::vector<std::uint8_t> NestedBody(int levels) {
    TMemoryStream body;
    {
        TClusterWriter writer(body);
        // Groups are opened one after another without closing any, which is what nests them; the
        // second loop then closes as many as were opened.
        for (int i = 0; i < levels; ++i) {
            writer.BeginObject(roleChild, "TPersistNode", "", 0);
            writer.WriteString(tagName, "level");
        }
        for (int i = 0; i < levels; ++i)
            writer.EndObject();
    }
    return body.Bytes();
}

// Follows the first child at each level, which is enough for the single chains built here, and
// loops so that a deep tree costs no stack.
int Depth(TPersistNode* node) {
    int depth = 0;
    while (node->Children->Count > 0) {
        node = node->Child(0);
        ++depth;
    }
    return depth;
}

TEST(ClusterHostile, TreesFarDeeperThanAnyFileAreMadeAndFreedWithoutDeepRecursion) {
    TOwned<TPersistNode> root = NewRoot(1);
    TPersistNode* deepest = root.get();
    // Each step adds a node and the list that owns it, so the chain of owners is about twice as
    // long as the number of nodes.
    for (int i = 0; i < 100000; ++i)
        deepest = deepest->AddChild("", 0);
    EXPECT_NE(deepest->Flags & cfCreated, 0u);
    EXPECT_EQ(root->Flags & (cfChildChanged | cfMarks), cfChildChanged | cfMarks);
    // A change deep down marks the whole chain again once it was cleared.
    for (TBaseObject* o = deepest; o; o = o->BaseOwner())
        o->MaskFlags(0);
    // The changed node itself gets cfChanged, while its owners get cfChildChanged. The lists
    // between the nodes belong to the chain and are marked as well.
    deepest->Change(cfChanged);
    EXPECT_EQ(deepest->Flags, cfChanged | cfMarks);
    EXPECT_EQ(root->Flags, cfChildChanged | cfMarks);
    EXPECT_EQ(root->Children->Flags, cfChildChanged | cfMarks);
    // Frees the whole chain at this point; a destruction that called itself once per level could
    // exhaust the stack at this depth.
    root.reset();
}

TEST(ClusterHostile, NestingDeeperThanAThousandLevelsIsRefusedAndWhatWasMadeIsFreed) {
    LogCapture log;
    {
        TOwned<TPersistNode> root = NewRoot(1);
        // Exactly at the limit, which must still load in full and without a log line.
        TMemoryStream part = StreamOf(MakePart(NestedBody(MaxClusterDepth)));
        EXPECT_EQ(LoadClusterFile(part, root.get(), 99, ctProject), clrOK);
        EXPECT_EQ(Depth(root.get()), MaxClusterDepth);
        EXPECT_TRUE(LoggedLines().empty());
    }
    // One level past the limit tests the boundary itself, and 10000 a body that goes on long after
    // the refusal.
    for (int levels : {MaxClusterDepth + 1, 10000}) {
        TOwned<TPersistNode> root = NewRoot(1);
        TMemoryStream part = StreamOf(MakePart(NestedBody(levels)));
        EXPECT_EQ(LoadClusterFile(part, root.get(), 99, ctProject), clrDamaged) << levels;
        // The levels made before the refusal stay attached to the root, so they are freed with it.
        EXPECT_EQ(Depth(root.get()), MaxClusterDepth) << levels;
        ASSERT_FALSE(LoggedLines().empty());
        EXPECT_NE(LoggedLines().back().find("deeper than 1000 levels"), std::string::npos);
        // Without this the second depth could pass on the message left by the first.
        LoggedLines().clear();
    }
}

// A saved tree (compression 1) and its part's bytes.
std::vector<std::uint8_t> SavedPart(std::int32_t compression) {
    TOwned<TPersistNode> root = NewRoot(1);
    root->Name = "root";
    for (int i = 0; i < 20; ++i)
        root->AddChild("child " + std::to_string(i), 0)->Value = i;
    TMemoryStream stream;
    SaveClusterFile(stream, root.get(), 99, ctProject, compression, true);
    return stream.Bytes();
}

// Makes a new root for each call, so what a refused part left behind cannot influence the next
// load.
int Load(const std::vector<std::uint8_t>& bytes) {
    TOwned<TPersistNode> root = NewRoot(1);
    TMemoryStream stream = StreamOf(bytes);
    return LoadClusterFile(stream, root.get(), 99, ctProject);
}

TEST(ClusterHostile, ADamagedZlibBodyIsRefusedWhereverTheDamageIs) {
    const std::vector<std::uint8_t> good = SavedPart(1);
    // The untouched part has to load first; otherwise the refusals below would say nothing about
    // the damage.
    ASSERT_EQ(Load(good), clrOK);
    // The Adler-32 check of the stream's last four bytes, and the stream cut short of its end.
    for (std::size_t from_end = 1; from_end <= 4; ++from_end)
        for (int bit = 0; bit < 8; bit += 3) {
            std::vector<std::uint8_t> damaged = good;
            // Flips bit 0, 3 or 6 in one of the last four bytes, twelve damaged copies in total.
            damaged[damaged.size() - from_end] ^= static_cast<std::uint8_t>(1 << bit);
            EXPECT_EQ(Load(damaged), clrDamaged) << from_end << " " << bit;
        }
    // Cuts of 1 to 4 bytes take away checksum bytes, and the fifth reaches into the deflate data.
    for (std::size_t cut = 1; cut <= 5; ++cut) {
        std::vector<std::uint8_t> shorter(good.begin(), good.end() - static_cast<std::ptrdiff_t>(cut));
        EXPECT_EQ(Load(shorter), clrDamaged) << cut;
    }
    // A BodySize that differs from what the stream inflates to, either way.
    for (int delta : {-29, -1, 1, 29}) {
        std::vector<std::uint8_t> wrong = good;
        // BodySize stands at byte 11, after the 3 magic bytes and the 4 each of Version and Kind.
        // A delta of 29 is one whole cluster, so the wrong size is still a multiple of the cluster
        // length.
        PutLE32(wrong.data() + 11,
                static_cast<std::uint32_t>(static_cast<std::int32_t>(GetLE32(wrong.data() + 11)) + delta));
        EXPECT_EQ(Load(wrong), clrDamaged) << delta;
    }
}

TEST(ClusterHostile, AStoredBodyLongerThanItsBodySizeIsDamaged) {
    // Compression 0 stores the body as it is, so no zlib check can notice the wrong size and the
    // loader has to compare the sizes itself.
    const std::vector<std::uint8_t> good = SavedPart(0);
    ASSERT_EQ(Load(good), clrOK);
    std::vector<std::uint8_t> shorter = good;
    PutLE32(shorter.data() + 11, GetLE32(good.data() + 11) - 29); // EndPosition still past the body
    EXPECT_EQ(Load(shorter), clrDamaged);
}

TEST(ClusterHostile, AnInflationBombIsRefusedBeforeItInflates) {
    LogCapture log;
    // A zlib stream that really inflates to BodySize = 2^31 - 1 bytes of zeros.
    const std::int64_t size = 0x7fffffff;
    std::vector<std::uint8_t> zeros(1 << 20, 0);
    std::vector<std::uint8_t> bomb;
    z_stream z{};
    ASSERT_EQ(deflateInit(&z, 1), Z_OK);
    std::vector<std::uint8_t> out(1 << 16);
    // The loop ends through the break after Z_FINISH and not through its condition. The size gives
    // 2047 full pieces of 1 MiB and a last one of 1048575 bytes, which brings left to 0.
    for (std::int64_t left = size; left >= 0;) {
        std::size_t piece =
            static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(zeros.size())));
        z.next_in = zeros.data();
        z.avail_in = static_cast<uInt>(piece);
        left -= static_cast<std::int64_t>(piece);
        int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        int rc = Z_OK;
        // A full output buffer means deflate may hold more, so it is called again; while
        // finishing, it is called until the end of the stream is reported.
        do {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            rc = deflate(&z, flush);
            // Appends just the bytes deflate produced in this call, as the rest of the buffer is
            // left over from earlier ones.
            bomb.insert(bomb.end(), out.data(), out.data() + (out.size() - z.avail_out));
        } while (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
        if (flush == Z_FINISH) break;
    }
    deflateEnd(&z);
    // Keeps the setup honest: the bomb must be small beside the 2 GiB it stands for.
    ASSERT_LT(bomb.size(), 16u << 20);
    TClusterHeader h;
    h.Kind = 99;
    h.BodySize = static_cast<std::int32_t>(size);
    h.Compression = 1;
    h.ContentType = ctProject;
    std::vector<std::uint8_t> part = {'q', 'p', '3'};
    part.resize(35);
    h.EndPosition = static_cast<std::uint32_t>(35 + bomb.size());
    // The header is encoded after EndPosition is set, since Encode copies the fields as they are
    // at this moment.
    h.Encode(part.data() + 3);
    part.insert(part.end(), bomb.begin(), bomb.end());
    EXPECT_EQ(Load(part), clrDamaged);
    ASSERT_FALSE(LoggedLines().empty());
    // The wording shows that the size was the ground for refusal; a failed inflation would also
    // have given clrDamaged.
    EXPECT_NE(LoggedLines().back().find("larger than"), std::string::npos) << LoggedLines().back();
}

} // namespace

namespace {

// The fuzz target turns tracing off; the model must then keep nothing per record it reads (a global
// trace that grew with every input made libFuzzer give up its leak check).
TEST(ClusterHostile, TheTestModelTracesNothingWhileTracingIsOff) {
    // Records are numbered from 1, so the child group is record 2, and the last mark names 2 as
    // its parent at depth 1. One mark thus reaches the root and one the child.
    std::vector<std::uint8_t> body = TBodyBuilder()
                                         .Integer(tagMark, 0, 0, 1)
                                         .Cardinal(tagChild, 0, 0, roleChild)
                                         .Integer(tagMark, 2, 1, 2)
                                         .Bytes();
    const bool was = TraceOn();
    Trace().clear();
    TraceOn() = false;
    for (int i = 0; i < 3; ++i) {
        TOwned<TPersistNode> root = NewRoot(1);
        TMemoryStream part = StreamOf(MakePart(body));
        ASSERT_EQ(LoadClusterFile(part, root.get(), 99, ctProject), clrOK);
    }
    EXPECT_TRUE(Trace().empty());
    TraceOn() = true;
    // Loads the same body with tracing on, which proves that the empty trace above came from the
    // switch and not from a body that has nothing to trace.
    TOwned<TPersistNode> root = NewRoot(1);
    TMemoryStream part = StreamOf(MakePart(body));
    ASSERT_EQ(LoadClusterFile(part, root.get(), 99, ctProject), clrOK);
    EXPECT_FALSE(Trace().empty());
    Trace().clear();
    TraceOn() = was;
}

} // namespace
