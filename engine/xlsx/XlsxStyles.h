#pragma once
// Reads the styles part into the workbook's style tables: number formats,
// fonts, fills, borders, the style and cell XF lists and the named styles.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/DvrFormat.h"
#include "engine/foundation/FutureStorage.h"
#include "engine/xlsx/OpenXmlReader.h"

namespace sorvelin::engine {

class TDXFRecord;
class TDvrOutsideBorders;
struct TDvrApplyBorders;

class TWorkbookStyles;
class TFormatRecordList;

struct TXlsxStyleOptions {
    std::u16string FileName; // for messages about bad format strings
    bool Recovering = false; // long format strings are kept with a warning instead of failing
    // Gets the ARGB entries of the file's indexed palette (entry 8 is the first one a cell format
    // can change), when the file has one.
    std::vector<std::uint32_t>* IndexedColors = nullptr;
};

// Opens the workbook's styles part (nothing when it has none) and reads it;
// styleSheet children the model does not hold go to kept.
void ReadXlsxStyles(TOpenXmlReader& reader, TWorkbookStyles& styles, const TXlsxStyleOptions& options,
                    std::unique_ptr<TFutureStorage>* kept);
void ReadXlsxStyleSheet(TOpenXmlReader& reader, TWorkbookStyles& styles, const TXlsxStyleOptions& options,
                        std::unique_ptr<TFutureStorage>* kept);
// The current "fill" and "border" elements.
TDvrFillPattern ReadXlsxFill(TOpenXmlReader& reader, bool differential);
// Which members of a differential fill the element gives.
struct TXlsxFillApplied {
    bool Pattern = false, FgColor = false, BgColor = false;
};
TDvrFillPattern ReadXlsxFill(TOpenXmlReader& reader, bool differential, TXlsxFillApplied& applied);
// inside, when given, receives the vertical and horizontal lines between cells.
// With present, the sides the element names (and the diagonal kind when it gives one) are flagged there.
TDvrBorders ReadXlsxBorder(TOpenXmlReader& reader, TDvrOutsideBorders* inside = nullptr,
                           TDvrApplyBorders* present = nullptr);
// The current "dxf" element: only the members it names apply. With options, its number format is
// checked as the file's own (formats gives ids to codes kept in recovery mode).
std::unique_ptr<TDXFRecord> ReadXlsxDxf(TOpenXmlReader& reader, const TXlsxStyleOptions* options = nullptr,
                                        TFormatRecordList* formats = nullptr);

} // namespace sorvelin::engine
