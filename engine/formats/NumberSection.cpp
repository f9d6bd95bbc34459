#include "engine/formats/NumberSection.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <vector>

#include "engine/formats/DateTimeSection.h"
#include "engine/formats/FormatWorkbook.h"
#include "engine/foundation/CellValue.h"
#include "engine/foundation/NumberText.h"
#include "engine/foundation/TextUtils.h"
#include "platform/TextCodec.h"

namespace sorvelin::engine {

namespace {

// Code units of the character at i: 2 for a surrogate pair, else 1.
std::int32_t CharUnits(std::u16string_view text, std::int32_t i) {
    return IsSurrogatePairAt(text, i) ? 2 : 1;
}
bool IsPlaceholder(char16_t c) {
    return c == u'0' || c == u'#' || c == u'?';
}
bool IsAsciiDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}
bool AllBlank(std::u16string_view s) {
    return std::all_of(s.begin(), s.end(), [](char16_t c) { return c == u' '; });
}
bool SameIgnoringCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - 32);
        if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - 32);
        if (x != y) return false;
    }
    return true;
}

// ---- culture settings of locale tags ----

struct TCultureCacheEntry {
    bool Known = false;
    TFormatSettings Culture;
    // The merged settings for the current settings they were built from.
    TFormatSettings MergedFrom;
    std::shared_ptr<const TFormatSettings> Merged;
};

bool SameLocalFields(const TFormatSettings& a, const TFormatSettings& b) {
    return a.DecimalSeparator == b.DecimalSeparator && a.ThousandSeparator == b.ThousandSeparator &&
           a.CurrencyString == b.CurrencyString && a.CurrencyFormat == b.CurrencyFormat &&
           a.CurrencyDecimals == b.CurrencyDecimals && a.NegCurrFormat == b.NegCurrFormat &&
           a.DateSeparator == b.DateSeparator && a.TimeSeparator == b.TimeSeparator;
}

// Names, patterns and AM/PM strings of the culture; separators and currency stay
// those of the current settings.
std::shared_ptr<const TFormatSettings> CultureSettingsFor(const std::u16string& name) {
    static std::mutex lock;
    static std::map<std::u16string, TCultureCacheEntry> cache;
    const TFormatSettings& current = TDevuRerFormatSettings::Current().Settings();
    std::lock_guard guard(lock);
    auto it = cache.find(name);
    if (it == cache.end()) {
        TCultureCacheEntry entry;
        try {
            entry.Known = TFormatSettings::TryCreate(name, entry.Culture);
        } catch (...) {
            entry.Known = false; // a culture that cannot be built leaves the settings unchanged
        }
        it = cache.emplace(name, std::move(entry)).first;
    }
    TCultureCacheEntry& e = it->second;
    if (!e.Known) return nullptr;
    if (!e.Merged || !SameLocalFields(e.MergedFrom, current)) {
        auto merged = std::make_shared<TFormatSettings>(e.Culture);
        merged->DecimalSeparator = current.DecimalSeparator;
        merged->ThousandSeparator = current.ThousandSeparator;
        merged->CurrencyString = current.CurrencyString;
        merged->CurrencyFormat = current.CurrencyFormat;
        merged->CurrencyDecimals = current.CurrencyDecimals;
        merged->NegCurrFormat = current.NegCurrFormat;
        merged->DateSeparator = current.DateSeparator;
        merged->TimeSeparator = current.TimeSeparator;
        e.MergedFrom = current;
        e.Merged = std::move(merged);
    }
    return e.Merged;
}

bool ReadLocaleTagAt(std::u16string_view text, std::int32_t& pos, std::u16string& out, bool asPatternLiteral,
                     TSectionSettings& settings) {
    const std::int32_t n = static_cast<std::int32_t>(text.size());
    if (n - pos < 4 || text[pos] != u'[' || text[pos + 1] != u'$') return false;
    std::int32_t j = pos + 2;
    while (j < n && text[j] != u'-' && text[j] != u']')
        ++j;
    const std::u16string_view currency = text.substr(pos + 2, j - pos - 2);
    if (asPatternLiteral) {
        AppendPatternLiteral(out, currency);
    } else {
        out.append(currency);
    }
    if (j >= n) {
        pos = n;
        return true;
    }
    if (text[j] == u']') {
        pos = j + 1;
        return true;
    }
    const size_t close = text.find(u']', static_cast<size_t>(j + 1));
    const std::int32_t end = close == std::u16string_view::npos ? n : static_cast<std::int32_t>(close);
    std::u16string_view part = text.substr(j + 1, end - j - 1);
    if (part.size() > 4) part = part.substr(part.size() - 4);
    std::int32_t id = 0;
    bool valid = !part.empty();
    for (char16_t c : part) {
        const int d = platform::HexDigitValue(c);
        if (d < 0) {
            valid = false;
            break;
        }
        id = id * 16 + d;
    }
    if (valid) settings.SwitchToLocale(id & 0xFFFF);
    pos = close == std::u16string_view::npos ? n : end + 1;
    return true;
}

