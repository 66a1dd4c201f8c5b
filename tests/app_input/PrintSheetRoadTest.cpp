// The print module on the real-input road: a sheet made as a user makes it (a snapshot of the view,
// a wall's scheme and the quantity table ticked in the element chooser), then
// - the program killed after one more room edit: the next start restores the sheet as it was drawn
//   and Redo brings the edit back;
// - the project saved and opened again through File > Open: the sheet is drawn as before saving.
// What the print view draws is compared by its pixels, within a small tolerance, against the
// picture taken before: a missing element or a ghost of one shows as a region that differs.
#define VALTIRO_REAL_INPUT_FIXTURE_ONLY
#include "RealInputTest.cpp"

namespace {

// Two pictures of the same part of the screen against each other: the sampled pixels (every second
// one) whose channels differ by more than the tolerance, and the box they fill.
struct TPictureDifference {
    int differing = 0, samples = 0;
    QRect box;
    double Share() const { return samples ? double(differing) / samples : 0; }
};
TPictureDifference Difference(const QImage& a, const QImage& b, const QRect& area, int tolerance) {
    TPictureDifference d;
    for (int y = area.top(); y <= area.bottom(); y += 2)
        for (int x = area.left(); x <= area.right(); x += 2, ++d.samples)
            if (!Near(a.pixel(x, y), QColor::fromRgb(b.pixel(x, y)), tolerance)) {
                ++d.differing;
                d.box |= QRect(x, y, 2, 2);
            }
    return d;
}

// The regions where a picture differs from another (the sheet's elements against the bare paper):
// 8-pixel blocks that differ, joined when they touch or stand one block apart; the boxes of the
// groups, largest first.
std::vector<QRect> DifferingRegions(const QImage& bare, const QImage& picture, const QRect& area) {
    constexpr int block = 8;
    const int columns = area.width() / block, rows = area.height() / block;
    if (columns <= 0 || rows <= 0) return {};
    std::vector<char> differs(std::size_t(columns) * rows, 0);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            const QRect cell(area.left() + c * block, area.top() + r * block, block, block);
            differs[std::size_t(r) * columns + c] = Difference(bare, picture, cell, 24).differing > 0;
        }
    std::vector<QRect> regions;
    std::vector<char> seen(differs.size(), 0);
    for (int start = 0; start < int(differs.size()); ++start) {
        if (!differs[std::size_t(start)] || seen[std::size_t(start)]) continue;
        QRect box;
        std::vector<int> stack{start};
        seen[std::size_t(start)] = 1;
        while (!stack.empty()) {
            const int at = stack.back();
            stack.pop_back();
            const int r = at / columns, c = at % columns;
            box |= QRect(area.left() + c * block, area.top() + r * block, block, block);
            for (int dr = -2; dr <= 2; ++dr)
                for (int dc = -2; dc <= 2; ++dc) {
                    const int nr = r + dr, nc = c + dc;
                    if (nr < 0 || nc < 0 || nr >= rows || nc >= columns) continue;
                    const std::size_t n = std::size_t(nr) * columns + nc;
                    if (differs[n] && !seen[n]) {
                        seen[n] = 1;
                        stack.push_back(int(n));
                    }
                }
        }
        regions.push_back(box);
    }
    std::sort(regions.begin(), regions.end(),
              [](const QRect& a, const QRect& b) { return a.width() * a.height() > b.width() * b.height(); });
    return regions;
}

std::string Describe(const QRect& r) {
    return std::to_string(r.width()) + "x" + std::to_string(r.height()) + " at " + std::to_string(r.x()) +
           "," + std::to_string(r.y());
}

class PrintSheetRoad : public RealInput {
protected:
    // The room is 2700 mm high at first, as a new room of the program's settings is.
    static constexpr const char* Settings =
        "[Common]\nLanguage=1\nRecoverEnabled=%d\n[Project]\nUpdateMode=0\n[TRectBoxShape]\nBoxHeight=2.7\n";
    void WriteSettings(bool recover) {
        char text[256];
        std::snprintf(text, sizeof text, Settings, recover ? 1 : 0);
        WriteWholeFile(program / "conf.ini", text);
    }

    // --- the print view

