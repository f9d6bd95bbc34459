#pragma once
// The operations through which the rest of the engine reads, writes, inspects
// and adjusts a parsed formula without knowing its token classes.
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "engine/foundation/XlsCellRange.h"

namespace sorvelin::engine {

class IDataStream;
class IFormulaWorkbook;
class TFunctionCache;
class TParsedTokenList;
class IExternSheetReferences;
struct TArrangeSheetInfo;
class TFormulaBounds;

// A deletion of defined names as the formulas see it: first every formula flags
// the names it uses, then the surviving formulas are renumbered.
class IDeletedRanges {
public:
    virtual ~IDeletedRanges() = default;
    // false while flagging, true while renumbering.
    virtual bool Update() const = 0;
    virtual std::int32_t Count() const = 0;
    // Indexes are 0-based positions in the name list.
    virtual bool IsReferenced(std::int32_t index) const = 0;
    virtual void SetReferenced(std::int32_t index) = 0;
    // Names deleted before the position.
    virtual std::int32_t DeletedBefore(std::int32_t index) const = 0;
    // The name's own formula, or null.
    virtual TParsedTokenList* NameFormula(std::int32_t index) = 0;
    // Position of the book-level name with this text, -1 when there is none.
    virtual std::int32_t IndexOfName(std::u16string_view name) const = 0;
    virtual bool IsLocalSheetRef(std::int32_t externSheet) const = 0;
    virtual bool HasTable(std::u16string_view name) const = 0;
};

class TTokenManipulator {
public:
    static std::unique_ptr<TParsedTokenList> ParseBiff8Formula(IFormulaWorkbook* names, std::int32_t row,
                                                               std::int32_t col, TFunctionCache* cache, bool relative,
                                                               std::int32_t byteCount, std::int32_t start,
                                                               std::span<const std::uint8_t> data, bool& callsAggregate,
                                                               bool& callsSubtotal);
    // A what-if table token becomes the object form (formulas of drawing objects).
    static std::unique_ptr<TParsedTokenList> ParseBiff8ObjectFormula(IFormulaWorkbook* names, std::int32_t row,
                                                                     std::int32_t col, TFunctionCache* cache,
                                                                     bool relative, std::int32_t byteCount,
                                                                     std::int32_t start,
                                                                     std::span<const std::uint8_t> data);

    // Extern names and 3-D references (not 3-D #REF!); with includeNames defined names too.
    static bool Has3DRefs(const TParsedTokenList& tokens, bool includeNames);
    // An extern name or 3-D reference into another book; false without a table.
    static bool HasExternalBookRefs(const TParsedTokenList& tokens, const IExternSheetReferences* references);

    static void ArrangeInsertRange(TParsedTokenList& tokens, const TXlsCellRange& range, std::int32_t cellRow,
                                   std::int32_t cellCol, std::int32_t rowCount, std::int32_t colCount,
                                   std::int32_t copyRowOffset, std::int32_t copyColOffset,
                                   const TArrangeSheetInfo& sheetInfo, bool keepAbsolute,
                                   TFormulaBounds* bounds = nullptr);
    static void ArrangeMoveRange(TParsedTokenList& tokens, const TXlsCellRange& range, std::int32_t cellRow,
                                 std::int32_t cellCol, std::int32_t newRow, std::int32_t newCol,
                                 const TArrangeSheetInfo& sheetInfo, TFormulaBounds* bounds = nullptr);
    // Only sheet-level changes: 3-D references and names of a copied sheet.
    static void ArrangeSheetsOnly(TParsedTokenList& tokens, const TArrangeSheetInfo& sheetInfo);

    // Keeps names in use from being deleted, then renumbers the names of a formula.
    static void UpdateDeletedNames(TParsedTokenList& tokens, IDeletedRanges& deleted);

    // Relative cells and areas become plain ones for the base cell; relative 3-D tokens stay.
    static void MakeRelativeRefsAbsolute(TParsedTokenList& tokens, std::int32_t row, std::int32_t col,
                                         std::int32_t format);
    static void OffsetRelativeRefs(TParsedTokenList& tokens, std::int32_t rowOffset, std::int32_t colOffset,
                                   std::int32_t format);

    // Bytes of the BIFF8 form (expression and extra data); FormulaTooLong for a
    // formula whose text was longer than 1024 characters.
    static std::int32_t GetBiff8Size(const TParsedTokenList& tokens, std::int32_t formulaType);
    // With writeSize the 16-bit expression size goes first.
    static void SaveBiff8Formula(IFormulaWorkbook* names, IDataStream& writer, std::int32_t formulaType, bool writeSize,
                                 const TParsedTokenList& tokens);

private:
    static void CheckLength(const TParsedTokenList& tokens, IFormulaWorkbook* workbook);
};

} // namespace sorvelin::engine
