// Bitmaps, icons, menus and dialogs taken from a module's resources.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "dib.h"
#include "ui/gdi_objects.h"
#include "ui/resources.h"
#include "ui_test_program.h"
#include "windows.h"

namespace ui {
namespace {

using namespace automation;
using testing::UiProgram;

// Pixels are written 0xRRGGBB, so cyan has full green and blue.
constexpr DWORD kCyan = 0x00FFFF;
constexpr DWORD kRed = 0xFF0000;
constexpr DWORD kBlue = 0x0000FF;

class ModuleResourcesTest : public testing::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    setenv("SORVANT_MODULE_DIR", SORVANT_TEST_MODULE_DIR, 1);
  }
};

void SetUserLocale(const char* locale) {
  HKEY key = nullptr;
  // In a helper a failed ASSERT leaves only this function; the test that called it goes on.
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Control Panel\\International", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExA(key, "Locale", 0, REG_SZ, reinterpret_cast<const BYTE*>(locale),
                 static_cast<DWORD>(std::strlen(locale) + 1));
  RegCloseKey(key);
}

TEST_F(ModuleResourcesTest, BitmapKeepsItsPixelsRowsAndColourTable) {
  BitmapData copy;
  BITMAP info{};
  RGBQUAD colors[8]{};
  UINT colorCount = 0;
  UiProgram program("logo", [&] {
    HMODULE dll = LoadLibraryA("UiResourceDll.dll");
    // Each step that can fail returns its own number, so the exit code tells which one did.
    if (dll == nullptr) return 1;
    HBITMAP logo = static_cast<HBITMAP>(LoadImageA(dll, MAKEINTRESOURCE(101), IMAGE_BITMAP, 0, 0,
                                                   LR_CREATEDIBSECTION));
    if (logo == nullptr) return 2;
    // Copied while the bitmap exists, because DeleteObject runs before the test looks at the
    // pixels.
    copy = *FindBitmap(reinterpret_cast<std::uintptr_t>(logo));
    GetObjectA(logo, sizeof info, &info);
    HDC memory = CreateCompatibleDC(nullptr);
    // The colour table is read through a device context, so the bitmap has to be selected into one
    // first.
    SelectObject(memory, logo);
    // Asks for eight entries but gets back only the four that the bitmap has.
    colorCount = GetDIBColorTable(memory, 0, 8, colors);
    DeleteDC(memory);
    DeleteObject(logo);
    if (LoadBitmapA(dll, MAKEINTRESOURCE(102)) != nullptr) return 3;
    FreeLibrary(dll);
    return 0;
  });
  ASSERT_EQ(program.ExitCode(), 0);
  EXPECT_EQ(info.bmWidth, 16);
  EXPECT_EQ(info.bmHeight, 8);
  EXPECT_EQ(info.bmBitsPixel, 8);
  ASSERT_EQ(colorCount, 4U);
  EXPECT_EQ(colors[1].rgbGreen, 255);
  EXPECT_EQ(colors[1].rgbBlue, 255);
  EXPECT_EQ(colors[1].rgbRed, 0);
  // The file stores the bottom row first; the top row is blue.
  ASSERT_EQ(copy.pixels.size(), 128U);
  // Pixels run row by row from the top, 16 to a row: index 16 starts the second row, 31 ends it,
  // and 127 is the last of the 128.
  EXPECT_EQ(copy.pixels[0], kBlue);
  EXPECT_EQ(copy.pixels[16], kCyan);
  EXPECT_EQ(copy.pixels[16 + 15], kRed);
  EXPECT_EQ(copy.pixels[127], kRed);
}

TEST_F(ModuleResourcesTest, IconTakesTheThirtyTwoPixelImageWithItsMask) {
  BitmapData copy;
  UiProgram program("icon", [&] {
    HMODULE dll = LoadLibraryA("UiResourceDll.dll");
    HICON icon = LoadIconA(dll, MAKEINTRESOURCE(108));
    if (icon == nullptr) return 1;
    copy = *FindBitmap(reinterpret_cast<std::uintptr_t>(icon));
    DestroyIcon(icon);
    FreeLibrary(dll);
    return 0;
  });
  ASSERT_EQ(program.ExitCode(), 0);
  EXPECT_EQ(copy.width, 32);
  EXPECT_EQ(copy.height, 32);
  // With 32 pixels to a row, index 40 is column 8 of the second row.
  EXPECT_EQ(copy.pixels[40], 0x008000U);
  ASSERT_EQ(copy.transparent.size(), 32U * 32U);
  // The mask uses the same indexing: the first pixel of the top row is see-through, while the
  // first of the second row is not.
  EXPECT_TRUE(copy.transparent[0]);
  EXPECT_FALSE(copy.transparent[32]);
}

