// Any bytes as a REGEDIT4 file: refused whole with the store untouched, or
// loaded so that saving, loading the saved text into an empty store and
// saving again gives the same bytes.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "registry/regedit4.h"

namespace {

void Require(bool holds, const char* what, std::string_view detail) {
  if (holds) return;
  std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

// The first line where two texts part, both versions.
std::string FirstDifference(std::string_view a, std::string_view b) {
  std::size_t start = 0;
  while (start < a.size() && start < b.size()) {
    const std::size_t endA = std::min(a.find('\n', start), a.size());
    const std::size_t endB = std::min(b.find('\n', start), b.size());
    if (a.substr(start, endA - start) != b.substr(start, endB - start)) {
      return "\n  " + std::string(a.substr(start, endA - start)) + "\n  " + std::string(b.substr(start, endB - start));
    }
    start = endA + 1;
  }
  return "\n  the texts differ in length";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  registry::Store store;
  const std::string empty = registry::SaveRegedit4(store);
  const registry::LoadResult loaded = registry::LoadRegedit4(store, text);
  const std::string saved = registry::SaveRegedit4(store);
  if (!loaded.ok) {
    Require(saved == empty, "a refused file changed the store", loaded.message);
    return 0;
  }
  registry::Store again;
  const registry::LoadResult reloaded = registry::LoadRegedit4(again, saved);
  Require(reloaded.ok, "the saved text does not load", reloaded.message);
  const std::string resaved = registry::SaveRegedit4(again);
  Require(resaved == saved, "saving the reloaded store differs", FirstDifference(saved, resaved));
  return 0;
}
