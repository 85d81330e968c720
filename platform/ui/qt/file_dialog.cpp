// GetOpenFileName shown as a file dialog over the machine's drives.
#include "file_dialog.h"

#include <QDir>
#include <QUrl>
#include <algorithm>

#include "machine/file_system.h"
#include "ui/dialogs.h"
#include "ui_qt/renderer.h"

namespace ui::qt {
namespace {

QString HostRoot() { return QDir::cleanPath(QFile::decodeName(machine::FileSystemRoot().c_str())); }

bool UnderRoot(const QString& hostPath) {
  const QString root = HostRoot();
  const QString path = QDir::cleanPath(hostPath);
  return path == root || path.startsWith(root + '/');
}

// Where the dialog starts: the program's initial directory, else C:\.
QString StartDirectory(const ShownBox& box) {
  machine::MachinePath resolved;
  const std::string wanted = box.initialDirectory.empty() ? "C:\\" : box.initialDirectory;
  if (machine::ResolveMachinePath(wanted, "C:\\", resolved) == machine::PathError::None &&
      QDir(QFile::decodeName(resolved.host.c_str())).exists()) {
    return QFile::decodeName(resolved.host.c_str());
  }
  return HostRoot() + "/C";
}

// The program's filter pairs ("Log files (*.log)", "*.log;*.txt") as Qt's
// filters, whose patterns stand in the last parentheses.
QStringList NameFilters(const std::vector<std::string>& filter) {
  QStringList filters;
  for (std::size_t i = 0; i + 1 < filter.size(); i += 2) {
    filters << FromAnsi(filter[i]) + " (" + FromAnsi(filter[i + 1]).replace(';', ' ') + ")";
  }
  return filters;
}

// The drives of the machine in the dialog's side bar.
QList<QUrl> DriveUrls() {
  QList<QUrl> drives;
  const QDir root(HostRoot());
  for (const QString& name : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
    if (name.size() == 1 && name[0].isLetter()) drives << QUrl::fromLocalFile(root.filePath(name));
  }
  return drives;
}

}  // namespace

std::unique_ptr<QFileDialog> MakeOpenFileDialog(const ShownBox& box) {
  auto dialog = std::make_unique<QFileDialog>(nullptr, box.caption.empty() ? QString("Open") : FromAnsi(box.caption),
                                              StartDirectory(box));
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setOption(QFileDialog::HideNameFilterDetails);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setFileMode((box.style & OFN_FILEMUSTEXIST) != 0 ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  const QStringList filters = NameFilters(box.filter);
  if (!filters.isEmpty()) dialog->setNameFilters(filters);
  dialog->setSidebarUrls(DriveUrls());
  if (!box.text.empty()) dialog->selectFile(FromAnsi(box.text));
  // The user stays on the machine's drives.
  QFileDialog* shown = dialog.get();
  QObject::connect(shown, &QFileDialog::directoryEntered, [shown](const QString& directory) {
    if (!UnderRoot(directory)) shown->setDirectory(HostRoot() + "/C");
  });
  return dialog;
}

std::string MachinePathOf(const QString& hostPath) {
  const QString path = QDir::cleanPath(hostPath);
  if (!UnderRoot(path) || path == HostRoot()) return {};
  // Below the root: the drive letter, then the path on the drive.
  std::string relative = QFile::encodeName(path.mid(HostRoot().size() + 1)).toStdString();
  if (relative.size() < 1 || (relative.size() > 1 && relative[1] != '/')) return {};
  std::replace(relative.begin(), relative.end(), '/', '\\');
  return relative.substr(0, 1) + ":\\" + (relative.size() > 2 ? relative.substr(2) : std::string());
}

BoxAnswer AskOpenFile(const ShownBox& box) {
  std::unique_ptr<QFileDialog> dialog = MakeOpenFileDialog(box);
  if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return BoxAnswer{IDCANCEL, {}};
  const std::string chosen = MachinePathOf(dialog->selectedFiles().front());
  return chosen.empty() ? BoxAnswer{IDCANCEL, {}} : BoxAnswer{IDOK, chosen};
}

}  // namespace ui::qt
