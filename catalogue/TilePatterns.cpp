/*
 * Keeps a project's tile patterns: it builds what is needed to draw them, works out how their
 * cells repeat, and saves and loads the set. A pattern owns its tile data, a mesh and a list of
 * materials indexed by picture. Drawing goes from the pattern to the material list, which makes
 * the material on first request, then applies it, draws the mesh and unapplies it. Mesh and
 * materials are caches derived from the tile, so making them must leave no change marks behind.
 * Saving picks the patterns to keep and writes their order before the patterns themselves; loading
 * creates the children first and restores the order of the materials in a later task.
 */
#include "catalogue/TilePatterns.h"

#include "catalogue/Price.h"
#include "catalogue/RandomPatterns.h"
#include "catalogue/TileTextures.h"
#include "foundation/ClassRegistry.h"
#include "foundation/ClusterFormat.h"
#include "foundation/Clusters.h"
#include "foundation/Commands.h"
#include "foundation/Exceptions.h"
#include "foundation/JournalHooks.h"
#include "foundation/LoadFixups.h"
#include "foundation/Matrices.h"
#include "geometry/Contours.h"
#include "geometry/Tesselator.h"
#include "render/RenderContext.h"
#include "render/RenderPass.h"
#include "scene/SceneServices.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <random>
#include <unordered_set>
#include <utility>
#include <vector>

