#pragma once
#include <memory>
// The export dialog: one of six formats, the file to write and the format's
// options. Grid settings are written into the grid on every click, so they stay
// in force for later exports of the same run, also after a cancel.
#include <cstdint>
#include <string>

#include "app/Controls.h"
#include "app/Export.h"
#include "grid/GridRTFIO.h"
#include "grid/StringGrid.h"
#include "platform/UserInterface.h"

namespace sorvelin::app {

class TfrmExport : public platform::TModalForm, public TControlOwner {
public:
    // The formats in the order of lbxFormat's items.
    enum TFormat : int32_t { efCSV, efXML, efASCII, efFixed, efHTML, efRTF };

    // Creates the components with their design settings.
    TfrmExport();
    const char* FormClassName() const override { return "TfrmExport"; }

    std::u16string Caption = u"Export";
    int32_t ClientWidth = 537;
    int32_t ClientHeight = 261;

    // A copy of the caller's column descriptions, and the grid to export.
    tyColums FLocColumns;
    grid::TStringGrid* FGrid = nullptr;

    TLabel lblFormat{this, u"lblFormat"};
    TListBox lbxFormat{this, u"lbxFormat"};
    TLabel lblParameters{this, u"lblParameters"};
    TPageControl PageControl{this, u"PageControl"};

    TTabSheet tshGlobal{this, u"tshGlobal"};
    TCheckBox chkSaveFixedCells{this, u"chkSaveFixedCells"};
    TCheckBox chkSaveFixedCols{this, u"chkSaveFixedCols"};
    TCheckBox chkSaveFixedRows{this, u"chkSaveFixedRows"};
    TCheckBox chkSaveHiddenCells{this, u"chkSaveHiddenCells"};
    TToggleSwitch tsReplaceAppend{this, u"tsReplaceAppend"};
    TLabeledEdit ledtFileName{this, u"ledtFileName"};
    TButton bbtSaveFileName{this, u"bbtSaveFileName"};

    TTabSheet tshCSV{this, u"tshCSV"};
    TComboBox cbxDelimiter{this, u"cbxDelimiter"};
    TEdit edtDelimiter{this, u"edtDelimiter"};
    TCheckBox chkQuoteEmptyCells{this, u"chkQuoteEmptyCells"};
    TCheckBox chkAlwaysQuotes{this, u"chkAlwaysQuotes"};
    TCheckBox chkCSVTrimspaces{this, u"chkCSVTrimspaces"};

    TTabSheet tshXML{this, u"tshXML"};
    TLabeledEdit ledtListDescr{this, u"ledtListDescr"};
    TLabeledEdit ledtRecordDescr{this, u"ledtRecordDescr"};
    TLabeledEdit ledtXMLEncoding{this, u"ledtXMLEncoding"};
    TValueListEditor vleFieldDescr{this, u"vleFieldDescr"};

    TTabSheet tshFixed{this, u"tshFixed"};
    TValueListEditor vleFixed{this, u"vleFixed"};

    TTabSheet tshHTML{this, u"tshHTML"};
    TButton BitBtn1{this, u"BitBtn1"};

    TTabSheet tshRTF{this, u"tshRTF"};
    TCheckBox chkRtfConvertHTML{this, u"chkRtfConvertHTML"};
    TCheckBox chkRtfExportBackground{this, u"chkRtfExportBackground"};
    TCheckBox chkRtfExportBorders{this, u"chkRtfExportBorders"};
    TCheckBox chkRtfExportCellProperties{this, u"chkRtfExportCellProperties"};
    TCheckBox chkRtfExportHiddenColumns{this, u"chkRtfExportHiddenColumns"};
    TCheckBox chkRtfExportImages{this, u"chkRtfExportImages"};
    TCheckBox chkRtfExportMSWordFeatures{this, u"chkRtfExportMSWordFeatures"};
    TCheckBox chkRtfExportRTFCell{this, u"chkRtfExportRTFCell"};
    TCheckBox chkRtfExportSelectedCells{this, u"chkRtfExportSelectedCells"};
    TCheckBox chkRtfExportShowInWord{this, u"chkRtfExportShowInWord"};
    TLabeledEdit ledtRtfGridStartRow{this, u"ledtRtfGridStartRow"};
    TUpDown udRtfGridStartRow{this, u"udRtfGridStartRow"};
    TLabeledEdit ledtRtfGridStartCol{this, u"ledtRtfGridStartCol"};
    TUpDown udRtfGridStartCol{this, u"udRtfGridStartCol"};

    TButton bbtSave{this, u"bbtSave"};
    TButton bbtCancel{this, u"bbtCancel"};

    TSaveDialog SaveDialog;
    grid::TGridRTFIO GridRTFIO;

    // One row per listed column: its title and the width proposed for it.
    void FillFixedPositions();
    // One row per listed column: its title and its field description.
    void FillFieldDescriptions();
    // The controls from the grid's file settings and the RTF component's options.
    void LoadOptionsFromGrid();

    // Event handlers.
    void FormShow();
    void lbxFormatClick();
    void lbxFormatKeyUp() { lbxFormatClick(); }
    void bbtSaveFileNameClick();
    void cbxDelimiterChange();
    void edtDelimiterChange();
    void chkSaveFixedCellsClick();
    void chkSaveFixedColsClick();
    void chkSaveFixedRowsClick();
    void chkSaveHiddenCellsClick();
    void chkQuoteEmptyCellsClick();
    void chkAlwaysQuotesClick();
    void chkCSVTrimspacesClick();
    void chkRtfConvertHTMLClick();
    void chkRtfExportBackgroundClick();
    void chkRtfExportBordersClick();
    void chkRtfExportCellPropertiesClick();
    void chkRtfExportHiddenColumnsClick();
    void chkRtfExportImagesClick();
    void chkRtfExportMSWordFeaturesClick();
    void chkRtfExportRTFCellClick();
    void chkRtfExportSelectedCellsClick();
    void chkRtfExportShowInWordClick();
    void ledtRtfGridStartRowChange();
    void ledtRtfGridStartColChange();
    void BitBtn1Click();

    // Calls the writer of the selected format on the file of ledtFileName; false when
    // nothing was written (no format selected, or the RTF export kept an existing file).
    bool ExportFile();

private:
    void EnableSave();
};

// What "Export to other format" came to.
enum class TExportResult {
    erCancelled, // the user closed the dialog without saving
    erSaved,     // a writer wrote the file
    erNotSaved,  // "Save" was pressed but nothing was written (an overwrite declined)
};

// Runs the export dialog on Grid with the merge's column descriptions and, on "Save",
// writes the file. A writer's exception passes on to the caller.
TExportResult ShowExportDialog(grid::TStringGrid& Grid, const tyColums& Columns);
// The dialog of ShowExportDialog closed with "Save", its settings applied, before anything is
// written (its ExportFile writes); null when it was cancelled.
std::unique_ptr<TfrmExport> RunExportDialog(grid::TStringGrid& Grid, const tyColums& Columns);

// The extension of a file name from its last "." (with the dot); empty when none.
std::u16string ExtractFileExt(const std::u16string& fileName);
// The file name with its extension replaced by ext (added when it has none; removed for an empty ext).
std::u16string ChangeFileExt(const std::u16string& fileName, const std::u16string& ext);

} // namespace sorvelin::app
