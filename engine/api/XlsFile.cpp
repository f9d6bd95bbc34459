#include "engine/api/XlsFile.h"
#include "engine/model/HLinkRecord.h"

#include "engine/api/LinkedWorkbookSet.h"
#include "engine/formats/Theme.h"
#include "engine/formulas/UserDefinedFunction.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/model/FileProps.h"
#include "engine/model/Workbook.h"
#include "engine/xls/Ole2Properties.h"
#include "engine/xls/XorEncryption.h"
#include "engine/xlsx/XlsxWorkbookSink.h"

#include <mutex>

namespace sorvelin::engine {

TXlsFile::TXlsFile()
    : FFileProps(std::make_shared<TFileProps>()),
      FFormulaWorkbook(std::make_unique<TXlsFormulaWorkbook>(*this, std::make_shared<TFunctionCache>())),
      FWorkbook(std::make_shared<TWorkbook>(this, FFileProps.get())),
      FCustomFormulas(std::make_shared<TCustomFormulaList>()), FRecalcLock(std::make_shared<std::recursive_mutex>()) {
    // The drawing layer builds hyperlinks through the factory; the first workbook made starts the engine.
    static std::once_flag engineStarted;
    std::call_once(engineStarted, [] { THLinkFactoryImpl::Register(); });
}

TXlsFile::TXlsFile(std::int32_t sheetCount, bool allowOverwritingFiles) : TXlsFile() {
    AllowOverwritingFiles = allowOverwritingFiles;
    NewFile(sheetCount, TExcelFileFormat::v2003);
}

TDrawingColor TXlsFile::GetColorTheme(TThemeColor themeColor) {
    return FWorkbook->Globals().GetTheme()->GetElements().GetColorScheme().GetColor(themeColor);
}

const TThemeFont* TXlsFile::GetThemeFont(std::int32_t fontKind) {
    const TThemeFontScheme& fonts = FWorkbook->Globals().GetTheme()->GetElements().GetFontScheme();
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
    copy->FFileProps = FFileProps;
    copy->FFormulaWorkbook = std::make_unique<TXlsFormulaWorkbook>(*copy, FFormulaWorkbook->Cache());
    copy->FWorkbook = FWorkbook;
    copy->FCustomFormulas = FCustomFormulas;
    copy->FRecalcLock = FRecalcLock;
    copy->FActiveSheetIndex = FActiveSheetIndex;
    copy->FActiveSheet = FActiveSheet;
    copy->FActiveFileName = FActiveFileName;
    copy->KeptStorage = KeptStorage;
    copy->MacroStorage = MacroStorage;
    copy->RepeatableBuffer1 = RepeatableBuffer1;
    copy->RepeatableBuffer2 = RepeatableBuffer2;
    copy->RecalcMode = RecalcMode;
    copy->NeedsRecalc = NeedsRecalc;
    copy->Recalculating = Recalculating;
    copy->CalcIdChoice = CalcIdChoice;
    copy->RowHeightCorrection = RowHeightCorrection;
    copy->ColWidthCorrection = ColWidthCorrection;
    copy->ScreenScaling = ScreenScaling;
    copy->RenderScaleX = RenderScaleX;
    copy->RenderScaleY = RenderScaleY;
    copy->RenderMode = RenderMode;
    copy->RenderOffsetX = RenderOffsetX;
    copy->RenderOffsetY = RenderOffsetY;
    copy->AllowEmptyStringCells = AllowEmptyStringCells;
    copy->AllowUnknownNamesInFormulas = AllowUnknownNamesInFormulas;
    copy->LastFileFormat = LastFileFormat;
    copy->RelationshipIdPrefix = RelationshipIdPrefix;
    copy->StrictXml = StrictXml;
    copy->FullCalcOnLoad = FullCalcOnLoad;
    copy->FXlsxParts = FXlsxParts;
    copy->FullCalcOnLoadPolicy = FullCalcOnLoadPolicy;
    return copy;
}

void TXlsFile::CheckActiveSheet() const {
    if (FActiveSheetIndex < 1) RaiseCoreError(2);
}

void TXlsFile::CheckWorkbookOpen() const {
    if (!FWorkbook->Loaded()) RaiseCoreError(2);
}

void TXlsFile::CheckSheetIndex(std::int32_t sheet) {
    const std::int32_t count = FWorkbook->Globals().GetSheetCount();
    if (sheet < 1 || sheet > count) RaiseAdapterError(34, {sheet, 1, count});
}

std::int32_t TXlsFile::GetSheetCount() {
    CheckWorkbookOpen();
    return FWorkbook->Globals().GetSheetCount();
}

std::u16string TXlsFile::GetSheetName(std::int32_t sheetIndex) {
    CheckWorkbookOpen();
    CheckSheetIndex(sheetIndex);
    return FWorkbook->Globals().GetSheetName(sheetIndex - 1);
}

void TXlsFile::SetActiveSheetIndex(std::int32_t sheet) {
    CheckWorkbookOpen();
    CheckRange(sheet, 1, FWorkbook->Globals().GetSheetCount(), TArgumentId::ActiveSheet);
    // A shallow copy reads the workbook; it does not change which tab is selected.
    if (!FShallowCopy) {
        TSheetList& sheets = FWorkbook->Sheets();
        for (std::int32_t i = 0; i < sheets.Count(); ++i)
            sheets.GetItem(i).SetSelected(i == sheet - 1);
        FWorkbook->Globals().SetActiveSheet(sheet - 1);
    }
    FActiveSheetIndex = sheet;
    FActiveSheet = &FWorkbook->Sheets().GetItem(sheet - 1);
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

} // namespace sorvelin::engine
