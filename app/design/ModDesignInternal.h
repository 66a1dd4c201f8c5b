#pragma once
// What the parts of the design module's source (ModDesign*.cpp) share: the held keys, the
// controller's view window, the running project and its tile set.
#include "app/design/ModDesign.h"

class QWidget;
namespace catalogue {
class TTileLib;
}

namespace app {

class TProject;

namespace moddesign {

bool KeyHeld(int virtualKey);
IViewWindowSeam* View();
void InvalidateView();
TProject* CurrentProject();
// The view window's widget: the widget whose handle the view gives (nil for a view without one).
QWidget* ViewWidget();
// The tile set of the running project.
catalogue::TTileLib* ProjectTiles();

} // namespace moddesign
} // namespace app
