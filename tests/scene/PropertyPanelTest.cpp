// The property panel over real value objects: the selection's heights gathered with
// cmGetProperties, shown in one edit, edited once, and set on every selected object.
#include "SceneTestSupport.h"

#include "foundation/Commands.h"
#include "scene/SceneObject.h"
#include "scene/ValueObjects.h"
#include "ui/LayoutPanel.h"
#include "ui/PropertyEditors.h"
#include "ui/PropertyList.h"

#include <QApplication>
#include <QKeyEvent>

#include <gtest/gtest.h>

#include <vector>

using namespace foundation;

namespace {

// A selected object with a height: it offers the height under cmBoxHeight and applies its edits.
class THeightOwner : public TBaseObject {
public:
    // Null until Create has run, and null again once Destroy has freed it, so commands may reach
    // this object only between the two.
    scene::TDoubleObject* Height = nullptr;
    bool Selected = true;

    void Create(TObject* owner) override {
        TBaseObject::Create(owner);
        Height = scene::TDoubleObject::CreateNamed(this, "Height", "Height of the object", 0.0, {}, {});
    }
    void Destroy() override {
        FreeAndNil(Height);
        TBaseObject::Destroy();
    }
    // While Selected is false the object ignores both codes, so it neither adds its value to the
    // list nor takes an edit.
    void ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) override {
        if (!Selected) return;
        if (code == cmGetProperties) {
            if (auto* p = dynamic_cast<TGetPropertiesParams*>(params); p && p->PropertyList)
                p->PropertyList->AddObjectProperty(cmBoxHeight, Height, 0, 0);
        } else if (code == cmBoxHeight) {
            // Runs for unfinished edits as well; the params carry what was typed, and their
            // Handled flag is what the module looks at afterwards.
            if (auto* p = dynamic_cast<TSetPropertyParams*>(params)) Height->ApplyEdit(p);
        }
    }
};

// The work module: passes every edit to the objects and, for a finished one, gathers again and
// refreshes the shown values.
class THeightModule : public ui::IPropertyCommandSink {
public:
    // Not owned, and used unchecked by Gather, so it has to be set before the first Gather or
    // edit.
    ui::TPropertyList* List = nullptr;
    std::vector<THeightOwner*> Objects;
    int Commands = 0, Regathered = 0;

    // The sink is a single global pointer. The destructor sets it to null instead of restoring an
    // earlier one, so two modules must not be alive at once.
    THeightModule() { ui::SetPropertyCommandSink(this); }
    ~THeightModule() { ui::SetPropertyCommandSink(nullptr); }

    // The states are reset before the objects offer their values again. The row can then go from
    // vsDiffer to vsOne once an edit has made the heights equal.
    void Gather() {
        List->ResetStates();
        TGetPropertiesParams params;
        params.PropertyList = List;
        for (THeightOwner* o : Objects)
            o->ExecuteCommand(cmGetProperties, &params);
    }
    // All objects share the same params, so Handled is read only after the loop, when each of them
    // has had its turn. Gathering comes before RefreshProperties, which would otherwise show the
    // values from before the edit.
    void ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) override {
        ++Commands;
        for (THeightOwner* o : Objects)
            o->ExecuteCommand(code, params);
        if (params->Handled) {
            ++Regathered;
            Gather();
            List->RefreshProperties();
        }
    }
};

} // namespace

