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

TXlsFile::TImpl::TImpl(TXlsFile& file)
    : File(file), Callbacks(file), FFileProps(std::make_shared<TFileProps>()),
      FFormulaWorkbook(std::make_unique<TXlsFormulaWorkbook>(file, std::make_shared<TFunctionCache>())),
      FWorkbook(std::make_shared<TWorkbook>(&file, FFileProps.get())),
      FCustomFormulas(std::make_shared<TCustomFormulaList>()), FRecalcLock(std::make_shared<std::recursive_mutex>()) {}

TXlsFile::TImpl::~TImpl() = default;

TXlsFile::TXlsFile() : FImpl(std::make_unique<TImpl>(*this)) {
    // The drawing layer builds hyperlinks through the factory; the first workbook made starts the engine.
    static std::once_flag engineStarted;
    std::call_once(engineStarted, [] { THLinkFactoryImpl::Register(); });
}

TXlsFile::TXlsFile(std::int32_t sheetCount, bool allowOverwritingFiles) : TXlsFile() {
    AllowOverwritingFiles = allowOverwritingFiles;
    NewFile(sheetCount, TExcelFileFormat::v2003);
}

TDrawingColor TXlsFile::GetColorTheme(TThemeColor themeColor) {
    return FImpl->FWorkbook->Globals().GetTheme()->GetElements().GetColorScheme().GetColor(themeColor);
}

const TThemeFont* TXlsFile::GetThemeFont(std::int32_t fontKind) {
    const TThemeFontScheme& fonts = FImpl->FWorkbook->Globals().GetTheme()->GetElements().GetFontScheme();
    if (fontKind == 2) return &fonts.GetMajorFont();
    if (fontKind == 1) return &fonts.GetMinorFont();
    return nullptr;
}

// The model, properties and lists are shared with shallow copies and freed with the last of them.
TXlsFile::~TXlsFile() {
    // A workbook freed before its linked set leaves it.
    if (LinkedWorkbooks) LinkedWorkbooks->Remove(*this);
}

std::unique_ptr<TExcelFile> TXlsFile::CreateShallowCopy() {
    auto copy = std::make_unique<TXlsFile>();
    copy->ShareFrom(*this);
    copy->FImpl->FFileProps = FImpl->FFileProps;
    copy->FImpl->FFormulaWorkbook = std::make_unique<TXlsFormulaWorkbook>(*copy, FImpl->FFormulaWorkbook->Cache());
    copy->FImpl->FWorkbook = FImpl->FWorkbook;
    copy->FImpl->FCustomFormulas = FImpl->FCustomFormulas;
    copy->FImpl->FRecalcLock = FImpl->FRecalcLock;
    copy->FImpl->FActiveSheetIndex = FImpl->FActiveSheetIndex;
    copy->FImpl->FActiveSheet = FImpl->FActiveSheet;
    copy->FImpl->FActiveFileName = FImpl->FActiveFileName;
    copy->FImpl->KeptStorage = FImpl->KeptStorage;
    copy->FImpl->MacroStorage = FImpl->MacroStorage;
    copy->FImpl->RepeatableBuffer1 = FImpl->RepeatableBuffer1;
    copy->FImpl->RepeatableBuffer2 = FImpl->RepeatableBuffer2;
    copy->FImpl->RecalcMode = FImpl->RecalcMode;
    copy->FImpl->NeedsRecalc = FImpl->NeedsRecalc;
    copy->FImpl->Recalculating = FImpl->Recalculating;
    copy->FImpl->CalcIdChoice = FImpl->CalcIdChoice;
    copy->FImpl->RowHeightCorrection = FImpl->RowHeightCorrection;
    copy->FImpl->ColWidthCorrection = FImpl->ColWidthCorrection;
    copy->FImpl->ScreenScaling = FImpl->ScreenScaling;
    copy->FImpl->RenderScaleX = FImpl->RenderScaleX;
    copy->FImpl->RenderScaleY = FImpl->RenderScaleY;
    copy->FImpl->RenderMode = FImpl->RenderMode;
    copy->FImpl->RenderOffsetX = FImpl->RenderOffsetX;
    copy->FImpl->RenderOffsetY = FImpl->RenderOffsetY;
    copy->FImpl->AllowEmptyStringCells = FImpl->AllowEmptyStringCells;
    copy->FImpl->AllowUnknownNamesInFormulas = FImpl->AllowUnknownNamesInFormulas;
    copy->FImpl->LastFileFormat = FImpl->LastFileFormat;
    copy->FImpl->RelationshipIdPrefix = FImpl->RelationshipIdPrefix;
    copy->FImpl->StrictXml = FImpl->StrictXml;
    copy->FImpl->FullCalcOnLoad = FImpl->FullCalcOnLoad;
    copy->FImpl->FXlsxParts = FImpl->FXlsxParts;
    copy->FImpl->FullCalcOnLoadPolicy = FImpl->FullCalcOnLoadPolicy;
    return copy;
}

