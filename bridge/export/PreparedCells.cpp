/*
 * Works out how the export is to write a cell's text, ahead of the writing itself. PrepareCell
 * normalizes the text and then settles it at the first case that fits: empty, a value held from a
 * workbook, a plain count, or typing through the memo. TBlockTexts::Collect runs after that over a
 * block of prepared cells and numbers their distinct shared texts, relying on the Ready,
 * SharedText and Hash that PrepareCell left. Cells, memo and block texts are changed without a
 * lock, so threads working at once each need their own.
 */
#include "bridge/export/PreparedCells.h"

#include "engine/api/XlsFile.h"
#include "grid/CellTextReduction.h"

namespace sorvelin::bridge {

using engine::TXlsFile;

namespace {

// The prefixes must be in capitals, as StartsWithNoCase raises only the text's letters.
// MayHoldLink depends on this list too: a prefix shorter than four characters or with another
// first letter would also need a change there.
const std::u16string_view kLinkPrefixes[] = {u"HTTP://", u"WWW.",    u"MAILTO:", u"HTTPS://",
                                             u"NNTP://", u"FILE://", u"FTP://"};

} // namespace

bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char16_t c = text[i];
        // Only the letters a to z are raised; other characters must match exactly.
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
        if (c != prefix[i]) return false;
    }
    return true;
}

bool IsUrlText(std::u16string_view text) {
    for (const std::u16string_view prefix : kLinkPrefixes)
        if (StartsWithNoCase(text, prefix)) return true;
    return false;
}

std::u16string NormalizeText(std::u16string text, bool rawRtf) {
    if (!rawRtf && text.starts_with(u"{\\rtf")) {
        // The grid keeps RTF as bytes in its characters.
        for (auto& c : text)
            c = static_cast<char16_t>(c & 0xFF);
        text = grid::RTFToPlainText(text);
    }
    // Done last, so that line breaks coming out of the RTF conversion are turned into LF as well.
    return ToLfLineBreaks(std::move(text));
}

bool MayHoldLink(std::u16string_view text, bool urlShow) {
    if (text.size() < 4) return false;
    if (urlShow) {
        // Every link prefix begins with one of these letters.
        const char16_t c = static_cast<char16_t>(text[0] | 0x20);
        // Setting bit 0x20 turns a capital into its small letter, so H and h pass alike. Another
        // character may pass by chance, which is why IsUrlText still decides.
        if ((c == u'h' || c == u'w' || c == u'm' || c == u'n' || c == u'f') && IsUrlText(text)) return true;
    }
    // Goes on to the next bracket when one does not open a link: in "1 < 2 <a href" the second one
    // is found.
    for (size_t lt = text.find(u'<'); lt != std::u16string_view::npos; lt = text.find(u'<', lt + 1))
        if (lt + 2 < text.size() && (text[lt + 1] | 0x20) == u'a' && text[lt + 2] == u' ') return true;
    return false;
}

bool ReadCount(std::u16string_view text, engine::TTypedText& typed) {
    // Fifteen digits stay below 2^53, so the double holds the number exactly. "0" is a count, but
    // "007" is left to the full typing.
    if (text.empty() || text.size() > 15 || (text[0] == u'0' && text.size() > 1)) return false;
    uint64_t n = 0;
    for (const char16_t c : text) {
        if (c < u'0' || c > u'9') return false;
        n = n * 10 + static_cast<uint64_t>(c - u'0');
    }
    // Clears what an earlier text left in typed. A text that is refused leaves typed as it was.
    typed = engine::TTypedText{};
    typed.Kind = engine::TTypedText::TKind::Number;
    typed.Number = static_cast<double>(n);
    return true;
}

engine::TTypedText ReadTypedText(std::u16string_view text, std::span<const std::u16string> dateFormats) {
    engine::TTypedText typed;
    return ReadCount(text, typed) ? typed : TXlsFile::ReadTypedText(text, dateFormats);
}

bool LinkWanted(std::u16string_view text, const grid::TStringGrid& grid, const TExportOptions& options) {
    return options.Hyperlinks == THyperlinkExportMode::FirstLink && MayHoldLink(text, grid.URLShow);
}

int32_t ExportTypeOf(std::u16string_view text, const TExportOptions& options) {
    // The order of the tests decides: with Formulas on, "=IF(A1<2,B1>3,0)" is a formula although
    // it has both brackets, and a text with both brackets is Html even under CellsAsStrings.
    if (options.Formulas && text.starts_with(u'=')) return TExportType::Formula;
    if (!options.RawHTML && text.find(u'<') != std::u16string_view::npos &&
        text.find(u'>') != std::u16string_view::npos)
        return TExportType::Html;
    if (options.CellsAsStrings) return TExportType::String;
    return TExportType::Typed;
}

