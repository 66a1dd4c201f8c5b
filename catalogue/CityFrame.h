#pragma once
// The city panel of the city question: a label, a combo box of city names and the buttons "OK"
// and "Cancel", laid out by the layout manager in one column of three rows (15, 24 and 22
// pixels). It fills its parent; "OK" ends a parent dialog with the result 1, "Cancel" with 2. The
// dialog itself and its loop belong to the program shell.
#include "catalogue/Price.h"
#include "ui/LayoutPanel.h"

#include <string>

class QComboBox;
class QLabel;

namespace ui {
class TCustomStyleButton;
}

namespace catalogue {

class TCityFrame : public ui::TLayoutPanel {
public:
    explicit TCityFrame(QWidget* parent = nullptr);

    // The names with their zones, filled by the caller before SelectCity.
    TCityList Cities;

    // The combo box takes the list's names and selects the one equal to the name (none when absent).
    void SelectCity(const std::string& name);
    // The selected name, empty when none is selected.
    std::string SelectedCity() const;
    // The zone of the selected name, -1 when none is selected.
    int SelectedZone() const;

    QLabel* Label() const { return label_; }
    QComboBox* ComboBox() const { return combo_; }
    ui::TCustomStyleButton* OkButton() const { return ok_; }
    ui::TCustomStyleButton* CancelButton() const { return cancel_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void EndParentDialog(int result);

    QLabel* label_ = nullptr;
    QComboBox* combo_ = nullptr;
    ui::TCustomStyleButton* ok_ = nullptr;
    ui::TCustomStyleButton* cancel_ = nullptr;
};

} // namespace catalogue
