// A bare driver object for the tests of the reports, loaded and unloaded
// around each test.
#pragma once

#include <gtest/gtest.h>

#include "nt/io.h"
#include "ntctl/error_log.h"
#include "ntctl/io_faults.h"
#include "ntctl/io_machine.h"

namespace frametest {

class BareDriver {
 public:
  BareDriver() {
    EXPECT_EQ(ntctl::LoadDriver(u"FrameTest", Entry, &driver_), STATUS_SUCCESS);
    ntctl::ClearErrorLog();
    ntctl::ClearHardErrors();
  }
  ~BareDriver() {
    ntctl::ClearIoFaults();
    ntctl::UnloadDriver(driver_);
    ntctl::ClearErrorLog();
    ntctl::ClearHardErrors();
  }
  BareDriver(const BareDriver&) = delete;
  BareDriver& operator=(const BareDriver&) = delete;

  PDRIVER_OBJECT Object() const { return driver_; }

 private:
  static void Unload(PDRIVER_OBJECT) {}
  static NTSTATUS Entry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
    driver->DriverUnload = Unload;
    return STATUS_SUCCESS;
  }
  PDRIVER_OBJECT driver_ = nullptr;
};

}  // namespace frametest