TEST_F(ModuleResourcesTest, MenuFromTemplateHasItsPopupsAndCheckMarks) {
  UINT small = 0, extended = 0, exitState = 0;
  int barItems = 0;
  UiProgram program("menu", [&] {
    HMODULE dll = LoadLibraryA("UiResourceDll.dll");
    HMENU menu = LoadMenuA(dll, MAKEINTRESOURCE(201));
    if (menu == nullptr) return 1;
    barItems = GetMenuItemCount(menu);
    // The bar's only item is a popup, so position 0 gives the menu that holds the commands.
    HMENU decode = GetSubMenu(menu, 0);
    small = GetMenuState(decode, 32774, MF_BYCOMMAND);
    extended = GetMenuState(decode, 32775, MF_BYCOMMAND);
    exitState = GetMenuState(decode, 2, MF_BYCOMMAND);
    DestroyMenu(menu);
    FreeLibrary(dll);
    return 0;
  });
  ASSERT_EQ(program.ExitCode(), 0);
  EXPECT_EQ(barItems, 1);
  EXPECT_NE(small & MF_CHECKED, 0U);
  EXPECT_EQ(extended & MF_CHECKED, 0U);
  EXPECT_NE(exitState & MF_GRAYED, 0U);
}

INT_PTR CALLBACK PlainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
    // The id passed here becomes the return value of DialogBoxParamA.
    EndDialog(dialog, LOWORD(wParam));
    return TRUE;
  }
  return message == WM_INITDIALOG;
}

TEST_F(ModuleResourcesTest, DialogByIdComesInTheUsersLanguage) {
  INT_PTR result = 0;
  UiProgram program("dialog", [&] {
    // Has to come before the dialog is loaded, since the resource is looked up in the user's
    // language at that moment.
    SetUserLocale("00000407");
    HMODULE dll = LoadLibraryA("UiResourceDll.dll");
    result = DialogBoxParamA(dll, MAKEINTRESOURCE(102), nullptr, PlainDialogProc, 0);
    // No dialog has this id, so the call returns -1 at once; it is reached only after the first
    // dialog has closed.
    const INT_PTR missing = DialogBoxParamA(dll, MAKEINTRESOURCE(103), nullptr, PlainDialogProc, 0);
    FreeLibrary(dll);
    return missing == -1 ? 0 : 1;
  });
  HWND dialog = FindWindow({"Einstellungen", "", "dialog", nullptr});
  ASSERT_NE(dialog, nullptr) << "no German dialog";
  // The literal is split because a hex escape takes in every hex digit that follows, and the "e"
  // of "en" is one.
  EXPECT_EQ(TextOf(FindControl(dialog, IDOK)), "Schlie\xDF" "en");
  Click(FindControl(dialog, IDOK));
  EXPECT_TRUE(program.Ended());
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(program.ExitCode(), 0);
}

// Bytes that break the layout are refused, never read past.
TEST(DeviceIndependentBitmap, RefusesHeadersAndRowsOutsideTheData) {
  // A 40-byte header, two colours of 4 bytes and one row: 2 pixels of 8 bits are 2 bytes, padded
  // to 4. That makes 52 bytes, exactly what the header describes.
  BYTE header[40 + 4 * 2 + 4] = {40, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 8, 0};
  header[32] = 2;  // two colours
  EXPECT_TRUE(ParseDib(header).has_value());
  // With 51 bytes the row is cut short by one.
  EXPECT_FALSE(ParseDib(std::span<const BYTE>(header, sizeof header - 1)).has_value());
  // Two rows need 8 bytes of pixels, 56 in all, but only 52 are there.
  header[8] = 2;  // two rows
  EXPECT_FALSE(ParseDib(header).has_value());
  // Each field is put back before the next is changed, so a refusal has a single cause.
  header[8] = 1;
  header[16] = 1;  // compressed
  EXPECT_FALSE(ParseDib(header).has_value());
  header[16] = 0;
  // Two pixels of 16 bits still fill just 4 bytes, so the data is long enough and only the depth
  // is different.
  header[14] = 16;
  EXPECT_FALSE(ParseDib(header).has_value());
}

}  // namespace
}  // namespace ui
