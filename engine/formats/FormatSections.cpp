/*
 * Splits a number format at its semicolons into four slots and picks the slot that shows a given
 * number. The constructor parses once: it notes where each section's condition starts and then
 * moves a section with a text placeholder to the text slot. For a number, GetSection asks
 * SelectSection, which tries the conditions and leaves the rest to the sign rules in
 * DefaultSection. Conditions are kept as positions in FormatString, so that string must stay
 * unchanged after construction.
 */
#include "engine/formats/FormatSections.h"

#include "engine/foundation/NumberParse.h"

namespace sorvelin::engine {

namespace {

enum class TCompareOp { Less, LessEqual, NotEqual, Equal, GreaterEqual, Greater };

// An "@" that stands for the text: one in double quotes or after "\" is a literal.
bool HasTextPlaceholder(std::u16string_view section) {
    bool quoted = false;
    for (size_t i = 0; i < section.size(); ++i) {
        const char16_t c = section[i];
        if (c == u'"') {
            quoted = !quoted;
        } else if (quoted) {
            continue;
        } else if (c == u'\\') {
            // The character after a backslash is literal, so "\@" does not count. Inside quotes a
            // backslash has no such effect, because the quoted branch comes first.
            ++i;
        } else if (c == u'@') {
            return true;
        }
    }
    return false;
}

} // namespace

TFormatSections::TFormatSections(std::u16string_view formatString) : FormatString(formatString) {
    if (!FormatString.empty()) Parse();
}

bool TFormatSections::EvaluateCondition(std::u16string_view format, std::int32_t p, double x,
                                        TResultCondition& result) {
    if (p < 0 || format.size() <= static_cast<size_t>(p) + 2) return false;
    const char16_t c0 = format[p];
    const char16_t c1 = format[p + 1];
    TCompareOp op;
    std::int32_t len = 2;
    // Two-character operators come first; otherwise "<=5" would be taken as "<" followed by the
    // text "=5".
    if (c0 == u'<' && c1 == u'=') {
        op = TCompareOp::LessEqual;
    } else if (c0 == u'<' && c1 == u'>') {
        op = TCompareOp::NotEqual;
    } else if (c0 == u'>' && c1 == u'=') {
        op = TCompareOp::GreaterEqual;
    } else {
        len = 1;
        if (c0 == u'<') {
            op = TCompareOp::Less;
        } else if (c0 == u'=') {
            op = TCompareOp::Equal;
        } else if (c0 == u'>') {
            op = TCompareOp::Greater;
        } else {
            return false;
        }
    }
    const size_t start = static_cast<size_t>(p + len);
    const size_t close = format.find(u']', start);
    if (close == std::u16string_view::npos) return false;
    double v = 0;
    if (!TryTextToNumber(format.substr(start, close - start), false, v)) return false;

    bool met = false;
    TResultCondition r;
    r.HasValue = true;
    switch (op) {
    case TCompareOp::Equal:
        met = x == v;
        r.SuppressNeg = true;
        break;
    case TCompareOp::Less:
        met = x < v;
        // With v at 0 or below, only negative numbers meet the condition, so the section shows
        // them without a minus. With v at 100 both signs can meet it and the minus stays.
        r.SuppressNeg = v <= 0;
        r.SuppressNegComp = true;
        break;
    case TCompareOp::LessEqual:
        met = x <= v;
        r.SuppressNeg = v <= 0;
        r.SuppressNegComp = true;
        break;
    case TCompareOp::NotEqual:
        met = x != v;
        r.SuppressNegComp = true;
        break;
    case TCompareOp::Greater:
        met = x > v;
        r.SuppressNegComp = v <= 0;
        break;
    case TCompareOp::GreaterEqual:
        met = x >= v;
        r.SuppressNegComp = v <= 0;
        break;
    }
    r.Complement = !met;
    result = r;
    return true;
}

void TFormatSections::Parse() {
    const std::u16string_view f = FormatString;
    const size_t n = f.size();
    size_t start = 0;
    int j = 0;
    bool quoted = false;
    size_t i = 0;
    while (i < n) {
        const char16_t c = f[i];
        if (c == u'"') {
            quoted = !quoted;
            ++i;
            continue;
        }
        if (quoted) {
            ++i;
            continue;
        }
        if (c == u'*' || c == u'_' || c == u'\\') {
            // The next character is literal, so a ";" there does not end the section. The index
            // may run past n, which the loop condition handles.
            i += 2;
            continue;
        }
        if (c == u'[') {
            TResultCondition r;
            // The 0 is a placeholder number: only the validity of the bracket matters here, and
            // SelectSection evaluates it again from the stored position.
            if (EvaluateCondition(f, static_cast<std::int32_t>(i + 1), 0, r)) {
                Sections[j].ConditionPos = static_cast<std::int32_t>(i + 1);
            }
            const size_t close = f.find(u']', i + 1);
            i = close == std::u16string_view::npos ? n : close + 1;
            continue;
        }
        if (c == u';') {
            Sections[j].Text = std::u16string(f.substr(start, i - start));
            SectionCount = j + 1;
            ++j;
            if (j == 4) break; // whatever follows a fourth ";" is ignored
            start = i + 1;
        }
        ++i;
    }
    if (j < 4) {
        if (start < n) Sections[j].Text = std::u16string(f.substr(start));
        SectionCount = j + 1;
    }
    MoveTextSection();
}

// Moves the first of slots 0 to 2 that holds a text placeholder to slot 3 and clears the slots
// from there up to 2. For "0;@" slots 1 and 2 become undefined, and -5 falls back to slot 0 with
// its minus.
void TFormatSections::MoveTextSection() {
    const int last = SectionCount < 3 ? SectionCount : 3;
    for (int i = 0; i < last; ++i) {
        if (!HasTextPlaceholder(Sections[i].Text)) {
            Defined[i] = true;
            continue;
        }
        Sections[TextSlot] = Sections[i];
        Defined[TextSlot] = true;
        for (int k = i; k < TextSlot; ++k) {
            Sections[k] = TFormatSection();
            Defined[k] = false;
        }
        SectionCount = 4;
        break;
    }
}

// Conditions are tried in section order and the first one met wins. In "[>100]0.0;0" the number 50
// fails the first and DefaultSection gives it slot 1; in "[>100]0;[<-100]0.0" it fits neither and
// the result is 3.
std::int32_t TFormatSections::SelectSection(double x, bool& suppressMinus) const {
    std::array<TResultCondition, 4> results;
    for (int i = 0; i < SectionCount && i < 4; ++i) {
        if (Sections[i].ConditionPos <= 0) continue;
        TResultCondition r;
        if (!EvaluateCondition(FormatString, Sections[i].ConditionPos, x, r)) continue;
        results[i] = r;
        if (!r.Complement) {
            suppressMinus = r.SuppressNeg;
            return i;
        }
    }
    const std::int32_t index = DefaultSection(x, results, suppressMinus);
    // The default section carries a condition of its own that failed: no section takes the value.
    if (results[index].HasValue) return SectionCount + 1;
    return index;
}

std::int32_t TFormatSections::DefaultSection(double x, const std::array<TResultCondition, 4>& results,
                                             bool& suppressMinus) const {
    suppressMinus = false;
    if (!results[0].HasValue && (x > 0 || SectionCount <= 1 || (x == 0 && SectionCount <= 2))) return 0;
    if (!results[1].HasValue && (x < 0 || SectionCount <= 2) && Defined[1]) {
        // A negative section chosen by sign drops the minus, as "0;(0)" does for -5. With two
        // sections and a failed condition on the first, that condition decides.
        suppressMinus = SectionCount == 2 && results[0].HasValue ? results[0].SuppressNegComp : true;
        return 1;
    }
    const std::int32_t index = !results[2].HasValue ? 2 : TextSlot;
    return Defined[index] ? index : 0;
}

bool TFormatSections::GetSection(double x, bool& suppressMinus, std::u16string& text, bool& useGeneral) const {
    suppressMinus = false;
    useGeneral = false;
    const std::int32_t index = SelectSection(x, suppressMinus);
    if (index >= SectionCount || index > TextSlot) {
        text.clear();
        // A lone condition that fails, as 5 does in "[>100]0", still counts as found and is shown
        // in General.
        if (!ConditionFailsAlone()) return false;
        useGeneral = true;
        return true;
    }
    // A format of just "@" leaves slot 0 undefined, so numbers use General.
    useGeneral = !Defined[index];
    text = Sections[index].Text;
    return true;
}

bool TFormatSections::ConditionFailsAlone() const {
    return SectionCount == 1 && Sections[0].ConditionPos > 0;
}

bool TFormatSections::HasDecoratingTextSection() const {
    return SectionCount == 4 && Sections[TextSlot].Text != u"@";
}

} // namespace sorvelin::engine