namespace catalogue {

using foundation::FreeAndNil;
using foundation::FreeObject;
using foundation::TBaseObject;
using foundation::TChildAnswer;
using foundation::TClusterReadContext;
using foundation::TClusterWriteContext;
using foundation::TMat4d;
using foundation::TObject;
using foundation::TVec3d;

// ---------------------------------------------------------------------------------------------
// Random numbers and the cell factory

namespace {

// A static inside the function is built on the first call, so SetTileRandomSource works even when
// it is called from the initialisation of another static.
TTileRandomSource& RandomSource() {
    static TTileRandomSource source;
    return source;
}

TPatternCellFactory& CellFactory() {
    static TPatternCellFactory factory;
    return factory;
}

TVec3d Scaled(const TVec3d& v, double s) {
    return {v.x * s, v.y * s, v.z * s};
}

// The comparison is exact, without tolerance. A direction that comes out of a calculation as
// {1e-17, 1, 0} does not equal {0, 1, 0}, and CellGeometry then takes its other branch.
bool Equal(const TVec3d& a, const TVec3d& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// Being noreturn lets SizeForOrientation end with this call instead of a return value.
[[noreturn]] void UnknownOrientation(std::int32_t orientation) {
    throw foundation::Exception("Unknown orientation " + std::to_string(orientation));
}

bool IsKnownOrientation(std::int32_t orientation) {
    return orientation >= 0 && orientation <= 7;
}

} // namespace

// An empty source brings the built-in generator back, because NextTileRandom tests the source
// before it calls it.
void SetTileRandomSource(TTileRandomSource source) {
    RandomSource() = std::move(source);
}

// The built-in generator answers from 0 up to but not including 1. The result of a replaced source
// is passed on unchecked, so callers must cope with 1.0 themselves, as RandomImageIndex does.
double NextTileRandom() {
    if (RandomSource()) return RandomSource()();
    // A generator seeded from the steady clock before each draw.
    auto seed = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    std::mt19937_64 generator(seed);
    return std::uniform_real_distribution<double>(0.0, 1.0)(generator);
}

void SetPatternCellFactory(const TPatternCellFactory& factory) {
    CellFactory() = factory;
}

const TPatternCellFactory& PatternCellFactory() {
    return CellFactory();
}

// The integer division pairs the orientations, each pair a quarter turn clockwise from the one
// before: 0 and 1 give 0, 2 and 3 give -pi/2, 4 and 5 give -pi, 6 and 7 give -3pi/2. The range is
// not checked here.
double OrientationAngle(std::int32_t orientation) {
    return -(orientation / 2) * std::numbers::pi / 2.0;
}

// ---------------------------------------------------------------------------------------------
// Drawing caches

namespace {
// While it lives, keeps the change flags of an object and of every model object above it as they
// were. A pattern's mesh and picture materials are made on first use, when a frame asks for them:
// they are untracked caches of what the pattern already holds, and the marks their making would
// leave on the owners (change bits propagate whatever is tracked) would flag the project modified
// and hand the next undo step a change that is none. Only for untracked caches: nothing the guard
// covers reaches the journal.
class TKeepOwnerFlags {
public:
    // The walk starts with the object itself and follows BaseOwner to the top, so the flags are
    // saved before the guarded work can mark anything on that path.
    explicit TKeepOwnerFlags(TBaseObject* obj) {
        for (TBaseObject* o = obj; o; o = o->BaseOwner())
            saved_.emplace_back(o, o->Flags);
    }
    // The whole flag word is put back, so a mark set for another reason while the guard lives is
    // lost too. The saved pointers are plain ones: none of these objects may be freed before the
    // guard ends.
    ~TKeepOwnerFlags() {
        for (auto& [obj, flags] : saved_)
            obj->Flags = flags;
    }
    // A copy would put the flags back a second time, at the end of its own life, and wipe marks
    // made in between.
    TKeepOwnerFlags(const TKeepOwnerFlags&) = delete;
    TKeepOwnerFlags& operator=(const TKeepOwnerFlags&) = delete;

private:
    std::vector<std::pair<TBaseObject*, std::uint32_t>> saved_;
};
} // namespace

// ---------------------------------------------------------------------------------------------
// Materials

TTilePatternMaterial::TTilePatternMaterial() {
    Levels = {0.0f, 1.0f, 0.0f};
}

// The command goes on to the base in any case; params of another type just leave the flags here as
// they are.
void TTilePatternMaterial::ExecuteCommand(std::uint8_t code, foundation::TCommandParamsBase* params) {
    if (code == foundation::cmRenderFlags)
        if (auto* p = dynamic_cast<foundation::TRenderFlagsParams*>(params)) SetRenderFlags(p->Flags);
    TColorMaterial::ExecuteCommand(code, params);
}

bool TTilePatternMaterial::Apply(render::TRenderPass& pass, bool highlight) {
    bool applied = TColorMaterial::Apply(pass, highlight);
    if (pass.Context) {
        // The device state takes a 32-bit word that holds the bits of a float, so the value is
        // reinterpreted and not converted: -0.1f goes in as 0xBDCCCCCD. A numeric cast would lose
        // the fraction.
        pass.Context->SetSlopeScaleDepthBias(std::bit_cast<std::uint32_t>(-0.1f));
        pass.Context->SetDepthBias(std::bit_cast<std::uint32_t>(-0.000001f));
    }
    return applied;
}

void TTilePatternMaterial::Unapply(render::TRenderPass& pass) {
    TColorMaterial::Unapply(pass);
    // The biases stay set in the context until someone changes them, so without this whatever is
    // drawn next would be shifted in depth as well. All bits zero is also the float 0.0.
    if (pass.Context) {
        pass.Context->SetSlopeScaleDepthBias(0);
        pass.Context->SetDepthBias(0);
    }
}

void TTilePatternMaterials::InitTracking(TObject* owner) {
    TBaseOwnList::InitTracking(owner);
    // Set after the base has done its part, so that this value is the one that stays. The flag
    // guard in GetMaterial may be used just because the list is not tracked.
    Tracked = false;
}

TTilePattern* TTilePatternMaterials::Pattern() const {
    return dynamic_cast<TTilePattern*>(Owner);
}

// Returns the material for a picture index and makes it on the first request. The position in the
// list is the picture index, so the list may hold nil gaps: asking an empty list for index 3
// leaves 0 to 2 nil and puts the material at 3. Nil means that the index was refused.
TTilePatternMaterial* TTilePatternMaterials::GetMaterial(int index) {
    if (index < 0) return nullptr;
    // A picture index comes from a project file, so a damaged one must not grow the list to any
    // size: beyond the loaded entries and the tile's pictures, only a small margin is made.
    if (index >= Count) {
        TTilePattern* owner = Pattern();
        TTileInfo* info = owner ? owner->TileInfo() : nullptr;
        const int pictures = info && info->Images ? info->Images->Count : 0;
        // The larger of the two limits counts: a tile with fewer pictures than the margin still
        // accepts indexes below the margin, and a tile with more accepts each of its pictures.
        if (index >= std::max(pictures, kMaterialMargin)) return nullptr;
    }
    while (Count < index + 1)
        Add(nullptr);
    if (auto* existing = MaterialAt(index)) return existing;
    // Starts at the list, so the list, its pattern and the owners above get their flags back once
    // the material is complete. It must stand before the creation, which is what leaves the marks.
    TKeepOwnerFlags keep(this);
    auto* material = TBaseObject::New<TTilePatternMaterial>(this);
    // Written straight into the slot that was padded with nil above; Add would append the material
    // and break the match between position and picture index.
    Items[index] = material;
    TTilePattern* pattern = Pattern();
    TTileInfo* tile = pattern ? pattern->TileInfo() : nullptr;
    if (tile && material->Textures) {
        // An index let through by the margin may lie beyond the tile's pictures. Such a material
        // gets no base map but still gets a bump map.
        if (index < tile->Images->Count)
            material->Textures->SetTexture("baseMap", TileImageTexture(tile->Images->Item(index)));
        // The first source that exists wins: the normal map at the same index as the picture, then
        // the relief map shared by the whole tile, then the normal map that TileNormalMap supplies
        // for the tile.
        render::TTexture* bump = nullptr;
        if (tile->NormalMaps && tile->NormalMaps->Count > index)
            bump = TileImageTexture(tile->NormalMaps->Item(index));
        else if (tile->ReliefMap)
            bump = TileImageTexture(tile->ReliefMap);
        else
            bump = TileNormalMap(tile);
        material->Textures->SetTexture("bumpMap", bump);
        material->Textures->ReloadTextures();
    }
    // Comes last, when the textures are in place, and runs also for a material that has no tile to
    // take textures from.
    material->UpdateShader();
    return material;
}

// Makes the material if need be. On false the caller must not draw, and DrawWithMaterial then does
// not unapply either.
bool TTilePatternMaterials::ApplyMaterial(render::TRenderPass& pass, int index, bool highlight) {
    if (index < 0) return false;
    TTilePatternMaterial* material = GetMaterial(index);
    return material && material->Apply(pass, highlight);
}

// Looks the material up with MaterialAt and not GetMaterial, so that unapplying never creates one.
void TTilePatternMaterials::UnapplyMaterial(render::TRenderPass& pass, int index) {
    if (TTilePatternMaterial* material = MaterialAt(index)) material->Unapply(pass);
}

void TTilePatternMaterials::ResetDeviceState() {
    for (int i = 0; i < Count; ++i)
        if (TTilePatternMaterial* material = MaterialAt(i)) material->ResetDeviceState();
}

void TTilePatternMaterials::ExecuteCommand(std::uint8_t code, foundation::TCommandParamsBase* params) {
    for (int i = 0; i < Count; ++i)
        if (TTilePatternMaterial* material = MaterialAt(i)) material->ExecuteCommand(code, params);
    TBaseOwnList::ExecuteCommand(code, params);
}

// Writes the ID and the order first and the materials after them, so a reader meets the order
// before the objects it names; that is why ReadRecord puts the ordering off.
void TTilePatternMaterials::Write(TClusterWriteContext& context) {
    if (foundation::WritesOwnRecords(context, this)) {
        foundation::WriteObjectIDRecord(context, this);
        // A list of one entry has no order to keep.
        if (Count > 1) {
            std::vector<std::uint32_t> ids;
            // A nil gap is recorded as ID 0, which holds its position: materials 7 and 9 at places
            // 0 and 2 give 7, 0, 9.
            for (int i = 0; i < Count; ++i)
                ids.push_back(MaterialAt(i) ? MaterialAt(i)->ID : 0);
            context.Writer->WriteBuffer(scene::tagChildOrder, ids.data(), ids.size() * 4);
        }
    }
    if (foundation::WritesChildren(context, this))
        for (int i = 0; i < Count; ++i)
            context.Writer->WriteObject(context, GetMaterial(i), rolePatternMaterial);
    foundation::EndObjectWrite(context, this);
}

int TTilePatternMaterials::ReadRecord(TClusterReadContext& context) {
    if (foundation::ReadObjectIDRecord(context, this)) return foundation::rrHandled;
    foundation::TClusterReader& r = *context.Reader;
    // Finds an entry by its current ID and answers -1 when there is none. Gaps are nil and must be
    // skipped before the ID is read.
    auto indexOfID = [this](std::uint32_t id) {
        for (int i = 0; i < Count; ++i)
            if (Items[i] && Items[i]->AsBaseObject() && Items[i]->AsBaseObject()->ID == id) return i;
        return -1;
    };
    switch (r.Tag()) {
    case scene::tagChildOrder: {
        std::vector<std::uint8_t> bytes = r.ReadBytes();
        // Under 8 bytes there are fewer than two IDs and nothing to order. Bytes beyond a multiple
        // of 4 are dropped: 10 bytes give two IDs.
        if (bytes.size() < 8 || !context.Assigner) return foundation::rrHandled;
        PendingOrder.assign(bytes.size() / 4, 0);
        std::memcpy(PendingOrder.data(), bytes.data(), PendingOrder.size() * 4);
        // The materials named by the order may not have been read yet, so the order waits in
        // PendingOrder until the assigner runs its tasks.
        context.Assigner->AddIdentorTask(
            this, foundation::MakeIdentorEvent<&TTilePatternMaterials::RestoreOrder>(this));
        return foundation::rrHandled;
    }
    case foundation::tagDeleteObject:
        if (int i = indexOfID(r.GetCardinal()); i >= 0) Delete(i);
        return foundation::rrSkip;
    case foundation::tagDeleteObjectLater:
        // The material stays in the list for now and is handed to the assigner to be freed, unlike
        // the delete above, which takes effect at once. The ID is searched at this moment, so a
        // material read later is not found.
        if (int i = indexOfID(r.GetCardinal()); i >= 0 && context.Assigner)
            if (TBaseObject* item = Items[i]->AsBaseObject()) context.Assigner->AddFreeTask(item);
        return foundation::rrHandled;
    }
    return foundation::rrNotMine;
}

// Rebuilds the list in the order that was read. With materials 1, 2, 3 and the order 3, 0, 1 the
// result is 3, nil, 1, 2: an ID that matches nothing leaves a gap, and a material the order leaves
// out goes to the end. An ID named twice gets its material the first time and a gap the second,
// which is what the taken marks are for.
void TTilePatternMaterials::RestoreOrder(foundation::TIdentor& ids) {
    if (PendingOrder.empty()) return;
    std::vector<std::uint32_t> order = std::move(PendingOrder);
    PendingOrder.clear();
    std::vector<TObject*> arranged(order.size(), nullptr);
    std::vector<bool> taken(static_cast<std::size_t>(Count), false);
    for (std::size_t k = 0; k < order.size(); ++k) {
        for (int i = 0; i < Count; ++i)
            if (!taken[static_cast<std::size_t>(i)] && Items[i] && Items[i]->AsBaseObject() &&
                Items[i]->AsBaseObject()->ID == order[k]) {
                arranged[k] = Items[i];
                taken[static_cast<std::size_t>(i)] = true;
                break;
            }
        if (!arranged[k]) {
            // No entry carries this ID now, but the load may have given the object another one.
            // The identor still knows which object the recorded ID stands for, and it counts just
            // when that object is in this list.
            TObject* known = nullptr;
            if (ids.TryGetObject(order[k], known))
                for (int i = 0; i < Count; ++i)
                    if (!taken[static_cast<std::size_t>(i)] && Items[i] == known) {
                        arranged[k] = known;
                        taken[static_cast<std::size_t>(i)] = true;
                    }
        }
    }
    // Materials the order does not name keep their places behind the ordered ones.
    for (int i = 0; i < Count; ++i)
        if (!taken[static_cast<std::size_t>(i)] && Items[i]) arranged.push_back(Items[i]);
    // The entries are extracted, not deleted, since the same objects are added again below. Going
    // from the back avoids shifting the rest.
    while (Count > 0)
        ExtractAt(Count - 1);
    for (TObject* item : arranged)
        Add(item);
}

TChildAnswer TTilePatternMaterials::CreateChild(TClusterReadContext& context, std::uint32_t role,
                                                const std::string&, const std::string&, std::uint32_t id) {
    if (role != rolePatternMaterial && role != foundation::tagRestoreObject) return nullptr;
    // A material that already has this ID is handed back to be filled again, so that restoring a
    // state does not add a twin. With UseIDMap the recorded IDs are not compared with those of the
    // present materials.
    if (id != 0 && !context.UseIDMap)
        for (int i = 0; i < Count; ++i)
            if (MaterialAt(i) && MaterialAt(i)->ID == id) return MaterialAt(i);
    // The list's updates stay locked until the load is done (one lock per load), so its change
    // event comes once, after everything was read.
    if (context.Assigner && loadLock_ != context.Assigner) {
        // The assigner's address marks the load that holds the lock, so the second and later
        // materials of the same load do not lock again. EndLoadUpdate is the matching half of
        // BeginUpdate.
        loadLock_ = context.Assigner;
        BeginUpdate();
        context.Assigner->AddPostTask(this,
                                      foundation::MakeExecEvent<&TTilePatternMaterials::EndLoadUpdate>(this));
    }
    auto* material = TBaseObject::New<TTilePatternMaterial>(this);
    Add(material);
    return material;
}

void TTilePatternMaterials::EndLoadUpdate() {
    // The mark is cleared before the updates are released: a load started from the change event
    // must take a lock of its own, and a later assigner may happen to have the same address.
    loadLock_ = nullptr;
    EndUpdate();
}

// ---------------------------------------------------------------------------------------------
// TPatternTileInfo

void TPatternTileInfo::Assign(TBaseObject* source) {
    // Only a source of this same class carries a waste value; after any other source the old one
    // stays.
    if (auto* src = dynamic_cast<TPatternTileInfo*>(source)) Waste = src->Waste;
    TTileInfo::Assign(source);
    // Glossy is derived from the database record and not taken from the source. It is reset after
    // the base assignment, so it ends up false when there is no record or no such field.
    Glossy = false;
    if (HasDBRecord())
        if (TDBRecord* record = ItemDBRecord(this))
            if (TDBField* field = record->FindField("glossy")) Glossy = DBFieldAsInt(field) != 0;
}

// The tile of a random pattern counts as having a preview even when it has no picture of its own.
bool TPatternTileInfo::HasPreviewSource() {
    if (dynamic_cast<TRandomTilesPattern*>(Owner)) return true;
    return TTileInfo::HasPreviewSource();
}

void TPatternTileInfo::WriteClusters(TClusterWriteContext& context) {
    if (foundation::WritesOwnRecords(context, this)) context.Writer->WriteDouble(tagPatternWaste, Waste);
    TTileInfo::WriteClusters(context);
}

int TPatternTileInfo::ReadCluster(TClusterReadContext& context) {
    if (context.Reader->Tag() == tagPatternWaste) {
        Waste = context.Reader->GetDouble();
        return foundation::rrHandled;
    }
    return TTileInfo::ReadCluster(context);
}

// ---------------------------------------------------------------------------------------------
// Tile meshes

void MapTileTexCoords(render::TMeshData* mesh, double width, double height) {
    // Vertices are in metres around the tile's centre and the size is in millimetres. For a width
    // of 300, x = -0.15 gives 0, x = 0.075 gives 0.75 and x = 0.15 gives 1. The sign of y is
    // turned because v grows downwards, so the top edge gets 0. A zero size would divide by zero,
    // so the coordinates are then left alone.
    if (!mesh || !mesh->Vertices || width == 0.0 || height == 0.0) return;
    render::TTexCoordList* coords = mesh->EditTexCoords();
    coords->Clear();
    const foundation::TVec3s* v = mesh->Vertices->List();
    for (std::int32_t i = 0; i < mesh->Vertices->Count; ++i)
        coords->AddPoint3d(v[i].x * 1000.0 / width + 0.5, -v[i].y * 1000.0 / height + 0.5, 0.0);
}

// One ring around the origin, counterclockwise and in metres: a 200 x 100 tile runs from (-0.1,
// -0.05) to (0.1, 0.05).
void MakeTileRectContour(TTileInfo* tile, geometry::TContours* contours) {
    contours->Clear();
    double w = tile->Width / 1000.0, h = tile->Height / 1000.0;
    geometry::TContour* ring = contours->AddContour();
    for (auto [x, y] : {std::pair{-w / 2, -h / 2}, {w / 2, -h / 2}, {w / 2, h / 2}, {-w / 2, h / 2}})
        ring->AddPoint<geometry::TContourLineSegment>()->Position = {x, y, 0.0};
}

// A tile with its own outline is tessellated and then mapped; a plain rectangle is written
// directly. Both place the picture in the same way, so a tile looks the same whichever branch made
// its mesh.
void FillTileMesh(TTileInfo* tile, render::TMeshData* mesh) {
    mesh->Clear();
    if (tile->HasContours()) {
        const geometry::TTessellationTarget front = mesh->EditTarget();
        geometry::Tessellate(*tile->TileContours(), &front, nullptr, true, 0, 0.0, nullptr);
        MapTileTexCoords(mesh, tile->Width, tile->Height);
    } else {
        double w = tile->Width / 1000.0, h = tile->Height / 1000.0;
        // Each row is x, y, u, v. Two triangles with separate vertices, both counterclockwise seen
        // from +z, the side the normals point to. The top left corner has u, v = 0, 0, as
        // MapTileTexCoords would give it.
        const double corners[6][4] = {{-w / 2, h / 2, 0, 0}, {-w / 2, -h / 2, 0, 1}, {w / 2, -h / 2, 1, 1},
                                      {w / 2, -h / 2, 1, 1}, {w / 2, h / 2, 1, 0},   {-w / 2, h / 2, 0, 0}};
        auto* vertices = mesh->EditVertices();
        auto* coords = mesh->EditTexCoords();
        auto* normals = mesh->EditNormals();
        auto* tangents = mesh->EditTangents();
        auto* binormals = mesh->EditBinormals();
        for (const auto& c : corners) {
            vertices->AddPoint3d(c[0], c[1], 0.0);
            coords->AddPoint3d(c[2], c[3], 0.0);
            normals->AddPoint3d(0, 0, 1);
            // The tangent follows growing u, which is +x, and the binormal growing v, which is -y
            // because v runs down the picture. Changing the mapping means changing these as well.
            tangents->AddPoint3d(1, 0, 0);
            binormals->AddPoint3d(0, -1, 0);
        }
    }
    mesh->InvalidateBuffers(false);
}

// Builds the text key "kind:name:width:height", with the kind in hexadecimal and the sizes rounded
// to whole numbers: kind 26, name Aqua, 300 x 200.4 gives "1a:Aqua:300:200". Sizes that differ by
// less than the rounding share a key. The name is joined outside the buffer, so a long one is not
// cut. Saved projects carry this key, so its form must stay stable.
std::string TileKeyOf(TTileInfo* tile) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%x:", tile->Kind);
    std::string key = buffer + tile->TileName;
    std::snprintf(buffer, sizeof buffer, ":%.0f:%.0f", tile->Width, tile->Height);
    return key + buffer;
}

void GetPatternPanelPosition(TTilePattern* pattern, std::string& panelId, int& index) {
    GetTilePanelPosition(pattern ? pattern->TileInfo() : nullptr, panelId, index);
}

// Answers -1 for a nil object, for one without an owner and for one whose owner is not a list.
int IndexInOwner(TBaseObject* object) {
    if (!object || !object->Owner || !object->Owner->AsBaseList()) return -1;
    return object->Owner->AsBaseList()->IndexOf(object);
}

// ---------------------------------------------------------------------------------------------
// TTilePattern

void TTilePattern::AfterCreate() {
    TBaseSceneObject::AfterCreate();
    Include(Mesh, Tile, Materials);
}

// The tile and the material list exist from the start, and the drawing and geometry methods rely
// on that without a test. The mesh waits for the first drawing or for a loaded one.
void TTilePattern::Create(TObject* owner) {
    TBaseSceneObject::Create(owner);
    Tile = TBaseObject::New<TPatternTileInfo>(this);
    Materials = TBaseObject::New<TTilePatternMaterials>(this);
}

// The journal is told first, while the pattern still has its tile and materials to record. The
// panel goes before the reference to the factory that made it.
void TTilePattern::Destroy() {
    foundation::JournalDeleted(this);
    FreeAndNil(panel_);
    panelFactory_.reset();
    FreeAndNil(Tile);
    FreeAndNil(Mesh);
    FreeAndNil(Materials);
    TBaseSceneObject::Destroy();
}

// A panel that was already made stays; the new factory is asked when there is none yet.
void TTilePattern::SetPanelFactory(foundation::TPannoPatternFactoryRef factory) {
    panelFactory_ = std::move(factory);
}

// Makes the panel on the first call and keeps it. It needs both a factory and a tile for which
// panel positions are found. A nil answer is not remembered, so the next call tries again.
foundation::IPannoPattern* TTilePattern::PannoPattern() {
    if (!panel_) {
        std::string positions;
        if (!panelFactory_ || !GetTilePanelPositions(TileInfo(), positions)) return nullptr;
        panel_ = panelFactory_->CreatePanel(this);
        if (!panel_) return nullptr;
    }
    return dynamic_cast<foundation::IPannoPattern*>(panel_);
}

void TTilePattern::ExecuteCommand(std::uint8_t code, foundation::TCommandParamsBase* params) {
    if (Materials) Materials->ExecuteCommand(code, params);
    TBaseSceneObject::ExecuteCommand(code, params);
}

// Mesh and materials stay alive and give up just their device side, so the next frame need not
// build them from the tile again.
void TTilePattern::ReleaseRenderResources() {
    if (Mesh) Mesh->InvalidateBuffers(true);
    if (Materials) Materials->ResetDeviceState();
    TBaseSceneObject::ReleaseRenderResources();
}

// Of the pattern's parts this writes the tile alone, since mesh and materials can be made from it.
// An image with OmitBulk leaves out the tile too.
void TTilePattern::WriteClusters(TClusterWriteContext& context) {
    if (foundation::WritesChildren(context, this) && !context.OmitBulk)
        context.Writer->WriteObject(context, Tile, rolePatternTile);
    TBaseSceneObject::WriteClusters(context);
}

TChildAnswer TTilePattern::SubObjectForTag(TClusterReadContext& context, std::uint32_t tag) {
    switch (tag) {
    // An existing mesh is emptied first, or the records would add to the old geometry. A mesh
    // filled here is then used by Draw, which builds one just when there is none.
    case rolePatternMesh:
        if (Mesh)
            Mesh->Clear();
        else
            Mesh = TBaseObject::New<render::TVariableMeshData>(this);
        return Mesh;
    case rolePatternTile: return Tile;
    case rolePatternMaterials: return Materials;
    }
    return TBaseSceneObject::SubObjectForTag(context, tag);
}

// With a matrix, all eight corners are transformed and the box around the results is taken;
// transforming min and max alone would be wrong under rotation. A square from -1 to 1 turned by 45
// degrees gives about -1.41 to 1.41.
bool TTilePattern::GetBoundingBox(foundation::TBox3d& box, const TMat4d* matrix) {
    box = Tile->GetTileBox();
    if (matrix) {
        // Starts inside out, so that the first corner sets both ends.
        foundation::TBox3d out{{1e300, 1e300, 1e300}, {-1e300, -1e300, -1e300}};
        for (int i = 0; i < 8; ++i) {
            // The bits of i choose min or max for each axis: i = 5 takes max x, min y, max z.
            // Points are row vectors, so the translation is in row 3 of the matrix.
            TVec3d p{i & 1 ? box.max.x : box.min.x, i & 2 ? box.max.y : box.min.y,
                     i & 4 ? box.max.z : box.min.z};
            const TMat4d& m = *matrix;
            TVec3d q{p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0] + m[3][0],
                     p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1] + m[3][1],
                     p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2] + m[3][2]};
            out.min = {std::min(out.min.x, q.x), std::min(out.min.y, q.y), std::min(out.min.z, q.z)};
            out.max = {std::max(out.max.x, q.x), std::max(out.max.y, q.y), std::max(out.max.z, q.z)};
        }
        box = out;
    }
    return true;
}

