#pragma once
// The scene's persistent classes in the class registry: files create them by name.

namespace scene {

// Registers TChildList, TBaseObjectsList and TBaseSceneObject, in that order, and the scene's other
// classes after them; a class registered already is left alone, so calling it again does nothing.
// The scene's start: it also installs the frame message routine of the overlay renderer.
void RegisterSceneClasses();

} // namespace scene
