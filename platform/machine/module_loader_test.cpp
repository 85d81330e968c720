// Finding modules by name, images, imports and their failures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "machine/module_loader.h"
#include "machine_test_fixture.h"
#include "testsupport/death_tests.h"
#include "testsupport/temp_dir.h"

namespace {

// Tests module lookup and image lifetime against modules built for the purpose: key folding, file
// search, sharing and release, imports, failed loads, separate owners and removal of the copies at
// exit. Most tests first point the loader at the test module directory, then acquire images and
// check counts, addresses or what is still loaded. Images live in a process-wide list, so a test
// releases what it acquires; otherwise a later check that MachAlpha is not loaded would fail.
struct KeyCase {
  const char* imageName;
  const char* key;
};
// GoogleTest finds this overload by argument type and prints the image name in place of the raw
// bytes of the row.
void PrintTo(const KeyCase& row, std::ostream* out) { *out << row.imageName; }

class ModuleKeyTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(ModuleKeyTest, IgnoresPathExtensionAndCase) {
  EXPECT_EQ(machine::ModuleKey(GetParam().imageName), GetParam().key) << GetParam().imageName;
}

// The keys double as test names, so they must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Names, ModuleKeyTest,
                         ::testing::Values(KeyCase{"Ondrick.sys", "ondrick"},
                                           KeyCase{"\\SystemRoot\\system32\\drivers\\VARNOOK.SYS", "varnook"},
                                           KeyCase{"CAPI2032.DLL", "capi2032"}, KeyCase{"ncpa.cpl", "ncpa"},
                                           KeyCase{"Pyrrin", "pyrrin"}, KeyCase{"/x/MachAlpha.so", "machalpha"}),
                         [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.key); });

TEST(ModuleLoader, FindsTheBuiltModuleUnderAnyOfItsNames) {
  machinetest::UseTestModules();
  const std::string file = machine::FindModuleFile("\\SystemRoot\\system32\\drivers\\MACHALPHA.SYS");
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(file, std::string(SORVANT_TEST_MODULE_DIR) + "/MachAlpha.so");
  // The requested extension plays no part: both "machalpha.DLL" and the file MachAlpha.so reduce
  // to "machalpha".
  EXPECT_EQ(machine::FindModuleFile("machalpha.DLL"), file);
  EXPECT_TRUE(machine::FindModuleFile("NoSuchModule.sys").empty());
}

TEST(ModuleLoader, KernelLoadsShareOneImageUntilTheLastRelease) {
  machinetest::UseTestModules();
  std::string error;
  machine::ModuleImage* first = machine::AcquireModuleImage(nullptr, "MachAlpha.sys", error);
  ASSERT_NE(first, nullptr) << error;
  // The count goes from 1 to 2 here, back to 1 at the first release, where the image must still be
  // found, and to 0 at the second, where it must be gone.
  machine::ModuleImage* second = machine::AcquireModuleImage(nullptr, "MACHALPHA", error);
  EXPECT_EQ(first, second);
  EXPECT_EQ(machine::ImageReferences(first), 2u);
  EXPECT_STREQ(machine::ImageDescriptor(first).name, "MachAlpha");
  EXPECT_NE(machine::FindExportByName(first, "AlphaAnswer"), nullptr);
  EXPECT_EQ(machine::FindExportByOrdinal(first, 1), machine::FindExportByName(first, "AlphaAnswer"));
  EXPECT_EQ(machine::FindExportByName(first, "alphaanswer"), nullptr) << "export names are exact";
  machine::ReleaseModuleImage(second);
  EXPECT_EQ(machine::FindLoadedImage(nullptr, "MachAlpha"), first);
  machine::ReleaseModuleImage(first);
  EXPECT_EQ(machine::FindLoadedImage(nullptr, "MachAlpha"), nullptr);
}

TEST(ModuleLoader, ImportLoadsTheImportedImageWithoutRunningItsEntry) {
  machinetest::UseTestModules();
  std::string error;
  machine::ModuleImage* beta = machine::AcquireModuleImage(nullptr, "MachBeta", error);
  ASSERT_NE(beta, nullptr) << error;
  // Finding the image takes no reference, so MachBeta's imports remain its only holders and
  // releasing MachBeta unloads it.
  machine::ModuleImage* alpha = machine::FindLoadedImage(nullptr, "MachAlpha");
  ASSERT_NE(alpha, nullptr);
  auto answer = reinterpret_cast<ULONG (*)()>(machine::FindExportByName(alpha, "AlphaAnswer"));
  EXPECT_EQ(answer(), 9u) << "an image loaded only as an import has not run its entry";
  machine::ReleaseModuleImage(beta);
  EXPECT_EQ(machine::FindLoadedImage(nullptr, "MachAlpha"), nullptr) << "the import goes with its importer";
}

