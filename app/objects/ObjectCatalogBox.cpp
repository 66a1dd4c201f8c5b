/*
 * Builds the cells of the object catalogue grid and answers what is selected, pressed or dragged
 * in it. The constructor hands three measured templates to the base grid; BuildCell takes just the
 * kind and ID from a template, builds a fresh layout of that kind and fills the parts it finds by
 * tag from the source's current item. An opened group has a list of its own, made by NewGroupList
 * and filled by ScanGroupList. Refreshing, opening a folder and dragging are passed to callbacks,
 * which may be unset.
 */
#include "app/objects/ObjectCatalogBox.h"

#include "catalogue/TileCatalogBox.h"
#include "services/UserActionsLog.h"
#include "ui/FolderIcons.h"
#include "ui/Layouts.h"
#include "ui/PropertyList.h"
#include "ui/Theme.h"

#include "foundation/StrUtils.h"

#include <algorithm>

namespace app {

using ui::Ref;

namespace {

// The kind is stored as the layout's data. BuildCell reads it back from the template, so a card
// builder must set it or no cell can be made from its template.
enum TCardKind : std::int32_t { ckModelCard = 1, ckFolderCard = 2, ckGroupHeader = 3 };

// Tags mark the parts that BuildCell fills. A card holds just the ones its kind needs: a model
// card has a preview but no folder icon, and only the group header has an expander.
constexpr std::int32_t tagCardPreview = 1;
constexpr std::int32_t tagCardCaption = 2;
constexpr std::int32_t tagCardFolderIcon = 3;
constexpr std::int32_t tagCardExpander = 4;
// The preview inside its 75-pixel picture area.
constexpr int CardPictureSize = 75;
constexpr int CardPreviewSize = 69;

std::uint32_t Argb(ui::TColor color) {
    return ui::VclColorToGPColor(color);
}

int CaptionHeight() {
    // Above 96 dots per inch the caption gets 30 pixels instead of 25.
    return ui::ScreenResolution() > 96 ? 30 : 25;
}

Ref<ui::ITextLayout> Caption(const Ref<ui::ILayout>& parent, std::int32_t height) {
    auto text = ui::TTextLayout::Create(nullptr, parent);
    text->SetTag(tagCardCaption);
    text->SetFontName(ui::ThemeFontName);
    text->SetFontSize(8);
    text->GetWidth()->SetFixed(CardPictureSize);
    text->GetHeight()->SetFixed(height);
    catalogue::StyleCatalogText(text);
    return text;
}

// A model: its preview at 69 pixels centred in a white 75-pixel area, the caption below.
Ref<ui::ILayout> BuildModelCard() {
    auto card = ui::TRowLayout::Create(nullptr, nullptr, ui::rdDown, "ObjectCard");
    card->SetData(ckModelCard);
    card->GetMargins()->SetAll(5);
    auto area = ui::TLayout::Create(nullptr, card, "ObjectPicture");
    area->GetWidth()->SetFixed(CardPictureSize);
    area->GetHeight()->SetFixed(CardPictureSize);
    area->SetTransparent(false);
    area->SetColor(0xFFFFFFFFu);
    auto preview = catalogue::TCatalogPreviewLayout::Create(nullptr, area);
    preview->SetTag(tagCardPreview);
    preview->GetWidth()->SetFixed(CardPreviewSize);
    preview->GetHeight()->SetFixed(CardPreviewSize);
    preview->GetAlignment()->GetHorz()->SetValue(ui::laCenter);
    preview->GetAlignment()->GetVert()->SetValue(ui::laCenter);
    Caption(card, CaptionHeight());
    return card;
}

// A folder inside an opened group: the folder icon of 65 x 55, its name below.
Ref<ui::ILayout> BuildFolderCard() {
    auto card = ui::TRowLayout::Create(nullptr, nullptr, ui::rdDown, "ObjectFolderCard");
    card->SetData(ckFolderCard);
    card->GetMargins()->SetAll(5);
    auto icon = ui::TFolderIconLayout::Create(nullptr, card);
    icon->SetTag(tagCardFolderIcon);
    icon->GetWidth()->SetFixed(65);
    icon->GetHeight()->SetFixed(55);
    icon->GetMargins()->SetLeft(5);
    icon->GetMargins()->SetRight(5);
    icon->GetMargins()->SetTop(5);
    icon->GetMargins()->SetBottom(5);
    icon->SetColors(catalogue::CatalogFolderColors());
    Caption(card, 25);
    return card;
}

// A top-level folder: a small folder icon (32), the caption, the expand/collapse button (25), 25
// pixels high.
Ref<ui::ILayout> BuildGroupHeader() {
    auto header = catalogue::BeginGroupHeader("ObjectGroupHeader", ckGroupHeader, tagCardFolderIcon);
    auto text = ui::TTextLayout::Create(nullptr, catalogue::GroupHeaderTexts(header));
    text->SetTag(tagCardCaption);
    text->SetFontName(ui::ThemeFontName);
    text->SetFontSize(8);
    text->GetHeight()->SetFixed(25);
    text->SetTextColor(Argb(ui::ThemeFontColor));
    catalogue::EndGroupHeader(header, tagCardExpander);
    return header;
}

Ref<ui::ILayout> BuildCard(std::int32_t kind) {
    switch (kind) {
    case ckModelCard: return BuildModelCard();
    case ckFolderCard: return BuildFolderCard();
    case ckGroupHeader: return BuildGroupHeader();
    default: return nullptr;
    }
}

// The assigned size is cleared before arranging, so the template is measured from its own fixed
// sizes and margins and not from an earlier assignment.
Ref<ui::ILayout> Measured(Ref<ui::ILayout> layout) {
    layout->GetWidth()->SetAssigned(0);
    layout->GetHeight()->SetAssigned(0);
    layout->Arrange();
    return layout;
}

// Callers test the result before using it, because a tag may be absent from the kind of card at
// hand.
template <class T>
Ref<T> Tagged(const Ref<ui::ILayout>& root, std::int32_t tag) {
    return ui::As<T>(root->FindByTag(tag));
}

} // namespace

Ref<ui::ILayout> MakeObjectCardTemplate() {
    return Measured(BuildModelCard());
}
Ref<ui::ILayout> MakeObjectFolderCardTemplate() {
    return Measured(BuildFolderCard());
}
Ref<ui::ILayout> MakeObjectGroupHeaderTemplate() {
    return Measured(BuildGroupHeader());
}

// ---- TObjectCtgIterator -----------------------------------------------------------------------

TObjectCtgIterator::TObjectCtgIterator(TObjectCatalogBoxWithGroups* box, bool root, TMeshInfoList* list,
                                       std::int32_t position)
    : catalogue::TCatalogCtgIterator(box, root, list, position) {}

// ---- TObjectCatalogBoxWithGroups --------------------------------------------------------------

TObjectCatalogBoxWithGroups::TObjectCatalogBoxWithGroups(QWidget* parent)
    : catalogue::TCatalogBoxWithGroups(parent, foundation::TBaseObject::New<TMeshInfoList>(nullptr)) {
    setObjectName(QStringLiteral("TObjectCatalogBoxWithGroups"));
    // The order matters: model card, folder card, group header. The grid tells the three templates
    // apart by their place in this call.
    Start(MakeObjectCardTemplate(), MakeObjectFolderCardTemplate(), MakeObjectGroupHeaderTemplate());
}

std::shared_ptr<catalogue::TCatalogCtgIterator>
TObjectCatalogBoxWithGroups::NewSource(bool topLevel, catalogue::TItemInfoList* list, std::int32_t index) {
    // The unchecked cast holds because both places that create lists for this grid, the
    // constructor and NewGroupList, make a TMeshInfoList.
    return std::make_shared<TObjectCtgIterator>(this, topLevel, static_cast<TMeshInfoList*>(list), index);
}

Ref<ui::ILayout> TObjectCatalogBoxWithGroups::BuildCell(const Ref<ui::ILayout>& layoutTemplate,
                                                        catalogue::TCatalogCtgIterator& source) {
    render::TItemInfo* item = source.CurrentItem();
    // Without a template or a current item there is no cell, and callers get null. The same goes
    // for a template whose data is none of the three kinds.
    if (!layoutTemplate || !item) return nullptr;
    Ref<ui::ILayout> cell = BuildCard(layoutTemplate->GetData());
    if (!cell) return nullptr;
    cell->SetID(layoutTemplate->GetID());
    cell->SetHitTestMode(ui::htAlways | ui::htMouseButton);
    cell->SetName(item->GetDisplayName());
    const bool folder = dynamic_cast<catalogue::TFolderInfo*>(item) != nullptr;
    // A folder shows its display name, a model its caption.
    if (auto caption = Tagged<ui::ITextLayout>(cell, tagCardCaption))
        caption->SetText(folder ? item->GetDisplayName() : item->GetCaption());
    if (auto preview = Tagged<catalogue::TCatalogPreviewLayout>(cell, tagCardPreview)) preview->Item = item;
    // Both folder cards and group headers get the icon state, but the expander is found only in a
    // header. The two are set from one value, so they can't disagree.
    if (folder) {
        const bool open = source.IsExpanded();
        if (auto icon = Tagged<ui::IFolderIconLayout>(cell, tagCardFolderIcon)) icon->SetOpen(open);
        if (auto button = Tagged<ui::IExpandCollapseIconLayout>(cell, tagCardExpander))
            button->SetExpanded(open);
    }
    return cell;
}

// Asking has a side effect: each call writes a log entry, with an empty name when nothing is
// selected. Avoid calling it repeatedly where the answer can be kept.
render::TItemInfo* TObjectCatalogBoxWithGroups::SelectedItem() {
    auto source = SelectedCatalogSource();
    render::TItemInfo* item = source ? source->CurrentItem() : nullptr;
    services::Log(services::LOG_MESHINFO, item ? item->GetDisplayName() : std::string());
    return item;
}

int TObjectCatalogBoxWithGroups::GripCellOf(const QRect& rect, QPoint point) {
    const int thirdW = rect.width() / 3, thirdH = rect.height() / 3;
    // A rectangle under 3 pixels wide or high has no usable thirds; the middle cell is returned,
    // which also avoids dividing by zero.
    if (thirdW <= 0 || thirdH <= 0) return 4;
    // Clamping takes up the rest of the division and points outside. In a width of 100 a third is
    // 33, so x = 99 gives 3 and is brought back to 2.
    const int c = std::clamp((point.x() - rect.left()) / thirdW, 0, 2);
    const int r = std::clamp((point.y() - rect.top()) / thirdH, 0, 2);
    // Rows are counted from the top on screen but numbered from the bottom. In a 90 x 90 rectangle
    // at the origin the point (80, 10) has c = 2 and r = 0, which gives 2 * 3 + 2 = 8, the top
    // right cell.
    return (2 - r) * 3 + c;
}

int TObjectCatalogBoxWithGroups::GripCell() const {
    if (!SelectedNode) return 4;
    // The press point in content pixels against the node's rectangle.
    const QPoint press(PressPoint().x() + GetScrollX(), PressPoint().y() + GetScrollY());
    return GripCellOf(GetNodeRect(SelectedNode, false), press);
}

catalogue::TItemInfoList* TObjectCatalogBoxWithGroups::NewGroupList() {
    auto* list = foundation::TBaseObject::New<TMeshInfoList>(nullptr);
    // The group needs the grid's virtual directory and local root: ScanObjectFolder looks at them
    // to choose its source, and without them a group would be listed from the disk while its
    // parent comes from the virtual one.
    list->VFSDirectory = Items()->VFSDirectory;
    list->VFSLocalRoot = Items()->VFSLocalRoot;
    return list;
}

void TObjectCatalogBoxWithGroups::ScanGroupList(catalogue::TItemInfoList* list,
                                                const std::string& localPath) {
    // Only this one level is listed; deeper folders are not walked.
    ScanObjectFolder(static_cast<TMeshInfoList*>(list), localPath, false);
}

bool TObjectCatalogBoxWithGroups::RefreshRequested() {
    if (OnRefresh) OnRefresh(this);
    // The request counts as dealt with even when no callback is set.
    return true;
}

void TObjectCatalogBoxWithGroups::FolderOpened(catalogue::TFolderInfo* folder) {
    if (OnFolderOpened) OnFolderOpened(this, folder);
}

bool TObjectCatalogBoxWithGroups::CanDragCatalogItem(const Ref<catalogue::TCatalogCtgIterator>& source) {
    // Folders are not TMeshInfo2 items and so can't be dragged.
    return dynamic_cast<TMeshInfo2*>(source->CurrentItem()) != nullptr;
}

bool TObjectCatalogBoxWithGroups::RunDrag() {
    // Without a callback false is returned, which leaves the drag to the grid.
    if (!OnBeginDrag) return false;
    OnBeginDrag(this);
    return true;
}

} // namespace app
