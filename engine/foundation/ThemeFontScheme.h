#pragma once
// The major (headings) and minor (body) fonts of a workbook theme, each with
// typefaces for Latin, East Asian and complex-script text and per writing
// script; and the resolution of "+mj-" and "+mn-" font names to them.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/foundation/DevuRerObject.h"

namespace sorvelin::engine {

struct TThemeTextFont {
    std::u16string Typeface;
    std::u16string Panose;        // as read from the file
    std::int32_t PitchFamily = 0; // 0: none
    std::int32_t CharSet = 1;     // 1: the default character set

    static TThemeTextFont Create(std::u16string typeface, std::u16string panose, std::int32_t pitchFamily,
                                 std::int32_t charSet) {
        return TThemeTextFont{std::move(typeface), std::move(panose), pitchFamily, charSet};
    }
    // Typeface, panose (ordinal), pitch and family, character set.
    static int CompareTo(const TThemeTextFont& a, const TThemeTextFont& b);
    static bool Equals(const TThemeTextFont& a, const TThemeTextFont& b) { return CompareTo(a, b) == 0; }
    // The given typeface with nothing else set.
    static bool IsDefault(const TThemeTextFont& font, std::u16string_view typeface);
};

struct TFontScriptDef {
    std::u16string Script; // four-letter script tag
    std::u16string Typeface;
    static TFontScriptDef Create(std::u16string script, std::u16string typeface) {
        return TFontScriptDef{std::move(script), std::move(typeface)};
    }
};

using StringStringHashtable = std::unordered_map<std::u16string, std::u16string>;

class TCoreThemeFont : public TDevuRerObject {};

class TThemeFont : public TCoreThemeFont {
public:
    // Empty text fonts and no scripts.
    TThemeFont() = default;
    static std::unique_ptr<TThemeFont> CreateFrom(const TThemeTextFont& latin, const TThemeTextFont& eastAsian,
                                                  const TThemeTextFont& complexScript);

    TThemeTextFont Latin;
    TThemeTextFont EastAsian;
    TThemeTextFont ComplexScript;

    // An empty typeface removes a script that is there; otherwise the script is set
    // (a new one at the end of the order, a known one in its place).
    void SetScriptFont(const std::u16string& script, const std::u16string& typeface);
    // Empty when the script is not there.
    std::u16string GetScriptFont(const std::u16string& script) const;
    // In the order first set.
    const std::vector<std::u16string>& GetScripts() const { return FScriptOrder; }
    const StringStringHashtable& ScriptFonts() const { return FScriptFonts; }

    std::unique_ptr<TThemeFont> Clone() const;
    // Text fonts equal and the same typeface for every script; the order takes no part.
    bool Equals(const TDevuRerObject& other) const override;

private:
    StringStringHashtable FScriptFonts;
    std::vector<std::u16string> FScriptOrder;
};

class TThemeFontScheme;
using IThemeFontScheme = TThemeFontScheme;
using TThemeFontSchemeRef = std::shared_ptr<TThemeFontScheme>;

class TThemeFontScheme : public TRefCountObject {
public:
    // Installs copies of the fonts; a null font gives the built-in one.
    TThemeFontScheme(std::u16string name, const TThemeFont* majorFont, const TThemeFont* minorFont);

    TThemeFontSchemeRef Clone() const;
    const std::u16string& GetName() const { return FName; }
    void SetName(std::u16string name) { FName = std::move(name); }
    // Owned by the scheme.
    TThemeFont& GetMajorFont() const { return *FMajorFont; }
    TThemeFont& GetMinorFont() const { return *FMinorFont; }
    // Takes the font; null installs the built-in one.
    void SetMajorFont(std::unique_ptr<TThemeFont> font);
    void SetMinorFont(std::unique_ptr<TThemeFont> font);
    bool IsStandard() const;

private:
    std::u16string FName;
    std::unique_ptr<TThemeFont> FMajorFont;
    std::unique_ptr<TThemeFont> FMinorFont;
};

std::unique_ptr<TThemeFont> CreateDefaultMajorFont();
std::unique_ptr<TThemeFont> CreateDefaultMinorFont();
TThemeFontSchemeRef CreateDefaultFontScheme();

// The built-in script fonts, in their order, and by script.
std::span<const TFontScriptDef> DefaultMajorScripts();
std::span<const TFontScriptDef> DefaultMinorScripts();
const StringStringHashtable& DefaultMajorScriptMap();
const StringStringHashtable& DefaultMinorScriptMap();
// The engine start-up builds the four tables once.
void BuildDefaultThemeFonts();
void FreeDefaultThemeFonts();

// Font kinds of the font record: 2 for a "+mj-" name, 1 for "+mn-", else 0.
std::int32_t ThemeFontKind(std::u16string_view name);
// "lt", "ea" or "cs" after the four-character prefix picks the part of the font.
std::optional<TThemeTextFont> GetThemeFontPart(std::u16string_view name, const TThemeFont* font);

// What the theme-font lookup asks of a workbook; the workbook object answers it.
class IThemeWorkbook {
public:
    virtual ~IThemeWorkbook() = default;
    // 1 minor, 2 major; null when the workbook has no such font.
    virtual const TThemeFont* GetThemeFont(std::int32_t fontKind) = 0;
};

// The typeface of a theme font name, else the name unchanged.
std::u16string ResolveThemeFontName(const std::u16string& name, IThemeWorkbook* workbook);

} // namespace sorvelin::engine