    // The paper in the print view: the box of its frame lines (the sheet strip under the view left
    // out). A frame line that falls between two pixel rows is drawn half dark in both, so anything
    // darker than the view's light grey counts.
    std::optional<QRect> Paper(const QImage& picture) {
        const QRect view = ViewRect(picture).adjusted(2, 2, -2, -140);
        QRect box;
        for (int y = view.top(); y <= view.bottom(); ++y)
            for (int x = view.left(); x <= view.right(); ++x)
                if (Brightness(picture.pixel(x, y)) < 160) box |= QRect(x, y, 1, 1);
        if (box.width() < 200 || box.height() < 150) return std::nullopt;
        return box;
    }
    // The print view with the pointer aside: its picture once two pictures in a row agree (the
    // view has settled). With fit, the whole sheet is fitted in first ("Fit page"); a fit that moves
    // the view's camera is a step of the undo journal, which drops a step waiting to be redone.
    QImage SettledSheet(bool fit = true) {
        PointerAside();
        const std::vector<QPoint> buttons = PrintPanelButtons(Screen());
        if (fit && buttons.size() >= 6) ClickAt(buttons[5]);
        PointerAside();
        QImage last = Screen();
        WaitFor(
            [&] {
                Pause(400);
                QImage now = Screen();
                const std::optional<QRect> paper = Paper(now);
                const bool same = paper && Difference(last, now, *paper, 0).differing == 0;
                last = now;
                return same;
            },
            30000);
        return last;
    }
    // The sheet against the picture taken before, in three parts, each empty when it is drawn as
    // it was within a small tolerance: the elements' regions each on its own, the rest of the paper
    // (a ghost of a picture shows there), and the logo in the paper's corner (a translucent picture
    // drawn twice shows darker).
    struct TSheetComparison {
        std::string elements, rest, logo;
        bool Same() const { return elements.empty() && rest.empty() && logo.empty(); }
    };
    // The logo: the bluish grey of the bare paper.
    std::optional<QRect> LogoBox() {
        const std::optional<QRect> paper = Paper(bare);
        if (!paper) return std::nullopt;
        QRect box;
        const QRect inside = paper->adjusted(3, 3, -3, -3);
        for (int y = inside.top(); y <= inside.bottom(); ++y)
            for (int x = inside.left(); x <= inside.right(); ++x) {
                const QRgb p = bare.pixel(x, y);
                if (qBlue(p) >= qRed(p) + 6 && Brightness(p) < 252) box |= QRect(x, y, 1, 1);
            }
        if (box.width() < 20 || box.height() < 10) return std::nullopt;
        return box;
    }
    TSheetComparison CompareSheets(const QImage& before, const QImage& now,
                                   const std::vector<QRect>& regions) {
        TSheetComparison c;
        const std::optional<QRect> paper = Paper(before), nowPaper = Paper(now);
        const std::optional<QRect> logo = LogoBox();
        if (!paper || !logo) {
            c.elements = c.rest = c.logo = "no paper or no logo in the picture taken before";
            return c;
        }
        if (!nowPaper || *nowPaper != *paper) {
            c.elements = c.rest = c.logo = "the paper stands at " +
                                           (nowPaper ? Describe(*nowPaper) : std::string("no place")) +
                                           ", before at " + Describe(*paper);
            return c;
        }
        for (const QRect& region : regions) {
            const TPictureDifference part = Difference(before, now, region, 20);
            if (part.Share() > 0.03)
                c.elements += "the element at " + Describe(region) + " differs in " +
                              std::to_string(part.differing) + " of " + std::to_string(part.samples) +
                              " pixels; ";
        }
        TPictureDifference rest;
        const QRect inside = paper->adjusted(3, 3, -3, -3);
        for (int y = inside.top(); y <= inside.bottom(); y += 2)
            for (int x = inside.left(); x <= inside.right(); x += 2) {
                const QPoint at(x, y);
                if (logo->adjusted(-2, -2, 2, 2).contains(at) ||
                    std::any_of(regions.begin(), regions.end(),
                                [&](const QRect& r) { return r.adjusted(-4, -4, 4, 4).contains(at); }))
                    continue;
                ++rest.samples;
                if (!Near(before.pixel(x, y), QColor::fromRgb(now.pixel(x, y)), 20)) {
                    ++rest.differing;
                    rest.box |= QRect(x, y, 2, 2);
                }
            }
        if (rest.Share() > 0.001)
            c.rest = std::to_string(rest.differing) + " of " + std::to_string(rest.samples) +
                     " pixels of the paper around the elements differ, in " + Describe(rest.box);
        const TPictureDifference mark = Difference(before, now, *logo, 8);
        if (mark.Share() > 0.02)
            c.logo = "the logo at " + Describe(*logo) + " differs in " + std::to_string(mark.differing) +
                     " of " + std::to_string(mark.samples) + " pixels";
        return c;
    }
    // The pictures kept for a look when a comparison failed.
    void KeepPicture(const QImage& picture, const std::string& name) {
        fs::create_directories(VALTIRO_INPUT_FAILURES);
        picture.save(QString::fromStdString((fs::path(VALTIRO_INPUT_FAILURES) / (name + ".png")).string()));
    }

