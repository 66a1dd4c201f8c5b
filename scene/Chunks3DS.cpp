/*
 * Walks a 3DS file chunk by chunk, checks it and builds a reduced copy along with the mesh and
 * material names. Check3DS runs one TWalker: Root reads the main chunk, and a method for each
 * container kind opens a chunk in the copy, goes through the children and closes it. A child kind
 * that a switch does not name is not copied. Leaves are copied whole after their size is checked.
 * Node IDs and parents are collected on the way and checked as a graph at the end. A failed check
 * throws, so a partial copy never reaches the caller.
 */
#include "scene/Chunks3DS.h"

#include <bit>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

namespace scene {

namespace {

// Chunk kinds (as lib3ds names them).
enum : std::uint16_t {
    kM3DMagic = 0x4D4D,
    kM3DVersion = 0x0002,
    kColorF = 0x0010,
    kColor24 = 0x0011,
    kLinColor24 = 0x0012,
    kLinColorF = 0x0013,
    kIntPercentage = 0x0030,
    kFloatPercentage = 0x0031,
    kMData = 0x3D3D,
    kMeshVersion = 0x3D3E,
    kMasterScale = 0x0100,
    kMatEntry = 0xAFFF,
    kMatName = 0xA000,
    kMatAmbient = 0xA010,
    kMatDiffuse = 0xA020,
    kMatSpecular = 0xA030,
    kMatShininess = 0xA040,
    kMatShin2Pct = 0xA041,
    kMatTransparency = 0xA050,
    kMatTwoSide = 0xA081,
    kMatTexMap = 0xA200,
    kMatBumpMap = 0xA230,
    kMatMapName = 0xA300,
    kMatMapTiling = 0xA351,
    kMatMapTexBlur = 0xA353,
    kMatMapUScale = 0xA354,
    kMatMapVScale = 0xA356,
    kMatMapUOffset = 0xA358,
    kMatMapVOffset = 0xA35A,
    kMatMapAng = 0xA35C,
    kNamedObject = 0x4000,
    kObjHidden = 0x4010,
    kNTriObject = 0x4100,
    kPointArray = 0x4110,
    kPointFlagArray = 0x4111,
    kFaceArray = 0x4120,
    kMshMatGroup = 0x4130,
    kTexVerts = 0x4140,
    kSmoothGroup = 0x4150,
    kMeshMatrix = 0x4160,
    kMeshColor = 0x4165,
    kMeshTextureInfo = 0x4170,
    kMshBoxMap = 0x4190,
    kKFData = 0xB000,
    kObjectNodeTag = 0xB002,
    kKFSeg = 0xB008,
    kKFCurTime = 0xB009,
    kKFHdr = 0xB00A,
    kNodeHdr = 0xB010,
    kInstanceName = 0xB011,
    kPivot = 0xB013,
    kBoundBox = 0xB014,
    kMorphSmooth = 0xB015,
    kPosTrackTag = 0xB020,
    kRotTrackTag = 0xB021,
    kSclTrackTag = 0xB022,
    kNodeID = 0xB030,
};

constexpr std::size_t HeaderSize = 6;
// lib3ds reads names into buffers of 64 bytes (the key-framer's file name into 13).
constexpr std::size_t NameBuffer = 64;
constexpr std::size_t FileNameBuffer = 13;

std::uint16_t Word(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
// Each byte is widened to 32 unsigned bits before its shift. Without that the top byte would be
// shifted as a signed int, which goes wrong from 0x80 on.
std::uint32_t Dword(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

[[noreturn]] void Damaged(const std::string& what) {
    throw E3DSDamaged(what);
}

// One chunk as found: its kind, its data (after the header) and the whole of it.
struct TChunk {
    // Data points into the caller's buffer and owns nothing, so a chunk is valid only as long as
    // that buffer is.
    std::uint16_t Kind = 0;
    const std::uint8_t* Data = nullptr;
    std::size_t DataSize = 0;
};

class TWalker {
public:
    TChecked3DS Result;

    void Root(const std::uint8_t* data, std::size_t size) {
        if (size < HeaderSize) Damaged("shorter than a chunk header");
        TChunk root;
        std::size_t used = 0;
        // The main chunk may be shorter than the file. Only its own length is walked, and bytes
        // behind it do not get into the copy.
        Read(data, size, 0, root, used, "the file");
        if (root.Kind != kM3DMagic) Damaged("no 3DS main chunk");
        const std::size_t at = Begin(kM3DMagic);
        Children(root, 0, [&](const TChunk& c) {
            switch (c.Kind) {
            case kM3DVersion: Leaf(c, 4); return;
            case kMData: MData(c); return;
            case kKFData: KFData(c); return;
            }
        });
        End(at);
        // Has to wait for the end of the walk, since a node may name a parent that comes later in
        // the file.
        CheckNodes();
    }

private:
    struct TMeshState {
        // Minus one means that no such array has been seen, which differs from an array with a
        // count of zero. That is how a second array is noticed even when the first was empty.
        std::int64_t Points = -1, Faces = -1, TexVerts = -1;
        std::uint32_t MaxPoint = 0;
        bool AnyFace = false;
    };
    struct TNode {
        std::uint32_t ID = 0;
        // lib3ds makes its nodes zeroed: a node without a header chunk is a child of node 0.
        std::uint32_t Parent = 0;
    };
    std::vector<TNode> nodes_;
    std::uint32_t nodeNumber_ = 0;

    // --- reading

    // The chunk at offset `at` of a parent's content of `size` bytes: it must lie inside.
    static void Read(const std::uint8_t* base, std::size_t size, std::size_t at, TChunk& c,
                     std::size_t& length, const char* parent) {
        // Callers keep the offset no greater than size, so the subtraction cannot wrap. Comparing
        // with what is left also avoids adding a length from the file to an offset, which could
        // overflow.
        if (size - at < HeaderSize) Damaged(std::string("a chunk header cut short in ") + parent);
        const std::uint32_t whole = Dword(base + at + 2);
        // A length under 6 would make DataSize wrap round to a huge number, and a length of 0
        // would keep Children on the same spot for good.
        if (whole < HeaderSize) Damaged("a chunk shorter than its header");
        if (whole > size - at) Damaged(std::string("a chunk longer than ") + parent);
        c.Kind = Word(base + at);
        c.Data = base + at + HeaderSize;
        c.DataSize = whole - HeaderSize;
        length = whole;
    }

    // Every child chunk after `skip` bytes of the parent's own data, in order.
    template <class F>
    void Children(const TChunk& parent, std::size_t skip, F&& each) {
        std::size_t at = skip;
        while (at < parent.DataSize) {
            TChunk c;
            std::size_t length = 0;
            Read(parent.Data, parent.DataSize, at, c, length, "its parent");
            each(c);
            at += length;
        }
    }

    // A zero-ended string at the start of the data: its length with the zero byte.
    static std::size_t String(const std::uint8_t* data, std::size_t size, std::size_t buffer,
                              std::string* text = nullptr) {
        // The search stops at the end of the chunk. With no bytes left it finds nothing, so an
        // absent name fails here like an unended one.
        const void* zero = std::memchr(data, 0, size);
        if (!zero) Damaged("a name without its end in its chunk");
        const std::size_t n = static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - data);
        // The zero byte counts against the buffer: with 64 bytes, 63 characters pass and 64 do
        // not.
        if (n + 1 > buffer) Damaged("a name longer than " + std::to_string(buffer - 1) + " characters");
        if (text) text->assign(reinterpret_cast<const char*>(data), n);
        return n + 1;
    }

    // --- writing the copy

    std::size_t Begin(std::uint16_t kind) {
        // The place is kept as an offset, not a pointer, because the vector may move its bytes as
        // it grows. The length stays 0 until End fills it in, so each Begin needs its End with the
        // same offset.
        const std::size_t at = Result.Bytes.size();
        Put16(kind);
        Put32(0);
        return at;
    }
    void End(std::size_t at) {
        // The length comes from what was written, not from the source, so it is right after
        // children were dropped: a parent holding chunks of 10 and 20 bytes takes 36 in the file,
        // but 16 in the copy if the second is left out.
        const std::uint32_t length = static_cast<std::uint32_t>(Result.Bytes.size() - at);
        std::memcpy(Result.Bytes.data() + at + 2, &length, 4);
    }
    void Put16(std::uint16_t v) {
        Result.Bytes.push_back(static_cast<std::uint8_t>(v));
        Result.Bytes.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    void Put32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            Result.Bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void PutData(const std::uint8_t* p, std::size_t n) { Result.Bytes.insert(Result.Bytes.end(), p, p + n); }
    // A chunk of data only, of at least `need` bytes, copied whole.
    void Leaf(const TChunk& c, std::size_t need) {
        // The need is the least size the kind may have; longer data is allowed and goes into the
        // copy unchanged. Callers pass 0 when they have already checked the contents or the kind
        // needs no data.
        if (c.DataSize < need) Damaged("a chunk too short for its values");
        const std::size_t at = Begin(c.Kind);
        PutData(c.Data, c.DataSize);
        End(at);
    }
    void StringLeaf(const TChunk& c, std::size_t buffer, std::string* text = nullptr) {
        String(c.Data, c.DataSize, buffer, text);
        Leaf(c, 0);
    }

    // --- the model data

    void MData(const TChunk& mdata) {
        const std::size_t at = Begin(kMData);
        Children(mdata, 0, [&](const TChunk& c) {
            switch (c.Kind) {
            case kMeshVersion:
            case kMasterScale: Leaf(c, 4); return;
            case kMatEntry: Material(c); return;
            case kNamedObject: NamedObject(c); return;
            }
        });
        End(at);
    }

    void Colour(const TChunk& colour) {
        const std::size_t at = Begin(colour.Kind);
        Children(colour, 0, [&](const TChunk& c) {
            switch (c.Kind) {
            case kColorF:
            case kLinColorF: Leaf(c, 12); return;
            case kColor24:
            case kLinColor24: Leaf(c, 3); return;
            }
        });
        End(at);
    }

    void Percentage(const TChunk& percent) {
        const std::size_t at = Begin(percent.Kind);
        Children(percent, 0, [&](const TChunk& c) {
            switch (c.Kind) {
            case kIntPercentage: Leaf(c, 2); return;
            case kFloatPercentage: Leaf(c, 4); return;
            }
        });
        End(at);
    }

    void TextureMap(const TChunk& map) {
        const std::size_t at = Begin(map.Kind);
        Children(map, 0, [&](const TChunk& c) {
            switch (c.Kind) {
            case kIntPercentage:
            case kMatMapTiling: Leaf(c, 2); return;
            case kMatMapName: StringLeaf(c, NameBuffer); return;
            case kMatMapTexBlur:
            case kMatMapUScale:
            case kMatMapVScale:
            case kMatMapUOffset:
            case kMatMapVOffset:
            case kMatMapAng: Leaf(c, 4); return;
            }
        });
        End(at);
    }

    void Material(const TChunk& material) {
        const std::size_t at = Begin(kMatEntry);
        std::string name;
        Children(material, 0, [&](const TChunk& c) {
            switch (c.Kind) {
            case kMatName: StringLeaf(c, NameBuffer, &name); return;
            case kMatAmbient:
            case kMatDiffuse:
            case kMatSpecular: Colour(c); return;
            case kMatShininess:
            case kMatShin2Pct:
            case kMatTransparency: Percentage(c); return;
            case kMatTwoSide: Leaf(c, 0); return;
            case kMatTexMap:
            case kMatBumpMap: TextureMap(c); return;
            }
        });
        End(at);
        Result.MaterialNames.push_back(name);
    }

    void NamedObject(const TChunk& object) {
        std::string name;
        // The name stands in front of the children without a header of its own, so it is copied by
        // hand, and its length, zero byte included, tells Children where to start.
        const std::size_t nameLength = String(object.Data, object.DataSize, NameBuffer, &name);
        const std::size_t at = Begin(kNamedObject);
        PutData(object.Data, nameLength);
        bool mesh = false;
        Children(object, nameLength, [&](const TChunk& c) {
            switch (c.Kind) {
            case kObjHidden: Leaf(c, 0); return;
            case kNTriObject:
                if (mesh) Damaged("two meshes in one named object");
                mesh = true;
                TriObject(c);
                return;
            }
        });
        End(at);
        if (mesh) Result.MeshNames.push_back(name);
    }

    // A count word and count items of `item` bytes.
    static std::uint16_t Array(const TChunk& c, std::size_t item) {
        if (c.DataSize < 2) Damaged("an array without its count");
        const std::uint16_t n = Word(c.Data);
        // Two bytes go to the count. With 12-byte items and 26 bytes of data 24 are left, so a
        // count of 2 passes and 3, needing 36, does not. The product of a 16-bit count and a small
        // item size cannot overflow.
        if (static_cast<std::size_t>(n) * item > c.DataSize - 2) Damaged("an array longer than its chunk");
        return n;
    }

    void TriObject(const TChunk& tri) {
        const std::size_t at = Begin(kNTriObject);
        TMeshState mesh;
        Children(tri, 0, [&](const TChunk& c) {
            switch (c.Kind) {
            case kPointArray:
                if (mesh.Points >= 0) Damaged("two point arrays in one mesh");
                mesh.Points = Array(c, 12);
                Leaf(c, 0);
                return;
            case kPointFlagArray:
                Array(c, 2);
                Leaf(c, 0);
                return;
            case kTexVerts:
                if (mesh.TexVerts >= 0) Damaged("two texture vertex arrays in one mesh");
                mesh.TexVerts = Array(c, 8);
                Leaf(c, 0);
                return;
            case kFaceArray:
                if (mesh.Faces >= 0) Damaged("two face arrays in one mesh");
                FaceArray(c, mesh);
                return;
            case kMeshMatrix: Leaf(c, 48); return;
            case kMeshColor: Leaf(c, 1); return;
            // lib3ds reads 21 floats of the mapping.
            case kMeshTextureInfo: Leaf(c, 84); return;
            }
        });
        End(at);
        // Done after all the children because the face array may come before the point array. The
        // highest index must be below the count: index 7 needs 8 points. Faces with no points at
        // all fail through the first test, which also covers the -1 of a missing array.
        if (mesh.AnyFace && (mesh.Points <= 0 || mesh.MaxPoint >= static_cast<std::uint32_t>(mesh.Points)))
            Damaged("a face naming a point the mesh does not have");
    }

    void FaceArray(const TChunk& faces, TMeshState& mesh) {
        const std::uint16_t n = Array(faces, 8);
        mesh.Faces = n;
        for (std::uint32_t i = 0; i < n; ++i)
            for (int k = 0; k < 3; ++k) {
                // A face takes 8 bytes, of which the first three words are its points. Face 2
                // starts at 2 + 16 = 18, and its last point is at 22. The fourth word is not
                // looked at.
                const std::uint16_t p = Word(faces.Data + 2 + 8 * i + 2 * k);
                if (p > mesh.MaxPoint) mesh.MaxPoint = p;
                mesh.AnyFace = true;
            }
        const std::size_t own = 2 + 8 * static_cast<std::size_t>(n);
        const std::size_t at = Begin(kFaceArray);
        PutData(faces.Data, own);
        Children(faces, own, [&](const TChunk& c) {
            switch (c.Kind) {
            case kMshMatGroup: {
                const std::size_t nameLength = String(c.Data, c.DataSize, NameBuffer);
                TChunk list{c.Kind, c.Data + nameLength, c.DataSize - nameLength};
                const std::uint16_t m = Array(list, 2);
                for (std::uint32_t i = 0; i < m; ++i)
                    if (Word(list.Data + 2 + 2 * i) >= n)
                        Damaged("a material group naming a face the mesh does not have");
                Leaf(c, 0);
                return;
            }
            // lib3ds reads one word of bits for every face.
            case kSmoothGroup: Leaf(c, 4 * static_cast<std::size_t>(n)); return;
            case kMshBoxMap: {
                std::size_t used = 0;
                for (int i = 0; i < 6; ++i)
                    used += String(c.Data + used, c.DataSize - used, NameBuffer);
                Leaf(c, 0);
                return;
            }
            }
        });
        End(at);
    }

    // --- the key-framer

    void KFData(const TChunk& kf) {
        const std::size_t at = Begin(kKFData);
        Children(kf, 0, [&](const TChunk& c) {
            switch (c.Kind) {
            case kKFHdr: {
                if (c.DataSize < 2) Damaged("a key-framer header cut short");
                // Two bytes, then the name, then four more bytes that must be present too: with a
                // name of 5 characters the chunk needs 2 + 6 + 4 = 12 bytes.
                const std::size_t nameLength = String(c.Data + 2, c.DataSize - 2, FileNameBuffer);
                Leaf(c, 2 + nameLength + 4);
                return;
            }
            case kKFSeg: Leaf(c, 8); return;
            case kKFCurTime: Leaf(c, 4); return;
            case kObjectNodeTag: ObjectNode(c); break;
            }
            // lib3ds numbers every node it reads, of any kind.
            switch (c.Kind) {
            case 0xB001: // ambient
            case 0xB003: // camera
            case 0xB004: // target
            case 0xB005: // light
            case 0xB006: // light target
            case 0xB007: // spot light
                ++nodeNumber_;
                break;
            }
        });
        End(at);
    }

    void Track(const TChunk& c, std::size_t value) {
        if (c.DataSize < 14) Damaged("a track header cut short");
        const auto keys = static_cast<std::int32_t>(Dword(c.Data + 10));
        if (keys > Max3DSTrackKeys)
            Damaged("a track of more than " + std::to_string(Max3DSTrackKeys) + " keys");
        std::size_t at = 14;
        for (std::int32_t i = 0; i < keys; ++i) {
            if (c.DataSize - at < 6) Damaged("a track key cut short");
            const std::uint16_t flags = Word(c.Data + at + 4);
            // A key has a 4-byte frame, a flag word, 4 bytes for each of the five low flag bits
            // that is set, and the value. With flags 3 and a 12-byte value that makes 6 + 8 + 12 =
            // 26 bytes.
            const std::size_t need =
                6 + 4 * static_cast<std::size_t>(std::popcount(static_cast<unsigned>(flags & 0x1F))) + value;
            if (c.DataSize - at < need) Damaged("a track key cut short");
            at += need;
        }
        // lib3ds reads a looping track (flag 1) at a frame no pair of its keys spans through a key
        // it never finds: two keys at frame 0 (as a node's two tracks of one kind give), or a first
        // key after frame 0, crash it. The import reads frame 0 only, where looping changes
        // nothing else, so the copy's tracks do not loop.
        const std::size_t copy = Result.Bytes.size();
        Leaf(c, 0);
        // Byte 6 of the copied chunk, the first after its header, is the low byte of the track's
        // flags; clearing its lowest bit turns looping off. Leaf must have written the bytes
        // first.
        Result.Bytes[copy + 6] &= static_cast<std::uint8_t>(~1u);
    }

    void ObjectNode(const TChunk& node) {
        const std::size_t at = Begin(kObjectNodeTag);
        TNode entry;
        // The number is taken before the children are read and is used up even if an ID chunk
        // replaces it, so that later nodes get the numbers they would have had in the full file.
        entry.ID = nodeNumber_++;
        bool hasID = false;
        Children(node, 0, [&](const TChunk& c) {
            switch (c.Kind) {
            case kNodeID:
                Leaf(c, 2);
                entry.ID = Word(c.Data);
                hasID = true;
                return;
            case kNodeHdr: {
                const std::size_t nameLength = String(c.Data, c.DataSize, NameBuffer);
                Leaf(c, nameLength + 6);
                // The parent is the last of the three words behind the name, which Leaf has just
                // proved to be there.
                entry.Parent = Word(c.Data + nameLength + 4);
                return;
            }
            case kPivot: Leaf(c, 12); return;
            case kInstanceName: StringLeaf(c, NameBuffer); return;
            case kBoundBox: Leaf(c, 24); return;
            case kMorphSmooth: Leaf(c, 4); return;
            case kPosTrackTag:
            case kSclTrackTag: Track(c, 12); return;
            case kRotTrackTag: Track(c, 16); return;
            }
        });
        // The number lib3ds gives a node without an ID chunk, kept when other nodes are left out.
        if (!hasID) {
            // With a camera node left out in front of it, an object node without an ID has number
            // 1; in the copy it would be counted as 0, so the 1 is written out.
            const std::size_t id = Begin(kNodeID);
            Put16(static_cast<std::uint16_t>(entry.ID));
            End(id);
        }
        End(at);
        entry.ID &= 0xFFFF;
        nodes_.push_back(entry);
    }

    void CheckNodes() {
        std::unordered_map<std::uint32_t, std::uint32_t> parentOf;
        for (const TNode& n : nodes_)
            if (!parentOf.emplace(n.ID, n.Parent).second) Damaged("two key-framer nodes with one ID");
        // Follows the parents from every node until one is not in the copy or has the parent
        // 0xFFFF, which ends the chain. A cycle never ends that way, and the depth limit catches
        // it: after 256 links another one is an error. A node 0 without a header chunk names
        // itself as its parent and fails like this too.
        for (const TNode& n : nodes_) {
            std::uint32_t id = n.ID;
            for (int depth = 0;; ++depth) {
                auto it = parentOf.find(id);
                if (it == parentOf.end() || it->second == 0xFFFF) break;
                if (depth >= Max3DSNodeDepth)
                    Damaged("key-framer nodes that are their own parents or nest too deep");
                id = it->second;
            }
        }
    }
};

} // namespace

TChecked3DS Check3DS(const std::uint8_t* data, std::size_t size) {
    TWalker walker;
    walker.Root(data, size);
    // The result is a member, which a plain return would copy; the move hands the bytes over.
    return std::move(walker.Result);
}

} // namespace scene
