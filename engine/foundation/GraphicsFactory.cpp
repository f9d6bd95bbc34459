/*
 * Creates fonts through one process-wide factory and lets two process-wide handlers step in. A
 * request passes the creating handler, then the factory, then a name check that traces
 * substitutions, and last the created handler, which may ask for one replacement. The direct path
 * skips the name check and the created handler. Factory and handlers have separate locks, and
 * handlers run with neither held. A factory must be registered before a font is requested. The
 * fixed-metric font computes its sizes from constants instead of asking the platform.
 */
#include "engine/foundation/GraphicsFactory.h"

#include <mutex>

#include "engine/foundation/DevuRerErrorInfo.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/TextUtils.h"

namespace sorvelin::engine {

namespace {

// A function-local static is built on first use, so code running during static initialisation of
// another source file can already take the lock.
std::mutex& FactoryLock() {
    static std::mutex lock;
    return lock;
}

std::unique_ptr<TGraphicsFactory>& FactorySlot() {
    static std::unique_ptr<TGraphicsFactory> slot;
    return slot;
}

struct TFontHandlers {
    std::mutex Lock;
    TFontCreatingHandler Creating;
    TFontCreatedHandler Created;
};

TFontHandlers& FontHandlers() {
    static TFontHandlers handlers;
    return handlers;
}

// A copy, so that a handler may run (and even unregister itself) without the lock held.
TFontCreatingHandler CurrentFontCreatingHandler() {
    std::lock_guard guard(FontHandlers().Lock);
    return FontHandlers().Creating;
}

TFontCreatedHandler CurrentFontCreatedHandler() {
    std::lock_guard guard(FontHandlers().Lock);
    return FontHandlers().Created;
}

// Returns the request as the handler left it; with events off or no handler registered, the
// arguments come back unchanged.
TFontCreatingEventArgs RaiseFontCreating(std::u16string_view name, std::uint32_t style, double size, bool events) {
    TFontCreatingEventArgs args{std::u16string(name), style, size};
    if (events)
        if (const TFontCreatingHandler handler = CurrentFontCreatingHandler()) handler(args);
    return args;
}

bool IsCalibri(std::u16string_view name) {
    static constexpr std::u16string_view calibri = u"calibri";
    if (name.size() != calibri.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char16_t c = name[i];
        // Only ASCII capitals are folded, which is enough because the name compared with is plain
        // ASCII.
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
        if (c != calibri[i]) return false;
    }
    return true;
}

class TFixedMetricFont : public TUIFont {
public:
    TFixedMetricFont(std::u16string_view name, std::uint32_t style, double size)
        : FName(name), FStyle(style), FSize(size) {}
    std::u16string Name() const override { return FName; }
    double SizeInPoints() const override { return FSize; }
    std::uint32_t Style() const override { return FStyle; }
    double Height(double dpi) const override { return Em(dpi) * 1.15; }
    // Adds up widths per UTF-16 unit without kerning, so a character stored as a surrogate pair
    // counts as two digits. Empty text is 0 wide.
    double StringWidth(std::u16string_view text, double dpi) const override {
        double width = 0;
        for (char16_t c : text)
            width += CharWidth(c, dpi);
        return width;
    }
    double Ascent(double dpi) const override { return Em(dpi) * 0.905; }
    double Descent(double dpi) const override { return Em(dpi) * 0.212; }

private:
    // Points to pixels, 72 points to the inch: 10 pt at 96 dpi gives 13.33 px, and the other
    // metrics are multiples of this.
    double Em(double dpi) const { return FSize * dpi / 72.0; }
    double CharWidth(char16_t c, double dpi) const {
        // Calibri is narrower: its 11 pt digit matches Arial's 10 pt one.
        const double digit = Em(dpi) * (IsCalibri(FName) ? 0.4773 : 0.525) * ((FStyle & TUIFontStyle::Bold) ? 1.05 : 1);
        // With a 7 px digit a space is 3.5 px, an "i" 2.8 px and an "m" 10.5 px; bold widens that
        // digit to 7.35 px. Italic and the underline styles do not change the width.
        if (c == u' ') return digit * 0.5;
        if (c == u'i' || c == u'l' || c == u'.' || c == u',' || c == u'\'' || c == u'!') return digit * 0.4;
        if (c == u'm' || c == u'w' || c == u'M' || c == u'W') return digit * 1.5;
        return digit;
    }

    std::u16string FName;
    std::uint32_t FStyle;
    double FSize;
};

// Trimmed and ignoring case.
bool SameFontName(std::u16string_view a, std::u16string_view b) {
    // Trimming comes before the length test, so "Arial " and "arial" match. Only ASCII letters are
    // folded; other letters must be identical.
    a = TrimText(a);
    b = TrimText(b);
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x + 32);
        if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y + 32);
        if (x != y) return false;
    }
    return true;
}

