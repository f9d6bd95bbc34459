#pragma once
// The workbook-wide part of the model. Holds the sheet entries, the window
// settings, the theme, the small globals records and the style tables so far;
// names and references join it as they are built.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/formats/SST.h"
#include "engine/formats/WorkbookStyles.h"
#include "engine/model/BoundSheetRecord.h"

namespace sorvelin::engine {

class ICellWorkbook;
class TCountryRecord;
class TTheme;
class TThemeRecord;

// The style tables come from TWorkbookStyles.
class TWorkbookGlobals : public TWorkbookStyles {
public:
    // With the built-in theme.
    TWorkbookGlobals();
    ~TWorkbookGlobals() override;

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

    // The shared string table of every text cell.
    TSST& GetSST() { return FSST; }
    bool GetDates1904() const { return FDates1904; }
    void SetDates1904(bool value) { FDates1904 = value; }
    // The workbook object the globals belong to; not owned, may be null.
    ICellWorkbook* GetWorkbookObject() const { return FWorkbookObject; }
    void SetWorkbookObject(ICellWorkbook* value) { FWorkbookObject = value; }

    // The theme and the record that carries it in BIFF8 files.
    TThemeRecord& ThemeRecord() const { return *FThemeRecord; }
    const std::shared_ptr<TTheme>& GetTheme() const;

    // Set when the file read was a template (it had a TEMPLATE record).
    bool IsTemplate() const { return FIsTemplate; }
    void SetIsTemplate(bool value) { FIsTemplate = value; }
    // The COUNTRY record read, or null; the default one is written then.
    TCountryRecord* Country() const { return FCountry.get(); }
    void SetCountry(std::unique_ptr<TCountryRecord> record);

private:
    TBoundSheetRecord& BoundSheet(std::int32_t sheet) const;

    std::vector<std::unique_ptr<TBoundSheetRecord>> FBoundSheets;
    std::int32_t FActiveSheet = 0;
    std::int32_t FFirstVisibleTab = 0;
    bool FHasMacros = false;
    TSST FSST;
    bool FDates1904 = false;
    ICellWorkbook* FWorkbookObject = nullptr;
    std::unique_ptr<TThemeRecord> FThemeRecord;
    bool FIsTemplate = false;
    std::unique_ptr<TCountryRecord> FCountry;
};

} // namespace sorvelin::engine
