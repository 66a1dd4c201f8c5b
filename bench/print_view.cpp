// One frame of the print module's view through the whole shell: a main window, the project window,
// the view window of 1280 x 720 on the OpenGL back end with the print panel beside it (the element
// chooser listing the room's offers) and the sheet strip under it, the controller painting the
// print scene. The sheet holds six snapshots of a 4 x 3 m room (about 5,000 tiles; their textures
// rendered before the timing, as a view shown again finds them), the schemes of the room's four
// walls with their dimension lines and the quantity table of the room's tiles. Beside it,
// interleaved in one run, QPainter draws the same sheet into a frame of 1280 x 720, the page (as the
// view turns it) fitted to its height on the view's grey: the print module's own 2D pass of the sheet
// recorded once before the timing into a display list of what QPainter sends its engine (pictures
// kept decoded, premultiplied, as the raster engine draws them fastest; lines, paths, texts and the
// changes of pen, brush, font, transform and clip), replayed each frame (the fastest plain QPainter
// way to draw those pictures, lines and texts), the peer of a frame that draws the sheet. For comparison the
// same pass recorded as a QPicture and replayed (QPicture::play decodes its pictures from PNG each
// frame) is timed in the same rounds. Before the timing both replays are checked against the pass
// drawn straight into the frame and the differing pixels printed (the display list differs only on
// the pictures' edges that fall on half pixels, where the raster engine's premultiplied path rounds
// the other way; QPicture also in its texts, whose fonts its stream rounds).
//
// The print view keeps its last frame with a key of everything drawn in it and, while the key holds,
// shows that picture again (a copy of the back buffer) instead of drawing the sheet: the steady frame
// timed here is that copy, the key's walk of the sheet included. What a user waits for after an
// edit is printed beside it: frames in each of which one text of the quantity table changes (and
// back the frame after), so that every frame draws the whole sheet anew (the sheet strip's
// thumbnail made again with it, as the program does), against the display lists of the two sheets
// replayed in turn, each into the frame and into a thumbnail of the strip's size. The steady frame's
// peer doing the same work is QPainter copying a kept frame (the display list's) into the frame; the
// replay of the sheet beside it is printed too, but it draws what ours only shows again. Goals: at
// most 1.0 times the kept frame's copy, and at most 1.0 times the replays after an edit.
// VALTIRO_BENCH_DUMP, VALTIRO_BENCH_PEER_DUMP, VALTIRO_BENCH_PICTURE_DUMP and VALTIRO_BENCH_DIRECT_DUMP
// keep our frame, the display list's, the QPicture's and the direct drawing's as PNG files.
// Needs an X server: xvfb-run -a -s "-screen 0 1920x1200x24" env QT_QPA_PLATFORM=xcb LP_NUM_THREADS=0.
#include "AppShellBench.h"
#include "PaintRecording.h"

#include "print/ElementChooser.h"
#include "print/ModPrint.h"
#include "print/PrintContext.h"
#include "print/PrnDimension.h"
#include "print/PrnSchemes.h"
#include "print/PrnSheetViewer.h"
#include "print/PrnSheets.h"
#include "print/PrnSnapshot.h"
#include "print/PrnTables.h"
#include "print/PrnText.h"
#include "print/Registration.h"
#include "render/page/QPainter2DImmediateRender.h"
#include "scene/Scene.h"
#include "scene/Snapshots.h"

#include <QImage>
#include <QPainter>
#include <QPicture>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <string>

