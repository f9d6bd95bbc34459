#include "bridge/export/StreamedGrid.h"

#include <atomic>

#include "engine/api/XlsFile.h"
#include "grid/CellValues.h"
#include "platform/OrderedBlocks.h"

namespace sorvelin::bridge {

using engine::TCellValue;
using engine::TXlsFile;

namespace {

// The cell format a cell of the sheet has when it has none of its own: its row's, else its column's.
int32_t DefaultXfAt(TXlsFile& xls, int32_t row, int32_t col) {
    const int32_t rowXf = xls.GetRowXF(row);
    if (rowXf >= 0) return rowXf;
    return std::max(xls.GetColXF(col), 0);
}

bool IsGeneralFormat(std::u16string_view format) {
    constexpr std::u16string_view general = u"general";
    if (format.empty()) return true;
    if (format.size() != general.size()) return false;
    for (size_t i = 0; i < general.size(); ++i) {
        char16_t c = format[i];
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != general[i]) return false;
    }
    return true;
}

} // namespace

void TStreamedGrid::SharedStrings(const std::function<void(std::u16string_view, int64_t)>& add) const {
    for (size_t i = 0; i < References.size(); ++i)
        add(std::u16string_view(Chars.data() + Starts[i], Starts[i + 1] - Starts[i]), References[i]);
}

void TStreamedGrid::GetRows(int32_t first, int32_t last, std::vector<engine::TXlsxStreamedCell>& cells,
                            std::vector<size_t>& rowEnds) const {
    // Number texts met lately and what typing made of them: a value repeated down a column is
    // typed once. The hash is compared first, so a text not met lately costs one slot's read.
    struct TMemo {
        uint32_t Hash = 0;
        bool Used = false;
        double Number = 0;
        std::u16string Text;
    };
    constexpr size_t kMemo = 4096;
    thread_local std::vector<TMemo> memo;
    if (memo.size() != kMemo) memo.assign(kMemo, TMemo{});
    const size_t cols = GridCols.size();
    for (int32_t row = first; row < last; ++row) {
        const int64_t r = static_cast<int64_t>(row) - FirstSheetRow;
        if (r >= 0 && r < GridRows) {
            const size_t at = static_cast<size_t>(r) * cols;
            for (size_t c = 0; c < cols; ++c) {
                const uint16_t id = LookAt(at + c);
                if (id == 0) continue;
                const TLook& look = Looks[id];
                engine::TXlsxStreamedCell& cell = cells.emplace_back();
                cell.Col = SheetCols[c];
                cell.XF = look.Xf;
                cell.Kind = look.Kind;
                cell.Boolean = look.Boolean;
                if (look.Kind != TKind::SharedString && look.Kind != TKind::Number && look.Kind != TKind::DateTime)
                    continue;
                // Only line breaks can change (RTF texts are never streamed): most texts are
                // read where the grid keeps them.
                const int32_t gridRow = FirstGridRow + static_cast<int32_t>(r);
                std::u16string_view text = Grid->CellView(GridCols[c], gridRow);
                if (look.Kind == TKind::SharedString) {
                    std::u16string normalized;
                    if (text.find(u'\r') != std::u16string_view::npos) {
                        normalized = ToLfLineBreaks(std::u16string(text));
                        text = normalized;
                    }
                    cell.String = Find(text, TXlsFile::SharedStringHash(text));
                    if (cell.String == UINT32_MAX) throw std::logic_error("a streamed text was not noted");
                    continue;
                }
                // A number read from a workbook is written as it was read.
                if (grid::TCellNumber held; !Grid->CellValues().Empty() &&
                                            Grid->CellValues().Get(GridCols[c], gridRow, text, held) &&
                                            held.Kind == grid::TCellNumber::TKind::Number) {
                    cell.Number = held.Number;
                    continue;
                }
                std::u16string normalized;
                if (text.find(u'\r') != std::u16string_view::npos) {
                    normalized = NormalizeText(std::u16string(text), RawRtf);
                    text = normalized;
                }
                const uint32_t hash = TXlsFile::SharedStringHash(text);
                TMemo& known = memo[hash % kMemo];
                if (!known.Used || known.Hash != hash || known.Text != text) {
                    known.Number = ReadTypedText(text, DateFormats).Number;
                    known.Text = text;
                    known.Hash = hash;
                    known.Used = true;
                }
                cell.Number = known.Number;
            }
        }
        rowEnds.push_back(cells.size());
    }
}

