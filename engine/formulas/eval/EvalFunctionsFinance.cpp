// Financial functions and the cheap engineering functions.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/formulas/eval/EvalFunctions.h"
#include "engine/formulas/eval/EvalHelpers.h"
#include "engine/foundation/TextUtils.h"

namespace sorvelin::engine {
using namespace evalfn;

namespace {

// Gives the formula functions one signature: evaluator, argument array and argument count, so that
// the Register functions at the end can bind them by number or name. The bodies share one order:
// TArgs reads arguments by position into locals, a failed read returns g.Fail(), domain checks
// return Err, and only then is the result computed. A third argument to g.Number is the value used
// for an omitted optional argument. PeriodFn and CumFn take the same parameters plus a flag, so
// one body serves two formulas.
#define FN(name) TEvalValue name(TFormulaEvaluator& ev, const TEvalValue* a, std::int32_t n)

// The annuity relation pv*(1+r)^n + pmt*(1+r*type)*((1+r)^n-1)/r + fv = 0.
double FvOf(double r, double nper, double pmt, double pv, double type) {
    // The closed form divides by r, so a zero rate needs the plain sum. The result has the
    // opposite sign of the money held: pv 1000 at 10% for one period without payments gives -1100.
    // Callers pass type as exactly 0 or 1, because it is multiplied into the formula.
    if (r == 0) return -(pv + pmt * nper);
    const double f = std::pow(1 + r, nper);
    return -(pv * f + pmt * (1 + r * type) * (f - 1) / r);
}
// Solves the same relation for pmt. nper must not be zero, since both branches would then divide
// by zero; Pmt checks this itself, and PeriodFn and CumFn rule it out through their range checks.
double PmtOf(double r, double nper, double pv, double fv, double type) {
    if (r == 0) return -(pv + fv) / nper;
    const double f = std::pow(1 + r, nper);
    return -(pv * f + fv) * r / ((1 + r * type) * (f - 1));
}
FN(Pv) {
    TArgs g{ev, a, n};
    double r = 0, nper = 0, pmt = 0, fv = 0, type = 0;
    if (!g.Number(0, r) || !g.Number(1, nper) || !g.Number(2, pmt) || !g.Number(3, fv, 0) || !g.Number(4, type, 0))
        return g.Fail();
    // Any nonzero type means payment at the start of the period. It is reduced to 1 because the
    // formula uses it as a factor.
    type = type != 0 ? 1 : 0;
    if (r == 0) return Num(-(fv + pmt * nper));
    // The relation solved for pv: the future value and the payments' accumulated value are added,
    // then discounted by the growth factor f.
    const double f = std::pow(1 + r, nper);
    return Num(-(fv + pmt * (1 + r * type) * (f - 1) / r) / f);
}
FN(Fv) {
    TArgs g{ev, a, n};
    double r = 0, nper = 0, pmt = 0, pv = 0, type = 0;
    if (!g.Number(0, r) || !g.Number(1, nper) || !g.Number(2, pmt) || !g.Number(3, pv, 0) || !g.Number(4, type, 0))
        return g.Fail();
    return Num(FvOf(r, nper, pmt, pv, type != 0 ? 1 : 0));
}
FN(Pmt) {
    TArgs g{ev, a, n};
    double r = 0, nper = 0, pv = 0, fv = 0, type = 0;
    if (!g.Number(0, r) || !g.Number(1, nper) || !g.Number(2, pv) || !g.Number(3, fv, 0) || !g.Number(4, type, 0))
        return g.Fail();
    // PmtOf divides by nper, or by f - 1, which is zero when nper is zero.
    if (nper == 0) return Err(TEvalError::Num);
    return Num(PmtOf(r, nper, pv, fv, type != 0 ? 1 : 0));
}
FN(NPer) {
    TArgs g{ev, a, n};
    double r = 0, pmt = 0, pv = 0, fv = 0, type = 0;
    if (!g.Number(0, r) || !g.Number(1, pmt) || !g.Number(2, pv) || !g.Number(3, fv, 0) || !g.Number(4, type, 0))
        return g.Fail();
    type = type != 0 ? 1 : 0;
    // Without interest the count is the total divided by the payment, so only a zero payment has
    // no answer.
    if (r == 0) {
        if (pmt == 0) return Err(TEvalError::Num);
        return Num(-(pv + fv) / pmt);
    }
    // With k as the payment's perpetual value, the relation becomes (1+r)^n * (pv + k) = k - fv,
    // and the logarithm of that quotient gives n. For r 0.1, pmt 0, pv 100 and fv -121, k is 0, x
    // is 1.21 and the result is 2.
    const double k = pmt * (1 + r * type) / r;
    const double x = (k - fv) / (k + pv);
    // No number of periods yields a growth factor of zero or less, and its logarithm does not
    // exist.
    if (x <= 0) return Err(TEvalError::Num);
    return Num(std::log(x) / std::log(1 + r));
}
// Interest and principal of one period.
double IpmtOf(double r, double per, double nper, double pv, double fv, double type) {
    const double pmt = PmtOf(r, nper, pv, fv, type);
    // A payment made at the start of the first period comes before any interest has accrued, so
    // all of it is principal.
    if (per == 1 && type == 1) return 0;
    // Interest is charged on the balance left after per - 1 periods. FvOf already returns that
    // balance negated, so the interest has the sign of a payment. For pv 1000 at 10% over 2
    // periods, period 1 gives FvOf = -1000 and interest -100.
    double ip = FvOf(r, per - 1, pmt, pv, type) * r;
    // With payments in advance, the FvOf balance already includes one period of growth after the
    // last payment. Dividing by 1 + r takes it back to the sum the interest was earned on.
    if (type == 1) ip /= 1 + r;
    return ip;
}
// Shared body of IPmt and PPmt. Principal is the level payment less the interest, so the two
// formulas add up to Pmt for the same period.
TEvalValue PeriodFn(TFormulaEvaluator& ev, const TEvalValue* a, std::int32_t n, bool interest) {
    TArgs g{ev, a, n};
    double r = 0, per = 0, nper = 0, pv = 0, fv = 0, type = 0;
    if (!g.Number(0, r) || !g.Number(1, per) || !g.Number(2, nper) || !g.Number(3, pv) || !g.Number(4, fv, 0) ||
        !g.Number(5, type, 0))
        return g.Fail();
    type = type != 0 ? 1 : 0;
    // Besides bounding the period, this guarantees nper >= 1, which PmtOf needs as a nonzero
    // divisor.
    if (per < 1 || per > nper) return Err(TEvalError::Num);
    const double ip = IpmtOf(r, per, nper, pv, fv, type);
    return Num(interest ? ip : PmtOf(r, nper, pv, fv, type) - ip);
}
FN(IPmt) {
    return PeriodFn(ev, a, n, true);
}
FN(PPmt) {
    return PeriodFn(ev, a, n, false);
}
// Shared body of CumIPmt and CumPrinc. It takes the totals from two balances instead of looping
// over the periods, so the cost doesn't depend on the length of the span.
TEvalValue CumFn(TFormulaEvaluator& ev, const TEvalValue* a, std::int32_t n, bool interest) {
    TArgs g{ev, a, n};
    double r = 0, nper = 0, pv = 0, s = 0, e = 0, type = 0;
    // All six arguments are required here, including type, which unlike in PeriodFn must be
    // exactly 0 or 1.
    if (!g.Number(0, r) || !g.Number(1, nper) || !g.Number(2, pv) || !g.Number(3, s) || !g.Number(4, e) ||
        !g.Number(5, type))
        return g.Fail();
    // Fractional bounds shrink inwards to whole periods: 1.5 to 3.7 becomes 2 to 3. The check e <
    // s must come after this, because rounding can empty the span, as with 1.2 to 1.8.
    s = std::ceil(s);
    e = std::floor(e);
    if (r <= 0 || nper <= 0 || pv <= 0 || s < 1 || e < s || e > nper || (type != 0 && type != 1))
        return Err(TEvalError::Num);
    // The principal repaid is the change of the balance over the periods.
    const double pmt = PmtOf(r, nper, pv, 0, type);
    // Both balances are negated, so the difference is negative for a loan being paid off, like the
    // payments. For pv 1000 at 10% over 2 periods, s = 1 and e = 2 give -1000 - 0 = -1000. The
    // payments total about -1152.38, leaving -152.38 as interest.
    const double principal = FvOf(r, s - 1, pmt, pv, type) - FvOf(r, e, pmt, pv, type);
    return Num(interest ? pmt * (e - s + 1) - principal : principal);
}
FN(CumIPmt) {
    return CumFn(ev, a, n, true);
}
FN(CumPrinc) {
    return CumFn(ev, a, n, false);
}
FN(IsPmt) {
    TArgs g{ev, a, n};
    double r = 0, per = 0, nper = 0, pv = 0;
    if (!g.Number(0, r) || !g.Number(1, per) || !g.Number(2, nper) || !g.Number(3, pv)) return g.Fail();
    if (nper == 0) return Err(TEvalError::Div0);
    // Interest on a loan whose principal falls in equal steps: per 0 gives the full -pv * r, and
    // per equal to nper gives 0.
    return Num(pv * r * (per / nper - 1));
}
FN(Rate) {
    TArgs g{ev, a, n};
    double nper = 0, pmt = 0, pv = 0, fv = 0, type = 0, guess = 0.1;
    if (!g.Number(0, nper) || !g.Number(1, pmt) || !g.Number(2, pv) || !g.Number(3, fv, 0) || !g.Number(4, type, 0) ||
        !g.Number(5, guess, 0.1))
        return g.Fail();
    type = type != 0 ? 1 : 0;
    if (nper <= 0) return Err(TEvalError::Num);
    // Newton's method from the guess, with the slope estimated by a small forward step. It ends
    // with a rate once a step is smaller than 1e-12, and with Num after 100 rounds without that.
    double r = guess;
    for (int i = 0; i < 100; ++i) {
        // Residual of pv*(1+r)^n + pmt*(1+r*t)*((1+r)^n-1)/r + fv.
        const double y = -FvOf(r, nper, pmt, pv, type) + fv;
        // The step grows with large rates so that r + h still differs from r in double precision.
        const double h = 1e-7 * std::max(1.0, std::fabs(r));
        const double y2 = -FvOf(r + h, nper, pmt, pv, type) + fv;
        const double d = (y2 - y) / h;
        // A flat or non-finite slope gives no usable next point, so the search stops before
        // dividing by it.
        if (d == 0 || !std::isfinite(d)) return Err(TEvalError::Num);
        const double next = r - y / d;
        // At -100% or below, the growth factor 1 + r is no longer positive and fractional powers
        // of it have no real value.
        if (!std::isfinite(next) || next <= -1) return Err(TEvalError::Num);
        if (std::fabs(next - r) < 1e-12) return Num(next);
        r = next;
    }
    return Err(TEvalError::Num);
}
FN(Npv) {
    TArgs g{ev, a, n};
    double r = 0;
    if (!g.Number(0, r)) return g.Fail();
    // The growth factor would be zero, and the sum is divided by it.
    if (r == -1) return Err(TEvalError::Div0);
    std::vector<double> xs;
    std::uint8_t err = TEvalError::None;
    // The values start after the rate, and any number of arguments may hold them.
    if (!CollectNumbers(ev, a + 1, n - 1, xs, err)) return Err(err);
    // Summed as values at the first period, then discounted once: the last bits are Excel's,
    // which shows where the result is a residual near zero (NPV at IRR's rate).
    double s = 0, f = 1;
    // The first flow is divided by f = 1 here and gets its one period of discount from the final
    // division. At 10%, flows 110 and 121 sum to 110 + 110 = 220, and 220 / 1.1 gives 200.
    for (double x : xs) {
        s += x / f;
        f *= 1 + r;
    }
    return Num(s / (1 + r));
}
FN(Irr) {
    std::vector<double> xs;
    std::uint8_t err = TEvalError::None;
    // Only the first argument holds flows; the second is the optional guess read below.
    if (!CollectNumbers(ev, a, 1, xs, err)) return Err(err);
    TArgs g{ev, a, n};
    double r = 0.1;
    if (!g.Number(1, r, 0.1)) return g.Fail();
    bool pos = false, neg = false;
    for (double x : xs) {
        pos = pos || x > 0;
        neg = neg || x < 0;
    }
    // Flows of a single sign can't cancel out, so no rate above -1 brings their sum to zero.
    if (!pos || !neg) return Err(TEvalError::Num);
    // Newton's method as in Rate, but with the exact derivative. y is the present value and d its
    // slope by r. The flow at k = 0 is not discounted, unlike in Npv, so -100 and 110 give 10%.
    for (int i = 0; i < 100; ++i) {
        double y = 0, d = 0, f = 1;
        for (std::size_t k = 0; k < xs.size(); ++k) {
            y += xs[k] / f;
            d -= static_cast<double>(k) * xs[k] / (f * (1 + r));
            f *= 1 + r;
        }
        if (d == 0) return Err(TEvalError::Num);
        const double next = r - y / d;
        if (!std::isfinite(next) || next <= -1) return Err(TEvalError::Num);
        if (std::fabs(next - r) < 1e-12) return Num(next);
        r = next;
    }
    return Err(TEvalError::Num);
}
FN(Mirr) {
    std::vector<double> xs;
    std::uint8_t err = TEvalError::None;
    if (!CollectNumbers(ev, a, 1, xs, err)) return Err(err);
    TArgs g{ev, a, n};
    double fr = 0, rr = 0;
    if (!g.Number(1, fr) || !g.Number(2, rr)) return g.Fail();
    // The count of flows, used both for the compounding distance of each inflow and for the root
    // at the end.
    const double k = static_cast<double>(xs.size());
    double pvNeg = 0, fvPos = 0;
    // Outflows are discounted to the first flow at fr, and inflows are compounded to the last flow
    // at rr. This leaves one sum at each end, so the rate follows directly without iteration.
    for (std::size_t i = 0; i < xs.size(); ++i) {
        if (xs[i] < 0)
            pvNeg += xs[i] / std::pow(1 + fr, static_cast<double>(i));
        else
            fvPos += xs[i] * std::pow(1 + rr, k - 1 - static_cast<double>(i));
    }
    // Without inflows the return is -1 (all is lost); without outflows it has no base.
    if (pvNeg == 0 || k < 2) return Err(TEvalError::Div0);
    if (fvPos == 0) return Num(-1);
    // Growth from the outflow sum to the inflow sum, spread over k - 1 periods. Flows -100, 0, 121
    // give 1.21 to the power 1/2, less 1, which is 0.1. The minus sign makes the ratio positive,
    // as pvNeg is negative.
    return Num(std::pow(-fvPos / pvNeg, 1 / (k - 1)) - 1);
}
FN(Sln) {
    TArgs g{ev, a, n};
    double c = 0, s = 0, l = 0;
    if (!g.Number(0, c) || !g.Number(1, s) || !g.Number(2, l)) return g.Fail();
    if (l == 0) return Err(TEvalError::Div0);
    return Num((c - s) / l);
}
FN(Syd) {
    TArgs g{ev, a, n};
    double c = 0, s = 0, l = 0, p = 0;
    if (!g.Number(0, c) || !g.Number(1, s) || !g.Number(2, l) || !g.Number(3, p)) return g.Fail();
    if (l <= 0 || p <= 0 || p > l) return Err(TEvalError::Num);
    // The weight of a period is its remaining life over the sum 1 + 2 + ... + l, written as l * (l
    // + 1) / 2. With l = 3, period 1 takes 3/6 of the depreciable amount and period 3 takes 1/6.
    return Num((c - s) * (l - p + 1) * 2 / (l * (l + 1)));
}
FN(Ddb) {
    TArgs g{ev, a, n};
    double c = 0, s = 0, l = 0, p = 0, f = 2;
    if (!g.Number(0, c) || !g.Number(1, s) || !g.Number(2, l) || !g.Number(3, p) || !g.Number(4, f, 2)) return g.Fail();
    if (c < 0 || s < 0 || l <= 0 || p <= 0 || p > l || f <= 0) return Err(TEvalError::Num);
    // The book value before the period, then its share, never below salvage.
    const double rate = std::min(f / l, 1.0);
    const double value = c * std::pow(1 - rate, std::ceil(p) - 1);
    // The last periods are cut to what remains above salvage. For cost 1000, salvage 100, life 5
    // and factor 2, the value before period 5 is 129.6; 40% would be 51.84, but only 29.6 is
    // taken. The inner max gives 0 once the value has fallen below salvage.
    return Num(std::min(value * rate, std::max(0.0, value - s)));
}
FN(Db) {
    TArgs g{ev, a, n};
    double c = 0, s = 0, l = 0, p = 0, m = 12;
    if (!g.Number(0, c) || !g.Number(1, s) || !g.Number(2, l) || !g.Number(3, p) || !g.Number(4, m, 12))
        return g.Fail();
    // Period l + 1 is allowed because a first year of fewer than 12 months leaves a remainder
    // after the last whole year.
    if (c < 0 || s < 0 || l <= 0 || p <= 0 || m < 1 || m > 12 || p > l + 1) return Err(TEvalError::Num);
    // Must come before the rate, which divides by the cost.
    if (c == 0) return Num(0);
    // The rate is rounded to three decimals before use, and every amount below depends on that.
    // Cost 1000, salvage 125 and life 3 give exactly 0.5.
    const double rate = std::round((1 - std::pow(s / c, 1 / l)) * 1000) / 1000;
    const double first = c * rate * m / 12;
    p = std::trunc(p);
    if (p == 1) return Num(first);
    // The value left before the period: the first (partial) year, then whole years.
    const double value = (c - first) * std::pow(1 - rate, p - 2);
    // The extra period takes the months the first year left out. Continuing with rate 0.5 and m =
    // 6: the first year is 250, year 2 is 375, year 3 is 187.5, and period 4 is 93.75 * 0.5 * 6 /
    // 12, about 23.44.
    return Num(p == l + 1 ? value * rate * (12 - m) / 12 : value * rate);
}
FN(PDuration) {
    TArgs g{ev, a, n};
    double r = 0, pv = 0, fv = 0;
    if (!g.Number(0, r) || !g.Number(1, pv) || !g.Number(2, fv)) return g.Fail();
    if (r <= 0 || pv <= 0 || fv <= 0) return Err(TEvalError::Num);
    // Solves pv * (1+r)^n = fv for n, so the checks above keep each logarithm defined and the
    // divisor nonzero. Going from 100 to 121 at 10% takes 2 periods; Rri answers the reverse
    // question.
    return Num((std::log(fv) - std::log(pv)) / std::log(1 + r));
}
FN(Rri) {
    TArgs g{ev, a, n};
    double k = 0, pv = 0, fv = 0;
    if (!g.Number(0, k) || !g.Number(1, pv) || !g.Number(2, fv)) return g.Fail();
    if (k <= 0 || pv == 0) return Err(TEvalError::Num);
    return Num(std::pow(fv / pv, 1 / k) - 1);
}
FN(Effect) {
    TArgs g{ev, a, n};
    double r = 0, k = 0;
    if (!g.Number(0, r) || !g.Number(1, k)) return g.Fail();
    k = std::trunc(k);
    if (r <= 0 || k < 1) return Err(TEvalError::Num);
    // Compounds the nominal rate k times within the year: 0.1 with k = 2 gives 1.05 squared less
    // 1, or 0.1025. Nominal undoes this.
    return Num(std::pow(1 + r / k, k) - 1);
}
FN(Nominal) {
    TArgs g{ev, a, n};
    double r = 0, k = 0;
    if (!g.Number(0, r) || !g.Number(1, k)) return g.Fail();
    k = std::trunc(k);
    if (r <= 0 || k < 1) return Err(TEvalError::Num);
    return Num(k * (std::pow(1 + r, 1 / k) - 1));
}
FN(DollarDe) {
    TArgs g{ev, a, n};
    double x = 0, f = 0;
    if (!g.Number(0, x) || !g.Number(1, f)) return g.Fail();
    f = std::trunc(f);
    if (f < 0) return Err(TEvalError::Num);
    if (f == 0) return Err(TEvalError::Div0);
    // The digits after the point are read as a numerator over f, and digits is the width that
    // numerator takes. For 2.3 with f = 8, digits is 1, so 0.3 becomes 3 and the result is 2 + 3/8
    // = 2.375.
    const double ip = std::trunc(x), digits = std::ceil(std::log10(f));
    return Num(ip + (x - ip) * std::pow(10.0, digits) / f);
}
FN(DollarFr) {
    TArgs g{ev, a, n};
    double x = 0, f = 0;
    if (!g.Number(0, x) || !g.Number(1, f)) return g.Fail();
    f = std::trunc(f);
    if (f < 0) return Err(TEvalError::Num);
    if (f == 0) return Err(TEvalError::Div0);
    const double ip = std::trunc(x), digits = std::ceil(std::log10(f));
    // Reverse of DollarDe: 2.375 with f = 8 gives 2 + 0.375 * 8 / 10 = 2.3.
    return Num(ip + (x - ip) * f / std::pow(10.0, digits));
}
FN(Fvschedule) {
    TArgs g{ev, a, n};
    double pv = 0;
    if (!g.Number(0, pv)) return g.Fail();
    std::vector<double> xs;
    std::uint8_t err = TEvalError::None;
    if (!CollectNumbers(ev, a + 1, 1, xs, err)) return Err(err);
    for (double r : xs)
        pv *= 1 + r;
    return Num(pv);
}

// XNPV and XIRR: cash flows at dates, discounted by the years (of 365 days) from the first date.
bool DatedFlows(TFormulaEvaluator& ev, const TEvalValue& values, const TEvalValue& dates, std::vector<double>& v,
                std::vector<double>& d, std::uint8_t& err) {
    err = TEvalError::Value;
    const TEvalArray& va = ev.ToArray(values);
    const TEvalArray& da = ev.ToArray(dates);
    // Values and dates are paired by position, so the counts must match. Rejecting empty input
    // also lets XnpvAt and Xirr use d[0].
    if (va.Items.size() != da.Items.size() || va.Items.empty()) {
        err = TEvalError::Num;
        return false;
    }
    for (std::size_t i = 0; i < va.Items.size(); ++i) {
        double x = 0, t = 0;
        if (va.Items[i].IsError()) {
            err = va.Items[i].Err;
            return false;
        }
        if (!EvalToNumber(va.Items[i], x, err) || !EvalToNumber(da.Items[i], t, err)) return false;
        t = std::floor(t);
        // Later dates may come in any order but not before the first, which is the base for every
        // discount. The i > 0 test keeps d[0] from being read while d is still empty. On failure v
        // and d may be partly filled, and both callers drop them.
        if (t < 0 || (i > 0 && t < d[0])) {
            err = TEvalError::Num;
            return false;
        }
        v.push_back(x);
        d.push_back(t);
    }
    return true;
}
double XnpvAt(const std::vector<double>& v, const std::vector<double>& d, double r) {
    double s = 0;
    for (std::size_t i = 0; i < v.size(); ++i)
        s += v[i] / std::pow(1 + r, (d[i] - d[0]) / 365);
    return s;
}
FN(Xnpv) {
    TArgs g{ev, a, n};
    double r = 0;
    if (!g.Number(0, r)) return g.Fail();
    if (r <= -1) return Err(TEvalError::Num);
    std::vector<double> v, d;
    std::uint8_t err = TEvalError::None;
    if (!DatedFlows(ev, a[1], a[2], v, d, err)) return Err(err);
    return Num(XnpvAt(v, d, r));
}
FN(Xirr) {
    std::vector<double> v, d;
    std::uint8_t err = TEvalError::None;
    if (!DatedFlows(ev, a[0], a[1], v, d, err)) return Err(err);
    TArgs g{ev, a, n};
    double r = 0.1;
    if (!g.Number(2, r, 0.1)) return g.Fail();
    bool pos = false, neg = false;
    for (double x : v) {
        pos = pos || x > 0;
        neg = neg || x < 0;
    }
    // As in Irr, both signs are needed for a root to exist.
    if (!pos || !neg) return Err(TEvalError::Num);
    // The Newton loop of Irr with real exponents: t is the distance from the first date in years
    // of 365 days, so dates need not be evenly spaced.
    for (int i = 0; i < 100; ++i) {
        double y = 0, dy = 0;
        for (std::size_t k = 0; k < v.size(); ++k) {
            const double t = (d[k] - d[0]) / 365;
            const double f = std::pow(1 + r, t);
            y += v[k] / f;
            dy -= t * v[k] / (f * (1 + r));
        }
        if (dy == 0) return Err(TEvalError::Num);
        const double next = r - y / dy;
        if (!std::isfinite(next) || next <= -1) return Err(TEvalError::Num);
        if (std::fabs(next - r) < 1e-12) return Num(next);
        r = next;
    }
    return Err(TEvalError::Num);
}

// ---- engineering ----

// Text of digits in a base as a number: ten characters at most, the top digit
// set meaning negative in two's complement of ten digits.
bool FromBase(std::u16string_view s, int base, double& value) {
    if (s.size() > 10) return false;
    double v = 0;
    for (char16_t c : s) {
        // Any character that isn't a letter or digit maps to 99, which exceeds every base used and
        // is refused by the next test. Empty text passes through the loop and yields 0.
        int d = c >= u'0' && c <= u'9'   ? c - u'0'
                : c >= u'A' && c <= u'Z' ? c - u'A' + 10
                : c >= u'a' && c <= u'z' ? c - u'a' + 10
                                         : 99;
        if (d >= base) return false;
        v = v * base + d;
    }
    const double full = std::pow(static_cast<double>(base), 10);
    // Only a full ten digits can be negative. Binary 1111111111 is 1023, at least 512, so it
    // becomes 1023 - 1024 = -1, while nine ones stay 511.
    if (s.size() == 10 && v >= full / 2) v -= full;
    value = v;
    return true;
}
// Inverse of FromBase. limit is half of base^10, so the accepted range -limit to limit - 1 is
// exactly what ten digits can hold. It returns false if the value or the padding doesn't fit, and
// leaves out untouched then.
bool ToBase(double v, int base, double places, bool hasPlaces, std::u16string& out, double limit) {
    v = std::trunc(v);
    if (v < -limit || v >= limit) return false;
    const double full = std::pow(static_cast<double>(base), 10);
    const bool negative = v < 0;
    // Adding base^10 forms the complement, which always has ten digits: -1 in binary becomes 1023,
    // or 1111111111. That is why places is ignored for negative values.
    if (negative) v += full;
    std::u16string s;
    // The body runs at least once so that zero gives the digit 0 and not empty text.
    do {
        const int d = static_cast<int>(std::fmod(v, base));
        s.insert(s.begin(), static_cast<char16_t>(d < 10 ? u'0' + d : u'A' + d - 10));
        v = std::floor(v / base);
    } while (v > 0);
    if (!negative && hasPlaces) {
        places = std::trunc(places);
        // Padding never cuts digits: 5 in binary with 2 places fails, and with 8 places gives
        // 00000101.
        if (places < static_cast<double>(s.size()) || places > 10) return false;
        s.insert(0, static_cast<std::size_t>(places) - s.size(), u'0');
    }
    out = s;
    return true;
}
// One template for all twelve conversions, going through a signed double. Base 10 on either side
// means a number, and any other base means digit text.
template <int From, int To> FN(Convert) {
    TArgs g{ev, a, n};
    double v = 0, places = 0;
    if (From == 10) {
        if (!g.Number(0, v)) return g.Fail();
    } else {
        std::u16string s;
        if (!g.Text(0, s)) return g.Fail();
        if (!FromBase(s, From, v)) return Err(TEvalError::Num);
    }
    if (To == 10) return Num(v);
    if (!g.Number(1, places, 0)) return g.Fail();
    // Half of To^10, matching the sign threshold in FromBase. A hexadecimal input may therefore be
    // valid and still be too large for binary output.
    const double limit = To == 2 ? 512 : To == 8 ? 536870912 : 549755813888.0;
    std::u16string out;
    // Missing tells an omitted places from a given 0; the latter is too short for any digits and
    // gives Num.
    if (!ToBase(v, To, places, !g.Missing(1), out, limit)) return Err(TEvalError::Num);
    return Text(ev, out);
}
FN(BaseFn) {
    TArgs g{ev, a, n};
    double v = 0, radix = 0, len = 0;
    if (!g.Number(0, v) || !g.Number(1, radix) || !g.Number(2, len, 0)) return g.Fail();
    v = std::trunc(v);
    radix = std::trunc(radix);
    // The upper bound is 2^53, beyond which a double no longer holds every whole number and the
    // digits would be wrong.
    if (v < 0 || v >= 9007199254740992.0 || radix < 2 || radix > 36 || len < 0 || len > 255)
        return Err(TEvalError::Num);
    std::u16string s;
    do {
        const int d = static_cast<int>(std::fmod(v, radix));
        s.insert(s.begin(), static_cast<char16_t>(d < 10 ? u'0' + d : u'A' + d - 10));
        v = std::floor(v / radix);
    } while (v > 0);
    // len is a minimum width: 5 in base 2 with len 6 gives 000101, and longer results are kept
    // whole.
    if (s.size() < static_cast<std::size_t>(len)) s.insert(0, static_cast<std::size_t>(len) - s.size(), u'0');
    return Text(ev, s);
}
FN(Decimal) {
    TArgs g{ev, a, n};
    std::u16string s;
    double radix = 0;
    if (!g.Text(0, s) || !g.Number(1, radix)) return g.Fail();
    radix = std::trunc(radix);
    if (radix < 2 || radix > 36) return Err(TEvalError::Num);
    double v = 0;
    for (char16_t c : s) {
        const char16_t u = UpperChar(c);
        const int d = u >= u'0' && u <= u'9' ? u - u'0' : u >= u'A' && u <= u'Z' ? u - u'A' + 10 : 99;
        // Unlike FromBase, there is no length limit and no negative form, so the value just grows
        // digit by digit: 1F in radix 16 is 1 * 16 + 15 = 31.
        if (d >= radix) return Err(TEvalError::Num);
        v = v * radix + d;
    }
    return Num(v);
}
template <int Kind> FN(Bit) {
    TArgs g{ev, a, n};
    double x = 0, y = 0;
    if (!g.Number(0, x) || !g.Number(1, y)) return g.Fail();
    // 2^48, so operands are exact both as doubles and as 64-bit integers.
    const double limit = 281474976710656.0;
    if (x < 0 || x >= limit || x != std::trunc(x)) return Err(TEvalError::Num);
    const std::uint64_t u = static_cast<std::uint64_t>(x);
    if (Kind >= 3) {
        if (std::fabs(y) > 53) return Err(TEvalError::Num);
        const int s = ClampInt(y);
        // Kind 4 shifts left and Kind 3 right, and a negative count reverses either: Kind 3 with
        // -2 shifts left by 2.
        const bool left = (Kind == 4) == (s >= 0);
        const int k = std::abs(s);
        // Shifting is done on doubles, so a large left shift can't lose high bits before the limit
        // test. The floor drops the bits a right shift pushes out: 5 shifted right by 1 is 2.
        const double r =
            left ? static_cast<double>(u) * std::pow(2.0, k) : std::floor(static_cast<double>(u) / std::pow(2.0, k));
        if (r >= limit) return Err(TEvalError::Num);
        return Num(r);
    }
    if (y < 0 || y >= limit || y != std::trunc(y)) return Err(TEvalError::Num);
    const std::uint64_t v = static_cast<std::uint64_t>(y);
    return Num(static_cast<double>(Kind == 0 ? (u & v) : Kind == 1 ? (u | v) : (u ^ v)));
}
FN(Delta) {
    TArgs g{ev, a, n};
    double x = 0, y = 0;
    if (!g.Number(0, x) || !g.Number(1, y, 0)) return g.Fail();
    return Num(x == y ? 1 : 0);
}
FN(GeStep) {
    TArgs g{ev, a, n};
    double x = 0, y = 0;
    if (!g.Number(0, x) || !g.Number(1, y, 0)) return g.Fail();
    return Num(x >= y ? 1 : 0);
}
FN(ErfFn) {
    TArgs g{ev, a, n};
    double lo = 0, hi = 0;
    if (!g.Number(0, lo)) return g.Fail();
    // With one argument the integral runs from 0 to it; with two it runs from the first to the
    // second.
    if (g.Missing(1)) return Num(std::erf(lo));
    if (!g.Number(1, hi)) return g.Fail();
    return Num(std::erf(hi) - std::erf(lo));
}
FN(ErfcFn) {
    TArgs g{ev, a, n};
    double x = 0;
    if (!g.Number(0, x)) return g.Fail();
    return Num(std::erfc(x));
}

} // namespace

// Binds the functions to their formula numbers or add-in names. The entries with false are those
// that pass raw arguments to CollectNumbers or DatedFlows; keep that in step when adding one.
// CumIPmt and CumPrinc are bound both ways.
void RegisterFinancialFunctions() {
    RegisterEvalFunction(56, Pv, true);
    RegisterEvalFunction(57, Fv, true);
    RegisterEvalFunction(59, Pmt, true);
    RegisterEvalFunction(58, NPer, true);
    RegisterEvalFunction(167, IPmt, true);
    RegisterEvalFunction(168, PPmt, true);
    RegisterEvalFunction(606, CumIPmt, true);
    RegisterEvalFunction(607, CumPrinc, true);
    RegisterAddInFunction(u"CUMIPMT", CumIPmt, true);
    RegisterAddInFunction(u"CUMPRINC", CumPrinc, true);
    RegisterEvalFunction(350, IsPmt, true);
    RegisterEvalFunction(60, Rate, true);
    RegisterEvalFunction(11, Npv, false);
    RegisterEvalFunction(62, Irr, false);
    RegisterEvalFunction(61, Mirr, false);
    RegisterEvalFunction(142, Sln, true);
    RegisterEvalFunction(143, Syd, true);
    RegisterEvalFunction(144, Ddb, true);
    RegisterEvalFunction(247, Db, true);
    RegisterEvalFunction(565, PDuration, true);
    RegisterEvalFunction(566, Rri, true);
    RegisterAddInFunction(u"EFFECT", Effect, true);
    RegisterAddInFunction(u"NOMINAL", Nominal, true);
    RegisterAddInFunction(u"DOLLARDE", DollarDe, true);
    RegisterAddInFunction(u"DOLLARFR", DollarFr, true);
    RegisterAddInFunction(u"FVSCHEDULE", Fvschedule, false);
    RegisterAddInFunction(u"XNPV", Xnpv, false);
    RegisterAddInFunction(u"XIRR", Xirr, false);
}

// Each Convert instance is chosen by its source and target base, and Bit<0> to Bit<4> by
// operation: and, or, xor, right shift, left shift.
void RegisterEngineeringFunctions() {
    RegisterAddInFunction(u"BIN2DEC", Convert<2, 10>, true);
    RegisterAddInFunction(u"BIN2HEX", Convert<2, 16>, true);
    RegisterAddInFunction(u"BIN2OCT", Convert<2, 8>, true);
    RegisterAddInFunction(u"DEC2BIN", Convert<10, 2>, true);
    RegisterAddInFunction(u"DEC2HEX", Convert<10, 16>, true);
    RegisterAddInFunction(u"DEC2OCT", Convert<10, 8>, true);
    RegisterAddInFunction(u"HEX2BIN", Convert<16, 2>, true);
    RegisterAddInFunction(u"HEX2DEC", Convert<16, 10>, true);
    RegisterAddInFunction(u"HEX2OCT", Convert<16, 8>, true);
    RegisterAddInFunction(u"OCT2BIN", Convert<8, 2>, true);
    RegisterAddInFunction(u"OCT2DEC", Convert<8, 10>, true);
    RegisterAddInFunction(u"OCT2HEX", Convert<8, 16>, true);
    RegisterEvalFunction(576, BaseFn, true);
    RegisterEvalFunction(583, Decimal, true);
    RegisterEvalFunction(560, Bit<0>, true);
    RegisterEvalFunction(561, Bit<1>, true);
    RegisterEvalFunction(562, Bit<2>, true);
    RegisterEvalFunction(563, Bit<3>, true);
    RegisterEvalFunction(564, Bit<4>, true);
    RegisterAddInFunction(u"DELTA", Delta, true);
    RegisterAddInFunction(u"GESTEP", GeStep, true);
    RegisterAddInFunction(u"ERF", ErfFn, true);
    RegisterAddInFunction(u"ERFC", ErfcFn, true);
}

} // namespace sorvelin::engine
