/*
 * Builds the object module's property column: a head with view and delete buttons, three option
 * panels of which one shows at a time, and a roll panel for properties. The size edits keep metres
 * whatever unit they display; a finished edit goes to the settings, and each status change updates
 * the preview wall, if there is one, and marks the picture stale. The next paint then renders it,
 * creating the wall on first use. Layout runs from the inside out: a choice of options lays out
 * its own panel and then, through OnLayoutChanged, the whole column.
 */
#include "app/objects/ObjectPropertyPanel.h"

#include "app/shell/Units.h"
#include "foundation/Commands.h"
#include "foundation/Settings.h"
#include "foundation/UIText.h"
#include "scene/Previews.h"
#include "scene/SceneObject.h"
#include "tiling/BoxShape.h"
#include "tiling/Rooms.h"
#include "tiling/SimpleBoxShapeLink.h"
#include "ui/PropertyList.h"
#include "ui/Theme.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>

namespace app {

namespace {

namespace t = foundation::uitext;

QString Text(const foundation::TUITextPair& pair) {
    return QString::fromStdString(std::string(foundation::UIText(pair)));
}

// The palette colour alone would not show: Qt fills a child widget's background from it only with
// autoFillBackground on.
void PaintInThemeColour(QWidget* widget) {
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, ui::ToQColor(ui::ThemeFaceColor));
    widget->setPalette(palette);
}

// Zero or a negative value stands for the screen's own resolution.
int Dpi(int dpi) {
    return dpi > 0 ? dpi : ui::ScreenResolution();
}

// The picture column and the size of the picture drawn.
constexpr int PictureColumn = 80;
// Rendered larger than the 80-pixel column and scaled down in paintEvent.
constexpr int PictureSize = 256;
// The value of the mirror's hidden third edit.
constexpr double MirrorDepth = 0.001;
// The width of the size edits.
constexpr int EditWidth = 70;
// The numbered texts "Width" and "Niche".
constexpr int WidthText = 230, NicheText = 364;

} // namespace

// Steps by resolution: 96 gives 40, 97 to 120 gives 50, 144 gives 60. Build treats the result as a
// minimum.
int OptionCaptionWidth(int dpi) {
    return dpi < 97 ? 40 : dpi <= 120 ? 50 : 60;
}

// The same steps as for the captions: 96 gives 15, 120 gives 20, 144 gives 25.
int OptionUnitsWidth(int dpi) {
    return dpi < 97 ? 15 : dpi <= 120 ? 20 : 25;
}

// ---------------------------------------------------------------------------------------------
// TBoxImage

TBoxImage::TBoxImage(TBoxOptionsPanel* panel, QWidget* parent) : QWidget(parent), panel_(panel) {
    setObjectName(QStringLiteral("BoxImage"));
    setToolTip(Text(t::NewBox) + QStringLiteral("\n") + Text(t::ToCreateABoxDragImage));
}

// Renders only when a value has changed since the last picture. The mask drops the alpha byte that
// QColor::rgb sets, so 0xFFF0F0F0 is passed on as 0xF0F0F0.
void TBoxImage::Redraw() {
    if (!Stale || !panel_) return;
    tiling::TWall* wall = panel_->PreviewWall();
    const std::uint32_t colour = ui::ToQColor(ui::ThemeFaceColor).rgb() & 0xFFFFFFu;
    try {
        scene::RenderWallPreview(wall, picture_, PictureSize, colour);
    } catch (const std::exception&) {
        // Without a render context the picture stays blank in the panel colour.
        picture_ = QImage(PictureSize, PictureSize, QImage::Format_RGB888);
        picture_.fill(ui::ToQColor(ui::ThemeFaceColor));
    }
    // Cleared after a failed rendering too; otherwise every paint would try again. The next
    // changed value brings a new attempt.
    Stale = false;
}

