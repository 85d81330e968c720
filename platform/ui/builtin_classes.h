// The window classes the platform provides: the dialog class and the
// controls, each with its procedure and the state its windows keep.
#pragma once

#include <memory>
#include <span>

#include "window_model.h"

namespace ui {

struct BuiltInClass {
  const char* name;
  WNDPROC proc;
  std::unique_ptr<ControlState> (*makeState)();
};

std::span<const BuiltInClass> BuiltInClasses();

// The control procedures, one per control file.
LRESULT CALLBACK DialogWindowProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ButtonProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK StaticProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK EditProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ComboBoxProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ListBoxProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ListViewProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK UpDownProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ToolTipProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK TabControlProc(HWND, UINT, WPARAM, LPARAM);

std::unique_ptr<ControlState> MakeDialogState();
std::unique_ptr<ControlState> MakeButtonState();
std::unique_ptr<ControlState> MakeStaticState();
std::unique_ptr<ControlState> MakeEditState();
std::unique_ptr<ControlState> MakeComboBoxState();
std::unique_ptr<ControlState> MakeListBoxState();
std::unique_ptr<ControlState> MakeListViewState();
std::unique_ptr<ControlState> MakeUpDownState();
std::unique_ptr<ControlState> MakeToolTipState();
std::unique_ptr<ControlState> MakeTabControlState();

}  // namespace ui
