/*
 * Builds, copies, edits and compares the major and minor fonts of a theme and turns names such as
 * "+mj-lt" into typefaces. One built-in table is expanded at engine start-up into ordered lists
 * and lookup maps held by DefaultScripts; the lists feed the creation of default fonts, and the
 * maps serve the test for a standard scheme. Those tables must therefore be built before a default
 * font is made or IsStandard gets as far as the scripts. A scheme owns both fonts and replaces a
 * null one with the built-in font, so its methods dereference them without checks.
 */
#include "engine/foundation/ThemeFontScheme.h"

#include <algorithm>

#include "engine/foundation/EngineStartup.h"
#include "engine/foundation/NumberText.h"
#include "engine/foundation/StartupTable.h"
#include "engine/foundation/TextUtils.h"

namespace sorvelin::engine {

namespace {

// One row gives the typefaces of a script for headings and for body text; they differ in a few
// rows only, such as Khmr with MoolBoran and DaunPenh.
struct TScriptPair {
    const char16_t* Script;
    const char16_t* Major;
    const char16_t* Minor;
};

// Row order matters: it becomes the script order of a default font, which GetScripts returns. Tags
// must stay unique, since the maps keep the first of two equal tags while SetScriptFont keeps the
// last typeface.
constexpr TScriptPair BuiltInScripts[] = {
    {u"Jpan", u"\uFF2D\uFF33 \uFF30\u30B4\u30B7\u30C3\u30AF", u"\uFF2D\uFF33 \uFF30\u30B4\u30B7\u30C3\u30AF"},
    {u"Hang", u"\uB9D1\uC740 \uACE0\uB515", u"\uB9D1\uC740 \uACE0\uB515"},
    {u"Hans", u"\u5B8B\u4F53", u"\u5B8B\u4F53"},
    {u"Hant", u"\u65B0\u7D30\u660E\u9AD4", u"\u65B0\u7D30\u660E\u9AD4"},
    {u"Arab", u"Times New Roman", u"Arial"},
    {u"Hebr", u"Times New Roman", u"Arial"},
    {u"Thai", u"Tahoma", u"Tahoma"},
    {u"Ethi", u"Nyala", u"Nyala"},
    {u"Beng", u"Vrinda", u"Vrinda"},
    {u"Gujr", u"Shruti", u"Shruti"},
    {u"Khmr", u"MoolBoran", u"DaunPenh"},
    {u"Knda", u"Tunga", u"Tunga"},
    {u"Guru", u"Raavi", u"Raavi"},
    {u"Cans", u"Euphemia", u"Euphemia"},
    {u"Cher", u"Plantagenet Cherokee", u"Plantagenet Cherokee"},
    {u"Yiii", u"Microsoft Yi Baiti", u"Microsoft Yi Baiti"},
    {u"Tibt", u"Microsoft Himalaya", u"Microsoft Himalaya"},
    {u"Thaa", u"MV Boli", u"MV Boli"},
    {u"Deva", u"Mangal", u"Mangal"},
    {u"Telu", u"Gautami", u"Gautami"},
    {u"Taml", u"Latha", u"Latha"},
    {u"Syrc", u"Estrangelo Edessa", u"Estrangelo Edessa"},
    {u"Orya", u"Kalinga", u"Kalinga"},
    {u"Mlym", u"Kartika", u"Kartika"},
    {u"Laoo", u"DokChampa", u"DokChampa"},
    {u"Sinh", u"Iskoola Pota", u"Iskoola Pota"},
    {u"Mong", u"Mongolian Baiti", u"Mongolian Baiti"},
    {u"Viet", u"Times New Roman", u"Arial"},
    {u"Uigh", u"Microsoft Uighur", u"Microsoft Uighur"},
    {u"Geor", u"Sylfaen", u"Sylfaen"},
};

struct TDefaultScriptTables {
    std::vector<TFontScriptDef> MajorScripts;
    std::vector<TFontScriptDef> MinorScripts;
    StringStringHashtable MajorMap;
    StringStringHashtable MinorMap;
};

std::unique_ptr<const TDefaultScriptTables> BuildTables() {
    auto tables = std::make_unique<TDefaultScriptTables>();
    for (const TScriptPair& p : BuiltInScripts) {
        tables->MajorScripts.push_back(TFontScriptDef::Create(p.Script, p.Major));
        tables->MinorScripts.push_back(TFontScriptDef::Create(p.Script, p.Minor));
        tables->MajorMap.emplace(p.Script, p.Major);
        tables->MinorMap.emplace(p.Script, p.Minor);
    }
    return tables;
}

// constinit makes this object ready before dynamic initialisation runs, so no start-up code in
// another source file can meet it unconstructed.
constinit TStartupTable<TDefaultScriptTables> DefaultScripts(&BuildTables);

// The comma expression exists for its side effect: initialising this constant registers the build
// and free functions while static objects are set up, and true is merely the value stored.
[[maybe_unused]] const bool ThemeFontTablesRegistered =
    (RegisterStartupModule(&BuildDefaultThemeFonts, &FreeDefaultThemeFonts), true);

std::unique_ptr<TThemeFont> CreateDefaultFont(const char16_t* latin, std::span<const TFontScriptDef> scripts) {
    auto font = std::make_unique<TThemeFont>();
    // Pitch 0, character set 1 and an empty panose are the values IsDefault expects, so a font
    // made here passes IsStandardFont; the other two text fonts keep their matching defaults.
    font->Latin = TThemeTextFont::Create(latin, u"", 0, 1);
    for (const TFontScriptDef& def : scripts)
        font->SetScriptFont(def.Script, def.Typeface);
    return font;
}

bool IsStandardFont(const TThemeFont& font, std::u16string_view latin) {
    return TThemeTextFont::IsDefault(font.Latin, latin) && TThemeTextFont::IsDefault(font.EastAsian, u"") &&
           TThemeTextFont::IsDefault(font.ComplexScript, u"");
}

// Every script of the font is a built-in one with the built-in typeface; missing ones are fine.
bool FontScriptsMatch(const TThemeFont& font, const StringStringHashtable& builtIn) {
    for (const auto& [script, typeface] : font.ScriptFonts()) {
        const auto it = builtIn.find(script);
        if (it == builtIn.end() || it->second != typeface) return false;
    }
    return true;
}

} // namespace

// ---- text fonts ----

int TThemeTextFont::CompareTo(const TThemeTextFont& a, const TThemeTextFont& b) {
    if (int c = CompareStrCmp(a.Typeface, b.Typeface, 0)) return c;
    if (int c = CompareStrCmp(a.Panose, b.Panose, 0)) return c;
    if (int c = CompareInt(a.PitchFamily, b.PitchFamily)) return c;
    return CompareInt(a.CharSet, b.CharSet);
}

bool TThemeTextFont::IsDefault(const TThemeTextFont& font, std::u16string_view typeface) {
    return font.Typeface == typeface && font.PitchFamily == 0 && font.CharSet == 1 && font.Panose.empty();
}

// ---- fonts ----

std::unique_ptr<TThemeFont> TThemeFont::CreateFrom(const TThemeTextFont& latin, const TThemeTextFont& eastAsian,
                                                   const TThemeTextFont& complexScript) {
    auto font = std::make_unique<TThemeFont>();
    font->Latin = latin;
    font->EastAsian = eastAsian;
    font->ComplexScript = complexScript;
    return font;
}

void TThemeFont::SetScriptFont(const std::u16string& script, const std::u16string& typeface) {
    const auto it = FScriptFonts.find(script);
    // An empty typeface for an unknown script falls through to the insert below, so it is stored
    // as an entry with an empty typeface.
    if (typeface.empty() && it != FScriptFonts.end()) {
        FScriptFonts.erase(it);
        // The map and the order list must hold the same scripts: Clone looks up each listed script
        // with at, which throws for a missing one.
        FScriptOrder.erase(std::find(FScriptOrder.begin(), FScriptOrder.end(), script));
        return;
    }
    if (it == FScriptFonts.end()) {
        FScriptFonts.emplace(script, typeface);
        FScriptOrder.push_back(script);
    } else {
        it->second = typeface;
    }
}

std::u16string TThemeFont::GetScriptFont(const std::u16string& script) const {
    const auto it = FScriptFonts.find(script);
    return it == FScriptFonts.end() ? std::u16string() : it->second;
}

std::unique_ptr<TThemeFont> TThemeFont::Clone() const {
    auto copy = CreateFrom(Latin, EastAsian, ComplexScript);
    // Walking the order list, not the unordered map, keeps the script order in the copy. Each
    // script is new to the copy, so an entry with an empty typeface survives too.
    for (const std::u16string& script : FScriptOrder)
        copy->SetScriptFont(script, FScriptFonts.at(script));
    return copy;
}

bool TThemeFont::Equals(const TDevuRerObject& other) const {
    const auto* b = dynamic_cast<const TThemeFont*>(&other);
    return b && TThemeTextFont::Equals(Latin, b->Latin) && TThemeTextFont::Equals(EastAsian, b->EastAsian) &&
           TThemeTextFont::Equals(ComplexScript, b->ComplexScript) && FScriptFonts == b->FScriptFonts;
}

// ---- schemes ----

TThemeFontScheme::TThemeFontScheme(std::u16string name, const TThemeFont* majorFont, const TThemeFont* minorFont)
    : FName(std::move(name)), FMajorFont(majorFont ? majorFont->Clone() : CreateDefaultMajorFont()),
      FMinorFont(minorFont ? minorFont->Clone() : CreateDefaultMinorFont()) {}

TThemeFontSchemeRef TThemeFontScheme::Clone() const {
    // Neither pointer is null here, so the constructor clones both fonts and the new scheme shares
    // none with this one.
    return std::make_shared<TThemeFontScheme>(FName, FMajorFont.get(), FMinorFont.get());
}

void TThemeFontScheme::SetMajorFont(std::unique_ptr<TThemeFont> font) {
    FMajorFont = font ? std::move(font) : CreateDefaultMajorFont();
}

void TThemeFontScheme::SetMinorFont(std::unique_ptr<TThemeFont> font) {
    FMinorFont = font ? std::move(font) : CreateDefaultMinorFont();
}

bool TThemeFontScheme::IsStandard() const {
    return FName == u"Office" && IsStandardFont(*FMajorFont, u"Cambria") && IsStandardFont(*FMinorFont, u"Calibri") &&
           FontScriptsMatch(*FMajorFont, DefaultMajorScriptMap()) &&
           FontScriptsMatch(*FMinorFont, DefaultMinorScriptMap());
}

std::unique_ptr<TThemeFont> CreateDefaultMajorFont() {
    return CreateDefaultFont(u"Cambria", DefaultMajorScripts());
}

std::unique_ptr<TThemeFont> CreateDefaultMinorFont() {
    return CreateDefaultFont(u"Calibri", DefaultMinorScripts());
}

TThemeFontSchemeRef CreateDefaultFontScheme() {
    return std::make_shared<TThemeFontScheme>(u"Office", nullptr, nullptr);
}

std::span<const TFontScriptDef> DefaultMajorScripts() {
    return DefaultScripts.Get().MajorScripts;
}

std::span<const TFontScriptDef> DefaultMinorScripts() {
    return DefaultScripts.Get().MinorScripts;
}

const StringStringHashtable& DefaultMajorScriptMap() {
    return DefaultScripts.Get().MajorMap;
}

const StringStringHashtable& DefaultMinorScriptMap() {
    return DefaultScripts.Get().MinorMap;
}

void BuildDefaultThemeFonts() {
    DefaultScripts.Build();
}

void FreeDefaultThemeFonts() {
    DefaultScripts.Free();
}

// ---- theme font names ----

std::int32_t ThemeFontKind(std::u16string_view name) {
    // The match is case-sensitive and looks at the prefix alone: "+mj-xx" still gives 2, and the
    // unknown ending is caught in GetThemeFontPart.
    if (name.starts_with(u"+mj-")) return 2;
    if (name.starts_with(u"+mn-")) return 1;
    return 0;
}

std::optional<TThemeTextFont> GetThemeFontPart(std::u16string_view name, const TThemeFont* font) {
    if (name.size() <= 3 || !font) return std::nullopt;
    // A name of exactly four characters, such as "+mj-", leaves an empty part that matches nothing
    // below.
    const std::u16string_view part = name.size() > 4 ? name.substr(4) : std::u16string_view();
    if (part == u"lt") return font->Latin;
    if (part == u"ea") return font->EastAsian;
    if (part == u"cs") return font->ComplexScript;
    return std::nullopt;
}

std::u16string ResolveThemeFontName(const std::u16string& name, IThemeWorkbook* workbook) {
    if (name.empty() || !workbook) return name;
    const std::int32_t kind = ThemeFontKind(name);
    if (kind == 0) return name;
    // For "+mn-lt" the kind is 1, so the workbook is asked for its minor font and the Latin
    // typeface comes back, Calibri in the built-in one. A missing font or an unknown ending gives
    // no part, and the name is returned as it came.
    const std::optional<TThemeTextFont> part = GetThemeFontPart(name, workbook->GetThemeFont(kind));
    return part ? part->Typeface : name;
}

} // namespace sorvelin::engine
