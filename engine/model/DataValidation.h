#pragma once
// Data-validation rules of a sheet: a condition on cell values with its prompt
// and error texts, attached to a set of ranges; the DVAL and DV records; and
// checking cells against the rules.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/formulas/TableOnSheet.h"
#include "engine/foundation/Address.h"
#include "engine/foundation/CellAddress.h"
#include "engine/foundation/CellValue.h"
#include "engine/foundation/DataValidationInfo.h"
#include "engine/foundation/DevuRerObject.h"
#include "engine/foundation/FormulaValue.h"
#include "engine/foundation/XlsCellRange.h"
#include "engine/model/RangeValuesList.h"

namespace sorvelin::engine {

class IDataStream;
class IDeletedRanges;
class IFormulaCellList;
class IFormulaWorkbook;
class TFunctionCache;
class TParsedTokenList;
class TxBaseRecord;
struct TSaveData;
struct TSheetInfo;

// A set of ranges that a sheet feature hangs on.
class TRangeEntry : public TDevuRerObject {
public:
    explicit TRangeEntry(std::unique_ptr<TRangeValuesList> ranges);
    ~TRangeEntry() override;

    TRangeValuesList& Ranges() const { return *FRanges; }
    bool IsEmpty() const { return FRanges->GetCount() == 0; }
    bool HasNoRangeIn(const TXlsCellRange& range) const { return FRanges->CountInRange(range) == 0; }
    void ClearRange(const TXlsCellRange& range) { FRanges->ClearRange(range); }

    virtual void ArrangeInsertRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                                    const TSheetInfo* sheetInfo);
    virtual void ArrangeMoveRange(const TXlsCellRange& range, std::int32_t destRow, std::int32_t destCol,
                                  const TSheetInfo* sheetInfo);
    virtual void InsertAndCopyRange(const TXlsCellRange& range, std::int32_t destRow, std::int32_t destCol,
                                    std::int32_t rowCount, std::int32_t colCount, std::int32_t copyMode,
                                    std::int32_t insertMode, const TSheetInfo* sheetInfo);
    void DeleteRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                     const TSheetInfo* sheetInfo) {
        ArrangeInsertRange(range, -rowCount, -colCount, sheetInfo);
    }
    void MoveRange(const TXlsCellRange& range, std::int32_t destRow, std::int32_t destCol,
                   const TSheetInfo* sheetInfo) {
        ArrangeMoveRange(range, destRow, destCol, sheetInfo);
    }

protected:
    std::unique_ptr<TRangeValuesList> FRanges;
};

// Where a rule's formula texts are parsed and written: the workbook, the sheet (1-based)
// and the sheet's cells (may be null).
struct TDataValidationContext {
    IFormulaWorkbook* Workbook = nullptr;
    std::int32_t Sheet = 1;
    IFormulaCellList* Cells = nullptr;
};

// What checking a cell asks of the workbook; rows and columns 0-based, sheet the sheet's index.
class IDataValidationEvaluator {
public:
    virtual ~IDataValidationEvaluator() = default;
    // The cell's number with its kind (Empty, Number, DateTime, StringValue, Error, ...).
    virtual TSingleFormulaValue GetCellNumber(std::int32_t sheet, std::int32_t row, std::int32_t col) = 0;
    virtual TCellValue GetCellValue(std::int32_t sheet, std::int32_t row, std::int32_t col) = 0;
    // The formula evaluated as if it stood in the cell.
    virtual TSingleFormulaValue Evaluate(const TParsedTokenList& formula, std::int32_t sheet, std::int32_t row,
                                         std::int32_t col) = 0;
    // The ranges the formula refers to at the cell; false when it is no reference.
    virtual bool FormulaRanges(const TParsedTokenList& formula, std::int32_t sheet, std::int32_t row, std::int32_t col,
                               std::vector<TXls3DRange>& ranges) = 0;
    // The "=" comparison of formula evaluation.
    virtual bool ValuesEqual(const TCellValue& a, const TCellValue& b) = 0;
    virtual std::u16string GetSheetName(std::int32_t sheet) = 0;
};

