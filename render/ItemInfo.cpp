/*
 * Keeps catalogue items' names, two-language captions and owned objects, and reads and writes them
 * as clusters. Work that belongs to the catalogue goes through one shared table of function
 * pointers, and an empty entry leaves the item without that part. Create asks the table for the
 * previews list, while the DB record, bitmap and JPEG bytes are requested on demand. Setters call
 * the journal hook before they change a field and Change after it; reading assigns the fields
 * directly. A picture item holds its preview in two forms, and new JPEG bytes discard the bitmap
 * so that the two cannot disagree.
 */
#include "render/ItemInfo.h"

#include "foundation/Clusters.h"
#include "foundation/JournalHooks.h"
#include "foundation/UIText.h"

namespace render {

using foundation::TBaseObject;
using foundation::TChildAnswer;
using foundation::TClusterReadContext;
using foundation::TClusterWriteContext;

namespace {
// The function-local static is built on the first call, so the table can be installed or read
// during static initialisation, whatever the order of the translation units.
TItemInfoCompletion& Completion() {
    static TItemInfoCompletion completion;
    return completion;
}

// Keeps the index within the two-element caption arrays: 1 gives slot 1, and a value such as 0, 7
// or -1 gives slot 0.
int LanguageSlot(int language) {
    return language == 1 ? 1 : 0;
}
} // namespace

void TPreviewImage::Reset(int width, int height, std::uint32_t colour) {
    // Negative sizes become 0, because a negative int cast to size_t would ask for an enormous
    // buffer. Reset(-3, 4) leaves a 0 x 4 image with no pixels.
    Width = width > 0 ? width : 0;
    Height = height > 0 ? height : 0;
    // The cast comes before the multiplication so that the product is computed in size_t and not
    // in int.
    Pixels.assign(static_cast<std::size_t>(Width) * Height, colour);
}

void CompleteItemInfos(const TItemInfoCompletion& completion) {
    // The whole table is replaced, so an entry left nil here also clears the one installed before.
    Completion() = completion;
}

const TItemInfoCompletion& ItemInfoCompletion() {
    return Completion();
}

// ---------------------------------------------------------------------------------------------
// TItemInfo

void TItemInfo::AfterCreate() {
    TBaseObject::AfterCreate();
    Include(Previews);
}

void TItemInfo::Create(foundation::TObject* owner) {
    TBaseObject::Create(owner);
    // The previews list is requested at creation, unlike the DB record. GetPreview and Assign do
    // not make up for it when the table was still empty at this point.
    if (!Previews && Completion().CreatePreviews) Previews = Completion().CreatePreviews(this);
}

void TItemInfo::Assign(TBaseObject* source) {
    // A nil source, one of another class or the item itself skips these fields, but the inherited
    // Assign below still receives it.
    if (auto* src = dynamic_cast<TItemInfo*>(source); src && src != this) {
        Name = src->Name;
        for (int i = 0; i < 2; ++i) {
            Captions[i] = src->Captions[i];
            CaptionSet[i] = src->CaptionSet[i];
        }
        // The contents are copied and not the pointer, because both items free their own list in
        // Destroy.
        if (Previews && src->Previews) Previews->Assign(src->Previews);
        PreviewReady = src->PreviewReady;
        WaitingGrid = src->WaitingGrid;
        WaitingColumn = src->WaitingColumn;
        WaitingRow = src->WaitingRow;
        TBaseObject::CloneInto(src->DBRecordObject, DBRecordObject, this);
    }
    TBaseObject::Assign(source);
}

void TItemInfo::Destroy() {
    foundation::FreeAndNil(Previews);
    foundation::FreeAndNil(DBRecordObject);
    TBaseObject::Destroy();
}

std::string TItemInfo::GetDisplayName() {
    return Name.empty() ? GetDefaultName() : Name;
}

void TItemInfo::SetName(const std::string& name) {
    // Setting the same name again leaves no journal entry and raises no change. Captions are not
    // touched here; DefaultCaptions carries a new name into them.
    if (name == Name) return;
    foundation::JournalChanged(this);
    Name = name;
    Change(foundation::cfChanged);
}

std::string TItemInfo::GetCaption() {
    return GetCaptionIn(foundation::LanguageIndex());
}

std::string TItemInfo::GetCaptionIn(int language) {
    return Captions[LanguageSlot(language)];
}

bool TItemInfo::IsCaptionSet(int language) {
    return CaptionSet[LanguageSlot(language)];
}

void TItemInfo::SetCaption(int language, const std::string& text) {
    int slot = LanguageSlot(language);
    // The flag is tested as well as the text. With the name "Oak" and a defaulted caption "Oak",
    // SetCaption(1, "Oak") still goes on to set the flag, and a later DefaultCaptions then leaves
    // that caption alone.
    if (Captions[slot] == text && CaptionSet[slot]) return;
    foundation::JournalChanged(this);
    Captions[slot] = text;
    CaptionSet[slot] = true;
    Change(foundation::cfChanged);
}

void TItemInfo::DefaultCaptions() {
    std::string name = GetDisplayName();
    for (int i = 0; i < 2; ++i)
        if (!CaptionSet[i]) Captions[i] = name;
}

TBaseObject* TItemInfo::DBRecord() {
    // If the factory answers nil, nothing is remembered and the next call tries again. HasDBRecord
    // asks without creating.
    if (!DBRecordObject && Completion().CreateDBRecord) DBRecordObject = Completion().CreateDBRecord(this);
    return DBRecordObject;
}

foundation::TObject* TItemInfo::GetPreview(int size, int column, int row, TPreviewReadyEvent notify,
                                           foundation::TObject* grid) {
    if (!Completion().GetPreview) return nullptr;
    return Completion().GetPreview(this, size, column, row, notify, grid);
}

void TItemInfo::WriteClusters(TClusterWriteContext& context) {
    if (foundation::WritesOwnRecords(context, this)) {
        foundation::WriteObjectIDRecord(context, this);
        // An unnamed item is stored under its default name, which becomes its real Name when read
        // back. The caption flags have no record of their own; ReadCluster derives them from the
        // text.
        context.Writer->WriteString(tagItemName, GetDisplayName());
        context.Writer->WriteString(tagItemCaptionRu, Captions[0]);
        context.Writer->WriteString(tagItemCaptionEn, Captions[1]);
    }
    if (foundation::WritesChildren(context, this)) {
        context.Writer->WriteObject(context, Previews, roleItemPreviews);
        // The field is tested instead of calling DBRecord(), which would create an empty record
        // just by saving.
        if (DBRecordObject) context.Writer->WriteObject(context, DBRecordObject, roleItemDBRecord);
    }
    foundation::EndObjectWrite(context, this);
}

int TItemInfo::ReadCluster(TClusterReadContext& context) {
    if (foundation::ReadObjectIDRecord(context, this)) return foundation::rrHandled;
    switch (context.Reader->Tag()) {
    case tagItemName:
        Name = context.Reader->ReadString();
        // Gives both captions the name at once, so an item stored without captions still shows
        // one. Caption records that follow the name replace these defaults.
        DefaultCaptions();
        return foundation::rrHandled;
    case tagItemCaptionRu:
    case tagItemCaptionEn: {
        std::string text = context.Reader->ReadString();
        int slot = context.Reader->Tag() == tagItemCaptionRu ? 0 : 1;
        // An empty caption counts as not given: the default taken from the name stays and the flag
        // remains unset.
        if (!text.empty()) {
            Captions[slot] = text;
            CaptionSet[slot] = true;
        }
        return foundation::rrHandled;
    }
    }
    return foundation::rrNotMine;
}

TChildAnswer TItemInfo::SubObjectForTag(TClusterReadContext& context, std::uint32_t role, const std::string&,
                                        const std::string&, std::uint32_t id) {
    if (role == roleItemPreviews) {
        if (!Previews) return TChildAnswer::Skip();
        // The list made by Create is read into, so a stored ID has to be put on it here. This is
        // left out for a zero ID and when the context uses its ID map.
        if (id != 0 && !context.UseIDMap) Previews->SetID(id);
        return Previews;
    }
    if (role == roleItemDBRecord) {
        // Asking for the record creates it if needed. It must also implement IClusteredIO to
        // receive the records of its group.
        TBaseObject* record = DBRecord();
        if (!record || !dynamic_cast<foundation::IClusteredIO*>(record)) return TChildAnswer::Skip();
        return record;
    }
    return TChildAnswer::Skip();
}

// ---------------------------------------------------------------------------------------------
// TItemInfo2

void TItemInfo2::AfterCreate() {
    TItemInfo::AfterCreate();
    Include(PreviewBitmap);
}

void TItemInfo2::Assign(TBaseObject* source) {
    if (auto* src = dynamic_cast<TItemInfo2*>(source); src && src != this) {
        TBaseObject::CloneInto(src->PreviewBitmap, PreviewBitmap, this);
        if (src->PreviewJpeg) {
            // PreviewStream makes the stream first if this item has none, so both items end up
            // with a stream of their own.
            PreviewStream().Assign(src->PreviewJpeg->Bytes());
        } else {
            PreviewJpeg.reset();
        }
        RenderFailed = src->RenderFailed;
    }
    TItemInfo::Assign(source);
}

void TItemInfo2::Destroy() {
    DropPreview();
    TItemInfo::Destroy();
}

void TItemInfo2::DrawPreview(QPainter& painter, int size) {
    if (Completion().DrawPicture) Completion().DrawPicture(this, painter, size);
}

void TItemInfo2::WriteClusters(TClusterWriteContext& context) {
    // The inherited records are left out too, but EndObjectWrite must still run, as it does at the
    // end of the full path.
    if (context.OmitBulk) {
        foundation::EndObjectWrite(context, this);
        return;
    }
    if (foundation::WritesOwnRecords(context, this)) {
        // Filling can leave the stream empty, for instance when the table has no entry for it,
        // hence the second test. An empty preview gets no record at all.
        if (!HasPreviewJpeg()) PreviewJpegStream();
        if (HasPreviewJpeg()) context.Writer->WriteMemoryStream(tagItemPreviewJpeg, *PreviewJpeg);
    }
    TItemInfo::WriteClusters(context);
}

int TItemInfo2::ReadCluster(TClusterReadContext& context) {
    if (context.Reader->Tag() == tagItemPreviewJpeg) {
        PreviewStream().Assign(context.Reader->ReadBytes());
        // The bitmap belongs to the earlier bytes; while it existed, EnsurePreviewBitmap would go
        // on answering it.
        foundation::FreeAndNil(PreviewBitmap);
        return foundation::rrHandled;
    }
    return TItemInfo::ReadCluster(context);
}

TBaseObject* TItemInfo2::EnsurePreviewBitmap() {
    if (!PreviewBitmap && Completion().EnsurePreviewBitmap) return Completion().EnsurePreviewBitmap(this);
    return PreviewBitmap;
}

foundation::TMemoryStream& TItemInfo2::PreviewJpegStream() {
    // The fill request is made even when bytes are present, so WriteClusters checks HasPreviewJpeg
    // first. The reference answered is valid until PreviewJpeg is reset, as DropPreview does.
    if (Completion().FillPreviewJpeg) Completion().FillPreviewJpeg(this);
    return PreviewStream();
}

foundation::TMemoryStream& TItemInfo2::PreviewStream() {
    if (!PreviewJpeg) PreviewJpeg = std::make_unique<foundation::TMemoryStream>();
    return *PreviewJpeg;
}

void TItemInfo2::DropPreview() {
    foundation::FreeAndNil(PreviewBitmap);
    PreviewJpeg.reset();
}

} // namespace render