    // --- the element chooser

    // The check boxes in the print panel: a square frame of the theme's grey around a white inside;
    // top first, then left first.
    std::vector<QRect> CheckBoxes(const QImage& picture) {
        const QRect panel = LeftPanel(picture);
        const QColor frame(185, 185, 185);
        std::vector<QRect> boxes;
        for (int y = panel.top(); y + 13 <= panel.bottom(); ++y)
            for (int x = panel.left(); x + 13 <= panel.right(); ++x) {
                auto edge = [&](int dx, int dy) { return Near(picture.pixel(x + dx, y + dy), frame, 3); };
                bool square = true;
                for (int i = 1; i <= 12 && square; ++i)
                    square = edge(i, 0) && edge(i, 13) && edge(0, i) && edge(13, i);
                if (!square || !White(picture.pixel(x + 3, y + 3))) continue;
                const QRect box(x, y, 14, 14);
                if (std::none_of(boxes.begin(), boxes.end(),
                                 [&](const QRect& b) { return b.intersects(box); }))
                    boxes.push_back(box);
            }
        std::sort(boxes.begin(), boxes.end(), [](const QRect& a, const QRect& b) {
            return a.top() / 4 != b.top() / 4 ? a.top() < b.top() : a.left() < b.left();
        });
        return boxes;
    }
    static bool Ticked(const QImage& picture, const QRect& box) {
        int ink = 0;
        for (int y = box.top() + 2; y <= box.bottom() - 2; ++y)
            for (int x = box.left() + 2; x <= box.right() - 2; ++x)
                ink += Brightness(picture.pixel(x, y)) < 100 ? 1 : 0;
        return ink >= 6;
    }
    // The preview square above an element's check box (a category's box has the panel above it).
    static QRect PreviewAbove(const QRect& box) { return QRect(box.left() + 2, box.top() - 66, 58, 62); }
    bool IsElement(const QImage& picture, const QRect& box) {
        const QRect above = PreviewAbove(box);
        if (above.top() < tabBand.bottom()) return false;
        const QColor panel(235, 236, 236);
        int other = 0;
        for (int y = above.top(); y <= above.bottom(); y += 2)
            for (int x = above.left(); x <= above.right(); x += 2)
                other += Near(picture.pixel(x, y), panel, 3) ? 0 : 1;
        return other * 2 > (above.width() / 2) * (above.height() / 2);
    }
    // The element entries' check boxes, in the chooser's order.
    std::vector<QRect> ElementBoxes() {
        PointerAside();
        const QImage picture = Screen();
        std::vector<QRect> elements;
        for (const QRect& box : CheckBoxes(picture))
            if (IsElement(picture, box)) elements.push_back(box);
        return elements;
    }

