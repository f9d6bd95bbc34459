#pragma once
// The twelve colours of a workbook theme, in the engine's theme-colour order
// (light 1, dark 1, light 2, dark 2, accents 1 to 6, hyperlink, followed
// hyperlink), which is not the order of the theme part.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/DevuRerObject.h"
#include "engine/foundation/DrawingColor.h"

namespace sorvelin::engine {

class TThemeColorScheme;
using IThemeColorScheme = TThemeColorScheme;
using TThemeColorSchemeRef = std::shared_ptr<TThemeColorScheme>;

class TThemeColorScheme : public TRefCountObject {
public:
    // The built-in scheme "Office".
    TThemeColorScheme();

    void Reset();
    // A deep copy, whatever the number of colours.
    TThemeColorSchemeRef Clone() const;
    const std::u16string& GetName() const { return FName; }
    void SetName(std::u16string name) { FName = std::move(name); }
    // Named "Office" with exactly the twelve built-in colours.
    bool IsStandard() const;
    // The array itself; SetColors takes any length.
    std::vector<TDrawingColor>& GetColors() { return FColors; }
    const std::vector<TDrawingColor>& GetColors() const { return FColors; }
    void SetColors(std::vector<TDrawingColor> colors) { FColors = std::move(colors); }
    // ColorEnumInvalid ("Theme") for an index outside 0..11 or past the colours.
    TDrawingColor GetColor(TThemeColor index) const;
    // As GetColor; then ThemeColorThemed for a colour of the theme kind.
    void SetColor(TThemeColor index, const TDrawingColor& color);

private:
    std::size_t CheckIndex(TThemeColor index) const;

    std::u16string FName;
    std::vector<TDrawingColor> FColors;
};

TThemeColorSchemeRef CreateDefaultColorScheme();
// ColorEnumInvalid outside 0..11.
TDrawingColor DefaultThemeColor(TThemeColor index);

} // namespace sorvelin::engine
