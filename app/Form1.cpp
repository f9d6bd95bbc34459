#include "app/Form1.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "app/Application.h"
#include "app/FileReadAhead.h"
#include "app/IncMatomo.h"
#include "app/frmAbout102.h"
#include "app/frmExport.h"
#include "app/frmRemove.h"
#include "bridge/FreeMemory.h"
#include "bridge/RecoveredItems.h"
#include "bridge/WorkbookFileLoad.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineMessages.h"
#include "grid/CSVFileLoad.h"
#include "grid/FixedMetric.h"
#include "platform/OrderedBlocks.h"
#include "platform/TextCodec.h"
#include "platform/UserInterface.h"

namespace sorvelin::app {

using platform::TMsgDlgType;
using platform::UI;

namespace {
constexpr int32_t kRowHeight = 22;
constexpr int32_t kColWidth = 64;
constexpr int32_t kAutoSizePadding = 5;

void ApplyGridDesign(grid::TStringGrid& g) {
    g.SetDefaultRowHeight(kRowHeight);
    g.SetDefaultColWidth(kColWidth);
    g.FixedFontBold = true;
    // A cell keeps all its lines from the file through the tabs and the merge to the exports.
    g.Multilinecells = true;
}

std::u16string Decimal(size_t n) {
    const std::string s = std::to_string(n);
    return std::u16string(s.begin(), s.end());
}
// The text of an error an action on a file met, as the user reads it: what it says in the
// program's own words (a lack of memory as such, not as the library's name for it; the program's
// name where the engine gives its own), doing says what was under way ("read", "write").
std::u16string ErrorText(const std::exception& e, std::u16string_view doing) {
    if (dynamic_cast<const std::bad_alloc*>(&e) ||
        (dynamic_cast<const std::length_error*>(&e) && std::string_view(e.what()).find("::") != std::string_view::npos))
        return u"There is not enough memory to " + std::u16string(doing) + u" it.";
    // The program asks for no password: a file it cannot open for its password is told as such,
    // not as a wrong password the user never typed.
    if (const auto* engineError = dynamic_cast<const engine::EDevuRerException*>(&e);
        engineError && engineError->Error() == engine::TEngineError::InvalidPassword && doing == u"read")
        return u"The file is protected by a password. The program opens only files encrypted with the default "
               u"password.";
    // The engine's own text whole: its C string form ends at the first NUL a quoted cell may hold.
    const auto* engineException = dynamic_cast<const engine::Exception*>(&e);
    std::u16string text = engineException ? engineException->Message() : platform::Utf8ToUtf16(e.what());
    static constexpr std::u16string_view kEngineName = u"DevuRer";
    for (size_t at = text.find(kEngineName); at != std::u16string::npos;
         at = text.find(kEngineName, at + std::u16string_view(kDisplayTitle).size()))
        text.replace(at, kEngineName.size(), kDisplayTitle);
    return text;
}

// A name given to Open that names no file.
class EFileNotFound : public std::runtime_error {
public:
    EFileNotFound() : std::runtime_error("not found") {}
};

bool GivenFileExists(const std::u16string& path) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::path(platform::Utf16ToUtf8(path)), error);
}

// A failed save, named after the file the user chose.
class ESaveError : public std::runtime_error {
public:
    explicit ESaveError(const std::u16string& message) : std::runtime_error(platform::Utf16ToUtf8(message)) {}
};

// A grid of one row has nothing below a header: its row stays unfixed rather than
// stopping the action, and the grid is kept as it is.
void FixHeaderRow(grid::TStringGrid& g) {
    g.SetFixedCols(0);
    if (g.RowCount() > 1) g.SetFixedRows(1);
}
// The tab takes a grid filled beside the window: its cells, counts, fixed parts and sizes, and
// what copying into it takes of the look. Editing stays the view's own: the copy would take the
// work grid's, which allows none, and the tabs' cells could no longer be edited.
void TakeTab(grid::TStringGrid& tab, grid::TStringGrid& filled) {
    tab.Align = filled.Align;
    tab.Multilinecells = filled.Multilinecells;
    tab.HTMLSettings.Assign(filled.HTMLSettings);
    tab.SwapContent(filled);
}