// ---- digits ----

// |m| in fixed notation with `decimals` decimals and at most 15 significant
// digits, rounded with halves away from zero on its 18-digit decimal expansion.
std::string FixedDigits(long double m, int decimals) {
    char buf[64];
    const int len = std::snprintf(buf, sizeof buf, "%.17Le", m);
    // kept[0] stands at 10^exp10; one spare place for a carry.
    char kept[24];
    int count = 0;
    int exp10 = 0;
    if (m != 0) {
        int i = 0;
        for (; i < len && buf[i] != 'e'; ++i) {
            if (buf[i] >= '0' && buf[i] <= '9' && count < 18) kept[1 + count++] = buf[i];
        }
        if (i < len) exp10 = std::atoi(buf + i + 1);
    }
    if (count == 0) {
        kept[1] = '0';
        count = 1;
    }
    char* digits = kept + 1;
    const int keep = std::min(exp10 + 1 + decimals, 15);
    int used = keep < 0 ? 0 : std::min(keep, count);
    if (keep >= 0 && keep < count && digits[keep] >= '5') {
        int k = used - 1;
        while (k >= 0 && digits[k] == '9') {
            digits[k] = '0';
            --k;
        }
        if (k >= 0) {
            ++digits[k];
        } else {
            --digits;
            digits[0] = '1';
            ++used;
            ++exp10;
        }
    }
    auto digitAt = [&](int power) -> char {
        const int index = exp10 - power;
        return index >= 0 && index < used ? digits[index] : '0';
    };
    std::string out;
    out.reserve(static_cast<size_t>(std::max(exp10, 0) + decimals + 2));
    for (int power = std::max(exp10, 0); power >= 0; --power)
        out.push_back(digitAt(power));
    if (decimals > 0) {
        out.push_back('.');
        for (int power = -1; power >= -decimals; --power)
            out.push_back(digitAt(power));
    }
    return out;
}

// Without leading zeros and always with a point.
std::string DigitString(std::string s) {
    const size_t nz = s.find_first_not_of('0');
    s.erase(0, nz == std::string::npos ? s.size() : nz);
    if (s.find('.') == std::string::npos) s.push_back('.');
    return s;
}

struct TDigitCollection {
    std::vector<std::int32_t> Positions;
    std::int32_t IntDigits = -1;
    std::int32_t PointPos = -1;
};

struct TFraction {
    std::int32_t SlashPos = -1;
    std::int32_t DenFirst = -1;
    std::int32_t DenLast = -1;
    std::int32_t NumStart = -1;
    std::int32_t NumLast = -1;
    double FixedDenominator = -1.0;
    std::int32_t StartPos = 0;
    bool Mixed = false;
    double Whole = 0, Numerator = 0, Denominator = 1;

    void Compute(double v);
    void ContinuedFraction(double f, double limit);
};

void TFraction::ContinuedFraction(double f, double limit) {
    // Convergents h/k of the continued fraction, starting from 0/1 and 1/0.
    double h2 = 0, k2 = 1, h1 = 1, k1 = 0;
    double num = f, den = 1;
    for (int step = 0; step < 64; ++step) {
        const double a = std::floor(num / den);
        const double h = a * h1 + h2;
        const double k = a * k1 + k2;
        if (k > limit) break;
        h2 = h1;
        k2 = k1;
        h1 = h;
        k1 = k;
        const double r = std::fmod(num, den);
        if (r == 0 || !std::isfinite(r)) {
            Numerator = h1;
            Denominator = k1;
            return;
        }
        num = den;
        den = r;
    }
    // The last convergent can be far from the best fraction within the limit
    // (0.1 with one digit would show 0/1); the largest intermediate fraction
    // that still fits is nearer when it beats it.
    Numerator = h1;
    Denominator = k1;
    if (k1 > 0) {
        const double a = std::floor((limit - k2) / k1);
        const double h = a * h1 + h2;
        const double k = a * k1 + k2;
        if (a >= 1 && k <= limit && std::fabs(f - h / k) < std::fabs(f - h1 / k1)) {
            Numerator = h;
            Denominator = k;
        }
    }
}

