// The client drivers of the debug-log driver as the monitor knows them,
// keyed by id (the short name upper-cased), each with its categories,
// actions and one-driver log. Guarded by the input lock.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "client/log_file.h"
#include "debuglog/wyx_device.h"

namespace debugmon {

inline constexpr std::size_t kMaxDriverIdLength = 5;

struct ClientDriver {
  std::string id;
  std::string longName;
  ULONG_PTR component = 0;
  std::vector<MonitoringCategoryEntry> categories;
  std::vector<ActionFunctionEntry> actions;
  LogFile log;
};

// Upper-cased, as ids are kept.
std::string DriverId(std::string_view text);
// A fixed text field of the driver's records, up to its first zero.
std::string FieldText(const char* field, std::size_t size);

class DriverMap {
 public:
  // Null for a typed id that names no driver; an id longer than 5
  // characters never does.
  ClientDriver* Find(std::string_view typedId);
  // Replaces the map; a driver still listed keeps its open log.
  void Replace(std::vector<ClientDriver> drivers);
  std::map<std::string, ClientDriver>& Drivers() { return drivers_; }
  bool AnyLogOpen() const;

 private:
  std::map<std::string, ClientDriver> drivers_;
};

}  // namespace debugmon
