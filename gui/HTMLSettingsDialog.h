#pragma once
// The Qt face of the HTML settings form: shows the form's controls, forwards the
// clicks to its handlers and leaves the edited values in the form.
#include "grid/GridHTMLSettingsDialog.h"

class QWidget;

namespace sorvelin::gui {

// Shows the form modally; returns mrOk or mrCancel and sets form.ModalResult to it.
platform::TModalResult ShowHTMLSettingsForm(grid::TGridHTMLSettingsForm& form, QWidget* parent = nullptr);

} // namespace sorvelin::gui
