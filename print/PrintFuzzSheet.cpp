#include "print/PrintFuzzSheet.h"

#include "catalogue/Compute.h"
#include "foundation/ClusterFormat.h"
#include "foundation/Clusters.h"
#include "print/PrnDimension.h"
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
        child->SetElementLink(TElementLink::Key(i));
    }
    // A quantity table with one row of a pictured tile.
    auto* total = ribbon->Children()->AddNew<TPrnTotalCount>();
    {
        TOwned<catalogue::TTileInfo> tile(TBaseObject::New<catalogue::TTileInfo>(nullptr));
        tile->TileName = "Sample";
        tile->Code = "S-200";
        tile->Width = 200;
        tile->Height = 400;
        tile->Images->Add();
        catalogue::ComputeInfoForTile(total->CountList(), tile.get());
    }
    total->SetSize(60, 30, 0);
    ribbon->SetSize(277, 150, 0);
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
    stream.SetPosition(0);
    if (LoadClusterFile(stream, root.get(), ckProgramData, ctProject) != clrOK) return false;
    bool found = false;
    for (int i = 0; root->ChildList && i < root->ChildList->Count; ++i) {
        auto* manager = dynamic_cast<TPrnSheetManager*>(root->ChildList->SceneItem(i));
        if (!manager || !render::Render2DClass) continue;
        found = true;
        QImage page(124, 175, QImage::Format_ARGB32);
        page.fill(Qt::white);
        QPainter painter(&page);
        TPrintContext context;
        InitPrintContext(context, render::CreateOn(render::Render2DClass, &painter, 124, 175, 15, 15), 0, {},
                         {}, 0, 0);
        manager->Draw2D(context);
        FreePrintContext(context);
    }
    return found;
}

} // namespace print
