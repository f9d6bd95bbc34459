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

    // The invariant values: "." decimals, "," thousands, "MM/dd/yyyy", English names.
    static TFormatSettings Invariant();
    // The settings of a culture ("de-DE") from the locale data; false when the name is unknown.
    static bool TryCreate(std::u16string_view cultureName, TFormatSettings& settings);
};

class TDevuRerFormatSettings {
public:
    TDevuRerFormatSettings(std::u16string_view localeName, const TFormatSettings& settings);
    TDevuRerFormatSettings(const TDevuRerFormatSettings&) = delete;
    TDevuRerFormatSettings& operator=(const TDevuRerFormatSettings&) = delete;

    const std::u16string& LocaleName() const { return FLocaleName; }
    std::int32_t LocaleId() const { return FLocaleId; }
    std::int32_t GetLocaleId() const { return FLocaleId; }
    const TFormatSettings& SettingsCopy() const { return FSettingsCopy; }
    // The settings in force: the copy, except for the current instance, which
    // reads the process-wide settings so that changes to them show at once.
    const TFormatSettings& Settings() const { return *FSettings; }

    static const TDevuRerFormatSettings& Invariant();
    static const TDevuRerFormatSettings& Current();

private:
    struct CurrentTag {};
    TDevuRerFormatSettings(CurrentTag);
    friend void SetCurrentCulture(std::u16string_view, const TFormatSettings&);

    std::u16string FLocaleName;
    std::int32_t FLocaleId = 0;
    TFormatSettings FSettingsCopy;
    const TFormatSettings* FSettings;
};

// The process-wide settings that TDevuRerFormatSettings::Current() shows.
// Change them only from the thread that formats (the main thread).
TFormatSettings& GlobalFormatSettings();

// Makes a culture current: the process-wide settings become the given ones and
// the current instance takes the name and its locale id. Tests and the program
// call this; nothing else changes the current culture.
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
