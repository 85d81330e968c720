/*
 * Converts one-dimensional Group 3 pages between raw bit streams and TIFF files through libtiff.
 * In memory a page is its coded bytes, least significant bit first and normally closed by an RTC,
 * with its row count. Splitting a stream finds the pages by counting EOLs, while reading a TIFF
 * joins the strips, brings them to that bit order and appends an RTC. DrawPage goes through a
 * scratch TIFF so that libtiff does the coding, then reads the page back the same way.
 */
#include "g3_pages.h"

#include <tiffio.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace sim::modem {
namespace {

// T.4: an EOL is eleven or more zeros and a one; six EOLs with nothing
// between them are the RTC that ends a page.
constexpr int EOL_ZEROS = 11;
constexpr int RTC_EOLS = 6;

struct TiffCloser {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffFile = std::unique_ptr<TIFF, TiffCloser>;

// The handlers are set for the whole process, so libtiff prints nothing and a failure shows only
// in return values, here as an empty pointer.
TiffFile Open(const std::string& path, const char* mode) {
  TIFFSetWarningHandler(nullptr);
  TIFFSetErrorHandler(nullptr);
  return TiffFile(TIFFOpen(path.c_str(), mode));
}

}  // namespace

// Walks the bits from the least significant of each byte, with the run of zeros carried across
// byte boundaries. Fill zeros before an EOL only lengthen its run, so they need no special case.
std::vector<G3Page> SplitG3Document(std::span<const std::uint8_t> document) {
  std::vector<G3Page> pages;
  std::size_t pageStart = 0;
  int zeros = 0;
  int eols = 0;         // in this page
  int eolsInARow = 0;   // with nothing between them
  // Starts true so that the first EOL begins a new run of one.
  bool dataSinceEol = true;
  for (std::size_t i = 0; i < document.size(); ++i) {
    for (int bit = 0; bit < 8; ++bit) {
      if (((document[i] >> bit) & 1) == 0) {
        ++zeros;
        continue;
      }
      if (zeros < EOL_ZEROS) {
        dataSinceEol = true;
      } else {
        ++eols;
        // An EOL straight after another extends the run; after any data it starts again at 1. Only
        // six in a row end the page, so the EOLs between rows do not.
        eolsInARow = dataSinceEol ? 1 : eolsInARow + 1;
        dataSinceEol = false;
      }
      zeros = 0;
      if (eolsInARow == RTC_EOLS) {
        // One EOL precedes each row and six more form the RTC, so 16 EOLs mean 10 rows.
        int rows = eols - RTC_EOLS;
        // An RTC with no rows before it adds no page, but the next page still starts after it.
        if (rows > 0)
          pages.push_back({{document.begin() + static_cast<std::ptrdiff_t>(pageStart),
                            document.begin() + static_cast<std::ptrdiff_t>(i + 1)},
                           rows});
        pageStart = i + 1;
        eols = 0;
        eolsInARow = 0;
        dataSinceEol = true;
        break;  // the rest of the byte is fill
      }
    }
  }
  // A tail without an RTC is kept if data follows its last EOL. Each EOL counts as a row, though
  // the last row may be cut short.
  if (eols > 0 && dataSinceEol)
    pages.push_back({{document.begin() + static_cast<std::ptrdiff_t>(pageStart), document.end()}, eols});
  return pages;
}

void AppendRtc(std::vector<std::uint8_t>& data) {
  // Each EOL as 000000000001, least significant bit first, from a byte boundary.
  int bitsUsed = 0;
  // Six times 12 bits fill exactly nine bytes: 00 08 80, three times over. The count starts at
  // zero, so the last byte already in the data is left untouched.
  for (int eol = 0; eol < RTC_EOLS; ++eol) {
    for (int bit = 0; bit < 12; ++bit) {
      if (bitsUsed % 8 == 0) data.push_back(0);
      if (bit == 11) data.back() = static_cast<std::uint8_t>(data.back() | (1u << (bitsUsed % 8)));
      ++bitsUsed;
    }
  }
}

// Stores each page as one directory with a single strip of its bytes as they are, without coding
// them again. The tags must therefore describe those bytes truly, the bit order above all. On
// failure a partly written file may remain.
bool WriteG3Tiff(const std::string& path, std::span<const G3Page> pages, bool fineResolution) {
  TiffFile tiff = Open(path, "w");
  if (!tiff) return false;
  for (std::size_t n = 0; n < pages.size(); ++n) {
    const G3Page& page = pages[n];
    TIFF* t = tiff.get();
    TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, G3_PAGE_WIDTH);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, page.rows);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
    TIFFSetField(t, TIFFTAG_T4OPTIONS, 0);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, page.rows);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, 204.0F);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, fineResolution ? 196.0F : 98.0F);
    TIFFSetField(t, TIFFTAG_PAGENUMBER, static_cast<std::uint16_t>(n), static_cast<std::uint16_t>(pages.size()));
    if (TIFFWriteRawStrip(t, 0, const_cast<std::uint8_t*>(page.data.data()), static_cast<tmsize_t>(page.data.size())) < 0)
      return false;
    // Ends this page and starts an empty directory, which is why every tag is set again on each
    // pass.
    if (!TIFFWriteDirectory(t)) return false;
  }
  return true;
}

