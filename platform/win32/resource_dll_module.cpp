// Win32ResourceDll: a test DLL with resources (a message table in English
// (US) and German, a named custom type, and an entry of one id in several
// languages for the lookup order, string tables in English (US) and German,
// version information) and one export that writes debugger text,
// so that the text is seen to come from this module.
#include <cstdio>
#include <vector>

#include "ntctl/module_abi.h"
#include "windows.h"
#include "win32/message_table.h"
#include "win32/resource_set.h"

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

const VS_FIXEDFILEINFO kFixed{VS_FFI_SIGNATURE, VS_FFI_STRUCVERSION, 0x00010045, 0, 0x00010045, 0, 0x3F, 0,
                               VOS_NT_WINDOWS32, VFT_DLL, 0, 0, 0};

const win32::ResourceTable& BuildResources() {
  static win32::ResourceSet set;
  set.Add(11, 1, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), englishMessages.data(),
          static_cast<DWORD>(englishMessages.size()))
      .Add(11, 1, MAKELANGID(LANG_GERMAN, SUBLANG_DEFAULT), germanMessages.data(),
           static_cast<DWORD>(germanMessages.size()))
      .Add("REGISTRY", 101, 1033, kRegistryScript, sizeof kRegistryScript - 1)
      // Id 7 of type 6 in four languages: neutral, Swiss German, French, British English.
      .Add(6, 7, 0x0000, kNeutral, sizeof kNeutral)
      .Add(6, 7, 0x0807, kGermanSwiss, sizeof kGermanSwiss)
      .Add(6, 7, 0x040C, kFrench, sizeof kFrench)
      // Id 8 of type 6 only in French and British English: no neutral, no US.
      .Add(6, 8, 0x040C, kFrench, sizeof kFrench)
      .Add(6, 8, 0x0809, kEnglishUk, sizeof kEnglishUk)
      // Strings 1, 2 and 17 (blocks 1 and 2); the German table lacks 17.
      .AddStrings(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                  {{1, "Modems"}, {2, "Changes the modems' settings"}, {17, "Seventeen"}})
      .AddStrings(MAKELANGID(LANG_GERMAN, SUBLANG_DEFAULT), {{1, "Modems"}, {2, "\xC4ndert die Modems"}})
      .AddCopy(16, 1, 0x0409,
               win32::BuildVersionInfo(kFixed, {{0x0409, 0x04b0,
                                                 {{"CompanyName", "Vesk"},
                                                  {"FileVersion", "1.45"},
                                                  {"LegalCopyright", "Copyright \xA9 1998 Vesk"}}}}));
  return set.Table();
}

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
SORVANT_MODULE_RESOURCE_SET(BuildResources)
