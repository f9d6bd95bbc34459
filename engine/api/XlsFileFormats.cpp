// Cell formats, fonts and named styles of the workbook object.
#include <algorithm>
#include <array>

#include "engine/api/inside/XlsFileInside.h"
#include "engine/formats/FontRecord.h"
#include "engine/formats/FormatRecord.h"
#include "engine/formats/StyleRecord.h"
#include "engine/formats/XFRecord.h"
#include "engine/formats/XFRecordList.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/ExcelGradient.h"
#include "engine/model/CellList.h"
#include "engine/model/Workbook.h"

namespace sorvelin::engine {

namespace {

// Only an automatic colour of another kind is replaced. An explicit colour passes through
// untouched, as does an automatic one that already has the expected kind.
void EnsureAutomaticKind(TExcelColor& color, TAutomaticColor expected) {
    if (color.IsAutomatic() && color.AutomaticKind != expected) color = TExcelColor::FromAutomatic(expected);
}

// Automatic colours of the kind their place expects, so equal looks give equal XFs.
TDvrFormat NormalizeAutomaticColors(const TDvrFormat& source) {
    // Works on a copy, so the format the caller handed to AddFormat keeps its own colours.
    TDvrFormat format = source;
    EnsureAutomaticKind(format.Font.Color, TAutomaticColor::FontAutomatic);
    for (TDvrOneBorder* border : {&format.Borders.Left, &format.Borders.Right, &format.Borders.Top,
                                  &format.Borders.Bottom, &format.Borders.Diagonal})
        EnsureAutomaticKind(border->Color, TAutomaticColor::DefaultForeground);
    TDvrFillPattern& fill = format.FillPattern;
    // A gradient's plain fill colours are set by rule: the foreground becomes automatic and the
    // background takes the colour of the first stop. Two gradient fills that differ only in
    // leftover plain colours therefore end up equal. Without a gradient or without stops the
    // background stays as given.
    if (fill.Pattern == TDvrPatternStyle::Gradient) {
        fill.FgColor = TExcelColor::FromAutomatic(PatternForegroundAutomatic(fill.Pattern));
        if (const TExcelGradientRef gradient = fill.GetGradient(); gradient && !gradient->GetStops().empty())
            fill.BgColor = gradient->GetStops().front().Color;
    }
    // Runs after the gradient step on purpose, because a first stop may itself bring an automatic
    // colour of another kind into BgColor.
    EnsureAutomaticKind(fill.FgColor, PatternForegroundAutomatic(fill.Pattern));
    EnsureAutomaticKind(fill.BgColor, PatternBackgroundAutomatic(fill.Pattern));
    return format;
}

} // namespace

TDvrFormat TXlsFile::GetFormat(std::int32_t xf) {
    CheckWorkbookOpen();
    return FImpl->BoundGlobals().GetCellFormat(xf);
}

TDvrFormat TXlsFile::TImpl::GetCellFormat(std::int32_t xf) {
    return BoundGlobals().GetCellFormat(xf);
}

// Reading is lenient: an index outside the list falls back to XF 0, and an empty list gives an
// empty string. With 20 XFs, index 25 answers with the number format of XF 0.
std::u16string TXlsFile::GetXFNumberFormat(std::int32_t xf) {
    TWorkbookGlobals& globals = FImpl->BoundGlobals();
    const TXFRecordList& list = globals.GetCellXF();
    if (list.Count() == 0) return {};
    if (xf < 0 || xf >= list.Count()) xf = 0;
    return globals.GetFormats().GetFormatString(list.GetItem(xf)->FormatIndex());
}

// Unlike GetXFNumberFormat, an index outside the list does not fall back to XF 0 but answers
// false.
bool TXlsFile::IsOwnNumberFormat(std::int32_t xf) {
    const TXFRecordList& list = FImpl->BoundGlobals().GetCellXF();
    if (xf < 0 || xf >= list.Count()) return false;
    return list.GetItem(xf)->FormatIndex() >= FirstUserFormatIndex;
}

// Goes through AddFormat first, so its result tells the cases apart: an index from
// FirstUserFormatIndex up means an own format exists now and the work is done. A lower index means
// the text matched a built-in format. Empty text adds nothing, since the test stops before
// AddFormat is called.
void TXlsFile::AddOwnNumberFormat(const std::u16string& text) {
    CheckWorkbookOpen();
    TFormatRecordList& formats = FImpl->BoundGlobals().GetFormats();
    // An own format of that text is found as it is; a built-in one of the same text gets an own beside it.
    if (text.empty() || formats.AddFormat(text) >= FirstUserFormatIndex) return;
    // The maximum keeps the number passed on at FirstUserFormatIndex or above, the bound
    // IsOwnNumberFormat tests against, even while the list is still short.
    formats.AddRecord(std::make_unique<TFormatRecord>(text, std::u16string(), false,
                                                      std::max(FirstUserFormatIndex, formats.Count())));
}

// Counts the cell XFs, not the number formats or the style XFs. Valid indexes for GetFormat run
// from 0 to this count less one.
std::int32_t TXlsFile::GetFormatCount() {
    CheckWorkbookOpen();
    return FImpl->BoundGlobals().GetCellXF().Count();
}

// Returns the index of an equal XF if the list has one, otherwise appends. Calling it twice with
// the same look gives the same index, so callers such as SetCellFormatApplied can call it freely
// without growing the list.
std::int32_t TXlsFile::AddFormat(const TDvrFormat& format) {
    CheckWorkbookOpen();
    if (format.IsStyle) Raise(TEngineError::StyleAddedAsFormat);
    TWorkbookGlobals& globals = FImpl->BoundGlobals();
    // The record is built from the normalized copy before the search, because Find compares whole
    // records. When an equal one is found, this new record is simply dropped.
    std::unique_ptr<TXFRecord> record = TXFRecord::Create(NormalizeAutomaticColors(format), true, globals, false);
    TXFRecordList& list = globals.GetCellXF();
    std::int32_t position = -1;
    if (list.Find(*record, position)) return position;
    return list.Add(std::move(record));
}

// Replaces the XF in place, so every cell that holds this index shows the new format at once.
// IsStyle picks the list: the same number means one record among the style XFs and another among
// the cell XFs.
void TXlsFile::SetFormat(std::int32_t xf, const TDvrFormat& format) {
    CheckWorkbookOpen();
    TWorkbookGlobals& globals = FImpl->BoundGlobals();
    TXFRecordList& list = format.IsStyle ? globals.GetStyleXF() : globals.GetCellXF();
    // The range is 0 to Count less one. An empty list therefore accepts no index at all, since the
    // upper bound is then -1.
    CheckRange(xf, 0, list.Count() - 1, TArgumentId::FormatIndex);
    if (list.GetItem(xf)->IsStyle() != format.IsStyle) Raise(TEngineError::StyleFormatKindMismatch);
    // The last argument is true for style XF 0 alone. Cell formats and the other styles are built
    // with false.
    std::unique_ptr<TXFRecord> record = TXFRecord::Create(format, true, globals, format.IsStyle && xf == 0);
    // The raw pointer is taken before the move, because the record is still needed afterwards
    // while the list already owns it.
    const TXFRecord* stored = record.get();
    list.SetItem(xf, std::move(record));
    // Must follow SetItem: the cell XFs are brought in line with a style that is already in its
    // place. A changed cell format has no dependants and needs no such step.
    if (format.IsStyle) globals.GetCellXF().UpdateChangedStyleInCellXF(xf, stored, false);
}

std::int32_t TXlsFile::AddFont(const TDvrFont& font) {
    CheckWorkbookOpen();
    return FImpl->BoundGlobals().GetFonts().AddFont(font);
}

TDvrFont TXlsFile::GetFont(std::int32_t index) {
    return FImpl->BoundGlobals().GetFonts().GetFont(index);
}

void TXlsFile::SetFont(std::int32_t index, const TDvrFont& font) {
    CheckWorkbookOpen();
    FImpl->BoundGlobals().GetFonts().SetFont(index, font);
}

std::int32_t TXlsFile::GetFontCount() {
    CheckWorkbookOpen();
    return FImpl->BoundGlobals().GetFonts().Count();
}

// Rows and columns count from 1 here and from 0 in the cell list, so A1 arrives as 1, 1 and is
// stored at 0, 0. CheckedCells works on the active sheet.
void TXlsFile::SetCellFormat(std::int32_t row, std::int32_t col, std::int32_t xf) {
    TCellList& cells = FImpl->CheckedCells(FImpl->ActiveSheetIndex(), row, col);
    cells.SetCellXF(row - 1, col - 1, xf);
}

// A range whose last row or column lies before its first runs no loop and changes nothing.
void TXlsFile::SetCellFormatRange(std::int32_t firstRow, std::int32_t firstCol, std::int32_t lastRow,
                                  std::int32_t lastCol, std::int32_t xf) {
    for (std::int32_t row = firstRow; row <= lastRow; ++row)
        for (std::int32_t col = firstCol; col <= lastCol; ++col)
            SetCellFormat(row, col, xf);
}

// For each cell visited, takes the format it effectively has, lays the chosen members of the given
// format over it and stores the result through AddFormat. With exteriorBorders the borders go
// around the range as a whole instead of around every cell.
void TXlsFile::SetCellFormatApplied(std::int32_t firstRow, std::int32_t firstCol, std::int32_t lastRow,
                                    std::int32_t lastCol, const TDvrApplyFormat& apply, const TDvrFormat& format,
                                    bool exteriorBorders) {
    CheckActiveSheet();
    CheckRowAndCol(firstRow, firstCol);
    CheckRowAndCol(lastRow, lastCol);
    // Neighbouring cells mostly share their format: the last one worked out serves the next cell
    // with the same format and the same members applied.
    std::int32_t lastXF = -1;
    // Compared by address and not by content. That works because apply and the onEdges array below
    // live, unmoved, until the call ends.
    const TDvrApplyFormat* lastApply = nullptr;
    std::int32_t result = -1;
    auto visit = [&](std::int32_t row, std::int32_t col, const TDvrApplyFormat& applied) {
        const std::int32_t xf = GetEffectiveCellXF(row, col);
        if (xf != lastXF || &applied != lastApply) {
            TDvrFormat changed = GetFormat(xf);
            // When ApplyTo reports no change the result is -1. The cell is then not written, and
            // no format is added for it.
            result = TDvrApplyFormat::ApplyTo(applied, changed, format) ? AddFormat(changed) : -1;
            lastXF = xf;
            lastApply = &applied;
        }
        if (result >= 0) SetCellFormat(row, col, result);
    };
    if (!exteriorBorders) {
        for (std::int32_t row = firstRow; row <= lastRow; ++row)
            for (std::int32_t col = firstCol; col <= lastCol; ++col)
                visit(row, col, apply);
        return;
    }
    const TDvrApplyBorders& borders = apply.ApplyBorders;
    const bool anyBorder = !borders.IsEmpty();
    // Which of the range's edges a cell lies on: bit 0 top, 1 bottom, 2 left, 3 right. Each
    // combination applies exactly those sides, the diagonal never.
    std::array<TDvrApplyFormat, 16> onEdges;
    // The index is the sum of the edge bits, so onEdges[5] is 1 + 4 and applies top and left,
    // while onEdges[0] applies no side. The other members are copied from apply unchanged.
    for (std::size_t edges = 0; edges < onEdges.size(); ++edges) {
        TDvrApplyFormat& a = onEdges[edges];
        a = apply;
        a.ApplyBorders = TDvrApplyBorders::InitPartial();
        a.ApplyBorders.Top = (edges & 1) != 0;
        a.ApplyBorders.Bottom = (edges & 2) != 0;
        a.ApplyBorders.Left = (edges & 4) != 0;
        a.ApplyBorders.Right = (edges & 8) != 0;
    }
    if (apply.IsEmpty()) {
        // Only borders: the edge cells alone, each with the side of its edge as far as it is asked for.
        auto side = [&](bool asked, std::size_t edge) -> const TDvrApplyFormat& { return onEdges[asked ? edge : 0]; };
        // Corner cells are visited more than once, and this adds up because visit reads the cell's
        // format afresh. In B2:D4, B2 first gets its top side here and then, in the loop over
        // rows, its left side over that result.
        for (std::int32_t col = firstCol; col <= lastCol; ++col) {
            visit(firstRow, col, side(borders.Top, 1));
            visit(lastRow, col, side(borders.Bottom, 2));
        }
        for (std::int32_t row = firstRow; row <= lastRow; ++row) {
            visit(row, firstCol, side(borders.Left, 4));
            visit(row, lastCol, side(borders.Right, 8));
        }
        return;
    }
    // Borders asked for go on the edges the cell lies on; a call that asks for none changes no border.
    for (std::int32_t row = firstRow; row <= lastRow; ++row)
        for (std::int32_t col = firstCol; col <= lastCol; ++col) {
            // Here inner cells need a visit too, since other members than borders are applied. A
            // range of a single cell collects all four bits, 15, and gets every side in one visit.
            std::size_t edges = 0;
            if (anyBorder) {
                if (row == firstRow) edges |= 1;
                if (row == lastRow) edges |= 2;
                if (col == firstCol) edges |= 4;
                if (col == lastCol) edges |= 8;
            }
            visit(row, col, onEdges[edges]);
        }
}

// A cell whose XF index lies outside the list counts as General.
THDvrAlignment TXlsFile::GetCellHAlignment(std::int32_t row, std::int32_t col) {
    const std::int32_t xf = GetCellXF(row, col);
    const TXFRecordList& list = FImpl->BoundGlobals().GetCellXF();
    if (xf < 0 || xf >= list.Count()) return THDvrAlignment::General;
    return static_cast<THDvrAlignment>(list.GetItem(xf)->Alignment().HAlignment);
}

bool TXlsFile::CellTextIsConfined(std::int32_t row, std::int32_t col, THDvrAlignment alignment) {
    const std::int32_t xf = GetCellXF(row, col);
    const TXFRecordList& list = FImpl->BoundGlobals().GetCellXF();
    if (xf < 0 || xf >= list.Count()) return false;
    return list.GetItem(xf)->AlignsAs(alignment);
}

TDvrFormat TXlsFile::GetEffectiveCellFormat(std::int32_t row, std::int32_t col) {
    return GetFormat(GetEffectiveCellXF(row, col));
}

// ---- named styles ----

std::u16string TXlsFile::GetStyleName(std::int32_t index) {
    CheckWorkbookOpen();
    const TStyleRecordList& styles = FImpl->BoundGlobals().GetStyles();
    CheckRange(index, 1, styles.Count(), TArgumentId::Index);
    return styles.GetStyleName(index - 1);
}

// Takes two steps: the style list gives the position of the style's XF, and the globals turn that
// into a format.
TDvrFormat TXlsFile::GetStyleByIndex(std::int32_t index) {
    CheckWorkbookOpen();
    TWorkbookGlobals& globals = FImpl->BoundGlobals();
    const TStyleRecordList& styles = globals.GetStyles();
    CheckRange(index, 1, styles.Count(), TArgumentId::Index);
    return globals.GetStyleFormat(styles.GetStyleXF(index - 1));
}

// Leaves format untouched when it returns false. That happens for an unknown name and also for a
// style whose XF index points outside the style XFs.
bool TXlsFile::TImpl::TryGetStyleFormat(const std::u16string& name, TDvrFormat& format) {
    TWorkbookGlobals& globals = BoundGlobals();
    const std::int32_t xf = globals.GetStyles().IndexOfStyle(name);
    if (xf < 0 || xf >= globals.GetStyleXF().Count()) return false;
    format = globals.GetStyleFormat(xf);
    return true;
}

// Does not fail for a style the workbook lacks: the answer starts from the default format, and a
// built-in name lays its own look over that.
TDvrFormat TXlsFile::GetStyle(const std::u16string& name, bool asCellFormat) {
    CheckWorkbookOpen();
    TDvrFormat format;
    if (!FImpl->TryGetStyleFormat(name, format)) {
        std::int32_t level = 0;
        format = TDvrFormat::InitDefault();
        if (const std::int32_t id = ParseBuiltInStyleName(name, level); id >= 0) BuiltInStyleFormat(id, format);
        format.IsStyle = true;
    }
    // Asked for as a cell format, the result is no longer a style but a format based on it, so
    // AddFormat, which refuses styles, will take it.
    if (asCellFormat) {
        format.IsStyle = false;
        format.ParentStyle = name;
    }
    return format;
}

void TXlsFile::SetStyle(const std::u16string& name, const TDvrFormat& format) {
    CheckWorkbookOpen();
    FImpl->SetStyleFormat(name, format);
}

void TXlsFile::RenameStyle(const std::u16string& oldName, const std::u16string& newName) {
    CheckWorkbookOpen();
    FImpl->BoundGlobals().GetStyles().RenameStyle(oldName, newName);
}

void TXlsFile::DeleteStyle(const std::u16string& name) {
    CheckWorkbookOpen();
    TWorkbookGlobals& globals = FImpl->BoundGlobals();
    globals.GetStyles().DeleteStyle(name, globals.GetCellXF());
}

// Levels count from 1 here and from 0 inside, so level 1 is passed on as 0.
std::u16string TXlsFile::GetBuiltInStyleName(std::int32_t styleId, std::int32_t level) {
    return BuiltInStyleName(styleId, level - 1);
}

bool TXlsFile::TryGetBuiltInStyleType(const std::u16string& name, std::int32_t& styleId, std::int32_t& level) {
    level = 0;
    styleId = ParseBuiltInStyleName(name, level);
    if (styleId < 0) {
        styleId = 0;
        level = 0;
        return false;
    }
    // Ids 1 and 2 have their level moved to counting from 1, the inverse of GetBuiltInStyleName: a
    // parsed 0 is returned as 1. Other ids keep the level as parsed.
    if (styleId == 1 || styleId == 2) ++level;
    return true;
}

// The XF comes first, because the style entry records the index that AddOrReplaceStyleXF returns.
void TXlsFile::TImpl::SetStyleFormat(const std::u16string& name, const TDvrFormat& format) {
    TWorkbookGlobals& globals = BoundGlobals();
    const std::int32_t xf = globals.AddOrReplaceStyleXF(format, name);
    globals.GetStyles().SetStyle(name, xf);
}

} // namespace sorvelin::engine
