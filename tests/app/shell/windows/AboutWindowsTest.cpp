// The licence agreement's text and the About dialog: where the text comes from, the layout, the
// links and the identifier copied to the clipboard.
#include "app/shell/windows/AboutWindows.h"

#include "foundation/ProgramResources.h"
#include "foundation/TempFolder.h"
#include "foundation/UIText.h"
#include "platform/MessageBox.h"
#include "services/UserActionsLog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QEnterEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include <fstream>

namespace {

// Checks how the licence text is found and how the licence window and the About dialog present
// themselves. The text tests write files into a temporary folder and pass it as the program
// folder, taking away one source after another to reach the next. The dialog tests replace the
// link opener, the message box answers and the installation number before the dialog is built,
// then send it mouse events and read what was recorded. Texts are compared literally, so a guard
// fixes the language for as long as each of these tests needs it.
void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Sets the interface language for one scope. The old index is read in the initialiser, before the
// body changes it, and the destructor puts it back even when an assertion leaves the test early,
// so later tests do not inherit the language.
class LanguageGuard {
public:
    explicit LanguageGuard(int language) : saved_(foundation::LanguageIndex()) {
        foundation::SetLanguageIndex(language);
    }
    ~LanguageGuard() { foundation::SetLanguageIndex(saved_); }

private:
    int saved_;
};

TEST(LicenseText, TheResourceThenTheFilesThenTheMessage) {
    TempFolder temp;
    LanguageGuard english(1);
    WriteBytes(temp.path / "License.txt", "Licence of the file\r\nsecond line\r\n");
    // The resource of the language wins over the file beside the program.
    const std::string english1 = app::LicenseText(1, temp.path);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(english1.rfind("LICENSE AGREEMENT (sample)", 0), 0u) << english1;
    // The language comes from the argument and not from the current setting, which is still
    // English here. A literal 0 picks the integer overload, while nullptr below picks the one
    // taking a resource entry.
    EXPECT_EQ(app::LicenseText(0, temp.path).rfind("ЛИЦЕНЗИОННОЕ СОГЛАШЕНИЕ", 0), 0u);

    // Without the resource: the files, in their order, as lines.
    EXPECT_EQ(app::LicenseText(nullptr, temp.path), "Licence of the file\nsecond line");
    // The file has to go, or it would still supply the text in place of the next one.
    std::filesystem::remove(temp.path / "License.txt");
    // Five single bytes must come back as five Cyrillic letters, D2 as Т and E5 as е, so the file
    // is read as Windows-1251 and not as UTF-8. The line end is dropped.
    WriteBytes(temp.path / "Лицензия.txt", "\xD2\xE5\xEA\xF1\xF2\n");
    EXPECT_EQ(app::LicenseText(nullptr, temp.path), "Текст");
    std::filesystem::remove(temp.path / "Лицензия.txt");
    EXPECT_EQ(app::LicenseText(nullptr, temp.path),
              "License agreement file not found. Please reinstall the program");
}

TEST(LicenseText, AResourceEndsAtItsFirstZeroByte) {
    const unsigned char bytes[] = {'A', 'b', 0, 'c', 'd'};
    const foundation::TResourceEntry entry{-1, "TXT", -1, "LICENSE1", bytes, sizeof bytes};
    EXPECT_EQ(app::LicenseText(&entry, {}), "Ab");
    // These two bytes hold no zero, so the length alone ends the text; the array has no terminator
    // after them.
    EXPECT_EQ(app::ResourceText(bytes + 3, 2), "cd");
}

TEST(LicenseWindow, ShowsTheTextReadOnly) {
    TempFolder temp;
    LanguageGuard english(1);
    // The folder is empty, so the text shown can come only from the resource.
    app::TLicenseWindow window(nullptr, temp.path);
    EXPECT_EQ(window.windowTitle(), "License agreement");
    EXPECT_EQ(window.size(), QSize(800, 600));
    EXPECT_TRUE(window.Memo->isReadOnly());
    EXPECT_TRUE(window.Memo->toPlainText().startsWith("LICENSE AGREEMENT (sample)"));
}

class AboutDialog : public ::testing::Test {
protected:
    LanguageGuard english{1};
    std::vector<QUrl> opened;
    platform::TScriptedAnswerer boxes;
    // Declared after boxes and so destroyed before it, while the answerer it was built on still
    // exists.
    std::unique_ptr<platform::ScopedMessageBoxAnswerer> answering;
    // Read while the fixture is constructed, before SetUp puts the test number in its place.
    std::int32_t savedID = services::InstallationID();