class TDataValidation : public TRangeEntry {
public:
    std::int32_t ValidationType = 0;
    std::int32_t Condition = 0;
    std::shared_ptr<TParsedTokenList> Formula1;
    std::shared_ptr<TParsedTokenList> Formula2;
    bool AllowBlank = false;
    bool ShowDropDown = false;
    bool ListInFormula = false;
    bool ShowErrorMessage = false;
    std::u16string ErrorTitle;
    std::u16string ErrorText;
    bool ShowInputMessage = false;
    std::u16string InputTitle;
    std::u16string InputText;
    std::int32_t ErrorStyle = 2;
    std::int32_t ImeMode = 0;
    std::uint16_t Formula1Reserved = 0;
    std::uint16_t Formula2Reserved = 0;

    TDataValidation();
    static std::unique_ptr<TRangeValuesList> NewRangeList();

    // The rule of a description. Formula texts of 256 characters or more raise
    // ValidationFormula1TooLong and ValidationFormula2TooLong; relative references count from (firstRow, firstCol).
    // From a file the text is read as files write it; otherwise the rule is checked (ValidationFormula1Null,
    // ValidationFormula2Null).
    static std::unique_ptr<TDataValidation> CreateFromInfo(const TDataValidationInfo& info,
                                                           const TDataValidationContext& context, std::int32_t firstRow,
                                                           std::int32_t firstCol, bool fromFile);
    // Relative references are written from the rule's first cell, or from A1.
    TDataValidationInfo GetInfo(const TDataValidationContext& context, bool relativeToFirstCell) const;

    // Into another workbook the formulas go to its function cache; sheet references follow the copy.
    std::unique_ptr<TDataValidation> CloneForSheet(const TSheetInfo* sheetInfo) const;
    void ClearRule();
    bool SameRule(const TDataValidation& other) const;
    // ValidationFormula1Null and ValidationFormula2Null for a missing formula.
    void CheckConsistency() const;
    // A list whose items come from another sheet (the xlsx 2010 form).
    bool IsOtherSheetList() const;

    void InsertAndCopyRange(const TXlsCellRange& range, std::int32_t destRow, std::int32_t destCol,
                            std::int32_t rowCount, std::int32_t colCount, std::int32_t copyMode,
                            std::int32_t insertMode, const TSheetInfo* sheetInfo) override;
    // The ranges and both formulas follow the edit.
    void ArrangeInsertRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                            const TSheetInfo* sheetInfo) override;
    void ArrangeMoveRange(const TXlsCellRange& range, std::int32_t destRow, std::int32_t destCol,
                          const TSheetInfo* sheetInfo) override;
    // Names used by the formulas survive a deletion of names; later names are renumbered.
    void UpdateDeletedRanges(IDeletedRanges& deleted);

    // One DV record (the CONTINUE chain followed); record and position stay behind it.
    void LoadFromRecord(const TxBaseRecord& record, IFormulaWorkbook* workbook, TFunctionCache* cache);
    // The body before the range count.
    // ownSheet tells the tables of the validation's sheet; null when not known.
    TBytes BodyBytes(IFormulaWorkbook* workbook, const TTableOnSheet* ownSheet = nullptr) const;
    bool IsValidCell(IDataValidationEvaluator& evaluator, std::int32_t sheet, std::int32_t row, std::int32_t col) const;

private:
    // The cell relative references count from; (-1, -1) without ranges.
    TAddress FormulaCell() const;
    bool Compare(IDataValidationEvaluator& evaluator, double x, bool wholeOnly, std::int32_t sheet, std::int32_t row,
                 std::int32_t col) const;
    bool IsInList(IDataValidationEvaluator& evaluator, std::int32_t sheet, std::int32_t row, std::int32_t col) const;
};

class TDataValidationList : public TDevuRerObject {
public:
    static constexpr std::uint16_t DvalId = 0x1B2;
    static constexpr std::uint16_t DvId = 0x1BE;

    std::int32_t GetCount() const { return static_cast<std::int32_t>(FRules.size()); }
    TDataValidation& GetRule(std::int32_t index) const;
    std::int32_t Add(std::unique_ptr<TDataValidation> rule);
    void Clear();
    void ClearRange(const TXlsCellRange& range, bool dropHeaderWhenEmpty);
    void CopyFrom(const TDataValidationList& other, const TSheetInfo* sheetInfo);

