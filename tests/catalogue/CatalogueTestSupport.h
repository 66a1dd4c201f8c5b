#pragma once
// Shared pieces of the catalogue tests: temporary folders, the fixture files and the composition of
// item streams with the cluster writer.
#include "catalogue/DBComposer.h"
#include "catalogue/PreviewGen.h"
#include "catalogue/Price.h"
#include "catalogue/Registration.h"
#include "catalogue/TileLib.h"
#include "catalogue/TilePatterns.h"
#include "common/Pictures.h"
#include "foundation/ClusterFormat.h"
#include "foundation/Clusters.h"
#include "foundation/Streams.h"
#include "foundation/TempFolder.h"
#include "foundation/ValueCodec.h"

#include <QBuffer>
#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace cattest {

using ::TempFolder;

inline std::string ReadFile(const std::filesystem::path& file) {
    return ReadWholeFile(file);
}

inline void WriteFile(const std::filesystem::path& file, const std::string& bytes) {
    WriteWholeFile(file, bytes);
}

inline std::filesystem::path DataFile(const std::string& name) {
    return std::filesystem::path(VALTIRO_TEST_DATA) / name;
}

using testpictures::SolidPng;

inline foundation::TMemoryStream StreamOf(const std::string& bytes) {
    foundation::TMemoryStream s;
    s.Assign(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    return s;
}

inline std::string BytesOf(foundation::TMemoryStream& s) {
    return std::string(reinterpret_cast<const char*>(s.Memory()), s.Bytes().size());
}

inline std::string Compose(const catalogue::TComposedDB& db) {
    foundation::TMemoryStream s;
    catalogue::ComposeDatabase(s, db);
    return BytesOf(s);
}

inline std::string ComposeTable(const std::string& tableFile) {
    return Compose(catalogue::ParseDBTable(ReadFile(DataFile(tableFile))));
}

// A price list of the given records, each with the given fields (value = key + "-value" unless
// the key is in the values map).
inline catalogue::TComposedDB SmallPrice(std::vector<catalogue::TComposedRecord> records) {
    catalogue::TComposedDB db;
    db.ContentType = 20;
    db.Compression = 0;
    db.Records = std::move(records);
    return db;
}

// --- item streams

// The records of an item of class TFolderInfo: name, captions, and optionally a JPEG.
inline void WriteItemRecords(foundation::TClusterWriter& w, const std::string& name, const std::string& ru,
                             const std::string& en, const std::vector<std::uint8_t>& jpeg = {}) {
    if (!jpeg.empty()) w.WriteBuffer(render::tagItemPreviewJpeg, jpeg.data(), jpeg.size());
    w.WriteCardinal(foundation::tagBaseObjectID, 2001);
    w.WriteString(render::tagItemName, name);
    w.WriteString(render::tagItemCaptionRu, ru);
    w.WriteString(render::tagItemCaptionEn, en);
}

inline void AppendPart(foundation::TMemoryStream& out, std::int32_t contentType,
                       const std::function<void(foundation::TClusterWriter&)>& body,
                       std::int32_t compression = 0) {
    foundation::TMemoryStream b;
    {
        foundation::TClusterWriter w(b);
        body(w);
        w.Flush();
    }
    catalogue::WriteClusterPart(out, foundation::ckProgramData, contentType, compression, b);
}

// Two parts: a material part (content type 7, passed over) and the item part (content type 11).
inline std::string GoodItemStream() {
    foundation::TMemoryStream out;
    AppendPart(out, foundation::ctMaterial, [](foundation::TClusterWriter& w) {
        WriteItemRecords(w, "Not this one", "Не то", "Not this");
    });
    AppendPart(
        out, foundation::ctMeshInfo,
        [](foundation::TClusterWriter& w) {
            WriteItemRecords(w, "Bath", "Ванна", "");
            w.BeginObject(render::roleItemDBRecord, "TDBRecord", "", 0);
            w.BeginObject(foundation::roleVirtualFile, "TDBField", "тип", 0);
            std::string key = foundation::EncodeString("тип");
            w.WriteBuffer(foundation::tagVirtualFileName, key.data(), key.size());
            w.WriteString(catalogue::tagDBFieldValue, "ванна");
            w.EndObject();
            w.EndObject();
        },
        1);
    return BytesOf(out);
}

// A part of another content type, then a damaged item part: a preview group names a class that is
// no preview bitmap; the item's own group (role 0x101B00) can still be salvaged.
inline std::string DamagedItemStream() {
    foundation::TMemoryStream out;
    AppendPart(out, foundation::ctMaterial, [](foundation::TClusterWriter& w) {
        WriteItemRecords(w, "Not this one", "Не то", "Not this");
    });
    AppendPart(out, foundation::ctMeshInfo, [](foundation::TClusterWriter& w) {
        w.WriteCardinal(foundation::tagBaseObjectID, 3001);
        w.BeginObject(render::roleItemPreviews, "", "", 0);
        w.BeginObject(catalogue::rolePreviewBitmap, "TDBField", "", 0);
        w.EndObject();
        w.EndObject();
        w.BeginObject(catalogue::roleListItem, "TFolderInfo", "", 0);
        WriteItemRecords(w, "Salvaged", "Спасено", "Salvaged EN");
        w.EndObject();
    });
    return BytesOf(out);
}

// A tile of the size given in millimetres (with the variant and article code given) added to the
// set, new to it: its pattern there.
inline catalogue::TTilePattern* AddSizedTile(catalogue::TTileLib* lib, const std::string& name, double w,
                                             double h, const std::string& variant = "",
                                             const std::string& code = "") {
    foundation::TOwned<catalogue::TTileInfo> tile(
        foundation::TBaseObject::New<catalogue::TTileInfo>(nullptr));
    tile->TileName = name;
    tile->Code = code;
    tile->Width = w;
    tile->Height = h;
    tile->Variant = variant;
    catalogue::TTilePattern* pattern = nullptr;
    EXPECT_TRUE(lib->AddTile(tile.get(), pattern)) << name << " is new to the set";
    return pattern;
}

} // namespace cattest
