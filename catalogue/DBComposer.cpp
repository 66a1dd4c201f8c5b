/*
 * Turns a tab-separated text table into a database and writes it as one cluster part. ParseDBTable
 * builds the description in memory, ComposeDatabase serialises it into a memory body, and
 * WriteClusterPart puts the magic, header and body on the stream. The body is built first because
 * the header needs its size and the next free object ID. Text that does not parse throws
 * EComposeError with its line number.
 */
#include "catalogue/DBComposer.h"

#include "catalogue/Price.h"
#include "foundation/ClusterFormat.h"
#include "foundation/Clusters.h"
#include "foundation/StorableVFS.h"
#include "foundation/StrUtils.h"
#include "foundation/ValueCodec.h"

#include <sstream>

namespace catalogue {

using namespace foundation;

namespace {
// Keeps empty parts, so positions stay aligned with the columns: "a", two tabs and "b" give "a",
// "" and "b". There is at least one part even for an empty line, so parts[0] exists.
std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t tab = line.find('\t', start);
        parts.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) break;
        start = tab + 1;
    }
    return parts;
}

int ParseNumber(const std::string& text, int line) {
    int value = 0;
    if (!TryDecimalInt(text, value))
        throw EComposeError("line " + std::to_string(line) + ": not a number: " + text);
    return value;
}

void WriteEncoded(TClusterWriter& writer, std::uint32_t tag, const std::string& text) {
    std::string encoded = EncodeString(text);
    writer.WriteBuffer(tag, encoded.data(), encoded.size());
}

// The counter is passed by reference so that numbering runs on from one object to the next without
// repeats.
void WriteField(TClusterWriter& writer, const TComposedField& field, std::uint32_t& nextID) {
    writer.BeginObject(roleVirtualFile, field.ClassName, field.Key, 0);
    writer.WriteCardinal(tagBaseObjectID, nextID++);
    WriteEncoded(writer, tagVirtualFileName, field.Key);
    writer.WriteString(tagDBFieldValue, field.Value);
    writer.EndObject();
}
} // namespace

TComposedDB ParseDBTable(const std::string& text) {
    TComposedDB db;
    std::vector<std::string> columns;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        // Blank and comment lines count too, so the number in an error matches the line in the
        // text.
        ++number;
        // getline removes only the line feed; without this the last value of a line with Windows
        // endings would keep a carriage return.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> parts = SplitTabs(line);
        const std::string& kind = parts[0];
        auto need = [&](std::size_t n) {
            if (parts.size() < n) throw EComposeError("line " + std::to_string(number) + ": too few fields");
        };
        if (kind == "content") {
            need(2);
            db.ContentType = ParseNumber(parts[1], number);
        } else if (kind == "compression") {
            need(2);
            db.Compression = ParseNumber(parts[1], number);
        } else if (kind == "name") {
            need(2);
            db.Name = parts[1];
        } else if (kind == "field") {
            need(3);
            db.Fields.push_back({parts[1], parts[2]});
        } else if (kind == "columns") {
            // Replaces the earlier names, so a table may change its columns midway; each record
            // uses the latest line above it.
            columns.assign(parts.begin() + 1, parts.end());
        } else if (kind == "record") {
            need(2);
            // The 2 stands for the line kind and the key: three columns allow at most five parts.
            // Before any columns line a record can hold only its key.
            if (parts.size() > columns.size() + 2)
                throw EComposeError("line " + std::to_string(number) + ": more values than columns");
            TComposedRecord record;
            record.Key = parts[1];
            // An empty value makes no field. With columns a and b, a record with key K, an empty
            // value and 5 gets only b = 5; a short record simply lacks its last columns.
            for (std::size_t i = 2; i < parts.size(); ++i)
                if (!parts[i].empty()) record.Fields.push_back({columns[i - 2], parts[i]});
            db.Records.push_back(std::move(record));
        } else {
            throw EComposeError("line " + std::to_string(number) + ": unknown line kind " + kind);
        }
    }
    // Done after the loop, so the content line may stand anywhere in the text. The database's own
    // fields keep their class name.
    if (db.ContentType == 20) {
        db.ClassName = "TPrice";
        for (auto& record : db.Records) {
            record.ClassName = "TPriceRecord";
            for (auto& field : record.Fields)
                field.ClassName = "TPriceRecordField";
        }
    }
    return db;
}

void ComposeDatabase(TStream& stream, const TComposedDB& database) {
    TMemoryStream body;
    // Each object takes the next number as it is written, leaving the first free one for the
    // header: a database without records or fields uses 1001 and 1002 and passes on 1003.
    std::uint32_t nextID = 1001;
    {
        TClusterWriter writer(body);
        writer.WriteCardinal(tagBaseObjectID, nextID++);
        WriteEncoded(writer, tagVirtualDirectoryName, database.Name);
        writer.BeginObject(roleSubdirectories, "", "", 0);
        writer.WriteCardinal(tagBaseObjectID, nextID++);
        for (const TComposedRecord& record : database.Records) {
            writer.BeginObject(roleVirtualDirectory, record.ClassName, record.Key, 0);
            writer.WriteCardinal(tagBaseObjectID, nextID++);
            WriteEncoded(writer, tagVirtualDirectoryName, record.Key);
            for (const TComposedField& field : record.Fields)
                WriteField(writer, field, nextID);
            writer.EndObject();
        }
        writer.EndObject();
        for (const TComposedField& field : database.Fields)
            WriteField(writer, field, nextID);
        // The body must be complete before WriteClusterPart measures it.
        writer.Flush();
    }

    WriteClusterPart(stream, ckProgramData, database.ContentType, database.Compression, body, nextID,
                     database.UserValue);
}

void WriteClusterPart(TStream& stream, std::int32_t kind, std::int32_t contentType, std::int32_t compression,
                      const TMemoryStream& body, std::uint32_t nextObjectID, std::int32_t userValue) {
    TClusterHeader header;
    header.Kind = kind;
    // The size before compression, whichever way the body is stored.
    header.BodySize = static_cast<std::int32_t>(body.Bytes().size());
    header.Compression = compression;
    header.ContentType = contentType;
    header.NextObjectID = nextObjectID;
    header.UserValue = userValue;
    std::int64_t start = stream.Position();
    stream.WriteBuffer(ClusterMagic, sizeof ClusterMagic);
    std::uint8_t headerBytes[ClusterHeaderSize];
    header.Encode(headerBytes);
    // Reserves the header's place; its end position is known only after the body is written.
    stream.WriteBuffer(headerBytes, sizeof headerBytes);
    if (compression == ccZlib) {
        TQP3Compressor compressor(stream, header.BodySize, nullptr);
        compressor.Write(body.Memory(), body.Bytes().size());
        // Must come before the position is read below, so that the compressed data is all on the
        // stream.
        compressor.Finish();
    } else {
        stream.WriteBuffer(body.Memory(), body.Bytes().size());
    }
    std::int64_t end = stream.Position();
    header.EndPosition = static_cast<std::uint32_t>(end);
    header.Encode(headerBytes);
    // Steps over the magic and overwrites the header in place, then returns to the end so that
    // another part can follow. The stream must therefore allow seeking, but the part need not
    // begin at 0.
    stream.SetPosition(start + static_cast<std::int64_t>(sizeof ClusterMagic));
    stream.WriteBuffer(headerBytes, sizeof headerBytes);
    stream.SetPosition(end);
}

} // namespace catalogue
