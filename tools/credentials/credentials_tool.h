// The command line of make-credentials.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace credentials {

// args without the program name; 0 on success, 2 on a usage error, 1 when a
// file or a value is refused.
int RunCredentialsTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace credentials
