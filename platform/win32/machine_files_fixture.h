// A program of the test's own on a machine whose drives live in the test's
// own directory, with a CD-ROM drive D:.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "machine/file_system.h"
#include "ntctl/machine_registry.h"
#include "testsupport/client_program.h"
#include "testsupport/temp_dir.h"
#include "windows.h"

namespace win32test {

class MachineFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SORVANT_MODULE_DIR", SORVANT_TEST_MODULE_DIR, 1);
    ntctl::ClearMachineRegistry();
    std::string escaped;
    for (char c : root.Path()) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    const registry::LoadResult loaded = ntctl::LoadMachineRegistry(
        "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Sorvant\\FileSystem]\r\n\"Root\"=\"" + escaped +
        "\"\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Sorvant\\FileSystem\\Drives]\r\n\"D\"=dword:00000005\r\n\r\n");
    ASSERT_TRUE(loaded.ok) << loaded.message;
    machine::FileSystemRoot();
  }

  // Writes `text` to a new file; false when it cannot.
  static bool WriteText(const char* name, const std::string& text) {
    HANDLE file = CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const BOOL ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
    return ok && written == text.size();
  }

  // The whole file, or "error N".
  static std::string ReadText(const char* name) {
    HANDLE file = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "error " + std::to_string(GetLastError());
    std::string text;
    char buffer[64];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0) text.append(buffer, read);
    CloseHandle(file);
    return text;
  }

  std::string Host(const std::string& relative) const { return root.Path() + "/" + relative; }

  testsupport::TempDir root;
  testsupport::ClientProgram program{"files"};
};

}  // namespace win32test
