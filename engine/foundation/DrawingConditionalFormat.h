#pragma once
// What a cell's conditional formats draw over it besides changing its format: the bar of a data
// bar rule and the icon of an icon set rule.
#include <cstdint>

#include "engine/foundation/ConditionalFormatRule.h"
#include "engine/foundation/ExcelColor.h"

namespace sorvelin::engine {

struct TDrawingConditionalFormatDataBar {
    bool Drawn = false;
    // Where the bar starts and ends across the cell, as fractions of its width from the left.
    double Start = 0, End = 0;
    TExcelColor FillColor, BorderColor;
    bool HasBorder = false;
    bool Gradient = false;
    // An axis between negative and positive bars, at that fraction of the width.
    bool HasAxis = false;
    double Axis = 0;
    TExcelColor AxisColor;
    std::int32_t Direction = TDataBarDirection::Context;
    // The rule shows the bar alone, without the cell's value.
    bool HideValue = false;
};

struct TDrawingConditionalFormatIconSet {
    bool Drawn = false;
    bool HideValue = false;
    TConditionalFormatCustomIconDef Icon;
};

class TDrawingConditionalFormat {
public:
    TDrawingConditionalFormat() = default;
    TDrawingConditionalFormat(const TDrawingConditionalFormatDataBar& dataBar,
                              const TDrawingConditionalFormatIconSet& iconSet)
        : FDataBar(dataBar), FIconSet(iconSet) {}

    const TDrawingConditionalFormatDataBar& GetDataBar() const { return FDataBar; }
    const TDrawingConditionalFormatIconSet& GetIconSet() const { return FIconSet; }
    void SetDataBar(const TDrawingConditionalFormatDataBar& value) { FDataBar = value; }
    void SetIconSet(const TDrawingConditionalFormatIconSet& value) { FIconSet = value; }

private:
    TDrawingConditionalFormatDataBar FDataBar;
    TDrawingConditionalFormatIconSet FIconSet;
};

} // namespace sorvelin::engine