namespace {

using namespace benchshell;
using foundation::TElementLink;
constexpr int Width = 1280, Height = 720, Frames = 20;

using TPrintShell = TShell<print::TModPrint>;

struct TResult {
    double Ours = -1, Peer = -1, Picture = -1, Kept = -1, OursEdited = -1, PeerEdited = -1;
    int KeptDiffers = -1;
    std::uint64_t KeptShown = 0;
    int ListDiffers = -1, PictureDiffers = -1, ListPictureDiffers = -1;
    int Snapshots = 0, Schemes = 0, TableRows = 0, Texts = 0, Lines = 0, Tiles = 0;
    bool PanelShown = false;
} result;

// Ms per Paint of n paints, finished on the device.
double OurFrames(TPrintShell& shell, int n) {
    const auto a = Clock::now();
    for (int i = 0; i < n; ++i)
        shell.processor->Paint();
    shell.Context()->F->glFinish();
    return std::chrono::duration<double>(Clock::now() - a).count() * 1e3 / n;
}

// Ms per Paint of n paints, each after the text was changed to the other of its two values.
double OurEditedFrames(TPrintShell& shell, print::TPrnText* text, const std::string (&values)[2], int n) {
    const auto a = Clock::now();
    for (int i = 0; i < n; ++i) {
        text->SetText(values[text->Text == values[0] ? 1 : 0]);
        shell.processor->Paint();
    }
    shell.Context()->F->glFinish();
    return std::chrono::duration<double>(Clock::now() - a).count() * 1e3 / n;
}

// The first text of the sheet's quantity table.
print::TPrnText* TableText(scene::TBaseSceneObject* obj, bool inCell = false) {
    inCell = inCell || dynamic_cast<print::TPrnTableCell*>(obj);
    if (auto* text = dynamic_cast<print::TPrnText*>(obj);
        text && inCell && text->Visible && !text->Text.empty())
        return text;
    if (auto* item = dynamic_cast<print::TPrnBase*>(obj))
        for (int i = 0; item->Attached && i < item->Attached->Count; ++i)
            if (print::TPrnText* found = TableText(item->Attached->SceneItem(i), inCell)) return found;
    for (int i = 0; obj->Children() && i < obj->Children()->Count; ++i)
        if (print::TPrnText* found = TableText(obj->Children()->SceneItem(i), inCell)) return found;
    return nullptr;
}

// The sheet drawn by the print module's 2D pass at dpi onto device, recorded there.
void RecordSheet(print::TPrnSheet* sheet, QPaintDevice& device, int width, int height, double dpi,
                 const QTransform& onto = {}) {
    const render::T2DRenderClass kept = render::Render2DClass;
    render::Render2DClass = &render::Make2DRender<render::TQPainter2DImmediateRender>;
    {
        QPainter painter(&device);
        painter.setTransform(onto);
        print::TPrintContext context;
        print::InitPrintContext(context,
                                render::CreateOn(render::Render2DClass, &painter, width, height,
                                                 static_cast<float>(dpi), static_cast<float>(dpi)),
                                300, {}, {}, 0, 0);
        sheet->Draw2D(context);
        print::FreePrintContext(context);
    }
    render::Render2DClass = kept;
}

// Ms per frame of n frames of the recorded sheet replayed by play onto the view's grey, turned back
// upright when the print pass laid it across the page.
template <class Play>
double PeerFrames(const Play& play, int sheetWidth, bool turned, QImage& frame, int n) {
    const auto a = Clock::now();
    for (int i = 0; i < n; ++i) {
        frame.fill(QColor(128, 128, 128));
        QPainter painter(&frame);
        const int left = (Width - sheetWidth) / 2;
        painter.fillRect(left, 0, sheetWidth, Height, Qt::white);
        if (turned) {
            painter.translate(left + sheetWidth, 0);
            painter.rotate(90);
        } else {
            painter.translate(left, 0);
        }
        play(painter);
    }
    return std::chrono::duration<double>(Clock::now() - a).count() * 1e3 / n;
}

// Ms per frame of n frames that show a kept frame again: QPainter copying it whole into the frame
// (the fastest plain QPainter way to show the same picture again).
double KeptFrames(const QImage& kept, QImage& frame, int n) {
    const auto a = Clock::now();
    for (int i = 0; i < n; ++i) {
        QPainter painter(&frame);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(0, 0, kept);
    }
    return std::chrono::duration<double>(Clock::now() - a).count() * 1e3 / n;
}

// The pixels in which two frames differ.
int Differing(const QImage& a, const QImage& b) {
    int n = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* q = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            n += (p[x] & 0xffffff) != (q[x] & 0xffffff);
    }
    return n;
}

// The element placed on the print module's current sheet as a tick in the chooser places it.
bool Place(print::TModPrint* module, std::int32_t kind, const TElementLink& link) {
    foundation::TModifyPrintObjectParams place;
    place.ElementClass = &print::PrintElementClass(kind);
    place.Element = link;
    place.Operation = 0;
    module->ExecuteCommand(foundation::cmModifyPrintObject, &place);
    return place.Handled;
}

