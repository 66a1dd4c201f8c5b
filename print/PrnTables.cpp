/*
 * Lays out a grid of cells and builds on it the quantity table and the sheet element that carries
 * it. A size change or a refresh leads to Layout, which asks CellContent for the picture or text
 * of a cell, measures the columns, sets the table's width from them and then places the cells.
 * Cells and contents are reused between layouts, so visibility decides which content counts. The
 * sheet element holds no rows itself: it finds or makes an attached table, passes commands on to
 * it, and after a refresh sets the totals line under it again.
 */
#include "print/PrnTables.h"

#include "catalogue/ComputeServices.h"
#include "catalogue/Price.h"
#include "catalogue/TileTextures.h"
#include "foundation/ClusteredIO.h"
#include "foundation/Clusters.h"
#include "foundation/JournalHooks.h"
#include "foundation/LoadFixups.h"
#include "foundation/UIText.h"
#include "print/PrnSheets.h"
#include "scene/ValueObjects.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace print {

using namespace foundation;

namespace {

// Shows the one content of a cell and hides its other rectangles.
void ShowOnly(TPrnTableCell* cell, TPrnRect* content) {
    for (int i = 0; cell->ChildList && i < cell->ChildList->Count; ++i)
        if (auto* item = dynamic_cast<TPrnRect*>(cell->ChildList->Items[i]))
            item->SetVisible(item == content);
}

// The search resumes behind each hit, so hits do not overlap; part must not be empty, because its
// length is the step. Two line breaks found here mean three lines to CellText.
int CountOf(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TPrnTableCell

void TPrnTableCell::SetSpan(std::int32_t span) {
    // CellContent sets the span at every layout, so an equal value returns before the journal is
    // told of a change.
    if (span == Span) return;
    JournalChanged(this);
    Span = span;
}

TPrnRect* TPrnTableCell::Content() {
    for (int i = 0; ChildList && i < ChildList->Count; ++i)
        if (auto* item = dynamic_cast<TPrnRect*>(ChildList->Items[i]); item && item->Visible) return item;
    return nullptr;
}

// Insets the visible content by the margin on all sides, in coordinates centred on the cell: 40 by
// 10 with a margin of 0.5 gives -19.5 to 19.5 across and -4.5 to 4.5 up. A cell outside a table,
// or one that shows nothing, gets the base's handling alone. Visibility must be settled before the
// cell is sized, since Content() goes by it.
void TPrnTableCell::SizeChanged() {
    TPrnRect::SizeChanged();
    auto* table = dynamic_cast<TPrnTable*>(Parent);
    TPrnRect* content = table ? Content() : nullptr;
    if (!content) return;
    const double p = table->CellMargin, w = RectSize.x / 2, h = RectSize.y / 2;
    content->FitToBounds(-w + p, w - p, -h + p, h - p, 0, 0);
}

// ---------------------------------------------------------------------------------------------
// TPrnTable

TPrnTableCell* TPrnTable::Cell(int index) {
    // An index outside the list answers nil. Layout uses the answer unchecked because EnsureCells
    // has just made exactly n * c cells.
    if (!ChildList || index < 0 || index >= ChildList->Count) return nullptr;
    return dynamic_cast<TPrnTableCell*>(ChildList->Items[index]);
}

// Brings the list to exactly count cells, adding and removing at the end so that the leading cells
// keep their contents. The first pass runs backwards because a deletion shifts the items behind
// it.
void TPrnTable::EnsureCells(int count) {
    scene::TChildList* cells = Children();
    // Anything that is not a cell has no place in the grid.
    for (int i = cells->Count - 1; i >= 0; --i)
        if (!dynamic_cast<TPrnTableCell*>(cells->Items[i])) cells->Delete(i);
    while (cells->Count < count)
        cells->AddNew<TPrnTableCell>();
    while (cells->Count > std::max(0, count))
        cells->Delete(cells->Count - 1);
}

// Goes over the blocks twice: first to make the contents and measure the columns, then to place
// the cells. The order matters, because the left edge depends on the sum of all widths and
// CellContent may set the spans that the second pass reads. Except when a fit shrinks the table,
// the height stays as given and the width follows from the contents.
void TPrnTable::Layout() {
    const int n = RowCount();
    if (n <= 0) {
        // The cells of earlier rows would go on showing them.
        if (CellCount() > 0) EnsureCells(0);
        return;
    }
    const int c = std::max(1, Columns);
    const double p = CellMargin, r = PreferredRowHeight;
    const double oldWidth = RectSize.x, height = RectSize.y;
    int k = n;
    double h = 0;
    // Finds the rows per block k and the row height h. Four or more rows are tried in two, three,
    // then four blocks until a row is at least r high; if none is, the values for four blocks
    // stay. Ten rows in a height of 40 with r = 10 give k = 5 and h = 8, then k = 4 and h = 10, so
    // the blocks hold 4, 4 and 2 rows.
    if (r > 0) {
        // Fewer than four rows keep the height r, with as many to a block as the rounded quotient
        // allows: three rows in a height of 20 with r = 10 give k = 2 and a second block of one
        // row.
        if (n < 4) {
            k = static_cast<int>(std::lround(height / r));
            h = r;
        } else {
            for (int i = 2; i <= 4; ++i) {
                k = (n + i - 1) / i;
                h = height / k;
                if (h >= r) break;
            }
        }
    }
    // At least one row in a block, whatever the height.
    k = std::max(1, k);
    // A single block fills the whole height whatever r is: two rows in a height of 25 with r = 10
    // give k = 3, which covers them, and end up 12.5 high each.
    const bool oneBlock = r <= 0 || k >= n;
    if (oneBlock) k = n, h = height / n;
    const int blocks = (n + k - 1) / k;
    EnsureCells(n * c);

    // Column widths of every block: the widest content plus the margins.
    std::vector<double> widths(static_cast<std::size_t>(blocks) * c, 0.0);
    for (int b = 0; b < blocks; ++b)
        for (int col = 0; col < c; ++col) {
            // Each block has widths of its own. A content that spans columns counts in full toward
            // its first column, as spans are not looked at here.
            double& width = widths[static_cast<std::size_t>(b) * c + col];
            for (int row = b * k; row < std::min(n, (b + 1) * k); ++row) {
                TPrnTableCell* cell = Cell(row * c + col);
                TPrnRect* content = CellContent(col, row, cell, h - 2 * p);
                // Has to follow CellContent, which may answer another child than last time, for
                // example a text where a picture was shown.
                ShowOnly(cell, content);
                width = std::max(width, content ? content->RectSize.x + 2 * p : 0.0);
            }
        }
    double newWidth = 0;
    for (double w : widths)
        newWidth += w;
    SetSize(newWidth, height, RectSize.z);

    // Blocks side by side from the left; rows from the top down.
    double blockLeft = -newWidth / 2;
    for (int b = 0; b < blocks; ++b) {
        const double* w = widths.data() + static_cast<std::size_t>(b) * c;
        // All blocks share one top, so a last block with fewer rows lines up with the first.
        // Blocks lower than the table are centred in its height.
        const double top = oneBlock ? height / 2 : k * h / 2;
        for (int row = b * k; row < std::min(n, (b + 1) * k); ++row) {
            const double y = top - (row - b * k) * h;
            double x = blockLeft;
            for (int col = 0; col < c;) {
                TPrnTableCell* cell = Cell(row * c + col);
                // Held to the columns left in the row: with two columns, a cell in column 0 can
                // cover one more and a cell in column 1 none.
                const int span = std::clamp(cell->Span, 0, c - 1 - col);
                double width = 0;
                for (int s = 0; s <= span; ++s)
                    width += w[col + s];
                // The cell may have been hidden under a span at an earlier layout.
                cell->SetVisible(true);
                cell->SetBounds(x, x + width, y, y - h, 0, 0);
                x += width;
                // Cells under a span show nothing.
                for (int s = 1; s <= span; ++s) {
                    TPrnTableCell* covered = Cell(row * c + col + s);
                    ShowOnly(covered, nullptr);
                    covered->SetVisible(false);
                }
                // Steps over the covered cells, which would otherwise be shown again in their own
                // turn.
                col += 1 + span;
            }
        }
        for (int col = 0; col < c; ++col)
            blockLeft += w[col];
    }

    // A fit into a box narrower than the contents shrinks the table once, keeping its aspect.
    if (Fitting && newWidth > oldWidth && Nesting == 0 && newWidth > 0) {
        // With a box 50 wide and 40 high and contents 100 wide, the table becomes 50 by 20 and is
        // laid out anew. Nesting keeps that inner layout from shrinking once more, even if its
        // contents are still too wide.
        ++Nesting;
        try {
            SetSize(oldWidth, height * oldWidth / newWidth, RectSize.z);
            Layout();
        } catch (...) {
            --Nesting;
            throw;
        }
        --Nesting;
    }
}

void TPrnTable::FitToBounds(double x1, double x2, double y1, double y2, double z1, double z2) {
    // A call made during a running fit returns at once. Layout shrinks the table only while
    // Fitting is set, and a flag left over from an exception would block later fits, hence the
    // reset on both ways out.
    if (Fitting) return;
    Fitting = 1;
    try {
        TPrnRect::FitToBounds(x1, x2, y1, y2, z1, z2);
    } catch (...) {
        Fitting = 0;
        throw;
    }
    Fitting = 0;
}

void TPrnTable::SizeChanged() {
    TPrnRect::SizeChanged();
    Layout();
}

void TPrnTable::WriteClusters(TClusterWriteContext& context) {
    if (WritesOwnRecords(context, this)) {
        context.Writer->WriteDouble(tagPrnCellMargin, CellMargin);
        context.Writer->WriteInteger(tagPrnColumns, Columns);
    }
    TPrnRect::WriteClusters(context);
}

int TPrnTable::ReadCluster(TClusterReadContext& context) {
    TClusterReader& r = *context.Reader;
    switch (r.Tag()) {
    case tagPrnCellMargin: CellMargin = FiniteOr0(r.GetDouble()); return rrHandled;
    case tagPrnColumns: {
        // A damaged count would make a grid of millions of cells.
        const std::int32_t columns = r.GetInteger();
        // Throws before Columns is assigned, so a refused count leaves the earlier value in place.
        if (columns < 1 || columns > 64)
            throw EDamagedRecords("a table of " + std::to_string(columns) + " columns");
        Columns = columns;
        return rrHandled;
    }
    }
    return TPrnRect::ReadCluster(context);
}

// ---------------------------------------------------------------------------------------------
// TPrnCountList

void TPrnCountList::ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) {
    for (int i = 0; i < Count; ++i)
        if (catalogue::TComputeInfo* row = Item(i)) row->ExecuteCommand(code, params);
    catalogue::TComputeList::ExecuteCommand(code, params);
}

// ---------------------------------------------------------------------------------------------
// TPrnCount

void TPrnCount::Create(TObject* owner) {
    TPrnTable::Create(owner);
    // WriteClusters does not save the preferred height, so it has to come from here.
    PreferredRowHeight = 10.0;
    CellMargin = 0.5;
    Columns = 2;
    Rows = New<TPrnCountList>(this);
}

void TPrnCount::AfterCreate() {
    TPrnTable::AfterCreate();
    Include(Rows);
}

void TPrnCount::Destroy() {
    // Once Rows is nil, RowCount answers 0 and CellContent nil, so a layout during the base's
    // teardown would find no rows.
    FreeAndNil(Rows);
    TPrnTable::Destroy();
}

std::string TPrnCount::ElementName(std::int32_t) {
    return std::string(UIText(308));
}

// Each call empties the list for the caller to fill, so it must not be used just to look at the
// rows. The cells of the old rows stay until the next Layout.
catalogue::TComputeList* TPrnCount::CountList() {
    Rows->Clear();
    return Rows;
}

void TPrnCount::ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) {
    switch (code) {
    case cmRefresh:
    case cmRefreshPrintItems:
        // The rows take the command first, so that Layout measures their new descriptions.
        Rows->ExecuteCommand(code, params);
        Layout();
        break;
    case cmGetPrintPlacements:
        if (auto* p = dynamic_cast<TPrintItemsParams*>(params))
            p->AddPlacement(OwningSheet(), ClassOfObject(this), ElementLink);
        break;
    default: break;
    }
    TPrnTable::ExecuteCommand(code, params);
}

