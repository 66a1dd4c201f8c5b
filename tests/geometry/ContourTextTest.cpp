/*
 * Checks the line-based text form of contour sets, from file, text stream, memory stream and
 * program resource, and the writing of single vertices back to text. The text holds a ring count,
 * then for a ring its vertex count and group flag, then for a vertex its class name, a
 * boolean-information flag, an optional point class, three reals and an optional mark line. The
 * fixture registers the contour classes first, because the reader looks vertex classes up by the
 * names in the text. Failing texts are loaded into a set the test still holds, so the rings read
 * before the error can be inspected.
 */
#include "geometry/ContourText.h"

#include "foundation/TempFolder.h"

#include "foundation/ClassRegistry.h"
#include "foundation/Matrices.h"
#include "foundation/StrUtils.h"
#include "foundation/Streams.h"
#include "foundation/VirtualFS.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace geometry;
using foundation::TBaseObject;
using foundation::TOwned;
using foundation::TTextFile;

const std::filesystem::path kSample = std::filesystem::path(VALTIRO_TEST_DATA) / "sample_contours.txt";

// Lines joined with CR LF.
std::string Text(std::initializer_list<const char*> lines) {
    std::string out;
    for (const char* l : lines)
        out += std::string(l) + "\r\n";
    return out;
}

class ContourText : public ::testing::Test {
protected:
    // Runs before each test of the fixture; without the registration the class names in the texts
    // would end in the registry's error instead of a vertex.
    void SetUp() override { RegisterContourClasses(); }

    // The object made is a TSimpleContours, handed out through its base type; the returned owner
    // is the one that must outlive the ring and vertex pointers taken from the set.
    TOwned<TContours> NewSet() { return TOwned<TContours>(TBaseObject::New<TSimpleContours>(nullptr)); }

    // Loads a text; answers the set (also when the load raised: what was read stays).
    TOwned<TContours> Load(const std::string& text) {
        auto set = NewSet();
        std::istringstream in(text);
        // Reading starts at the stream's current position, here the first character of the text.
        LoadFromStream(*set, in);
        return set;
    }
};

TEST_F(ContourText, ReadsTheSampleFile) {
    auto set = NewSet();
    LoadFromFile(*set, kSample);
    ASSERT_EQ(set->Count, 2);

    const TContour* a = set->GetContour(0);
    ASSERT_EQ(a->Count, 4);
    EXPECT_EQ(a->GroupFlag, 0);
    EXPECT_DOUBLE_EQ(a->SignedArea(), 2.5 * 1.25);
    EXPECT_TRUE(a->IsCounterClockwise());
    // Only the second vertex of the first ring carries the mark; the expected values follow the
    // vertex order in the file.
    const std::uint8_t marks[4] = {0, 1, 0, 0};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(a->GetPoint(i)->ClassName(), "TGLExContourLineSegment");
        EXPECT_EQ(a->GetPoint(i)->AsSegment()->Mark, marks[i]) << i;
        EXPECT_FALSE(a->GetPoint(i)->HasBooleanInfo());
    }
    EXPECT_EQ(a->GetPoint(2)->Position.x, 2.5);
    EXPECT_EQ(a->GetPoint(2)->Position.y, 1.25);

    const TContour* b = set->GetContour(1);
    ASSERT_EQ(b->Count, 3);
    EXPECT_EQ(b->GroupFlag, 1); // 257: only the low byte counts
    // A vertex with boolean information whose mark line is missing (the next class name is given back).
    EXPECT_EQ(b->GetPoint(0)->ClassName(), "TContourLineSegment");
    // The flag line of a vertex decides whether the information object exists, so it is asserted
    // before the pointer is followed on the next line.
    ASSERT_TRUE(b->GetPoint(0)->HasBooleanInfo());
    EXPECT_EQ(b->GetPoint(0)->BooleanInfoObject->PointClass, TPointClass::Inside);
    EXPECT_EQ(b->GetPoint(0)->AsSegment()->Mark, 0);
    EXPECT_EQ(b->GetPoint(1)->AsSegment()->Mark, 1);
    EXPECT_EQ(b->GetPoint(1)->Position.z, 0.5);
    // The last vertex is followed by the listing, which is neither mark line and is not read.
    EXPECT_EQ(b->GetPoint(2)->Position.x, 5.5);
    EXPECT_EQ(b->GetPoint(2)->Position.y, 6.0);
    EXPECT_EQ(b->GetPoint(2)->AsSegment()->Mark, 0);
}