void TBlockTexts::Collect(std::vector<TPreparedCell>& cells) {
    // A power of two, so that the mask can replace a division: 600 cells need 1200 slots and get
    // 2048. The free slots left over are what ends the search below.
    size_t size = 1024;
    while (size < cells.size() * 2)
        size *= 2;
    Slots.assign(size, TSlot{});
    First.clear();
    const size_t mask = size - 1;
    for (size_t k = 0; k < cells.size(); ++k) {
        TPreparedCell& cell = cells[k];
        if (!cell.Ready || !cell.SharedText) continue;
        for (size_t i = cell.Hash & mask;; i = (i + 1) & mask) {
            TSlot& slot = Slots[i];
            // The first distinct text is stored as 1 and gives BlockText 0, because 0 marks a free
            // slot.
            if (slot.Text == 0) {
                First.push_back(static_cast<uint32_t>(k));
                slot = {cell.Hash, static_cast<uint32_t>(First.size())};
                cell.BlockText = slot.Text - 1;
                break;
            }
            // Different texts can have the same hash, so the texts are compared too; on a mismatch
            // the search moves on to the next slot.
            if (slot.Hash == cell.Hash && cells[First[slot.Text - 1]].Text == cell.Text) {
                cell.BlockText = slot.Text - 1;
                break;
            }
        }
    }
}

// The memo's Entries must already have kEntries elements, as they are indexed without a check. An
// entry is known by its text alone, so a memo serves only one set of options and date formats.
void PrepareCell(const grid::TStringGrid& grid, int32_t a, int32_t s, TPreparedCell& cell, TTypingMemo& memo,
                 const TExportOptions& options, std::span<const std::u16string> dateFormats) {
    const std::u16string_view view = grid.CellView(a, s);
    // For an RTF text only Ready and Held are set; the other fields may still be those of an
    // earlier cell, so Ready must be looked at first.
    cell.Ready = !grid::TStringGrid::IsRTFCellText(view);
    cell.Held = false;
    if (!cell.Ready) return;
    // The slot's string is used again: its buffer is kept.
    cell.Text.assign(view);
    cell.Text = NormalizeText(std::move(cell.Text), options.RawRTF);
    cell.MayHoldLink = LinkWanted(cell.Text, grid, options);
    cell.SharedText = false;
    if (cell.Text.empty()) {
        cell.Type = ExportTypeOf(cell.Text, options);
        cell.LineBreak = false;
        cell.Typed = {};
        return;
    }
    // A value read from a workbook is written as it was read: its text is not typed.
    if (!grid.CellValues().Empty() && grid.CellValues().Get(a, s, view, cell.HeldValue)) {
        cell.Held = true;
        cell.LineBreak = cell.Text.find(u'\n') != std::u16string::npos;
        cell.Typed = {};
        cell.Type = TExportType::Typed;
        // A held text is stored as a shared string and so needs its hash; for the other kinds
        // HeldValue carries the value and Typed stays empty.
        if (cell.HeldValue.Kind == grid::TCellNumber::TKind::Text) {
            cell.Type = TExportType::String;
            cell.SharedText = true;
            cell.Hash = TXlsFile::SharedStringHash(cell.Text);
        }
        return;
    }
    // Taken before the hash is computed, so counts neither cost one nor push texts out of the
    // memo.
    if (!options.CellsAsStrings && ReadCount(cell.Text, cell.Typed)) {
        cell.Type = TExportType::Typed;
        cell.LineBreak = false;
        return;
    }
    // Each hash has one possible place, its remainder by 4096: hashes 5 and 4101 share a place,
    // and the later text replaces the earlier one.
    cell.Hash = TXlsFile::SharedStringHash(cell.Text);
    // The hash is compared first: a text not met lately costs the entry's read alone.
    TTypingMemo::TEntry& known = memo.Entries[cell.Hash % TTypingMemo::kEntries];
    if (!known.Used || known.Hash != cell.Hash || known.Text != cell.Text) {
        // If typing throws, the half-filled entry stays unused and cannot match a later text.
        known.Used = false; // until it is filled again
        known.Hash = cell.Hash;
        known.Text = cell.Text;
        known.Type = ExportTypeOf(cell.Text, options);
        known.LineBreak = cell.Text.find(u'\n') != std::u16string::npos;
        known.Typed =
            known.Type == TExportType::Typed ? TXlsFile::ReadTypedText(cell.Text, dateFormats) : engine::TTypedText{};
        known.Used = true;
    }
    cell.Type = known.Type;
    cell.LineBreak = known.LineBreak;
    cell.Typed = known.Typed;
    // A typed cell counts as shared only when typing found plain text; numbers, dates, formulas
    // and Html do not.
    cell.SharedText = cell.Type == TExportType::String ||
                      (cell.Type == TExportType::Typed && cell.Typed.Kind == engine::TTypedText::TKind::Text);
}

} // namespace sorvelin::bridge
