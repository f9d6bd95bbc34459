#pragma once
// What a chart shows, as plain values a caller can read without knowing how the
// chart is stored: its groups and their types, series, axes, legend, texts,
// frames, lines, fills, markers, error bars, drop bars and 3-D view. The chart
// view builds these from the stored records each time it is asked; changing
// one changes nothing in the workbook.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/CellValue.h"
#include "engine/foundation/DevuRerObject.h"
#include "engine/foundation/DvrFont.h"
#include "engine/foundation/ShapeOptionList.h"
#include "engine/foundation/UIColor.h"

namespace sorvelin::engine {

// A chart text's font and the factor it was scaled by with the chart (1 for a
// font that does not scale, -1 in an empty one).
struct TDvrChartFont {
    double Scale = 0;
    TDvrFont Font;

    static TDvrChartFont InitDefault();
    static TDvrChartFont InitEmpty();
    bool IsEmpty() const { return Font.NameIsEmpty(); }
    bool HasFont() const { return !IsEmpty(); }
};

// A colour stored as 24-bit RGB, red in the low byte.
TUIColor ChartColorFromRgb(std::uint32_t rgb);
// The stored line weight (-1 hairline, 0 narrow, 1 medium, 2 wide) as points; anything else is narrow.
double ChartLineWidth(std::int32_t weight);

class TChartLineOptions : public TDevuRerObject {
public:
    TUIColor Color;
    // 0 solid, 1 dash, 2 dot, 3 dash-dot, 4 dash-dot-dot, 5 none, 6-8 dark, medium, light grey.
    std::int32_t Style = 0;
    double Width = 1;
    virtual ~TChartLineOptions() = default;
    virtual std::unique_ptr<TChartLineOptions> Clone() const { return std::make_unique<TChartLineOptions>(*this); }
};

class TChartSeriesLineOptions : public TChartLineOptions {
public:
    bool Automatic = false;
    std::unique_ptr<TChartLineOptions> Clone() const override {
        return std::make_unique<TChartSeriesLineOptions>(*this);
    }
};

class TChartFillOptions : public TDevuRerObject {
public:
    TUIColor ForegroundColor;
    TUIColor BackgroundColor;
    // 0 none, 1 solid, 2 and up the patterned fills in stored order.
    std::int32_t Pattern = 0;
    virtual ~TChartFillOptions() = default;
    virtual std::unique_ptr<TChartFillOptions> Clone() const { return std::make_unique<TChartFillOptions>(*this); }
};

class TChartSeriesFillOptions : public TChartFillOptions {
public:
    bool Automatic = false;
    bool InvertIfNegative = false;
    std::unique_ptr<TChartFillOptions> Clone() const override {
        return std::make_unique<TChartSeriesFillOptions>(*this);
    }
};

// The extended fill of a wall, floor or axis area.
class TChartWallFillOptions : public TDevuRerObject {
public:
    std::unique_ptr<TChartFillOptions> Fill;
    IShapeOptionList ShapeOptions;
};

// Border and area of a chart element.
class TChartFrameOptions : public TRefCountObject {
public:
    std::unique_ptr<TChartLineOptions> Line;
    std::unique_ptr<TChartFillOptions> Fill;
    bool InvertIfNegative = false;
    IShapeOptionList ShapeOptions;
    std::shared_ptr<TChartFrameOptions> Clone() const;
};
using IChartFrameOptions = std::shared_ptr<TChartFrameOptions>;
IChartFrameOptions CreateChartFrameOptions(std::unique_ptr<TChartLineOptions> line,
                                           std::unique_ptr<TChartFillOptions> fill, IShapeOptionList shapeOptions,
                                           bool invertIfNegative);

struct TChartPlotArea {
    IChartFrameOptions Frame;
};

// A text's stored position: how each corner is measured and the corners.
struct TChartLabelPosition {
    std::int32_t TopLeftMode = 0, BottomRightMode = 0;
    std::int32_t X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
};

// The appearance of one chart text; positions in 1/4000 of the chart area.
class TChartTextOptions : public TDevuRerObject {
public:
    std::int64_t X = 0, Y = 0, Width = 0, Height = 0;
    TDvrChartFont Font = TDvrChartFont::InitEmpty();
    // 1 left, 2 centre, 3 right, 5 justify.
    std::int32_t HAlign = 1;
    // 0 top, 1 centre, 2 bottom, 3 justify.
    std::int32_t VAlign = 0;
    // 1 transparent, 2 opaque.
    std::int32_t BackgroundMode = 0;
    // Foreground: the text colour.
    std::unique_ptr<TChartFillOptions> TextFill;
    std::uint8_t Rotation = 0;
    // Null when the text has no stored position.
    std::shared_ptr<TChartLabelPosition> Position;

