// Statistical functions: counts, averages, spreads, order statistics and distributions.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_map>

#include "engine/formulas/eval/EvalFunctions.h"
#include "engine/formulas/eval/EvalHelpers.h"

namespace sorvelin::engine {
using namespace evalfn;

// Computes spreadsheet statistics from already evaluated arguments and returns one number or one
// error value. Functions over ranges gather their numbers through CollectNumbers, ForEachValue or
// MakeGrid, while plain numeric and logical arguments are read through TArgs; domain checks come
// next, and the arithmetic mostly sits in helpers shared by several functions. The distributions
// rest on NormCdf and NormInv, GammaP and BetaI, and inverses without a formula of their own
// search a cumulative function with UpperBound and FunctionsStatInvert. RegisterStatFunctions ties
// the functions to their numbers or names, and the three Eval wrappers lend the numeric kernels to
// EvalFunctionsMore.cpp. No state is kept here between calls.
TEvalValue EvalIfsAggregate(TFormulaEvaluator& ev, const TEvalValue* a, std::int32_t n, int kind);

namespace {

// Declared ahead because Poisson, BinomCdf and NegBinomDist call these kernels well before their
// definitions.
double GammaP(double s, double x);
double BetaI(double a, double b, double x);

// Gives the worksheet functions one signature, so that they can all be handed to the registration
// calls. The parameter names matter: NUMBERS and the bodies refer to ev, a and n directly, with a
// pointing at n arguments.
#define FN(name) TEvalValue name(TFormulaEvaluator& ev, const TEvalValue* a, std::int32_t n)

// Declares the vector xs and fills it from all n arguments. It expands to a return statement, so a
// failed collection leaves the enclosing function at once with that error; it can only be used
// where ev, a and n are in scope and the result is a TEvalValue. The inner braces keep err_ out of
// the caller's scope.
#define NUMBERS(xs, all)                                                                                               \
    std::vector<double> xs;                                                                                            \
    {                                                                                                                  \
        std::uint8_t err_ = TEvalError::None;                                                                          \
        if (!CollectNumbers(ev, a, n, xs, err_, all)) return Err(err_);                                                \
    }

// The direct flag decides how generous the count is: a logical, or text that reads as a number,
// counts when direct is set and is passed over otherwise. Errors are not passed on, they simply do
// not count.
FN(Count) {
    double count = 0;
    for (std::int32_t i = 0; i < n; ++i)
        ForEachValue(ev, a[i], [&](const TEvalValue& v, bool direct) {
            // Only receives the converted number; the count needs to know that the conversion
            // worked, not its value.
            double x = 0;
            if (v.Kind == TEvalKind::Number || (direct && v.Kind == TEvalKind::Bool) ||
                (direct && v.Kind == TEvalKind::Text && EvalTextToNumber(v.Str, x)))
                ++count;
            return true;
        });
    return Num(count);
}
FN(CountA) {
    double count = 0;
    for (std::int32_t i = 0; i < n; ++i)
        ForEachValue(ev, a[i], [&](const TEvalValue& v, bool direct) {
            // Errors and empty text count as content, so only truly empty values are left out. A
            // Missing value counts when it is direct and is skipped when it is not.
            if (v.Kind != TEvalKind::Empty && !(v.Kind == TEvalKind::Missing && !direct)) ++count;
            return true;
        });
    return Num(count);
}
// Reads the first argument alone. Text of length zero counts as blank here although CountA counts
// it as content, so the two results need not add up to the size of the range.
FN(CountBlank) {
    double count = 0;
    ForEachValue(ev, a[0], [&](const TEvalValue& v, bool) {
        if (v.Kind == TEvalKind::Empty || (v.Kind == TEvalKind::Text && v.Str.empty())) ++count;
        return true;
    });
    return Num(count);
}
FN(CountIf) {
    TGrid range;
    if (!MakeGrid(ev, a[0], range)) return Err(TEvalError::Value);
    // The criterion is parsed once and then tested against each cell of the grid.
    const TCriterion crit = ParseCriterion(ev, a[1]);
    double count = 0;
    for (std::int32_t r = 0; r < range.Rows; ++r)
        for (std::int32_t c = 0; c < range.Cols; ++c)
            if (crit.Matches(range.At(ev, r, c))) ++count;
    return Num(count);
}
// This and the three functions below differ only in the kind they pass: 1 for the average, 2 for
// the minimum, 3 for the maximum and 4 for the count. The numbers have to agree with what
// EvalIfsAggregate expects.
FN(CountIfs) {
    return EvalIfsAggregate(ev, a, n, 4);
}
FN(AverageIfs) {
    return EvalIfsAggregate(ev, a, n, 1);
}
FN(MinIfs) {
    return EvalIfsAggregate(ev, a, n, 2);
}
FN(MaxIfs) {
    return EvalIfsAggregate(ev, a, n, 3);
}
FN(AverageIf) {
    TGrid range, vals;
    if (!MakeGrid(ev, a[0], range)) return Err(TEvalError::Value);
    const TCriterion crit = ParseCriterion(ev, a[1]);
    // Without a third argument the tested range is averaged itself. Otherwise a value is read at
    // the same row and column offset as the cell that matched, and the loops follow the shape of
    // the tested range, not that of the values.
    if (!MakeGrid(ev, n >= 3 && a[2].Kind != TEvalKind::Missing ? a[2] : a[0], vals, false))
        return Err(TEvalError::Value);
    double s = 0, count = 0;
    for (std::int32_t r = 0; r < range.Rows; ++r)
        for (std::int32_t c = 0; c < range.Cols; ++c) {
            if (!crit.Matches(range.At(ev, r, c))) continue;
            const TEvalValue v = vals.At(ev, r, c);
            // Checked only after the criterion has matched, so an error beside a cell that does
            // not match leaves the average alone.
            if (v.IsError()) return v;
            // Skipped values stay out of the divisor too: matches on 4, a text and 8 give 12 / 2 =
            // 6, not 12 / 3.
            if (v.Kind != TEvalKind::Number) continue;
            s += v.Num;
            ++count;
        }
    return count ? Num(s / count) : Err(TEvalError::Div0);
}

// Callers must rule out an empty vector first, since the division would then be 0 / 0.
double Mean(const std::vector<double>& xs) {
    double s = 0;
    for (double x : xs)
        s += x;
    return s / static_cast<double>(xs.size());
}
// Takes two passes, the mean first and then the squared distances from it. For 2 and 4 the mean is
// 3 and the result 1 + 1 = 2. Like Mean, it needs at least one value.
double SumSqDev(const std::vector<double>& xs) {
    const double m = Mean(xs);
    double s = 0;
    for (double x : xs)
        s += (x - m) * (x - m);
    return s;
}

// The flag all goes straight to CollectNumbers and is the only difference between AVERAGE and
// AVERAGEA; the same holds for the A variants of the minimum, maximum and spread functions below.
TEvalValue AverageOf(TFormulaEvaluator& ev, const TEvalValue* a, std::int32_t n, bool all) {
    NUMBERS(xs, all)
    if (xs.empty()) return Err(TEvalError::Div0);
    return Num(Mean(xs));
}
FN(Average) {
    return AverageOf(ev, a, n, false);
}
FN(AverageA) {
    return AverageOf(ev, a, n, true);
}
// With no numbers at all the result is 0 rather than an error, unlike the averages. The check also
// keeps the element searches from dereferencing the end of an empty vector.
TEvalValue MinMax(TFormulaEvaluator& ev, const TEvalValue* a, std::int32_t n, bool max, bool all) {
    NUMBERS(xs, all)
    if (xs.empty()) return Num(0);
    return Num(max ? *std::max_element(xs.begin(), xs.end()) : *std::min_element(xs.begin(), xs.end()));
}
FN(Min) {
    return MinMax(ev, a, n, false, false);
}
FN(Max) {
    return MinMax(ev, a, n, true, false);
}
FN(MinA) {
    return MinMax(ev, a, n, false, true);
}
FN(MaxA) {
    return MinMax(ev, a, n, true, true);
}
// kind: 0 sample variance, 1 population variance, 2 sample deviation, 3 population deviation.
TEvalValue Spread(TFormulaEvaluator& ev, const TEvalValue* a, std::int32_t n, int kind, bool all) {
    NUMBERS(xs, all)
    const bool sample = kind == 0 || kind == 2;
    // A sample needs two values because its divisor is one less than the count; a population of
    // one value is allowed and has a spread of 0.
    if (xs.size() < (sample ? 2u : 1u)) return Err(TEvalError::Div0);
    // For 2 and 4 the squared deviations add up to 2, so the sample variance is 2 / 1 = 2 and the
    // population variance 2 / 2 = 1. Kinds 2 and 3 take the square root of the same figure.
    const double v = SumSqDev(xs) / (static_cast<double>(xs.size()) - (sample ? 1 : 0));
    return Num(kind >= 2 ? std::sqrt(v) : v);
}
FN(Var) {
    return Spread(ev, a, n, 0, false);
}
FN(VarP) {
    return Spread(ev, a, n, 1, false);
}
FN(StDev) {
    return Spread(ev, a, n, 2, false);
}
FN(StDevP) {
    return Spread(ev, a, n, 3, false);
}
FN(VarA) {
    return Spread(ev, a, n, 0, true);
}
FN(VarPA) {
    return Spread(ev, a, n, 1, true);
}
FN(StDevA) {
    return Spread(ev, a, n, 2, true);
}
FN(StDevPA) {
    return Spread(ev, a, n, 3, true);
}
FN(DevSq) {
    NUMBERS(xs, false)
    if (xs.empty()) return Err(TEvalError::Num);
    return Num(SumSqDev(xs));
}
FN(AveDev) {
    NUMBERS(xs, false)
    if (xs.empty()) return Err(TEvalError::Num);
    const double m = Mean(xs);
    double s = 0;
    for (double x : xs)
        s += std::fabs(x - m);
    return Num(s / static_cast<double>(xs.size()));
}
// Averages the logarithms and takes the exponential, which keeps a long product from overflowing:
// for 2 and 8 it is exp(ln 16 / 2) = 4. A value of zero or below has no usable logarithm and ends
// in a number error.
FN(GeoMean) {
    NUMBERS(xs, false)
    if (xs.empty()) return Err(TEvalError::Num);
    double s = 0;
    for (double x : xs) {
        if (x <= 0) return Err(TEvalError::Num);
        s += std::log(x);
    }
    return Num(std::exp(s / static_cast<double>(xs.size())));
}
// Divides the count by the sum of the reciprocals: for 2 and 6 that is 2 / (1/2 + 1/6) = 3. Values
// of zero or below are refused, which also keeps the sum above zero.
FN(HarMean) {
    NUMBERS(xs, false)
    if (xs.empty()) return Err(TEvalError::Num);
    double s = 0;
    for (double x : xs) {
        if (x <= 0) return Err(TEvalError::Num);
        s += 1 / x;
    }
    return Num(static_cast<double>(xs.size()) / s);
}
FN(Median) {
    NUMBERS(xs, false)
    if (xs.empty()) return Err(TEvalError::Num);
    std::sort(xs.begin(), xs.end());
    // The upper of the two middle positions when the count is even: four values 1, 3, 5, 9 give m
    // = 2 and (3 + 5) / 2 = 4. With an odd count it is the middle itself.
    const std::size_t m = xs.size() / 2;
    return Num(xs.size() % 2 ? xs[m] : (xs[m - 1] + xs[m]) / 2);
}
FN(Mode) {
    NUMBERS(xs, false)
    if (xs.empty()) return Err(TEvalError::NA);
    // Counts by value; among equal counts the value met first wins.
    std::unordered_map<double, std::pair<std::size_t, std::size_t>> counts;
    // Stores for each distinct value its number of occurrences and the index where it was first
    // seen; try_emplace leaves the stored index alone when the value turns up again.
    for (std::size_t i = 0; i < xs.size(); ++i) {
        auto [it, added] = counts.try_emplace(xs[i], 0, i);
        ++it->second.first;
    }
    double best = 0;
    // Starting at 1 keeps values that occur once from ever being chosen, so best only means
    // something when bestCount has reached 2.
    std::size_t bestCount = 1, bestFirst = 0;
    // The map is walked in no defined order, so ties have to be settled by the stored index. For
    // 3, 5, 5, 3 both values occur twice, and 3 wins because its index 0 is below 1, whichever is
    // visited first.
    for (const auto& [value, cf] : counts)
        if (cf.first > bestCount || (cf.first == bestCount && bestCount > 1 && cf.second < bestFirst)) {
            bestCount = cf.first;
            bestFirst = cf.second;
            best = value;
        }
    if (bestCount < 2) return Err(TEvalError::NA);
    return Num(best);
}
FN(Skew) {
    NUMBERS(xs, false)
    const double k = static_cast<double>(xs.size());
    // The factor below divides by (k - 1)(k - 2), so three values are the least that work. Equal
    // values are caught separately by the zero deviation, which is divided by as well.
    if (k < 3) return Err(TEvalError::Div0);
    const double m = Mean(xs), sd = std::sqrt(SumSqDev(xs) / (k - 1));
    if (sd == 0) return Err(TEvalError::Div0);
    double s = 0;
    for (double x : xs)
        s += std::pow((x - m) / sd, 3);
    return Num(k / ((k - 1) * (k - 2)) * s);
}
FN(Kurt) {
    NUMBERS(xs, false)
    const double k = static_cast<double>(xs.size());
    // Four values are needed because k - 3 is one of the divisors.
    if (k < 4) return Err(TEvalError::Div0);
    const double m = Mean(xs), sd = std::sqrt(SumSqDev(xs) / (k - 1));
    if (sd == 0) return Err(TEvalError::Div0);
    double s = 0;
    for (double x : xs)
        s += std::pow((x - m) / sd, 4);
    // The subtracted term makes this excess kurtosis, measured against a normal distribution as 0.
    // For 1, 2, 3, 4 the fourth powers add up to 3.69, so the result is 20 / 6 * 3.69 - 27 / 2 =
    // -1.2.
    return Num(k * (k + 1) / ((k - 1) * (k - 2) * (k - 3)) * s - 3 * (k - 1) * (k - 1) / ((k - 2) * (k - 3)));
}

// Numbers of one argument (a range or array) for LARGE, PERCENTILE, RANK, ...
bool RangeNumbers(TFormulaEvaluator& ev, const TEvalValue& arg, std::vector<double>& xs, std::uint8_t& err) {
    return CollectNumbers(ev, &arg, 1, xs, err);
}
TEvalValue KthFn(TFormulaEvaluator& ev, const TEvalValue* a, std::int32_t n, bool large) {
    std::vector<double> xs;
    std::uint8_t err = TEvalError::None;
    if (!RangeNumbers(ev, a[0], xs, err)) return Err(err);
    TArgs g{ev, a, n};
    double k = 0;
    if (!g.Number(1, k)) return g.Fail();
    // A fractional position is rounded up before the range check, so 1.2 asks for the second
    // value, and 0.5 for the first instead of failing.
    k = std::ceil(k);
    if (xs.empty() || k < 1 || k > static_cast<double>(xs.size())) return Err(TEvalError::Num);
    std::sort(xs.begin(), xs.end());
    const std::size_t i = static_cast<std::size_t>(k) - 1;
    // One ascending sort serves both directions, with LARGE counting from the back. For 3, 5, 7, 9
    // and k = 2, i is 1, so SMALL reads index 1 (5) and LARGE index 4 - 1 - 1 = 2 (7).
    return Num(large ? xs[xs.size() - 1 - i] : xs[i]);
}
FN(Large) {
    return KthFn(ev, a, n, true);
}
FN(Small) {
    return KthFn(ev, a, n, false);
}
// Places p on the positions 0 to n - 1 and interpolates between neighbours. For 1, 2, 3, 4 and p =
// 0.25, h is 0.75, so the result is 1 + 0.75 * (2 - 1) = 1.75. It sorts the caller's vector in
// place and needs at least one value and p from 0 to 1.
double PercentileInc(std::vector<double>& xs, double p) {
    std::sort(xs.begin(), xs.end());
    const double h = (static_cast<double>(xs.size()) - 1) * p;
    const std::size_t lo = static_cast<std::size_t>(std::floor(h));
    // At p = 1, and for a single value, there is no upper neighbour to read.
    if (lo + 1 >= xs.size()) return xs.back();
    return xs[lo] + (h - std::floor(h)) * (xs[lo + 1] - xs[lo]);
}
// Spreads p over n + 1 gaps, so the ends of the scale lie outside the data. For 1, 2, 3, 4 and p =
// 0.25, h is 1.25 and the result 1 + 0.25 * (2 - 1) = 1.25, while p = 0.1 gives h = 0.5, ahead of
// the first value, and returns false with r untouched.
bool PercentileExc(std::vector<double>& xs, double p, double& r) {
    std::sort(xs.begin(), xs.end());
    const double nn = static_cast<double>(xs.size());
    const double h = (nn + 1) * p;
    if (h < 1 || h > nn) return false;
    const std::size_t lo = static_cast<std::size_t>(std::floor(h)) - 1;
    // When h equals n exactly, lo is the last index and the value is taken as it is.
    r = lo + 1 >= xs.size() ? xs[lo] : xs[lo] + (h - std::floor(h)) * (xs[lo + 1] - xs[lo]);
    return true;
}
TEvalValue PercentileFn(TFormulaEvaluator& ev, const TEvalValue* a, std::int32_t n, bool quartile, bool exc) {
    std::vector<double> xs;
    std::uint8_t err = TEvalError::None;
    if (!RangeNumbers(ev, a[0], xs, err)) return Err(err);
    TArgs g{ev, a, n};
    double p = 0;
    if (!g.Number(1, p)) return g.Fail();
    if (quartile) {
        // The quartile number is cut to a whole number and turned into a fraction: 1.9 becomes 1
        // and then 0.25. The exclusive form accepts only 1 to 3, as 0 and 4 would ask for the very
        // ends.
        p = std::trunc(p);
        if (p < 0 || p > 4 || (exc && (p <= 0 || p >= 4))) return Err(TEvalError::Num);
        p /= 4;
    }
    if (xs.empty() || p < 0 || p > 1) return Err(TEvalError::Num);
    if (!exc) return Num(PercentileInc(xs, p));
    double r = 0;
    if (p <= 0 || p >= 1 || !PercentileExc(xs, p, r)) return Err(TEvalError::Num);
    return Num(r);
}
FN(Percentile) {
    return PercentileFn(ev, a, n, false, false);
}
FN(PercentileExcFn) {
    return PercentileFn(ev, a, n, false, true);
}
FN(Quartile) {
    return PercentileFn(ev, a, n, true, false);
}
FN(QuartileExc) {
    return PercentileFn(ev, a, n, true, true);
}
TEvalValue PercentRankFn(TFormulaEvaluator& ev, const TEvalValue* a, std::int32_t n, bool exc) {
    std::vector<double> xs;
    std::uint8_t err = TEvalError::None;
    if (!RangeNumbers(ev, a[0], xs, err)) return Err(err);
    TArgs g{ev, a, n};
    double x = 0, sig = 3;
    if (!g.Number(1, x) || !g.Number(2, sig, 3)) return g.Fail();
    sig = std::trunc(sig);
    if (xs.empty() || sig < 1) return Err(TEvalError::Num);
    std::sort(xs.begin(), xs.end());
    // Past this check x lies within the sorted data. If it then equals no value, it falls strictly
    // between two neighbours, so i is at least 1 and there are at least two values, which the else
    // branch below relies on.
    if (x < xs.front() || x > xs.back()) return Err(TEvalError::NA);
    const double nn = static_cast<double>(xs.size());
    double rank = 0;
    std::size_t i = 0;
    while (i < xs.size() && xs[i] < x)
        ++i;
    // The search stops at the first value not below x, so duplicates share the rank of their first
    // occurrence. A single value equal to x ranks as 1 in the inclusive form, avoiding 0 / 0.
    if (i < xs.size() && xs[i] == x) {
        rank = exc ? (static_cast<double>(i) + 1) / (nn + 1) : (nn == 1 ? 1 : static_cast<double>(i) / (nn - 1));
    } else {
        const double lo = xs[i - 1], hi = xs[i];
        // The position is interpolated between the neighbours. For 1, 2, 3, 4 and x = 2.5, i is 2
        // and pos is 1 + 0.5 = 1.5, so the inclusive rank is 1.5 / 3 = 0.5.
        const double pos = static_cast<double>(i - 1) + (x - lo) / (hi - lo);
        rank = exc ? (pos + 1) / (nn + 1) : pos / (nn - 1);
    }
    const double scale = std::pow(10.0, sig);
    // Cuts off after sig decimal places instead of rounding: 2/3 with the default of 3 gives
    // 0.666. The small addend keeps a product that rounding left just under a whole number from
    // losing a full last digit.
    return Num(std::floor(rank * scale + 1e-9) / scale);
}
FN(PercentRank) {
    return PercentRankFn(ev, a, n, false);
}
FN(PercentRankExc) {
    return PercentRankFn(ev, a, n, true);
}
TEvalValue RankFn(TFormulaEvaluator& ev, const TEvalValue* a, std::int32_t n, bool avg) {
    TArgs g{ev, a, n};
    double x = 0, order = 0;
    if (!g.Number(0, x) || !g.Number(2, order, 0)) return g.Fail();
    // The list to rank in must be a reference or an array; a plain value is refused even if it is
    // a number.
    if (!a[1].IsRef() && a[1].Kind != TEvalKind::Array) return Err(TEvalError::Value);
    std::vector<double> xs;
    std::uint8_t err = TEvalError::None;
    if (!RangeNumbers(ev, a[1], xs, err)) return Err(err);
    double better = 0, same = 0;
    // Ranks without sorting, by counting the values that come ahead of x and those equal to it.
    // Order 0 ranks from the largest down, any other order from the smallest up.
    for (double y : xs) {
        if (y == x)
            ++same;
        else if (order == 0 ? y > x : y < x)
            ++better;
    }
    // x has to occur in the list itself; a number that merely fits between two entries has no
    // rank.
    if (same == 0) return Err(TEvalError::NA);
    // For 10, 8, 8, 5 and x = 8, better is 1 and same is 2: the plain rank is 2, and the averaged
    // one 1 + 3 / 2 = 2.5, the middle of places 2 and 3.
    return Num(avg ? better + (same + 1) / 2 : better + 1);
}
FN(Rank) {
    return RankFn(ev, a, n, false);
}
FN(RankAvg) {
    return RankFn(ev, a, n, true);
}
FN(TrimMean) {
    std::vector<double> xs;
    std::uint8_t err = TEvalError::None;
    if (!RangeNumbers(ev, a[0], xs, err)) return Err(err);
    TArgs g{ev, a, n};
    double p = 0;
    if (!g.Number(1, p)) return g.Fail();
    if (xs.empty() || p < 0 || p >= 1) return Err(TEvalError::Num);
    std::sort(xs.begin(), xs.end());
    // The share p is split over both ends and rounded down per end: ten values with p = 0.25 give
    // 1.25, so one value goes from each end and eight are averaged. As p is below 1, at least one
    // value is left to divide by.
    const std::size_t cut = static_cast<std::size_t>(std::floor(static_cast<double>(xs.size()) * p / 2));
    double s = 0;
    for (std::size_t i = cut; i < xs.size() - cut; ++i)
        s += xs[i];
    return Num(s / static_cast<double>(xs.size() - 2 * cut));
}

// Two ranges in step, pairs where both are numbers.
bool Pairs(TFormulaEvaluator& ev, const TEvalValue* a, std::vector<double>& xs, std::vector<double>& ys,
           std::uint8_t& err) {
    // An error given as an argument itself wins over ranges of different sizes.
    for (int i = 0; i < 2; ++i)
        if (a[i].IsError()) {
            err = a[i].Err;
            return false;
        }
    TGrid gx, gy;
    if (!MakeGrid(ev, a[0], gx) || !MakeGrid(ev, a[1], gy)) {
        err = TEvalError::Value;
        return false;
    }
    // Only the number of cells has to agree, not the shape: both grids are walked row by row with
    // their own width, so a row of four can be paired with a column of four.
    if (gx.Rows * gx.Cols != gy.Rows * gy.Cols) {
        err = TEvalError::NA;
        return false;
    }
    for (std::int32_t k = 0; k < gx.Rows * gx.Cols; ++k) {
        const TEvalValue u = gx.At(ev, k / gx.Cols, k % gx.Cols), v = gy.At(ev, k / gy.Cols, k % gy.Cols);
        // An error in either cell ends the walk, even if its partner is text or blank and the pair
        // would have been skipped.
        if (u.IsError()) {
            err = u.Err;
            return false;
        }
        if (v.IsError()) {
            err = v.Err;
            return false;
        }
        // A pair is kept or dropped as a whole, which keeps xs and ys equally long and in step.
        if (u.Kind == TEvalKind::Number && v.Kind == TEvalKind::Number) {
            xs.push_back(u.Num);
            ys.push_back(v.Num);
        }
    }
    return true;
}
// kind: 0 CORREL/PEARSON, 1 COVAR (population), 2 COVARIANCE.S, 3 SLOPE, 4 INTERCEPT, 5 RSQ, 6 STEYX
TEvalValue PairStat(TFormulaEvaluator& ev, const TEvalValue* ys0, const TEvalValue* xs0, int kind) {
    // SLOPE, INTERCEPT, RSQ and STEYX take the known y first.
    TEvalValue args[2] = {*xs0, *ys0};
    // From here on xs holds the x values whichever order the worksheet function takes, because
    // args puts x first; the callers below do the swapping through the order of their pointers.
    std::vector<double> xs, ys;
    std::uint8_t err = TEvalError::None;
    if (!Pairs(ev, args, xs, ys, err)) return Err(err);
    const double k = static_cast<double>(xs.size());
    // Kind 2 divides by k - 1 and kind 6 by k - 2, hence their higher minimums. A single pair
    // gives sxx = 0, which the slope, intercept and correlation kinds catch further down.
    if (k < 1 || (kind == 2 && k < 2) || (kind == 6 && k < 3)) return Err(TEvalError::Div0);
    const double mx = Mean(xs), my = Mean(ys);
    double sxy = 0, sxx = 0, syy = 0;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        sxy += (xs[i] - mx) * (ys[i] - my);
        sxx += (xs[i] - mx) * (xs[i] - mx);
        syy += (ys[i] - my) * (ys[i] - my);
    }
    switch (kind) {
    case 0:
    case 5: {
        if (sxx == 0 || syy == 0) return Err(TEvalError::Div0);
        const double r = sxy / std::sqrt(sxx * syy);
        return Num(kind == 0 ? r : r * r);
    }
    case 1:
        return Num(sxy / k);
    case 2:
        return Num(sxy / (k - 1));
    case 3:
        return sxx == 0 ? Err(TEvalError::Div0) : Num(sxy / sxx);
    case 4:
        return sxx == 0 ? Err(TEvalError::Div0) : Num(my - sxy / sxx * mx);
    default:
        // The residual sum of squares around the fitted line, obtained from the three sums without
        // computing each residual, over k - 2 because slope and intercept are both estimated.
        return sxx == 0 ? Err(TEvalError::Div0) : Num(std::sqrt((syy - sxy * sxy / sxx) / (k - 2)));
    }
}
FN(Correl) {
    return PairStat(ev, &a[1], &a[0], 0);
}
FN(Covar) {
    return PairStat(ev, &a[1], &a[0], 1);
}
FN(CovarS) {
    return PairStat(ev, &a[1], &a[0], 2);
}
FN(Slope) {
    return PairStat(ev, &a[0], &a[1], 3);
}
FN(Intercept) {
    return PairStat(ev, &a[0], &a[1], 4);
}
FN(Rsq) {
    return PairStat(ev, &a[0], &a[1], 5);
}
FN(Steyx) {
    return PairStat(ev, &a[0], &a[1], 6);
}
// Fits the line through two PairStat calls, slope then intercept, and evaluates it at x. The known
// y come second and the known x third in the arguments, which is the order PairStat wants.
FN(Forecast) {
    TArgs g{ev, a, n};
    double x = 0;
    if (!g.Number(0, x)) return g.Fail();
    const TEvalValue s = PairStat(ev, &a[1], &a[2], 3);
    if (s.IsError()) return s;
    const TEvalValue i = PairStat(ev, &a[1], &a[2], 4);
    if (i.IsError()) return i;
    return Num(i.Num + s.Num * x);
}

// ---- distributions ----

double NormCdf(double z) {
    return 0.5 * std::erfc(-z / std::numbers::sqrt2);
}
double NormPdf(double z) {
    return std::exp(-z * z / 2) / std::sqrt(2 * std::numbers::pi);
}
// c[0] + c[1] r + ... + c[7] r^7, from the highest power down.
double NormInvPolynomial(const double (&c)[8], double r) {
    double sum = c[7];
    for (int i = 6; i >= 0; --i)
        sum = sum * r + c[i];
    return sum;
}
// The inverse of the standard normal distribution: Wichura's rational approximations (accurate
// to about 1e-16), unrefined, so the last bits are those of the results Excel stores.
double NormInv(double p) {
    static constexpr double Central[8] = {3.3871328727963666080e0,  1.3314166789178437745e+2, 1.9715909503065514427e+3,
                                          1.3731693765509461125e+4, 4.5921953931549871457e+4, 6.7265770927008700853e+4,
                                          3.3430575583588128105e+4, 2.5090809287301226727e+3};
    static constexpr double CentralBelow[8] = {1.0,
                                               4.2313330701600911252e+1,
                                               6.8718700749205790830e+2,
                                               5.3941960214247511077e+3,
                                               2.1213794301586595867e+4,
                                               3.9307895800092710610e+4,
                                               2.8729085735721942674e+4,
                                               5.2264952788528545610e+3};
    static constexpr double Near[8] = {1.42343711074968357734e0,  4.63033784615654529590e0, 5.76949722146069140550e0,
                                       3.64784832476320460504e0,  1.27045825245236838258e0, 2.41780725177450611770e-1,
                                       2.27238449892691845833e-2, 7.74545014278341407640e-4};
    static constexpr double NearBelow[8] = {1.0,
                                            2.05319162663775882187e0,
                                            1.67638483018380384940e0,
                                            6.89767334985100004550e-1,
                                            1.48103976427480074590e-1,
                                            1.51986665636164571966e-2,
                                            5.47593808499534494600e-4,
                                            1.05075007164441684324e-9};
    static constexpr double Far[8] = {6.65790464350110377720e0,  5.46378491116411436990e0,  1.78482653991729133580e0,
                                      2.96560571828504891230e-1, 2.65321895265761230930e-2, 1.24266094738807843860e-3,
                                      2.71155556874348757815e-5, 2.01033439929228813265e-7};
    static constexpr double FarBelow[8] = {1.0,
                                           5.99832206555887937690e-1,
                                           1.36929880922735805310e-1,
                                           1.48753612908506148525e-2,
                                           7.86869131145613259100e-4,
                                           1.84631831751005468180e-5,
                                           1.42151175831644588870e-7,
                                           2.04426310338993978564e-15};
    // Callers must have checked that p lies strictly between 0 and 1; at either end the logarithm
    // below would be infinite.
    const double q = p - 0.5;
    if (std::fabs(q) <= 0.425) {
        // Here 0.180625 is 0.425 squared, so r runs from 0 at the edge of the central range (p =
        // 0.075 or 0.925) up to 0.180625 at p = 0.5, where q = 0 makes the result exactly 0.
        const double r = 0.180625 - q * q;
        return q * NormInvPolynomial(Central, r) / NormInvPolynomial(CentralBelow, r);
    }
    // The tails, by the distance sqrt(-log) of the nearer end.
    double r = std::sqrt(-std::log(q <= 0 ? p : 1 - p));
    double x;
    // An r of 5 corresponds to a tail of exp(-25), about 1.4e-11. For p = 0.025, r is about 1.92,
    // so the near set is used with 0.32 and gives 1.96.
    if (r <= 5) {
        r -= 1.6;
        x = NormInvPolynomial(Near, r) / NormInvPolynomial(NearBelow, r);
    } else {
        r -= 5;
        x = NormInvPolynomial(Far, r) / NormInvPolynomial(FarBelow, r);
    }
    // Both tail sets yield the positive quantile, so the lower half only needs its sign turned.
    return q < 0 ? -x : x;
}
FN(NormSDist) {
    TArgs g{ev, a, n};
    double z = 0;
    bool cum = true;
    if (!g.Number(0, z) || !g.Bool(1, cum, true)) return g.Fail();
    return Num(cum ? NormCdf(z) : NormPdf(z));
}
FN(NormDist) {
    TArgs g{ev, a, n};
    double x = 0, m = 0, s = 0;
    bool cum = true;
    if (!g.Number(0, x) || !g.Number(1, m) || !g.Number(2, s) || !g.Bool(3, cum, true)) return g.Fail();
    if (s <= 0) return Err(TEvalError::Num);
    const double z = (x - m) / s;
    // The density is divided by s because z is measured in units of s; the cumulative value needs
    // no such factor.
    return Num(cum ? NormCdf(z) : NormPdf(z) / s);
}
FN(NormSInv) {
    TArgs g{ev, a, n};
    double p = 0;
    if (!g.Number(0, p)) return g.Fail();
    if (p <= 0 || p >= 1) return Err(TEvalError::Num);
    return Num(NormInv(p));
}
FN(NormInvFn) {
    TArgs g{ev, a, n};
    double p = 0, m = 0, s = 0;
    if (!g.Number(0, p) || !g.Number(1, m) || !g.Number(2, s)) return g.Fail();
    if (p <= 0 || p >= 1 || s <= 0) return Err(TEvalError::Num);
    return Num(m + s * NormInv(p));
}
FN(Standardize) {
    TArgs g{ev, a, n};
    double x = 0, m = 0, s = 0;
    if (!g.Number(0, x) || !g.Number(1, m) || !g.Number(2, s)) return g.Fail();
    if (s <= 0) return Err(TEvalError::Num);
    return Num((x - m) / s);
}
FN(LogNormDist) {
    TArgs g{ev, a, n};
    double x = 0, m = 0, s = 0;
    bool cum = true;
    if (!g.Number(0, x) || !g.Number(1, m) || !g.Number(2, s) || !g.Bool(3, cum, true)) return g.Fail();
    if (x <= 0 || s <= 0) return Err(TEvalError::Num);
    const double z = (std::log(x) - m) / s;
    // The factor 1 / (x * s) comes from differentiating (ln x - m) / s with respect to x.
    return Num(cum ? NormCdf(z) : NormPdf(z) / (x * s));
}
FN(LogInv) {
    TArgs g{ev, a, n};
    double p = 0, m = 0, s = 0;
    if (!g.Number(0, p) || !g.Number(1, m) || !g.Number(2, s)) return g.Fail();
    if (p <= 0 || p >= 1 || s <= 0) return Err(TEvalError::Num);
    return Num(std::exp(m + s * NormInv(p)));
}
FN(ExponDist) {
    TArgs g{ev, a, n};
    double x = 0, l = 0;
    bool cum = true;
    if (!g.Number(0, x) || !g.Number(1, l) || !g.Bool(2, cum, true)) return g.Fail();
    if (x < 0 || l <= 0) return Err(TEvalError::Num);
    return Num(cum ? 1 - std::exp(-l * x) : l * std::exp(-l * x));
}
FN(Poisson) {
    TArgs g{ev, a, n};
    double x = 0, m = 0;
    bool cum = true;
    if (!g.Number(0, x) || !g.Number(1, m) || !g.Bool(2, cum, true)) return g.Fail();
    x = std::trunc(x);
    if (x < 0 || m < 0) return Err(TEvalError::Num);
    // Works in logarithms, since m to the power k and the factorial would overflow a double long
    // before their quotient does.
    auto pmf = [&](double k) { return std::exp(k * std::log(m) - m - std::lgamma(k + 1)); };
    // Must come before pmf is called: with m = 0 the logarithm is infinite, and at k = 0 it would
    // be multiplied by zero. All the probability sits at 0, so any cumulative value is 1.
    if (m == 0) return Num(x == 0 || cum ? 1 : 0);
    if (!cum) return Num(pmf(x));
    // Up to this size the terms are summed directly; beyond it the cumulative value is taken from
    // the incomplete gamma function, so the cost does not grow with x.
    if (x < 1000) {
        double s = 0;
        for (double k = 0; k <= x; ++k)
            s += pmf(k);
        return Num(s);
    }
    return Num(1 - GammaP(x + 1, m));
}
double BinomPmf(double k, double nn, double p) {
    // The two certain cases are answered apart, because the formula below would multiply an
    // infinite logarithm by zero, for instance at p = 0 and k = 0.
    if (p == 0) return k == 0 ? 1 : 0;
    if (p == 1) return k == nn ? 1 : 0;
    return std::exp(std::lgamma(nn + 1) - std::lgamma(k + 1) - std::lgamma(nn - k + 1) + k * std::log(p) +
                    (nn - k) * std::log1p(-p));
}
double BinomCdf(double k, double nn, double p) {
    // Besides saving work, this guarantees that nn - k is positive when it becomes a parameter of
    // BetaI below.
    if (k >= nn) return 1;
    if (k < 1000) {
        double s = 0;
        for (double i = 0; i <= k; ++i)
            s += BinomPmf(i, nn, p);
        // The rounding of many terms can push the sum slightly past 1.
        return std::min(1.0, s);
    }
    return 1 - BetaI(k + 1, nn - k, p);
}
FN(BinomDist) {
    TArgs g{ev, a, n};
    double k = 0, nn = 0, p = 0;
    bool cum = true;
    if (!g.Number(0, k) || !g.Number(1, nn) || !g.Number(2, p) || !g.Bool(3, cum, true)) return g.Fail();
    k = std::trunc(k);
    nn = std::trunc(nn);
    if (k < 0 || k > nn || p < 0 || p > 1) return Err(TEvalError::Num);
    if (!cum) return Num(BinomPmf(k, nn, p));
    return Num(BinomCdf(k, nn, p));
}
FN(CritBinom) {
    TArgs g{ev, a, n};
    double nn = 0, p = 0, alpha = 0;
    if (!g.Number(0, nn) || !g.Number(1, p) || !g.Number(2, alpha)) return g.Fail();
    nn = std::trunc(nn);
    if (nn < 0 || p < 0 || p > 1 || alpha <= 0 || alpha >= 1) return Err(TEvalError::Num);
    // The smallest count whose cumulative probability reaches alpha.
    double lo = 0, hi = nn;
    // Halves the range of whole numbers; this works because the cumulative probability never falls
    // as the count grows. With nn = 2, p = 0.5 and alpha = 0.75 the values are 0.25, 0.75 and 1:
    // mid = 1 reaches alpha, mid = 0 does not, and the answer is 1.
    while (lo < hi) {
        const double mid = std::floor((lo + hi) / 2);
        // The slight allowance lets a cumulative value that should equal alpha, but came out a few
        // bits short, still count as reaching it.
        if (BinomCdf(mid, nn, p) >= alpha * (1 - 1e-14))
            hi = mid;
        else
            lo = mid + 1;
    }
    return Num(lo);
}
FN(NegBinomDist) {
    TArgs g{ev, a, n};
    double f = 0, s = 0, p = 0;
    bool cum = false;
    if (!g.Number(0, f) || !g.Number(1, s) || !g.Number(2, p) || !g.Bool(3, cum, false)) return g.Fail();
    f = std::trunc(f);
    s = std::trunc(s);
    if (f < 0 || s < 1 || p < 0 || p > 1) return Err(TEvalError::Num);
    auto pmf = [&](double k) {
        return std::exp(std::lgamma(k + s) - std::lgamma(k + 1) - std::lgamma(s) + s * std::log(p) +
                        k * std::log1p(-p));
    };
    if (!cum) return Num(pmf(f));
    // For many failures the sum is replaced by its closed form in the incomplete beta function.
    if (f >= 1000) return Num(BetaI(s, f + 1, p));
    double t = 0;
    for (double k = 0; k <= f; ++k)
        t += pmf(k);
    return Num(t);
}
FN(HypGeomDist) {
    TArgs g{ev, a, n};
    double k = 0, nn = 0, m = 0, pop = 0;
    bool cum = false;
    if (!g.Number(0, k) || !g.Number(1, nn) || !g.Number(2, m) || !g.Number(3, pop) || !g.Bool(4, cum, false))
        return g.Fail();
    k = std::trunc(k);
    nn = std::trunc(nn);
    m = std::trunc(m);
    pop = std::trunc(pop);
    // Besides the plain limits, a draw cannot hold fewer successes than are forced on it: with a
    // population of 10, 8 successes and 5 draws, at least 5 - 10 + 8 = 3 must turn up.
    if (k < 0 || nn <= 0 || m <= 0 || pop <= 0 || nn > pop || m > pop || k > std::min(nn, m) ||
        k < std::max(0.0, nn - pop + m))
        return Err(TEvalError::Num);
    // The logarithm of the binomial coefficient x over y, so that pmf combines three huge counts
    // by adding and subtracting.
    auto lc = [](double x, double y) { return std::lgamma(x + 1) - std::lgamma(y + 1) - std::lgamma(x - y + 1); };
    auto pmf = [&](double i) { return std::exp(lc(m, i) + lc(pop - m, nn - i) - lc(pop, nn)); };
    if (!cum) return Num(pmf(k));
    // Terms below this count are impossible, so the sum starts here and its length depends on k -
    // first rather than on k.
    const double first = std::max(0.0, nn - pop + m);
    if (k - first > 10000000) return Err(TEvalError::Num); // too many terms to sum
    double s = 0;
    for (double i = first; i <= k; ++i)
        s += pmf(i);
    return Num(s);
}
FN(Weibull) {
    TArgs g{ev, a, n};
    double x = 0, al = 0, be = 0;
    bool cum = true;
    if (!g.Number(0, x) || !g.Number(1, al) || !g.Number(2, be) || !g.Bool(3, cum, true)) return g.Fail();
    if (x < 0 || al <= 0 || be <= 0) return Err(TEvalError::Num);
    const double t = std::pow(x / be, al);
    return Num(cum ? 1 - std::exp(-t) : al / std::pow(be, al) * std::pow(x, al - 1) * std::exp(-t));
}
FN(Fisher) {
    TArgs g{ev, a, n};
    double x = 0;
    if (!g.Number(0, x)) return g.Fail();
    if (x <= -1 || x >= 1) return Err(TEvalError::Num);
    return Num(0.5 * std::log((1 + x) / (1 - x)));
}
FN(FisherInv) {
    TArgs g{ev, a, n};
    double y = 0;
    if (!g.Number(0, y)) return g.Fail();
    return Num(std::tanh(y));
}
FN(Confidence) {
    TArgs g{ev, a, n};
    double alpha = 0, s = 0, size = 0;
    if (!g.Number(0, alpha) || !g.Number(1, s) || !g.Number(2, size)) return g.Fail();
    size = std::trunc(size);
    if (alpha <= 0 || alpha >= 1 || s <= 0 || size < 1) return Err(TEvalError::Num);
    // The lower tail quantile is negative, hence the sign. For alpha = 0.05, s = 2.5 and size = 50
    // it is 1.96 * 2.5 / 7.07, about 0.69.
    return Num(-NormInv(alpha / 2) * s / std::sqrt(size));
}
FN(GammaLn) {
    TArgs g{ev, a, n};
    double x = 0;
    if (!g.Number(0, x)) return g.Fail();
    if (x <= 0) return Err(TEvalError::Num);
    return Num(std::lgamma(x));
}
FN(GammaFn) {
    TArgs g{ev, a, n};
    double x = 0;
    if (!g.Number(0, x)) return g.Fail();
    // The gamma function has poles at zero and the negative whole numbers; other negative
    // arguments go through.
    if (x <= 0 && x == std::floor(x)) return Err(TEvalError::Num);
    return Num(std::tgamma(x));
}

// Regularized lower incomplete gamma P(a, x).
double GammaP(double s, double x) {
    if (x <= 0) return 0;
    if (x < s + 1) {
        double sum = 1 / s, term = sum;
        for (int k = 1; k < 1000; ++k) {
            term *= x / (s + k);
            sum += term;
            if (std::fabs(term) < std::fabs(sum) * 1e-16) break;
        }
        return sum * std::exp(-x + s * std::log(x) - std::lgamma(s));
    }
    // Continued fraction for Q.
    double b = x + 1 - s, c = 1e300, d = 1 / b, h = d;
    for (int i = 1; i < 1000; ++i) {
        const double an = -i * (i - s);
        b += 2;
        d = an * d + b;
        // The fraction is evaluated by the modified Lentz method, where d and c are divided by in
        // turn; a value of almost zero is replaced by a tiny one so that neither division blows
        // up.
        if (std::fabs(d) < 1e-300) d = 1e-300;
        c = b + an / c;
        if (std::fabs(c) < 1e-300) c = 1e-300;
        d = 1 / d;
        const double del = d * c;
        h *= del;
        // Tighter than the spacing of doubles next to 1, so the loop ends early only when a factor
        // is exactly 1, and otherwise after its last round.
        if (std::fabs(del - 1) < 1e-16) break;
    }
    return 1 - std::exp(-x + s * std::log(x) - std::lgamma(s)) * h;
}
// Regularized incomplete beta I_x(a, b).
double BetaCf(double a, double b, double x) {
    double qab = a + b, qap = a + 1, qam = a - 1, c = 1, d = 1 - qab * x / qap;
    if (std::fabs(d) < 1e-300) d = 1e-300;
    d = 1 / d;
    double h = d;
    for (int m = 1; m < 1000; ++m) {
        const double m2 = 2 * m;
        double aa = m * (b - m) * x / ((qam + m2) * (a + m2));
        d = 1 + aa * d;
        if (std::fabs(d) < 1e-300) d = 1e-300;
        c = 1 + aa / c;
        if (std::fabs(c) < 1e-300) c = 1e-300;
        d = 1 / d;
        h *= d * c;
        aa = -(a + m) * (qab + m) * x / ((a + m2) * (qap + m2));
        d = 1 + aa * d;
        if (std::fabs(d) < 1e-300) d = 1e-300;
        c = 1 + aa / c;
        if (std::fabs(c) < 1e-300) c = 1e-300;
        d = 1 / d;
        const double del = d * c;
        h *= del;
        if (std::fabs(del - 1) < 1e-16) break;
    }
    return h;
}
double BetaI(double a, double b, double x) {
    // Both ends are answered before the logarithms of x and 1 - x, which would be infinite there.
    if (x <= 0) return 0;
    if (x >= 1) return 1;
    const double bt =
        std::exp(std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b) + a * std::log(x) + b * std::log1p(-x));
    // Beyond this point the mirrored form I_x(a, b) = 1 - I_(1-x)(b, a) is used, whose argument
    // falls on the quickly converging side. The front factor bt is the same for both.
    if (x < (a + 1) / (a + b + 2)) return bt * BetaCf(a, b, x) / a;
    return 1 - bt * BetaCf(b, a, 1 - x) / b;
}
// Inverse of a increasing cdf on (lo, hi) by bisection.
template <class F> double FunctionsStatInvert(F cdf, double p, double lo, double hi) {
    for (int i = 0; i < 200; ++i) {
        const double mid = (lo + hi) / 2;
        if (cdf(mid) < p)
            lo = mid;
        else
            hi = mid;
        if (hi - lo <= 1e-15 * std::max(1.0, std::fabs(mid))) break;
    }
    return (lo + hi) / 2;
}
// Finds an upper end for the bisection by doubling from 1: for a quantile of 5 it tries 1, 2 and 4
// and returns 8. The limit of 1e300 stops the loop if the target is never reached.
double UpperBound(auto cdf, double p) {
    double hi = 1;
    while (cdf(hi) < p && hi < 1e300)
        hi *= 2;
    return hi;
}
FN(GammaDist) {
    TArgs g{ev, a, n};
    double x = 0, al = 0, be = 0;
    bool cum = true;
    if (!g.Number(0, x) || !g.Number(1, al) || !g.Number(2, be) || !g.Bool(3, cum, true)) return g.Fail();
    if (x < 0 || al <= 0 || be <= 0) return Err(TEvalError::Num);
    if (cum) return Num(GammaP(al, x / be));
    return Num(std::exp((al - 1) * std::log(x) - x / be - std::lgamma(al) - al * std::log(be)));
}
FN(GammaInv) {
    TArgs g{ev, a, n};
    double p = 0, al = 0, be = 0;
    if (!g.Number(0, p) || !g.Number(1, al) || !g.Number(2, be)) return g.Fail();
    if (p < 0 || p >= 1 || al <= 0 || be <= 0) return Err(TEvalError::Num);
    // Answered directly, as the bisection would only approach 0 and return a tiny positive number.
    if (p == 0) return Num(0);
    auto cdf = [&](double x) { return GammaP(al, x / be); };
    return Num(FunctionsStatInvert(cdf, p, 0, UpperBound(cdf, p)));
}
// The chi-square distribution is a gamma distribution with shape df / 2 and scale 2, and this is
// its right tail.
double ChiRt(double x, double df) {
    return 1 - GammaP(df / 2, x / 2);
}
FN(ChiDist) {
    TArgs g{ev, a, n};
    double x = 0, df = 0;
    if (!g.Number(0, x) || !g.Number(1, df)) return g.Fail();
    df = std::trunc(df);
    if (x < 0 || df < 1) return Err(TEvalError::Num);
    return Num(ChiRt(x, df));
}
FN(ChiInv) {
    TArgs g{ev, a, n};
    double p = 0, df = 0;
    if (!g.Number(0, p) || !g.Number(1, df)) return g.Fail();
    df = std::trunc(df);
    if (p <= 0 || p > 1 || df < 1) return Err(TEvalError::Num);
    auto cdf = [&](double x) { return GammaP(df / 2, x / 2); };
    // The worksheet function is given a right tail probability, so the search runs on the left
    // side with 1 - p; FInv does the same.
    return Num(FunctionsStatInvert(cdf, 1 - p, 0, UpperBound(cdf, 1 - p)));
}
// With x = df / (df + t * t), BetaI gives the probability of both tails together and half of it is
// one tail. At t = 0, x is 1 and the tail 0.5, so both branches meet at 0.5.
double TCdf(double t, double df) {
    const double x = df / (df + t * t);
    const double tail = 0.5 * BetaI(df / 2, 0.5, x);
    return t >= 0 ? 1 - tail : tail;
}
FN(TDist) {
    TArgs g{ev, a, n};
    double x = 0, df = 0, tails = 0;
    if (!g.Number(0, x) || !g.Number(1, df) || !g.Number(2, tails)) return g.Fail();
    df = std::trunc(df);
    tails = std::trunc(tails);
    // A negative x is refused here and in TDist2T, while TDistRT accepts it and then returns more
    // than 0.5.
    if (x < 0 || df < 1 || (tails != 1 && tails != 2)) return Err(TEvalError::Num);
    return Num(tails * (1 - TCdf(x, df)));
}
FN(TDist2T) {
    TArgs g{ev, a, n};
    double x = 0, df = 0;
    if (!g.Number(0, x) || !g.Number(1, df)) return g.Fail();
    if (x < 0 || df < 1) return Err(TEvalError::Num);
    return Num(2 * (1 - TCdf(x, std::trunc(df))));
}
FN(TDistRT) {
    TArgs g{ev, a, n};
    double x = 0, df = 0;
    if (!g.Number(0, x) || !g.Number(1, df)) return g.Fail();
    if (df < 1) return Err(TEvalError::Num);
    return Num(1 - TCdf(x, std::trunc(df)));
}
FN(TInv) {
    TArgs g{ev, a, n};
    double p = 0, df = 0;
    if (!g.Number(0, p) || !g.Number(1, df)) return g.Fail();
    df = std::trunc(df);
    if (p <= 0 || p > 1 || df < 1) return Err(TEvalError::Num);
    auto cdf = [&](double t) { return TCdf(t, df); };
    // p covers both tails, so 0.05 becomes a target of 0.975. As p is at most 1 the target is
    // never below 0.5, which is why the search can start at t = 0.
    const double target = 1 - p / 2;
    return Num(FunctionsStatInvert(cdf, target, 0, UpperBound(cdf, target)));
}
// Maps x onto 0 to 1 through d1 * x / (d1 * x + d2) and reads the probability from BetaI; the
// truncated degrees of freedom must both be at least 1.
double FCdf(double x, double d1, double d2) {
    return BetaI(d1 / 2, d2 / 2, d1 * x / (d1 * x + d2));
}
FN(FDist) {
    TArgs g{ev, a, n};
    double x = 0, d1 = 0, d2 = 0;
    if (!g.Number(0, x) || !g.Number(1, d1) || !g.Number(2, d2)) return g.Fail();
    d1 = std::trunc(d1);
    d2 = std::trunc(d2);
    if (x < 0 || d1 < 1 || d2 < 1) return Err(TEvalError::Num);
    return Num(1 - FCdf(x, d1, d2));
}
FN(FInv) {
    TArgs g{ev, a, n};
    double p = 0, d1 = 0, d2 = 0;
    if (!g.Number(0, p) || !g.Number(1, d1) || !g.Number(2, d2)) return g.Fail();
    d1 = std::trunc(d1);
    d2 = std::trunc(d2);
    if (p <= 0 || p > 1 || d1 < 1 || d2 < 1) return Err(TEvalError::Num);
    auto cdf = [&](double x) { return FCdf(x, d1, d2); };
    return Num(FunctionsStatInvert(cdf, 1 - p, 0, UpperBound(cdf, 1 - p)));
}
FN(BetaDist) {
    TArgs g{ev, a, n};
    double x = 0, al = 0, be = 0, lo = 0, hi = 1;
    if (!g.Number(0, x) || !g.Number(1, al) || !g.Number(2, be) || !g.Number(3, lo, 0) || !g.Number(4, hi, 1))
        return g.Fail();
    // Swapped bounds need no test of their own: with hi below lo, no x can pass both comparisons.
    if (al <= 0 || be <= 0 || x < lo || x > hi || lo == hi) return Err(TEvalError::Num);
    return Num(BetaI(al, be, (x - lo) / (hi - lo)));
}
FN(BetaInv) {
    TArgs g{ev, a, n};
    double p = 0, al = 0, be = 0, lo = 0, hi = 1;
    if (!g.Number(0, p) || !g.Number(1, al) || !g.Number(2, be) || !g.Number(3, lo, 0) || !g.Number(4, hi, 1))
        return g.Fail();
    if (p <= 0 || p > 1 || al <= 0 || be <= 0 || lo >= hi) return Err(TEvalError::Num);
    auto cdf = [&](double x) { return BetaI(al, be, x); };
    // The standard beta distribution lives on 0 to 1, so no UpperBound is needed; the quantile is
    // stretched to lo and hi afterwards.
    return Num(lo + (hi - lo) * FunctionsStatInvert(cdf, p, 0, 1));
}

} // namespace

