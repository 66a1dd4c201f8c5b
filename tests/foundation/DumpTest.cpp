/*
 * Builds a small tree of objects, dumps it through a text writer into a temporary file and
 * compares the file's bytes with the expected text. DumpToFile does the round trip, and THolder
 * adds a list to the tree so that nested indentation shows. The objects are linked through plain
 * fields after creation, so the test unlinks and frees them by hand at the end.
 */
#include "TestObjects.h"

#include "foundation/TextFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace foundation;
using namespace testobjects;

namespace {

std::string DumpToFile(TBaseObject* obj, const std::string& indent) {
    auto dir = std::filesystem::temp_directory_path() /
               ("valtiro_dump_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
    auto file = dir / "dump.nfo";
    {
        // The inner scope closes the writer before the file is read back.
        TTextFile writer(file, TTextFile::fmCreate);
        obj->Dump(&writer, indent);
    }
    // Binary mode keeps the "\r\n" line ends that the expected texts spell out.
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::filesystem::remove_all(dir);
    return text.str();
}

class THolder : public TNode {
public:
    TBaseList* List = nullptr;
    void AfterCreate() override {
        TNode::AfterCreate();
        // List is still null here and is assigned later by the test, yet the dump shows it, so
        // what counts is the field's value at dump time.
        Include(List, A); // A (nil) is skipped
    }
};

TEST(Dump, IncludedObjectsInListOrderAndListItems) {
    TOwned<TIncludingNode> owner(TBaseObject::CreateWithID<TIncludingNode>(nullptr, 0x10));
    TNode* a = TBaseObject::CreateWithID<TNode>(owner.get(), 0x11);
    THolder* b = TBaseObject::CreateWithID<THolder>(owner.get(), 0x12);
    TBaseList* list = TBaseObject::CreateWithID<TBaseList>(b, 0x1001);
    TNode* item = TBaseObject::CreateWithID<TNode>(list, 0x13);
    TPlainWithID plain(0x14);
    owner->A = a;
    owner->B = b;
    b->List = list;
    list->Add(item);
    list->Add(&plain);
    // B comes before A although A was created first. The list's TNode item is indented below the
    // list, while the TPlainWithID item stands at the list's own level.
    EXPECT_EQ(DumpToFile(owner.get(), ""), "TIncludingNode (ID=0x0010h)\r\n"
                                           "  THolder (ID=0x0012h)\r\n"
                                           "    TBaseList (ID=0x1001h)\r\n"
                                           "      TNode (ID=0x0013h)\r\n"
                                           "    TPlainWithID (ID=0x0014h)\r\n"
                                           "  TNode (ID=0x0011h)\r\n");
    owner->B = nullptr;
    EXPECT_EQ(DumpToFile(owner.get(), "> "), "> TIncludingNode (ID=0x0010h)\r\n"
                                             ">   TNode (ID=0x0011h)\r\n");
    owner->Dump(nullptr, ""); // no dump writer: nothing
    // Emptied first because plain lives on the stack and must not be freed through the list. The
    // rest are then freed from the innermost object outwards.
    list->Clear();
    for (TBaseObject* o : std::vector<TBaseObject*>{item, list, b, a})
        FreeObject(o);
}

} // namespace
