#pragma once
// A table (list object) as a sheet keeps it: every attribute of an xlsx table
// part, its columns with their totals functions and formulas, its style
// options, autofilter and query table. The range is the only position: the
// header rows are the first HeaderRowCount rows, the totals rows the last
// TotalsRowCount rows.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/FutureStorage.h"
#include "engine/foundation/Guid.h"
#include "engine/foundation/TableDefinition.h"
#include "engine/foundation/XlsCellRange.h"
#include "engine/model/RangeValuesList.h"

namespace sorvelin::engine {

class TCellList;
class TParsedTokenList;
class TXlsxAutoFilter;
class TXlsxSortState;
class IDeletedRanges;
struct TSheetInfo;

class TTableTotalFormula : public TDevuRerObject {
public:
    std::unique_ptr<TParsedTokenList> Formula;
    bool IsArray = false; // an array formula

    TTableTotalFormula();
    ~TTableTotalFormula() override;
    bool IsEmpty() const;
    // With sheet info the copy is made for its destination (functions, sheets and names mapped there).
    std::unique_ptr<TTableTotalFormula> Copy(const TSheetInfo* sheetInfo = nullptr) const;
};

class TTableColumnXmlProp : public TDevuRerObject {
public:
    bool Denormalized = false;
    std::unique_ptr<TFutureStorage> FutureStorage;
    std::int32_t MapId = 0;
    std::u16string XmlDataType;
    std::u16string XPath;

    std::unique_ptr<TTableColumnXmlProp> Copy() const;
};

class TTableStyleInfo : public TDevuRerObject {
public:
    std::u16string Name;
    bool ShowColumnStripes = false, ShowFirstColumn = false, ShowLastColumn = false, ShowRowStripes = false;

    TTableStyle ToTableStyle() const;
    static std::unique_ptr<TTableStyleInfo> FromTableStyle(const TTableStyle& style);
};

// The query-table part of a table, as XML text written back unchanged.
class TXlsxQueryTable : public TDevuRerObject {
public:
    explicit TXlsxQueryTable(std::u16string xml) : Xml(std::move(xml)) {}
    std::u16string Xml;
};

namespace TTotalsRowFunction {
constexpr std::int32_t None = 0, Sum = 1, Min = 2, Max = 3, Average = 4, Count = 5, CountNums = 6, StdDev = 7, Var = 8,
                       Custom = 9;
}

class TXlsxTableColumn : public TDevuRerObject {
public:
    std::u16string DataCellStyle;
    std::int32_t DataDxfId = -1;
    std::u16string HeaderRowCellStyle;
    std::int32_t HeaderRowDxfId = -1;
    std::int32_t Id = 0;
    std::u16string Name;
    std::int32_t QueryTableFieldId = -1;
    std::u16string TotalsRowCellStyle;
    std::int32_t TotalsRowDxfId = -1;
    std::int32_t TotalsRowFunction = TTotalsRowFunction::None;
    std::u16string TotalsRowLabel;
    std::u16string UniqueName;
    std::unique_ptr<TTableTotalFormula> TotalsRowFormula;
    std::unique_ptr<TTableTotalFormula> CalculatedColumnFormula;
    std::unique_ptr<TFutureStorage> FutureStorage;
    std::unique_ptr<TTableColumnXmlProp> XmlColumnPr;

    // A deep copy: formulas, kept XML and XML properties are the copy's own; with sheet info its
    // formulas and differential formats are the destination's.
    std::unique_ptr<TXlsxTableColumn> Copy(const TSheetInfo* sheetInfo = nullptr) const;
};

class TXlsxTable;

class TXlsxTableColumnList : public TDevuRerObject {
public:
    void Add(std::unique_ptr<TXlsxTableColumn> column) { FItems.push_back(std::move(column)); }
    void Insert(std::int32_t position, std::unique_ptr<TXlsxTableColumn> column);
    void DeleteRange(std::int32_t position, std::int32_t count);
    void Clear() { FItems.clear(); }
    std::int32_t Count() const { return static_cast<std::int32_t>(FItems.size()); }
    // The engine's list-index error outside the list.
    TXlsxTableColumn& GetItem(std::int32_t index) const;

