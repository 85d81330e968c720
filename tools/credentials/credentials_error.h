// What the credentials library reports when it cannot make what was asked.
#pragma once

#include <stdexcept>

namespace credentials {

struct CredentialsError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace credentials
