#pragma once
// The SpreadsheetML pieces every font-like description shares: colour
// attributes, the children of "font" and "rPr", and string items ("si" and
// "is") with their font runs.
#include <string>
#include <vector>

#include "engine/foundation/DvrFont.h"
#include "engine/foundation/ExcelColor.h"
#include "engine/foundation/RTFRun.h"
#include "engine/foundation/RichString.h"
#include "engine/xlsx/OpenXmlReader.h"

namespace sorvelin::engine {

class IValueWorkbook;

// The colour of the current element's attributes ("auto", "theme", "rgb",
// "indexed", "tint"); what none of them gives is automatic of the given kind.
TExcelColor ReadXlsxColor(TOpenXmlReader& reader, TAutomaticColor automatic);

// Which members of a font a differential format sets.
struct TXlsxFontApply {
    bool Name = false, Size = false, Color = false, Underline = false, VertAlign = false;
    bool Family = false, CharSet = false, Scheme = false;
    // One bit per style element met (b, i, strike, ...), as the font's style bits: a
    // differential format that names bold alone leaves italic and the others to the cell.
    std::uint16_t StyleMask = 0;
};

// Reads the children of the current "font" or "rPr" element over the font,
// and moves past it. Members met are flagged in apply when given.
void ReadFontProperties(TOpenXmlReader& reader, TDvrFont& font, TXlsxFontApply* apply = nullptr);

// The default font of a run or a styles font: Arial 10 pt, automatic font colour.
TDvrFont XlsxDefaultFont();

struct TXlsxStringItem {
    std::u16string Text;
    std::vector<TRTFRun> Runs;
    void Clear() {
        Text.clear();
        Runs.clear();
    }
};

// Reads the current string item ("si", "is", "text" ...) and moves past it.
// Phonetic runs and properties are dropped.
void ReadStringItem(TOpenXmlReader& reader, TXlsxStringItem& item);
TRichString ReadRichStringElement(TOpenXmlReader& reader, IValueWorkbook* fontContext);

class TOpenXmlWriter;

// The colour attributes of the element being written.
void WriteXlsxColor(TOpenXmlWriter& writer, const TExcelColor& color);
// The children of a font-like element: "name" for fonts and differential
// formats (fontPart), "rFont" for runs. With apply, only the flagged members
// (differential formats); without, everything that differs from the defaults.
void WriteFontProperties(TOpenXmlWriter& writer, const TDvrFont& font, bool fontPart,
                         const TXlsxFontApply* apply = nullptr);
// The content of a string item: one "t", or "r" elements for the runs.
void WriteXlsxStringItem(TOpenXmlWriter& writer, std::u16string_view text, const std::vector<TRTFRun>& runs);

} // namespace sorvelin::engine
