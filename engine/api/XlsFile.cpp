/*
 * Builds the state behind a workbook object, shares it with shallow copies, and answers sheet,
 * theme and settings calls from it. The public methods are thin: they check their arguments where
 * needed and forward to the implementation object, which holds the model through shared pointers.
 * Sheet numbers are 1-based at this surface and 0-based in the model, so the conversion happens
 * here. Selecting a sheet changes both the model's selected tab and this object's own active
 * sheet, but a shallow copy changes just the latter.
 */
#include "engine/api/inside/XlsFileInside.h"
#include "engine/model/HLinkRecord.h"

#include "engine/api/LinkedWorkbookSet.h"
#include "engine/formulas/UserDefinedFunction.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/FileProps.h"
#include "engine/foundation/Theme.h"
#include "engine/model/Workbook.h"
#include "engine/xls/Ole2Properties.h"
#include "engine/xls/XorEncryption.h"
#include "engine/xlsx/XlsxWorkbookSink.h"

#include <mutex>

namespace sorvelin::engine {

// The workbook is given the raw pointer of FFileProps, so the properties must exist first. Members
// are initialised in the order the class declares them, not in the order written here, so
// FFileProps has to stay declared ahead of FWorkbook.
TXlsFile::TImpl::TImpl(TXlsFile& file)
    : File(file), FCallbacks(file), FFileProps(std::make_shared<TFileProps>()),
      FFormulaWorkbook(std::make_unique<TXlsFormulaWorkbook>(file, std::make_shared<TFunctionCache>())),
      FWorkbook(std::make_shared<TWorkbook>(&file, FFileProps.get())),
      FCustomFormulas(std::make_shared<TCustomFormulaList>()), FRecalcLock(std::make_shared<std::recursive_mutex>()) {}

TXlsFile::TImpl::~TImpl() = default;

TXlsFile::TXlsFile() : FImpl(std::make_unique<TImpl>(*this)) {
    // The drawing layer builds hyperlinks through the factory; the first workbook made starts the engine.
    static std::once_flag engineStarted;
    // Runs once per process; threads making their first workbooks at the same moment wait here
    // until the factory is registered.
    std::call_once(engineStarted, [] { THLinkFactoryImpl::Register(); });
}

// Delegating first means FImpl exists before NewFile needs it, and that the destructor runs if
// NewFile throws. The overwrite setting is in place before the file is made.
TXlsFile::TXlsFile(std::int32_t sheetCount, bool allowOverwritingFiles) : TXlsFile() {
    AllowOverwritingFiles = allowOverwritingFiles;
    NewFile(sheetCount, TExcelFileFormat::v2003);
}

TDrawingColor TXlsFile::GetColorTheme(TThemeColor themeColor) {
    return FImpl->Workbook().Globals().GetTheme()->GetElements().GetColorScheme().GetColor(themeColor);
}

// Kind 2 is the theme's major font and kind 1 its minor font; any other value gives null. The
// caller does not own the font returned.
const TThemeFont* TXlsFile::GetThemeFont(std::int32_t fontKind) {
    const TThemeFontScheme& fonts = FImpl->Workbook().Globals().GetTheme()->GetElements().GetFontScheme();
    if (fontKind == 2) return &fonts.GetMajorFont();
    if (fontKind == 1) return &fonts.GetMinorFont();
    return nullptr;
}

// The model, properties and lists are shared with shallow copies and freed with the last of them.
TXlsFile::~TXlsFile() {
    // A workbook freed before its linked set leaves it.
    if (LinkedWorkbooks) LinkedWorkbooks->Remove(*this);
}

// The new object first gets a workbook and lists of its own from the default constructor;
// ShareInto then replaces them with this object's. If either sharing step throws, the unfinished
// copy is freed by its unique_ptr.
std::unique_ptr<TExcelFile> TXlsFile::CreateShallowCopy() {
    auto copy = std::make_unique<TXlsFile>();
    copy->ShareFrom(*this);
    FImpl->ShareInto(*copy->FImpl);
    return copy;
}

// An active sheet index below 1 means that no sheet has been selected, which is reported as having
// no open file.
void TXlsFile::CheckActiveSheet() const {
    if (FImpl->ActiveSheetIndex() < 1) Raise(TEngineError::NoOpenFile);
}

void TXlsFile::CheckWorkbookOpen() const {
    if (!FImpl->Workbook().Loaded()) Raise(TEngineError::NoOpenFile);
}

// Accepts 1 up to the sheet count: with three sheets, 0 and 4 raise an error that carries the
// number and both limits. It does not test whether a workbook is loaded, so GetSheetName calls
// CheckWorkbookOpen first.
void TXlsFile::CheckSheetIndex(std::int32_t sheet) {
    const std::int32_t count = FImpl->Workbook().Globals().GetSheetCount();
    if (sheet < 1 || sheet > count) Raise(TEngineError::SheetNumberInvalid, {sheet, 1, count});
}

std::int32_t TXlsFile::GetSheetCount() {
    CheckWorkbookOpen();
    return FImpl->Workbook().Globals().GetSheetCount();
}

std::u16string TXlsFile::GetSheetName(std::int32_t sheetIndex) {
    CheckWorkbookOpen();
    CheckSheetIndex(sheetIndex);
    return FImpl->Workbook().Globals().GetSheetName(sheetIndex - 1);
}

// Both checks come before any change, so a rejected number leaves the selection as it was.
void TXlsFile::SetActiveSheetIndex(std::int32_t sheet) {
    CheckWorkbookOpen();
    CheckRange(sheet, 1, FImpl->Workbook().Globals().GetSheetCount(), TArgumentId::ActiveSheet);
    // A shallow copy reads the workbook; it does not change which tab is selected.
    if (!FShallowCopy) {
        TSheetList& sheets = FImpl->Workbook().Sheets();
        // Exactly one tab stays selected, so an earlier multiple selection is lost. For sheet 2 of
        // 3, item 1 is selected and items 0 and 2 are cleared.
        for (std::int32_t i = 0; i < sheets.Count(); ++i)
            sheets.GetItem(i).SetSelected(i == sheet - 1);
        FImpl->Workbook().Globals().SetActiveSheet(sheet - 1);
    }
    // Done for shallow copies too: the active sheet is kept per object, so a copy can work on
    // another sheet than the original while both use one model.
    FImpl->SelectSheet(sheet);
}

// ---- THLinkFactoryImpl ----

THyperLink THLinkFactoryImpl::CreateHyperLink(std::span<const std::uint8_t> hlinkRecordBody) {
    // The record is a temporary that lives until the end of this statement; the hyperlink is
    // returned by value and outlives it.
    return THLinkRecord::CreateHLinkRecordFromData(HLinkRecordId, hlinkRecordBody)->GetHyperLink();
}

std::uint16_t THLinkFactoryImpl::PasswordVerifier(const std::u16string& password) {
    return PasswordVerifierHash(password);
}

void THLinkFactoryImpl::Register() {
    RegisterHLinkFactory(std::make_unique<THLinkFactoryImpl>());
}

// The settings the workbook object keeps beside its model.
std::int32_t TXlsFile::GetActiveSheetIndex() {
    return FImpl->ActiveSheetIndex();
}
std::u16string TXlsFile::GetActiveFileName() {
    return FImpl->ActiveFileName();
}
void TXlsFile::SetActiveFileName(std::u16string name) {
    FImpl->SetActiveFileName(std::move(name));
}
bool TXlsFile::GetUseRIdPrefix() const {
    return FImpl->RelationshipIdPrefix();
}
void TXlsFile::SetUseRIdPrefix(bool value) {
    FImpl->SetRelationshipIdPrefix(value);
}
bool TXlsFile::GetStrictOpenXml() const {
    return FImpl->StrictXml();
}
void TXlsFile::SetStrictOpenXml(bool value) {
    FImpl->SetStrictXml(value);
}
TFileFormats TXlsFile::GetLastFileFormat() const {
    return FImpl->LastFileFormat();
}
TFunctionCache& TXlsFile::GetFunctionCache() {
    // Shallow copies use this same cache, since ShareInto builds their formula workbook around it.
    return FImpl->FormulaWorkbook()->GetFunctionCache();
}
std::int32_t TXlsFile::GetCalcIdStamp() const {
    return FImpl->CalcIdChoice();
}
void TXlsFile::SetCalcIdStamp(std::int32_t value) {
    FImpl->SetCalcIdChoice(value);
}
double TXlsFile::GetHeightCorrection() const {
    return FImpl->RowHeightCorrection();
}
double TXlsFile::GetWidthCorrection() const {
    return FImpl->ColWidthCorrection();
}
std::int32_t TXlsFile::GetScreenScaling() const {
    return FImpl->ScreenScaling();
}
bool TXlsFile::GetAllowEmptyStringCells() const {
    return FImpl->AllowEmptyStringCells();
}
void TXlsFile::SetAllowEmptyStringCells(bool value) {
    FImpl->SetAllowEmptyStringCells(value);
}
bool TXlsFile::GetAllowUnknownNamesInFormulas() const {
    return FImpl->AllowUnknownNamesInFormulas();
}
void TXlsFile::SetAllowUnknownNamesInFormulas(bool value) {
    FImpl->SetAllowUnknownNamesInFormulas(value);
}
bool TXlsFile::GetHasMacroStorage() const {
    return !FImpl->MacroStorage().empty();
}
const std::vector<std::uint8_t>& TXlsFile::GetKeptStorage() const {
    return FImpl->KeptStorage();
}
// Makes the copy use this object's model, properties, custom formulas and lock, and gives it the
// current settings as a starting point. A field added to the class has to be added here as well,
// or copies keep the value their constructor gave it. File and FCallbacks are left out because
// they are bound to the copy itself.
void TXlsFile::TImpl::ShareInto(TImpl& copy) const {
    copy.FFileProps = FFileProps;
    // The formula workbook is tied to one file object, so the copy gets a new one for its own
    // File; just the function cache inside is shared.
    copy.FFormulaWorkbook = std::make_unique<TXlsFormulaWorkbook>(copy.File, FFormulaWorkbook->Cache());
    copy.FWorkbook = FWorkbook;
    copy.FCustomFormulas = FCustomFormulas;
    // One lock for all sharers, because they work on one model: a separate mutex per copy would
    // not keep their recalculations apart.
    copy.FRecalcLock = FRecalcLock;
    copy.FActiveSheetIndex = FActiveSheetIndex;
    // This raw pointer leads into the shared workbook, and the copy's FWorkbook set above keeps
    // that workbook alive.
    copy.FActiveSheet = FActiveSheet;
    copy.FActiveFileName = FActiveFileName;
    copy.FKeptStorage = FKeptStorage;
    copy.FMacroStorage = FMacroStorage;
    copy.FRepeatableBuffer1 = FRepeatableBuffer1;
    copy.FRepeatableBuffer2 = FRepeatableBuffer2;
    copy.FRecalcMode = FRecalcMode;
    copy.FNeedsRecalc = FNeedsRecalc;
    copy.FRecalculating = FRecalculating;
    copy.FCalcIdChoice = FCalcIdChoice;
    copy.FRowHeightCorrection = FRowHeightCorrection;
    copy.FColWidthCorrection = FColWidthCorrection;
    copy.FScreenScaling = FScreenScaling;
    copy.FRenderScaleX = FRenderScaleX;
    copy.FRenderScaleY = FRenderScaleY;
    copy.FRenderMode = FRenderMode;
    copy.FRenderOffsetX = FRenderOffsetX;
    copy.FRenderOffsetY = FRenderOffsetY;
    copy.FAllowEmptyStringCells = FAllowEmptyStringCells;
    copy.FAllowUnknownNamesInFormulas = FAllowUnknownNamesInFormulas;
    copy.FLastFileFormat = FLastFileFormat;
    copy.FRelationshipIdPrefix = FRelationshipIdPrefix;
    copy.FStrictXml = FStrictXml;
    copy.FFullCalcOnLoad = FFullCalcOnLoad;
    copy.FXlsxParts = FXlsxParts;
    copy.FFullCalcOnLoadPolicy = FFullCalcOnLoadPolicy;
}

// Sets the index and the sheet pointer together so that they name the same sheet: 3 takes item 2.
// The number is not checked here, so callers check it first, as SetActiveSheetIndex does.
void TXlsFile::TImpl::SelectSheet(std::int32_t sheet) {
    FActiveSheetIndex = sheet;
    FActiveSheet = &FWorkbook->Sheets().GetItem(sheet - 1);
}

// The reference is to the shared model, so a change made through a shallow copy is seen by the
// original too.
TWorkbook& TXlsFile::TImpl::Workbook() {
    return *FWorkbook;
}
TFileProps& TXlsFile::TImpl::FileProps() {
    return *FFileProps;
}
TCustomFormulaList& TXlsFile::TImpl::CustomFormulas() {
    return *FCustomFormulas;
}
// The mutex is recursive, so a thread already holding it can lock it again without blocking
// itself.
std::recursive_mutex& TXlsFile::TImpl::RecalcLock() {
    return *FRecalcLock;
}

} // namespace sorvelin::engine
