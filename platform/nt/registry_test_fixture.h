// A machine registry loaded from REGEDIT4 text for each test, with the
// check that every key handle and string buffer was given back.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "key_object.h"
#include "ntctl/machine_registry.h"
#include "ntctl/pool.h"
#include "rtl_string_pool.h"

namespace regtest {

// A counted string over a literal; the literal outlives the string.
inline UNICODE_STRING Counted(std::u16string_view text) {
  return {static_cast<USHORT>(text.size() * sizeof(WCHAR)), static_cast<USHORT>(text.size() * sizeof(WCHAR)),
          const_cast<PWSTR>(text.data())};
}

inline std::string Narrow(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

// Whether the machine registry has a key at the absolute path.
inline bool KeyExists(std::u16string_view path) {
  registry::KeyHandle key;
  return ntctl::MachineRegistry().OpenKey(path, key) == registry::Result::Ok;
}

class MachineRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ntctl::ClearMachineRegistry();
    keyBytesBefore_ = ntctl::PoolBytesOutstanding(kCmKeyTag);
    stringBytesBefore_ = ntctl::PoolBytesOutstanding(kRtlStringTag);
  }

  void TearDown() override {
    EXPECT_EQ(ntctl::PoolBytesOutstanding(kCmKeyTag), keyBytesBefore_) << "key objects still referenced";
    EXPECT_EQ(ntctl::PoolBytesOutstanding(kRtlStringTag), stringBytesBefore_) << "string buffers not freed";
    ntctl::ClearMachineRegistry();
  }

  static void Load(std::string_view text) {
    const registry::LoadResult result = ntctl::LoadMachineRegistry(text);
    ASSERT_TRUE(result.ok) << "fixture line " << result.line << ": " << result.message;
  }

  // Opens a key by absolute path; the caller closes the handle.
  static HANDLE Open(std::u16string_view path) {
    UNICODE_STRING name = Counted(path);
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
    HANDLE handle = nullptr;
    EXPECT_EQ(ZwOpenKey(&handle, KEY_ALL_ACCESS, &attributes), STATUS_SUCCESS) << Narrow(path);
    return handle;
  }

 private:
  std::size_t keyBytesBefore_ = 0;
  std::size_t stringBytesBefore_ = 0;
};

}  // namespace regtest
