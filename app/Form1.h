#pragma once
// The main window: two pages ("In" with the sheet tabs, "Out" with the merged
// grid), the buttons that open, remove, merge, export and save, and the flows
// behind them. The window layer shows this state and calls the handlers.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Controls.h"
#include "app/Export.h"
#include "bridge/GridExcelExport.h"
#include "bridge/GridExcelImport.h"
#include "grid/FileLoad.h"
#include "grid/GridWorkbook.h"
#include "grid/StringGrid.h"
#include "platform/UserInterface.h"

namespace sorvelin::app {

class TFileReadAhead;

class TForm1 : public TControlOwner {
public:
    // Creates the components with their design settings, then runs FormCreate.
    TForm1();
    ~TForm1() override;

    std::u16string Caption;

    TPageControl PageControl{this, u"PageControl"};
    TTabSheet tshIn{this, u"tshIn"};
    TTabSheet tshOut{this, u"tshOut"};

    // Page "In": one tab per opened file; GridWorkbookGrid() shows the active one.
    grid::TGridWorkbook GridWorkbook;
    grid::TStringGrid& GridWorkbookGrid() { return GridWorkbook.Grid(); }
    // Page "Out": the merged grid, read by the export dialog and "Save Excel".
    grid::TStringGrid StringGrid;
    // Hidden work grid every file is read into first.
    grid::TStringGrid StringGridTemp;

    TOpenDialog OpenDialog;
    TSaveDialog SaveDialog;
    bridge::TGridExcelImport GridExcelImport;
    bridge::TGridExcelExport GridExcelExport;

    TButton bbtOpen{this, u"bbtOpen"};
    TButton bbtRemove{this, u"bbtRemove"};
    TButton bbtMerge{this, u"bbtMerge"};
    TButton bbtSaveExcel{this, u"bbtSaveExcel"};
    TButton bbtSave{this, u"bbtSave"};
    TButton bbtClose{this, u"bbtClose"};
    TButton BitBtn1{this, u"BitBtn1"};

    // One description per output column; built by merge, emptied by every open and merge.
    tyColums FColumns;

    // Called when the window asks to be closed ("&Fermer").
    std::function<void()> OnClose;
    bool CloseRequested() const { return FCloseRequested; }

    // Open, remove, merge and "Save Excel" do their heavy work beside the window; meanwhile the
    // action runs and every handler that would change the tabs or the merged grid refuses.
    bool ActionRunning() const { return FActionRunning; }
    // Called on the window's thread after each step of an action that ends beside the window
    // (a tab added, the action's end), so that the window shows it.
    std::function<void()> OnStateChanged;

    // Event handlers.
    void FormCreate();
    void FormShow();
    void FormResize();
    void GridWorkbookSheetChange();
    void bbtOpenClick();
    void bbtRemoveClick();
    void bbtMergeClick();
    void bbtSaveClick();
    void bbtSaveExcelClick();
    void BitBtn1Click();
    void bbtCloseClick();

protected:
    // Reads one file into the work grid with the reader its extension calls for;
    // false when the file is skipped. A reader's error is raised.
    virtual bool LoadIntoWorkGrid(const std::u16string& fileName);
    // Empties the work grid for the next file of an open; part of reading that file, so a
    // failure here is that file's.
    virtual void ResetWorkGrid();

private:
    struct TBeside;
    struct TOpenedFile;
    // Runs work beside the window, then then on the window's thread inside the program's
    // catch-all; an error of either is shown and ends the action (then is not run after a
    // failed work).
    void Beside(std::function<void()> work, std::function<void()> then);
    void BeginAction();
    void EndAction();
    // Reads file index of the open and goes on with the next one.
    void OpenFile(size_t index);
    // A grid set up as the view's grid is for a new sheet, for a tab made beside the window.
    std::unique_ptr<grid::TStringGrid> NewTabGrid();
    // Keeps the widths a load measured of the cells it gave the work grid.
    void KeepMeasuredWidths(const grid::TFileLoad& load);

    bool FCloseRequested = false;
    bool FActionRunning = false;
    // Files of the open under way read into a tab, and failed.
    int32_t FOpenRead = 0, FOpenFailed = 0;
    // The names of the open under way that did not become a tab, each with its reason.
    std::vector<std::u16string> FOpenNotRead;
    // "name: 2 pictures could not be read", for each file of the open that lost something.
    std::vector<std::u16string> FOpenLost;
    // What the file read into the work grid last lost.
    std::u16string FWorkLost;
    // Runs step now, or once no dialog the window opened is open any more (an action that ends
    // beside the window ends with a message, which never opens over another dialog).
    void AfterDialogs(std::function<void()> step);
    void RunAfterDialogs();
    int32_t FDialogsOpen = 0;
    std::vector<std::function<void()>> FAfterDialogs;
    std::unique_ptr<platform::TBusyCursor> FBusyCursor;
    std::shared_ptr<TBeside> FBeside;
    // The CSV files and workbooks of the open under way, read on other threads.
    std::unique_ptr<TFileReadAhead> FReadAhead;
    // The widest texts of the work grid's columns below its first row, measured while its file
    // was read; none when they were not.
    std::optional<grid::TMeasuredWidths> FWorkWidths;
};

// The extension of a path (from the last "." of its file name), upper-cased; empty when none.
std::u16string UpperFileExt(const std::u16string& path);
// True for the extensions (as UpperFileExt gives them) that open through the workbook import.
bool IsWorkbookFileExt(const std::u16string& ext);
// The file name without its folder.
std::u16string ExtractFileName(const std::u16string& path);

// Steps 5 to 8 of reading a file into a tab: the work grid's columns sized to their texts, its
// cells copied into the tab (taken when the work grid is emptied next), the tab's header row fixed
// and its columns sized. The work grid's texts may come measured already, as
// TFileLoad::MeasuredWidths gives them.
void CopyIntoTab(grid::TStringGrid& work, grid::TStringGrid& tab, bool emptiedNext,
                 const grid::TMeasuredWidths* measured = nullptr);

// The import settings of the main window: each cell's shown text only, the active sheet, from
// the first row and column.
void SetMainWindowImportOptions(bridge::TGridExcelImport& importer);

} // namespace sorvelin::app
