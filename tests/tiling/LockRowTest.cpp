// The room builder's side-panel pieces of the room model: the lock row of a lockable plan
// dimension and the shape chooser's item source.
#include "tiling/LockRow.h"
#include "foundation/ClassRegistry.h"
#include "foundation/Commands.h"
#include "foundation/UIText.h"
#include "tiling/BoxShape.h"
#include "tiling/PlanShapes.h"
#include "tiling/Registration.h"
#include "tiling/ShapeListAdapter.h"
#include "ui/LayoutPanel.h"
#include "ui/Layouts.h"
#include "ui/PainterCanvas.h"
#include "ui/PropertyList.h"

#include <QImage>
#include <QLabel>
#include <QPainter>

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

using namespace foundation;
using namespace tiling;

class THolder : public TBaseObject {};
// Made on the first call and kept for the rest of the process. The shapes are created with it, and
// the merge test also uses it as a source that has no lock interface.
THolder* Holder() {
    static THolder* holder = TBaseObject::CreateWithID<THolder>(nullptr, 901);
    return holder;
}

// The active module as the property panel sees it: hands each edit to the shape's parameter.
class TShapeSink : public ui::IPropertyCommandSink {
public:
    // Not owned. It must be set before an edit arrives, because ExecuteCommand drops the edit
    // while it is null.
    TBoxShape* Shape = nullptr;
    struct TEdit {
        bool Locked;
        std::uint8_t LockedState, Status;
    };
    std::vector<TEdit> Edits;
    // The command code is ignored; the type of the parameters decides. A lock edit is recorded
    // before the index is checked, so Edits also counts one whose index fits no parameter, while a
    // plain edit is applied without being recorded.
    void ExecuteCommand(std::uint8_t, TCommandParamsBase* params) override {
        auto* edit = dynamic_cast<TSetPropertyParams*>(params);
        if (!edit || !Shape) return;
        if (auto* lock = dynamic_cast<TSetDoubleLockedPropertyParams*>(edit))
            Edits.push_back({lock->Locked, lock->LockedState, lock->Status});
        // An index outside the parameters leaves the edit unhandled instead of reading past the
        // list.
        if (edit->Index >= 0 && edit->Index < Shape->Parameters->Count) {
            Shape->Parameter(edit->Index)->ApplyEdit(edit);
            edit->Handled = true;
        }
    }
};

class LockRow : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterTilingClasses();
        // SetUp runs before each test in the same process, so the box shapes are registered only
        // if an earlier test has not done it.
        if (!BaseClassRegistry().TryFind("TRectBoxShape")) RegisterBoxShapeClasses();
        RegisterLockRowProperty();
        // Tests change the process-wide language, so the index is kept here and put back in
        // TearDown.
        language_ = LanguageIndex();
    }
    void TearDown() override {
        // A sink set by a test is a local of its body and is already destroyed here, so the global
        // pointer must be cleared before anything else sends an edit.
        ui::SetPropertyCommandSink(nullptr);
        SetLanguageIndex(language_);
    }
    int language_ = 0;
};

TEST_F(LockRow, SkewDimensionsShowTheirLocksAndAClickSendsTheLock) {
    TOwned<TSkewBoxShape> skew(TBaseObject::New<TSkewBoxShape>(Holder()));
    auto locked = [&](int index) { return dynamic_cast<TBoxShapeLockedParameter*>(skew->Parameter(index)); };
    ASSERT_NE(locked(TSkewBoxShape::pCD), nullptr);
    // The lock has to be on before the list is built, since the row takes it over from the
    // parameter added to it.
    locked(TSkewBoxShape::pCD)->Locked = 1;

    TOwned<ui::TPropertyList> list(TBaseObject::New<ui::TPropertyList>(nullptr));
    for (int i = 0; i < skew->Parameters->Count; ++i)
        list->AddObjectProperty(cmBoxDimensions, skew->Parameter(i), i, 0);
    const int lockable[] = {TSkewBoxShape::pBC, TSkewBoxShape::pCD, TSkewBoxShape::pDE};
    std::set<QString> names; // each button named apart, as the usage log names windows
    for (int index : lockable) {
        SCOPED_TRACE(index);
        auto* row = dynamic_cast<TDoubleLockedProperty*>(list->FindProperty(cmBoxDimensions, index));
        ASSERT_NE(row, nullptr);
        // One collected source gives mode 1, where LockState holds that source's lock. The merge
        // test below reaches mode 2 with two sources that differ.
        EXPECT_EQ(row->LockMode, 1);
        EXPECT_EQ(row->LockState, index == TSkewBoxShape::pCD ? 1 : 0);
        row->CreateEditors();
        ASSERT_NE(row->LockButton, nullptr);
        EXPECT_TRUE(row->LockButton->objectName().startsWith("LockButton"))
            << row->LockButton->objectName().toStdString();
        // The second member is false when the name is already in the set, so a repeated name fails
        // here.
        EXPECT_TRUE(names.insert(row->LockButton->objectName()).second)
            << row->LockButton->objectName().toStdString();
        EXPECT_EQ(row->LockButton->Down(), index == TSkewBoxShape::pCD);
    }
    // The first two dimensions are plain numbers.
    EXPECT_EQ(dynamic_cast<TDoubleLockedProperty*>(list->FindProperty(cmBoxDimensions, 0)), nullptr);

    // A click on BC's button: one final edit that carries the lock.
    TShapeSink sink;
    sink.Shape = skew.get();
    ui::SetPropertyCommandSink(&sink);
    auto* bc = dynamic_cast<TDoubleLockedProperty*>(list->FindProperty(cmBoxDimensions, TSkewBoxShape::pBC));
    ASSERT_NE(bc, nullptr);
    // The handler is called directly, without a mouse event, so the button has to be put down
    // first: its state is what the edit is expected to carry.
    bc->LockButton->SetDown(true);
    bc->LockClicked(bc->LockButton);
    ASSERT_EQ(sink.Edits.size(), 1u);
    EXPECT_TRUE(sink.Edits[0].Locked);
    EXPECT_EQ(sink.Edits[0].LockedState, 1);
    EXPECT_EQ(sink.Edits[0].Status, ui::csFinished);
    // The sink has passed the edit on to BC's parameter. CD keeps the lock it was given at the
    // start and DE stays free, so one click changes one parameter.
    EXPECT_TRUE(locked(TSkewBoxShape::pBC)->GetLocked());
    EXPECT_TRUE(locked(TSkewBoxShape::pCD)->GetLocked());
    EXPECT_FALSE(locked(TSkewBoxShape::pDE)->GetLocked());
}

