// The property list: gathering, merging, filtering, ordering, groups, the panel build, edits sent
// back through the work module (with the re-send loop), and a property freed by its own edit.
#include "PropertyTestUtil.h"

#include "ui/TreeControl.h"

#include <QTest>

#include <algorithm>

using namespace proptest;

namespace {

// The top-level tables of the panel, in order.
std::vector<Ref<ITableLayout>> PanelTables(TLayoutPanel& panel) {
    std::vector<Ref<ITableLayout>> tables;
    auto root = panel.GetManager()->GetRoot();
    for (int i = 0; root && i < root->GetChildCount(); ++i)
        if (auto t = As<ITableLayout>(root->GetChild(i))) tables.push_back(t);
    return tables;
}

void Type(TEditControl* edit, const char* text) {
    edit->setText(QString::fromLatin1(text));
    QTest::keyClick(edit, Qt::Key_Return);
}

} // namespace

TEST_F(PropertyPanelTest, EqualValuesGiveOneValueDifferentValuesAnEmptyEditThatSetsBoth) {
    auto* a = Keep(TFakeNumber::Make(2500));
    auto* b = Keep(TFakeNumber::Make(2500));
    Offer(56, a);
    Offer(56, b);
    Build();
    ASSERT_EQ(list->Count, 1);
    auto* height = Prop<TDoubleProperty>(56);
    ASSERT_NE(height, nullptr);
    EXPECT_EQ(height->ValueState, vsOne);
    ASSERT_NE(height->Edit, nullptr);
    EXPECT_FALSE(height->Edit->text().isEmpty());
    EXPECT_EQ(height->Edit->GetValue(), 2500);

    b->Value = 1800;
    NewGathering();
    Offer(56, a);
    Offer(56, b);
    Build();
    ASSERT_EQ(list->Count, 1);
    EXPECT_EQ(height, Prop<TDoubleProperty>(56)); // the property and its edit live on
    EXPECT_EQ(height->ValueState, vsDiffer);
    EXPECT_TRUE(height->Edit->text().isEmpty());

    Type(height->Edit, "1500");
    EXPECT_EQ(a->Value, 1500);
    EXPECT_EQ(b->Value, 1500);
    ASSERT_FALSE(module.Edits.empty());
    EXPECT_EQ(module.Edits.back().Code, 56);
    EXPECT_EQ(module.Edits.back().Status, ekFinal);
    EXPECT_EQ(module.Edits.back().Number, 1500);
    EXPECT_EQ(height->Value, 1500);
}

TEST_F(PropertyPanelTest, OnlyIdsOfTheFilterAreGatheredResetAndRefreshed) {
    auto* a = Keep(TFakeNumber::Make(1));
    auto* b = Keep(TFakeNumber::Make(2));
    Offer(37, a);
    list->SetFilter({56});
    Offer(56, b);
    Offer(40, b);
    EXPECT_NE(list->FindProperty(37, 0), nullptr); // made before the filter
    EXPECT_NE(list->FindProperty(56, 0), nullptr);
    EXPECT_EQ(list->FindProperty(40, 0), nullptr);
    list->ResetStates();
    EXPECT_EQ(list->FindProperty(37, 0)->ValueState, vsOne); // outside the filter: not reset
    EXPECT_EQ(list->FindProperty(56, 0)->ValueState, vsNone);
}

TEST_F(PropertyPanelTest, AListWithoutFilterMakesAnEmptyOneThatLetsNothingThrough) {
    auto* a = Keep(TFakeNumber::Make(1));
    EXPECT_EQ(list->Filter, nullptr);
    EXPECT_TRUE(list->PassesFilter(56));
    EXPECT_EQ(list->GetFilter()->Count, 0);
    Offer(56, a);
    EXPECT_EQ(list->Count, 0);
    list->SetFilter({56, 37});
    Offer(56, a);
    EXPECT_EQ(list->Count, 1);
    // Nil sources and objects without a value source are skipped.
    list->AddObjectProperty(37, nullptr, 0, 0);
    TOwned<TBaseObject> plain(TBaseObject::New<TBaseObject>(nullptr));
    list->AddObjectProperty(37, plain.get(), 0, 0);
    EXPECT_EQ(list->Count, 1);
}

