/*
 * Runs the C runtime streams against files of a test machine and compares what a program reads
 * with the bytes that end up on the host. The tests cover line end conversion, appending, a CR LF
 * split between two reads, refused opens and modes, and positions after buffered reading. Files
 * are closed before their bytes are compared.
 */
#include "win32/crt_stdio.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "machine_files_fixture.h"

namespace {

class CrtStreams : public win32test::MachineFiles {
 protected:
  // Opened in binary, so the host's own streams do not hide or add a CR.
  std::string HostBytes(const std::string& relative) {
    std::ifstream in(Host(relative), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
};

TEST_F(CrtStreams, TextModeWritesCrLfAndReadsLinesBack) {
  ASSERT_TRUE(SetCurrentDirectoryA("C:\\Windows\\Temp"));
  crt::FILE* out = crt::fopen("wyxcmd.txt", "w");
  ASSERT_NE(out, nullptr);
  // The result counts the 11 formatted characters; the file gets 12 bytes, because the LF gains a
  // CR.
  EXPECT_EQ(crt::fprintf(out, "pas %d 0x%02X\n", 0, 0x18), 11);
  EXPECT_EQ(crt::fputs(".level 15\n", out), 0);
  EXPECT_EQ(crt::fclose(out), 0);
  // The file lies in the program's current directory of the machine.
  EXPECT_EQ(HostBytes("C/Windows/Temp/wyxcmd.txt"), "pas 0 0x18\r\n.level 15\r\n");

  // The path differs from the first one in case and is absolute, yet must reach the same file.
  crt::FILE* in = crt::fopen("C:\\WINDOWS\\temp\\WYXCMD.TXT", "r");
  ASSERT_NE(in, nullptr);
  char line[64];
  ASSERT_NE(crt::fgets(line, sizeof line, in), nullptr);
  EXPECT_STREQ(line, "pas 0 0x18\n");
  ASSERT_NE(crt::fgets(line, 5, in), nullptr);
  EXPECT_STREQ(line, ".lev") << "a short buffer takes count - 1 characters";
  ASSERT_NE(crt::fgets(line, sizeof line, in), nullptr);
  EXPECT_STREQ(line, "el 15\n");
  EXPECT_EQ(crt::fgets(line, sizeof line, in), nullptr);
  EXPECT_TRUE(crt::feof(in));
  crt::fclose(in);
}

TEST_F(CrtStreams, BinaryModeKeepsBytesAndAppendAddsAtTheEnd) {
  crt::FILE* out = crt::fopen("C:\\log.bin", "wb");
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(crt::fwrite("a\nb\r\n", 1, 5, out), 5u);
  crt::fclose(out);
  crt::FILE* more = crt::fopen("C:\\log.bin", "a");
  ASSERT_NE(more, nullptr);
  crt::fputs("c\n", more);
  crt::fclose(more);
  // The first five bytes stay as written, and the text mode append adds three.
  EXPECT_EQ(HostBytes("C/log.bin"), "a\nb\r\nc\r\n");
  crt::FILE* in = crt::fopen("C:\\log.bin", "rb");
  char bytes[16] = {};
  EXPECT_EQ(crt::fread(bytes, 1, sizeof bytes, in), 8u);
  EXPECT_EQ(std::string(bytes, 8), "a\nb\r\nc\r\n");
  crt::fclose(in);
}

TEST_F(CrtStreams, LineEndsSplitAcrossReadsStayOneLineEnd) {
  // 4095 letters put the CR of the first CR LF at the end of a chunk.
  const std::string first(4095, 'x');
  ASSERT_TRUE(WriteText("C:\\long.txt", first + "\r\nend\r\n"));
  crt::FILE* in = crt::fopen("C:\\long.txt", "r");
  std::string text;
  for (int c; (c = crt::fgetc(in)) != EOF;) text += static_cast<char>(c);
  crt::fclose(in);
  EXPECT_EQ(text, first + "\nend\n");
}

TEST_F(CrtStreams, MissingFilesAndWrongModesFail) {
  EXPECT_EQ(crt::fopen("C:\\missing.txt", "r"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(crt::fopen("C:\\x.txt", "q"), nullptr);
  crt::FILE* in = crt::fopen("C:\\x.txt", "w");
  char line[8];
  // The stream is write-only, so this is an error and not an end of file.
  EXPECT_EQ(crt::fgets(line, sizeof line, in), nullptr);
  EXPECT_TRUE(crt::ferror(in));
  crt::fclose(in);
}

TEST_F(CrtStreams, SeekAndTellCountFileBytesAfterReading) {
  ASSERT_TRUE(WriteText("C:\\rw.txt", "ab\r\ncd\r\n"));
  crt::FILE* file = crt::fopen("C:\\rw.txt", "r+");
  ASSERT_NE(file, nullptr);
  char line[8];
  crt::fgets(line, sizeof line, file);
  // The reader got three characters, but they took four bytes. The whole file was buffered, so the
  // position must come back from 8 to 4, which is where "CD" then lands.
  EXPECT_EQ(crt::ftell(file), 4);
  crt::fputs("CD", file);
  EXPECT_EQ(crt::fseek(file, 0, SEEK_END), 0);
  EXPECT_EQ(crt::ftell(file), 8);
  crt::fclose(file);
  EXPECT_EQ(ReadText("C:\\rw.txt"), "ab\r\nCD\r\n");
}

}  // namespace
