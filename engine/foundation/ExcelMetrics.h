#pragma once
// Unit conversions of row heights (twips) and column widths (1/256 of the
// width of "0" in the workbook's default font) to and from pixels.
#include <cstdint>
#include <string>

#include "engine/foundation/DevuRerObject.h"
#include "engine/foundation/DvrFont.h"

namespace sorvelin::engine {

class TUIFont;

// Measurements of one default font, kept per workbook so a sheet is measured once.
struct TCachedFontWidth {
    double DigitWidth96 = 0;
    double DigitWidthScreen = 0;
    double SpaceWidthScreen = 0;
    std::u16string FontName;
    std::int32_t FontSize = 0;
    std::uint16_t FontStyle = 0;
    std::int32_t ScreenScaling = 0;

    void Set(const TDvrFont& font, std::int32_t scaling, double digit96, double digitScreen, double spaceScreen);
    bool Matches(const TDvrFont& font, std::int32_t scaling) const;
    void Clear() { *this = TCachedFontWidth(); }
};

// What the conversions read of a sheet. Rows and columns are 1-based here.
class IRowColSize {
public:
    virtual ~IRowColSize() = default;
    virtual std::int32_t DefaultRowHeight(bool automatic) = 0;
    virtual bool IsEmptyRow(std::int32_t row) = 0;
    virtual std::int32_t GetRowHeight(std::int32_t row, bool hiddenIsZero) = 0;
    virtual std::int32_t GetColWidth(std::int32_t col, bool hiddenIsZero) = 0;
    virtual void GetCachedFontWidth(TCachedFontWidth& value) = 0;
    virtual void SetCachedFontWidth(const TCachedFontWidth& value) = 0;
    virtual std::int32_t GetDefaultColWidth() = 0;
    virtual void SetDefaultColWidth(std::int32_t width) = 0;
    virtual bool GetShowFormulas() = 0;
    virtual void SetShowFormulas(bool value) = 0;
    virtual void GetDefaultFont(TDvrFont& font) = 0;
    virtual double GetWidthCorrection() = 0;
    virtual void SetWidthCorrection(double value) = 0;
    virtual double GetHeightCorrection() = 0;
    virtual void SetHeightCorrection(double value) = 0;
    virtual std::int32_t GetScreenScaling() = 0;
    virtual void SetScreenScaling(std::int32_t value) = 0;
};

namespace ExcelMetrics {

// Pixels of "0" in the default font; with useScreenScaling at the provider's scaling.
double DefaultCharWidth(IRowColSize& provider, bool useScreenScaling);
double SpaceWidth(IRowColSize& provider);
// Twips per display pixel of row heights.
double RowMultDisplay(IRowColSize& provider);
// Width units per display pixel.
double ColMultDisplay(IRowColSize& provider);
double ColMult(IRowColSize& provider);
std::int32_t DefColWidthToWidth(std::int32_t chars);
std::int32_t WidthToDefColWidth(std::int32_t width);
std::int32_t DefaultRowHeightForFont(const TDvrFont& font);
std::uint32_t UIFontStyle(const TDvrFont& font);
void UnderlineAndStrikeStyle(const TDvrFont& font, std::uint32_t& style);
void DvrFontFromUIFont(const TUIFont& font, const TExcelColor& color, std::uint32_t underlineAndStrike, double zoom,
                       TDvrFont& result);

} // namespace ExcelMetrics

} // namespace sorvelin::engine
