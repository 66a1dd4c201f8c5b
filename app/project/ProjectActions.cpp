/*
 * Builds the project window's toolbar and links it to the project. A click on an action button
 * triggers its action, whose handler calls the project target or sends the main window a message;
 * module buttons send a project command, and view buttons go to the active module. Actions and
 * their popup items must exist before the buttons, since a button looks up its action and attaches
 * its menu once, in its constructor. Commands run inside RunGuarded, and the icon strips are
 * shared lists made on first use.
 */
#include "app/project/ProjectActions.h"

#include "app/modules/Modules.h"
#include "app/project/ProjectSettings.h"
#include "app/shell/Processor.h"
#include "app/shell/ProgramBody.h"
#include "app/shell/Seams.h"
#include "app/updates/UpdateServices.h"

#include "foundation/ClassRegistry.h"
#include "foundation/UIText.h"
#include "ui/Theme.h"

#include <QActionGroup>
#include <QContextMenuEvent>
#include <QPainter>

#include <algorithm>

namespace app {

namespace {

constexpr int kButtonSize = 30;

ui::TFileImageList LoadList(const char* name) {
    ui::TFileImageList list;
    list.SetFileName(name);
    return list;
}

QString Text(int entry) {
    // The text is read as UTF-8 with an explicit length, so it needs no terminating zero.
    return QString::fromUtf8(foundation::UIText(entry).data(),
                             static_cast<qsizetype>(foundation::UIText(entry).size()));
}

// The popup menu of a button opens on a right click (the control's popup menu).
void AttachPopup(QWidget* button, QMenu* menu) {
    // An action without popup items has no menu; the button then keeps its context menu policy.
    if (!menu) return;
    button->setContextMenuPolicy(Qt::CustomContextMenu);
    // The menu can belong to the action rather than to this button, so the guard turns null if the
    // menu is deleted first and a later right click does nothing.
    QPointer<QMenu> guard(menu);
    QObject::connect(button, &QWidget::customContextMenuRequested, button, [button, guard](const QPoint& at) {
        if (guard) guard->popup(button->mapToGlobal(at));
    });
}

// Handlers of the action list.
bool RunNew(IProjectActionsTarget*, IMainWindowSeam* mainWindow) {
    // New is asked of the window, not of the project, so it needs no project pointer. Only the
    // answer 1 counts as done; a missing window gives false.
    return mainWindow && mainWindow->Send(wmMayCreateProject, 0, 0) == 1;
}
bool RunOpen(IProjectActionsTarget* p, IMainWindowSeam*) {
    // As in the handlers below, a missing project gives false instead of a call, which is what
    // lets the actions outlive their project.
    return p && p->Open();
}
bool RunSave(IProjectActionsTarget* p, IMainWindowSeam*) {
    return p && p->Save();
}
bool RunUndo(IProjectActionsTarget* p, IMainWindowSeam*) {
    return p && p->UndoAction();
}
bool RunRedo(IProjectActionsTarget* p, IMainWindowSeam*) {
    return p && p->RedoAction();
}
bool RunCompute(IProjectActionsTarget* p, IMainWindowSeam*) {
    return p && p->Compute();
}
bool RunSnapshot(IProjectActionsTarget* p, IMainWindowSeam*) {
    return p && p->MakeSnapshot();
}

} // namespace

const ui::TFileImageList& ActionIconList() {
    // The list is made on the first call and kept for the whole process, so callers may hold the
    // reference. The two lists below work the same way.
    static const ui::TFileImageList list = LoadList("$RESOURCE\\icons.bmp");
    return list;
}
const ui::TFileImageList& SmallGlyphList() {
    static const ui::TFileImageList list = LoadList("$RESOURCE\\NEWICONS");
    return list;
}
const ui::TFileImageList& LargeGlyphList() {
    static const ui::TFileImageList list = LoadList("$RESOURCE\\LARGEICONS");
    return list;
}

QImage GlyphOnMagenta(const ui::TFileImageList& list, int index) {
    // The pixels cleared as transparent are filled with magenta again, so the result still carries
    // the strip's transparent colour.
    return GlyphOn(list, index, QColor(255, 0, 255));
}

QImage GlyphOn(const ui::TFileImageList& list, int index, const QColor& background) {
    // The size is at least 1 by 1, because an empty list would otherwise give a null image that
    // cannot be painted on. An index outside the list returns the plain background.
    QImage image(std::max(list.Width(), 1), std::max(list.Height(), 1), QImage::Format_RGB32);
    image.fill(background);
    if (index >= 0 && index < list.Count()) {
        // The strips stand on magenta, their transparent colour: the background shows there.
        QImage icon = list.Image(index).convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < icon.height(); ++y) {
            // The conversion to ARGB32 makes each pixel one 32-bit value. The mask ignores alpha:
            // 0xFFFF00FF becomes 0x00FF00FF, matches, and is set to 0, which is fully transparent.
            auto* line = reinterpret_cast<QRgb*>(icon.scanLine(y));
            for (int x = 0; x < icon.width(); ++x)
                if ((line[x] & 0x00FFFFFFu) == 0x00FF00FFu) line[x] = 0u;
        }
        // Drawing blends by alpha, so the cleared pixels leave the background fill as it is.
        QPainter painter(&image);
        painter.drawImage(0, 0, icon);
    }
    return image;
}

