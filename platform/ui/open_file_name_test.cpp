// GetOpenFileName answered by the machine's answerer: what the program asked
// is recorded, the chosen path comes back with its offsets, and a choice
// that fails the dialog's checks on the machine's files leaves it open.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ntctl/machine_registry.h"
#include "testsupport/row_name.h"
#include "testsupport/temp_dir.h"
#include "ui/dialogs.h"
#include "ui_test_program.h"

namespace ui {
namespace {

using testing::UiProgram;

// Each test gets its own machine: the registry text names a fresh temporary directory as the root,
// and the dialog resolves machine paths below it. The registry is shared by the whole process, so
// it is cleared before loading and again in TearDown, or the next test would keep a root that
// belongs to this one.
class OpenFileNameTest : public testing::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    ntctl::ClearMachineRegistry();
    const registry::LoadResult loaded = ntctl::LoadMachineRegistry(
        "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Sorvant\\FileSystem]\r\n\"Root\"=\"" + root_.Path() +
        "\"\r\n\r\n");
    ASSERT_TRUE(loaded.ok) << loaded.message;
    // Drive C: is the directory named C below the root, so this makes C:\Logs with one file in it.
    // No other drive letter gets a directory, which the missing drive case relies on.
    std::filesystem::create_directories(root_.Path() + "/C/Logs");
    std::ofstream(root_.Path() + "/C/Logs/trace.log") << "B1 up\n";
  }
  void TearDown() override {
    ntctl::ClearMachineRegistry();
    UiTest::TearDown();
  }

  // Runs GetOpenFileName with `flags` in a program; the path it gave, or
  // "cancelled".
  static std::string Open(DWORD flags) {
    // The program's lambda writes this by reference and it is read as soon as the UiProgram is
    // constructed, so callers queue their answers before calling Open.
    std::string chosen;
    UiProgram program("opener", [&] {
      char file[64] = "trace.log";
      char title[16] = {};
      OPENFILENAMEA ofn{};
      ofn.lStructSize = sizeof ofn;
      // The explicit \0 at the end and the literal's own terminator together make the double null
      // that ends a filter list.
      ofn.lpstrFilter = "Trace files (*.log)\0*.log\0All files\0*.*\0";
      ofn.lpstrFile = file;
      ofn.nMaxFile = sizeof file;
      ofn.lpstrFileTitle = title;
      ofn.nMaxFileTitle = sizeof title;
      ofn.lpstrInitialDir = "C:\\Logs";
      ofn.lpstrTitle = "Open trace";
      ofn.Flags = flags;
      if (!GetOpenFileNameA(&ofn)) {
        chosen = "cancelled";
      } else {
        // For C:\Logs\trace.log the name starts at index 8, after the second backslash, and the
        // extension at 14, after the dot at 13.
        chosen = std::string(file) + " title " + title + " at " + std::to_string(ofn.nFileOffset) + "," +
                 std::to_string(ofn.nFileExtension);
      }
      return 0;
    });
    return chosen;
  }

  testsupport::TempDir root_;
};

TEST_F(OpenFileNameTest, RecordsWhatTheProgramAskedAndGivesTheChosenPathWithItsOffsets) {
  QueueAnswer({IDOK, "C:\\Logs\\trace.log"});
  EXPECT_EQ(Open(OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY),
            "C:\\Logs\\trace.log title trace.log at 8,14");
  ASSERT_EQ(ShownBoxes().size(), 1U);
  const ShownBox box = ShownBoxes()[0];
  EXPECT_EQ(box.kind, BoxKind::OpenFile);
  EXPECT_EQ(box.program, "opener");
  EXPECT_EQ(box.caption, "Open trace");
  EXPECT_EQ(box.text, "trace.log");
  EXPECT_EQ(box.initialDirectory, "C:\\Logs");
  EXPECT_EQ(box.filter, (std::vector<std::string>{"Trace files (*.log)", "*.log", "All files", "*.*"}));
  EXPECT_EQ(box.style, static_cast<UINT>(OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY));
}

// One row per check: the flag under test, a path that fails it and a path that passes it.
struct CheckCase {
  const char* name;
  DWORD flags;
  const char* refused;  // the first choice, which the dialog does not take
  const char* taken;
};

// The last two rows take a new.log that does not exist, because OFN_PATHMUSTEXIST asks only for
// the directory. In the second row C:\Logs does exist, but it is a directory and so does not count
// as a file.
const CheckCase kChecks[] = {
    {"missing file", OFN_FILEMUSTEXIST, "C:\\Logs\\missing.log", "C:\\Logs\\trace.log"},
    {"directory as file", OFN_FILEMUSTEXIST, "C:\\Logs", "C:\\Logs\\trace.log"},
    {"missing directory", OFN_PATHMUSTEXIST, "C:\\Nowhere\\new.log", "C:\\Logs\\new.log"},
    {"missing drive", OFN_PATHMUSTEXIST, "Q:\\new.log", "C:\\new.log"},
};

class OpenFileNameCheck : public OpenFileNameTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(OpenFileNameCheck, ChoiceThatFailsStaysInTheDialog) {
  // Both answers are queued up front: the first is used up by the refused choice, the second by
  // the dialog asking again.
  QueueAnswer({IDOK, GetParam().refused});
  QueueAnswer({IDOK, GetParam().taken});
  const std::string chosen = Open(GetParam().flags);
  // Open appends " title ..." to the path, so the text up to the first space is the path alone;
  // this holds because no path in the table contains a space.
  EXPECT_EQ(chosen.substr(0, chosen.find(' ')), GetParam().taken);
  EXPECT_EQ(ShownBoxes().size(), 2U) << "asked again after the refused choice";
}

INSTANTIATE_TEST_SUITE_P(Checks, OpenFileNameCheck, ::testing::ValuesIn(kChecks), testsupport::RowName());

TEST_F(OpenFileNameTest, WithoutChecksAnyPathIsTakenAndCancelGivesFalse) {
  QueueAnswer({IDOK, "C:\\Nowhere\\new.log"});
  // 18 is the length of C:\Nowhere\new.log, which cuts off the title and offsets that Open
  // appends.
  EXPECT_EQ(Open(0).substr(0, 18), "C:\\Nowhere\\new.log");
  QueueAnswer({IDCANCEL, ""});
  EXPECT_EQ(Open(OFN_FILEMUSTEXIST), "cancelled");
}

}  // namespace
}  // namespace ui
