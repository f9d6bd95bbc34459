#include "app/Form1.h"

#include <algorithm>
#include <stdexcept>

#include "app/Application.h"
#include "app/FileReadAhead.h"
#include "app/IncMatomo.h"
#include "app/frmAbout102.h"
#include "app/frmExport.h"
#include "app/frmRemove.h"
#include "bridge/WorkbookFileLoad.h"
#include "grid/CSVFileLoad.h"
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
} // namespace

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

TForm1::TForm1() {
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

    GridExcelImport.SetStringGrid(&StringGridTemp);
    SetMainWindowImportOptions(GridExcelImport);
    GridExcelExport.SetStringGrid(&StringGrid);
    GridExcelExport.LocationOptions.SetGridStartRow(0);
    GridExcelExport.LocationOptions.SetGridStartCol(0);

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

    FormCreate();
}

TForm1::~TForm1() {
    GridWorkbook.OnSheetChange = nullptr;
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
    for (const char16_t* known : {u".XLS", u".XLT", u".XLSX", u".XLSM", u".XLTX", u".XLTM"})
        if (ext == known) return true;
    return false;
}

bool TForm1::LoadIntoWorkGrid(const std::u16string& fileName) {
    const std::u16string ext = UpperFileExt(fileName);
    if (IsWorkbookFileExt(ext)) {
        if (auto load = FReadAhead ? FReadAhead->Take(fileName) : nullptr)
            load->TakeInto(StringGridTemp);
        else
            GridExcelImport.ImportFile(fileName, u"");
        return true;
    }
    if (ext == u".CSV") {
        // No row limit, no rows skipped.
        if (auto load = FReadAhead ? FReadAhead->Take(fileName) : nullptr)
            load->TakeInto(StringGridTemp);
        else
            StringGridTemp.LoadFromCSV(fileName, -1, -1);
        return true;
    }
    if (ext == u".XML") {
        StringGridTemp.LoadFromXML(fileName, false, true);
        return true;
    }
    return false;
}

void TForm1::bbtOpenClick() {
    if (!OpenDialog.Execute()) return;
    int32_t read = 0, failed = 0;
    {
        platform::TBusyCursor busy;
        while (GridWorkbook.SheetCount() > 0)
            GridWorkbook.RemoveSheet(0);
        FColumns.clear();
        // The CSV files and workbooks are read on other threads meanwhile, each taken when its turn
        // comes; the reads not taken when the open ends (by an error) are given up. They are read into
        // grids like the work grid as each file finds it: emptied, one column and one row.
        StringGridTemp.ClearAll();
        StringGridTemp.SetColCount(1);
        StringGridTemp.SetRowCount(1);
        std::vector<std::unique_ptr<grid::TFileLoad>> loads;
        for (const std::u16string& file : OpenDialog.Files) {
            const std::u16string ext = UpperFileExt(file);
            if (ext == u".CSV")
                loads.push_back(std::make_unique<grid::TCSVFileLoad>(StringGridTemp, file));
            else if (IsWorkbookFileExt(ext))
                loads.push_back(std::make_unique<bridge::TWorkbookFileLoad>(GridExcelImport, StringGridTemp, file));
        }
        struct TEnd {
            std::unique_ptr<TFileReadAhead>& ReadAhead;
            ~TEnd() { ReadAhead.reset(); }
        } end{FReadAhead};
        if (!loads.empty()) FReadAhead = std::make_unique<TFileReadAhead>(std::move(loads));
        for (const std::u16string& file : OpenDialog.Files) {
            const std::u16string tabName = ExtractFileName(file);
            StringGridTemp.ClearAll();
            StringGridTemp.SetColCount(1);
            StringGridTemp.SetRowCount(1);
            // A file that fails is reported under its name and gets no tab; the others are read.
            bool added = false;
            try {
                if (LoadIntoWorkGrid(file)) {
                    GridWorkbook.AddSheet(tabName);
                    added = true;
                    StringGridTemp.AutoSizeColumns(true, kAutoSizePadding);
                    // The work grid is emptied for the next file, so the tab may take its cells; it
                    // keeps the last file's.
                    if (&file == &OpenDialog.Files.back())
                        GridWorkbookGrid().Assign(StringGridTemp);
                    else
                        GridWorkbookGrid().Assign(std::move(StringGridTemp));
                    // A workbook's merged ranges stay merged in its tab.
                    GridWorkbookGrid().CopyMergedRanges(StringGridTemp);
                    // The header row is fixed first, so that it is measured in the bold font it shows in.
                    FixHeaderRow(GridWorkbookGrid());
                    GridWorkbookGrid().AutoSizeColumns(true, kAutoSizePadding);
                    ++read;
                }
            } catch (const std::exception& e) {
                if (added) GridWorkbook.RemoveSheet(GridWorkbook.SheetCount() - 1);
                ++failed;
                // Shown as the program shows any error; every error carries its text as UTF-8.
                UI().ShowException(tabName + u": " + platform::Utf8ToUtf16(e.what()));
            }
            platform::ProcessMessages();
        }
    }
    // An open in which every file read failed has loaded nothing; skipped files alone still count
    // as an open that went through.
    if (failed > 0 && read == 0) return;
    UI().MessageDlg(u"Files are loaded", TMsgDlgType::mtInformation, platform::mbOK);
    bbtRemove.Enabled = true;
    bbtMerge.Enabled = true;
    bbtMerge.SetFocus();
}