TEST_F(PropertyPanelTest, PropertiesAreOrderedByIdThenIndexWhateverTheAddingOrder) {
    const std::vector<std::pair<int, int>> offers = {{56, 1}, {37, 0}, {56, 0}, {40, 2}, {37, 3}, {40, 0}};
    for (auto [id, index] : offers)
        Offer(id, Keep(TFakeNumber::Make(id * 10 + index)), index);
    ASSERT_EQ(list->Count, 6);
    const std::vector<std::pair<int, int>> sorted = {{37, 0}, {37, 3}, {40, 0}, {40, 2}, {56, 0}, {56, 1}};
    for (int i = 0; i < list->Count; ++i) {
        EXPECT_EQ(list->Property(i)->Id, sorted[static_cast<size_t>(i)].first) << i;
        EXPECT_EQ(list->Property(i)->Index, sorted[static_cast<size_t>(i)].second) << i;
    }
    // The panel shows them in that order, top to bottom.
    Build();
    int lastY = -1;
    for (int i = 0; i < list->Count; ++i) {
        auto* p = static_cast<TDoubleProperty*>(list->Property(i));
        const int y = p->Edit->mapTo(panel, QPoint(0, 0)).y();
        EXPECT_GT(y, lastY) << i;
        lastY = y;
    }
}

TEST_F(PropertyPanelTest, APropertyTheLastGatheringDidNotOfferIsGoneAtTheNextBuild) {
    auto* a = Keep(TFakeNumber::Make(1));
    auto* b = Keep(TFakeNumber::Make(2));
    Offer(37, a);
    Offer(56, b);
    Build();
    QPointer<TEditControl> edit = Prop<TDoubleProperty>(37)->Edit;
    ASSERT_TRUE(edit);
    NewGathering();
    Offer(56, b);
    EXPECT_NE(list->FindProperty(37, 0), nullptr); // still there until the build
    Build();
    EXPECT_EQ(list->FindProperty(37, 0), nullptr);
    EXPECT_NE(list->FindProperty(56, 0), nullptr);
    ProcessDeferredDeletes();
    EXPECT_FALSE(edit);
    EXPECT_EQ(PanelTables(*panel).size(), 1u);
}

TEST_F(PropertyPanelTest, AGroupStandsAtItsFirstMemberAndHoldsAllMembersInOneTable) {
    list->Groups->AddCommandsGroup("Position", {33, 35}, 35);
    for (int id : {35, 34, 33})
        Offer(id, Keep(TFakeNumber::Make(id)));
    Build();
    auto* p33 = Prop<TDoubleProperty>(33);
    auto* p34 = Prop<TDoubleProperty>(34);
    auto* p35 = Prop<TDoubleProperty>(35);
    EXPECT_TRUE(p33->InGroup);
    EXPECT_TRUE(p35->InGroup);
    EXPECT_FALSE(p34->InGroup);
    EXPECT_EQ(p33->Container, p35->Container);
    // A grouped number shows its caption beside the edit; a property of its own in its caption row.
    EXPECT_NE(p33->Edit->CaptionLabel(), nullptr);
    EXPECT_EQ(p34->Edit->CaptionLabel(), nullptr);
    auto y = [&](TDoubleProperty* p) { return p->Edit->mapTo(panel, QPoint(0, 0)).y(); };
    EXPECT_LT(y(p33), y(p35));
    EXPECT_LT(y(p35), y(p34)); // the group stands where 33 stands, before 34
    EXPECT_EQ(PanelTables(*panel).size(), 2u);

    // A second build lays the group out again.
    NewGathering();
    for (int id : {35, 34, 33})
        Offer(id, Keep(TFakeNumber::Make(id)));
    Build();
    EXPECT_NE(p33->Container, nullptr);
    EXPECT_EQ(p33->Container, p35->Container);
    EXPECT_LT(y(p35), y(p34));
}

TEST_F(PropertyPanelTest, AnIndexedGroupIsAddedOnceWhateverHowManyObjectsOfferIt) {
    TOwned<TBaseList> dims(TBaseObject::New<TBaseList>(nullptr));
    for (int i = 0; i < 3; ++i)
        dims->Add(Keep(TFakeNumber::Make(100 + i)));
    for (int gathering = 0; gathering < 2; ++gathering) {
        NewGathering();
        list->AddPropertyOfObjects("Dimensions", 60, dims.get(), 61);
        list->AddPropertyOfObjects("Dimensions", 60, dims.get(), 61);
    }
    ASSERT_EQ(list->Groups->Count, 1);
    auto* group = dynamic_cast<TIndexedPropertyGroup*>(list->Groups->Group(0));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->OwnId, 60);
    EXPECT_EQ(group->GroupId, 60);
    EXPECT_TRUE(group->ContainsProperty(61));
    ASSERT_EQ(list->Count, 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(list->Property(i)->Index, i);
    Build();
    EXPECT_EQ(PanelTables(*panel).size(), 1u);
}

