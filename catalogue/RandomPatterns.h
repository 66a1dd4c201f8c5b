#pragma once
// Random tile patterns (tile mixes): a pattern of the tile set whose cells each show one of its
// member tiles, all of one size, picked at random with a share per member. The tile description
// carries the members' size and the set's name; its preview shows the members in a grid.
//
//   TRandomTilesPattern  group 0x102081 the members; then the records of a tile pattern
//   TRandomPatternList   the records of a child list; items TRandomPatternItem
//   TRandomPatternItem   0x1020A1 the member pattern's ID (only when set, resolved after the
//                        load); 0x1020A2 the share (8 bytes); then the scene object's records
#include "catalogue/TilePatterns.h"

namespace catalogue {

inline constexpr std::uint32_t roleRandomMembers = 0x102081;
inline constexpr std::uint32_t tagRandomItemPattern = 0x1020A1;
inline constexpr std::uint32_t tagRandomItemShare = 0x1020A2;

// The names of sets.
inline constexpr const char* EmptySetName = "Пустой набор";
inline constexpr const char* SetNamePrefix = "Набор: ";

class TTilePattern;

// {69D6C910-2028-40AF-8BD2-3DDC8F2B1DA8}
inline constexpr foundation::TGuid IID_IRandomTilePattern{
    0x69D6C910, 0x2028, 0x40AF, {0x8B, 0xD2, 0x3D, 0xDC, 0x8F, 0x2B, 0x1D, 0xA8}};

// What the dispersion editor edits. The set's name is GetSetName / SetSetName (a pattern's own
// GetName is its tile key, and a scene object's SetName its scene name).
class IRandomTilePattern {
public:
    virtual std::string GetSetName() = 0;
    virtual double GetWidth() = 0;
    virtual void SetSetName(const std::string& name) = 0;
    virtual double GetHeight() = 0;
    virtual bool AddPattern(TTilePattern* pattern, double share) = 0;
    virtual void RemoveItem(int index) = 0;
    virtual int Count() = 0;
    virtual TTilePattern* PatternAt(int index) = 0;
    virtual double ShareAt(int index) = 0;
    virtual void SetShare(int index, double share) = 0;

protected:
    ~IRandomTilePattern() = default;
};

class TRandomPatternItem : public scene::TBaseSceneObject {
public:
    TTilePattern* Pattern = nullptr; // linked: a freed pattern leaves the item without one
    double Share = 0.0;
    std::uint32_t PendingPatternID = 0; // read, resolved after the load

    void Create(foundation::TObject* owner) override;
    void Unlink(foundation::TBaseObject* other) override;
    void SetPattern(TTilePattern* pattern);
    void SetShare(double share);
    void WriteClusters(foundation::TClusterWriteContext& context) override;
    int ReadCluster(foundation::TClusterReadContext& context) override;
    void ResolvePattern(foundation::TIdentor& ids);
};

class TRandomPatternList : public scene::TChildList {
public:
    TRandomPatternItem* Item(int index) const { return dynamic_cast<TRandomPatternItem*>(Items[index]); }
    // Each pattern with the share 1 / n.
    void AddPatterns(const std::vector<TTilePattern*>& patterns);
    // False for nil, or (with members) for another size or a tile already in the list.
    bool AddPattern(TTilePattern* pattern, double share);
    bool ContainsTile(TTileInfo* tile);
    bool ContainsPattern(TTilePattern* pattern);
    TTilePattern* PatternAt(int index) { return Item(index) ? Item(index)->Pattern : nullptr; }
    double ShareAt(int index) { return Item(index) ? Item(index)->Share : 0.0; }
    void SetShare(int index, double share);
    void DeleteItem(int index);
    // The member a new cell shows (nil without members): r from NextTileRandom minus the shares in
    // turn, the first that leaves r not above 0; the first member when the shares run out.
    TTilePattern* PickPattern();
};

// The preview grid of n members in a size x size picture: columns, pitch and picture size.
void RandomPreviewGrid(int members, int size, int& columns, int& pitch, int& picture);

class TRandomTilesPattern : public TTilePattern, public IRandomTilePattern {
public:
    TRandomPatternList* Members = nullptr; // owned

    void AfterCreate() override;
    void Create(foundation::TObject* owner) override;
    void Destroy() override;
    void WriteClusters(foundation::TClusterWriteContext& context) override;
    foundation::TChildAnswer SubObjectForTag(foundation::TClusterReadContext& context,
                                             std::uint32_t tag) override;
    TTilePattern* PickCellPattern() override;

    // IRandomTilePattern
    std::string GetSetName() override { return Tile->TileName; }
    double GetWidth() override { return Tile->Width; }
    void SetSetName(const std::string& name) override { Tile->TileName = name; }
    double GetHeight() override { return Tile->Height; }
    bool AddPattern(TTilePattern* pattern, double share) override;
    void RemoveItem(int index) override;
    int Count() override { return Members->Count; }
    TTilePattern* PatternAt(int index) override { return Members->PatternAt(index); }
    double ShareAt(int index) override { return Members->ShareAt(index); }
    void SetShare(int index, double share) override { Members->SetShare(index, share); }

    void UpdateTileInfo();
    // The members' previews in a grid on the theme's face colour; "?" without members.
    TPreviewBitmap* RenderPreview(int size);
    void DropPreviews();
};

void RegisterRandomPatternClasses();

} // namespace catalogue
