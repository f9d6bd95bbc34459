// The look of a grid cell as a cell format, and the grid's print settings as page header
// and footer codes.
#include <cmath>

#include "bridge/GridExcelExport.h"
#include "bridge/GridExcelUnits.h"
#include "engine/api/XlsFile.h"
#include "engine/foundation/UIColor.h"

namespace sorvelin::bridge {

using engine::TDvrFormat;
using engine::TExcelColor;
using grid::TStringGrid;
using platform::clNone;
using platform::TColor;

namespace {

// Digits and the minus sign are plain ASCII, so widening the string character by character is
// enough.
std::u16string ExcelLookDecimal(int64_t n) {
    const std::string s = std::to_string(n);
    return std::u16string(s.begin(), s.end());
}

// Colours go through here before they are compared with white or split into bytes, since both need
// an actual RGB value.
TColor ResolvedRGB(TColor c) {
    return platform::ColorToRGB(c);
}

// A font size in points as the pixel height a screen of that scale draws it with.
int32_t FontHeight(int32_t points, double ppi) {
    // Rounds to whole pixels, halves away from zero: 10 points at 96 ppi are 13.33, so 13 pixels.
    return static_cast<int32_t>(std::lround(points * ppi / 72.0));
}

} // namespace

// The index that GetNearestColorIndex finds is dropped; the call is made for the palette and for
// used, which is why the same used has to be passed on from cell to cell.
TExcelColor TGridExcelExport::MatchColor(engine::TXlsFile& xls, uint32_t color, TUsedPaletteColors& used) const {
    // The format carries the colour itself; the palette only follows it, so that an xls file keeps
    // the grid's exact colours while free palette entries last.
    if (!ExportOptions.UseExcelStandardColorPalette)
        xls.GetNearestColorIndex(engine::TUIColor::FromTColor(color), used);
    return TExcelColor::FromTColor(color);
}

// Fills F for the cell in column a, row s, and returns the horizontal alignment it settled on. The
// borders array hands the bottom and right sides of finished cells on to their neighbours, so one
// array has to serve the whole sheet, with rows taken top to bottom and cells left to right. An
// empty array leaves the borders of F alone, even where the cell has sides of its own. Settings
// that no branch below touches keep the value F came with.
grid::TAlignment TGridExcelExport::ExportCellLook(engine::TXlsFile& xls, const TStringGrid& grid, int32_t a, int32_t s,
                                                  const std::u16string& T, TUsedPaletteColors& used, int32_t span,
                                                  TRowBorderArray& borders, TDvrFormat& F) const {
    const bool fixed = s < grid.FixedRows() || a < grid.FixedCols();
    TColor brush = fixed ? grid.FixedColor : grid.Color;
    TStringGrid::TFont font;
    grid::TAlignment ha = grid::TAlignment::taLeftJustify;
    grid.GetVisualProperties(a, s, false, brush, font, ha);
    const bool hasProps = grid.HasCellProperties(a, s);
    // Cells without properties read from one shared default record, so the code below needs no
    // separate case for them. It is static because p refers to it.
    static const grid::TCellProperties kNoProperties;
    const grid::TCellProperties& p = hasProps ? grid.CellProperties(a, s) : kNoProperties;

    // Font.
    const double ppi = 96.0 * grid.DPIScale;
    F.Font.Color = MatchColor(xls, font.Color, used);
    // Size20 counts twentieths of a point. The size goes through whole pixels first, so it can
    // shift a little: at scale 1, 10 points become 13 pixels, 9.75 points, and are stored as 195.
    F.Font.Size20 = static_cast<int32_t>(std::trunc(FontHeight(font.Size, ppi) * 72.0 / ppi * 20.0));
    F.Font.Name = font.Name;
    F.Font.CharSet = 0;
    // Clears just the three bits set again below, so other style bits in F survive. Underline has
    // a field of its own.
    uint16_t style = F.Font.Style &
                     ~(engine::TDvrFontStyle::Bold | engine::TDvrFontStyle::Italic | engine::TDvrFontStyle::StrikeOut);
    if (font.Bold) style |= engine::TDvrFontStyle::Bold;
    if (font.Italic) style |= engine::TDvrFontStyle::Italic;
    if (font.StrikeOut) style |= engine::TDvrFontStyle::StrikeOut;
    F.Font.Style = style;
    F.Font.Underline = font.Underline ? engine::TDvrUnderline::Single : engine::TDvrUnderline::None;

    // Borders: a side a cell draws also shows on its neighbour's facing side in the workbook.
    if (!borders.empty()) {
        const int32_t last = static_cast<int32_t>(borders.size()) - 1;
        // Cuts the span so that the slot after it, a + n + 1, still lies in the array. With 6
        // slots, column 3 and span 4, n is 1 and the slot after it is 5, the last.
        const int32_t n = std::max(0, std::min(span, last - 1 - a));
        uint8_t sides = p.Borders;
        TColor top = p.BorderColor, left = p.BorderColor, right = p.BorderColor, bottom = p.BorderColor;
        // The handler gets the row before the column. It starts from the cell's own sides and
        // colour, and what it leaves in the four pens replaces them, so it can remove a side as
        // well as add one.
        if (OnGetCellBorderProp) {
            using namespace grid::TCellBorder;
            TCellBorderPen l{(sides & cbLeft) != 0, left}, t{(sides & cbTop) != 0, top};
            TCellBorderPen r{(sides & cbRight) != 0, right}, b{(sides & cbBottom) != 0, bottom};
            OnGetCellBorderProp(grid, s, a, l, t, r, b);
            sides = static_cast<uint8_t>((l.Visible ? cbLeft : 0) | (t.Visible ? cbTop : 0) |
                                         (r.Visible ? cbRight : 0) | (b.Visible ? cbBottom : 0));
            left = l.Color, top = t.Color, right = r.Color, bottom = b.Color;
        }
        // Grid lines fill in only the sides that are still undrawn, so a cell's own border keeps
        // its colour.
        if (ExportOptions.HardBorders && grid.GridLineWidth > 0) {
            using namespace grid::TCellBorder;
            if (grid.VertLines) {
                if (!(sides & cbTop)) top = grid.GridLineColor, sides |= cbTop;
                if (!(sides & cbBottom)) bottom = grid.GridLineColor, sides |= cbBottom;
            }
            if (grid.HorzLines) {
                if (!(sides & cbLeft)) left = grid.GridLineColor, sides |= cbLeft;
                if (!(sides & cbRight)) right = grid.GridLineColor, sides |= cbRight;
            }
        }
        const auto thin = [](const TExcelColor& c) { return engine::MakeBorder(engine::TDvrBorderStyle::Thin, c); };
        // The index is clamped, so a column at or past the end of the array shares the last slot
        // instead of reading outside it.
        auto entry = [&](int32_t i) -> TOneRowBorder& { return borders[static_cast<size_t>(std::clamp(i, 0, last))]; };
        // The top has to be settled before the bottom is stored: until then the slot still tells
        // what the cell above left there, and afterwards it holds this cell's own bottom.
        if (sides & grid::TCellBorder::cbTop)
            F.Borders.Top = thin(MatchColor(xls, top, used));
        else if (a >= 0 && entry(a).Bottom)
            F.Borders.Top = thin(entry(a).BottomColor);
        if (sides & grid::TCellBorder::cbLeft)
            F.Borders.Left = thin(MatchColor(xls, left, used));
        else if (entry(a + n).Right)
            F.Borders.Left = thin(entry(a + n).RightColor);
        if (sides & grid::TCellBorder::cbBottom) {
            const TExcelColor c = MatchColor(xls, bottom, used);
            F.Borders.Bottom = thin(c);
            // Marks each column the cell covers, so that the cells below find the border whichever
            // of these columns they stand in.
            for (int32_t i = a; i <= a + n; ++i)
                entry(i).Bottom = true, entry(i).BottomColor = c;
        } else {
            // Without this reset, a border from a higher row would show up again under a cell that
            // has none.
            for (int32_t i = a; i <= a + n; ++i)
                entry(i).Bottom = false;
        }
        if (sides & grid::TCellBorder::cbRight) {
            const TExcelColor c = MatchColor(xls, right, used);
            F.Borders.Right = thin(c);
            // The right side is stored one slot past the cell, where the next column looks for its
            // left side: column 2 without a span writes slot 3.
            entry(a + n + 1).Right = true;
            entry(a + n + 1).RightColor = c;
        } else {
            entry(a + n + 1).Right = false;
        }
    }

    // Fill: white is no fill; a second colour makes a gradient.
    if (ResolvedRGB(brush) == platform::clWhite) {
        // The white test comes first, so ColorTo matters only for other brushes.
        F.FillPattern.Pattern = engine::TDvrPatternStyle::None;
    } else if (p.ColorTo == clNone) {
        F.FillPattern.Pattern = engine::TDvrPatternStyle::Solid;
        F.FillPattern.FgColor = MatchColor(xls, brush, used);
    } else {
        // Gradient colours are taken directly, without MatchColor, so they claim no palette
        // entries.
        const auto stop = [](TColor c, double at) {
            return engine::TGradientStop::Create(TExcelColor::FromTColor(c), at);
        };
        engine::TGradientStops stops;
        if (p.MirrorColor == clNone && p.MirrorColorTo == clNone) {
            stops = {stop(brush, 0), stop(p.ColorTo, 1)};
        } else {
            // Either mirror colour alone is enough: the missing one takes the value of the other,
            // and the second half is then one flat colour.
            const TColor m1 = p.MirrorColor != clNone ? p.MirrorColor : p.MirrorColorTo;
            const TColor m2 = p.MirrorColorTo != clNone ? p.MirrorColorTo : p.MirrorColor;
            // Two gradients end to end. The stops at 0.4999 and 0.5 nearly coincide, which gives a
            // sharp change in the middle instead of a blend.
            stops = {stop(brush, 0), stop(p.ColorTo, 0.4999), stop(m1, 0.5), stop(m2, 1)};
        }
        F.FillPattern.SetGradient(engine::CreateLinearGradient(stops, p.GradientHorizontal ? 0 : 90));
    }

    // Rotation: up to 90 degrees up as it is, down as 91..180.
    if (p.Rotated) {
        // An angle of 45 stays 45; -45 becomes 315 and is stored as 360 - 315 + 90 = 135. Angles
        // between 90 and 270 have no counterpart in a cell format and leave the rotation of F as
        // it was.
        int64_t angle = p.Angle;
        if (angle < 0)
            angle = 360 - ((-angle) % 360);
        else
            angle %= 360;
        if (angle <= 90)
            F.Rotation = static_cast<uint8_t>(angle);
        else if (angle >= 270)
            F.Rotation = static_cast<uint8_t>(360 - angle + 90);
    }

    if (ExportOptions.ReadonlyCellsAsLocked) F.Locked = p.ReadOnly;
    // Excel shows a line break inside a cell only when wrapping is on, so a text with one turns it
    // on whatever the options say.
    if (T.find(u'\n') != std::u16string::npos || (grid.WordWrap && ExportOptions.WordWrapped)) F.WrapText = true;

    switch (ha) {
    case grid::TAlignment::taLeftJustify:
        F.HAlignment = engine::THDvrAlignment::Left;
        break;
    case grid::TAlignment::taRightJustify:
        F.HAlignment = engine::THDvrAlignment::Right;
        break;
    case grid::TAlignment::taCenter:
        F.HAlignment = engine::THDvrAlignment::Center;
        break;
    }
    // The grid's own vertical alignment counts only for cells without properties.
    const grid::TVAlignment va = hasProps ? p.VAlignment : grid.VAlignment;
    F.VAlignment = va == grid::TVAlignment::vtaTop      ? engine::TVDvrAlignment::Top
                   : va == grid::TVAlignment::vtaCenter ? engine::TVDvrAlignment::Center
                                                        : engine::TVDvrAlignment::Bottom;
    return ha;
}

// Collects the items by print position, then writes each group of three positions as one header or
// footer string. This relies on the left, centre and right positions having consecutive values,
// and on all of them fitting the seven slots.
THeaderFooterTexts TGridExcelExport::HeaderFooter(const TStringGrid& grid) {
    const auto& ps = grid.PrintSettings;
    std::u16string texts[7]; // by print position; 0 (none) collects nothing
    // An ampersand starts a code in header and footer texts, so a literal one is written twice:
    // R&D becomes R&&D.
    const auto doubled = [](const std::u16string& text) {
        std::u16string out;
        for (char16_t c : text) {
            out += c;
            if (c == u'&') out += u'&';
        }
        return out;
    };
    // Items sharing a position are joined by a space in the order of the calls below, so time and
    // date together give "&T &D".
    const auto add = [&](grid::TPrintPosition at, const std::u16string& item) {
        if (at == grid::TPrintPosition::ppNone) return;
        std::u16string& text = texts[static_cast<int>(at)];
        if (!text.empty()) text += u' ';
        text += item;
    };
    add(ps.Time, u"&T");
    add(ps.Date, u"&D");
    // The page total appears only with a separator: prefix "Page" and separator "/" give "Page
    // &P/&N ", while an empty separator gives "Page &P ".
    add(ps.PageNr, doubled(ps.PagePrefix) + u" &P" + doubled(ps.PageNumSep) + (ps.PageNumSep.empty() ? u" " : u"&N ") +
                       doubled(ps.PageSuffix));
    if (ps.Title != grid::TPrintPosition::ppNone) {
        std::u16string title = doubled(ps.TitleText);
        // When TitleText is set it stands in for the first title line, so the loop starts at the
        // second.
        for (size_t i = ps.TitleText.empty() ? 0 : 1; i < ps.TitleLines.size(); ++i)
            if (!ps.TitleLines[i].empty()) title += u'\n' + doubled(ps.TitleLines[i]);
        add(ps.Title, title);
    }
    // Bold 10-point Arial at scale 1 gives &10&"Arial,Bold". The size must not come last, as its
    // digits would run into a text that begins with a digit.
    const auto codes = [&](const TStringGrid::TFont& f) {
        std::u16string out =
            u"&" + ExcelLookDecimal(RoundToInt64(f.Size * static_cast<double>(grid.DPIScale))) + u"&\"" + f.Name;
        if (f.Bold && f.Italic)
            out += u",Bold Italic";
        else if (f.Bold)
            out += u",Bold";
        else if (f.Italic)
            out += u",Italic";
        out += u'"';
        if (f.Underline) out += u"&U";
        if (f.StrikeOut) out += u"&S";
        const TColor rgb = ResolvedRGB(f.Color);
        // Black is the default colour and needs no code.
        if (rgb != 0) {
            static const char16_t hex[] = u"0123456789ABCDEF";
            out += u"&K";
            // The low byte of a TColor is red, while &K wants red, green, blue, so the bytes go
            // out from the lowest up: 0xFF8000 is written as 0080FF.
            for (const uint32_t byte : {rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF}) {
                out += hex[byte >> 4];
                out += hex[byte & 0xF];
            }
        }
        return out;
    };
    // Empty sections are left out altogether, and each filled one repeats the font codes, because
    // a new section does not take over the formatting of the one before.
    const auto sections = [&](int first, const TStringGrid::TFont& f) {
        std::u16string out;
        static const char16_t* const kCodes[] = {u"&L", u"&C", u"&R"};
        for (int i = 0; i < 3; ++i)
            if (!texts[first + i].empty()) out += kCodes[i] + codes(f) + texts[first + i];
        return out;
    };
    return {sections(static_cast<int>(grid::TPrintPosition::ppTopLeft), ps.HeaderFont),
            sections(static_cast<int>(grid::TPrintPosition::ppBottomLeft), ps.FooterFont)};
}

} // namespace sorvelin::bridge
