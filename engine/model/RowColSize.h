#pragma once
// Row heights and column widths of one sheet as the unit conversions read them, with the
// corrections and screen scaling its creator gives (the workbook object's current ones, or 100 %
// and no correction for what shapes measure themselves against while a workbook is written).
#include "engine/foundation/ExcelMetrics.h"

namespace sorvelin::engine {

class TSheet;

class RowColSize final : public IRowColSize {
public:
    RowColSize(std::int32_t screenScaling, double heightCorrection, double widthCorrection, const TSheet& sheet)
        : FSheet(sheet), FHeightCorrection(heightCorrection), FWidthCorrection(widthCorrection),
          FScreenScaling(screenScaling) {}

    std::int32_t DefaultRowHeight(bool automatic) override;
    bool IsEmptyRow(std::int32_t row) override;
    std::int32_t GetRowHeight(std::int32_t row, bool hiddenIsZero) override;
    std::int32_t GetColWidth(std::int32_t col, bool hiddenIsZero) override;
    void GetCachedFontWidth(TCachedFontWidth& value) override;
    void SetCachedFontWidth(const TCachedFontWidth& value) override;
    std::int32_t GetDefaultColWidth() override;
    void SetDefaultColWidth(std::int32_t width) override;
    bool GetShowFormulas() override;
    void SetShowFormulas(bool value) override;
    void GetDefaultFont(TDvrFont& font) override;
    double GetWidthCorrection() override { return FWidthCorrection; }
    void SetWidthCorrection(double value) override { FWidthCorrection = value; }
    double GetHeightCorrection() override { return FHeightCorrection; }
    void SetHeightCorrection(double value) override { FHeightCorrection = value; }
    std::int32_t GetScreenScaling() override { return FScreenScaling; }
    void SetScreenScaling(std::int32_t value) override { FScreenScaling = value; }

private:
    const TSheet& FSheet;
    double FHeightCorrection;
    double FWidthCorrection;
    std::int32_t FScreenScaling;
};

} // namespace sorvelin::engine
