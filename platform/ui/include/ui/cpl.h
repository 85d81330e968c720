// Control Panel applets: a DLL's CPlApplet export, asked by the Control
// Panel with these messages.
#pragma once

#include "ui/winuser.h"

#define CPL_INIT 1
#define CPL_GETCOUNT 2
#define CPL_INQUIRE 3
#define CPL_SELECT 4
#define CPL_DBLCLK 5
#define CPL_STOP 6
#define CPL_EXIT 7
#define CPL_NEWINQUIRE 8

// The data and icon fields are pointer-sized on this build: the record's
// size is sizeof, never a number.
struct NEWCPLINFOA {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwHelpContext;
  LONG_PTR lData;
  HICON hIcon;
  CHAR szName[32];
  CHAR szInfo[64];
  CHAR szHelpFile[128];
};
using NEWCPLINFO = NEWCPLINFOA;

using APPLET_PROC = LONG (*)(HWND hwndCPl, UINT msg, LPARAM lParam1, LPARAM lParam2);
