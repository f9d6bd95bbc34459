/*
 * Maps form class names to the runners that show their dialogs.
 */
#include "gui/ModalForms.h"

#include <map>

namespace sorvelin::gui {

namespace {
std::map<std::string, TModalFormRunner>& Runners() {
    // Built on the first call, so registrars in other files can run in any order of static
    // initialisation.
    static std::map<std::string, TModalFormRunner> runners;
    return runners;
}
} // namespace

void RegisterModalForm(const std::string& className, TModalFormRunner runner) {
    Runners()[className] = std::move(runner);
}

const TModalFormRunner* FindModalForm(const std::string& className) {
    const auto it = Runners().find(className);
    return it == Runners().end() ? nullptr : &it->second;
}

} // namespace sorvelin::gui