TEST_F(PropertyPanelTest, AnEditTheObjectsLimitDifferentlyIsSentAgainUntilOneValueIsAccepted) {
    auto* a = Keep(TFakeNumber::Make(5));
    auto* b = Keep(TFakeNumber::Make(5));
    a->High = 10;
    b->High = 20;
    Offer(56, a);
    Offer(56, b);
    Build();
    auto* p = Prop<TDoubleProperty>(56);
    module.Edits.clear();
    p->Edit->SetValueSilently(30);
    p->ApplyEdit(p->Edit, ekFinal);
    // 30 gives 10 and 20; 10 is then taken by both.
    ASSERT_EQ(module.Edits.size(), 2u);
    EXPECT_EQ(module.Edits[1].Number, 10);
    EXPECT_EQ(a->Value, 10);
    EXPECT_EQ(b->Value, 10);
    EXPECT_EQ(p->Value, 10);

    // Every result is offered in turn, each as the objects first answered it; none is taken by
    // both here, so the shown value stays the edited one.
    b->Low = 15;
    module.Edits.clear();
    p->Edit->SetValueSilently(30);
    p->ApplyEdit(p->Edit, ekFinal);
    ASSERT_EQ(module.Edits.size(), 3u);
    EXPECT_EQ(module.Edits[1].Number, 10);
    EXPECT_EQ(module.Edits[2].Number, 20);
    EXPECT_EQ(a->Value, 10);
    EXPECT_EQ(b->Value, 20);
    EXPECT_EQ(p->Value, 30);
}

TEST_F(PropertyPanelTest, CaptionRowsAre20PixelsUpTo120DpiAnd25AboveWhileGroupsStay20) {
    for (auto [dpi, own] : std::vector<std::pair<int, int>>{{96, 20}, {120, 20}, {144, 25}}) {
        SetScreenResolution(dpi);
        TOwned<TPropertyList> l(TBaseObject::New<TPropertyList>(nullptr));
        l->Groups->AddCommandsGroup("Group", {34}, 34);
        auto* a = Keep(TFakeNumber::Make(1));
        l->AddObjectProperty(33, a, 0, 0);
        l->AddObjectProperty(34, a, 0, 0);
        TLayoutPanel p;
        p.resize(300, 50);
        l->BuildPanel(p.GetManager());
        auto tables = PanelTables(p);
        ASSERT_EQ(tables.size(), 2u) << dpi;
        EXPECT_EQ(tables[0]->GetRows()->GetRows().Get(0)->GetDimension()->GetFixed(), own) << dpi;
        EXPECT_EQ(tables[1]->GetRows()->GetRows().Get(0)->GetDimension()->GetFixed(), 20) << dpi;
        // The editor rows follow the resolution too.
        EXPECT_EQ(ScaledRowHeight(), dpi > 120 ? 35 : (dpi > 96 ? 30 : 25));
        l.reset();
        ProcessDeferredDeletes();
    }
}

TEST_F(PropertyPanelTest, TakingTheGroupsDownSuspendsTheMainWindowsPainting) {
    QWidget mainWindow;
    std::vector<std::pair<int, bool>> messages;
    TPanelPaintingHook mainHook = MainWindowPaintingHook(&mainWindow);
    SetPanelPaintingHook([&](int wParam) {
        const int answer = mainHook(wParam);
        messages.emplace_back(wParam, mainWindow.updatesEnabled());
        return answer;
    });
    list->Groups->AddCommandsGroup("Group", {34}, 34);
    bool treeAlignWhileDropping = true;
    auto* a = Keep(TFakeNumber::Make(1));
    Offer(34, a);
    Build();
    messages.clear();
    SetPanelPaintingHook([&](int wParam) {
        const int answer = mainHook(wParam);
        messages.emplace_back(wParam, mainWindow.updatesEnabled());
        if (wParam == 1) treeAlignWhileDropping = TreeAlignEnabled;
        return answer;
    });
    NewGathering();
    Offer(34, a);
    Build();
    EXPECT_EQ(messages, (std::vector<std::pair<int, bool>>{{1, false}, {0, true}}));
    EXPECT_FALSE(treeAlignWhileDropping);
    EXPECT_TRUE(TreeAlignEnabled);
    SetPanelPaintingHook(nullptr);
    EXPECT_EQ(SendPanelPaintingMessage(1), 0);
}

