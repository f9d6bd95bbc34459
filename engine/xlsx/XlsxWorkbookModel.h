#pragma once
// A loaded xlsx workbook held on its own: the workbook globals and, per sheet,
// the cell list, columns, merged cells, window and sheet settings. It stands
// in for the sheet classes of the workbook model until the loader fills those
// directly, and gives each cell's displayed text through the number formatter.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/formats/FormatWorkbook.h"
#include "engine/foundation/Stream.h"
#include "engine/foundation/ValueWorkbook.h"
#include "engine/model/CellList.h"
#include "engine/model/ColInfoList.h"
#include "engine/model/MergedCellList.h"
#include "engine/model/SheetGlobals.h"
#include "engine/model/Window.h"
#include "engine/model/WorkbookGlobals.h"
#include "engine/xlsx/XlsxRecordLoader.h"

namespace sorvelin::engine {

class TXlsxSheetModel : public ICellListSheet {
public:
    explicit TXlsxSheetModel(TWorkbookGlobals& globals);
    std::int32_t GetColumnXF(std::int32_t col) override { return Columns.GetColXF(col); }
    std::int32_t GetDefaultRowHeight() override { return Settings.DefaultRowHeight; }
    TXlsxSheetTarget Target();

    TXlsxSheetEntry Entry;
    TCellList Cells;
    TColInfoList Columns;
    TMergedCellList MergedCells;
    TWindow Window;
    TSheetGlobals SheetGlobals;
    TXlsxSheetSettings Settings;
};

class TXlsxWorkbookModel : public IXlsxSheetSink, public IFormatWorkbook, public IValueWorkbook {
public:
    TXlsxWorkbookModel();
    ~TXlsxWorkbookModel() override;
    // Loads the package in the stream; errors end the load as engine exceptions.
    void Load(TStream& stream, const TXlsxLoadOptions& options);

    TXlsxSheetTarget AddSheet(std::int32_t index, const TXlsxSheetEntry& entry) override;

    std::int32_t SheetCount() const { return static_cast<std::int32_t>(FSheets.size()); }
    TXlsxSheetModel& Sheet(std::int32_t index) const { return *FSheets.at(static_cast<std::size_t>(index)); }
    // 0-based sheet, row and column: the value as the cell's number format shows it.
    std::u16string GetDisplayText(std::int32_t sheet, std::int32_t row, std::int32_t col);
    // The number format text of a cell XF (remembered per XF once asked).
    const std::u16string& GetFormatString(std::int32_t xf) const;

    bool GetHideZeroValues() const override { return false; }
    bool GetDates1904() const override { return Globals->GetDates1904(); }
    TUIColor GetColorPalette(std::int32_t index) const override;
    TUIColor GetColorPalette(std::int32_t index) override { return std::as_const(*this).GetColorPalette(index); }

    // Fonts of rich-text runs live in the workbook's font list.
    std::int32_t AddFont(const TDvrFont& font) override;
    TDvrFont GetFont(std::int32_t index) override;
    std::u16string GetSheetName(std::int32_t sheetIndex) override;

    // Sheets hold entries of the globals' string table: they go first.
    std::unique_ptr<TWorkbookGlobals> Globals;
    TXlsxWorkbookInfo Info;
    std::unique_ptr<TFutureStorage> KeptStyles;

private:
    std::vector<std::unique_ptr<TXlsxSheetModel>> FSheets;
    mutable std::vector<std::u16string> FFormatCache;
    mutable std::vector<bool> FFormatKnown;
};

} // namespace sorvelin::engine
