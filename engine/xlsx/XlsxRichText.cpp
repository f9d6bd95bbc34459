/*
 * Converts fonts, colours and string items between SpreadsheetML elements and the engine's font,
 * colour and run types, in both directions. On reading, ReadStringItem gathers the text and its
 * runs, hands the properties of a run to ReadFontProperties, and that hands a colour element to
 * ReadXlsxColor. Writing goes the same way down, from WriteXlsxStringItem through
 * WriteFontProperties to WriteXlsxColor. The element readers expect the reader on the element and
 * leave it past that element, while the colour functions touch attributes alone and leave the
 * position to their caller.
 */
#include "engine/xlsx/XlsxRichText.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/NumberText.h"
#include "engine/xlsx/OpenXmlAttributes.h"
#include "engine/xlsx/OpenXmlWriter.h"

namespace sorvelin::engine {

namespace {

// An absent attribute and one that does not parse both give the default, so a damaged number costs
// its own value and not the font or colour around it.
double DoubleOr(TOpenXmlReader& reader, std::u16string_view name, double defaultValue) {
    const std::u16string* text = reader.FindAttribute(name);
    if (!text) return defaultValue;
    double value = 0;
    return TryParseXmlDouble(*text, value) ? value : defaultValue;
}

// A style element without a val attribute means on, so a bare b turns bold on and val 0 turns it
// off.
bool ValOn(TOpenXmlReader& reader) {
    return reader.GetAttributeBool(u"val", true);
}

// The bit is cleared as well as set, because a font that is already bold must lose the bit when
// the element read says off.
void SetStyleBit(TDvrFont& font, TDvrFontStyles bit, bool on) {
    if (on)
        font.Style = static_cast<TDvrFontStyles>(font.Style | bit);
    else
        font.Style = static_cast<TDvrFontStyles>(font.Style & ~bit);
}

} // namespace

TDvrFont XlsxDefaultFont() {
    TDvrFont font;
    font.Name = u"Arial";
    // Size20 counts twentieths of a point, so 200 is 10 points.
    font.Size20 = 200;
    font.Color = TExcelColor::FromAutomatic(TAutomaticColor::FontAutomatic);
    return font;
}

// The kinds are tried in a fixed order: auto, theme, rgb, indexed. One that is present but
// unusable falls through to the next, so theme 12 beside a valid rgb gives the rgb colour. The
// reader is not moved.
TExcelColor ReadXlsxColor(TOpenXmlReader& reader, TAutomaticColor automatic) {
    // The tint goes with a theme, rgb or indexed colour alike. An automatic colour is made without
    // it.
    const double tint = DoubleOr(reader, u"tint", 0);
    if (reader.GetAttributeBool(u"auto", false)) return TExcelColor::FromAutomatic(automatic);
    if (const std::u16string* theme = reader.FindAttribute(u"theme")) {
        std::int32_t index = 0;
        // The range check keeps the cast below from making a theme colour outside the twelve from
        // 0 to 11.
        if (TryStrToIntInv(*theme, index) && index >= 0 && index <= 11)
            return TExcelColor::FromThemeWithTint(static_cast<TThemeColor>(index), tint);
    }
    if (const std::u16string* rgb = reader.FindAttribute(u"rgb")) {
        std::uint32_t value = 0;
        // Eight hex digits fill the 32 bits of the value, and a longer text would push its first
        // digits out. A shorter text is taken as it stands: FF0000 gives 0x00FF0000, with nothing
        // in the top byte.
        bool ok = !rgb->empty() && rgb->size() <= 8;
        for (char16_t c : *rgb) {
            std::uint32_t digit;
            if (c >= u'0' && c <= u'9')
                digit = c - u'0';
            else if (c >= u'a' && c <= u'f')
                digit = c - u'a' + 10;
            else if (c >= u'A' && c <= u'F')
                digit = c - u'A' + 10;
            else {
                ok = false;
                break;
            }
            // Each digit moves the earlier ones up by four bits: for 1A the value goes from 0 to 1
            // and then to 0x1A, which is 26.
            value = (value << 4) | digit;
        }
        // A text with a wrong character has left a partial value behind, so it is used only when
        // every digit was good.
        if (ok) return TExcelColor::FromArgbWithTint(value, tint);
    }
    if (reader.FindAttribute(u"indexed")) {
        const std::int32_t index = AttributeIntOr(reader, u"indexed", -1);
        // The model's index is 7 below the file's: 8 in the file becomes 1 here. WriteXlsxColor
        // adds the 7 back, so the two places have to change together.
        if (index >= 0) return TExcelColor::FromIndexWithTint(index - 7, tint);
    }
    return TExcelColor::FromAutomatic(automatic);
}

// Members the element does not name keep what the font came with, so the caller picks the starting
// values. ReadStringItem, for one, passes XlsxDefaultFont.
void ReadFontProperties(TOpenXmlReader& reader, TDvrFont& font, TXlsxFontApply* apply) {
    // An empty element has no end tag for the loop below to stop at. Font and flags stay as they
    // came.
    if (reader.IsEmptyElement()) {
        reader.NextTag();
        return;
    }
    // A throwaway set of flags takes the marks when the caller wants none, so the branches below
    // need no test for null.
    TXlsxFontApply ignored;
    TXlsxFontApply& flags = apply ? *apply : ignored;
    const std::u16string name = reader.GetTagName();
    reader.NextTag();
    while (!reader.EndOfTag(name)) {
        const std::u16string& local = reader.GetLocalName();
        if (local == u"b") {
            // The mask records that the element was met, whatever its value. With val 0 the style
            // bit is off but the mask bit is on, and that lets WriteFontProperties write an
            // explicit off.
            SetStyleBit(font, 0x01, ValOn(reader)), flags.StyleMask |= 0x01;
        } else if (local == u"i") {
            SetStyleBit(font, 0x02, ValOn(reader)), flags.StyleMask |= 0x02;
        } else if (local == u"strike") {
            SetStyleBit(font, 0x04, ValOn(reader)), flags.StyleMask |= 0x04;
        } else if (local == u"condense") {
            SetStyleBit(font, 0x80, ValOn(reader)), flags.StyleMask |= 0x80;
        } else if (local == u"extend") {
            SetStyleBit(font, 0x100, ValOn(reader)), flags.StyleMask |= 0x100;
        } else if (local == u"outline") {
            SetStyleBit(font, 0x20, ValOn(reader)), flags.StyleMask |= 0x20;
        } else if (local == u"shadow") {
            SetStyleBit(font, 0x40, ValOn(reader)), flags.StyleMask |= 0x40;
        } else if (local == u"u") {
            const std::u16string v = reader.GetAttribute(u"val");
            // A missing or unknown val counts as a single underline, which is what a bare u
            // element means.
            font.Underline = v == u"double"             ? TDvrUnderline::Double
                             : v == u"singleAccounting" ? TDvrUnderline::SingleAccounting
                             : v == u"doubleAccounting" ? TDvrUnderline::DoubleAccounting
                             : v == u"none"             ? TDvrUnderline::None
                                                        : TDvrUnderline::Single;
            flags.Underline = true;
        } else if (local == u"vertAlign") {
            const std::u16string v = reader.GetAttribute(u"val");
            // Both bits are set from the one value, so superscript clears an earlier subscript and
            // the reverse, and baseline clears both.
            SetStyleBit(font, 0x08, v == u"superscript");
            SetStyleBit(font, 0x10, v == u"subscript");
            flags.VertAlign = true;
        } else if (local == u"sz") {
            // The file gives points and the model twentieths: 10.5 becomes 210, and 11.24 gives
            // 224.8, which rounds to 225. A missing or unreadable size counts as 10 points, or
            // 200.
            const double size = DoubleOr(reader, u"val", 10) * 20;
            // Sizes past any font are cut rather than overflowing.
            font.Size20 =
                std::isfinite(size) && std::fabs(size) < 1e9 ? static_cast<std::int32_t>(std::nearbyint(size)) : 0;
            flags.Size = true;
        } else if (local == u"color") {
            font.Color = ReadXlsxColor(reader, TAutomaticColor::FontAutomatic);
            flags.Color = true;
        } else if (local == u"name" || local == u"rFont") {
            // A styles font calls this element name and a run calls it rFont. One branch serves
            // both.
            font.Name = reader.GetAttribute(u"val");
            flags.Name = true;
        } else if (local == u"family") {
            font.Family = static_cast<std::uint8_t>(AttributeIntOr(reader, u"val", 0));
            flags.Family = true;
        } else if (local == u"charset") {
            font.CharSet = static_cast<std::uint8_t>(AttributeIntOr(reader, u"val", 0));
            flags.CharSet = true;
        } else if (local == u"scheme") {
            const std::u16string v = reader.GetAttribute(u"val");
            font.Scheme = v == u"minor" ? TFontScheme::Minor : v == u"major" ? TFontScheme::Major : TFontScheme::None;
            flags.Scheme = true;
        }
        // Values sit in attributes, so one step leads on from a handled element and from an
        // unknown one alike.
        reader.NextTagInside();
    }
}

// The text of the item and of its runs is joined into one string, and each run records where its
// part begins. Runs holding "ab" and "cd" give the text "abcd" with runs at 0 and 2. The item is
// cleared first, so one object can be used for many calls.
void ReadStringItem(TOpenXmlReader& reader, TXlsxStringItem& item) {
    item.Clear();
    if (reader.IsEmptyElement()) {
        reader.NextTag();
        return;
    }
    const std::u16string name = reader.GetTagName();
    reader.NextTag();
    while (!reader.EndOfTag(name)) {
        const char16_t tag = reader.GetOneCharTag();
        if (tag == u't') {
            item.Text += reader.ReadElementText();
        } else if (tag == u'r' && !reader.IsEmptyElement()) {
            TRTFRun run;
            // The length so far, in UTF-16 units, is the start of this run, so it has to be taken
            // before the run's own text is added.
            run.FirstChar = static_cast<std::int32_t>(item.Text.size());
            run.Font = TDvrFont::InitEmpty();
            const std::u16string runName = reader.GetTagName();
            reader.NextTag();
            while (!reader.EndOfTag(runName)) {
                if (reader.GetOneCharTag() == u't') {
                    item.Text += reader.ReadElementText();
                } else if (reader.GetLocalName() == u"rPr") {
                    // The element lists what it sets, so reading starts from the default font and
                    // not from the font of the run before.
                    run.Font = XlsxDefaultFont();
                    ReadFontProperties(reader, run.Font);
                } else {
                    reader.SkipTag();
                }
            }
            // A run whose font has no name is not recorded. Its characters have already joined the
            // text.
            if (run.Font.HasName()) item.Runs.push_back(std::move(run));
        } else {
            reader.SkipTag();
        }
    }
    // A run that starts at or past the end of the text covers nothing: in "ab" a last run at 2 is
    // dropped. When the text is empty, every run goes.
    while (!item.Runs.empty() && item.Runs.back().FirstChar >= static_cast<std::int32_t>(item.Text.size()))
        item.Runs.pop_back();
}

TRichString ReadRichStringElement(TOpenXmlReader& reader, IValueWorkbook* fontContext) {
    TXlsxStringItem item;
    ReadStringItem(reader, item);
    // Without runs the result is a plain string and no run array is allocated.
    if (item.Runs.empty()) return TRichString(std::move(item.Text));
    return TRichString::AssignRuns(std::move(item.Text), std::make_shared<const TRTFRunArray>(std::move(item.Runs)));
}

// This adds attributes to the element that is open, so it has to be called before that element
// gets a child or text. A tint of 0 is left out, since ReadXlsxColor takes 0 when there is none.
void WriteXlsxColor(TOpenXmlWriter& writer, const TExcelColor& color) {
    if (color.Tint != 0) {
        // The shortest text that reads back as the same number: a tint keeps every digit it was read with.
        char buffer[32];
        // The shortest text of a double needs at most 24 characters, so it fits the buffer and the
        // error code needs no test.
        const auto written = std::to_chars(buffer, buffer + sizeof buffer, color.Tint);
        writer.WriteAttribute(u"tint", std::u16string(buffer, written.ptr));
    }
    switch (color.ColorType) {
    case TColorType::RGB:
        writer.WriteAttributeRgb(u"rgb", true, static_cast<std::uint32_t>(color.RGB));
        break;
    case TColorType::Theme:
        writer.WriteAttributeInt(u"theme", static_cast<std::int32_t>(color.Theme));
        break;
    case TColorType::Indexed:
        // This undoes the shift by 7 made in ReadXlsxColor: 1 in the model is 8 in the file.
        writer.WriteAttributeInt(u"indexed", color.Index + 7);
        break;
    case TColorType::Automatic:
        writer.WriteAttribute(u"auto", u"1");
        break;
    }
}

void WriteFontProperties(TOpenXmlWriter& writer, const TDvrFont& font, bool fontPart, const TXlsxFontApply* apply) {
    const bool partial = apply != nullptr;
    // There are three outcomes. A set bit writes the element as on. A clear bit that apply flags
    // writes it as off, as a format that takes bold away from a bold cell needs. A clear bit
    // without the flag writes nothing.
    auto styleElement = [&](std::u16string_view name, TDvrFontStyles bit) {
        const bool set = (font.Style & bit) != 0;
        if (set)
            writer.WriteValElement(name, true, true);
        else if (partial && (apply->StyleMask & bit) != 0)
            writer.WriteValElement(name, false, true);
    };
    styleElement(u"b", 0x01);
    styleElement(u"i", 0x02);
    styleElement(u"strike", 0x04);
    styleElement(u"condense", 0x80);
    styleElement(u"extend", 0x100);
    styleElement(u"outline", 0x20);
    styleElement(u"shadow", 0x40);
    if (!partial || apply->Underline) {
        switch (font.Underline) {
        case TDvrUnderline::Single:
            // Single is what u means without a val, so the attribute is left out.
            writer.WriteStartElementEx(u"u", false);
            writer.WriteEndElement();
            break;
        case TDvrUnderline::Double:
        case TDvrUnderline::SingleAccounting:
        case TDvrUnderline::DoubleAccounting:
            writer.WriteStartElementEx(u"u", false);
            writer.WriteAttribute(u"val", font.Underline == TDvrUnderline::Double             ? u"double"
                                          : font.Underline == TDvrUnderline::SingleAccounting ? u"singleAccounting"
                                                                                              : u"doubleAccounting");
            writer.WriteEndElement();
            break;
        case TDvrUnderline::None:
            // A full font says no underline by leaving the element out. A differential one must
            // say none, or the cell's own underline would stay.
            if (partial) {
                writer.WriteStartElementEx(u"u", false);
                writer.WriteAttribute(u"val", u"none");
                writer.WriteEndElement();
            }
            break;
        }
    }
    const bool sub = (font.Style & 0x10) != 0, super = (font.Style & 0x08) != 0;
    if (sub || super || (partial && apply->VertAlign)) {
        writer.WriteStartElementEx(u"vertAlign", false);
        // Subscript wins if both bits are set. Baseline is reached only for a differential format
        // that flags the member while neither bit is set.
        writer.WriteAttribute(u"val", sub ? u"subscript" : super ? u"superscript" : u"baseline");
        writer.WriteEndElement();
    }
    if (!partial || apply->Size) {
        writer.WriteStartElementEx(u"sz", false);
        // Dividing by 20.0 rather than 20 keeps parts of a point: 210 is written as 10.5.
        writer.WriteAttribute(u"val", XlsxDoubleText(font.Size20 / 20.0));
        writer.WriteEndElement();
    }
    if (!partial || apply->Color) {
        writer.WriteStartElementEx(u"color", false);
        WriteXlsxColor(writer, font.Color);
        writer.WriteEndElement();
    }
    if (!partial || apply->Name) {
        writer.WriteStartElementEx(fontPart ? u"name" : u"rFont", false);
        writer.WriteAttributeEx(u"val", font.Name, false);
        writer.WriteEndElement();
    }
    // xlsx allows families 0 to 14. Some binary files store the pitch-and-family byte, whose family
    // is its high nibble; anything else beyond the range is left out.
    std::int32_t family = font.Family > 14 ? font.Family >> 4 : font.Family;
    // A stored byte of 0x22 is 34, above 14, and its high nibble gives family 2. 0xF0 gives 15,
    // still out of range, and so becomes 0, which is written only when apply flags the family.
    if (family < 0 || family > 14) family = 0;
    if (family != 0 || (partial && apply->Family)) {
        writer.WriteStartElementEx(u"family", false);
        writer.WriteAttributeInt(u"val", family);
        writer.WriteEndElement();
    }
    if (font.CharSet != 0 || (partial && apply->CharSet)) {
        writer.WriteStartElementEx(u"charset", false);
        writer.WriteAttributeInt(u"val", font.CharSet);
        writer.WriteEndElement();
    }
    if (font.Scheme != TFontScheme::None || (partial && apply->Scheme)) {
        writer.WriteStartElementEx(u"scheme", false);
        writer.WriteAttribute(u"val", font.Scheme == TFontScheme::Minor   ? u"minor"
                                      : font.Scheme == TFontScheme::Major ? u"major"
                                                                          : u"none");
        writer.WriteEndElement();
    }
}

// A run reaches from its FirstChar to that of the next run, the last one to the end, so runs have
// to be sorted by position. For "abcdef" with runs at 2 and 4 this writes "ab" without properties,
// then "cd" and "ef" with theirs.
void WriteXlsxStringItem(TOpenXmlWriter& writer, std::u16string_view text, const std::vector<TRTFRun>& runs) {
    auto textElement = [&](std::u16string_view part) {
        writer.WriteStartElementEx(u"t", false);
        writer.WriteText(part);
        writer.WriteEndElement();
    };
    if (runs.empty()) {
        textElement(text);
        return;
    }
    const std::size_t length = text.size();
    // The floor at 0 comes before the cast, because a negative start would turn into a huge
    // unsigned number.
    const std::size_t first = static_cast<std::size_t>(std::max(0, runs.front().FirstChar));
    if (first > 0) {
        writer.WriteStartElementEx(u"r", false);
        // A first run that starts past the end leaves the whole text to this plain run, and the
        // loop below then writes nothing.
        textElement(text.substr(0, std::min(first, length)));
        writer.WriteEndElement();
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
        // Both ends are cut to the length of the text, so the substr below stays within it
        // whatever the runs say.
        const std::size_t from =
            std::min<std::size_t>(static_cast<std::size_t>(std::max(0, runs[i].FirstChar)), length);
        const std::size_t to =
            i + 1 < runs.size()
                ? std::min<std::size_t>(static_cast<std::size_t>(std::max(0, runs[i + 1].FirstChar)), length)
                : length;
        // A run that covers no character is not written.
        if (to <= from) continue;
        writer.WriteStartElementEx(u"r", false);
        writer.WriteStartElementEx(u"rPr", false);
        WriteFontProperties(writer, runs[i].Font, false);
        writer.WriteEndElement();
        textElement(text.substr(from, to - from));
        writer.WriteEndElement();
    }
}

} // namespace sorvelin::engine