QImage MenuCheckGlyph(const ui::TFileImageList& list, int index) {
    // The glyph is flattened onto the theme's face colour as it is now; a later change of that
    // colour needs a new image.
    return GlyphOn(list, index, ui::ToQColor(ui::ThemeFaceColor));
}

// --- actions

TProjectAction::TProjectAction(QObject* parent, int imageIndex, int hintEntry, THandler handler)
    : QAction(parent), imageIndex_(imageIndex), handler_(handler) {
    // The name is built from the image index, so index 4 gives "Action4". Toolbar buttons and
    // popup items use the same pattern, so a search by name alone can meet objects of different
    // kinds.
    setObjectName(QStringLiteral("Action%1").arg(imageIndex));
    QString hint = Text(hintEntry);
    setText(hint);
    setToolTip(hint);
    const ui::TFileImageList& icons = ActionIconList();
    // An index past the end of the strip leaves the action without an icon; its text and tooltip
    // are already set.
    if (imageIndex < icons.Count()) {
        QImage icon = icons.Image(imageIndex).convertToFormat(QImage::Format_ARGB32);
        // The strip's magenta is its transparent colour.
        for (int y = 0; y < icon.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(icon.scanLine(y));
            for (int x = 0; x < icon.width(); ++x)
                if ((line[x] & 0xFFFFFF) == 0xFF00FF) line[x] = 0;
        }
        setIcon(QIcon(QPixmap::fromImage(icon)));
    }
    connect(this, &QAction::triggered, this, [this] {
        // Reset first, so that a handler left by an exception does not leave the previous run's
        // true behind.
        LastResult = false;
        RunGuarded([this] { LastResult = Execute(); });
    });
}

bool TProjectAction::Execute() {
    // Project and MainWindow are read at each run, so changing them on an existing action takes
    // effect at the next trigger.
    return handler_ ? handler_(Project, MainWindow) : false;
}

QAction* TProjectAction::AddPopupItem(int imageIndex, const std::string& caption,
                                      std::function<void()> handler) {
    // The menu is made with the first item, so an action that never gets one has no popup.
    if (!popup_) popup_ = std::make_unique<QMenu>();
    QAction* item = popup_->addAction(QString::fromStdString(caption));
    item->setObjectName(QStringLiteral("Action%1").arg(imageIndex));
    const ui::TFileImageList& icons = ActionIconList();
    if (imageIndex < icons.Count())
        item->setIcon(QIcon(QPixmap::fromImage(GlyphOnMagenta(icons, imageIndex))));
    connect(item, &QAction::triggered, item, [handler] {
        if (handler) RunGuarded(handler);
    });
    return item;
}

