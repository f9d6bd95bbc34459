#pragma once
// Qt dialogs for the program's modal forms, found by the form's class name.
//
// A dialog plugs in from its own file in gui/:
//     static const sorvelin::gui::TModalFormRegistrar kRemove("TfrmRemove",
//         [](sorvelin::platform::TModalForm& form, QWidget* parent) { ...; return result; });
// The runner shows the form's state, forwards the user's input to the form's
// controls and handlers, and returns the result the form closed with.
#include <functional>
#include <string>

#include "platform/UserInterface.h"

class QWidget;

namespace sorvelin::gui {

using TModalFormRunner = std::function<platform::TModalResult(platform::TModalForm& form, QWidget* parent)>;

// A later registration for the same class replaces the earlier one.
void RegisterModalForm(const std::string& className, TModalFormRunner runner);
// nullptr when no dialog is registered for the class.
const TModalFormRunner* FindModalForm(const std::string& className);

struct TModalFormRegistrar {
    TModalFormRegistrar(const char* className, TModalFormRunner runner) {
        RegisterModalForm(className, std::move(runner));
    }
};

} // namespace sorvelin::gui
