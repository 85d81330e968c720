// The application object, its per-user profile, and the program's entry.
#include "afx/win_app.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The CWinApp constructor sets this and the destructor clears it, so the free functions below must
// cope with null before the application object exists and after it is gone.
CWinApp* theApp = nullptr;
// Null means no override, and AfxGetResourceHandle then looks further.
HINSTANCE resourceHandle = nullptr;
// Set only while AfxWinMain or AfxThreadEntry is running on the thread. It stays null in threads
// started any other way.
thread_local CWinThread* currentThread = nullptr;
thread_local HHOOK modalFilterHook = nullptr;
// Nesting depth of AfxModalFilter objects on this thread. The hook is installed on the step from 0
// to 1 and removed on the step back to 0.
thread_local int modalLoops = 0;

// Gives modal dialog loops, which bypass CWinThread::Run, the same pre-translation as the main
// loop. TRUE tells the dialog's loop that the message is used up; other codes and unclaimed
// messages go on to the next hook.
LRESULT CALLBACK ModalFilterHook(int code, WPARAM wParam, LPARAM lParam) {
  if (code == MSGF_DIALOGBOX && AfxPreTranslateMessage(reinterpret_cast<MSG*>(lParam))) return TRUE;
  return CallNextHookEx(modalFilterHook, code, wParam, lParam);
}

constexpr UINT AFX_IDS_APP_TITLE = 57344;

// The command line without the program's name.
LPSTR ArgumentsOf(LPSTR line) {
  if (line == nullptr) return nullptr;
  // A quoted program path may hold blanks, so it ends at the closing quote: "C:\a b\x.exe" /s
  // gives /s. An unquoted one ends at the first blank or tab. The result points into the caller's
  // buffer.
  if (*line == '"') {
    ++line;
    while (*line != '\0' && *line != '"') ++line;
    // With no closing quote the scan stops at the terminator, which must not be stepped over.
    if (*line == '"') ++line;
  } else {
    while (*line != '\0' && *line != ' ' && *line != '\t') ++line;
  }
  while (*line == ' ' || *line == '\t') ++line;
  return line;
}

}  // namespace

// Closing the handle does not stop the thread, which is why AfxThreadEntry can delete the object
// from the very thread it stands for.
CWinThread::~CWinThread() {
  if (m_hThread != nullptr) CloseHandle(m_hThread);
}

// FALSE makes AfxWinMain skip Run and go straight to ExitInstance.
BOOL CWinThread::InitInstance() { return FALSE; }

int CWinThread::ExitInstance() { return exitCode_; }

// The walk ends at the main window. With no main window it goes up to the outermost parent.
BOOL CWinThread::PreTranslateMessage(MSG* pMsg) {
  return CWnd::WalkPreTranslateTree(m_pMainWnd != nullptr ? m_pMainWnd->m_hWnd : nullptr, pMsg);
}

int CWinThread::Run() {
  MSG message{};
  while (GetMessageA(&message, nullptr, 0, 0)) {
    // A claimed message is dropped here, so it produces no WM_CHAR and reaches no window
    // procedure.
    if (PreTranslateMessage(&message)) continue;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  // WM_QUIT carries the PostQuitMessage code in wParam. It replaces whatever AfxNoteModalResult
  // stored earlier.
  exitCode_ = static_cast<int>(message.wParam);
  return ExitInstance();
}

CWinApp::CWinApp(LPCSTR lpszAppName) {
  if (lpszAppName != nullptr) {
    title_ = lpszAppName;
    // The name points into title_, so a change to title_ must be followed by setting this pointer
    // again.
    m_pszAppName = title_;
  }
  theApp = this;
}

CWinApp::~CWinApp() {
  // A later application object may have taken the slot; its registration must survive this
  // destructor.
  if (theApp == this) theApp = nullptr;
}

// Must run before InitInstance, whose overrides may read the instance handle, command line and
// name set here.
void CWinApp::SetUpFromCommandLine() {
  m_hInstance = GetModuleHandleA(nullptr);
  commandLine_ = ArgumentsOf(GetCommandLineA());
  m_lpCmdLine = commandLine_.GetBuffer(0);
  // A name given to the constructor wins, then the string resource, then the name of the program
  // file.
  if (m_pszAppName == nullptr) {
    if (!title_.LoadString(AFX_IDS_APP_TITLE)) {
      char path[MAX_PATH] = {};
      GetModuleFileNameA(nullptr, path, sizeof path);
      std::string name(path);
      // Without a backslash rfind gives npos, and npos + 1 wraps to 0, keeping the whole text.
      // C:\Apps\Tool.v2.exe becomes Tool.v2.exe and then Tool, since the cut is at the first dot.
      name = name.substr(name.rfind('\\') + 1);
      title_ = name.substr(0, name.find('.'));
    }
    m_pszAppName = title_;
  }
}

// Has to be called before any profile read or write, because OpenSection aborts without a key.
void CWinApp::SetRegistryKey(LPCSTR lpszRegistryKey) {
  registryKey_ = lpszRegistryKey;
  m_pszRegistryKey = registryKey_;
}

void CWinApp::SetRegistryKey(UINT nIDRegistryKey) {
  CString key;
  key.LoadString(nIDRegistryKey);
  SetRegistryKey(key);
}

// Opens Software\key\application\section under the current user. The caller must close the
// returned key; null means it could not be opened or created.
HKEY CWinApp::OpenSection(LPCSTR section, bool create) const {
  if (m_pszRegistryKey == nullptr) {
    std::fputs("afx: the profile without SetRegistryKey (an INI file) is not part of this platform\n", stderr);
    std::abort();
  }
  const CString path = CString("Software\\") + m_pszRegistryKey + "\\" + m_pszAppName + "\\" + section;
  HKEY key = nullptr;
  // Only writers create the section. A read of a missing section fails here and leaves the
  // registry as it was.
  const LSTATUS status =
      create ? RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr)
             : RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_READ, &key);
  return status == ERROR_SUCCESS ? key : nullptr;
}