TEST_F(LockRow, InTheDimensionsGroupACaptionStandsApartFromItsBoxAndTheUnitShowsWholeBesideTheLock) {
    SetLanguageIndex(0); // "мм"
    TOwned<TSkewBoxShape> skew(TBaseObject::New<TSkewBoxShape>(Holder()));
    TOwned<ui::TPropertyList> list(TBaseObject::New<ui::TPropertyList>(nullptr));
    list->AddPropertyOfObjects("Размеры", cmBoxDimensions, skew->Parameters, cmBoxHeight);
    ui::TLayoutPanel panel;
    panel.resize(ui::ScaledPanelWidth(), 400);
    list->BuildPanel(panel.GetManager());
    panel.ResizeHandling();
    // The widgets may have different parents, so each rectangle is mapped into the panel's
    // coordinates before they are compared.
    auto rect = [&](QWidget* w) { return QRect(w->mapTo(&panel, QPoint(0, 0)), w->size()); };
    for (int index : {TSkewBoxShape::pBC, TSkewBoxShape::pCD, TSkewBoxShape::pDE}) {
        SCOPED_TRACE(index);
        auto* row = dynamic_cast<TDoubleLockedProperty*>(list->FindProperty(cmBoxDimensions, index));
        ASSERT_NE(row, nullptr);
        ASSERT_TRUE(row->InGroup);
        ASSERT_NE(row->Edit, nullptr);
        QLabel* caption = row->Edit->CaptionLabel();
        QLabel* units = row->Edit->UnitsLabel();
        ASSERT_NE(caption, nullptr);
        ASSERT_NE(units, nullptr);
        ASSERT_NE(row->LockButton, nullptr);
        const QRect box = rect(row->Edit), label = rect(caption), unit = rect(units),
                    lock = rect(row->LockButton);
        // QRect::right() is the last pixel inside, left + width - 1, hence the extra 1: with a
        // label ending at 79 and a box starting at 83 the gap is 83 - 79 - 1 = 3 pixels.
        EXPECT_GE(box.left() - label.right() - 1, 3) << "the caption's cell ends clear of the box";
        EXPECT_FALSE(units->text().isEmpty());
        EXPECT_GE(unit.width(), units->fontMetrics().horizontalAdvance(units->text()))
            << "the unit is not cut";
        EXPECT_LE(unit.right(), lock.left()) << "nor covered by the lock";
        EXPECT_GE(unit.left(), box.right());
    }
}

