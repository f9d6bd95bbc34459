#pragma once
// Structured references: a table's name and the bracketed text after it
// ("Table1[[#Headers],[Col1]:[Col3]]", "[@Col1]"). The token keeps the parsed
// inside of the brackets and resolves its columns against the table by their
// stable ids, so a renamed column writes its new name. BIFF8 has no such
// reference; xls files get #REF! in its place.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/formulas/TableOnSheet.h"
#include "engine/foundation/BaseParsedToken.h"
#include "engine/foundation/DevuRerObject.h"

namespace sorvelin::engine {

class ITableDefinition;
class TStream;
struct TParseFault;

namespace TStructRefFlags {
constexpr std::uint8_t All = 0x01;
constexpr std::uint8_t Headers = 0x02;
constexpr std::uint8_t Data = 0x04;
constexpr std::uint8_t Totals = 0x08;
constexpr std::uint8_t ThisRow = 0x10;
} // namespace TStructRefFlags

struct TStructRefArgs {
    std::int32_t FirstColumn = 0; // column id; -1 when there was no table to look it up in
    std::int32_t LastColumn = 0;
    std::uint8_t Flags = 0;
    std::u16string FirstColumnName; // as written
    std::u16string LastColumnName;  // the column after ":"; empty without a range
    std::uint8_t SpaceAfterComma = 0;
    std::uint8_t SpaceInside = 0;

    void Clear() { *this = TStructRefArgs(); }
    friend bool operator==(const TStructRefArgs&, const TStructRefArgs&) = default;
};

// Reads the text inside the outer brackets. The table (null when not at hand)
// gives the column ids; workbook and sheet are handed to its column lookups.
// tableName and position only serve the messages: 14 (a character out of
// place), 18 (an item without its "]") and 199 (a column the table lacks).
TStructRefArgs ParseStructRefInner(std::u16string_view text, IFormulaWorkbook* workbook, ITableDefinition* table,
                                   std::int32_t sheet, std::u16string_view tableName);
// The same, giving false with the error in fault where ParseStructRefInner raises it.
bool TryParseStructRefInner(std::u16string_view text, IFormulaWorkbook* workbook, ITableDefinition* table,
                            std::int32_t sheet, std::u16string_view tableName, TStructRefArgs& args,
                            TParseFault& fault);
// A "'" before every "#", "'", "[" and "]", and before "@" in the short form.
std::u16string EscapeStructRefName(std::u16string_view name, bool longForm);

class TPendingStructRef;

class TStructRefToken : public TBaseParsedToken {
public:
    // Unless deferResolution, the table is looked up at once: a table of this
    // workbook that does not exist is FormulaTableMissing with the position and
    // formula text; the inside is then parsed against the table. Null, with the
    // error in fault, when either fails.
    static std::unique_ptr<TStructRefToken> TryCreate(IFormulaWorkbook* workbook, std::int32_t externSheet,
                                                      std::u16string tableName, std::u16string_view innerText,
                                                      std::u16string_view formulaText, std::int32_t position,
                                                      bool deferResolution, TParseFault& fault);
    // Columns looked up again by their names when the table is at hand.
    static std::unique_ptr<TStructRefToken> CreateFromArgs(IFormulaWorkbook* workbook, const TStructRefArgs& args,
                                                           std::u16string tableName, std::int32_t externSheet);

    std::unique_ptr<TBaseParsedToken> Clone() const override { return std::make_unique<TStructRefToken>(*this); }
    std::int32_t GetId() const override { return 0x1C; }
    // No BIFF8 ptg exists for it.
    std::int32_t GetBaseId() const override { return -1; }
    std::int32_t GetStoredId() const override { return -1; }
    std::int32_t GetExternSheet() const override { return FExternSheet; }
    void SetExternSheet(std::int32_t externSheet) override { FExternSheet = externSheet; }
    void RenameTable(std::u16string_view oldName, std::u16string_view newName) override;
    // Same extern sheet, table (case ignored) and parsed inside.
    bool SameToken(const TBaseParsedToken* other) const override;

    // Completes a token made with deferred resolution, once the tables are read.
    void ResolvePending(IFormulaWorkbook* workbook, const TPendingStructRef& pending);
    // The table name and the bracketed inside, or "#REF!" when a column is gone.
    std::u16string GetText(bool longForm, IFormulaWorkbook* workbook) const;
    // The text inside the outer brackets; code 255, or 23 with "#REF!".
    std::u16string GetInnerText(bool longForm, ITableDefinition* table, std::int32_t sheet, IFormulaWorkbook* workbook,
                                std::int32_t& code) const;
    // The byte after the id in BIFF8: the error #REF!.
    void WriteBiff8Payload(TStream& stream) const;

    const std::u16string& TableName() const { return FTableName; }
    const TStructRefArgs& Args() const { return FArgs; }

private:
    TStructRefToken() : TBaseParsedToken(0) {}
    std::u16string WrapWithTableName(std::u16string_view inside) const;

