#pragma once
// A workbook with fonts and a palette whose entry n is the colour 0xFF0000nn,
// raising like a real palette outside 1..56.
#include "engine/foundation/EngineMessages.h"
#include "tests/support/ValueTestHelpers.h"

namespace sorvelin::engine::test {

class TPaletteWorkbookStub : public TFontTableStub {
public:
    TUIColor GetColorPalette(int32_t index) override {
        if (index < 1 || index > 56)
            Raise(TEngineError::PropertyIndexOutOfRange, {index, u"Palette Color Index", 1, 56});
        return TUIColor::Create(0xFF000000u | static_cast<uint32_t>(index));
    }
};

} // namespace sorvelin::engine::test