// This wrapper and the two below exist for linkage: the kernels sit in an unnamed namespace and
// cannot be reached from another source file by themselves.
double EvalBetaI(double a, double b, double x) {
    return BetaI(a, b, x);
}
double EvalGammaP(double s, double x) {
    return GammaP(s, x);
}
double EvalTCdf(double t, double df) {
    return TCdf(t, df);
}

// Several functions are registered under two numbers that share one implementation, so a change to
// such a function affects both. The last argument is true for the functions that read their
// arguments through TArgs alone and false for those that walk a range or array, including
// Forecast, which does both.
void RegisterStatFunctions() {
    RegisterEvalFunction(0, Count, false);
    RegisterEvalFunction(169, CountA, false);
    RegisterEvalFunction(347, CountBlank, false);
    RegisterEvalFunction(346, CountIf, false);
    RegisterEvalFunction(481, CountIfs, false);
    RegisterEvalFunction(483, AverageIf, false);
    RegisterEvalFunction(484, AverageIfs, false);
    RegisterEvalFunction(602, MinIfs, false);
    RegisterEvalFunction(603, MaxIfs, false);
    RegisterEvalFunction(5, Average, false);
    RegisterEvalFunction(361, AverageA, false);
    RegisterEvalFunction(6, Min, false);
    RegisterEvalFunction(7, Max, false);
    RegisterEvalFunction(363, MinA, false);
    RegisterEvalFunction(362, MaxA, false);
    RegisterEvalFunction(46, Var, false);
    RegisterEvalFunction(555, Var, false);
    RegisterEvalFunction(194, VarP, false);
    RegisterEvalFunction(554, VarP, false);
    RegisterEvalFunction(12, StDev, false);
    RegisterEvalFunction(549, StDev, false);
    RegisterEvalFunction(193, StDevP, false);
    RegisterEvalFunction(548, StDevP, false);
    RegisterEvalFunction(367, VarA, false);
    RegisterEvalFunction(365, VarPA, false);
    RegisterEvalFunction(366, StDevA, false);
    RegisterEvalFunction(364, StDevPA, false);
    RegisterEvalFunction(318, DevSq, false);
    RegisterEvalFunction(269, AveDev, false);
    RegisterEvalFunction(319, GeoMean, false);
    RegisterEvalFunction(320, HarMean, false);
    RegisterEvalFunction(227, Median, false);
    RegisterEvalFunction(330, Mode, false);
    RegisterEvalFunction(536, Mode, false);
    RegisterEvalFunction(323, Skew, false);
    RegisterEvalFunction(322, Kurt, false);
    RegisterEvalFunction(325, Large, false);
    RegisterEvalFunction(326, Small, false);
    RegisterEvalFunction(328, Percentile, false);
    RegisterEvalFunction(542, Percentile, false);
    RegisterEvalFunction(516, PercentileExcFn, false);
    RegisterEvalFunction(327, Quartile, false);
    RegisterEvalFunction(543, Quartile, false);
    RegisterEvalFunction(517, QuartileExc, false);
    RegisterEvalFunction(329, PercentRank, false);
    RegisterEvalFunction(544, PercentRank, false);
    // A few functions are registered by name instead of by number, here and for COVARIANCE.S,
    // GAMMALN.PRECISE and GAMMA.
    RegisterAddInFunction(u"PERCENTRANK.EXC", PercentRankExc, false);
    RegisterEvalFunction(216, Rank, false);
    RegisterEvalFunction(546, Rank, false);
    RegisterEvalFunction(547, RankAvg, false);
    RegisterEvalFunction(331, TrimMean, false);
    RegisterEvalFunction(307, Correl, false);
    RegisterEvalFunction(312, Correl, false);
    RegisterEvalFunction(308, Covar, false);
    RegisterEvalFunction(526, Covar, false);
    RegisterAddInFunction(u"COVARIANCE.S", CovarS, false);
    RegisterEvalFunction(315, Slope, false);
    RegisterEvalFunction(311, Intercept, false);
    RegisterEvalFunction(313, Rsq, false);
    RegisterEvalFunction(314, Steyx, false);
    RegisterEvalFunction(309, Forecast, false);
    RegisterEvalFunction(294, NormSDist, true);
    RegisterEvalFunction(540, NormSDist, true);
    RegisterEvalFunction(293, NormDist, true);
    RegisterEvalFunction(538, NormDist, true);
    RegisterEvalFunction(296, NormSInv, true);
    RegisterEvalFunction(541, NormSInv, true);
    RegisterEvalFunction(295, NormInvFn, true);
    RegisterEvalFunction(539, NormInvFn, true);
    RegisterEvalFunction(297, Standardize, true);
    RegisterEvalFunction(290, LogNormDist, true);
    RegisterEvalFunction(534, LogNormDist, true);
    RegisterEvalFunction(291, LogInv, true);
    RegisterEvalFunction(535, LogInv, true);
    RegisterEvalFunction(280, ExponDist, true);
    RegisterEvalFunction(527, ExponDist, true);
    RegisterEvalFunction(300, Poisson, true);
    RegisterEvalFunction(545, Poisson, true);
    RegisterEvalFunction(273, BinomDist, true);
    RegisterEvalFunction(520, BinomDist, true);
    RegisterEvalFunction(278, CritBinom, true);
    RegisterEvalFunction(521, CritBinom, true);
    RegisterEvalFunction(292, NegBinomDist, true);
    RegisterEvalFunction(537, NegBinomDist, true);
    RegisterEvalFunction(289, HypGeomDist, true);
    RegisterEvalFunction(533, HypGeomDist, true);
    RegisterEvalFunction(302, Weibull, true);
    RegisterEvalFunction(556, Weibull, true);
    RegisterEvalFunction(283, Fisher, true);
    RegisterEvalFunction(284, FisherInv, true);
    RegisterEvalFunction(277, Confidence, true);
    RegisterEvalFunction(525, Confidence, true);
    RegisterEvalFunction(271, GammaLn, true);
    RegisterAddInFunction(u"GAMMALN.PRECISE", GammaLn, true);
    RegisterAddInFunction(u"GAMMA", GammaFn, true);
    RegisterEvalFunction(286, GammaDist, true);
    RegisterEvalFunction(531, GammaDist, true);
    RegisterEvalFunction(287, GammaInv, true);
    RegisterEvalFunction(532, GammaInv, true);
    RegisterEvalFunction(274, ChiDist, true);
    RegisterEvalFunction(522, ChiDist, true);
    RegisterEvalFunction(275, ChiInv, true);
    RegisterEvalFunction(523, ChiInv, true);
    RegisterEvalFunction(301, TDist, true);
    RegisterEvalFunction(550, TDist2T, true);
    RegisterEvalFunction(551, TDistRT, true);
    RegisterEvalFunction(332, TInv, true);
    RegisterEvalFunction(552, TInv, true);
    RegisterEvalFunction(281, FDist, true);
    RegisterEvalFunction(528, FDist, true);
    RegisterEvalFunction(282, FInv, true);
    RegisterEvalFunction(529, FInv, true);
    RegisterEvalFunction(270, BetaDist, true);
    RegisterEvalFunction(272, BetaInv, true);
    RegisterEvalFunction(519, BetaInv, true);
}

} // namespace sorvelin::engine
