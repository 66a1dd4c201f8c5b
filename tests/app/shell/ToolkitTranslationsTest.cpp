// The toolkit's own texts (its file dialogs' buttons and captions) in the interface's language: the
// main window installs Qt's translation for the language of "conf.ini" as it starts.
#include "app/shell/MainForm.h"

#include "foundation/TempFolder.h"
#include "foundation/UIText.h"
#include "platform/ProgramFolder.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>

#include <fstream>
#include <set>

namespace {

// The texts of a non-native file dialog: its buttons and its labels.
std::set<QString> DialogTexts(QFileDialog::AcceptMode mode) {
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(mode);
    std::set<QString> texts;
    for (QAbstractButton* button : dialog.findChildren<QDialogButtonBox*>().value(0)->buttons())
        texts.insert(button->text().remove('&'));
    for (QLabel* label : dialog.findChildren<QLabel*>())
        if (!label->text().isEmpty()) texts.insert(label->text().remove('&'));
    return texts;
}

TEST(ToolkitTranslations, TheFileDialogsSpeakTheInterfacesLanguage) {
    const int saved = foundation::LanguageIndex();
    const struct {
        const char* Language; // the conf.ini value
        std::vector<QString> Open, Save, Labels;
    } cases[] = {
        {"0", {"Открыть", "Отмена"}, {"Сохранить"}, {"Имя файла:", "Типы файлов:"}},
        {"1", {"Open", "Cancel"}, {"Save"}, {"File name:", "Files of type:"}},
        {"0", {"Открыть", "Отмена"}, {"Сохранить"}, {"Имя файла:"}}, // and back again
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.Language);
        TempFolder temp;
        std::ofstream(temp.path / "conf.ini") << "[Common]\r\nLanguage=" << k.Language << "\r\n";
        platform::OverrideProgramFolder(temp.path);
        {
            app::TValtiroWebMainForm form;
            const std::set<QString> open = DialogTexts(QFileDialog::AcceptOpen);
            for (const QString& text : k.Open)
                EXPECT_TRUE(open.count(text)) << text.toStdString();
            for (const QString& text : k.Labels)
                EXPECT_TRUE(open.count(text)) << text.toStdString();
            const std::set<QString> save = DialogTexts(QFileDialog::AcceptSave);
            for (const QString& text : k.Save)
                EXPECT_TRUE(save.count(text)) << text.toStdString();
            form.FreeProjectsList();
        }
        platform::OverrideProgramFolder({});
    }
    foundation::SetLanguageIndex(saved);
}

} // namespace
