#pragma once
// Rendering of one chosen number-format section: the section loop, the literal
// readers shared with the text section, locale tags and the number run with its
// digit placeholders, thousands, scaling, percent, exponents and fractions.
// Date and time tokens are in DateTimeSection.h. Internal to engine/formats.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/formats/AdaptativeFormats.h"
#include "engine/foundation/FormatSettings.h"
#include "engine/foundation/UIColor.h"

namespace sorvelin::engine {

class IFormatWorkbook;

// The settings in force for one section: the current ones until a locale tag
// switches to a culture's.
class TSectionSettings {
public:
    TSectionSettings();
    const TFormatSettings& Get() const { return *FActive; }
    // The culture of a Windows locale id, keeping the current separators and
    // currency; false (unchanged) for an unknown id.
    bool SwitchToLocale(std::int32_t lcid);
    // The switched settings, to keep them alive; null while the current ones are in force.
    const std::shared_ptr<const TFormatSettings>& Shared() const { return FOwn; }

private:
    const TFormatSettings* FActive;
    std::shared_ptr<const TFormatSettings> FOwn;
};

// State of one section being rendered.
struct TSectionState {
    std::u16string_view Text; // the section as written
    std::u16string Upper;     // the same in upper case (ASCII rule), for recognising tokens
    std::int32_t Pos = 0;
    std::u16string Output;
    TAdaptativeFormats Adapt;
    TSectionSettings Settings;
    bool AllZero = true;
    bool TextUsed = false;
    bool HasDate = false;
    bool HasTime = false;
    // The whole output has been fixed ("###..." or "#NUM!"); the section ends.
    bool Finished = false;

    explicit TSectionState(std::u16string_view text);
    std::int32_t Length() const { return static_cast<std::int32_t>(Text.size()); }
    bool AtEnd() const { return Pos >= Length(); }
    // Ends the section with this whole output.
    void FinishWith(std::u16string_view text);
};

// The text shown when a value cannot be shown: 19 "#".
const std::u16string& HashesText();

// A colour bracket that opens the section ("[Red]", "[Color10]"): sets the colour
// and returns the position after it; 0 when the section does not start with one.
std::int32_t ReadSectionColor(std::u16string_view section, TUIColor& color, const IFormatWorkbook* workbook);

// Literal readers; each returns whether it consumed anything at the state's position.
bool SkipBracket(TSectionState& st);
bool ReadLiteralToken(TSectionState& st);
// "@": appends the value's text.
bool AppendValueText(TSectionState& st, std::u16string_view valueText);
// "[$text-lcid]": the text goes to out (as a quoted pattern literal when asPatternLiteral),
// the locale id switches the section settings.
bool ReadLocaleTag(TSectionState& st, std::int32_t& pos, std::u16string& out, bool asPatternLiteral);

// A section read once into the steps that render it, for the current settings.
struct TCompiledSection;
std::shared_ptr<const TCompiledSection> CompileNumberSection(std::u16string_view section);
// Renders x with a compiled section into out (replacing what it held). The colour
// is set by a leading colour bracket; hasDate and hasTime tell whether the section
// shows a date or a time.
void RenderNumberSection(const TCompiledSection& section, const IFormatWorkbook* workbook, bool suppressMinus,
                         bool dates1904, double x, TUIColor& color, TAdaptativeFormats& adapt, bool& hasDate,
                         bool& hasTime, std::u16string& out);

// Renders x with a chosen section (read for this call only).
std::u16string FormatNumberSection(const IFormatWorkbook* workbook, bool suppressMinus, std::u16string_view section,
                                   bool dates1904, double x, TUIColor& color, TAdaptativeFormats& adapt, bool& hasDate,
                                   bool& hasTime);

// Text written into a date pattern as a literal, so that none of its letters reads as a token.
void AppendPatternLiteral(std::u16string& pattern, std::u16string_view text);

// How a number too large or too small for plain digits writes its exponent.
enum class TExponentForm : std::uint8_t {
    Bare,   // "1.5E20", "1E-7": the plain number text of a section nothing else can show
    Signed, // "1.5E+20", "1E-07": General, as spreadsheets show it
};
// The General text of x appended to out: x rounded to `precision` (1..15)
// significant digits, in plain digits while it has at most `precision` integer
// digits and is at least 0.0001, else one digit, the decimals and the exponent.
// No trailing zeros; "-" before a negative number; "NAN", "INF", "-INF" for the
// values that have no digits.
void AppendGeneralText(double x, int precision, TExponentForm form, char16_t decimalSeparator, std::u16string& out);
// The same, with up to zerosAfterPoint zeros between the point and the first digit before the exponent form.
void AppendGeneralTextWithin(double x, int precision, int zerosAfterPoint, TExponentForm form,
                             char16_t decimalSeparator, std::u16string& out);
// General as a standard cell shows it: the number in eleven characters besides its sign
// ("1.234567891", "1.12346E+11", "0.000000001", "1.12345E-10").
void AppendShortGeneralText(double x, char16_t decimalSeparator, std::u16string& out);

} // namespace sorvelin::engine
