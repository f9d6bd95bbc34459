/*
 * Turns a workbook's style sheet XML into the records of TWorkbookStyles. ReadXlsxStyles opens the
 * part and passes its root to ReadXlsxStyleSheet, which picks a reader by the name of each list
 * and adds the entries in document order, since formats refer to fonts, fills and borders by
 * position. One TOpenXmlReader is shared throughout, so attributes are read while it stands on
 * their element, and then it is moved on by walking the children or by NextTagInside. Much of the
 * content without a record of its own is kept as raw XML in future storage.
 */
#include "engine/xlsx/XlsxStyles.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/formats/BorderList.h"
#include "engine/formats/DXFRecord.h"
#include "engine/formats/FontRecord.h"
#include "engine/formats/FormatRecord.h"
#include "engine/formats/StyleRecord.h"
#include "engine/formats/WorkbookStyles.h"
#include "engine/formats/XFRecord.h"
#include "engine/formats/XFRecordList.h"
#include "engine/foundation/DevuRerErrorInfo.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/ExcelGradient.h"
#include "engine/foundation/NumberText.h"
#include "engine/foundation/TableBound.h"
#include "engine/xlsx/KeptXml.h"
#include "engine/xlsx/OpenXmlAttributes.h"
#include "engine/xlsx/XlsxRichText.h"
#include "engine/xlsx/XlsxStyleNames.h"
#include "engine/xlsx/XlsxTableStyles.h"