    // Names the columns from the header cells (or, without header row, from the definition) and
    // reads the totals row. TableHeaderNotString, TableHeadersNotUnique and TableColumnCountMismatch for headers that
    // cannot name a column.
    void LoadFromSheet(TXlsxTable& table, ITableDefinition* definition, bool rebuild, TCellList& cells);
    // A free id that is also a number DefaultColumnName does not give to a column already.
    std::int32_t NextColumnId() const;
    static std::u16string DefaultColumnName(std::int32_t number);

private:
    std::vector<std::unique_ptr<TXlsxTableColumn>> FItems;
};

class TXlsxTable : public TExcelRange {
public:
    std::u16string Comment;
    std::int32_t Id = -1;
    std::u16string DisplayName; // the name formulas use
    std::u16string Name;
    std::u16string CopiedFromName;
    std::int32_t TableType = 0; // 0 worksheet, 1 XML map, 2 query
    std::int32_t HeaderRowCount = 1;
    bool InsertRow = false;
    bool InsertRowShift = false;
    std::int32_t TotalsRowCount = 0;
    bool TotalsRowShown = true;
    bool Published = false;
    std::int32_t HeaderRowDxfId = -1, DataDxfId = -1, TotalsRowDxfId = -1;
    std::int32_t HeaderRowBorderDxfId = -1, TableBorderDxfId = -1, TotalsRowBorderDxfId = -1;
    std::u16string HeaderRowCellStyle, DataCellStyle, TotalsRowCellStyle;
    std::int32_t ConnectionId = -1;
    std::unique_ptr<TFutureStorage> FutureStorage;
    TXlsxTableColumnList Columns;
    std::unique_ptr<TTableStyleInfo> StyleInfo;
    std::unique_ptr<TXlsxAutoFilter> AutoFilter;
    std::unique_ptr<TXlsxSortState> SortState;
    std::unique_ptr<TXlsxQueryTable> QueryTable;
    TGuid SheetGuid;

    TXlsxTable();
    ~TXlsxTable() override;

    void SetRange(const TXlsCellRange& range);
    TXlsCellRange GetRange() const;
    void AddColumn(std::unique_ptr<TXlsxTableColumn> column) { Columns.Add(std::move(column)); }

    std::int32_t TotalsShownCount() const { return TotalsRowShown ? TotalsRowCount : 0; }
    bool IsHeaderRow(std::int32_t row) const { return row < FirstRow + HeaderRowCount; }
    bool IsTotalsRow(std::int32_t row) const { return TotalsRowShown && row > LastRow - TotalsRowCount; }
    bool LiesInside(const TXlsCellRange& range) const;

    std::shared_ptr<TTableDefinition> ToTableDefinition() const;
    // TableNameInvalid for a name that is invalid or built in; the table is not made then.
    static std::unique_ptr<TXlsxTable> CreateFromDefinition(const TTableDefinition& definition, std::int32_t newId,
                                                            const TGuid& sheetGuid, TCellList& cells);
    void UpdateFromDefinition(const TTableDefinition& definition, TCellList& cells);
    // A deep copy moved by the offsets; the caller registers its name. With sheet info the copy
    // refers only to the destination workbook: formulas, sheets, names and differential formats.
    std::unique_ptr<TXlsxTable> Copy(std::int32_t rowOffset, std::int32_t colOffset,
                                     const TSheetInfo* sheetInfo = nullptr) const;

    // Moves and resizes the table for cells inserted (positive counts) or deleted (negative) in the block.
    void ArrangeInsertRange(const TXlsCellRange& block, std::int32_t rowCount, std::int32_t colCount);
    void UpdateDeletedNames(IDeletedRanges& deleted);
    // The references of the columns' totals and calculated formulas follow cells inserted
    // (deleted with negative counts) or moved on the sheet; call before the table itself moves.
    void ArrangeFormulasForInsert(const TXlsCellRange& block, std::int32_t rowCount, std::int32_t colCount,
                                  const TSheetInfo& sheetInfo);
    void ArrangeFormulasForMove(const TXlsCellRange& block, std::int32_t row, std::int32_t col,
                                const TSheetInfo& sheetInfo);
    // The table goes with cells moved by the offsets (its formulas arranged first).
    void MoveBy(std::int32_t rowOffset, std::int32_t colOffset);

    // The column of a totals cell holding this formula: SUBTOTAL(1xx, [own column]) gives its
    // function; any other formula is kept as a custom one.
    void SetTotalsFormula(TXlsxTableColumn& column, const TParsedTokenList& tokens) const;
};

void ValidateTableName(std::u16string_view name);

} // namespace sorvelin::engine
