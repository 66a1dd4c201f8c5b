/*
 * Lists device settings from the least to the most preferred, then tries them from the end until
 * the factory makes a context. The order of the rows is the preference, so moving one changes
 * which device is chosen.
 */
#include "render/DeviceConfigs.h"

#include "render/RenderContext.h"

#include "foundation/Exceptions.h"
#include "foundation/LogSink.h"

namespace render {

std::vector<TDeviceConfig> DeviceConfigurations(void* window, bool antialiasEnabled) {
    struct Row {
        bool noMultisampling, hardwareVertexProcessing;
        int deviceType;
    };
    const Row rows[] = {{true, false, 3}, {false, false, 3}, {true, false, 2},  {false, false, 2},
                        {true, false, 1}, {true, true, 1},   {false, false, 1}, {false, true, 1}};
    std::vector<TDeviceConfig> configs;
    for (const Row& r : rows) {
        TDeviceConfig c;
        c.Window = window;
        c.Width = 0;
        c.Height = 0;
        // Without antialiasing both rows of a pair, such as the last and the third from last, ask
        // for the same setup.
        c.NoMultisampling = r.noMultisampling || !antialiasEnabled;
        c.MultisampleCeiling = 16;
        c.HardwareVertexProcessing = r.hardwareVertexProcessing;
        c.DeviceType = r.deviceType;
        configs.push_back(c);
    }
    return configs;
}

TRenderContext* CreateContextFromConfigurations(TRenderContextFactory& factory,
                                                const std::vector<TDeviceConfig>& rows) {
    if (rows.empty()) throw foundation::ENonStopException("No device configuration");
    for (std::size_t i = rows.size(); i-- > 0;) {
        try {
            return factory.CreateContext(rows[i]);
        } catch (const std::exception& e) {
            // Earlier failures are passed over silently; only that of row 0, the last one tried,
            // is logged and thrown on.
            if (i == 0) {
                foundation::FoundationLog(foundation::LogCategoryError, e.what());
                throw;
            }
        }
    }
    return nullptr;
}

} // namespace render
