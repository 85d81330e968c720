// capi2032 as a DLL: its exports for the loader, taken from the library's
// own table, and its entry.
#include <array>

#include "capi2032.h"
#include "ntctl/module_abi.h"

namespace {

constexpr std::size_t kExportCount = 13;

BOOLEAN Capi2032Entry(HANDLE module, ULONG reason, PVOID reserved) {
  // The result is tested rather than cast because BOOLEAN is one byte: a nonzero value such as
  // 0x100 would be cut to 0.
  return capi2032::DllMain(module, reason, reserved) ? TRUE : FALSE;
}

const std::array<ntctl::ModuleExport, kExportCount> exports = [] {
  std::array<ntctl::ModuleExport, kExportCount> table{};
  const auto library = capi2032::Capi2032Exports();
  // A longer library table is cut at 13 entries and a shorter one leaves zeroed rows, so a new
  // export needs kExportCount raised too.
  for (std::size_t i = 0; i < kExportCount && i < library.size(); ++i) {
    table[i] = ntctl::ModuleExport{library[i].name, library[i].ordinal, library[i].address};
  }
  return table;
}();

// The descriptor holds a bare pointer into exports, so that table must keep static storage.
const ntctl::ModuleDescriptor descriptor{ntctl::kModuleAbiVersion,
                                         "capi2032",
                                         ntctl::ModuleKind::Dll,
                                         reinterpret_cast<void*>(Capi2032Entry),
                                         exports.data(),
                                         kExportCount,
                                         nullptr,
                                         0};

}  // namespace

SORVANT_MODULE_DESCRIPTOR(descriptor)
