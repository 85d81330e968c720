// The machine's loader: finds a module by name in the module directory,
// gives each load that needs one its own image, resolves the module's
// imports by module and export name, and counts references so that the last
// release unloads the image and the next load starts from a fresh one.
//
// Kernel modules have one image per machine (owner NULL). Every other module
// has one image per process that loads it. An image's imports are kept
// loaded as long as the image is.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "nt/ps.h"
#include "ntctl/module_abi.h"
#include "win32/resources.h"

namespace machine {

struct ModuleImage;

// The directory the modules are found in: $SORVANT_MODULE_DIR, else
// "modules" beside the directory of the running executable.
std::string ModuleDirectory();

// The name a module is known by, without path, extension or case:
// "\SystemRoot\system32\drivers\VARNOOK.SYS" -> "varnook".
std::string ModuleKey(std::string_view imageName);

// The module's file in the module directory, or empty when there is none.
std::string FindModuleFile(std::string_view imageName);

// The kind and own name of the module in `file`, read without making an
// image of it; nullopt for a file that is no module.
struct ModuleIdentity {
  ntctl::ModuleKind kind;
  std::string name;
};
std::optional<ModuleIdentity> PeekModule(const std::string& file);

// Loads the module for `owner` (NULL: the kernel), or counts up the image
// already loaded there. The module's entry is not called. On failure returns
// NULL and says why in `error`.
ModuleImage* AcquireModuleImage(PEPROCESS owner, std::string_view imageName, std::string& error);
// Counts a live image up, for a caller that must keep it while it calls in.
void ReferenceModuleImage(ModuleImage* image);
// Counts down; the last release unloads the image and releases its imports.
void ReleaseModuleImage(ModuleImage* image);

// The image of the module already loaded for `owner`, or NULL.
ModuleImage* FindLoadedImage(PEPROCESS owner, std::string_view imageName);
// Whether `image` is a live image of `owner`.
bool IsLoadedImage(PEPROCESS owner, const ModuleImage* image);

const ntctl::ModuleDescriptor& ImageDescriptor(const ModuleImage* image);
PEPROCESS ImageOwner(const ModuleImage* image);
// The module's file in the module directory.
const std::string& ImageFileName(const ModuleImage* image);
unsigned ImageReferences(const ModuleImage* image);
// The table the module made visible with SORVANT_MODULE_RESOURCES, or null.
const win32::ResourceTable* ImageResources(const ModuleImage* image);

// The own name of the loaded module whose code holds `address`, or empty
// when it is none (the platform's or the host's code).
std::string ModuleNameOfAddress(const void* address);

// An export by name (compared exactly) or by ordinal; NULL when absent.
void* FindExportByName(const ModuleImage* image, std::string_view name);
void* FindExportByOrdinal(const ModuleImage* image, USHORT ordinal);

}  // namespace machine
