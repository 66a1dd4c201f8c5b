#pragma once
// A row's tiles drawn a few draws at a time. Drawn one by one, every tile costs a draw with its own
// matrices, and a software rasterizer spends most of a frame of a large tiled room on the draws
// themselves. A row's plain cells (a tile drawn with its material and nothing else: not selected,
// no relief of a cut, no children, no cache of their own) that follow one another are merged per
// material into meshes in the row's frame, each drawn where the first of its cells would have been
// drawn, with that cell's light and material, as the cell draws itself; every other cell draws
// itself where it stands. The merged meshes are kept while the cells, their tiles, pictures, meshes,
// positions and light positions stay as they were: each frame checks them, so an edit shows in the
// next frame whether or not it was signalled.
namespace render {
struct TRenderPass;
}

namespace tiling {

class TTileRow;
struct TRowTileBatches;

// Whether rows merge their plain cells (on; off, every cell draws itself, as tests compare).
bool& TileBatchesEnabled();

// Draws the row's cells (the row's model-view is the current one), merging with the batches kept
// in `batches` (made, or made again, as needed).
void RenderRowCells(TTileRow* row, render::TRenderPass& pass, TRowTileBatches*& batches);
// Frees the kept batches (their device buffers with them).
void FreeRowTileBatches(TRowTileBatches*& batches);

} // namespace tiling
