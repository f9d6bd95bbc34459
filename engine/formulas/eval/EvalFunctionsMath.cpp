// Logical, information, math and trigonometry functions.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>

#include "engine/formulas/eval/EvalFunctions.h"
#include "engine/formulas/eval/EvalHelpers.h"

namespace sorvelin::engine {
using namespace evalfn;

namespace {

// Gives each worksheet function the same signature, so that all of them can be handed to the
// Register calls at the end. The arguments stand in a[0] to a[n - 1], and a failure is returned as
// an error value like any other result, which is why the functions test for errors step by step.
#define FN(name) TEvalValue name(TFormulaEvaluator& ev, const TEvalValue* a, std::int32_t n)

// ---- logical ----

FN(If) {
    TArgs g{ev, a, n};
    const TEvalValue c = g.Scalar(0);
    if (c.IsError()) return c;
    bool b = false;
    if (!g.Bool(0, b, false)) return g.Fail();
    if (b) return n >= 2 ? (a[1].Kind == TEvalKind::Missing ? TEvalValue::Number(0) : a[1]) : TEvalValue::Boolean(true);
    if (n >= 3) return a[2].Kind == TEvalKind::Missing ? TEvalValue::Number(0) : a[2];
    return TEvalValue::Boolean(false);
}

// AND, OR and XOR over booleans; texts in ranges are skipped, a direct text is read as a truth
// value or a number ("1" is TRUE), and one that is neither is #VALUE!.
TEvalValue Logic(TFormulaEvaluator& ev, const TEvalValue* a, std::int32_t n, int kind) {
    // AND starts from true and OR and XOR from false, the neutral value of each, so the first
    // value read decides the running result alone.
    bool any = false, result = kind == 0;
    std::uint8_t err = TEvalError::None;
    // The walk does not stop once the result is settled, only on an error. AND(FALSE, #N/A)
    // therefore gives #N/A and not FALSE.
    for (std::int32_t i = 0; i < n && err == TEvalError::None; ++i)
        ForEachValue(ev, a[i], [&](const TEvalValue& v, bool direct) {
            bool b = false;
            switch (v.Kind) {
            case TEvalKind::Number:
            case TEvalKind::Bool:
                b = v.Num != 0;
                break;
            case TEvalKind::Error:
                err = v.Err;
                return false;
            case TEvalKind::Text:
                if (!direct) return true;
                // The text is tried as a truth value first and as a number second. When the number
                // succeeds, err has to be cleared, because an error left over from the first
                // attempt would end the outer loop and become the result.
                if (!EvalToBool(v, b, err)) {
                    double x = 0;
                    if (!EvalTextToNumber(v.Str, x)) return false;
                    err = TEvalError::None;
                    b = x != 0;
                }
                break;
            case TEvalKind::Missing:
            case TEvalKind::Empty:
                // An empty cell of a reference is passed over; an empty result (VLOOKUP of an
                // empty cell) is FALSE.
                if (!direct) return true;
                b = false;
                break;
            default:
                return true;
            }
            // Reached only by values that took part. If everything was skipped, such as a range
            // holding nothing but text, any stays false and the result is #VALUE!.
            any = true;
            // For XOR the running comparison is true after an odd number of true values: TRUE,
            // TRUE, TRUE goes true, false, true.
            if (kind == 0)
                result = result && b;
            else if (kind == 1)
                result = result || b;
            else
                result = result != b;
            return true;
        });
    if (err != TEvalError::None) return Err(err);
    if (!any) return Err(TEvalError::Value);
    return Bool(result);
}
FN(And) {
    return Logic(ev, a, n, 0);
}
FN(Or) {
    return Logic(ev, a, n, 1);
}
FN(Xor) {
    return Logic(ev, a, n, 2);
}
FN(Not) {
    TArgs g{ev, a, n};
    bool b = false;
    if (!g.Bool(0, b, false)) return g.Fail();
    return Bool(!b);
}
FN(True) {
    return Bool(true);
}
FN(False) {
    return Bool(false);
}
// The test looks at the scalar taken from the first argument. If that is no error, an array is
// still handed back whole, while a reference comes back as its scalar value. A blank fallback
// counts as 0.
FN(IfError) {
    const TEvalValue v = ev.ToScalar(a[0]);
    if (v.IsError()) return a[1].Kind == TEvalKind::Missing ? TEvalValue::Number(0) : a[1];
    return a[0].Kind == TEvalKind::Array ? a[0] : v;
}
// Works as IfError does, but only #N/A is replaced; other errors are returned to the caller.
FN(IfNa) {
    const TEvalValue v = ev.ToScalar(a[0]);
    if (v.IsError() && v.Err == TEvalError::NA) return a[1].Kind == TEvalKind::Missing ? TEvalValue::Number(0) : a[1];
    return a[0].Kind == TEvalKind::Array ? a[0] : v;
}
// Arguments are pairs of condition and result, so an odd count is refused before anything is
// tested. The first true condition wins and later ones are not examined, so an error in a later
// condition does no harm, while one met earlier is returned.
FN(Ifs) {
    if (n % 2) return Err(TEvalError::NA);
    for (std::int32_t i = 0; i + 1 < n; i += 2) {
        TArgs g{ev, a, n};
        const TEvalValue c = g.Scalar(i);
        if (c.IsError()) return c;
        bool b = false;
        if (!g.Bool(i, b, false)) return g.Fail();
        if (b) return ev.ToScalar(a[i + 1]);
    }
    return Err(TEvalError::NA);
}
// Compares the key with each candidate in turn. The kinds must agree before the values are
// compared, so the number 1 does not match the text "1".
FN(Switch) {
    const TEvalValue key = ev.ToScalar(a[0]);
    if (key.IsError()) return key;
    std::int32_t i = 1;
    for (; i + 1 < n; i += 2) {
        const TEvalValue v = ev.ToScalar(a[i]);
        if (v.IsError()) return v;
        if (v.Kind == key.Kind && EvalCompare(key, v) == 0) return ev.ToScalar(a[i + 1]);
    }
    // The loop steps over whole pairs, so an argument left at i is the default. With n = 4 the
    // loop ends at i = 3 and a[3] is returned; with n = 3 it also ends at 3, nothing is left and
    // the result is #N/A.
    if (i < n) return ev.ToScalar(a[i]);
    return Err(TEvalError::NA);
}

// ---- information ----

FN(IsNa) {
    const TEvalValue v = ev.ToScalar(a[0]);
    return Bool(v.IsError() && v.Err == TEvalError::NA);
}
FN(IsError) {
    return Bool(ev.ToScalar(a[0]).IsError());
}
FN(IsErr) {
    const TEvalValue v = ev.ToScalar(a[0]);
    return Bool(v.IsError() && v.Err != TEvalError::NA);
}
FN(IsText) {
    return Bool(ev.ToScalar(a[0]).Kind == TEvalKind::Text);
}
FN(IsNonText) {
    return Bool(ev.ToScalar(a[0]).Kind != TEvalKind::Text);
}
FN(IsNumber) {
    return Bool(ev.ToScalar(a[0]).Kind == TEvalKind::Number);
}
FN(IsLogical) {
    return Bool(ev.ToScalar(a[0]).Kind == TEvalKind::Bool);
}
FN(IsBlank) {
    return Bool(ev.ToScalar(a[0]).Kind == TEvalKind::Empty);
}
// Looks at the raw argument, because ToScalar would replace the reference by the value it points
// to.
FN(IsRef) {
    return Bool(a[0].IsRef());
}
FN(Na) {
    return Err(TEvalError::NA);
}
FN(ErrorType) {
    const TEvalValue v = ev.ToScalar(a[0]);
    // A value that is no error has no number, and that is itself reported as #N/A.
    if (!v.IsError()) return Err(TEvalError::NA);
    switch (v.Err) {
    case TEvalError::Null:
        return Num(1);
    case TEvalError::Div0:
        return Num(2);
    case TEvalError::Value:
        return Num(3);
    case TEvalError::Ref:
        return Num(4);
    case TEvalError::Name:
        return Num(5);
    case TEvalError::Num:
        return Num(6);
    // Takes #N/A and whatever error kind has no case of its own above.
    default:
        return Num(7);
    }
}
FN(Type) {
    // Arrays and reference lists must be recognised before ToScalar reduces the argument to one
    // value.
    if (a[0].Kind == TEvalKind::Array) return Num(64);
    if (a[0].Kind == TEvalKind::RefList) return Num(16);
    const TEvalValue v = ev.ToScalar(a[0]);
    switch (v.Kind) {
    case TEvalKind::Text:
        return Num(2);
    case TEvalKind::Bool:
        return Num(4);
    case TEvalKind::Error:
        return Num(16);
    // Numbers and empty cells both end here, so an empty cell has type 1.
    default:
        return Num(1);
    }
}
FN(NFn) {
    const TEvalValue v = a[0].IsRef() ? ev.ToScalar(a[0]) : ev.ToScalar(a[0]);
    switch (v.Kind) {
    case TEvalKind::Number:
    case TEvalKind::Bool:
        return Num(v.Num);
    case TEvalKind::Error:
        return v;
    default:
        return Num(0);
    }
}
FN(TFn) {
    const TEvalValue v = ev.ToScalar(a[0]);
    if (v.IsError() || v.Kind == TEvalKind::Text) return v;
    return TEvalValue::Text(u"");
}
FN(IsEven) {
    TArgs g{ev, a, n};
    double x = 0;
    if (!g.Number(0, x)) return g.Fail();
    // The fraction is dropped first, so 2.9 counts as 2 and is even. Zero is even.
    return Bool(std::fmod(std::trunc(x), 2) == 0);
}
FN(IsOdd) {
    TArgs g{ev, a, n};
    double x = 0;
    if (!g.Number(0, x)) return g.Fail();
    // Compares with 0 and not with 1 because fmod keeps the sign of its first operand: -3 leaves
    // -1, which is odd too.
    return Bool(std::fmod(std::trunc(x), 2) != 0);
}

// ---- math ----

FN(Sum) {
    std::vector<double> xs;
    std::uint8_t err = TEvalError::None;
    if (!CollectNumbers(ev, a, n, xs, err)) return Err(err);
    double s = 0;
    for (double x : xs)
        s += x;
    return Num(s);
}
FN(Product) {
    std::vector<double> xs;
    std::uint8_t err = TEvalError::None;
    if (!CollectNumbers(ev, a, n, xs, err)) return Err(err);
    // Without this check a range with no numbers would give the starting factor 1.
    if (xs.empty()) return Num(0);
    double s = 1;
    for (double x : xs)
        s *= x;
    return Num(s);
}
FN(SumSq) {
    std::vector<double> xs;
    std::uint8_t err = TEvalError::None;
    if (!CollectNumbers(ev, a, n, xs, err)) return Err(err);
    double s = 0;
    for (double x : xs)
        s += x * x;
    return Num(s);
}

// Adapts a plain double function to the common signature. F is a template argument, so each use is
// a separate function that can be registered by itself. F reports an argument outside its domain
// by returning NaN, which becomes #NUM! here; the helpers below rely on this and know nothing of
// error values.
template <double (*F)(double)> FN(Unary) {
    TArgs g{ev, a, n};
    double x = 0;
    if (!g.Number(0, x)) return g.Fail();
    const double r = F(x);
    if (std::isnan(r)) return Err(TEvalError::Num);
    return Num(r);
}
// Arguments of magnitude 2^27 (134217728) or more are refused with NaN. Cos and Tan keep the same
// limit.
double Sin(double x) {
    return std::fabs(x) >= 134217728 ? NAN : std::sin(x);
}
double Cos(double x) {
    return std::fabs(x) >= 134217728 ? NAN : std::cos(x);
}
double Tan(double x) {
    return std::fabs(x) >= 134217728 ? NAN : std::tan(x);
}
double Atan(double x) {
    return std::atan(x);
}
double Asin(double x) {
    return std::asin(x);
}
double Acos(double x) {
    return std::acos(x);
}
double Sinh(double x) {
    return std::sinh(x);
}
double Cosh(double x) {
    return std::cosh(x);
}
double Tanh(double x) {
    return std::tanh(x);
}
double Asinh(double x) {
    return std::asinh(x);
}
double Acosh(double x) {
    return x < 1 ? NAN : std::acosh(x);
}
// The bounds are refused as well, since std::atanh gives an infinity at 1 and -1, and Unary
// catches only NaN.
double Atanh(double x) {
    return std::fabs(x) >= 1 ? NAN : std::atanh(x);
}
double Sqrt(double x) {
    return x < 0 ? NAN : std::sqrt(x);
}
double Exp(double x) {
    return std::exp(x);
}
// Zero is included in the check because std::log(0) is minus infinity, which the NaN test in Unary
// would let through. Log10 needs it for the same reason.
double Ln(double x) {
    return x <= 0 ? NAN : std::log(x);
}
double Log10(double x) {
    return x <= 0 ? NAN : std::log10(x);
}
double Abs(double x) {
    return std::fabs(x);
}
// Rounds down and not toward zero: -2.5 gives -3, where Trunc gives -2.
double Int(double x) {
    return std::floor(x);
}
double Sign(double x) {
    return x > 0 ? 1 : x < 0 ? -1 : 0;
}
double Radians(double x) {
    return x * std::numbers::pi / 180;
}
double Degrees(double x) {
    return x * 180 / std::numbers::pi;
}
// At zero the division would give an infinity, so NaN is returned to have Unary report #NUM!.
// Coth, Csc and Csch do the same.
double Cot(double x) {
    return x == 0 ? NAN : 1 / std::tan(x);
}
double Coth(double x) {
    return x == 0 ? NAN : 1 / std::tanh(x);
}
double Csc(double x) {
    return x == 0 ? NAN : 1 / std::sin(x);
}
double Csch(double x) {
    return x == 0 ? NAN : 1 / std::sinh(x);
}
double Sec(double x) {
    return 1 / std::cos(x);
}
double Sech(double x) {
    return 1 / std::cosh(x);
}
// Subtracting from pi/2 keeps the result between 0 and pi and continuous through zero: -1 gives
// 3*pi/4, where atan(1/x) would give -pi/4.
double Acot(double x) {
    return std::numbers::pi / 2 - std::atan(x);
}
double Acoth(double x) {
    return std::fabs(x) <= 1 ? NAN : 0.5 * std::log((x + 1) / (x - 1));
}
double SqrtPi(double x) {
    return x < 0 ? NAN : std::sqrt(x * std::numbers::pi);
}
// Rounds away from zero to an even number by working on the magnitude and putting the sign back: 3
// gives ceil(1.5) * 2 = 4, and -1 gives -2. Zero stays 0.
double Even(double x) {
    const double r = std::ceil(std::fabs(x) / 2) * 2;
    return x < 0 ? -r : r;
}
// Rounds the magnitude up to a whole number and moves on by one if that is even: 1.5 goes to 2 and
// then 3, -2 gives -3, and 0 gives 1.
double Odd(double x) {
    double r = std::ceil(std::fabs(x));
    if (std::fmod(r, 2) == 0) r += 1;
    return x < 0 ? -r : r;
}
double Fact(double x) {
    if (x < 0) return NAN;
    x = std::floor(x);
    // 170! is the largest factorial a double can hold. The sign was tested before the floor, so
    // -0.5 is refused as well.
    if (x > 170) return NAN;
    double r = 1;
    for (int i = 2; i <= static_cast<int>(x); ++i)
        r *= i;
    return r;
}
// Multiplies every second number downward: 7 gives 7 * 5 * 3 = 105 and 6 gives 6 * 4 * 2 = 48. For
// -1, 0 and 1 the loop does not run and the result is 1.
double FactDouble(double x) {
    if (x < -1) return NAN;
    x = std::floor(x);
    double r = 1;
    for (double i = x; i > 1; i -= 2)
        r *= i;
    return r;
}

// Rounds half away from zero at the given number of decimals; the scaled value
// is first cleaned of binary noise below 15 significant digits.
double RoundTo(double x, double digits, int mode) {
    digits = std::trunc(digits);
    const double scale = std::pow(10.0, digits);
    // With negative digits the value is divided by a whole power of ten, because 10^-2 has no
    // exact binary form while 100 has. For x = 1234 and digits = -2 this gives 12.34, which rounds
    // to 12 and is scaled back to 1200.
    double y = digits >= 0 ? x * scale : x / std::pow(10.0, -digits);
    // Remove representation error such as 2.675 * 100 = 267.49999999999997.
    char buf[40];
    // Printing and reading back with 15 significant digits turns 267.49999999999997 into 267.5,
    // which then rounds to 268. Both calls use the same locale, so the decimal separator agrees.
    // The longest output, with sign and exponent, fits well within the buffer.
    std::snprintf(buf, sizeof buf, "%.15g", y);
    y = std::strtod(buf, nullptr);
    double r;
    if (mode == 0)
        r = std::round(y);
    else if (mode == 1)
        r = y < 0 ? -std::ceil(-y) : std::ceil(y); // away from zero
    else
        r = std::trunc(y);
    return digits >= 0 ? r / scale : r * std::pow(10.0, -digits);
}
// Common body of ROUND, ROUNDUP, ROUNDDOWN and TRUNC; mode is passed on to RoundTo as 0 for
// nearest, 1 for away from zero and 2 for toward zero. The digits default to 0, which lets TRUNC
// be called with the number alone.
TEvalValue RoundFn(TFormulaEvaluator& ev, const TEvalValue* a, std::int32_t n, int mode) {
    TArgs g{ev, a, n};
    double x = 0, d = 0;
    if (!g.Number(0, x) || !g.Number(1, d, 0)) return g.Fail();
    return Num(RoundTo(x, d, mode));
}
FN(Round) {
    return RoundFn(ev, a, n, 0);
}
FN(RoundUp) {
    return RoundFn(ev, a, n, 1);
}
FN(RoundDown) {
    return RoundFn(ev, a, n, 2);
}
FN(Trunc) {
    return RoundFn(ev, a, n, 2);
}
FN(Mod) {
    TArgs g{ev, a, n};
    double x = 0, y = 0;
    if (!g.Number(0, x) || !g.Number(1, y)) return g.Fail();
    if (y == 0) return Err(TEvalError::Div0);
    // Using floor gives the result the sign of the divisor, unlike std::fmod: for -3 and 2 it is
    // -3 - 2 * -2 = 1, and for 3 and -2 it is 3 - 4 = -1.
    double r = x - y * std::floor(x / y);
    // When the quotient falls just short of a whole number, floor picks the one below and the
    // remainder comes out almost equal to y. Such a remainder is really zero.
    if (r != 0 && std::fabs(r - y) < std::fabs(y) * 1e-15) r = 0;
    return Num(r);
}
FN(Power) {
    TArgs g{ev, a, n};
    double x = 0, y = 0;
    if (!g.Number(0, x) || !g.Number(1, y)) return g.Fail();
    // The two cases with a zero base are settled before std::pow, which would return 1 for 0^0 and
    // an infinity for a negative exponent. A negative base with a fractional exponent gives NaN
    // and is caught below.
    if (x == 0 && y == 0) return Err(TEvalError::Num);
    if (x == 0 && y < 0) return Err(TEvalError::Div0);
    const double r = std::pow(x, y);
    if (std::isnan(r)) return Err(TEvalError::Num);
    return Num(r);
}
FN(Log) {
    TArgs g{ev, a, n};
    double x = 0, b = 10;
    if (!g.Number(0, x) || !g.Number(1, b, 10)) return g.Fail();
    if (x <= 0 || b <= 0) return Err(TEvalError::Num);
    // The logarithm of base 1 is 0 and would be the divisor below.
    if (b == 1) return Err(TEvalError::Div0);
    return Num(std::log(x) / std::log(b));
}
FN(Atan2) {
    TArgs g{ev, a, n};
    double x = 0, y = 0;
    if (!g.Number(0, x) || !g.Number(1, y)) return g.Fail();
    if (x == 0 && y == 0) return Err(TEvalError::Div0);
    // The worksheet function takes x first and y second, the reverse of std::atan2. Arguments 0
    // and 1 give pi/2.
    return Num(std::atan2(y, x));
}
FN(Pi) {
    return Num(std::numbers::pi);
}
FN(Rand) {
    // The 1 is added in double, since RAND_MAX + 1 could overflow an int. It keeps the result
    // below 1.
    return Num(static_cast<double>(std::rand()) / (static_cast<double>(RAND_MAX) + 1));
}
FN(RandBetween) {
    TArgs g{ev, a, n};
    double lo = 0, hi = 0;
    if (!g.Number(0, lo) || !g.Number(1, hi)) return g.Fail();
    // The bounds are drawn inward to whole numbers, so 1.2 and 3.7 allow 2 and 3. If no whole
    // number lies between them, as with 1.2 and 1.8, lo ends above hi and the result is #NUM!.
    lo = std::ceil(lo);
    hi = std::floor(hi);
    if (lo > hi) return Err(TEvalError::Num);
    return Num(lo + std::floor((hi - lo + 1) * (static_cast<double>(std::rand()) / (RAND_MAX + 1.0))));
}
// CEILING and FLOOR: the multiple of significance; signs must agree unless the number is negative.
TEvalValue CeilFloor(TFormulaEvaluator& ev, const TEvalValue* a, std::int32_t n, bool ceil) {
    TArgs g{ev, a, n};
    double x = 0, s = 0;
    if (!g.Number(0, x) || !g.Number(1, s)) return g.Fail();
    // Tested before the significance, so FLOOR(0, 0) is 0 and not #DIV/0!.
    if (x == 0) return Num(0);
    if (s == 0) return ceil ? Num(0) : Err(TEvalError::Div0);
    if (x > 0 && s < 0) return Err(TEvalError::Num);
    double q = x / s;
    // In binary 0.3 / 0.1 is 2.9999999999999996, and FLOOR would return 0.2. A quotient this close
    // to a whole number is taken as that number; the tolerance grows with the quotient.
    if (std::fabs(q - std::round(q)) < 1e-12 * std::max(1.0, std::fabs(q))) q = std::round(q);
    // A negative number with a positive significance rounds by value, so CEILING(-2.5, 2) is
    // ceil(-1.25) * 2 = -2. With both negative the quotient is positive and the direction turns:
    // CEILING(-2.5, -2) is 2 * -2 = -4.
    return Num((ceil ? std::ceil(q) : std::floor(q)) * s);
}
FN(Ceiling) {
    return CeilFloor(ev, a, n, true);
}
FN(Floor) {
    return CeilFloor(ev, a, n, false);
}
// Body of the variants that ignore the sign of the significance, which defaults to 1. The
// direction is therefore by value, up or down, unless mathMode lets the third argument turn it
// round for negative numbers.
TEvalValue PreciseFn(TFormulaEvaluator& ev, const TEvalValue* a, std::int32_t n, bool ceil, bool mathMode) {
    TArgs g{ev, a, n};
    double x = 0, s = 1, mode = 0;
    if (!g.Number(0, x) || !g.Number(1, s, 1) || !g.Number(2, mode, 0)) return g.Fail();
    s = std::fabs(s);
    if (s == 0 || x == 0) return Num(0);
    double q = x / s;
    const double nearest = std::round(q);
    if (std::fabs(q - nearest) < 1e-12) q = nearest;
    bool up = ceil;
    // For -5.5 and 2 the quotient is -2.75. CEILING.MATH gives -2 * 2 = -4 without a mode, and
    // with a non-zero mode it rounds away from zero to -3 * 2 = -6.
    if (mathMode && mode != 0 && x < 0) up = !up;
    return Num((up ? std::ceil(q) : std::floor(q)) * s);
}
FN(CeilingPrecise) {
    return PreciseFn(ev, a, n, true, false);
}
FN(FloorPrecise) {
    return PreciseFn(ev, a, n, false, false);
}
FN(CeilingMath) {
    return PreciseFn(ev, a, n, true, true);
}
FN(FloorMath) {
    return PreciseFn(ev, a, n, false, true);
}
FN(MRound) {
    TArgs g{ev, a, n};
    double x = 0, m = 0;
    if (!g.Number(0, x) || !g.Number(1, m)) return g.Fail();
    if (m == 0) return Num(0);
    if ((x > 0 && m < 0) || (x < 0 && m > 0)) return Err(TEvalError::Num);
    // RoundTo with no decimals cleans the quotient of binary noise before rounding half away from
    // zero: 7.5 / 3 = 2.5 becomes 3 and the result is 9. The signs agree by now, so the quotient
    // is not negative.
    return Num(RoundTo(x / m, 0, 0) * m);
}
double Combin(double nn, double k) {
    // For a large k the logarithms of the factorials replace the loop. This bounds the work, at
    // the price of an approximate result.
    if (k > 1000) return std::round(std::exp(std::lgamma(nn + 1) - std::lgamma(k + 1) - std::lgamma(nn - k + 1)));
    double r = 1;
    // Multiplying before dividing leaves a whole number after each step, since r is then itself a
    // binomial coefficient. For 5 over 2 it goes 1 * 4 / 1 = 4 and 4 * 5 / 2 = 10.
    for (double i = 1; i <= k; ++i)
        r = r * (nn - k + i) / i;
    return std::round(r);
}
FN(CombinFn) {
    TArgs g{ev, a, n};
    double nn = 0, k = 0;
    if (!g.Number(0, nn) || !g.Number(1, k)) return g.Fail();
    nn = std::trunc(nn);
    k = std::trunc(k);
    if (nn < 0 || k < 0 || k > nn) return Err(TEvalError::Num);
    // Choosing k items or leaving out k is the same count, so the smaller side is used: 1000 over
    // 998 takes two steps.
    return Num(Combin(nn, std::min(k, nn - k)));
}
FN(CombinA) {
    TArgs g{ev, a, n};
    double nn = 0, k = 0;
    if (!g.Number(0, nn) || !g.Number(1, k)) return g.Fail();
    nn = std::trunc(nn);
    k = std::trunc(k);
    if (nn < 0 || k < 0 || (nn == 0 && k > 0)) return Err(TEvalError::Num);
    // Has to come before the call below, which for two zeros would receive -1 as its first
    // argument.
    if (k == 0) return Num(1);
    // Choosing with repetition is an ordinary choice from nn + k - 1 items: 4 and 3 give 6 over 3
    // = 20.
    return Num(Combin(nn + k - 1, k));
}
FN(Permut) {
    TArgs g{ev, a, n};
    double nn = 0, k = 0;
    if (!g.Number(0, nn) || !g.Number(1, k)) return g.Fail();
    nn = std::trunc(nn);
    k = std::trunc(k);
    if (nn < 0 || k < 0 || k > nn) return Err(TEvalError::Num);
    double r = 1;
    // Multiplies k falling factors, as in 5 * 4 = 20 for 5 and 2. Once the product has overflowed,
    // further factors cannot change it, so the loop ends early.
    for (double i = 0; i < k && std::isfinite(r); ++i)
        r *= nn - i;
    return Num(r);
}
FN(PermutA) {
    TArgs g{ev, a, n};
    double nn = 0, k = 0;
    if (!g.Number(0, nn) || !g.Number(1, k)) return g.Fail();
    nn = std::trunc(nn);
    k = std::trunc(k);
    if (nn < 0 || k < 0) return Err(TEvalError::Num);
    return Num(std::pow(nn, k));
}
double Gcd2(double x, double y) {
    // Euclid's algorithm on non-negative whole numbers held in doubles, so 0.5 separates zero from
    // the smallest other remainder. For 12 and 18 the pairs are (18, 12), (12, 6) and (6, 0). A
    // second operand of 0 returns x unchanged.
    while (y > 0.5) {
        const double t = std::fmod(x, y);
        x = y;
        y = t;
    }
    return x;
}
TEvalValue GcdLcm(TFormulaEvaluator& ev, const TEvalValue* a, std::int32_t n, bool lcm) {
    std::vector<double> xs;
    std::uint8_t err = TEvalError::None;
    if (!CollectNumbers(ev, a, n, xs, err)) return Err(err);
    // The starting values are neutral: the divisor of x and 0 is x, and the multiple of 1 and x is
    // x.
    double r = lcm ? 1 : 0;
    for (double x : xs) {
        x = std::trunc(x);
        if (x < 0) return Err(TEvalError::Num);
        if (lcm) {
            // One zero settles the multiple at once, so values after it are not checked for being
            // negative. The fraction is already gone here, so 0.5 counts as zero.
            if (x == 0) return Num(0);
            // Dividing before multiplying keeps the intermediate value small: for 4 and 6 it is 4
            // / 2 * 6 = 12.
            r = r / Gcd2(r, x) * x;
        } else {
            r = Gcd2(x, r);
        }
    }
    return Num(r);
}
FN(Gcd) {
    return GcdLcm(ev, a, n, false);
}
FN(Lcm) {
    return GcdLcm(ev, a, n, true);
}
FN(Multinomial) {
    std::vector<double> xs;
    std::uint8_t err = TEvalError::None;
    if (!CollectNumbers(ev, a, n, xs, err)) return Err(err);
    // Computes the factorial of the sum over the product of the factorials in logarithms, so that
    // large factorials do not overflow on the way. For 2, 3 and 4 it is 9! / (2! * 3! * 4!) =
    // 1260; the final rounding removes the error of exp and lgamma.
    double sum = 0, logResult = 0;
    for (double x : xs) {
        x = std::trunc(x);
        if (x < 0) return Err(TEvalError::Num);
        sum += x;
        logResult -= std::lgamma(x + 1);
    }
    logResult += std::lgamma(sum + 1);
    return Num(std::round(std::exp(logResult)));
}
FN(SeriesSum) {
    TArgs g{ev, a, n};
    double x = 0, n0 = 0, m = 0;
    if (!g.Number(0, x) || !g.Number(1, n0) || !g.Number(2, m)) return g.Fail();
    std::vector<double> cs;
    std::uint8_t err = TEvalError::None;
    if (!CollectNumbers(ev, &a[3], 1, cs, err)) return Err(err);
    double s = 0;
    // The i-th coefficient is paired with the exponent n0 + i * m. With x = 2, n0 = 1, m = 2 and
    // coefficients 3 and 4 the sum is 3 * 2 + 4 * 8 = 38.
    for (std::size_t i = 0; i < cs.size(); ++i)
        s += cs[i] * std::pow(x, n0 + static_cast<double>(i) * m);
    return Num(s);
}
FN(Quotient) {
    TArgs g{ev, a, n};
    double x = 0, y = 0;
    if (!g.Number(0, x) || !g.Number(1, y)) return g.Fail();
    if (y == 0) return Err(TEvalError::Div0);
    // Cuts toward zero, so -7 and 2 give -3, where floor would give -4.
    return Num(std::trunc(x / y));
}

// SUMPRODUCT: arrays of one shape multiplied element by element; non-numbers count 0.
FN(SumProduct) {
    std::vector<TGrid> grids(static_cast<std::size_t>(n));
    for (std::int32_t i = 0; i < n; ++i) {
        if (!MakeGrid(ev, a[i], grids[static_cast<std::size_t>(i)])) return Err(TEvalError::Value);
        // Every grid is compared with the first, which is already filled at this point, so the
        // loops below can use its size for all of them.
        if (grids[static_cast<std::size_t>(i)].Rows != grids[0].Rows ||
            grids[static_cast<std::size_t>(i)].Cols != grids[0].Cols)
            return Err(TEvalError::Value);
    }
    double sum = 0;
    for (std::int32_t r = 0; r < grids[0].Rows; ++r)
        for (std::int32_t c = 0; c < grids[0].Cols; ++c) {
            double p = 1;
            for (const TGrid& gr : grids) {
                const TEvalValue v = gr.At(ev, r, c);
                if (v.IsError()) return v;
                // Booleans and texts make the whole product 0 and so drop their position from the
                // sum. An error is returned even when another factor is 0.
                p *= v.Kind == TEvalKind::Number ? v.Num : 0;
            }
            sum += p;
        }
    return Num(sum);
}
TEvalValue SumXY(TFormulaEvaluator& ev, const TEvalValue* a, int kind) {
    TGrid x, y;
    if (!MakeGrid(ev, a[0], x) || !MakeGrid(ev, a[1], y)) return Err(TEvalError::Value);
    // Only the number of cells has to agree, not the shape. The index k runs row by row through
    // each grid with its own column count, so a 1 by 4 range can be paired with a 2 by 2 one: k =
    // 2 is the third column of the first and the second row of the other.
    if (x.Rows * x.Cols != y.Rows * y.Cols) return Err(TEvalError::NA);
    double s = 0;
    for (std::int32_t k = 0; k < x.Rows * x.Cols; ++k) {
        const TEvalValue u = x.At(ev, k / x.Cols, k % x.Cols), v = y.At(ev, k / y.Cols, k % y.Cols);
        if (u.IsError()) return u;
        if (v.IsError()) return v;
        // The pair is dropped as a whole when either side is no number, so the other side does not
        // enter the sum of squares by itself.
        if (u.Kind != TEvalKind::Number || v.Kind != TEvalKind::Number) continue;
        s += kind == 0   ? (u.Num - v.Num) * (u.Num - v.Num)
             : kind == 1 ? u.Num * u.Num - v.Num * v.Num
                         : u.Num * u.Num + v.Num * v.Num;
    }
    return Num(s);
}
FN(SumXMY2) {
    return SumXY(ev, a, 0);
}
FN(SumX2MY2) {
    return SumXY(ev, a, 1);
}
FN(SumX2PY2) {
    return SumXY(ev, a, 2);
}

// SUMIF (range, criterion, sum range): the sum range takes the criteria range's shape from its top-left cell.
FN(SumIf) {
    TGrid range, sums;
    if (!MakeGrid(ev, a[0], range)) return Err(TEvalError::Value);
    const TCriterion crit = ParseCriterion(ev, a[1]);
    // Without a sum range the tested cells are themselves added up.
    const TEvalValue& sumArg = n >= 3 && a[2].Kind != TEvalKind::Missing ? a[2] : a[0];
    if (!MakeGrid(ev, sumArg, sums, false)) return Err(TEvalError::Value);
    double s = 0;
    for (std::int32_t r = 0; r < range.Rows; ++r)
        for (std::int32_t c = 0; c < range.Cols; ++c) {
            // The criterion is tested first, so an error in the sum range matters only where its
            // cell is selected.
            if (!crit.Matches(range.At(ev, r, c))) continue;
            const TEvalValue v = sums.At(ev, r, c);
            if (v.IsError()) return v;
            if (v.Kind == TEvalKind::Number) s += v.Num;
        }
    return Num(s);
}

// SUMIFS-like walks: every criteria range the shape of the first.
bool IfsMatches(TFormulaEvaluator& ev, const TEvalValue* a, std::int32_t n, std::int32_t first,
                std::vector<std::uint8_t>& match, std::int32_t& rows, std::int32_t& cols, std::uint8_t& err) {
    for (std::int32_t i = first; i + 1 < n; i += 2) {
        TGrid g;
        if (!MakeGrid(ev, a[i], g)) {
            err = TEvalError::Value;
            return false;
        }
        if (i == first) {
            rows = g.Rows;
            cols = g.Cols;
            match.assign(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols), 1);
        } else if (g.Rows != rows || g.Cols != cols) {
            err = TEvalError::Value;
            return false;
        }
        const TCriterion crit = ParseCriterion(ev, a[i + 1]);
        for (std::int32_t r = 0; r < rows; ++r)
            for (std::int32_t c = 0; c < cols; ++c) {
                std::uint8_t& m =
                    match[static_cast<std::size_t>(r) * static_cast<std::size_t>(cols) + static_cast<std::size_t>(c)];
                // A cell already ruled out is not read again, and no later criterion can bring it
                // back.
                if (m && !crit.Matches(g.At(ev, r, c))) m = 0;
            }
    }
    return true;
}

} // namespace

