#pragma once
// What formulas ask of the workbook object: its sheets, its extern-sheet
// table, its defined names, its function cache and its user-defined functions.
// Other workbooks are reached through the extern-sheet table, found or added
// by their file name.
#include <map>
#include <memory>
#include <string>

#include "engine/formulas/FormulaWorkbook.h"
#include "engine/foundation/FunctionCache.h"

namespace sorvelin::engine {

class TXlsFile;
class TTableDefinition;
class TXlsxTable;

class TXlsFormulaWorkbook : public IFormulaWorkbook {
public:
    // Objects sharing one workbook share its cache.
    TXlsFormulaWorkbook(TXlsFile& file, std::shared_ptr<TFunctionCache> cache)
        : FFile(&file), FCache(std::move(cache)) {}
    const std::shared_ptr<TFunctionCache>& Cache() const { return FCache; }

    TFunctionCache& GetFunctionCache() override { return *FCache; }
    bool GetDates1904() override;
    std::int32_t GetSheetIndex(std::u16string_view name, bool raiseIfMissing) override;
    std::u16string GetSheetName(std::int32_t sheetIndex) override;
    std::int32_t GetExternSheetIndexForLocalSheet(std::int32_t sheet) override;
    void GetExternalReferenceInfo(std::int32_t externSheet, bool& isExternal, std::u16string& fileName,
                                  std::u16string& firstSheet, std::u16string& lastSheet) override;
    // The formulas' view of a workbook opened together with this one.
    IFormulaWorkbook* GetLinkedFile(std::u16string_view fileName) override;
    void AddUnsupportedFormula(std::int32_t kind, std::u16string_view name) override;
    std::int32_t GetFormulaReferenceStyle() override;
    bool GetRejectLongFormulaStrings() override { return true; }
    bool GetParserAddsUnknownNames() override;
    INameRecordList* GetNamedRangesInterface() override;
    std::int32_t AddNamedRangeFromTokens(std::u16string_view name, std::int32_t sheetIndex, std::int32_t options,
                                         const TParsedTokenList* tokens) override;
    const TUserDefinedFunctionContainer* FindUserDefinedFunction(std::u16string_view name) override;
    const TUserDefinedFunctionContainer* FindUserDefinedFunctionForParser(std::u16string_view name) override;
    std::int32_t EnsureLocalFunctionName(std::u16string_view name, bool isFuture) override;
    void EnsureExternalFunctionName(std::u16string_view name, std::int32_t& externSheet,
                                    std::int32_t& nameIndex) override;
    std::int32_t GetExternSheetIndexForSheet(std::u16string_view sheetText, bool loading, bool option2,
                                             bool option1) override;
    std::int32_t GetExternSheetIndexFromText(std::u16string_view text, bool allowRanges, std::int32_t& sheet,
                                             bool& isLocal, bool add, bool option2, bool option1,
                                             bool loading) override;
    std::int32_t GetExternalBookIndex(std::int32_t externSheet, std::u16string_view name) override;
    std::optional<std::int32_t> TryGetExternSheetIndexForSheet(std::u16string_view sheetText, bool loading,
                                                               bool option2, bool option1, TParseFault& fault) override;
    std::optional<std::int32_t> TryGetExternSheetIndexFromText(std::u16string_view text, bool allowRanges,
                                                               std::int32_t& sheet, bool& isLocal, bool add,
                                                               bool option2, bool option1, bool loading,
                                                               TParseFault& fault) override;
    std::optional<std::int32_t> TryAddNamedRangeFromTokens(std::u16string_view name, std::int32_t sheetIndex,
                                                           std::int32_t options, const TParsedTokenList* tokens,
                                                           TParseFault& fault) override;
    std::optional<std::int32_t> TryGetExternalBookIndex(std::int32_t externSheet, std::u16string_view name,
                                                        TParseFault& fault) override;
    std::u16string GetExternalNameText(std::int32_t externSheet, std::int32_t nameIndex) override;
    std::u16string GetExternalNameSheet(std::int32_t externSheet, std::int32_t nameIndex) override;
    std::int32_t GetExternalBookNumber(std::int32_t externSheet) override;
    std::int32_t ExternSheetCount() override;
    // The definition handed out stays valid while the table exists; asking again refreshes it.
    ITableDefinition* GetTableByName(std::u16string_view name) override;
    bool HasTable(std::u16string_view name) override;
    std::int32_t GetTableSheetIndex(std::u16string_view name) override;
    std::u16string GetTableNameAtCell(std::int32_t sheet, std::int32_t row, std::int32_t col) override;

private:
    // The table of that name and its 1-based sheet (0 when no sheet holds it); null when none.
    TXlsxTable* FindTable(std::u16string_view name, std::int32_t& sheet);

    TXlsFile* FFile;
    std::map<std::u16string, std::shared_ptr<TTableDefinition>> FTableDefinitions;
    // Owns the interned tokens of the formulas stored in the workbook's cells.
    std::shared_ptr<TFunctionCache> FCache;
};

} // namespace sorvelin::engine
