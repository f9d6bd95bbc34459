#pragma once
// Row heights and column widths of one sheet as the unit conversions of the
// drawing read them, at 100 % and without corrections: what shapes measure
// themselves against while a workbook is written.
#include "engine/model/ExcelMetrics.h"

namespace sorvelin::engine {

class TSheet;
class TWorkbookGlobals;

class TSheetRowColSize final : public IRowColSize {
public:
    TSheetRowColSize(const TSheet& sheet, TWorkbookGlobals& globals) : FSheet(sheet), FGlobals(globals) {}

    std::int32_t DefaultRowHeight(bool automatic) override;
    bool IsEmptyRow(std::int32_t row) override;
    std::int32_t GetRowHeight(std::int32_t row, bool hiddenIsZero) override;
    std::int32_t GetColWidth(std::int32_t col, bool hiddenIsZero) override;
    void GetCachedFontWidth(TCachedFontWidth& value) override;
    void SetCachedFontWidth(const TCachedFontWidth& value) override;
    std::int32_t GetDefaultColWidth() override;
    void SetDefaultColWidth(std::int32_t) override {}
    bool GetShowFormulas() override { return false; }
    void SetShowFormulas(bool) override {}
    void GetDefaultFont(TDvrFont& font) override;
    double GetWidthCorrection() override { return 1.0; }
    void SetWidthCorrection(double) override {}
    double GetHeightCorrection() override { return 1.0; }
    void SetHeightCorrection(double) override {}
    std::int32_t GetScreenScaling() override { return 100; }
    void SetScreenScaling(std::int32_t) override {}

private:
    const TSheet& FSheet;
    TWorkbookGlobals& FGlobals;
};

} // namespace sorvelin::engine

namespace sorvelin::engine {

class TEscherContainerRecord;

// The size of a shape's sheet anchor: height and width in pixels, the height also in twips.
// False when the shape has no sheet anchor or the drawing no sheet.
struct TShapeExtent {
    double Height = 0;
    double Width = 0;
    double HeightInTwips = 0;
};
bool ShapeExtentOnSheet(const TEscherContainerRecord* shape, const TSheet* sheet, TShapeExtent& extent);

} // namespace sorvelin::engine
