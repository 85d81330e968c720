/*
 * Tests loading registry text and files into the machine's one store, and clearing it again. The
 * tests share that store through their fixture and look at it by full key path, so a refused load
 * can be seen to leave nothing behind.
 */
#include "ntctl/machine_registry.h"

#include <gtest/gtest.h>

#include <fstream>

#include "registry_test_fixture.h"
#include "testsupport/temp_dir.h"

namespace {

using regtest::KeyExists;
using regtest::MachineRegistryTest;

// The current user's section is expected to land under \Registry\User\.DEFAULT.
constexpr char kServiceFile[] = R"(REGEDIT4

[HKEY_LOCAL_MACHINE\System\CurrentControlSet\Services\Wyx]
"Start"=dword:00000001

[HKEY_CURRENT_USER\Software\Sorvant]
"Line"="1"
)";

TEST_F(MachineRegistryTest, LoadsAFileIntoTheOneRegistry) {
  const testsupport::TempDir dir;
  const std::string path = dir.File("machine.reg");
  // The temporary stream closes at the end of this statement, so the file is complete before it is
  // loaded.
  std::ofstream(path, std::ios::binary) << kServiceFile;
  const registry::LoadResult result = ntctl::LoadMachineRegistryFile(path);
  ASSERT_TRUE(result.ok) << result.line << ": " << result.message;
  EXPECT_TRUE(KeyExists(u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\Wyx"));
  EXPECT_TRUE(KeyExists(u"\\Registry\\User\\.DEFAULT\\Software\\Sorvant"));
}

TEST_F(MachineRegistryTest, RefusesAFileThatCannotBeRead) {
  const testsupport::TempDir dir;
  const registry::LoadResult result = ntctl::LoadMachineRegistryFile(dir.File("no_such_file.reg"));
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.line, 0);
  EXPECT_NE(result.message.find("no_such_file.reg"), std::string::npos) << result.message;
}

// A directory opens like a file but does not read; it is not empty text.
TEST_F(MachineRegistryTest, RefusesADirectorySayingSo) {
  const testsupport::TempDir dir;
  const std::string path = dir.Path();
  const registry::LoadResult result = ntctl::LoadMachineRegistryFile(path);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.line, 0);
  // The reason is strerror's text for the error of the failed read, as the open itself succeeds.
  EXPECT_EQ(result.message, "cannot read " + path + ": Is a directory");
}

TEST_F(MachineRegistryTest, RefusesAFaultyTextWholeNamingItsLine) {
  const registry::LoadResult result =
      ntctl::LoadMachineRegistry("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Sorvant]\n\"Count\"=dword:xyz\n");
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.line, 4);
  EXPECT_FALSE(KeyExists(u"\\Registry\\Machine\\Software\\Sorvant")) << "a refused file left a key behind";
}

TEST_F(MachineRegistryTest, ClearingLeavesTheRootsAndTheUserAndDeletesWhatHandlesReferTo) {
  Load(kServiceFile);
  registry::KeyHandle wyx;
  // Opened before the clearing, so that the query below goes through a handle whose key has since
  // been deleted and gets KeyDeleted rather than NotFound.
  ASSERT_EQ(ntctl::MachineRegistry().OpenKey(u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\Wyx", wyx),
            registry::Result::Ok);
  ntctl::ClearMachineRegistry();
  EXPECT_TRUE(KeyExists(u"\\Registry\\Machine"));
  EXPECT_TRUE(KeyExists(u"\\Registry\\User\\.DEFAULT"));
  EXPECT_FALSE(KeyExists(u"\\Registry\\Machine\\System"));
  EXPECT_FALSE(KeyExists(u"\\Registry\\User\\.DEFAULT\\Software"));
  registry::Value value;
  EXPECT_EQ(ntctl::MachineRegistry().QueryValue(wyx, u"Start", value), registry::Result::KeyDeleted);
  // Equal saved text shows that clearing leaves just what a new store starts with.
  EXPECT_EQ(registry::SaveRegedit4(ntctl::MachineRegistry()), registry::SaveRegedit4(registry::Store{}));
}

}  // namespace
