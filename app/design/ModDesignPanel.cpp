/*
 * Builds the design module's side panel as one scrolled column, a head table above four roll
 * panels, and keeps that column as wide as the window allows. The constructor makes the rolls,
 * fills them, and only then picks the offset unit and fits the sizes, since both steps need
 * finished controls. Each roll's layout node is kept, so RefitTop can drop hidden rolls from the
 * column; every resize goes through it. The pressed state of the two unit buttons is the one
 * record of the offset's unit, which SetOffsetUnit writes and OffsetValue reads.
 */
#include "app/design/ModDesignPanel.h"

#include "app/shell/Units.h"
#include "foundation/Commands.h"
#include "foundation/UIText.h"
#include "ui/PropertyList.h"
#include "ui/Theme.h"

#include <QLabel>
#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>
#include <initializer_list>

namespace app {

namespace {

// fromStdString reads UTF-8, which the Russian half of a text pair needs.
QString Text(const foundation::TUITextPair& pair) {
    return QString::fromStdString(std::string(foundation::UIText(pair)));
}

// The caption over a control of the head table.
QLabel* HeadCaption(QWidget* parent, const QString& text) {
    QLabel* label = ThemedLabel(parent, text);
    label->setAlignment(Qt::AlignCenter);
    label->resize(97, 18);
    return label;
}

// A tile source button of group 3.
ui::TCustomStyleButton* SourceButton(QWidget* parent, const QString& caption, const char* name) {
    auto* button = new ui::TCustomStyleButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    QFont f = button->font();
    ui::ApplyFontName(f, ui::ThemeFontName);
    f.setPointSize(10);
    button->setFont(f);
    button->SetCaption(caption);
    button->SetGroupIndex(3);
    button->resize(97, 26);
    return button;
}

// The host owns the roll as its Qt parent, but the roll is not yet in the layout: the caller has
// to add it to the manager and keep the node it gets back.
ui::TRollPanel* MakeRoll(ui::TLayoutPanel* host, const QString& caption, const char* name) {
    auto* roll = new ui::TRollPanel(host);
    roll->setObjectName(QString::fromLatin1(name));
    roll->GetCaptionLabel()->setText(caption);
    roll->SetOuterPanel(host);
    return roll;
}

// Starting widths in pixels. The buttons stand in weighted columns, while EditWidth also sets the
// fixed width of the edit column in BuildTileSettings.
constexpr int ButtonWidth = 100;
constexpr int EditWidth = 60;

// "Clear wall": the selected planes lose all their tiles.
constexpr std::uint8_t ClearSurfaceCode = 26;

} // namespace

// Row height in pixels: 120 dpi still gives 25, 121 gives 30.
int DesignButtonRowHeight(int dpi) {
    return dpi > 120 ? 30 : 25;
}

TModDesignPanel::TModDesignPanel(QWidget* owner, int dpi) : TModulePanel(owner) {
    setObjectName(QStringLiteral("TModDesignPanel"));
    // Zero or a negative dpi means that the caller does not know it, and the screen's value is
    // taken.
    if (dpi <= 0) dpi = ui::ScreenResolution();
    const int rowHeight = DesignButtonRowHeight(dpi);
    // The scroll area must not size the host itself: RefitTop sets its width and the layout its
    // height.
    setWidgetResizable(false);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, ui::ToQColor(ui::ThemeFaceColor));
    setPalette(palette);

    Host = new ui::TLayoutPanel(nullptr);
    Host->setObjectName(QStringLiteral("DesignPanelHost"));
    Host->setAutoFillBackground(true);
    Host->setPalette(palette);
    Host->resize(ui::ScaledPanelWidth(), 10);
    setWidget(Host); // the scroll box owns the host

    auto manager = Host->GetManager();
    // This row stays open while the head and the rolls are added, so they stand in the column in
    // the order of the calls.
    manager->BeginRow(ui::rdDown, "");
    BuildHead(*manager);
    TilingControl = MakeRoll(Host, Text(foundation::uitext::DesignTilingControl), "TilingControl");
    // The indices of RollNodes must match the order of the rolls array in RefitTop, or one roll's
    // visibility would be applied to another's node.
    RollNodes[0] = manager->AddControlInstance(TilingControl);
    OperationOptions = MakeRoll(Host, Text(foundation::uitext::DesignOperationOptions), "OperationOptions");
    RollNodes[1] = manager->AddControlInstance(OperationOptions);
    TileSettings = MakeRoll(Host, Text(foundation::uitext::DesignTileSettings), "TileSettings");
    RollNodes[2] = manager->AddControlInstance(TileSettings);
    Properties = MakeRoll(Host, Text(foundation::uitext::Properties), "Properties");
    RollNodes[3] = manager->AddControlInstance(Properties);
    manager->EndRow();

