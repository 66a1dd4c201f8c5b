/*
 * Exercises settings kept in an ini file, through the base type and a small descendant. Opening
 * binds the object to a file and runs LoadValues, where the descendant fills its fields; typed
 * reads fall back to the caller's default. State text is a separate route: the base takes its
 * fields first and returns the index where the descendant goes on.
 */
#include "foundation/Settings.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace foundation;

namespace {

// A descendant with two integer fields, as the program's own settings are made.
class TTwoFieldSettings : public TSettings {
public:
    int A = 3, B = 4;
    int Loads = 0;
    void LoadValues() override {
        ++Loads;
        // The current A serves as the default, so a missing key leaves it unchanged. B is never
        // read from the file.
        A = ReadInteger("Common", "A", A);
    }
    std::string GetStateText() override {
        return TSettings::GetStateText() + std::to_string(A) + ";" + std::to_string(B) + ";";
    }
    // Returns the index after the last field used. For "3;4;" the base returns 0, two fields are
    // present, both are read and the result is 2. For "9;" there is one field, 0 + 2 exceeds 1,
    // and the method returns before touching A or B.
    int SetStateText(const std::string& text) override {
        int index = TSettings::SetStateText(text);
        TStringList fields = StateFields(text);
        if (index + 2 > static_cast<int>(fields.size())) return index;
        A = std::stoi(fields[static_cast<std::size_t>(index)]);
        B = std::stoi(fields[static_cast<std::size_t>(index) + 1]);
        return index + 2;
    }
};

} // namespace

TEST(Settings, WithoutAFileReadsGiveDefaultsAndWritesDoNothing) {
    TOwned<TSettings> s(TBaseObject::New<TSettings>(nullptr));
    EXPECT_EQ(s->ReadString("S", "K", "d"), "d");
    EXPECT_EQ(s->ReadInteger("S", "K", 42), 42);
    EXPECT_TRUE(s->ReadBool("S", "K", true));
    EXPECT_EQ(s->ReadFloat("S", "K", 2.5), 2.5);
    EXPECT_EQ(s->ReadStringWithPrefix("S", "K", "ab", "abz"), "abz");
    s->WriteString("S", "K", "v");
    s->WriteInteger("S", "K", 1);
    s->WriteBool("S", "K", true);
    s->WriteFloat("S", "K", 1.5);
    EXPECT_EQ(s->ReadString("S", "K", "d"), "d");
    EXPECT_EQ(s->GetStateText(), "");
    EXPECT_EQ(s->SetStateText("1;2;"), 0);
}

TEST(Settings, TypedValuesOnARealFile) {
    TempFolder dir;
    fs::path file = dir.path / "conf.ini";
    WriteWholeFile(file, "[Project]\nComma=2,5\nPoint=2.5\nBad=2,5,0\nEmpty=\nDash=-\nURL=xab\nURL2=abc\n");
    TOwned<TSettings> s(TBaseObject::New<TSettings>(nullptr));
    s->Open(file.string());
    // Files may carry either separator, so both spellings must read as 2.5 whichever one is local.
    // Writing uses the local one, hence "0,1" or "0.1".
    for (char local : {'.', ','}) {
        ScopedDecimalSeparator sep(local);
        EXPECT_EQ(s->ReadFloat("Project", "Comma", 0), 2.5) << local;
        EXPECT_EQ(s->ReadFloat("Project", "Point", 0), 2.5) << local;
        EXPECT_EQ(s->ReadFloat("Project", "Bad", 9), 9);
        EXPECT_EQ(s->ReadFloat("Project", "Empty", 9), 9);
        EXPECT_EQ(s->ReadFloat("Project", "Dash", 9), 9);
        EXPECT_EQ(s->ReadFloat("Project", "Absent", 0.125), 0.125);
        s->WriteFloat("Project", "Written", 0.1);
        EXPECT_EQ(s->ReadString("Project", "Written", ""), local == ',' ? "0,1" : "0.1");
        EXPECT_EQ(s->ReadFloat("Project", "Written", 0), 0.1);
    }
    // "xab" contains the prefix but does not start with it, so the default is returned; an empty
    // prefix accepts any value.
    EXPECT_EQ(s->ReadStringWithPrefix("Project", "URL", "ab", "dflt"), "dflt");
    EXPECT_EQ(s->ReadStringWithPrefix("Project", "URL2", "ab", "dflt"), "abc");
    EXPECT_EQ(s->ReadStringWithPrefix("Project", "URL", "", "dflt"), "xab");
    EXPECT_EQ(s->ReadStringWithPrefix("Project", "Absent", "ab", "dflt"), "dflt");
    s->WriteBool("Common", "Flag", true);
    s->WriteInteger("Common", "Unit", -3);
    EXPECT_TRUE(s->ReadBool("common", "flag", false));
    EXPECT_EQ(s->ReadInteger("COMMON", "UNIT", 0), -3);
    // The file is read while the settings object is still open, so writes must reach the disk
    // without a closing step.
    EXPECT_NE(ReadWholeFile(file).find("[Common]\nFlag=1\nUnit=-3\n"), std::string::npos);
}

TEST(Settings, OpenLoadsOnceAndStateTextRoundTrips) {
    TempFolder dir;
    WriteWholeFile(dir.path / "CONF.INI", "[common]\nA=7\n");
    TOwned<TTwoFieldSettings> s(TBaseObject::New<TTwoFieldSettings>(nullptr));
    EXPECT_EQ(s->GetStateText(), "3;4;");
    s->Open((dir.path / "conf.ini").string()); // the file on disk differs in case
    s->Open((dir.path / "conf.ini").string());
    EXPECT_EQ(s->Loads, 1);
    EXPECT_EQ(s->A, 7);
    // An empty name drops the ini file but still runs LoadValues.
    s->Open("");
    EXPECT_EQ(s->Loads, 2); // LoadValues runs also when no file could be named
    EXPECT_FALSE(s->IniFile);

    TOwned<TTwoFieldSettings> t(TBaseObject::New<TTwoFieldSettings>(nullptr));
    // Zeroed first, so that 3 and 4 can only come from the text and not from the initial values.
    t->A = t->B = 0;
    EXPECT_EQ(t->SetStateText("3;4;"), 2);
    EXPECT_EQ(t->A, 3);
    EXPECT_EQ(t->B, 4);
    EXPECT_EQ(t->SetStateText("9;"), 0); // too short: nothing consumed
}

TEST(Settings, WriteFailureReachesTheCaller) {
    TempFolder dir;
    TOwned<TSettings> s(TBaseObject::New<TSettings>(nullptr));
    // Opening below a missing folder raises nothing; the failure shows at the first write, while
    // reads still give defaults.
    s->Open((dir.path / "missing-folder" / "conf.ini").string());
    EXPECT_THROW(s->WriteString("S", "K", "v"), EIniFileException);
    EXPECT_EQ(s->ReadString("S", "K", "d"), "d");
}
