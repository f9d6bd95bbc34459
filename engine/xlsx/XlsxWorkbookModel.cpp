/*
 * Holds one loaded workbook and answers questions about it: the displayed text of a cell, number
 * formats, fonts, sheet names and palette colours. Load fills the workbook and the loaded parts,
 * and the lookups read from them. GetDisplayText fetches a cell's value with its XF index, gets
 * the format text through a cache kept per XF, and hands both to the number formatter with this
 * model as the workbook context.
 */
#include "engine/xlsx/XlsxWorkbookModel.h"

#include "engine/formats/FontRecord.h"
#include "engine/formats/FormatRecord.h"
#include "engine/formats/NumberFormat.h"
#include "engine/formats/PaletteRecord.h"
#include "engine/formats/XFRecord.h"
#include "engine/formats/XFRecordList.h"
#include "engine/foundation/CellValue.h"
#include "engine/foundation/DevuRerException.h"

namespace sorvelin::engine {

TXlsxWorkbookModel::TXlsxWorkbookModel() = default;

TXlsxWorkbookModel::~TXlsxWorkbookModel() = default;

void TXlsxWorkbookModel::Load(TStream& stream, const TXlsxLoadOptions& options) {
    // The caller's options are const, so the default font context goes into a copy; a context the
    // caller supplied is kept.
    TXlsxLoadOptions withFonts = options;
    if (!withFonts.FontContext) withFonts.FontContext = this;
    // Emptied by hand because GetFormatString only notices a changed XF count, not a new list of
    // the same length.
    FFormatCache.clear();
    FFormatKnown.clear();
    LoadXlsxIntoWorkbook(stream, *FWorkbook, withFonts, Loaded);
}

TXlsxSheetSettings& TXlsxWorkbookModel::Settings(std::int32_t index) const {
    if (index < 0 || index >= static_cast<std::int32_t>(Loaded.SheetSettings.size()))
        throw EDevuRerException(TEngineError::IndexOutOfBounds);
    return *Loaded.SheetSettings[static_cast<std::size_t>(index)];
}

const std::u16string& TXlsxWorkbookModel::GetFormatString(std::int32_t xf) const {
    static const std::u16string general;
    TXFRecordList& list = Globals().GetCellXF();
    if (xf < 0 || xf >= list.Count()) return general;
    // A changed XF count drops all remembered texts, which also invalidates references returned
    // earlier.
    if (FFormatCache.size() != static_cast<std::size_t>(list.Count())) {
        FFormatCache.assign(static_cast<std::size_t>(list.Count()), std::u16string());
        FFormatKnown.assign(static_cast<std::size_t>(list.Count()), false);
    }
    const std::size_t i = static_cast<std::size_t>(xf);
    if (!FFormatKnown[i]) {
        FFormatCache[i] = Globals().GetFormats().GetFormatString(list.GetItem(xf)->FormatIndex());
        FFormatKnown[i] = true;
    }
    return FFormatCache[i];
}

std::u16string TXlsxWorkbookModel::GetDisplayText(std::int32_t sheet, std::int32_t row, std::int32_t col) {
    std::int32_t xf = 0;
    TCellValue value;
    Sheet(sheet).Cells().GetValue(row, col, -1, xf, value);
    if (value.IsEmpty()) return {};
    return TDvrNumberFormat::FormatValueAsText(value, GetFormatString(xf), this);
}

std::int32_t TXlsxWorkbookModel::AddFont(const TDvrFont& font) {
    return Globals().GetFonts().AddFont(font);
}

TDvrFont TXlsxWorkbookModel::GetFont(std::int32_t index) {
    return Globals().GetFonts().GetFont(index);
}

std::u16string TXlsxWorkbookModel::GetSheetName(std::int32_t sheetIndex) {
    // Sheet numbers are 1-based here: 1 reads item 0, and 0 gives an empty name.
    return sheetIndex >= 1 && sheetIndex <= Globals().GetSheetCount() ? Globals().GetSheetName(sheetIndex - 1)
                                                                      : std::u16string();
}

TUIColor TXlsxWorkbookModel::GetColorPalette(std::int32_t index) const {
    if (index < 1 || index > TPaletteRecord::ColorCount()) return TUIColor::Empty();
    return DefaultPalette().GetColor(index - 1);
}

} // namespace sorvelin::engine