// The print items of the sheet that draw text, and the quantity tables' rows.
void CountSheet(print::TPrnSheet* sheet, TResult& r) {
    std::function<void(scene::TBaseSceneObject*)> walk = [&](scene::TBaseSceneObject* obj) {
        if (auto* text = dynamic_cast<print::TPrnText*>(obj); text && text->Visible && !text->Text.empty()) {
            ++r.Texts;
            r.Lines += 1 + static_cast<int>(std::count(text->Text.begin(), text->Text.end(), '\n'));
        }
        if (auto* table = dynamic_cast<print::TPrnCount*>(obj)) r.TableRows += table->RowCount();
        if (auto* item = dynamic_cast<print::TPrnBase*>(obj))
            if (item->Attached)
                for (int i = 0; i < item->Attached->Count; ++i)
                    walk(item->Attached->SceneItem(i));
        if (auto* children = obj->Children())
            for (int i = 0; i < children->Count; ++i)
                walk(children->SceneItem(i));
    };
    walk(sheet);
}

// Ten tiles of the room in rows of their own: a first row and the rest of each wall and of the
// floor in two tiles, so that the table has a row for each.
void LayTenTiles(TTiledRoom& room) {
    int made = 0;
    auto tile = [&] {
        ++made;
        return room.Project.SceneTile(90 + 2 * made, 90 + 2 * made, "Tile " + std::to_string(made));
    };
    for (int i = 0; i < room.Room->ProxyCaps->Count; ++i) {
        tiling::TSimpleBoxProxyCap* cap = tiling::proxycaps::Item(room.Room->ProxyCaps, i);
        if (cap->Kind != tiling::pkWall && cap->Kind != tiling::pkFloor) continue;
        cap->Selected = 1;
        const int rows = 2;
        for (int r = 0; r < rows; ++r) {
            foundation::TInsertRowParams p;
            tilingtest::RowParams(p, tile(), 0.002, foundation::PackAlignment(1, 1), r == rows - 1);
            cap->ExecuteCommand(foundation::cmAddRow, &p);
        }
        cap->Selected = 0;
    }
    room.Room->InvalidateProxyCaps();
    room.Room->RebuildProxyCaps();
}