    // "Plan" opened by a click on its expander sign, left of its check box (the first of the chooser).
    std::string OpenThePlan() {
        PointerAside();
        const QImage before = Screen();
        const std::vector<QRect> boxes = CheckBoxes(before);
        if (boxes.empty()) return "the chooser shows no check box";
        if (ElementBoxes().size() > 2) return {}; // open already
        ClickAt(QPoint(boxes.front().left() - 12, boxes.front().center().y()));
        if (!WaitFor([&] { return ElementBoxes().size() > 2; }, 10000))
            return "a click on the plan's expander showed " + std::to_string(ElementBoxes().size()) +
                   " elements";
        return {};
    }
    // A click on an element's check box: it shows ticked and the sheet changes.
    std::string Tick(const QRect& box, const std::string& what) {
        PointerAside();
        const QImage before = Screen();
        const std::optional<QRect> paper = Paper(before);
        if (!paper) return "no paper in the print view";
        if (Ticked(before, box)) return what + " is ticked already";
        ClickAt(box.center());
        PointerAside();
        if (!WaitFor([&] { return Ticked(Screen(), box); }, 10000))
            return "a click on the check box of " + what + " did not tick it";
        if (!WaitFor([&] { return Difference(before, Screen(), *paper, 24).Share() > 0.002; }, 20000))
            return "ticked, " + what + " did not come onto the sheet";
        return {};
    }
    // The elements' previews: the wall that holds the laid tile shows the tile's colour.
    int TileColourAbove(const QRect& box) {
        const QImage picture = Screen();
        const QRect above = PreviewAbove(box);
        int reddish = 0;
        for (int y = above.top(); y <= above.bottom(); ++y)
            for (int x = above.left(); x <= above.right(); ++x) {
                const QRgb p = picture.pixel(x, y);
                reddish += qRed(p) > qGreen(p) + 30 && qRed(p) > qBlue(p) + 30 ? 1 : 0;
            }
        return reddish;
    }

    // The sheet: a snapshot of the view ("New snapshot"), the scheme of the wall that holds the
    // laid tile and the quantity table, each a step of its own. The bare paper is noted first.
    QImage bare;
    void MakeTheSheet() {
        Step("switch-to-print", [&] {
            if (std::string error = SwitchTo(modPrint); !error.empty()) return error;
            bare = SettledSheet();
            return Paper(bare) ? std::string() : std::string("the print view shows no paper");
        });
        Step("sheet-new-snapshot",
             [&] {
                 const std::vector<QPoint> buttons = PrintPanelButtons(Screen());
                 if (buttons.size() < 6)
                     return "the print panel shows " + std::to_string(buttons.size()) + " buttons";
                 const std::optional<QRect> paper = Paper(bare);
                 ClickAt(buttons[3]);
                 PointerAside();
                 if (!WaitFor([&] { return Difference(bare, Screen(), *paper, 24).Share() > 0.05; }, 30000))
                     return std::string("no snapshot on the sheet");
                 return std::string();
             },
             TKind::Runs, {"switch-to-print"});
        Step("sheet-open-the-plan", [&] { return OpenThePlan(); }, TKind::Runs, {"switch-to-print"});
        Step("sheet-tick-the-tiled-walls-scheme",
             [&] {
                 const std::vector<QRect> elements = ElementBoxes();
                 // The plan's walls and floor, then the table and the snapshot.
                 if (elements.size() < 4)
                     return "the chooser shows " + std::to_string(elements.size()) + " elements";
                 for (std::size_t i = 0; i + 2 < elements.size(); ++i)
                     if (TileColourAbove(elements[i]) > 40) return Tick(elements[i], "the tiled wall");
                 return std::string("no wall's preview shows the laid tile");
             },
             TKind::Runs, {"sheet-open-the-plan"});
        Step("sheet-tick-the-table",
             [&] {
                 const std::vector<QRect> elements = ElementBoxes();
                 if (elements.size() < 4)
                     return "the chooser shows " + std::to_string(elements.size()) + " elements";
                 return Tick(elements[elements.size() - 2], "the quantity table");
             },
             TKind::Runs, {"sheet-open-the-plan"});
    }
    // The sheet as made: its picture and its elements' regions (the snapshot, the scheme, the
    // table's pieces), at least three apart from the paper's own.
    std::string NoteTheSheet(QImage& picture, std::vector<QRect>& regions) {
        picture = SettledSheet();
        const std::optional<QRect> paper = Paper(picture);
        if (!paper || Paper(bare) != paper) return "the paper moved since it was bare";
        regions.clear();
        for (const QRect& region : DifferingRegions(bare, picture, paper->adjusted(4, 4, -4, -4)))
            if (region.width() >= 24 && region.height() >= 16) regions.push_back(region);
        std::string list;
        for (const QRect& region : regions)
            list += " " + Describe(region);
        std::printf("[ note ] the sheet's regions:%s\n", list.c_str());
        if (regions.size() < 3)
            return "the sheet shows " + std::to_string(regions.size()) +
                   " regions apart from the bare paper, not a snapshot, a scheme and a table:" + list;
        return {};
    }
    // The sheet drawn as before, waited for (the view may still be laying it out); the pictures are
    // kept when it is not.
    TSheetComparison WaitForTheSheet(const QImage& before, const std::vector<QRect>& regions,
                                     const std::string& name, bool fit = true) {
        TSheetComparison c;
        c.elements = c.rest = c.logo = "not compared";
        QImage now;
        WaitFor(
            [&] {
                now = SettledSheet(fit);
                c = CompareSheets(before, now, regions);
                return c.Same();
            },
            30000);
        if (!c.Same()) {
            KeepPicture(before, name + "-before");
            KeepPicture(now, name + "-now");
        }
        return c;
    }
    // The three parts of the comparison, each a step of its own.
    void SheetSteps(const std::string& prefix, const TSheetComparison& c,
                    const std::vector<std::string>& needs) {
        Step(
            prefix + "-elements-as-before", [&] { return c.elements; }, TKind::Runs, needs);
        Step(
            prefix + "-nothing-more", [&] { return c.rest; }, TKind::Runs, needs);
        Step(
            prefix + "-logo-drawn-once", [&] { return c.logo; }, TKind::Runs, needs);
    }