    std::int32_t FExternSheet = -1;
    std::u16string FTableName;
    TStructRefArgs FArgs;
};

TStructRefToken* AsStructRefToken(TBaseParsedToken* token);

class TParsedTokenList;
struct TXlsCellRange;

// The sheet (1-based) and cells a reference of this workbook covers, outside any
// cell (a "this row" item has no answer there); false when the table, a column or
// the asked rows are gone.
bool GetStructRefRange(IFormulaWorkbook* workbook, const TStructRefToken& token, std::int32_t& sheet,
                       TXlsCellRange& range);
bool HasStructRefs(const TParsedTokenList& tokens);
// A copy where every table reference that covers cells is the absolute 3-D area of
// those cells; the others stay (and are #REF! in a file without tables). With a table
// name, only the references to that table (letter case ignored) are changed. With
// thisRowAsColumn, a "this row" reference of a cell formula becomes its columns' data
// rows, which the cell meets in its own row (implicit intersection). With withoutSheet the areas
// name no sheet (for formulas that reach no other sheet, which then stand on the table's); given
// ownSheet, only the areas of tables on the formula's own sheet do, the others keep their sheet.
std::unique_ptr<TParsedTokenList> StructRefsAsRanges(IFormulaWorkbook* workbook, const TParsedTokenList& tokens,
                                                     std::u16string_view onlyTable = {}, bool thisRowAsColumn = false,
                                                     bool withoutSheet = false,
                                                     const TTableOnSheet* ownSheet = nullptr);
// Whether the formula names a table of this workbook that stands on another sheet than its own.
bool NamesTableOfOtherSheet(IFormulaWorkbook* workbook, const TParsedTokenList& tokens, const TTableOnSheet& ownSheet);
// A copy where every 3-D reference of this workbook to the given sheet (1-based) alone is the
// plain reference it stands for, and every invalid 3-D reference of this workbook a plain #REF!;
// null when the formula holds none.
std::unique_ptr<TParsedTokenList> OwnSheetRefsAsPlain(IFormulaWorkbook* workbook, const TParsedTokenList& tokens,
                                                      std::int32_t sheet);
// The BIFF8 bytes of a formula for an xls file, which has no tables: every table reference is
// written as the cells it stands for (StructRefsAsRanges with thisRowAsColumn). The formulas of
// validations and conditional formats reach no other sheet in xls: theirs name no sheet where the
// table stands on their own sheet (ownSheet; every table when not given), and a table of another
// sheet keeps its sheet, which such a formula cannot hold (the formula becomes #N/A). A reference
// naming their own sheet (ownSheet's Sheet) is written as a plain reference.
void ConvertToXlsBytes(IFormulaWorkbook* workbook, const TParsedTokenList& tokens, std::int32_t formulaType,
                       std::vector<std::uint8_t>& data, std::int32_t& tokenSize,
                       const TTableOnSheet* ownSheet = nullptr);

// The references of a formula to a table of this workbook that is being deleted become the
// absolute 3-D areas of the cells they cover, or #REF! where they cover none (a "this row"
// item, a column that is gone). Null when the formula names no such table.
std::unique_ptr<TParsedTokenList> DeletedTableRefsAsRanges(IFormulaWorkbook* workbook, const TParsedTokenList& tokens,
                                                           std::u16string_view table);

// Which workbook an extern sheet points to: the workbook itself for a negative
// index, else that of ResolveExternSheet (null with its error code when the book
// is not open).
std::int32_t ResolveTokenWorkbook(IFormulaWorkbook* workbook, std::int32_t externSheet, IFormulaWorkbook*& resolved);

class TCorePendingStructRef : public TDevuRerObject {};

// A table reference met while a file loads, before its tables are read.
class TPendingStructRef : public TCorePendingStructRef {
public:
    TPendingStructRef(TStructRefToken* token, std::int32_t sheet, std::int32_t row, std::int32_t col,
                      std::u16string innerText)
        : FToken(token), FSheet(sheet), FRow(row), FCol(col), FInnerText(std::move(innerText)) {}

    TStructRefToken* FToken;   // not owned
    std::int32_t FSheet;       // 1-based sheet of the formula's cell
    std::int32_t FRow, FCol;   // 0-based cell of the formula
    std::u16string FInnerText; // the text inside the outer brackets
};

class TPendingStructRefList : public TDevuRerObject {
public:
    TPendingStructRefList() { FItems.reserve(4); }
    void Add(std::unique_ptr<TPendingStructRef> item) { FItems.push_back(std::move(item)); }
    std::int32_t Count() const { return static_cast<std::int32_t>(FItems.size()); }
    // Drops the records from count on (those of a formula that failed to parse).
    void Truncate(std::int32_t count) {
        if (count >= 0 && count < Count()) FItems.resize(static_cast<std::size_t>(count));
    }
    // IndexOutOfBounds ("Index out of bounds") outside the list.
    TPendingStructRef& GetItem(std::int32_t index) const;

private:
    std::vector<std::unique_ptr<TPendingStructRef>> FItems;
};

} // namespace sorvelin::engine
