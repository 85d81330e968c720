// Access lists in the security layer's format.
#pragma once

#include <string>
#include <vector>

#include "key_pair.h"

namespace credentials {

struct AccessRule {
  bool accept;   // else refuse
  bool byGroup;  // else by holder name
  std::string name;  // "*" matches every name; at most 18 octets
};

// Throws CredentialsError for a name longer than 18 octets or empty.
Octets MakeAccessList(const std::vector<AccessRule>& rules);

}  // namespace credentials
