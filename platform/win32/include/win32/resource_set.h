// A module's resources gathered at load: a module that has string tables,
// version information or files embedded at build time builds its table here
// and makes it visible with SORVANT_MODULE_RESOURCES(set.Table()).
#pragma once

#include <deque>
#include <initializer_list>
#include <vector>

#include "win32/resources.h"

namespace win32 {

// A string of a string table: its id and its text in the ANSI code page.
struct StringResource {
  UINT Id;
  const char* Text;
};

class ResourceSet {
 public:
  // Data that the module owns for its lifetime (templates, constant arrays).
  ResourceSet& Add(ResourceKey type, ResourceKey name, WORD language, const void* data, DWORD size);
  // Bytes the set keeps a copy of.
  ResourceSet& AddCopy(ResourceKey type, ResourceKey name, WORD language, std::vector<BYTE> bytes);
  // A bitmap file (kept by the module): the resource is its DIB, behind the
  // 14-byte file header.
  ResourceSet& AddBitmapFile(ResourceKey name, WORD language, const BYTE* file, std::size_t size);
  // The strings of one language, laid out in the platform's blocks.
  ResourceSet& AddStrings(WORD language, std::initializer_list<StringResource> strings);

  // Stays valid while the set lives and nothing more is added.
  const ResourceTable& Table();

 private:
  std::deque<std::vector<BYTE>> owned_;
  std::vector<ResourceEntry> entries_;
  ResourceTable table_{nullptr, 0};
};

// The blocks of a string table: block number and its bytes.
struct StringBlock {
  WORD Number;
  std::vector<BYTE> Bytes;
};
std::vector<StringBlock> BuildStringBlocks(std::initializer_list<StringResource> strings);

}  // namespace win32

// A table built at load, by a function of the module.
#define SORVANT_MODULE_RESOURCE_SET(builder)                                                      \
  extern "C" __attribute__((visibility("default"))) const ::win32::ResourceTable* SorvantModuleResources() { \
    static const ::win32::ResourceTable& table = (builder)();                                    \
    return &table;                                                                                \
  }