// Shared with the statistics family.
TEvalValue EvalIfsAggregate(TFormulaEvaluator& ev, const TEvalValue* a, std::int32_t n, int kind) {
    // kind 0 SUMIFS, 1 AVERAGEIFS, 2 MINIFS, 3 MAXIFS, 4 COUNTIFS
    const std::int32_t first = kind == 4 ? 0 : 1;
    // Criteria come in pairs after the optional value range: SUMIFS needs at least 3 arguments and
    // COUNTIFS at least 2.
    if ((n - first) % 2 != 0 || n - first < 2) return Err(TEvalError::Value);
    std::vector<std::uint8_t> match;
    std::int32_t rows = 0, cols = 0;
    std::uint8_t err = TEvalError::None;
    if (!IfsMatches(ev, a, n, first, match, rows, cols, err)) return Err(err);
    TGrid vals;
    if (kind != 4) {
        if (!MakeGrid(ev, a[0], vals)) return Err(TEvalError::Value);
        if (vals.Rows != rows || vals.Cols != cols) return Err(TEvalError::Value);
    }
    double s = 0, count = 0, mn = INFINITY, mx = -INFINITY;
    for (std::int32_t r = 0; r < rows; ++r)
        for (std::int32_t c = 0; c < cols; ++c) {
            if (!match[static_cast<std::size_t>(r) * static_cast<std::size_t>(cols) + static_cast<std::size_t>(c)])
                continue;
            // COUNTIFS counts the selected cells whatever they hold. It must leave here, since
            // vals has not been filled for it.
            if (kind == 4) {
                ++count;
                continue;
            }
            const TEvalValue v = vals.At(ev, r, c);
            if (v.IsError()) return v;
            // Texts, booleans and empty cells are not counted either, so they do not pull down the
            // average.
            if (v.Kind != TEvalKind::Number) continue;
            s += v.Num;
            ++count;
            mn = std::min(mn, v.Num);
            mx = std::max(mx, v.Num);
        }
    switch (kind) {
    case 0:
        return Num(s);
    case 1:
        return count ? Num(s / count) : Err(TEvalError::Div0);
    case 2:
        // With no number selected mn is still infinite, so 0 is returned instead; the same holds
        // for mx below.
        return Num(count ? mn : 0);
    case 3:
        return Num(count ? mx : 0);
    default:
        return Num(count);
    }
}