void TFraction::Compute(double v) {
    Whole = 0;
    if (FixedDenominator >= 0) {
        const double d = FixedDenominator;
        if (Mixed) {
            Whole = std::floor(v);
            Numerator = std::nearbyint((v - Whole) * d);
            if (Numerator >= d) {
                Whole += 1;
                Numerator -= d;
            }
        } else {
            Numerator = std::nearbyint(v * d);
        }
        Denominator = d;
        return;
    }
    const double limit = std::pow(10.0, DenLast - DenFirst + 1) - 1;
    double f = v;
    if (Mixed) {
        Whole = std::floor(v);
        f = v - Whole;
    }
    ContinuedFraction(f, limit);
}

struct TComma {
    bool Thousands;
    std::int32_t Pos;
};

struct TNumberTemplate {
    std::u16string Text;
    TDigitCollection Mantissa, Exponent;
    bool HasExp = false;
    std::int32_t ExpPos = -1;
    bool ExpAlwaysSign = false;
    std::vector<TComma> Commas;
    int Percent = 0;
    TAdaptativeFormats Adapt;
    TFraction Fraction;
};

// Reads text from `from` to its end into a template.
void BuildNumberTemplate(std::u16string_view text, std::int32_t from, TSectionSettings& settings, TNumberTemplate& t) {
    const std::int32_t n = static_cast<std::int32_t>(text.size());
    TFraction& fr = t.Fraction;
    fr.StartPos = from;
    TDigitCollection* run = &t.Mantissa;
    bool afterSlash = false;
    bool denominatorDone = false;
    const char16_t decimalSep = settings.Get().DecimalSeparator;
    auto len = [&] { return static_cast<std::int32_t>(t.Text.size()); };
    std::int32_t i = from;
    while (i < n) {
        if (ReadLocaleTagAt(text, i, t.Text, false, settings)) continue;
        const char16_t c = text[i];
        if (IsPlaceholder(c)) {
            run->Positions.push_back(len());
            t.Text += c;
            if (!afterSlash) {
                if (fr.NumLast >= 0 && i != fr.NumLast + 1) {
                    // A gap: the earlier placeholders are the whole part.
                    fr.NumStart = i;
                    fr.Mixed = true;
                } else if (fr.NumStart < 0) {
                    fr.NumStart = i;
                }
                fr.NumLast = i;
            } else if (!denominatorDone) {
                if (fr.DenFirst < 0) {
                    fr.DenFirst = fr.DenLast = i;
                } else if (fr.DenLast == i - 1) {
                    fr.DenLast = i;
                } else {
                    denominatorDone = true;
                }
            }
            ++i;
            continue;
        }
        if (c >= u'1' && c <= u'9' && afterSlash && fr.DenFirst < 0) {
            double d = 0;
            std::int32_t j = i;
            while (j < n && IsAsciiDigit(text[j]) && j - i < 15) {
                d = d * 10 + (text[j] - u'0');
                ++j;
            }
            fr.FixedDenominator = d;
            fr.DenFirst = i;
            fr.DenLast = j - 1;
            denominatorDone = true;
            i = j;
            continue;
        }
        switch (c) {
        case u'.':
            if (run->IntDigits < 0) {
                run->IntDigits = static_cast<std::int32_t>(run->Positions.size());
                run->PointPos = len();
            }
            if (decimalSep != 0) t.Text += decimalSep;
            ++i;
            continue;
        case u',': {
            if (i == 0 || IsLetterChar(text[i - 1])) {
                t.Text += u',';
            } else {
                std::int32_t k = i;
                while (k > 0 && text[k - 1] == u',')
                    --k;
                const bool before = k > 0 && IsPlaceholder(text[k - 1]);
                const bool after = i + 1 < n && IsPlaceholder(text[i + 1]);
                t.Commas.push_back(TComma{before && after, len()});
            }
            ++i;
            continue;
        }
        case u'%':
            ++t.Percent;
            t.Text += u'%';
            ++i;
            continue;
        case u'/':
            t.Text += u'/';
            if (fr.SlashPos < 0) fr.SlashPos = i;
            afterSlash = true;
            ++i;
            continue;
        case u'\\':
            if (i + 1 < n) {
                const std::int32_t u = CharUnits(text, i + 1);
                t.Text.append(text.substr(i + 1, u));
                i += 1 + u;
            } else {
                ++i;
            }
            continue;
        case u'*':
            if (i + 1 < n) {
                const std::int32_t u = CharUnits(text, i + 1);
                t.Adapt.FillPos = len();
                t.Text.append(text.substr(i + 1, u));
                i += 1 + u;
            } else {
                ++i;
            }
            continue;
        case u'_':
            if (i + 1 < n) {
                t.Adapt.AddSpacing(text, i + 1, len());
                t.Text += u' ';
                i += 1 + CharUnits(text, i + 1);
            } else {
                ++i;
            }
            continue;
        case u'"': {
            const size_t close = text.find(u'"', static_cast<size_t>(i + 1));
            const std::int32_t end = close == std::u16string_view::npos ? n : static_cast<std::int32_t>(close);
            t.Text.append(text.substr(i + 1, end - i - 1));
            i = close == std::u16string_view::npos ? n : end + 1;
            continue;
        }
        case u'[': {
            // A bracket is never shown as text ("[<0][Red]0" has a second one
            // here); a currency bracket shows its symbol.
            const size_t close = text.find(u']', static_cast<size_t>(i + 1));
            if (close == std::u16string_view::npos) break;
            if (i + 1 < n && text[i + 1] == u'$') {
                std::int32_t j = i + 2;
                while (j < static_cast<std::int32_t>(close) && text[j] != u'-')
                    ++j;
                t.Text.append(text.substr(i + 2, j - i - 2));
            }
            i = static_cast<std::int32_t>(close + 1);
            continue;
        }
        default:
            break;
        }
        if ((c == u'E' || c == u'e') && i + 1 < n && !t.HasExp) {
            if (t.Mantissa.IntDigits < 0) {
                t.Mantissa.IntDigits = static_cast<std::int32_t>(t.Mantissa.Positions.size());
                t.Mantissa.PointPos = len();
            }
            t.HasExp = true;
            t.ExpPos = len();
            t.Text += c;
            // The character after the "E" only says whether a "+" is shown.
            t.ExpAlwaysSign = text[i + 1] != u'-';
            run = &t.Exponent;
            i += 2;
            continue;
        }
        t.Text += c;
        ++i;
    }
    for (TDigitCollection* r : {&t.Mantissa, &t.Exponent}) {
        if (r->IntDigits < 0) {
            r->IntDigits = static_cast<std::int32_t>(r->Positions.size());
            r->PointPos = len();
        }
    }
}

