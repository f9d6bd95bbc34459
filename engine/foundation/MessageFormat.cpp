/*
 * Builds message text by walking a template once from left to right, copying plain characters and
 * swapping each placeholder for its argument's text. The scanner settles the index and the spec,
 * then AppendArg renders by the argument's kind. The two shorter overloads differ only in which
 * settings they pass on, and those settings reach only floating-point arguments.
 */
#include "engine/foundation/MessageFormat.h"

#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/FormatSettings.h"
#include "engine/foundation/NumberText.h"

namespace sorvelin::engine {

namespace {

// Collects digits from the lowest up, then writes them in reverse after the zero padding; 255 with
// minDigits 4 gives 00FF. Eight places hold any 32-bit value, and the do loop makes zero yield one
// digit.
void MessageFormatAppendHex(std::u16string& out, std::uint32_t v, int minDigits, bool upper) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char buf[8];
    int n = 0;
    do {
        buf[n++] = digits[v & 0xF];
        v >>= 4;
    } while (v != 0);
    for (int i = n; i < minDigits; ++i)
        out.push_back(u'0');
    while (n > 0)
        out.push_back(static_cast<char16_t>(buf[--n]));
}

// The number after the format letter; 1 when absent or not a number.
int HexWidth(std::u16string_view spec) {
    // At most three digits are read, so the width stays at 999 or below: X4 gives 4, while X1000
    // falls back to 1.
    if (spec.size() < 2 || spec.size() > 4) return 1;
    int width = 0;
    for (char16_t c : spec.substr(1)) {
        if (c < u'0' || c > u'9') return 1;
        width = width * 10 + (c - u'0');
    }
    return width;
}

void AppendArg(std::u16string& out, const TMessageArg& arg, std::u16string_view spec, const TFormatSettings& settings) {
    switch (arg.Kind()) {
    case TMessageArg::TKind::Int32:
        if (!spec.empty() && (spec[0] == u'X' || spec[0] == u'x')) {
            // The cast to unsigned gives a negative number its two's complement digits, so -1
            // renders as FFFFFFFF.
            MessageFormatAppendHex(out, static_cast<std::uint32_t>(arg.AsInteger()), HexWidth(spec), spec[0] == u'X');
        } else {
            out += IntToStrInv(arg.AsInteger());
        }
        break;
    case TMessageArg::TKind::Int64:
        out += IntToStrInv(arg.AsInteger());
        break;
    case TMessageArg::TKind::Boolean:
        out += BoolToFormulaText(arg.AsInteger() != 0);
        break;
    case TMessageArg::TKind::Char:
        out.push_back(static_cast<char16_t>(arg.AsInteger()));
        break;
    case TMessageArg::TKind::Double:
        out += spec.empty() ? FloatToStrGeneral(arg.AsDouble(), 15, 0, settings)
                            : FormatFloatPattern(spec, arg.AsDouble(), settings);
        break;
    case TMessageArg::TKind::Text:
        out += arg.AsText();
        break;
    case TMessageArg::TKind::Nothing:
        break;
    }
}

} // namespace

std::u16string FormatPlaceholders(std::u16string_view templ, std::span<const TMessageArg> args,
                                  const TFormatSettings& settings) {
    // Signed, so that an empty argument list gives -1 and even index 0 is refused.
    const std::int64_t argsHigh = static_cast<std::int64_t>(args.size()) - 1;
    std::u16string out;
    out.reserve(templ.size() + 16);
    size_t i = 0;
    const size_t n = templ.size();
    while (i < n) {
        const char16_t c = templ[i];
        if (c != u'{') {
            out.push_back(c);
            ++i;
            continue;
        }
        // "{{" is a literal brace (one message asks for a formula starting with "{=").
        if (i + 1 < n && templ[i + 1] == u'{') {
            out.push_back(u'{');
            i += 2;
            continue;
        }
        size_t j = i + 1;
        std::int64_t index = 0;
        bool valid = true;
        bool anyDigit = false;
        while (j < n && templ[j] >= u'0' && templ[j] <= u'9') {
            // Stops before index can grow past 1009, so a long run of digits cannot overflow it.
            if (anyDigit && index > 100) {
                valid = false;
                break;
            }
            index = index * 10 + (templ[j] - u'0');
            anyDigit = true;
            ++j;
        }
        if (valid && index > argsHigh) valid = false;
        std::u16string_view spec;
        if (valid && j < n && templ[j] == u':') {
            const size_t close = templ.find(u'}', j + 1);
            if (close == std::u16string_view::npos) {
                valid = false;
            } else {
                spec = templ.substr(j + 1, close - j - 1);
                j = close;
            }
        }
        if (valid && j < n && templ[j] == u'}') {
            // With no digits index is still 0, so {} takes the first argument.
            AppendArg(out, args[static_cast<size_t>(index)], spec, settings);
            i = j + 1;
        } else {
            // Only the brace is passed over, so the text behind it is scanned again: with one
            // argument, {9:{0} gives 9: followed by that argument.
            ++i; // drop the "{", keep the rest as text
        }
    }
    return out;
}

std::u16string FormatPlaceholders(std::u16string_view templ, std::span<const TMessageArg> args) {
    return FormatPlaceholders(templ, args, TDevuRerFormatSettings::Current().Settings());
}

std::u16string FormatPlaceholdersInv(std::u16string_view templ, std::span<const TMessageArg> args) {
    return FormatPlaceholders(templ, args, TDevuRerFormatSettings::Invariant().Settings());
}

} // namespace sorvelin::engine