std::string TTilePattern::TileKey() {
    return TileKeyOf(Tile);
}

// The tile's extent along x when laid in this orientation, in millimetres, whereas CellGeometry
// works in metres. The quarter turned orientations 2, 3, 6 and 7 give the height. An unknown value
// throws.
double TTilePattern::SizeForOrientation(std::int32_t orientation) {
    switch (orientation) {
    case 0:
    case 1:
    case 4:
    case 5: return Tile->Width;
    case 2:
    case 3:
    case 6:
    case 7: return Tile->Height;
    }
    UnknownOrientation(orientation);
}

// Computes the vector from one cell to the next in a row and the vector from one row to the next,
// both with the gap included. For a 300 x 200 tile and a gap of 0.002, orientation 0 gives the
// step {0.302, 0, 0} and the row {0, 0.202, 0}; orientation 2 exchanges the sizes to {0.202, 0, 0}
// and {0, 0.302, 0}.
void TTilePattern::CellGeometry(std::int32_t orientation, TVec3d& rowVector, double gap, TVec3d& stepVector,
                                const TVec3d& rowDirection, const TVec3d& normal) {
    // Checked before anything else, since the tests below would quietly treat 8 as an unturned
    // tile.
    if (!IsKnownOrientation(orientation)) UnknownOrientation(orientation);
    // Taken for even orientations when rows run along y or are stacked along x. The vectors then
    // follow the given directions, where the code further down assumes x and y. A box of 0.3 x 0.2
    // with gap 0.002, direction {0, 1, 0} and normal {1, 0, 0} gives the step {0, 0.202, 0} and
    // the row {0.302, 0, 0}.
    if (orientation % 2 == 0 && (Equal(rowDirection, {0, 1, 0}) || Equal(normal, {1, 0, 0}))) {
        foundation::TBox3d box = Tile->GetTileBox();
        box.min = {box.min.x - gap / 2, box.min.y - gap / 2, box.min.z};
        box.max = {box.max.x + gap / 2, box.max.y + gap / 2, box.max.z};
        // A quarter turn exchanges the extents. Orientations 3 and 7 are odd and do not get here.
        if (orientation == 2 || orientation == 6) {
            std::swap(box.min.x, box.min.y);
            std::swap(box.max.x, box.max.y);
        }
        // The box in the basis (row direction, normal, z).
        double minX = 1e300, maxX = -1e300, minY = 1e300, maxY = -1e300;
        for (int i = 0; i < 4; ++i) {
            double x = i & 1 ? box.max.x : box.min.x, y = i & 2 ? box.max.y : box.min.y;
            double px = x * rowDirection.x + y * normal.x, py = x * rowDirection.y + y * normal.y;
            minX = std::min(minX, px), maxX = std::max(maxX, px);
            minY = std::min(minY, py), maxY = std::max(maxY, py);
        }
        stepVector = Scaled(rowDirection, maxX - minX);
        rowVector = Scaled(normal, maxY - minY);
        return;
    }
    double w = Tile->Width / 1000.0, h = Tile->Height / 1000.0;
    bool turned = orientation == 2 || orientation == 3 || orientation == 6 || orientation == 7;
    double ex = (turned ? h : w) + gap, ey = (turned ? w : h) + gap;
    rowVector = {0.0, ey, 0.0};
    // Odd orientations also climb a whole row with each step, so the cells run diagonally: 300 x
    // 200 with gap 0.002 in orientation 1 steps by {0.302, 0.202, 0}.
    stepVector = orientation % 2 == 0 ? TVec3d{ex, 0.0, 0.0} : TVec3d{ex, ey, 0.0};
}