TProjectActions::TProjectActions(IProjectActionsTarget* project, IMainWindowSeam* mainWindow, QObject* parent)
    : QObject(parent) {
    struct Row {
        int image;
        int hint;
        TProjectAction::THandler handler;
    };
    // Each row holds the image index, the text entry of the hint and the handler. The image index
    // is also the key FindAction searches by: {4, 79, RunUndo} is found as 4. The snapshot row
    // must stay last, because the code after the loop takes the last action for it.
    const Row rows[] = {{0, 76, RunNew},  {1, 77, RunOpen},    {2, 78, RunSave},     {4, 79, RunUndo},
                        {5, 80, RunRedo}, {7, 81, RunCompute}, {9, 296, RunSnapshot}};
    for (const Row& row : rows) {
        auto* action = new TProjectAction(this, row.image, row.hint, row.handler);
        action->Project = project;
        action->MainWindow = mainWindow;
        actions_.push_back(action);
    }
    TProjectAction* snapshot = actions_.back();
    // The item belongs to the snapshot action's own menu, so the captured pointer lives as long as
    // the item. The project is checked at the click, since ForgetProject may have cleared it.
    snapshot->AddPopupItem(9, std::string(foundation::UIText(297)), [snapshot] {
        if (snapshot->Project) snapshot->Project->OpenSnapshotFolder();
    });
}

TProjectAction* TProjectActions::FindAction(int imageIndex) const {
    for (TProjectAction* action : actions_)
        if (action->ImageIndex() == imageIndex) return action;
    // Null is a normal answer: the toolbar's button 10 has no action and relies on it.
    return nullptr;
}

void TProjectActions::ForgetProject() {
    // The actions stay alive and enabled, but handlers that need the project now answer false.
    // MainWindow is kept, so New still works.
    for (TProjectAction* action : actions_)
        action->Project = nullptr;
}

// --- buttons

void SetToolbarButtonColours(ui::TCustomStyleButton& button) {
    button.SetFlat(true);
    button.SetColor(ui::ThemeFaceColor);
    button.SetHotColor(ui::ThemeHotColor);
    button.SetTransparent(false);
    button.setAutoFillBackground(false);
}

TActionButton::TActionButton(QWidget* parent, int number, TProjectActions* actions)
    : ui::TCustomStyleButton(parent), number_(number) {
    setObjectName(QStringLiteral("Action%1").arg(number));
    setFixedSize(kButtonSize, kButtonSize);
    SetToolbarButtonColours(*this);
    action_ = actions ? actions->FindAction(number) : nullptr;
    if (action_) {
        // The signal reports later changes only, so Follow is also called once directly to take
        // over the present state.
        connect(action_, &QAction::changed, this, [this] { Follow(); });
        Follow();
        AttachPopup(this, action_->PopupMenu());
    }
}

void TActionButton::Follow() {
    if (!action_) return;
    setEnabled(action_->isEnabled());
    setToolTip(action_->toolTip());
}

void TActionButton::SetGlyphs(int glyphIndex, int hotGlyphIndex) {
    const ui::TFileImageList& list = LargeGlyphList();
    SetGlyph(GlyphOnMagenta(list, glyphIndex));
    SetHotGlyph(GlyphOnMagenta(list, hotGlyphIndex));
    update();
}

void TActionButton::Click() {
    RunGuarded([this] { ClickAction(); });
}

void TActionButton::ClickAction() {
    if (action_) {
        // A disabled action swallows the click; OnMenuClick is used only by a button that has no
        // action at all.
        if (action_->isEnabled()) action_->trigger();
    } else if (OnMenuClick) {
        OnMenuClick(*this);
    }
}