// A module that must fail to load, and a piece of text the error message must contain.
struct FailureCase {
  const char* imageName;
  const char* mentions;
};
void PrintTo(const FailureCase& row, std::ostream* out) { *out << row.imageName; }

class ModuleLoadFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ModuleLoadFailureTest, FailsWithAClearMessageAndLeavesNothingLoaded) {
  machinetest::UseTestModules();
  std::string error;
  EXPECT_EQ(machine::AcquireModuleImage(nullptr, GetParam().imageName, error), nullptr);
  EXPECT_NE(error.find(GetParam().mentions), std::string::npos) << error;
  // A load that fails on a missing export has already acquired the exporting module; this checks
  // that the reference was given back.
  EXPECT_EQ(machine::FindLoadedImage(nullptr, "MachAlpha"), nullptr);
  EXPECT_EQ(machine::FindLoadedImage(nullptr, GetParam().imageName), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Failures, ModuleLoadFailureTest,
                         ::testing::Values(FailureCase{"NoSuchDriver.sys", "NoSuchDriver.sys not found"},
                                           FailureCase{"MachBadImport.sys", "AlphaNothing"}),
                         [](const ::testing::TestParamInfo<FailureCase>& info) {
                           // Names depend on row order: row 0 is the missing module, any other the
                           // missing export. A third row would repeat a name, which GoogleTest
                           // rejects.
                           return info.index == 0 ? std::string("MissingModule") : std::string("MissingExport");
                         });

TEST(ModuleLoader, ImagesOfDifferentOwnersAreDistinct) {
  machinetest::UseTestModules();
  PEPROCESS process = ntctl::CreateProcess("owner");
  std::string error;
  machine::ModuleImage* kernel = machine::AcquireModuleImage(nullptr, "MachAlpha", error);
  machine::ModuleImage* user = machine::AcquireModuleImage(process, "MachAlpha", error);
  ASSERT_NE(kernel, nullptr);
  ASSERT_NE(user, nullptr);
  EXPECT_NE(kernel, user);
  // Each owner has its own copy mapped, so the same export lies at two addresses.
  EXPECT_NE(machine::FindExportByName(kernel, "AlphaAnswer"), machine::FindExportByName(user, "AlphaAnswer"));
  EXPECT_TRUE(machine::IsLoadedImage(process, user));
  // The image is loaded, but the owner must match as well.
  EXPECT_FALSE(machine::IsLoadedImage(process, kernel));
  machine::ReleaseModuleImage(user);
  machine::ReleaseModuleImage(kernel);
  ntctl::EndProcess(process);
}

// A process that ends without unloading leaves no private image copies.
// The dying child runs this test again from the start: it finds the
// parent's directory in the environment.
TEST(ModuleLoaderDeathTest, ImageCopiesGoWhenTheProcessEnds) {
  testsupport::UseFreshProcessForDeathTests();
  machinetest::UseTestModules();
  constexpr char kInherited[] = "SORVANT_TEST_COPIES_DIR";
  std::optional<testsupport::TempDir> ownDirectory;
  // Only the parent creates the directory. The child finds the variable set and leaves
  // ownDirectory empty, so it does not delete the directory the parent is about to inspect.
  if (std::getenv(kInherited) == nullptr) setenv(kInherited, ownDirectory.emplace().Path().c_str(), 1);
  // Kept as a string because unsetenv below may invalidate the pointer getenv returned.
  const std::string copies = std::getenv(kInherited);
  // Exit code 2 means the load failed and 3 that no copy appeared in the directory, without which
  // the final emptiness check would prove nothing. The child ends through std::exit because that
  // runs the atexit handler that removes the copies.
  EXPECT_EXIT(
      {
        setenv("TMPDIR", copies.c_str(), 1);
        std::string error;
        if (machine::AcquireModuleImage(nullptr, "MachAlpha", error) == nullptr) std::exit(2);
        if (std::filesystem::is_empty(copies)) std::exit(3);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  // Cleared so that a repeated run in this process creates a directory of its own.
  unsetenv(kInherited);
  EXPECT_TRUE(std::filesystem::is_empty(copies));
}

}  // namespace
