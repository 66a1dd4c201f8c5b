#pragma once
// The toolkit's own texts (the file dialogs' buttons and captions, the standard buttons of message
// boxes, the edit boxes' context menus) in the interface's language: Qt's translation of its base
// module, read from the folder Qt's translations are installed in.

namespace app {

// Installs the toolkit's translation for a language index of the user-interface text table
// (0 Russian, 1 English: the toolkit's own texts are English) in place of the one installed before.
// False when the translation for the language could not be read (the toolkit then speaks English).
bool InstallToolkitTranslation(int language);

} // namespace app
