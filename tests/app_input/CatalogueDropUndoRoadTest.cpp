// A tile dragged from the catalogue onto a wall on the real-input road: '4' in the drag options lays
// the drop again with four rows; one Ctrl+Z takes back the rows and the tile the drop took into the
// tile set, one Ctrl+Shift+Z brings both back. What the project holds is read from the saved file.
#define VALTIRO_REAL_INPUT_FIXTURE_ONLY
#include "RealInputTest.cpp"

namespace {

class CatalogueDropUndoRoad : public RealInput {
protected:
    // The saved project's rows on its walls (the wall with the most first) and its tile set's size.
    std::string Saved(const fs::path& file, std::vector<int>& rows, int& tiles) {
        if (std::string error = Save(file); !error.empty()) return error;
        const TSaved saved = ReadSaved(file);
        if (!saved.error.empty()) return saved.error;
        for (auto* wall : saved.walls)
            rows.push_back(RowsOn(wall));
        std::sort(rows.rbegin(), rows.rend());
        tiles = project->TileSetObj ? project->TileSetObj->Count : -1;
        return {};
    }
    // The rows and tile count as the step's message tells them.
    static std::string Held(const std::vector<int>& rows, int tiles) {
        std::string text = "rows on the walls:";
        for (int r : rows)
            text += " " + std::to_string(r);
        return text + "; tiles in the set: " + std::to_string(tiles);
    }
    // Four rows on one wall, the others bare, and the tiles the drop took in the set.
    std::string FourRowsWithTheTiles(const char* name, int tilesAfterDrop) {
        std::vector<int> rows;
        int tiles = 0;
        if (std::string error = Saved(projects / name, rows, tiles); !error.empty()) return error;
        if (rows.empty() || rows[0] != 4 || (rows.size() > 1 && rows[1] != 0) || tiles != tilesAfterDrop)
            return "four rows on one wall and " + std::to_string(tilesAfterDrop) + " tiles expected; " +
                   Held(rows, tiles);
        return std::string();
    }

    int tilesBefore = -1;
    int tilesAfterDrop = -1;
};

TEST_F(CatalogueDropUndoRoad, OneUndoTakesBackTheReLaidDropAndItsTileOneRedoBringsThemBack) {
    Step(
        "start", [&] { return Start(); }, TKind::Starts);
    Step("switch-to-tiling", [&] { return SwitchTo(modTiling); });
    Step("tile-set-before", [&] {
        std::vector<int> rows;
        if (std::string error = Saved(projects / "before.qdp", rows, tilesBefore); !error.empty())
            return error;
        return std::string();
    });
    Step("catalogue-drop-then-four-in-its-options",
         [&] {
             if (std::string error = DropOnWall(); !error.empty()) return error;
             Key("4");
             Pause(1500);
             std::vector<int> rows;
             if (std::string error = Saved(projects / "four.qdp", rows, tilesAfterDrop); !error.empty())
                 return error;
             if (tilesAfterDrop <= tilesBefore)
                 return "the drop from the catalogue took no tile into the set; " +
                        Held(rows, tilesAfterDrop);
             if (rows.empty() || rows[0] != 4 || (rows.size() > 1 && rows[1] != 0))
                 return "four rows on one wall expected; " + Held(rows, tilesAfterDrop);
             return std::string();
         },
         TKind::Runs, {"tile-set-before"});
    Step("one-undo-takes-back-the-rows-and-the-tile",
         [&] {
             Key("ctrl+z");
             Pause(1000);
             std::vector<int> rows;
             int tiles = 0;
             if (std::string error = Saved(projects / "undone.qdp", rows, tiles); !error.empty())
                 return error;
             if ((!rows.empty() && rows[0] != 0) || tiles != tilesBefore)
                 return "bare walls and " + std::to_string(tilesBefore) + " tiles expected; " +
                        Held(rows, tiles);
             return std::string();
         },
         TKind::Runs, {"catalogue-drop-then-four-in-its-options"});
    Step("one-redo-brings-both-back",
         [&] {
             Key("ctrl+shift+z");
             Pause(1000);
             return FourRowsWithTheTiles("redone.qdp", tilesAfterDrop);
         },
         TKind::Runs, {"one-undo-takes-back-the-rows-and-the-tile"});
    Report();
}

} // namespace
