#pragma once
// The vector glyphs of a catalogue group header: the folder (closed or open) and the
// expand/collapse arrow, as painter paths fitted into a content box.
#include <QPainterPath>
#include <QRectF>

#include <utility>

namespace ui {

// The arrow in the box (one figure); expanded turns it over toward the box's bottom-right corner.
QPainterPath ArrowGlyphPath(const QRectF& box, bool expanded);
// The folder's back and front figures in the box, scaled uniformly and anchored top-left.
std::pair<QPainterPath, QPainterPath> FolderGlyphPaths(const QRectF& box, bool open);

} // namespace ui
