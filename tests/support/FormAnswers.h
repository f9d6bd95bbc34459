#pragma once
// How the window tests fill in and close the program's modal forms.

#include <cstdint>

#include "app/frmExport.h"
#include "app/frmRemove.h"
#include "platform/UserInterface.h"

namespace sorvelin::testing {

// Remove: one column, the second.
inline auto RemoveSecondColumn() {
    return [](platform::TModalForm& form) {
        auto& d = dynamic_cast<app::TfrmRemove&>(form);
        d.ledtRemoveColsNb.SetText(u"1");
        d.ledtRemoveColsFrom.SetText(u"1");
        return d.bbtOk.Click();
    };
}

// Export: the format given, to the file name the form's own button picks.
inline auto ExportAs(int32_t format) {
    return [format](platform::TModalForm& form) {
        auto& d = dynamic_cast<app::TfrmExport&>(form);
        d.lbxFormat.Select(format);
        d.bbtSaveFileName.Click();
        return d.bbtSave.Click();
    };
}

} // namespace sorvelin::testing
