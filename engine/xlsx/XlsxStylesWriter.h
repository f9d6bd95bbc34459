#pragma once
// Writers of the styles part's pieces that other parts use too: fills,
// borders, alignment and protection, and differential formats (conditional
// formats and table styles point at the latter).
#include "engine/formats/DXFRecord.h"
#include "engine/foundation/DvrFormat.h"
#include "engine/xlsx/XlsxRichText.h"

namespace sorvelin::engine {

class TOpenXmlWriter;

// A "fill" element; in differential mode only the flagged colours are written.
void WriteXlsxFill(TOpenXmlWriter& w, const TDvrFillPattern& fill, bool differential, bool applyPattern, bool applyFg,
                   bool applyBg);
// A "border" element; apply given means differential mode, with the inner
// borders of a range when inner is given.
void WriteXlsxBorder(TOpenXmlWriter& w, const TDvrBorders& borders, const TDvrApplyBorders* apply,
                     const TDvrOutsideBorders* inner);
// Nothing when no attribute is present and all values are the defaults.
void WriteXlsxAlignment(TOpenXmlWriter& w, const TDvrCellAlignment& alignment, const TDvrApplyCellAlignment* present);
void WriteXlsxProtection(TOpenXmlWriter& w, const TDvrProtection& value, const TDvrProtection* present);
TXlsxFontApply XlsxFontApplyOf(const TDvrApplyFont& apply);
// One "dxf" element.
// The element itself takes elementPrefix (a conditional-format rule of the extension list).
void WriteXlsxDxf(TOpenXmlWriter& w, const TDXFRecord& dxf, std::u16string_view elementPrefix = u"");

} // namespace sorvelin::engine
