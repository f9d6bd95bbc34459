#pragma once
// What the drawing code asks of the workbook a drawing belongs to: its
// Normal font, its colours and its theme fonts. The workbook object implements it.
#include "engine/foundation/DvrFont.h"

namespace sorvelin::engine {

class IValueWorkbook;
class IThemeWorkbook;

class IDrawingWorkbook {
public:
    virtual ~IDrawingWorkbook() = default;
    // The font of the Normal style's cell format.
    virtual TDvrFont GetNormalStyleFont() = 0;
    virtual IValueWorkbook* GetDrawingValueWorkbook() = 0;
    virtual IThemeWorkbook* GetDrawingThemeWorkbook() = 0;
};

} // namespace sorvelin::engine
