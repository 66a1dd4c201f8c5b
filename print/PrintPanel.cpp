/*
 * Builds the side panel whose buttons turn clicks into module commands. A button's click handler
 * sends its code through SendToActiveModule, so the panel holds no reference to the module that
 * acts on it. The orientation button replaces that handler with one that also sends paper
 * parameters. The panel stacks the command area above an empty chooser area that other code fills.
 */
#include "print/PrintPanel.h"

#include "foundation/Commands.h"
#include "foundation/UIText.h"
#include "print/PrnBase.h"
#include "ui/Theme.h"

#include <QVBoxLayout>

namespace print {

using namespace foundation;

namespace {

QString Text(const TUITextPair& pair) {
    // The view is converted with its explicit size, so it need not end in a null character.
    const std::string_view text = UIText(pair);
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

} // namespace

TCommandButton::TCommandButton(QWidget* parent, std::uint8_t code, const QString& hint,
                               const QString& caption)
    : TAlignedButton(parent), Code(code) {
    setToolTip(hint);
    SetCaption(caption);
    SetHotColor(ui::ThemeHotColor);
    SetDownColor(ui::ThemeDownColor);
    SetFontColor(ui::ThemeButtonFontColor);
    setMinimumHeight(24);
    // Code is read at the click, not captured here, so a later change of it takes effect.
    OnClick = [this] { SendToActiveModule(Code, nullptr); };
}

TOrientSelect::TOrientSelect(QWidget* parent, const QString& caption)
    : TCommandButton(parent, cmPaper, QString(), caption) {
    // This replaces the handler the base constructor has just set; otherwise a click would send
    // the code without parameters.
    OnClick = [this] {
        TPaperParams params;
        params.Direction = 1;
        params.Mask = 1;
        params.Orientation = Tag;
        SendToActiveModule(Code, &params);
        // The tag flips after sending: the first click sends 0 and leaves 1, the second sends 1
        // and leaves 0. It flips whether or not a module took the command, so it tells the next
        // value to send, not the paper's present state.
        Tag = 1 - Tag;
    };
}

TPrintPanel::TPrintPanel(QWidget* owner) : app::TModulePanel(owner) {
    setObjectName(QStringLiteral("TPrintPanel"));
    setFixedWidth(200);
    auto* content = new QWidget();
    QPalette palette = content->palette();
    palette.setColor(QPalette::Window, ui::ToQColor(ui::ThemeFaceColor));
    content->setPalette(palette);
    content->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    CommandArea = new QWidget(content);
    auto* commands = new QVBoxLayout(CommandArea);
    commands->setContentsMargins(10, 10, 10, 10);
    using namespace uitext;
    struct Row {
        std::uint8_t Code;
        const TUITextPair& Caption;
        const TUITextPair* Hint;
    };
    const Row rows[] = {{cmPrintToFile, PrintToFile, &PrintToFile},
                        {cmPrint, PrintButton, &PrintButton},
                        {cmPrinterSetup, PrintSettings, &PaperAndPrinterSetup},
                        {cmNewSnapshot, NewSnapshot, &AddNewSnapshot}};
    for (const Row& row : rows)
        commands->addWidget(new TCommandButton(CommandArea, row.Code, Text(*row.Hint), Text(row.Caption)));
    commands->addWidget(
        new TOrientSelect(CommandArea, Text(Portrait) + QStringLiteral("/") + Text(Landscape)));
    commands->addWidget(new TCommandButton(CommandArea, cmSetView, Text(FitPageOnScreen), Text(FitPage)));
    column->addWidget(CommandArea);
    ChooserArea = new QWidget(content);
    ChooserArea->setObjectName(QStringLiteral("ChooserArea"));
    auto* chooser = new QVBoxLayout(ChooserArea);
    chooser->setContentsMargins(5, 5, 5, 5);
    ChooserArea->setMinimumHeight(600);
    column->addWidget(ChooserArea);
    column->addStretch(1);
    setWidget(content);
}

// Searches the widget tree below the command area, so a button added there later is found without
// being registered. With two buttons of one code the first found wins.
TCommandButton* TPrintPanel::Button(std::uint8_t code) const {
    for (TCommandButton* button : CommandArea->findChildren<TCommandButton*>())
        if (button->Code == code) return button;
    return nullptr;
}

} // namespace print
