#pragma once
// Writes database files record by record with the cluster writer and the value codec, without the
// database classes: the build makes the demo price list with it from a text table, and tests make
// their files with it, so that the database reader is checked against the file format itself.
//
// The text table (UTF-8, one line each, fields separated by tabs; blank lines and lines starting
// with "#" are ignored):
//   content  <content type>            (8 database, 20 price list, 21 city table; default 20)
//   compression <0 or 1>               (default 1, zlib)
//   name     <the database's name>
//   field    <key> <value>             a field at the database's top level
//   columns  <key> <key> ...           the field keys of the record lines that follow
//   record   <record key> <value> ...  one record; an empty value leaves its field out
#include "foundation/Streams.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace catalogue {

struct TComposedField {
    std::string Key;
    std::string Value;
    std::string ClassName = "TDBField";
};

struct TComposedRecord {
    std::string Key;
    std::vector<TComposedField> Fields;
    std::string ClassName = "TDBRecord";
};

struct TComposedDB {
    std::string Name;
    std::string ClassName = "TDB";
    std::int32_t ContentType = 20;
    std::int32_t Compression = 1;
    std::int32_t UserValue = 0;
    std::vector<TComposedField> Fields;
    std::vector<TComposedRecord> Records;
};

class EComposeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The database of a text table; raises EComposeError with the line number for a bad line.
TComposedDB ParseDBTable(const std::string& text);

// Writes one cluster file part at the stream's position around a body of clusters (the bytes a
// cluster writer produced): magic, header (EndPosition filled in), the body stored or compressed.
void WriteClusterPart(foundation::TStream& stream, std::int32_t kind, std::int32_t contentType,
                      std::int32_t compression, const foundation::TMemoryStream& body,
                      std::uint32_t nextObjectID = 0, std::int32_t userValue = 0);

// Writes one cluster file part (kind 99) at the stream's position.
void ComposeDatabase(foundation::TStream& stream, const TComposedDB& database);

} // namespace catalogue