// The cells grid keeps once RemoveRows (rowsFrom, rowsNb) and then RemoveCols (colsFrom, colsNb)
// have run on it, put into out, which holds none yet: the texts are shared with grid, which is only
// read, so that a tab the window shows is trimmed beside it.
void CopyCellsLeftByRemove(const grid::TStringGrid& grid, int32_t rowsFrom, int32_t rowsNb, int32_t colsFrom,
                           int32_t colsNb, grid::TStringGrid& out) {
    // The counts as the grid clips them: nothing from a place past its rows or columns.
    if (rowsNb <= 0 || rowsFrom < 0 || rowsFrom >= grid.RowCount())
        rowsNb = 0;
    else
        rowsNb = std::min(rowsNb, grid.RowCount() - rowsFrom);
    if (colsNb <= 0 || colsFrom < 0 || colsFrom >= grid.AllColCount())
        colsNb = 0;
    else
        colsNb = std::min(colsNb, grid.AllColCount() - colsFrom);
    const int32_t rows = grid.StoredRows();
    out.ReserveStoredRows(rows - std::min(rowsNb, rows));
    for (int32_t r = 0; r < rows; ++r) {
        if (r >= rowsFrom && r < rowsFrom + rowsNb) continue;
        const int32_t to = r < rowsFrom ? r : r - rowsNb;
        const int32_t width = grid.StoredWidth(r);
        if (colsNb == 0 || width <= colsFrom) {
            out.CopyCells(grid, 0, r, width, 0, to);
            continue;
        }
        // The cells after the removed ones first: a row that gets any of them is a row of its own,
        // which the cells before them then fill, rather than a share of the grid's row copied again.
        const int32_t past = std::min(width, colsFrom + colsNb);
        out.CopyCells(grid, past, r, width - past, colsFrom, to);
        out.CopyCells(grid, 0, r, colsFrom, 0, to);
    }
    // The numbers read from a workbook move as their cells do.
    out.CellValues() = grid.CellValues();
    out.CellValues().DeleteRows(rowsFrom, rowsNb);
    out.CellValues().DeleteCols(colsFrom, colsNb);
}

// Stacks the data rows of the tabs under the first tab's header into out, dropping rows without
// any text, and describes each output column. out starts emptied, with the output grid's counts.
// The tabs are gone over on the program's pool, a few at a time (which rows hold text, the longest
// text and the widest of each column), and their rows are put into out in order on this thread.
void MergeTabs(const std::vector<const grid::TStringGrid*>& tabs, grid::TStringGrid& out, tyColums& columns) {
    int32_t lastRow = -1;
    // At most the header and every data row of every tab that holds text.
    int64_t rows = 1;
    for (const grid::TStringGrid* g : tabs)
        rows += std::max(std::min(g->RowCount(), g->StoredRows()) - 1, 0);
    out.ReserveStoredRows(static_cast<int32_t>(std::min<int64_t>(rows, INT32_MAX)));
    // Under the fixed metric the columns are sized here, from the lengths read anyway, rather
    // than by a second pass over every merged cell; the widths are those that pass gives.
    const bool byLength = grid::MeasuresByLength();
    std::vector<int32_t> widest;
    // A column's widest text so far, in w: a text no longer than w allows is not measured.
    const auto measure = [](int32_t& w, size_t length, auto text) {
        if (length == 0 || (w >= 0 && static_cast<int64_t>(std::min<size_t>(length, 1u << 24)) * 7 <= w)) return;
        w = std::max(w, grid::TStringGrid::MeasureText(text(), false));
    };
    const auto stepOf = [&](size_t tab) { return u"Tab " + Decimal(tab + 1) + u" of " + Decimal(tabs.size()); };
    if (tabs.empty()) {
        FixHeaderRow(out);
        if (!byLength) out.AutoSizeColumns(true, kAutoSizePadding);
        return;
    }
    {
        const grid::TStringGrid& g = *tabs[0];
        platform::ReportProgress(stepOf(0), true);
        out.SetColCount(g.ColCount());
        lastRow = 0;
        out.SetRowCount(1);
        columns.assign(static_cast<size_t>(out.ColCount()), tyColum{});
        widest.assign(static_cast<size_t>(out.ColCount()), -1);
        for (int32_t i = 0; i < out.ColCount(); ++i) {
            const std::u16string title = g.Cells(i, 0);
            out.SetCells(i, 0, title);
            if (byLength)
                measure(widest[static_cast<size_t>(i)], title.size(), [&] { return std::u16string_view(title); });
            auto& col = columns[static_cast<size_t>(i)];
            col.Title = title;
            col.FieldDescr = title;
            col.Hidden = false;
            col.HAlign = grid::TAlignment::taRightJustify;
            col.TextMaxWidth = 0;
        }
        // The titles' values too: a title read from a workbook is saved as it was read.
        out.CopyRowValues(g, 0, 0, out.ColCount());
    }
    const int32_t outCols = out.ColCount();
    // What a tab's pass found: its rows holding text as runs (first row, count), and per column
    // the longest text and the widest measured.
    struct TTabScan {
        std::vector<std::pair<int32_t, int32_t>> Runs;
        std::vector<int32_t> Most, Widest;
    };
    std::vector<TTabScan> ring(platform::OrderedBlockSlots());
    const auto prepare = [&](size_t tab, size_t slot) {
        const grid::TStringGrid& g = *tabs[tab];
        TTabScan& scan = ring[slot];
        // Columns are matched by position; a wider tab's extra columns are ignored.
        const int32_t cols = std::max(std::min(g.ColCount(), outCols), 0);
        scan.Runs.clear();
        scan.Most.assign(static_cast<size_t>(cols), 0);
        scan.Widest.assign(static_cast<size_t>(cols), -1);
        std::vector<size_t> lengths(static_cast<size_t>(cols));
        for (int32_t r = 1; r < g.RowCount(); ++r) {
            size_t sum = 0;
            // Cells past the row's stored width are empty: they add nothing.
            const int32_t width = std::min(cols, g.StoredWidth(r));
            g.CellLengths(r, 0, width, lengths.data());
            for (int32_t i = 0; i < width; ++i) {
                const size_t length = lengths[static_cast<size_t>(i)];
                sum += length;
                if (length > 0) {
                    int32_t& most = scan.Most[static_cast<size_t>(i)];
                    most = std::max<int32_t>(most, static_cast<int32_t>(std::min<size_t>(length, INT32_MAX)));
                    if (byLength)
                        measure(scan.Widest[static_cast<size_t>(i)], length, [&] { return g.CellView(i, r); });
                }
            }
            if (sum == 0) continue;
            if (!scan.Runs.empty() && scan.Runs.back().first + scan.Runs.back().second == r)
                ++scan.Runs.back().second;
            else
                scan.Runs.emplace_back(r, 1);
        }
    };
    const auto consume = [&](size_t tab, size_t slot) {
        const grid::TStringGrid& g = *tabs[tab];
        TTabScan& scan = ring[slot];
        const std::u16string step = stepOf(tab);
        if (tab > 0) platform::ReportProgress(step, true);
        const int32_t cols = static_cast<int32_t>(scan.Most.size());
        for (size_t i = 0; i < scan.Most.size(); ++i) {
            columns[i].TextMaxWidth = std::max(columns[i].TextMaxWidth, scan.Most[i]);
            widest[i] = std::max(widest[i], scan.Widest[i]);
        }
        for (const auto& [first, count] : scan.Runs) {
            // The rows' non-empty texts, shared with the tab, one past the last kept row; counted
            // only as rows holding text come, so a dropped row never shrinks the grid.
            const int32_t row = lastRow + 1;
            out.CopyRows(g, first, count, cols, row);
            for (int32_t i = 0; i < count; ++i)
                out.CopyRowValues(g, first + i, row + i, cols);
            lastRow = row + count - 1;
            out.SetRowCount(lastRow + 1);
            if (((first + count - 1) >> 12) != (first >> 12) || (first & 0xFFF) == 0)
                platform::ReportProgress(step + u", " + Decimal(static_cast<size_t>(first + count - 1)) + u" rows");
        }
    };
    platform::RunOrderedBlocks(tabs.size(), prepare, consume);
    FixHeaderRow(out);
    if (!byLength) {
        out.AutoSizeColumns(true, kAutoSizePadding);
        return;
    }
    for (size_t c = 0; c < widest.size(); ++c)
        if (widest[c] >= 0) out.SetColWidths(static_cast<int32_t>(c), widest[c] + kAutoSizePadding);
}
} // namespace

