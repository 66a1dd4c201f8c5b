/*
 * Builds one project tree that uses the print module's item classes together, saves it to memory,
 * and loads and paints such bytes again. SaveSampleSheet fills a sheet with a caption and a ribbon
 * of frames, a count table, schemes and dimension lines, then writes the whole root as project
 * data. LoadAndDrawSheets takes any stream, reads it into a fresh root and draws the managers it
 * finds through the 2D renderer on a small image, so reading and drawing run in one call.
 */
#include "print/PrintFuzzSheet.h"

#include "catalogue/Compute.h"
#include "foundation/ClusterFormat.h"
#include "foundation/Clusters.h"
#include "print/PrnDimension.h"
#include "print/PrnSchemes.h"
#include "print/PrnTables.h"
#include "print/PrnText.h"
#include "render/Render2D.h"
#include "render/RenderContext.h"

#include <QImage>
#include <QPainter>

namespace print {

using namespace foundation;

TMemoryStream SaveSampleSheet() {
    TOwned<scene::TBaseSceneObject> root(TBaseObject::New<scene::TBaseSceneObject>(nullptr));
    auto* manager = root->Children()->AddNew<TPrnSheetManager>();
    TPrnSheet* sheet = manager->AddDefaultSheet();
    auto* caption = sheet->Children()->AddNew<TPrnText>();
    caption->SetText("Bathroom");
    caption->SetSize(100, 10, 0);
    caption->SetPositionPoint({0, 90, 0});
    auto* ribbon = sheet->Children()->AddNew<TPrnRibbon>();
    for (int i = 0; i < 3; ++i) {
        auto* child = ribbon->Children()->AddNew<TPrnFrame>();
        child->KeepAspect = 1;
        child->SetSize(40, 30, 0);
        // The frames are linked by the plain keys 0 to 2, so the sample needs no target objects
        // with IDs in the tree.
        child->SetElementLink(TElementLink::Key(i));
    }
    // A quantity table with one row of a pictured tile.
    auto* total = ribbon->Children()->AddNew<TPrnTotalCount>();
    {
        // The tile lives only for this block: the count list is computed from it before it is
        // freed, and it never joins the saved tree.
        TOwned<catalogue::TTileInfo> tile(TBaseObject::New<catalogue::TTileInfo>(nullptr));
        tile->TileName = "Sample";
        tile->Code = "S-200";
        tile->Width = 200;
        tile->Height = 400;
        tile->Images->Add();
        catalogue::ComputeInfoForTile(total->CountList(), tile.get());
    }
    total->SetSize(60, 30, 0);
    // A wall's scheme, a floor's with its plan's sides and corners, and a niche's cross of faces.
    auto* wall = ribbon->Children()->AddNew<TPrnSchemeWallItem>();
    wall->SchemeImage()->FittedBox = {{-1.5, -1.2, 0}, {1.5, 1.2, 0}};
    wall->SetSurfaceGeometry(3, 2.4, 0, 0, 0, 0);
    wall->ReportTrim(2, 0.12);
    wall->SetName("Wall 1");
    auto* floor = ribbon->Children()->AddNew<TPrnSchemeFloorItem>();
    floor->SchemeImage()->FittedBox = {{-1.5, -2, 0}, {1.5, 2, 0}};
    floor->SetSurfaceGeometry(3, 4, 0, 0, 0, 0);
    floor->BeginUpdate(2, 4);
    floor->SetDimension(0, {-1.5, -2, 0}, {1.5, -2, 0}, "3 m");
    floor->SetDimension(1, {1.5, -2, 0}, {1.5, 2, 0}, "4 m");
    // The corners run up the left side, then the right: A (-1.5, -2), B (-1.5, 2), C (1.5, -2), D
    // (1.5, 2).
    for (int i = 0; i < 4; ++i)
        floor->SetText(i, {i < 2 ? -1.5 : 1.5, i % 2 ? 2.0 : -2.0, 0},
                       std::string(1, static_cast<char>('A' + i)));
    floor->EndUpdate();
    auto* niche = ribbon->Children()->AddNew<TPrnSchemeNiche>();
    niche->SetName("Niche 1");
    for (int i = 0; i < 6; ++i)
        if (auto* face = dynamic_cast<TPrnNicheSubitem*>(niche->AddFace(0, true))) {
            face->SchemeImage()->FittedBox = {{-0.2, -0.25, 0}, {0.2, 0.25, 0}};
            face->SetSurfaceGeometry(0.4, 0.5, 0, 0, 0, 0);
        }
    ribbon->SetSize(277, 150, 0);
    // Arranged once all the children are in and the ribbon has its size.
    ribbon->Arrange();
    auto* dimension = ribbon->AttachedItems()->AddNew<TPrnCaptionDimension>();
    dimension->SetName("2400");
    TPrnDimension::Build(dimension, {-100, -80, 0}, {100, -80, 0});
    auto* shape = ribbon->AttachedItems()->AddNew<TPrnShapeDimension>();
    shape->SetName("10");
    shape->SecondPoint = {1, 0, 0};
    TPrnDimension::Build(shape, {0, 0, 0}, {5, 0, 0});
    TMemoryStream stream;
    SaveClusterFile(stream, root.get(), ckProgramData, ctProject, 1, true);
    return stream;
}

bool LoadAndDrawSheets(TStream& stream) {
    TOwned<scene::TBaseSceneObject> root(TBaseObject::New<scene::TBaseSceneObject>(nullptr));
    // A stream just written may stand at its end, so reading starts from the beginning.
    stream.SetPosition(0);
    if (LoadClusterFile(stream, root.get(), ckProgramData, ctProject) != clrOK) return false;
    bool found = false;
    for (int i = 0; root->ChildList && i < root->ChildList->Count; ++i) {
        auto* manager = dynamic_cast<TPrnSheetManager*>(root->ChildList->SceneItem(i));
        // A manager counts as found only when a 2D renderer class is set to draw it.
        if (!manager || !render::Render2DClass) continue;
        found = true;
        QImage page(124, 175, QImage::Format_ARGB32);
        page.fill(Qt::white);
        QPainter painter(&page);
        TPrintContext context;
        InitPrintContext(context, render::CreateOn(render::Render2DClass, &painter, 124, 175, 15, 15), 0, {},
                         {}, 0, 0);
        manager->Draw2D(context);
        // The context draws through the painter, so it is freed while painter and page still
        // exist.
        FreePrintContext(context);
    }
    return found;
}

} // namespace print