TUpdateModeSwitchButton::TUpdateModeSwitchButton(QWidget* parent, TProjectSettings* settings)
    : ui::TCustomStyleButton(parent), settings_(settings) {
    setObjectName(QStringLiteral("UpdateModeSwitchButton"));
    setFixedSize(kButtonSize, kButtonSize);
    SetToolbarButtonColours(*this);
    menuGlyph_ = MenuCheckGlyph(SmallGlyphList(), 43);
    menu_ = new QMenu(this);
    auto* style = new ui::TThemedMenuStyle();
    // QWidget::setStyle does not take ownership, so the style is parented to the menu to be freed
    // with it.
    style->setParent(menu_);
    style->SetGlyph(menuGlyph_);
    menu_->setStyle(style);
    auto* group = new QActionGroup(menu_);
    group->setExclusive(true);
    for (int item = 0; item < 4; ++item) {
        QAction* action = menu_->addAction(Text(87 + item));
        action->setObjectName(QStringLiteral("UpdateMenu%1").arg(item));
        // Refresh compares this number with the mode to find the item to check, so it must equal
        // the mode that the item sets.
        action->setData(item); // the tag
        action->setCheckable(true);
        group->addAction(action);
        connect(action, &QAction::triggered, this,
                [this, item] { RunGuarded([this, item] { SetMode(item); }); });
    }
    AttachPopup(this, menu_);
    // A stored value outside 0 to 3 is clamped, so 7 becomes 3; without settings the mode is 1.
    // Setting it here directly, not through SetMode, leaves the update services and OnModeChanged
    // uncalled.
    mode_ = settings_ ? std::clamp(settings_->UpdateMode(), 0, 3) : 1;
    Refresh();
}

void TUpdateModeSwitchButton::Click() {
    // Each click moves to the next mode and wraps: from 3, (3 + 1) & 3 gives 0.
    RunGuarded([this] { SetMode((mode_ + 1) & 3); });
}

void TUpdateModeSwitchButton::SetMode(int mode) {
    mode_ = mode & 3;
    // Source A takes the mode; in mode 3 with downloads running it keeps it and shows its monitor.
    if (TUpdateServices* updates = ProjectController ? ProjectController->Updates : nullptr) {
        updates->SetUpdateMode(mode_);
        // The mode is read back because the services may not have accepted it. The button, the
        // settings and OnModeChanged then all get the mode really in force.
        mode_ = updates->UpdateMode();
    }
    Refresh();
    if (OnModeChanged) OnModeChanged(mode_);
}

void TUpdateModeSwitchButton::Refresh() {
    setToolTip(Text(95) + Text(91 + mode_));
    // Modes 0, 1 and 2 give glyphs 16, 18 and 20, each followed by its hot glyph; mode 3 shares 20
    // and 21 with mode 2, so only the tooltip and the menu tell them apart.
    int glyph = 16 + 2 * std::min(mode_, 2);
    const ui::TFileImageList& list = LargeGlyphList();
    SetGlyph(GlyphOnMagenta(list, glyph));
    SetHotGlyph(GlyphOnMagenta(list, glyph + 1));
    // Every refresh stores the mode, including the one in the constructor, which writes a clamped
    // value back.
    if (settings_) settings_->SetUpdateMode(mode_);
    // Checking an item from code does not emit triggered, so this cannot call SetMode again; the
    // exclusive group unchecks the former item.
    for (QAction* action : menu_->actions())
        if (action->data().toInt() == mode_) action->setChecked(true);
    repaint();
}

TUpdateModeSwitchButton* BuildActionPanel(TProjectActionPanel* panel, TProjectActions* actions,
                                          TProjectSettings* settings,
                                          std::function<void(TActionButton&)> onMenuButton) {
    struct Row {
        int number, glyph;
    };
    // Each row holds the action's image index and the button's glyph in the large list, with the
    // hot glyph right after it: {4, 8} is undo with glyphs 8 and 9. The row order is the order on
    // the panel.
    const Row rows[] = {{10, 0}, {0, 2}, {1, 4}, {2, 6}, {4, 8}, {5, 10}, {7, 12}, {9, 14}};
    for (const Row& row : rows) {
        auto* button = new TActionButton(panel, row.number, actions);
        button->SetGlyphs(row.glyph, row.glyph + 1);
        // No action has the number 10, so this button's click falls through to OnMenuClick.
        if (row.number == 10) button->OnMenuClick = onMenuButton;
        panel->AddControl(button);
    }
    auto* update = new TUpdateModeSwitchButton(panel, settings);
    panel->AddControl(update);
    return update;
}

