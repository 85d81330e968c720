// The C runtime's stream I/O as the programs use it, over the machine's
// file system: names resolve as CreateFile resolves them (the program's
// current directory, never the host's working directory), and text mode
// (the default, "t") writes LF as CR LF and reads CR LF as LF; "b" is
// binary. The platform's names are kept inside namespace crt, beside the
// host's own C library.
#pragma once

#include <cstdarg>
#include <cstddef>

namespace crt {

struct FILE;

#ifndef EOF
#define EOF (-1)
#endif
#ifndef SEEK_SET
#define SEEK_SET 0
#define SEEK_CUR 1
#define SEEK_END 2
#endif

// Modes "r", "w", "a", each with an optional "+", "b" or "t". Files are
// opened sharing reading and writing. NULL when the file cannot be opened.
FILE* fopen(const char* filename, const char* mode);
int fclose(FILE* stream);
// Reads up to a line's end (kept) or count - 1 characters; NULL at the end.
char* fgets(char* buffer, int count, FILE* stream);
int fgetc(FILE* stream);
int fputs(const char* text, FILE* stream);
int fputc(int c, FILE* stream);
int fprintf(FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));
int vfprintf(FILE* stream, const char* format, va_list arguments);
std::size_t fread(void* buffer, std::size_t size, std::size_t count, FILE* stream);
std::size_t fwrite(const void* buffer, std::size_t size, std::size_t count, FILE* stream);
// Writes go to the file at once; fflush has nothing to do but say so.
int fflush(FILE* stream);
int feof(FILE* stream);
int ferror(FILE* stream);
int fseek(FILE* stream, long offset, int origin);
long ftell(FILE* stream);

// The program's standard streams, over its standard handles (its console
// unless they were redirected), in text mode.
extern FILE* const stdin;
extern FILE* const stdout;
extern FILE* const stderr;
int printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int vprintf(const char* format, va_list arguments);
// Writes the text and a line end.
int puts(const char* text);

}  // namespace crt
