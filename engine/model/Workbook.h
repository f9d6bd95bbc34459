#pragma once
// The file-level container of a workbook: the globals and the sheets.
#include <memory>

#include "engine/foundation/EngineMessages.h"
#include "engine/model/SheetList.h"
#include "engine/model/WorkbookGlobals.h"

namespace sorvelin::engine {

class TExcelFile;
class TFileProps;

class TCoreWorkbook : public TDevuRerObject {};

class TWorkbook : public TCoreWorkbook {
public:
    // Neither the workbook object nor the properties are owned.
    TWorkbook(TExcelFile* workbookObject, TFileProps* documentProperties)
        : FWorkbookObject(workbookObject), FDocumentProperties(documentProperties) {
        Clear();
    }

    TWorkbookGlobals& Globals() { return *FGlobals; }
    TSheetList& Sheets() { return *FSheets; }
    TFileProps* DocumentProperties() const { return FDocumentProperties; }
    TExcelFile* WorkbookObject() const { return FWorkbookObject; }

    // Set when a load or a new file has completed.
    bool Loaded() const { return FLoaded; }
    void SetLoaded(bool value) { FLoaded = value; }

    // New empty globals and sheets.
    void Clear() {
        // Sheets first: their cells hold entries of the globals' string table.
        FSheets.reset();
        FGlobals = std::make_unique<TWorkbookGlobals>();
        FSheets = std::make_unique<TSheetList>();
        FLoaded = false;
    }

    // Sums the globals and the sheets before each sheet and stores each sheet's
    // BOF position in its BOUNDSHEET; adapter message 4 when the directory and
    // the sheets differ in number.
    void ComputeSheetOffsets(const TSaveData& saveData) {
        if (FGlobals->GetSheetCount() != FSheets->Count()) RaiseAdapterError(4);
        std::int64_t offset = FGlobals->TotalSize(saveData);
        for (std::int32_t i = 0; i < FSheets->Count(); ++i) {
            FGlobals->SetSheetStreamOffset(i, static_cast<std::uint32_t>(offset));
            offset += FSheets->GetItem(i).TotalSize();
        }
    }

private:
    TExcelFile* FWorkbookObject;
    TFileProps* FDocumentProperties;
    std::unique_ptr<TWorkbookGlobals> FGlobals;
    std::unique_ptr<TSheetList> FSheets;
    bool FLoaded = false;
};

} // namespace sorvelin::engine
