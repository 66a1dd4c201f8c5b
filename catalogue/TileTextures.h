#pragma once
// The textures of tile pictures and the normal maps the program generates for tiles and tile
// pieces: a flat face with bevelled edges (5 mm bevel), as a 24-bit BMP in a 2D texture of the
// program's texture list. Equal names share one texture.
//
//   full tiles     "<width>+<height>.nm" in whole millimetres (a 300 x 600 tile: "300+600.nm")
//   trimmed pieces "<width>+<height>+<full width>+<full height>+<offset x>+<offset y>.nm" with two
//                  decimals, so that each piece of its own size and place gets its own bevels
#include "catalogue/TileLib.h"

#include <QImage>

namespace render {
class TTexture;
class T2DTexture;
} // namespace render

namespace catalogue {

// The picture's texture: the one of its file name; else a new one holding a copy of its bytes;
// else "no texture" when its file is missing; else a new one holding the file's bytes. Nil
// without a texture list.
render::TTexture* TileImageTexture(TTextureResource* picture);
// The picture's texture takes the resource's bytes again and reloads.
void ReloadTileImageTexture(TTextureResource* picture);

// The generated map of a whole tile at 256 x 256.
render::TTexture* TileNormalMap(TTileInfo* tile);
// The generated map of a piece (sizes in pixels, lengths in millimetres; a full size of 0 stands
// for the piece's own size; offsets from the full tile's centre, y up). Nil without a texture list.
render::TTexture* GeneratedNormalMap(int sizeX, int sizeY, double width, double height, double fullWidth,
                                     double fullHeight, double offsetX, double offsetY);
// The name GeneratedNormalMap gives its texture.
std::string GeneratedNormalMapName(double width, double height, double fullWidth, double fullHeight,
                                   double offsetX, double offsetY);
// sizeX x sizeY normals of a face width x height mm with bevelled edges, as a 24-bit image
// (row 0 at the top). Every band stays inside the image, whatever the sizes.
QImage BevelNormalMapBitmap(int sizeX, int sizeY, bool combineCorners, double width, double height,
                            double bevel, double depth);

} // namespace catalogue
