// The project file type in the user's data folder: each file is written only when its content
// differs (a missing or empty file differs), and the desktop's caches are refreshed only for what
// was written; the tools are recorders on PATH.
#include "app/shell/FileAssociation.h"

#include "foundation/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <sys/stat.h>

namespace {
namespace fs = std::filesystem;

// Runs the writer of the file association against a temporary data folder and watches which files
// and tools it touches. SetUp puts two small scripts under the tools' names at the front of PATH,
// and each run of one adds a line to toolLog. Write makes the call under test, and ToolRuns then
// reads and removes that log, so it reports the runs since its last call. PATH belongs to the
// whole process, so TearDown puts the saved value back.
class FileAssociation : public ::testing::Test {
protected:
    // Must stay first: the paths below are initialized from it in the order of declaration.
    TempFolder temp;
    fs::path data = temp.path / "data";
    fs::path tools = temp.path / "bin";
    fs::path toolLog = temp.path / "tools.log";
    std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    fs::path program = "/opt/valtiro WEB/bin/valtiro";

    void SetUp() override {
        fs::create_directories(tools);
        for (const char* tool : {"update-desktop-database", "update-mime-database"}) {
            // $0 holds the script's full path, so basename cuts it down and a log line reads
            // "update-mime-database <arguments>".
            WriteWholeFile(tools / tool,
                           "#!/bin/sh\necho \"$(basename \"$0\") $*\" >> '" + toolLog.string() + "'\n");
            fs::permissions(tools / tool, fs::perms::owner_all);
        }
        ::setenv("PATH", (tools.string() + ":" + savedPath).c_str(), 1);
    }
    void TearDown() override { ::setenv("PATH", savedPath.c_str(), 1); }

    bool Write() {
        return app::WriteFileAssociation(data, program, ".qdp", "Проект Валтиро Веб", "Открыть проект", ",0");
    }
    std::vector<std::string> ToolRuns() {
        std::vector<std::string> lines;
        std::stringstream in(ReadWholeFile(toolLog));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        // Removed so that the next case sees its own runs only; removing a log that was never
        // written is no error.
        fs::remove(toolLog);
        return lines;
    }
};

TEST_F(FileAssociation, WritesAndRefreshesOnlyWhatDiffers) {
    const auto files = app::AssociationFiles(data, ".qdp");
    const std::string desktopTool = "update-desktop-database " + (data / "applications").string();
    const std::string mimeTool = "update-mime-database " + (data / "mime").string();
    // The order matters, as each case starts from the files the previous one left: the second
    // finds what the first wrote, and the later ones spoil one file and expect only that file's
    // tool.
    struct Case {
        const char* name;
        std::function<void()> before;
        bool changed;
        std::vector<std::string> runs;
    } cases[] = {
        {"missing: both written, both tools run", [] {}, true, {desktopTool, mimeTool}},
        {"the same: untouched, nothing run", [] {}, false, {}},
        {"the entry differs",
         [&] { WriteWholeFile(files.DesktopEntry, "[Desktop Entry]\nExec=other %f\n"); },
         true,
         {desktopTool}},
        {"the package is empty", [&] { WriteWholeFile(files.MimePackage, ""); }, true, {mimeTool}},
        {"the entry is missing", [&] { fs::remove(files.DesktopEntry); }, true, {desktopTool}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.before();
        struct stat before {};
        bool existed = ::stat(files.DesktopEntry.c_str(), &before) == 0;
        EXPECT_EQ(Write(), c.changed);
        EXPECT_EQ(ToolRuns(), c.runs);
        EXPECT_EQ(ReadWholeFile(files.DesktopEntry),
                  app::DesktopEntryText(program, ".qdp", "Проект Валтиро Веб", "Открыть проект"));
        EXPECT_EQ(ReadWholeFile(files.MimePackage), app::MimePackageText(".qdp", "Проект Валтиро Веб"));
        if (!c.changed && existed) {
            struct stat after {};
            ::stat(files.DesktopEntry.c_str(), &after);
            // A new inode would betray a file replaced by another, a new time one rewritten in
            // place.
            EXPECT_EQ(before.st_ino, after.st_ino);
            EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
        }
    }
}

TEST_F(FileAssociation, TheEntryOpensTheFileWithTheProgramQuotedAsTheFormatAsks) {
    // Traced through the expected text: a quote becomes \" and then \\", the single backslash
    // becomes two and then four, and 100% becomes 100%%. The %f after the closing quote keeps its
    // single percent sign, as it is the field for the file.
    std::string entry = app::DesktopEntryText("/opt/my \"odd\" $dir\\100%/valtiro", ".qdp",
                                              "Проект Валтиро Веб", "Открыть проект");
    // In the Exec value: ", `, $ and \ escaped inside the quotes, % doubled, then \ doubled as a string.
    EXPECT_NE(entry.find("Exec=\"/opt/my \\\\\"odd\\\\\" \\\\$dir\\\\\\\\100%%/valtiro\" %f\n"),
              std::string::npos)
        << entry;
    EXPECT_NE(entry.find("MimeType=application/x-valtiro-qdp;\n"), std::string::npos);
    // A line break would end the Exec line early, so such a path gives no entry at all.
    EXPECT_EQ(app::DesktopEntryText("/opt/a\nb/valtiro", ".qdp", "x", "y"), "");

    std::string package = app::MimePackageText(".qdp", "A & <B>");
    EXPECT_NE(package.find("<mime-type type=\"application/x-valtiro-qdp\">"), std::string::npos);
    EXPECT_NE(package.find("<comment>A &amp; &lt;B&gt;</comment>"), std::string::npos);
}

TEST_F(FileAssociation, MissingToolsAndAnUnwritableFolderAreNoError) {
    ::setenv("PATH", "/nonexistent", 1);
    // The result tells whether files were written, not whether the tools ran.
    EXPECT_TRUE(Write()); // written; the tools are not there
    fs::path blocked = temp.path / "blocked";
    // A regular file in the folder's place stops even root, which permission bits would not.
    WriteWholeFile(blocked, "a file where the data folder should be");
    EXPECT_FALSE(app::WriteFileAssociation(blocked, program, ".qdp", "d", "v", ",0"));
    EXPECT_FALSE(app::RunTool("no-such-tool-anywhere", {}));
}

} // namespace
