#include "engine/xlsx/XlsxThemeReader.h"

#include "engine/formats/Theme.h"
#include "engine/formats/ThemeColorScheme.h"
#include "engine/formats/ThemeFontScheme.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/NumberText.h"
#include "engine/xlsx/KeptXml.h"

namespace sorvelin::engine {

namespace {

constexpr std::u16string_view DrawingMain = u"http://schemas.openxmlformats.org/drawingml/2006/main";
constexpr std::u16string_view DrawingMainStrict = u"http://purl.oclc.org/ooxml/drawingml/main";

bool IsDrawingMl(TOpenXmlReader& reader) {
    const std::u16string* uri = reader.Xml()->Namespaces().Find(reader.GetPrefix());
    return uri && (*uri == DrawingMain || *uri == DrawingMainStrict);
}

std::int32_t HexByte(const std::u16string& text, std::size_t at) {
    std::int32_t value = 0;
    for (std::size_t i = at; i < at + 2; ++i) {
        const char16_t c = text[i];
        value = value * 16 + (c >= u'0' && c <= u'9'   ? c - u'0'
                              : c >= u'a' && c <= u'f' ? c - u'a' + 10
                              : c >= u'A' && c <= u'F' ? c - u'A' + 10
                                                       : 0);
    }
    return value;
}

bool RgbOf(const std::u16string& text, TDrawingColor& color) {
    if (text.size() != 6) return false;
    color =
        TDrawingColor::FromRgb(static_cast<std::uint8_t>(HexByte(text, 0)), static_cast<std::uint8_t>(HexByte(text, 2)),
                               static_cast<std::uint8_t>(HexByte(text, 4)));
    return true;
}

// A scheme colour element: its srgbClr, or the last colour a sysClr names.
// Colour transforms inside are not applied.
bool ReadSchemeColor(TOpenXmlReader& reader, TDrawingColor& color) {
    bool found = false;
    reader.ForEachChild([&] {
        const std::u16string& local = reader.GetLocalName();
        if (local == u"srgbClr") {
            found = RgbOf(reader.GetAttribute(u"val"), color) || found;
        } else if (local == u"sysClr") {
            found = RgbOf(reader.GetAttribute(u"lastClr"), color) || found;
        }
        reader.SkipTag();
    });
    return found;
}

std::unique_ptr<TThemeFont> ReadThemeFont(TOpenXmlReader& reader, TThemeRecord& record,
                                          std::vector<std::u16string>& kept) {
    auto font = std::make_unique<TThemeFont>();
    reader.ForEachChild([&] {
        const std::u16string& local = reader.GetLocalName();
        auto text = [&] {
            std::int32_t pitch = 0, charset = 1;
            const std::u16string* p = reader.FindAttribute(u"pitchFamily");
            const std::u16string* c = reader.FindAttribute(u"charset");
            if (p && !TryStrToIntInv(*p, pitch)) pitch = 0;
            if (c && !TryStrToIntInv(*c, charset)) charset = 1;
            return TThemeTextFont::Create(reader.GetAttribute(u"typeface"), reader.GetAttribute(u"panose"), pitch,
                                          charset);
        };
        if (local == u"latin") {
            font->Latin = text();
            reader.SkipTag();
        } else if (local == u"ea") {
            font->EastAsian = text();
            reader.SkipTag();
        } else if (local == u"cs") {
            font->ComplexScript = text();
            reader.SkipTag();
        } else if (local == u"font") {
            font->SetScriptFont(reader.GetAttribute(u"script"), reader.GetAttribute(u"typeface"));
            reader.SkipTag();
        } else {
            kept.push_back(reader.ReadOuterXml());
        }
    });
    return font;
}

void ReadFontScheme(TOpenXmlReader& reader, TTheme& theme, TThemeRecord& record) {
    TThemeFontScheme& scheme = theme.GetElements().GetFontScheme();
    scheme.SetName(reader.GetAttribute(u"name"));
    reader.ForEachChild([&] {
        const std::u16string& local = reader.GetLocalName();
        if ((local == u"majorFont" || local == u"minorFont") && !reader.IsEmptyElement()) {
            const bool major = local == u"majorFont";
            std::vector<std::u16string> kept;
            auto font = ReadThemeFont(reader, record, kept);
            TThemeFont* stored = font.get();
            if (major)
                scheme.SetMajorFont(std::move(font));
            else
                scheme.SetMinorFont(std::move(font));
            for (std::u16string& xml : kept)
                record.AddFontExtra(*stored, std::move(xml));
        } else if (local == u"majorFont" || local == u"minorFont") {
            reader.SkipTag();
        } else {
            record.AddFontSchemeExtra(reader.ReadOuterXml());
        }
    });
}

void ReadColorScheme(TOpenXmlReader& reader, TTheme& theme, TThemeRecord& record) {
    static constexpr std::u16string_view names[12] = {u"lt1",     u"dk1",     u"lt2",     u"dk2",
                                                      u"accent1", u"accent2", u"accent3", u"accent4",
                                                      u"accent5", u"accent6", u"hlink",   u"folHlink"};
    TThemeColorScheme& scheme = theme.GetElements().GetColorScheme();
    scheme.SetName(reader.GetAttribute(u"name"));
    reader.ForEachChild([&] {
        const std::u16string& local = reader.GetLocalName();
        for (std::int32_t i = 0; i < 12; ++i) {
            if (local != names[i]) continue;
            TDrawingColor color;
            if (ReadSchemeColor(reader, color)) scheme.SetColor(static_cast<TThemeColor>(i), color);
            return;
        }
        record.AddColorSchemeExtra(reader.ReadOuterXml());
    });
}

void ReadThemeElements(TOpenXmlReader& reader, TTheme& theme, TThemeRecord& record) {
    reader.ForEachChild([&] {
        const std::u16string& local = reader.GetLocalName();
        if (local == u"clrScheme") {
            ReadColorScheme(reader, theme, record);
        } else if (local == u"fontScheme") {
            ReadFontScheme(reader, theme, record);
        } else if (local == u"fmtScheme") {
            // The style lists stay those of the default theme for drawing; the element itself is
            // kept whole so that a save writes the file's own fills, lines and effects.
            TThemeFormatScheme& format = theme.GetElements().GetFormatScheme();
            format.SetName(reader.GetAttribute(u"name"));
            format.KeptXml = RemoveAlternateContent(reader.ReadOuterXml());
        } else {
            record.AddElementsExtra(reader.ReadOuterXml());
        }
    });
}

} // namespace

void ReadXlsxTheme(TOpenXmlReader& reader, TThemeRecord& record) {
    reader.ForEachRootElement([&] {
        if (reader.GetLocalName() != u"theme" || !IsDrawingMl(reader)) {
            reader.SkipTag();
            return;
        }
        TThemeRef theme = record.GetTheme() ? record.GetTheme()->Clone() : CreateDefaultTheme();
        theme->SetName(reader.GetAttribute(u"name"));
        reader.ForEachChild([&] {
            if (reader.GetLocalName() == u"themeElements")
                ReadThemeElements(reader, *theme, record);
            else
                record.AddThemeExtra(reader.ReadOuterXml());
        });
        record.SetTheme(std::move(theme));
        record.ThemeChanged();
    });
}

void TXlsxThemePartIO::ReadThemePart(TStream& part, TThemeRecord& record) {
    TOpenXmlReader reader(part, false);
    ReadXlsxTheme(reader, record);
}

} // namespace sorvelin::engine
