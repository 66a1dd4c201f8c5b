#include "tiling/RowTileBatches.h"

#include "catalogue/TilePatterns.h"
#include "render/MeshData.h"
#include "render/RenderContext.h"
#include "render/RenderPass.h"
#include "scene/ChildList.h"
#include "tiling/TileRows.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <typeinfo>
#include <vector>

namespace tiling {

using namespace foundation;

struct TRowTileBatches {
    // One draw of the row in order: a merged mesh drawn as its first cell draws itself, or (no
    // mesh) an item drawing itself.
    struct TPiece {
        scene::TBaseSceneObject* Item = nullptr;
        render::TMaterialMeshData* Batch = nullptr;
    };
    std::uint64_t Key = 0;
    std::vector<TPiece> Pieces;
    std::vector<std::unique_ptr<render::TMaterialMeshes, TFreeObject>> Runs;
};

bool& TileBatchesEnabled() {
    static bool value = true;
    return value;
}

namespace {

// What the cells were when the batches were made, folded into one number.
class TKey {
public:
    void Add(std::uint64_t word) {
        value_ ^= word;
        value_ *= 0x100000001B3ull;
        value_ ^= value_ >> 29;
    }
    void Add(const void* pointer) {
        Add(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(pointer)));
    }
    template <class T>
    void AddBytes(const T& value) {
        static_assert(sizeof(T) % 4 == 0);
        std::uint32_t words[sizeof(T) / 4];
        std::memcpy(words, &value, sizeof(T));
        for (std::size_t i = 0; i + 1 < std::size(words); i += 2)
            Add(static_cast<std::uint64_t>(words[i]) << 32 | words[i + 1]);
        if (std::size(words) % 2) Add(words[std::size(words) - 1]);
    }
    std::uint64_t Value() const { return value_; }

private:
    std::uint64_t value_ = 0xCBF29CE484222325ull;
};

// The cell as a plain tile: the mesh it draws its tile with, or nil when it draws anything more or
// other than that (selected with its highlight and arrow, a cut with its relief, hidden, with
// children or a cache of its own, a mesh that does not merge).
render::TMeshData* PlainTileMesh(TPatternRowCell* cell) {
    if (!cell || typeid(*cell) != typeid(TPatternRowCell)) return nullptr;
    if (cell->Selected || !cell->Visible || cell->BranchCache || !cell->Tile || cell->ImageIndex < 0)
        return nullptr;
    if (cell->ChildList && cell->ChildList->Count > 0) return nullptr;
    if (cell->CutContour && cell->CutRelief) return nullptr;
    if (!cell->Tile->Materials || !cell->Tile->Materials->GetMaterial(cell->ImageIndex)) return nullptr;
    render::TMeshData* mesh = cell->TileMesh();
    if (!mesh || mesh->Kind != render::pkTriangleList || mesh->LinkedMesh) return nullptr;
    const std::int32_t n = mesh->Vertices->Count;
    if (n <= 0 || mesh->Indexes->Count != 0 || mesh->Colors->Count != 0) return nullptr;
    if (mesh->TexCoords->Count != n || mesh->Normals->Count != n || mesh->Tangents->Count != n ||
        mesh->Binormals->Count != n)
        return nullptr;
    return mesh;
}

bool Glossy(TPatternRowCell* cell) {
    return cell->Tile && cell->Tile->Tile && cell->Tile->Tile->Glossy;
}

// Whether every item of the list is the first, bit for bit (and there is more than one).
bool AllTheSame(const TAffineVectorList& list) {
    if (list.Count < 2) return false;
    const TVec3s* items = list.List();
    for (std::int32_t i = 1; i < list.Count; ++i)
        if (std::memcmp(&items[i], &items[0], sizeof(TVec3s)) != 0) return false;
    return true;
}

void Rebuild(TTileRow* row, TRowTileBatches& batches, const std::vector<render::TMeshData*>& meshes) {
    batches.Pieces.clear();
    batches.Runs.clear();
    render::TMaterialMeshes* run = nullptr;
    std::vector<TPatternRowCell*> firstCells; // of the run's batches, in their order
    auto closeRun = [&] {
        if (!run) return;
        for (int b = 0; b < run->Count; ++b)
            batches.Pieces.push_back({firstCells[static_cast<std::size_t>(b)], run->Batch(b)});
        run = nullptr;
        firstCells.clear();
    };
    TCellList* cells = row->Cells;
    for (int i = 0; i < cells->Count; ++i) {
        scene::TBaseSceneObject* item = cells->SceneItem(i);
        if (!item) continue;
        render::TMeshData* mesh = meshes[static_cast<std::size_t>(i)];
        auto* cell = static_cast<TPatternRowCell*>(item);
        // A run keeps one light position, one glossiness per material.
        if (run && mesh) {
            const TPatternRowCell* first = firstCells.front();
            if (std::memcmp(&first->LightPosition, &cell->LightPosition, sizeof cell->LightPosition) != 0)
                closeRun();
        }
        if (!mesh) {
            closeRun();
            batches.Pieces.push_back({item, nullptr});
            continue;
        }
        if (!run) {
            batches.Runs.emplace_back(TBaseObject::New<render::TMaterialMeshes>(nullptr));
            run = batches.Runs.back().get();
        }
        render::TMaterial* material = cell->Tile->Materials->GetMaterial(cell->ImageIndex);
        const int before = run->Count;
        render::TMaterialMeshData* batch = run->FindOrAddBatch(material, render::pkTriangleList);
        if (run->Count > before) firstCells.push_back(cell);
        const TMat4d local = cell->LocalMatrix();
        render::TMaterialMeshes::AppendMesh(batch, mesh, {0, 0, 0}, 0, &local);
    }
    closeRun();
    // The batches keep what they draw and no more: no origins or triangle tags, no room to grow.
    // A row's tiles lie in one plane and are mostly turned alike: a normal, tangent or binormal
    // list whose items are all the same keeps its one item, which the buffer gives every vertex.
    for (const auto& made : batches.Runs)
        for (int b = 0; b < made->Count; ++b) {
            render::TMaterialMeshData* batch = made->Batch(b);
            batch->Origins->Clear();
            batch->TriangleTags->Clear();
            for (TAffineVectorList* list :
                 std::initializer_list<TAffineVectorList*>{batch->Normals, batch->Tangents, batch->Binormals})
                if (AllTheSame(*list)) list->SetCount(1);
            for (TCustomList* list : std::initializer_list<TCustomList*>{
                     batch->Vertices, batch->TexCoords, batch->Normals, batch->Tangents, batch->Binormals})
                list->SetCapacity(list->Count);
        }
}

// Once its buffer holds it, a batch keeps none of the lists the buffer was filled from (the
// buffer keeps its count): a buffer made or filled again needs the batch made again.
bool Trimmed(const render::TMaterialMeshData* batch) {
    return batch->Vertices->Count == 0;
}
bool Held(const render::TMaterialMeshData* batch) {
    return batch->Buffer && batch->Buffer->Created && batch->Buffer->UpToDate;
}
void TrimWhenHeld(render::TMaterialMeshData* batch) {
    if (Trimmed(batch) || !Held(batch)) return;
    // The lists themselves, not through the mesh: the buffer stays up to date.
    for (TCustomList* list : std::initializer_list<TCustomList*>{
             batch->Vertices, batch->TexCoords, batch->Normals, batch->Tangents, batch->Binormals})
        list->Clear();
}
bool AnyTrimmedBatchLost(const TRowTileBatches& batches) {
    for (const TRowTileBatches::TPiece& piece : batches.Pieces)
        if (piece.Batch && Trimmed(piece.Batch) && !Held(piece.Batch)) return true;
    return false;
}

} // namespace