TEST_F(LockRow, DifferingLocksSendNoLockAndResetStartsOver) {
    TOwned<TSkewBoxShape> a(TBaseObject::New<TSkewBoxShape>(Holder()));
    TOwned<TSkewBoxShape> b(TBaseObject::New<TSkewBoxShape>(Holder()));
    dynamic_cast<TBoxShapeLockedParameter*>(b->Parameter(TSkewBoxShape::pDE))->Locked = 1;
    TOwned<ui::TPropertyList> list(TBaseObject::New<ui::TPropertyList>(nullptr));
    // Both parameters go in under one command and index, so they merge into a single row; a is
    // unlocked and b is locked, which leaves the row's lock undecided.
    list->AddObjectProperty(cmBoxDimensions, a->Parameter(TSkewBoxShape::pDE), TSkewBoxShape::pDE, 0);
    list->AddObjectProperty(cmBoxDimensions, b->Parameter(TSkewBoxShape::pDE), TSkewBoxShape::pDE, 0);
    auto* row = dynamic_cast<TDoubleLockedProperty*>(list->FindProperty(cmBoxDimensions, TSkewBoxShape::pDE));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->LockMode, 2);
    row->CreateEditors();
    EXPECT_FALSE(row->LockButton->Down());
    TSetDoubleLockedPropertyParams params;
    row->PrepareParams(nullptr, &params);
    EXPECT_EQ(params.LockedState, 2); // each dimension keeps its own lock
    // A source without the lock interface leaves the state; a reset starts the merge over.
    row->CollectValue(Holder());
    EXPECT_EQ(row->LockMode, 2);
    row->ResetState();
    EXPECT_EQ(row->LockMode, 0);
    row->CollectValue(b->Parameter(TSkewBoxShape::pDE));
    EXPECT_EQ(row->LockMode, 1);
    EXPECT_EQ(row->LockState, 1);
    // The button was up while the locks differed; ShowValue brings the newly collected state to
    // it.
    row->ShowValue();
    EXPECT_TRUE(row->LockButton->Down());
}

// ---------------------------------------------------------------------------------------------
// The shape chooser's source

TEST_F(LockRow, ShapeListAdapterWalksTheThreeShapesInOrder) {
    auto adapter = ShapeListAdapter();
    ASSERT_EQ(adapter, ShapeListAdapter()); // one process-wide source
    EXPECT_EQ(adapter->GetCount(), 3);
    const TBaseClass* order[] = {&ClassOf<TRectBoxShape>(), &ClassOf<TGBoxShape>(),
                                 &ClassOf<TSkewBoxShape>()};
    int seen = 0;
    for (bool ok = adapter->First(); ok; ok = adapter->Next())
        EXPECT_EQ(adapter->Current()->Class, order[seen++]);
    EXPECT_EQ(seen, 3);
    struct {
        int index;
        bool valid;
    } moves[] = {{-1, false}, {0, true}, {2, true}, {3, false}};
    // A move outside 0 to 2 fails and also leaves no current item, rather than keeping the one
    // before.
    for (const auto& m : moves) {
        EXPECT_EQ(adapter->MoveTo(m.index), m.valid) << m.index;
        EXPECT_EQ(adapter->Current() != nullptr, m.valid) << m.index;
    }
    EXPECT_TRUE(adapter->Last());
    EXPECT_EQ(adapter->Index(), 2);
    EXPECT_TRUE(adapter->Previous());
    // Null even for an index within the list: the shape is reached through Current, not through an
    // item object.
    EXPECT_EQ(adapter->GetItemAt(1), nullptr);
}

TEST_F(LockRow, ShapeListAdapterDrawsIconAndCaptionOfTheCurrentShape) {
    SetLanguageIndex(1);
    auto adapter = ShapeListAdapter();
    auto picture = ui::TTextLayout::Create(nullptr, nullptr);
    picture->GetWidth()->SetFixed(64);
    picture->GetHeight()->SetFixed(64);
    picture->Arrange();
    auto caption = ui::TTextLayout::Create(nullptr, nullptr);
    caption->GetWidth()->SetFixed(64);
    caption->GetHeight()->SetFixed(50);
    caption->Arrange();

    QImage image(100, 100, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    ui::TPainterCanvas canvas(painter);
    const char* captions[] = {"Rectangular room", "L-shaped room", "Room with skewed corner"};
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(adapter->MoveTo(i));
        EXPECT_TRUE(adapter->DrawItem(tagShapePicture, canvas, picture, 10, 10, 0));
        EXPECT_TRUE(adapter->DrawItem(tagShapeCaption, canvas, caption, 10, 80, 0));
        // DrawItem writes the caption into the layout it is given, so the text can be read back
        // from there.
        EXPECT_EQ(caption->GetText(), captions[i]);
        EXPECT_FALSE(adapter->DrawItem(3, canvas, caption, 10, 80, 0));
    }
    // Outside the list nothing is drawn.
    adapter->MoveTo(3);
    EXPECT_FALSE(adapter->DrawItem(tagShapePicture, canvas, picture, 0, 0, 0));
    EXPECT_FALSE(adapter->DrawItem(tagShapeCaption, canvas, caption, 0, 0, 0));
    painter.end();
    int dark = 0;
    // The picture was drawn at (10, 10) in 64 by 64 pixels, so it covers 10 to 73 both ways. All
    // three icons went into the same square on white, and the count is for them together.
    for (int y = 10; y < 74; ++y)
        for (int x = 10; x < 74; ++x)
            if (qGray(image.pixel(x, y)) < 160) ++dark;
    EXPECT_GT(dark, 20); // the icon's lines are there
}

} // namespace
