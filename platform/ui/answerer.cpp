/*
 * Stands in for the system's message boxes, file dialogs, beeps, shell launches and help calls, so
 * that programs run without a user. Each call is written to one shared, mutex-guarded record that
 * can be read back later. Boxes and file dialogs also need an answer, which AnswerBox takes from
 * the queue first and from the installed answerer after that; with neither, the run ends in a
 * fatal error. Answers therefore have to be queued, or an answerer set, before the program shows
 * its box.
 */
#include "ui/answerer.h"

#include <cstring>
#include <deque>
#include <mutex>

#include "nt/ps.h"
#include "ntctl/fatal.h"
#include "ui/dialogs.h"
#include "win32/files.h"
#include "window_model.h"

namespace ui {
namespace {

// The mutex guards all the other fields. It is not recursive, so no function may call another one
// here that locks it while holding it.
struct Records {
  std::mutex mutex;
  std::deque<BoxAnswer> answers;
  Answerer answerer;
  std::vector<ShownBox> boxes;
  std::vector<UINT> beeps;
  std::vector<ShellCall> shellCalls;
  std::vector<std::string> helpCalls;
};

Records& R() {
  static Records records;
  return records;
}

// Null pointers are recorded as empty text, as std::string cannot be built from null.
std::string Text(LPCSTR text) { return text != nullptr ? text : ""; }

// What the dialog checks on the machine's files before it closes on the
// user's choice.
bool PassesFileChecks(const std::string& path, DWORD flags) {
  // An existing file implies an existing folder, so this check alone decides when both flags are
  // set. A directory does not count as a file.
  if ((flags & OFN_FILEMUSTEXIST) != 0) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  }
  if ((flags & OFN_PATHMUSTEXIST) != 0) {
    const std::size_t slash = path.find_last_of('\\');
    // A bare file name lies in the current directory, so there is no folder to check.
    if (slash == std::string::npos) return true;
    // "C:\x" lies in the drive's root, "C:\"; "\x" in the current drive's.
    const bool inRoot = slash == 0 || (slash == 2 && path[1] == ':');
    // C:\dir\a.txt is checked as C:\dir, but C:\a.txt keeps its slash and is checked as C:\,
    // because C: alone means the drive's current directory.
    const std::string directory = path.substr(0, inRoot ? slash + 1 : slash);
    const DWORD attributes = GetFileAttributesA(directory.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  }
  return true;
}

std::string CurrentProgram() {
  PEPROCESS process = PsGetCurrentProcess();
  return process != nullptr ? std::string(process->ImageFileName) : std::string();
}

}  // namespace

void QueueAnswer(BoxAnswer answer) {
  std::lock_guard lock(R().mutex);
  R().answers.push_back(std::move(answer));
}

void SetAnswerer(Answerer answerer) {
  std::lock_guard lock(R().mutex);
  R().answerer = std::move(answerer);
}

// Queued answers are used up in order, one for each showing, before the answerer is asked.
BoxAnswer AnswerBox(const ShownBox& box) {
  Answerer answerer;
  {
    std::lock_guard lock(R().mutex);
    // Recorded before any answer is sought, so a dialog shown again after a rejected choice
    // appears once for each showing.
    R().boxes.push_back(box);
    if (!R().answers.empty()) {
      BoxAnswer answer = std::move(R().answers.front());
      R().answers.pop_front();
      return answer;
    }
    // Copied so that it can be called after the lock is released; an answerer may then queue
    // answers or read the records without deadlock.
    answerer = R().answerer;
  }
  if (!answerer) {
    ntctl::Fatal("%s shows a %s nobody answers: caption \"%s\", text \"%s\"", box.program.c_str(),
                 box.kind == BoxKind::MessageBox ? "message box" : "file dialog", box.caption.c_str(),
                 box.text.c_str());
  }
  return answerer(box);
}

// Returns a copy, so later boxes do not change what the caller holds.
std::vector<ShownBox> ShownBoxes() {
  std::lock_guard lock(R().mutex);
  return R().boxes;
}

std::vector<UINT> Beeps() {
  std::lock_guard lock(R().mutex);
  return R().beeps;
}

std::vector<ShellCall> ShellCalls() {
  std::lock_guard lock(R().mutex);
  return R().shellCalls;
}

std::vector<std::string> HelpCalls() {
  std::lock_guard lock(R().mutex);
  return R().helpCalls;
}

// Drops pending answers and the answerer too, so the next box is fatal unless a new answer is
// supplied.
void ClearRecords() {
  std::lock_guard lock(R().mutex);
  R().answers.clear();
  R().answerer = nullptr;
  R().boxes.clear();
  R().beeps.clear();
  R().shellCalls.clear();
  R().helpCalls.clear();
}

}  // namespace ui