void TStreamedGrid::NoteValue(TXlsFile& xls, size_t at, int32_t wr, int32_t wc, const std::u16string& value,
                              int32_t type, int32_t xf, const TPreparedCell* prepared, TKnownText* blockTexts,
                              std::span<const std::u16string> dateFormats, engine::TTypedTextFormats& typedFormats) {
    const engine::TTypedText* typed = prepared ? &prepared->Typed : nullptr;
    const bool shared = prepared && prepared->SharedText;
    const uint32_t* hash = shared ? &prepared->Hash : nullptr;
    TKnownText* known = shared && blockTexts ? &blockTexts[prepared->BlockText] : nullptr;
    const int32_t col = wc - 1;
    if (value.empty()) {
        // A cell with a look of its own only; none where the row or column already gives that look.
        if (xf == xls.GetDefaultXF()) return;
        if (xf != DefaultXfAt(xls, wr, wc)) Note(at, xf, TKind::Blank, col);
        return;
    }
    if (type == TExportType::String) {
        Note(at, xf, TKind::SharedString, col);
        NoteString(at, value, hash ? *hash : TXlsFile::SharedStringHash(value), known);
        return;
    }
    if (type != TExportType::Typed) throw std::logic_error("a streamed cell is not a value");
    const engine::TTypedText t = typed ? *typed : ReadTypedText(value, dateFormats);
    if (t.FormulaLike) throw std::logic_error("a streamed cell may be a formula");
    // The format typing gives the cell, as storing it would choose it: found by storing the cell
    // and taking it out again.
    auto stored = [&] {
        xls.SetCellFromTypedText(wr, wc, engine::TRichString::Create(value), t, xf, &typedFormats);
        const int32_t chosen = xls.GetCellXF(wr, wc);
        xls.SetCellValue(wr, wc, TCellValue::Empty(), DefaultXfAt(xls, wr, wc));
        return chosen;
    };
    // The format chosen for an earlier cell of the same kind and look, else the stored cell's.
    auto remembered = [&](auto& known, const auto& key) {
        const auto found = known.find(key);
        return found != known.end() ? found->second : known.emplace(key, stored()).first->second;
    };
    switch (t.Kind) {
    case engine::TTypedText::TKind::Number: {
        int32_t chosen = xf;
        if (t.HasExponent || t.HasPercent || t.HasCurrency) {
            chosen =
                remembered(NumberXfs, std::make_tuple(xf, t.HasExponent, t.HasPercent, t.HasCurrency, t.HasDecimals));
        }
        Note(at, chosen, TKind::Number, col);
        return;
    }
    case engine::TTypedText::TKind::True:
    case engine::TTypedText::TKind::False:
        Note(at, xf, TKind::Boolean, col, t.Kind == engine::TTypedText::TKind::True);
        return;
    case engine::TTypedText::TKind::Date: {
        // A cell format other than General may show the date as typed, which depends on the text.
        auto general = GeneralXfs.find(xf);
        if (general == GeneralXfs.end())
            general = GeneralXfs.emplace(xf, IsGeneralFormat(xls.GetFormat(std::max(xf, 0)).Format)).first;
        int32_t chosen;
        if (!general->second) {
            chosen = stored();
        } else {
            chosen = remembered(DateXfs, std::make_tuple(xf, t.DateFormatId));
        }
        Note(at, chosen, TKind::DateTime, col);
        return;
    }
    case engine::TTypedText::TKind::Empty:
    case engine::TTypedText::TKind::Text:
        break;
    }
    int32_t chosen = xf;
    if (t.LineFeed) {
        // Carriage returns alone do not make a multi-line text.
        const auto found = WrapXfs.find(xf);
        if (found != WrapXfs.end()) {
            chosen = found->second;
        } else {
            engine::TDvrFormat format = xls.GetFormat(std::max(xf, 0));
            if (!format.WrapsText()) {
                format.WrapText = true;
                chosen = xls.AddFormat(format);
            }
            WrapXfs.emplace(xf, chosen);
        }
    }
    Note(at, chosen, TKind::SharedString, col);
    NoteString(at, value, hash ? *hash : TXlsFile::SharedStringHash(value), known);
}

