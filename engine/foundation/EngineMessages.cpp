/*
 * Builds message texts from error names and arguments, throws them as the engine exception, and
 * serves fixed text tables for captions, conditional-format checks, cell error codes and formula
 * syntax. Raise goes through FormatMessage, which fetches the template, cuts or escapes the quoted
 * texts and then fills the placeholders. The table getters share one set of strings, built by the
 * first call that needs it. An index outside a table raises RangeCheck, except for cell error
 * codes, which fall back to #N/A.
 */
#include "engine/foundation/EngineMessages.h"

#include "engine/foundation/DevuRerException.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <vector>

namespace sorvelin::engine {

namespace {

constexpr std::u16string_view kCaptionTable[4] = {u"Custom", u"Series", u"AM", u"PM"};

constexpr std::u16string_view kCondFmtMessageTable[14] = {
    u"No error was found.",
    u"There are no ranges.",
    u"There are no rules.",
    u"One range has a Top less than 0;",
    u"One range has bottom bigger than the maximum rows allowed in a sheet.",
    u"One range has the top bigger than the bottom.",
    u"One range has a Left less than 0;",
    u"One range has right bigger than the maximum columns allowed in a sheet.",
    u"One range has the left bigger than the right.",
    u"Priority must be bigger than 0.",
    u"An iconset must have a list of values with a count of the number of icons -1. So if the iconset has 3 "
    u"icons, the values must be 2.",
    u"You can't specify an iconset of none. An iconset of none can only be used in custom icons.",
    u"A color scale must have at least 2 values.",
    u"The number of colors in the color scale must be the same as the number of values.",
};

// The formula-syntax texts as resources; an empty one stands for a space.
constexpr std::u16string_view kFormulaTextResources[39] = {
    u"#", u"TRUE", u"FALSE", u"=", u".",  u",", u",",  u",", u"",      u"{", u"}", u"(", u")",
    u";", u",",    u"$",     u":", u"'",  u"!", u"[",  u"]", u"TABLE", u"+", u"-", u"*", u"/",
    u"^", u"%",    u"&",     u"<", u"<=", u"=", u">=", u">", u"<>",    u"R", u"C", u"[", u"]",
};

// The array sizes repeat those of the source lists above and the bounds tested in the getters, so
// a list that grows has to be changed in all of these places.
struct TextTables {
    std::array<std::u16string, 4> Captions;
    std::array<std::u16string, 14> CondFmt;
    std::array<std::u16string, 44> ErrorTexts;
    std::array<std::u16string, 39> FormulaTexts;
    // First unit of the FormulaTexts entry at the same index; for TRUE that is T.
    std::array<char16_t, 39> FormulaChars{};

