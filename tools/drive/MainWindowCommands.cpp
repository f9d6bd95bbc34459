// Commands of the main window: open, merge, save-excel, answer, tabs, dump.
#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/OrderedBlocks.h"
#include "tools/drive/Driver.h"

namespace sorvelin::drive {

namespace {

void ExpectArgs(const TArgs& args, size_t min, size_t max, const char* usage) {
    if (args.size() < min || args.size() > max) throw std::invalid_argument(std::string("usage: ") + usage);
}

// Rows first to last (past the end) of the grid as the dump prints them: each cell escaped, the
// cells of a row apart by tabs, each row ended by a line break.
void AppendRows(const grid::TStringGrid& g, int32_t first, int32_t last, std::string& out) {
    for (int32_t r = first; r < last; ++r) {
        for (int32_t c = 0; c < g.ColCount(); ++c) {
            if (c > 0) out += '\t';
            AppendEscaped(out, g.CellView(c, r));
        }
        out += '\n';
    }
}

// A block of whole rows, printed without its last line break (printing adds one).
void PrintRows(TDriver& d, const std::string& block) {
    if (!block.empty()) d.Print(std::string_view(block).substr(0, block.size() - 1));
}

void DumpGrid(TDriver& d, const grid::TStringGrid& g) {
    // Rows go out in blocks of lines rather than a line at a time.
    constexpr int32_t kBlockRows = 1024;
    const int32_t rows = g.RowCount();
    const int64_t cells = int64_t(rows) * std::max(g.ColCount(), 1);
    const auto first = [&](size_t block) {
        return static_cast<int32_t>(std::min<int64_t>(int64_t(block) * kBlockRows, rows));
    };
    const auto last = [&](size_t block) { return first(block + 1); };
    const size_t blocks = static_cast<size_t>((int64_t(rows) + kBlockRows - 1) / kBlockRows);
    if (cells < (int64_t(1) << 16) || blocks < 2) {
        std::string text;
        for (size_t block = 0; block < blocks; ++block) {
            AppendRows(g, first(block), last(block), text);
            if (text.size() >= (1u << 20) || block + 1 == blocks) {
                PrintRows(d, text);
                text.clear();
            }
        }
        return;
    }
    // A big grid's blocks are written out on other threads meanwhile (reading the grid only) and
    // printed in order, each slot's buffer written into again by a later block.
    std::vector<std::string> slots(platform::OrderedBlockSlots());
    platform::RunOrderedBlocks(
        blocks,
        [&](size_t block, size_t slot) {
            std::string& text = slots[slot];
            text.clear();
            AppendRows(g, first(block), last(block), text);
        },
        [&](size_t, size_t slot) { PrintRows(d, slots[slot]); });
}

void Open(TDriver& d, const TArgs& args) {
    if (!args.empty()) {
        std::vector<std::u16string> files;
        for (const auto& a : args)
            files.push_back(Utf16(a));
        d.NextOpenFiles = std::move(files);
    }
    d.ClickButton(d.Form().bbtOpen);
    d.NextOpenFiles.reset();
}

void Merge(TDriver& d, const TArgs& args) {
    ExpectArgs(args, 0, 0, "merge");
    d.ClickButton(d.Form().bbtMerge);
}

void SaveExcel(TDriver& d, const TArgs& args) {
    ExpectArgs(args, 1, 1, "save-excel PATH");
    d.NextSaveFile = Utf16(args[0]);
    d.ClickButton(d.Form().bbtSaveExcel);
    d.NextSaveFile.reset();
}

void Answer(TDriver& d, const TArgs& args) {
    ExpectArgs(args, 1, 1, "answer yes|no");
    if (args[0] != "yes" && args[0] != "no") throw std::invalid_argument("usage: answer yes|no");
    d.NextAnswerYes = args[0] == "yes";
}

void Tabs(TDriver& d, const TArgs& args) {
    ExpectArgs(args, 0, 0, "tabs");
    const auto& wb = d.Form().GridWorkbook;
    for (int32_t i = 0; i < wb.SheetCount(); ++i)
        d.Print(Escape(wb.SheetName(i)));
}

void Dump(TDriver& d, const TArgs& args) {
    if (args.size() == 1 && args[0] == "out") {
        DumpGrid(d, d.Form().StringGrid);
        return;
    }
    if (args.size() != 2 || args[0] != "in") throw std::invalid_argument("usage: dump in N | dump out");
    auto& wb = d.Form().GridWorkbook;
    const int32_t tab = ParseInt(args[1]);
    if (tab < 0 || tab >= wb.SheetCount()) throw std::invalid_argument("there is no tab " + args[1]);
    // Looking at a tab leaves the active one as it was.
    const int32_t active = wb.ActiveSheet();
    wb.SetActiveSheet(tab);
    DumpGrid(d, wb.Grid());
    wb.SetActiveSheet(active);
}

const TRegistrar kMainWindow([] {
    RegisterCommand("open", Open);
    RegisterCommand("merge", Merge);
    RegisterCommand("save-excel", SaveExcel);
    RegisterCommand("answer", Answer);
    RegisterCommand("tabs", Tabs);
    RegisterCommand("dump", Dump);
});

} // namespace

} // namespace sorvelin::drive
