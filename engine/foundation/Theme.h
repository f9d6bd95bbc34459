#pragma once
// The workbook theme: a name, a version, and its elements (colour scheme, font
// scheme and the format scheme's drawing styles). Every workbook holds exactly
// one, the built-in "Office Theme" when nothing else was read. Copies are deep.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/foundation/FillStyle.h"
#include "engine/foundation/LineStyle.h"
#include "engine/foundation/ThemeColorScheme.h"
#include "engine/foundation/ThemeFontScheme.h"

namespace sorvelin::engine {

// The theme version that marks the default theme in a THEME record.
constexpr std::int32_t DefaultThemeVersion = 124226;

class TThemeFormatScheme;
using IThemeFormatScheme = TThemeFormatScheme;
using TThemeFormatSchemeRef = std::shared_ptr<TThemeFormatScheme>;

// The theme's drawing styles. Empty lists, and indexes past a list's end,
// stand for the built-in styles.
class TThemeFormatScheme : public TRefCountObject {
public:
    TThemeFormatScheme(std::u16string name, std::unique_ptr<TFillStyleList> fillStyles,
                       std::unique_ptr<TLineStyleList> lineStyles, std::unique_ptr<TEffectStyleList> effectStyles,
                       std::unique_ptr<TFillStyleList> bgFillStyles);

    TThemeFormatSchemeRef Clone() const;
    const std::u16string& GetName() const { return FName; }
    void SetName(std::u16string name) { FName = std::move(name); }
    // The lists themselves; the theme part reader adds to them.
    TFillStyleList& GetFillStyles() const { return *FFillStyles; }
    TLineStyleList& GetLineStyles() const { return *FLineStyles; }
    TEffectStyleList& GetEffectStyles() const { return *FEffectStyles; }
    TFillStyleList& GetBgFillStyles() const { return *FBgFillStyles; }
    // Named "Office" with standard fill and background-fill lists; lines and effects are not examined.
    bool IsStandard() const;
    // The scheme element as a theme part gave it (fills, lines, effects, background fills with
    // their colour transforms), written back as it was; empty for a scheme built from the lists.
    std::u16string KeptXml;

private:
    std::u16string FName;
    std::unique_ptr<TFillStyleList> FFillStyles;
    std::unique_ptr<TLineStyleList> FLineStyles;
    std::unique_ptr<TEffectStyleList> FEffectStyles;
    std::unique_ptr<TFillStyleList> FBgFillStyles;
};

class TThemeElements;
using IThemeElements = TThemeElements;
using TThemeElementsRef = std::shared_ptr<TThemeElements>;

class TThemeElements : public TRefCountObject {
public:
    TThemeElements(TThemeColorSchemeRef colorScheme, TThemeFontSchemeRef fontScheme, TThemeFormatSchemeRef formatScheme)
        : FColorScheme(std::move(colorScheme)), FFontScheme(std::move(fontScheme)),
          FFormatScheme(std::move(formatScheme)) {}

    TThemeElementsRef Clone() const;
    bool IsStandard() const;
    // The shared schemes, not copies.
    TThemeColorScheme& GetColorScheme() const { return *FColorScheme; }
    TThemeFontScheme& GetFontScheme() const { return *FFontScheme; }
    TThemeFormatScheme& GetFormatScheme() const { return *FFormatScheme; }
    void SetFormatScheme(TThemeFormatSchemeRef scheme) { FFormatScheme = std::move(scheme); }

private:
    TThemeColorSchemeRef FColorScheme;
    TThemeFontSchemeRef FFontScheme;
    TThemeFormatSchemeRef FFormatScheme;
};

class TTheme;
using ITheme = TTheme;
using TThemeRef = std::shared_ptr<TTheme>;

class TTheme : public TRefCountObject {
public:
    // An empty name and version 0.
    explicit TTheme(TThemeElementsRef elements) : FElements(std::move(elements)) {}

    // A deep copy with an empty name and version 0.
    TThemeRef Clone() const;
    const std::u16string& GetName() const { return FName; }
    void SetName(std::u16string name) { FName = std::move(name); }
    // Shared, not a copy.
    TThemeElements& GetElements() const { return *FElements; }
    std::int32_t GetThemeVersion() const { return FThemeVersion; }
    void SetThemeVersion(std::int32_t version) { FThemeVersion = version; }
    // The default version says so at once; otherwise the name "Office Theme" and standard elements.
    bool IsStandard() const;

private:
    std::u16string FName;
    std::int32_t FThemeVersion = 0;
    TThemeElementsRef FElements;
};

TThemeFormatSchemeRef CreateDefaultFormatScheme();
TThemeElementsRef CreateDefaultThemeElements();
// "Office Theme" with the default version and the built-in elements.
TThemeRef CreateDefaultTheme();

} // namespace sorvelin::engine
