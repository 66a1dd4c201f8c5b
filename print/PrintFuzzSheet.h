#pragma once
// A sheet with texts, a ribbon and dimension lines saved as a project part is saved: the seed of
// the print fuzz target and the fixture of its round-trip test.
#include "foundation/Streams.h"
#include "print/PrnSheets.h"

namespace print {

// The saved bytes of a scene root holding a sheet manager with one such sheet.
foundation::TMemoryStream SaveSampleSheet();
// Loads a part into a fresh root, then draws every sheet found onto a small page; false when the
// bytes held no sheet manager.
bool LoadAndDrawSheets(foundation::TStream& stream);

} // namespace print
