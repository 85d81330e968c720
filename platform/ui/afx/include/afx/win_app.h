// The application object, threads and the library's global helpers. A
// program has one CWinApp object at namespace scope; its module's entry is
// AfxWinMain.
#pragma once

#include "afx/cstring.h"
#include "afx/wnd.h"

class CWinThread {
 public:
  CWinThread() = default;
  virtual ~CWinThread();
  CWinThread(const CWinThread&) = delete;
  CWinThread& operator=(const CWinThread&) = delete;

  CWnd* m_pMainWnd = nullptr;
  HANDLE m_hThread = nullptr;
  DWORD m_nThreadID = 0;
  // Deleted when its thread ends.
  BOOL m_bAutoDelete = TRUE;

  DWORD ResumeThread() { return ::ResumeThread(m_hThread); }
  BOOL SetThreadPriority(int priority) { return ::SetThreadPriority(m_hThread, priority); }
  virtual BOOL InitInstance();
  // The thread's exit code.
  virtual int ExitInstance();
  // The message loop until WM_QUIT; ExitInstance's result.
  virtual int Run();
  // TRUE when the message needs no dispatching: the windows from the
  // message's own up to the main window are asked (a dialog's keys, for one).
  virtual BOOL PreTranslateMessage(MSG* pMsg);

 protected:
  int exitCode_ = 0;
  friend void AfxNoteModalResult(INT_PTR result);
};

class CWinApp : public CWinThread {
 public:
  explicit CWinApp(LPCSTR lpszAppName = nullptr);
  ~CWinApp() override;

  // The title: the constructor's name, else string 57344, else the program's name.
  LPCSTR m_pszAppName = nullptr;
  LPCSTR m_pszRegistryKey = nullptr;
  HINSTANCE m_hInstance = nullptr;
  LPSTR m_lpCmdLine = nullptr;
  int m_nCmdShow = SW_SHOWNORMAL;

  // The per-user profile lives under
  // HKEY_CURRENT_USER\Software\<key>\<title>\<section>.
  void SetRegistryKey(LPCSTR lpszRegistryKey);
  void SetRegistryKey(UINT nIDRegistryKey);
  UINT GetProfileInt(LPCSTR lpszSection, LPCSTR lpszEntry, int nDefault);
  BOOL WriteProfileInt(LPCSTR lpszSection, LPCSTR lpszEntry, int nValue);
  CString GetProfileString(LPCSTR lpszSection, LPCSTR lpszEntry, LPCSTR lpszDefault = nullptr);
  BOOL WriteProfileString(LPCSTR lpszSection, LPCSTR lpszEntry, LPCSTR lpszValue);
  // Three-dimensional controls are how the model's controls look already.
  BOOL Enable3dControls() { return TRUE; }
  HICON LoadIcon(UINT nIDResource) const;

  // Called by AfxWinMain before InitInstance.
  void SetUpFromCommandLine();

 private:
  HKEY OpenSection(LPCSTR section, bool create) const;
  CString title_;
  CString registryKey_;
  CString commandLine_;
};

CWinApp* AfxGetApp();
// The object of the calling thread: the application on the program's
// thread, the thread's own object on a begun thread; else null.
CWinThread* AfxGetThread();
// The calling thread's PreTranslateMessage (or, without a thread object,
// the walk from the message's window up to the main window).
BOOL AfxPreTranslateMessage(MSG* pMsg);
// While a modal loop of a dialog or sheet runs on the thread, the messages
// it takes pass AfxPreTranslateMessage first, as in the library's own
// modal loop; nested loops share the one filter.
class AfxModalFilter {
 public:
  AfxModalFilter();
  ~AfxModalFilter();
  AfxModalFilter(const AfxModalFilter&) = delete;
  AfxModalFilter& operator=(const AfxModalFilter&) = delete;
};
CWnd* AfxGetMainWnd();
HINSTANCE AfxGetInstanceHandle();
// Where the module's dialogs and strings come from: the application's
// instance, else what the module set, else the program.
HINSTANCE AfxGetResourceHandle();
void AfxSetResourceHandle(HINSTANCE hInstResource);
// Caption: the application's title.
int AfxMessageBox(LPCSTR lpszText, UINT nType = MB_OK, UINT nIDHelp = 0);
int AfxMessageBox(UINT nIDPrompt, UINT nType = MB_OK, UINT nIDHelp = 0);
// The result of a modal dialog that is the main window: the program's exit
// code when InitInstance then returns FALSE.
void AfxNoteModalResult(INT_PTR result);
// The main window has been destroyed: the thread's loop ends.
void AfxMainWindowGone(CWnd* window);
// A program's entry: InitInstance, then Run unless it returned FALSE.
int AfxWinMain(int argc, char** argv);

using AFX_THREADPROC = UINT (*)(LPVOID);
CWinThread* AfxBeginThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam, int nPriority = THREAD_PRIORITY_NORMAL,
                           UINT nStackSize = 0, DWORD dwCreateFlags = 0,
                           LPSECURITY_ATTRIBUTES lpSecurityAttrs = nullptr);
