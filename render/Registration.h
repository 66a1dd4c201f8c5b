#pragma once
// Registers the persistent classes of the render layer by name with the class registry, in their
// fixed order. Called once at start before any file is read; later calls do nothing.
namespace render {

void RegisterRenderClasses();

} // namespace render
