// make-credentials: station credentials for the security layer.
#include <iostream>

#include "credentials_tool.h"

int main(int argc, char** argv) {
  return credentials::RunCredentialsTool(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