void TForm1::bbtRemoveClick() {
    int32_t rowsNb = 0, rowsFrom = 0, colsNb = 0, colsFrom = 0;
    int32_t left = 1, right = GridWorkbook.SheetCount();
    if (!ShowRemoveDialog(rowsNb, rowsFrom, colsNb, colsFrom, left, right)) return;
    platform::TBusyCursor busy;
    // Only tabs that exist: with no tab at all the slider's range is empty.
    const int32_t first = std::max(left - 1, 0), last = std::min(right - 1, GridWorkbook.SheetCount() - 1);
    for (int32_t tab = first; tab <= last; ++tab) {
        GridWorkbook.SetActiveSheet(tab);
        GridWorkbookGrid().RemoveRows(rowsFrom, rowsNb);
        GridWorkbookGrid().RemoveCols(colsFrom, colsNb);
    }
}

void TForm1::bbtMergeClick() {
    {
        platform::TBusyCursor busy;
        StringGrid.ClearAll();
        FColumns.clear();
        int32_t lastRow = -1;
        for (int32_t tab = 0; tab < GridWorkbook.SheetCount(); ++tab) {
            GridWorkbook.SetActiveSheet(tab);
            const grid::TStringGrid& g = GridWorkbookGrid();
            if (tab == 0) {
                StringGrid.SetColCount(g.ColCount());
                lastRow = 0;
                StringGrid.SetRowCount(1);
                FColumns.assign(static_cast<size_t>(StringGrid.ColCount()), tyColum{});
                for (int32_t i = 0; i < StringGrid.ColCount(); ++i) {
                    const std::u16string title = g.Cells(i, 0);
                    StringGrid.SetCells(i, 0, title);
                    auto& col = FColumns[static_cast<size_t>(i)];
                    col.Title = title;
                    col.FieldDescr = title;
                    col.Hidden = false;
                    col.HAlign = grid::TAlignment::taRightJustify;
                    col.TextMaxWidth = 0;
                }
            }
            // Columns are matched by position; a wider tab's extra columns are ignored.
            const int32_t cols = std::min(g.ColCount(), StringGrid.ColCount());
            std::vector<size_t> lengths(static_cast<size_t>(std::max(cols, 0)));
            for (int32_t r = 1; r < g.RowCount(); ++r) {
                // The row is written one past the last kept row and counted only when it
                // holds text, so a dropped row never shrinks the grid.
                const int32_t row = lastRow + 1;
                size_t sum = 0;
                // Cells past the row's stored width are empty: they add nothing.
                const int32_t width = std::min(cols, g.StoredWidth(r));
                g.CellLengths(r, 0, width, lengths.data());
                for (int32_t i = 0; i < width; ++i) {
                    const size_t length = lengths[static_cast<size_t>(i)];
                    sum += length;
                    if (length > 0) {
                        auto& width = FColumns[static_cast<size_t>(i)].TextMaxWidth;
                        width = std::max<int32_t>(width, static_cast<int32_t>(std::min<size_t>(length, INT32_MAX)));
                    }
                }
                // Once a row rather than once a cell: the pump runs at most every few milliseconds
                // anyway, and a row of cells takes far less.
                platform::ProcessMessages();
                if (sum > 0) {
                    // The row's non-empty texts, shared with the tab.
                    StringGrid.CopyCells(g, 0, r, cols, 0, row);
                    lastRow = row;
                    StringGrid.SetRowCount(lastRow + 1);
                }
            }
        }
        FixHeaderRow(StringGrid);
        StringGrid.AutoSizeColumns(true, kAutoSizePadding);
    }
    UI().MessageDlg(u"Merge is done.", TMsgDlgType::mtInformation, platform::mbOK);
    PageControl.SetActivePage(&tshOut);
    bbtSave.Enabled = true;
    bbtSaveExcel.Enabled = true;
    bbtSave.SetFocus();
}

void TForm1::bbtSaveClick() {
    switch (ShowExportDialog(StringGrid, FColumns)) {
    case TExportResult::erSaved:
        UI().MessageDlg(u"File is saved.", TMsgDlgType::mtInformation, platform::mbOK);
        break;
    case TExportResult::erNotSaved:
        // "Save" was pressed, yet no file was written (an existing file was kept).
        UI().MessageDlg(u"File is not saved.", TMsgDlgType::mtInformation, platform::mbOK);
        break;
    case TExportResult::erCancelled:
        break;
    }
}

void TForm1::bbtSaveExcelClick() {
    if (!SaveDialog.Execute()) return;
    try {
        GridExcelExport.ExportFile(SaveDialog.FileName, u"");
    } catch (const std::exception& e) {
        // The user knows the file by the name chosen, not by any file written on the way to it.
        throw ESaveError(SaveDialog.FileName + u": " + platform::Utf8ToUtf16(e.what()));
    }
}

void TForm1::BitBtn1Click() {
    ShowAboutBox();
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