namespace sorvelin::engine {

namespace {

// Excel holds at most 64,000 cell formats, and no table of a style sheet is of use beyond that; a
// compressed style part can repeat an empty entry millions of times in a few kilobytes. Entries past
// the bound are passed over and traced once per table.
struct TStyleTableBound {
    explicit TStyleTableBound(std::u16string_view table) : Table(table) {}
    // Called once for an entry about to be read; false tells the caller to pass over that entry,
    // not to stop the load.
    bool Take() { return Bound.Take(Table, u"xl/styles.xml"); }
    // A view, not a copy, so the text must outlive the bound; the callers here pass literals.
    std::u16string_view Table;
    TTableBound Bound{MaxStyleTableEntries};
};

constexpr const auto& StylesPatternNames = XlsxPatternNames;
constexpr const auto& BorderNames = XlsxBorderNames;
constexpr const auto& HAlignNames = XlsxHAlignNames;
constexpr const auto& VAlignNames = XlsxVAlignNames;

// Exact, case-sensitive search that gives -1 for an unknown word. The callers choose what that
// means: a pattern or a border side becomes none, an alignment keeps the value it had.
template <std::size_t N>
std::int32_t StylesIndexOf(const std::array<std::u16string_view, N>& names, std::u16string_view text) {
    for (std::size_t i = 0; i < N; ++i)
        if (names[i] == text) return static_cast<std::int32_t>(i);
    return -1;
}

// Pattern styles count from 1, so the position is shifted by one: solid is found at 1 and becomes
// style 2. An unknown word becomes style 1, which is none.
TDvrPatternStyle PatternFromName(std::u16string_view text) {
    const std::int32_t i = StylesIndexOf(StylesPatternNames, text);
    return static_cast<TDvrPatternStyle>(i < 0 ? 1 : i + 1);
}

// Tells the styles for which ReadXlsxFill swaps the automatic foreground and background colours.
bool SolidOrGradient(TDvrPatternStyle style) {
    return style == TDvrPatternStyle::Solid || style == TDvrPatternStyle::Gradient;
}

// The reader over the element whose children are walked; other content is skipped.
void StylesReadGradient(TOpenXmlReader& reader, TDvrFillPattern& fill) {
    // Everything needed from the element itself, including whether it is empty, is taken before
    // the walk over the stops moves the reader away from it.
    const bool path = reader.GetAttribute(u"type") == u"path";
    const double degree = reader.GetAttributeDouble(u"degree", 0);
    const double top = reader.GetAttributeDouble(u"top", 0), left = reader.GetAttributeDouble(u"left", 0);
    const double bottom = reader.GetAttributeDouble(u"bottom", 0), right = reader.GetAttributeDouble(u"right", 0);
    const bool hasContent = !reader.IsEmptyElement();
    TGradientStops stops;
    ForEachKnownChild(reader, [&] {
        if (reader.GetLocalName() != u"stop") return false;
        TGradientStop stop;
        // The finite test in the next statement is needed because clamping a NaN gives NaN again.
        // So 1.5 becomes 1, -0.2 becomes 0, and both NaN and infinity become 0.
        const double position = reader.GetAttributeDouble(u"position", 0);
        // A position outside 0..1 is brought inside rather than failing the load.
        stop.Position = std::isfinite(position) ? std::clamp(position, 0.0, 1.0) : 0.0;
        // A stop without a color child is still added, with the colour a new TGradientStop starts
        // with.
        ForEachKnownChild(reader, [&] {
            if (reader.GetLocalName() != u"color") return false;
            stop.Color = ReadXlsxColor(reader, TAutomaticColor::None);
            reader.NextTagInside();
            return true;
        });
        // Stops stay in document order; they are not sorted by position.
        stops.push_back(stop);
        return true;
    });
    // An empty element leaves the fill as the caller set it up. The test comes after the walk, so
    // that the reader has been moved past the element in this case too.
    if (!hasContent) return;
    fill.Pattern = TDvrPatternStyle::Gradient;
    // Only a type of path makes a rectangular gradient, from the four edge values; a missing or
    // different type makes a linear one, which uses the angle alone.
    if (path)
        fill.Gradient = std::make_shared<TExcelRectangularGradient>(std::move(stops), top, left, bottom, right);
    else
        fill.Gradient = std::make_shared<TExcelLinearGradient>(std::move(stops), degree);
}

// Without a style attribute the side keeps the style it came with. An unknown word is found at -1
// and raised to 0, which is none. The style is read first, as the walk for the colour moves the
// reader on.
void ReadBorderSide(TOpenXmlReader& reader, TDvrOneBorder& side) {
    if (const std::u16string* style = reader.FindAttribute(u"style"))
        side.Style = std::max(0, StylesIndexOf(BorderNames, *style));
    ForEachKnownChild(reader, [&] {
        if (reader.GetLocalName() != u"color") return false;
        side.Color = ReadXlsxColor(reader, TAutomaticColor::DefaultForeground);
        reader.NextTagInside();
        return true;
    });
}

// Gathers what an xf element and its children say, because the record is created by a single call
// that needs nearly all of it at once.
struct TXfValues {
    TLinkedStyle Links;
    std::int32_t Font = 0, Format = 0, Fill = 0, Border = 0, Parent = 0;
    bool QuotePrefix = false, PivotButton = false;
    TDvrCellAlignment Alignment;
    TDvrProtection Protection;
};

// Reads attributes only and leaves the reader on the element. The callers move it on themselves,
// and ReadXlsxDxf still has to ask which attributes were present before it does.
void ReadAlignment(TOpenXmlReader& reader, TDvrCellAlignment& a) {
    if (const std::u16string* h = reader.FindAttribute(u"horizontal")) {
        const std::int32_t i = StylesIndexOf(HAlignNames, *h);
        if (i >= 0) a.HAlignment = i;
    }
    if (const std::u16string* v = reader.FindAttribute(u"vertical")) {
        const std::int32_t i = StylesIndexOf(VAlignNames, *v);
        if (i >= 0) a.VAlignment = i;
    }
    // Clamped before the cast to 8 bits, which would otherwise wrap: 256 would turn into 0, but is
    // held at 255, and -5 becomes 0. Indent and reading order below are treated alike.
    a.Rotation = static_cast<std::uint8_t>(std::clamp(AttributeIntOr(reader, u"textRotation", 0), 0, 255));
    a.WrapText = reader.GetAttributeBool(u"wrapText", false);
    a.Indent = static_cast<std::uint8_t>(std::clamp(AttributeIntOr(reader, u"indent", 0), 0, 255));
    a.JustifyLast = reader.GetAttributeBool(u"justifyLastLine", false);
    a.ShrinkToFit = reader.GetAttributeBool(u"shrinkToFit", false);
    a.ReadingOrder = static_cast<std::uint8_t>(std::clamp(AttributeIntOr(reader, u"readingOrder", 0), 0, 255));
    // Taken as a full integer without a clamp, so a negative value survives.
    a.RelativeIndent = AttributeIntOr(reader, u"relativeIndent", 0);
}

// A differential format's number format. The styles part of a file checks it as the numFmts list
// does; in recovery mode a code without an id takes the id the workbook's list gives that code, so
// that the rule keeps showing it. Without options (the presets and the 2010 rules) a bad one is
// passed over as before.
void ReadDxfNumFmt(TOpenXmlReader& reader, TDXFRecord& dxf, const TXlsxStyleOptions* options,
                   TFormatRecordList* formats) {
    // Both attributes are copied before the reader is moved on, so the early returns below leave
    // it in the right place. A missing id reads as -1 and counts as out of range.
    std::int32_t id = AttributeIntOr(reader, u"numFmtId", -1);
    const std::u16string code = reader.GetAttribute(u"formatCode");
    reader.NextTagInside();
    if (!options) {
        if (id >= 0 && id <= 0xFFFF && !code.empty() && code.size() <= 255)
            dxf.SetFormat(std::make_unique<TFormatRecord>(code, u"", true, id));
        return;
    }
    // Outside recovery a bad id ends in an error. When recovering, a format without a code, or a
    // call without a list to take an id from, leaves the differential format with no number
    // format.
    if (id < 0 || id > 0xFFFF) {
        if (!options->Recovering) Raise(TEngineError::TooManyNumberFormats);
        if (!formats || code.empty()) return;
        if (code.size() <= 255) {
            // AddFormat supplies the id for a code of up to 255 characters, and the same id then
            // goes into the differential format's record.
            id = formats->AddFormat(code);
        } else {
            // A longer code is added as a record of its own, at the end of the list but not below
            // 164: a count of 50 gives 164, a count of 170 gives 170.
            id = std::max(164, formats->Count());
            formats->AddRecord(std::make_unique<TFormatRecord>(code, options->FileName, true, id));
        }
        if (TraceEnabled())
            TraceError(std::make_unique<TRecoveryInvalidFormat>(FormatMessage(TEngineError::TooManyNumberFormats), code,
                                                                options->FileName));
    }
    // The record raises FormatStringTooLong for a code that is too long, or keeps it with a trace when recovering.
    dxf.SetFormat(std::make_unique<TFormatRecord>(code, options->FileName, options->Recovering, id));
}

} // namespace

// For callers that need the fill alone, such as the fills list; what the element stated is
// dropped.
TDvrFillPattern ReadXlsxFill(TOpenXmlReader& reader, bool differential) {
    TXlsxFillApplied applied;
    return ReadXlsxFill(reader, differential, applied);
}

// Starts from no pattern with automatic colours and lets the children change that. The applied
// flags record what the element stated itself, which lets a differential format tell a stated
// value from a default; they are reset first, so a reused object carries nothing over.
TDvrFillPattern ReadXlsxFill(TOpenXmlReader& reader, bool differential, TXlsxFillApplied& applied) {
    applied = TXlsxFillApplied();
    TDvrFillPattern fill;
    fill.Pattern = TDvrPatternStyle::None;
    fill.FgColor = TExcelColor::Automatic();
    fill.BgColor = TExcelColor::Automatic();
    ForEachKnownChild(reader, [&] {
        const std::u16string& local = reader.GetLocalName();
        if (local == u"gradientFill") {
            // Set even when the gradient turns out to be empty and StylesReadGradient leaves the
            // fill alone.
            applied.Pattern = true;
            StylesReadGradient(reader, fill);
            return true;
        }
        if (local != u"patternFill") return false;
        // In a differential format a patternFill without a type is solid. The applied pattern flag
        // stays false then, because it follows a non-empty patternType only.
        if (differential) fill.Pattern = TDvrPatternStyle::Solid;
        if (const std::u16string* type = reader.FindAttribute(u"patternType"); type && !type->empty()) {
            fill.Pattern = PatternFromName(*type);
            applied.Pattern = true;
        }
        ForEachKnownChild(reader, [&] {
            const std::u16string& c = reader.GetLocalName();
            // Worked out after the pattern type is known, since it decides what an automatic
            // colour stands for. In a solid or gradient fill an automatic fgColor is the default
            // background and bgColor the default foreground; in other patterns it is the reverse.
            const bool solid = SolidOrGradient(fill.Pattern);
            if (c == u"fgColor") {
                applied.FgColor = true;
                fill.FgColor = ReadXlsxColor(reader, solid ? TAutomaticColor::DefaultBackground
                                                           : TAutomaticColor::DefaultForeground);
            } else if (c == u"bgColor") {
                applied.BgColor = true;
                fill.BgColor = ReadXlsxColor(reader, solid ? TAutomaticColor::DefaultForeground
                                                           : TAutomaticColor::DefaultBackground);
            } else {
                return false;
            }
            reader.NextTagInside();
            return true;
        });
        return true;
    });
    return fill;
}

// Both pointers are optional and serve differential formats: inside receives the lines between
// cells, present records what the element names. The borders list passes neither, and vertical and
// horizontal children are then skipped.
TDvrBorders ReadXlsxBorder(TOpenXmlReader& reader, TDvrOutsideBorders* inside, TDvrApplyBorders* present) {
    TDvrBorders borders;
    borders.Init();
    // The two flags give the direction of the diagonal only; its line style and colour come from
    // the diagonal child further down.
    const bool up = reader.GetAttributeBool(u"diagonalUp", false);
    const bool down = reader.GetAttributeBool(u"diagonalDown", false);
    borders.DiagonalStyle = up && down ? TDvrDiagonalBorder::Both
                            : up       ? TDvrDiagonalBorder::DiagUp
                            : down     ? TDvrDiagonalBorder::DiagDown
                                       : TDvrDiagonalBorder::None;
    // Presence counts here, not the value: diagonalUp="0" also marks the direction as stated, and
    // so can turn off a diagonal.
    if (present && (reader.HasAttribute(u"diagonalUp") || reader.HasAttribute(u"diagonalDown")))
        present->DiagonalStyle = true;
    ForEachKnownChild(reader, [&] {
        const std::u16string& local = reader.GetLocalName();
        TDvrOneBorder* side = local == u"left"       ? &borders.Left
                              : local == u"right"    ? &borders.Right
                              : local == u"top"      ? &borders.Top
                              : local == u"bottom"   ? &borders.Bottom
                              : local == u"diagonal" ? &borders.Diagonal
                                                     : nullptr;
        // The inside lines of a differential format (table styles draw them between cells).
        if (!side && inside && (local == u"vertical" || local == u"horizontal")) {
            // Decided before ReadBorderSide moves the reader, as the choice is needed again
            // afterwards to set the flag.
            const bool vertical = local == u"vertical";
            ReadBorderSide(reader, vertical ? inside->FVertical : inside->FHorizontal);
            (vertical ? inside->FHasVertical : inside->FHasHorizontal) = true;
            return true;
        }
        if (!side) return false;
        // A side the element names is part of a differential format even when it is empty: it takes the line away.
        if (present) {
            // The flag is found by comparing addresses, so it belongs to the very side picked by
            // name above.
            bool& flag = side == &borders.Left     ? present->Left
                         : side == &borders.Right  ? present->Right
                         : side == &borders.Top    ? present->Top
                         : side == &borders.Bottom ? present->Bottom
                                                   : present->Diagonal;
            flag = true;
        }
        ReadBorderSide(reader, *side);
        return true;
    });
    return borders;
}

// Options and formats may be null; they matter to the number format alone, where missing options
// select the lenient handling in ReadDxfNumFmt. For the other children the values are stored
// together with flags for what was stated, so defaults are not mistaken for settings.
std::unique_ptr<TDXFRecord> ReadXlsxDxf(TOpenXmlReader& reader, const TXlsxStyleOptions* options,
                                        TFormatRecordList* formats) {
    auto dxf = std::make_unique<TDXFRecord>();
    ForEachKnownChild(reader, [&] {
        const std::u16string& local = reader.GetLocalName();
        if (local == u"font") {
            // Begins with the default font, so properties the element leaves out hold ordinary
            // values; the apply flags copied below say which ones were really given.
            TDvrFont font = XlsxDefaultFont();
            TXlsxFontApply apply;
            ReadFontProperties(reader, font, &apply);
            dxf->FFont = font;
            TDvrApplyFont& a = dxf->FApplyFont;
            a = TDvrApplyFont::InitPartial();
            a.Name = apply.Name;
            a.Size = apply.Size;
            a.Color = apply.Color;
            a.Underline = apply.Underline;
            a.Family = apply.Family;
            a.CharSet = apply.CharSet;
            a.Scheme = apply.Scheme;
            // The mask 0x1E7 clears the two bits 0x18, which are then set together only if a
            // vertical alignment was read: 0x1F becomes 0x07, and 0x1F again with one.
            a.StyleMask = static_cast<std::uint16_t>(apply.StyleMask & 0x1E7);
            if (apply.VertAlign) a.StyleMask |= 0x18;
        } else if (local == u"numFmt") {
            ReadDxfNumFmt(reader, *dxf, options, formats);
        } else if (local == u"fill") {
            TXlsxFillApplied applied;
            const TDvrFillPattern fill = ReadXlsxFill(reader, true, applied);
            dxf->SetFill(fill, applied.Pattern, applied.FgColor, applied.BgColor);
        } else if (local == u"border") {
            TDvrOutsideBorders inside;
            TDvrApplyBorders present = TDvrApplyBorders::InitPartial();
            const TDvrBorders borders = ReadXlsxBorder(reader, &inside, &present);
            // Runs before the inside lines are written through FOutsideBorders.
            dxf->EnsureBorders();
            if (!inside.IsEmpty()) *dxf->FOutsideBorders = inside;
            dxf->FBorders = borders;
            // Set after the copy above, which would otherwise overwrite it with the flag of the
            // local borders.
            dxf->FBorders.IsSetFlag = true;
            dxf->FApplyBorders = present;
        } else if (local == u"alignment") {
            ReadAlignment(reader, dxf->FAlignment);
            TDvrApplyCellAlignment& p = dxf->FApplyAlignment;
            // The flags come from the presence of attributes, so wrapText="0" is a stated setting.
            // They have to be read before NextTagInside leaves the element.
            p.HAlignment = reader.HasAttribute(u"horizontal");
            p.VAlignment = reader.HasAttribute(u"vertical");
            p.Rotation = reader.HasAttribute(u"textRotation");
            p.WrapText = reader.HasAttribute(u"wrapText");
            p.Indent = reader.HasAttribute(u"indent");
            p.JustifyLast = reader.HasAttribute(u"justifyLastLine");
            p.ShrinkToFit = reader.HasAttribute(u"shrinkToFit");
            p.ReadingOrder = reader.HasAttribute(u"readingOrder");
            p.RelativeIndent = reader.HasAttribute(u"relativeIndent");
            reader.NextTagInside();
        } else if (local == u"protection") {
            // A missing locked attribute still gives the value true below, but its flag stays
            // false.
            dxf->FApplyProtection.Locked = reader.HasAttribute(u"locked");
            dxf->FApplyProtection.Hidden = reader.HasAttribute(u"hidden");
            dxf->FProtection.Locked = reader.GetAttributeBool(u"locked", true);
            dxf->FProtection.Hidden = reader.GetAttributeBool(u"hidden", false);
            reader.NextTagInside();
        } else {
            // An element of another name is kept whole as XML; ReadOuterXml takes the place of
            // NextTagInside here.
            dxf->AddFutureStorage(CreateFutureStorageRecord(reader.ReadOuterXml()));
        }
        return true;
    });
    return dxf;
}

namespace {

// Reads one xf for either list. The entry's attributes come first, then its children, and the
// finished record goes to the style or the cell formats depending on isStyle.
void ReadXf(TOpenXmlReader& reader, TWorkbookStyles& styles, bool isStyle) {
    TXfValues v;
    auto link = [&](std::u16string_view name) {
        // The apply attributes work in opposite directions. A cell format with applyFont="1" has
        // its own font and is not linked; without the attribute it is linked. A style format is
        // linked when the attribute is true or missing, and not when it is false.
        const bool apply = reader.GetAttributeBool(name, isStyle);
        return isStyle ? apply : !apply;
    };
    v.Links.LinkedNumberFormat = link(u"applyNumberFormat");
    v.Links.LinkedFont = link(u"applyFont");
    v.Links.LinkedFill = link(u"applyFill");
    v.Links.LinkedBorder = link(u"applyBorder");
    v.Links.LinkedAlignment = link(u"applyAlignment");
    v.Links.LinkedProtection = link(u"applyProtection");
    // The cell format holds its indexes in 16 bits: one beyond is damage and reads as the first entry.
    const auto index = [&](std::u16string_view name) {
        // 65535 is kept, while 70000, -1 and a missing attribute give 0.
        const std::int32_t value = AttributeIntOr(reader, name, 0);
        return value < 0 || value > 0xFFFF ? 0 : value;
    };
    v.Format = index(u"numFmtId");
    v.Fill = index(u"fillId");
    v.Border = index(u"borderId");
    // A style format gets the fixed parent StyleXFParent, and an xfId on it is not read.
    v.Parent = isStyle ? StyleXFParent : index(u"xfId");
    // Needs a shift after the range check: file font 3 stays 3, file font 4 becomes 5, and later
    // ones move up by one as well.
    const std::int32_t font = index(u"fontId");
    // The stored font list has no font 4, as in the binary format.
    v.Font = font < 4 ? font : font + 1;
    v.QuotePrefix = !isStyle && reader.GetAttributeBool(u"quotePrefix", false);
    v.PivotButton = reader.GetAttributeBool(u"pivotButton", false);
    // What holds without an alignment or protection child: general horizontally, bottom vertically
    // (position 2 of its table), and locked.
    v.Alignment.HAlignment = 0;
    v.Alignment.VAlignment = 2;
    v.Protection.Locked = true;
    // Held here until the record exists, which is only after the children have been read.
    std::vector<std::unique_ptr<TFutureStorageRecord>> kept;
    ForEachKnownChild(reader, [&] {
        const std::u16string& local = reader.GetLocalName();
        // The namespace is checked along with the name, so an element called alignment from an
        // extension is kept as XML and does not change the format.
        if (local == u"alignment" && reader.InDefaultNamespace()) {
            ReadAlignment(reader, v.Alignment);
            reader.NextTagInside();
        } else if (local == u"protection" && reader.InDefaultNamespace()) {
            v.Protection.Locked = reader.GetAttributeBool(u"locked", true);
            v.Protection.Hidden = reader.GetAttributeBool(u"hidden", false);
            reader.NextTagInside();
        } else {
            kept.push_back(CreateFutureStorageRecord(reader.ReadOuterXml()));
        }
        return true;
    });
    auto record = TXFRecord::CreateFromValues(
        v.Font, v.Links, v.PivotButton, v.Alignment.Indent, v.Alignment.ReadingOrder, v.Alignment.Rotation,
        v.QuotePrefix, v.Alignment.ShrinkToFit, v.Alignment.WrapText, v.Protection.Hidden, v.Protection.Locked,
        v.Alignment.VAlignment, v.Alignment.HAlignment, v.Parent, isStyle, v.Border, v.Fill, v.Format);
    // CreateFromValues takes neither of these two, so they are set on the record afterwards.
    record->Alignment().JustifyLast = v.Alignment.JustifyLast;
    record->Alignment().RelativeIndent = v.Alignment.RelativeIndent;
    for (auto& k : kept)
        record->AddFutureStorage(std::move(k));
    (isStyle ? styles.GetStyleXF() : styles.GetCellXF()).Add(std::move(record));
}

void ReadNumFmt(TOpenXmlReader& reader, TWorkbookStyles& styles, const TXlsxStyleOptions& options) {
    // A missing id reads as -1 and is therefore an error as well, whether recovering or not.
    const std::int32_t id = AttributeIntOr(reader, u"numFmtId", -1);
    // The format list is indexed by id, and a cell format holds ids in 16 bits.
    if (id < 0 || id > 0xFFFF) Raise(TEngineError::TooManyNumberFormats);
    styles.GetFormats().AddRecord(
        std::make_unique<TFormatRecord>(reader.GetAttribute(u"formatCode"), options.FileName, options.Recovering, id));
    reader.NextTagInside();
}

} // namespace

// Handles the children of the root in the order they come. The kept pointer is dereferenced
// without a test and must not be null, which ReadXlsxStyles sees to; it may point to an empty
// owner.
void ReadXlsxStyleSheet(TOpenXmlReader& reader, TWorkbookStyles& styles, const TXlsxStyleOptions& options,
                        std::unique_ptr<TFutureStorage>* kept) {
    ForEachKnownChild(reader, [&] {
        // Tested before the names, so that an extension element called fonts, say, is kept as it
        // is and not read as the font list.
        if (!reader.InDefaultNamespace()) {
            AddToFutureStorage(*kept, CreateFutureStorageRecord(reader.ReadOuterXml()));
            return true;
        }
        const std::u16string& local = reader.GetLocalName();
        if (local == u"numFmts") {
            // A bound lives as long as one list element, so each list counts its entries from
            // zero.
            TStyleTableBound bound(u"number format");
            ForEachKnownChild(reader, [&] {
                if (reader.GetLocalName() != u"numFmt") return false;
                // Asked after the name test, so that only numFmt entries use up the bound. The
                // other lists keep the same order.
                if (!bound.Take()) return false;
                ReadNumFmt(reader, styles, options);
                return true;
            });
        } else if (local == u"fonts") {
            TStyleTableBound bound(u"font");
            ForEachKnownChild(reader, [&] {
                if (reader.GetLocalName() != u"font") return false;
                if (!bound.Take()) return false;
                // A fresh default for each entry, so nothing carries over from the font before it.
                TDvrFont font = XlsxDefaultFont();
                ReadFontProperties(reader, font);
                styles.GetFonts().AddRecord(TFontRecord::CreateFromFont(font));
                return true;
            });
        } else if (local == u"fills") {
            TStyleTableBound bound(u"fill");
            ForEachKnownChild(reader, [&] {
                if (reader.GetLocalName() != u"fill") return false;
                if (!bound.Take()) return false;
                styles.GetPatterns().AddPattern(ReadXlsxFill(reader, false));
                return true;
            });
        } else if (local == u"borders") {
            TStyleTableBound bound(u"border");
            ForEachKnownChild(reader, [&] {
                if (reader.GetLocalName() != u"border") return false;
                if (!bound.Take()) return false;
                styles.GetBorders().AddBorders(ReadXlsxBorder(reader));
                return true;
            });
        } else if (local == u"cellStyleXfs" || local == u"cellXfs") {
            // Settled before the walk, while the reader still stands on the list element. Both
            // lists share the rest, and each has its own bound.
            const bool isStyle = local == u"cellStyleXfs";
            TStyleTableBound bound(u"cell format");
            ForEachKnownChild(reader, [&] {
                if (reader.GetLocalName() != u"xf") return false;
                if (!bound.Take()) return false;
                ReadXf(reader, styles, isStyle);
                return true;
            });
        } else if (local == u"cellStyles") {
            TStyleTableBound bound(u"cell style");
            ForEachKnownChild(reader, [&] {
                if (reader.GetLocalName() != u"cellStyle") return false;
                if (!bound.Take()) return false;
                // A negative or missing xfId becomes 0, while builtinId and iLevel stay -1 when
                // missing, which keeps them apart from a real 0.
                auto style = TStyleRecord::CreateFull(
                    reader.GetAttribute(u"name"), std::max(0, AttributeIntOr(reader, u"xfId", 0)),
                    AttributeIntOr(reader, u"builtinId", -1), reader.GetAttributeBool(u"customBuiltin", false),
                    reader.GetAttributeBool(u"hidden", false), AttributeIntOr(reader, u"iLevel", -1));
                // Used to add the children while style still owns the record; ownership moves to
                // the list after the walk.
                TStyleRecord* record = style.get();
                ForEachKnownChild(reader, [&] {
                    record->AddFutureStorage(CreateFutureStorageRecord(reader.ReadOuterXml()));
                    return true;
                });
                styles.GetStyles().Add(std::move(style));
                return true;
            });
        } else if (local == u"colors" && options.IndexedColors) {
            // The indexed palette goes to the workbook; the rest of the element (recent colours)
            // is kept for writing back.
            std::u16string others;
            // Sorts the children in two: indexedColors fills the palette of the caller, and the
            // others are joined as text. A caller without a palette gets the whole element kept by
            // a later branch instead.
            ForEachKnownChild(reader, [&] {
                if (reader.GetLocalName() != u"indexedColors" || !reader.InDefaultNamespace()) {
                    others += RemoveAlternateContent(reader.ReadOuterXml());
                    return true;
                }
                // The file's palette replaces what the caller had, and a second indexedColors
                // element replaces the first.
                options.IndexedColors->clear();
                ForEachKnownChild(reader, [&] {
                    if (reader.GetLocalName() != u"rgbColor") return false;
                    // Bounded by the palette: more entries than it has are of no use.
                    if (options.IndexedColors->size() < 64)
                        options.IndexedColors->push_back(
                            static_cast<std::uint32_t>(reader.GetAttributeHex(u"rgb", 0) & 0xFFFFFFFF));
                    // Entries after the 64th are still stepped over, so the walk goes on
                    // correctly.
                    reader.NextTagInside();
                    return true;
                });
                return true;
            });
            // The joined children have lost their parent, so a new colors element in the same
            // default namespace is put around them. Nothing is kept if the palette was the only
            // child.
            if (!others.empty())
                AddToFutureStorage(*kept, CreateFutureStorageRecord(u"<colors xmlns=\"" + reader.DefaultNamespace() +
                                                                    u"\">" + others + u"</colors>"));
        } else if (local == u"dxfs") {
            // Read in order: conditional formats and table styles refer to them by position.
            TStyleTableBound bound(u"differential format");
            // The workbook's format list goes along so that a recovered number format can be given
            // an id from it.
            ForEachKnownChild(reader, [&] {
                if (reader.GetLocalName() != u"dxf") return false;
                if (!bound.Take()) return false;
                styles.GetDXF().Add(ReadXlsxDxf(reader, &options, &styles.GetFormats()));
                return true;
            });
        } else if (local == u"tableStyles") {
            // Tables find their workbook's own styles here; the writer writes them from the list.
            ReadXlsxTableStyles(reader, styles.GetXlsxTableStyles(), 0);
        } else if (local == u"colors") {
            // Differential formats, table styles and the palette wait for their model users.
            AddToFutureStorage(*kept, CreateFutureStorageRecord(reader.ReadOuterXml()));
        } else {
            AddToFutureStorage(*kept, CreateFutureStorageRecord(reader.ReadOuterXml()));
        }
        return true;
    });
}

void ReadXlsxStyles(TOpenXmlReader& reader, TWorkbookStyles& styles, const TXlsxStyleOptions& options,
                    std::unique_ptr<TFutureStorage>* kept) {
    // Stands in when the caller wants no leftovers: they are collected here and freed on return,
    // and the code below needs no null test.
    std::unique_ptr<TFutureStorage> dropped;
    if (!kept) kept = &dropped;
    // The part has to be open before its root can be visited, and is closed after the whole sheet
    // has been read. A root of another name is skipped and adds no styles.
    reader.OpenStylesPart();
    reader.ForEachRootElement([&] {
        if (reader.GetLocalName() == u"styleSheet")
            ReadXlsxStyleSheet(reader, styles, options, kept);
        else
            reader.SkipTag();
    });
    reader.ClosePart();
}

} // namespace sorvelin::engine
