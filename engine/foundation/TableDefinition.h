#pragma once
// The public description of a table (list object): its name, range, style,
// header and totals flags and columns. The engine API hands one out and takes
// one in; formulas read it to turn the column ids of structured references
// into names and back. It holds no link to the workbook it describes.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/foundation/DevuRerObject.h"
#include "engine/foundation/TableColumnDefinition.h"
#include "engine/foundation/XlsCellRange.h"

namespace sorvelin::engine {

bool operator==(const TTableColumnDefinition& a, const TTableColumnDefinition& b);
std::uint32_t HashTableColumn(const TTableColumnDefinition& column);

struct TTableStyle {
    std::u16string Name;
    bool ShowColumnStripes = false;
    bool ShowFirstColumn = false;
    bool ShowLastColumn = false;
    bool ShowRowStripes = false;

    void Clear() { *this = TTableStyle(); }
    friend bool operator==(const TTableStyle&, const TTableStyle&) = default;
    std::uint32_t GetHashCode() const;
};

class TTableDefinition : public TRefCountObject, public ITableDefinition {
public:
    std::u16string Name;
    TXlsCellRange Range; // 1-based, header and totals rows included
    std::u16string Comment;
    TTableStyle Style;
    bool HasHeaderRow = false;
    bool HasTotalsRow = false;
    bool HasAutoFilter = false;
    // The displayed text of a header cell (1-based row and column of the table's sheet); when set,
    // a lookup handed a workbook reads the names from the header cells.
    std::function<std::u16string(std::int32_t row, std::int32_t col)> HeaderText;

    void AddColumn(const TTableColumnDefinition& column);
    void ClearColumns();
    const std::vector<TTableColumnDefinition>& Columns() const { return FColumns; }

    // ---- ITableDefinition ----
    TTableColumnDefinition GetColumnById(std::int32_t id, IFormulaWorkbook* workbook, std::int32_t sheet) override;
    TTableColumnDefinition GetColumnByPosition(std::int32_t position) override;
    TTableColumnDefinition GetColumnByName(std::u16string_view name, IFormulaWorkbook* workbook,
                                           std::int32_t sheet) override;
    std::int32_t GetColumnCount() override { return static_cast<std::int32_t>(FColumns.size()); }
    std::u16string GetName() override { return Name; }
    TXlsCellRange GetRange() override { return Range; }
    bool GetHasHeaderRow() override { return HasHeaderRow; }
    bool GetHasTotalsRow() override { return HasTotalsRow; }
    std::int32_t GetSheetColumnOfId(std::int32_t id) override;

    bool Equals(const TDevuRerObject& other) const override;
    std::int32_t GetHashCode() const override;

private:
    std::u16string HeaderTextAt(std::int32_t position) const;

    std::vector<TTableColumnDefinition> FColumns;
    std::unordered_map<std::int32_t, std::size_t> FColumnIndexById;
};

std::shared_ptr<TTableDefinition> CreateTableDefinition();

} // namespace sorvelin::engine