    // Scalars, font and position (shared); no text fill.
    std::unique_ptr<TChartTextOptions> Clone() const;
    // Independent: the text fill and the position are copied too.
    std::unique_ptr<TChartTextOptions> CloneDeep() const;
    // Clamps a stored extent to the chart area.
    static std::int64_t Clamp(std::int64_t value);
};

// What a data label shows.
struct TDataLabelOptions {
    bool AutoColor = false, ShowLegendKey = false, ShowSeriesName = false, ShowCategoryName = false;
    bool ShowValue = false, ShowPercent = false, ShowBubbleSize = false;
    std::u16string Separator;
    bool AutomaticText = false;
    bool Deleted = false;
    std::int32_t LabelPosition = 0;
};

// One chart text: a title, an axis title, a data label or a display-units label.
class TDataLabel : public TRefCountObject {
public:
    std::unique_ptr<TChartTextOptions> TextOptions;
    IChartFrameOptions Frame;
    std::vector<TCellValue> LabelValues;
    std::u16string LinkedFormula;
    // 1 chart title, 2 value-axis title, 3 category-axis title, 4 series or point, 7 series-axis title,
    // 12 display units; 0 unlinked.
    std::int32_t LinkKind = 0;
    std::int32_t SeriesIndex = 0;
    std::int32_t PointIndex = 0;
    std::unique_ptr<TDataLabelOptions> LabelOptions;
    std::u16string NumberFormat;

    // Independent of this label.
    std::shared_ptr<TDataLabel> Clone() const;
};
using IDataLabel = std::shared_ptr<TDataLabel>;
inline IDataLabel CreateDataLabel() {
    return std::make_shared<TDataLabel>();
}

struct TLegendEntryOptions {
    bool Deleted = false;
    std::shared_ptr<TChartTextOptions> TextOptions;
};

// Entries by index; adding null changes nothing.
class TLegendOptionsList {
public:
    void Add(std::int32_t index, std::unique_ptr<TLegendEntryOptions> entry);
    TLegendEntryOptions* Get(std::int32_t index) const;
    std::int32_t Count() const { return static_cast<std::int32_t>(FItems.size()); }

private:
    std::map<std::int32_t, std::unique_ptr<TLegendEntryOptions>> FItems;
};

class TChartLegend : public TRefCountObject {
public:
    IChartFrameOptions Frame;
    std::int64_t X = 0, Y = 0, Width = 0, Height = 0;
    // 0 bottom, 1 corner, 2 top, 3 right, 4 left, 7 floating.
    std::int32_t Placement = 0;
    bool Overlay = false;
    std::shared_ptr<TChartTextOptions> TextOptions;

