/*
 * Works out how a table cell looks by laying the formats of a table style's elements over the
 * cell's own format. GetTableCellFormat finds the style, first in the workbook and then among the
 * predefined ones, places the cell in the header, data or totals part, and applies the matching
 * elements one after another. TTableFormatter handles each layer: it compares with the cell's
 * untouched format but writes to the result, so a later element can replace what an earlier one
 * set, while the cell's own fill and lines stay.
 */
#include "engine/features/TableStyleFormat.h"

#include "engine/features/XlsxTable.h"
#include "engine/formats/FontRecord.h"
#include "engine/formats/WorkbookStyles.h"
#include "engine/formats/XFRecord.h"
#include "engine/formats/XFRecordList.h"
#include "engine/foundation/Resources.h"
#include "engine/foundation/StartupTable.h"
#include "engine/foundation/Stream.h"

namespace sorvelin::engine {

namespace {

// The document is about half a megabyte; anything far past that is not it.
constexpr std::size_t MaxPresetTableStylesSize = std::size_t(16) << 20;

std::unique_ptr<const TBuiltinTableStyles> BuildBuiltinTableStyles() {
    TMemoryStream xml(InflateResource(u"presetTableStyles_xml", MaxPresetTableStylesSize));
    return ReadPresetTableStyles(xml);
}

// Built on first use: only workbooks whose tables name a predefined style need it.
constinit TStartupTable<TBuiltinTableStyles> BuiltinTableStyles(&BuildBuiltinTableStyles);

namespace element {
constexpr std::int32_t WholeTable = 0, HeaderRow = 1, TotalRow = 2, FirstColumn = 3, LastColumn = 4, FirstRowStripe = 5,
                       SecondRowStripe = 6, FirstColumnStripe = 7, SecondColumnStripe = 8, FirstHeaderCell = 9,
                       LastHeaderCell = 10, FirstTotalCell = 11, LastTotalCell = 12;
}

// Tells which sides of the cell lie on the outline of the area an element covers. A side that is
// false lies inside that area and can take the element's inner lines.
struct TEdges {
    bool Top, Left, Bottom, Right;
};

// Keeps references only, so everything passed to the constructor must outlive it, the default font
// colour included.
class TTableFormatter {
public:
    TTableFormatter(const TXlsxTableStyleRecord& style, const TDXFRecordList& dxfs, const TDvrFormat& cellFormat,
                    const TExcelColor& defaultFontColor, TDvrFormat& result)
        : FStyle(style), FDxfs(dxfs), F(cellFormat), FDefaultFontColor(defaultFontColor), R(result) {}

    // While this is false, R does not yet hold the cell's format.
    bool Changed = false;

    std::int32_t StripeSize(std::int32_t type) const {
        const TXlsxTableStyleElementRecord* e = FStyle.GetElement(type);
        // A size of 0 (or less) counts as 1, so the stripe cycle is never empty.
        return e && e->FSize > 1 ? e->FSize : 1;
    }

    void Apply(std::int32_t type, const TEdges& edges) {
        const TXlsxTableStyleElementRecord* e = FStyle.GetElement(type);
        // An element the style lacks, or one whose index lies outside the format list, adds
        // nothing.
        if (!e || e->FDxfIndex < 0 || e->FDxfIndex >= FDxfs.Count()) return;
        ApplyDxf(*FDxfs[e->FDxfIndex], edges);
    }

private:
    const TXlsxTableStyleRecord& FStyle;
    const TDXFRecordList& FDxfs;
    const TDvrFormat& F;
    const TExcelColor& FDefaultFontColor;
    TDvrFormat& R;

    // Has to run before any write to R: the first call replaces R as a whole with a copy of F, so
    // an earlier write would be lost.
    void Ensure() {
        if (!Changed) R = F.Clone();
        Changed = true;
    }

    // ownSide comes from F and not from R, so a line drawn by an earlier element does not block a
    // later one. The source is copied even when its style is 0, which then takes away a line that
    // an earlier element drew.
    void Side(TDvrOneBorder& target, const TDvrOneBorder& ownSide, const TDvrOneBorder& source) {
        if (ownSide.Style != 0) return; // the cell's own line stays
        Ensure();
        target.Style = source.Style;
        target.Color = source.Color;
    }