    void LoadDval(const TxBaseRecord& record);
    void LoadDv(const TxBaseRecord& record, IFormulaWorkbook* workbook, TFunctionCache* cache);
    void ClearObjectId();

    // Clears the range of every rule, then adds the range to an equal rule or appends the new one.
    void AddValidation(const TXlsCellRange& range, std::unique_ptr<TDataValidation> rule, bool clearFirst);
    // The same for a description. Relative references count from the first cell when
    // one is given (firstRow >= 0), else from the range's top-left with relativeOption,
    // else from A1.
    void AddValidation(const TXlsCellRange& range, const TDataValidationInfo& info, std::int32_t firstRow,
                       std::int32_t firstCol, bool fromFile, bool relativeOption, bool clearFirst,
                       const TDataValidationContext& context);
    // The rule holding the cell and the range that holds it (one-based); -1 and the null range when none.
    std::int32_t GetValidationAt(std::int32_t row, std::int32_t col, TXlsCellRange& range) const;
    // The description of the rule holding the cell; the empty one when none.
    TDataValidationInfo GetValidationAt(std::int32_t row, std::int32_t col, const TDataValidationContext& context,
                                        TXlsCellRange& range) const;
    TDataValidationInfo GetValidationInfo(std::int32_t index, const TDataValidationContext& context,
                                          bool relativeToFirstCell) const;
    std::vector<TXlsCellRange> GetValidationRanges(std::int32_t index, bool oneBased) const;
    // The index of the rule the cell violates, or -1.
    std::int32_t CheckCell(IDataValidationEvaluator& evaluator, std::int32_t sheet, std::int32_t row,
                           std::int32_t col) const;
    void FindInvalidCells(IDataValidationEvaluator& evaluator, std::int32_t rule, std::int32_t sheet,
                          std::int32_t maxCount, std::vector<TCellAddress>& cells) const;

    std::int32_t GetWindowX() const { return HeaderInt(2); }
    void SetWindowX(std::int32_t value) { SetHeaderInt(2, value); }
    std::int32_t GetWindowY() const { return HeaderInt(6); }
    void SetWindowY(std::int32_t value) { SetHeaderInt(6, value); }
    bool GetPromptsDisabled() const { return !FDvalHeader.empty() && (FDvalHeader[0] & 1) != 0; }
    void SetPromptsDisabled(bool value);
    bool HasDvalHeader() const { return !FDvalHeader.empty(); }

    std::int32_t CountOtherSheetLists(bool flag) const;
    bool HasOtherSheetLists() const { return CountOtherSheetLists(true) > 0; }

    void InsertAndCopyRange(const TXlsCellRange& range, std::int32_t destRow, std::int32_t destCol,
                            std::int32_t rowCount, std::int32_t colCount, std::int32_t copyMode,
                            std::int32_t insertMode, const TSheetInfo* sheetInfo);
    // The copies InsertAndCopyRange makes, read from was: this list as it stood before an insertion that
    // moved some of the source's ranges on and left others, and copied nothing.
    void AddCopiesAsTheyWere(const TDataValidationList& was, const TXlsCellRange& range, std::int32_t destRow,
                             std::int32_t destCol, std::int32_t rowCount, std::int32_t colCount, std::int32_t copyMode);
    void DeleteRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                     const TSheetInfo* sheetInfo);
    void MoveRange(const TXlsCellRange& range, std::int32_t destRow, std::int32_t destCol, const TSheetInfo* sheetInfo);
    void UpdateDeletedRanges(IDeletedRanges& deleted);

    // A null range means the whole sheet.
    void SaveToStream(IDataStream& stream, const TSaveData& saveData, const TXlsCellRange& range,
                      IFormulaWorkbook* workbook, const TTableOnSheet* ownSheet = nullptr) const;
    std::int64_t TotalSize(const TXlsCellRange& range, IFormulaWorkbook* workbook,
                           const TTableOnSheet* ownSheet = nullptr);

private:
    void EnsureHeader();
    std::int32_t HeaderInt(std::size_t offset) const;
    void SetHeaderInt(std::size_t offset, std::int32_t value);
    void RemoveEmptyRules();

    std::vector<std::unique_ptr<TDataValidation>> FRules;
    TBytes FDvalHeader; // empty when absent, else 14 bytes
};

} // namespace sorvelin::engine