    BuildTilingControl(rowHeight);
    BuildTileSettings(rowHeight);
    // These two start hidden. Hiding them before RefitTop lets that call take their nodes out of
    // the column at once.
    OperationOptions->hide();
    Properties->hide();
    // Needs Offset and MmButton from BuildTileSettings; called earlier it would return without
    // setting a scale.
    SetOffsetUnit(MmButton);
    RefitTop();
}

// Fills a panel with a layout manager of its own and adds it to the caller's open column as one
// control. Each Begin call is closed by its End in reverse order, so a new area has to go between
// BeginTable and EndTable.
void TModDesignPanel::BuildHead(ui::TLayoutManager& manager) {
    auto* head = new ui::TLayoutPanel(Host);
    head->setObjectName(QStringLiteral("DesignHead"));
    auto m = head->GetManager();
    // A column root: the head takes the height of its table.
    m->BeginRow(ui::rdDown, "");
    auto table = m->BeginTable(2, 2, "Head");
    table->GetMargins()->SetAll(10);
    table->GetColumns()->GetColumns().SetAllWeights(1);

    m->BeginArea(0, 0, "View");
    m->BeginRow(ui::rdDown, "");
    AddSizedControl(*m, HeadCaption(head, Text(foundation::uitext::View)));
    ViewPanel = new TSceneViewPanel(head);
    ViewPanel->setObjectName(QStringLiteral("ViewPanel"));
    AddSizedControl(*m, ViewPanel);
    m->EndRow();
    m->EndArea();

    m->BeginArea(0, 1, "Sample");
    m->BeginRow(ui::rdDown, "");
    SampleButton = SourceButton(head, Text(foundation::uitext::DesignSample), "SampleButton");
    // Sample is the tile source pressed at the start.
    SampleButton->SetDown(true);
    AddSizedControl(*m, SampleButton);
    Orientation = new TOrientationControl(head);
    Orientation->setObjectName(QStringLiteral("Orientation"));
    AddSizedControl(*m, Orientation);
    m->EndRow();
    m->EndArea();

    m->BeginArea(1, 0, "Align");
    m->BeginRow(ui::rdDown, "");
    AddSizedControl(*m, HeadCaption(head, Text(foundation::uitext::DesignAlign)));
    AlignPanel = new TMultiTileAlignPanel(head);
    AlignPanel->setObjectName(QStringLiteral("AlignPanel"));
    AddSizedControl(*m, AlignPanel);
    m->EndRow();
    m->EndArea();

    m->BeginArea(1, 1, "Pattern");
    m->BeginRow(ui::rdDown, "");
    PatternButton = SourceButton(head, Text(foundation::uitext::DesignPattern), "PatternButton");
    AddSizedControl(*m, PatternButton);
    PatternCombo = new TModDesignTilePatternCombo(head);
    PatternCombo->resize(97, PatternCombo->height());
    AddSizedControl(*m, PatternCombo);
    m->EndRow();
    m->EndArea();
    m->EndTable();
    m->EndRow();
    // Laid out at the host's width before it is added, so the column receives a head that already
    // has its size.
    head->resize(Host->width(), 10);
    head->ResizeHandling();
    manager.AddControlInstance(head);
}