BOOL MessageBeep(UINT uType) {
  std::lock_guard lock(ui::R().mutex);
  ui::R().beeps.push_back(uType);
  return TRUE;
}

int MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
  ui::ShownBox box;
  box.program = ui::CurrentProgram();
  box.owner = hWnd;
  // A null caption shows as "Error", as on Windows; an empty one stays empty.
  box.caption = lpCaption != nullptr ? lpCaption : "Error";
  box.text = ui::Text(lpText);
  box.style = uType;
  return ui::AnswerBox(box).button;
}

BOOL GetOpenFileNameA(OPENFILENAMEA* lpofn) {
  if (lpofn == nullptr || lpofn->lpstrFile == nullptr || lpofn->nMaxFile == 0) return FALSE;
  ui::ShownBox box;
  box.kind = ui::BoxKind::OpenFile;
  box.program = ui::CurrentProgram();
  box.owner = lpofn->hwndOwner;
  box.caption = ui::Text(lpofn->lpstrTitle);
  // The buffer holds the suggested name on entry, so it must be terminated before the call.
  box.text = lpofn->lpstrFile;
  box.style = lpofn->Flags;
  box.initialDirectory = ui::Text(lpofn->lpstrInitialDir);
  // The filter is pairs of NUL-ended texts ended by an empty one.
  for (const char* p = lpofn->lpstrFilter; p != nullptr && *p != '\0'; p += std::strlen(p) + 1) {
    box.filter.emplace_back(p);
  }
  // A choice that fails the dialog's checks leaves it open for another.
  ui::BoxAnswer answer = ui::AnswerBox(box);
  while (!answer.path.empty() && !ui::PassesFileChecks(answer.path, lpofn->Flags)) answer = ui::AnswerBox(box);
  // An empty path means the user cancelled. A path that does not fit with its NUL also fails and
  // leaves the buffer unchanged: C:\a.txt has 8 characters and needs nMaxFile of at least 9.
  if (answer.path.empty() || answer.path.size() + 1 > lpofn->nMaxFile) return FALSE;
  std::memcpy(lpofn->lpstrFile, answer.path.c_str(), answer.path.size() + 1);
  const std::size_t slash = answer.path.find_last_of("\\/");
  const std::size_t name = slash == std::string::npos ? 0 : slash + 1;
  // For C:\dir\a.txt the name starts at offset 7 and the extension, past the dot, at 9.
  lpofn->nFileOffset = static_cast<WORD>(name);
  const std::size_t dot = answer.path.find_last_of('.');
  // A dot in a folder name or at the start of the file name begins no extension. The offset then
  // points at the terminating NUL, as for C:\v1.2\readme.
  lpofn->nFileExtension = static_cast<WORD>(dot != std::string::npos && dot > name ? dot + 1 : answer.path.size());
  if (lpofn->lpstrFileTitle != nullptr && lpofn->nMaxFileTitle > 0) {
    ui::CopyTextOut(std::string_view(answer.path).substr(name), lpofn->lpstrFileTitle,
                    static_cast<int>(lpofn->nMaxFileTitle));
  }
  return TRUE;
}

HINSTANCE ShellExecuteA(HWND, LPCSTR lpOperation, LPCSTR lpFile, LPCSTR lpParameters, LPCSTR lpDirectory, int) {
  // Nothing is launched; the call is only noted for ShellCalls.
  std::lock_guard lock(ui::R().mutex);
  ui::R().shellCalls.push_back(ui::ShellCall{ui::Text(lpOperation), ui::Text(lpFile), ui::Text(lpParameters),
                                             ui::Text(lpDirectory)});
  // Recorded as started: a value above 32 is success.
  return reinterpret_cast<HINSTANCE>(static_cast<std::uintptr_t>(33));
}

BOOL WinHelpA(HWND, LPCSTR lpszHelp, UINT uCommand, ULONG_PTR dwData) {
  std::lock_guard lock(ui::R().mutex);
  // Kept as one line of file, command and data, such as "app.hlp 1 0".
  ui::R().helpCalls.push_back(ui::Text(lpszHelp) + " " + std::to_string(uCommand) + " " + std::to_string(dwData));
  return TRUE;
}