TEST_F(PropertyPanelTest, RegisteredValuesStayWhereTheyWereWrittenAcrossGatherings) {
    auto* a = Keep(TFakeNumber::Make(7));
    for (int gathering = 0; gathering < 3; ++gathering) {
        NewGathering();
        a->Value = 7 + gathering;
        Offer(56, a);
    }
    ASSERT_EQ(a->Offsets.size(), 3u);
    EXPECT_EQ(a->Offsets[0], 0);
    for (size_t i = 0; i < a->Offsets.size(); ++i) {
        if (i > 0) {
            EXPECT_GT(a->Offsets[i], a->Offsets[i - 1]);
        }
        double v;
        std::memcpy(&v, list->ScratchAt(a->Offsets[i]), sizeof v);
        EXPECT_EQ(v, 7.0 + static_cast<double>(i));
    }
    EXPECT_EQ(list->ScratchAt(-1), nullptr);
    EXPECT_EQ(list->ScratchAt(static_cast<std::int32_t>(TPropertyList::ScratchReserve)), nullptr);
}

TEST_F(PropertyPanelTest, AnEditWithoutAModuleChangesNothing) {
    auto* a = Keep(TFakeNumber::Make(3));
    Offer(56, a);
    Build();
    SetPropertyCommandSink(nullptr);
    auto* p = Prop<TDoubleProperty>(56);
    Type(p->Edit, "9");
    EXPECT_EQ(a->Value, 3);
    SetPropertyCommandSink(&module);
}

// An edit whose command changes what the selection offers: the module gathers again and rebuilds
// the panel from inside the edit's own key event, which frees the edited property and its edit.
TEST_F(PropertyPanelTest, APropertyFreedByItsOwnEditHandsItsWidgetsToTheEventLoop) {
    auto* a = Keep(TFakeNumber::Make(1));
    auto* b = Keep(TFakeNumber::Make(2));
    Offer(37, a);
    Offer(56, b);
    Build();
    panel->show();
    QPointer<TEditControl> edit = Prop<TDoubleProperty>(37)->Edit;
    ASSERT_TRUE(edit);
    int rebuilds = 0;
    module.AfterCommand = [&] {
        ++rebuilds;
        list->ResetStates();
        list->AddObjectProperty(56, b, 0, 0); // 37 is no longer offered
        Build();
    };
    edit->setText("5"); // the change runs the command
    EXPECT_EQ(rebuilds, 1);
    EXPECT_EQ(a->Value, 5);
    EXPECT_EQ(list->FindProperty(37, 0), nullptr);
    ASSERT_TRUE(edit); // still alive: the event loop deletes it
    EXPECT_TRUE(edit->isHidden());
    EXPECT_EQ(edit->parentWidget(), nullptr);
    EXPECT_EQ(edit->OnStatusChange, nullptr);
    QTest::keyClick(edit, Qt::Key_Return); // a late event reaches no property
    module.AfterCommand = nullptr;
    ProcessDeferredDeletes();
    EXPECT_FALSE(edit);
    EXPECT_EQ(rebuilds, 1);
}

