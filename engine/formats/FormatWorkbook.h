#pragma once
// What the number formatter asks of a workbook: whether zeros are hidden, which
// date system it counts in, and its palette. The workbook object implements it.
#include <cstdint>

#include "engine/foundation/UIColor.h"

namespace sorvelin::engine {

class IFormatWorkbook {
public:
    virtual ~IFormatWorkbook() = default;
    // The active sheet hides zero values.
    virtual bool GetHideZeroValues() const = 0;
    // Dates count in the 1904 system.
    virtual bool GetDates1904() const = 0;
    // Number of palette entries (56).
    virtual std::int32_t ColorPaletteCount() const { return 56; }
    // Palette entry index (1-based, 1..ColorPaletteCount).
    virtual TUIColor GetColorPalette(std::int32_t index) const = 0;
};

} // namespace sorvelin::engine
