/*
 * Passes each call of the workbook interface on to a wrapped workbook, with the same arguments and
 * the same result. It keeps no state but the reference to that workbook, so names or extern-sheet
 * entries added through it end up there. A derived class overrides single methods and reaches the
 * wrapped object through a protected accessor for the rest. Calls the wrapped workbook makes on
 * itself do not come back through the wrapper, so they do not see such overrides.
 */
#pragma once
// A formula workbook that hands every question to another one; a derived
// class answers the few it knows better (a loader resolving its file's own
// numbering of external books, for instance).
#include "engine/formulas/FormulaWorkbook.h"

namespace sorvelin::engine {

// When the interface gains a method with a default body, it has to be forwarded here too. A
// forgotten pure virtual leaves the class abstract and shows up when it is created, but a
// forgotten default would quietly answer in place of the wrapped workbook.
class TFormulaWorkbookForwarder : public IFormulaWorkbook {
public:
    // Takes no ownership: the wrapped workbook must outlive this object.
    explicit TFormulaWorkbookForwarder(IFormulaWorkbook& inner) : FInner(inner) {}

    // The cache is the wrapped workbook's own, so tokens interned through either object are
    // shared.
    TFunctionCache& GetFunctionCache() override { return FInner.GetFunctionCache(); }
    // The interface has a default of false here; without this line a workbook that counts from
    // 1904 would be treated as counting from 1900.
    bool GetDates1904() override { return FInner.GetDates1904(); }
    std::int32_t GetSheetIndex(std::u16string_view name, bool raiseIfMissing) override {
        return FInner.GetSheetIndex(name, raiseIfMissing);
    }
    std::u16string GetSheetName(std::int32_t sheetIndex) override { return FInner.GetSheetName(sheetIndex); }
    std::int32_t GetExternSheetIndexForLocalSheet(std::int32_t sheet) override {
        return FInner.GetExternSheetIndexForLocalSheet(sheet);
    }
    // The four output references go straight through, so the wrapped workbook writes into the
    // caller's variables.
    void GetExternalReferenceInfo(std::int32_t externSheet, bool& isExternal, std::u16string& fileName,
                                  std::u16string& firstSheet, std::u16string& lastSheet) override {
        FInner.GetExternalReferenceInfo(externSheet, isExternal, fileName, firstSheet, lastSheet);
    }
    // The linked workbook comes back as the wrapped one gives it, without a forwarder around it.
    // Overrides of a derived class therefore do not apply to questions put to the linked book.
    IFormulaWorkbook* GetLinkedFile(std::u16string_view fileName) override { return FInner.GetLinkedFile(fileName); }
    void AddUnsupportedFormula(std::int32_t kind, std::u16string_view name) override {
        FInner.AddUnsupportedFormula(kind, name);
    }
    std::int32_t GetFormulaReferenceStyle() override { return FInner.GetFormulaReferenceStyle(); }
    bool GetRejectLongFormulaStrings() override { return FInner.GetRejectLongFormulaStrings(); }
    bool GetParserAddsUnknownNames() override { return FInner.GetParserAddsUnknownNames(); }
    INameRecordList* GetNamedRangesInterface() override { return FInner.GetNamedRangesInterface(); }
    // The returned index counts in the wrapped workbook's name list, the same list
    // GetNamedRangesInterface gives.
    std::int32_t AddNamedRangeFromTokens(std::u16string_view name, std::int32_t sheetIndex, std::int32_t options,
                                         const TParsedTokenList* tokens) override {
        return FInner.AddNamedRangeFromTokens(name, sheetIndex, options, tokens);
    }
    const TUserDefinedFunctionContainer* FindUserDefinedFunction(std::u16string_view name) override {
        return FInner.FindUserDefinedFunction(name);
    }
    const TUserDefinedFunctionContainer* FindUserDefinedFunctionForParser(std::u16string_view name) override {
        return FInner.FindUserDefinedFunctionForParser(name);
    }
    std::int32_t EnsureLocalFunctionName(std::u16string_view name, bool isFuture) override {
        return FInner.EnsureLocalFunctionName(name, isFuture);
    }
    void EnsureExternalFunctionName(std::u16string_view name, std::int32_t& externSheet,
                                    std::int32_t& nameIndex) override {
        FInner.EnsureExternalFunctionName(name, externSheet, nameIndex);
    }
    std::int32_t GetExternSheetIndexForSheet(std::u16string_view sheetText, bool loading, bool option2,
                                             bool option1) override {
        return FInner.GetExternSheetIndexForSheet(sheetText, loading, option2, option1);
    }
    std::int32_t GetExternSheetIndexFromText(std::u16string_view text, bool allowRanges, std::int32_t& sheet,
                                             bool& isLocal, bool add, bool option2, bool option1,
                                             bool loading) override {
        return FInner.GetExternSheetIndexFromText(text, allowRanges, sheet, isLocal, add, option2, option1, loading);
    }
    std::int32_t GetExternalBookIndex(std::int32_t externSheet, std::u16string_view name) override {
        return FInner.GetExternalBookIndex(externSheet, name);
    }
    // Goes to the Try form of the wrapped workbook, not to the interface's default, which would
    // call the raising form and leave fault unused. As a result, overriding only
    // GetExternSheetIndexForSheet does not change what this method answers; a derived class that
    // resolves sheets differently has to override both. The same holds for the other three Try
    // methods.
    std::optional<std::int32_t> TryGetExternSheetIndexForSheet(std::u16string_view sheetText, bool loading,
                                                               bool option2, bool option1,
                                                               TParseFault& fault) override {
        return FInner.TryGetExternSheetIndexForSheet(sheetText, loading, option2, option1, fault);
    }
    std::optional<std::int32_t> TryGetExternSheetIndexFromText(std::u16string_view text, bool allowRanges,
                                                               std::int32_t& sheet, bool& isLocal, bool add,
                                                               bool option2, bool option1, bool loading,
                                                               TParseFault& fault) override {
        return FInner.TryGetExternSheetIndexFromText(text, allowRanges, sheet, isLocal, add, option2, option1, loading,
                                                     fault);
    }
    // An empty result is passed on as it is, with the reason the wrapped workbook put in fault.
    std::optional<std::int32_t> TryAddNamedRangeFromTokens(std::u16string_view name, std::int32_t sheetIndex,
                                                           std::int32_t options, const TParsedTokenList* tokens,
                                                           TParseFault& fault) override {
        return FInner.TryAddNamedRangeFromTokens(name, sheetIndex, options, tokens, fault);
    }
    std::optional<std::int32_t> TryGetExternalBookIndex(std::int32_t externSheet, std::u16string_view name,
                                                        TParseFault& fault) override {
        return FInner.TryGetExternalBookIndex(externSheet, name, fault);
    }
    std::u16string GetExternalNameText(std::int32_t externSheet, std::int32_t nameIndex) override {
        return FInner.GetExternalNameText(externSheet, nameIndex);
    }
    // Forwarded because the interface's default returns an empty text, which would make a
    // sheet-local external name look like a book-level one.
    std::u16string GetExternalNameSheet(std::int32_t externSheet, std::int32_t nameIndex) override {
        return FInner.GetExternalNameSheet(externSheet, nameIndex);
    }
    std::int32_t GetExternalBookNumber(std::int32_t externSheet) override {
        return FInner.GetExternalBookNumber(externSheet);
    }
    // Extern-sheet indexes given and taken by this class follow the wrapped workbook's table. An
    // override that numbers entries differently has to translate in each method that takes such an
    // index.
    std::int32_t ExternSheetCount() override { return FInner.ExternSheetCount(); }
    ITableDefinition* GetTableByName(std::u16string_view name) override { return FInner.GetTableByName(name); }
    bool HasTable(std::u16string_view name) override { return FInner.HasTable(name); }
    std::int32_t GetTableSheetIndex(std::u16string_view name) override { return FInner.GetTableSheetIndex(name); }
    std::u16string GetTableNameAtCell(std::int32_t sheet, std::int32_t row, std::int32_t col) override {
        return FInner.GetTableNameAtCell(sheet, row, col);
    }

protected:
    // Lets an override fall back on the wrapped workbook. It is const yet gives a mutable
    // reference, as the constness of this object does not extend to what the reference points at.
    IFormulaWorkbook& Inner() const { return FInner; }

private:
    // Being a reference, it is set once by the constructor and cannot be redirected. Copies of a
    // forwarder share the same workbook, and assignment between forwarders is not available.
    IFormulaWorkbook& FInner;
};

} // namespace sorvelin::engine
