/*
 * Exercises the file calls through the Win32 functions on the fixture's machine: opening and
 * sharing, attributes, copying, moving and deleting, directories, searches, current directories,
 * temporary names and file positions. Tests make their files with WriteText and look at them with
 * ReadText, whose result is the content or "error N" with the Win32 error number, so a single
 * comparison checks either outcome. Opening and sharing rules run as tables of cases, the rest as
 * single scenarios whose steps build on one another.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "machine_files_fixture.h"
#include "testsupport/row_name.h"

namespace {

using win32test::MachineFiles;

TEST_F(MachineFiles, WrittenFileReadsBackUnderAnyCaseOfItsName) {
  ASSERT_TRUE(WriteText("C:\\Windows\\Temp\\Log.TXT", "line one\r\n"));
  EXPECT_EQ(ReadText("c:\\windows\\temp\\log.txt"), "line one\r\n");
  // The host file keeps the spelling it was created with, although the read just above used
  // another.
  EXPECT_TRUE(std::filesystem::is_regular_file(Host("C/Windows/Temp/Log.TXT")));
}

struct DispositionCase {
  const char* name;
  const char* file;
  DWORD disposition;
  bool succeeds;
  // Checked on success as well, because an open that succeeds can still report
  // ERROR_ALREADY_EXISTS.
  DWORD error;  // the last error afterwards
  // What ReadText gives afterwards; "error 2", "error 3" and "error 5" stand for file not found,
  // path not found and access denied.
  const char* contentAfter;
};

class Dispositions : public MachineFiles, public ::testing::WithParamInterface<DispositionCase> {};

TEST_P(Dispositions, OpenOrCreateAsThePlatformDoes) {
  const DispositionCase& c = GetParam();
  // Only old.txt exists beforehand, so a case chooses between an existing and a missing file by
  // its name.
  ASSERT_TRUE(WriteText("C:\\old.txt", "old"));
  HANDLE file = CreateFileA(c.file, GENERIC_READ | GENERIC_WRITE, 0, nullptr, c.disposition, 0, nullptr);
  EXPECT_EQ(file != INVALID_HANDLE_VALUE, c.succeeds);
  EXPECT_EQ(GetLastError(), c.error);
  // The handle was opened without sharing and has to be closed before the content is read back.
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  EXPECT_EQ(ReadText(c.file), c.contentAfter);
}

// CREATE_ALWAYS and OPEN_ALWAYS succeed on an existing file but leave ERROR_ALREADY_EXISTS, which
// is how a caller tells an existing file from a new one. TRUNCATE_EXISTING empties the file as
// CREATE_ALWAYS does, yet leaves ERROR_SUCCESS.
INSTANTIATE_TEST_SUITE_P(
    Cases, Dispositions,
    ::testing::Values(
        DispositionCase{"create new on existing", "C:\\old.txt", CREATE_NEW, false, ERROR_FILE_EXISTS, "old"},
        DispositionCase{"create new", "C:\\new.txt", CREATE_NEW, true, ERROR_SUCCESS, ""},
        DispositionCase{"create always truncates", "C:\\old.txt", CREATE_ALWAYS, true, ERROR_ALREADY_EXISTS, ""},
        DispositionCase{"open existing", "C:\\old.txt", OPEN_EXISTING, true, ERROR_SUCCESS, "old"},
        DispositionCase{"open existing missing", "C:\\new.txt", OPEN_EXISTING, false, ERROR_FILE_NOT_FOUND,
                        "error 2"},
        DispositionCase{"open always existing", "C:\\old.txt", OPEN_ALWAYS, true, ERROR_ALREADY_EXISTS, "old"},
        DispositionCase{"truncate existing", "C:\\old.txt", TRUNCATE_EXISTING, true, ERROR_SUCCESS, ""},
        DispositionCase{"missing folder", "C:\\nowhere\\new.txt", CREATE_ALWAYS, false, ERROR_PATH_NOT_FOUND,
                        "error 3"},
        DispositionCase{"a folder", "C:\\Windows", OPEN_EXISTING, false, ERROR_ACCESS_DENIED, "error 5"}),
    testsupport::RowName{});

// Sharing is checked in both directions: the second access must be allowed by the first open's
// share mode, and the first access by the second's.
struct SharingCase {
  const char* name;
  DWORD firstAccess, firstShare, secondAccess, secondShare;
  bool secondOpens;
};

class Sharing : public MachineFiles, public ::testing::WithParamInterface<SharingCase> {};

TEST_P(Sharing, SecondOpenMustFitTheFirst) {
  const SharingCase& c = GetParam();
  ASSERT_TRUE(WriteText("C:\\shared.txt", "x"));
  HANDLE first = CreateFileA("C:\\shared.txt", c.firstAccess, c.firstShare, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(first, INVALID_HANDLE_VALUE);
  // The other spelling of the name shows that sharing is judged by the file and not by the text
  // used to open it.
  HANDLE second = CreateFileA("C:\\SHARED.txt", c.secondAccess, c.secondShare, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.secondOpens);
  if (second != INVALID_HANDLE_VALUE) {
    CloseHandle(second);
  } else {
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  }
  CloseHandle(first);
  // Once closed, nothing stands in the way.
  HANDLE again = CreateFileA("C:\\shared.txt", c.secondAccess, c.secondShare, nullptr, OPEN_EXISTING, 0, nullptr);
  // The same access and sharing succeed now, so a refusal above was due to the first handle alone.
  EXPECT_NE(again, INVALID_HANDLE_VALUE);
  CloseHandle(again);
}

constexpr DWORD R = GENERIC_READ, W = GENERIC_WRITE, SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE;

// In the fourth case the first open shares reading, so the second's access would fit, but the
// second shares only reading while the first already writes, and it is refused. The last case
// differs just in the second's share mode, which adds writing, and both opens stand.
INSTANTIATE_TEST_SUITE_P(
    Cases, Sharing,
    ::testing::Values(SharingCase{"readers sharing read", R, SR, R, SR, true},
                      SharingCase{"exclusive first refuses a reader", R, 0, R, SR | SW, false},
                      SharingCase{"writer not shared for write", R, SR, W, SR, false},
                      SharingCase{"second refuses the first's write", W, SR | SW, R, SR, false},
                      SharingCase{"writer and reader sharing both", W, SR | SW, R, SR | SW, true}),
    testsupport::RowName{});

TEST_F(MachineFiles, ReadOnlyFileRefusesWritingAndDeleting) {
  ASSERT_TRUE(WriteText("C:\\ro.txt", "keep"));
  // A newly written file carries the archive attribute without anyone setting it.
  EXPECT_EQ(GetFileAttributesA("C:\\ro.txt"), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
  ASSERT_TRUE(SetFileAttributesA("C:\\ro.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  // Setting attributes replaces the former set, so the archive attribute is gone.
  EXPECT_EQ(GetFileAttributesA("C:\\ro.txt"), static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  EXPECT_EQ(CreateFileA("C:\\ro.txt", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(DeleteFileA("C:\\ro.txt"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(ReadText("C:\\ro.txt"), "keep");
  ASSERT_TRUE(SetFileAttributesA("C:\\ro.txt", FILE_ATTRIBUTE_NORMAL));
  // With nothing left to report, the result is FILE_ATTRIBUTE_NORMAL rather than 0.
  EXPECT_EQ(GetFileAttributesA("C:\\ro.txt"), static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));
  EXPECT_TRUE(DeleteFileA("C:\\ro.txt"));
  EXPECT_EQ(GetFileAttributesA("C:\\ro.txt"), INVALID_FILE_ATTRIBUTES);
  // Only the last component is missing here; in the next check the folder "gone" is missing too,
  // which gives the other error.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(GetFileAttributesA("C:\\gone\\ro.txt"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(GetFileAttributesA("C:\\Windows\\System32"), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
}

TEST_F(MachineFiles, CopyMoveAndDeleteByName) {
  ASSERT_TRUE(WriteText("C:\\a.txt", "A"));
  ASSERT_TRUE(WriteText("C:\\b.txt", "B"));
  EXPECT_FALSE(CopyFileA("C:\\a.txt", "C:\\b.txt", TRUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
  EXPECT_TRUE(CopyFileA("C:\\a.txt", "C:\\b.txt", FALSE));
  EXPECT_EQ(ReadText("C:\\b.txt"), "A");
  EXPECT_FALSE(CopyFileA("C:\\missing.txt", "C:\\c.txt", FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  EXPECT_FALSE(MoveFileExA("C:\\a.txt", "C:\\b.txt", 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  // Since the copy, both files hold "A"; new content in the source makes it visible that the move
  // really replaced b.txt.
  ASSERT_TRUE(WriteText("C:\\a.txt", "A2"));
  EXPECT_TRUE(MoveFileExA("C:\\a.txt", "C:\\b.txt", MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(ReadText("C:\\b.txt"), "A2");
  EXPECT_EQ(GetFileAttributesA("C:\\a.txt"), INVALID_FILE_ATTRIBUTES);

  // An open file that does not share delete stays.
  HANDLE open = CreateFileA("C:\\b.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(open, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(DeleteFileA("C:\\b.txt"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  // A rename needs delete access as well, so the open that blocked the deletion blocks this too.
  EXPECT_FALSE(MoveFileExA("C:\\b.txt", "C:\\c.txt", 0));
  CloseHandle(open);
  EXPECT_TRUE(DeleteFileA("C:\\b.txt"));
}

TEST_F(MachineFiles, DelayedRenameIsRecordedAndLeavesTheFile) {
  ASSERT_TRUE(WriteText("C:\\Windows\\Temp\\new.sys", "N"));
  // Opened without any sharing, so an immediate rename or deletion would be refused; the delayed
  // requests below must succeed all the same.
  HANDLE open = CreateFileA("C:\\Windows\\Temp\\new.sys", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_TRUE(MoveFileExA("C:\\Windows\\Temp\\new.sys", "C:\\Windows\\System32\\drivers\\x.sys",
                          MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING));
  // A null target records a deletion at the next boot.
  EXPECT_TRUE(MoveFileExA("C:\\Windows\\Temp\\new.sys", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
  CloseHandle(open);
  EXPECT_EQ(ReadText("C:\\Windows\\Temp\\new.sys"), "N");
  HKEY key;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0, KEY_READ,
                          &key),
            ERROR_SUCCESS);
  char data[512];
  DWORD size = sizeof data, type = 0;
  ASSERT_EQ(RegQueryValueExA(key, "PendingFileRenameOperations", nullptr, &type, reinterpret_cast<BYTE*>(data), &size),
            ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(type, static_cast<DWORD>(REG_MULTI_SZ));
  using namespace std::string_literals;
  // The value is a list of pairs, source then target, with a NUL after each string. "!" before the
  // target marks that it may be replaced, and an empty target means deletion. The last NUL closes
  // the list. The s suffix is needed because a plain literal would end at its first NUL.
  const std::string expected = "\\??\\C:\\Windows\\Temp\\new.sys\0"s + "!\\??\\C:\\Windows\\System32\\drivers\\x.sys\0"s +
                               "\\??\\C:\\Windows\\Temp\\new.sys\0"s + "\0"s + "\0"s;
  EXPECT_EQ(std::string(data, size), expected);
}

TEST_F(MachineFiles, DirectoriesAreMadeAndRemovedOnlyWhenEmpty) {
  EXPECT_TRUE(CreateDirectoryA("C:\\Tools", nullptr));
  // The second spelling names the same directory, so it counts as existing.
  EXPECT_FALSE(CreateDirectoryA("C:\\tools", nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_FALSE(CreateDirectoryA("C:\\None\\Deeper", nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  ASSERT_TRUE(WriteText("C:\\Tools\\x.txt", "x"));
  EXPECT_FALSE(RemoveDirectoryA("C:\\Tools"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
  // Removing a file as a directory fails with ERROR_DIRECTORY and leaves the file, which the
  // deletion below still finds.
  EXPECT_FALSE(RemoveDirectoryA("C:\\Tools\\x.txt"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
  EXPECT_TRUE(DeleteFileA("C:\\Tools\\x.txt"));
  EXPECT_TRUE(RemoveDirectoryA("C:\\Tools"));
  EXPECT_FALSE(RemoveDirectoryA("C:\\"));
}

// Lists a search as strings that compare easily: a directory as "sub/", a file as its name and
// size, such as "b.txt:2". A search that finds nothing to start with gives the single entry "error
// N".
std::vector<std::string> Found(const char* pattern) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA(pattern, &data);
  if (find == INVALID_HANDLE_VALUE) return {"error " + std::to_string(GetLastError())};
  // FindFirstFile already delivers the first match, so the entry is taken before FindNextFile is
  // asked.
  do {
    names.push_back(data.cFileName + std::string((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? "/" : "") +
                    ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? "" : ":" + std::to_string(data.nFileSizeLow)));
  } while (FindNextFileA(find, &data));
  // The loop ends on any failure, so this makes sure it was the end of the list and not an error
  // on the way.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
  EXPECT_TRUE(FindClose(find));
  return names;
}

TEST_F(MachineFiles, FindListsMatchingNamesInOrder) {
  ASSERT_TRUE(CreateDirectoryA("C:\\Logs", nullptr));
  ASSERT_TRUE(CreateDirectoryA("C:\\Logs\\sub", nullptr));
  ASSERT_TRUE(WriteText("C:\\Logs\\b.txt", "bb"));
  ASSERT_TRUE(WriteText("C:\\Logs\\A.TXT", "a"));
  ASSERT_TRUE(WriteText("C:\\Logs\\c.log", ""));
  // "*.txt" also matches A.TXT, because patterns ignore case.
  EXPECT_EQ(Found("C:\\Logs\\*.txt"), (std::vector<std::string>{"A.TXT:1", "b.txt:2"}));
  EXPECT_EQ(Found("C:\\logs\\*"), (std::vector<std::string>{"./", "../", "A.TXT:1", "b.txt:2", "c.log:0", "sub/"}));
  EXPECT_EQ(Found("C:\\Logs\\?.log"), (std::vector<std::string>{"c.log:0"}));
  // A folder without a match gives error 2, while the missing folder in the next check gives error
  // 3.
  EXPECT_EQ(Found("C:\\Logs\\*.doc"), (std::vector<std::string>{"error 2"}));
  EXPECT_EQ(Found("C:\\Nowhere\\*"), (std::vector<std::string>{"error 3"}));
  WIN32_FIND_DATAA data;
  // A made-up value that no search returned must be refused by both calls.
  EXPECT_FALSE(FindNextFileA(reinterpret_cast<HANDLE>(0x77), &data));
  EXPECT_FALSE(FindClose(reinterpret_cast<HANDLE>(0x77)));
}

TEST_F(MachineFiles, EachProgramHasItsCurrentDirectory) {
  char buffer[MAX_PATH];
  // On success the length leaves out the NUL: "C:\" counts 3.
  EXPECT_EQ(GetCurrentDirectoryA(sizeof buffer, buffer), 3u);
  EXPECT_STREQ(buffer, "C:\\");
  // A relative name in the wrong case is accepted, and the directory is then reported in its
  // stored spelling.
  EXPECT_TRUE(SetCurrentDirectoryA("windows\\TEMP"));
  EXPECT_EQ(GetCurrentDirectoryA(sizeof buffer, buffer), 15u);
  EXPECT_STREQ(buffer, "C:\\Windows\\Temp");
  ASSERT_TRUE(WriteText("here.txt", "h"));
  EXPECT_EQ(ReadText("C:\\Windows\\Temp\\here.txt"), "h");
  // The path has 15 characters, so a buffer of 4 is answered with 16.
  EXPECT_EQ(GetCurrentDirectoryA(4, buffer), 16u) << "too small: the size needed with the NUL";
  EXPECT_FALSE(SetCurrentDirectoryA("C:\\Missing"));
  {
    // While this object lives, calls are made as another program, which starts at "C:\" whatever
    // the first one has set.
    testsupport::ClientProgram other{"other"};
    EXPECT_EQ(GetCurrentDirectoryA(sizeof buffer, buffer), 3u);
  }
  char* filePart = nullptr;
  // Resolved from C:\Windows\Temp, which shows that the first program's directory is in force
  // again and that the failed change to C:\Missing did not alter it.
  EXPECT_EQ(GetFullPathNameA("..\\x.txt", sizeof buffer, buffer, &filePart), 16u);
  EXPECT_STREQ(buffer, "C:\\Windows\\x.txt");
  EXPECT_STREQ(filePart, "x.txt");
}

TEST_F(MachineFiles, FixedDirectoriesDrivesAndTemporaryNames) {
  char buffer[MAX_PATH];
  EXPECT_EQ(GetSystemDirectoryA(buffer, sizeof buffer), 19u);
  EXPECT_STREQ(buffer, "C:\\Windows\\System32");
  EXPECT_EQ(GetWindowsDirectoryA(buffer, sizeof buffer), 10u);
  EXPECT_STREQ(buffer, "C:\\Windows");
  // The path has 19 characters; with too small a buffer the result is the size needed including
  // the NUL.
  EXPECT_EQ(GetSystemDirectoryA(buffer, 5), 20u);
  // This path ends in a backslash, unlike the two directories above, hence 16 and not 15.
  EXPECT_EQ(GetTempPathA(sizeof buffer, buffer), 16u);
  EXPECT_STREQ(buffer, "C:\\Windows\\Temp\\");
  EXPECT_EQ(GetDriveTypeA("C:\\"), static_cast<UINT>(DRIVE_FIXED));
  EXPECT_EQ(GetDriveTypeA("d:\\"), static_cast<UINT>(DRIVE_CDROM));
  EXPECT_EQ(GetDriveTypeA("E:\\"), static_cast<UINT>(DRIVE_NO_ROOT_DIR));
  // A null root asks about the current directory's drive, which is C: here.
  EXPECT_EQ(GetDriveTypeA(nullptr), static_cast<UINT>(DRIVE_FIXED));

  char name[MAX_PATH];
  // Only the first three characters of the prefix are used. The number 0 asks for a free one: 1 is
  // taken first, and the next call gets 2 because the first file now exists.
  EXPECT_EQ(GetTempFileNameA("C:\\Windows\\Temp", "wyxlog", 0, name), 1u);
  EXPECT_STREQ(name, "C:\\Windows\\Temp\\wyx1.TMP");
  EXPECT_EQ(GetTempFileNameA("C:\\Windows\\Temp\\", "wyx", 0, name), 2u);
  EXPECT_EQ(ReadText(name), "") << "the name is taken by an empty file";
  EXPECT_EQ(GetTempFileNameA("C:\\Windows\\Temp", "wyx", 0xABCD, name), 0xABCDu);
  EXPECT_STREQ(name, "C:\\Windows\\Temp\\wyxABCD.TMP");
  EXPECT_EQ(ReadText(name), "error 2") << "a given number makes no file";
}

TEST_F(MachineFiles, PositionSizeAndOverlappedOffsets) {
  ASSERT_TRUE(WriteText("C:\\data.bin", "0123456789"));
  HANDLE file = CreateFileA("C:\\data.bin", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetFileSize(file, nullptr), 10u);
  // Three bytes before the end of ten is position 7, so the read below asks for 8 bytes and gets
  // the last 3.
  EXPECT_EQ(SetFilePointer(file, -3, nullptr, FILE_END), 7u);
  char buffer[8] = {};
  DWORD read = 0;
  ASSERT_TRUE(ReadFile(file, buffer, sizeof buffer, &read, nullptr));
  EXPECT_EQ(std::string(buffer, read), "789");
  ASSERT_TRUE(ReadFile(file, buffer, sizeof buffer, &read, nullptr));
  EXPECT_EQ(read, 0u) << "at the end a read succeeds with nothing";
  // The position is 10 after the reads, so moving back 20 would land at -10.
  EXPECT_EQ(SetFilePointer(file, -20, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
  OVERLAPPED at{};
  // The offset in the structure decides where the read begins, not the file's position, which is
  // at the end by now.
  at.Offset = 2;
  ASSERT_TRUE(ReadFile(file, buffer, 3, &read, &at));
  EXPECT_EQ(std::string(buffer, read), "234");
  EXPECT_EQ(at.InternalHigh, 3u);
  CloseHandle(file);
  HANDLE readOnly = CreateFileA("C:\\data.bin", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  DWORD written = 0;
  // The file itself is writable; the refusal comes from the access this handle was opened with.
  EXPECT_FALSE(WriteFile(readOnly, "x", 1, &written, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(readOnly);
}

TEST_F(MachineFiles, ModulesHaveTheirFilesAndModuleFileNameIsThere) {
  EXPECT_NE(GetFileAttributesA("C:\\Windows\\System32\\drivers\\MachAlpha.sys"), INVALID_FILE_ATTRIBUTES);
  HMODULE dll = LoadLibraryA("MachStateDll");
  ASSERT_NE(dll, nullptr);
  char name[MAX_PATH];
  ASSERT_NE(GetModuleFileNameA(dll, name, sizeof name), 0u);
  // The name reported for a loaded module must lead to a file that the ordinary file calls can
  // find.
  EXPECT_NE(GetFileAttributesA(name), INVALID_FILE_ATTRIBUTES) << name;
  FreeLibrary(dll);
}

}  // namespace