    void SetUp() override {
        // The opener captures the fixture, so TearDown must unset it before the fixture is gone.
        // It records the address and reports success without starting a browser.
        app::SetUrlOpener([this](const QUrl& url) {
            opened.push_back(url);
            return true;
        });
        answering = std::make_unique<platform::ScopedMessageBoxAnswerer>(boxes);
        services::SetInstallationID(40961);
    }
    void TearDown() override {
        app::SetUrlOpener(nullptr);
        services::SetInstallationID(savedID);
    }
    static app::TExtraLabel* Line(app::TAboutDialog& dialog, int index) {
        return dialog.findChild<app::TExtraLabel*>(QStringLiteral("AboutLine%1").arg(index));
    }
};

TEST_F(AboutDialog, TheLayout) {
    app::TAboutDialog dialog(nullptr);
    EXPECT_EQ(dialog.windowTitle(), "About...");
    EXPECT_EQ(dialog.Icon->geometry(), QRect(10, 10, 32, 32));
    EXPECT_EQ(dialog.Title->text(), "Valtiro WEB");
    EXPECT_EQ(dialog.Title->font().pointSize(), 20);
    // The title is centred on the 32-pixel icon: a height of 30 puts it at y = 11, a height of 40
    // at y = 6.
    EXPECT_EQ(dialog.Title->pos(), QPoint(47, 10 + (32 - dialog.Title->height()) / 2));
    // In Qt, right() is x + width - 1, while the lines below count width + 10, one pixel further.
    // Rewriting either form shifts the expected dialog width when the title is the widest item.
    int y = 47, widest = dialog.Title->geometry().right();
    for (int i = 0; i < 7; ++i) {
        app::TExtraLabel* line = Line(dialog, i);
        ASSERT_NE(line, nullptr) << i;
        EXPECT_EQ(line->pos(), QPoint(10, y)) << i;
        y += line->height() + 10;
        widest = std::max(widest, line->width() + 10);
    }
    EXPECT_EQ(dialog.IDLabel->pos(), QPoint(10, y));
    EXPECT_EQ(dialog.IDLabel->text(), "Unique ID: 40961");
    y += dialog.IDLabel->height() + 10;
    widest = std::max(widest, dialog.IDLabel->width() + 10);
    auto* ok = dialog.findChild<QPushButton*>(QStringLiteral("AboutOK"));
    ASSERT_NE(ok, nullptr);
    // With widest = 225 the dialog is 250 wide and the 60-pixel button starts at 95, leaving 95 on
    // each side.
    EXPECT_EQ(ok->geometry(), QRect((widest + 25 - 60) / 2, y, 60, 24));
    EXPECT_EQ(dialog.size(), QSize(widest + 25, y + 24 + 5 + 10));
}

TEST_F(AboutDialog, LinksTurnBoldUnderTheMouseAndOpenOnlyWebAndMailLinks) {
    app::TAboutDialog dialog(nullptr);
    dialog.show();
    app::TExtraLabel* manager = Line(dialog, 1);
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->Link, "mailto:manager@example.org");
    // The event is sent by hand, so the result does not depend on where the real pointer stands.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(manager, &enter);
    EXPECT_TRUE(manager->font().bold());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(manager, &leave);
    EXPECT_FALSE(manager->font().bold());
    QTest::mouseClick(manager, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(opened, std::vector<QUrl>{QUrl("mailto:manager@example.org")});
    // A line without a link stays as it is; a link of another kind is not opened.
    app::TExtraLabel* phone = Line(dialog, 2);
    QApplication::sendEvent(phone, &enter);
    EXPECT_FALSE(phone->font().bold());
    // The mail link recorded above is dropped, so the final check speaks only of the three links
    // that follow.
    opened.clear();
    for (const char* link : {"file:///etc/passwd", "javascript:alert(1)", "smb://host/share"}) {
        phone->Link = link;
        QTest::mouseClick(phone, Qt::LeftButton, {}, QPoint(2, 2));
    }
    EXPECT_TRUE(opened.empty());
}

TEST_F(AboutDialog, TheIdentifierTurnsBoldAndAClickCopiesItAndOpensNothing) {
    app::TAboutDialog dialog(nullptr);
    dialog.show();
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(dialog.IDLabel, &enter);
    EXPECT_TRUE(dialog.IDLabel->font().bold());
    // A known text goes in first, so a number left on the clipboard earlier cannot make the check
    // pass.
    QGuiApplication::clipboard()->setText("before");
    QTest::mouseClick(dialog.IDLabel, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "40961");
    EXPECT_TRUE(opened.empty());
    ASSERT_EQ(boxes.Questions().size(), 1u);
    EXPECT_EQ(boxes.Questions()[0].text, "ID was copied to clipboard");
    // Masking tests the icon flag alone and leaves the other flags of the box free.
    EXPECT_EQ(boxes.Questions()[0].flags & platform::MB_ICONINFORMATION, platform::MB_ICONINFORMATION);
}

} // namespace
