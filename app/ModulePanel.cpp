/*
 * Scroll panels and command buttons for the work modules, tied together by the global
 * ProjectController. A left click on the module panel hands focus to the 3D view, while the
 * property panel creates its list on demand. Buttons send their code to whichever module is active
 * at the time, and do nothing without one.
 */
#include "app/ModulePanel.h"

#include "app/Modules.h"
#include "app/Processor.h"

#include "foundation/BaseClass.h"
#include "ui/PropertyListContract.h"

#include <QFrame>
#include <QMouseEvent>

namespace app {

namespace {
int& ButtonCounter() {
    static int counter = 0;
    return counter;
}
} // namespace

TModulePanel::TModulePanel(QWidget* owner) : QScrollArea(owner) {
    setFrameShape(QFrame::NoFrame);
    setLineWidth(0);
    setWidgetResizable(true);
}

void TModulePanel::mousePressEvent(QMouseEvent* event) {
    QScrollArea::mousePressEvent(event);
    if (event->button() == Qt::LeftButton && ProjectController && ProjectController->ViewWindow)
        ProjectController->ViewWindow->FocusView();
}

TPropertyPanel::TPropertyPanel(QWidget* owner) : QScrollArea(owner) {
    setFrameShape(QFrame::NoFrame);
    setLineWidth(0);
    setWidgetResizable(true);
}

TPropertyPanel::~TPropertyPanel() {
    FreePropertyList();
}

ui::TPropertyList* TPropertyPanel::MakePropertyList() {
    // Without a factory the result is null, and a later call tries again.
    if (!list_ && ListFactory) list_ = ListFactory();
    return list_;
}

void TPropertyPanel::FreePropertyList() {
    foundation::FreeAndNil(list_);
}

TCommandBtn::TCommandBtn(QWidget* owner) : ui::TCustomStyleButton(owner) {
    // Post-increment: the first button is TCommandBtn0, after which Counter() gives 1.
    setObjectName(QStringLiteral("TCommandBtn%1").arg(ButtonCounter()++));
    SetCaption(QString());
    SetFlat(true);
    // CommandCode is read at click time, so the delegating constructor may set it afterwards.
    OnClick = [this] {
        if (ProjectController && ProjectController->ActiveModule)
            ProjectController->ActiveModule->ExecuteCommand(CommandCode, nullptr);
    };
}

TCommandBtn::TCommandBtn(QWidget* layoutPanel, std::uint8_t commandCode, const QString& hint,
                         const QString& caption)
    : TCommandBtn(layoutPanel) {
    SetCaption(caption);
    CommandCode = commandCode;
    setToolTip(hint);
}

int TCommandBtn::Counter() {
    return ButtonCounter();
}

} // namespace app
