#pragma once
// The about box's window: shows a TfrmAbout102 and forwards the user's clicks to it.
#include "platform/UserInterface.h"

class QWidget;

namespace sorvelin::app {
class TfrmAbout102;
}

namespace sorvelin::gui {

// Shows the box modally, centred on parent, until the user closes it.
platform::TModalResult ShowAboutDialog(app::TfrmAbout102& form, QWidget* parent);

} // namespace sorvelin::gui