    TextTables() {
        for (size_t i = 0; i < Captions.size(); ++i)
            Captions[i] = LoadResStringLocked(kCaptionTable[i]);
        for (size_t i = 0; i < CondFmt.size(); ++i)
            CondFmt[i] = LoadResStringLocked(kCondFmtMessageTable[i]);
        // Cell error codes are sparse: only these eight slots get a text, and the slots between
        // them, such as 5, stay empty.
        ErrorTexts[0] = u"#NULL!";
        ErrorTexts[7] = u"#DIV/0!";
        ErrorTexts[15] = u"#VALUE!";
        ErrorTexts[23] = u"#REF!";
        ErrorTexts[29] = u"#NAME?";
        ErrorTexts[36] = u"#NUM!";
        ErrorTexts[42] = u"#N/A";
        ErrorTexts[43] = u"#GETTING_DATA";
        for (size_t i = 0; i < FormulaTexts.size(); ++i) {
            FormulaTexts[i] = LoadResStringLocked(kFormulaTextResources[i]);
            if (FormulaTexts[i].empty()) FormulaTexts[i] = u" ";
            FormulaChars[i] = FormulaTexts[i][0];
        }
    }
};

// Built once, on first use, and only read afterwards.
const TextTables& Tables() {
    // A function-local static is initialised once even if several threads arrive together; as
    // nothing changes it later, the getters can hand out references without a lock.
    static const TextTables tables;
    return tables;
}

// A text a message quotes (a formula, a cell's string) is shown by its start only: a message
// is read by a person, and a formula of 60,000 characters says nothing more in full.
constexpr size_t kMostQuotedUnits = 200;

// A quoted text as a person can read it in a message: a control character (a NUL would end the
// message where it is passed on as a C string, a line break would break it) is shown escaped.
bool HoldsControl(std::u16string_view text) {
    // Has to find the same characters that Escaped replaces, since a text that passes this test
    // goes into the message unchanged.
    return std::any_of(text.begin(), text.end(), [](char16_t c) { return c < 0x20 || c == 0x7F; });
}
// Tab, line feed and carriage return get their short forms, any other control character two hex
// digits, so 0x1F becomes \x1F. Two digits suffice because no unit that reaches that branch is
// above 0x7F.
std::u16string Escaped(std::u16string_view text) {
    static constexpr char16_t kHex[] = u"0123456789ABCDEF";
    std::u16string out;
    out.reserve(text.size() + 8);
    for (const char16_t c : text) {
        if (c >= 0x20 && c != 0x7F)
            out += c;
        else if (c == u'\t')
            out += u"\\t";
        else if (c == u'\n')
            out += u"\\n";
        else if (c == u'\r')
            out += u"\\r";
        else
            out += std::u16string{u'\\', u'x', kHex[c >> 4], kHex[c & 15]};
    }
    return out;
}

std::u16string FormatFromTemplate(std::u16string_view text, std::span<const TMessageArg> args, bool shorten) {
    const std::u16string templ = LoadResStringLocked(text);
    // Without arguments the template is returned as it stands, with no placeholder pass.
    if (args.empty()) return templ;
    // When no text needs cutting or escaping, the caller's arguments are used directly and the
    // copy below is avoided.
    if (std::none_of(args.begin(), args.end(), [shorten](const TMessageArg& a) {
            return a.Kind() == TMessageArg::TKind::Text &&
                   ((shorten && a.AsText().size() > kMostQuotedUnits) || HoldsControl(a.AsText()));
        }))
        return FormatPlaceholders(templ, args);
    // The caller's arguments are read-only, so the changed texts go into a copy that keeps their
    // order and with it their match to the placeholders.
    std::vector<TMessageArg> shown(args.begin(), args.end());
    for (TMessageArg& a : shown) {
        if (a.Kind() != TMessageArg::TKind::Text) continue;
        std::u16string_view text = a.AsText();
        const bool cut = shorten && text.size() > kMostQuotedUnits;
        if (cut) {
            // A text of 250 units is cut to 200, or to 199 if unit 199 is the first half of a
            // surrogate pair; one of exactly 200 units is not cut.
            size_t at = kMostQuotedUnits;
            // Not between the two halves of a character.
            if (text[at - 1] >= 0xD800 && text[at - 1] < 0xDC00) --at;
            text = text.substr(0, at);
        }
        // The limit counts units before escaping, so the shown text can be longer than 200 units
        // plus the dots. Only the kept part is tested for control characters here.
        if (cut || HoldsControl(text)) a = TMessageArg(Escaped(text) + (cut ? u"..." : u""));
    }
    return FormatPlaceholders(templ, shown);
}

// The span does not own the list's elements, so it may be used only while the caller's list is
// alive, as within the calls below.
std::span<const TMessageArg> AsSpan(std::initializer_list<TMessageArg> args) {
    return std::span<const TMessageArg>(args.begin(), args.size());
}

} // namespace

std::u16string LoadResStringLocked(std::u16string_view resource) {
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    return std::u16string(resource);
}

std::u16string FormatMessage(TEngineError error, std::span<const TMessageArg> args) {
    const TMessageTable table = ErrorTable(error);
    // The texts outside the two numbered tables quote what they are given whole: file names and
    // the system's reasons.
    const bool shortened = table == TMessageTable::Core || table == TMessageTable::Adapter;
    // The flag governs cutting alone; control characters are escaped for every table.
    return FormatFromTemplate(EngineErrorText(error), args, shortened);
}
std::u16string FormatMessage(TEngineError error, std::initializer_list<TMessageArg> args) {
    return FormatMessage(error, AsSpan(args));
}

// Does not return normally. The text is formatted before the exception is built, so the catcher
// needs neither the arguments nor the template.
void Raise(TEngineError error, std::span<const TMessageArg> args) {
    throw EDevuRerException(error, FormatMessage(error, args));
}
void Raise(TEngineError error, std::initializer_list<TMessageArg> args) {
    Raise(error, AsSpan(args));
}

void RaiseFileInvalid() {
    Raise(TEngineError::FileInvalid);
}

const std::u16string& GetCondFmtErrorText(int index) {
    if (index < 0 || index >= 14) throw EDevuRerException(TEngineError::RangeCheck);
    return Tables().CondFmt[static_cast<size_t>(index)];
}

// Index 9 quotes "Priority must be bigger than 0." inside the ConditionalFormatInvalid message.
// Index 0, the text for no error, raises as well, so test for it before calling.
void RaiseCondFmtError(int index) {
    Raise(TEngineError::ConditionalFormatInvalid, {TMessageArg(GetCondFmtErrorText(index))});
}

const std::u16string& GetDvrCaption(int index) {
    if (index < 0 || index >= 4) throw EDevuRerException(TEngineError::RangeCheck);
    return Tables().Captions[static_cast<size_t>(index)];
}

// A code outside 0 to 43 gives the text of code 42, #N/A, instead of raising.
const std::u16string& GetErrorText(int code) {
    const auto& texts = Tables().ErrorTexts;
    if (code < 0 || code >= static_cast<int>(texts.size())) return texts[42];
    return texts[static_cast<size_t>(code)];
}

std::int32_t ParseErrorText(std::u16string_view text, bool raiseOnUnknown) {
    // Only codes that have a text are listed, so an empty input cannot match one of the empty
    // slots. The comparison is exact, including case.
    static constexpr std::int32_t kOrder[] = {7, 42, 29, 0, 36, 23, 15, 43};
    for (std::int32_t code : kOrder) {
        if (GetErrorText(code) == text) return code;
    }
    // With raiseOnUnknown off, an unknown text becomes 42, the same result as a real #N/A, and the
    // caller cannot tell them apart.
    if (raiseOnUnknown) Raise(TEngineError::InvalidErrorCode, {TMessageArg(text)});
    return 42;
}

const std::u16string& GetFormulaText(int index) {
    if (index < 0 || index >= 39) throw EDevuRerException(TEngineError::RangeCheck);
    return Tables().FormulaTexts[static_cast<size_t>(index)];
}

char16_t GetFormulaChar(int index) {
    if (index < 0 || index >= 39) throw EDevuRerException(TEngineError::RangeCheck);
    return Tables().FormulaChars[static_cast<size_t>(index)];
}

const std::u16string& BoolToFormulaText(bool value) {
    // Relies on TRUE and FALSE staying at positions 1 and 2 of the formula texts.
    return GetFormulaText(value ? 1 : 2);
}

} // namespace sorvelin::engine