TEST_F(ContourText, EveryLoaderReadsTheSameSet) {
    std::vector<std::pair<double, double>> want;
    {
        auto set = NewSet();
        LoadFromFile(*set, kSample);
        for (int r = 0; r < set->Count; ++r)
            for (int i = 0; i < set->GetContour(r)->Count; ++i)
                want.emplace_back(set->GetContour(r)->GetPoint(i)->Position.x,
                                  set->GetContour(r)->GetPoint(i)->Position.y);
    }
    auto positions = [](const TContours& set) {
        std::vector<std::pair<double, double>> out;
        for (int r = 0; r < set.Count; ++r)
            for (int i = 0; i < set.GetContour(r)->Count; ++i)
                out.emplace_back(set.GetContour(r)->GetPoint(i)->Position.x,
                                 set.GetContour(r)->GetPoint(i)->Position.y);
        return out;
    };
    const std::string bytes = ReadWholeFile(kSample);

    // A stream at its position, behind a prefix of its own.
    std::istringstream in("header\r\n" + bytes);
    std::string header;
    // getline consumes the prefix up to and including its line feed, which leaves the stream
    // exactly at the ring count. The loader must not rewind, or it would meet "header" as the
    // count.
    std::getline(in, header);
    auto fromStream = NewSet();
    LoadFromStream(*fromStream, in);
    EXPECT_EQ(positions(*fromStream), want);

    // A memory stream, left behind what was read.
    foundation::TMemoryStream memory;
    memory.Assign(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    auto fromMemory = NewSet();
    LoadFromStream(*fromMemory, memory);
    EXPECT_EQ(positions(*fromMemory), want);
    EXPECT_GT(memory.Position(), 0);
    // Together with the check above this shows that the reader stops once the announced rings are
    // complete and leaves the position there, so a caller could go on reading its own data from
    // the same stream.
    EXPECT_LT(memory.Position(), memory.Size()); // the listing after the last ring stays unread

    // A program resource through the "Resources" directory.
    static const foundation::TResourceEntry entries[] = {
        {foundation::RT_RCDATA, "", -1, "A_TEST", reinterpret_cast<const unsigned char*>(bytes.c_str()),
         bytes.size()}};
    foundation::FreeVirtualFS();
    foundation::SetProgramResourceTable({entries, 1});
    auto fromResource = NewSet();
    // The entry is named "A_TEST" and asked for in lower case, so the lookup must ignore case.
    LoadFromResource(*fromResource, "a_test");
    EXPECT_EQ(positions(*fromResource), want);
    EXPECT_THROW(LoadFromResource(*fromResource, "A_MISSING"), EContourTextError);
    // The name exists, but only as RT_RCDATA. Asking for it as a bitmap has to fail just like an
    // unknown name, which shows that the type takes part in the lookup.
    EXPECT_THROW(
        LoadFromResource(*fromResource, "A_TEST", foundation::TResourceId::Number(foundation::RT_BITMAP)),
        EContourTextError);
    foundation::FreeVirtualFS();
    // The table entry points into the local string of file bytes, so an empty table is put in
    // place before that string goes out of scope.
    foundation::SetProgramResourceTable({nullptr, 0});
}

TEST_F(ContourText, EmptySetAndTrailingText) {
    // N = 0: an empty set, whatever follows; a set is cleared before it is read.
    auto set = NewSet();
    // Gives the set a ring before loading; the count of 0 afterwards shows that old content is
    // dropped even when the text brings no rings.
    set->AddContour()->AddPoint<TContourLineSegment>();
    std::istringstream in(Text({"0", "TGLExContourLineSegment", "garbage"}));
    LoadFromStream(*set, in);
    EXPECT_EQ(set->Count, 0);
    // A ring count that does not parse reads as 0.
    EXPECT_EQ(Load(Text({"two", "4"}))->Count, 0);
}

TEST_F(ContourText, PointAndCommaReadTheSame) {
    for (const char separator : {'.', ','}) {
        SCOPED_TRACE(separator);
        // Both spellings are loaded under both local separators, four combinations in all, so the
        // accepted decimal sign must not depend on the local setting.
        foundation::ScopedDecimalSeparator local(separator);
        auto point = Load(Text({"1", "1", "0", "TGLExContourLineSegment", "0", "1.125000000000000000", "-2.5",
                                "0.000000000000000001", "no mark"}));
        auto comma = Load(Text({"1", "1", "0", "TGLExContourLineSegment", "0", "1,125000000000000000", "-2,5",
                                "0,000000000000000001", "no mark"}));
        ASSERT_EQ(point->Count, 1);
        ASSERT_EQ(comma->Count, 1);
        const TVec3d p = point->GetContour(0)->GetPoint(0)->Position;
        const TVec3d c = comma->GetContour(0)->GetPoint(0)->Position;
        EXPECT_EQ(p.x, 1.125);
        EXPECT_EQ(p.y, -2.5);
        // Eighteen decimals are written, and the last one alone is set: 0.000000000000000001 is
        // 1e-18. The comparison has no tolerance, so the small digit must survive the parsing.
        EXPECT_EQ(p.z, 1e-18);
        EXPECT_EQ(p.x, c.x);
        EXPECT_EQ(p.y, c.y);
        EXPECT_EQ(p.z, c.z);
    }
}

TEST_F(ContourText, BadTextsAreRefusedAndKeepTheRingsReadSoFar) {
    // A complete ring: one vertex, group flag 0, class name, no boolean information, position (1,
    // 2, 3) and the mark. The loop further down recognises it by z = 3 and Mark = 1.
    const char* ring1[] = {"1", "0", "TGLExContourLineSegment", "0", "1", "2", "3", "mark"};
    // Builds the ring count, the good ring and then the lines under test. The count defaults to 2,
    // so the reader goes on to a second ring and the error arises there.
    auto withFirstRing = [&](std::initializer_list<const char*> rest, const char* count = "2") {
        std::string text = std::string(count) + "\r\n";
        for (const char* l : ring1)
            text += std::string(l) + "\r\n";
        for (const char* l : rest)
            text += std::string(l) + "\r\n";
        return text;
    };
    struct Case {
        const char* name;
        std::string text;
        bool registryError; // the class registry's own error
        int rings;          // rings in the set afterwards
        int lastRingVertices;
    };
    // A ring joins the set once its vertex count has been read, and a vertex joins its ring only
    // when complete. So "3" followed by the end of the text leaves two rings, the last one empty.
    // The text announcing five vertices leaves the one that was finished. With a ring count of
    // 1000000000 and no second header, only the first ring is there.
    const Case cases[] = {
        {"unregistered class", withFirstRing({"2", "0", "TNoSuchSegment", "0", "1", "1", "0"}), true, 2, 0},
        {"not a vertex class", withFirstRing({"1", "0", "TContours", "0", "1", "1", "0"}), false, 2, 0},
        {"abstract vertex class", withFirstRing({"1", "0", "TContourSegment", "0", "1", "1", "0"}), false, 2,
         0},
        {"ring count larger than the rings", withFirstRing({}, "1000000000"), false, 1, 1},
        {"vertex count larger than the vertices",
         withFirstRing({"5", "0", "TGLExContourLineSegment", "0", "4", "5", "6"}), false, 2, 1},
        {"text ends inside a vertex", withFirstRing({"1", "0", "TGLExContourLineSegment", "1"}), false, 2, 0},
        {"text ends inside a ring header", withFirstRing({"3"}), false, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto set = NewSet();
        std::istringstream in(c.text);
        // Exactly one of the two error types fits a case: a name the registry does not know raises
        // EInvalidOperation, while a known but unsuitable class, or a text that is too short,
        // raises EContourTextError. Reaching the line after the load counts as a failure.
        try {
            LoadFromStream(*set, in);
            ADD_FAILURE() << "no error";
        } catch (const EContourTextError& e) {
            EXPECT_FALSE(c.registryError) << e.what();
            EXPECT_NE(std::string(e.what()), "");
        } catch (const foundation::EInvalidOperation& e) {
            EXPECT_TRUE(c.registryError) << e.what();
        }
        ASSERT_EQ(set->Count, c.rings);
        const TContour* first = set->GetContour(0);
        ASSERT_EQ(first->Count, 1);
        EXPECT_EQ(first->GetPoint(0)->Position.z, 3.0);
        EXPECT_EQ(first->GetPoint(0)->AsSegment()->Mark, 1);
        // Where only one ring was read, the last ring is the good first one, hence the expected 1
        // in that case.
        EXPECT_EQ(set->GetContour(set->Count - 1)->Count, c.lastRingVertices);
    }
    // Opening a file that is not there.
    auto set = NewSet();
    EXPECT_THROW(LoadFromFile(*set, std::filesystem::path(VALTIRO_TEST_DATA) / "no-such-file.txt"),
                 foundation::ETextFileError);
}

TEST_F(ContourText, HandComposedFileRoundTrips) {
    TempFolder folder;
    const auto file = folder.path / "outline.txt";
    // The set to write: a square of marked and unmarked segments, a bare vertex ring with boolean
    // information and a group flag.
    auto source = NewSet();
    TContour* square = source->AddContour();
    // 0.1, 0.2 and 1/3 have no exact binary form. They test whether enough digits are written for
    // the same double to come back.
    const double pts[4][2] = {{0.1, 0.2}, {1.0 / 3.0, 0.2}, {1.0 / 3.0, 7.25}, {0.1, 7.25}};
    for (int i = 0; i < 4; ++i) {
        auto* v = square->AddPoint<TGLExContourLineSegment>();
        v->Position = {pts[i][0], pts[i][1], 0.0};
        v->Mark = i % 2;
    }
    TContour* other = source->AddContour();
    other->GroupFlag = 7;
    auto* bare = other->AddPoint<TContourPoint>();
    bare->Position = {-1e6, 123456.789, -0.5};
    bare->BooleanInfo()->PointClass = TPointClass::Shared2;
    auto* line = other->AddPoint<TContourLineSegment>();
    line->Position = {2, 3, 4};

    const TMat4d shift = foundation::Mat4dMakeTranslation(TVec3d{10, 20, 30});
    // The null pointer stands for writing without a matrix. Both passes use the same path, so the
    // second file takes the place of the first.
    for (const TMat4d* matrix : {static_cast<const TMat4d*>(nullptr), &shift}) {
        SCOPED_TRACE(matrix ? "translated" : "as is");
        {
            TTextFile out(file, TTextFile::fmCreate);
            // This order of writing is the one the loader expects: ring count, then vertex count
            // and group flag, then class name and vertex text. WriteText leaves out the class
            // name, so the caller has to write it first.
            out.WriteInteger(source->Count);
            for (int r = 0; r < source->Count; ++r) {
                const TContour* ring = source->GetContour(r);
                out.WriteInteger(ring->Count);
                out.WriteByte(ring->GroupFlag);
                for (int i = 0; i < ring->Count; ++i) {
                    out.WriteString(ring->GetPoint(i)->ClassName());
                    WriteText(*ring->GetPoint(i), out, matrix);
                }
            }
            // The text must have reached the file before it is opened again for reading below.
            out.Flush();
        }
        auto back = NewSet();
        LoadFromFile(*back, file);
        ASSERT_EQ(back->Count, source->Count);
        const TVec3d d = matrix ? TVec3d{10, 20, 30} : TVec3d{0, 0, 0};
        for (int r = 0; r < source->Count; ++r) {
            const TContour* a = source->GetContour(r);
            const TContour* b = back->GetContour(r);
            EXPECT_EQ(b->GroupFlag, a->GroupFlag);
            ASSERT_EQ(b->Count, a->Count);
            for (int i = 0; i < a->Count; ++i) {
                const TContourPoint* p = a->GetPoint(i);
                const TContourPoint* q = b->GetPoint(i);
                EXPECT_EQ(q->ClassName(), p->ClassName());
                // Compared without tolerance: the sum computed here must equal the transformed
                // value after its way through the text, down to the last bit.
                EXPECT_EQ(q->Position.x, p->Position.x + d.x);
                EXPECT_EQ(q->Position.y, p->Position.y + d.y);
                EXPECT_EQ(q->Position.z, p->Position.z + d.z);
                EXPECT_EQ(q->HasBooleanInfo(), p->HasBooleanInfo());
                if (p->HasBooleanInfo()) {
                    EXPECT_EQ(q->BooleanInfoObject->PointClass, p->BooleanInfoObject->PointClass);
                }
                // A vertex that is not a segment gives null here and has no mark to compare. The
                // const_casts only serve to call AsSegment on const vertices.
                if (const TContourSegment* s = const_cast<TContourPoint*>(p)->AsSegment()) {
                    EXPECT_EQ(const_cast<TContourPoint*>(q)->AsSegment()->Mark, s->Mark);
                }
            }
        }
    }
    // The bare vertex writes no mark line: its text is exactly flag, class and three reals.
    std::ostringstream text;
    {
        // The cast selects the constructor that takes a std::ostream.
        TTextFile out(static_cast<std::ostream&>(text), TTextFile::fmCreate);
        WriteText(*bare, out);
        WriteText(*line, out);
    }
    const std::string s = text.str();
    // Five lines for the bare vertex (flag, point class, three reals), four for the line segment
    // (flag, three reals) and one for its mark line make ten.
    EXPECT_EQ(std::count(s.begin(), s.end(), '\n'), 5 + 4 + 1);
    EXPECT_EQ(s.substr(0, 6), "1\r\n4\r\n");
    EXPECT_NE(s.find("\r\nno mark\r\n"), std::string::npos);
}

} // namespace
