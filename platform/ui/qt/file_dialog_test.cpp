// The open-file dialog over the machine's drives: it starts where the
// program asks, shows the program's filters, keeps the user on the
// machine's drives and answers with the machine's path of the chosen file.
#include "file_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <filesystem>
#include <fstream>
#include <memory>

#include "ntctl/machine_registry.h"
#include "testsupport/temp_dir.h"
#include "ui/dialogs.h"

namespace ui::qt {
namespace {

// Sets up a machine whose root is a temporary directory, with one file on drive C:, and the
// QApplication that widgets need.
class FileDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // QApplication keeps references to argc and argv, so they are static and outlive it.
    static int argc = 1;
    static char name[] = "file_dialog_test";
    static char* argv[] = {name, nullptr};
    // A process may hold only one QApplication, so one is made only if none exists. The fixture
    // owns it and it goes away with the test.
    if (QApplication::instance() == nullptr) application_ = std::make_unique<QApplication>(argc, argv);
    ntctl::ClearMachineRegistry();
    const registry::LoadResult loaded = ntctl::LoadMachineRegistry(
        "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Sorvant\\FileSystem]\r\n\"Root\"=\"" + root_.Path() +
        "\"\r\n\r\n");
    ASSERT_TRUE(loaded.ok) << loaded.message;
    std::filesystem::create_directories(Host("C/Logs"));
    std::ofstream(Host("C/Logs/trace.log")) << "B1 up\n";
  }
  void TearDown() override { ntctl::ClearMachineRegistry(); }

  std::string Host(const std::string& relative) const { return root_.Path() + "/" + relative; }

  testsupport::TempDir root_;
  std::unique_ptr<QApplication> application_;
};

// The directory is spelled "logs" although the one on disk is "Logs", and the first filter has two
// patterns, so the tests cover the case-blind lookup and the change of separator.
ShownBox TraceBox() {
  ShownBox box;
  box.kind = BoxKind::OpenFile;
  box.caption = "Open trace";
  box.initialDirectory = "C:\\logs";
  box.style = OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
  box.filter = {"Trace files (*.log)", "*.log;*.txt", "All files (*.*)", "*.*"};
  return box;
}

TEST_F(FileDialogTest, StartsInTheProgramsDirectoryWithItsTitleAndFilters) {
  std::unique_ptr<QFileDialog> dialog = MakeOpenFileDialog(TraceBox());
  EXPECT_EQ(dialog->windowTitle(), "Open trace");
  EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
  EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile) << "OFN_FILEMUSTEXIST";
  EXPECT_EQ(dialog->directory().absolutePath().toStdString(), Host("C/Logs")) << "found without regard to case";
  // The semicolon between patterns becomes a space. Parentheses in the program's own text stay,
  // because the patterns are read from the last pair.
  EXPECT_EQ(dialog->nameFilters(),
            QStringList({"Trace files (*.log) (*.log *.txt)", "All files (*.*) (*.*)"}));
}

TEST_F(FileDialogTest, ChosenFileIsAnsweredWithItsMachinePath) {
  std::unique_ptr<QFileDialog> dialog = MakeOpenFileDialog(TraceBox());
  dialog->show();
  dialog->selectFile("trace.log");
  // accept is a protected slot of QFileDialog, so it is called by name through the meta-object.
  QMetaObject::invokeMethod(dialog.get(), "accept");
  ASSERT_EQ(dialog->result(), QDialog::Accepted);
  ASSERT_EQ(dialog->selectedFiles().size(), 1);
  EXPECT_EQ(MachinePathOf(dialog->selectedFiles().front()), "C:\\Logs\\trace.log");
}

TEST_F(FileDialogTest, PathsOutsideTheMachinesDrivesHaveNoMachinePath) {
  // A drive's own directory maps to the drive's root, with the backslash.
  EXPECT_EQ(MachinePathOf(QString::fromStdString(Host("C"))), "C:\\");
  EXPECT_EQ(MachinePathOf("/etc/passwd"), "");
  // The root itself holds the drives but belongs to none, so it has no machine path.
  EXPECT_EQ(MachinePathOf(QString::fromStdString(root_.Path())), "");
  // This path begins with the same characters as the root, and only the slash required after the
  // root tells the two apart.
  EXPECT_EQ(MachinePathOf(QString::fromStdString(root_.Path() + "x/C/a.log")), "") << "a sibling of the root";
  // The path is cleaned before it is compared: C/../../a.log climbs out of the root and ends up
  // beside it.
  EXPECT_EQ(MachinePathOf(QString::fromStdString(Host("C/../../a.log"))), "");
}

TEST_F(FileDialogTest, UserWhoLeavesTheMachinesDrivesIsBroughtBack) {
  std::unique_ptr<QFileDialog> dialog = MakeOpenFileDialog(TraceBox());
  // Emitting the signal by hand stands in for the user entering a directory. The dialog goes to
  // the top of drive C:, not back to C:\Logs where it started.
  emit dialog->directoryEntered("/etc");
  EXPECT_EQ(dialog->directory().absolutePath().toStdString(), Host("C"));
}

}  // namespace
}  // namespace ui::qt
