// The open-file dialog shown for GetOpenFileName: Qt's own file dialog (not
// the desktop's) over the machine's drives, never the host's other files.
#pragma once

#include <QFileDialog>
#include <memory>
#include <string>

#include "ui/answerer.h"

namespace ui::qt {

// Title, start directory and name, filters and whether the file must exist,
// as the program asked.
std::unique_ptr<QFileDialog> MakeOpenFileDialog(const ShownBox& box);

// The machine path ("C:\Windows\Temp\x.log") of a file under the machine's
// drives; empty for a path outside them.
std::string MachinePathOf(const QString& hostPath);

// Asks the user: the chosen machine path, or a cancelled dialog.
BoxAnswer AskOpenFile(const ShownBox& box);

}  // namespace ui::qt
