#pragma once
// Reads DrawingML colours, fills and lines into the drawing model. Each reader
// also says whether the model holds the element exactly, that is whether
// writing the model back gives the same XML; content the model cannot hold
// clears that flag (and a line keeps what it can as extra XML).
#include <string_view>

#include "engine/foundation/DrawingColor.h"
#include "engine/foundation/FillStyle.h"
#include "engine/foundation/LineStyle.h"

namespace sorvelin::engine {

class TOpenXmlReader;

// The DrawingML names of the system colours, by system colour number - 1.
extern const std::u16string_view DrawingMlSystemColorNames[30];
// 0 for a name that is none of them.
TSystemColor DrawingMlSystemColorFromName(std::u16string_view name);

// The reader stands on a colour element (srgbClr, sysClr, schemeClr, prstClr,
// hslClr, scrgbClr); afterwards it stands after it. False (the reader still
// moved on) for another element or a value out of range.
bool ReadDrawingMlColor(TOpenXmlReader& reader, TDrawingColor& color, bool& exact);
// The reader stands on an element holding a colour; it reads the element's
// children. Of several colours the last counts, with the transforms of all of
// them. False when it held none.
bool ReadDrawingMlColorIn(TOpenXmlReader& reader, TDrawingColor& color, bool& exact);
// Whether the element is a fill (noFill, solidFill, gradFill, pattFill, grpFill, blipFill).
bool IsDrawingMlFill(std::u16string_view localName);
// The reader stands on a fill element; null for a fill the model does not hold
// (a picture fill) or a damaged one. The reader moves past the element.
TFillStyleRef ReadDrawingMlFill(TOpenXmlReader& reader, bool& exact);
// The reader stands on an a:ln element; the reader moves past it.
TLineStyleRef ReadDrawingMlLine(TOpenXmlReader& reader, bool& exact);

} // namespace sorvelin::engine
