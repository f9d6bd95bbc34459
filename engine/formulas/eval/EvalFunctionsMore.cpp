// Regression (LINEST, TREND, LOGEST, GROWTH), FREQUENCY, the statistical tests,
// BETA.DIST, VDB and the sheet and link functions.
#include <algorithm>
#include <cmath>

#include "engine/formulas/eval/EvalFunctions.h"
#include "engine/formulas/eval/EvalHelpers.h"

namespace sorvelin::engine {
using namespace evalfn;

// From the statistics family.
double EvalBetaI(double a, double b, double x);
double EvalGammaP(double s, double x);
double EvalTCdf(double t, double df);

namespace {

#define FN(name) TEvalValue name(TFormulaEvaluator& ev, const TEvalValue* a, std::int32_t n)

// The numbers of a range or array in order, with the shape; false when one is not a number.
bool NumberGrid(TFormulaEvaluator& ev, const TEvalValue& v, std::vector<double>& xs, std::int32_t& rows,
                std::int32_t& cols) {
    const TEvalArray& arr = ev.ToArray(v);
    rows = arr.Rows;
    cols = arr.Cols;
    xs.clear();
    for (const TEvalValue& x : arr.Items) {
        if (x.Kind != TEvalKind::Number) return false;
        xs.push_back(x.Num);
    }
    return !xs.empty();
}

// Least squares of y on the columns of x (one variable per column when y is a
// column, per row when y is a row), with or without a constant. Coefficients
// come back as b[0..k-1] for the variables and b[k] for the constant.
// A variable that adds nothing to the constant and the variables before it (a
// constant column, or one the others make up, as with a single observation) is
// left out of the fit with a coefficient of 0; used counts the variables kept.
// inverse, when given, receives the diagonal of the inverted normal matrix in the same
// order (0 for a variable left out), for the coefficients' standard errors.
bool LeastSquares(const std::vector<double>& y, const std::vector<std::vector<double>>& x, bool constant,
                  std::vector<double>& b, std::vector<double>* inverse = nullptr, std::size_t* used = nullptr) {
    const std::size_t k = x.size(), nObs = y.size(), m = k + 1;
    std::vector<double> xtx(m * m, 0), xty(m, 0), inv(m * m, 0);
    for (std::size_t p = 0; p < m; ++p)
        inv[p * m + p] = 1;
    auto col = [&](std::size_t j, std::size_t i) { return j < k ? x[j][i] : 1.0; };
    for (std::size_t i = 0; i < nObs; ++i)
        for (std::size_t p = 0; p < m; ++p) {
            xty[p] += col(p, i) * y[i];
            for (std::size_t q = 0; q < m; ++q)
                xtx[p * m + q] += col(p, i) * col(q, i);
        }
    // Gauss-Jordan elimination on the diagonal, the constant first and then, each time, the
    // variable left with the largest sum of squares once the ones taken are accounted for (what
    // a QR decomposition with column pivoting takes): of variables that make each other up, the
    // largest stays in the fit. A pivot that has all but vanished against its diagonal marks a
    // dependent variable.
    std::vector<bool> kept(m, false), done(m, false);
    std::size_t count = 0;
    for (std::size_t step = 0; step < m; ++step) {
        std::size_t c = m;
        if (step == 0 && constant) {
            c = k;
        } else {
            for (std::size_t j = 0; j < k; ++j)
                if (!done[j] && (c == m || xtx[j * m + j] > xtx[c * m + c])) c = j;
        }
        if (c == m) break;
        done[c] = true;
        const double pivot = xtx[c * m + c];
        bool dependent = !(std::fabs(pivot) > 1e-300);
        if (!dependent) {
            double original = 0;
            for (std::size_t i = 0; i < nObs; ++i)
                original += col(c, i) * col(c, i);
            dependent = std::fabs(pivot) <= 1e-12 * original;
        }
        if (dependent) {
            for (std::size_t j = 0; j < m; ++j)
                xtx[c * m + j] = 0;
            xty[c] = 0;
            continue;
        }
        kept[c] = true;
        if (c < k) ++count;
        for (std::size_t r = 0; r < m; ++r) {
            if (r == c || xtx[r * m + c] == 0) continue;
            const double f = xtx[r * m + c] / pivot;
            for (std::size_t j = 0; j < m; ++j) {
                xtx[r * m + j] -= f * xtx[c * m + j];
                inv[r * m + j] -= f * inv[c * m + j];
            }
            xty[r] -= f * xty[c];
        }
    }
    if (constant && !kept[k]) return false;
    b.assign(k + 1, 0);
    for (std::size_t j = 0; j < m; ++j)
        if (kept[j]) b[j] = xty[j] / xtx[j * m + j];
    if (inverse) {
        inverse->assign(k + 1, 0);
        for (std::size_t j = 0; j < m; ++j)
            if (kept[j]) (*inverse)[j] = inv[j * m + j] / xtx[j * m + j];
    }
    if (used) *used = count;
    return true;
}

// Known y and x split into observations; x defaults to 1, 2, 3, ...
bool RegressionData(TFormulaEvaluator& ev, const TEvalValue* a, std::int32_t n, bool logY, std::vector<double>& y,
                    std::vector<std::vector<double>>& x, bool& byColumn, std::uint8_t& err) {
    std::int32_t yr = 0, yc = 0;
    err = TEvalError::Value;
    if (!NumberGrid(ev, a[0], y, yr, yc)) return false;
    if (logY)
        for (double& v : y) {
            if (v <= 0) {
                err = TEvalError::Num;
                return false;
            }
            v = std::log(v);
        }
    byColumn = yc == 1;
    x.clear();
    if (IsMissing(a, n, 1)) {
        std::vector<double> seq(y.size());
        for (std::size_t i = 0; i < seq.size(); ++i)
            seq[i] = static_cast<double>(i) + 1;
        x.push_back(seq);
        return true;
    }
    std::vector<double> xs;
    std::int32_t xr = 0, xc = 0;
    if (!NumberGrid(ev, a[1], xs, xr, xc)) return false;
    if (xr == yr && xc == yc) {
        x.push_back(xs);
        return true;
    }
    err = TEvalError::Ref;
    if (byColumn && xr == yr) {
        for (std::int32_t c = 0; c < xc; ++c) {
            std::vector<double> v(static_cast<std::size_t>(xr));
            for (std::int32_t r = 0; r < xr; ++r)
                v[static_cast<std::size_t>(r)] = xs[static_cast<std::size_t>(r * xc + c)];
            x.push_back(v);
        }
        return true;
    }
    // A single known y is a row as well: each row of x one variable.
    if (yr == 1 && xc == yc) {
        byColumn = false;
        for (std::int32_t r = 0; r < xr; ++r)
            x.emplace_back(xs.begin() + r * xc, xs.begin() + (r + 1) * xc);
        return true;
    }
    return false;
}

TEvalValue LinestFn(TFormulaEvaluator& ev, const TEvalValue* a, std::int32_t n, bool logY) {
    TArgs g{ev, a, n};
    bool constant = true, stats = false;
    if (!g.Bool(2, constant, true) || !g.Bool(3, stats, false)) return g.Fail();
    std::vector<double> y, b, inverse;
    std::vector<std::vector<double>> x;
    bool byColumn = true;
    std::uint8_t err = TEvalError::None;
    if (!RegressionData(ev, a, n, logY, y, x, byColumn, err)) return Err(err);
    std::size_t used = 0;
    if (!LeastSquares(y, x, constant, b, &inverse, &used)) return Err(TEvalError::Num);
    // Coefficients in reverse order of the variables, the constant last.
    const std::int32_t k = static_cast<std::int32_t>(x.size());
    TEvalArray& out = ev.NewArray(stats ? 5 : 1, k + 1);
    for (std::int32_t j = 0; j < k; ++j) {
        const double c = b[static_cast<std::size_t>(k - 1 - j)];
        out.At(0, j) = TEvalValue::Number(logY ? std::exp(c) : c);
    }
    out.At(0, k) = TEvalValue::Number(logY ? std::exp(b[static_cast<std::size_t>(k)]) : b[static_cast<std::size_t>(k)]);
    if (!stats) return TEvalValue::ArrayOf(&out);
    // The statistics of the fit (of ln y for LOGEST): standard errors; r squared and the
    // standard error of y; F and the degrees of freedom; the regression and residual sums
    // of squares. Cells past the second column of rows 3 to 5 are #N/A.
    for (std::int32_t r = 1; r < 5; ++r)
        for (std::int32_t c = 0; c <= k; ++c)
            out.At(r, c) = Err(TEvalError::NA);
    const std::size_t obs = y.size();
    double mean = 0, ssResid = 0, ssTotal = 0;
    for (double v : y)
        mean += v;
    mean = constant ? mean / static_cast<double>(obs) : 0;
    for (std::size_t i = 0; i < obs; ++i) {
        double fit = b[static_cast<std::size_t>(k)];
        for (std::int32_t j = 0; j < k; ++j)
            fit += b[static_cast<std::size_t>(j)] * x[static_cast<std::size_t>(j)][i];
        ssResid += (y[i] - fit) * (y[i] - fit);
        ssTotal += (y[i] - mean) * (y[i] - mean);
    }
    // Variables left out of the fit give their degrees of freedom back.
    const double df = static_cast<double>(obs) - static_cast<double>(used) - (constant ? 1 : 0);
    const double ssReg = ssTotal - ssResid;
    const double seY = df > 0 ? std::sqrt(ssResid / df) : 0;
    for (std::int32_t j = 0; j < k; ++j)
        out.At(1, j) =
            df > 0 ? Num(seY * std::sqrt(inverse[static_cast<std::size_t>(k - 1 - j)])) : Err(TEvalError::Num);
    if (constant)
        out.At(1, k) = df > 0 ? Num(seY * std::sqrt(inverse[static_cast<std::size_t>(k)])) : Err(TEvalError::Num);
    out.At(2, 0) = ssTotal > 0 ? Num(ssReg / ssTotal) : Err(TEvalError::Num);
    out.At(2, 1) = df > 0 ? Num(seY) : Err(TEvalError::Num);
    out.At(3, 0) = df > 0 && ssResid > 0 && used > 0 ? Num((ssReg / static_cast<double>(used)) / (ssResid / df))
                                                     : Err(TEvalError::Num);
    out.At(3, 1) = Num(df);
    out.At(4, 0) = Num(ssReg);
    out.At(4, 1) = Num(ssResid);
    return TEvalValue::ArrayOf(&out);
}
FN(Linest) {
    return LinestFn(ev, a, n, false);
}
FN(Logest) {
    return LinestFn(ev, a, n, true);
}

TEvalValue TrendFn(TFormulaEvaluator& ev, const TEvalValue* a, std::int32_t n, bool logY) {
    TArgs g{ev, a, n};
    bool constant = true;
    if (!g.Bool(3, constant, true)) return g.Fail();
    std::vector<double> y, b;
    std::vector<std::vector<double>> x;
    bool byColumn = true;
    std::uint8_t err = TEvalError::None;
    if (!RegressionData(ev, a, n, logY, y, x, byColumn, err)) return Err(err);
    if (!LeastSquares(y, x, constant, b)) return Err(TEvalError::Num);
    const std::size_t k = x.size();
    // The new x: given, else the known x.
    std::vector<double> nx;
    std::int32_t nr = 0, nc = 0;
    if (IsMissing(a, n, 2)) {
        if (IsMissing(a, n, 1)) {
            nx = x[0];
            nr = byColumn ? static_cast<std::int32_t>(nx.size()) : 1;
            nc = byColumn ? 1 : static_cast<std::int32_t>(nx.size());
        } else if (!NumberGrid(ev, a[1], nx, nr, nc)) {
            return Err(TEvalError::Value);
        }
    } else if (!NumberGrid(ev, a[2], nx, nr, nc)) {
        return Err(TEvalError::Value);
    }
    // One predicted value per observation of the new x.
    const std::int32_t obs = k == 1 ? nr * nc : (byColumn ? nr : nc);
    if (k > 1 && (byColumn ? nc : nr) != static_cast<std::int32_t>(k)) return Err(TEvalError::Ref);
    TEvalArray& out = ev.NewArray(k == 1 ? nr : (byColumn ? nr : 1), k == 1 ? nc : (byColumn ? 1 : nc));
    for (std::int32_t i = 0; i < obs; ++i) {
        double v = b[k];
        for (std::size_t j = 0; j < k; ++j) {
            const std::size_t at = k == 1     ? static_cast<std::size_t>(i)
                                   : byColumn ? static_cast<std::size_t>(i) * k + j
                                              : j * static_cast<std::size_t>(nc) + static_cast<std::size_t>(i);
            v += b[j] * nx[at];
        }
        out.Items[static_cast<std::size_t>(i)] = Num(logY ? std::exp(v) : v);
    }
    return TEvalValue::ArrayOf(&out);
}
FN(Trend) {
    return TrendFn(ev, a, n, false);
}
FN(Growth) {
    return TrendFn(ev, a, n, true);
}

FN(Frequency) {
    std::vector<double> data, bins;
    std::uint8_t err = TEvalError::None;
    if (!CollectNumbers(ev, &a[0], 1, data, err) || !CollectNumbers(ev, &a[1], 1, bins, err)) return Err(err);
    std::vector<double> sorted = bins;
    std::sort(sorted.begin(), sorted.end());
    TEvalArray& out = ev.NewArray(static_cast<std::int32_t>(bins.size()) + 1, 1);
    std::vector<double> counts(bins.size() + 1, 0);
    for (double x : data) {
        const std::size_t i =
            static_cast<std::size_t>(std::lower_bound(sorted.begin(), sorted.end(), x) - sorted.begin());
        ++counts[i];
    }
    // Each bin in the order given counts the values above the bin below it.
    for (std::size_t i = 0; i < bins.size(); ++i) {
        const std::size_t s =
            static_cast<std::size_t>(std::lower_bound(sorted.begin(), sorted.end(), bins[i]) - sorted.begin());
        // Duplicated bins: only the first takes the count.
        const bool first = std::find(bins.begin(), bins.begin() + static_cast<std::ptrdiff_t>(i), bins[i]) ==
                           bins.begin() + static_cast<std::ptrdiff_t>(i);
        out.Items[i] = TEvalValue::Number(first ? counts[s] : 0);
    }
    out.Items[bins.size()] = TEvalValue::Number(counts[bins.size()]);
    return TEvalValue::ArrayOf(&out);
}

FN(ChiTest) {
    std::vector<double> obs, exp;
    std::int32_t r1 = 0, c1 = 0, r2 = 0, c2 = 0;
    if (!NumberGrid(ev, a[0], obs, r1, c1) || !NumberGrid(ev, a[1], exp, r2, c2)) return Err(TEvalError::Value);
    if (r1 != r2 || c1 != c2) return Err(TEvalError::NA);
    double chi = 0;
    for (std::size_t i = 0; i < obs.size(); ++i) {
        if (exp[i] == 0) return Err(TEvalError::Div0);
        chi += (obs[i] - exp[i]) * (obs[i] - exp[i]) / exp[i];
    }
    const double df = r1 > 1 && c1 > 1 ? (r1 - 1.0) * (c1 - 1.0) : r1 * c1 - 1.0;
    if (df < 1) return Err(TEvalError::NA);
    return Num(1 - EvalGammaP(df / 2, chi / 2));
}

bool Sample(TFormulaEvaluator& ev, const TEvalValue& v, std::vector<double>& xs, double& mean, double& var) {
    std::uint8_t err = TEvalError::None;
    if (!CollectNumbers(ev, &v, 1, xs, err) || xs.size() < 2) return false;
    mean = 0;
    for (double x : xs)
        mean += x;
    mean /= static_cast<double>(xs.size());
    var = 0;
    for (double x : xs)
        var += (x - mean) * (x - mean);
    var /= static_cast<double>(xs.size()) - 1;
    return true;
}
FN(FTest) {
    std::vector<double> x, y;
    double mx = 0, vx = 0, my = 0, vy = 0;
    if (!Sample(ev, a[0], x, mx, vx) || !Sample(ev, a[1], y, my, vy) || vx == 0 || vy == 0)
        return Err(TEvalError::Div0);
    const double f = vx / vy, d1 = static_cast<double>(x.size()) - 1, d2 = static_cast<double>(y.size()) - 1;
    const double upper = 1 - EvalBetaI(d1 / 2, d2 / 2, d1 * f / (d1 * f + d2));
    return Num(2 * std::min(upper, 1 - upper));
}
FN(TTest) {
    TArgs g{ev, a, n};
    double tails = 0, type = 0;
    if (!g.Number(2, tails) || !g.Number(3, type)) return g.Fail();
    tails = std::trunc(tails);
    type = std::trunc(type);
    if ((tails != 1 && tails != 2) || type < 1 || type > 3) return Err(TEvalError::Num);
    double t = 0, df = 0;
    if (type == 1) {
        TGrid gx, gy;
        if (!MakeGrid(ev, a[0], gx) || !MakeGrid(ev, a[1], gy)) return Err(TEvalError::Value);
        if (gx.Rows * gx.Cols != gy.Rows * gy.Cols) return Err(TEvalError::NA);
        std::vector<double> d;
        for (std::int32_t k = 0; k < gx.Rows * gx.Cols; ++k) {
            const TEvalValue u = gx.At(ev, k / gx.Cols, k % gx.Cols), v = gy.At(ev, k / gy.Cols, k % gy.Cols);
            if (u.Kind == TEvalKind::Number && v.Kind == TEvalKind::Number) d.push_back(u.Num - v.Num);
        }
        if (d.size() < 2) return Err(TEvalError::Div0);
        double m = 0, s = 0;
        for (double x : d)
            m += x;
        m /= static_cast<double>(d.size());
        for (double x : d)
            s += (x - m) * (x - m);
        s /= static_cast<double>(d.size()) - 1;
        if (s == 0) return Err(TEvalError::Div0);
        t = m / std::sqrt(s / static_cast<double>(d.size()));
        df = static_cast<double>(d.size()) - 1;
    } else {
        std::vector<double> x, y;
        double mx = 0, vx = 0, my = 0, vy = 0;
        if (!Sample(ev, a[0], x, mx, vx) || !Sample(ev, a[1], y, my, vy)) return Err(TEvalError::Div0);
        const double nx = static_cast<double>(x.size()), ny = static_cast<double>(y.size());
        if (type == 2) {
            const double sp = ((nx - 1) * vx + (ny - 1) * vy) / (nx + ny - 2);
            if (sp == 0) return Err(TEvalError::Div0);
            t = (mx - my) / std::sqrt(sp * (1 / nx + 1 / ny));
            df = nx + ny - 2;
        } else {
            const double sx = vx / nx, sy = vy / ny;
            if (sx + sy == 0) return Err(TEvalError::Div0);
            t = (mx - my) / std::sqrt(sx + sy);
            df = (sx + sy) * (sx + sy) / (sx * sx / (nx - 1) + sy * sy / (ny - 1));
        }
    }
    return Num(tails * (1 - EvalTCdf(std::fabs(t), df)));
}
FN(ZTest) {
    std::vector<double> xs;
    std::uint8_t err = TEvalError::None;
    if (!CollectNumbers(ev, &a[0], 1, xs, err)) return Err(err);
    TArgs g{ev, a, n};
    double x = 0, sigma = 0;
    if (!g.Number(1, x)) return g.Fail();
    if (xs.size() < (g.Missing(2) ? 2u : 1u)) return Err(TEvalError::Div0);
    double m = 0;
    for (double v : xs)
        m += v;
    m /= static_cast<double>(xs.size());
    if (g.Missing(2)) {
        for (double v : xs)
            sigma += (v - m) * (v - m);
        sigma = std::sqrt(sigma / (static_cast<double>(xs.size()) - 1));
    } else if (!g.Number(2, sigma)) {
        return g.Fail();
    }
    if (sigma <= 0) return Err(TEvalError::Div0);
    const double z = (m - x) / (sigma / std::sqrt(static_cast<double>(xs.size())));
    return Num(0.5 * std::erfc(z / std::sqrt(2.0)));
}
FN(Prob) {
    std::vector<double> xs, ps;
    std::int32_t r1 = 0, c1 = 0, r2 = 0, c2 = 0;
    if (!NumberGrid(ev, a[0], xs, r1, c1) || !NumberGrid(ev, a[1], ps, r2, c2)) return Err(TEvalError::Value);
    if (xs.size() != ps.size()) return Err(TEvalError::NA);
    TArgs g{ev, a, n};
    double lo = 0, hi = 0;
    if (!g.Number(2, lo)) return g.Fail();
    if (!g.Number(3, hi, lo)) return g.Fail();
    double total = 0, s = 0;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        if (ps[i] < 0 || ps[i] > 1) return Err(TEvalError::Num);
        total += ps[i];
        if (xs[i] >= lo && xs[i] <= hi) s += ps[i];
    }
    if (std::fabs(total - 1) > 1e-7) return Err(TEvalError::Num);
    return Num(s);
}
FN(BetaDistNew) {
    TArgs g{ev, a, n};
    double x = 0, al = 0, be = 0, lo = 0, hi = 1;
    bool cum = true;
    if (!g.Number(0, x) || !g.Number(1, al) || !g.Number(2, be) || !g.Bool(3, cum, true) || !g.Number(4, lo, 0) ||
        !g.Number(5, hi, 1))
        return g.Fail();
    if (al <= 0 || be <= 0 || x < lo || x > hi || lo == hi) return Err(TEvalError::Num);
    const double t = (x - lo) / (hi - lo);
    if (cum) return Num(EvalBetaI(al, be, t));
    const double lbeta = std::lgamma(al) + std::lgamma(be) - std::lgamma(al + be);
    return Num(std::exp((al - 1) * std::log(t) + (be - 1) * std::log1p(-t) - lbeta) / (hi - lo));
}

// VDB: double-declining balance over a fractional span of periods, switching
// to straight line when that gives more (unless told not to).
FN(Vdb) {
    TArgs g{ev, a, n};
    double cost = 0, salvage = 0, life = 0, start = 0, end = 0, factor = 2;
    bool noSwitch = false;
    if (!g.Number(0, cost) || !g.Number(1, salvage) || !g.Number(2, life) || !g.Number(3, start) || !g.Number(4, end) ||
        !g.Number(5, factor, 2) || !g.Bool(6, noSwitch, false))
        return g.Fail();
    if (cost < 0 || salvage < 0 || life <= 0 || start < 0 || end < start || end > life || factor <= 0 || life > 100000)
        return Err(TEvalError::Num);
    // Depreciation of each whole period; the span is then summed with its fractional ends.
    const std::int32_t periods = static_cast<std::int32_t>(std::ceil(life));
    std::vector<double> dep(static_cast<std::size_t>(periods), 0);
    double value = cost;
    bool straight = false;
    for (std::int32_t p = 0; p < periods; ++p) {
        const double left = life - p;
        double d = value * std::min(factor / life, 1.0);
        const double sl = (value - salvage) / left;
        if (!noSwitch && (straight || sl > d)) {
            straight = true;
            d = sl;
        }
        d = std::min(d, std::max(0.0, value - salvage));
        dep[static_cast<std::size_t>(p)] = d;
        value -= d;
    }
    double total = 0;
    for (std::int32_t p = 0; p < periods; ++p) {
        const double from = std::max(start, static_cast<double>(p)), to = std::min(end, p + 1.0);
        if (to > from) total += dep[static_cast<std::size_t>(p)] * (to - from);
    }
    return Num(total);
}

FN(Sheet) {
    if (n == 0 || a[0].Kind == TEvalKind::Missing) return Num(ev.Context().CurrentSheet());
    if (a[0].Kind == TEvalKind::Ref) return Num(a[0].Ref.Sheet1);
    const TEvalValue v = ev.ToScalar(a[0]);
    if (v.IsError()) return v;
    if (v.Kind != TEvalKind::Text) return Err(TEvalError::NA);
    const std::int32_t index = ev.Context().FindSheet(v.Str);
    return index > 0 ? Num(index) : Err(TEvalError::NA);
}
FN(Sheets) {
    if (n == 0 || a[0].Kind == TEvalKind::Missing) return Num(ev.Context().SheetCount());
    if (a[0].Kind == TEvalKind::Ref) return Num(a[0].Ref.Sheet2 - a[0].Ref.Sheet1 + 1);
    if (a[0].IsError()) return a[0];
    return Err(TEvalError::NA);
}
// HYPERLINK shows its friendly name, else the link itself.
FN(Hyperlink) {
    const TEvalValue v = ev.ToScalar(n >= 2 && a[1].Kind != TEvalKind::Missing ? a[1] : a[0]);
    return v.Kind == TEvalKind::Empty ? Num(0) : v;
}
// PHONETIC without phonetic runs is the cell's text; Excel for the Mac stores #N/A.
FN(Phonetic) {
    if (ev.Context().MacCalculation()) return Err(TEvalError::NA);
    const TEvalValue v = ev.ToScalar(a[0]);
    if (v.IsError()) return v;
    return v.Kind == TEvalKind::Text ? v : TEvalValue::Text(u"");
}

} // namespace

void RegisterMoreFunctions() {
    RegisterEvalFunction(49, Linest, false);
    RegisterEvalFunction(51, Logest, false);
    RegisterEvalFunction(50, Trend, false);
    RegisterEvalFunction(52, Growth, false);
    RegisterEvalFunction(252, Frequency, false);
    RegisterEvalFunction(306, ChiTest, false);
    RegisterEvalFunction(524, ChiTest, false);
    RegisterEvalFunction(310, FTest, false);
    RegisterEvalFunction(530, FTest, false);
    RegisterEvalFunction(316, TTest, false);
    RegisterEvalFunction(553, TTest, false);
    RegisterEvalFunction(324, ZTest, false);
    RegisterEvalFunction(557, ZTest, false);
    RegisterEvalFunction(317, Prob, false);
    RegisterEvalFunction(518, BetaDistNew, true);
    RegisterEvalFunction(222, Vdb, true);
    RegisterEvalFunction(568, Sheet, false);
    RegisterEvalFunction(569, Sheets, false);
    RegisterEvalFunction(359, Hyperlink, false);
    RegisterEvalFunction(360, Phonetic, false);
}

} // namespace sorvelin::engine
