#pragma once
// The file-level container of a workbook: the globals and the sheets.
//
// Loading an xls: open the compound file (TOle2File::Create over the file's
// bytes), SelectStream(u"Workbook"), make a TXlsRecordLoader over it with a
// TEncryptionData holding the protection settings (engine/xls), and call
// LoadBiff(loader). The model only sees the loader through TBinRecordLoader:
// the xls loader reads cells, formulas, style tables and shared strings itself
// and hands every other record to TWorkbookGlobals::LoadRecord and
// TSheet::LoadRecord. Bind the globals to the workbook object before loading,
// so formulas resolve names and functions through it.
//
// Saving an xls: open the file to replace (or an empty-workbook template) as
// TOle2File, PrepareForWrite(output, u"Workbook"), fill a TSaveData with
// InitSaveData, then SaveToStream(file, saveData) and FinishWrite. The xlsx
// writer calls PrepareToSave alone before it writes its parts.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/XlsCellRange.h"
#include "engine/model/SheetInfo.h"
#include "engine/model/SheetList.h"
#include "engine/model/WorkbookGlobals.h"

namespace sorvelin::engine {

class IAutofitMeasurer;
class IThemePackageIO;
class TBaseRecordLoader;
class TBinRecordLoader;
class TDeletedRanges;
struct TAutofitOptions;
class TExcelFile;
class TFileProps;
class TFunctionCache;
class TModelCalculation;
class TNameRecord;
class TParsedTokenList;
class TVirtualReader;

class TCoreWorkbook : public TDevuRerObject {};

class TWorkbook : public TCoreWorkbook {
public:
    // Neither the workbook object nor the properties are owned.
    TWorkbook(TExcelFile* workbookObject, TFileProps* documentProperties);
    ~TWorkbook() override;

    TWorkbookGlobals& Globals() { return *FGlobals; }
    TSheetList& Sheets() { return *FSheets; }
    TFileProps* DocumentProperties() const { return FDocumentProperties; }
    TExcelFile* WorkbookObject() const { return FWorkbookObject; }

    // Set when a load or a new file has completed.
    bool Loaded() const { return FLoaded; }
    void SetLoaded(bool value) { FLoaded = value; }

    // New empty globals and sheets.
    void Clear();

    // ---- loading a binary stream ----
    // LoadRecords, then FinishLoad.
    void LoadBiff(TBinRecordLoader& loader);
    // Splits the stream at its BOF records: the globals section, then one
    // sheet per substream, of the class its BOF type selects. Stops at the end
    // of the stream, at a zero record id, or once every BOUNDSHEET has its
    // sheet. FileInvalid for another record between sections or a
    // stream without any section.
    void LoadRecords(TBinRecordLoader& loader);
    // Virtual mode for the next load: cells go to the reader instead of the
    // sheets, which the reader's events choose (not owned; null: off).
    void SetVirtualReader(TVirtualReader* reader) { FVirtualReader = reader; }
    // The loader's last step (the open password of an encrypted file becomes
    // the one it saves with); the loaded flag is set.
    void FinishLoad(TBinRecordLoader& loader);

    // ---- saving ----
    // The save state of a BIFF8 save of this workbook.
    void InitSaveData(TSaveData& saveData);
    // Code names, visibility checks (SelectedSheetHidden and NoVisibleSheets) and the
    // first visible tab; themePackage, when given, stores a changed theme
    // for the THEME record.
    void PrepareToSave(IThemePackageIO* themePackage = nullptr);
    // SelectedSheetHidden for a selected sheet that is hidden, 42 when no sheet is visible.
    void CheckVisibleSheets();
    // In a workbook with macros every sheet gets a code name no other has.
    void EnsureUniqueCodeNames();
    // Size of the whole stream; stores every sheet's BOF position in its
    // BOUNDSHEET (FileInvalid when sheets and BOUNDSHEETs differ in number).
    std::int64_t TotalSize(const TSaveData& saveData);
    // Sums the globals and the sheets before each sheet and stores each
    // sheet's BOF position in its BOUNDSHEET.
    void ComputeSheetOffsets(const TSaveData& saveData) { TotalSize(saveData); }
    // The whole workbook as a BIFF8 stream.
    void SaveToStream(IDataStream& stream, TSaveData& saveData);