// v * 10^n in extended precision; powers up to 10^27 are exact in the 64-bit
// mantissa, so the common cases round once.
long double ScaleByPowerOfTen(long double v, int n) {
    static const auto powers = [] {
        std::array<long double, 28> p{};
        p[0] = 1;
        for (size_t i = 1; i < p.size(); ++i)
            p[i] = p[i - 1] * 10;
        return p;
    }();
    const int a = n < 0 ? -n : n;
    if (a < static_cast<int>(powers.size()))
        return n < 0 ? v / powers[static_cast<size_t>(a)] : v * powers[static_cast<size_t>(a)];
    return n < 0 ? v / std::pow(10.0L, static_cast<long double>(a)) : v * std::pow(10.0L, static_cast<long double>(a));
}

// Puts the digits of s (with its point) into the placeholders of a run.
void PlaceDigits(std::u16string& tmpl, TAdaptativeFormats& adapt, const TDigitCollection& run, const std::string& s,
                 int shift, bool thousands, char16_t thousandSep, bool anyDigit, bool denominator) {
    const int q = static_cast<int>(s.find('.'));
    int lastNonZero = -1;
    for (int k = static_cast<int>(s.size()) - 1; k >= 0; --k) {
        if (s[static_cast<size_t>(k)] >= '1' && s[static_cast<size_t>(k)] <= '9') {
            lastNonZero = k;
            break;
        }
    }
    std::int32_t pointPos = run.PointPos;
    auto indexOf = [&](int d) {
        int i = q + shift - d - 1;
        if (i >= q) ++i; // step over the point
        return i;
    };
    auto charAt = [&](int i) -> char16_t {
        return i >= 0 && i < static_cast<int>(s.size()) ? static_cast<char16_t>(s[static_cast<size_t>(i)]) : u'0';
    };
    auto separatorAfter = [&](std::int32_t pos, int d) {
        if (!thousands || thousandSep == 0 || d <= 0 || d % 3 != 0) return;
        tmpl.insert(tmpl.begin() + pos + 1, thousandSep);
        adapt.InsertShift(pos + 1);
        if (pointPos >= pos + 1) ++pointPos;
    };
    auto remove = [&](std::int32_t pos) {
        tmpl.erase(static_cast<size_t>(pos), 1);
        adapt.Delete(pos, 1);
        if (pointPos > pos) --pointPos;
    };
    const int count = static_cast<int>(run.Positions.size());
    for (int j = count - 1; j >= 0; --j) {
        const std::int32_t pos = run.Positions[static_cast<size_t>(j)];
        const int d = run.IntDigits - j - 1;
        const int i = indexOf(d);
        const bool exists = d >= 0 ? i >= 0 : lastNonZero >= 0 && i <= lastNonZero;
        const char16_t placeholder = tmpl[static_cast<size_t>(pos)];
        if (exists || anyDigit) {
            tmpl[static_cast<size_t>(pos)] = charAt(i);
            separatorAfter(pos, d);
        } else if (placeholder == u'#') {
            remove(pos);
        } else if (placeholder == u'0') {
            tmpl[static_cast<size_t>(pos)] = u'0';
            separatorAfter(pos, d);
        } else if (denominator) {
            remove(pos);
            tmpl += u' ';
        } else {
            tmpl[static_cast<size_t>(pos)] = u' ';
            adapt.SetSpacing(u"0", pos);
        }
    }
    // Higher digits than the placeholders hold go in front of the first one.
    std::int32_t at = pointPos;
    if (count > 0) at = std::min(at, run.Positions[0]);
    for (int d = std::max(run.IntDigits, 0);; ++d) {
        const int i = indexOf(d);
        if (i < 0) break;
        std::u16string ins(1, charAt(i));
        if (thousands && thousandSep != 0 && d > 0 && d % 3 == 0) ins += thousandSep;
        tmpl.insert(static_cast<size_t>(at), ins);
        adapt.InsertShift(at, static_cast<std::int32_t>(ins.size()));
    }
}

