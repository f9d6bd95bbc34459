#pragma once
// A workbook as the number formatter sees it, for tests.
#include "engine/formats/FormatWorkbook.h"

namespace sorvelin::engine::test {

class TFormatWorkbookStub : public IFormatWorkbook {
public:
    bool HideZeros = false;
    bool Dates1904 = false;

    bool GetHideZeroValues() const override { return HideZeros; }
    bool GetDates1904() const override { return Dates1904; }
    // Entry n is 0xFF0000nn, so a test sees which entry it got.
    TUIColor GetColorPalette(std::int32_t index) const override {
        return TUIColor(0xFF000000u | static_cast<std::uint32_t>(index));
    }
};

} // namespace sorvelin::engine::test
