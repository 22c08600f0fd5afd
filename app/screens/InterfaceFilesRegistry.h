#pragma once
// Registers every storyboard and nib of the app's screens with
// platform::ui::InterfaceFiles: "Login", "Sideslip" and the scenes they reach, and the chat's.
// Safe to call again (after InterfaceFiles::clear() in tests).

namespace app {

void registerInterfaceFiles();

}  // namespace app