void BM_PrintViewFrame(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no X display: run under xvfb-run with QT_QPA_PLATFORM=xcb");
        return;
    }
    print::RegisterPrintClasses();
    TPrintShell shell;
    if (!shell.Make(Width, Height, 98, true, false)) {
        state.SkipWithError("the shell could not be made at 1280 x 720 with the print panel");
        return;
    }
    print::TModPrint* module = shell.Module;
    scene::TScene* room = shell.room->Project.Scene.get();
    LayTenTiles(*shell.room);
    shell.room->ForEachCell([&](tiling::TPatternRowCell*) { ++result.Tiles; });
    // Six stored views of the room from the frame tests' eye, turned a little each.
    auto* views = dynamic_cast<scene::TSnapshots*>(room->Snapshots);
    if (!views || !module->SheetManager()) {
        state.SkipWithError("no stored views or no print scene");
        return;
    }
    for (int i = 0; i < 6; ++i) {
        scene::TCommonCamera* view = views->AddSnapshot(room->ActiveCamera);
        view->Name = "Snapshot " + std::to_string(i + 1);
        view->Position->SetPoint(foundation::Vec3dAdd(scenetest::RoomEye, {0.1 * i, 0, 0}));
    }
    bool placed = true;
    for (int i = 0; i < 6; ++i)
        placed &= Place(module, scene::ekSnapshot, TElementLink::Key(i));
    // The walls' schemes and the table, as the room offers them.
    std::string floorName;
    for (int i = 0; i < shell.room->Room->ProxyCaps->Count; ++i)
        if (tiling::TSimpleBoxProxyCap* cap = tiling::proxycaps::Item(shell.room->Room->ProxyCaps, i);
            cap->Kind == tiling::pkFloor)
            floorName = cap->DisplayName();
    foundation::TPrintItemsParams offers;
    room->ExecuteCommand(foundation::cmGetPrintItems, &offers);
    int schemes = 0, tables = 0;
    for (int i = 0; i < offers.ItemCount(); ++i) {
        const std::int32_t kind = offers.ItemKind(i);
        const TElementLink& link = offers.ItemLink(i);
        if (kind == print::ekFloorScheme && offers.GetItemName(kind, link) != floorName) {
            placed &= Place(module, kind, link);
            ++schemes;
        } else if (kind == print::ekTotalCount && tables == 0) {
            placed &= Place(module, kind, link);
            ++tables;
        }
    }
    placed &= schemes == 4 && tables == 1;
    if (!placed) {
        state.SkipWithError("an element was not placed on the sheet");
        return;
    }
    module->RebuildChooser(true);
    QCoreApplication::processEvents();
    OurFrames(shell, 3); // textures rendered, meshes and glyphs uploaded
    // The peer's sheet: A4 as the view shows it (across), as high as the frame.
    print::TPrnSheet* shown = module->SheetManager()->CurrentSheet();
    const bool across = shown->Landscape;
    const double dpi = Height / (across ? 210.0 : 297.0) * 25.4;
    const int sheetWidth = static_cast<int>((across ? 297 : 210) / 25.4 * dpi + 0.5);
    // The print pass lays a sheet across onto the upright page.
    const int pageWidth = across ? Height : sheetWidth, pageHeight = across ? sheetWidth : Height;
    QPicture picture;
    RecordSheet(shown, picture, pageWidth, pageHeight, dpi);
    // The display list is recorded where the frame shows the page, so that its texts are laid out
    // as the frame's painter lays out the picture's.
    const int left = (Width - sheetWidth) / 2;
    const QTransform onto =
        across ? QTransform().translate(left + sheetWidth, 0).rotate(90) : QTransform::fromTranslate(left, 0);
    benchpaint::TPaintRecording list(Width, Height);
    RecordSheet(shown, list, pageWidth, pageHeight, dpi, onto);
    // The edited sheet's display list: one text of the table with a character more.
    print::TPrnText* edited = TableText(shown);
    if (!edited) {
        state.SkipWithError("no text in the quantity table");
        return;
    }
    const std::string values[2] = {edited->Text, edited->Text + "0"};
    edited->SetText(values[1]);
    benchpaint::TPaintRecording editedList(Width, Height);
    RecordSheet(shown, editedList, pageWidth, pageHeight, dpi, onto);
    edited->SetText(values[0]);
    const auto playPicture = [&](QPainter& painter) { painter.drawPicture(0, 0, picture); };
    int played = 0;
    // The sheet strip's thumbnail, which our edited frames make again too: the same sheet replayed
    // at the strip's size.
    QImage thumbnail(print::TPrnSheetViewer::ThumbnailPixels, print::TPrnSheetViewer::ThumbnailPixels,
                     QImage::Format_RGB32);
    const double thumbnailScale =
        static_cast<double>(print::TPrnSheetViewer::ThumbnailPixels) / std::max(sheetWidth, Height);
    const auto playEdited = [&](QPainter& painter) {
        painter.resetTransform();
        const benchpaint::TPaintRecording& now = ++played % 2 ? editedList : list;
        now.Play(painter);
        thumbnail.fill(Qt::white);
        QPainter small(&thumbnail);
        small.scale(thumbnailScale, thumbnailScale);
        small.translate(-left, 0);
        now.Play(small);
    };
    const auto playList = [&](QPainter& painter) {
        painter.resetTransform();
        list.Play(painter);
    };
    QImage frame(Width, Height, QImage::Format_RGB32), pictureFrame(Width, Height, QImage::Format_RGB32);
    PeerFrames(playList, sheetWidth, across, frame, 3);
    PeerFrames(playPicture, sheetWidth, across, pictureFrame, 3);
    // What the two replays draw, beside the print pass drawn straight into the frame.
    QImage direct(Width, Height, QImage::Format_RGB32);
    direct.fill(QColor(128, 128, 128));
    QPainter(&direct).fillRect(left, 0, sheetWidth, Height, Qt::white);
    RecordSheet(shown, direct, pageWidth, pageHeight, dpi, onto);
    result.ListDiffers = Differing(frame, direct);
    result.PictureDiffers = Differing(pictureFrame, direct);
    result.ListPictureDiffers = Differing(frame, pictureFrame);
    if (const char* dump = std::getenv("VALTIRO_BENCH_DIRECT_DUMP")) direct.save(dump);
    // The same picture shown again: the display list's frame, kept, copied into a frame of its own.
    const QImage keptFrame = frame.copy();
    QImage shownFrame(Width, Height, QImage::Format_RGB32);
    OurEditedFrames(shell, edited, values, 2);
    OurFrames(shell, 3);
    std::vector<double> ours, peer, pictures, kept, oursEdited, peerEdited;
    const std::uint64_t shownBefore = module->KeptFrame.FramesShown;
    for (auto _ : state) {
        ours.push_back(OurFrames(shell, Frames));
        peer.push_back(PeerFrames(playList, sheetWidth, across, frame, Frames));
        pictures.push_back(PeerFrames(playPicture, sheetWidth, across, pictureFrame, Frames));
        kept.push_back(KeptFrames(keptFrame, shownFrame, Frames));
        oursEdited.push_back(OurEditedFrames(shell, edited, values, Frames));
        peerEdited.push_back(PeerFrames(playEdited, sheetWidth, across, pictureFrame, Frames));
        OurFrames(shell, 2); // the sheet as it was kept again
    }
    result.KeptShown = module->KeptFrame.FramesShown - shownBefore;
    edited->SetText(values[0]);
    if (const char* dump = std::getenv("VALTIRO_BENCH_PEER_DUMP")) frame.save(dump);
    if (const char* dump = std::getenv("VALTIRO_BENCH_PICTURE_DUMP")) pictureFrame.save(dump);
    result.Ours = Median(ours);
    result.Peer = Median(peer);
    result.Picture = Median(pictures);
    result.Kept = Median(kept);
    result.KeptDiffers = Differing(shownFrame, frame);
    result.OursEdited = Median(oursEdited);
    result.PeerEdited = Median(peerEdited);
    result.Schemes = schemes;
    result.Snapshots = 6;
    result.PanelShown = module->SidePanel && module->SidePanel->isVisible() && module->ChooserWidget &&
                        module->ChooserWidget->isVisible();
    CountSheet(module->SheetManager()->CurrentSheet(), result);
    state.counters["ours_ms"] = result.Ours;
    state.counters["peer_ms"] = result.Peer;
    state.counters["qpicture_ms"] = result.Picture;
    state.counters["kept_ms"] = result.Kept;
    state.counters["ours_edited_ms"] = result.OursEdited;
    state.counters["peer_edited_ms"] = result.PeerEdited;
    state.counters["texts"] = result.Texts;
    // The last frame as a picture, to look at.
    if (const char* dump = std::getenv("VALTIRO_BENCH_DUMP"))
        shell.factory->View->grabFramebuffer().save(dump);
    // The module's panels go before the windows they stand in, as the program's shut-down frees
    // them.
    module->ReleaseUI();
}

