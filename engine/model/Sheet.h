#pragma once
// One sheet of the workbook model.
#include "engine/foundation/DevuRerObject.h"

namespace sorvelin::engine {

class TSheet : public TDevuRerObject {
public:
    // The tab-selected flag of the sheet's window.
    bool GetSelected() const { return FSelected; }
    void SetSelected(bool value) { FSelected = value; }

private:
    bool FSelected = false;
};

} // namespace sorvelin::engine