// The factory is held for the whole creation: replacing it meanwhile waits.
std::unique_ptr<TUIFont> CreateFromFactory(std::u16string_view name, std::uint32_t style, double size, bool direct) {
    // The mutex is not recursive, so a factory's CreateFont or CreateFontDirect must not call back
    // into functions that take this lock, such as HasGraphicsFactory or TUIFont::Create.
    std::lock_guard guard(FactoryLock());
    if (!FactorySlot()) throw Exception(TEngineError::GraphicsFactoryMissing);
    return direct ? FactorySlot()->CreateFontDirect(name, style, size) : FactorySlot()->CreateFont(name, style, size);
}

} // namespace

TGraphicsFactory& GetCurrentGraphicsFactory() {
    std::lock_guard guard(FactoryLock());
    if (!FactorySlot()) throw Exception(TEngineError::GraphicsFactoryMissing);
    // The lock covers only the lookup. The reference stays valid until SetCurrentGraphicsFactory
    // replaces or clears the factory, so callers should not keep it across such a call.
    return *FactorySlot();
}

void SetCurrentGraphicsFactory(std::unique_ptr<TGraphicsFactory> factory) {
    std::lock_guard guard(FactoryLock());
    // The previous factory is destroyed here with the lock still held, so its destructor must not
    // use the functions that take it.
    FactorySlot() = std::move(factory);
}

void SetFontCreatingHandler(TFontCreatingHandler handler) {
    // A creation that has already copied the old handler still calls it after this returns, so
    // whatever the handler captured must outlive such calls.
    std::lock_guard guard(FontHandlers().Lock);
    FontHandlers().Creating = std::move(handler);
}

void SetFontCreatedHandler(TFontCreatedHandler handler) {
    std::lock_guard guard(FontHandlers().Lock);
    FontHandlers().Created = std::move(handler);
}

bool HasGraphicsFactory() {
    std::lock_guard guard(FactoryLock());
    return FactorySlot() != nullptr;
}

std::unique_ptr<TUIFont> TUIFont::Create(std::u16string_view name, double size) {
    return CreateStyled(name, 0, size);
}

std::unique_ptr<TUIFont> TUIFont::CreateStyled(std::u16string_view name, std::uint32_t style, double size) {
    return CreateWithEvents(name, style, true, size);
}

std::unique_ptr<TUIFont> TUIFont::CreateWithEvents(std::u16string_view name, std::uint32_t style, bool events,
                                                   double size) {
    // From here on the handler's version of the request counts: the substitution check and
    // RequestedName use the changed name, not the caller's.
    const TFontCreatingEventArgs asked = RaiseFontCreating(name, style, size, events);
    auto font = CreateFromFactory(asked.Name, asked.Style, asked.Size, false);
    font->SetRequestedName(asked.Name);
    // The platform gave another family than the one asked for: the text is measured with it, and
    // the trace says so.
    const std::u16string actual = font->Name();
    if (!SameFontName(actual, asked.Name) && TraceEnabled())
        TraceError(std::make_unique<TPdfFontNotFoundError>(
            FormatMessage(TEngineError::FontSubstituted, {asked.Name, actual}), asked.Name, actual));
    if (!events) return font;
    const TFontCreatedHandler created = CurrentFontCreatedHandler();
    if (!created) return font;
    // CreateAnother starts false and the New fields start empty or zero, so a handler that wants a
    // replacement must fill in name, style and size itself.
    TFontCreatedEventArgs done{actual, font->Style(), font->SizeInPoints(), asked.Name};
    created(done);
    if (!done.CreateAnother) return font;
    // The replacement raises no events of its own: a handler that always asks again cannot loop.
    font.reset();
    return CreateWithEvents(done.NewName, done.NewStyle, false, done.NewSize);
}

std::unique_ptr<TUIFont> TUIFont::CreateDirect(std::u16string_view name, std::uint32_t style, double size) {
    // The creating handler always runs here, but the created handler does not and a substituted
    // family is not traced.
    const TFontCreatingEventArgs asked = RaiseFontCreating(name, style, size, true);
    auto font = CreateFromFactory(asked.Name, asked.Style, asked.Size, true);
    font->SetRequestedName(asked.Name);
    return font;
}

std::unique_ptr<TUIFont> CreateUIFontWithFallback(std::u16string_view name, std::uint32_t style, double size) {
    try {
        return TUIFont::CreateStyled(name, style, size);
    } catch (const Exception&) {
        // Without a factory the direct attempt would fail in the same way, so the first error is
        // passed on.
        if (!HasGraphicsFactory()) throw;
        // Starts again from the caller's arguments, so the creating handler can run a second time
        // for one request. An exception from this attempt reaches the caller.
        return TUIFont::CreateDirect(name, style, size);
    }
}

std::unique_ptr<TUIFont> TFixedMetricGraphicsFactory::CreateFont(std::u16string_view name, std::uint32_t style,
                                                                 double size) {
    // Any name is accepted and reported back as given, so the substitution check finds no
    // difference. CreateFontDirect is inherited and ends up here too.
    return std::make_unique<TFixedMetricFont>(name, style, size);
}

} // namespace sorvelin::engine