void TModDesignPanel::BuildTilingControl(int rowHeight) {
    ui::TLayoutPanel* client = TilingControl->GetClientPanel();
    auto m = client->GetManager();
    // A column root: the content takes the height of its table.
    m->BeginRow(ui::rdDown, "");
    auto table = m->BeginTable(2, 6, "TilingButtons");
    // Kept for WeighTilingColumns, which sets the column weights again on every refit.
    TilingTable = table;
    table->GetColumns()->GetColumns().SetAllWeights(1);
    table->GetRows()->GetRows().SetAllFixed(rowHeight);
    // Puts a button in its cell and also records it under its column, because WeighTilingColumns
    // measures the captions from that record. A button added without place would be left out of
    // the column's width. The eleven buttons leave cell (1, 5) empty.
    auto place = [&](int column, int row, ui::TCustomStyleButton* button, const char* name) {
        button->setObjectName(QString::fromLatin1(name));
        button->resize(ButtonWidth, rowHeight);
        m->AddCellControlInstance(column, row, button);
        TilingColumns[static_cast<std::size_t>(column)].push_back(button);
    };
    namespace t = foundation::uitext;
    AddRowButton =
        new TCommandButton(client, foundation::cmAddRow, Text(t::DesignAddRowHint), Text(t::DesignAddRow));
    place(0, 0, AddRowButton, "AddRow");
    place(1, 0,
          new TCommandButton(client, foundation::cmDelete, Text(t::DesignDeleteRowHint),
                             Text(t::DesignDeleteRow)),
          "DeleteRow");
    // Above and below send the same command and differ in the number passed, 1 for above and 0 for
    // below. Both get the address of the panel's Side, so they share one value. Left and right are
    // told apart by 1 and 0 in the same way.
    place(0, 1,
          new TInsertRowButton(client, foundation::cmInsertRow, Text(t::DesignRowAboveHint),
                               Text(t::DesignRowAbove), 1, &Side),
          "RowAbove");
    place(1, 1,
          new TInsertVRowButton(client, foundation::cmInsertVerticalRow, Text(t::DesignRowLeftHint),
                                Text(t::DesignRowLeft), 1),
          "RowLeft");
    place(0, 2,
          new TInsertRowButton(client, foundation::cmInsertRow, Text(t::DesignRowBelowHint),
                               Text(t::DesignRowBelow), 0, &Side),
          "RowBelow");
    place(1, 2,
          new TInsertVRowButton(client, foundation::cmInsertVerticalRow, Text(t::DesignRowRightHint),
                                Text(t::DesignRowRight), 0),
          "RowRight");
    place(
        0, 3,
        new TCommandButton(client, ClearSurfaceCode, Text(t::DesignClearWallHint), Text(t::DesignClearWall)),
        "ClearWall");
    MoveAreaButton = new TCommandButton(client, foundation::cmAreaMoveStart, Text(t::DesignMoveAreaHint),
                                        Text(t::DesignMoveArea));
    place(1, 3, MoveAreaButton, "MoveArea");
    place(0, 4,
          new TCommandButton(client, foundation::cmReplaceTile, Text(t::DesignReplaceHint),
                             Text(t::DesignReplace)),
          "Replace");
    AddInsetButton =
        new TCommandButton(client, foundation::cmAddInset, QString(), Text(t::DesignAddApplique));
    place(1, 4, AddInsetButton, "AddApplique");
    place(0, 5,
          new TCommandButton(client, foundation::cmReplaceAllTiles, Text(t::DesignReplaceAllHint),
                             Text(t::DesignReplaceAll)),
          "ReplaceAll");
    m->EndTable();
    m->EndRow();
}

