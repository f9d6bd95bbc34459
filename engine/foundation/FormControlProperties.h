#pragma once
// The settings of a form control as an xlsx control-properties part stores them
// (attribute names in the comments). -1 means "not given".
#include <cstdint>
#include <string>
#include <vector>

#include "engine/foundation/DevuRerObject.h"

namespace sorvelin::engine {

class TFormControlProperties : public TDevuRerObject {
public:
    std::int32_t ObjectType = -1; // objectType
    std::int32_t DropLines = -1;  // dropLines
    std::int32_t Checked = -1;    // checked
    std::int32_t Dx = -1;         // dx
    bool Horizontal = false;      // horiz
    std::int32_t Inc = 1;         // inc
    bool LockText = false;        // lockText
    std::int32_t Max = 0;         // max
    std::int32_t Min = 0;         // min
    std::vector<bool> MultiSel;   // multiSel
    bool ThreeD = false;          // the negation of noThreeD
    std::int32_t Page = -1;       // page
    std::int32_t Sel = -1;        // sel
    std::int32_t Val = -1;        // val
    std::u16string LinkFormula;   // fmlaLink, or fmlaTxbx when that is empty
    std::u16string RangeFormula;  // fmlaRange
    std::int32_t SelType = 0;     // seltype
};

} // namespace sorvelin::engine
