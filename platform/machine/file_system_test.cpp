// The machine's file system: paths, module files, the drivers' image files
// and the renames and deletes left for the next boot.
#include "machine/file_system.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "machine/event_log.h"
#include "machine/service_table.h"
#include "machine_test_fixture.h"
#include "testsupport/row_name.h"
#include "testsupport/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using machinetest::LoadConfiguration;
using machinetest::ServiceText;

// A machine whose drives live in the test's own directory.
class MachineFileSystem : public ::testing::Test {
 protected:
  // Loads a configuration whose root is the test's directory and whose drive D has type 5. A test
  // may call it again to add registry text of its own.
  void Configure(const std::string& more = {}) {
    std::string escaped;
    // Backslashes are doubled because registry text uses them as the escape character inside
    // quoted strings.
    for (char c : root.Path()) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    LoadConfiguration("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Sorvant\\FileSystem]\r\n\"Root\"=\"" + escaped +
                      "\"\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Sorvant\\FileSystem\\Drives]\r\n"
                      "\"D\"=dword:00000005\r\n\r\n" +
                      more);
    // Called for its side effect: it builds the folders and module files, so tests can use host
    // paths under C before any machine path is resolved.
    machine::FileSystemRoot();
  }
  void SetUp() override { Configure(); }

  // Takes a path that starts with the drive letter's directory and uses forward slashes, such as
  // C/Windows/Temp.
  std::string Host(const std::string& relative) { return root.Path() + "/" + relative; }

  // The test framework makes a new fixture for each test, so each gets a fresh directory that has
  // not been prepared yet.
  testsupport::TempDir root;
};

// One row: the path and current directory go in, and the error and machine path are expected out.
// Rows that expect an error leave the machine path empty, since it is not compared.
struct PathCase {
  const char* name;
  const char* path;
  const char* current;
  machine::PathError error;
  const char* machine;  // expected resolution
};

class PathResolution : public MachineFileSystem, public ::testing::WithParamInterface<PathCase> {};

TEST_P(PathResolution, ResolvesAsThePlatformDoes) {
  const PathCase& c = GetParam();
  machine::MachinePath resolved;
  ASSERT_EQ(machine::ResolveMachinePath(c.path, c.current, resolved), c.error);
  // After an expected error there is no resolution to check.
  if (c.error != machine::PathError::None) return;
  EXPECT_EQ(resolved.machine, c.machine);
  // Whatever the path, it stays under the machine's root.
  EXPECT_EQ(resolved.host.rfind(root.Path() + "/", 0), 0u) << resolved.host;
}

// The rows rely on the fixture's configuration: C and D exist and E does not. In the rooted row,
// \a with D:\b takes only the drive from the current directory and gives D:\a. In the first row,
// the lower-case names come back in the spelling the skeleton has on disk.
INSTANTIATE_TEST_SUITE_P(
    Paths, PathResolution,
    ::testing::Values(
        PathCase{"absolute finds existing case", "c:\\WINDOWS\\system32", "C:\\", machine::PathError::None,
                 "C:\\Windows\\System32"},
        PathCase{"relative to current", "x\\y.txt", "C:\\Windows", machine::PathError::None, "C:\\Windows\\x\\y.txt"},
        PathCase{"rooted takes current drive", "\\a", "D:\\b", machine::PathError::None, "D:\\a"},
        PathCase{"dot dot stops at root", "C:\\..\\..\\etc\\passwd", "C:\\", machine::PathError::None,
                 "C:\\etc\\passwd"},
        PathCase{"relative dot dot stops at root", "..\\..\\..\\x", "C:\\Windows", machine::PathError::None, "C:\\x"},
        PathCase{"forward slashes", "C:/Windows/Temp/", "C:\\", machine::PathError::None, "C:\\Windows\\Temp"},
        PathCase{"drive root", "C:\\", "D:\\", machine::PathError::None, "C:\\"},
        PathCase{"unconfigured drive", "E:\\x", "C:\\", machine::PathError::PathNotFound, ""},
        PathCase{"unc name", "\\\\server\\share\\x", "C:\\", machine::PathError::BadNetPath, ""},
        PathCase{"refused character", "C:\\a?b", "C:\\", machine::PathError::InvalidName, ""},
        PathCase{"colon inside", "C:\\a:b", "C:\\", machine::PathError::InvalidName, ""}),
    testsupport::RowName{});

TEST_F(MachineFileSystem, HoldsTheWindowsFoldersAndAFileForEveryModule) {
  for (const char* directory : {"C/Windows/System32/drivers", "C/Windows/Temp"}) {
    EXPECT_TRUE(fs::is_directory(Host(directory))) << directory;
  }
  EXPECT_EQ(machine::ModuleMachinePath("MachAlpha"), "C:\\Windows\\System32\\drivers\\MachAlpha.sys");
  // The lookup ignores case and extension, while the answer uses the module's own spelling. The
  // three kinds of module differ in folder or extension.
  EXPECT_EQ(machine::ModuleMachinePath("machstatedll.DLL"), "C:\\Windows\\System32\\MachStateDll.dll");
  EXPECT_EQ(machine::ModuleMachinePath("MachEcho"), "C:\\Windows\\System32\\MachEcho.exe");
  EXPECT_EQ(machine::ModuleMachinePath("NoSuchModule"), "");
  EXPECT_TRUE(fs::is_regular_file(Host("C/Windows/System32/drivers/MachAlpha.sys")));
  EXPECT_TRUE(machine::MachineFileExists("c:\\windows\\system32\\MACHECHO.EXE"));
  // The folder exists, but only regular files count.
  EXPECT_FALSE(machine::MachineFileExists("C:\\Windows\\System32"));
}

