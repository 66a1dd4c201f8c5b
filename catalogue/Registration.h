#pragma once
// Registers the catalogue's persistent classes by name (so that files can make them) and completes
// the catalogue items of the render layer with previews, DB records and pictures. Call once at
// start, before any catalogue file is read; later calls do nothing.
namespace catalogue {

void RegisterCatalogueClasses();

} // namespace catalogue
