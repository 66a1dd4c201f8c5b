// Help > "Open help": the desktop opens the program's "Help/" folder, and only a real folder there.
#include "app/shell/MainForm.h"
#include "app/shell/windows/AboutWindows.h"

#include "foundation/TempFolder.h"
#include "platform/ProgramFolder.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QUrl>

#include <fstream>

namespace {

// Triggers the help action of a real main window for each state the "Help" path can be in and
// records the addresses that would go to the desktop. Every case gets a fresh program folder, set
// before the window is built. The opener and the folder override are shared by the whole process,
// so both are reset before the results are compared.
TEST(MainFormHelp, OpensOnlyAFolderOfItsOwn) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path& help, const std::filesystem::path& elsewhere)> make;
        bool opened;
    } cases[] = {
        {"a folder", [](auto& help, auto&) { std::filesystem::create_directory(help); }, true},
        {"missing", [](auto&, auto&) {}, false},
        {"a file", [](auto& help, auto&) { std::ofstream(help) << "x"; }, false},
        {"a link to a folder elsewhere",
         [](auto& help, auto& elsewhere) {
             // The target is a real folder, so a check that follows links would accept it; only a
             // look at the link itself refuses it.
             std::filesystem::create_directory(elsewhere);
             std::filesystem::create_directory_symlink(elsewhere, help);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder temp;
        const std::filesystem::path program = temp.path / "program";
        std::filesystem::create_directory(program);
        c.make(program / "Help", temp.path / "elsewhere");
        platform::OverrideProgramFolder(program);
        std::vector<QUrl> opened;
        app::SetUrlOpener([&opened](const QUrl& url) {
            opened.push_back(url);
            return true;
        });
        {
            app::TValtiroWebMainForm form;
            form.miOpenHelp->trigger();
            form.FreeProjectsList();
        }
        // The opener refers to this round's opened list and must not outlive it.
        app::SetUrlOpener(nullptr);
        platform::OverrideProgramFolder({});
        if (c.opened)
            EXPECT_EQ(opened, std::vector<QUrl>{QUrl::fromLocalFile(
                                  QString::fromStdString((program / "Help").string() + "/"))});
        else
            EXPECT_TRUE(opened.empty());
    }
}

} // namespace