// Renders the digits of a non-fraction template. False when the value is not finite.
bool RenderDigits(TNumberTemplate& t, double x, const TFormatSettings& settings, bool applyPercent, bool denominator,
                  bool& allZero) {
    long double v = std::fabs(static_cast<long double>(x));
    const std::int32_t lastPos = t.Mantissa.Positions.empty() ? -1 : t.Mantissa.Positions.back();
    bool thousands = false;
    int scaling = 0;
    for (auto it = t.Commas.rbegin(); it != t.Commas.rend(); ++it) {
        if (it->Thousands) {
            thousands = true;
            break;
        }
        if (it->Pos > lastPos) ++scaling;
    }
    if (!t.HasExp) {
        if (applyPercent) {
            for (int p = 0; p < t.Percent; ++p)
                v *= 100;
        }
        for (int s = 0; s < scaling; ++s)
            v /= 1000;
    }
    if (!std::isfinite(v)) return false;

    const int g = std::max(1, t.Mantissa.IntDigits);
    // Exponent steps of g digits: "##0.0E+0" shows multiples of 3.
    int e = 0;
    if (v != 0) e = static_cast<int>(std::floor(std::log10(v) / g)) * g;
    int shift = t.HasExp ? 0 : e;
    int k = static_cast<int>(t.Mantissa.Positions.size()) - t.Mantissa.IntDigits + shift;
    int divisorExp = e;
    if (!t.HasExp) {
        if (k < 0) {
            shift -= k;
            divisorExp -= k;
            k = 0;
        }
    } else if (k < 0) {
        k = 0;
    }
    k = std::min(k, 15);
    const long double m = ScaleByPowerOfTen(v, -divisorExp);
    if (!std::isfinite(m)) return false;
    const std::string s = DigitString(FixedDigits(m, k));
    if (s.find_first_not_of("0.,") != std::string::npos) allZero = false;

    const char16_t sep = settings.ThousandSeparator;
    if (t.HasExp) {
        const std::string es = DigitString(std::to_string(std::abs(e)));
        PlaceDigits(t.Text, t.Adapt, t.Exponent, es, 0, false, sep, e == 0, false);
        const std::int32_t signPos = t.ExpPos + 1;
        if (e < 0 || t.ExpAlwaysSign) {
            t.Text.insert(t.Text.begin() + signPos, e < 0 ? u'-' : u'+');
            t.Adapt.InsertShift(signPos);
        }
    }
    PlaceDigits(t.Text, t.Adapt, t.Mantissa, s, shift, thousands, sep, t.HasExp && v == 0, denominator);
    return true;
}