// Makes a cell through the installed factory, so this code need not know the cell class. Without
// MakeCell, or when it makes nothing, the answer is nil; the other callbacks are optional and
// skipped when not set. For an axis aligned layout the given step vector is ignored and computed
// anew.
TObject* TTilePattern::NewCell(TObject* owner, std::int32_t orientation, const TVec3d& perpendicular,
                               const TVec3d& direction, const TVec3d& heightVector, const TVec3d& stepVector,
                               bool axisAligned, double gap) {
    const TPatternCellFactory& factory = CellFactory();
    if (!factory.MakeCell) return nullptr;
    TObject* cell = factory.MakeCell(owner);
    if (!cell) return nullptr;
    if (factory.SetTile) factory.SetTile(cell, this);
    if (factory.SetOrientation) factory.SetOrientation(cell, orientation);
    if (axisAligned) {
        TVec3d rowVector, step;
        // CellGeometry wants the direction before the perpendicular, the reverse of this method's
        // own parameters. Both have the same type, so a mix-up would compile.
        CellGeometry(orientation, rowVector, gap, step, direction, perpendicular);
        if (factory.SetStepVector) factory.SetStepVector(cell, step);
        // Moves the cell by half a row, for example by 0.101 for a row height of 0.202.
        if (factory.MoveBy) factory.MoveBy(cell, Scaled(heightVector, 0.5));
    } else if (factory.SetStepVector) {
        factory.SetStepVector(cell, stepVector);
    }
    return cell;
}