    double GetWidth(double chartWidth) const { return static_cast<double>(Width) * chartWidth / 4000; }
    double GetHeight(double chartHeight) const { return static_cast<double>(Height) * chartHeight / 4000; }
    std::shared_ptr<TChartLegend> Clone() const;
};
using IChartLegend = std::shared_ptr<TChartLegend>;
IChartLegend CreateChartLegend(std::int32_t placement, bool overlay, std::int64_t x, std::int64_t y, std::int64_t width,
                               std::int64_t height);

// ---- series ----

struct TChartSeriesPieOptions {
    std::int32_t SliceDistance = 0;
};

struct TChartSeriesMarkerOptions {
    std::shared_ptr<TChartLineOptions> Border;
    TUIColor FillColor;
    // 0 none, 1 square, 2 diamond, 3 triangle, 4 square with X, 5 with asterisk, 6 short bar, 7 long bar,
    // 8 circle, 9 square with plus, 10 picture.
    std::int32_t MarkerType = 0;
    bool AutomaticBorder = false, AutomaticFill = false, NoXmlProperties = false, NoFill = false, NoBorder = false;
    std::int32_t Size = 0;
    double PictureWidth = 0, PictureHeight = 0;
};

struct TChartSeriesMiscOptions {
    bool Smoothed = false, Bubbles3D = false, HasShadow = false;
};

// The format of a whole series (point index -1) or of one point.
class TChartSeriesOptions : public TDevuRerObject {
public:
    std::int32_t PointIndex = -1;
    std::shared_ptr<TChartSeriesFillOptions> Fill;
    std::shared_ptr<TChartSeriesLineOptions> Line;
    std::shared_ptr<TChartSeriesPieOptions> Pie;
    std::shared_ptr<TChartSeriesMarkerOptions> Marker;
    std::shared_ptr<TChartSeriesMiscOptions> Misc;
    IShapeOptionList ShapeOptions;
    bool HasShapeProperties = false;
    // Shares the option objects with this one.
    std::unique_ptr<TChartSeriesOptions> Clone() const { return std::make_unique<TChartSeriesOptions>(*this); }
};

class TSeriesOptionsList {
public:
    void Add(std::unique_ptr<TChartSeriesOptions> options);
    TChartSeriesOptions* Get(std::int32_t pointIndex) const;
    std::int32_t Count() const { return static_cast<std::int32_t>(FItems.size()); }

private:
    std::map<std::int32_t, std::unique_ptr<TChartSeriesOptions>> FItems;
};

class TChartErrorBars : public TDevuRerObject {
public:
    // 1 along the categories (x), 0 along the values (y).
    std::int32_t IsXDirection = 0;
    // 0 none, 1 both, 2 plus only, 3 minus only.
    std::int32_t Include = 0;
    // 1 percentage, 2 fixed value, 3 standard deviation, 4 custom, 5 standard error.
    std::int32_t ValueType = 0;
    bool HasCap = false;
    double Amount = 0;
    std::shared_ptr<TChartLineOptions> Line;
    std::shared_ptr<std::vector<double>> PlusAmounts, MinusAmounts;
    double Mean = 0;
    std::u16string PlusFormula, MinusFormula;
    std::shared_ptr<std::vector<TCellValue>> PlusValues, MinusValues;