void TModDesignPanel::BuildTileSettings(int rowHeight) {
    namespace t = foundation::uitext;
    ui::TLayoutPanel* client = TileSettings->GetClientPanel();
    auto m = client->GetManager();
    m->BeginRow(ui::rdDown, "");
    // The two captions are too long to stand side by side: one button a row, each as wide as the
    // panel.
    auto buttons = m->BeginTable(1, 2, "TileButtons");
    buttons->GetColumns()->GetColumns().SetAllWeights(1);
    buttons->GetRows()->GetRows().SetAllFixed(rowHeight);
    SwitchRowsButton =
        new TSwitchRowsButton(client, Text(t::DesignSwitchRowsHint), Text(t::DesignSwitchRows));
    SwitchRowsButton->setObjectName(QStringLiteral("SwitchRows"));
    SwitchRowsButton->resize(ButtonWidth, rowHeight);
    m->AddCellControlInstance(0, 0, SwitchRowsButton);
    NewAreaButton = new TNewAreaButton(client);
    NewAreaButton->setObjectName(QStringLiteral("NewArea"));
    NewAreaButton->SetCaption(Text(t::DesignNewArea));
    NewAreaButton->resize(ButtonWidth, rowHeight);
    m->AddCellControlInstance(0, 1, NewAreaButton);
    m->EndTable();
    m->AddSpacing(10);

    auto table = m->BeginTable(3, 4, "TileEdits");
    table->GetColumns()->GetColumns().Get(0)->GetDimension()->SetWeight(1);
    // 66 pixels for an edit 60 wide. The last column's 56 holds the two unit buttons, whose
    // columns take 2 x 26 = 52.
    table->GetColumns()->GetColumns().Get(1)->GetDimension()->SetFixed(EditWidth + 6);
    table->GetColumns()->GetColumns().Get(2)->GetDimension()->SetFixed(56);
    table->GetColumns()->GetDividers().SetInnerFixed(4);
    table->GetRows()->GetRows().SetAllFixed(rowHeight);
    // Spreads one edit control over a table row: caption in column 0, edit in column 1, units in
    // column 2. The labels are set free first, so that the table places them and not the control.
    // A control without a caption or units leaves that cell empty.
    auto edit = [&](int row, ui::TEditControl* control) {
        control->SetLabelPosition(ui::lpFree);
        control->SetUnitsLabelFreePosition(true);
        control->resize(EditWidth, rowHeight - 4);
        if (QLabel* caption = control->CaptionLabel()) {
            caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            caption->setWordWrap(true);
            m->AddCellControlInstance(0, row, caption);
        }
        m->AddCellControlInstance(1, row, control);
        if (QLabel* units = control->UnitsLabel()) m->AddCellControlInstance(2, row, units);
    };
    Gap = MakeDesignGapControl(client);
    Gap->setObjectName(QStringLiteral("GapValue"));
    edit(0, Gap);
    const QString angle = Text(t::DesignTileAngle);
    Angle = new TTileAngleControl(client, angle, Text(t::DesignDegrees), QStringLiteral("0"), angle, 1);
    Angle->setObjectName(QStringLiteral("AngleValue"));
    edit(1, Angle);
    Offset = new TOffsetControl(client);
    Offset->SetCaption(Text(t::DesignOffset));
    // Turned off before the row is built, since cell (2, 2) takes the Mm and % buttons instead of
    // a label.
    Offset->SetUnitsLabelIsOn(false);
    edit(2, Offset);
    m->BeginArea(2, 2, "OffsetUnit");
    auto units = m->BeginTable(2, 1, "");
    units->GetColumns()->GetColumns().SetAllFixed(26);
    units->GetRows()->GetRows().SetAllFixed(rowHeight);
    MmButton = new ui::TCustomStyleButton(client);
    MmButton->setObjectName(QStringLiteral("MmButton"));
    MmButton->SetCaption(Text(t::Mm));
    PercentButton = new ui::TCustomStyleButton(client);
    PercentButton->setObjectName(QStringLiteral("PercentButton"));
    PercentButton->SetCaption(QStringLiteral("%"));
    // Both buttons share group 2 and one handler. The lambda copies the button pointer, as the
    // loop variable is gone by the time of a click.
    for (ui::TCustomStyleButton* button : {MmButton, PercentButton}) {
        button->SetFlat(true);
        button->SetGroupIndex(2);
        button->resize(24, rowHeight - 4);
        button->OnClick = [this, button] { SetOffsetUnit(button); };
    }
    m->AddCellControlInstance(0, 0, MmButton);
    m->AddCellControlInstance(1, 0, PercentButton);
    m->EndTable();
    m->EndArea();
    ApplyOffsetButton = new TApplyOffsetButton(client);
    ApplyOffsetButton->setObjectName(QStringLiteral("ApplyOffset"));
    ApplyOffsetButton->SetCaption(Text(t::DesignApply));
    ApplyOffsetButton->resize(60, rowHeight - 4);
    m->AddCellControlInstance(1, 3, ApplyOffsetButton);
    m->EndTable();
    m->EndRow();
}

// True when the controls listed here exist. The command buttons of the tiling roll and the Sample
// and Pattern buttons are not checked.
bool TModDesignPanel::HoldsControls() const {
    return ViewPanel && Orientation && AlignPanel && Gap && Angle && Offset && MmButton && PercentButton &&
           NewAreaButton && TilingControl && OperationOptions && TileSettings && Properties;
}

// Shares the table's width by the longest caption in each column, measured in the buttons' current
// font. With captions of at most 120 and 80 pixels the weights are 120 and 80, so 300 pixels split
// into 180 and 120.
void TModDesignPanel::WeighTilingColumns() {
    if (!TilingTable) return;
    for (std::size_t c = 0; c < TilingColumns.size(); ++c) {
        // Starts at 1 so that a column without buttons or captions does not get a weight of zero.
        int widest = 1;
        for (ui::TCustomStyleButton* button : TilingColumns[c])
            widest = std::max(widest, button->fontMetrics().horizontalAdvance(button->Caption()));
        TilingTable->GetColumns()->GetColumns().Get(static_cast<int>(c))->GetDimension()->SetWeight(widest);
    }
}