void TTilePattern::GetRowVectors(std::int32_t orientation, TVec3d& heightVector, const TVec3d& perpendicular,
                                 const TVec3d& direction, TVec3d& stepVector, double gap) {
    CellGeometry(orientation, heightVector, gap, stepVector, direction, perpendicular);
}

bool TTilePattern::GetBounds(foundation::TBox3d& box, double) {
    box = Tile->GetTileBox();
    return true;
}

// Two patterns are the same when their tiles are, even if they are different objects. Nil, or a
// source object that is no TTilePattern, answers false.
bool TTilePattern::IsSamePattern(foundation::ITilePattern* other) {
    auto* pattern = other ? dynamic_cast<TTilePattern*>(other->GetSourceObject()) : nullptr;
    return pattern && Tile->IsSameTile(pattern->TileInfo());
}

void TTilePattern::BuildTileMesh() {
    // Drawing may be what triggers the build, and a frame must not make the project look modified.
    TKeepOwnerFlags keep(this);
    if (!Mesh) Mesh = TBaseObject::New<TTileMeshData>(this);
    FillTileMesh(Tile, Mesh);
}

void TTilePattern::Draw(render::TRenderPass& pass, int imageIndex, bool highlight) {
    if (!Mesh) BuildTileMesh();
    DrawWithMaterial(pass, imageIndex, nullptr, Mesh, highlight);
}