// A part of a fraction (whole part, numerator, denominator, trailing literals)
// rendered as a number run of its own and appended to the output.
std::u16string RenderFractionPart(TSectionState& st, std::u16string_view text, double value, bool denominator) {
    TNumberTemplate t;
    BuildNumberTemplate(text, 0, st.Settings, t);
    if (!RenderDigits(t, value, st.Settings.Get(), false, denominator, st.AllZero)) return std::u16string();
    const std::int32_t offset = static_cast<std::int32_t>(st.Output.size());
    st.Output += t.Text;
    st.Adapt.Append(t.Adapt, offset);
    return t.Text;
}

void RenderFraction(TSectionState& st, TNumberTemplate& t, double x) {
    TFraction& fr = t.Fraction;
    double v = std::fabs(x);
    for (int p = 0; p < t.Percent; ++p)
        v *= 100;
    if (!std::isfinite(v)) {
        st.FinishWith(u"#NUM!");
        return;
    }
    fr.Compute(v);
    const std::u16string_view text = st.Text;
    if (fr.Mixed) {
        const std::u16string piece =
            RenderFractionPart(st, text.substr(fr.StartPos, fr.NumStart - fr.StartPos), fr.Whole, false);
        if (v == 0 && AllBlank(piece)) st.Output += u'0';
    }
    const std::int32_t numStart = fr.Mixed ? fr.NumStart : fr.StartPos;
    std::u16string numerator =
        RenderFractionPart(st, text.substr(numStart, fr.SlashPos - numStart), fr.Numerator, false);
    if (!fr.Mixed && AllBlank(numerator)) {
        st.Output += u'0';
        numerator += u'0';
    }
    if (!AllBlank(numerator)) {
        st.Output += u'/';
        std::u16string den;
        if (fr.FixedDenominator >= 0) {
            den = std::u16string(text.substr(fr.SlashPos + 1, fr.DenFirst - fr.SlashPos - 1)) + u"#";
        } else {
            den = std::u16string(text.substr(fr.SlashPos + 1, fr.DenLast - fr.SlashPos));
        }
        RenderFractionPart(st, den, fr.Denominator, true);
    }
    // The text after the denominator shows its literals only.
    RenderFractionPart(st, u"#" + std::u16string(text.substr(fr.DenLast + 1)), 0, false);
}

void FormatNumberRun(TSectionState& st, double x) {
    if (st.AtEnd()) {
        st.AllZero = false;
        return;
    }
    TNumberTemplate t;
    BuildNumberTemplate(st.Text, st.Pos, st.Settings, t);
    if (t.Mantissa.Positions.empty() && t.Exponent.Positions.empty()) {
        st.AllZero = true;
        return;
    }
    if (t.Fraction.SlashPos >= 0 && t.Fraction.DenFirst >= 0) {
        RenderFraction(st, t, x);
        st.Pos = st.Length();
        return;
    }
    if (!RenderDigits(t, x, st.Settings.Get(), true, false, st.AllZero)) {
        st.FinishWith(u"#NUM!");
        return;
    }
    const std::int32_t offset = static_cast<std::int32_t>(st.Output.size());
    st.Output += t.Text;
    st.Adapt.Append(t.Adapt, offset);
    st.Pos = st.Length();
}

bool MinusSuppressed(const TSectionState& st, bool suppressMinus, bool dates1904, double x) {
    if (!(x < 0)) return true;
    const bool dateOrTime = st.HasDate || st.HasTime;
    return st.TextUsed || (dateOrTime && !dates1904) || suppressMinus || (!dateOrTime && st.AllZero);
}

