// Reference texts and date, time and number texts: every reader must answer
// without crashing, and what it reads must write back to the same thing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/CellAddress.h"
#include "engine/foundation/DateParser.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/DvrDateTime.h"
#include "engine/foundation/EngineLimits.h"
#include "engine/foundation/FormatSettings.h"
#include "engine/foundation/NumberParse.h"
#include "engine/foundation/Utf16.h"
#include "engine/foundation/XlsCellRange.h"

using namespace sorvelin::engine;

namespace {

// Stands in for the workbook that the resolving overload of TryParseRange asks about files and
// sheets. Book2.xlsx resolves to the same object and any other file to null; Sheet1 is 1, My Sheet
// is 2, and an unknown sheet gives -1, so found and missing names can both occur.
struct FakeBook {
    FakeBook* GetLinkedFile(std::u16string_view name) { return name == u"Book2.xlsx" ? this : nullptr; }
    std::int32_t GetSheetIndex(std::u16string_view name, bool) {
        if (name == u"Sheet1") return 1;
        if (name == u"My Sheet") return 2;
        return -1;
    }
};

// Aborts instead of throwing, so a failed check inside a try block cannot be swallowed by the
// handlers around it.
void Check(bool condition) {
    if (!condition) std::abort();
}

// Builds six settings on the first call and keeps them in a static vector, so the returned
// reference stays valid. The modulo accepts any byte: pick 11 gives index 5, the dotted settings.
const TDevuRerFormatSettings& Settings(std::uint8_t pick) {
    static const auto all = [] {
        std::vector<std::unique_ptr<TDevuRerFormatSettings>> v;
        const std::u16string patterns[] = {u"dd/MM/yyyy", u"M/d/yyyy", u"yyyy-MM-dd", u"yyyy/dd/MM", u"yyyy"};
        for (const auto& p : patterns) {
            TFormatSettings s = TFormatSettings::Invariant();
            s.ShortDateFormat = p;
            v.push_back(std::make_unique<TDevuRerFormatSettings>(u"fuzz", s));
        }
        // Dates and times share the dot here and the AM and PM texts are empty, so a separator
        // alone does not tell a date from a time. One month name is also outside ASCII.
        TFormatSettings s = TFormatSettings::Invariant();
        s.ShortDateFormat = u"dd.MM.yyyy";
        s.DateSeparator = u'.';
        s.TimeSeparator = u'.';
        s.TimeAMString.clear();
        s.TimePMString.clear();
        s.LongMonthNames[2] = u"M\u00E4rz";
        v.push_back(std::make_unique<TDevuRerFormatSettings>(u"fuzz", s));
        return v;
    }();
    return *all[pick % all.size()];
}

void FuzzReferences(std::u16string_view text, std::int32_t baseRow, std::int32_t baseCol) {
    try {
        TCellAddress a;
        if (a.TryParse(text)) {
            TCellAddress b;
            Check(b.TryParse(a.CellRef()) && b == a);
        }
        if (a.TryParseRelative(text, TCellAddress::R1C1Mode, baseRow, baseCol)) {
            Check(a.Row >= -1 && a.Row <= MaxRowCount() && a.Col >= -1 && a.Col <= MaxColCount());
            // Zero and -1 pass the range check above, but only an address with both parts positive
            // is written back.
            if (a.Row > 0 && a.Col > 0) {
                TCellAddress b;
                // Writing and reading must use the same base, since relative parts are offsets:
                // from base row 4099, R[1] means row 4100.
                Check(b.TryParseRelative(a.GetR1C1Text(baseRow, baseCol), TCellAddress::R1C1Mode, baseRow, baseCol) &&
                      b == a);
            }
        }
        bool noCol, noRow, restEmpty;
        a.TryParseFull(text, TCellAddress::R1C1Mode, baseRow, baseCol, true, noCol, noRow, restEmpty);
        const std::u16string quoted = TCellAddress::QuoteSheetName(text);
        TCellAddress::LooksLikeReference(text);
        std::u16string file, sheet;
        TCellAddress::SplitFileAndSheet(text, file, sheet);
        TCellAddress::SplitSheetAndCell(text, file, sheet);
        // A quoted name without a file part reads back as itself.
        TCellAddress::SplitFileAndSheet(quoted, file, sheet);
        // Brackets mark a file part, so only text without them must return unchanged from quoting
        // and splitting, apostrophes included.
        if (text.find_first_of(u"[]") == std::u16string_view::npos) Check(file.empty() && sheet == text);

        for (std::int32_t mode : {TCellAddress::A1Mode, TCellAddress::R1C1Mode}) {
            TXls3DRange r;
            // An accepted range must come out ordered and inside the sheet, even when the text
            // names its corners in reverse, as B2:A1 does.
            if (TCellAddress::TryParseRange(text, 0, mode, baseRow, baseCol, r))
                Check(r.Top >= 1 && r.Top <= r.Bottom && r.Bottom <= MaxRowCount() && r.Left >= 1 &&
                      r.Left <= r.Right && r.Right <= MaxColCount());
            FakeBook book;
            FakeBook* resolved = nullptr;
            TCellAddress::TryParseRange(&book, text, 0, mode, baseRow, baseCol, r, resolved);
        }
        // Has its own handler because ParseText may raise any core error, while the outer handler
        // accepts only FormulaTooLong. A non-core error is rethrown by both and ends the run.
        try {
            TXlsCellRange::ParseText(text);
        } catch (const EDevuRerException& e) {
            if (!IsCoreError(e.Error())) throw;
        }
    } catch (const EDevuRerException& e) {
        if (!IsCoreError(e.Error())) throw;
        Check(e.Error() == TEngineError::FormulaTooLong); // a text too long for a reference
    }
}

// The errors of text that converts to no number or date.
bool IsConversionError(TEngineError error) {
    switch (error) {
    case TEngineError::NotAnInteger:
    case TEngineError::NameNotAnInteger:
    case TEngineError::NotAFloat:
    case TEngineError::NumberOutOfRange:
    case TEngineError::UriEscapeInvalid:
    case TEngineError::DateTimeInvalid:
    case TEngineError::DateTextInvalid:
        return true;
    // An unlisted code counts as unexpected, so FuzzDates rethrows it unless it is a core error.
    default:
        return false;
    }
}

// One byte drives several choices. Pick 43 takes settings 1 (43 % 6), style 2 (bits 4 and 5), and
// true for both the FromText flag (bit 3) and the number flag (bit 0).
void FuzzDates(std::u16string_view text, std::u16string_view format, std::uint8_t pick) {
    const TDevuRerFormatSettings& settings = Settings(pick);
    static const int styles[] = {DtsNoCurrentDateDefault, DtsNone, DtsNoCurrentDateDefault | DtsAllowInnerWhite,
                                 DtsNoCurrentDateDefault | DtsTrimLeading | DtsTrimTrailing};
    const int style = styles[(pick >> 4) % 4];
    TDateTime v = 0;
    TDateTimeParts parts;
    // The value is examined only after a successful parse, and must then be a date that can be
    // decoded.
    if (TryParseDateTime(text, settings, style, v)) Check(TryDecodeDateTime(v, parts));
    if (TryParseDateTimeExact(text, {std::u16string(format)}, settings, v, style)) Check(TryDecodeDateTime(v, parts));
    try {
        Check(TryDecodeDateTime(ParseIso8601Date(text), parts));
    } catch (const Exception&) {
    }
    // Stricter than the block above: a core error must be ParameterOutOfRange, and any other must
    // be a conversion error.
    try {
        DvrDateTime::FromText(text, (pick & 8) != 0);
    } catch (const EDevuRerException& e) {
        // Text no date reads, or a date out of range.
        if (IsCoreError(e.Error()))
            Check(e.Error() == TEngineError::ParameterOutOfRange);
        else if (!IsConversionError(e.Error()))
            throw;
    }
    double number = 0;
    TNumberTextFlags flags;
    TryTextToNumberEx(text, (pick & 1) != 0, number, flags);
    TryTextToDateTime(text, v);
    TryTextToDateTime(text, {std::u16string(format)}, v);
    TryTextToElapsedTime(text, v);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 4096) return 0;
    const std::uint8_t pick = data[0];
    const std::u16string all = ToUtf16(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    // A "\n" splits an exact format off the text.
    const std::size_t cut = all.find(u'\n');
    // Both views point into the converted string, which must outlive them. Only the first newline
    // splits; later ones stay in the text.
    const std::u16string_view text =
        cut == std::u16string::npos ? std::u16string_view(all) : std::u16string_view(all).substr(cut + 1);
    const std::u16string_view format = cut == std::u16string::npos ? std::u16string_view(u"yyyy-MM-ddTHH:mm:ss.FFFK")
                                                                   : std::u16string_view(all).substr(0, cut);
    // Every fourth pick passes -1 as base row. The base column reaches 255 * 67 = 17085, past the
    // 16384 columns of an xlsx sheet.
    FuzzReferences(text, (pick & 3) == 0 ? -1 : pick * 4099, pick * 67);
    FuzzDates(text, format, pick);
    return 0;
}
