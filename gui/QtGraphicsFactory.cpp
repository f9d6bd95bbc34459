/*
 * Measures text for the engine with Qt fonts. The factory hands out fonts that each hold one QFont
 * laid out at 100 pixels per point, and every metric is scaled from that layout to the dpi asked
 * for, so one object serves any resolution. Qt needs a QGuiApplication to exist before fonts are
 * measured.
 */
#include "gui/QtGraphicsFactory.h"

#include <algorithm>

#include <QFont>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QString>

#include "engine/api/TextMeasure.h"

namespace sorvelin::gui {

namespace {

class TQtFont : public engine::TUIFont {
public:
    TQtFont(std::u16string_view name, std::uint32_t style, double size)
        : FName(name), FStyle(style), FSize(size),
          FFont(QString::fromUtf16(name.data(), static_cast<qsizetype>(name.size()))) {
        FFont.setBold((style & engine::TUIFontStyle::Bold) != 0);
        FFont.setItalic((style & engine::TUIFontStyle::Italic) != 0);
        // The toolkit draws one line for either kind; the style keeps which it was.
        FFont.setUnderline((style & (engine::TUIFontStyle::Underline | engine::TUIFontStyle::DoubleUnderline)) != 0);
        FFont.setStrikeOut((style & engine::TUIFontStyle::Strikeout) != 0);
        // Sized in pixels at 72 dpi so that every resolution scales from one measurement.
        FFont.setPixelSize(std::max(1, static_cast<int>(size * 100 + 0.5)));
    }
    // The family Qt resolved, which differs from the requested name when that font is not
    // installed and another stands in.
    std::u16string Name() const override {
        const QString family = QFontInfo(FFont).family();
        return std::u16string(reinterpret_cast<const char16_t*>(family.utf16()), static_cast<size_t>(family.size()));
    }
    // The size as given, while the layout rounds to a hundredth of a point and never goes below
    // one pixel: 10.5 gives 1050 pixels, and 0 gives 1 pixel but still reports 0.
    double SizeInPoints() const override { return FSize; }
    std::uint32_t Style() const override { return FStyle; }
    // A 10 pt font is laid out at 1000 pixels; if its height there is 1200, then 96 dpi gives 1200
    // * 96 / 72 / 100 = 16.
    double Height(double dpi) const override { return QFontMetricsF(FFont).height() * Scale(dpi); }
    double StringWidth(std::u16string_view text, double dpi) const override {
        const QString s = QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
        return QFontMetricsF(FFont).horizontalAdvance(s) * Scale(dpi);
    }
    double Ascent(double dpi) const override { return QFontMetricsF(FFont).ascent() * Scale(dpi); }
    double Descent(double dpi) const override { return QFontMetricsF(FFont).descent() * Scale(dpi); }

private:
    // The font is laid out 100 times larger than 1 pt = 1 px, for precision.
    static double Scale(double dpi) { return dpi / 72.0 / 100.0; }

    std::u16string FName;
    std::uint32_t FStyle;
    double FSize;
    QFont FFont;
};

class TQtGraphicsFactory : public engine::TGraphicsFactory {
public:
    std::unique_ptr<engine::TUIFont> CreateFont(std::u16string_view name, std::uint32_t style, double size) override {
        return std::make_unique<TQtFont>(name, style, size);
    }
};

} // namespace

std::unique_ptr<engine::TGraphicsFactory> CreateQtGraphicsFactory() {
    return std::make_unique<TQtGraphicsFactory>();
}

} // namespace sorvelin::gui
