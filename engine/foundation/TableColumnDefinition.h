#pragma once
// What structured references ask of a table (list object) of a sheet. The
// tables themselves live with the sheet features, which implement this.
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/foundation/XlsCellRange.h"

namespace sorvelin::engine {

class IFormulaWorkbook;

struct TTableColumnDefinition {
    std::u16string Name;
    std::int32_t Id = -1; // a real column has an id above 0
};

class ITableDefinition {
public:
    virtual ~ITableDefinition() = default;
    // With a workbook and a header row the names compared (case ignored) are the
    // header cells' texts on that sheet, else the stored names; not found gives
    // an empty name and id -1.
    virtual TTableColumnDefinition GetColumnByName(std::u16string_view name, IFormulaWorkbook* workbook,
                                                   std::int32_t sheet) = 0;
    // An id no column has gives an empty name and id -1.
    virtual TTableColumnDefinition GetColumnById(std::int32_t id, IFormulaWorkbook* workbook, std::int32_t sheet) = 0;
    // ParameterOutOfRange ("columnPosition") outside 0 .. count - 1.
    virtual TTableColumnDefinition GetColumnByPosition(std::int32_t index) = 0;
    virtual std::int32_t GetColumnCount() = 0;

    // What evaluation asks of the table; a table that cannot say gives none of it.
    virtual std::u16string GetName() { return {}; }
    // The whole table, header and totals rows included, 1-based; not valid when unknown.
    virtual TXlsCellRange GetRange() { return {}; }
    virtual bool GetHasHeaderRow() { return true; }
    virtual bool GetHasTotalsRow() { return false; }
    // 1-based sheet column of the column with that id; -1 when the id is unknown.
    virtual std::int32_t GetSheetColumnOfId(std::int32_t id) { return -1; }
};

} // namespace sorvelin::engine
