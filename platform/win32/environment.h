// Where the stand-in keeps its shared state on the host.
#pragma once

#include <string>

namespace bx {

// Folder of the registry hives: BX_REGISTRY, else $XDG_DATA_HOME/brixola/registry.
std::string RegistryFolder();
// Folder of the desktop: BX_DESKTOP, else $XDG_RUNTIME_DIR/brixola-desktop,
// else /tmp/brixola-<uid>/brixola-desktop when both folders there are the
// user's own (mode 0700, no links); "" when they are not (no desktop).
std::string DesktopFolder();
// Host folder that is drive C:: BX_DRIVE_C, else $XDG_DATA_HOME/brixola/drive_c.
std::string DriveCFolder();

}  // namespace bx
