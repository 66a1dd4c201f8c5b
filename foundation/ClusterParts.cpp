// One part of a stream written or read around the cluster writer and reader: the magic and the
// header, the body stored or compressed, the move past the part.
#include "foundation/Clusters.h"

#include "foundation/Exceptions.h"
#include "foundation/LoadFixups.h"
#include "foundation/LogSink.h"
#include "foundation/ZlibPieces.h"

#include <algorithm>
#include <chrono>
#include <limits>

namespace foundation {

void SaveClusterFile(TStream& stream, TObject* root, std::int32_t kind, std::int32_t contentType,
                     std::int32_t compression, bool writeAll, TProgressEvent onProgress,
                     std::int32_t userValue, bool keepFlags, bool omitBulk, TClusterSaveTimes* times) {
    IClusteredIO* io = Supports<IClusteredIO>(root);
    if (!io) return;
    auto step = std::chrono::steady_clock::now();
    auto lap = [&](double TClusterSaveTimes::*field) {
        const auto now = std::chrono::steady_clock::now();
        if (times) times->*field = std::chrono::duration<double>(now - step).count();
        step = now;
    };
    // A compressed body is compressed piece by piece while the records are written: the writer hands
    // its clusters on a piece at a time.
    const bool zlib = compression == ccZlib;
    TMemoryStream stored;
    TZlibBodyStream packed;
    TStream& body = zlib ? static_cast<TStream&>(packed) : stored;
    {
        TUpdater updater(onProgress);
        TClusterWriter writer(body, ClusterSize,
                              zlib ? static_cast<int>(ZlibPieceSize / ClusterSize) : FileWriterCapacity);
        TClusterWriteContext context;
        context.Writer = &writer;
        context.Updater = &updater;
        context.KeepFlags = keepFlags;
        context.WriteAll = writeAll;
        context.OmitBulk = omitBulk;
        io->Write(context);
        writer.Flush();
    }
    lap(&TClusterSaveTimes::Records);
    if (body.Size() > MaxClusterBodySize) throw EWriteError("Cluster body too large");

    TClusterHeader header;
    header.Version = ClusterFileVersion;
    header.Kind = kind;
    header.BodySize = static_cast<std::int32_t>(body.Size());
    header.Compression = compression;
    header.ContentType = contentType;
    header.NextObjectID = CurrentObjectID();
    header.UserValue = userValue;
    header.EndPosition = 0;

    stream.WriteBuffer(ClusterMagic, sizeof ClusterMagic);
    const std::int64_t headerPosition = stream.Position();
    std::uint8_t bytes[ClusterHeaderSize];
    header.Encode(bytes);
    stream.WriteBuffer(bytes, sizeof bytes);
    if (zlib) {
        const std::size_t size = packed.Finish();
        if (onProgress && body.Size() != 0) onProgress(nullptr, psCompress, 1.0);
        lap(&TClusterSaveTimes::Compress);
        // A memory stream is grown once to the whole part.
        if (auto* memory = dynamic_cast<TMemoryStream*>(&stream)) {
            const std::int64_t partEnd = stream.Position() + static_cast<std::int64_t>(size);
            if (memory->Size() < partEnd) memory->SetSize(partEnd);
        }
        packed.WriteTo(stream);
    } else {
        stream.WriteBuffer(stored.Memory(), stored.Bytes().size());
    }
    const std::int64_t end = stream.Position();
    std::uint8_t endBytes[4];
    PutLE32(endBytes, static_cast<std::uint32_t>(end));
    stream.SetPosition(headerPosition + ClusterEndPositionOffset);
    stream.WriteBuffer(endBytes, sizeof endBytes);
    stream.SetPosition(end);
    lap(&TClusterSaveTimes::Output);
}

int ReadClusterPart(TStream& stream, std::int32_t kind, std::int32_t contentType, TClusterPart& part,
                    TProgressEvent onProgress, bool raiseObjectID, std::int32_t* userValue,
                    bool inflateWhileReading) {
    part = TClusterPart{};
    TClusterHeader& header = part.Header;
    try {
        part.Start = stream.Position();
        part.StreamSize = stream.Size();
        if (part.StreamSize - part.Start < static_cast<std::int64_t>(sizeof ClusterMagic)) return clrDamaged;
        char magic[sizeof ClusterMagic];
        stream.ReadBuffer(magic, sizeof magic);
        if (std::memcmp(magic, ClusterMagic, sizeof magic) != 0) return clrNotClusterFile;
        std::uint8_t bytes[ClusterHeaderSize];
        if (part.StreamSize - stream.Position() < ClusterHeaderSize) return clrDamaged;
        stream.ReadBuffer(bytes, sizeof bytes);
        header = TClusterHeader::Decode(bytes);
    } catch (const std::exception&) {
        return clrDamaged;
    }

    try {
        if (header.Version > ClusterFileVersion) {
            MovePastClusterPart(stream, part);
            return clrNewerVersion;
        }
        if (kind != 0 && header.Kind != kind) {
            MovePastClusterPart(stream, part);
            return clrWrongKind;
        }
        if (header.ContentType != contentType) {
            MovePastClusterPart(stream, part);
            return clrWrongContentType;
        }
    } catch (const std::exception&) {
        return clrDamaged;
    }
    if (userValue) *userValue = header.UserValue;
    if (raiseObjectID) RaiseObjectID(header.NextObjectID);
    if (header.Compression != ccStored && header.Compression != ccZlib) return clrBadCompression;

    try {
        if (header.BodySize < 0) return clrDamaged;
        if (header.BodySize > MaxClusterBodySize) {
            FoundationLog(LogCategoryError,
                          "Cluster file refused: its body of " + std::to_string(header.BodySize) +
                              " bytes is larger than the " + std::to_string(MaxClusterBodySize) +
                              " bytes any file of the program holds");
            return clrDamaged;
        }
        // The body, read or inflated straight into a buffer of its own (never zero-filled first),
        // is read in place.
        const std::size_t bodySize = static_cast<std::size_t>(header.BodySize);
        const std::int64_t size = part.StreamSize;
        auto allocate = [&](bool populate) { part.Body = TBodyBuffer(bodySize, populate); };
        if (header.Compression == ccStored) {
            // A stored body cannot be larger than what the stream still holds, nor shorter than
            // the part its EndPosition gives.
            if (header.BodySize > size - stream.Position()) return clrDamaged;
            if (header.EndPosition != 0 && header.EndPosition <= size &&
                header.EndPosition > part.Start + ClusterPartStartSize + header.BodySize)
                return clrDamaged;
            allocate(true);
            stream.ReadBuffer(part.Body.Data(), bodySize);
        } else {
            // The part whole (to EndPosition, else to the end of the stream), then inflated in one
            // call.
            const std::int64_t from = stream.Position();
            std::int64_t end = size;
            if (header.EndPosition != 0 && header.EndPosition <= size && header.EndPosition >= from)
                end = header.EndPosition;
            if (static_cast<std::int64_t>(header.BodySize) > (end - from) * MaxInflationRatio + 64)
                return clrDamaged; // more than the stored bytes can inflate to
            TBodyBuffer packed(static_cast<std::size_t>(end - from));
            stream.ReadBuffer(packed.Data(), packed.Size());
            if (inflateWhileReading) {
                // The inflation's thread makes the body's pages as it writes them, and gives back
                // the stored bytes as it has read them.
                allocate(false);
                part.Inflation =
                    std::make_unique<TBackgroundInflate>(std::move(packed), part.Body.Data(), bodySize);
                return clrOK;
            }
            allocate(true);
            if (!InflateZlibBody(packed.Data(), packed.Size(), part.Body.Data(), bodySize)) {
                part.Body = TBodyBuffer();
                return clrDamaged;
            }
            if (onProgress && header.BodySize != 0) onProgress(nullptr, psInflate, 1.0);
        }
        return clrOK;
    } catch (...) {
        part.Body = TBodyBuffer();
        return clrDamaged;
    }
}

void MovePastClusterPart(TStream& stream, const TClusterPart& part) {
    // To EndPosition when it lies within the stream and past this part's start (a position
    // pointing back would make a reader of several parts go round for ever), else to the end of
    // the stream.
    const std::int64_t end = part.Header.EndPosition;
    if (end != 0 && end <= part.StreamSize && end >= part.Start + ClusterPartStartSize)
        stream.SetPosition(end);
    else
        stream.Seek(0, TSeekOrigin::End);
}

int LoadClusterPart(TStream& stream, TClusterPart& part, TObject* root, TProgressEvent onProgress,
                    bool useIDMap, bool replayBackwards, std::vector<std::string>* unreadGroups,
                    TIdentor* fileIDs) {
    if (unreadGroups) unreadGroups->clear();
    if (!part.Body) return clrDamaged;
    // The end of an inflation while reading: what was read is thrown away when it failed.
    auto inflated = [&] {
        if (!part.Inflation) return true;
        if (!part.Inflation->Finish()) return false;
        part.Inflation.reset();
        if (onProgress && part.Body.Size() != 0) onProgress(nullptr, psInflate, 1.0);
        return true;
    };
    if (replayBackwards && !inflated()) return clrDamaged;
    try {
        TIdentor ownIDs;
        TIdentor& identor = fileIDs ? *fileIDs : ownIDs;
        TUpdater updater(onProgress);
        TOwned<TAssigner> assigner(TBaseObject::New<TAssigner>(nullptr));
        TClusterReader reader(root, ClusterSize, part.Body.Data(), part.Body.Size());
        reader.ReadWhileInflating(part.Inflation.get());
        if (!replayBackwards)
            reader.NoteReadGroups(&part.ReadGroups, part.ReleaseReadGroups ? &part.Body : nullptr);
        TClusterReadContext context;
        context.FileVersion = part.Header.Version;
        context.Reader = &reader;
        context.Assigner = assigner.get();
        context.Identor = &identor;
        context.Updater = &updater;
        context.UseIDMap = useIDMap;
        if (replayBackwards)
            reader.ReplayBackwards(context);
        else
            reader.ReadAll(context);
        reader.ReadWhileInflating(nullptr);
        if (!inflated()) return clrDamaged;
        if (unreadGroups) *unreadGroups = reader.UnreadGroups();

        MovePastClusterPart(stream, part);
        reader.ResetStack();
        const auto fixups = std::chrono::steady_clock::now();
        assigner->Execute(&identor, root, &updater);
        assigner->RunTaskLists(&identor);
        part.FixupSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - fixups).count();
        return clrOK;
    } catch (...) {
        return clrDamaged;
    }
}

int LoadClusterFile(TStream& stream, TObject* root, std::int32_t kind, std::int32_t contentType,
                    TProgressEvent onProgress, bool useIDMap, bool replayBackwards, std::int32_t* userValue,
                    std::vector<std::string>* unreadGroups) {
    if (unreadGroups) unreadGroups->clear();
    TClusterPart part;
    const int read =
        ReadClusterPart(stream, kind, contentType, part, onProgress, !replayBackwards, userValue);
    if (read != clrOK) return read;
    return LoadClusterPart(stream, part, root, onProgress, useIDMap, replayBackwards, unreadGroups);
}

} // namespace foundation
