// Showing a running program's windows and asking its message boxes.
#include "ui_qt/gui_session.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <map>
#include <memory>
#include <thread>

#include "file_dialog.h"
#include "ui/answerer.h"
#include "ui/automation.h"
#include "ui/dialogs.h"
#include "ui_qt/renderer.h"

namespace ui::qt {
namespace {

constexpr int kUpdateMilliseconds = 100;

struct ButtonSet {
  UINT type;
  std::vector<std::pair<QMessageBox::StandardButton, int>> buttons;
};

const ButtonSet kButtonSets[] = {
    {MB_OK, {{QMessageBox::Ok, IDOK}}},
    {MB_OKCANCEL, {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}}},
    {MB_RETRYCANCEL, {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}}},
    {MB_YESNO, {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}}},
    {MB_YESNOCANCEL, {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}}},
};

QMessageBox::Icon IconOf(UINT style) {
  switch (style & 0xF0) {
    case MB_ICONHAND:
      return QMessageBox::Critical;
    case MB_ICONQUESTION:
      return QMessageBox::Question;
    case MB_ICONEXCLAMATION:
      return QMessageBox::Warning;
    case MB_ICONASTERISK:
      return QMessageBox::Information;
    default:
      return QMessageBox::NoIcon;
  }
}

// Asked on Qt's thread; the program's thread waits for the answer.
BoxAnswer AskUser(const ShownBox& box) {
  if (box.kind == BoxKind::OpenFile) return AskOpenFile(box);
  QMessageBox question(IconOf(box.style), FromAnsi(box.caption), FromAnsi(box.text));
  const ButtonSet* set = &kButtonSets[0];
  for (const ButtonSet& candidate : kButtonSets) {
    if ((box.style & 0xF) == candidate.type) set = &candidate;
  }
  for (const auto& [button, id] : set->buttons) question.addButton(button);
  const auto chosen = static_cast<QMessageBox::StandardButton>(question.exec());
  for (const auto& [button, id] : set->buttons) {
    if (button == chosen) return BoxAnswer{id, {}};
  }
  return BoxAnswer{set->buttons.back().second, {}};
}

}  // namespace

int RunWithWindows(const std::string& programName, const std::function<int()>& program) {
  static int argc = 1;
  static char name[] = "sorvant";
  static char* argv[] = {name, nullptr};
  QApplication application(argc, argv);
  application.setQuitOnLastWindowClosed(false);
  SetAnswerer([&application](const ShownBox& box) {
    BoxAnswer answer;
    QMetaObject::invokeMethod(&application, [&] { answer = AskUser(box); }, Qt::BlockingQueuedConnection);
    return answer;
  });

  std::map<HWND, std::unique_ptr<QWidget>> shown;
  QTimer updates;
  QObject::connect(&updates, &QTimer::timeout, [&] {
    const std::vector<HWND> windows = automation::FindWindows({"", "", programName, nullptr});
    for (auto it = shown.begin(); it != shown.end();) {
      if (std::find(windows.begin(), windows.end(), it->first) == windows.end()) {
        it = shown.erase(it);
      } else {
        SyncWindow(it->second.get(), it->first);
        ++it;
      }
    }
    for (HWND window : windows) {
      if (shown.count(window) != 0) continue;
      std::unique_ptr<QWidget> widget = RenderWindow(window);
      widget->show();
      shown.emplace(window, std::move(widget));
    }
  });
  updates.start(kUpdateMilliseconds);

  int result = -1;
  std::thread worker([&] {
    result = program();
    QMetaObject::invokeMethod(&application, &QApplication::quit, Qt::QueuedConnection);
  });
  application.exec();
  worker.join();
  updates.stop();
  shown.clear();
  SetAnswerer({});
  return result;
}

}  // namespace ui::qt