// Rendering waits until here, so several value changes between two paints cost one picture.
void TBoxImage::paintEvent(QPaintEvent*) {
    Redraw();
    QPainter painter(this);
    painter.fillRect(rect(), ui::ToQColor(ui::ThemeFaceColor));
    if (picture_.isNull()) return;
    // Stretched proportionally into the control.
    const QSize size = picture_.size().scaled(this->size(), Qt::KeepAspectRatio);
    // Centres what is left over: a 256 x 256 picture in an 80 x 90 control becomes 80 x 80 and
    // starts at y = (90 - 80) / 2 = 5.
    const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, picture_);
}

// Arms the drag; a press of another button disarms it.
void TBoxImage::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
    QWidget::mousePressEvent(event);
}

// The first move with the left button held starts the drag, without a minimum distance. The flag
// falls before the handler runs, so moves that arrive meanwhile cannot start a second one.
void TBoxImage::mouseMoveEvent(QMouseEvent* event) {
    if (pressed_ && (event->buttons() & Qt::LeftButton) && panel_ && panel_->OnStartDrag) {
        pressed_ = false;
        panel_->OnStartDrag(panel_);
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void TBoxImage::mouseReleaseEvent(QMouseEvent* event) {
    pressed_ = false;
    QWidget::mouseReleaseEvent(event);
}

// ---------------------------------------------------------------------------------------------
// TBoxOptionsPanel

TBoxOptionsPanel::TBoxOptionsPanel(QWidget* parent, foundation::TSettings* settings, const TUnits* units,
                                   int dpi, bool build)
    : ui::TLayoutPanel(parent), settings_(settings), units_(units), dpi_(Dpi(dpi)) {
    PaintInThemeColour(this);
    // Derived panels pass false and call Build with their own captions; running it twice would
    // create a second set of edits.
    if (build) Build({foundation::kUITexts[WidthText], t::Depth, t::Height});
}

// The wall made by PreviewWall stays with this panel for its whole life, so it is freed here.
TBoxOptionsPanel::~TBoxOptionsPanel() {
    foundation::FreeAndNil(wall_);
}

// Lays out the picture beside three rows of caption, edit and units. A row's index ties everything
// together: captions[i], Edits[i], the settings key "BoxOpt0" to "BoxOpt2" and the dimension that
// ValuesChanged sets. Each Begin call on the manager needs its End in reverse order, and the cells
// must be added while their table is open.
void TBoxOptionsPanel::Build(const std::array<foundation::TUITextPair, 3>& captions) {
    setObjectName(QString::fromLatin1(SectionName()));
    const int rowHeight = ui::ScaledRowHeight();
    auto m = GetManager();
    m->BeginRow(ui::rdDown, "");
    auto outer = m->BeginTable(2, 1, "Options");
    outer->GetColumns()->GetColumns().Get(0)->GetDimension()->SetFixed(PictureColumn);
    outer->GetColumns()->GetColumns().Get(1)->GetDimension()->SetWeight(1);
    outer->GetRows()->GetRows().SetAllFixed(3 * rowHeight);

    Image = new TBoxImage(this, this);
    Image->resize(PictureColumn, 3 * rowHeight);
    m->AddCellControlInstance(0, 0, Image);

    m->BeginArea(1, 0, "Sizes");
    // Caption, edit and units columns; the rest of the width stays free beside the units, whose
    // names may run past their column.
    auto table = m->BeginTable(4, 3, "SizeEdits");
    table->GetColumns()->GetColumns().Get(1)->GetDimension()->SetFixed(EditWidth);
    table->GetColumns()->GetColumns().Get(3)->GetDimension()->SetWeight(1);
    table->GetColumns()->GetDividers().SetInnerFixed(2);
    table->GetRows()->GetRows().SetAllFixed(rowHeight);
    for (int i = 0; i < 3; ++i) {
        auto* edit = new ui::TEditControl(this);
        edit->setObjectName(QStringLiteral("BoxOpt%1").arg(i));
        const QString caption = Text(captions[static_cast<std::size_t>(i)]);
        edit->SetCaption(caption);
        edit->setToolTip(caption);
        edit->SetUnitsLabelIsOn(true);
        edit->SetLabelPosition(ui::lpFree);
        edit->SetUnitsLabelFreePosition(true);
        edit->SetIncDecMode(ui::imFloat);
        edit->resize(EditWidth, rowHeight - 4);
        // The stored value: the key of the edit's name, else the one named by its caption in the
        // current language (kept so, once, by earlier versions).
        double value = 0.5;
        if (settings_) {
            const std::string key = edit->objectName().toStdString();
            // A marker no real size can equal. It is handed over as the default, so getting
            // exactly it back means the key is absent and the caption's key is tried, with 0.5 as
            // the last resort.
            const double missing = -1e300;
            value = settings_->ReadFloat(SectionName(), key, missing);
            if (value == missing) value = settings_->ReadFloat(SectionName(), caption.toStdString(), 0.5);
        }
        Edits[static_cast<std::size_t>(i)] = edit;
        edit->SetValueSilently(value);
        // Every status change refreshes the preview, but only a finished edit is stored, so
        // half-typed numbers do not reach the settings.
        edit->OnStatusChange = [this, i](ui::TEditControl*, ui::TChangeStatus status) {
            if (status == ui::csFinished) EditFinished(i);
            ValuesChanged();
        };
        if (QLabel* label = edit->CaptionLabel()) m->AddCellControlInstance(0, i, label);
        m->AddCellControlInstance(1, i, edit);
        if (QLabel* label = edit->UnitsLabel()) m->AddCellControlInstance(2, i, label);
    }
    // Must come before the measuring below, because it sets the unit names whose label widths are
    // read there.
    ApplyUnits(units_);
    // The caption and units columns are as wide as the resolution asks, and wider where a caption or
    // the unit's name in this font would not stand whole in them.
    int captionWidth = OptionCaptionWidth(dpi_), unitsWidth = OptionUnitsWidth(dpi_);
    // For example, at 96 dpi a caption 46 pixels wide gives max(40, 46 + 1) = 47, while one of 30
    // leaves the column at 40.
    for (ui::TEditControl* edit : Edits) {
        if (QLabel* label = edit->CaptionLabel())
            captionWidth = std::max(captionWidth, label->sizeHint().width() + 1);
        if (QLabel* label = edit->UnitsLabel())
            unitsWidth = std::max(unitsWidth, label->sizeHint().width() + 1);
    }
    table->GetColumns()->GetColumns().Get(0)->GetDimension()->SetFixed(captionWidth);
    table->GetColumns()->GetColumns().Get(2)->GetDimension()->SetFixed(unitsWidth);
    m->EndTable();
    m->EndArea();
    m->EndTable();
    m->EndRow();
}

double TBoxOptionsPanel::Value(int index) const {
    const ui::TEditControl* edit = Edits[static_cast<std::size_t>(index)];
    return edit ? edit->GetValue() : 0.0;
}

// The length is read before the unit changes and put back afterwards, so only its display differs:
// 0.5 shows as 500 at the scale 0.001. Setting it silently keeps a change of units from counting
// as an edit and being stored.
void TBoxOptionsPanel::ApplyUnits(const TUnits* units) {
    units_ = units;
    for (ui::TEditControl* edit : Edits) {
        if (!edit) continue;
        const double metres = edit->GetValue();
        if (units) {
            const TLengthUnitRecord& unit = units->LengthUnitRecord();
            edit->SetUnits(QString::fromStdString(unit.ShortName.Text(foundation::LanguageIndex())));
            // The unit kind's steps are normal, Ctrl, Shift, Shift+Ctrl; the edit's normal, Shift,
            // Ctrl, Shift+Ctrl.
            const double* steps = kUnitKinds[unit.Kind & 1].EditorSteps;
            edit->SetStep(0, steps[0]);
            edit->SetStep(1, steps[2]);
            edit->SetStep(2, steps[1]);
            edit->SetStep(3, steps[3]);
            edit->SetScale(unit.Factor);
            edit->SetDigits(unit.Decimals);
        } else {
            // Without units the edits show millimetres and keep the steps and digits they had.
            edit->SetUnits(QStringLiteral("mm"));
            edit->SetScale(0.001);
        }
        edit->SetValueSilently(metres);
    }
}

// Stored under the edit's object name, which does not change with the language as the caption
// does.
void TBoxOptionsPanel::EditFinished(int index) {
    ui::TEditControl* edit = Edits[static_cast<std::size_t>(index)];
    if (!settings_ || !edit) return;
    try {
        settings_->WriteFloat(SectionName(), edit->objectName().toStdString(), edit->GetValue());
    } catch (const std::exception&) {
        // A settings file that cannot be written keeps the value for this run only.
    }
}

// Before the first paint there is no wall, and only the picture is marked. Edits 0 and 1 go to the
// shape's parameters and edit 2 to the wall's height. In the mirror panel edit 1 is captioned as
// the height and edit 2 is the hidden 0.001, so a 0.5 by 0.8 mirror is previewed as a slab with
// that base, 0.001 high.
void TBoxOptionsPanel::ValuesChanged() {
    if (wall_) {
        if (wall_->Shape) {
            tiling::ShapeParameter(wall_->Shape, 0)->SetValueByUser(Value(0));
            tiling::ShapeParameter(wall_->Shape, 1)->SetValueByUser(Value(1));
        }
        wall_->Height->SetValueByUser(Value(2));
    }
    if (Image) {
        Image->Stale = true;
        Image->update();
    }
}

// The shape class is set before the values, since ValuesChanged passes over the shape parameters
// while there is no shape. That call also marks the picture stale in the middle of Redraw, which
// clears the mark when it ends, so nothing is rendered twice.
tiling::TWall* TBoxOptionsPanel::PreviewWall() {
    if (!wall_) {
        wall_ = foundation::TBaseObject::New<tiling::TWall>(nullptr);
        wall_->PlanView = 0;
        wall_->SetBoxShapeClass(&foundation::ClassOf<tiling::TRectBoxShape>());
        ValuesChanged();
    }
    return wall_;
}

TMirrorOptionsPanel::TMirrorOptionsPanel(QWidget* parent, foundation::TSettings* settings,
                                         const TUnits* units, int dpi)
    : TBoxOptionsPanel(parent, settings, units, dpi, false) {
    Build({foundation::kUITexts[WidthText], t::Height, t::Height});
    if (ui::TEditControl* third = Edits[2]) {
        // Done after Build, which has just loaded a stored value or 0.5 into this edit. The edit
        // has to exist although hidden, because ValuesChanged takes the wall's height from it.
        third->SetValueSilently(MirrorDepth);
        third->hide();
        if (third->CaptionLabel()) third->CaptionLabel()->hide();
        if (third->UnitsLabel()) third->UnitsLabel()->hide();
    }
}

TNicheOptionsPanel::TNicheOptionsPanel(QWidget* parent, foundation::TSettings* settings, const TUnits* units,
                                       int dpi)
    : TBoxOptionsPanel(parent, settings, units, dpi, false) {
    // The sizes and their order match the box panel's, so the inherited ValuesChanged fits them as
    // it is.
    Build({foundation::kUITexts[WidthText], t::Depth, t::Height});
}

// ---------------------------------------------------------------------------------------------
// TGeomCreateButtonsPanel

TGeomCreateButtonsPanel::TGeomCreateButtonsPanel(QWidget* parent, foundation::TSettings* settings,
                                                 const TUnits* units, int dpi)
    : ui::TLayoutPanel(parent) {
    setObjectName(QStringLiteral("TGeomCreateButtonsPanel"));
    PaintInThemeColour(this);
    const int rowHeight = ui::ScaledRowHeight();
    auto* box = new TBoxOptionsPanel(this, settings, units, dpi);
    // The order is fixed: the position is the tag given to Choose, the index of the button and,
    // plus one, the answer of DragKindOf.
    Options = {box, new TMirrorOptionsPanel(this, settings, units, dpi),
               new TNicheOptionsPanel(this, settings, units, dpi)};
    auto m = GetManager();
    m->BeginRow(ui::rdDown, "");
    auto row = m->BeginTable(3, 1, "GeometryButtons");
    row->GetColumns()->GetColumns().SetAllWeights(1);
    row->GetRows()->GetRows().SetAllFixed(rowHeight);
    const foundation::TUITextPair captions[3] = {t::Box, t::Mirror, foundation::kUITexts[NicheText]};
    const char* names[3] = {"BoxButton", "MirrorButton", "NicheButton"};
    for (int i = 0; i < 3; ++i) {
        auto* button = new ui::TCustomStyleButton(this);
        button->setObjectName(QString::fromLatin1(names[i]));
        QFont f = button->font();
        ui::ApplyFontName(f, ui::ThemeFontName);
        f.setPointSize(10);
        button->setFont(f);
        button->SetCaption(Text(captions[i]));
        // Choose presses only the chosen button; letting go of the other two is left to the group
        // they share.
        button->SetGroupIndex(4);
        button->resize(80, rowHeight);
        button->OnClick = [this, i] { Choose(i); };
        Buttons[static_cast<std::size_t>(i)] = button;
        m->AddCellControlInstance(i, 0, button);
    }
    m->EndTable();
    // Each panel is laid out at the panel width before it joins the column. Its node is kept
    // because Choose has to switch widget and node together.
    for (std::size_t i = 0; i < Options.size(); ++i) {
        Options[i]->resize(ui::ScaledPanelWidth(), 10);
        Options[i]->ResizeHandling();
        optionNodes_[i] = m->AddControlInstance(Options[i]);
    }
    m->EndRow();
    // Comes last, as it needs buttons, panels and nodes. The owner has not set OnLayoutChanged
    // yet, so nothing outside is called.
    Choose(0);
}

// A tag outside 0 to 2 changes nothing. Tag 1, for example, presses the mirror button and shows
// only the mirror's options.
void TGeomCreateButtonsPanel::Choose(int tag) {
    if (tag < 0 || tag > 2) return;
    chosen_ = tag;
    Buttons[static_cast<std::size_t>(tag)]->SetDown(true);
    for (int i = 0; i < 3; ++i)
        Options[static_cast<std::size_t>(i)]->setVisible(i == tag);
    // The column follows the panels' visibility.
    for (int i = 0; i < 3; ++i)
        if (const auto& node = optionNodes_[static_cast<std::size_t>(i)]) node->SetVisible(i == tag);
    // This panel settles its own size first; the handler then fits the surrounding column to it.
    ResizeHandling();
    if (OnLayoutChanged) OnLayoutChanged();
}

// The hidden panels are converted as well, so a later Choose shows them in the right unit.
void TGeomCreateButtonsPanel::ApplyUnits(const TUnits* units) {
    for (TBoxOptionsPanel* panel : Options)
        panel->ApplyUnits(units);
}

// ---------------------------------------------------------------------------------------------
// TObjectPropertyPanel

TObjectPropertyPanel::TObjectPropertyPanel(QWidget* owner, foundation::TSettings* settings,
                                           const TUnits* units, int dpi)
    : TModulePanel(owner) {
    setObjectName(QStringLiteral("TObjectPropertyPanel"));
    // RefitTop sizes Host itself, so the scroll area must not stretch it.
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    PaintInThemeColour(this);
    // Made without a parent; setWidget below hands it to the scroll area, which then owns it.
    Host = new ui::TLayoutPanel(nullptr);
    Host->setObjectName(QStringLiteral("ObjectPanelHost"));
    PaintInThemeColour(Host);
    Host->resize(ui::ScaledPanelWidth(), 10);
    setWidget(Host);

    auto manager = Host->GetManager();
    manager->BeginRow(ui::rdDown, "");
    // The head: "View" over the view buttons, and "Delete object".
    auto* head = new ui::TLayoutPanel(Host);
    head->setObjectName(QStringLiteral("ObjectHead"));
    {
        auto m = head->GetManager();
        m->BeginRow(ui::rdDown, "");
        auto table = m->BeginTable(2, 1, "Head");
        table->GetMargins()->SetAll(10);
        table->GetColumns()->GetColumns().SetAllWeights(1);
        m->BeginArea(0, 0, "View");
        m->BeginRow(ui::rdDown, "");
        QLabel* caption = ThemedLabel(head, Text(t::View));
        caption->setAlignment(Qt::AlignCenter);
        caption->resize(97, 20);
        AddSizedControl(*m, caption);
        ViewPanel = new TSceneViewPanel(head);
        ViewPanel->setObjectName(QStringLiteral("ViewPanel"));
        AddSizedControl(*m, ViewPanel);
        m->EndRow();
        m->EndArea();
        DeleteButton = new TCommandBtn(head, scene::cmDeleteSelected, Text(t::DeleteSelectedObject),
                                       Text(t::DeleteObject));
        DeleteButton->setObjectName(QStringLiteral("DeleteObject"));
        DeleteButton->SetFlat(false);
        DeleteButton->resize(110, ui::ScaledRowHeight());
        m->BeginArea(1, 0, "Delete");
        m->BeginRow(ui::rdDown, "");
        AddSizedControl(*m, DeleteButton);
        m->EndRow();
        m->EndArea();
        m->EndTable();
        m->EndRow();
        head->resize(Host->width(), 10);
        head->ResizeHandling();
    }
    manager->AddControlInstance(head);
    Geometry = new TGeomCreateButtonsPanel(Host, settings, units, dpi);
    Geometry->resize(Host->width(), 10);
    Geometry->ResizeHandling();
    // Connected only after the Geometry constructor has made its first choice, so RefitTop does
    // not run in the middle of building.
    Geometry->OnLayoutChanged = [this] { RefitTop(); };
    manager->AddControlInstance(Geometry);
    Properties = new ui::TRollPanel(Host);
    Properties->setObjectName(QStringLiteral("Properties"));
    Properties->GetCaptionLabel()->setText(Text(t::Properties));
    Properties->SetOuterPanel(Host);
    propertiesNode_ = manager->AddControlInstance(Properties);
    manager->EndRow();
    // Hidden until there are properties to show; the RefitTop that follows takes its node out of
    // the column too.
    Properties->hide();
    RefitTop();
}

// Answers 1 for the box, 2 for the mirror, 3 for the niche and 0 for anything else. The parents
// are climbed, so a widget inside a panel counts as that panel: the mirror's picture has
// Options[1] as its parent and gives 2.
int TObjectPropertyPanel::DragKindOf(const QObject* source) const {
    if (!Geometry || !source) return 0;
    for (int i = 0; i < 3; ++i) {
        const QObject* panel = Geometry->Options[static_cast<std::size_t>(i)];
        for (const QObject* at = source; at; at = at->parent())
            if (at == panel) return i + 1;
    }
    return 0;
}

// Works from the inside out, because Host stacks its children by the sizes they have when it is
// laid out. While the viewport has no width, Host's present width is used.
void TObjectPropertyPanel::RefitTop() {
    if (!Host) return;
    const int width = viewport() ? viewport()->width() : this->width();
    const int hostWidth = width > 0 ? width : Host->width();
    if (Geometry) {
        Geometry->resize(hostWidth, Geometry->height());
        Geometry->ResizeHandling();
    }
    if (Properties) {
        // Equal values mean that node and widget disagree: after hide() isHidden is true and a
        // node still visible is true as well, so the node is switched off. isHidden tells the
        // panel's own state, whereas isVisible would also be false while the window is not shown.
        if (propertiesNode_ && propertiesNode_->GetVisible() == Properties->isHidden())
            propertiesNode_->SetVisible(!Properties->isHidden());
        if (!Properties->isHidden()) {
            Properties->resize(hostWidth, Properties->height());
            Properties->GetClientPanel()->resize(hostWidth, Properties->GetClientPanel()->height());
            // The client panel is laid out before ContentResized, so that the roll panel adapts to
            // the finished content.
            Properties->GetClientPanel()->ResizeHandling();
            Properties->ContentResized();
        }
    }
    Host->resize(hostWidth, Host->height());
    Host->ResizeHandling();
}

// Qt has already given the viewport its new size when this runs, so RefitTop reads the current
// width.
void TObjectPropertyPanel::resizeEvent(QResizeEvent* event) {
    TModulePanel::resizeEvent(event);
    RefitTop();
}

} // namespace app