void TTilePattern::DrawWithMaterial(render::TRenderPass& pass, int imageIndex, render::TTexture* texture,
                                    render::TMeshData* mesh, bool highlight) {
    // A negative index is how RandomImageIndex says that there is no picture, and such a cell is
    // not drawn with a material.
    if (imageIndex < 0 || !mesh) return;
    if (!Materials->ApplyMaterial(pass, imageIndex, highlight)) return;
    // Must follow the applying of the material, so that this texture takes the place of what the
    // material bound to stage 1.
    if (texture && pass.Context) texture->BindToStage(pass.Context, 1, nullptr);
    mesh->Draw(pass);
    Materials->UnapplyMaterial(pass, imageIndex);
}

void TTilePattern::DrawPlain(render::TRenderPass& pass) {
    if (!Mesh) BuildTileMesh();
    Mesh->Draw(pass);
}

// Cuts the tile's outline with the clip contours and adds the remaining piece to the batches
// instead of drawing it at once. A piece that is empty adds nothing.
void TTilePattern::DrawClippedTile(render::TRenderPass& pass, const geometry::TContours* clip,
                                   const TMat4d* clipMatrix, const TMat4d& cellMatrix, int imageIndex,
                                   render::TMaterialMeshes* batches) {
    if (!batches || imageIndex < 0) return;
    geometry::TContours* outline = Tile->TileContours();
    foundation::TOwned<geometry::TContours> piece(
        outline->BooleanOp(geometry::TBooleanOperation::AND, clip, nullptr, clipMatrix));
    if (piece && piece->Count > 0) {
        foundation::TOwned<TTileMeshData> mesh(TBaseObject::New<TTileMeshData>(nullptr));
        const geometry::TTessellationTarget front = mesh->EditTarget();
        geometry::Tessellate(*piece, &front, nullptr, true, 0, 0.0, nullptr);
        // Mapped by the size of the whole tile, so the piece shows its own part of the picture and
        // not the picture squeezed into it: the right half of a 300 tile gets u from 0.5 to 1.
        MapTileTexCoords(mesh.get(), Tile->Width, Tile->Height);
        // With row vectors the left matrix acts first: tile to cell, then the pass.
        TMat4d matrix = foundation::Mat4dMultiply(cellMatrix, pass.PassMatrix);
        batches->AddMesh(Materials->GetMaterial(imageIndex), mesh.get(), 0, &matrix, {0, 0, 0});
    }
    FreeAndNil(Mesh);
}

