#pragma once
// The remove dialog's window: shows a TfrmRemove and forwards the user's input to it.
#include "platform/UserInterface.h"

class QWidget;

namespace sorvelin::app {
class TfrmRemove;
}

namespace sorvelin::gui {

// Shows the dialog modally, centred on parent, until the user closes it.
platform::TModalResult ShowRemoveDialogWindow(app::TfrmRemove& form, QWidget* parent);

} // namespace sorvelin::gui
