// C runtime streams over Win32 file handles.
#include "win32/crt_stdio.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "windows.h"

namespace crt {

// While `pending` holds unread bytes, the file's own position is ahead of the reader by Left().
// The bytes are kept raw, with CR LF still in them, so that distance is exact in file bytes.
struct FILE {
  HANDLE handle;
  DWORD standard = 0;  // STD_*_HANDLE for a standard stream, whose handle is looked up on each call
  bool text;
  bool append;
  bool readable;
  bool writable;
  // Set by a read that returns nothing and cleared by a successful fseek.
  bool atEnd = false;
  // Once set it stays set for the life of the stream; ferror and fflush report it.
  bool failed = false;
  std::string pending;  // bytes read from the file
  std::size_t taken = 0;  // of them given out
  std::size_t Left() const { return pending.size() - taken; }
};

namespace {

constexpr DWORD kChunk = 4096;

// The lookup on each call makes a SetStdHandle take effect on the next read or write.
HANDLE HandleOf(const FILE* stream) { return stream->standard != 0 ? GetStdHandle(stream->standard) : stream->handle; }

// Adds the next chunk to `pending`; false at the end or on an error.
bool Fill(FILE* stream) {
  char raw[kChunk];
  DWORD read = 0;
  if (!ReadFile(HandleOf(stream), raw, kChunk, &read, nullptr)) {
    stream->failed = true;
    return false;
  }
  if (read == 0) {
    stream->atEnd = true;
    return false;
  }
  // Given-out bytes are removed only after a successful read, so a failed one leaves the buffer as
  // it was. With 4095 of 4096 bytes given out, the last byte moves to index 0 and the new chunk
  // follows it.
  stream->pending.erase(0, stream->taken);
  stream->taken = 0;
  stream->pending.append(raw, read);
  return true;
}

// Before a write or seek the file's position goes back to what was given out.
void DropPending(FILE* stream) {
  // If 8 bytes were read and 4 given out, this moves the file back by 4.
  if (stream->Left() != 0) SetFilePointer(stream->handle, -static_cast<LONG>(stream->Left()), nullptr, FILE_CURRENT);
  stream->pending.clear();
  stream->taken = 0;
}

bool WriteRaw(FILE* stream, const char* data, std::size_t size) {
  // Refused before DropPending, so a write to a read-only stream does not disturb what is buffered
  // for reading.
  if (!stream->writable) {
    stream->failed = true;
    return false;
  }
  DropPending(stream);
  // Repeated for each write, so appended text goes to the end even after a seek or a read.
  if (stream->append) SetFilePointer(stream->handle, 0, nullptr, FILE_END);
  std::string out;
  if (stream->text) {
    out.reserve(size + size / 16);
    for (std::size_t i = 0; i < size; ++i) {
      // Each LF gains a CR, so "a\n" goes out as three bytes. A CR already in the data is not
      // looked at, so "\r\n" becomes "\r\r\n".
      if (data[i] == '\n') out += '\r';
      out += data[i];
    }
    data = out.data();
    size = out.size();
  }
  DWORD written = 0;
  // `size` is the converted length by now, so a short write is judged by the bytes really sent.
  if (!WriteFile(HandleOf(stream), data, static_cast<DWORD>(size), &written, nullptr) || written != size) {
    stream->failed = true;
    return false;
  }
  return true;
}

}  // namespace

FILE* fopen(const char* filename, const char* mode) {
  if (filename == nullptr || mode == nullptr) return nullptr;
  const char kind = mode[0];
  // Checked before the file is opened, so an unknown mode cannot create or empty anything.
  if (kind != 'r' && kind != 'w' && kind != 'a') return nullptr;
  const bool plus = std::strchr(mode, '+') != nullptr;
  const bool binary = std::strchr(mode, 'b') != nullptr;
  const DWORD access = kind == 'r' ? (plus ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ)
                                   : (plus ? GENERIC_READ | GENERIC_WRITE : GENERIC_WRITE);
  // Reading needs an existing file, 'w' empties or creates one, and 'a' creates one or keeps its
  // content.
  const DWORD disposition = kind == 'r' ? OPEN_EXISTING : kind == 'w' ? CREATE_ALWAYS : OPEN_ALWAYS;
  HANDLE handle = CreateFileA(filename, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  auto* stream = new FILE;
  stream->handle = handle;
  stream->text = !binary;
  stream->append = kind == 'a';
  stream->readable = (access & GENERIC_READ) != 0;
  stream->writable = (access & GENERIC_WRITE) != 0;
  return stream;
}

int fclose(FILE* stream) {
  // The standard streams are shared for the whole run, so they are neither closed nor freed.
  if (stream == nullptr || stream->standard != 0) return EOF;
  const bool closed = CloseHandle(stream->handle);
  // The stream is freed even when closing the handle failed, so the pointer is dead after either
  // result.
  delete stream;
  return closed ? 0 : EOF;
}

int fgetc(FILE* stream) {
  if (!stream->readable) {
    stream->failed = true;
    return EOF;
  }
  if (stream->Left() == 0 && !Fill(stream)) return EOF;
  // In text mode CR LF is one LF; a CR at the end of what was read may be
  // the first half of one.
  if (stream->text && stream->pending[stream->taken] == '\r') {
    // The result is ignored on purpose: if nothing follows, the lone CR is given out as it is.
    if (stream->Left() == 1) Fill(stream);
    if (stream->Left() > 1 && stream->pending[stream->taken + 1] == '\n') ++stream->taken;
  }
  // The cast keeps byte 0xFF as 255, apart from EOF.
  return static_cast<unsigned char>(stream->pending[stream->taken++]);
}

char* fgets(char* buffer, int count, FILE* stream) {
  if (buffer == nullptr || count <= 0) return nullptr;
  int at = 0;
  // One place is kept for the terminator, so a count of 5 takes at most 4 characters. The newline
  // is stored too.
  while (at < count - 1) {
    const int c = fgetc(stream);
    if (c == EOF) break;
    buffer[at++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  if (at == 0) return nullptr;
  buffer[at] = '\0';
  return buffer;
}

int fputs(const char* text, FILE* stream) { return WriteRaw(stream, text, std::strlen(text)) ? 0 : EOF; }

int fputc(int c, FILE* stream) {
  const char ch = static_cast<char>(c);
  return WriteRaw(stream, &ch, 1) ? static_cast<unsigned char>(ch) : EOF;
}

int vfprintf(FILE* stream, const char* format, va_list arguments) {
  va_list copy;
  va_copy(copy, arguments);
  // The first pass only measures. It uses a copy because formatting consumes the argument list,
  // which the second pass needs again.
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (length < 0) return -1;
  // The extra byte is for the terminator that vsnprintf writes; it is not sent to the file. The
  // returned length is also the formatted one, without added CRs.
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, arguments);
  return WriteRaw(stream, text.data(), static_cast<std::size_t>(length)) ? length : -1;
}

int fprintf(FILE* stream, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int length = vfprintf(stream, format, arguments);
  va_end(arguments);
  return length;
}

std::size_t fread(void* buffer, std::size_t size, std::size_t count, FILE* stream) {
  if (size == 0 || count == 0) return 0;
  auto* out = static_cast<unsigned char*>(buffer);
  std::size_t got = 0;
  while (got < size * count) {
    const int c = fgetc(stream);
    if (c == EOF) break;
    out[got++] = static_cast<unsigned char>(c);
  }
  // Only whole items count: 10 bytes with a size of 4 return 2, though all 10 have been consumed.
  return got / size;
}

std::size_t fwrite(const void* buffer, std::size_t size, std::size_t count, FILE* stream) {
  if (size == 0 || count == 0) return 0;
  // All or nothing: a partial write reports no items.
  return WriteRaw(stream, static_cast<const char*>(buffer), size * count) ? count : 0;
}

namespace {

FILE* Standard(DWORD which, bool readable) {
  auto* stream = new FILE;
  stream->handle = nullptr;
  stream->standard = which;
  stream->text = true;
  stream->append = false;
  stream->readable = readable;
  stream->writable = !readable;
  return stream;
}

}  // namespace

FILE* const stdin = Standard(STD_INPUT_HANDLE, true);
FILE* const stdout = Standard(STD_OUTPUT_HANDLE, false);
FILE* const stderr = Standard(STD_ERROR_HANDLE, false);

int vprintf(const char* format, va_list arguments) { return vfprintf(stdout, format, arguments); }

int printf(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int length = vfprintf(stdout, format, arguments);
  va_end(arguments);
  return length;
}

int puts(const char* text) { return fputs(text, stdout) == 0 && fputc('\n', stdout) != EOF ? 0 : EOF; }

// Writes go straight to the handle, so nothing waits to be flushed and only an earlier failure is
// reported.
int fflush(FILE* stream) { return stream != nullptr && stream->failed ? EOF : 0; }

int feof(FILE* stream) { return stream->atEnd && stream->Left() == 0 ? 1 : 0; }

int ferror(FILE* stream) { return stream->failed ? 1 : 0; }

int fseek(FILE* stream, long offset, int origin) {
  // Comes first so that SEEK_CUR counts from what the reader has seen, not from the end of the
  // chunk.
  DropPending(stream);
  const DWORD method = origin == SEEK_SET ? FILE_BEGIN : origin == SEEK_CUR ? FILE_CURRENT : FILE_END;
  // The offset is split in two halves: 0x100000010 gives 1 and 0x10, and -1 gives -1 and
  // 0xFFFFFFFF.
  LONG high = static_cast<LONG>(offset >> 32);
  // INVALID_SET_FILE_POINTER can also be the low half of a valid position, so the last error
  // decides.
  if (SetFilePointer(stream->handle, static_cast<LONG>(offset), &high, method) == INVALID_SET_FILE_POINTER &&
      GetLastError() != ERROR_SUCCESS) {
    return -1;
  }
  stream->atEnd = false;
  return 0;
}

long ftell(FILE* stream) {
  DropPending(stream);
  LONG high = 0;
  const DWORD low = SetFilePointer(stream->handle, 0, &high, FILE_CURRENT);
  // The high half goes through DWORD first, so its sign does not spread when it is widened.
  return static_cast<long>((static_cast<std::uint64_t>(static_cast<DWORD>(high)) << 32) | low);
}

}  // namespace crt