// Picks one of the tile's pictures, or -1 when it has none. With four pictures, 0.7 gives 2; a
// source that returns 1.0 would give 4, which the clamp brings back to 3.
int TTilePattern::RandomImageIndex() {
    int n = Tile->Images->Count;
    if (n == 0) return -1;
    int index = static_cast<int>(std::floor(NextTileRandom() * n));
    return std::clamp(index, 0, n - 1);
}

// ---------------------------------------------------------------------------------------------
// TTileLib

TTilePattern* TTileLib::NewPattern() {
    return static_cast<TTilePattern*>(AddNew(foundation::ClassOf<TTilePattern>()));
}

// Adds a copy of the tile as a new pattern. It does not look for an equal tile; AddTiles does that
// before it calls.
bool TTileLib::AddTile(TTileInfo* tile, TTilePattern*& pattern) {
    pattern = nullptr;
    // Written as a negated comparison so that a NaN size is refused along with zero and negative
    // ones.
    if (!tile || !(tile->Width > 0.0) || !(tile->Height > 0.0)) return false;
    // Comes before the change, so that the journal can record the set as it was.
    foundation::JournalChanged(this);
    BeginUpdate();
    try {
        pattern = NewPattern();
        pattern->Tile->Assign(tile);
    } catch (...) {
        // The update lock must be released on this path as well, or the set would stay silent
        // afterwards.
        EndUpdate();
        throw;
    }
    EndUpdate();
    return true;
}

// Tiles the set already has are passed over. Since each accepted tile is in the set before the
// next is looked up, a repeat within the list is added once. Nil tiles and those AddTile refuses
// are skipped without notice.
void TTileLib::AddTiles(TTilesList* list, bool freeList) {
    if (!list) return;
    for (int i = 0; i < list->Count; ++i) {
        TTileInfo* tile = list->Tile(i);
        int index = -1;
        TTilePattern* pattern = nullptr;
        if (tile && !FindTile(tile, index)) AddTile(tile, pattern);
    }
    if (freeList) FreeObject(list);
}

bool TTileLib::FindTile(TTileInfo* tile, int& index) {
    for (int i = 0; i < Count; ++i)
        if (TTilePattern* p = Pattern(i); p && p->TileInfo()->IsSameTile(tile)) {
            index = i;
            return true;
        }
    index = -1;
    return false;
}

// Finds the first pattern with this key. With clearPictures the found tile loses its pictures,
// which CreateChild uses so that the records do not add to the old ones.
bool TTileLib::FindByKey(const std::string& key, TTilePattern*& pattern, bool clearPictures) {
    for (int i = 0; i < Count; ++i)
        if (TTilePattern* p = Pattern(i); p && p->TileKey() == key) {
            pattern = p;
            if (clearPictures) p->TileInfo()->Images->Clear();
            return true;
        }
    pattern = nullptr;
    return false;
}

// The caller frees the list. The tiles in it belong to their patterns, which is why the list is
// told not to own them, and they are valid just as long as those patterns.
TTilesList* TTileLib::TilesLike(TTileInfo* tile) {
    auto* list = TBaseObject::New<TTilesList>(nullptr);
    list->OwnsItems = false;
    for (int i = 0; i < Count; ++i)
        if (TTilePattern* p = Pattern(i); p && tile && tile->IsLike(p->TileInfo()))
            list->TBaseList::Add(p->TileInfo());
    return list;
}

TRandomTilesPattern* TTileLib::NewRandomPattern() {
    // What was done before stays its own step; the new set and its first edits form the next one,
    // which the dispersion editor closes with the same code.
    scene::CommitUndoStep(RandomPatternStepCode);
    return static_cast<TRandomTilesPattern*>(AddNew(foundation::ClassOf<TRandomTilesPattern>()));
}

bool TTileLib::IsUsedByRandomPattern(TTileInfo* tile) {
    for (int i = 0; i < Count; ++i)
        if (auto* random = dynamic_cast<TRandomTilesPattern*>(Items[i]))
            if (random->Members->ContainsTile(tile)) return true;
    return false;
}

// False means either that a random pattern uses the tile or that the set does not have it. The
// match is by equal tile, so the tile passed in need not be the set's own object.
bool TTileLib::RemoveUnlessUsed(TTileInfo* tile) {
    if (IsUsedByRandomPattern(tile)) return false;
    int index = -1;
    if (!FindTile(tile, index)) return false;
    Delete(index);
    return true;
}

bool TTileLib::RemoveEntriesNotInUse(const std::vector<TTilePattern*>& used) {
    bool result = false;
    BeginUpdate();
    // Runs backwards, so a deletion does not shift the entries still to be looked at.
    for (int i = Count - 1; i >= 0; --i) {
        TTilePattern* p = Pattern(i);
        if (!p) continue;
        if (dynamic_cast<TRandomTilesPattern*>(p) || IsUsedByRandomPattern(p->TileInfo())) {
            result = true;
            continue;
        }
        bool keep = false;
        // An equal tile is enough to keep a pattern, not just the same object. Nil entries in the
        // list are passed over.
        for (TTilePattern* u : used)
            if (u && (u == p || p->TileInfo()->IsSameTile(u->TileInfo()))) keep = true;
        if (keep) continue;
        Delete(i);
        result = true;
    }
    EndUpdate();
    return result;
}

