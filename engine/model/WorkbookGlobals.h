#pragma once
// The workbook-wide part of the model. Holds the sheet entries and the window
// settings and the style tables so far; names and references join it as they
// are built.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/formats/WorkbookStyles.h"
#include "engine/model/BoundSheetRecord.h"

namespace sorvelin::engine {

// The style tables come from TWorkbookStyles.
class TWorkbookGlobals : public TWorkbookStyles {
public:
    // Sheets are 0-based here.
    std::int32_t GetSheetCount() const { return static_cast<std::int32_t>(FBoundSheets.size()); }
    void AddBoundSheet(std::unique_ptr<TBoundSheetRecord> record) { FBoundSheets.push_back(std::move(record)); }
    std::u16string GetSheetName(std::int32_t sheet) const { return BoundSheet(sheet).GetSheetName(); }
    void SetSheetName(std::int32_t sheet, std::u16string name) { BoundSheet(sheet).SetSheetName(std::move(name)); }
    // 0 hidden, 1 very hidden, 2 visible.
    std::int32_t GetSheetVisible(std::int32_t sheet) const;
    void SetSheetOffset(std::int32_t sheet, std::uint32_t offset) { BoundSheet(sheet).SetOffset(offset); }

    // The active tab and first visible tab of the workbook window.
    std::int32_t GetActiveSheet() const { return FActiveSheet; }
    void SetActiveSheet(std::int32_t sheet) { FActiveSheet = sheet; }
    std::int32_t GetFirstVisibleTab() const { return FFirstVisibleTab; }
    void SetFirstVisibleTab(std::int32_t sheet) { FFirstVisibleTab = sheet; }

    bool HasMacros() const { return FHasMacros; }
    void SetHasMacros(bool value) { FHasMacros = value; }

private:
    TBoundSheetRecord& BoundSheet(std::int32_t sheet) const;

    std::vector<std::unique_ptr<TBoundSheetRecord>> FBoundSheets;
    std::int32_t FActiveSheet = 0;
    std::int32_t FFirstVisibleTab = 0;
    bool FHasMacros = false;
};

} // namespace sorvelin::engine