// --- views

TProjectViewButtons::TProjectViewButtons(TProjectViews* panel, TProjectActions* actions)
    : QObject(panel), panel_(panel) {
    const int glyphs[] = {42, 34, 40, 38, 36};
    const ui::TFileImageList& list = SmallGlyphList();
    for (int number = 0; number < 5; ++number) {
        auto* button = new ui::TCustomStyleButton(panel);
        button->setObjectName(QStringLiteral("View%1").arg(number));
        button->setFixedSize(kButtonSize, kButtonSize);
        SetToolbarButtonColours(*button);
        button->SetLayout(ui::blGlyphRight);
        button->SetMargin(4);
        button->SetGroupIndex(1);
        button->SetAllowAllUp(true);
        button->setProperty("tag", number);
        button->SetGlyph(GlyphOnMagenta(list, glyphs[number]));
        // In this list the hot glyph stands before the normal one, the reverse of the large list:
        // button 0 uses 42 and, when hot, 41.
        button->SetHotGlyph(GlyphOnMagenta(list, glyphs[number] - 1));
        button->setToolTip(Text(174) + Text(169 + number));
        button->OnClick = [this, number] { RunGuarded([this, number] { ViewClicked(number); }); };
        buttons_.push_back(button);
    }
    snapshot_ = new TActionButton(panel, 9, actions);
    snapshot_->SetGlyphs(14, 15);
    // The default handler looks up the active module at each click, so it follows module switches;
    // without a controller or an active module the click does nothing. The parameters live on the
    // stack and are valid only during the command.
    OnSetView = [](int preset) {
        if (!ProjectController || !ProjectController->ActiveModule) return;
        foundation::TSetViewParams params;
        params.View = preset;
        ProjectController->ActiveModule->ExecuteCommand(foundation::cmSetView, &params);
    };
    panel->installEventFilter(this);
    Arrange();
}

void TProjectViewButtons::ViewClicked(int number) {
    ui::TCustomStyleButton* button = buttons_.at(static_cast<std::size_t>(number));
    int preset = number;
    if (number == 0) {
        // Button 0 works as a switch: down sends preset 0, up sends -1. The others cannot be
        // switched off by a click: one found up is pressed again, and its own preset is sent once
        // more.
        preset = button->Down() ? 0 : -1;
    } else if (!button->Down()) {
        button->SetDown(true);
    }
    if (OnSetView) OnSetView(preset);
}

void TProjectViewButtons::Arrange() {
    // One pixel is left between buttons: with a width of 30 the step is 31, so the five stand at
    // 0, 31, 62, 93 and 124 and the snapshot button at 155.
    int step = buttons_.empty() ? 0 : buttons_.front()->width() + 1;
    int x = 0;
    for (auto* button : buttons_) {
        button->move(x, 0);
        x += step;
    }
    if (snapshot_) snapshot_->move(x, 0);
}

bool TProjectViewButtons::eventFilter(QObject* watched, QEvent* event) {
    // The resize is only observed; the event still goes on to the panel itself.
    if (watched == panel_ && event->type() == QEvent::Resize) Arrange();
    return QObject::eventFilter(watched, event);
}

// --- module switch buttons

TModuleSwitchButton::TModuleSwitchButton(QWidget* parent, const std::string& moduleClass, int captionEntry,
                                         IProjectActionsTarget* project)
    : ui::TCustomStyleButton(parent), Project(project) {
    SetGroupIndex(1);
    SetAllowAllUp(false);
    SetCaption(Text(captionEntry));
    QFont font = this->font();
    ui::ApplyFontName(font, ui::ThemeButtonFontName);
    font.setPointSize(11);
    setFont(font);
    SetFlat(true);
    SetTransparent(false);
    SetColor(ui::ThemeFaceColor);
    SetHotColor(ui::ThemeHotColor);
    SetDownColor(ui::ThemeDownColor);
    SetHotDownColor(ui::ThemeHotDownColor);
    SetFontColor(ui::ThemeButtonFontColor);
    SetHotFontColor(ui::ThemeHotFontColor);
    SetDownFontColor(ui::ThemeDownFontColor);
    SetModuleClass(moduleClass);
}