// Fits the column to the visible width, from the inside out: button weights, then each shown roll
// and its content, then the host. Nothing here watches the rolls, so code that shows or hides one
// needs this to run afterwards.
void TModDesignPanel::RefitTop() {
    // A resize event can arrive before the constructor has made the host.
    if (!Host) return;
    // The buttons' font is known once they stand in the window (it may have changed since).
    WeighTilingColumns();
    // The viewport's width leaves out a visible scroll bar. If it is not positive, the host keeps
    // the width it has.
    const int width = viewport() ? viewport()->width() : this->width();
    const int hostWidth = width > 0 ? width : Host->width();
    ui::TRollPanel* rolls[4] = {TilingControl, OperationOptions, TileSettings, Properties};
    for (std::size_t i = 0; i < 4; ++i) {
        ui::TRollPanel* roll = rolls[i];
        if (!roll) continue;
        // The column follows the panels' own visibility.
        if (RollNodes[i] && RollNodes[i]->GetVisible() == roll->isHidden())
            RollNodes[i]->SetVisible(!roll->isHidden());
        // isHidden tells whether the roll itself was hidden. isVisible would also be false while
        // the window is not yet shown, and the column would come out empty.
        if (roll->isHidden()) continue;
        roll->resize(hostWidth, roll->height());
        roll->GetClientPanel()->resize(hostWidth, roll->GetClientPanel()->height());
        // The content is laid out at its new width before ContentResized lets the roll follow it,
        // and the host is laid out after the loop, when the rolls have their heights.
        roll->GetClientPanel()->ResizeHandling();
        roll->ContentResized();
    }
    Host->resize(hostWidth, Host->height());
    Host->ResizeHandling();
    // The note is not part of the layout, so its place is set by hand here.
    if (OptionsNote && OperationOptions)
        OptionsNote->setGeometry(OperationOptions->GetClientPanel()->rect().adjusted(10, 0, -10, 0));
}

// Shows or removes the hint in the operation options. Repeated calls are harmless: the label is
// made once, and deleting a null pointer does nothing.
void TModDesignPanel::ShowOptionsNote(bool on) {
    ui::TLayoutPanel* client = OperationOptions ? OperationOptions->GetClientPanel() : nullptr;
    if (!on || !client) {
        delete OptionsNote;
        // Must be cleared, since RefitTop and the next call test this pointer.
        OptionsNote = nullptr;
        return;
    }
    if (!OptionsNote) {
        OptionsNote = new QLabel(Text(foundation::TUITextPair{"Параметры появятся, когда вы положите плитку",
                                                              "The options show once you lay a tile"}),
                                 client);
        OptionsNote->setObjectName(QStringLiteral("OptionsNote"));
        OptionsNote->setAlignment(Qt::AlignCenter);
        OptionsNote->setWordWrap(true);
        QPalette palette = OptionsNote->palette();
        palette.setColor(QPalette::WindowText, ui::ToQColor(ui::ThemeFontColor));
        OptionsNote->setPalette(palette);
    }
    // 10 pixels are kept free on the left and right: in a client 240 wide the note starts at 10
    // and is 220 wide.
    OptionsNote->setGeometry(client->rect().adjusted(10, 0, -10, 0));
    OptionsNote->show();
}

// Presses the unit button and gives the offset edit its scale and four steps. Any button other
// than PercentButton means a length. Called from code as well as by a click, so it sets the button
// down itself.
void TModDesignPanel::SetOffsetUnit(ui::TCustomStyleButton* button) {
    if (!button || !Offset) return;
    button->SetDown(true);
    if (button == PercentButton) {
        Offset->SetScale(1);
        Offset->SetStep(0, 1);
        Offset->SetStep(1, 5);
        Offset->SetStep(2, 0.5);
        Offset->SetStep(3, 10);
    } else {
        // Without Units the factor is 0.001, one millimetre in metres. The steps below are in
        // metres too: over that factor they come to 1, 5, 0.5 and 10, the same figures as for
        // percent. They stay the same when Units gives another factor.
        Offset->SetScale(Units ? Units->LengthUnitRecord().Factor : 0.001);
        Offset->SetStep(0, 0.001);
        Offset->SetStep(1, 0.005);
        Offset->SetStep(2, 0.0005);
        Offset->SetStep(3, 0.01);
    }
}

bool TModDesignPanel::OffsetInPercent() const {
    return PercentButton && PercentButton->Down();
}

// Kind is 1 for percent and 0 for a length, and tells the receiver how to read Value. An empty
// edit leaves Value as TOffsetValue initializes it, but Kind is set all the same.
foundation::TOffsetValue TModDesignPanel::OffsetValue() const {
    foundation::TOffsetValue value;
    if (Offset && !Offset->text().isEmpty()) value.Value = Offset->GetValue();
    value.Kind = OffsetInPercent() ? 1 : 0;
    return value;
}

// The base class handles the event first; the column is then fitted to the viewport's width.
void TModDesignPanel::resizeEvent(QResizeEvent* event) {
    TModulePanel::resizeEvent(event);
    RefitTop();
}

} // namespace app