namespace {
FN(SumIfs) {
    return EvalIfsAggregate(ev, a, n, 0);
}
} // namespace

// Functions are entered under a number or, for the add-in ones, under an upper-case name. No
// function that walks ranges through ForEachValue, CollectNumbers or MakeGrid has true as its last
// argument, in this list or the next; keep to that when adding one.
void RegisterLogicalFunctions() {
    RegisterEvalFunction(1, If, false);
    RegisterEvalFunction(36, And, false);
    RegisterEvalFunction(37, Or, false);
    RegisterEvalFunction(571, Xor, false);
    RegisterEvalFunction(38, Not, true);
    RegisterEvalFunction(34, True, false);
    RegisterEvalFunction(35, False, false);
    RegisterEvalFunction(480, IfError, false);
    RegisterEvalFunction(570, IfNa, false);
    RegisterEvalFunction(600, Ifs, false);
    RegisterEvalFunction(601, Switch, false);
    RegisterEvalFunction(2, IsNa, true);
    RegisterEvalFunction(3, IsError, true);
    RegisterEvalFunction(126, IsErr, true);
    RegisterEvalFunction(127, IsText, true);
    RegisterEvalFunction(190, IsNonText, true);
    RegisterEvalFunction(128, IsNumber, true);
    RegisterEvalFunction(198, IsLogical, true);
    RegisterEvalFunction(129, IsBlank, true);
    RegisterEvalFunction(105, IsRef, false);
    RegisterEvalFunction(10, Na, false);
    RegisterEvalFunction(261, ErrorType, true);
    RegisterEvalFunction(86, Type, false);
    RegisterEvalFunction(131, NFn, false);
    RegisterEvalFunction(130, TFn, false);
    RegisterAddInFunction(u"ISEVEN", IsEven, true);
    RegisterAddInFunction(u"ISODD", IsOdd, true);
}