BENCHMARK(BM_PrintViewFrame)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (!benchshell::RunShellBenchmarks(argc, argv, "bench_print_view")) return 1;
    std::printf("\nPrint view, %dx%d, panel %s: %d snapshots of a room of %d tiles, %d wall schemes "
                "with dimensions, a table of %d rows, %d texts (%d lines): ours %.2f ms",
                Width, Height, result.PanelShown ? "shown" : "NOT shown", result.Snapshots, result.Tiles,
                result.Schemes, result.TableRows, result.Texts, result.Lines, result.Ours);
    if (result.Peer > 0 && result.Ours > 0) {
        const double fastest = result.Picture > 0 ? std::min(result.Peer, result.Picture) : result.Peer;
        std::printf(", QPainter replaying the sheet's drawing at %dx%d from a display list of decoded "
                    "pictures: %.2f ms, ratio %.2f (the sheet drawn anew against a kept frame shown: not "
                    "the same work; the kept frame's peer follows); for comparison, "
                    "QPicture::play: %.1f ms\nPixels differing from the print pass drawn straight into the "
                    "frame: display list %d, QPicture %d; display list from QPicture %d\n",
                    Width, Height, result.Peer, result.Ours / fastest, result.Picture, result.ListDiffers,
                    result.PictureDiffers, result.ListPictureDiffers);
        std::printf("Frames shown from the kept one: %llu of %d steady frames timed\n",
                    static_cast<unsigned long long>(result.KeptShown), 5 * (Frames + 2));
        if (result.Kept > 0)
            std::printf("The same picture shown again (the steady frame's own work): ours %.2f ms, QPainter "
                        "copying the kept frame into the frame %.2f ms (pixels differing from the display "
                        "list's frame %d), ratio %.2f (goal <= 1.0)\n",
                        result.Ours, result.Kept, result.KeptDiffers, result.Ours / result.Kept);
        if (result.OursEdited > 0 && result.PeerEdited > 0)
            std::printf("After an edit (a text of the table changed before every frame, the sheet and its "
                        "strip thumbnail drawn anew): ours %.1f ms, the peer replaying the display lists of "
                        "the two sheets in turn, each into the frame and the thumbnail, %.2f ms, ratio %.2f "
                        "(goal <= 1.0)\n",
                        result.OursEdited, result.PeerEdited, result.OursEdited / result.PeerEdited);
    } else
        std::printf(", peer not run\n");
    return 0;
}
