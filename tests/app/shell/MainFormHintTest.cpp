// The hint of the view's controls (messages 1142 and 1143): the main window shows a control's tool
// tip below the cursor for 2500 ms and tells the controller's view when its timer hid it.
#include "app/shell/MainForm.h"
#include "app/shell/Processor.h"
#include "app/shell/WindowMessages.h"

#include "foundation/TempFolder.h"
#include "platform/ProgramFolder.h"

#include <gtest/gtest.h>

#include <QCursor>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <thread>

namespace {

// Stands for the controller's view: records the window messages it receives.
class TRequester : public QObject {
public:
    std::vector<unsigned> received;
    bool event(QEvent* event) override {
        // The type is compared first, because the cast below is valid only for this event class.
        if (event->type() == app::TWindowMessageEvent::EventType())
            received.push_back(static_cast<app::TWindowMessageEvent*>(event)->Message);
        return QObject::event(event);
    }
};

class MainFormHint : public ::testing::Test {
protected:
    TempFolder temp;
    // A pointer, so that the window is built after the program folder is overridden and destroyed
    // before the override ends.
    std::unique_ptr<app::TValtiroWebMainForm> form;
    TRequester requester;
    app::THoverRecord record;

    void SetUp() override {
        platform::OverrideProgramFolder(temp.path);
        form = std::make_unique<app::TValtiroWebMainForm>();
    }
    void TearDown() override {
        form->FreeProjectsList();
        // Destroyed here, while the requester and the record, whose addresses it was given, still
        // exist.
        form.reset();
        platform::OverrideProgramFolder({});
    }
    void Request(QObject* under) {
        record.Under = under;
        // The message carries two addresses as integers: the record, which the window fills in as
        // its answer, and the view to notify. The view is cast to QObject* first, so that the
        // receiver can turn the number back into that same type.
        form->Send(app::wmShowHint, reinterpret_cast<std::uintptr_t>(&record),
                   reinterpret_cast<std::intptr_t>(static_cast<QObject*>(&requester)));
    }
};

TEST_F(MainFormHint, AControlWithoutAHintOrOneThatIsGoneShowsNothing) {
    QWidget plain;
    auto* gone = new QWidget();
    gone->setToolTip("gone");
    // Taken while the widget lives. Afterwards it is only an address, which the window may compare
    // but not follow.
    QObject* goneAddress = gone;
    delete gone;
    for (QObject* under : {static_cast<QObject*>(&plain), goneAddress, static_cast<QObject*>(nullptr)}) {
        // A leftover value, so that the 0 expected below proves the window wrote the field.
        record.HintShown = 7;
        Request(under);
        EXPECT_EQ(record.HintShown, 0);
        EXPECT_EQ(record.Excluded, nullptr);
        EXPECT_FALSE(form->HintTimer->isActive());
        EXPECT_FALSE(form->HintWindow->isVisible());
    }
}

TEST_F(MainFormHint, ShownBelowTheCursorUntilTheTimerHidesItAndTellsTheView) {
    QWidget control;
    control.setToolTip("Angle of tiles in an area");
    QCursor::setPos(300, 200);
    Request(&control);
    EXPECT_EQ(record.HintShown, 1);
    EXPECT_EQ(record.Excluded, static_cast<void*>(static_cast<QObject*>(form->HintWindow)));
    EXPECT_TRUE(form->HintWindow->isVisible());
    EXPECT_EQ(form->HintWindow->text(), "Angle of tiles in an area");
    // Compared with the position read back, since not every platform lets a program move the
    // cursor to 300, 200.
    EXPECT_EQ(form->HintWindow->pos(), QCursor::pos() + QPoint(0, 20));
    EXPECT_TRUE(form->HintTimer->isActive());
    EXPECT_EQ(form->HintTimer->interval(), 2500);

    // A second request starts the time again.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // About 2200 of the 2500 ms are left here. The second request must bring that back up to about
    // 2500, while a timer left running could only show less.
    const int before = form->HintTimer->remainingTime();
    Request(&control);
    EXPECT_GT(form->HintTimer->remainingTime(), before);

    // The timer hides it and posts 1143 to the view that asked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !requester.received.empty(); }, 10000));
    // One message exactly, although the hint was requested twice.
    EXPECT_EQ(requester.received, std::vector<unsigned>{app::wmHintHidden});
    EXPECT_FALSE(form->HintWindow->isVisible());
    EXPECT_FALSE(form->HintTimer->isActive());
}

TEST_F(MainFormHint, HiddenBy1143WithoutTellingAnybody) {
    QWidget control;
    control.setToolTip("Offset");
    Request(&control);
    ASSERT_TRUE(form->HintWindow->isVisible());
    form->Send(app::wmHintHidden, 0, 0);
    EXPECT_FALSE(form->HintWindow->isVisible());
    EXPECT_FALSE(form->HintTimer->isActive());
    // Delivers posted events, so a message wrongly sent to the requester would arrive before the
    // check.
    QCoreApplication::processEvents();
    EXPECT_TRUE(requester.received.empty());
}

} // namespace