void FreeRowTileBatches(TRowTileBatches*& batches) {
    delete batches;
    batches = nullptr;
}

void RenderRowCells(TTileRow* row, render::TRenderPass& pass, TRowTileBatches*& batches) {
    TCellList* cells = row ? row->Cells : nullptr;
    render::TRenderContext* context = pass.Context;
    if (!cells) return;
    if (!TileBatchesEnabled() || !context) {
        cells->RenderItems(pass);
        return;
    }
    // What the cells are now, as the merged meshes were made from it.
    const scene::TLightSource light{pass.LightPosition, pass.PassMatrix, pass.FloorHeight};
    std::vector<render::TMeshData*> meshes(static_cast<std::size_t>(cells->Count), nullptr);
    TKey key;
    key.Add(static_cast<std::uint64_t>(cells->Count));
    int plain = 0;
    for (int i = 0; i < cells->Count; ++i) {
        scene::TBaseSceneObject* item = cells->SceneItem(i);
        key.Add(item);
        auto* cell = dynamic_cast<TPatternRowCell*>(item);
        render::TMeshData* mesh = PlainTileMesh(cell);
        if (!mesh) {
            key.Add(std::uint64_t{0});
            continue;
        }
        meshes[static_cast<std::size_t>(i)] = mesh;
        ++plain;
        cell->UpdateLightPosition(light);
        key.Add(cell->Tile);
        key.Add(static_cast<std::uint64_t>(static_cast<std::uint32_t>(cell->ImageIndex)) << 1 |
                (Glossy(cell) ? 1 : 0));
        key.Add(cell->Tile->Materials->GetMaterial(cell->ImageIndex));
        key.Add(mesh);
        key.Add(mesh->ChangeStamp);
        key.AddBytes(cell->LocalMatrix());
        key.AddBytes(cell->LightPosition);
    }
    // Nothing to merge: every cell draws itself.
    if (plain < 2) {
        FreeRowTileBatches(batches);
        cells->RenderItems(pass);
        return;
    }
    if (!batches) batches = new TRowTileBatches;
    if (batches->Pieces.empty() || batches->Key != key.Value() || AnyTrimmedBatchLost(*batches)) {
        Rebuild(row, *batches, meshes);
        batches->Key = key.Value();
    }
    for (const TRowTileBatches::TPiece& piece : batches->Pieces) {
        if (!piece.Batch) {
            piece.Item->Render(pass);
            continue;
        }
        // As the first cell of the batch draws itself (TPatternRowCell::DrawSelf), with the batch
        // in the row's frame for the cell's tile.
        auto* cell = static_cast<TPatternRowCell*>(piece.Item);
        cell->ApplyObjectLight(pass);
        context->ReflectionEnabled = pass.SurfaceBytes[0] && Glossy(cell) ? 1 : 0;
        cell->Tile->DrawWithMaterial(pass, cell->ImageIndex, nullptr, piece.Batch, false);
        context->ReflectionEnabled = 0;
        TrimWhenHeld(piece.Batch);
    }
}

} // namespace tiling
