#pragma once
// An xlsx workbook loaded into the workbook model, with each cell's displayed
// text through the number formatter.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/formats/FormatWorkbook.h"
#include "engine/foundation/Stream.h"
#include "engine/foundation/ValueWorkbook.h"
#include "engine/model/Workbook.h"
#include "engine/xlsx/XlsxRecordLoader.h"
#include "engine/xlsx/XlsxWorkbookSink.h"

namespace sorvelin::engine {

class TXlsxWorkbookModel : public IFormatWorkbook, public IValueWorkbook {
public:
    TXlsxWorkbookModel();
    ~TXlsxWorkbookModel() override;
    // Loads the package in the stream (LoadXlsxIntoWorkbook with this model as
    // the font context); errors end the load as engine exceptions.
    void Load(TStream& stream, const TXlsxLoadOptions& options);

    TWorkbook& Workbook() const { return *FWorkbook; }
    TWorkbookGlobals& Globals() const { return FWorkbook->Globals(); }
    std::int32_t SheetCount() const { return FWorkbook->Sheets().Count(); }
    // 0-based; "Index out of bounds" outside the list.
    TSheet& Sheet(std::int32_t index) const { return FWorkbook->Sheets().GetItem(index); }
    // What the sheet's part held that the model has no place for yet.
    // "Index out of bounds" outside the list.
    TXlsxSheetSettings& Settings(std::int32_t index) const;
    // 0-based sheet, row and column: the value as the cell's number format shows it.
    std::u16string GetDisplayText(std::int32_t sheet, std::int32_t row, std::int32_t col);
    // The number format text of a cell XF (remembered per XF once asked).
    const std::u16string& GetFormatString(std::int32_t xf) const;

    bool GetHideZeroValues() const override { return false; }
    bool GetDates1904() const override { return Globals().GetDates1904(); }
    TUIColor GetColorPalette(std::int32_t index) const override;
    TUIColor GetColorPalette(std::int32_t index) override { return std::as_const(*this).GetColorPalette(index); }

    // Fonts of rich-text runs live in the workbook's font list.
    std::int32_t AddFont(const TDvrFont& font) override;
    TDvrFont GetFont(std::int32_t index) override;
    std::u16string GetSheetName(std::int32_t sheetIndex) override;

    // The workbook part's settings, kept styles and sheet settings as loaded.
    TXlsxLoadedParts Loaded;

private:
    std::unique_ptr<TWorkbook> FWorkbook = std::make_unique<TWorkbook>(nullptr, nullptr);
    mutable std::vector<std::u16string> FFormatCache;
    mutable std::vector<bool> FFormatKnown;
};

} // namespace sorvelin::engine