void PrefixMinus(TSectionState& st) {
    st.Output.insert(st.Output.begin(), u'-');
    st.Adapt.InsertShift(0);
}

bool StartsWithGeneral(std::u16string_view upper, std::int32_t pos) {
    return upper.substr(static_cast<size_t>(pos)).starts_with(u"GENERAL");
}

} // namespace

// ---- section settings and state ----

TSectionSettings::TSectionSettings() : FActive(&TDevuRerFormatSettings::Current().Settings()) {}

bool TSectionSettings::SwitchToLocale(std::int32_t lcid) {
    const std::u16string name = CultureNameFromLcid(lcid);
    if (name.empty()) return false;
    auto settings = CultureSettingsFor(name);
    if (!settings) return false;
    FOwn = std::move(settings);
    FActive = FOwn.get();
    return true;
}

TSectionState::TSectionState(std::u16string_view text) : Text(text), Upper(ToUpperStr(text, false)) {}

void TSectionState::FinishWith(std::u16string_view text) {
    Output = std::u16string(text);
    Adapt = TAdaptativeFormats::Empty();
    Pos = Length();
    Finished = true;
}

const std::u16string& HashesText() {
    static const std::u16string hashes(19, u'#');
    return hashes;
}

void AppendPatternLiteral(std::u16string& pattern, std::u16string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == u'"') {
            pattern += u"'\"'";
            ++i;
            continue;
        }
        const size_t end = std::min(text.find(u'"', i), text.size());
        pattern += u'"';
        pattern.append(text.substr(i, end - i));
        pattern += u'"';
        i = end;
    }
}

std::u16string PlainNumberText(double x, const TFormatSettings& settings) {
    return FloatToStrGeneral(x, 15, 0, settings);
}

// ---- colours ----

std::int32_t ReadSectionColor(std::u16string_view section, TUIColor& color, const IFormatWorkbook* workbook) {
    if (section.empty() || section[0] != u'[') return 0;
    const size_t close = section.find(u']');
    if (close == std::u16string_view::npos) return 0;
    const std::u16string_view name = section.substr(1, close - 1);
    struct TNamedColor {
        const char16_t* Name;
        std::uint32_t Argb;
    };
    static constexpr TNamedColor kColors[] = {
        {u"BLACK", 0xFF000000u},   {u"CYAN", 0xFF00FFFFu}, {u"BLUE", 0xFF0000FFu},  {u"GREEN", 0xFF008000u},
        {u"MAGENTA", 0xFFFF00FFu}, {u"RED", 0xFFFF0000u},  {u"WHITE", 0xFFFFFFFFu}, {u"YELLOW", 0xFFFFFF00u},
    };
    for (const auto& c : kColors) {
        if (SameIgnoringCase(name, c.Name)) {
            color = TUIColor(c.Argb);
            return static_cast<std::int32_t>(close + 1);
        }
    }
    if (name.size() < 6 || name.size() > 8 || !SameIgnoringCase(name.substr(0, 5), u"COLOR")) return 0;
    std::int32_t index = 0;
    for (char16_t c : name.substr(5)) {
        if (!IsAsciiDigit(c)) return 0;
        index = index * 10 + (c - u'0');
    }
    if (workbook == nullptr || index < 1 || index > workbook->ColorPaletteCount()) return 0;
    color = workbook->GetColorPalette(index);
    return static_cast<std::int32_t>(close + 1);
}

// ---- literal readers ----

bool ReadLocaleTag(TSectionState& st, std::int32_t& pos, std::u16string& out, bool asPatternLiteral) {
    return ReadLocaleTagAt(st.Text, pos, out, asPatternLiteral, st.Settings);
}

bool SkipBracket(TSectionState& st) {
    if (st.AtEnd() || st.Text[st.Pos] != u'[') return false;
    const size_t close = st.Text.find(u']', static_cast<size_t>(st.Pos + 1));
    if (close == std::u16string_view::npos) return false;
    if (st.Pos + 1 < st.Length() && st.Text[st.Pos + 1] == u'$') {
        std::int32_t j = st.Pos + 2;
        while (j < static_cast<std::int32_t>(close) && st.Text[j] != u'-')
            ++j;
        st.Output.append(st.Text.substr(st.Pos + 2, j - st.Pos - 2));
    }
    st.Pos = static_cast<std::int32_t>(close + 1);
    return true;
}