void CopyIntoTab(grid::TStringGrid& work, grid::TStringGrid& tab, bool emptiedNext,
                 const grid::TMeasuredWidths* measured) {
    // The work grid is emptied for the next file, so the tab may take its cells; it keeps the
    // last file's.
    if (emptiedNext)
        tab.Assign(std::move(work));
    else
        tab.Assign(work);
    // A workbook's merged ranges stay merged in its tab (the copy takes texts only).
    tab.CopyMergedRanges(work);
    // The work grid's columns are sized to its texts before the copy, and the copy takes those
    // widths; the tab's own sizing below then replaces every width of a column holding text. When
    // the tab holds the work grid's very texts, that is every width the first sizing set, so it
    // is measured only when a text changed on the way.
    const bool keepsTexts = tab.AssignKeepsTexts(work);
    if (!keepsTexts) {
        work.AutoSizeColumns(true, kAutoSizePadding);
        for (int32_t c = 0; c < tab.ColCount() && c < work.ColCount(); ++c)
            tab.SetColWidths(c, work.ColWidths(work.RealColIndex(c)));
    }
    // The header row is fixed first, so that it is measured in the bold font it shows in.
    FixHeaderRow(tab);
    // The texts, measured as the file was read, are the tab's very texts, those below the header
    // row in the regular weight when nothing but that row is fixed, the header's in both weights.
    if (measured && keepsTexts && tab.FixedRows() <= 1 && tab.FixedCols() == 0 && tab.FixedRightCols() == 0 &&
        tab.FixedFooters() == 0) {
        const auto at = [](const std::vector<int32_t>& widths, int32_t c) {
            return static_cast<size_t>(c) < widths.size() ? widths[static_cast<size_t>(c)] : -1;
        };
        const int32_t cols = tab.AllColCount();
        const int32_t headed = std::min(cols, tab.StoredWidth(0));
        for (int32_t c = 0; c < cols; ++c) {
            int32_t widest = at(measured->Below, c);
            if (c < headed) {
                if (const std::u16string_view title = tab.CellView(c, 0); !title.empty()) {
                    const bool bold = tab.FixedFontBold && tab.IsFixed(c, 0);
                    const int32_t width = at(measured->First[bold], c);
                    widest = std::max(widest, width >= 0 ? width : grid::TStringGrid::MeasureText(title, bold));
                }
            }
            if (widest >= 0) tab.SetColWidths(c, widest + kAutoSizePadding);
        }
    } else {
        tab.AutoSizeColumns(true, kAutoSizePadding);
    }
}

