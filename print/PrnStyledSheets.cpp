/*
 * Builds and maintains the page layout of styled sheets: a frame, a logo and a ribbon of print
 * elements. CreateStyleItems makes the three children and lays them out, while loading restores
 * the pointers from saved IDs through scheduled setters. Positions are centres with y growing
 * upwards, and each layout step reads sizes set by the step before it. Commands add, remove and
 * refresh ribbon elements, with the active module setting them up. On the sheet with a collections
 * text, layout, Rebuild and ApplyCollections call one another, and laying_ with logoPicked_ keeps
 * that from recursing.
 */
#include "print/PrnStyledSheets.h"

#include "catalogue/ComputeServices.h"
#include "catalogue/Price.h"
#include "catalogue/TileLib.h"
#include "catalogue/TilePatterns.h"
#include "foundation/BaseLists.h"
#include "foundation/ClusteredIO.h"
#include "foundation/Clusters.h"
#include "foundation/Commands.h"
#include "foundation/JournalHooks.h"
#include "foundation/LoadFixups.h"
#include "foundation/UIText.h"
#include "render/Materials.h"
#include "render/RenderContext.h"
#include "render/Resources.h"
#include "scene/SceneServices.h"
#include "scene/ValueObjects.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include <cmath>

namespace print {

using namespace foundation;

namespace {

// Reads the point first so that z keeps its value; an item that is missing or has no position is
// skipped.
void SetXY(TPrnRect* item, double x, double y) {
    if (!item || !item->Position) return;
    TVec3d p = item->Position->GetValue();
    p.x = x, p.y = y;
    item->SetPositionPoint(p);
}

void SetY(TPrnRect* item, double y) {
    if (!item || !item->Position) return;
    TVec3d p = item->Position->GetValue();
    p.y = y;
    item->SetPositionPoint(p);
}

double PositionY(TPrnRect* item) {
    return item && item->Position ? item->Position->GetValue().y : 0.0;
}

// The pixel width and height of a picture texture made ready; 0 x 0 when it has none.
void PicturePixels(render::TTexture* texture, int& width, int& height) {
    width = height = 0;
    auto* picture = dynamic_cast<render::T2DTexture*>(texture);
    if (!picture) return;
    picture->Reload();
    // Creation is tried only with a current render context and not again after a failure.
    if (picture->Width <= 0 && render::CurrentContext && !picture->CreateFailed) picture->EnsureCreated();
    width = picture->Width, height = picture->Height;
    if ((width > 0 && height > 0) || picture->CreateFailed) return;
    // Not made on a device (no OpenGL context at hand, as for pages alone or before the first
    // frame): the size its picture's header gives, so that the logo keeps its picture's shape.
    width = height = 0;
    TMemoryStream* stream = picture->GetImageStream();
    if (!stream || stream->Size() <= 0) return;
    // The array borrows the stream's memory without copying it, so the stream has to stay
    // unchanged until the size is read. The reader takes the size from the header where the format
    // allows it, without decoding the picture.
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(stream->Memory()),
                                               static_cast<qsizetype>(stream->Size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    const QSize size = QImageReader(&buffer).size();
    if (size.width() > 0 && size.height() > 0) width = size.width(), height = size.height();
}

render::TTexture* ProgramPicture(const char* name) {
    return render::TextureResources ? render::TextureResources->GetTexture(name) : nullptr;
}

// The items of the ribbon that are instances of the class and show the element.
bool ShowsElement(TObject* item, const TBaseClass* cls, const TElementLink& link) {
    // Class and link must both match, so one link may appear in the ribbon once for each class of
    // element.
    auto* base = dynamic_cast<TPrnBase*>(item);
    return base && cls && IsInstanceOf(item, cls->Type()) && base->ElementLink == link;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TPrnStyledSheet

void TPrnStyledSheet::Create(TObject* owner) {
    // Set before the base creation, so that a size change raised in there would already be laid
    // out with this inset.
    Inset = 5.0;
    TPrnSheet::Create(owner);
}

void TPrnStyledSheet::CreateStyleItems() {
    // The three pointers are null until this point, and a layout that runs earlier skips them. The
    // layout call at the end is virtual, so a derived sheet's arrangement applies at once.
    Ribbon = Children()->AddNew<TPrnRibbon>();
    Logo = Children()->AddNew<TPrnLogoImage>();
    Frame = Children()->AddNew<TPrnFrame>();
    LayoutStyleItems();
}

void TPrnStyledSheet::LayoutStyleItems() {
    const double w = RectSize.x, h = RectSize.y, d = Inset;
    if (Frame) {
        Frame->SetSizeComponent(0, w - 2 * d);
        Frame->SetSizeComponent(1, h - 2 * d);
    }
    // The logo takes 15% of the frame's width, keeps its picture's shape and sits one unit inside
    // the lower right corner. In a 200 x 100 frame a 300 x 100 picture becomes 30 x 10, centred at
    // x = 85 - 1 = 84 and y = -45 + 1 = -44.
    if (Logo && Frame) {
        const double fw = Frame->RectSize.x, fh = Frame->RectSize.y;
        const double lw = 0.15 * fw;
        int px = 0, py = 0;
        PicturePixels(Logo->Texture(), px, py);
        Logo->SetSizeComponent(0, lw);
        // A picture that did not load reports no width: the logo keeps its height.
        if (px > 0) Logo->SetSizeComponent(1, lw * py / px);
        Logo->RectSize.z = 0;
        SetXY(Logo, (fw - lw) / 2 - 1, -(fh - Logo->RectSize.y) / 2 + 1);
    }
    // The ribbon gives up the logo's height at the bottom and moves up by half of it, so its top
    // edge stays level with the frame's. With a frame 100 high and a logo 10 high it is 90 high at
    // y = 5, reaching from -40 to 50.
    if (Ribbon && Logo) {
        const double lh = Logo->RectSize.y;
        Ribbon->SetSizeComponent(0, w - 2 * d);
        Ribbon->SetSizeComponent(1, h - 2 * d - lh);
        SetY(Ribbon, lh / 2);
    }
}

void TPrnStyledSheet::SizeChanged() {
    TPrnSheet::SizeChanged();
    LayoutStyleItems();
}

void TPrnStyledSheet::RenderThumbnailContent(render::TRenderPass& pass) {
    // The thumbnail shows the ribbon's elements alone, without frame and logo, which would say
    // little at that size.
    if (Ribbon)
        Ribbon->RenderChildren(pass);
    else
        TPrnSheet::RenderThumbnailContent(pass);
}

void TPrnStyledSheet::LayoutContent() {
    TPrnSheet::LayoutContent();
    if (Ribbon) Ribbon->Arrange();
}

void TPrnStyledSheet::ModifyPrintObject(TModifyPrintObjectParams& p) {
    if (!Ribbon) return;
    scene::TChildList* items = Ribbon->Children();
    switch (p.Operation) {
    case 0: {
        p.Handled = true;
        // An element already in the ribbon counts as handled and is not added twice.
        for (int i = 0; i < items->Count; ++i)
            if (ShowsElement(items->Items[i], p.ElementClass, p.Element)) return;
        // The cast below is unchecked, so the class has to descend from TPrnBase.
        if (!p.ElementClass || !p.ElementClass->InheritsFrom(ClassOf<TPrnBase>())) return;
        auto* item = static_cast<TPrnBase*>(items->AddNew(*p.ElementClass));
        item->SetElementLink(p.Element);
        item->SetName(p.Description);
        // The active module sets the new item up before Arrange runs, so the ribbon is arranged
        // with the item as the module left it.
        TInitPrintObjectParams init;
        init.Items->Add(item);
        SendToActiveModule(cmInitPrintObject, &init);
        Ribbon->Arrange();
        return;
    }
    case 1:
        p.Handled = true;
        // At most one match is removed, the last one in the ribbon.
        for (int i = items->Count - 1; i >= 0; --i)
            if (ShowsElement(items->Items[i], p.ElementClass, p.Element)) {
                items->Delete(i);
                Ribbon->Arrange();
                return;
            }
        return;
    case 2:
        p.Handled = true;
        // The same parameters go to the ribbon, and the arrangement follows because refreshed
        // elements may have changed size.
        Ribbon->ExecuteCommand(cmModifyPrintObject, &p);
        Ribbon->Arrange();
        return;
    default: return;
    }
}

void TPrnStyledSheet::RefreshPrintItems() {
    if (!Ribbon || !Ribbon->ChildList || Ribbon->ChildList->Count == 0) return;
    scene::TChildList* items = Ribbon->ChildList;
    // Every ribbon element is offered in one list; those still in it after the command are the
    // unclaimed ones.
    TInitPrintObjectParams init;
    for (int i = 0; i < items->Count; ++i)
        init.Items->Add(items->Items[i]);
    SendToActiveModule(cmInitPrintObject, &init);
    // What no model object claimed has lost its source: it leaves the page.
    for (int i = 0; i < init.Items->Count; ++i) {
        // The index is looked up anew each time because a deletion moves later items down: if the
        // first two items are unclaimed, the second is found at 0 once the first is gone.
        const int at = items->IndexOf(init.Items->GetItem(i));
        if (at >= 0) items->Delete(at);
    }
    // The list still points at the items just deleted, so it is emptied before anything else can
    // use it.
    init.Items->Clear();
    Ribbon->Arrange();
}

void TPrnStyledSheet::ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) {
    if (code == cmModifyPrintObject) {
        if (auto* p = dynamic_cast<TModifyPrintObjectParams*>(params)) ModifyPrintObject(*p);
    } else if (code == cmRefreshPrintItems) {
        RefreshPrintItems();
    }
    TPrnSheet::ExecuteCommand(code, params);
}

void TPrnStyledSheet::WriteClusters(TClusterWriteContext& context) {
    if (WritesOwnRecords(context, this)) {
        TClusterWriter& w = *context.Writer;
        w.WriteDouble(tagPrnSheetInset, Inset);
        // A missing item writes no record.
        if (Frame) w.WriteCardinal(tagPrnSheetFrame, Frame->ID);
        if (Logo) w.WriteCardinal(tagPrnSheetLogo, Logo->ID);
        if (Ribbon) w.WriteCardinal(tagPrnSheetRibbon, Ribbon->ID);
    }
    TPrnSheet::WriteClusters(context);
}

void ScheduleReference(TClusterReadContext& context, TObject* holder, TSetObjectEvent setter) {
    const std::uint32_t id = context.Reader->GetCardinal();
    // An ID of 0 or a missing assigner schedules nothing, and the pointer stays null as
    // ReadCluster left it. The ID is turned into decimal text because the task finds its object by
    // name.
    if (id != 0 && context.Assigner)
        TAssigner::AddSetObjectByNameTask(context.Assigner, holder, std::to_string(id), setter);
}

void TPrnStyledSheet::SetFrameFromLoad(TObject*& obj) {
    // An ID that names an object of another class gives null here, and the layout then treats the
    // item as missing.
    Frame = dynamic_cast<TPrnFrame*>(obj);
}
void TPrnStyledSheet::SetLogoFromLoad(TObject*& obj) {
    // The cast asks only for an image, so a logo need not be a TPrnLogoImage.
    Logo = dynamic_cast<TPrnImage*>(obj);
}
void TPrnStyledSheet::SetRibbonFromLoad(TObject*& obj) {
    Ribbon = dynamic_cast<TPrnRibbon*>(obj);
}

int TPrnStyledSheet::ReadCluster(TClusterReadContext& context) {
    TClusterReader& r = *context.Reader;
    switch (r.Tag()) {
    case tagPrnSheetInset: Inset = FiniteOr0(r.GetDouble()); return rrHandled;
    case tagPrnSheetFrame:
        Frame = nullptr;
        ScheduleReference(context, this, MakeSetObjectEvent<&TPrnStyledSheet::SetFrameFromLoad>(this));
        return rrHandled;
    case tagPrnSheetLogo:
        Logo = nullptr;
        ScheduleReference(context, this, MakeSetObjectEvent<&TPrnStyledSheet::SetLogoFromLoad>(this));
        return rrHandled;
    case tagPrnSheetRibbon:
        Ribbon = nullptr;
        ScheduleReference(context, this, MakeSetObjectEvent<&TPrnStyledSheet::SetRibbonFromLoad>(this));
        return rrHandled;
    }
    return TPrnSheet::ReadCluster(context);
}

// ---------------------------------------------------------------------------------------------
// The styles

void TPrnLuskoSheet::LayoutStyleItems() {
    // The base sets the sizes and the horizontal places; only the heights are mirrored here. With
    // a frame 100 high and a logo 10 high the logo goes to y = 44 and the ribbon to y = -5.
    TPrnStyledSheet::LayoutStyleItems();
    if (Logo && Frame) SetY(Logo, (Frame->RectSize.y - Logo->RectSize.y) / 2 - 1);
    if (Ribbon && Logo) SetY(Ribbon, -Logo->RectSize.y / 2);
}

void TPrnFardenoSheet::CreateStyleItems() {
    // The text has to exist before the base call, which ends in the layout that fills and measures
    // it.
    Collections = Children()->AddNew<TPrnCollectionsText>();
    Collections->SetFontSize(25);
    TPrnStyledSheet::CreateStyleItems();
}

void TPrnFardenoSheet::LayoutStyleItems() {
    // A logo picked by the rebuild lays the page out once more with its height, from the top (the
    // ribbon makes room for the text once).
    for (bool again = true; again;) {
        TPrnStyledSheet::LayoutStyleItems();
        if (!Collections) return;
        // Rebuild calls back into ApplyCollections. While laying_ is set, a new logo is only noted
        // in logoPicked_ instead of starting a nested layout; the next pass finds that logo in
        // place and the loop ends.
        laying_ = true, logoPicked_ = false;
        Collections->Rebuild();
        laying_ = false;
        again = logoPicked_;
    }
    // Without a text the base layout stands and the ribbon keeps its full height.
    if (Collections->Text.empty()) return;
    Collections->FitToText(0);
    const double w = RectSize.x;
    // A text wider than the sheet gets the sheet's width and twice its height: 400 x 10 on a sheet
    // 297 wide becomes 297 x 20.
    if (Collections->RectSize.x > w) Collections->SetSize(w, Collections->RectSize.y * 2, 0);
    const double th = Collections->RectSize.y;
    // Without a frame, the height it would have had is used.
    const double fh = Frame ? Frame->RectSize.y : RectSize.y - 2 * Inset;
    SetXY(Collections, 0, (fh - th) / 2);
    if (Ribbon) {
        // The room for the text comes off the ribbon's top while its bottom edge stays. A ribbon
        // 90 high at y = 5 with a text 10 high becomes 80 high at y = 0, so it still ends at -40.
        Ribbon->SetSizeComponent(1, Ribbon->RectSize.y - th);
        SetY(Ribbon, PositionY(Ribbon) - th / 2);
    }
}

void TPrnFardenoSheet::ApplyCollections(TObjectsList* entries) {
    if (!Logo || !entries || entries->Count == 0) return;
    // The first entry alone decides the logo. If it leads to no tile, code or price record, the
    // present logo stays.
    TObject* first = entries->GetItem(0);
    catalogue::TTileInfo* tile = nullptr;
    if (auto* pattern = dynamic_cast<catalogue::TTilePattern*>(first))
        tile = pattern->TileInfo();
    else
        tile = dynamic_cast<catalogue::TTileInfo*>(first);
    if (!tile || tile->Code.empty()) return;
    catalogue::TDBRecord* record = nullptr;
    if (!catalogue::FindDBRecord(catalogue::PriceList(), tile->Code, record) || !record) return;
    const catalogue::TDBValue brand = catalogue::GetDBFieldValue(record, "brand");
    // A brand field that holds no string selects the default logo.
    const bool qorv = std::holds_alternative<std::string>(brand) && std::get<std::string>(brand) == "Qorv";
    render::TTexture* picture = ProgramPicture(qorv ? "LOGO2" : "LOGO");
    // This test also ends the cycle of layout and rebuild, since a second call with the same brand
    // stops here.
    if (picture == Logo->Texture()) return;
    Logo->SetTexture(picture);
    if (laying_)
        logoPicked_ = true;
    else
        LayoutStyleItems();
}

void TPrnFardenoSheet::WriteClusters(TClusterWriteContext& context) {
    if (WritesOwnRecords(context, this) && Collections)
        context.Writer->WriteCardinal(tagPrnSheetCollections, Collections->ID);
    TPrnStyledSheet::WriteClusters(context);
}

void TPrnFardenoSheet::SetCollectionsFromLoad(TObject*& obj) {
    Collections = dynamic_cast<TPrnCollectionsText*>(obj);
}

int TPrnFardenoSheet::ReadCluster(TClusterReadContext& context) {
    if (context.Reader->Tag() == tagPrnSheetCollections) {
        Collections = nullptr;
        ScheduleReference(context, this, MakeSetObjectEvent<&TPrnFardenoSheet::SetCollectionsFromLoad>(this));
        return rrHandled;
    }
    return TPrnStyledSheet::ReadCluster(context);
}

// ---------------------------------------------------------------------------------------------
// Logos and texts

void TPrnLogoImage::Create(TObject* owner) {
    TPrnImage::Create(owner);
    // PictureName is virtual, so a derived logo changes its picture without a Create of its own.
    SetTexture(ProgramPicture(PictureName()));
    GetMaterial()->DeviceMaterial.Diffuse.w = 0.15f;
}

void TPrnCollectionsText::AddCollection(TObject* entry) {
    catalogue::TTileInfo* tile = nullptr;
    if (auto* pattern = dynamic_cast<catalogue::TTilePattern*>(entry))
        tile = pattern->TileInfo();
    else
        tile = dynamic_cast<catalogue::TTileInfo*>(entry);
    // The set drops repeated names and keeps the rest sorted, so the text does not depend on the
    // order of the tiles.
    if (tile && !tile->Collection.empty()) CollectionNames.insert(tile->Collection);
}

void TPrnCollectionsText::Rebuild() {
    CollectionNames.clear();
    TEnumTexturesParams params;
    if (scene::IScene* s = scene::ProjectScene())
        if (TBaseObject* sceneObject = s->SceneObject())
            sceneObject->ExecuteCommand(cmEnumTileTextures, &params);
    for (int i = 0; i < params.Items->Count; ++i)
        AddCollection(params.Items->GetItem(i));
    // The sheet is told even when the list is empty or no entry has a collection; a sheet that is
    // not styled is passed over.
    if (auto* sheet = dynamic_cast<TPrnStyledSheet*>(OwningSheet())) sheet->ApplyCollections(params.Items);
    if (CollectionNames.empty()) return;
    std::string joined;
    // Two collections A and B give text 362 followed by "A, B"; a single one gives text 361 and
    // its name.
    for (const std::string& name : CollectionNames)
        joined += (joined.empty() ? "" : ", ") + name;
    SetText(std::string(UIText(CollectionNames.size() > 1 ? 362 : 361)) + joined);
}

} // namespace print