void TStreamedGrid::NoteHeld(size_t at, int32_t sheetCol, int32_t xf, const grid::TCellNumber& held,
                             const std::u16string& text, const TPreparedCell* prepared, TKnownText* blockTexts) {
    switch (held.Kind) {
    case grid::TCellNumber::TKind::Number:
        Note(at, xf, TKind::Number, sheetCol);
        return;
    case grid::TCellNumber::TKind::Text: {
        const bool shared = prepared && prepared->SharedText;
        TKnownText* known = shared && blockTexts ? &blockTexts[prepared->BlockText] : nullptr;
        Note(at, xf, TKind::SharedString, sheetCol);
        NoteString(at, text, shared ? prepared->Hash : TXlsFile::SharedStringHash(text), known);
        return;
    }
    case grid::TCellNumber::TKind::Boolean:
        Note(at, xf, TKind::Boolean, sheetCol, held.Number != 0);
        return;
    case grid::TCellNumber::TKind::Error:
        break;
    }
    throw std::logic_error("a streamed cell holds an error");
}

bool GridCellsStream(const grid::TStringGrid& grid, int32_t firstRow, int32_t firstCol, int32_t colLimit,
                     const TExportOptions& options) {
    if (firstRow < 0 || firstCol < 0 || colLimit <= firstCol) return false;
    // The streamed sheet part holds no error cells.
    if (grid.CellValues().Holds(grid::TCellNumber::TKind::Error)) return false;
    // Only texts typed as values or kept as strings are streamed: a formula, an HTML text, an RTF
    // text or one typing tries as a formula goes the ordinary way, and so the whole grid does.
    const int32_t rows = grid.RowCount() - firstRow;
    constexpr int32_t kRows = 4096;
    const size_t blocks = static_cast<size_t>((rows + kRows - 1) / kRows);
    std::atomic<bool> plain{true};
    auto scan = [&](size_t block, size_t) {
        if (!plain.load(std::memory_order_relaxed)) return;
        const int32_t first = firstRow + static_cast<int32_t>(block) * kRows;
        const int32_t last = std::min(first + kRows, grid.RowCount());
        for (int32_t r = first; r < last; ++r)
            for (int32_t c = firstCol; c < colLimit; ++c) {
                const int32_t a = options.HiddenColumns ? c : grid.RealColIndex(c);
                const std::u16string_view text = grid.CellView(a, r);
                if (text.empty()) continue;
                if (grid::TStringGrid::IsRTFCellText(text) ||
                    (text.size() >= 2 && (text[0] == u'=' || text[0] == u'{')) ||
                    (options.Formulas && text[0] == u'=') ||
                    (!options.RawHTML && text.find(u'<') != std::u16string_view::npos &&
                     text.find(u'>') != std::u16string_view::npos)) {
                    // A text read from a workbook goes out as the string it was.
                    grid::TCellNumber held;
                    if (!grid::TStringGrid::IsRTFCellText(text) && grid.CellValues().Get(a, r, text, held) &&
                        held.Kind == grid::TCellNumber::TKind::Text)
                        continue;
                    plain.store(false, std::memory_order_relaxed);
                    return;
                }
            }
    };
    platform::RunOrderedBlocks(blocks, scan, [](size_t, size_t) {});
    return plain.load();
}

} // namespace sorvelin::bridge