void RegisterMathFunctions() {
    RegisterEvalFunction(4, Sum, false);
    RegisterEvalFunction(183, Product, false);
    RegisterEvalFunction(321, SumSq, false);
    RegisterEvalFunction(15, Unary<Sin>, true);
    RegisterEvalFunction(16, Unary<Cos>, true);
    RegisterEvalFunction(17, Unary<Tan>, true);
    RegisterEvalFunction(18, Unary<Atan>, true);
    RegisterEvalFunction(98, Unary<Asin>, true);
    RegisterEvalFunction(99, Unary<Acos>, true);
    RegisterEvalFunction(229, Unary<Sinh>, true);
    RegisterEvalFunction(230, Unary<Cosh>, true);
    RegisterEvalFunction(231, Unary<Tanh>, true);
    RegisterEvalFunction(232, Unary<Asinh>, true);
    RegisterEvalFunction(233, Unary<Acosh>, true);
    RegisterEvalFunction(234, Unary<Atanh>, true);
    RegisterEvalFunction(20, Unary<Sqrt>, true);
    RegisterEvalFunction(21, Unary<Exp>, true);
    RegisterEvalFunction(22, Unary<Ln>, true);
    RegisterEvalFunction(23, Unary<Log10>, true);
    RegisterEvalFunction(24, Unary<Abs>, true);
    RegisterEvalFunction(25, Unary<Int>, true);
    RegisterEvalFunction(26, Unary<Sign>, true);
    RegisterEvalFunction(342, Unary<Radians>, true);
    RegisterEvalFunction(343, Unary<Degrees>, true);
    RegisterEvalFunction(579, Unary<Cot>, true);
    RegisterEvalFunction(580, Unary<Coth>, true);
    RegisterEvalFunction(581, Unary<Csc>, true);
    RegisterEvalFunction(582, Unary<Csch>, true);
    RegisterEvalFunction(585, Unary<Sec>, true);
    RegisterEvalFunction(586, Unary<Sech>, true);
    RegisterEvalFunction(573, Unary<Acot>, true);
    RegisterEvalFunction(574, Unary<Acoth>, true);
    RegisterEvalFunction(279, Unary<Even>, true);
    RegisterEvalFunction(298, Unary<Odd>, true);
    RegisterEvalFunction(184, Unary<Fact>, true);
    RegisterAddInFunction(u"FACTDOUBLE", Unary<FactDouble>, true);
    RegisterAddInFunction(u"SQRTPI", Unary<SqrtPi>, true);
    RegisterEvalFunction(27, Round, true);
    RegisterEvalFunction(212, RoundUp, true);
    RegisterEvalFunction(213, RoundDown, true);
    RegisterEvalFunction(197, Trunc, true);
    RegisterEvalFunction(39, Mod, true);
    RegisterEvalFunction(337, Power, true);
    RegisterEvalFunction(109, Log, true);
    RegisterEvalFunction(97, Atan2, true);
    RegisterEvalFunction(19, Pi, false);
    RegisterEvalFunction(63, Rand, false);
    RegisterAddInFunction(u"RANDBETWEEN", RandBetween, true);
    RegisterEvalFunction(288, Ceiling, true);
    RegisterEvalFunction(285, Floor, true);
    RegisterEvalFunction(512, CeilingPrecise, true);
    RegisterEvalFunction(514, CeilingPrecise, true);
    RegisterEvalFunction(513, FloorPrecise, true);
    RegisterEvalFunction(604, CeilingMath, true);
    RegisterEvalFunction(605, FloorMath, true);
    RegisterAddInFunction(u"MROUND", MRound, true);
    RegisterEvalFunction(276, CombinFn, true);
    RegisterEvalFunction(578, CombinA, true);
    RegisterEvalFunction(299, Permut, true);
    RegisterEvalFunction(590, PermutA, true);
    RegisterAddInFunction(u"GCD", Gcd, false);
    RegisterAddInFunction(u"LCM", Lcm, false);
    RegisterAddInFunction(u"QUOTIENT", Quotient, true);
    RegisterAddInFunction(u"MULTINOMIAL", Multinomial, false);
    RegisterAddInFunction(u"SERIESSUM", SeriesSum, false);
    RegisterEvalFunction(228, SumProduct, false);
    RegisterEvalFunction(303, SumXMY2, false);
    RegisterEvalFunction(304, SumX2MY2, false);
    RegisterEvalFunction(305, SumX2PY2, false);
    RegisterEvalFunction(345, SumIf, false);
    RegisterEvalFunction(482, SumIfs, false);
}

} // namespace sorvelin::engine
