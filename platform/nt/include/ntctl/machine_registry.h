// The machine's one registry, shared by the kernel's Zw* and Rtl* calls and
// the user-mode registry API.
#pragma once

#include <string>
#include <string_view>

#include "registry/regedit4.h"
#include "registry/store.h"

namespace ntctl {

registry::Store& MachineRegistry();

// Applies a REGEDIT4 text to the machine's registry. A faulty text is
// refused whole and the registry stays as it was.
registry::LoadResult LoadMachineRegistry(std::string_view text);
// The same from a file; a file that cannot be read is refused with line 0.
registry::LoadResult LoadMachineRegistryFile(const std::string& path);

// Takes every key and value out again, leaving the fixed roots and the
// current user's key, as before the machine loaded its configuration. Open
// handles to removed keys see them deleted.
void ClearMachineRegistry();

}  // namespace ntctl