void TXlsFile::CheckActiveSheet() const {
    if (FImpl->FActiveSheetIndex < 1) Raise(TEngineError::NoOpenFile);
}

void TXlsFile::CheckWorkbookOpen() const {
    if (!FImpl->FWorkbook->Loaded()) Raise(TEngineError::NoOpenFile);
}

void TXlsFile::CheckSheetIndex(std::int32_t sheet) {
    const std::int32_t count = FImpl->FWorkbook->Globals().GetSheetCount();
    if (sheet < 1 || sheet > count) Raise(TEngineError::SheetNumberInvalid, {sheet, 1, count});
}

std::int32_t TXlsFile::GetSheetCount() {
    CheckWorkbookOpen();
    return FImpl->FWorkbook->Globals().GetSheetCount();
}

std::u16string TXlsFile::GetSheetName(std::int32_t sheetIndex) {
    CheckWorkbookOpen();
    CheckSheetIndex(sheetIndex);
    return FImpl->FWorkbook->Globals().GetSheetName(sheetIndex - 1);
}

void TXlsFile::SetActiveSheetIndex(std::int32_t sheet) {
    CheckWorkbookOpen();
    CheckRange(sheet, 1, FImpl->FWorkbook->Globals().GetSheetCount(), TArgumentId::ActiveSheet);
    // A shallow copy reads the workbook; it does not change which tab is selected.
    if (!FShallowCopy) {
        TSheetList& sheets = FImpl->FWorkbook->Sheets();
        for (std::int32_t i = 0; i < sheets.Count(); ++i)
            sheets.GetItem(i).SetSelected(i == sheet - 1);
        FImpl->FWorkbook->Globals().SetActiveSheet(sheet - 1);
    }
    FImpl->FActiveSheetIndex = sheet;
    FImpl->FActiveSheet = &FImpl->FWorkbook->Sheets().GetItem(sheet - 1);
}

// ---- THLinkFactoryImpl ----

THyperLink THLinkFactoryImpl::CreateHyperLink(std::span<const std::uint8_t> hlinkRecordBody) {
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
    return FImpl->FActiveSheetIndex;
}
std::u16string TXlsFile::GetActiveFileName() {
    return FImpl->FActiveFileName;
}
void TXlsFile::SetActiveFileName(std::u16string name) {
    FImpl->FActiveFileName = std::move(name);
}
const TXlsxLoadedParts* TXlsFile::LoadedXlsxParts() const {
    return FImpl->FXlsxParts.get();
}
bool TXlsFile::GetUseRIdPrefix() const {
    return FImpl->RelationshipIdPrefix;
}
void TXlsFile::SetUseRIdPrefix(bool value) {
    FImpl->RelationshipIdPrefix = value;
}
bool TXlsFile::GetStrictOpenXml() const {
    return FImpl->StrictXml;
}
void TXlsFile::SetStrictOpenXml(bool value) {
    FImpl->StrictXml = value;
}
TFileFormats TXlsFile::GetLastFileFormat() const {
    return FImpl->LastFileFormat;
}
TFunctionCache& TXlsFile::GetFunctionCache() {
    return FImpl->FFormulaWorkbook->GetFunctionCache();
}
std::int32_t TXlsFile::GetCalcIdStamp() const {
    return FImpl->CalcIdChoice;
}
void TXlsFile::SetCalcIdStamp(std::int32_t value) {
    FImpl->CalcIdChoice = value;
}
double TXlsFile::GetHeightCorrection() const {
    return FImpl->RowHeightCorrection;
}
double TXlsFile::GetWidthCorrection() const {
    return FImpl->ColWidthCorrection;
}
std::int32_t TXlsFile::GetScreenScaling() const {
    return FImpl->ScreenScaling;
}
bool TXlsFile::GetAllowEmptyStringCells() const {
    return FImpl->AllowEmptyStringCells;
}
void TXlsFile::SetAllowEmptyStringCells(bool value) {
    FImpl->AllowEmptyStringCells = value;
}
bool TXlsFile::GetAllowUnknownNamesInFormulas() const {
    return FImpl->AllowUnknownNamesInFormulas;
}
void TXlsFile::SetAllowUnknownNamesInFormulas(bool value) {
    FImpl->AllowUnknownNamesInFormulas = value;
}
bool TXlsFile::GetHasMacroStorage() const {
    return !FImpl->MacroStorage.empty();
}
const std::vector<std::uint8_t>& TXlsFile::GetKeptStorage() const {
    return FImpl->KeptStorage;
}
TWorkbook& TXlsFile::TImpl::Workbook() {
    return *FWorkbook;
}
TFileProps& TXlsFile::TImpl::FileProps() {
    return *FFileProps;
}
TCustomFormulaList& TXlsFile::TImpl::CustomFormulas() {
    return *FCustomFormulas;
}
std::recursive_mutex& TXlsFile::TImpl::RecalcLock() {
    return *FRecalcLock;
}

} // namespace sorvelin::engine
