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

std::vector<std::string>& LoggedLines() {
    static std::vector<std::string> lines;
    return lines;
}
void RememberLine(int, const std::string& text, bool) {
    LoggedLines().push_back(text);
}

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
        for (int i = 0; i < levels; ++i) {
            writer.BeginObject(roleChild, "TPersistNode", "", 0);
            writer.WriteString(tagName, "level");
        }
        for (int i = 0; i < levels; ++i)
            writer.EndObject();
    }
    return body.Bytes();
}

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
    for (int i = 0; i < 100000; ++i)
        deepest = deepest->AddChild("", 0);
    EXPECT_NE(deepest->Flags & cfCreated, 0u);
    EXPECT_EQ(root->Flags & (cfChildChanged | cfMarks), cfChildChanged | cfMarks);
    // A change deep down marks the whole chain again once it was cleared.
    for (TBaseObject* o = deepest; o; o = o->BaseOwner())
        o->MaskFlags(0);
    deepest->Change(cfChanged);
    EXPECT_EQ(deepest->Flags, cfChanged | cfMarks);
    EXPECT_EQ(root->Flags, cfChildChanged | cfMarks);
    EXPECT_EQ(root->Children->Flags, cfChildChanged | cfMarks);
    root.reset();
}

TEST(ClusterHostile, NestingDeeperThanAThousandLevelsIsRefusedAndWhatWasMadeIsFreed) {
    LogCapture log;
    {
        TOwned<TPersistNode> root = NewRoot(1);
        TMemoryStream part = StreamOf(MakePart(NestedBody(MaxClusterDepth)));
        EXPECT_EQ(LoadClusterFile(part, root.get(), 99, ctProject), clrOK);
        EXPECT_EQ(Depth(root.get()), MaxClusterDepth);
        EXPECT_TRUE(LoggedLines().empty());
    }
    for (int levels : {MaxClusterDepth + 1, 10000}) {
        TOwned<TPersistNode> root = NewRoot(1);
        TMemoryStream part = StreamOf(MakePart(NestedBody(levels)));
        EXPECT_EQ(LoadClusterFile(part, root.get(), 99, ctProject), clrDamaged) << levels;
        EXPECT_EQ(Depth(root.get()), MaxClusterDepth) << levels;
        ASSERT_FALSE(LoggedLines().empty());
        EXPECT_NE(LoggedLines().back().find("deeper than 1000 levels"), std::string::npos);
        LoggedLines().clear();
    }
}

} // namespace
