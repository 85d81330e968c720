// A machine for the tests: the test modules' directory, a registry loaded
// from a REGEDIT4 text, and helpers to act as a program on its devices.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "machine/event_log.h"
#include "machine/machine.h"
#include "nt/ntfile.h"
#include "nt/ob.h"
#include "ntctl/arena.h"
#include "ntctl/debugger.h"
#include "ntctl/machine_registry.h"
#include "ntctl/pool.h"
#include "ntctl/process.h"
#include "testsupport/bounded_wait.h"
#include "testsupport/regedit4_text.h"

namespace machinetest {

// A service entry in REGEDIT4 form.
inline std::string ServiceText(const std::string& name, const std::string& imagePath, int start,
                               const std::string& group, int type = 1) {
  std::string text = "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\" + name + "]\r\n";
  char numbers[96];
  std::snprintf(numbers, sizeof numbers, "\"Type\"=dword:%08x\r\n\"Start\"=dword:%08x\r\n\"ErrorControl\"=dword:00000001\r\n",
                type, start);
  text += numbers;
  std::string escaped;
  for (char c : imagePath) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
  if (!imagePath.empty()) text += "\"ImagePath\"=\"" + escaped + "\"\r\n";
  if (!group.empty()) text += "\"Group\"=\"" + group + "\"\r\n";
  return text + "\r\n";
}

// ServiceGroupOrder\List as a multi-string.
inline std::string GroupOrderText(const std::vector<std::string>& groups) {
  return "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\ServiceGroupOrder]\r\n\"List\"=" +
         testsupport::MultiSzValue(groups) + "\r\n\r\n";
}

inline void UseTestModules() { setenv("SORVANT_MODULE_DIR", SORVANT_TEST_MODULE_DIR, 1); }

// Loads `body` (entries without the header) as the machine's registry.
inline void LoadConfiguration(const std::string& body) {
  UseTestModules();
  ntctl::ClearMachineRegistry();
  registry::LoadResult result = ntctl::LoadMachineRegistry("REGEDIT4\r\n\r\n" + body);
  ASSERT_TRUE(result.ok) << "line " << result.line << ": " << result.message;
}

inline std::vector<std::string> StartedNames(const std::vector<machine::BootRecord>& records) {
  std::vector<std::string> names;
  for (const machine::BootRecord& record : records) {
    if (record.Result.Outcome == machine::StartOutcome::Started) {
      names.push_back(std::string(record.Service.begin(), record.Service.end()));
    }
  }
  return names;
}

// The order in which the named texts first appear in the debugger output.
inline std::vector<std::string> InOutputOrder(const std::vector<std::string>& texts) {
  const std::string output = ntctl::DebuggerOutput();
  std::vector<std::pair<std::size_t, std::string>> found;
  for (const std::string& text : texts) {
    if (std::size_t at = output.find(text); at != std::string::npos) found.emplace_back(at, text);
  }
  std::sort(found.begin(), found.end());
  std::vector<std::string> order;
  for (auto& [at, text] : found) order.push_back(text);
  return order;
}

// Opens \DosDevices\NAME on a program thread of a process of its own, sends
// one device control and closes; the answer, or the failing status as a
// negative number.
inline long long AskDevice(const char16_t* dosName, ULONG code) {
  PEPROCESS process = ntctl::CreateProcess("asker");
  long long answer = 0;
  PETHREAD thread = ntctl::StartProgramThread(process, [&] {
    std::u16string name = std::u16string(u"\\DosDevices\\") + dosName;
    UNICODE_STRING text;
    text.Buffer = name.data();
    text.Length = text.MaximumLength = static_cast<USHORT>(name.size() * sizeof(WCHAR));
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
    IO_STATUS_BLOCK iosb{};
    HANDLE handle = nullptr;
    NTSTATUS status = NtCreateFile(&handle, GENERIC_READ | GENERIC_WRITE, &attributes, &iosb, nullptr, 0, 0,
                                   FILE_OPEN, FILE_NON_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    if (!NT_SUCCESS(status)) {
      answer = -static_cast<long long>(static_cast<ULONG>(status));
      return;
    }
    auto* buffer = static_cast<ULONG*>(process->UserArena->Allocate(sizeof(ULONG), 0));
    status = NtDeviceIoControlFile(handle, nullptr, nullptr, nullptr, &iosb, code, nullptr, 0, buffer, sizeof(ULONG));
    answer = NT_SUCCESS(status) ? *buffer : -static_cast<long long>(static_cast<ULONG>(status));
    process->UserArena->Free(buffer, "AskDevice");
    NtClose(handle);
  });
  EXPECT_TRUE(testsupport::WaitFor(thread)) << "the program thread did not end";
  ObDereferenceObject(thread);
  ntctl::EndProcess(process);
  return answer;
}

}  // namespace machinetest