// A negative default comes back as its unsigned pattern: -1 returns 4294967295, and casting that
// to int gives -1 again.
UINT CWinApp::GetProfileInt(LPCSTR lpszSection, LPCSTR lpszEntry, int nDefault) {
  HKEY key = OpenSection(lpszSection, false);
  if (key == nullptr) return static_cast<UINT>(nDefault);
  DWORD value = 0, type = 0, size = sizeof value;
  const LSTATUS status = RegQueryValueExA(key, lpszEntry, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  // A value of another type or size counts as absent, so text stored under the same entry yields
  // the default.
  return status == ERROR_SUCCESS && type == REG_DWORD && size == sizeof value ? value : static_cast<UINT>(nDefault);
}

BOOL CWinApp::WriteProfileInt(LPCSTR lpszSection, LPCSTR lpszEntry, int nValue) {
  HKEY key = OpenSection(lpszSection, true);
  if (key == nullptr) return FALSE;
  const DWORD value = static_cast<DWORD>(nValue);
  const LSTATUS status =
      RegSetValueExA(key, lpszEntry, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  RegCloseKey(key);
  return status == ERROR_SUCCESS;
}

CString CWinApp::GetProfileString(LPCSTR lpszSection, LPCSTR lpszEntry, LPCSTR lpszDefault) {
  HKEY key = OpenSection(lpszSection, false);
  if (key == nullptr) return CString(lpszDefault);
  char text[1024] = {};
  // One byte is held back, so the zero-filled buffer stays terminated even if the stored text has
  // no NUL. Data over 1023 bytes fails the query and gives the default.
  DWORD type = 0, size = sizeof text - 1;
  const LSTATUS status = RegQueryValueExA(key, lpszEntry, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
  RegCloseKey(key);
  return status == ERROR_SUCCESS && type == REG_SZ ? CString(text) : CString(lpszDefault);
}

BOOL CWinApp::WriteProfileString(LPCSTR lpszSection, LPCSTR lpszEntry, LPCSTR lpszValue) {
  HKEY key = OpenSection(lpszSection, true);
  if (key == nullptr) return FALSE;
  const std::string value = lpszValue != nullptr ? lpszValue : "";
  // The size includes the terminating NUL, as REG_SZ data should.
  const LSTATUS status = RegSetValueExA(key, lpszEntry, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                        static_cast<DWORD>(value.size() + 1));
  RegCloseKey(key);
  return status == ERROR_SUCCESS;
}

HICON CWinApp::LoadIcon(UINT nIDResource) const { return LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCE(nIDResource)); }

CWinApp* AfxGetApp() { return theApp; }

CWinThread* AfxGetThread() { return currentThread; }

BOOL AfxPreTranslateMessage(MSG* pMsg) {
  // The call is virtual, so an application's override sees messages from modal loops too. Threads
  // without an object fall back to the main window's tree.
  if (CWinThread* thread = AfxGetThread()) return thread->PreTranslateMessage(pMsg);
  CWnd* main = AfxGetMainWnd();
  return CWnd::WalkPreTranslateTree(main != nullptr ? main->m_hWnd : nullptr, pMsg);
}

// Lives as long as one modal loop. Nested loops share the outermost hook, and since the count is
// per thread, the object must be destroyed on the thread that made it.
AfxModalFilter::AfxModalFilter() {
  if (modalLoops++ == 0) modalFilterHook = SetWindowsHookExA(WH_MSGFILTER, ModalFilterHook, nullptr, 0);
}

AfxModalFilter::~AfxModalFilter() {
  if (--modalLoops == 0) {
    UnhookWindowsHookEx(modalFilterHook);
    modalFilterHook = nullptr;
  }
}

CWnd* AfxGetMainWnd() { return theApp != nullptr ? theApp->m_pMainWnd : nullptr; }

HINSTANCE AfxGetInstanceHandle() { return theApp != nullptr ? theApp->m_hInstance : resourceHandle; }

HINSTANCE AfxGetResourceHandle() {
  if (resourceHandle != nullptr) return resourceHandle;
  if (theApp != nullptr && theApp->m_hInstance != nullptr) return theApp->m_hInstance;
  return GetModuleHandleA(nullptr);
}

void AfxSetResourceHandle(HINSTANCE hInstResource) { resourceHandle = hInstResource; }

// Works without a main window or application: the box then has no owner, and a null caption that
// MessageBoxA replaces with "Error".
int AfxMessageBox(LPCSTR lpszText, UINT nType, UINT) {
  CWnd* owner = AfxGetMainWnd();
  return MessageBoxA(owner != nullptr ? owner->m_hWnd : nullptr, lpszText,
                     theApp != nullptr ? theApp->m_pszAppName : nullptr, nType);
}

int AfxMessageBox(UINT nIDPrompt, UINT nType, UINT nIDHelp) {
  CString text;
  text.LoadString(nIDPrompt);
  return AfxMessageBox(text, nType, nIDHelp);
}

// Keeps a modal dialog's result as the exit code for a program whose InitInstance runs the dialog
// and returns FALSE.
void AfxNoteModalResult(INT_PTR result) {
  if (theApp != nullptr) theApp->exitCode_ = static_cast<int>(result);
}

// Only the loss of the main window ends the program. The pointer is cleared first so that nothing
// reaches the dead window while the quit message is pending.
void AfxMainWindowGone(CWnd* window) {
  if (theApp == nullptr || theApp->m_pMainWnd != window) return;
  theApp->m_pMainWnd = nullptr;
  PostQuitMessage(0);
}

int AfxWinMain(int, char**) {
  CWinApp* app = AfxGetApp();
  if (app == nullptr) {
    std::fputs("afx: the program has no application object\n", stderr);
    return -1;
  }
  app->SetUpFromCommandLine();
  // Set before InitInstance so that modal dialogs opened there find the application through
  // AfxGetThread.
  currentThread = app;
  const int exitCode = app->InitInstance() ? app->Run() : app->ExitInstance();
  currentThread = nullptr;
  return exitCode;
}

namespace {

// Allocated by AfxBeginThread and freed by the new thread, or by AfxBeginThread itself if the
// thread cannot be created.
struct ThreadStart {
  CWinThread* thread;
  AFX_THREADPROC proc;
  LPVOID param;
};

DWORD WINAPI AfxThreadEntry(LPVOID start) {
  const ThreadStart begun = *static_cast<ThreadStart*>(start);
  delete static_cast<ThreadStart*>(start);
  currentThread = begun.thread;
  const UINT result = begun.proc(begun.param);
  currentThread = nullptr;
  // With m_bAutoDelete set, the pointer AfxBeginThread returned dies here. A caller that wants to
  // wait on the thread must clear the flag before the thread can finish.
  if (begun.thread->m_bAutoDelete) delete begun.thread;
  return result;
}

}  // namespace

CWinThread* AfxBeginThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam, int nPriority, UINT nStackSize,
                           DWORD dwCreateFlags, LPSECURITY_ATTRIBUTES lpSecurityAttrs) {
  auto* thread = new CWinThread();
  auto* start = new ThreadStart{thread, pfnThreadProc, pParam};
  // Always created suspended, so the handle, id and priority are in place before the procedure can
  // run or the object can delete itself.
  thread->m_hThread = CreateThread(lpSecurityAttrs, nStackSize, AfxThreadEntry, start,
                                   dwCreateFlags | CREATE_SUSPENDED, &thread->m_nThreadID);
  if (thread->m_hThread == nullptr) {
    delete start;
    delete thread;
    return nullptr;
  }
  thread->SetThreadPriority(nPriority);
  // A caller that asked for CREATE_SUSPENDED has to resume the thread itself.
  if ((dwCreateFlags & CREATE_SUSPENDED) == 0) thread->ResumeThread();
  return thread;
}
