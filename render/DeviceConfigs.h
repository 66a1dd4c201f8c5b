#pragma once
// The device configurations the application controller tries, and the loop that tries them: eight
// rows from the last to the first until the factory makes a context.
#include "render/RenderTypes.h"

#include <vector>

namespace render {

class TRenderContext;
class TRenderContextFactory;

// The eight rows for a view window, first to last, as (no multisampling, hardware vertex
// processing, device type): (1,0,3), (0,0,3), (1,0,2), (0,0,2), (1,0,1), (1,1,1), (0,0,1), (0,1,1);
// width and height 0, multisampling ceiling 16. Without antialiasing every row has multisampling
// off.
std::vector<TDeviceConfig> DeviceConfigurations(void* window, bool antialiasEnabled);

// Asks the factory for a context with each row from the last to the first; the first context made
// is answered. A failing row's exception is caught; when the first row fails too, its message is
// logged as an error and raised again.
TRenderContext* CreateContextFromConfigurations(TRenderContextFactory& factory,
                                                const std::vector<TDeviceConfig>& rows);

} // namespace render
