#pragma once
// A grid cell's text read and typed ahead of the export on a worker thread, so that the thread
// writing the workbook only stores what was prepared.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/GridExcelExport.h"
#include "engine/api/TypedText.h"
#include "grid/CellValues.h"

namespace sorvelin::bridge {

// CR LF and a lone CR become LF; an RTF text becomes its plain text unless kept raw.
std::u16string NormalizeText(std::u16string text, bool rawRtf);
// The text begins with prefix, the letters of the text in any case (prefix in capitals).
bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix);
// A text the grid shows as a link: it begins with one of the link prefixes (any case).
bool IsUrlText(std::u16string_view text);
// Whether a cell text can give a hyperlink at all: a quick test before the text is kept for it.
bool MayHoldLink(std::u16string_view text, bool urlShow);
// Whether a cell's text is kept to look for a link in it.
bool LinkWanted(std::u16string_view text, const grid::TStringGrid& grid, const TExportOptions& options);
// A count of up to 15 digits without a leading zero (most numbers of a big table) is a number
// whatever the culture and the date formats, as typing reads a number first: it is read here at
// once, as TXlsFile::ReadTypedText would read it. False for any other text.
bool ReadCount(std::u16string_view text, engine::TTypedText& typed);
// What typing the text gives, a count read at once.
engine::TTypedText ReadTypedText(std::u16string_view text, std::span<const std::u16string> dateFormats);
// How the export writes a cell's text (TExportType).
int32_t ExportTypeOf(std::u16string_view text, const TExportOptions& options);

// A cell's text and what typing it gives, read ahead of the export on worker threads.
struct TPreparedCell {
    std::u16string Text;
    int32_t Type = 0;
    engine::TTypedText Typed;
    bool Ready = false;       // false: the cell is read the ordinary way
    bool SharedText = false;  // stored as a shared string: its Hash is looked up
    bool LineBreak = false;   // the text holds a line feed
    bool MayHoldLink = false; // the text is kept for a link (see LinkWanted)
    uint32_t Hash = 0;
    uint32_t BlockText = 0; // streamed, SharedText: which of its block's distinct texts it is
    bool Held = false;      // the cell holds a value read from a workbook: HeldValue
    grid::TCellNumber HeldValue;
};
// A text of a block being streamed: its id in the streamed grid (UINT32_MAX until known) and
// the cells of the block that took it so far, added to its count at the block's end.
struct TKnownText {
    uint32_t Id = UINT32_MAX;
    uint32_t Uses = 0;
};
// The distinct shared texts of a block of prepared cells, found on the worker that read them:
// the export looks each up once for the block rather than once a cell.
struct TBlockTexts {
    struct TSlot {
        uint32_t Hash = 0;
        uint32_t Text = 0; // index + 1, 0 for a free slot
    };
    std::vector<TSlot> Slots;      // open addressing, at most half full
    std::vector<uint32_t> First;   // by text: the cell that holds it first
    std::vector<TKnownText> Known; // by text
    void Collect(std::vector<TPreparedCell>& cells);
};
// The typing of texts met lately, by their hash: a value repeated down a column is typed once.
struct TTypingMemo {
    struct TEntry {
        uint32_t Hash = 0;
        std::u16string Text;
        int32_t Type = 0;
        engine::TTypedText Typed;
        bool LineBreak = false;
        bool Used = false;
    };
    static constexpr size_t kEntries = 4096;
    std::vector<TEntry> Entries;
};
// The cell (grid column a, row s) read and typed as the export with these options and typing date
// formats writes it, the typing of texts met lately taken from the memo.
void PrepareCell(const grid::TStringGrid& grid, int32_t a, int32_t s, TPreparedCell& cell, TTypingMemo& memo,
                 const TExportOptions& options, std::span<const std::u16string> dateFormats);

} // namespace sorvelin::bridge