    // The program started, a tile dropped on a wall, and the sheet made and noted; false (reported)
    // when the program did not start. Before the tile: the steps given.
    QImage sheet;
    std::vector<QRect> regions;
    bool StartAndMakeTheSheet(bool recover, const std::function<void()>& first = {}) {
        WriteSettings(recover);
        Step(
            "start", [&] { return Start(); }, TKind::Starts);
        if (!Running()) {
            Report();
            return false;
        }
        if (first) first();
        Step("switch-to-tiling", [&] { return SwitchTo(modTiling); });
        Step("wall-drop", [&] { return DropOnWall(); });
        MakeTheSheet();
        Step("sheet-holds-three-elements", [&] { return NoteTheSheet(sheet, regions); }, TKind::Runs,
             {"sheet-tick-the-table"});
        return true;
    }
    // The print module shown and its sheet compared with the one noted, in the steps of SheetSteps
    // under the prefix. With fit, "Fit page" first.
    TSheetComparison shown;
    void CompareTheSheetShown(const std::string& prefix, const std::string& after, bool fit) {
        Step(prefix + "-shown",
             [&] {
                 if (!Passed("sheet-holds-three-elements")) return std::string("no sheet was noted before");
                 if (std::string error = SwitchTo(modPrint); !error.empty()) return error;
                 shown = WaitForTheSheet(sheet, regions, prefix, fit);
                 return std::string();
             },
             TKind::Runs, {after});
        SheetSteps(prefix, shown, {prefix + "-shown"});
    }

    // The room builder's plan: its outline letters and dimension lines are drawn in blue.
    std::string PlanShown() {
        if (std::string error = SwitchTo(modFloorPlan); !error.empty()) return error;
        PointerAside();
        const QImage picture = Screen();
        const QRect view = ViewRect(picture);
        int blue = 0;
        for (int y = view.top(); y <= view.bottom(); ++y)
            for (int x = view.left(); x <= view.right(); ++x) {
                const QRgb p = picture.pixel(x, y);
                blue += qBlue(p) > 150 && qRed(p) < 90 && qGreen(p) < 90 ? 1 : 0;
            }
        if (blue < 200)
            return "the plan shows " + std::to_string(blue) + " pixels of its blue lines and letters";
        return {};
    }

    // The room's height as a save shows it (m); an error when the file does not read.
    std::string SavedHeight(const fs::path& file, double& height) {
        if (std::string error = Save(file); !error.empty()) return error;
        const TSaved saved = ReadSaved(file);
        if (!saved.error.empty()) return saved.error;
        auto* box = dynamic_cast<tiling::TSimpleBox*>(saved.room);
        height = box && box->Height ? box->Height->GetValue() : 0;
        return {};
    }
    std::string HeightIs(const fs::path& file, double expected) {
        double height = 0;
        if (std::string error = SavedHeight(file, height); !error.empty()) return error;
        if (std::abs(height - expected) > 1e-6)
            return "the saved room is " + std::to_string(height) + " m high, not " + std::to_string(expected);
        return {};
    }
};