TEST(PropertyPanelOfValueObjects, TheHeightsOfTwoSelectedObjectsAreEditedOnceAndBothSet) {
    TOwned<ui::TPropertyList> list(TBaseObject::New<ui::TPropertyList>(nullptr));
    list->SetFilter({cmBoxHeight});
    TOwned<THeightOwner> a(TBaseObject::New<THeightOwner>(nullptr));
    TOwned<THeightOwner> b(TBaseObject::New<THeightOwner>(nullptr));
    TOwned<THeightOwner> unselected(TBaseObject::New<THeightOwner>(nullptr));
    a->Height->SetValue(2500);
    b->Height->SetValue(2700);
    unselected->Height->SetValue(1000);
    unselected->Selected = false;

    THeightModule module;
    module.List = list.get();
    // The unselected object is listed too, so its own flag is what keeps it out, not its absence
    // here.
    module.Objects = {a.get(), b.get(), unselected.get()};
    auto panel = std::make_unique<ui::TLayoutPanel>();
    panel->resize(300, 100);
    module.Gather();
    list->BuildPanel(panel->GetManager());

    // Both selected objects offered cmBoxHeight with index 0, and the two offers share one row.
    ASSERT_EQ(list->Count, 1);
    auto* height = dynamic_cast<ui::TDoubleProperty*>(list->FindProperty(cmBoxHeight, 0));
    ASSERT_NE(height, nullptr);
    EXPECT_EQ(height->Caption, "Height");
    // 2500 and 2700 disagree, so there is no common number to show and the edit stays empty.
    EXPECT_EQ(height->ValueState, ui::vsDiffer);
    ASSERT_NE(height->Edit, nullptr);
    EXPECT_TRUE(height->Edit->text().isEmpty());
    EXPECT_EQ(height->Edit->objectName(), QString("D_%1_0").arg(cmBoxHeight));

    // One edit: typed, then finished with Enter.
    height->Edit->setText("2400");
    // sendEvent delivers the key before it returns, so the results can be checked right away
    // without an event loop.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(height->Edit, &enter);
    // The typed number is in the row's display unit; Scale turns it into the unit the objects
    // store.
    const double expected = 2400 * height->Scale;
    EXPECT_EQ(a->Height->GetValue(), expected);
    EXPECT_EQ(b->Height->GetValue(), expected);
    EXPECT_EQ(unselected->Height->GetValue(), 1000);
    EXPECT_EQ(module.Regathered, 1); // only the finished edit was handled
    EXPECT_EQ(height->ValueState, ui::vsOne);
    EXPECT_EQ(height->Edit->GetValue(), expected);

    // The sources registered their values where the list keeps them.
    EXPECT_GE(a->Height->RegisteredIndex, 0);
    // Starts at 0, which differs from the expected height, so the last check passes only if the
    // read really wrote a value.
    double registered = 0;
    TSetPropertyParams reader;
    reader.PropertyList = list.get();
    ASSERT_TRUE(
        scene::ReadRegisteredValue(&reader, a->Height->RegisteredIndex, &registered, sizeof registered));
    EXPECT_EQ(registered, expected);

    // The list goes first, then the panel; height is dangling from here on. No event loop runs in
    // the test, so objects waiting for deleteLater are deleted by flushing the DeferredDelete
    // events by hand.
    list.reset();
    panel.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The positions the scene objects offer through the seam of cmGetProperties: one position row for
// the whole selection, and one typed component moves both objects.
TEST(PropertyPanelOfValueObjects, ThePositionsOfTheSelectedSceneObjectsShareOneEditorRow) {
    scenetest::RegisterTestClasses();
    scenetest::TTestModule selection;
    TOwned<scenetest::TBoxObject> root(TBaseObject::CreateWithID<scenetest::TBoxObject>(nullptr, 5000));
    root->HasBox = false;
    auto* a = scenetest::AddChildNamed(root.get(), "a");
    auto* b = scenetest::AddChildNamed(root.get(), "b");
    a->SetSelected(true);
    b->SetSelected(true);
    a->Position->SetPoint({1, 2, 3});
    // Only y agrees, 2 in both; x is 1 against 4 and z is 3 against 6, which is enough to make the
    // whole row vsDiffer.
    b->Position->SetPoint({4, 2, 6});

    struct TSceneModule : ui::IPropertyCommandSink {
        TBaseObject* Root = nullptr;
        TSceneModule() { ui::SetPropertyCommandSink(this); }
        ~TSceneModule() { ui::SetPropertyCommandSink(nullptr); }
        void ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) override {
            // Edits enter at the root alone and rely on it to hand them down to a and b. Root is
            // not checked, so it must be set before the first edit.
            Root->ExecuteCommand(code, params);
        }
    } module;
    module.Root = root.get();

    TOwned<ui::TPropertyList> list(TBaseObject::New<ui::TPropertyList>(nullptr));
    list->SetFilter({scene::cmSetPosition});
    TGetPropertiesParams gather;
    gather.PropertyList = list.get();
    list->ResetStates();
    root->ExecuteCommand(cmGetProperties, &gather);
    auto panel = std::make_unique<ui::TLayoutPanel>();
    panel->resize(300, 100);
    list->BuildPanel(panel->GetManager());

    ASSERT_EQ(list->Count, 1);
    auto* position = dynamic_cast<ui::TObjectPropertyPos3*>(list->FindProperty(scene::cmSetPosition, 0));
    ASSERT_NE(position, nullptr);
    EXPECT_EQ(position->ValueState, ui::vsDiffer);
    EXPECT_EQ(position->Captions[0], "X:");
    // Index 1 is the y component. No Enter follows: the change of text alone has to reach both
    // objects, each ending at 7 times the y scale.
    position->Edits[1]->setText("7");
    const double y = 7 * position->Scales[1];
    EXPECT_EQ(a->Position->GetValue().y, y);
    EXPECT_EQ(b->Position->GetValue().y, y);

    list.reset();
    panel.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