// Sends a command through the scene and gathers the tile patterns reported in its params. Without
// a scene the answer is empty, and a full save then keeps just the random patterns and the tiles
// they use.
std::vector<TTilePattern*> TTileLib::PatternsInUse() {
    std::vector<TTilePattern*> used;
    if (!Scene) return used;
    foundation::TEnumTexturesParams params;
    Scene->ExecuteCommand(foundation::cmEnumTileTextures, &params);
    for (int i = 0; i < params.Items->Count; ++i)
        if (auto* p = dynamic_cast<TTilePattern*>(params.Items->GetItem(i))) used.push_back(p);
    return used;
}

namespace {

// Clears the step marks of an object and of everything below it (list items and included objects),
// as writing them would.
void ClearStepMarks(TObject* root) {
    // Objects can be reached by more than one path, or in a circle; the set makes sure each is
    // handled once and the loop ends.
    std::unordered_set<TObject*> seen;
    std::vector<TObject*> pending{root};
    while (!pending.empty()) {
        TObject* obj = pending.back();
        pending.pop_back();
        if (!obj || !seen.insert(obj).second) continue;
        if (auto* flags = foundation::Supports<foundation::IChangeFlags>(obj))
            flags->MaskFlags(foundation::cfKeepMask);
        if (foundation::TBaseList* list = obj->AsBaseList())
            for (int i = 0; i < list->Count; ++i)
                pending.push_back(list->Items[i]);
        auto* included = foundation::Supports<foundation::IIncludedObjects>(obj);
        // An object may be its own list of included objects, and its items were queued above
        // already.
        if (foundation::TBaseList* inc = included ? included->GetIncluded() : nullptr; inc && inc != obj)
            for (int i = 0; i < inc->Count; ++i)
                pending.push_back(inc->ObjectAt(i));
    }
}

} // namespace

// A full save writes the patterns that are random, used by a random pattern or placed in the
// scene. Another image writes every pattern if it writes children at all, and otherwise none. The
// order record goes before the patterns.
void TTileLib::WriteClusters(TClusterWriteContext& context) {
    std::vector<TTilePattern*> written;
    if (context.WriteAll) {
        std::vector<TTilePattern*> used = PatternsInUse();
        for (int i = 0; i < Count; ++i) {
            TTilePattern* p = Pattern(i);
            if (!p) continue;
            bool keep = dynamic_cast<TRandomTilesPattern*>(p) || IsUsedByRandomPattern(p->TileInfo()) ||
                        std::find(used.begin(), used.end(), p) != used.end();
            if (keep)
                written.push_back(p);
            else if (!context.KeepFlags)
                // Left out of the file, but saved with the set as far as the undo step goes: marks
                // left on it would keep the hooks from recording its next change, and the next
                // step that records the set would take it for one of its own new patterns.
                ClearStepMarks(p);
        }
    } else if (foundation::WritesChildren(context, this)) {
        for (int i = 0; i < Count; ++i)
            if (TTilePattern* p = Pattern(i)) written.push_back(p);
    }
    if (foundation::WritesOwnRecords(context, this)) {
        foundation::WriteObjectIDRecord(context, this);
        // A full save orders the patterns it keeps. Any other image orders every pattern, written
        // or not: the before-image of a step writes no pattern, and its undo puts the set back in
        // the order it had.
        std::vector<std::uint32_t> ids;
        if (context.WriteAll) {
            for (TTilePattern* p : written)
                ids.push_back(p->ID);
        } else {
            for (int i = 0; i < Count; ++i)
                if (TTilePattern* p = Pattern(i)) ids.push_back(p->ID);
        }
        if (ids.size() > 1) context.Writer->WriteBuffer(scene::tagChildOrder, ids.data(), ids.size() * 4);
    }
    // The tile key is stored as the object's name, and CreateChild uses it to find a pattern
    // again.
    for (TTilePattern* p : written)
        context.Writer->WriteObject(context, p, scene::roleChildItem, p->ClassName(), p->TileKey());
    // The set's marks go whether or not a pattern was written: a mark left over from a step would
    // keep the journal hooks from recording the set's next change.
    foundation::EndObjectWrite(context, this);
}

// First tries to refill an existing pattern by its key, then leaves the rest to CreateChildForTag.
// That one takes the ID before the class name, unlike this method.
TChildAnswer TTileLib::CreateChild(TClusterReadContext& context, std::uint32_t role,
                                   const std::string& className, const std::string& objectName,
                                   std::uint32_t id) {
    if ((role == scene::roleChildItem || role == foundation::tagRestoreObject) && !className.empty()) {
        const foundation::TBaseClass* cls = foundation::BaseClassRegistry().TryFind(className);
        // A group of a registered class that is no tile pattern refills the pattern of its key (its
        // pictures cleared, so that the records give them anew). Without such a pattern it is
        // damage: the set holds nothing but patterns.
        if (cls && !cls->InheritsFrom(foundation::ClassOf<TTilePattern>())) {
            TTilePattern* pattern = nullptr;
            if (!objectName.empty() && FindByKey(objectName, pattern, true)) return pattern;
        }
    }
    return CreateChildForTag(context, role, id, className);
}

TChildAnswer TTileLib::CreateChildForTag(TClusterReadContext& context, std::uint32_t tag, std::uint32_t id,
                                         const std::string& className) {
    if ((tag == scene::roleChildItem || tag == foundation::tagRestoreObject) && !className.empty()) {
        const foundation::TBaseClass* cls = foundation::BaseClassRegistry().TryFind(className);
        // An unknown class and one that is no pattern are treated alike: the load is marked as
        // damaged and the group is skipped, so the rest can still be read. An empty class name
        // does not come here but goes to the base.
        if (!cls || !cls->InheritsFrom(foundation::ClassOf<TTilePattern>())) {
            detail::MarkLoadDamaged();
            return TChildAnswer::Skip();
        }
    }
    return TChildList::CreateChildForTag(context, tag, id, className);
}

// Fills the registry in which classes are looked up by the name read from a project. A class has
// to be there before the reading starts, since CreateChildForTag counts an unknown name as damage.
void RegisterPatternClasses() {
    foundation::RegisterBaseClasses<TTilePatternMaterial, TTilePatternMaterials, TPatternTileInfo,
                                    TTileMeshData, TTileLib, TProjectTileLib>();
}

} // namespace catalogue
