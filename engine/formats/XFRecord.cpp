/*
 * Translates a cell format between packed BIFF bit fields, a record of table indexes, and a full
 * TDvrFormat. The readers and Create add borders and fills to shared tables and keep only the
 * returned positions, so a record has meaning only beside the tables it was built with.
 * WriteBiff8Body resolves those positions again and packs the same bit layout that CreateFromBiff8
 * unpacks, so a change to one must be mirrored in the other. Saving also goes through
 * palette-index caches held in the record, and hashing through a cached value that has to be
 * cleared when a field changes.
 */
#include "engine/formats/XFRecord.h"

#include "engine/formats/BorderList.h"
#include "engine/formats/FontRecord.h"
#include "engine/formats/FormatRecord.h"
#include "engine/formats/StyleRecord.h"
#include "engine/formats/WorkbookStyles.h"
#include "engine/formats/XFExtRecord.h"
#include "engine/formats/XFRecordList.h"
#include "engine/foundation/ByteUtilsLe.h"
#include "engine/foundation/DataStream.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/PxlStream.h"
#include "engine/foundation/StringHash.h"

namespace sorvelin::engine {

namespace {

// Takes count bits starting at bit first, with bit 0 the lowest: Bits(0x0350, 4, 4) shifts to 0x35
// and masks to 5. The count has to stay below 32, because shifting a 32-bit value by its full
// width is undefined in C++.
std::uint32_t Bits(std::uint32_t value, int first, int count) {
    return (value >> first) & ((1u << count) - 1);
}

// Callers pass colour fields of 7 bits, so the narrowing to 16 bits loses nothing.
TDvrOneBorder Side(std::uint32_t style, std::uint32_t colorIndex) {
    return TDvrOneBorder::Create(static_cast<std::int32_t>(style),
                                 TExcelColor::FromBiff8Index(static_cast<std::uint16_t>(colorIndex)));
}

} // namespace

// The array type fixes the length at XFBodySize, but leaving out an initializer would still
// compile and put zeros at the end, so keep the byte count exact when editing.
const TXFBody FillerStyleXFBody = {0x00, 0x00, 0x00, 0x00, 0xF5, 0xFF, 0x20, 0x00, 0x00, 0xF4,
                                   0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x20};

// Hashes the same nine fields that the defaulted equality compares. A field may be left out of the
// hash without harm, but hashing something that equality ignores would give equal values different
// hashes.
std::uint32_t TDvrCellAlignment::GetHashCode() const {
    return HashValues(HAlignment, VAlignment, static_cast<std::int32_t>(Rotation), WrapText,
                      static_cast<std::int32_t>(Indent), JustifyLast, ShrinkToFit,
                      static_cast<std::int32_t>(ReadingOrder), RelativeIndent);
}

std::uint32_t TDvrProtection::GetHashCode() const {
    return HashValues(Locked, Hidden);
}

// Gradient is grouped with Solid because WriteBiff8Body stores a gradient as a solid fill while
// still passing the original pattern here. The background function below must stay the exact
// mirror of this one, or both colours of a fill could end up with the same automatic index.
TAutomaticColor PatternForegroundAutomatic(TDvrPatternStyle pattern) {
    return pattern == TDvrPatternStyle::Solid || pattern == TDvrPatternStyle::Gradient
               ? TAutomaticColor::DefaultBackground
               : TAutomaticColor::DefaultForeground;
}

TAutomaticColor PatternBackgroundAutomatic(TDvrPatternStyle pattern) {
    return pattern == TDvrPatternStyle::Solid || pattern == TDvrPatternStyle::Gradient
               ? TAutomaticColor::DefaultForeground
               : TAutomaticColor::DefaultBackground;
}

// ---- construction ----

TXFRecord::TXFRecord(const TXFRecord& source)
    : TBaseRecord(), FId(source.FId), FFontIdx(source.FFontIdx), FBordersIdx(source.FBordersIdx),
      FFillIdx(source.FFillIdx), FFormatIdx(source.FFormatIdx), FLotusPrefix(source.FLotusPrefix),
      FReservedBit(source.FReservedBit), FPivotButton(source.FPivotButton), FLinks(source.FLinks),
      FIsStyle(source.FIsStyle), FParent(source.FParent), FHashCache(source.FHashCache),
      FFillForeCache(source.FFillForeCache), FFillBackCache(source.FFillBackCache), FLeftCache(source.FLeftCache),
      FTopCache(source.FTopCache), FRightCache(source.FRightCache), FBottomCache(source.FBottomCache),
      FDiagonalCache(source.FDiagonalCache), FAlignment(source.FAlignment), FProtection(source.FProtection),
      FFutureStorage(CloneFutureStorage(source.FFutureStorage.get())) {}

// Each factory calls this on a new record before filling it. All six attribute groups start as
// linked to the parent style, and the factories then overwrite the links from their input.
// Indexes, alignment and protection are not touched.
void TXFRecord::Init(std::int32_t id) {
    FId = id;
    FLinks.Clear();
    FLinks.LinkedNumberFormat = FLinks.LinkedFont = FLinks.LinkedAlignment = true;
    FLinks.LinkedBorder = FLinks.LinkedFill = FLinks.LinkedProtection = true;
}

// Unpacks the fixed 20-byte body word by word. Borders and fill go through AddOrFind, so reading a
// record can add entries to both tables, and the record keeps only the positions.
std::unique_ptr<TXFRecord> TXFRecord::CreateFromBiff8(std::int32_t id, const TBiff8XFMap* map, TPatternList& patterns,
                                                      TBorderList& borders, std::span<const std::uint8_t> data) {
    // The length test has to come first, since the reads below use fixed offsets up to byte 19.
    if (data.size() < XFBodySize) RaiseFileInvalid();
    auto r = std::unique_ptr<TXFRecord>(new TXFRecord());
    r->Init(id);
    r->FFontIdx = BytesToUInt16(data, 0);
    r->FFormatIdx = BytesToUInt16(data, 2);
    const std::uint32_t w4 = BytesToUInt16(data, 4), w6 = BytesToUInt16(data, 6), w8 = BytesToUInt16(data, 8);
    const std::uint32_t w10 = BytesToUInt16(data, 10), w12 = BytesToUInt16(data, 12);
    // The field at offset 14 is 32 bits wide. It holds top, bottom and diagonal colours from bits
    // 0, 7 and 14, the diagonal style from bit 21 and the fill pattern from bit 26. Bit 25 is
    // skipped here; WriteBiff8Body sets it when NeedsExt holds for a cell XF.
    const std::uint32_t c14 = BytesToUInt32(data, 14), w18 = BytesToUInt16(data, 18);

    TDvrBorders b;
    b.Init();
    // Line styles sit in w10 as four groups of 4 bits, while the colours are spread over w12 and
    // c14 in groups of 7. A w10 of 0x0021 gives the left side style 1, the right side style 2 and
    // the other two none.
    b.Left = Side(Bits(w10, 0, 4), Bits(w12, 0, 7));
    b.Right = Side(Bits(w10, 4, 4), Bits(w12, 7, 7));
    b.Top = Side(Bits(w10, 8, 4), Bits(c14, 0, 7));
    b.Bottom = Side(Bits(w10, 12, 4), Bits(c14, 7, 7));
    b.Diagonal = Side(Bits(c14, 21, 4), Bits(c14, 14, 7));
    b.DiagonalStyle = static_cast<TDvrDiagonalBorder>(Bits(w12, 14, 2));
    r->FBordersIdx = borders.AddOrFind(b);

    TDvrFillPattern fill = TDvrFillPattern::InitDefault();
    // The file numbers patterns one lower than the enumeration, so a stored 0 becomes 1 and the
    // full 6-bit range 0 to 63 becomes 1 to 64. WriteBiff8Body subtracts the 1 again.
    fill.Pattern = static_cast<TDvrPatternStyle>(Bits(c14, 26, 6) + 1);
    fill.FgColor = TExcelColor::FromBiff8Index(static_cast<std::uint16_t>(Bits(w18, 0, 7)));
    fill.BgColor = TExcelColor::FromBiff8Index(static_cast<std::uint16_t>(Bits(w18, 7, 7)));
    // A gradient needs an XFEXT record to exist; as a plain XF it is solid.
    if (fill.Pattern == TDvrPatternStyle::Gradient) fill.Pattern = TDvrPatternStyle::Solid;
    r->FFillIdx = patterns.AddOrFind(fill);

    r->FPivotButton = Bits(w18, 14, 1) != 0;
    r->FAlignment.HAlignment = static_cast<std::int32_t>(Bits(w6, 0, 3));
    r->FAlignment.WrapText = Bits(w6, 3, 1) != 0;
    r->FAlignment.VAlignment = static_cast<std::int32_t>(Bits(w6, 4, 3));
    r->FAlignment.JustifyLast = Bits(w6, 7, 1) != 0;
    r->FAlignment.Rotation = static_cast<std::uint8_t>(Bits(w6, 8, 8));
    r->FAlignment.Indent = static_cast<std::uint8_t>(Bits(w8, 0, 4));
    r->FAlignment.ShrinkToFit = Bits(w8, 4, 1) != 0;
    r->FAlignment.ReadingOrder = static_cast<std::uint8_t>(Bits(w8, 6, 2));
    r->FProtection.Locked = Bits(w4, 0, 1) != 0;
    r->FProtection.Hidden = Bits(w4, 1, 1) != 0;
    r->FIsStyle = Bits(w4, 2, 1) != 0;
    r->FLotusPrefix = Bits(w4, 3, 1) != 0;
    const std::int32_t parent = static_cast<std::int32_t>(Bits(w4, 4, 12));
    // A style XF keeps its raw 12-bit parent even when a map is given, because the map only
    // translates the parents of cell XFs. With a null map the raw value stays for both kinds.
    r->FParent = !r->FIsStyle && map ? map->GetStyleXF(parent) : parent;
    // The file bits have the opposite sense to the fields: a set bit means the XF has its own
    // value for that group. With only bit 11 set in the upper six bits of w8, LinkedFont becomes
    // false and the other five links stay true.
    r->FLinks.LinkedNumberFormat = !Bits(w8, 10, 1);
    r->FLinks.LinkedFont = !Bits(w8, 11, 1);
    r->FLinks.LinkedAlignment = !Bits(w8, 12, 1);
    r->FLinks.LinkedBorder = !Bits(w8, 13, 1);
    r->FLinks.LinkedFill = !Bits(w8, 14, 1);
    r->FLinks.LinkedProtection = !Bits(w8, 15, 1);
    return r;
}

// Reads the shorter 16-byte layout into the same record form as CreateFromBiff8. Indent,
// shrink-to-fit, reading order, the prefix flag and the pivot button are not read here and keep
// their defaults.
std::unique_ptr<TXFRecord> TXFRecord::CreateFromBiff5(std::int32_t id, const TEncoding* encoding,
                                                      const TBiff8XFMap* map, TPatternList& patterns,
                                                      TBorderList& borders, std::span<const std::uint8_t> data) {
    if (data.size() < 16) RaiseFileInvalid();
    auto r = std::unique_ptr<TXFRecord>(new TXFRecord());
    r->Init(id);
    r->FFontIdx = BytesToUInt16(data, 0);
    r->FFormatIdx = BytesToUInt16(data, 2);
    const std::uint32_t w4 = BytesToUInt16(data, 4), w6 = BytesToUInt16(data, 6);
    const std::uint32_t c8 = BytesToUInt32(data, 8), c12 = BytesToUInt32(data, 12);

    TDvrBorders b;
    b.Init();
    // Line styles have 3 bits here instead of 4, so they range from 0 to 7. The bottom side is
    // packed in the upper part of c8 next to the fill, and the other three sides share c12. The
    // diagonal keeps what Init gave it.
    b.Bottom = Side(Bits(c8, 22, 3), Bits(c8, 25, 7));
    b.Top = Side(Bits(c12, 0, 3), Bits(c12, 9, 7));
    b.Left = Side(Bits(c12, 3, 3), Bits(c12, 16, 7));
    b.Right = Side(Bits(c12, 6, 3), Bits(c12, 23, 7));
    r->FBordersIdx = borders.AddOrFind(b);

    TDvrFillPattern fill = TDvrFillPattern::InitDefault();
    fill.Pattern = static_cast<TDvrPatternStyle>(Bits(c8, 16, 6) + 1);
    fill.FgColor = TExcelColor::FromBiff8Index(static_cast<std::uint16_t>(Bits(c8, 0, 7)));
    fill.BgColor = TExcelColor::FromBiff8Index(static_cast<std::uint16_t>(Bits(c8, 7, 7)));
    if (fill.Pattern == TDvrPatternStyle::Gradient) fill.Pattern = TDvrPatternStyle::Solid;
    r->FFillIdx = patterns.AddOrFind(fill);

    r->FAlignment.HAlignment = static_cast<std::int32_t>(Bits(w6, 0, 3));
    r->FAlignment.WrapText = Bits(w6, 3, 1) != 0;
    r->FAlignment.VAlignment = static_cast<std::int32_t>(Bits(w6, 4, 3));
    // Turns the 2-bit orientation code into the rotation value used by the rest of the record:
    // code 1 becomes 255, the value AlignsAs tests for, and codes 2 and 3 become 90 and 180. The
    // 2-bit mask keeps the lookup inside the four entries.
    static constexpr std::uint8_t Orientation[4] = {0, 255, 90, 180};
    r->FAlignment.Rotation = Orientation[Bits(w6, 8, 2)];
    r->FProtection.Locked = Bits(w4, 0, 1) != 0;
    r->FProtection.Hidden = Bits(w4, 1, 1) != 0;
    r->FIsStyle = Bits(w4, 2, 1) != 0;
    const std::int32_t parent = static_cast<std::int32_t>(Bits(w4, 4, 12));
    r->FParent = !r->FIsStyle && map ? map->GetStyleXF(parent) : parent;
    // Same inverted sense as in the BIFF8 reader, but the six bits are in w6, which also holds the
    // alignment.
    r->FLinks.LinkedNumberFormat = !Bits(w6, 10, 1);
    r->FLinks.LinkedFont = !Bits(w6, 11, 1);
    r->FLinks.LinkedAlignment = !Bits(w6, 12, 1);
    r->FLinks.LinkedBorder = !Bits(w6, 13, 1);
    r->FLinks.LinkedFill = !Bits(w6, 14, 1);
    r->FLinks.LinkedProtection = !Bits(w6, 15, 1);
    return r;
}

// Turns a full format into indexes, adding to the workbook tables as needed, so the call changes
// globals even if the caller drops the result. The parent is settled before the automatic links
// are worked out, because those compare against the parent's own indexes.
std::unique_ptr<TXFRecord> TXFRecord::Create(const TDvrFormat& format, bool createMissingParent,
                                             TWorkbookStyles& globals, bool firstXF) {
    auto r = std::unique_ptr<TXFRecord>(new TXFRecord());
    r->Init(XFRecordId);
    TFontRecordList& fonts = globals.GetFonts();
    // The first XF takes over font 0 by replacing it in place, or by adding it when the table is
    // empty. Any other record already using font index 0 therefore shows the new font as well.
    if (firstXF) {
        r->FFontIdx = 0;
        if (fonts.Count() == 0)
            fonts.Add(TFontRecord::CreateFromFont(format.Font));
        else
            fonts.SetItem(0, TFontRecord::CreateFromFont(format.Font));
    } else {
        r->FFontIdx = fonts.AddFont(format.Font);
    }
    r->FFormatIdx = globals.GetFormats().AddFormat(format.Format);

    if (format.IsStyle) {
        r->FParent = StyleXFParent;
    } else {
        const std::u16string parentName = format.ParentStyleOrNormal();
        const std::int32_t parent = globals.GetStyles().IndexOfStyle(parentName);
        // A style whose XF position lies outside the style-XF list is treated like an unknown
        // name. The parent then falls back to position 0, unless createMissingParent is set and
        // the name can be made as a built-in style.
        if (parent < 0 || parent >= globals.GetStyleXF().Count()) {
            r->FParent = 0;
            if (createMissingParent) r->FParent = AddBuiltInParentStyle(parentName, globals);
        } else {
            r->FParent = parent;
        }
    }

    r->FBordersIdx = globals.GetBorders().AddOrFind(format.Borders);
    r->FFillIdx = globals.GetPatterns().AddOrFind(format.FillPattern);

    r->FIsStyle = format.IsStyle;
    r->FAlignment.HAlignment = static_cast<std::int32_t>(format.HAlignment);
    r->FAlignment.VAlignment = static_cast<std::int32_t>(format.VAlignment);
    r->FAlignment.WrapText = format.WrapText;
    r->FAlignment.Rotation = format.Rotation;
    r->FAlignment.Indent = format.Indent;
    r->FAlignment.ShrinkToFit = format.ShrinkToFit;
    r->FAlignment.ReadingOrder = static_cast<std::uint8_t>(format.ReadingOrder);
    r->FProtection.Locked = format.Locked;
    r->FProtection.Hidden = format.Hidden;
    r->FLotusPrefix = format.Lotus123Prefix;
    r->FLinks.CopyLinks(format.LinkedStyle);

    // With AutomaticChoice the links are computed instead of taken from the format: a group counts
    // as linked exactly when its value equals the parent's. If the parent has font index 5 and
    // this record 6, LinkedFont becomes false. The range test is still needed after the fallback
    // above, since position 0 does not exist in an empty style-XF list.
    if (!format.IsStyle && format.LinkedStyle.AutomaticChoice && r->FParent >= 0 &&
        r->FParent < globals.GetStyleXF().Count()) {
        const TXFRecord& p = *globals.GetStyleXF().GetItem(r->FParent);
        const TDvrCellAlignment& a = r->FAlignment;
        const TDvrCellAlignment& pa = p.FAlignment;
        r->FLinks.LinkedAlignment = a.HAlignment == pa.HAlignment && a.VAlignment == pa.VAlignment &&
                                    a.WrapText == pa.WrapText && a.JustifyLast == pa.JustifyLast &&
                                    a.Rotation == pa.Rotation && a.Indent == pa.Indent &&
                                    a.ShrinkToFit == pa.ShrinkToFit && a.ReadingOrder == pa.ReadingOrder;
        // Borders and fills are compared by content, so two table entries with equal content still
        // count as linked. Fonts and number formats are compared by index alone.
        r->FLinks.LinkedBorder = TDvrBorders::Equals(globals.GetBorders().GetBorders(r->FBordersIdx),
                                                     globals.GetBorders().GetBorders(p.FBordersIdx));
        r->FLinks.LinkedFill = TDvrFillPattern::Equals(globals.GetPatterns().GetPattern(r->FFillIdx),
                                                       globals.GetPatterns().GetPattern(p.FFillIdx));
        r->FLinks.LinkedFont = r->FFontIdx == p.FFontIdx;
        r->FLinks.LinkedNumberFormat = r->FFormatIdx == p.FFormatIdx;
        r->FLinks.LinkedProtection = r->FProtection == p.FProtection;
    }
    // The choice is settled by now, so the stored links count as explicit from here on.
    r->FLinks.AutomaticChoice = false;
    return r;
}

// Stores the indexes as given, without any range check, so they must already belong to the target
// workbook's tables. For a style, the passed parent is replaced by StyleXFParent and the prefix
// flag is dropped.
std::unique_ptr<TXFRecord> TXFRecord::CreateFromValues(std::int32_t font, const TLinkedStyle& links, bool pivotButton,
                                                       std::uint8_t indent, std::uint8_t readingOrder,
                                                       std::uint8_t rotation, bool lotusPrefix, bool shrinkToFit,
                                                       bool wrapText, bool hidden, bool locked, std::int32_t vAlignment,
                                                       std::int32_t hAlignment, std::int32_t parent, bool isStyle,
                                                       std::int32_t borders, std::int32_t fill, std::int32_t format) {
    auto r = std::unique_ptr<TXFRecord>(new TXFRecord());
    r->Init(XFRecordId);
    r->FFontIdx = font;
    r->FLinks.CopyLinks(links);
    r->FPivotButton = pivotButton;
    r->FAlignment.Indent = indent;
    r->FAlignment.ReadingOrder = readingOrder;
    r->FAlignment.Rotation = rotation;
    r->FLotusPrefix = isStyle ? false : lotusPrefix;
    r->FAlignment.ShrinkToFit = shrinkToFit;
    r->FAlignment.WrapText = wrapText;
    r->FProtection.Hidden = hidden;
    r->FProtection.Locked = locked;
    r->FAlignment.VAlignment = vAlignment;
    r->FAlignment.HAlignment = hAlignment;
    r->FParent = isStyle ? StyleXFParent : parent;
    r->FIsStyle = isStyle;
    r->FBordersIdx = borders;
    r->FFillIdx = fill;
    r->FFormatIdx = format;
    return r;
}

// ---- conversion and queries ----

std::int32_t TXFRecord::GetFontPosition(const TFontRecordList& fonts) const {
    // Font indexes above 3 are one higher than the list position, because BIFF leaves index 4
    // unused: index 5 means position 4, while index 3 stays 3. A result outside the list falls
    // back to 0, so callers must still check for an empty list before fetching the font.
    const std::int32_t position = FFontIdx > 3 ? FFontIdx - 1 : FFontIdx;
    return position < 0 || position >= fonts.Count() ? 0 : position;
}

// Overwrites the whole target format, starting from an empty one. An empty font table gives the
// default font. A style gets an empty parent name, because its parent field holds a marker and not
// a position that could be looked up.
void TXFRecord::GetFormat(const TStyleRecordList& styles, const TFontRecordList& fonts, TDvrFormat& format,
                          const TPatternList& patterns, const TBorderList& borders,
                          const TFormatRecordList& formats) const {
    format = TDvrFormat::InitEmpty();
    format.Borders = borders.GetBorders(FBordersIdx);
    format.FillPattern = patterns.GetPattern(FFillIdx);
    format.Font = fonts.Count() == 0 ? TDvrFont::InitDefault() : fonts.GetItem(GetFontPosition(fonts))->GetFont();
    format.Format = formats.GetFormatString(FFormatIdx);
    format.HAlignment = static_cast<THDvrAlignment>(FAlignment.HAlignment);
    format.VAlignment = static_cast<TVDvrAlignment>(FAlignment.VAlignment);
    format.Hidden = FProtection.Hidden;
    format.Locked = FProtection.Locked;
    format.Indent = FAlignment.Indent;
    format.WrapText = FAlignment.WrapText;
    format.ShrinkToFit = FAlignment.ShrinkToFit;
    format.Rotation = FAlignment.Rotation;
    format.ReadingOrder = static_cast<TDvrReadingOrder>(FAlignment.ReadingOrder);
    format.Lotus123Prefix = FLotusPrefix;
    format.IsStyle = FIsStyle;
    format.LinkedStyle.CopyLinks(FLinks);
    format.ParentStyle = FIsStyle ? std::u16string() : styles.GetStyleNameForXF(FParent);
}

TDvrFormat TXFRecord::GetFormat(const TWorkbookStyles& globals) const {
    TDvrFormat format;
    GetFormat(globals.GetStyles(), globals.GetFonts(), format, globals.GetPatterns(), globals.GetBorders(),
              globals.GetFormats());
    return format;
}

// Copies the style's value for each linked group and leaves unlinked groups alone. Indexes are
// copied as they are, so both records must refer to the same tables.
void TXFRecord::ApplyLinkedFrom(const TXFRecord& styleXF) {
    if (FLinks.LinkedNumberFormat) FFormatIdx = styleXF.FFormatIdx;
    if (FLinks.LinkedFont) FFontIdx = styleXF.FFontIdx;
    if (FLinks.LinkedAlignment) {
        // The relative indent belongs to this record and is put back after the whole alignment
        // struct has been replaced.
        const std::int32_t relative = FAlignment.RelativeIndent;
        FAlignment = styleXF.FAlignment;
        FAlignment.RelativeIndent = relative;
    }
    if (FLinks.LinkedBorder) FBordersIdx = styleXF.FBordersIdx;
    if (FLinks.LinkedFill) FFillIdx = styleXF.FFillIdx;
    if (FLinks.LinkedProtection) FProtection = styleXF.FProtection;
    // The fields that feed the hash may have changed, and a stale value would make a list search
    // the wrong bucket.
    FHashCache = 0;
}

// Moves the border and fill indexes to another pair of tables by fetching each value from the old
// table and adding it to the new one. The from tables must be those the record currently points
// into, so a second call with the same arguments would look up new positions in old tables. Font
// and number format indexes are not remapped.
void TXFRecord::RemapLists(const TBorderList& fromBorders, TBorderList& toBorders, TPatternList& toFills,
                           const TPatternList& fromFills) {
    FBordersIdx = toBorders.AddOrFind(fromBorders.GetBorders(FBordersIdx));
    FFillIdx = toFills.AddOrFind(fromFills.GetPattern(FFillIdx));
    FHashCache = 0;
}

// A name that does not parse as a built-in style yields 0 and changes nothing. Otherwise the style
// XF is stored first, because the style entry needs its position.
std::int32_t TXFRecord::AddBuiltInParentStyle(const std::u16string& styleName, TWorkbookStyles& globals) {
    std::int32_t level = 0;
    const std::int32_t id = ParseBuiltInStyleName(styleName, level);
    if (id < 0) return 0;
    TDvrFormat format;
    BuiltInStyleFormat(id, format);
    const std::int32_t position = globals.AddOrReplaceStyleXF(format, styleName);
    globals.GetStyles().SetStyle(styleName, position);
    return position;
}

// Two horizontal and two vertical alignment values count as wrapping even when the WrapText flag
// is off.
bool TXFRecord::WrapsText() const {
    return FAlignment.WrapText || FAlignment.HAlignment == 5 || FAlignment.HAlignment == 7 ||
           FAlignment.VAlignment == 3 || FAlignment.VAlignment == 4;
}

// Answers true for every requested alignment when the text wraps or the rotation is 255, so a true
// result does not prove that the horizontal alignment matches.
bool TXFRecord::AlignsAs(THDvrAlignment alignment) const {
    return FAlignment.HAlignment == static_cast<std::int32_t>(alignment) || WrapsText() || FAlignment.Rotation == 255;
}

// ---- writing ----

TXFBody TXFRecord::WriteBiff8Body(const TSaveData& saveData, const TWorkbookStyles& globals,
                                  const std::vector<std::int32_t>* styleMap) {
    IValueWorkbook* workbook = saveData.ValueWorkbook;
    TXFBody body{};
    PutUInt16(body, 0, static_cast<std::uint32_t>(FFontIdx));
    // A format left out of the file (longer than a workbook holds) leaves its cells General.
    const TFormatRecordList& formats = globals.GetFormats();
    const bool leftOut = FFormatIdx >= 0 && FFormatIdx < formats.Count() && formats.GetRecord(FFormatIdx) &&
                         formats.GetRecord(FFormatIdx)->FormatText().size() > 255;
    PutUInt16(body, 2, static_cast<std::uint32_t>(leftOut ? 0 : FFormatIdx));

    std::int32_t parent = StyleXFParent;
    // A parent outside the map is written as 0, so a bad index never reads past the vector.
    if (!FIsStyle && styleMap) {
        parent = FParent >= 0 && static_cast<std::size_t>(FParent) < styleMap->size()
                     ? (*styleMap)[static_cast<std::size_t>(FParent)]
                     : 0;
    }
    // The low four bits are flags and the parent takes the upper twelve. A locked cell XF whose
    // parent maps to 3 gives 1 + 48 = 49.
    PutUInt16(body, 4,
              (FProtection.Locked ? 1u : 0u) | (FProtection.Hidden ? 2u : 0u) | (FIsStyle ? 4u : 0u) |
                  (FLotusPrefix ? 8u : 0u) | ((static_cast<std::uint32_t>(parent) * 16) & 0xFFF0));
    // The alignment values are added without masking, so each must fit its 3 bits; a larger one
    // would spill into the neighbouring field. Wrapped text rotated by 90 gives 8 + 23040 = 23048,
    // plus the alignments.
    PutUInt16(body, 6,
              static_cast<std::uint32_t>(FAlignment.HAlignment) + (FAlignment.WrapText ? 8u : 0u) +
                  static_cast<std::uint32_t>(FAlignment.VAlignment) * 16 + (FAlignment.JustifyLast ? 128u : 0u) +
                  ((static_cast<std::uint32_t>(FAlignment.Rotation) * 256) & 0xFF00));

    const TDvrBorders borders = globals.GetBorders().GetBorders(FBordersIdx);
    PutUInt16(body, 10,
              static_cast<std::uint32_t>(borders.Left.Style) + static_cast<std::uint32_t>(borders.Right.Style) * 16 +
                  static_cast<std::uint32_t>(borders.Top.Style) * 256 +
                  static_cast<std::uint32_t>(borders.Bottom.Style) * 4096);
    // Resolves one side's colour to a 7-bit palette index. A side with a line is never written
    // with index 0: it gets 64, the index of the default foreground that is also passed as the
    // automatic colour.
    auto sideIndex = [workbook](const TDvrOneBorder& side, TColorIndexCache& cache) {
        std::uint32_t index = static_cast<std::uint32_t>(TExcelColor::GetCachedPaletteIndex(
                                  side.Color, workbook, TAutomaticColor::DefaultForeground, cache)) &
                              0x7F;
        if (side.Style != 0 && index == 0) index = 64;
        return index;
    };
    const std::uint32_t left = sideIndex(borders.Left, FLeftCache), right = sideIndex(borders.Right, FRightCache);
    const std::uint32_t top = sideIndex(borders.Top, FTopCache), bottom = sideIndex(borders.Bottom, FBottomCache);
    const std::uint32_t diagonal = sideIndex(borders.Diagonal, FDiagonalCache);
    PutUInt16(body, 12, left + right * 128 + static_cast<std::uint32_t>(borders.DiagonalStyle) * 16384);

    const TDvrFillPattern fill = globals.GetPatterns().GetPattern(FFillIdx);
    std::uint32_t pattern = static_cast<std::uint32_t>(fill.Pattern) - 1;
    TExcelColor fore = fill.FgColor, back = fill.BgColor;
    // The plain XF can hold only two colours and a pattern, so a gradient is written as pattern 1
    // with its first stop as foreground. Without stops the fill's own foreground colour is used.
    if (fill.Pattern == TDvrPatternStyle::Gradient) {
        pattern = 1;
        back = TExcelColor::Automatic();
        if (fill.Gradient && !fill.Gradient->GetStops().empty()) fore = fill.Gradient->GetStops()[0].Color;
    }
    const std::uint32_t foreIndex = static_cast<std::uint32_t>(TExcelColor::GetCachedPaletteIndex(
                                        fore, workbook, PatternForegroundAutomatic(fill.Pattern), FFillForeCache)) &
                                    0x7F;
    const std::uint32_t backIndex = static_cast<std::uint32_t>(TExcelColor::GetCachedPaletteIndex(
                                        back, workbook, PatternBackgroundAutomatic(fill.Pattern), FFillBackCache)) &
                                    0x7F;

    // The multipliers are shifts by 7, 14, 21 and 26 bits. Top and bottom at index 64 with pattern
    // 1 and no diagonal give 64 + 8192 + 67108864 = 67117120, from which CreateFromBiff8 gets back
    // 64, 64 and pattern 2.
    std::uint32_t c14 = top + bottom * 128 + diagonal * 16384 +
                        static_cast<std::uint32_t>(borders.Diagonal.Style) * 2097152 + (pattern & 0x3F) * 67108864u;
    if (!FIsStyle && NeedsExt(globals)) c14 |= 1u << 25;
    // The 32-bit value goes out low byte first: the lower half through PutUInt16, then the two
    // upper bytes one at a time.
    PutUInt16(body, 14, c14);
    body[16] = static_cast<std::uint8_t>(c14 >> 16);
    body[17] = static_cast<std::uint8_t>(c14 >> 24);
    PutUInt16(body, 18, foreIndex + ((backIndex * 128) & 0x3F80) + (FPivotButton ? 16384u : 0u));

    // Indent has only 4 bits, so anything from 16 up is stored as 15 instead of spilling into the
    // shrink flag. Indent 20 with shrink-to-fit and reading order 1 gives 15 + 16 + 64 = 95.
    std::uint32_t w8 = (FAlignment.Indent >= 16 ? 15u : FAlignment.Indent) + (FAlignment.ShrinkToFit ? 16u : 0u) +
                       static_cast<std::uint32_t>(FReservedBit & 1) * 32 +
                       (static_cast<std::uint32_t>(FAlignment.ReadingOrder) & 3) * 64;
    // A bit is set for each group that is not linked, the inverse of the field, matching how
    // CreateFromBiff8 reads bits 10 to 15.
    if (!FLinks.LinkedNumberFormat) w8 += 1024;
    if (!FLinks.LinkedFont) w8 += 2048;
    if (!FLinks.LinkedAlignment) w8 += 4096;
    if (!FLinks.LinkedBorder) w8 += 8192;
    if (!FLinks.LinkedFill) w8 += 16384;
    if (!FLinks.LinkedProtection) w8 += 32768;
    PutUInt16(body, 8, w8);
    return body;
}

// The checksum covers exactly the bytes written as the body and leaves out the header. It is a
// running value, so the order in which records are saved affects the result.
void TXFRecord::SaveWithMap(IDataStream& stream, const TSaveData& saveData, const TWorkbookStyles& globals,
                            std::uint32_t& crc, const std::vector<std::int32_t>* styleMap) {
    const TXFBody body = WriteBiff8Body(saveData, globals, styleMap);
    stream.WriteHeader(XFRecordId, XFBodySize);
    stream.Write(body, XFBodySize);
    XFCrcUpdate(body, crc);
}

// The filler enters the checksum just like a real record; leaving it out would make the checksum
// disagree with the XF bodies in the file.
void WriteFillerStyleXF(IDataStream& stream, std::uint32_t& crc) {
    stream.WriteHeader(XFRecordId, XFBodySize);
    stream.Write(FillerStyleXFBody, XFBodySize);
    XFCrcUpdate(FillerStyleXFBody, crc);
}

// ---- used colours ----

void TXFRecord::CollectUsedColors(std::vector<bool>& usedEntries, const TFontRecordList& fonts,
                                  IValueWorkbook* workbook, TUsedColorDictionary* colors, const TPatternList& fills,
                                  const TBorderList& borders) const {
    // Records the resolved colour when a dictionary is given, and marks a palette entry only for
    // indexed colours that fall inside usedEntries. The vector is never resized, so the caller
    // sets its length beforehand.
    auto use = [&](const TExcelColor& color) {
        if (colors) colors->Add(TExcelColor::ToUIColor(color, workbook).ToArgb());
        if (color.ColorType == TColorType::Indexed) {
            const std::int32_t index = color.GetIndex();
            if (index >= 0 && static_cast<std::size_t>(index) < usedEntries.size())
                usedEntries[static_cast<std::size_t>(index)] = true;
        }
    };
    const TDvrBorders b = borders.GetBorders(FBordersIdx);
    // Colours that are not drawn do not count: sides without a line are skipped, and below, a
    // solid fill contributes only its foreground and a gradient only its first stop.
    for (const TDvrOneBorder* side : {&b.Left, &b.Right, &b.Top, &b.Bottom, &b.Diagonal})
        if (side->Style != 0) use(side->Color);
    const TDvrFillPattern fill = fills.GetPattern(FFillIdx);
    if (fill.Pattern == TDvrPatternStyle::Gradient) {
        if (fill.Gradient && !fill.Gradient->GetStops().empty()) use(fill.Gradient->GetStops()[0].Color);
    } else if (fill.Pattern != TDvrPatternStyle::None) {
        use(fill.FgColor);
        if (fill.Pattern != TDvrPatternStyle::Solid) use(fill.BgColor);
    }
    if (fonts.Count() > 0) use(fonts.GetItem(GetFontPosition(fonts))->Color());
}

// ---- equality ----

bool TXFRecord::Equals(const TXFRecord& other) const {
    // Compares the table indexes and not what they point to, so the result means something only
    // for records that share the same tables. The record id and the caches take no part.
    return FFontIdx == other.FFontIdx && FFormatIdx == other.FFormatIdx && FAlignment == other.FAlignment &&
           FProtection == other.FProtection && FLotusPrefix == other.FLotusPrefix &&
           FReservedBit == other.FReservedBit && FPivotButton == other.FPivotButton && FIsStyle == other.FIsStyle &&
           FParent == other.FParent && FFillIdx == other.FFillIdx && TLinkedStyle::Equals(FLinks, other.FLinks) &&
           FBordersIdx == other.FBordersIdx && ObjEquals(FFutureStorage.get(), other.FFutureStorage.get());
}

std::uint32_t TXFRecord::GetHashCode() const {
    // Zero marks a hash not computed yet, which is why a computed 0 is stored as 1. The kept
    // children are not hashed: records that differ only there share a hash and are told apart by
    // Equals.
    if (FHashCache != 0) return FHashCache;
    std::uint32_t h = HashValues(FFontIdx, FFormatIdx, FAlignment.GetHashCode(), FProtection.GetHashCode(),
                                 FLotusPrefix, static_cast<std::int32_t>(FReservedBit), FPivotButton, FIsStyle, FParent,
                                 FFillIdx, FLinks.GetHashCode(), FBordersIdx);
    if (h == 0) h = 1;
    FHashCache = h;
    return h;
}

// ---- record virtuals ----

TRecordPtr TXFRecord::DoCopyTo(const TSheetInfo* sheetInfo) {
    TRecordPtr copy = ShallowClone();
    static_cast<TXFRecord&>(*copy).Init(FId);
    static_cast<TXFRecord&>(*copy).FHashCache = 0;
    return copy;
}

// The copy constructor runs CloneFutureStorage, so the copy owns its kept children separately
// despite the method's name.
TRecordPtr TXFRecord::ShallowClone() const {
    return TRecordPtr(new TXFRecord(*this));
}

// Works from the expanded format instead of the indexes, because the font, number format and
// colours are looked up again through saveData. Rotation, indent and the other values this layout
// does not use are left out.
void TXFRecord::SaveToPxl(TPxlStream& stream, const TPxlSaveData& saveData) {
    const TDvrFormat format = GetFormat(saveData.Styles());
    std::uint8_t body[22] = {};
    const std::int32_t font = saveData.FontIndex(format.Font);
    const std::int32_t number = saveData.NumberFormatIndex(format.Format);
    PutUInt16(body, 0, font);
    PutUInt16(body, 2, number);
    std::fill(body + 4, body + 8, 0xFF);
    body[8] = static_cast<std::uint8_t>((format.Locked ? 2 : 0) | (format.Hidden ? 4 : 0));
    const std::int32_t horizontal = std::min(static_cast<std::int32_t>(format.HAlignment), 7);
    // Vertical values are capped at 3 and stored one higher, so the field runs from 1 to 4.
    const std::int32_t vertical = std::min(static_cast<std::int32_t>(format.VAlignment), 3) + 1;
    body[10] = static_cast<std::uint8_t>(horizontal | (format.WrapText ? 0x08 : 0) | (vertical << 4));
    // This order fixes both the flag bit and the colour byte of each side: top is bit 0 and byte
    // 16, left bit 1 and byte 17, and so on. Lines at top and bottom only give flags 1 + 4 = 5,
    // with 0xFF in bytes 17 and 19.
    const TDvrOneBorder* sides[4] = {&format.Borders.Top, &format.Borders.Left, &format.Borders.Bottom,
                                     &format.Borders.Right};
    for (std::size_t side = 0; side < 4; ++side) {
        const bool line = sides[side]->Style != 0;
        if (line) body[11] |= static_cast<std::uint8_t>(1 << side);
        body[16 + side] = line ? saveData.Color(sides[side]->Color) : 0xFF;
    }
    body[12] = 0xFF;
    const TDvrPatternStyle pattern = format.FillPattern.Pattern;
    // The enumeration value 0 is also treated as unfilled. The BIFF readers never produce it,
    // since they add 1 to the stored pattern.
    const bool filled = pattern != TDvrPatternStyle::None && static_cast<std::int32_t>(pattern) != 0;
    body[14] = filled ? saveData.Color(format.FillPattern.FgColor) : 255;
    stream.WriteByte(224);
    stream.WriteBytes(body);
}

// SaveWithMap is the working route, since it takes the checksum and the style map that this
// signature has no place for.
void TXFRecord::SaveToStream(IDataStream& stream, const TSaveData& saveData, std::int32_t value) {
    Raise(TEngineError::InternalError);
}

} // namespace sorvelin::engine