bool ReadLiteralToken(TSectionState& st) {
    if (st.AtEnd()) return false;
    const std::u16string_view text = st.Text;
    const std::int32_t n = st.Length();
    const std::int32_t pos = st.Pos;
    const char16_t c = text[pos];
    switch (c) {
    case u' ':
    case u'$':
    case u'(':
    case u')':
    case u'!':
    case u'^':
    case u'&':
    case u'\'':
    case u'-':
    case u'\u00B4':
    case u'~':
    case u'{':
    case u'}':
    case u'=':
    case u'<':
    case u'>':
    case u'/':
        st.Output += c;
        ++st.Pos;
        return true;
    case u'\\':
        if (pos + 1 < n) {
            const std::int32_t u = CharUnits(text, pos + 1);
            st.Output.append(text.substr(pos + 1, u));
            st.Pos += 1 + u;
        } else {
            ++st.Pos;
        }
        return true;
    case u'*':
        if (pos + 1 < n) {
            const std::int32_t u = CharUnits(text, pos + 1);
            st.Adapt.FillPos = static_cast<std::int32_t>(st.Output.size());
            st.Output.append(text.substr(pos + 1, u));
            st.Pos += 1 + u;
        } else {
            ++st.Pos;
        }
        return true;
    case u'_':
        if (pos + 1 < n) {
            st.Adapt.AddSpacing(text, pos + 1, static_cast<std::int32_t>(st.Output.size()));
            st.Output += u' ';
            st.Pos += 1 + CharUnits(text, pos + 1);
        } else {
            ++st.Pos;
        }
        return true;
    case u'"': {
        const size_t close = text.find(u'"', static_cast<size_t>(pos + 1));
        const std::int32_t end = close == std::u16string_view::npos ? n : static_cast<std::int32_t>(close);
        st.Output.append(text.substr(pos + 1, end - pos - 1));
        st.Pos = close == std::u16string_view::npos ? n : end + 1;
        return true;
    }
    default:
        if (c >= u'1' && c <= u'9') {
            st.Output += c;
            ++st.Pos;
            return true;
        }
        return false;
    }
}

bool AppendValueText(TSectionState& st, std::u16string_view valueText) {
    if (st.AtEnd() || st.Text[st.Pos] != u'@') return false;
    st.Output.append(valueText);
    st.TextUsed = true;
    ++st.Pos;
    return true;
}

// ---- the section loop ----

std::u16string FormatNumberSection(const IFormatWorkbook* workbook, bool suppressMinus, std::u16string_view section,
                                   bool dates1904, double x, TUIColor& color, TAdaptativeFormats& adapt, bool& hasDate,
                                   bool& hasTime) {
    TSectionState st(section);
    st.Pos = ReadSectionColor(section, color, workbook);
    while (!st.AtEnd() && !st.Finished) {
        const std::int32_t start = st.Pos;
        std::int32_t hourEnd = -1;
        ReadLocaleTag(st, st.Pos, st.Output, false);
        FormatElapsedTime(st, hourEnd, dates1904, x);
        if (st.Finished) break;
        SkipBracket(st);
        ReadLiteralToken(st);
        FormatDateTimeRun(st, st.Pos == hourEnd, dates1904, x);
        if (st.Finished) break;
        if (!st.HasDate && !st.HasTime) FormatNumberRun(st, x);
        if (st.Finished) break;
        if (!st.AtEnd() && st.Text[st.Pos] == u'@') AppendValueText(st, TCellValue(x).ToString());
        if (st.Pos != start) continue;

        const std::u16string plain = PlainNumberText(std::fabs(x), st.Settings.Get());
        if (StartsWithGeneral(st.Upper, st.Pos)) {
            st.Output += plain;
            st.AllZero = false;
            st.Pos += 7;
            continue;
        }
        // Text no reader understands: the section shows the plain number.
        const bool minus = !MinusSuppressed(st, suppressMinus, dates1904, x);
        st.FinishWith(minus ? u"-" + plain : plain);
        break;
    }
    if (!st.Finished && !MinusSuppressed(st, suppressMinus, dates1904, x)) PrefixMinus(st);
    hasDate = st.HasDate;
    hasTime = st.HasTime;
    adapt = std::move(st.Adapt);
    return std::move(st.Output);
}

} // namespace sorvelin::engine
