// The printed page of the active sheet: the paper it prints on, and the print
// scale at which a part of the sheet fits on one page, computed from the page
// setup, the margins and the sizes of the columns and rows.
#include <algorithm>
#include <cmath>

#include "engine/api/inside/XlsFileSheetAccess.h"
#include "engine/foundation/ByteUtils.h"
#include "engine/foundation/ExcelMetrics.h"
#include "engine/foundation/PaperSizes.h"
#include "engine/model/PageSetup.h"
#include "engine/model/SheetGlobals.h"

namespace sorvelin::engine {

namespace {

// Finds the paper of the active sheet and the percentage at which a block of cells fits on one
// page. The paper comes from the table of known sizes or, failing that, from the printer-driver
// data. The fit calculation brings paper, margins, columns and rows to points, then takes the
// tighter of the two directions. The result is only returned, not written to the page setup. An
// adapter class gives the unit conversions access to the workbook's fonts and settings.
constexpr std::int32_t DefaultPaper = 1; // Letter
constexpr std::int32_t MinFitScale = 10;
constexpr std::int32_t MaxFitScale = 100;
constexpr double PointsPerInch = 72;
constexpr double PixelsPerInch = 96;

// Printer-driver data: two zero bytes, then the printer's device mode.
constexpr std::size_t DevModeMinSize = 87;
// Offsets count from the start of the data, with the two leading zero bytes included, so this one
// is 72 within the device mode itself.
constexpr std::size_t FieldsOffset = 74;
constexpr std::size_t PaperSizeOffset = 80;
constexpr std::size_t PaperLengthOffset = 82;
constexpr std::size_t PaperWidthOffset = 84;
// Bits that tell which paper members the driver filled in; a member whose bit is clear must not be
// used.
constexpr std::uint16_t PaperSizeField = 0x2;
constexpr std::uint16_t PaperLengthField = 0x4;
constexpr std::uint16_t PaperWidthField = 0x8;

// A length in tenths of a millimetre as hundredths of an inch.
double TenthsOfMmToHundredthsInch(std::int16_t value) {
    // Dividing by 10.0 keeps the tenths: 2159 becomes 215.9 mm, which is 850 hundredths of an
    // inch.
    return MmToHundredthsInch(value / 10.0);
}

// The unit conversions' view of the workbook: its default font and settings.
class TXlsRowColSize final : public IRowColSize {
public:
    explicit TXlsRowColSize(TXlsFile& file) : FFile(file) {}
    std::int32_t DefaultRowHeight(bool automatic) override { return FFile.GetSheetDefaultRowHeight(automatic); }
    bool IsEmptyRow(std::int32_t row) override { return FFile.IsEmptyRow(row); }
    std::int32_t GetRowHeight(std::int32_t row, bool hiddenIsZero) override {
        // Row heights are those of the sheet active at the time of the call, not at the time this
        // object was made.
        return FFile.GetRowHeightOnSheet(FFile.GetActiveSheetIndex(), row, hiddenIsZero);
    }
    std::int32_t GetColWidth(std::int32_t col, bool hiddenIsZero) override {
        return FFile.GetColWidthHiddenIsZero(col, hiddenIsZero);
    }
    void GetCachedFontWidth(TCachedFontWidth& value) override { value = FFile.GetCachedFontWidth(); }
    // The setters write through to the workbook, so a conversion can change its cached font width
    // and its settings.
    void SetCachedFontWidth(const TCachedFontWidth& value) override { FFile.SetCachedFontWidth(value); }
    std::int32_t GetDefaultColWidth() override { return FFile.GetDefaultColWidth(); }
    void SetDefaultColWidth(std::int32_t width) override { FFile.SetDefaultColWidth(width); }
    bool GetShowFormulas() override { return FFile.GetShowFormulaText(); }
    void SetShowFormulas(bool value) override { FFile.SetShowFormulaText(value); }
    void GetDefaultFont(TDvrFont& font) override { font = FFile.GetDefaultFont(); }
    double GetWidthCorrection() override { return FFile.GetWidthCorrection(); }
    void SetWidthCorrection(double value) override { FFile.SetWidthCorrection(value); }
    double GetHeightCorrection() override { return FFile.GetHeightCorrection(); }
    void SetHeightCorrection(double value) override { FFile.SetHeightCorrection(value); }
    std::int32_t GetScreenScaling() override { return FFile.GetScreenScaling(); }
    void SetScreenScaling(std::int32_t value) override { FFile.SetScreenScaling(value); }

private:
    // Held by reference and not owned: the workbook object must outlive this one.
    TXlsFile& FFile;
};

// How many of count items a percentage covers, at least one of a non-empty run.
std::int32_t ShareOf(std::int32_t count, std::int32_t percent) {
    if (count <= 0 || percent <= 0) return 0;
    // Rounded up, so a part of a column or row counts as a whole one: 25 percent of 10 is 2.5 and
    // gives 3, and 1 percent of 3 gives 1.
    return std::max<std::int32_t>(1, static_cast<std::int32_t>(std::ceil(count * (percent / 100.0))));
}

} // namespace

std::unique_ptr<IRowColSize> TXlsFile::TImpl::CreateDrawingRowColSize() {
    File.CheckActiveSheet();
    return std::make_unique<TXlsRowColSize>(File);
}

TPaperDimensions TXlsFile::GetPrintPaperDimensions() {
    const std::int32_t code = GetPrintPaperSize();
    TPaperDimensions paper = GetPaperDimensions(code);
    if (paper.Width != 0) return paper;
    // A size the table does not know: the printer driver may describe it.
    const TBytes data = GetPrinterDriverSettings().Data;
    // The size test covers the fields read below, the last of which ends at byte 85. Data that is
    // too short or lacks the two zero bytes is treated as describing no paper.
    if (data.size() < DevModeMinSize || data[0] != 0 || data[1] != 0) return TPaperDimensions::Init();
    const std::uint16_t fields = BytesToUInt16(data, FieldsOffset);
    // The paper code is read first because a width or length given explicitly then replaces the
    // value from the table. A code the table does not know ends the search.
    if (fields & PaperSizeField) {
        paper = GetPaperDimensions(BytesToUInt16(data, PaperSizeOffset));
        if (paper.Width == 0) return TPaperDimensions::Init();
    }
    if (fields & PaperWidthField) {
        paper.PaperName = u"Custom";
        paper.Width = TenthsOfMmToHundredthsInch(BytesToInt16(data, PaperWidthOffset));
    }
    if (fields & PaperLengthField) {
        paper.PaperName = u"Custom";
        paper.Height = TenthsOfMmToHundredthsInch(BytesToInt16(data, PaperLengthOffset));
    }
    // Catches the case where only one dimension was supplied and the other is still zero, as well
    // as negative values.
    if (paper.Width <= 0 || paper.Height <= 0) return TPaperDimensions::Init();
    return paper;
}

std::int32_t TXlsFile::CalcPrintFit(std::int32_t percentOfUsedSheet, std::int32_t pageScale) {
    CheckRange(percentOfUsedSheet, 0, 100, TArgumentId::PercentOfUsedSheet);
    CheckRange(pageScale, 50, 100, TArgumentId::PageScale);
    CheckActiveSheet();
    // An empty sheet still gives a valid range, the single cell A1.
    const TXlsCellRange used = TXlsCellRange::Create(1, 1, std::max(GetRowCount(), 1), std::max(GetColCount(), 1));
    return CalcPrintFitArea(used, percentOfUsedSheet, pageScale);
}

std::int32_t TXlsFile::CalcPrintFitArea(const TXlsCellRange& area, std::int32_t percentOfUsedSheet,
                                        std::int32_t pageScale) {
    CheckRange(percentOfUsedSheet, 0, 100, TArgumentId::PercentOfUsedSheet);
    CheckRange(pageScale, 50, 100, TArgumentId::PageScale);
    CheckActiveSheet();
    CheckRowAndCol(area.Top, area.Left);
    CheckRowAndCol(area.Bottom, area.Right);

    TPaperDimensions paper = GetPrintPaperDimensions();
    // Without a usable paper, Letter is assumed, so the calculation has a page to work with.
    if (paper.Width <= 0 || paper.Height <= 0) paper = GetPaperDimensions(DefaultPaper);
    // Paper is in hundredths of an inch: 850 gives 8.5 inches, or 612 points.
    double pageWidth = paper.Width / 100 * PointsPerInch;
    double pageHeight = paper.Height / 100 * PointsPerInch;
    // The sides are swapped before the margins come off, so left and right margins reduce the
    // width of the page as turned.
    if (GetPrintLandscape()) std::swap(pageWidth, pageHeight);
    const TXlsMargins margins = GetPrintMargins();
    const double share = pageScale / 100.0;
    // With a 612-point width, side margins of 0.75 inch each and a page scale of 90, the room is
    // (612 - 108) * 0.9 = 453.6 points.
    const double printWidth = (pageWidth - (margins.Left + margins.Right) * PointsPerInch) * share;
    const double printHeight = (pageHeight - (margins.Top + margins.Bottom) * PointsPerInch) * share;
    // Margins that use up the page leave nothing to fit into; the smallest scale is returned
    // before any division.
    if (printWidth <= 0 || printHeight <= 0) return MinFitScale;

    // The first columns and rows of the area, as many as the percentage asks.
    TXlsRowColSize sizes(*this);
    // ColMult gives column width units per pixel; at 96 pixels to 72 points, the factor 4/3 makes
    // that units per point.
    const double unitsPerPoint = ExcelMetrics::ColMult(sizes) * PixelsPerInch / PointsPerInch;
    double width = 0;
    const std::int32_t cols = ShareOf(area.Right - area.Left + 1, percentOfUsedSheet);
    for (std::int32_t c = area.Left; c < area.Left + cols; ++c)
        width += GetColWidthHiddenIsZero(c, true) / unitsPerPoint;
    double height = 0;
    const std::int32_t rows = ShareOf(area.Bottom - area.Top + 1, percentOfUsedSheet);
    // Row heights are in twentieths of a point, so 300 is 15 points. Hidden rows, like hidden
    // columns, add nothing.
    for (std::int32_t r = area.Top; r < area.Top + rows; ++r)
        height += GetRowHeightOnSheet(FImpl->ActiveSheetIndex(), r, true) / 20.0;

    // Starting at 1 means a small area is not enlarged. A percentage of 0, or an area that is all
    // hidden, has no size and leaves the scale at 100.
    double fit = 1;
    if (width > 0) fit = std::min(fit, printWidth / width);
    if (height > 0) fit = std::min(fit, printHeight / height);
    // Rounded down so that the area still fits: 453.6 / 600 is 0.756 and gives 75. The tiny addend
    // keeps a ratio such as 0.29, whose product with 100 falls just short of 29 in floating point,
    // from dropping to 28.
    return std::clamp(static_cast<std::int32_t>(std::floor(fit * 100 + 1e-9)), MinFitScale, MaxFitScale);
}

} // namespace sorvelin::engine
