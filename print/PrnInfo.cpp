/*
 * Keeps the state of one chooser entry, names it, draws its preview and stores it in cluster
 * records. GetDefaultName and RenderPreview each build a temporary print item from ElementClass
 * and let it do the work. A preview passes from the new item through the active module, which
 * fills it, to the page renderer and then into the caller's pixel buffer.
 */
#include "print/PrnInfo.h"

#include "foundation/ClassRegistry.h"
#include "foundation/ClusteredIO.h"
#include "foundation/Clusters.h"
#include "foundation/Commands.h"
#include "foundation/Exceptions.h"
#include "foundation/JournalHooks.h"
#include "print/PrnBase.h"
#include "print/PrnSheets.h"
#include "render/Render2D.h"
#include "render/RenderContext.h"

#include <QImage>

#include <algorithm>

namespace print {

using namespace foundation;

void TPrnInfo::Destroy() {
    JournalDeleted(this);
    FreeAndNil(Placements);
    render::TItemInfo2::Destroy();
}

void TPrnInfo::SetPlacements(TBaseList* list) {
    // The same list given again must stay: freeing it first would leave Placements pointing at a
    // dead object.
    if (list == Placements) return;
    FreeAndNil(Placements);
    Placements = list;
}

void TPrnInfo::SetCheckState(std::int32_t state) {
    // State 3, mixed, counts as checked, so GetCheckState answers 2 afterwards; other numbers
    // leave the entry as it was.
    if (state == 1)
        Checked = false;
    else if (state == 2 || state == 3)
        Checked = true;
}

bool TPrnInfo::HasPreviewSource() {
    return ElementClass != nullptr && render::Render2DClass != nullptr;
}

std::string TPrnInfo::GetDefaultName() {
    if (!Name.empty()) return Name;
    if (!ElementClass) return {};
    TOwned<TBaseObject> item(ElementClass->Create(nullptr));
    auto* prn = dynamic_cast<TPrnBase*>(item.get());
    // A link that is no key is named as number 0.
    return prn ? prn->ElementName(ElementKey.IsKey() ? ElementKey.KeyValue() : 0) : std::string();
}

void TPrnInfo::RenderPreview(render::TPreviewImage& image) {
    if (!ElementClass) throw Exception("the entry has no print element");
    TOwned<TBaseObject> object(ElementClass->Create(this));
    auto* item = dynamic_cast<TPrnBase*>(object.get());
    if (!item) throw Exception("\"" + ElementClass->ClassName() + "\" is no print item");
    // Bit 1 makes a scheme item lay out its picture alone, without caption or dimensions, so it is
    // set before the item is filled and fitted.
    item->PrintFlags = 1;
    item->ElementLink = ElementKey;
    {
        TInitPrintObjectParams init;
        init.Items->Add(item);
        SendToActiveModule(cmInitPrintObject, &init);
        init.Items->Clear();
    }
    item->FitToBounds(-PreviewHalfSide, PreviewHalfSide, -PreviewHalfSide, PreviewHalfSide, 0, 0);
    // 256 pixels at 96 dots per inch are 67.73 mm, the full side of the square from -33.8667 to
    // 33.8667. The conversion gives one 32-bit word a pixel, which the row copy below relies on.
    const QImage picture = RenderItemToBitmap(item, PreviewPixels, 96).convertToFormat(QImage::Format_ARGB32);
    image.Reset(picture.width(), picture.height());
    for (int y = 0; y < picture.height(); ++y)
        std::copy_n(reinterpret_cast<const std::uint32_t*>(picture.constScanLine(y)), picture.width(),
                    image.Pixels.data() + static_cast<std::size_t>(y) * picture.width());
}

void TPrnInfo::WriteClusters(TClusterWriteContext& context) {
    if (WritesOwnRecords(context, this)) {
        TClusterWriter& w = *context.Writer;
        if (ElementClass) w.WriteString(tagPrnInfoClass, ElementClass->ClassName());
        if (ElementKey.IsKey()) w.WriteInteger(tagPrnInfoKey, ElementKey.KeyValue());
        w.WriteBoolean(tagPrnInfoChecked, Checked);
        w.WriteBoolean(tagPrnInfoGreyed, Greyed);
    }
    render::TItemInfo2::WriteClusters(context);
}

int TPrnInfo::ReadCluster(TClusterReadContext& context) {
    TClusterReader& r = *context.Reader;
    switch (r.Tag()) {
    case tagPrnInfoClass: {
        // Only a print item class makes an element; any other name leaves the entry plain.
        const TBaseClass* cls = BaseClassRegistry().TryFind(r.ReadString());
        ElementClass = cls && cls->InheritsFrom(ClassOf<TPrnBase>()) ? cls : nullptr;
        return rrHandled;
    }
    case tagPrnInfoKey: ElementKey = TElementLink::Key(r.GetInteger()); return rrHandled;
    case tagPrnInfoChecked: Checked = r.GetBoolean(); return rrHandled;
    case tagPrnInfoGreyed: Greyed = r.GetBoolean(); return rrHandled;
    }
    return render::TItemInfo2::ReadCluster(context);
}

} // namespace print
