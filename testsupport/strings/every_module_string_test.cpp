// Every module of the build that ships string tables holds, in each language
// it ships, every string id its code names. A module that lands later is
// checked without more than being built.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "machine/module_loader.h"
#include "ntctl/process.h"
#include "testsupport/temp_dir.h"
#include "win32/resource_set.h"
#include "testsupport/strings/string_id_uses.h"
#include "testsupport/strings/string_table_ids.h"

namespace testsupport {
namespace {

struct ModuleFolders {
  std::string name;
  std::vector<std::string> folders;
};

// "Name dir;dir..." a line, as the build lists its modules.
std::vector<ModuleFolders> BuiltModules() {
  std::vector<ModuleFolders> modules;
  std::ifstream in(SORVANT_MODULE_SOURCES);
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t space = line.find(' ');
    if (space == std::string::npos) continue;
    ModuleFolders module{line.substr(0, space), {}};
    std::stringstream folders(line.substr(space + 1));
    for (std::string folder; std::getline(folders, folder, ';');) module.folders.push_back(folder);
    modules.push_back(std::move(module));
  }
  return modules;
}

// What is missing from the module's languages, a line each; "" when its
// tables are complete or it ships none.
std::string MissingStrings(const ModuleFolders& module, const win32::ResourceTable& table) {
  const std::map<WORD, std::set<unsigned>> languages = StringIdsByLanguage(table);
  std::ostringstream missing;
  if (languages.empty()) return {};
  for (const StringIdUse& use : StringIdUsesIn(ModuleSources(module.folders))) {
    for (const auto& [language, ids] : languages) {
      if (ids.count(use.id) == 0) {
        missing << module.name << ": string " << use.id << " (" << use.where << ") is missing in language 0x"
                << std::hex << language << std::dec << "\n";
      }
    }
  }
  return missing.str();
}

TEST(ModuleStrings, AnIdMissingFromOneLanguageIsNamedWithWhereTheCodeUsesIt) {
  TempDir folder;
  std::ofstream(folder.File("page.cpp")) << "#define IDS_LINE 17\nvoid Show() { text.LoadString(IDS_LINE); }\n";
  win32::ResourceSet set;
  set.AddStrings(0x0409, {{17, "Line"}}).AddStrings(0x0407, {{16, "Leitung"}});
  EXPECT_EQ(MissingStrings({"Pages", {folder.Path()}}, set.Table()),
            "Pages: string 17 (page.cpp:2) is missing in language 0x407\n");
}

TEST(EveryModule, HoldsEachStringIdItsCodeNamesInEachLanguageItShips) {
  setenv("SORVANT_MODULE_DIR", SORVANT_TEST_MODULE_DIR, 1);
  const std::vector<ModuleFolders> modules = BuiltModules();
  ASSERT_FALSE(modules.empty()) << "no modules listed in " << SORVANT_MODULE_SOURCES;
  PEPROCESS process = ntctl::CreateProcess("strings");
  int withStrings = 0;
  for (const ModuleFolders& module : modules) {
    const std::optional<machine::ModuleIdentity> identity = machine::PeekModule(machine::FindModuleFile(module.name));
    ASSERT_TRUE(identity.has_value()) << module.name << " is not built";
    if (identity->kind == ntctl::ModuleKind::KernelDriver) continue;
    std::string error;
    machine::ModuleImage* image = machine::AcquireModuleImage(process, module.name, error);
    ASSERT_NE(image, nullptr) << module.name << ": " << error;
    if (const win32::ResourceTable* table = machine::ImageResources(image)) {
      withStrings += StringIdsByLanguage(*table).empty() ? 0 : 1;
      EXPECT_EQ(MissingStrings(module, *table), "");
    }
    machine::ReleaseModuleImage(image);
  }
  ntctl::EndProcess(process);
  EXPECT_GT(withStrings, 0) << "no module ships a string table";
}

}  // namespace
}  // namespace testsupport
