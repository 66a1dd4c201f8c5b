/*
 * Builds the panel that asks for a city and reads the answer back. SelectCity fills the combo box
 * from Cities in list order, so a combo index is also an index into Cities, and SelectedZone
 * depends on that match. The constructor wires the buttons to end the parent dialog and watches
 * the parent so that the panel follows its size.
 */
#include "catalogue/CityFrame.h"

#include "foundation/UIText.h"
#include "ui/GraphicButtons.h"
#include "ui/TableLayout.h"
#include "ui/Theme.h"

#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QLabel>

#include <array>

namespace catalogue {

namespace {
QString Text(const foundation::TUITextPair& pair) {
    std::string_view text = foundation::UIText(pair);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
} // namespace

TCityFrame::TCityFrame(QWidget* parent) : ui::TLayoutPanel(parent) {
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, ui::ToQColor(ui::ThemeFaceColor));
    setPalette(palette);

    label_ = new QLabel(Text(foundation::uitext::PleaseChooseYourCity), this);
    QPalette labelPalette = label_->palette();
    labelPalette.setColor(QPalette::WindowText, ui::ToQColor(ui::ThemeFontColor));
    label_->setPalette(labelPalette);
    combo_ = new QComboBox(this);
    ok_ = new ui::TCustomStyleButton(this);
    ok_->SetCaption("OK");
    cancel_ = new ui::TCustomStyleButton(this);
    cancel_->SetCaption(Text(foundation::uitext::Cancel));
    // 1 equals QDialog::Accepted; 2 differs from both Accepted and Rejected (0), so Cancel can be
    // told from a dialog closed with Escape.
    ok_->OnClick = [this] { EndParentDialog(1); };
    cancel_->OnClick = [this] { EndParentDialog(2); };

    auto m = GetManager();
    auto table = m->BeginTable(1, 3, "City");
    const std::array<int32_t, 3> rows{15, 24, 22};
    m->GetTableRows()->GetRows().SetFixedSizes(rows);
    m->GetTableColumns()->GetColumns().SetAllWeights(1);
    m->AddCellControlInstance(0, 0, label_);
    m->AddCellControlInstance(0, 1, combo_);
    m->BeginArea(0, 2, "Buttons");
    m->BeginTable(2, 1, "Buttons");
    m->GetTableColumns()->GetColumns().SetAllWeights(1);
    m->GetTableRows()->GetRows().SetAllWeights(1);
    m->AddCellControlInstance(0, 0, ok_);
    m->AddCellControlInstance(1, 0, cancel_);
    m->EndTable();
    m->EndArea();
    m->EndTable();

    // Aligned to the client area of the parent.
    if (parent) {
        // The filter reports later resizes; the size the parent already has brings no event, so it
        // is applied here.
        parent->installEventFilter(this);
        setGeometry(parent->rect());
    }
    ResizeHandling();
}

bool TCityFrame::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return ui::TLayoutPanel::eventFilter(watched, event);
}

void TCityFrame::EndParentDialog(int result) {
    // Without a parent, or with one that is no dialog, the cast gives null and the click has no
    // effect.
    if (auto* dialog = qobject_cast<QDialog*>(parentWidget())) dialog->done(result);
}

// Clearing first lets a second call replace the names. Of equal names the first is selected.
// Adding to an empty combo box selects its first entry, so the final index of -1 is needed to undo
// that when nothing matches.
void TCityFrame::SelectCity(const std::string& name) {
    combo_->clear();
    int selected = -1;
    for (std::size_t i = 0; i < Cities.size(); ++i) {
        combo_->addItem(QString::fromStdString(Cities[i].Name));
        if (selected < 0 && Cities[i].Name == name) selected = static_cast<int>(i);
    }
    combo_->setCurrentIndex(selected);
}

std::string TCityFrame::SelectedCity() const {
    int index = combo_->currentIndex();
    if (index < 0) return {};
    return combo_->itemText(index).toStdString();
}

int TCityFrame::SelectedZone() const {
    int index = combo_->currentIndex();
    // The upper bound matters when Cities was shortened after the combo box was filled.
    if (index < 0 || static_cast<std::size_t>(index) >= Cities.size()) return -1;
    return Cities[static_cast<std::size_t>(index)].Zone;
}

} // namespace catalogue