    std::shared_ptr<TChartLineOptions> TakeLine() { return std::move(Line); }
    // Fills the amounts for the points 0..pointCount-1 of the series; valid says whether a point has a
    // value, value gives it.
    void ComputeAmounts(std::int32_t pointCount, std::int32_t seriesIndex,
                        const std::function<bool(std::int32_t series, std::int32_t point)>& valid,
                        const std::function<double(std::int32_t series, std::int32_t point)>& value);
    double ApplyPlus(std::int32_t pointIndex, double y) const;
    double ApplyMinus(std::int32_t pointIndex, double y) const;
    std::unique_ptr<TChartErrorBars> Clone() const { return std::make_unique<TChartErrorBars>(*this); }
};

class TChartSeries : public TRefCountObject {
public:
    // Formula texts without the leading equals sign.
    std::u16string TitleFormula, ValuesFormula, CategoriesFormula;
    TCellValue TitleValue;
    std::vector<TCellValue> Values;
    bool ValuesUnresolved = false;
    std::vector<TCellValue> Categories;
    std::vector<std::u16string> ValueFormats, CategoryFormats;
    std::int32_t ChartGroup = 0;
    std::int32_t SeriesIndex = 0;
    std::int32_t PlotOrder = 0;
    TSeriesOptionsList Options;
    std::shared_ptr<TLegendOptionsList> LegendOptions = std::make_shared<TLegendOptionsList>();
    std::unique_ptr<TChartErrorBars> XErrorBars, YErrorBars;
};
using IChartSeries = std::shared_ptr<TChartSeries>;
inline IChartSeries CreateChartSeries() {
    return std::make_shared<TChartSeries>();
}
IChartSeries CreateChartSeriesFrom(std::u16string titleFormula, std::u16string valuesFormula,
                                   std::u16string categoriesFormula, std::int32_t plotOrder, std::int32_t seriesIndex,
                                   std::int32_t chartGroup);

// ---- axes ----

struct TAxisTickOptions {
    // 0 none, 1 inside, 2 outside, 3 cross.
    std::int32_t MajorTick = 2, MinorTick = 0;
    // 0 none, 1 low, 2 high, 3 next to axis.
    std::int32_t LabelPosition = 3;
    std::int32_t BackgroundMode = 1;
    TUIColor LabelColor = TUIColor::FromRgb(0, 0, 0);
    std::int32_t Rotation = 0;
};

struct TAxisLineOptions {
    std::unique_ptr<TChartLineOptions> AxisLine, MajorGridLines, MinorGridLines, WallsBorder;
    bool AxisLineHidden = false;
};

struct TAxisRangeOptions {
    std::int32_t LabelFrequency = 1, TickMarkFrequency = 1;
    bool ValueAxisBetweenCategories = false, ValueAxisAtMaxCategory = false, ReverseOrder = false;
};

class TBaseAxis : public TDevuRerObject {
public:
    TDvrChartFont Font = TDvrChartFont::InitEmpty();
    std::unique_ptr<TAxisTickOptions> TickOptions;
    std::u16string NumberFormat;
    std::unique_ptr<TAxisLineOptions> LineOptions;
    std::unique_ptr<TAxisRangeOptions> RangeOptions;
    std::unique_ptr<TChartWallFillOptions> WallFill;
    IDataLabel Caption;
    virtual ~TBaseAxis() = default;
};

class TValueAxis : public TBaseAxis {
public:
    double Min = 0, Max = 0, MajorUnit = 0, MinorUnit = 0, CrossesAt = 0;
    // 0x01 auto minimum, 0x02 auto maximum, 0x04 auto major, 0x08 auto minor, 0x10 auto crossing,
    // 0x20 logarithmic, 0x40 reversed, 0x80 other axis crosses at maximum.
    std::uint8_t Flags = 0x1F;
};

class TCategoryAxis : public TBaseAxis {
public:
    std::int32_t Min = 0, Max = 0, MajorUnit = 0, MajorTimeUnit = 0, MinorUnit = 0, MinorTimeUnit = 0;
    std::int32_t BaseTimeUnit = 0, CrossesAt = 0;
    // Every automatic flag but the date-axis bit (0x10).
    std::uint8_t Flags = 0xEF;
};

struct TChartAxisPosition {
    double X = 0, Y = 0, Width = 0, Height = 0;
};

class TChartAxis : public TRefCountObject {
public:
    // 0 primary, 1 secondary.
    std::int32_t AxisGroup = 0;
    TChartAxisPosition Position;
    // A category axis, or a value axis for scatter charts.
    std::unique_ptr<TBaseAxis> XAxis;
    std::unique_ptr<TValueAxis> YAxis;
};
using IChartAxis = std::shared_ptr<TChartAxis>;
IChartAxis CreateChartAxis(std::int32_t axisGroup, const TChartAxisPosition& position, std::unique_ptr<TBaseAxis> xAxis,
                           std::unique_ptr<TValueAxis> yAxis);

// ---- chart groups ----

struct TChartOneDropBar {
    IChartFrameOptions Frame;
    std::int32_t GapWidth = 0;
};

struct TChartDropBars {
    std::shared_ptr<TChartOneDropBar> UpBars, DownBars;
    std::shared_ptr<TChartLineOptions> DropLines, HighLowLines;
};

namespace TChartType {
constexpr std::int32_t Unknown = 0;
constexpr std::int32_t Area = 1;
constexpr std::int32_t Bar = 2;
constexpr std::int32_t Line = 3;
constexpr std::int32_t Pie = 4;
constexpr std::int32_t Scatter = 6;
} // namespace TChartType

// One chart group; a group of a type this model does not describe is an unknown one.
class TChartOptions : public TRefCountObject {
public:
    explicit TChartOptions(std::int32_t chartType) : FChartType(chartType) {}
    virtual ~TChartOptions() = default;
    std::int32_t GetChartType() const { return FChartType; }
    bool VaryColors = false;
    std::int32_t ZOrder = -1;
    std::int32_t AxisGroup = 0;
    std::unique_ptr<TChartSeriesOptions> SeriesOptions;
    std::unique_ptr<TChartPlotArea> PlotArea;
    IDataLabel DefaultLabel;