void TPrnCount::WriteClusters(TClusterWriteContext& context) {
    if (WritesChildren(context, this)) context.Writer->WriteObject(context, Rows, tagPrnCountRows);
    TPrnTable::WriteClusters(context);
}

TChildAnswer TPrnCount::SubObjectForTag(TClusterReadContext& context, std::uint32_t tag) {
    if (tag == tagPrnCountRows) {
        // The rows about to be read replace the present ones instead of being added to them.
        Rows->Clear();
        // A file read lays the cells out for the rows read. A replayed step brings the cells as
        // they were when it was closed (a table made on a new sheet has none until its first
        // layout, which the next step holds): cells laid out here would be made twice.
        IChangeJournal* journal = CurrentJournal();
        if (context.Assigner && !(journal && journal->IsReplaying()))
            TAssigner::AddExecTask(context.Assigner, this, MakeExecEvent<&TPrnCount::Layout>(this));
        return Rows;
    }
    return TPrnTable::SubObjectForTag(context, tag);
}

TChildAnswer TPrnCount::CreateChild(TClusterReadContext& context, std::uint32_t role,
                                    const std::string& className, const std::string& objectName,
                                    std::uint32_t id) {
    if (role == tagPrnCountRows && !CheckSubObjectClass(className, ClassOf<TPrnCountList>())) return nullptr;
    return TPrnTable::CreateChild(context, role, className, objectName, id);
}

