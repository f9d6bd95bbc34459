// Commands of the main window: open, merge, save-excel, answer, tabs, dump.
#include <stdexcept>

#include "tools/drive/Driver.h"

namespace sorvelin::drive {

namespace {

void ExpectArgs(const TArgs& args, size_t min, size_t max, const char* usage) {
    if (args.size() < min || args.size() > max) throw std::invalid_argument(std::string("usage: ") + usage);
}

void DumpGrid(TDriver& d, const grid::TStringGrid& g) {
    // Rows go out in blocks of lines rather than a line at a time.
    std::string block;
    bool pending = false;
    for (int32_t r = 0; r < g.RowCount(); ++r) {
        if (pending) block += '\n';
        for (int32_t c = 0; c < g.ColCount(); ++c) {
            if (c > 0) block += '\t';
            AppendEscaped(block, g.CellView(c, r));
        }
        pending = true;
        if (block.size() >= (1u << 20)) {
            d.Print(block);
            block.clear();
            pending = false;
        }
    }
    if (pending) d.Print(block);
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