    // Where formulas of a load without workbook object intern their functions.
    TFunctionCache& FunctionCache();

    // ---- sheet queries and settings (0-based sheets) ----
    bool IsWorksheet(std::int32_t sheet) const;
    // A sheet of another class is a type error.
    TWorkSheet& GetWorkSheet(std::int32_t sheet) const;
    std::int32_t GetSheetType(std::int32_t sheet) const { return FSheets->GetItem(sheet).GetSheetType(); }
    // False when no sheet has the name (ASCII case ignored).
    bool FindSheet(std::u16string_view name, std::int32_t& index) const;
    std::int32_t GetActiveSheet() const { return FGlobals->GetActiveSheet(); }
    // Only this sheet selected; the first visible tab becomes 0.
    void SetActiveSheet(std::int32_t sheet);
    bool GetIsTemplate() const { return FGlobals->IsTemplate(); }
    void SetIsTemplate(bool value) { FGlobals->SetIsTemplate(value); }
    // The globals keep the A1 flag of REFMODE; R1C1 is its negation.
    bool GetR1C1() const { return !FGlobals->CalcOptions().RefMode; }
    void SetR1C1(bool value) { FGlobals->CalcOptions().RefMode = !value; }

    // ---- sheet list changes ----
    // count copies of sheet sourceIndex of source (null: this workbook) at
    // destIndex; sourceIndex -1 inserts new empty worksheets. With copyNames
    // the names local to the source sheet are copied to each new sheet.
    // SheetNumberInvalid for an index outside the lists.
    void InsertAndCopySheets(bool copyNames, std::int32_t sourceIndex, TWorkbook* source, std::int32_t count,
                             std::int32_t destIndex);
    // count sheets from index on, as many as there are; names local to them go
    // unless formulas elsewhere use them. SheetNumberInvalid for an index past
    // the sheet count, 47 in a workbook with macros.
    void DeleteSheets(std::int32_t index, std::int32_t count);
    // Takes over a workbook read from a Pocket Excel file: the globals take the
    // other's (TWorkbookGlobals::TakeOver), then each sheet of this workbook
    // takes the contents of the other's sheet at its index. Formula tokens the
    // other's own function cache holds stay alive with this workbook.
    void CopySheetsFrom(TWorkbook& other);

    // ---- range operations on one sheet (0-based) ----
    // rowCount copies of the range's height at destRow, or colCount copies of
    // its width at destCol; copy mode 2 inserts without copying. InsertRowCountInvalid
    // or InsertColumnCountInvalid for rows or columns the sheet cannot hold, SheetNumberInvalid for a
    // sheet outside the list; every check runs before anything changes.
    // option: the copy option the sheets' arrangers take.
    void InsertAndCopyRange(std::int32_t sheet, const TXlsCellRange& range, std::int32_t destRow, std::int32_t destCol,
                            std::int32_t rowCount, std::int32_t colCount, std::int32_t copyMode,
                            std::int32_t insertMode, bool option = false);
    // Modes 0 and 1 clear the range (clearAll: formats too); 2 and 4 delete it
    // shifting cells up, other modes shifting cells left.
    void DeleteRange(std::int32_t sheet, const TXlsCellRange& range, bool clearAll, std::int32_t mode);
    // With moveReferences the references of every sheet to the range follow it.
    // MoveRangeArguments for a range or target outside the sheet.
    void MoveRange(std::int32_t sheet, const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol,
                   bool moveReferences);

