// Fax pages as T.4 one-dimensional (modified Huffman) data, least
// significant bit first, an EOL before each row and RTC after the last,
// and the TIFF files spandsp's fax terminal reads and writes them as.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sim::modem {

inline constexpr int G3_PAGE_WIDTH = 1728;

struct G3Page {
  std::vector<std::uint8_t> data;
  int rows = 0;

  bool operator==(const G3Page&) const = default;
};

// Splits a document at each RTC; what follows the last RTC is a page too
// when it holds rows. A page's data keeps its RTC.
std::vector<G3Page> SplitG3Document(std::span<const std::uint8_t> document);
void AppendRtc(std::vector<std::uint8_t>& data);

// False when the file cannot be written.
bool WriteG3Tiff(const std::string& path, std::span<const G3Page> pages, bool fineResolution);
// Pages in the file; 0 when it cannot be read.
int CountTiffPages(const std::string& path);
// A page of a fax TIFF as one-dimensional data with RTC; none when the
// file, the page or its coding is not there.
std::optional<G3Page> ReadG3TiffPage(const std::string& path, int index);

// A page of `rows` rows of a pattern that differs with `seed`: bars, steps
// and blank rows, so that every run length code has its turn.
G3Page DrawPage(int rows, unsigned seed);

// A fresh empty file in the temporary folder, removed with the object.
class ScratchFile {
 public:
  ScratchFile();
  ~ScratchFile();
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  // Empty when no file could be made.
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace sim::modem
