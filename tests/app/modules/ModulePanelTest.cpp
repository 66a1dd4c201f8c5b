// The controls module panels share: a press in a module panel gives the focus back to the view,
// command buttons are numbered per process and send their code to the active module, and the
// property panel makes and frees its list.
#include "AppTestSupport.h"

#include "app/modules/ModulePanel.h"

#include "ui/PropertyListContract.h"

#include <QApplication>
#include <QMouseEvent>

using namespace apptest;

namespace {

class Panels : public ControllerTest {
protected:
    void SetUp() override {
        ControllerTest::SetUp();
        ASSERT_TRUE(Start());
    }
    static void Press(QWidget* w, Qt::MouseButton button) {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)), button,
                          button, Qt::NoModifier);
        QApplication::sendEvent(w, &press);
    }
};

TEST_F(Panels, LeftPressInAModulePanelFocusesTheView) {
    app::TModulePanel panel;
    panel.resize(100, 100);
    EXPECT_EQ(panel.frameShape(), QFrame::NoFrame);
    // Starting the controller may already have focused the view, so the checks count from here and
    // not from zero.
    const int focuses = view.Focuses;
    Press(panel.viewport(), Qt::RightButton);
    EXPECT_EQ(view.Focuses, focuses);
    Press(panel.viewport(), Qt::LeftButton);
    EXPECT_EQ(view.Focuses, focuses + 1);
}

TEST_F(Panels, CommandButtonsAreNumberedAndSendTheirCode) {
    QWidget owner;
    // Read before either button is made. The counter belongs to the process, so its start depends
    // on which tests ran earlier: if it stands at 7, the names end in 7 and 8.
    const int first = app::TCommandBtn::Counter();
    app::TCommandBtn plain(&owner);
    app::TCommandBtn button(&owner, 58, "Front view", "Front");
    EXPECT_EQ(plain.objectName(), QString("TCommandBtn%1").arg(first));
    EXPECT_EQ(button.objectName(), QString("TCommandBtn%1").arg(first + 1));
    EXPECT_EQ(button.Caption(), "Front");
    EXPECT_EQ(button.toolTip(), "Front view");
    EXPECT_EQ(plain.Caption(), "");
    EXPECT_TRUE(button.Flat());
    EXPECT_EQ(button.parentWidget(), &owner);

    room->Commands.clear();
    button.Click();
    EXPECT_EQ(room->Commands, (std::vector<int>{58}));
    processor->SwitchModule(design);
    button.Click();
    EXPECT_EQ(design->Commands, (std::vector<int>{58}));
}

// Counts its live instances, so the test can tell a reused list from a second one and see the
// destructor run.
class TCountingList : public ui::TPropertyList {
public:
    static int& Live() {
        static int live = 0;
        return live;
    }
    TCountingList() { ++Live(); }
    ~TCountingList() override { --Live(); }
    void AddObjectProperty(std::int32_t, foundation::TObject*, std::int32_t, std::int32_t) override {}
    void* ScratchAt(std::int32_t) override { return nullptr; }
    std::int32_t AppendScratch(const void*, std::size_t) override { return 0; }
};

TEST(PropertyPanel, MakesItsListOnceAndFreesIt) {
    auto panel = std::make_unique<app::TPropertyPanel>();
    EXPECT_EQ(panel->MakePropertyList(), nullptr) << "no factory, no list";
    panel->ListFactory = [] { return TBaseObject::New<TCountingList>(nullptr); };
    ui::TPropertyList* list = panel->MakePropertyList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(panel->MakePropertyList(), list);
    EXPECT_EQ(TCountingList::Live(), 1);
    panel->FreePropertyList();
    EXPECT_EQ(TCountingList::Live(), 0);
    // This list is left in place on purpose: the reset below must free it through the panel's
    // destructor.
    panel->MakePropertyList();
    panel.reset();
    EXPECT_EQ(TCountingList::Live(), 0) << "freed with the panel";
}

} // namespace
