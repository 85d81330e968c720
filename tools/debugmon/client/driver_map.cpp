/*
 * Looks up and refreshes the known drivers. Find upper-cases what it is given, so the entries
 * passed to Replace must carry upper-case ids already.
 */
#include "client/driver_map.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace debugmon {

std::string DriverId(std::string_view text) {
  std::string id(text);
  // The unsigned char parameter matters: toupper is undefined for negative values, which a plain
  // char above 127 may have.
  std::transform(id.begin(), id.end(), id.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return id;
}

std::string FieldText(const char* field, std::size_t size) { return std::string(field, strnlen(field, size)); }

ClientDriver* DriverMap::Find(std::string_view typedId) {
  if (typedId.empty() || typedId.size() > kMaxDriverIdLength) return nullptr;
  auto found = drivers_.find(DriverId(typedId));
  return found == drivers_.end() ? nullptr : &found->second;
}

// The refresh would otherwise drop an open one-driver log: its file stayed
// open and the driver's lines no longer reached it.
void DriverMap::Replace(std::vector<ClientDriver> drivers) {
  std::map<std::string, ClientDriver> fresh;
  for (ClientDriver& driver : drivers) {
    auto old = drivers_.find(driver.id);
    if (old != drivers_.end()) driver.log = std::move(old->second.log);
    const std::string id = driver.id;
    fresh.insert_or_assign(id, std::move(driver));
  }
  // Destroys the old entries, which closes the logs of drivers no longer listed. Pointers from an
  // earlier Find are invalid from here on.
  drivers_ = std::move(fresh);
}

bool DriverMap::AnyLogOpen() const {
  return std::any_of(drivers_.begin(), drivers_.end(), [](const auto& entry) { return entry.second.log.IsOpen(); });
}

}  // namespace debugmon
