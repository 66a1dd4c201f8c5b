// The desktop's message box behind the Windows flags: the buttons, icon and default button a set
// of flags asks for, and the Windows number of the button pressed.
#include "app/shell/ProgramBody.h"

#include "foundation/UIText.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace {

// Drives the real Qt message box through the answerer and checks both what the user would see and
// the Windows number that comes back. AnswerWith queues a callback before the blocking call. The
// callback runs while the box is up, fills a TSeen and closes the box, so the record is complete
// by the time the answer returns. The tests hold a TLanguage throughout, because the button texts
// they press and compare depend on the language index.
struct TSeen {
    QStringList buttons;
    QString defaultButton;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title, text;
};

// Shows the box; while it is up, records it and presses the button with the given text (Escape
// when empty or when no button has it).
int AnswerWith(unsigned flags, const QString& press, TSeen& seen) {
    // The callback must be queued before Answer blocks; it fires from the box's own event loop.
    // Capturing by reference works because Answer is called from this same function, so the locals
    // outlive the callback.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.icon = box->icon();
        // The '&' marks a keyboard shortcut, so "&Yes" is recorded as "Yes". text() returns a
        // copy, and the button itself keeps its mark.
        for (QAbstractButton* b : box->buttons())
            seen.buttons << b->text().remove('&');
        if (box->defaultButton()) seen.defaultButton = box->defaultButton()->text().remove('&');
        for (QAbstractButton* b : box->buttons())
            if (!press.isEmpty() && b->text().remove('&') == press) {
                b->click();
                // Without this return the Escape below would follow the click.
                return;
            }
        // No button of that text (or none asked for): Escape, so that the box never stays up.
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        // sendEvent delivers before it returns, so an event on the stack is enough.
        QApplication::sendEvent(box, &escape);
    });
    app::TQtMessageBoxAnswerer answerer;
    return answerer.Answer("Save the changes?", "Valtiro WEB", flags);
}

// The language index for one test, put back after it.
struct TLanguage {
    // The old index is saved in the initializer, before the body overwrites it.
    explicit TLanguage(int language) : saved(foundation::LanguageIndex()) {
        foundation::SetLanguageIndex(language);
    }
    ~TLanguage() { foundation::SetLanguageIndex(saved); }
    int saved;
};

TEST(QtMessageBox, KeepsTheWindowsButtonsIconDefaultAndAnswers) {
    TLanguage english(1);
    TSeen seen;
    int answer = AnswerWith(platform::MB_YESNOCANCEL | platform::MB_ICONQUESTION | platform::MB_DEFBUTTON2,
                            "No", seen);
    EXPECT_EQ(answer, platform::IDNO);
    EXPECT_EQ(seen.title, "Valtiro WEB");
    EXPECT_EQ(seen.text, "Save the changes?");
    EXPECT_EQ(seen.icon, QMessageBox::Question);
    EXPECT_EQ(seen.buttons.size(), 3);
    EXPECT_TRUE(seen.buttons.contains("Yes") && seen.buttons.contains("No") &&
                seen.buttons.contains("Cancel"));
    // MB_DEFBUTTON2 picks the second button in Windows order: of Yes, No, Cancel that is No.
    EXPECT_EQ(seen.defaultButton, "No");

    // An empty press sends Escape. The box with only OK then answers IDOK, while OK with Cancel
    // answers IDCANCEL.
    struct Case {
        unsigned flags;
        QString press;
        int expected;
        QMessageBox::Icon icon;
    } cases[] = {
        {platform::MB_OK | platform::MB_ICONERROR, "OK", platform::IDOK, QMessageBox::Critical},
        {platform::MB_OK | platform::MB_ICONERROR, "", platform::IDOK, QMessageBox::Critical}, // Escape
        {platform::MB_OKCANCEL | platform::MB_ICONWARNING, "", platform::IDCANCEL, QMessageBox::Warning},
        {platform::MB_YESNO | platform::MB_ICONINFORMATION, "Yes", platform::IDYES, QMessageBox::Information},
        {platform::MB_RETRYCANCEL, "Retry", platform::IDRETRY, QMessageBox::NoIcon},
        {platform::MB_ABORTRETRYIGNORE, "Ignore", platform::IDIGNORE, QMessageBox::NoIcon},
        {platform::MB_CANCELTRYCONTINUE, "Continue", platform::IDCONTINUE, QMessageBox::NoIcon},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        // A fresh record for each case, since AnswerWith appends to the button list.
        TSeen s;
        EXPECT_EQ(AnswerWith(c.flags, c.press, s), c.expected);
        EXPECT_EQ(s.icon, c.icon);
        EXPECT_EQ(s.buttons.size(), static_cast<int>(platform::MessageBoxButtons(c.flags).size()));
    }
}

TEST(QtMessageBox, TheButtonsSpeakTheLanguageOfTheInterface) {
    TLanguage russian(0);
    // A label that doesn't match falls through to Escape. For MB_OK that gives IDOK too, so there
    // only the list comparison proves the text.
    struct Case {
        unsigned flags;
        QStringList buttons;
        QString press;
        int expected;
    } cases[] = {
        {platform::MB_YESNOCANCEL, {"Да", "Нет", "Отмена"}, "Нет", platform::IDNO},
        {platform::MB_OK, {"OK"}, "OK", platform::IDOK},
        {platform::MB_OKCANCEL, {"OK", "Отмена"}, "Отмена", platform::IDCANCEL},
        {platform::MB_YESNO, {"Да", "Нет"}, "Да", platform::IDYES},
        {platform::MB_RETRYCANCEL, {"Повторить", "Отмена"}, "Повторить", platform::IDRETRY},
        {platform::MB_ABORTRETRYIGNORE,
         {"Прервать", "Повторить", "Пропустить"},
         "Прервать",
         platform::IDABORT},
        {platform::MB_CANCELTRYCONTINUE,
         {"Отмена", "Повторить попытку", "Продолжить"},
         "Повторить попытку",
         platform::IDTRYAGAIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        TSeen seen;
        EXPECT_EQ(AnswerWith(c.flags, c.press, seen), c.expected);
        QStringList shown = seen.buttons, wanted = c.buttons;
        // Both lists are sorted, so the check covers which buttons are shown and not their layout
        // order.
        shown.sort();
        wanted.sort();
        EXPECT_EQ(shown, wanted);
    }
}

} // namespace
