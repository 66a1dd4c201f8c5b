// The tiling module's keys on the real-input road: a tile dragged from the catalogue onto a wall with
// Shift held through the drag fills the wall (the keys held at the drop decide it, though the drag's
// loop takes the key events); one row dropped, the wall clicked, "Add row" pressed with Shift held,
// and one Ctrl+Z takes back the fill alone. What the wall holds is read from the saved project.
#define VALTIRO_REAL_INPUT_FIXTURE_ONLY
#include "RealInputTest.cpp"

namespace {

class DesignRoad : public RealInput {
protected:
    // The tile's cell of the right panel: the tile set's when it holds the tile, else the catalogue's.
    std::optional<QRect> TileCell(const QImage& picture) {
        for (const QRect& group : GroupsOf(picture, RightPanel(picture), clay, 6, 2))
            if (group.width() >= 10 && group.height() >= 10) return group;
        return std::nullopt;
    }
    // The rows on the walls of the saved project, the wall with the most first.
    std::string WallRows(const fs::path& file, std::vector<int>& rows) {
        if (std::string error = Save(file); !error.empty()) return error;
        const TSaved saved = ReadSaved(file);
        if (!saved.error.empty()) return saved.error;
        for (auto* wall : saved.walls)
            rows.push_back(RowsOn(wall));
        std::sort(rows.rbegin(), rows.rend());
        return {};
    }
    // "Add row": the first button under the tiling panel's first group header (the first band of
    // the header's grey across the left panel).
    std::optional<QPoint> AddRowButton() {
        PointerAside();
        const QImage picture = Screen();
        const QRect panel = LeftPanel(picture);
        const QColor header(217, 218, 218);
        int top = -1;
        for (int y = panel.top(); y <= panel.bottom(); ++y) {
            int grey = 0, all = 0;
            for (int x = panel.left() + 4; x <= panel.right() - 4; ++x, ++all)
                grey += Near(picture.pixel(x, y), header, 2) ? 1 : 0;
            const bool band = all > 0 && grey * 10 >= all * 6;
            if (band && top < 0) top = y;
            if (!band && top >= 0) {
                if (y - top >= 15) return QPoint(panel.left() + panel.width() / 4, y + 12);
                top = -1;
            }
        }
        return std::nullopt;
    }
    static std::string Rows(const std::vector<int>& rows) {
        std::string text;
        for (int r : rows)
            text += (text.empty() ? "" : ", ") + std::to_string(r);
        return text;
    }
};

// The first drop since the tiling module came: later drops follow the choices of the drag options
// panel, which the first one opens.
TEST_F(DesignRoad, AShiftDropFillsTheWall) {
    Step(
        "start", [&] { return Start(); }, TKind::Starts);
    Step("switch-to-tiling", [&] { return SwitchTo(modTiling); });
    Step("shift-drop-fills-a-wall", [&] {
        PointerAside();
        const QImage before = Screen();
        const QRect view = ViewRect(before);
        const std::optional<QRect> tile = TileCell(before);
        if (!tile) return std::string("the catalogue shows no tile to drag");
        const std::optional<QPoint> at = WallPoint(before, view, this);
        if (!at) return std::string("the view shows no room");
        DragTo(tile->center(), *at, "shift");
        PointerAside();
        // As on the main road: a drag that the program did not take up under a heavy load is
        // tried once more.
        if (!WaitFor([&] { return Changed(before, Screen(), view) > 0.001; }, 5000)) {
            std::printf("[ note ] the Shift drop left the view unchanged: dragged once more\n");
            DragTo(tile->center(), *at, "shift");
            PointerAside();
            Pause(1500);
        }
        std::vector<int> rows;
        if (std::string error = WallRows(projects / "shift-drop.qdp", rows); !error.empty()) return error;
        if (rows.empty() || rows[0] < 4 || (rows.size() > 1 && rows[1] != 0))
            return "a wall filled up to its top, the others bare, expected; rows on the walls: " + Rows(rows);
        return std::string();
    });
    Report();
}

// A row dropped on a wall, the wall clicked, "Add row" pressed with Shift held: the wall filled. One
// Ctrl+Z takes back the fill alone and leaves the dropped row.
TEST_F(DesignRoad, OneUndoAfterShiftAddRowTakesBackTheFillAlone) {
    Step(
        "start", [&] { return Start(); }, TKind::Starts);
    Step("switch-to-tiling", [&] { return SwitchTo(modTiling); });
    Step("one-row-drop", [&] { return DropOnWall(); });
    Step("shift-add-row-fills-the-wall",
         [&] {
             PointerAside();
             const QImage picture = Screen();
             const std::optional<QPoint> wall = WallPoint(picture, ViewRect(picture), this);
             const std::optional<QPoint> button = AddRowButton();
             if (!wall || !button)
                 return std::string(wall ? "no \"Add row\" button" : "the view shows no room");
             ClickAt(*wall);
             Pause(600);
             MoveTo(*button);
             Pause(200);
             Xdo({"keydown", "shift"});
             Pause(100);
             Xdo({"click", "1"});
             Pause(300);
             Xdo({"keyup", "shift"});
             Pause(1000);
             std::vector<int> rows;
             if (std::string error = WallRows(projects / "filled.qdp", rows); !error.empty()) return error;
             if (rows.empty() || rows[0] < 4)
                 return "the wall filled up to its top expected; rows on the walls: " + Rows(rows);
             return std::string();
         },
         TKind::Runs, {"one-row-drop"});
    Step("one-undo-takes-back-the-fill-alone",
         [&] {
             Key("ctrl+z");
             Pause(1000);
             std::vector<int> rows;
             if (std::string error = WallRows(projects / "undone.qdp", rows); !error.empty()) return error;
             if (rows.empty() || rows[0] != 1 || (rows.size() > 1 && rows[1] != 0))
                 return "the dropped row alone expected after one undo; rows on the walls: " + Rows(rows);
             return std::string();
         },
         TKind::Runs, {"shift-add-row-fills-the-wall"});
    Report();
}

} // namespace