    void ApplyDxf(const TDXFRecord& d, const TEdges& edges) {
        // Asks F and not R whether there is a fill, so among several elements with a fill the last
        // one applied wins.
        if (d.HasFill() && d.FFill.Pattern != static_cast<TDvrPatternStyle>(0) &&
            F.FillPattern.Pattern == TDvrPatternStyle::None) {
            Ensure();
            d.ApplyFillTo(R.FillPattern);
        }
        const TDvrApplyBorders& ab = d.FApplyBorders;
        const TDvrOutsideBorders* inside = d.FOutsideBorders.get();
        const bool hasInside = inside && !inside->IsEmpty();
        if (ab.HasApplyFlags() && d.FBorders.IsSet() && (!ab.IsEmpty() || hasInside)) {
            const TDvrBorders& own = F.Borders;
            // Inner lines go to sides off the outline. For the whole-table element of a table in
            // columns 2 to 4, a cell in column 3 takes the vertical line left and right, and one
            // in column 2 only on its right.
            if (inside && inside->FHasVertical) {
                if (!edges.Left) Side(R.Borders.Left, own.Left, inside->FVertical);
                if (!edges.Right) Side(R.Borders.Right, own.Right, inside->FVertical);
            }
            if (inside && inside->FHasHorizontal) {
                if (!edges.Top) Side(R.Borders.Top, own.Top, inside->FHorizontal);
                if (!edges.Bottom) Side(R.Borders.Bottom, own.Bottom, inside->FHorizontal);
            }
            // An outline line needs both the edge and the format's flag for that side. It never
            // competes with an inner line of the same format, which needs the edge to be false.
            if (edges.Left && ab.Left) Side(R.Borders.Left, own.Left, d.FBorders.Left);
            if (edges.Top && ab.Top) Side(R.Borders.Top, own.Top, d.FBorders.Top);
            if (edges.Right && ab.Right) Side(R.Borders.Right, own.Right, d.FBorders.Right);
            if (edges.Bottom && ab.Bottom) Side(R.Borders.Bottom, own.Bottom, d.FBorders.Bottom);
        }
        const TDvrApplyFont& af = d.FApplyFont;
        if (af.HasApplyFlags() && d.FFont.HasName()) {
            constexpr TDvrFontStyles BoldItalic = TDvrFontStyle::Bold | TDvrFontStyle::Italic;
            // Bold and italic are only ever added, and only those that StyleMask lets through; an
            // element cannot take them away from the cell.
            if (af.BoldOrItalicApplies() && (d.FFont.Style & BoldItalic & af.StyleMask) != 0) {
                Ensure();
                R.Font.Style |= d.FFont.Style & BoldItalic & af.StyleMask;
            }
            if (af.StrikeoutApplies() && (d.FFont.Style & TDvrFontStyle::StrikeOut) != 0) {
                Ensure();
                R.Font.Style |= TDvrFontStyle::StrikeOut;
            }
            // A font colour equal to the workbook's default counts as not chosen by the cell, so
            // the element's colour may replace it.
            if (af.Color && TExcelColor::Equals(F.Font.Color, FDefaultFontColor)) {
                Ensure();
                R.Font.Color = d.FFont.Color;
            }
            if (af.Underline && F.Font.Underline == TDvrUnderline::None) {
                Ensure();
                R.Font.Underline = d.FFont.Underline;
            }
        }
    }
};

// A style of the workbook hides a predefined one of the same name. Style and format list are set
// as a pair, because the elements' indexes count within the list that belongs to that style's
// source.
bool FindStyle(const TXlsxTable& table, const TWorkbookStyles& styles, const TXlsxTableStyleRecord*& style,
               const TDXFRecordList*& dxfs) {
    if (!table.StyleInfo || table.StyleInfo->Name.empty()) return false;
    TXlsxTableStyleRecord* own = nullptr;
    if (styles.GetXlsxTableStyles().TryGetStyle(table.StyleInfo->Name, own) && own) {
        style = own;
        dxfs = &styles.GetDXF();
        return true;
    }
    return TryGetBuiltinTableStyle(table.StyleInfo->Name, style, dxfs);
}

// Takes the colour from the font of the first cell format; without such a format it is a
// default-constructed colour.
TExcelColor DefaultFontColor(const TWorkbookStyles& styles) {
    const TXFRecordList& xfs = styles.GetCellXF();
    if (xfs.Count() == 0 || !xfs[0]) return TExcelColor();
    return styles.GetFonts().GetFont(xfs[0]->GetFontPosition(styles.GetFonts())).Color;
}

} // namespace

TBuiltinTableStyles::TBuiltinTableStyles()
    : FStyles(16, TStringComparerHash{&GetOrdinalComparer()}, TStringComparerEqual{&GetOrdinalComparer()}) {}

// Adding under a name already present destroys the earlier style, so pointers to it from Find no
// longer hold.
void TBuiltinTableStyles::Add(const std::u16string& name, std::unique_ptr<TBuiltinTableStyle> style) {
    FStyles[name] = std::move(style);
}

const TBuiltinTableStyle* TBuiltinTableStyles::Find(std::u16string_view name) const {
    const auto it = FStyles.find(name);
    return it == FStyles.end() ? nullptr : it->second.get();
}

bool TryGetBuiltinTableStyle(std::u16string_view name, const TXlsxTableStyleRecord*& style,
                             const TDXFRecordList*& dxfs) {
    style = nullptr;
    dxfs = nullptr;
    const TBuiltinTableStyle* builtin = BuiltinTableStyles.Get().Find(name);
    // Only an entry with exactly one style record is accepted, so item 0 is the whole style. The
    // pointers given out lead into the register and are not the caller's to free.
    if (!builtin || builtin->TableStyles.Count() != 1) return false;
    style = builtin->TableStyles.GetItem(0);
    dxfs = &builtin->Dxfs;
    return true;
}

bool GetTableCellFormat(const TXlsxTable& table, const TWorkbookStyles& styles, std::int32_t row, std::int32_t col,
                        const TDvrFormat& cellFormat, TDvrFormat& result) {
    // The result is reset before cellFormat is read, so the two must not be the same object.
    result = TDvrFormat::InitUnset();
    const TXlsxTableStyleRecord* style = nullptr;
    const TDXFRecordList* dxfs = nullptr;
    if (!table.ContainsCell(row, col) || !FindStyle(table, styles, style, dxfs)) return false;
    const TTableStyleInfo& info = *table.StyleInfo;
    const TExcelColor defaultColor = DefaultFontColor(styles);
    TTableFormatter f(*style, *dxfs, cellFormat, defaultColor, result);

    const std::int32_t first = table.FirstRow, last = table.LastRow;
    const std::int32_t left = table.FirstCol, right = table.LastCol;
    // With rows 2 to 9, one header row and one totals row, headerEnd is 3 and totalsStart is 9,
    // which leaves rows 3 to 8 as data. Without totals totalsStart is 10, past the table, so no
    // row counts as totals.
    const std::int32_t headerEnd = first + std::max(0, table.HeaderRowCount); // first data row
    const std::int32_t totalsStart = last - table.TotalsShownCount() + 1;     // first totals row
    const bool header = row < headerEnd;
    // The header is tested first, so a row has exactly one of the three roles even if the counts
    // overlap.
    const bool totals = !header && row >= totalsStart;
    const bool data = !header && !totals;
    const bool isLeft = col == left, isRight = col == right;

    // The order of the calls from here on decides which element wins where two set the same fill,
    // line or font colour: the later one does. Moving a call changes how tables look.
    f.Apply(element::WholeTable, {row == first, isLeft, row == last, isRight});
    if (info.ShowColumnStripes && data) {
        const std::int32_t s1 = f.StripeSize(element::FirstColumnStripe),
                           s2 = f.StripeSize(element::SecondColumnStripe);
        // Place within one cycle of both stripes. With sizes 2 and 1 and left 4, column 8 gives 4
        // % 3 = 1, the second and last column of the first stripe, so its right side is an edge.
        // The divisor is at least 2, as StripeSize never returns less than 1.
        const std::int32_t p = (col - left) % (s1 + s2);
        const bool top = row == headerEnd, bottom = row == totalsStart - 1;
        if (p < s1)
            f.Apply(element::FirstColumnStripe, {top, p == 0, bottom, p == s1 - 1});
        else
            f.Apply(element::SecondColumnStripe, {top, p == s1, bottom, p == s1 + s2 - 1});
    }
    if (info.ShowRowStripes && data) {
        const std::int32_t s1 = f.StripeSize(element::FirstRowStripe), s2 = f.StripeSize(element::SecondRowStripe);
        // Counted from the first data row, so the number of header rows does not shift the
        // stripes.
        const std::int32_t p = (row - headerEnd) % (s1 + s2);
        if (p < s1)
            f.Apply(element::FirstRowStripe, {p == 0, isLeft, p == s1 - 1, isRight});
        else
            f.Apply(element::SecondRowStripe, {p == s1, isLeft, p == s1 + s2 - 1, isRight});
    }
    // The last column goes before the first, so in a table one column wide the first column's
    // format wins.
    if (info.ShowLastColumn && isRight) f.Apply(element::LastColumn, {row == first, true, row == last, true});
    if (info.ShowFirstColumn && isLeft) f.Apply(element::FirstColumn, {row == first, true, row == last, true});
    if (header) f.Apply(element::HeaderRow, {row == first, isLeft, row == headerEnd - 1, isRight});
    if (totals) f.Apply(element::TotalRow, {row == totalsStart, isLeft, row == last, isRight});
    // Corner elements need the matching column option as well as the header or totals row. They
    // are one column wide, so left and right are both edges.
    if (header && isLeft && info.ShowFirstColumn)
        f.Apply(element::FirstHeaderCell, {row == first, true, row == headerEnd - 1, true});
    if (header && isRight && info.ShowLastColumn)
        f.Apply(element::LastHeaderCell, {row == first, true, row == headerEnd - 1, true});
    if (totals && isLeft && info.ShowFirstColumn)
        f.Apply(element::FirstTotalCell, {row == totalsStart, true, row == last, true});
    if (totals && isRight && info.ShowLastColumn)
        f.Apply(element::LastTotalCell, {row == totalsStart, true, row == last, true});
    if (!f.Changed) result = TDvrFormat::InitUnset();
    return f.Changed;
}

} // namespace sorvelin::engine