std::u16string ExtractFileName(const std::u16string& path) {
    const size_t slash = path.find_last_of(u'/');
    return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

std::u16string UpperFileExt(const std::u16string& path) {
    const std::u16string name = ExtractFileName(path);
    const size_t dot = name.find_last_of(u'.');
    if (dot == std::u16string::npos) return {};
    std::u16string ext = name.substr(dot);
    for (auto& c : ext)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    return ext;
}

// What the steps of an action running beside the window share with the window: whether the form
// still lives when a step ends, and how many steps are still working.
struct TForm1::TBeside {
    std::mutex Lock;
    std::condition_variable Idle;
    int32_t Working = 0;
    bool FormGone = false;
};

TForm1::TForm1() : FBeside(std::make_shared<TBeside>()) {
    PageControl.Pages = {&tshIn, &tshOut};
    tshIn.Caption = u"In";
    tshIn.ImageIndex = 0;
    tshOut.Caption = u"Out";
    tshOut.ImageIndex = 1;

    // The view's sizes travel with each sheet's cells, so every design sheet gets them.
    GridWorkbook.OnSheetChange = [this](grid::TGridWorkbook&) { GridWorkbookSheetChange(); };
    for (const char16_t* name : {u"Sheet 1", u"Sheet 2", u"Sheet 3"}) {
        GridWorkbook.AddSheet(name);
        ApplyGridDesign(GridWorkbookGrid());
    }
    GridWorkbook.SetActiveSheet(0);
    GridWorkbookGrid().EditingAllowed = true;
    GridWorkbookGrid().Align = grid::TAlign::alClient;

    ApplyGridDesign(StringGrid);
    StringGrid.Align = grid::TAlign::alClient;
    ApplyGridDesign(StringGridTemp);
    StringGridTemp.Visible = false;
    StringGridTemp.SetFixedCols(0);
    StringGridTemp.Align = grid::TAlign::alLeft;

    OpenDialog.Options.Filter = {{u"Excel file (*.xls*)", u"*.xls*"},
                                 {u"CSV file (*.csv)", u"*.csv"},
                                 {u"XML file (*.xml)", u"*.xml"},
                                 {u"All files (*.*)", u"*.*"}};
    OpenDialog.Options.FilterIndex = 1;
    OpenDialog.Options.MultiSelect = true;
    OpenDialog.Options.FileMustExist = true;
    SaveDialog.Options.Filter = {{u"Excel file (*.xlsx)", u"*.xlsx"}, {u"Excel file (*.xls)", u"*.xls"}};
    SaveDialog.Options.FilterIndex = 1;
    SaveDialog.Options.OverwritePrompt = false;
    // A name typed without an extension would be saved as a workbook no program recognises.
    SaveDialog.Options.DefaultExt = u".xlsx";

    GridExcelImport.SetStringGrid(&StringGridTemp);
    SetMainWindowImportOptions(GridExcelImport);
    GridExcelExport.SetStringGrid(&StringGrid);
    GridExcelExport.LocationOptions.SetGridStartRow(0);
    GridExcelExport.LocationOptions.SetGridStartCol(0);
    // The window's import makes no markup of a workbook's rich text: a "<" and ">" in a cell are the
    // user's own text (a mail address, "a < b > c") and are saved as they stand.
    GridExcelExport.ExportOptions.RawHTML = true;

    bbtOpen.Caption = u"Open";
    bbtOpen.OnClick = [this] { bbtOpenClick(); };
    bbtRemove.Caption = u"Remove";
    bbtRemove.Enabled = false;
    bbtRemove.OnClick = [this] { bbtRemoveClick(); };
    bbtMerge.Caption = u"Merge";
    bbtMerge.Enabled = false;
    bbtMerge.OnClick = [this] { bbtMergeClick(); };
    bbtSaveExcel.Caption = u"Save Excel";
    bbtSaveExcel.Enabled = false;
    bbtSaveExcel.OnClick = [this] { bbtSaveExcelClick(); };
    bbtSave.Caption = u"Export to other format";
    bbtSave.Enabled = false;
    bbtSave.OnClick = [this] { bbtSaveClick(); };
    bbtClose.Caption = u"&Fermer";
    bbtClose.OnClick = [this] { bbtCloseClick(); };
    BitBtn1.Caption = u"About...";
    BitBtn1.OnClick = [this] { BitBtn1Click(); };

    // What a workbook read loses is counted for the message that ends the open.
    bridge::TRecoveredItems::Install();
    FormCreate();
}

TForm1::~TForm1() {
    GridWorkbook.OnSheetChange = nullptr;
    // Work beside the window reads and fills this form's grids: the form waits for it, and the
    // steps that would follow it are dropped.
    std::unique_lock lock(FBeside->Lock);
    FBeside->FormGone = true;
    FBeside->Idle.wait(lock, [this] { return FBeside->Working == 0; });
}

void TForm1::Beside(std::function<void()> work, std::function<void()> then) {
    const std::shared_ptr<TBeside> beside = FBeside;
    {
        std::lock_guard lock(beside->Lock);
        ++beside->Working;
    }
    // An error the work does not keep for the step after it ends the action: the window's thread
    // shows it in place of that step.
    auto error = std::make_shared<std::exception_ptr>();
    platform::UI().RunInBackground(
        [beside, error, work = std::move(work)] {
            try {
                work();
            } catch (...) {
                *error = std::current_exception();
            }
            std::lock_guard lock(beside->Lock);
            --beside->Working;
            beside->Idle.notify_all();
        },
        [this, beside, error, then = std::move(then)] {
            {
                std::lock_guard lock(beside->Lock);
                if (beside->FormGone) return;
            }
            const bool done =
                *error ? platform::RunAction([error] { std::rethrow_exception(*error); }) : platform::RunAction(then);
            if (!done) EndAction();
            if (OnStateChanged) OnStateChanged();
        });
}

void TForm1::ResetWorkGrid() {
    // Emptied completely: no text, and no size left of the file before (which would otherwise
    // reach a column of this file that holds no text).
    StringGridTemp.ClearAll();
    StringGridTemp.SetColCount(1);
    StringGridTemp.SetRowCount(1);
    StringGridTemp.SetDefaultColWidth(StringGridTemp.DefaultColWidth());
    StringGridTemp.SetDefaultRowHeight(StringGridTemp.DefaultRowHeight());
}

void TForm1::BeginAction() {
    FActionRunning = true;
    FBusyCursor = std::make_unique<platform::TBusyCursor>();
}

void TForm1::EndAction() {
    FReadAhead.reset();
    FBusyCursor.reset();
    // A step shown late by a report still on its way shows the end as well.
    platform::ReportProgress(u"", true);
    UI().ShowProgress(u"");
    FActionRunning = false;
}

void TForm1::FormCreate() {
    Caption = Application().Title;
    PageControl.SetActivePage(&tshIn);
}

void TForm1::FormShow() {
    SendUsageStatistics();
}

void TForm1::FormResize() {
    GridWorkbookGrid().Align = grid::TAlign::alClient;
}

void TForm1::GridWorkbookSheetChange() {
    GridWorkbookGrid().Align = grid::TAlign::alClient;
}

bool IsWorkbookFileExt(const std::u16string& ext) {
    // Every workbook the dialog's first filter offers and the engine reads; the engine tells
    // the formats apart by their content.
    for (const char16_t* known : {u".PXL", u".XLS", u".XLT", u".XLSX", u".XLSM", u".XLTX", u".XLTM"})
        if (ext == known) return true;
    return false;
}

void TForm1::KeepMeasuredWidths(const grid::TFileLoad& load) {
    if (const grid::TMeasuredWidths* widths = load.MeasuredWidths()) FWorkWidths = *widths;
}

bool TForm1::LoadIntoWorkGrid(const std::u16string& fileName) {
    const std::u16string ext = UpperFileExt(fileName);
    if ((IsWorkbookFileExt(ext) || ext == u".CSV" || ext == u".XML") && !GivenFileExists(fileName))
        throw EFileNotFound();
    if (IsWorkbookFileExt(ext)) {
        if (auto load = FReadAhead ? FReadAhead->Take(fileName) : nullptr) {
            load->TakeInto(StringGridTemp);
            KeepMeasuredWidths(*load);
            FWorkLost = load->Lost();
        } else {
            GridExcelImport.ImportFile(fileName, u"");
            FWorkLost = GridExcelImport.Lost();
        }
        return true;
    }
    if (ext == u".CSV") {
        // No row limit, no rows skipped.
        if (auto load = FReadAhead ? FReadAhead->Take(fileName) : nullptr) {
            load->TakeInto(StringGridTemp);
            KeepMeasuredWidths(*load);
        } else {
            StringGridTemp.LoadFromCSV(fileName, -1, -1);
        }
        return true;
    }
    if (ext == u".XML") {
        StringGridTemp.LoadFromXML(fileName, false, true);
        return true;
    }
    return false;
}

std::unique_ptr<grid::TStringGrid> TForm1::NewTabGrid() {
    const grid::TStringGrid& view = GridWorkbookGrid();
    auto g = std::make_unique<grid::TStringGrid>();
    ApplyGridDesign(*g);
    // What the copy and the sizing read of the grid they fill.
    g->FixedFontBold = view.FixedFontBold;
    g->SaveFixedCells = view.SaveFixedCells;
    g->SaveFixedRows = view.SaveFixedRows;
    g->SaveFixedCols = view.SaveFixedCols;
    g->SaveHiddenCells = view.SaveHiddenCells;
    g->EditingAllowed = view.EditingAllowed;
    g->Align = view.Align;
    // A new sheet starts with one row and one column, nothing fixed.
    g->SetFixedRows(0);
    g->SetFixedCols(0);
    g->SetColCount(1);
    g->SetRowCount(1);
    return g;
}

// One file of an open, read beside the window.
struct TForm1::TOpenedFile {
    bool Read = false;
    std::u16string Error;
    std::u16string Lost; // what the file read lost, for the message that ends the open
    bool NotFound = false;
    std::unique_ptr<grid::TStringGrid> Tab;
};

void TForm1::bbtOpenClick() {
    if (FActionRunning) return;
    if (!OpenDialog.Execute()) return;
    BeginAction();
    FOpenRead = FOpenFailed = 0;
    FOpenNotRead.clear();
    FOpenLost.clear();
    while (GridWorkbook.SheetCount() > 0)
        GridWorkbook.RemoveSheet(0);
    FColumns.clear();
    // The CSV files and workbooks are read on other threads meanwhile, each taken when its turn
    // comes; the reads not taken when the open ends are given up. They are read into grids like
    // the work grid as each file finds it: emptied, one column and one row.
    StringGridTemp.ClearAll();
    StringGridTemp.SetColCount(1);
    StringGridTemp.SetRowCount(1);
    std::vector<std::unique_ptr<grid::TFileLoad>> loads;
    for (const std::u16string& file : OpenDialog.Files) {
        const std::u16string ext = UpperFileExt(file);
        if (!GivenFileExists(file)) continue;
        if (ext == u".CSV")
            loads.push_back(std::make_unique<grid::TCSVFileLoad>(StringGridTemp, file));
        else if (IsWorkbookFileExt(ext))
            loads.push_back(std::make_unique<bridge::TWorkbookFileLoad>(GridExcelImport, StringGridTemp, file));
    }
    if (!loads.empty()) FReadAhead = std::make_unique<TFileReadAhead>(std::move(loads));
    OpenFile(0);
}

void TForm1::OpenFile(size_t index) {
    const std::vector<std::u16string>& files = OpenDialog.Files;
    if (index >= files.size()) {
        EndAction();
        // Every workbook read was freed on the way: the cell memory they kept goes back before the
        // user merges and saves. The allocator keeps its own, which the next action reuses.
        bridge::ReturnFreeMemory(false);
        // An open in which every file read failed has loaded nothing; skipped files alone still
        // count as an open that went through.
        // Every name given that did not become a tab and raised no error of its own is named,
        // with the reason, under the message that ends the open.
        std::u16string notRead;
        for (const std::u16string& line : FOpenNotRead)
            notRead += u"\n" + line;
        // So is every file read that lost something of what it holds.
        for (const std::u16string& line : FOpenLost)
            notRead += u"\n" + line;
        if (FOpenFailed > 0 && FOpenRead == 0) {
            if (!notRead.empty())
                AfterDialogs([notRead] { UI().MessageDlg(notRead.substr(1), TMsgDlgType::mtWarning, platform::mbOK); });
            return;
        }
        // The last tab is on screen before the message is: the window shows it first.
        if (OnStateChanged) OnStateChanged();
        AfterDialogs([this, notRead] {
            UI().MessageDlg(notRead.empty() ? u"Files are loaded" : u"Files are loaded\n" + notRead,
                            TMsgDlgType::mtInformation, platform::mbOK);
            bbtRemove.Enabled = true;
            bbtMerge.Enabled = true;
            bbtMerge.SetFocus();
        });
        return;
    }
    const std::u16string name = ExtractFileName(files[index]);
    const std::u16string step = u"File " + Decimal(index + 1) + u" of " + Decimal(files.size()) + u": " + name;
    platform::ReportProgress(step, true);
    auto opened = std::make_shared<TOpenedFile>();
    opened->Tab = NewTabGrid();
    const bool last = index + 1 == files.size();
    Beside(
        [this, index, opened, step, last] {
            const std::u16string& file = OpenDialog.Files[index];
            // A file that cannot be read (missing, damaged, protected, not a table, too big for
            // the memory left) is reported with its name and skipped; the files after it are
            // still read.
            try {
                ResetWorkGrid();
                std::error_code noSize;
                const auto size = static_cast<int64_t>(std::filesystem::file_size(file, noSize));
                // Until its first rows come (a workbook's shared texts are read before its sheet),
                // the part of the file read tells how far the reading is.
                const auto rows = [&step, size](int64_t n, int64_t bytes) {
                    if (n == 0 && bytes > 0 && size > 0)
                        platform::ReportProgress(
                            step + u", " + Decimal(static_cast<size_t>(std::min<int64_t>(bytes * 100 / size, 99))) +
                            u"% of the file read");
                    else
                        platform::ReportProgress(step + u", " + Decimal(static_cast<size_t>(n)) + u" rows read");
                };
                if (FReadAhead) FReadAhead->OnWait = rows;
                FWorkWidths.reset();
                FWorkLost.clear();
                opened->Read = LoadIntoWorkGrid(file);
                opened->Lost = FWorkLost;
                if (opened->Read)
                    CopyIntoTab(StringGridTemp, *opened->Tab, !last, FWorkWidths ? &*FWorkWidths : nullptr);
            } catch (const EFileNotFound&) {
                opened->Read = false;
                opened->NotFound = true;
            } catch (const std::exception& e) {
                // Every error of the program carries its text as UTF-8.
                opened->Read = false;
                opened->Error = ExtractFileName(file) + u": " + ErrorText(e, u"read");
            }
        },
        [this, index, opened] {
            if (!opened->Error.empty()) {
                ++FOpenFailed;
                UI().ShowException(opened->Error);
            } else if (opened->Read) {
                ++FOpenRead;
                if (!opened->Lost.empty())
                    FOpenLost.push_back(ExtractFileName(OpenDialog.Files[index]) + u": " + opened->Lost);
                GridWorkbook.AddSheet(ExtractFileName(OpenDialog.Files[index]));
                TakeTab(GridWorkbookGrid(), *opened->Tab);
            } else {
                FOpenNotRead.push_back(ExtractFileName(OpenDialog.Files[index]) +
                                       (opened->NotFound ? u": not found" : u": not a type the program reads"));
            }
            OpenFile(index + 1);
        });
}

void TForm1::bbtRemoveClick() {
    if (FActionRunning) return;
    int32_t rowsNb = 0, rowsFrom = 0, colsNb = 0, colsFrom = 0;
    int32_t left = 1, right = GridWorkbook.SheetCount();
    if (!ShowRemoveDialog(rowsNb, rowsFrom, colsNb, colsFrom, left, right)) return;
    // Only tabs that exist: with no tab at all the slider's range is empty.
    const int32_t first = std::max(left - 1, 0), last = std::min(right - 1, GridWorkbook.SheetCount() - 1);
    if (first > last) return;
    BeginAction();
    // The last tab of the range ends active; it is made so first. Its cells, which the window shows,
    // are copied beside it without the removed rows and columns, and the window's thread only
    // exchanges them for the tab's own at the end, with what else the removal moves (sizes, fixed
    // rows, merged cells).
    GridWorkbook.SetActiveSheet(last);
    std::vector<grid::TStringGrid*> others;
    for (int32_t tab = first; tab < last; ++tab)
        others.push_back(&GridWorkbook.SheetGrid(tab));
    const grid::TStringGrid* shown = &GridWorkbookGrid();
    auto trimmed = std::make_shared<grid::TStringGrid>();
    Beside(
        [others, shown, trimmed, rowsNb, rowsFrom, colsNb, colsFrom] {
            const std::u16string of = u" of " + Decimal(others.size() + 1);
            for (size_t i = 0; i < others.size(); ++i) {
                platform::ReportProgress(u"Tab " + Decimal(i + 1) + of);
                others[i]->RemoveRows(rowsFrom, rowsNb);
                others[i]->RemoveCols(colsFrom, colsNb);
            }
            platform::ReportProgress(u"Tab " + Decimal(others.size() + 1) + of, true);
            CopyCellsLeftByRemove(*shown, rowsFrom, rowsNb, colsFrom, colsNb, *trimmed);
        },
        [this, trimmed, rowsNb, rowsFrom, colsNb, colsFrom] {
            grid::TStringGrid& tab = GridWorkbookGrid();
            // The removal runs on the tab without its cells, then the tab takes those left.
            grid::TStringGrid before;
            tab.SwapCells(before);
            tab.RemoveRows(rowsFrom, rowsNb);
            tab.RemoveCols(colsFrom, colsNb);
            tab.SwapCells(*trimmed);
            EndAction();
        });
}

void TForm1::bbtMergeClick() {
    if (FActionRunning) return;
    BeginAction();
    StringGrid.ClearAll();
    FColumns.clear();
    // The merge fills a grid of its own beside the window, from the emptied output grid's counts
    // and sizes, while the window goes on showing the tabs; the output grid takes it at the end.
    auto merged = std::make_shared<grid::TStringGrid>();
    ApplyGridDesign(*merged);
    merged->FixedFontBold = StringGrid.FixedFontBold;
    merged->Assign(StringGrid);
    auto columns = std::make_shared<tyColums>();
    std::vector<const grid::TStringGrid*> tabs;
    for (int32_t tab = 0; tab < GridWorkbook.SheetCount(); ++tab)
        tabs.push_back(&GridWorkbook.SheetGrid(tab));
    Beside([merged, columns, tabs] { MergeTabs(tabs, *merged, *columns); },
           [this, merged, columns, count = static_cast<int32_t>(tabs.size())] {
               StringGrid.SwapContent(*merged);
               FColumns = std::move(*columns);
               // The merge reads the tabs without making each active in turn; the last one ends active as if it had.
               if (count > 0) GridWorkbook.SetActiveSheet(count - 1);
               EndAction();
               // The tabs and the merged grid are on screen as they now are before the message is.
               if (OnStateChanged) OnStateChanged();
               AfterDialogs([this] {
                   UI().MessageDlg(u"Merge is done.", TMsgDlgType::mtInformation, platform::mbOK);
                   PageControl.SetActivePage(&tshOut);
                   bbtSave.Enabled = true;
                   bbtSaveExcel.Enabled = true;
                   bbtSave.SetFocus();
               });
           });
}

void TForm1::bbtSaveClick() {
    if (FActionRunning) return;
    std::shared_ptr<TfrmExport> form = RunExportDialog(StringGrid, FColumns);
    if (!form) return;
    const auto report = [](bool saved) {
        if (saved)
            UI().MessageDlg(u"File is saved.", TMsgDlgType::mtInformation, platform::mbOK);
        else // "Save" was pressed, yet no file was written (an existing file was kept).
            UI().MessageDlg(u"File is not saved.", TMsgDlgType::mtInformation, platform::mbOK);
    };
    // The writers only read the output grid, which the window goes on showing meanwhile. What the RTF
    // and HTML writers would do with the user on the way is done here instead: the RTF writer's
    // question before it overwrites a file is asked first, and the file written is opened for
    // viewing once the action ends, before its message.
    const std::u16string file = form->ledtFileName.Text();
    const bool html = form->lbxFormat.ItemIndex == TfrmExport::efHTML;
    bool view = false;
    if (form->lbxFormat.ItemIndex == TfrmExport::efRTF) {
        grid::TGridRTFIOOptions& o = form->GridRTFIO.Options();
        if (const std::u16string question = form->GridRTFIO.OverwriteQuestion(file); !question.empty()) {
            if (UI().MessageDlg(question, TMsgDlgType::mtConfirmation, platform::mbYes | platform::mbNo) !=
                platform::TModalResult::mrYes) {
                report(false);
                return;
            }
            o.ExportOverwrite = grid::TOverwriteMode::omAlways;
        }
        view = o.ExportShowInWord;
        o.ExportShowInWord = false;
    } else if (html) {
        view = StringGrid.HTMLSettings.AutoPreview;
        StringGrid.HTMLSettings.AutoPreview = false;
    }
    BeginAction();
    auto saved = std::make_shared<bool>(false);
    auto error = std::make_shared<std::exception_ptr>();
    Beside(
        [form, saved, error, file] {
            platform::ReportProgress(u"Exporting " + ExtractFileName(file), true);
            try {
                *saved = form->ExportFile();
            } catch (...) {
                *error = std::current_exception();
            }
        },
        [this, saved, error, report, file, html, view] {
            if (html) StringGrid.HTMLSettings.AutoPreview = view;
            EndAction();
            if (*error) std::rethrow_exception(*error);
            if (*saved && view) UI().ShellOpen(file);
            report(*saved);
        });
}

void TForm1::bbtSaveExcelClick() {
    if (FActionRunning) return;
    if (!SaveDialog.Execute()) return;
    BeginAction();
    // The output grid is only read meanwhile: the window goes on showing it.
    auto error = std::make_shared<std::exception_ptr>();
    // The dialog adds the extension of the kind of file chosen; one that did not gets the default.
    std::u16string file = SaveDialog.FileName;
    if (ExtractFileExt(file).empty()) file += SaveDialog.Options.DefaultExt;
    Beside(
        [this, error, file] {
            int32_t shown = -1;
            const std::u16string writing = u"Writing " + ExtractFileName(file);
            // The export reports every cell: the text is made for the first row and every 1024th (the
            // window shows at most one text in 50 ms anyway). The rows count as the sheet numbers
            // them, the header being row 1. Once the last row is reached what takes the time is the
            // file itself (the workbook recalculated, written and compressed): that step is shown
            // until the action ends.
            GridExcelExport.OnProgress = [&shown, &writing](void*, bridge::TExportProgressEventArgs& a) {
                if (a.FRowNum == shown) return;
                shown = a.FRowNum;
                if (a.FRowNum >= a.FRowTot) {
                    platform::ReportProgress(writing, true);
                    return;
                }
                if (a.FRowNum != 0 && (a.FRowNum & 0x3FF) != 0) return;
                platform::ReportProgress(u"Row " + Decimal(static_cast<size_t>(a.FRowNum) + 1) + u" of " +
                                             Decimal(static_cast<size_t>(a.FRowTot) + 1) + u" written",
                                         a.FRowNum == 0);
            };
            try {
                GridExcelExport.ExportFile(file, u"");
            } catch (const std::exception& e) {
                // The user knows the file by the name chosen, not by any file written on the way to it;
                // a message that names it already stands as it is.
                const std::u16string message = ErrorText(e, u"write");
                *error = std::make_exception_ptr(
                    ESaveError(message.find(file) != std::u16string::npos ? message : file + u": " + message));
            } catch (...) {
                *error = std::current_exception();
            }
            GridExcelExport.OnProgress = nullptr;
        },
        [this, error] {
            EndAction();
            if (*error) std::rethrow_exception(*error);
        });
}

void TForm1::BitBtn1Click() {
    // The about box may be opened while an action runs beside the window; the action's closing
    // message then waits until it is closed rather than open over it.
    ++FDialogsOpen;
    try {
        ShowAboutBox();
    } catch (...) {
        --FDialogsOpen;
        RunAfterDialogs();
        throw;
    }
    --FDialogsOpen;
    RunAfterDialogs();
}

void TForm1::AfterDialogs(std::function<void()> step) {
    if (FDialogsOpen == 0) {
        step();
        return;
    }
    FAfterDialogs.push_back(std::move(step));
}

void TForm1::RunAfterDialogs() {
    if (FDialogsOpen > 0) return;
    std::vector<std::function<void()>> steps;
    steps.swap(FAfterDialogs);
    for (const auto& step : steps)
        if (!platform::RunAction(step)) break;
    if (!steps.empty() && OnStateChanged) OnStateChanged();
}

void TForm1::bbtCloseClick() {
    FCloseRequested = true;
    if (OnClose) OnClose();
}

void SetMainWindowImportOptions(bridge::TGridExcelImport& importer) {
    auto& io = importer.ImportOptions;
    io.Formulas = io.Images = io.Comments = io.CellFormatting = false;
    io.CellSizes = io.PrintOptions = io.Outlines = io.Hyperlinks = false;
    io.ActiveSheet = true;
    importer.LocationOptions.SetGridStartRow(0);
    importer.LocationOptions.SetGridStartCol(0);
}

} // namespace sorvelin::app