TPrnText* TPrnCount::CellText(TPrnTableCell* cell, catalogue::TComputeInfo* row, double available) {
    auto* text = cell->FirstChildOf<TPrnText>();
    if (!text) {
        text = cell->Children()->AddNew<TPrnText>();
        text->HorizontalAlignment = -1;
    }
    // The description's lines as they stand: no wrapping.
    text->DrawFlags = TextDrawFlags(text->HorizontalAlignment, text->VerticalAlignment) & ~16u;
    const bool total = dynamic_cast<catalogue::TTotalInfo*>(row) != nullptr;
    const std::string breakText = "\r\n";
    text->SetText(row->BuildDescription(true, total ? " " : breakText));
    // Starting from 15 at every layout lets a text that was shrunk for a low row grow back when
    // the row gets higher.
    text->SetFontSize(15);
    text->FitToText(0);
    if (text->RectSize.y > available) {
        const int lines = CountOf(text->Text, breakText) + 1;
        // The lines share nine tenths of the height, up to 7 mm each. With 9 mm available, three
        // lines get 2.7 mm each, while a single line would get 8.1 and is held to 7.
        text->SetFontSizeMM(std::min(0.9 * available / lines, 7.0));
        text->FitToText(0);
    }
    return text;
}

// A row with a picture shows it in column 0 and its text in column 1. Without a picture the text
// goes into column 0 and spans both, and column 1 answers nil.
TPrnRect* TPrnCount::CellContent(int column, int row, TPrnTableCell* cell, double available) {
    if (column < 0 || column >= 2 || !Rows || row < 0 || row >= Rows->Count || !cell) return nullptr;
    catalogue::TComputeInfo* info = Rows->Item(row);
    if (!info) return nullptr;
    const bool picture = info->Images && info->Images->Count > 0;
    if (column == 1) return picture ? CellText(cell, info, available) : nullptr;
    if (!picture) {
        cell->SetSpan(1);
        return CellText(cell, info, available);
    }
    // The same cell may have held a spanning text at an earlier layout.
    cell->SetSpan(0);
    auto* image = cell->FirstChildOf<TPrnImage>();
    if (!image) image = cell->Children()->AddNew<TPrnImage>();
    info->EnsureTexts();
    image->SetTexture(catalogue::TileImageTexture(info->Images->Item(0)));
    image->KeepAspect = 1;
    // The longer side of the picture becomes m, the available height held between 0 and 30. With 9
    // available, a tile of 600 by 300 gives 9 by 4.5; a tile without a size gives a square.
    const double m = std::max(0.0, std::min(30.0, available));
    const double tw = info->Width, th = info->Height;
    if (tw <= 0 || th <= 0)
        image->SetSize(m, m, 0);
    else if (tw >= th)
        image->SetSize(m, m * th / tw, 0);
    else
        image->SetSize(m * tw / th, m, 0);
    return image;
}

