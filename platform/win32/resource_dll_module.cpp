// Win32ResourceDll: a test DLL with resources (a message table in English
// (US) and German, a named custom type, and an entry of one id in several
// languages for the lookup order) and one export that writes debugger text,
// so that the text is seen to come from this module.
#include <cstdio>
#include <vector>

#include "ntctl/module_abi.h"
#include "windows.h"
#include "win32/message_table.h"

namespace {

const std::vector<BYTE> englishMessages = win32::BuildMessageTable({
    {0x20000064, "The %1 service was installed.\r\n"},
    {0x20000065, "The %1 service was removed.\r\n"},
    {0x20000074, "The %1 read port %2 from registry.\r\n"},
    {0x20000075, "Counted %1!lu! of %2!d! in %3!08lX!.%0"},
    {0x00000010, "Ten%%%n%tdone%."},
});
const std::vector<BYTE> germanMessages = win32::BuildMessageTable({
    {0x20000064, "Der Dienst %1 wurde installiert.\r\n"},
});

constexpr char kRegistryScript[] = "HKCR { }";
constexpr char kNeutral[] = "neutral";
constexpr char kGermanSwiss[] = "de-CH";
constexpr char kFrench[] = "fr-FR";
constexpr char kEnglishUk[] = "en-GB";

const win32::ResourceEntry entries[] = {
    {11, 1, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), englishMessages.data(),
     static_cast<DWORD>(englishMessages.size())},
    {11, 1, MAKELANGID(LANG_GERMAN, SUBLANG_DEFAULT), germanMessages.data(),
     static_cast<DWORD>(germanMessages.size())},
    {"REGISTRY", 101, 1033, kRegistryScript, sizeof kRegistryScript - 1},
    // Id 7 of type 6 in four languages: neutral, Swiss German, French, British English.
    {6, 7, 0x0000, kNeutral, sizeof kNeutral},
    {6, 7, 0x0807, kGermanSwiss, sizeof kGermanSwiss},
    {6, 7, 0x040C, kFrench, sizeof kFrench},
    // Id 8 of type 6 only in French and British English: no neutral, no US.
    {6, 8, 0x040C, kFrench, sizeof kFrench},
    {6, 8, 0x0809, kEnglishUk, sizeof kEnglishUk},
};
const win32::ResourceTable resources{entries, sizeof entries / sizeof entries[0]};

// Formats into a buffer of its own first, as the programs' debug messages
// do, so the call is not in tail position and returns here.
void ResourceDllSay(const char* text) {
  char line[256];
  std::snprintf(line, sizeof line, "%s", text);
  OutputDebugStringA(line);
}

const ntctl::ModuleExport exports[] = {{"ResourceDllSay", 1, reinterpret_cast<void*>(ResourceDllSay)}};

const ntctl::ModuleDescriptor descriptor{ntctl::kModuleAbiVersion, "Win32ResourceDll", ntctl::ModuleKind::Dll,
                                         nullptr, exports, 1, nullptr, 0};

}  // namespace

SORVANT_MODULE_DESCRIPTOR(descriptor)
SORVANT_MODULE_RESOURCES(resources)
