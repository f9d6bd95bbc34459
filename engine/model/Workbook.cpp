#include "engine/model/Workbook.h"

#include <algorithm>
#include <vector>

#include "engine/formats/ThemeRecord.h"
#include "engine/formulas/FunctionCache.h"
#include "engine/foundation/BOFRecord.h"
#include "engine/foundation/NumberText.h"
#include "engine/model/BaseRecordLoader.h"
#include "engine/model/SheetGlobals.h"

namespace sorvelin::engine {

namespace {

constexpr std::int32_t GlobalsSubstream = 0x0005;
constexpr std::int32_t WorksheetSubstream = 0x0010;
constexpr std::int32_t MacroSheetSubstream = 0x0040;
constexpr std::int32_t VisibleSheet = 2;

std::u16string UpperAscii(std::u16string text) {
    for (char16_t& c : text)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    return text;
}

} // namespace

TWorkbook::TWorkbook(TExcelFile* workbookObject, TFileProps* documentProperties)
    : FWorkbookObject(workbookObject), FDocumentProperties(documentProperties) {
    Clear();
}

TWorkbook::~TWorkbook() {
    // Sheets first: their cells hold entries of the globals' string table.
    FSheets.reset();
    FGlobals.reset();
}

void TWorkbook::Clear() {
    // Sheets first: their cells hold entries of the globals' string table.
    FSheets.reset();
    FGlobals = std::make_unique<TWorkbookGlobals>();
    FSheets = std::make_unique<TSheetList>();
    FLoaded = false;
}

TFunctionCache& TWorkbook::FunctionCache() {
    if (!FFunctionCache) FFunctionCache = std::make_unique<TFunctionCache>();
    return *FFunctionCache;
}

// ---- loading ----

void TWorkbook::LoadBiff(TBinRecordLoader& loader) {
    FLoaded = false;
    if (!loader.FunctionCache) loader.FunctionCache = &FunctionCache();
    LoadRecords(loader);
    FinishLoad(loader);
}

std::unique_ptr<TSheet> TWorkbook::CreateSheetOfKind(std::int32_t substreamType) {
    TWorkbookGlobals* globals = FGlobals.get();
    if (substreamType == WorksheetSubstream) return std::make_unique<TWorkSheet>(globals, false, false, NewSheetGuid());
    if (substreamType == MacroSheetSubstream)
        return std::make_unique<TMacroSheet>(globals, false, false, NewSheetGuid());
    // Chart sheets, VBA module sheets and anything else are kept as read.
    return std::make_unique<TDvrUnsupportedSheet>(globals, false, false, NewSheetGuid());
}

void TWorkbook::LoadRecords(TBinRecordLoader& loader) {
    loader.ReadHeader();
    bool globalsRead = false;
    while (!loader.Eof() && loader.RecordHeader.Id != 0) {
        const std::int32_t id = loader.RecordHeader.Id;
        std::unique_ptr<TBOFRecord> bof = loader.LoadBOF();
        if (id == TBOFRecord::RecordId) {
            if (!bof) RaiseAdapterError(4);
            loader.SheetIndex = FSheets->Count();
            const std::int32_t type = bof->GetSubstreamType();
            if (type == GlobalsSubstream) {
                if (globalsRead) RaiseAdapterError(4);
                loader.SheetIndex = -1;
                FGlobals->LoadFromStream(loader, TRecordPtr(bof.release()));
                globalsRead = true;
                FLoaded = true;
            } else {
                std::unique_ptr<TSheet> sheet = CreateSheetOfKind(type);
                TSheet& added = *sheet;
                FSheets->Add(std::move(sheet));
                added.LoadFromStream(loader, TRecordPtr(bof.release()));
            }
        } else if (id != TEOFRecord::RecordId) {
            RaiseAdapterError(4);
        }
        const std::int32_t listed = FGlobals->GetSheetCount();
        if (listed > 0 && FSheets->Count() >= listed) break;
    }
    if (!globalsRead && FSheets->Count() == 0) RaiseAdapterError(4);
}

void TWorkbook::FinishLoad(TBinRecordLoader& loader) {
    loader.AfterLoad();
    FLoaded = true;
}

// ---- saving ----

void TWorkbook::InitSaveData(TSaveData& saveData) {
    saveData.Workbook = FWorkbookObject;
    saveData.Globals = FGlobals.get();
    saveData.ValueWorkbook = FGlobals->GetWorkbook();
}

void TWorkbook::EnsureUniqueCodeNames() {
    if (!FGlobals->HasMacros()) return;
    std::vector<std::u16string> used;
    if (!FGlobals->GetCodeName().empty()) used.push_back(UpperAscii(FGlobals->GetCodeName()));
    for (std::int32_t i = 0; i < FSheets->Count(); ++i) {
        const std::u16string name = FSheets->GetItem(i).GetCodeName();
        if (!name.empty()) used.push_back(UpperAscii(name));
    }
    std::sort(used.begin(), used.end());
    for (std::int32_t i = 0; i < FSheets->Count(); ++i) {
        TSheet& sheet = FSheets->GetItem(i);
        if (!sheet.GetCodeName().empty() || i >= FGlobals->GetSheetCount()) continue;
        const std::u16string name = FGlobals->GetSheetName(i);
        std::size_t digits = name.size();
        while (digits > 0 && name[digits - 1] >= u'0' && name[digits - 1] <= u'9')
            --digits;
        const std::u16string base = name.substr(0, digits);
        std::u16string numberText = name.substr(digits);
        // Long digit runs count on from their last 9 digits; the text stays as written.
        std::int64_t number = 0;
        for (std::size_t k = numberText.size() > 9 ? numberText.size() - 9 : 0; k < numberText.size(); ++k)
            number = number * 10 + (numberText[k] - u'0');
        std::u16string candidate = UpperAscii(base + numberText);
        while (std::binary_search(used.begin(), used.end(), candidate)) {
            ++number;
            numberText = IntToStrInv(number);
            candidate = UpperAscii(base + numberText);
        }
        sheet.SetCodeName(base + numberText);
        used.insert(std::lower_bound(used.begin(), used.end(), candidate), candidate);
    }
}

void TWorkbook::CheckVisibleSheets() {
    const std::int32_t count = std::min(FGlobals->GetSheetCount(), FSheets->Count());
    std::int32_t firstVisible = -1;
    for (std::int32_t i = count - 1; i >= 0; --i) {
        if (FGlobals->GetSheetVisible(i) != VisibleSheet) {
            if (FSheets->GetItem(i).GetSelected()) RaiseAdapterError(41);
        } else {
            firstVisible = i;
        }
    }
    if (firstVisible < 0) RaiseAdapterError(42);
    const std::int32_t tab = FGlobals->GetFirstVisibleTab();
    if (tab < 0 || tab >= count || FGlobals->GetSheetVisible(tab) != VisibleSheet)
        FGlobals->SetFirstVisibleTab(firstVisible);
}

void TWorkbook::PrepareToSave(IThemePackageIO* themePackage) {
    if (themePackage) FGlobals->ThemeRecord().PrepareForSave(themePackage);
    EnsureUniqueCodeNames();
    for (std::int32_t i = 0; i < FSheets->Count(); ++i) {
        TSheet& sheet = FSheets->GetItem(i);
        sheet.EnsureRequiredRecords();
        if (sheet.GetSheetType() == TSheetType::Unsupported) continue;
        // Rows with cells need a ROW record to be written (files may leave them out).
        const TDefaultRowHeightRecord* defaults = sheet.SheetGlobals().DefaultRowHeight();
        sheet.Cells().FixRowRecords(sheet.GetDefaultRowHeight(), defaults ? defaults->GetOptions() : 0);
    }
    FGlobals->EnsureRequiredRecords(true);
    CheckVisibleSheets();
}

std::int64_t TWorkbook::TotalSize(const TSaveData& saveData) {
    FGlobals->GetSST().RemoveUnused();
    if (FGlobals->GetSheetCount() != FSheets->Count()) RaiseAdapterError(4);
    std::int64_t offset = FGlobals->TotalSize(saveData);
    for (std::int32_t i = 0; i < FSheets->Count(); ++i) {
        // BOUNDSHEET offsets are 32 bits: a larger stream cannot be addressed.
        if (offset > 0xFFFFFFFFLL) RaiseAdapterError(4);
        FGlobals->SetSheetStreamOffset(i, static_cast<std::uint32_t>(offset));
        offset += FSheets->GetItem(i).TotalSize();
    }
    return offset;
}

void TWorkbook::SaveToStream(IDataStream& stream, TSaveData& saveData) {
    if (!saveData.Globals) saveData.Globals = FGlobals.get();
    PrepareToSave();
    TotalSize(saveData);
    FGlobals->SaveSections(stream, saveData, -1);
    for (std::int32_t i = 0; i < FSheets->Count(); ++i)
        FSheets->GetItem(i).SaveToStream(stream, saveData);
}

} // namespace sorvelin::engine