// Type 5 set for D comes back as CdRom. C needs no setting, E has none, and a digit is not a drive
// letter.
TEST_F(MachineFileSystem, DriveTypesComeFromTheConfiguration) {
  EXPECT_EQ(machine::MachineDriveType('c'), machine::DriveType::Fixed);
  EXPECT_EQ(machine::MachineDriveType('D'), machine::DriveType::CdRom);
  EXPECT_EQ(machine::MachineDriveType('E'), machine::DriveType::NoRootDir);
  EXPECT_EQ(machine::MachineDriveType('1'), machine::DriveType::NoRootDir);
}

TEST_F(MachineFileSystem, DriverWhoseFileIsGoneDoesNotStart) {
  Configure(ServiceText("MachAlpha", "System32\\drivers\\MachAlpha.sys", 3, ""));
  // The log is shared by the whole process, so entries from earlier steps must go before the exact
  // count below can hold.
  machine::ClearEventLog();
  // The removal must come after Configure. The root is already prepared by then, so later path
  // lookups do not put the file back.
  fs::remove(Host("C/Windows/System32/drivers/MachAlpha.sys"));
  const machine::StartResult result = machine::StartDriverService(u"MachAlpha");
  EXPECT_EQ(result.Outcome, machine::StartOutcome::ImageFileMissing);
  // The message names the machine's path, not the host's.
  EXPECT_NE(result.Message.find("C:\\Windows\\System32\\drivers\\MachAlpha.sys"), std::string::npos)
      << result.Message;
  const auto events = machine::EventLogEntries();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].EventId, machine::kEventServiceStartFailed);
  // The failed start must not leave the service among the running ones.
  EXPECT_TRUE(machine::RunningDriverServices().empty());
}

TEST_F(MachineFileSystem, RenamesAndDeletesLeftForTheBootHappenAtTheNextBoot) {
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // boot moves the file.
  std::ofstream(Host("C/Windows/Temp/old.sys")) << "new driver";
  std::ofstream(Host("C/Windows/Temp/gone.txt")) << "x";
  // The target exists already as a module file, so this rename depends on the replace flag being
  // true.
  machine::RecordPendingFileOperation("C:\\Windows\\Temp\\old.sys", "C:\\Windows\\System32\\drivers\\MachAlpha.sys",
                                      true);
  // The empty target makes this a delete.
  machine::RecordPendingFileOperation("C:\\Windows\\Temp\\gone.txt", "", false);
  // Recording alone changes nothing on disk; the file must survive until the boot.
  EXPECT_TRUE(fs::exists(Host("C/Windows/Temp/gone.txt")));

  machine::BootMachine();
  EXPECT_FALSE(fs::exists(Host("C/Windows/Temp/gone.txt")));
  EXPECT_FALSE(fs::exists(Host("C/Windows/Temp/old.sys")));
  std::ifstream replaced(Host("C/Windows/System32/drivers/MachAlpha.sys"));
  std::string text;
  std::getline(replaced, text);
  // The first line tells the moved file from the module file it replaced, which began with MZ.
  EXPECT_EQ(text, "new driver");
  EXPECT_TRUE(machine::ShutdownMachine().empty());
  // Done once: the next boot has nothing left to do.
  std::ofstream(Host("C/Windows/Temp/gone.txt")) << "again";
  // The file has the same name as the one deleted before. It survives only if the first boot
  // emptied the list.
  machine::BootMachine();
  EXPECT_TRUE(fs::exists(Host("C/Windows/Temp/gone.txt")));
  EXPECT_TRUE(machine::ShutdownMachine().empty());
}

TEST_F(MachineFileSystem, ARenameThatWouldReplaceWithoutLeaveIsLoggedAndNotDone) {
  std::ofstream(Host("C/Windows/Temp/a.txt")) << "a";
  std::ofstream(Host("C/Windows/Temp/b.txt")) << "b";
  // With replace false and b.txt present, the boot has to refuse the rename.
  machine::RecordPendingFileOperation("C:\\Windows\\Temp\\a.txt", "C:\\Windows\\Temp\\b.txt", false);
  machine::ClearEventLog();
  machine::BootMachine();
  // The source stays where it was, as a refused rename touches neither file.
  EXPECT_TRUE(fs::exists(Host("C/Windows/Temp/a.txt")));
  const auto events = machine::EventLogEntries();
  // One refused pair gives exactly one event, counted from the log cleared just before the boot.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].EventId, machine::kEventPendingFileOperationFailed);
  EXPECT_TRUE(machine::ShutdownMachine().empty());
}

}  // namespace
