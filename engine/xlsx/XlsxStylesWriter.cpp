// The styles part: number formats, fonts, fills, borders, the two XF lists,
// named styles, differential formats, table styles and the palette.
#include <cmath>

#include "engine/formats/BorderList.h"
#include "engine/formats/DXFRecord.h"
#include "engine/formats/FontRecord.h"
#include "engine/formats/FormatRecord.h"
#include "engine/formats/PaletteRecord.h"
#include "engine/formats/StyleRecord.h"
#include "engine/formats/XFRecordList.h"
#include "engine/foundation/DevuRerErrorInfo.h"
#include "engine/foundation/ExcelGradient.h"
#include "engine/foundation/FutureStorage.h"
#include "engine/foundation/XlsxTableStyleRecord.h"
#include "engine/model/Workbook.h"
#include "engine/xlsx/OpenXmlWriter.h"
#include "engine/xlsx/XlsxRecordWriter.h"
#include "engine/xlsx/XlsxRichText.h"
#include "engine/xlsx/XlsxStyleNames.h"
#include "engine/xlsx/XlsxStylesWriter.h"

namespace sorvelin::engine {

namespace {

// Tells a colour nobody chose from one worth writing. An automatic colour with a kind other than
// None does not count as plain, so WriteXlsxFill still writes it in a cell fill.
bool IsPlainAutomatic(const TExcelColor& color) {
    return color.ColorType == TColorType::Automatic && color.AutomaticKind == TAutomaticColor::None;
}

void StylesWriterWriteColorElement(TOpenXmlWriter& w, std::u16string_view name, const TExcelColor& color) {
    w.WriteStartElementEx(name, false);
    WriteXlsxColor(w, color);
    w.WriteEndElement();
}

// A list element with its count, left out when empty unless asked for.
template <class F>
void WriteCountedList(TOpenXmlWriter& w, std::u16string_view name, std::int32_t count, bool always, F&& items) {
    // The count attribute goes out before the items, so the caller must pass exactly the number of
    // elements that items will write. This is why WriteStyles counts the number formats and
    // collects the cell styles beforehand.
    if (count == 0 && !always) return;
    w.WriteStartElementEx(name, false);
    w.WriteAttributeInt(u"count", count);
    items();
    w.WriteEndElement();
}

// With write false the side leaves no trace. With write true and style 0 it becomes an empty
// element, which in a differential border states that the side has no line, as opposed to saying
// nothing about it.
void WriteBorderSide(TOpenXmlWriter& w, std::u16string_view name, const TDvrOneBorder& side, bool write) {
    if (!write) return;
    w.WriteStartElementEx(name, false);
    if (side.Style != 0) {
        w.WriteAttribute(u"style", XlsxNameAt(XlsxBorderNames, side.Style, u"none"));
        StylesWriterWriteColorElement(w, u"color", side.Color);
    }
    w.WriteEndElement();
}

void WriteKept(TOpenXmlWriter& w, const TFutureStorage* kept) {
    if (kept) w.WriteFutureStorage(kept);
}

// The local name of a kept element's start tag.
std::u16string_view KeptElementName(const TFutureStorageRecord& record) {
    // Takes the text from the first '<' to the next blank, '/' or '>', then drops any prefix. In
    // "<x:colors>" the end is at position 9, the name is "x:colors" and the result is "colors".
    // Text with no '<' gives an empty name, which matches none of the names the writers below look
    // for.
    std::u16string_view xml = record.Xml;
    const std::size_t start = xml.find(u'<');
    if (start == std::u16string_view::npos) return {};
    const std::size_t end = xml.find_first_of(u" \t\r\n/>", start);
    std::u16string_view name = xml.substr(start + 1, end == std::u16string_view::npos ? end : end - start - 1);
    const std::size_t colon = name.find(u':');
    return colon == std::u16string_view::npos ? name : name.substr(colon + 1);
}

// The styleSheet children an xlsx file had that the style tables do not
// hold: "dxfs", "tableStyles" and "colors" stand where the model writes
// nothing of its own; any other element comes after the colours.
void WriteKeptStyleSheetElement(TOpenXmlWriter& w, const TFutureStorage* kept, std::u16string_view name) {
    // The null test sits in the loop condition, so a workbook with nothing kept writes nothing.
    // Matching records go out as raw XML in their stored order.
    for (std::size_t i = 0; kept && i < kept->Count(); ++i)
        if (KeptElementName(kept->Item(i)) == name) w.WriteRaw(kept->Item(i).Xml);
}

// The recent colours ("mruColors") a read "colors" element held beside its palette: the kept
// element's content, which follows the palette the model writes.
void WriteKeptRecentColors(TOpenXmlWriter& w, const TFutureStorage* kept) {
    // Cuts the content between the first '>' and the last "</". For
    // "<colors><mruColors/></colors>" these are at 7 and 20, so the 12 characters from position 8,
    // "<mruColors/>", remain. A self-closing "<colors/>" has no "</" and is passed over.
    for (std::size_t i = 0; kept && i < kept->Count(); ++i) {
        if (KeptElementName(kept->Item(i)) != u"colors") continue;
        const std::u16string_view xml = kept->Item(i).Xml;
        const std::size_t open = xml.find(u'>'), close = xml.rfind(u"</");
        if (open == std::u16string_view::npos || close == std::u16string_view::npos || close <= open) continue;
        const std::u16string_view inner = xml.substr(open + 1, close - open - 1);
        // A palette kept whole is the model's now.
        if (inner.find(u"indexedColors") == std::u16string_view::npos) w.WriteRaw(inner);
    }
}

// The three excluded names have their own places in WriteStyles. Leaving one of them out of this
// test would write that element a second time at the end of the part, so a newly handled name must
// be added here too.
void WriteOtherKeptStyleSheetElements(TOpenXmlWriter& w, const TFutureStorage* kept) {
    for (std::size_t i = 0; kept && i < kept->Count(); ++i) {
        const std::u16string_view name = KeptElementName(kept->Item(i));
        if (name != u"dxfs" && name != u"tableStyles" && name != u"colors") w.WriteRaw(kept->Item(i).Xml);
    }
}

} // namespace

// The gradient form needs both the Gradient pattern and a gradient object; otherwise a patternFill
// is written. The applyFg and applyBg flags count only in differential mode, applyPattern counts
// in both modes, and none of the three affects a gradient.
void WriteXlsxFill(TOpenXmlWriter& w, const TDvrFillPattern& fill, bool differential, bool applyPattern, bool applyFg,
                   bool applyBg) {
    w.WriteStartElementEx(u"fill", false);
    if (fill.Pattern == TDvrPatternStyle::Gradient && fill.Gradient) {
        w.WriteStartElementEx(u"gradientFill", false);
        // The gradient type decides the cast, and whatever is not Rectangular is treated as
        // linear. A further gradient class would need its own branch here before it could be
        // written.
        if (fill.Gradient->GradientType() == TGradientType::Rectangular) {
            const auto& rect = static_cast<const TExcelRectangularGradient&>(*fill.Gradient);
            w.WriteAttribute(u"type", u"path");
            w.WriteAttributeDouble(u"top", rect.GetTop());
            w.WriteAttributeDouble(u"left", rect.GetLeft());
            w.WriteAttributeDouble(u"bottom", rect.GetBottom());
            w.WriteAttributeDouble(u"right", rect.GetRight());
        } else {
            const auto& linear = static_cast<const TExcelLinearGradient&>(*fill.Gradient);
            // Linear is the format's default gradient type, so a differential fill can leave the
            // attribute out without changing its meaning.
            if (!differential) w.WriteAttribute(u"type", u"linear");
            w.WriteAttributeDouble(u"degree", linear.GetAngle());
        }
        for (const TGradientStop& stop : fill.Gradient->GetStops()) {
            w.WriteStartElementEx(u"stop", false);
            w.WriteAttributeDouble(u"position", stop.Position);
            StylesWriterWriteColorElement(w, u"color", stop.Color);
            w.WriteEndElement();
        }
        w.WriteEndElement();
    } else {
        w.WriteStartElementEx(u"patternFill", false);
        // Pattern values start at one and the name table at zero, so value 1 picks the first name.
        // Without applyPattern the attribute is absent, and a differential fill then leaves the
        // pattern unstated.
        if (applyPattern)
            w.WriteAttribute(u"patternType",
                             XlsxNameAt(XlsxPatternNames, static_cast<std::int32_t>(fill.Pattern) - 1, u"none"));
        // In differential mode the flag alone decides, so a flagged colour is written even when it
        // is automatic. In a cell fill the colour value decides, and a plain automatic colour is
        // left out.
        const bool fg = differential ? applyFg : !IsPlainAutomatic(fill.FgColor);
        const bool bg = differential ? applyBg : !IsPlainAutomatic(fill.BgColor);
        if (fg) StylesWriterWriteColorElement(w, u"fgColor", fill.FgColor);
        if (bg) StylesWriterWriteColorElement(w, u"bgColor", fill.BgColor);
        w.WriteEndElement();
    }
    w.WriteEndElement();
}

// The apply pointer both switches to differential mode and supplies the flags. The sides go out in
// the fixed sequence the format expects: left, right, top, bottom, diagonal, vertical, horizontal.
// Changing the order of the calls would break the element for readers that check it.
void WriteXlsxBorder(TOpenXmlWriter& w, const TDvrBorders& borders, const TDvrApplyBorders* apply,
                     const TDvrOutsideBorders* inner) {
    const bool differential = apply != nullptr;
    const TDvrDiagonalBorder kind = borders.DiagonalStyle;
    w.WriteStartElementEx(u"border", false);
    const bool down = kind == TDvrDiagonalBorder::DiagDown || kind == TDvrDiagonalBorder::Both;
    const bool up = kind == TDvrDiagonalBorder::DiagUp || kind == TDvrDiagonalBorder::Both;
    // The test of differential must stay first, because apply is null for a cell border. The calls
    // to wanted below guard their flags in the same way.
    const bool diagonalFlagged = differential && apply->DiagonalStyle;
    // A flagged diagonal kind writes both attributes, zeros included, so that the format can
    // switch a diagonal off. For DiagDown that gives diagonalDown 1 and diagonalUp 0; unflagged,
    // only diagonalDown 1 is written.
    if (down || diagonalFlagged) w.WriteAttribute(u"diagonalDown", down ? u"1" : u"0");
    if (up || diagonalFlagged) w.WriteAttribute(u"diagonalUp", up ? u"1" : u"0");
    // A cell border gets all five sides, as empty elements where there is no line. A differential
    // border gets a side only when it is flagged or has a line, so a flagged side with style 0
    // comes out empty and clears that side.
    auto wanted = [&](const TDvrOneBorder& side, bool flagged) { return !differential || flagged || side.Style != 0; };
    WriteBorderSide(w, u"left", borders.Left, wanted(borders.Left, differential && apply->Left));
    WriteBorderSide(w, u"right", borders.Right, wanted(borders.Right, differential && apply->Right));
    WriteBorderSide(w, u"top", borders.Top, wanted(borders.Top, differential && apply->Top));
    WriteBorderSide(w, u"bottom", borders.Bottom, wanted(borders.Bottom, differential && apply->Bottom));
    WriteBorderSide(w, u"diagonal", borders.Diagonal, wanted(borders.Diagonal, differential && apply->Diagonal));
    // The vertical and horizontal lines follow their own FHas flags, not the apply flags. Cell
    // borders in WriteStyles pass null here.
    if (inner) {
        WriteBorderSide(w, u"vertical", inner->FVertical, inner->FHasVertical);
        WriteBorderSide(w, u"horizontal", inner->FHorizontal, inner->FHasHorizontal);
    }
    w.WriteEndElement();
}

void WriteXlsxAlignment(TOpenXmlWriter& w, const TDvrCellAlignment& a, const TDvrApplyCellAlignment* present) {
    // An empty set of flags stands in for a null pointer, so the tests below can read p without
    // checking it each time.
    const TDvrApplyCellAlignment none;
    const TDvrApplyCellAlignment& p = present ? *present : none;
    const bool anyPresent = !(p == none);
    // Each attribute written below has its term in this test. A new attribute must be added here
    // as well, or an alignment that differs only in that attribute would be dropped by the early
    // return. Vertical value 2 is the default, bottom; horizontal 0 is general.
    const bool defaults = a.HAlignment == 0 && a.VAlignment == 2 && a.Rotation == 0 && !a.WrapText && a.Indent == 0 &&
                          !a.JustifyLast && !a.ShrinkToFit && a.ReadingOrder == 0 && a.RelativeIndent == 0;
    if (!anyPresent && defaults) return;
    w.WriteStartElementEx(u"alignment", false);
    if (p.HAlignment || a.HAlignment != 0)
        w.WriteAttribute(u"horizontal", XlsxNameAt(XlsxHAlignNames, a.HAlignment, u"general"));
    if (p.VAlignment || a.VAlignment != 2)
        w.WriteAttribute(u"vertical", XlsxNameAt(XlsxVAlignNames, a.VAlignment, u"bottom"));
    if (p.Rotation || a.Rotation != 0) w.WriteAttributeInt(u"textRotation", a.Rotation);
    // A flag marked as present is written even when false, because a differential format may have
    // to turn the setting off. For a cell XF only true values are written.
    auto flag = [&](std::u16string_view name, bool value, bool isPresent) {
        if (value || isPresent) w.WriteAttribute(name, value ? u"1" : u"0");
    };
    flag(u"wrapText", a.WrapText, p.WrapText);
    if (p.Indent || a.Indent != 0) w.WriteAttributeInt(u"indent", a.Indent);
    if (p.RelativeIndent || a.RelativeIndent != 0) w.WriteAttributeInt(u"relativeIndent", a.RelativeIndent);
    flag(u"justifyLastLine", a.JustifyLast, p.JustifyLast);
    flag(u"shrinkToFit", a.ShrinkToFit, p.ShrinkToFit);
    if (p.ReadingOrder || a.ReadingOrder != 0) w.WriteAttributeInt(u"readingOrder", a.ReadingOrder);
    w.WriteEndElement();
}

// The default is locked and not hidden, and such a protection writes nothing. In present the same
// type is used as a pair of flags telling which attributes to write whatever their value. An
// unlocked, visible cell with present null gives just locked="0".
void WriteXlsxProtection(TOpenXmlWriter& w, const TDvrProtection& value, const TDvrProtection* present) {
    const bool hiddenPresent = present && present->Hidden;
    const bool lockedPresent = present && present->Locked;
    if (!hiddenPresent && !lockedPresent && value.Locked && !value.Hidden) return;
    w.WriteStartElementEx(u"protection", false);
    if (hiddenPresent || value.Hidden) w.WriteAttribute(u"hidden", value.Hidden ? u"1" : u"0");
    if (lockedPresent || !value.Locked) w.WriteAttribute(u"locked", value.Locked ? u"1" : u"0");
    w.WriteEndElement();
}

TXlsxFontApply XlsxFontApplyOf(const TDvrApplyFont& apply) {
    TXlsxFontApply result;
    // Without partial mode the whole font applies, so each member is switched on. The mask 0x1E7
    // covers nine bits less the two in 0x18, which are carried by VertAlign.
    if (!apply.PartialMode) {
        result = TXlsxFontApply{true, true, true, true, true, true, true, true, 0x1E7};
        return result;
    }
    result.Name = apply.Name;
    result.Size = apply.Size;
    result.Color = apply.Color;
    // The two vertical alignment bits are split off from the style bits. A StyleMask of 0x0A gives
    // 0x02 here, and its 0x08 bit turns VertAlign on in the next line.
    result.StyleMask = static_cast<std::uint16_t>(apply.StyleMask & 0x1E7);
    result.VertAlign = (apply.StyleMask & 0x18) != 0;
    result.Underline = apply.Underline;
    result.Family = apply.Family;
    result.CharSet = apply.CharSet;
    result.Scheme = apply.Scheme;
    return result;
}

void WriteXlsxDxf(TOpenXmlWriter& w, const TDXFRecord& dxf, std::u16string_view elementPrefix) {
    // The children carry no prefix whatever the surrounding default prefix is.
    const std::u16string prefix = w.DefaultPrefix();
    w.SetDefaultPrefix(u"");
    // Only the dxf element itself takes elementPrefix. Its children go out in the order the format
    // sets for a dxf, with alignment before border, whereas the styles part's own lists follow
    // another order.
    w.WriteStartElementPrefix(u"dxf", elementPrefix, false);
    if (!dxf.FFont.Name.empty()) {
        w.WriteStartElementEx(u"font", false);
        const TXlsxFontApply apply = XlsxFontApplyOf(dxf.FApplyFont);
        WriteFontProperties(w, dxf.FFont, true, &apply);
        w.WriteEndElement();
    }
    if (dxf.FNumberFormat) {
        w.WriteStartElementEx(u"numFmt", false);
        w.WriteAttributeInt(u"numFmtId", dxf.FNumberFormat->FormatId());
        w.WriteAttributeEx(u"formatCode", dxf.FNumberFormat->FormatText(), false);
        w.WriteEndElement();
    }
    // The three flags travel with the fill, so members the differential format does not set stay
    // out of the element.
    if (dxf.HasFill()) WriteXlsxFill(w, dxf.FFill, true, dxf.FApplyPattern, dxf.FApplyFgColor, dxf.FApplyBgColor);
    WriteXlsxAlignment(w, dxf.FAlignment, &dxf.FApplyAlignment);
    if (dxf.FBorders.IsSet() && dxf.FApplyBorders.PartialMode)
        WriteXlsxBorder(w, dxf.FBorders, &dxf.FApplyBorders, dxf.FOutsideBorders.get());
    WriteXlsxProtection(w, dxf.FProtection, &dxf.FApplyProtection);
    // Kept elements go after all the children the model writes, which is where the format places
    // an extension list.
    WriteKept(w, dxf.FFutureStorage.get());
    w.WriteEndElement();
    // Callers go on writing with the same writer, so the prefix they had set must be put back
    // before returning.
    w.SetDefaultPrefix(prefix);
}

void TXlsxRecordWriter::WriteXf(const TXFRecord& xf, bool isStyle) {
    TOpenXmlWriter& w = Writer();
    const TLinkedStyle& links = xf.Links();
    w.WriteStartElementEx(u"xf", false);
    // A linked member writes no attribute. An unlinked one writes 0 in a style XF and 1 in a cell
    // XF, so isStyle reverses the meaning of the flag and must match the list being written.
    auto apply = [&](std::u16string_view name, bool linked) {
        if (!linked) w.WriteAttribute(name, isStyle ? u"0" : u"1");
    };
    apply(u"applyNumberFormat", links.LinkedNumberFormat);
    apply(u"applyFont", links.LinkedFont);
    apply(u"applyFill", links.LinkedFill);
    apply(u"applyBorder", links.LinkedBorder);
    apply(u"applyAlignment", links.LinkedAlignment);
    apply(u"applyProtection", links.LinkedProtection);
    // The stored font indexes skip 4, as in the binary format.
    std::int32_t font = xf.FontIndex() > 3 ? xf.FontIndex() - 1 : xf.FontIndex();
    // Stored index 5 has become 4 by now, while 3 stays 3. An index that still falls outside the
    // font list becomes 0, so that fontId names a font element that is in the file.
    if (font < 0 || font >= Globals().GetFonts().Count()) font = 0;
    w.WriteAttributeInt(u"fontId", font);
    // A format left out of the file (longer than a workbook holds) leaves its cells General.
    const TFormatRecordList& formats = Globals().GetFormats();
    // The length limit here must stay equal to MaxFormatLength in WriteStyles; otherwise an XF
    // could name a format that the numFmts list left out. An index with no record in the list is
    // written unchanged.
    const std::int32_t format = xf.FormatIndex();
    const bool leftOut = format >= 0 && format < formats.Count() && formats.GetRecord(format) &&
                         formats.GetRecord(format)->FormatText().size() > 255;
    w.WriteAttributeInt(u"numFmtId", leftOut ? 0 : format);
    w.WriteAttributeInt(u"fillId", xf.FillIndex());
    w.WriteAttributeInt(u"borderId", xf.BordersIndex());
    // The parent is a position in the cellStyleXfs list, so only cell XFs carry it.
    if (!isStyle) w.WriteAttributeInt(u"xfId", xf.Parent());
    if (xf.LotusPrefix()) w.WriteAttribute(u"quotePrefix", u"1");
    if (xf.PivotButton()) w.WriteAttribute(u"pivotButton", u"1");
    // With no presence flags, alignment and protection write only what differs from the defaults,
    // and most often no element at all.
    WriteXlsxAlignment(w, xf.Alignment(), nullptr);
    WriteXlsxProtection(w, xf.Protection(), nullptr);
    WriteKept(w, xf.KeptChildren());
    w.WriteEndElement();
}

// Creates the part, links it to the workbook part and writes the sections in the fixed order of a
// styleSheet. Fonts, fills, borders and XFs are named elsewhere by their position, so those lists
// are written whole and in index order; skipping an entry would shift the ones after it. Number
// formats carry their own ids and may have gaps.
void TXlsxRecordWriter::WriteStyles() {
    TOpenXmlWriter& w = Writer();
    TWorkbookGlobals& g = Globals();
    w.CreatePart(GetDefaultPartNames().Styles.ToString(), content_types::Styles);
    w.AddRelationshipToCurrentPart(WorkbookPartName(), FNamespaces->StylesRel, StylesRelationship());
    w.WriteStartPartRoot(u"styleSheet", false);

    const TFormatRecordList& formats = g.GetFormats();
    // A format longer than a workbook holds (a recovered file kept it) is left out, and its cells
    // show General: written, it would make the file one that no reader takes.
    constexpr std::size_t MaxFormatLength = 255;
    // Also false for an index without a record. The counting loop and the writing loop both use
    // this test, which keeps the count attribute equal to the number of numFmt elements.
    const auto writable = [&](const TFormatRecord* record) {
        return record && record->FormatText().size() <= MaxFormatLength;
    };
    // This first pass fixes the count and reports the formats that are too long. An index without
    // a record is neither counted nor reported.
    std::int32_t formatCount = 0;
    for (std::int32_t i = 0; i < formats.Count(); ++i) {
        if (writable(formats.GetRecord(i))) {
            ++formatCount;
        } else if (formats.GetRecord(i) && TraceEnabled()) {
            TraceError(std::make_unique<TSaveLeftOutError>(
                u"The number format \"" + formats.GetRecord(i)->FormatText().substr(0, 40) +
                    u"...\" is longer than a workbook holds and is left out; its cells show General.",
                formats.GetRecord(i)->FormatText()));
        }
    }
    WriteCountedList(w, u"numFmts", formatCount, false, [&] {
        for (std::int32_t i = 0; i < formats.Count(); ++i) {
            const TFormatRecord* record = formats.GetRecord(i);
            if (!writable(record)) continue;
            w.WriteStartElementEx(u"numFmt", false);
            // The id is the index in the model's list, so leaving out a format does not renumber
            // the others, and the numFmtId of the XFs still fits.
            w.WriteAttributeInt(u"numFmtId", i);
            w.WriteAttributeEx(u"formatCode", record->FormatText(), false);
            w.WriteEndElement();
        }
    });

    const TFontRecordList& fonts = g.GetFonts();
    // The position in this list is the fontId that WriteXf works out, after its step over index 4.
    WriteCountedList(w, u"fonts", fonts.Count(), false, [&] {
        for (std::int32_t i = 0; i < fonts.Count(); ++i) {
            w.WriteStartElementEx(u"font", false);
            WriteFontProperties(w, fonts[i]->GetFont(), true);
            w.WriteEndElement();
        }
    });

    const TPatternList& fills = g.GetPatterns();
    // Fills in the main list are complete ones, so the pattern is stated each time and the colours
    // are chosen by value.
    WriteCountedList(w, u"fills", fills.Count(), false, [&] {
        for (std::int32_t i = 0; i < fills.Count(); ++i)
            WriteXlsxFill(w, fills.GetPattern(i), false, true, true, true);
    });

    const TBorderList& borders = g.GetBorders();
    WriteCountedList(w, u"borders", borders.Count(), false, [&] {
        for (std::int32_t i = 0; i < borders.Count(); ++i)
            WriteXlsxBorder(w, borders.GetBorders(i), nullptr, nullptr);
    });

    const TXFRecordList& styleXfs = g.GetStyleXF();
    // Must keep the positions of the style list, since both the xfId of the cell XFs and that of
    // the named styles point into it.
    WriteCountedList(w, u"cellStyleXfs", styleXfs.Count(), false, [&] {
        for (std::int32_t i = 0; i < styleXfs.Count(); ++i)
            WriteXf(*styleXfs[i], true);
    });
    const TXFRecordList& cellXfs = g.GetCellXF();
    WriteCountedList(w, u"cellXfs", cellXfs.Count(), false, [&] {
        for (std::int32_t i = 0; i < cellXfs.Count(); ++i)
            WriteXf(*cellXfs[i], false);
    });

    // Placeholder styles are not stored in files, and a style whose XF is
    // missing would make the part unreadable.
    const TStyleRecordList& styles = g.GetStyles();
    // The styles to write are gathered first so that the count matches. The upper bound is the
    // number of style XFs just written, so each xfId below names an element of cellStyleXfs.
    std::vector<const TStyleRecord*> written;
    for (std::int32_t i = 0; i < styles.Count(); ++i)
        if (!styles[i]->Placeholder() && styles[i]->StyleXF() >= 0 && styles[i]->StyleXF() < styleXfs.Count())
            written.push_back(styles[i]);
    // Asked for even when empty, unlike the lists before it.
    WriteCountedList(w, u"cellStyles", static_cast<std::int32_t>(written.size()), true, [&] {
        for (const TStyleRecord* record : written) {
            const TStyleRecord& style = *record;
            w.WriteStartElementEx(u"cellStyle", false);
            w.WriteAttributeEx(u"name", style.Name(), false);
            w.WriteAttributeInt(u"xfId", style.StyleXF());
            if (style.IsBuiltIn()) w.WriteAttributeInt(u"builtinId", style.BuiltInId());
            // Level 255 and negative levels stand for no level and give no attribute.
            if (style.Level() >= 0 && style.Level() != 255) w.WriteAttributeInt(u"iLevel", style.Level());
            if (style.Hidden()) w.WriteAttribute(u"hidden", u"1");
            if (style.Custom()) w.WriteAttribute(u"customBuiltin", u"1");
            WriteKept(w, style.KeptChildren());
            w.WriteEndElement();
        }
    });

    const TFutureStorage* kept = g.KeptStyleSheet.get();
    const TDXFRecordList& dxfs = g.GetDXF();
    // Either the kept element or the model's list is written, never both, as a styleSheet may hold
    // only one dxfs. With neither formats nor a kept element, an empty dxfs with count 0 goes out.
    if (dxfs.Count() == 0 && kept) {
        WriteKeptStyleSheetElement(w, kept, u"dxfs");
    } else {
        WriteCountedList(w, u"dxfs", dxfs.Count(), true, [&] {
            for (std::int32_t i = 0; i < dxfs.Count(); ++i)
                WriteXlsxDxf(w, *dxfs[i]);
        });
    }

    const TXlsxTableStyleRecordList& tableStyles = g.GetXlsxTableStyles();
    // A default style name is enough to make the model write the element itself, even with no
    // table styles. If the model has none of the three and nothing is kept, the element is absent.
    if (tableStyles.Count() == 0 && tableStyles.FDefaultTableStyle.empty() && tableStyles.FDefaultPivotStyle.empty()) {
        WriteKeptStyleSheetElement(w, kept, u"tableStyles");
    } else {
        w.WriteStartElementEx(u"tableStyles", false);
        w.WriteAttributeInt(u"count", tableStyles.Count());
        w.WriteAttribute(u"defaultTableStyle", tableStyles.FDefaultTableStyle);
        w.WriteAttribute(u"defaultPivotStyle", tableStyles.FDefaultPivotStyle);
        for (std::int32_t i = 0; i < tableStyles.Count(); ++i) {
            const TXlsxTableStyleRecord& style = *tableStyles.GetItem(i);
            w.WriteStartElementEx(u"tableStyle", false);
            w.WriteAttributeEx(u"name", style.Name(), false);
            // Both attributes default to true in the format, so only a false value needs writing.
            if (!style.Pivot()) w.WriteAttribute(u"pivot", u"0");
            if (!style.Table()) w.WriteAttribute(u"table", u"0");
            w.WriteAttributeInt(u"count", style.ElementCount());
            // The slot number is the element type and unused slots are null. The elements
            // therefore come out in type order, whatever order they were added in.
            for (std::int32_t type = 0; type < TXlsxTableStyleRecord::ElementSlots(); ++type) {
                const TXlsxTableStyleElementRecord* element = style.GetElement(type);
                if (!element) continue;
                const std::u16string typeName = TableStyleElementName(type);
                // A slot without a type name stops the save, since an element with an empty type
                // could not be read back.
                if (typeName.empty()) Raise(TEngineError::InternalError);
                w.WriteStartElementEx(u"tableStyleElement", false);
                w.WriteAttribute(u"type", typeName);
                // Size 1 is the format's default and is left out. A negative FDxfIndex means the
                // element has no format; otherwise it is a position in the dxfs list written
                // above.
                if (element->FSize != 1) w.WriteAttributeInt(u"size", element->FSize);
                if (element->FDxfIndex >= 0) w.WriteAttributeInt(u"dxfId", element->FDxfIndex);
                w.WriteEndElement();
            }
            w.WriteEndElement();
        }
        w.WriteEndElement();
    }

    const TPaletteRecord* palette = g.Palette();
    // A default palette is not written, and the kept colors element then goes out unchanged in its
    // place.
    if (palette && !palette->IsDefault()) {
        w.WriteStartElementEx(u"colors", false);
        w.WriteStartElementEx(u"indexedColors", false);
        auto entry = [&](std::int32_t i) {
            w.WriteStartElementEx(u"rgbColor", false);
            // The alpha byte is forced to opaque, so 0x00336699 is written as 0xFF336699.
            w.WriteAttributeRgb(u"rgb", true, palette->GetColor(i).ToArgb() | 0xFF000000u);
            w.WriteEndElement();
        };
        // The file's palette starts with eight fixed entries before the changeable ones. The first
        // eight palette colours fill those places and are then written again with the rest, so
        // palette entry 0 stands at file positions 0 and 8.
        for (std::int32_t i = 0; i < 8; ++i)
            entry(i);
        for (std::int32_t i = 0; i < TPaletteRecord::ColorCount(); ++i)
            entry(i);
        w.WriteEndElement();
        // Belongs inside the colors element and after indexedColors, so it has to run between the
        // two end tags.
        WriteKeptRecentColors(w, kept);
        w.WriteEndElement();
    } else {
        WriteKeptStyleSheetElement(w, kept, u"colors");
    }
    WriteOtherKeptStyleSheetElements(w, kept);
    w.WriteEndPartRoot();
}

} // namespace sorvelin::engine
