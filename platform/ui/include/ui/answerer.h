// The machine's answerer: message boxes and file dialogs have no user at
// the machine, so each is answered here (from a queue of answers or a
// callback) and recorded, with the beeps and the shell and help calls.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ui/winuser.h"

namespace ui {

enum class BoxKind { MessageBox, OpenFile };

struct ShownBox {
  BoxKind kind = BoxKind::MessageBox;
  std::string program;
  HWND owner = nullptr;
  std::string caption;  // the file dialog's title
  std::string text;     // the file dialog's initial name
  UINT style = 0;       // MB_* or OFN_* flags
  std::string initialDirectory;
  std::vector<std::string> filter;  // description, pattern, description, ...
};

struct BoxAnswer {
  int button = 1;     // a message box's result (IDOK, IDYES, ...)
  std::string path;   // the chosen file; empty: the file dialog is cancelled
};

using Answerer = std::function<BoxAnswer(const ShownBox&)>;

// Answers come from the queue first, then from the callback. A box that
// neither answers stops the machine, naming its caption and text.
void QueueAnswer(BoxAnswer answer);
void SetAnswerer(Answerer answerer);
BoxAnswer AnswerBox(const ShownBox& box);

struct ShellCall {
  std::string operation;
  std::string file;
  std::string parameters;
  std::string directory;
};

// What was recorded since the last ClearRecords.
std::vector<ShownBox> ShownBoxes();
std::vector<UINT> Beeps();
std::vector<ShellCall> ShellCalls();
std::vector<std::string> HelpCalls();
// Also forgets the answers and the callback.
void ClearRecords();

}  // namespace ui
