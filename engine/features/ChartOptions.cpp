/*
 * Builds, copies and orders the option objects of a chart and works out the lengths of its error
 * bars. The Create functions assemble shared objects from ready parts, the Clone methods copy
 * them, and two list classes own options under an integer key. Error bars take two steps:
 * ComputeAmounts stores an amount for each point, and ApplyPlus and ApplyMinus only read what is
 * stored. It therefore has to run first, and again after the values or settings change.
 */
#include "engine/features/ChartOptions.h"

#include <algorithm>
#include <cmath>

namespace sorvelin::engine {

TDvrChartFont TDvrChartFont::InitDefault() {
    TDvrChartFont font;
    font.Font = TDvrFont::InitDefault();
    return font;
}

TDvrChartFont TDvrChartFont::InitEmpty() {
    TDvrChartFont font;
    // The scale of -1 sets an empty font apart from InitDefault, which keeps the scale the struct
    // starts with.
    font.Scale = -1.0;
    font.Font = TDvrFont::InitEmpty();
    return font;
}

TUIColor ChartColorFromRgb(std::uint32_t rgb) {
    // Red is in the lowest byte: 0x336699 gives red 0x99, green 0x66 and blue 0x33. The top byte
    // is ignored.
    return TUIColor::FromRgb(static_cast<std::uint8_t>(rgb), static_cast<std::uint8_t>(rgb >> 8),
                             static_cast<std::uint8_t>(rgb >> 16));
}

double ChartLineWidth(std::int32_t weight) {
    // The widths do not grow evenly with the weight: -1, 0, 1 and 2 give 0.25, 1, 2 and 3. An
    // unknown weight is drawn like 0.
    switch (weight) {
    case -1:
        return 0.25;
    case 1:
        return 2;
    case 2:
        return 3;
    default:
        return 1;
    }
}

std::shared_ptr<TChartFrameOptions> TChartFrameOptions::Clone() const {
    auto copy = std::make_shared<TChartFrameOptions>();
    if (Line) copy->Line = Line->Clone();
    if (Fill) copy->Fill = Fill->Clone();
    // A list of its own, so that adding to or removing from the copy's list leaves the original's
    // alone.
    if (ShapeOptions) copy->ShapeOptions = std::make_shared<TShapeOptionList>(*ShapeOptions);
    copy->InvertIfNegative = InvertIfNegative;
    return copy;
}

IChartFrameOptions CreateChartFrameOptions(std::unique_ptr<TChartLineOptions> line,
                                           std::unique_ptr<TChartFillOptions> fill, IShapeOptionList shapeOptions,
                                           bool invertIfNegative) {
    auto frame = std::make_shared<TChartFrameOptions>();
    // Line and fill change owner here and may be null, which Clone allows for.
    frame->Line = std::move(line);
    frame->Fill = std::move(fill);
    frame->ShapeOptions = std::move(shapeOptions);
    frame->InvertIfNegative = invertIfNegative;
    return frame;
}

std::int64_t TChartTextOptions::Clamp(std::int64_t value) {
    // Values outside the range move to its nearer end: -5 becomes 0 and 4500 becomes 4000.
    return std::clamp<std::int64_t>(value, 0, 4000);
}

std::unique_ptr<TChartTextOptions> TChartTextOptions::Clone() const {
    auto copy = std::make_unique<TChartTextOptions>();
    copy->X = X;
    copy->Y = Y;
    copy->Width = Width;
    copy->Height = Height;
    copy->Font = Font;
    copy->HAlign = HAlign;
    copy->VAlign = VAlign;
    copy->BackgroundMode = BackgroundMode;
    copy->Rotation = Rotation;
    // Only the pointer is copied, so both objects share one position, and TextFill is left unset.
    // CloneDeep builds on this and replaces both where they exist.
    copy->Position = Position;
    return copy;
}

std::unique_ptr<TChartTextOptions> TChartTextOptions::CloneDeep() const {
    std::unique_ptr<TChartTextOptions> copy = Clone();
    // A font that is not set is replaced by the empty one, which also brings its scale to -1.
    if (!Font.HasFont()) copy->Font = TDvrChartFont::InitEmpty();
    if (TextFill) copy->TextFill = TextFill->Clone();
    if (Position) copy->Position = std::make_shared<TChartLabelPosition>(*Position);
    return copy;
}

std::shared_ptr<TDataLabel> TDataLabel::Clone() const {
    auto copy = std::make_shared<TDataLabel>();
    // The deep form is needed here, or the label's copy would share its position and lose its text
    // fill.
    if (TextOptions) copy->TextOptions = TextOptions->CloneDeep();
    if (Frame) copy->Frame = Frame->Clone();
    copy->LabelValues = LabelValues;
    copy->LinkedFormula = LinkedFormula;
    copy->LinkKind = LinkKind;
    copy->SeriesIndex = SeriesIndex;
    copy->PointIndex = PointIndex;
    if (LabelOptions) copy->LabelOptions = std::make_unique<TDataLabelOptions>(*LabelOptions);
    copy->NumberFormat = NumberFormat;
    return copy;
}

void TLegendOptionsList::Add(std::int32_t index, std::unique_ptr<TLegendEntryOptions> entry) {
    // A null entry is ignored and does not clear the index. A second entry for an index destroys
    // the first, along with pointers that Get returned for it.
    if (entry) FItems[index] = std::move(entry);
}

TLegendEntryOptions* TLegendOptionsList::Get(std::int32_t index) const {
    auto it = FItems.find(index);
    // The list keeps the ownership; null means that nothing was added under this index.
    return it == FItems.end() ? nullptr : it->second.get();
}

std::shared_ptr<TChartLegend> TChartLegend::Clone() const {
    auto copy = std::make_shared<TChartLegend>();
    copy->X = X;
    copy->Y = Y;
    copy->Width = Width;
    copy->Height = Height;
    copy->Placement = Placement;
    copy->Overlay = Overlay;
    copy->TextOptions = TextOptions;
    if (Frame) copy->Frame = Frame->Clone();
    return copy;
}

IChartLegend CreateChartLegend(std::int32_t placement, bool overlay, std::int64_t x, std::int64_t y, std::int64_t width,
                               std::int64_t height) {
    auto legend = std::make_shared<TChartLegend>();
    legend->Placement = placement;
    legend->Overlay = overlay;
    legend->X = x;
    legend->Y = y;
    legend->Width = width;
    legend->Height = height;
    return legend;
}

void TSeriesOptionsList::Add(std::unique_ptr<TChartSeriesOptions> options) {
    if (!options) return;
    // The key comes from the options themselves, so later options for the same point replace the
    // earlier ones.
    const std::int32_t index = options->PointIndex;
    FItems[index] = std::move(options);
}

TChartSeriesOptions* TSeriesOptionsList::Get(std::int32_t pointIndex) const {
    auto it = FItems.find(pointIndex);
    return it == FItems.end() ? nullptr : it->second.get();
}

// ---- error bars ----

void TChartErrorBars::ComputeAmounts(std::int32_t pointCount, std::int32_t seriesIndex,
                                     const std::function<bool(std::int32_t, std::int32_t)>& valid,
                                     const std::function<double(std::int32_t, std::int32_t)>& value) {
    // A negative point count is treated as 0 and gives empty vectors.
    const std::size_t count = static_cast<std::size_t>(std::max(pointCount, 0));
    auto amounts = [count](double each) { return std::make_shared<std::vector<double>>(count, each); };
    switch (ValueType) {
    case 0:
        // Without amounts the Apply methods return y unchanged.
        PlusAmounts.reset();
        MinusAmounts.reset();
        return;
    case 1: {
        // A percentage of each point's own value: 200 with an Amount of 5 gives 10.
        PlusAmounts = amounts(0);
        for (std::int32_t i = 0; i < pointCount; ++i)
            (*PlusAmounts)[static_cast<std::size_t>(i)] = value(seriesIndex, i) * Amount / 100;
        // Plus and minus share one vector when the bar is symmetric, so a change through one
        // pointer shows in the other.
        MinusAmounts = PlusAmounts;
        return;
    }
    case 2:
        PlusAmounts = amounts(Amount);
        MinusAmounts = PlusAmounts;
        return;
    case 3:
    case 5: {
        double sum = 0;
        std::int32_t n = 0;
        for (std::int32_t i = 0; i < pointCount; ++i) {
            sum += value(seriesIndex, i);
            if (valid(seriesIndex, i)) ++n;
        }
        Mean = n < 1 ? 0 : sum / n;
        double squares = 0;
        for (std::int32_t i = 0; i < pointCount; ++i)
            if (valid(seriesIndex, i)) {
                const double d = value(seriesIndex, i) - Mean;
                squares += d * d;
            }
        // Sample variance, dividing by n - 1; fewer than two valid points give 0. With the valid
        // points 2, 4 and 6 the mean is 4, the squares add up to 8 and the variance is 4.
        double variance = n > 1 ? squares / (n - 1) : 0;
        // Type 5 is the standard error and does not use Amount: 4 / 3 in the example above, a bar
        // of about 1.15. Type 3 multiplies the deviation of 2 by Amount, so 1.5 gives 3.
        if (ValueType == 5 && n > 1) variance /= n;
        double amount = variance < 0 ? 0 : std::sqrt(variance);
        if (ValueType == 3) amount *= Amount;
        PlusAmounts = amounts(amount);
        MinusAmounts = PlusAmounts;
        return;
    }
    case 4: {
        auto fromCustom = [&](const std::shared_ptr<std::vector<TCellValue>>& custom) {
            auto result = amounts(0);
            if (!custom) return result;
            for (std::size_t i = 0; i < count; ++i) {
                // A single custom value serves every point; otherwise values go by index, and a
                // missing or non-numeric one leaves 0. For four points, {3} gives 3, 3, 3, 3 and
                // {1, 2} gives 1, 2, 0, 0.
                const std::size_t source = custom->size() == 1 ? 0 : i;
                if (source < custom->size() && (*custom)[source].IsNumber())
                    (*result)[i] = (*custom)[source].AsNumber();
            }
            return result;
        };
        // Computed separately, because custom bars may differ in the two directions.
        PlusAmounts = fromCustom(PlusValues);
        MinusAmounts = fromCustom(MinusValues);
        return;
    }
    default:
        PlusAmounts.reset();
        MinusAmounts = PlusAmounts;
        return;
    }
}

double TChartErrorBars::ApplyPlus(std::int32_t pointIndex, double y) const {
    // Include 1 shows both directions, 2 only plus and 3 only minus. A direction not shown, or a
    // point outside the stored amounts, gives y back.
    if (!PlusAmounts || (Include != 1 && Include != 2)) return y;
    if (pointIndex < 0 || static_cast<std::size_t>(pointIndex) >= PlusAmounts->size()) return y;
    return y + (*PlusAmounts)[static_cast<std::size_t>(pointIndex)];
}

double TChartErrorBars::ApplyMinus(std::int32_t pointIndex, double y) const {
    if (!MinusAmounts || (Include != 1 && Include != 3)) return y;
    if (pointIndex < 0 || static_cast<std::size_t>(pointIndex) >= MinusAmounts->size()) return y;
    return y - (*MinusAmounts)[static_cast<std::size_t>(pointIndex)];
}

IChartSeries CreateChartSeriesFrom(std::u16string titleFormula, std::u16string valuesFormula,
                                   std::u16string categoriesFormula, std::int32_t plotOrder, std::int32_t seriesIndex,
                                   std::int32_t chartGroup) {
    // Only the formula texts and the numbers are set; the other fields keep their initial values.
    auto series = std::make_shared<TChartSeries>();
    series->TitleFormula = std::move(titleFormula);
    series->ValuesFormula = std::move(valuesFormula);
    series->CategoriesFormula = std::move(categoriesFormula);
    series->PlotOrder = plotOrder;
    series->SeriesIndex = seriesIndex;
    series->ChartGroup = chartGroup;
    return series;
}

IChartAxis CreateChartAxis(std::int32_t axisGroup, const TChartAxisPosition& position, std::unique_ptr<TBaseAxis> xAxis,
                           std::unique_ptr<TValueAxis> yAxis) {
    auto axis = std::make_shared<TChartAxis>();
    axis->AxisGroup = axisGroup;
    axis->Position = position;
    // A missing axis is replaced by a default one, a category axis for X and a value axis for Y,
    // so a new chart axis has both.
    axis->XAxis = xAxis ? std::move(xAxis) : std::make_unique<TCategoryAxis>();
    axis->YAxis = yAxis ? std::move(yAxis) : std::make_unique<TValueAxis>();
    return axis;
}

std::int32_t TChartOptions::CompareTo(const TChartOptions* other) const {
    // An existing group sorts before a null one.
    if (!other) return -1;
    return ZOrder < other->ZOrder ? -1 : ZOrder > other->ZOrder ? 1 : 0;
}

void SortChartOptions(std::vector<IChartOptions>& groups) {
    // Groups of equal ZOrder keep their order because the sort is stable: 2, 0, 2, 1 becomes 0, 1,
    // 2, 2 with the two 2s as they stood. The entries must not be null, as CompareTo is called on
    // them.
    std::stable_sort(groups.begin(), groups.end(),
                     [](const IChartOptions& a, const IChartOptions& b) { return a->CompareTo(b.get()) < 0; });
}

IChart3DOptions CreateChart3DOptions(double rotation, double elevation, double height, double depth, double distance) {
    auto options = std::make_shared<TChart3DOptions>();
    options->Rotation = rotation;
    options->Elevation = elevation;
    options->Height = height;
    options->Depth = depth;
    options->Distance = distance;
    return options;
}

} // namespace sorvelin::engine