int CountTiffPages(const std::string& path) {
  TiffFile tiff = Open(path, "r");
  return tiff ? TIFFNumberOfDirectories(tiff.get()) : 0;
}

std::optional<G3Page> ReadG3TiffPage(const std::string& path, int index) {
  TiffFile tiff = Open(path, "r");
  if (!tiff || !TIFFSetDirectory(tiff.get(), static_cast<tdir_t>(index))) return std::nullopt;
  TIFF* t = tiff.get();
  std::uint16_t compression = 0;
  std::uint32_t options = 0;
  std::uint32_t rows = 0;
  std::uint16_t fillOrder = FILLORDER_MSB2LSB;
  TIFFGetField(t, TIFFTAG_COMPRESSION, &compression);
  // The defaulted getter supplies the standard value when the tag is absent, as is allowed for
  // both the options and the fill order.
  TIFFGetFieldDefaulted(t, TIFFTAG_T4OPTIONS, &options);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &rows);
  TIFFGetFieldDefaulted(t, TIFFTAG_FILLORDER, &fillOrder);
  if (compression != COMPRESSION_CCITTFAX3 || (options & GROUP3OPT_2DENCODING) != 0) return std::nullopt;
  G3Page page;
  page.rows = static_cast<int>(rows);
  for (tstrip_t strip = 0; strip < TIFFNumberOfStrips(t); ++strip) {
    tmsize_t size = TIFFRawStripSize(t, strip);
    if (size < 0) return std::nullopt;
    std::size_t at = page.data.size();
    page.data.resize(at + static_cast<std::size_t>(size));
    if (TIFFReadRawStrip(t, strip, page.data.data() + at, size) != size) return std::nullopt;
  }
  // Must come before AppendRtc, whose bytes are already least significant bit first and would be
  // turned round as well.
  if (fillOrder == FILLORDER_MSB2LSB) TIFFReverseBits(page.data.data(), static_cast<tmsize_t>(page.data.size()));
  AppendRtc(page.data);
  return page;
}

// The same rows and seed give the same image. With seed 1, row 1 begins FF FF 78 00, as bar is 0,
// 4, 8 and 12; every 17th row from the first is white.
G3Page DrawPage(int rows, unsigned seed) {
  ScratchFile file;
  {
    TiffFile tiff = Open(file.Path(), "w");
    if (!tiff) return {};
    TIFF* t = tiff.get();
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, G3_PAGE_WIDTH);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, rows);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
    TIFFSetField(t, TIFFTAG_T4OPTIONS, 0);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rows);
    std::vector<std::uint8_t> row(G3_PAGE_WIDTH / 8);
    for (int y = 0; y < rows; ++y) {
      for (std::size_t x = 0; x < row.size(); ++x) {
        unsigned bar = (static_cast<unsigned>(x) * (seed + 3) + static_cast<unsigned>(y) / (seed % 4 + 1)) % 23;
        row[x] = y % 17 == 0 ? 0 : bar < 5 ? 0xFF : bar < 9 ? static_cast<std::uint8_t>(0xF0 >> (y % 4)) : 0;
      }
      if (TIFFWriteScanline(t, row.data(), static_cast<std::uint32_t>(y), 0) < 0) return {};
    }
  }
  // The inner scope has closed the TIFF by now, so the file is complete when it is read. A failed
  // read gives an empty page.
  return ReadG3TiffPage(file.Path(), 0).value_or(G3Page{});
}

ScratchFile::ScratchFile() {
  std::string pattern = (std::filesystem::temp_directory_path() / "sorvant-fax-XXXXXX").string();
  int fd = mkstemp(pattern.data());
  // The path stays empty when no file could be made, and the destructor then removes nothing.
  if (fd < 0) return;
  // mkstemp has created the file, which reserves the name; users open it again by path, so the
  // descriptor is not needed.
  close(fd);
  path_ = pattern;
}

ScratchFile::~ScratchFile() {
  if (!path_.empty()) std::remove(path_.c_str());
}

}  // namespace sim::modem
