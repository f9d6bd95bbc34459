#pragma once
// A table's look: the format a cell of a table shows, derived from the table's
// style (one of the workbook's own table styles, else a predefined one), and
// the register of the predefined table styles built from the preset document.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/formats/DXFRecord.h"
#include "engine/foundation/DvrFormat.h"
#include "engine/foundation/StringComparers.h"
#include "engine/foundation/XlsxTableStyleRecord.h"

namespace sorvelin::engine {

class TStream;
class TWorkbookStyles;
class TXlsxTable;

// One predefined style: its one table style record and the formats its elements point to.
class TBuiltinTableStyle : public TDevuRerObject {
public:
    TXlsxTableStyleRecordList TableStyles;
    TDXFRecordList Dxfs;
};

// Predefined styles by name, letter case ignored.
class TBuiltinTableStyles : public TDevuRerObject {
public:
    TBuiltinTableStyles();
    void Add(const std::u16string& name, std::unique_ptr<TBuiltinTableStyle> style);
    const TBuiltinTableStyle* Find(std::u16string_view name) const;
    std::int32_t Count() const { return static_cast<std::int32_t>(FStyles.size()); }

private:
    std::unordered_map<std::u16string, std::unique_ptr<TBuiltinTableStyle>, TStringComparerHash, TStringComparerEqual>
        FStyles;
};

// Reads the preset document (root presetTableStyles, one child per style holding dxfs and
// tableStyles, its dxfId numbered from 1). Raises InternalError for a document of another shape.
// The xlsx reader implements it: it holds the readers of those elements.
std::unique_ptr<TBuiltinTableStyles> ReadPresetTableStyles(TStream& xml);

// The one style record and formats of a predefined style; false with both null for an unknown name.
bool TryGetBuiltinTableStyle(std::u16string_view name, const TXlsxTableStyleRecord*& style,
                             const TDXFRecordList*& dxfs);

// The format the 0-based cell of the table shows, made from the cell's own format F. False (result
// left unset) when the table's style changes nothing for the cell.
bool GetTableCellFormat(const TXlsxTable& table, const TWorkbookStyles& styles, std::int32_t row, std::int32_t col,
                        const TDvrFormat& cellFormat, TDvrFormat& result);

} // namespace sorvelin::engine