// ---------------------------------------------------------------------------------------------
// TPrnTotalCount

std::string TPrnTotalCount::ElementName(std::int32_t) {
    return std::string(UIText(308));
}

TPrnCount* TPrnTotalCount::Table() {
    TAttachedList* attached = AttachedItems();
    for (int i = 0; i < attached->Count; ++i)
        if (auto* table = dynamic_cast<TPrnCount*>(attached->Items[i])) return table;
    // Only a table made here takes over the element's link; one already attached keeps its own.
    auto* table = attached->AddNew<TPrnCount>();
    table->SetElementLink(ElementLink);
    return table;
}

void TPrnTotalCount::LayoutTotal() {
    // Captions are hidden first because two of the three ways out show the table alone; the last
    // one makes a caption visible again.
    TAttachedList* attached = AttachedItems();
    for (int i = 0; i < attached->Count; ++i)
        if (auto* caption = dynamic_cast<TPrnCaptionText*>(attached->Items[i])) caption->SetVisible(false);
    TPrnCount* table = Table();
    const double w = RectSize.x, h = RectSize.y;
    if (PrintFlags & 1) {
        table->FitToBounds(-w / 2, w / 2, -h / 2, h / 2, 0, 0);
        return;
    }
    table->KeepAspect = 1;
    if (IsDBEmpty(catalogue::PriceList())) {
        table->PlaceInRange(false, h / 2, -h / 2, -w / 2, w / 2);
        SetSize(table->RectSize.x, h, RectSize.z);
        return;
    }
    TOwned<TBaseList> captions(EnsureAttachedItems(ClassOf<TPrnCaptionText>(), 1));
    auto* caption = static_cast<TPrnCaptionText*>(captions->GetItem(0));
    caption->SetFontSize(20);
    caption->SetVisible(true);
    caption->DrawFlags = TextDrawFlags(caption->HorizontalAlignment, caption->VerticalAlignment) & ~16u;
    {
        // Needed just for its description, and released at the end of the block.
        TOwned<catalogue::TTotalInfo> total(TBaseObject::New<catalogue::TTotalInfo>(table->Rows));
        caption->SetText(total->BuildDescription(true, " "));
    }
    caption->FitToText(0);
    const double ch = caption->RectSize.y;
    // The caption's height is taken off the bottom before the table is placed. With h = 100, ch =
    // 8 and a table that comes out 60 high, the table may use 50 down to -42 and the caption then
    // sits from -10 to -18.
    table->PlaceInRange(false, h / 2, -h / 2 + ch, -w / 2, w / 2);
    const double tw = table->RectSize.x, th = table->RectSize.y;
    SetSize(tw, h, RectSize.z);
    caption->FitToBounds(-tw / 2, tw / 2, h / 2 - th - ch, h / 2 - th, 0, 0);
}

void TPrnTotalCount::SizeChanged() {
    // Runs ahead of the base, which then finds the width that LayoutTotal has set.
    LayoutTotal();
    TPrnRect::SizeChanged();
}

void TPrnTotalCount::ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) {
    if (code == cmGetPrintPlacements) {
        if (auto* p = dynamic_cast<TPrintItemsParams*>(params))
            p->AddPlacement(OwningSheet(), ClassOfObject(this), ElementLink);
    } else if (code == cmModifyPrintObject) {
        if (auto* p = dynamic_cast<TModifyPrintObjectParams*>(params); p && p->Operation == 2) LayoutTotal();
    }
    // Makes the table if there is none yet, so that the command passed on below reaches one.
    Table();
    AttachedItems()->ExecuteCommand(code, params);
    TPrnRect::ExecuteCommand(code, params);
    // The table's rows were computed again: the totals line follows them.
    if (code == cmRefresh || code == cmRefreshPrintItems) LayoutTotal();
}

} // namespace print
