/*
 * Builds, copies and recognises workbook themes. Clone and IsStandard both walk down the same
 * tree, from the theme to its elements, then the three schemes and the format scheme's lists,
 * while the CreateDefault functions assemble that tree from the bottom up.
 */
#include "engine/foundation/Theme.h"

namespace sorvelin::engine {

// A null list is replaced by an empty one, so the getters can dereference the pointers without a
// test.
TThemeFormatScheme::TThemeFormatScheme(std::u16string name, std::unique_ptr<TFillStyleList> fillStyles,
                                       std::unique_ptr<TLineStyleList> lineStyles,
                                       std::unique_ptr<TEffectStyleList> effectStyles,
                                       std::unique_ptr<TFillStyleList> bgFillStyles)
    : FName(std::move(name)), FFillStyles(fillStyles ? std::move(fillStyles) : std::make_unique<TFillStyleList>()),
      FLineStyles(lineStyles ? std::move(lineStyles) : std::make_unique<TLineStyleList>()),
      FEffectStyles(effectStyles ? std::move(effectStyles) : std::make_unique<TEffectStyleList>()),
      FBgFillStyles(bgFillStyles ? std::move(bgFillStyles) : std::make_unique<TFillStyleList>()) {}

TThemeFormatSchemeRef TThemeFormatScheme::Clone() const {
    auto copy = std::make_shared<TThemeFormatScheme>(FName, FFillStyles->Clone(), FLineStyles->Clone(),
                                                     FEffectStyles->Clone(), FBgFillStyles->Clone());
    // The constructor does not take the kept XML, so it has to be carried over separately or the
    // copy would lose it.
    copy->KeptXml = KeptXml;
    return copy;
}

bool TThemeFormatScheme::IsStandard() const {
    return FName == u"Office" && FFillStyles->IsStandard(false) && FBgFillStyles->IsStandard(true);
}

TThemeElementsRef TThemeElements::Clone() const {
    return std::make_shared<TThemeElements>(FColorScheme->Clone(), FFontScheme->Clone(), FFormatScheme->Clone());
}

bool TThemeElements::IsStandard() const {
    return FColorScheme->IsStandard() && FFontScheme->IsStandard() && FFormatScheme->IsStandard();
}

// Since name and version are not carried over, a clone of the default theme is not standard until
// the caller sets them again.
TThemeRef TTheme::Clone() const {
    return std::make_shared<TTheme>(FElements->Clone());
}

bool TTheme::IsStandard() const {
    // The version alone settles it: the elements are not examined, even if they were changed after
    // the version was set.
    if (FThemeVersion == DefaultThemeVersion) return true;
    return FName == u"Office Theme" && FElements->IsStandard();
}

TThemeFormatSchemeRef CreateDefaultFormatScheme() {
    return std::make_shared<TThemeFormatScheme>(
        u"Office", std::make_unique<TFillStyleList>(), std::make_unique<TLineStyleList>(),
        std::make_unique<TEffectStyleList>(), std::make_unique<TFillStyleList>());
}

TThemeElementsRef CreateDefaultThemeElements() {
    return std::make_shared<TThemeElements>(CreateDefaultColorScheme(), CreateDefaultFontScheme(),
                                            CreateDefaultFormatScheme());
}

TThemeRef CreateDefaultTheme() {
    auto theme = std::make_shared<TTheme>(CreateDefaultThemeElements());
    theme->SetName(u"Office Theme");
    theme->SetThemeVersion(DefaultThemeVersion);
    return theme;
}

} // namespace sorvelin::engine