void TModuleSwitchButton::SetModuleClass(const std::string& moduleClass) {
    moduleClass_ = moduleClass;
    setObjectName(QString::fromStdString(moduleClass));
    // Whether the class is registered is tested only here, so a class registered later leaves the
    // button disabled until this is called again.
    setEnabled(foundation::BaseClassRegistry().TryFind(moduleClass) != nullptr);
}

void TModuleSwitchButton::Click() {
    if (!Project) return;
    RunGuarded([this] {
        // The class is looked up again at the click, and the command carries the class itself
        // rather than its name; an unknown name sends nothing.
        const foundation::TBaseClass* cls = foundation::BaseClassRegistry().TryFind(moduleClass_);
        if (!cls) return;
        foundation::TSwitchModuleParams params;
        params.ModuleClass = cls;
        Project->ExecuteProjectCommand(foundation::cmSwitchModule, &params);
    });
}

TModuleSwitchButtons::TModuleSwitchButtons(TModuleSwitchPanel* panel, IProjectActionsTarget* project)
    : QObject(panel), panel_(panel) {
    struct Row {
        const char* moduleClass;
        int caption;
    };
    // The names match ProjectModuleClassNames. A class that is not registered still gets its
    // button, disabled, so the others keep their places.
    const Row rows[] = {{"TRoomBuilder", 72},
                        {"TModDesign", 73},
                        {"TModObjectCatalog", 74},
                        {"TModView", 75},
                        {"TModPrint", 303}};
    for (const Row& row : rows) {
        auto* button = new TModuleSwitchButton(panel, row.moduleClass, row.caption, project);
        button->show();
        buttons_.push_back(button);
    }
    panel->installEventFilter(this);
    Arrange();
}

void TModuleSwitchButtons::Arrange() {
    if (buttons_.empty()) return;
    // Whole-number division: a width of 503 gives five buttons of 100 and leaves 3 pixels free at
    // the right. The check above also prevents a division by zero.
    int width = panel_->contentsRect().width() / static_cast<int>(buttons_.size());
    for (std::size_t i = 0; i < buttons_.size(); ++i)
        buttons_[i]->setGeometry(static_cast<int>(i) * width, 0, width, panel_->height());
}

bool TModuleSwitchButtons::eventFilter(QObject* watched, QEvent* event) {
    if (watched == panel_ && event->type() == QEvent::Resize) Arrange();
    return QObject::eventFilter(watched, event);
}

void PressModuleButton(TModuleSwitchPanel* panel, const std::string& moduleClass) {
    if (!panel) return;
    // Only direct children of the panel are searched. The button is set down without calling
    // Click, so no switch command is sent from here; a class without a button changes nothing.
    for (QObject* child : panel->children())
        if (auto* button = dynamic_cast<TModuleSwitchButton*>(child);
            button && button->ModuleClass() == moduleClass)
            button->SetDown(true);
}

TUpdateModeSwitchButton* InstallProjectToolbar(TProjectWindow* window, TProjectActions* actions,
                                               IProjectActionsTarget* project, TProjectSettings* settings,
                                               std::function<void(const QPoint& globalPoint)> openMainMenu) {
    // Without a window or its menu nothing is installed and the caller gets null.
    if (!window || !window->Menu) return nullptr;
    window->Actions = actions;
    TUpdateModeSwitchButton* update =
        BuildActionPanel(window->Menu->ActionPanel, actions, settings, [openMainMenu](TActionButton& button) {
            // The menu's point is the button's lower left corner in screen coordinates, so it can
            // open right below the button.
            if (openMainMenu) openMainMenu(button.mapToGlobal(QPoint(0, button.height())));
        });
    // Both helpers are children of their panels, which free them, so their pointers need not be
    // kept.
    new TProjectViewButtons(window->Menu->Views, actions);
    new TModuleSwitchButtons(window->Menu->SwitchPanel, project);
    return update;
}

} // namespace app