// A finished edit whose command lays the panel out anew from fresh properties while the focus is
// moving on (Tab, Shift+Tab): the edit the focus moves to is freed under the move. It leaves the
// screen and goes with the event loop, and the move ends without it.
TEST_F(PropertyPanelTest, AnEditTheFocusMovesToLivesThroughARebuildOfItsPanel) {
    auto* a = Keep(TFakeNumber::Make(1));
    auto* b = Keep(TFakeNumber::Make(2));
    panel->show();
    panel->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel));
    for (const bool backwards : {false, true}) {
        SCOPED_TRACE(backwards ? "Shift+Tab" : "Tab");
        list->Clear();
        Offer(37, a);
        Offer(56, b);
        Build();
        QPointer<TEditControl> first = Prop<TDoubleProperty>(37)->Edit;
        QPointer<TEditControl> second = Prop<TDoubleProperty>(56)->Edit;
        ASSERT_TRUE(first && second);
        TEditControl* typed = backwards ? second : first;
        typed->setFocus();
        ASSERT_TRUE(typed->hasFocus());
        typed->selectAll();
        QTest::keyClicks(typed, "7");
        int rebuilds = 0;
        module.AfterCommand = [&] {
            ++rebuilds;
            list->Clear();
            list->AddObjectProperty(37, a, 0, 0);
            list->AddObjectProperty(56, b, 0, 0);
            Build();
        };
        QTest::keyClick(typed, backwards ? Qt::Key_Backtab : Qt::Key_Tab,
                        backwards ? Qt::ShiftModifier : Qt::NoModifier);
        module.AfterCommand = nullptr;
        EXPECT_EQ(rebuilds, 1);
        EXPECT_EQ((backwards ? b : a)->Value, 7) << "the edit was applied";
        ProcessDeferredDeletes();
        EXPECT_FALSE(first);
        EXPECT_FALSE(second);
        ASSERT_NE(Prop<TDoubleProperty>(37), nullptr);
        EXPECT_TRUE(Prop<TDoubleProperty>(37)->Edit);
    }
}

// An edit that finished and stays in the panel finishes nothing again when the focus leaves it
// later: the objects get each finished value once, so a later focus loss makes no second step.
TEST_F(PropertyPanelTest, AFinishedEditIsNotSentAgainWhenTheFocusLeavesItLater) {
    auto* a = Keep(TFakeNumber::Make(1));
    auto* b = Keep(TFakeNumber::Make(2));
    Offer(37, a);
    Offer(56, b);
    Build();
    panel->show();
    panel->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel));
    TEditControl* first = Prop<TDoubleProperty>(37)->Edit;
    TEditControl* second = Prop<TDoubleProperty>(56)->Edit;
    auto finished = [&] {
        return std::count_if(module.Edits.begin(), module.Edits.end(),
                             [](const TRecordingModule::TEdit& e) { return e.Status == csFinished; });
    };
    first->setFocus();
    first->selectAll();
    QTest::keyClicks(first, "5");
    QTest::keyClick(first, Qt::Key_Return);
    EXPECT_EQ(a->Value, 5);
    EXPECT_EQ(finished(), 1);
    second->setFocus(); // the focus leaves the finished edit
    ASSERT_TRUE(second->hasFocus());
    EXPECT_EQ(finished(), 1) << "nothing new to finish";
    // Typed again and left: that is a new finish.
    first->setFocus();
    first->selectAll();
    QTest::keyClicks(first, "6");
    second->setFocus();
    EXPECT_EQ(a->Value, 6);
    EXPECT_EQ(finished(), 2);
}

TEST_F(PropertyPanelTest, RefreshGoesToEveryPropertyAndTheBuildFitsThePanel) {
    auto* a = Keep(TFakeNumber::Make(1));
    Offer(56, a);
    Build();
    EXPECT_GT(panel->height(), 20);
    a->Value = 4;
    NewGathering();
    Offer(56, a);
    list->RefreshProperties();
    EXPECT_EQ(Prop<TDoubleProperty>(56)->Edit->GetValue(), 4);
    foundation::TCommandParamsBase params;
    list->ExecuteCommand(cmRefresh, &params); // handled as any base object does
    EXPECT_FALSE(params.Handled);
}

// A panel rebuilt while its window is frozen (a module switch holds the main window's painting)
// paints again once the window thaws; a panel switched off by its owner stays off.
TEST_F(PropertyPanelTest, APanelBuiltWhileItsWindowIsFrozenPaintsAgainWhenItThaws) {
    QWidget window;
    panel->setParent(&window);
    auto* a = Keep(TFakeNumber::Make(2500));
    Offer(56, a);
    window.setUpdatesEnabled(false);
    ASSERT_FALSE(panel->updatesEnabled());
    Build();
    window.setUpdatesEnabled(true);
    EXPECT_TRUE(panel->updatesEnabled());
    ASSERT_NE(Prop<TDoubleProperty>(56), nullptr);
    EXPECT_TRUE(Prop<TDoubleProperty>(56)->Edit->updatesEnabled());

    panel->setUpdatesEnabled(false);
    NewGathering();
    Offer(56, a);
    Build();
    EXPECT_FALSE(panel->updatesEnabled());
    panel->setUpdatesEnabled(true);
    panel->setParent(nullptr);
}
