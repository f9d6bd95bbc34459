#pragma once
// Text measurement of the platform: a process-wide factory makes fonts that
// measure strings. The program registers one over its GUI toolkit; headless
// use registers the fixed-metric factory so results do not depend on the
// fonts installed on the machine.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/foundation/DevuRerObject.h"

namespace sorvelin::engine {

namespace TUIFontStyle {
constexpr std::uint32_t Bold = 1;
constexpr std::uint32_t Italic = 2;
constexpr std::uint32_t Underline = 4;
constexpr std::uint32_t Strikeout = 8;
constexpr std::uint32_t DoubleUnderline = 16;
} // namespace TUIFontStyle

class TUIFont : public TDevuRerObject {
public:
    // name, size in points
    static std::unique_ptr<TUIFont> Create(std::u16string_view name, double size);
    static std::unique_ptr<TUIFont> CreateStyled(std::u16string_view name, std::uint32_t style, double size);
    static std::unique_ptr<TUIFont> CreateWithEvents(std::u16string_view name, std::uint32_t style, bool events,
                                                     double size);
    static std::unique_ptr<TUIFont> CreateDirect(std::u16string_view name, std::uint32_t style, double size);

    // The font the platform actually made (may be a substitute).
    virtual std::u16string Name() const = 0;
    virtual double SizeInPoints() const = 0;
    virtual std::uint32_t Style() const = 0;
    // Line height in pixels at the resolution.
    virtual double Height(double dpi) const = 0;
    // Width in pixels of the text at the resolution.
    virtual double StringWidth(std::u16string_view text, double dpi) const = 0;
    virtual double Ascent(double dpi) const = 0;
    virtual double Descent(double dpi) const = 0;

    // The name that was asked for.
    const std::u16string& RequestedName() const { return FRequestedName; }
    void SetRequestedName(std::u16string name) { FRequestedName = std::move(name); }

private:
    std::u16string FRequestedName;
};

class TGraphicsFactory : public TDevuRerObject {
public:
    // For fonts created through the font events and without them.
    virtual std::unique_ptr<TUIFont> CreateFont(std::u16string_view name, std::uint32_t style, double size) = 0;
    virtual std::unique_ptr<TUIFont> CreateFontDirect(std::u16string_view name, std::uint32_t style, double size) {
        return CreateFont(name, style, size);
    }
};

// Before a font is made: the handler may change what is asked for.
struct TFontCreatingEventArgs {
    std::u16string Name;
    std::uint32_t Style = 0;
    double Size = 0; // points
};

// After a font is made through the events: the handler sees what the platform gave and may ask
// for another font by setting CreateAnother and the name, style and size to ask for.
struct TFontCreatedEventArgs {
    std::u16string ActualName;
    std::uint32_t Style = 0;
    double Size = 0;
    std::u16string RequestedName;
    bool CreateAnother = false;
    std::u16string NewName;
    std::uint32_t NewStyle = 0;
    double NewSize = 0;
};

using TFontCreatingHandler = std::function<void(TFontCreatingEventArgs&)>;
using TFontCreatedHandler = std::function<void(TFontCreatedEventArgs&)>;

// Process-wide, as the factory is; an empty handler unregisters.
void SetFontCreatingHandler(TFontCreatingHandler handler);
void SetFontCreatedHandler(TFontCreatedHandler handler);

// Raises when no factory is registered.
TGraphicsFactory& GetCurrentGraphicsFactory();
// Replaces (and frees) the registered factory; null empties the slot.
void SetCurrentGraphicsFactory(std::unique_ptr<TGraphicsFactory> factory);
bool HasGraphicsFactory();

// CreateStyled, falling back to CreateDirect when the platform refuses the font.
std::unique_ptr<TUIFont> CreateUIFontWithFallback(std::u16string_view name, std::uint32_t style, double size);

// Fonts with fixed metrics: the digit "0" of Arial 10 pt and Calibri 11 pt is
// 7 px wide at 96 dpi and other sizes scale from there.
class TFixedMetricGraphicsFactory : public TGraphicsFactory {
public:
    std::unique_ptr<TUIFont> CreateFont(std::u16string_view name, std::uint32_t style, double size) override;
};

} // namespace sorvelin::engine