// A sheet with a snapshot, a wall's scheme and the quantity table, then one more edit (the room
// 2700 -> 2500 high), and the program killed (SIGKILL): the next start asks to restore, the default
// answer (Yes) brings the sheet back as it was drawn. The last step of the journal stays to redo:
// the restored room is 2700 high, a save writes it so, and Redo after the save brings the 2500.
TEST_F(PrintSheetRoad, APrintSheetAndTheLastEditComeBackAfterTheProgramWasKilled) {
    if (!StartAndMakeTheSheet(true,
                              [&] { Step("room-builder-shows-its-plan", [&] { return PlanShown(); }); }))
        return;
    Step("room-builder-shows-its-plan-after-print", [&] { return PlanShown(); });
    Step("room-builder-height-2500", [&] {
        if (std::string error = SwitchTo(modFloorPlan); !error.empty()) return error;
        const std::vector<QRect> boxes = DimensionBoxes();
        if (boxes.size() < 3)
            return "the room builder shows " + std::to_string(boxes.size()) + " dimension boxes";
        ClickAt(boxes[2].center());
        Pause(200);
        Key("ctrl+a");
        Type("2500");
        Key("Tab");
        Pause(1500);
        return HeightIs(projects / "edited.qdp", 2.5);
    });
    Step(
        "killed",
        [&] {
            ::kill(static_cast<pid_t>(process->processId()), SIGKILL);
            process->waitForFinished(20000);
            return process->exitStatus() == QProcess::CrashExit ? std::string()
                                                                : "the program was not killed";
        },
        TKind::Ends);
    Step("restart-restores",
         [&] {
             if (std::string error = Start(); !error.empty()) return error;
             // The recovery question came and was answered with its default, Yes.
             if (!results.empty() && results.back().step == "start-again-asks-nothing") {
                 const bool asked = !results.back().error.empty();
                 results.pop_back();
                 if (!asked) return std::string("no recovery question at the start after the kill");
             }
             return std::string();
         },
         TKind::Starts, {"killed"});
    // The restored room is 2700 mm high (the last step waits to be redone): the sheet is drawn as
    // it was before the edit, its wall's scheme with the 2700. It is compared as the program shows
    // it: "Fit page" would be a step of its own in place of the one to redo.
    CompareTheSheetShown("restored-sheet", "restart-restores", false);
    // Saving is no edit: the restored project is saved as it is shown, and the step waits on.
    Step("restored-project-saved-2700", [&] { return HeightIs(projects / "restored.qdp", 2.7); }, TKind::Runs,
         {"restart-restores"});
    Step("redo-brings-the-last-edit",
         [&] {
             const std::vector<QPoint> buttons = ToolbarButtons();
             if (buttons.size() < 6)
                 return "the toolbar shows " + std::to_string(buttons.size()) + " buttons";
             ClickAt(buttons[5]);
             Pause(1500);
             return HeightIs(projects / "recovered.qdp", 2.5);
         },
         TKind::Runs, {"restart-restores"});
    // The redone edit changes the wall's scheme, and nothing else goes from the sheet.
    Step("sheet-after-redo-keeps-its-elements",
         [&] {
             if (std::string error = SwitchTo(modPrint); !error.empty()) return error;
             const QImage now = SettledSheet();
             const std::optional<QRect> paper = Paper(now);
             if (!paper || paper != Paper(bare)) return std::string("the paper moved");
             std::string error;
             for (const QRect& region : regions)
                 if (Difference(bare, now, region, 24).Share() < 0.02)
                     error += "the element at " + Describe(region) + " is bare paper after Redo; ";
             if (!error.empty()) KeepPicture(now, "sheet-after-redo");
             return error;
         },
         TKind::Runs, {"redo-brings-the-last-edit", "sheet-holds-three-elements"});
    Step(
        "quit", [&] { return Quit(); }, TKind::Ends);
    Report();
}

// The sheet saved with the project and the project opened again through File > Open: the print
// view draws the sheet as before saving, every element where it was and nothing more.
TEST_F(PrintSheetRoad, ASavedSheetOpenedAgainIsDrawnAsBeforeSaving) {
    if (!StartAndMakeTheSheet(false)) return;
    const fs::path file = projects / "sheet.qdp";
    Step("save", [&] { return Save(file); });
    Step("open-the-saved-file",
         [&] {
             FileMenu(2);
             return AnswerFileDialog("Open project", file);
         },
         TKind::Runs, {"save"});
    CompareTheSheetShown("opened-sheet", "open-the-saved-file", true);
    Step(
        "quit", [&] { return Quit(); }, TKind::Ends);
    Report();
}

} // namespace
