#pragma once
// Locale settings for every conversion between numbers or dates and text.
// Two instances live for the whole process: the invariant one, for notations a
// file format fixes, and the current one, for what the user sees. The current
// settings are the en-US ones unless the program sets others; the process
// locale is never read.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace sorvelin::engine {

// The locale fields the engine reads. A separator of 0 means "none".
struct TFormatSettings {
    std::u16string CurrencyString;
    std::uint8_t CurrencyFormat = 0;
    std::uint8_t CurrencyDecimals = 2;
    char16_t DateSeparator = u'/';
    char16_t TimeSeparator = u':';
    char16_t ListSeparator = u',';
    std::u16string ShortDateFormat;
    std::u16string LongDateFormat;
    std::u16string TimeAMString;
    std::u16string TimePMString;
    std::u16string ShortTimeFormat;
    std::u16string LongTimeFormat;
    std::array<std::u16string, 12> ShortMonthNames;
    std::array<std::u16string, 12> LongMonthNames;
    std::array<std::u16string, 7> ShortDayNames; // Sunday first
    std::array<std::u16string, 7> LongDayNames;
    char16_t ThousandSeparator = u',';
    char16_t DecimalSeparator = u'.';
    std::uint16_t TwoDigitYearCenturyWindow = 50;
    std::uint8_t NegCurrFormat = 0;

    friend bool operator==(const TFormatSettings&, const TFormatSettings&) = default;

    // The invariant values: "." decimals, "," thousands, "MM/dd/yyyy", English names.
    static TFormatSettings Invariant();
    // The en-US values the current settings start with: "M/d/yyyy", "dddd, MMMM d, yyyy", "h:nn:ss AMPM".
    static TFormatSettings DefaultCurrent();
    // The settings of a culture ("de-DE") from the locale data; false when the name is unknown.
    static bool TryCreate(std::u16string_view cultureName, TFormatSettings& settings);
};

// Instances are immutable. The current one is swapped whole when the culture
// changes and never freed, so a reference taken on any thread stays valid and
// consistent while another thread changes the culture.
class TDevuRerFormatSettings {
public:
    TDevuRerFormatSettings(std::u16string_view localeName, const TFormatSettings& settings);
    TDevuRerFormatSettings(const TDevuRerFormatSettings&) = delete;
    TDevuRerFormatSettings& operator=(const TDevuRerFormatSettings&) = delete;

    const std::u16string& LocaleName() const { return FLocaleName; }
    std::int32_t LocaleId() const { return FLocaleId; }
    std::int32_t GetLocaleId() const { return FLocaleId; }
    const TFormatSettings& SettingsCopy() const { return FSettingsCopy; }
    const TFormatSettings& Settings() const { return FSettingsCopy; }

    static const TDevuRerFormatSettings& Invariant();
    // The settings in force now; a later culture change does not alter the returned instance.
    static const TDevuRerFormatSettings& Current();

private:
    const std::u16string FLocaleName;
    const std::int32_t FLocaleId = 0;
    const TFormatSettings FSettingsCopy;
};

// Makes a culture current: Current() returns an instance with this name and
// these settings from now on, on every thread. Tests and the program call
// this; nothing else changes the current culture.
void SetCurrentCulture(std::u16string_view cultureName, const TFormatSettings& settings);
// The same with the culture's own settings; false (nothing changed) for an unknown name.
bool SetCurrentCulture(std::u16string_view cultureName);

TFormatSettings GetCurrentFormatSettings();
TFormatSettings GetInvariantFormatSettings();

// Culture name of a Windows locale id ("en-US" for 0x0409); only the low 16 bits
// count; empty for an id the table does not hold.
std::u16string CultureNameFromLcid(std::int32_t lcid);
// The reverse lookup; 0 for a name the table does not hold, 0x7F for the empty (invariant) name.
std::int32_t LcidFromCultureName(std::u16string_view cultureName);

} // namespace sorvelin::engine
