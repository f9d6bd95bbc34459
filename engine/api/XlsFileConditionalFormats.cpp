// The conditional formats of the active sheet, and the look they give a cell.
#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include "engine/api/inside/XlsFileInside.h"
#include "engine/features/ConditionalFormatList.h"
#include "engine/formats/DXFRecord.h"
#include "engine/foundation/ConditionalFormat.h"
#include "engine/foundation/DrawingConditionalFormat.h"
#include "engine/foundation/DvrDateTime.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/TextUtils.h"
#include "engine/model/ModelCalculation.h"
#include "engine/model/Sheet.h"
#include "engine/model/TableHooks.h"
#include "engine/model/Workbook.h"
#include "engine/model/WorkbookGlobals.h"

namespace sorvelin::engine {

namespace {

// Stores, reads and replaces the active sheet's conditional formats, and works out how a cell
// looks once table styles and those formats are laid over its base format. Callers count formats
// from 1, the list from 0. GetCellVisibleFormat gathers the rules whose ranges cover the cell,
// sorts them by priority and tests them against the calculated value with the Visible helpers. The
// rules that hold are collected first and applied afterwards from lowest to highest precedence, so
// the strongest is written last. Data bars and icons go to a separate, optional result.
void CheckFormatRanges(const TConditionalFormat& format) {
    for (const TXlsCellRange& range : format.Ranges) {
        if (range.IsNull()) Raise(TEngineError::InvalidRange, {std::u16string(u"nil")});
        TExcelFile::CheckRowAndCol(range.Top, range.Left);
        TExcelFile::CheckRowAndCol(range.Bottom, range.Right);
    }
}

// A rule's formula result taken as a condition: TRUE or a number other than 0.
bool VisibleRuleHolds(const TCellValue& value) {
    if (value.IsBoolean()) return value.AsBoolean();
    if (value.IsNumber() || value.IsDateTime()) return value.AsNumber() != 0;
    // Texts, errors and the empty value that stands for a missing formula do not fulfil a rule.
    return false;
}

// Compares a cell's value with a rule's operand as the comparison operators do: numbers with
// numbers, texts with texts ignoring case; an empty cell counts as 0 or "". -2 when the kinds differ.
int VisibleRuleCompare(const TCellValue& cell, const TCellValue& operand) {
    // An empty cell is a number unless the operand is a text, so it equals both 0 and "". An empty
    // operand is a number in each case, so a text cell against it gives -2.
    const bool cellNumber = cell.IsNumber() || cell.IsDateTime() || (cell.IsEmpty() && !operand.IsString());
    const bool operandNumber = operand.IsNumber() || operand.IsDateTime() || operand.IsEmpty();
    if (cellNumber && operandNumber) {
        const double a = cell.IsEmpty() ? 0 : cell.AsNumber(), b = operand.IsEmpty() ? 0 : operand.AsNumber();
        return a < b ? -1 : a > b ? 1 : 0;
    }
    if ((cell.IsString() || cell.IsEmpty()) && operand.IsString()) {
        const std::u16string a = ToLowerInv(CellValueToString(cell)), b = ToLowerInv(CellValueToString(operand));
        return a < b ? -1 : a > b ? 1 : 0;
    }
    // FALSE sorts before TRUE. A boolean is not compared with a number, so TRUE against 1 falls
    // through to -2.
    if (cell.IsBoolean() && operand.IsBoolean()) return int(cell.AsBoolean()) - int(operand.AsBoolean());
    return -2;
}

// The second operand matters only to Between and NotBetween. When the kinds differ, NotEqual and
// NotBetween hold and the other operators do not: the text "a" is not equal to 5, but neither less
// nor greater.
bool VisibleCellIsHolds(std::int32_t op, const TCellValue& cell, const TCellValue& first, const TCellValue& second) {
    namespace C = TConditionType;
    const int c1 = VisibleRuleCompare(cell, first);
    if (op == C::Between || op == C::NotBetween) {
        const int c2 = VisibleRuleCompare(cell, second);
        // The bounds may come in either order. For 5 between 10 and 1, c1 is -1 and c2 is 1, and
        // since the first bound exceeds the second the cell is inside.
        const bool inside = c1 != -2 && c2 != -2 &&
                            ((c1 >= 0 && c2 <= 0) || (VisibleRuleCompare(first, second) > 0 && c1 <= 0 && c2 >= 0));
        return op == C::Between ? inside : !inside;
    }
    switch (op) {
    case C::Equal:
        return c1 == 0;
    case C::NotEqual:
        return c1 != 0;
    case C::GreaterThan:
        return c1 == 1;
    case C::LessThan:
        // Tested against -1 exactly, because a plain "below 0" would also accept the -2 of kinds
        // that differ.
        return c1 == -1;
    case C::GreaterThanOrEqual:
        return c1 == 0 || c1 == 1;
    case C::LessThanOrEqual:
        return c1 == 0 || c1 == -1;
    default:
        return false;
    }
}

// Lays a rule's differential format over the format shown so far.
void ApplyVisibleDxf(const TDXFRecord& dxf, TDvrFormat& format) {
    dxf.ApplyFontTo(format.Font);
    dxf.ApplyBordersTo(format.Borders);
    dxf.ApplyFillTo(format.FillPattern);
    // The number format shown so far stays when the rule stores none.
    if (dxf.FNumberFormat) format.Format = dxf.FNumberFormat->FormatText();
}

// The values of the cells a conditional format covers, for the rules that rank or compare the whole
// range: the numbers (sorted) and every cell that is not empty. Cells beyond the used part of the
// sheet are empty and left out.
struct TVisibleRangeValues {
    std::vector<double> Numbers;
    // Kept in reading order and including the numbers, since the duplicate test needs texts and
    // booleans too.
    std::vector<TCellValue> Values;
};

// Reads calculated values, not formulas, cell by cell through each range, so the cost grows with
// the used part of the ranges. The stored ranges count from 0 and the file's methods from 1, hence
// the + 1 on each bound.
TVisibleRangeValues CollectVisibleRangeValues(TXlsFile& file, std::int32_t sheet, const TConditionalFormatDXF& format) {
    TVisibleRangeValues result;
    const std::int32_t lastRow = file.GetRowCountOnSheet(sheet);
    for (std::int32_t k = 0; k < format.Ranges->GetCount(); ++k) {
        const TExcelRange& range = format.Ranges->GetRange(k);
        // A range over whole columns ends at the sheet's last used row instead of running through
        // the empty rest.
        for (std::int32_t row = range.FirstRow + 1; row <= std::min(range.LastRow + 1, lastRow); ++row) {
            // The column of the row's last stored cell (a row with gaps holds fewer cells than that).
            const std::int32_t stored = file.ColCountInRowOnSheet(sheet, row);
            // A row without cells gives 0, so the column loop below does not run.
            const std::int32_t lastCol = stored > 0 ? file.ColFromIndexOnSheet(sheet, row, stored) : 0;
            for (std::int32_t col = range.FirstCol + 1; col <= std::min(range.LastCol + 1, lastCol); ++col) {
                const TCellValue value = file.GetCalcCellValue(sheet, row, col);
                if (value.IsEmpty()) continue;
                if (value.IsNumber() || value.IsDateTime()) result.Numbers.push_back(value.AsNumber());
                result.Values.push_back(value);
            }
        }
    }
    // VisiblePercentile, VisibleTopHolds and the thresholds that take the first and last number as
    // minimum and maximum rely on this order.
    std::sort(result.Numbers.begin(), result.Numbers.end());
    return result;
}

// The inclusive percentile (0..1) of sorted numbers, interpolated between neighbours.
double VisiblePercentile(const std::vector<double>& sorted, double fraction) {
    if (sorted.empty()) return 0;
    // For 10, 20, 40 and a fraction of 0.75 the position is 1.5, halfway between 20 and 40, which
    // gives 30.
    const double at = std::clamp(fraction, 0.0, 1.0) * static_cast<double>(sorted.size() - 1);
    const auto low = static_cast<std::size_t>(std::floor(at));
    // At a fraction of 1 the position is the last number, which is then its own upper neighbour,
    // so the index stays within the list.
    const std::size_t high = std::min(low + 1, sorted.size() - 1);
    return sorted[low] + (sorted[high] - sorted[low]) * (at - static_cast<double>(low));
}

// Compares the value with the last number that still belongs to the top or bottom group. Cells
// tied with that number all hold, so more cells than the rank may be marked.
bool VisibleTopHolds(const TConditionalFormatRuleDXF& rule, double x, const std::vector<double>& sorted) {
    const auto n = static_cast<std::int64_t>(sorted.size());
    if (n == 0 || rule.Rank <= 0) return false;
    // A percentage is rounded down: 10 percent of 25 numbers is 2, so the top group starts at
    // sorted[23].
    std::int64_t count = rule.Percent ? static_cast<std::int64_t>(std::floor(n * rule.Rank / 100.0)) : rule.Rank;
    // At least one number qualifies, even when the percentage rounds to 0, and a rank above the
    // count takes them all. This also keeps both indexes below in range.
    count = std::clamp<std::int64_t>(count, 1, n);
    return rule.Bottom ? x <= sorted[static_cast<std::size_t>(count - 1)]
                       : x >= sorted[static_cast<std::size_t>(n - count)];
}

bool VisibleAverageHolds(const TConditionalFormatRuleDXF& rule, double x, const std::vector<double>& numbers) {
    if (numbers.empty()) return false;
    double sum = 0;
    for (double v : numbers)
        sum += v;
    const double mean = sum / static_cast<double>(numbers.size());
    // Without a deviation the mean itself is the bound. For 2, 4, 6 the mean is 4 and the
    // deviation 2, so one deviation moves the bound to 6, or to 2 for a rule below average.
    double bound = mean;
    if (rule.StdDev > 0) {
        // The sample standard deviation, as STDEV gives it.
        if (numbers.size() < 2) return false;
        double squares = 0;
        for (double v : numbers)
            squares += (v - mean) * (v - mean);
        const double deviation = std::sqrt(squares / static_cast<double>(numbers.size() - 1));
        bound = rule.BelowAverage ? mean - rule.StdDev * deviation : mean + rule.StdDev * deviation;
    }
    if (rule.BelowAverage) return rule.EqualAverage ? x <= bound : x < bound;
    return rule.EqualAverage ? x >= bound : x > bound;
}

// Whether a date falls in the period around today; weeks start on Sunday.
bool VisibleTimePeriodHolds(std::int32_t period, TDateTime date, TDateTime today) {
    namespace P = TTimePeriod;
    // Dropping the time of day makes each moment of a date count as the same day.
    const auto d = static_cast<std::int64_t>(std::floor(date)), t = static_cast<std::int64_t>(std::floor(today));
    // DayOfWeek counts from 1 for Sunday, so on a Wednesday (4) the week began 3 days earlier.
    const std::int64_t weekStart = t - (DayOfWeek(static_cast<double>(t)) - 1);
    // Numbers months in one running count, so neighbours differ by 1 across a year's end: December
    // 2023 is 24288 and January 2024 is 24289. A date that cannot be decoded gives -1.
    auto monthOf = [](std::int64_t days) {
        int year = 0, month = 0, day = 0;
        return TryDecodeDate(days, year, month, day) ? static_cast<std::int64_t>(year) * 12 + month : -1;
    };
    switch (period) {
    case P::Today:
        return d == t;
    case P::Yesterday:
        return d == t - 1;
    case P::Tomorrow:
        return d == t + 1;
    case P::Last7Days:
        // Today is one of the seven days, so the period runs from t - 6 to t.
        return d > t - 7 && d <= t;
    case P::ThisWeek:
        return d >= weekStart && d < weekStart + 7;
    case P::LastWeek:
        return d >= weekStart - 7 && d < weekStart;
    case P::NextWeek:
        return d >= weekStart + 7 && d < weekStart + 14;
    case P::ThisMonth:
    case P::LastMonth:
    case P::NextMonth: {
        const std::int64_t m = monthOf(d), now = monthOf(t);
        if (m < 0 || now < 0) return false;
        return m - now == (period == P::ThisMonth ? 0 : period == P::LastMonth ? -1 : 1);
    }
    default:
        return false;
    }
}

// The colour a colour scale gives a number: the colour of the threshold it reaches, blended
// channel by channel between the two thresholds it lies between.
TUIColor VisibleScaleColor(double x, const std::vector<double>& thresholds, const std::vector<TUIColor>& colors) {
    // Needs at least one threshold and a colour for each, which the caller checks. Numbers at or
    // below the first threshold take the first colour unblended.
    if (x <= thresholds.front()) return colors.front();
    for (std::size_t i = 0; i + 1 < thresholds.size(); ++i) {
        if (x > thresholds[i + 1]) continue;
        const double span = thresholds[i + 1] - thresholds[i];
        // Two equal thresholds leave no span to divide by, so the upper colour is taken whole.
        // With thresholds 0, 50, 100 and a value of 75 the second pair gives f = 0.5, and a
        // channel going from 0 to 255 becomes 128.
        const double f = span > 0 ? (x - thresholds[i]) / span : 1;
        auto blend = [f](std::uint8_t a, std::uint8_t b) {
            return static_cast<std::uint8_t>(std::lround(a + (static_cast<double>(b) - a) * f));
        };
        const TUIColor a = colors[i], b = colors[i + 1];
        return TUIColor::FromRgb(blend(a.R(), b.R()), blend(a.G(), b.G()), blend(a.B(), b.B()));
    }
    return colors.back();
}

// The number a threshold of a data bar or an icon set stands for among the range's sorted numbers;
// false when its formula gives no number.
template <class Evaluate>
bool VisibleThreshold(const TConditionalFormatValueObjectDXF& value, const std::vector<double>& numbers,
                      Evaluate& evaluate, double& result) {
    // The list must not be empty and must be sorted. Both callers return before this call when
    // there are no numbers.
    const double low = numbers.front(), high = numbers.back();
    double given = 0;
    // Only kinds that use the formula's number fail without one. Minimum and maximum kinds ignore
    // it, so an unusable formula does no harm there.
    if (value.ValueFormula) {
        const TCellValue v = evaluate(value.ValueFormula.get());
        if (v.IsNumber() || v.IsDateTime())
            given = v.AsNumber();
        else if (value.ValueType == TCfvoType::Number || value.ValueType == TCfvoType::Formula ||
                 value.ValueType == TCfvoType::Percent || value.ValueType == TCfvoType::Percentile)
            return false;
    }
    switch (value.ValueType) {
    case TCfvoType::Min:
        result = low;
        break;
    case TCfvoType::Max:
        result = high;
        break;
    case TCfvoType::AutoMin:
        // The automatic ends stretch to include 0, so numbers from 20 to 120 start at 0 here but
        // at 20 for Min.
        result = std::min(0.0, low);
        break;
    case TCfvoType::AutoMax:
        result = std::max(0.0, high);
        break;
    case TCfvoType::Percent:
        // A share of the span, not of the count of numbers: 30 percent between 20 and 120 is 50.
        result = low + (high - low) * given / 100;
        break;
    case TCfvoType::Percentile:
        result = VisiblePercentile(numbers, given / 100);
        break;
    default:
        result = given;
        break;
    }
    // An infinite or undefined result counts as a failure, which keeps it out of the bar
    // arithmetic and the icon comparisons.
    return std::isfinite(result);
}

// The bar a data bar rule draws for a number: a share of the cell between the rule's shortest and
// longest bar, growing from the left (from the right for right-to-left bars); with numbers below 0 and
// an axis, negative bars grow from the axis to the left and positive ones to the right.
template <class Evaluate>
TDrawingConditionalFormatDataBar VisibleDataBar(const TConditionalFormatDefDataBarDXF& def, double x,
                                                const std::vector<double>& numbers, Evaluate& evaluate) {
    // Returned as it is, not drawn, when there are no numbers or a threshold fails. The caller
    // then lets a later data bar rule try.
    TDrawingConditionalFormatDataBar bar;
    if (numbers.empty() || def.Values->Count() < 2) return bar;
    double low = 0, high = 0;
    if (!VisibleThreshold(def.Values->GetItem(0), numbers, evaluate, low) ||
        !VisibleThreshold(def.Values->GetItem(1), numbers, evaluate, high))
        return bar;
    // The formulas may give the ends in reverse order. The shares below need low to be the smaller
    // one.
    if (high < low) std::swap(low, high);
    const double shortest = std::clamp(def.MinLength, 0, 100) / 100.0;
    // The longest bar is never shorter than the shortest one, whatever the rule stores.
    const double longest = std::clamp(std::max(def.MaxLength, def.MinLength), 0, 100) / 100.0;
    const bool negative = x < 0;
    bar.Drawn = true;
    if (def.AxisPosition != TDataBarAxisPosition::None && low < 0) {
        // The axis sits where 0 falls between the ends: from -50 to 150 it is at 0.25. If no end
        // lies above 0 the quotient would be 1 or more, so the middle is used.
        const double axis = def.AxisPosition == TDataBarAxisPosition::Middle || high <= 0 ? 0.5 : -low / (high - low);
        bar.HasAxis = true;
        bar.Axis = axis;
        if (negative) {
            // With the axis at 0.25 and low at -50, a value of -25 fills half the left side, from
            // 0.125 to 0.25. The shortest and longest lengths play no part when there is an axis.
            bar.Start = axis - axis * std::clamp(x / low, 0.0, 1.0);
            bar.End = axis;
        } else {
            bar.Start = axis;
            bar.End = axis + (1 - axis) * (high > 0 ? std::clamp(x / high, 0.0, 1.0) : 0.0);
        }
    } else {
        // Equal ends leave nothing to divide by, and each number then gets the longest bar.
        const double share = high > low ? std::clamp((x - low) / (high - low), 0.0, 1.0) : 1.0;
        // With lengths of 10 and 90 percent and ends 0 and 200, a value of 50 has a share of 0.25
        // and the bar ends at 0.1 + 0.8 * 0.25 = 0.3.
        bar.End = shortest + (longest - shortest) * share;
    }
    if (def.Direction == TDataBarDirection::RightToLeft) {
        // Saved first because Start is overwritten before End is worked out from it. A bar from 0
        // to 0.3 is mirrored to 0.7 to 1.
        const double start = bar.Start;
        bar.Start = 1 - bar.End;
        bar.End = 1 - start;
        bar.Axis = bar.HasAxis ? 1 - bar.Axis : 0;
    }
    const TDataBarColors& colors = *def.Colors;
    const bool ownFill = negative && !def.NegativeBarColorSameAsPositive;
    const bool ownBorder = negative && !def.NegativeBarBorderColorSameAsPositive;
    bar.FillColor = ownFill ? colors.NegativeFillColor : colors.FillColor;
    bar.BorderColor = ownBorder ? colors.NegativeBorderColor : colors.BorderColor;
    bar.HasBorder = def.Border;
    bar.Gradient = def.Gradient;
    bar.AxisColor = colors.AxisColor;
    bar.Direction = def.Direction;
    bar.HideValue = !def.ShowValue;
    return bar;
}

// The icon an icon set rule draws for a number: the icon of the highest threshold it reaches (the
// lowest icon below them all), counted from the other end when reversed.
template <class Evaluate>
TDrawingConditionalFormatIconSet VisibleIcon(const TConditionalFormatDefIconSetDXF& def, double x,
                                             const std::vector<double>& numbers, Evaluate& evaluate) {
    TDrawingConditionalFormatIconSet icon;
    const std::int32_t count = def.Values->Count();
    if (numbers.empty() || count < 2) return icon;
    std::int32_t reached = 0;
    // Starts at 1 because the first icon needs no threshold: it is what remains when no other is
    // reached. The loop does not stop at a miss, so the last threshold that is met decides.
    for (std::int32_t i = 1; i < count; ++i) {
        const TConditionalFormatValueObjectDXF& value = def.Values->GetItem(i);
        double threshold = 0;
        // One threshold without a number leaves the whole icon undrawn, even if earlier ones were
        // met.
        if (!VisibleThreshold(value, numbers, evaluate, threshold)) return icon;
        if (value.GreaterOrEqual ? x >= threshold : x > threshold) reached = i;
    }
    // With three icons the highest, 2, becomes 0 and the middle one stays.
    if (def.Reverse) reached = count - 1 - reached;
    icon.Drawn = true;
    icon.HideValue = !def.ShowValue;
    icon.Icon = def.HasCustomIcons() && reached < static_cast<std::int32_t>(def.CustomIcons.size())
                    ? def.CustomIcons[static_cast<std::size_t>(reached)]
                    : TConditionalFormatCustomIconDef::Create(def.IconSet, reached);
    return icon;
}

} // namespace

std::int32_t TXlsFile::GetConditionalFormatCount() {
    CheckActiveSheet();
    const TConditionalFormatDXFList* list = TConditionalFormatDXFList::Find(*FImpl->ActiveSheet());
    return list ? list->Count() : 0;
}

void TXlsFile::DeleteConditionalFormat(std::int32_t index) {
    CheckActiveSheet();
    TConditionalFormatDXFList* list = TConditionalFormatDXFList::Find(*FImpl->ActiveSheet());
    // A sheet without a list has the allowed range 1 to 0, so the check rejects any index before
    // the null list is used. The set and get methods rely on the same check.
    CheckRange(index, 1, list ? list->Count() : 0, TArgumentId::ConditionalFormatIndex);
    list->Delete(index - 1);
}

void TXlsFile::ClearConditionalFormats() {
    CheckActiveSheet();
    if (TConditionalFormatDXFList* list = TConditionalFormatDXFList::Find(*FImpl->ActiveSheet())) list->Clear();
}

std::int32_t TXlsFile::AddConditionalFormat(const TConditionalFormat& format) {
    CheckActiveSheet();
    // Checked before anything is converted or added, so a bad range leaves the sheet's list
    // unchanged.
    CheckFormatRanges(format);
    auto entry = TConditionalFormatDXF::FromPublic(
        format, TCondFmtContext{FImpl->FormulaWorkbook(), FImpl->ActiveSheetIndex()}, FImpl->BoundGlobals());
    // Uses Of instead of Find, which may return null, because adding has to work on a sheet that
    // has no list yet.
    return TConditionalFormatDXFList::Of(*FImpl->ActiveSheet()).Add(std::move(entry));
}

void TXlsFile::SetConditionalFormat(std::int32_t index, const TConditionalFormat& format) {
    CheckActiveSheet();
    TConditionalFormatDXFList* list = TConditionalFormatDXFList::Find(*FImpl->ActiveSheet());
    CheckRange(index, 1, list ? list->Count() : 0, TArgumentId::ConditionalFormatIndex);
    // The index and the new ranges are both checked before the replacement, so a rejected call
    // keeps the old format.
    CheckFormatRanges(format);
    list->SetItem(index - 1, TConditionalFormatDXF::FromPublic(
                                 format, TCondFmtContext{FImpl->FormulaWorkbook(), FImpl->ActiveSheetIndex()},
                                 FImpl->BoundGlobals()));
}

TConditionalFormat TXlsFile::GetConditionalFormat(std::int32_t index) {
    CheckActiveSheet();
    const TConditionalFormatDXFList* list = TConditionalFormatDXFList::Find(*FImpl->ActiveSheet());
    CheckRange(index, 1, list ? list->Count() : 0, TArgumentId::ConditionalFormatIndex);
    return list->GetItem(index - 1).ToPublic(TCondFmtContext{FImpl->FormulaWorkbook(), FImpl->ActiveSheetIndex()},
                                             FImpl->BoundGlobals());
}

std::vector<TXlsCellRange> TXlsFile::GetConditionalFormatRanges(std::int32_t index) {
    return GetConditionalFormat(index).Ranges;
}

// Returns the base format with the table style and then the rules that hold laid over it. The
// drawing argument may be null, in which case bars and icons are not worked out at all.
TDvrFormat TXlsFile::GetCellVisibleFormat(std::int32_t row, std::int32_t col, const TDvrFormat& baseFormat,
                                          bool withTables, std::shared_ptr<TDrawingConditionalFormat>* drawing) {
    // Cleared first so that the early returns below do not leave a previous cell's bar or icon
    // with the caller.
    if (drawing) drawing->reset();
    TXlsFile& file = *this;
    file.CheckActiveSheet();
    TExcelFile::CheckRowAndCol(row, col);
    const std::int32_t sheet = file.GetActiveSheetIndex();
    TSheet& active = TXlsFileInside::Workbook(file).Sheets().GetItem(sheet - 1);
    TWorkbookGlobals& globals = TXlsFileInside::Workbook(file).Globals();
    // The stored ranges, the tables and the formula evaluation count from 0, while the calls on
    // the file keep the 1-based row and col.
    const std::int32_t r = row - 1, c = col - 1;
    TDvrFormat shown = baseFormat;
    if (withTables && active.Tables()) {
        TDvrFormat table;
        if (active.Tables()->GetCellTableFormat(r, c, baseFormat, globals, table)) shown = table;
    }
    const TConditionalFormatDXFList* list = TConditionalFormatDXFList::Find(active);
    if (!list) return shown;

    // Each rule with the conditional format it belongs to, whose cells some rules rank it among.
    std::vector<std::pair<const TConditionalFormatRuleDXF*, const TConditionalFormatDXF*>> rules;
    for (std::int32_t i = 0; i < list->Count(); ++i) {
        const TConditionalFormatDXF& format = list->GetItem(i);
        // The bounding box is a quick first test. A cell inside it may still lie between separate
        // ranges, so the ranges themselves are searched next.
        if (!format.Ranges || !format.Bounds.ContainsCell(r, c)) continue;
        bool inside = false;
        for (std::int32_t k = 0; k < format.Ranges->GetCount() && !inside; ++k)
            inside = format.Ranges->GetRange(k).ContainsCell(r, c);
        if (!inside) continue;
        for (const auto& rule : format.Rules)
            rules.emplace_back(rule.get(), &format);
    }
    if (rules.empty()) return shown;
    // A stable sort keeps rules that compare as equal in the order of the list, so the outcome
    // does not vary between calls.
    std::stable_sort(rules.begin(), rules.end(), [](const auto& a, const auto& b) {
        return TConditionalFormatRuleDXF::LessByPriority(a.first, b.first);
    });

    const TCellValue cell = file.GetCalcCellValue(sheet, row, col);
    // Rule formulas are stored relative to the range, so they are evaluated at the cell itself.
    std::lock_guard<std::recursive_mutex> guard(TXlsFileInside::RecalcLock(file));
    // One calculation serves the formulas of all the rules, and the lock above is held until the
    // method returns.
    const std::unique_ptr<TModelCalculation> calculation = TXlsFileInside::NewCalculation(file);
    auto evaluate = [&](const TParsedTokenList* formula) {
        // A missing formula gives an empty value, as for the second operand of a rule that needs
        // only one.
        return formula ? calculation->EvaluateTokens(*formula, sheet, r, c) : TCellValue();
    };
    auto text = [](const TCellValue& v) { return ToLowerInv(CellValueToString(v)); };
    namespace K = TConditionalFormatKind;
    const bool number = cell.IsNumber() || cell.IsDateTime();
    const double x = number ? cell.AsNumber() : 0;
    // The format whose values are held in range. Rules of one format that follow each other share
    // a single reading of its cells.
    const TConditionalFormatDXF* collectedFor = nullptr;
    TVisibleRangeValues range;
    // The returned reference is overwritten when another format is asked for, so each rule uses it
    // only within its own case. Cells are read only when a rule needs them.
    auto rangeOf = [&](const TConditionalFormatDXF* format) -> const TVisibleRangeValues& {
        if (collectedFor != format) {
            range = CollectVisibleRangeValues(file, sheet, *format);
            collectedFor = format;
        }
        return range;
    };
    // A rule that holds, with the fill colour of a colour scale.
    struct THolding {
        // Points into the format list, so the list must not change while these entries are in use.
        const TConditionalFormatRuleDXF* Rule;
        bool HasScaleColor = false;
        TUIColor ScaleColor;
    };
    // Rules in order of precedence; what a rule of higher precedence sets stays.
    std::vector<THolding> holding;
    TDrawingConditionalFormatDataBar bar;
    TDrawingConditionalFormatIconSet icon;
    for (const auto& [rule, format] : rules) {
        bool holds = false;
        THolding hit{rule};
        switch (rule->Kind) {
        case K::Expression:
            holds = VisibleRuleHolds(evaluate(rule->Formula1.get()));
            break;
        case K::CellIs:
            holds = VisibleCellIsHolds(rule->Operator, cell, evaluate(rule->Formula1.get()),
                                       evaluate(rule->Formula2.get()));
            break;
        case K::ContainsText:
        case K::NotContainsText:
        case K::BeginsWith:
        case K::EndsWith: {
            std::u16string wanted;
            // The text comes from the formula only when the rule has no plain string. Both sides
            // are lower-cased before they are compared.
            if (!rule->IsSingleString(&wanted)) wanted = CellValueToString(evaluate(rule->Formula1.get()));
            wanted = ToLowerInv(wanted);
            const std::u16string have = text(cell);
            if (rule->Kind == K::BeginsWith)
                holds = have.starts_with(wanted);
            else if (rule->Kind == K::EndsWith)
                holds = have.ends_with(wanted);
            else
                holds = (have.find(wanted) != std::u16string::npos) == (rule->Kind == K::ContainsText);
            break;
        }
        case K::ContainsBlanks:
        case K::NotContainsBlanks: {
            // A text made only of spaces counts as blank, like an empty text or an empty cell.
            const bool blank =
                cell.IsEmpty() || (cell.IsString() && text(cell).find_first_not_of(u' ') == std::u16string::npos);
            holds = blank == (rule->Kind == K::ContainsBlanks);
            break;
        }
        case K::ContainsErrors:
        case K::NotContainsErrors:
            holds = cell.IsError() == (rule->Kind == K::ContainsErrors);
            break;
        case K::TopN:
            holds = number && VisibleTopHolds(*rule, x, rangeOf(format).Numbers);
            break;
        case K::AboveAverage:
            holds = number && VisibleAverageHolds(*rule, x, rangeOf(format).Numbers);
            break;
        case K::UniqueValues:
        case K::DuplicateValues: {
            // Empty cells are neither unique nor duplicate.
            if (cell.IsEmpty()) break;
            // Texts compare ignoring case, numbers by value; the cell meets itself once.
            std::int32_t same = 0;
            for (const TCellValue& other : rangeOf(format).Values)
                if (VisibleRuleCompare(other, cell) == 0) ++same;
            // The count includes the cell itself, so a value that occurs once gives 1 and is
            // unique, while 2 or more makes it a duplicate.
            holds = (same > 1) == (rule->Kind == K::DuplicateValues);
            break;
        }
        case K::TimePeriod: {
            TDateTime date = 0;
            // The workbook's date system decides which day the number means, so it is converted
            // before the periods are compared.
            holds = number && DvrDateTime::TryFromOADate(file.GetDates1904(), x, date) &&
                    VisibleTimePeriodHolds(rule->TimePeriod, date, Today());
            break;
        }
        case K::ColorScale: {
            const TConditionalFormatDefColorScaleDXF* scale = rule->ColorScale.get();
            // Equal counts are required because thresholds and colours are paired by index below.
            if (!number || !scale || scale->Values->Count() < 2 || scale->Values->Count() != scale->Colors->Count())
                break;
            const std::vector<double>& numbers = rangeOf(format).Numbers;
            if (numbers.empty()) break;
            std::vector<double> thresholds;
            std::vector<TUIColor> colors;
            bool valid = true;
            for (std::int32_t i = 0; i < scale->Values->Count() && valid; ++i) {
                const TConditionalFormatValueObjectDXF& value = scale->Values->GetItem(i);
                const double low = numbers.front(), high = numbers.back();
                double given = 0;
                if (value.ValueFormula) {
                    const TCellValue v = evaluate(value.ValueFormula.get());
                    // Stricter than VisibleThreshold: a formula without a number voids the whole
                    // scale, even for a minimum or maximum.
                    valid = v.IsNumber() || v.IsDateTime();
                    if (valid) given = v.AsNumber();
                }
                switch (value.ValueType) {
                case TCfvoType::Min:
                // Here the automatic ends are the plain minimum and maximum, without the stretch
                // to 0 that data bars and icon sets use.
                case TCfvoType::AutoMin:
                    thresholds.push_back(low);
                    break;
                case TCfvoType::Max:
                case TCfvoType::AutoMax:
                    thresholds.push_back(high);
                    break;
                case TCfvoType::Percent:
                    thresholds.push_back(low + (high - low) * given / 100);
                    break;
                case TCfvoType::Percentile:
                    thresholds.push_back(VisiblePercentile(numbers, given / 100));
                    break;
                default:
                    thresholds.push_back(given);
                    break;
                }
                colors.push_back(TExcelColor::ToUIColor(scale->Colors->GetItem(i), &file));
            }
            // Leaves holds false, so the half-filled lists are dropped and the rule neither
            // colours the cell nor stops later ones.
            if (!valid) break;
            hit.HasScaleColor = true;
            hit.ScaleColor = VisibleScaleColor(x, thresholds, colors);
            holds = true;
            break;
        }
        case K::DataBar:
            // Drawn over the cell; the first rule that draws a bar gives it.
            if (drawing && number && rule->DataBar && !bar.Drawn)
                bar = VisibleDataBar(*rule->DataBar, x, rangeOf(format).Numbers, evaluate);
            // A bar or an icon does not set holds, so such a rule adds no format and its
            // StopIfTrue has no effect.
            break;
        case K::IconSet:
            if (drawing && number && rule->IconSet && !icon.Drawn)
                icon = VisibleIcon(*rule->IconSet, x, rangeOf(format).Numbers, evaluate);
            break;
        default:
            break;
        }
        if (!holds) continue;
        holding.push_back(hit);
        // Only a rule that holds can stop the others. It is already stored, so its own format
        // still applies, while weaker rules, bars and icons included, are not looked at.
        if (rule->StopIfTrue) break;
    }
    const TDXFRecordList& dxfs = globals.GetDXF();
    // Runs from weakest to strongest. If the first rule sets a red fill and the second a blue fill
    // and a bold font, the cell ends up red and bold.
    for (auto it = holding.rbegin(); it != holding.rend(); ++it) {
        if (it->HasScaleColor) {
            shown.FillPattern.Pattern = TDvrPatternStyle::Solid;
            // A solid pattern shows its foreground colour, so the scale colour goes there and
            // replaces any fill set by weaker rules.
            shown.FillPattern.FgColor = TExcelColor::FromUIColor(it->ScaleColor);
            continue;
        }
        const std::int32_t dxf = it->Rule->DxfIndex;
        // A rule may hold without having a format. An index outside the list is passed over and
        // the cell keeps its look so far.
        if (dxf >= 0 && dxf < dxfs.Count()) ApplyVisibleDxf(*dxfs.GetItem(dxf), shown);
    }
    // Both parts are handed over even if only one is drawn, so the receiver has to look at each
    // Drawn flag.
    if (drawing && (bar.Drawn || icon.Drawn)) *drawing = std::make_shared<TDrawingConditionalFormat>(bar, icon);
    return shown;
}

} // namespace sorvelin::engine
