#pragma once
// The export dialog's window: shows a TfrmExport and forwards the user's input to it.
#include "platform/UserInterface.h"

class QWidget;

namespace sorvelin::app {
class TfrmExport;
}

namespace sorvelin::gui {

// Shows the dialog modally, centred on parent, until the user closes it.
platform::TModalResult ShowExportDialogWindow(app::TfrmExport& form, QWidget* parent);

} // namespace sorvelin::gui
