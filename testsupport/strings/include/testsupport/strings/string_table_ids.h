// The string ids a module's string tables hold, by language: a string is
// there when its slot of the block is not empty.
#pragma once

#include <map>
#include <set>

#include "win32/resources.h"

namespace testsupport {

std::map<WORD, std::set<unsigned>> StringIdsByLanguage(const win32::ResourceTable& table);

}  // namespace testsupport
