/*
 * Turns a DrawingML theme part into a theme held by a theme record. ReadXlsxTheme works on a clone
 * of the record's theme, or on a default one, and passes it through the colour, font and format
 * scheme readers before storing it and announcing the change. Elements the model has no place for
 * go to the record as outer XML, at the level where they were met. The format scheme is first
 * taken out as text and parsed by a second reader, so that its source can be kept beside the
 * parsed lists.
 */
#include "engine/xlsx/XlsxThemeReader.h"

#include <algorithm>

#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/NumberText.h"
#include "engine/foundation/Stream.h"
#include "engine/foundation/Theme.h"
#include "engine/foundation/ThemeColorScheme.h"
#include "engine/foundation/ThemeFontScheme.h"
#include "engine/foundation/Utf16.h"
#include "engine/xlsx/KeptXml.h"
#include "engine/xlsx/XlsxDrawingMlReader.h"

namespace sorvelin::engine {

namespace {

// Transitional and strict documents bind different URIs to the same vocabulary, so both are
// accepted.
constexpr std::u16string_view DrawingMain = u"http://schemas.openxmlformats.org/drawingml/2006/main";
constexpr std::u16string_view DrawingMainStrict = u"http://purl.oclc.org/ooxml/drawingml/main";

// Goes by the URI bound to the element's prefix, not by the prefix itself; a prefix with no
// binding counts as not DrawingML.
bool IsDrawingMl(TOpenXmlReader& reader) {
    const std::u16string* uri = reader.Xml()->Namespaces().Find(reader.GetPrefix());
    return uri && (*uri == DrawingMain || *uri == DrawingMainStrict);
}

// A scheme colour element: the colour it holds, system colours staying system colours.
bool ReadSchemeColor(TOpenXmlReader& reader, TDrawingColor& color) {
    // Needed only for the call: a colour held inexactly is still taken, and nothing here keeps its
    // XML.
    bool exact = true;
    return ReadDrawingMlColorIn(reader, color, exact);
}

// The format scheme from its XML: fills, lines and background fills into the
// model's lists, effects kept as text. The element itself stays kept as well
// when the lists do not hold it exactly (picture fills, unknown content, lists
// shorter than three), so that a save loses nothing.
TThemeFormatSchemeRef ReadFormatScheme(const std::u16string& xml) {
    TThemeFormatSchemeRef format = CreateDefaultFormatScheme();
    const std::string utf8 = ToUtf8(xml);
    TMemoryStream stream(std::vector<std::uint8_t>(utf8.begin(), utf8.end()));
    TOpenXmlReader reader(stream, false);
    // Starts true and is never set back to true here, so one deviation anywhere is enough to keep
    // the whole element's XML.
    bool exact = true;
    std::int32_t order = 0;
    reader.ForEachRootElement([&] {
        const std::u16string* name = reader.FindAttribute(u"name");
        if (!name) exact = false;
        format->SetName(name ? *name : std::u16string());
        reader.ForEachChild([&] {
            // A copy, because the nested loop still tests it after the reader has moved on to the
            // list's children.
            const std::u16string local = reader.GetLocalName();
            static constexpr std::u16string_view lists[] = {u"fillStyleLst", u"lnStyleLst", u"effectStyleLst",
                                                            u"bgFillStyleLst"};
            // Gives 0 to 3 for a known list and 4 for an unknown element. The lists must come in
            // this order: if lnStyleLst is missing, effectStyleLst gives 2 while order is still 1,
            // and the scheme is inexact. A repeated list fails the same way.
            const auto at = std::find(std::begin(lists), std::end(lists), local) - std::begin(lists);
            if (at != order) exact = false;
            order = static_cast<std::int32_t>(at) + 1;
            // Returns before the count below, so the rule of three entries is not applied to
            // effects.
            if (local == u"effectStyleLst") {
                format->GetEffectStyles().Text = reader.ReadOuterXml();
                return;
            }
            // The order test alone would let an unknown element pass right after the fourth list,
            // where both values are 4.
            if (at == 4) {
                exact = false;
                reader.SkipTag();
                return;
            }
            std::int32_t count = 0;
            reader.ForEachChild([&] {
                const std::u16string child = reader.GetLocalName();
                if (local == u"lnStyleLst" && child == u"ln") {
                    format->GetLineStyles().Add(ReadDrawingMlLine(reader, exact));
                    ++count;
                } else if (local != u"lnStyleLst" && IsDrawingMlFill(child)) {
                    // A fill the model cannot hold leaves an empty entry, so that style indexes stay right.
                    (local == u"fillStyleLst" ? format->GetFillStyles() : format->GetBgFillStyles())
                        .Add(ReadDrawingMlFill(reader, exact));
                    ++count;
                } else {
                    exact = false;
                    reader.SkipTag();
                }
            });
            if (count < 3) exact = false;
        });
    });
    // Catches lists missing at the end, which no later element reveals: a scheme that stops after
    // effectStyleLst leaves order at 3.
    if (order != 4) exact = false;
    if (!exact) format->KeptXml = xml;
    return format;
}

// Builds a font from its latin, ea, cs and per-script children. Other children are handed back
// through kept, because the caller can attach them to the font only once it is stored.
std::unique_ptr<TThemeFont> ReadThemeFont(TOpenXmlReader& reader, TThemeRecord& record,
                                          std::vector<std::u16string>& kept) {
    auto font = std::make_unique<TThemeFont>();
    reader.ForEachChild([&] {
        const std::u16string& local = reader.GetLocalName();
        // Reads attributes of the current element, so it must run before SkipTag moves the reader
        // on.
        auto text = [&] {
            std::int32_t pitch = 0, charset = 1;
            const std::u16string* p = reader.FindAttribute(u"pitchFamily");
            const std::u16string* c = reader.FindAttribute(u"charset");
            // A failed parse restores the default, whatever it left in the variable; charset="x"
            // therefore gives 1, the same as no charset.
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

// A self-closing majorFont or minorFont is skipped, which leaves the font the theme already had.
void ReadFontScheme(TOpenXmlReader& reader, TTheme& theme, TThemeRecord& record) {
    TThemeFontScheme& scheme = theme.GetElements().GetFontScheme();
    scheme.SetName(reader.GetAttribute(u"name"));
    reader.ForEachChild([&] {
        const std::u16string& local = reader.GetLocalName();
        if ((local == u"majorFont" || local == u"minorFont") && !reader.IsEmptyElement()) {
            const bool major = local == u"majorFont";
            std::vector<std::u16string> kept;
            auto font = ReadThemeFont(reader, record, kept);
            // Taken before the move, since font is empty afterwards and the extras still need the
            // object it pointed to.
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
    // The position is cast straight to TThemeColor, so this order must match that enum: accent1 is
    // found at 4 and sets colour 4. It need not match the order of the elements in the part.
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
            // When no colour can be read, the slot keeps the colour it had before.
            if (ReadSchemeColor(reader, color)) scheme.SetColor(static_cast<TThemeColor>(i), color);
            // Leaves the callback for this child, not just the loop, so a known colour is not also
            // recorded as an extra.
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
            // Alternate content is removed before parsing, so XML kept by ReadFormatScheme is also
            // the text without it.
            theme.GetElements().SetFormatScheme(ReadFormatScheme(RemoveAlternateContent(reader.ReadOuterXml())));
        } else {
            record.AddElementsExtra(reader.ReadOuterXml());
        }
    });
}

} // namespace

// A root other than a DrawingML theme is skipped and leaves the record as it was.
void ReadXlsxTheme(TOpenXmlReader& reader, TThemeRecord& record) {
    reader.ForEachRootElement([&] {
        if (reader.GetLocalName() != u"theme" || !IsDrawingMl(reader)) {
            reader.SkipTag();
            return;
        }
        // Whatever the part does not mention keeps its value from the earlier theme. Changes to
        // the model go to the clone and reach the record only through SetTheme, whereas extras are
        // added to the record while reading.
        TThemeRef theme = record.GetTheme() ? record.GetTheme()->Clone() : CreateDefaultTheme();
        theme->SetName(reader.GetAttribute(u"name"));
        reader.ForEachChild([&] {
            if (reader.GetLocalName() == u"themeElements")
                ReadThemeElements(reader, *theme, record);
            else
                record.AddThemeExtra(reader.ReadOuterXml());
        });
        record.SetTheme(std::move(theme));
        // Must follow SetTheme, so that whatever reacts to the change finds the new theme in
        // place.
        record.ThemeChanged();
    });
}

void TXlsxThemePartIO::ReadThemePart(TStream& part, TThemeRecord& record) {
    TOpenXmlReader reader(part, false);
    ReadXlsxTheme(reader, record);
}

} // namespace sorvelin::engine