    // By drawing order; a null group orders first.
    std::int32_t CompareTo(const TChartOptions* other) const;

private:
    std::int32_t FChartType;
};
using IChartOptions = std::shared_ptr<TChartOptions>;

class TAreaLineChartOptions : public TChartOptions {
public:
    using TChartOptions::TChartOptions;
    // 0 not stacked, 1 stacked, 2 stacked to 100%.
    std::int32_t StackedMode = 0;
    bool HasShadow = false;
    std::unique_ptr<TChartDropBars> DropBars;
};

class TBarChartOptions : public TChartOptions {
public:
    TBarChartOptions() : TChartOptions(TChartType::Bar) {}
    double Overlap = 0, GapWidth = 0;
    bool Horizontal = false;
    std::int32_t StackedMode = 0;
    std::unique_ptr<TChartLineOptions> SeriesLines;
    bool HasShadow = false;
};

class TPieChartOptions : public TChartOptions {
public:
    TPieChartOptions() : TChartOptions(TChartType::Pie) {}
    std::int32_t GetFirstSliceAngle() const { return FFirstSliceAngle; }
    // Kept within one turn, with the sign of the value.
    void SetFirstSliceAngle(std::int32_t angle) { FFirstSliceAngle = angle % 360; }
    std::int32_t DonutHoleSize = 0;
    bool HasShadow = false;
    bool ShowLeaderLines = false;
    std::unique_ptr<TChartLineOptions> LeaderLines;

private:
    std::int32_t FFirstSliceAngle = 0;
};

class TScatterChartOptions : public TChartOptions {
public:
    TScatterChartOptions() : TChartOptions(TChartType::Scatter) {}
    std::int32_t BubbleSizeRatio = 0;
    // 1 bubble area, 2 bubble width.
    std::int32_t BubbleSizeType = 1;
    bool ShowBubbles = false, ShowNegativeBubbles = false, HasShadow = false;
};

inline IChartOptions CreateUnknownChartOptions() {
    return std::make_shared<TChartOptions>(TChartType::Unknown);
}
// Sorts groups by drawing order; the sort keeps groups of equal order as they were.
void SortChartOptions(std::vector<IChartOptions>& groups);

class TChart3DOptions : public TRefCountObject {
public:
    double Rotation = 0, Elevation = 0, Height = 0, Depth = 0, Distance = 0;
};
using IChart3DOptions = std::shared_ptr<TChart3DOptions>;
IChart3DOptions CreateChart3DOptions(double rotation, double elevation, double height, double depth, double distance);

} // namespace sorvelin::engine