    // ---- single-sheet save (the xls clipboard format) ----
    // Bytes of the globals written for the one sheet plus the sheet's range;
    // the globals' size becomes the sheet's BOF position in its BOUNDSHEET.
    std::int64_t TotalRangeSize(std::int32_t sheet, const TXlsCellRange& range, const TSaveData& saveData);
    // The globals the sheet needs (its BOUNDSHEET only, a default window), then
    // the range of the sheet. Names, code names and sheets are prepared first.
    // SheetNumberInvalid for a sheet outside the list.
    void SaveSheetToStream(IDataStream& stream, TSaveData& saveData, const TXlsCellRange& range, std::int32_t sheet);

    // ---- defined names ----
    // Which names the globals and the sheets outside firstSheet..firstSheet+count-1
    // use; the caller owns the result.
    std::unique_ptr<TDeletedRanges> FindReferencedNames(std::int32_t firstSheet, std::int32_t count);
    void CollectNameReferences(std::int32_t firstSheet, std::int32_t count, TDeletedRanges& deleted);
    // Formulas of every sheet follow the names the record says were removed.
    void FollowDeletedNames(TDeletedRanges& deleted);
    // The tokens of a defined name's formula; null for none or one that cannot be read.
    std::unique_ptr<TParsedTokenList> ParseNameFormula(const TNameRecord& name);
    // Name index (0-based) removed, and formulas that name later names follow;
    // a name that formulas still use is emptied instead.
    void DeleteName(std::int32_t index);
    // Every name whose formula refers to another workbook (an extern name or a
    // 3-D reference through an extern sheet of another book), last first.
    void DeleteExternalNames();

    // ---- formulas ----
    // Hooks of a recalculation: the unsupported formulas met (kind, function or
    // book name) and the cell being calculated (1-based sheet, 0-based cell).
    struct TCalcHooks {
        bool CollectingUnsupported = false;
        std::function<void(std::int32_t kind, std::u16string_view name)> OnUnsupported;
        std::function<void(std::int32_t sheet, std::int32_t row, std::int32_t col)> OnCurrentCell;
        // The calculation of a workbook opened together with this one (TModelCalculation::LinkedBook).
        std::function<std::unique_ptr<TModelCalculation>(std::u16string_view book)> LinkedBook;
    };
    // Every sheet's formulas recalculated, sheets in tab order.
    void CalcAllSheets(const TCalcHooks& hooks);
    // Every formula of the sheet (with onlyExternal only those that refer to
    // another workbook) replaced by its cached result, keeping the cell's XF.
    void ConvertFormulasToValues(std::int32_t sheet, bool onlyExternal);

    // ---- rows and pictures ----
    // Rows of every sheet, first to last used, autofitted with the measurer
    // measurerFor gives for the 0-based sheet (it may make that sheet active).
    void AutofitAllSheets(const std::function<std::unique_ptr<IAutofitMeasurer>(std::int32_t sheet)>& measurerFor,
                          const TAutofitOptions& options);
    // Pictures in the picture store of the drawing group plus those of the
    // header-picture group.
    std::int32_t BlipCount() const;

private:
    void CheckSheet(std::int32_t sheet) const;
    // Code names, required records and ROW records of every sheet.
    void PrepareSheetsForSave();
    // Sheet information for an edit of sheet on the sheet formulaSheet.
    TSheetInfo RangeSheetInfo(std::int32_t sheet, std::int32_t formulaSheet, bool option);
    // Sheet of the class a BOF substream type stands for.
    // The loader makes the chart sheets it can read.
    std::unique_ptr<TSheet> CreateSheetOfKind(std::int32_t substreamType, TBaseRecordLoader* loader = nullptr);

    TExcelFile* FWorkbookObject;
    TFileProps* FDocumentProperties;
    // Before the sheets: their formulas hold its entries.
    std::unique_ptr<TFunctionCache> FFunctionCache;
    // Caches of workbooks whose sheets' contents were taken over.
    std::vector<std::unique_ptr<TFunctionCache>> FTakenFunctionCaches;
    std::unique_ptr<TWorkbookGlobals> FGlobals;
    std::unique_ptr<TSheetList> FSheets;
    bool FLoaded = false;
    TVirtualReader* FVirtualReader = nullptr;
};

} // namespace sorvelin::engine
