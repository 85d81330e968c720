/*
 * Lists the built-in window classes in one static table, pairing a class name with its procedure
 * and a state factory; the returned span stays valid because the array is static.
 */
#include "builtin_classes.h"

#include "ui/controls.h"
#include "ui/dialogs.h"

namespace ui {

std::span<const BuiltInClass> BuiltInClasses() {
  static const BuiltInClass classes[] = {
      {WC_DIALOG, DialogWindowProc, MakeDialogState},
      {WC_BUTTONA, ButtonProc, MakeButtonState},
      {WC_STATICA, StaticProc, MakeStaticState},
      {WC_EDITA, EditProc, MakeEditState},
      {WC_COMBOBOXA, ComboBoxProc, MakeComboBoxState},
      {WC_LISTBOXA, ListBoxProc, MakeListBoxState},
      {WC_LISTVIEWA, ListViewProc, MakeListViewState},
      {UPDOWN_CLASSA, UpDownProc, MakeUpDownState},
      {TOOLTIPS_CLASSA, ToolTipProc, MakeToolTipState},
      {WC_TABCONTROLA, TabControlProc, MakeTabControlState},
  };
  return classes;
}

}  // namespace ui

// Does nothing: the common controls already stand in the table above.
void InitCommonControls() {}
