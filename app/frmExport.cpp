/*
 * Runs a modal dialog that lets the user pick an export format, a target file and that format's
 * options, then hands the grid to the matching writer. RunExportDialog builds the form, gives it
 * the grid and the column descriptions, fills the controls from them and shows it;
 * ShowExportDialog then calls ExportFile on the form that comes back. The selected index of the
 * format list ties everything together: it picks the filter and extension, the option page and the
 * writer. CSV and other grid settings go straight into the caller's grid, while RTF options stay
 * in a component the form owns.
 */
#include "app/frmExport.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "grid/GridHTMLSettingsDialog.h"
#include "platform/TextCodec.h"

namespace sorvelin::app {

namespace {

// One row per export format: the name shown in the list, and the filter text, pattern and
// extension (with its dot) for the file dialog.
struct TFormatInfo {
    const char16_t* Name;
    const char16_t* FilterText;
    const char16_t* FilterPattern;
    const char16_t* DefaultExt;
};

// The order must match TFormat, the items of lbxFormat and the page table in lbxFormatClick, since
// one index is used for all of them. ASCII and Fixed share the same filter and extension, so only
// the index tells them apart.
constexpr TFormatInfo kFormats[] = {
    {u"CSV", u"CSV file (*.csv)", u"*.csv", u".csv"},      {u"XML", u"XML file (*.xml)", u"*.xml", u".xml"},
    {u"ASCII", u"Text file (*.txt)", u"*.txt", u".txt"},   {u"Fixed", u"Text file (*.txt)", u"*.txt", u".txt"},
    {u"HTML", u"HTML file (*.html)", u"*.html", u".html"}, {u"RTF", u"Rich Text Format (*.rtf)", u"*.rtf", u".rtf"},
};
constexpr int32_t kFormatCount = static_cast<int32_t>(std::size(kFormats));

// The delimiters of cbxDelimiter's first items, in item order; the last item is "<Other>".
constexpr char16_t kDelimiters[] = {u'\t', u';', u',', u' '};
// Equals 4, the index just past the real delimiters, which is where "<Other>" stands in
// cbxDelimiter. A delimiter added to kDelimiters needs its item at the same place before
// "<Other>".
constexpr int32_t kOtherDelimiter = static_cast<int32_t>(std::size(kDelimiters));

// Widening char by char is enough because std::to_string yields only ASCII digits and perhaps a
// minus sign.
std::u16string DecimalText(int64_t v) {
    const std::string s = std::to_string(v);
    return std::u16string(s.begin(), s.end());
}

// An optional sign and decimal digits, spaces around allowed; nothing when the text is
// no number or does not fit 32 bits.
std::optional<int32_t> TryStrToInt(std::u16string_view t) {
    // Only the space character is stripped here, not tabs or other white space; what remains goes
    // to StrToInt32 for the actual check.
    while (!t.empty() && t.front() == u' ')
        t.remove_prefix(1);
    while (!t.empty() && t.back() == u' ')
        t.remove_suffix(1);
    return StrToInt32(t);
}

// True for an existing path that is not a directory. The error_code overloads keep file system
// errors from throwing, and a path whose state cannot be read counts as not existing.
bool FileExists(const std::u16string& fileName) {
    std::error_code ec;
    const std::filesystem::path p(platform::Utf16ToUtf8(fileName));
    return std::filesystem::exists(p, ec) && !std::filesystem::is_directory(p, ec);
}

} // namespace

// Searching for "." and "/" together finds whichever comes last, so a dot in a folder name is not
// taken for an extension: "a.b/c" gives nothing, "a/b.tar.gz" gives ".gz".
std::u16string ExtractFileExt(const std::u16string& fileName) {
    const size_t dot = fileName.find_last_of(u"./");
    if (dot == std::u16string::npos || fileName[dot] != u'.') return {};
    return fileName.substr(dot);
}

// Uses the same search as ExtractFileExt, so "a/b.txt" with ".csv" gives "a/b.csv", while "a.b/c"
// has no extension and becomes "a.b/c.csv".
std::u16string ChangeFileExt(const std::u16string& fileName, const std::u16string& ext) {
    const size_t dot = fileName.find_last_of(u"./");
    if (dot == std::u16string::npos || fileName[dot] != u'.') return fileName + ext;
    return fileName.substr(0, dot) + ext;
}

// Sets captions, defaults and the RTF options first and attaches the handlers last. FGrid is still
// null here, and several handlers write through it, so none of them may run before RunExportDialog
// has set it.
TfrmExport::TfrmExport() {
    lblFormat.Caption = u"Format";
    // The list items come from kFormats, so an item's index is also its index in that table.
    for (const auto& f : kFormats)
        lbxFormat.Items.emplace_back(f.Name);
    lblParameters.Caption = u"Parameters";
    PageControl.Pages = {&tshGlobal, &tshCSV, &tshXML, &tshFixed, &tshHTML, &tshRTF};

    tshGlobal.Caption = u"Global";
    chkSaveFixedCells.Caption = u"Save fixed cells";
    chkSaveFixedCols.Caption = u"Save fixed cols";
    chkSaveFixedRows.Caption = u"Save fixed rows";
    chkSaveHiddenCells.Caption = u"Save hidden cells";
    tsReplaceAppend.OffCaption = u"Replace";
    tsReplaceAppend.OnCaption = u"Append";
    ledtFileName.LabelCaption = u"Filename";

    tshCSV.Caption = u"CSV";
    cbxDelimiter.Label = u"Delimiter";
    cbxDelimiter.Items = {u"Tabulation", u"Semicolon \";\"", u"Coma \",\"", u"Space \" \"", u"<Other>"};
    chkQuoteEmptyCells.Caption = u"Quote empty cells";
    chkAlwaysQuotes.Caption = u"Always quotes";
    chkCSVTrimspaces.Caption = u"Trim spaces";

    tshXML.Caption = u"XML";
    ledtListDescr.LabelCaption = u"List description";
    ledtRecordDescr.LabelCaption = u"Record description";
    ledtXMLEncoding.LabelCaption = u"XML Encoding";
    vleFieldDescr.KeyTitle = u"Field";
    vleFieldDescr.ValueTitle = u"FieldDescription";

    tshFixed.Caption = u"Fixed";
    vleFixed.KeyTitle = u"Field";
    vleFixed.ValueTitle = u"Position";

    tshHTML.Caption = u"HTML";
    BitBtn1.Caption = u"HTML Settings";

    tshRTF.Caption = u"RTF";
    chkRtfConvertHTML.Caption = u"Convert HTML";
    chkRtfExportBackground.Caption = u"Export background";
    chkRtfExportBorders.Caption = u"Export borders";
    chkRtfExportCellProperties.Caption = u"Export cell properties";
    chkRtfExportHiddenColumns.Caption = u"Export hidden columns";
    chkRtfExportImages.Caption = u"Export images";
    chkRtfExportMSWordFeatures.Caption = u"Export MS Word features";
    chkRtfExportRTFCell.Caption = u"Export RTF cell";
    chkRtfExportSelectedCells.Caption = u"Export selected  cells";
    chkRtfExportShowInWord.Caption = u"Export show in MS Word";
    ledtRtfGridStartRow.LabelCaption = u"Start row";
    ledtRtfGridStartRow.NumbersOnly = true;
    ledtRtfGridStartCol.LabelCaption = u"Start col";
    ledtRtfGridStartCol.NumbersOnly = true;
    // The upper limit matches the largest value TryStrToInt accepts, so a typed start row or
    // column can also be held as a spin position.
    for (TUpDown* ud : {&udRtfGridStartRow, &udRtfGridStartCol})
        ud->Max = std::numeric_limits<int32_t>::max();

    bbtSave.Caption = u"Save";
    bbtSave.Default = true;
    // Stays disabled until EnableSave finds both a selected format and a file name.
    bbtSave.Enabled = false;
    bbtSave.ModalResult = platform::TModalResult::mrOk;
    bbtCancel.Caption = u"Annuler";
    bbtCancel.Cancel = true;
    bbtCancel.ModalResult = platform::TModalResult::mrCancel;

    // The RTF component starts from the form's values at every opening.
    grid::TGridRTFIOOptions& o = GridRTFIO.Options();
    // These values must be in place before LoadOptionsFromGrid runs, because it ticks the RTF
    // boxes from this component and not from the grid.
    o.ExportShowInWord = false;
    o.ExportMsWordFeatures = true;
    o.ExportImages = false;
    o.ConvertHTML = true;
    o.ExportRTFCell = true;
    o.ExportOverwrite = grid::TOverwriteMode::omWarn;
    GridRTFIO.SetGridStartRow(0);
    GridRTFIO.SetGridStartCol(0);

    // The controls' initial states are set; from here on changes run the handlers.
    lbxFormat.OnClick = [this] { lbxFormatClick(); };
    // Every handler captures this, so the form must stay at one address while its controls live;
    // RunExportDialog keeps it in a unique_ptr, which can be handed on without moving the form.
    bbtSaveFileName.OnClick = [this] { bbtSaveFileNameClick(); };
    // A name typed into the edit enables "Save" as one chosen in the file dialog does.
    ledtFileName.OnChange = [this] { EnableSave(); };
    cbxDelimiter.OnChange = [this] { cbxDelimiterChange(); };
    edtDelimiter.OnChange = [this] { edtDelimiterChange(); };
    chkSaveFixedCells.OnClick = [this] { chkSaveFixedCellsClick(); };
    chkSaveFixedCols.OnClick = [this] { chkSaveFixedColsClick(); };
    chkSaveFixedRows.OnClick = [this] { chkSaveFixedRowsClick(); };
    chkSaveHiddenCells.OnClick = [this] { chkSaveHiddenCellsClick(); };
    chkQuoteEmptyCells.OnClick = [this] { chkQuoteEmptyCellsClick(); };
    chkAlwaysQuotes.OnClick = [this] { chkAlwaysQuotesClick(); };
    chkCSVTrimspaces.OnClick = [this] { chkCSVTrimspacesClick(); };
    chkRtfConvertHTML.OnClick = [this] { chkRtfConvertHTMLClick(); };
    chkRtfExportBackground.OnClick = [this] { chkRtfExportBackgroundClick(); };
    chkRtfExportBorders.OnClick = [this] { chkRtfExportBordersClick(); };
    chkRtfExportCellProperties.OnClick = [this] { chkRtfExportCellPropertiesClick(); };
    chkRtfExportHiddenColumns.OnClick = [this] { chkRtfExportHiddenColumnsClick(); };
    chkRtfExportImages.OnClick = [this] { chkRtfExportImagesClick(); };
    chkRtfExportMSWordFeatures.OnClick = [this] { chkRtfExportMSWordFeaturesClick(); };
    chkRtfExportRTFCell.OnClick = [this] { chkRtfExportRTFCellClick(); };
    chkRtfExportSelectedCells.OnClick = [this] { chkRtfExportSelectedCellsClick(); };
    chkRtfExportShowInWord.OnClick = [this] { chkRtfExportShowInWordClick(); };
    ledtRtfGridStartRow.OnChange = [this] { ledtRtfGridStartRowChange(); };
    ledtRtfGridStartCol.OnChange = [this] { ledtRtfGridStartColChange(); };
    BitBtn1.OnClick = [this] { BitBtn1Click(); };
}

// The writer takes widths, so each proposal is the room the column's widest text or
// title needs, plus one space between columns.
void TfrmExport::FillFixedPositions() {
    // A row per column, of a merge that may be a million columns wide: room for them all at once.
    vleFixed.Rows.reserve(vleFixed.Rows.size() + FLocColumns.size());
    for (const tyColum& col : FLocColumns) {
        // Hidden columns are left out unless the box is ticked, so the rows may be fewer than
        // FLocColumns and a row number is not a column number.
        if (col.Hidden && !chkSaveHiddenCells.Checked()) continue;
        // A title of 4 characters over text 10 wide gives max(4, 10) + 1 = 11. The sum is made in
        // 64 bits so that a width at the 32-bit limit does not overflow; the next step caps it to
        // what ExportFile can read back.
        const int64_t width = std::max<int64_t>(static_cast<int64_t>(col.Title.size()), col.TextMaxWidth) + 1;
        vleFixed.InsertRow(col.Title, DecimalText(std::min<int64_t>(width, std::numeric_limits<int32_t>::max())));
    }
}

// Applies the same hidden-column rule as FillFixedPositions, so both lists show the same columns
// in the same order.
void TfrmExport::FillFieldDescriptions() {
    vleFieldDescr.Rows.reserve(vleFieldDescr.Rows.size() + FLocColumns.size());
    for (const tyColum& col : FLocColumns)
        if (!col.Hidden || chkSaveHiddenCells.Checked()) vleFieldDescr.InsertRow(col.Title, col.FieldDescr);
}

// Needs FGrid to be set, as it is dereferenced at once. The RTF part reads GridRTFIO instead,
// which holds the values given by the constructor.
void TfrmExport::LoadOptionsFromGrid() {
    grid::TStringGrid& g = *FGrid;
    chkSaveFixedCells.SetChecked(g.SaveFixedCells);
    chkSaveFixedRows.SetChecked(g.SaveFixedRows);
    chkSaveFixedCols.SetChecked(g.SaveFixedCols);
    chkSaveHiddenCells.SetChecked(g.SaveHiddenCells);
    tsReplaceAppend.State = TToggleSwitch::TState::tssOff;

    const char16_t d = g.Delimiter;
    const auto known = std::find(std::begin(kDelimiters), std::end(kDelimiters), d);
    if (known != std::end(kDelimiters)) {
        cbxDelimiter.ItemIndex = static_cast<int32_t>(known - std::begin(kDelimiters));
        // The edit is disabled before its text is set, because edtDelimiterChange ignores a
        // disabled edit and so cannot write the delimiter back.
        edtDelimiter.Enabled = false;
        edtDelimiter.SetText(std::u16string(1, d));
    } else {
        // A delimiter outside the table, such as "|", selects "<Other>" and appears in the enabled
        // edit. Zero means no delimiter and shows as an empty text, the same pairing
        // edtDelimiterChange uses.
        cbxDelimiter.ItemIndex = kOtherDelimiter;
        edtDelimiter.Enabled = true;
        edtDelimiter.SetText(d == 0 ? std::u16string() : std::u16string(1, d));
    }

    chkQuoteEmptyCells.SetChecked(g.QuoteEmptyCells);
    chkAlwaysQuotes.SetChecked(g.AlwaysQuotes);
    chkCSVTrimspaces.SetChecked(g.CSVTrimSpaces);

    ledtListDescr.SetText(u"ListDescr");
    ledtRecordDescr.SetText(u"RecordDescr");
    ledtXMLEncoding.SetText(g.XMLEncoding);

    const grid::TGridRTFIOOptions& o = GridRTFIO.Options();
    chkRtfConvertHTML.SetChecked(o.ConvertHTML);
    chkRtfExportBackground.SetChecked(o.ExportBackGround);
    chkRtfExportBorders.SetChecked(o.ExportBorders);
    chkRtfExportCellProperties.SetChecked(o.ExportCellProperties);
    chkRtfExportHiddenColumns.SetChecked(o.ExportHiddenColumns);
    chkRtfExportImages.SetChecked(o.ExportImages);
    chkRtfExportMSWordFeatures.SetChecked(o.ExportMsWordFeatures);
    chkRtfExportRTFCell.SetChecked(o.ExportRTFCell);
    chkRtfExportSelectedCells.SetChecked(o.ExportSelectedCells);
    chkRtfExportShowInWord.SetChecked(o.ExportShowInWord);
    const int32_t startRow = GridRTFIO.GridStartRow(), startCol = GridRTFIO.GridStartCol();
    udRtfGridStartRow.Position = startRow;
    ledtRtfGridStartRow.SetText(DecimalText(startRow));
    udRtfGridStartCol.Position = startCol;
    ledtRtfGridStartCol.SetText(DecimalText(startCol));
}

void TfrmExport::FormShow() {
    PageControl.SetActivePage(&tshGlobal);
}

void TfrmExport::EnableSave() {
    // The index is checked against both ends because no selection is negative; ExportFile would
    // write nothing for such an index.
    bbtSave.Enabled = lbxFormat.ItemIndex >= 0 && lbxFormat.ItemIndex < kFormatCount && !ledtFileName.Text().empty();
}

void TfrmExport::lbxFormatClick() {
    // Pointers to members let one static table serve every form instance. ASCII has no page of its
    // own and shows the global one.
    static TTabSheet TfrmExport::*const kPages[] = {&TfrmExport::tshCSV,   &TfrmExport::tshXML,  &TfrmExport::tshGlobal,
                                                    &TfrmExport::tshFixed, &TfrmExport::tshHTML, &TfrmExport::tshRTF};
    const int32_t i = lbxFormat.ItemIndex;
    if (i >= 0 && i < kFormatCount) PageControl.SetActivePage(&(this->*kPages[i]));
    EnableSave();
}

void TfrmExport::bbtSaveFileNameClick() {
    const int32_t i = lbxFormat.ItemIndex;
    platform::TFileDialogOptions& d = SaveDialog.Options;
    // The options persist in SaveDialog between clicks, so the previous format's filter and
    // extension must be cleared first.
    d.Filter.clear();
    d.DefaultExt.clear();
    if (i >= 0 && i < kFormatCount) {
        d.Filter.push_back({kFormats[i].FilterText, kFormats[i].FilterPattern});
        d.DefaultExt = kFormats[i].DefaultExt;
    }
    d.FilterIndex = 1;
    d.OverwritePrompt = false;
    if (SaveDialog.Execute()) {
        std::u16string name = SaveDialog.FileName;
        // The chosen name is forced to the format's extension: for CSV, "data.v2" becomes
        // "data.csv", and so does "data.CSV", as the comparison is case-sensitive. With no format
        // selected the extension is empty and any extension in the name is removed.
        if (ExtractFileExt(name) != d.DefaultExt) name = ChangeFileExt(name, d.DefaultExt);
        ledtFileName.SetText(std::move(name));
    } else {
        // Cancelling the file dialog also drops a name entered earlier, which disables "Save"
        // again.
        ledtFileName.SetText(u"");
    }
    EnableSave();
}

void TfrmExport::cbxDelimiterChange() {
    const int32_t i = cbxDelimiter.ItemIndex;
    if (i >= 0 && i < kOtherDelimiter) {
        // The grid gets the delimiter here directly; the edit only mirrors it and is disabled
        // before its text changes, so that edtDelimiterChange leaves the grid alone.
        FGrid->Delimiter = kDelimiters[i];
        edtDelimiter.Enabled = false;
        edtDelimiter.SetText(std::u16string(1, kDelimiters[i]));
    } else if (i == kOtherDelimiter) {
        // The delimiter changes only when the user types into the edit.
        edtDelimiter.Enabled = true;
        edtDelimiter.SetFocus();
    }
}

void TfrmExport::edtDelimiterChange() {
    // A disabled edit only displays a delimiter picked from the list, so its changes must not
    // reach the grid.
    if (!edtDelimiter.Enabled) return;
    const std::u16string& t = edtDelimiter.Text();
    // Only the first UTF-16 unit counts, so "ab" sets "a"; an empty edit stores 0.
    FGrid->Delimiter = t.empty() ? char16_t(0) : t[0];
}

void TfrmExport::chkSaveFixedCellsClick() {
    FGrid->SaveFixedCells = chkSaveFixedCells.Checked();
}

void TfrmExport::chkSaveFixedColsClick() {
    FGrid->SaveFixedCols = chkSaveFixedCols.Checked();
}

void TfrmExport::chkSaveFixedRowsClick() {
    FGrid->SaveFixedRows = chkSaveFixedRows.Checked();
}

void TfrmExport::chkSaveHiddenCellsClick() {
    FGrid->SaveHiddenCells = chkSaveHiddenCells.Checked();
    // Ticking the box changes which columns are listed, so both lists are rebuilt from
    // FLocColumns. Positions and descriptions the user edited by hand are lost, and without the
    // clearing the rows would be added a second time.
    vleFixed.Clear();
    vleFieldDescr.Clear();
    FillFixedPositions();
    FillFieldDescriptions();
}

void TfrmExport::chkQuoteEmptyCellsClick() {
    FGrid->QuoteEmptyCells = chkQuoteEmptyCells.Checked();
}

void TfrmExport::chkAlwaysQuotesClick() {
    FGrid->AlwaysQuotes = chkAlwaysQuotes.Checked();
}

void TfrmExport::chkCSVTrimspacesClick() {
    FGrid->CSVTrimSpaces = chkCSVTrimspaces.Checked();
}

// This and the following RTF handlers write into the form's own GridRTFIO, so unlike the grid
// settings these choices end with the form.
void TfrmExport::chkRtfConvertHTMLClick() {
    GridRTFIO.Options().ConvertHTML = chkRtfConvertHTML.Checked();
}

void TfrmExport::chkRtfExportBackgroundClick() {
    GridRTFIO.Options().ExportBackGround = chkRtfExportBackground.Checked();
}

void TfrmExport::chkRtfExportBordersClick() {
    GridRTFIO.Options().ExportBorders = chkRtfExportBorders.Checked();
}

void TfrmExport::chkRtfExportCellPropertiesClick() {
    GridRTFIO.Options().ExportCellProperties = chkRtfExportCellProperties.Checked();
}

void TfrmExport::chkRtfExportHiddenColumnsClick() {
    GridRTFIO.Options().ExportHiddenColumns = chkRtfExportHiddenColumns.Checked();
}

void TfrmExport::chkRtfExportImagesClick() {
    GridRTFIO.Options().ExportImages = chkRtfExportImages.Checked();
}

void TfrmExport::chkRtfExportMSWordFeaturesClick() {
    GridRTFIO.Options().ExportMsWordFeatures = chkRtfExportMSWordFeatures.Checked();
}

void TfrmExport::chkRtfExportRTFCellClick() {
    GridRTFIO.Options().ExportRTFCell = chkRtfExportRTFCell.Checked();
}

void TfrmExport::chkRtfExportSelectedCellsClick() {
    GridRTFIO.Options().ExportSelectedCells = chkRtfExportSelectedCells.Checked();
}

void TfrmExport::chkRtfExportShowInWordClick() {
    GridRTFIO.Options().ExportShowInWord = chkRtfExportShowInWord.Checked();
}

void TfrmExport::ledtRtfGridStartRowChange() {
    // Text that is no 32-bit number, such as an edit emptied while typing, leaves the last good
    // value in force. The spin position is read back from the component, so it shows the value
    // actually held there.
    if (const auto v = TryStrToInt(ledtRtfGridStartRow.Text())) {
        GridRTFIO.SetGridStartRow(*v);
        udRtfGridStartRow.Position = GridRTFIO.GridStartRow();
    }
}

void TfrmExport::ledtRtfGridStartColChange() {
    if (const auto v = TryStrToInt(ledtRtfGridStartCol.Text())) {
        GridRTFIO.SetGridStartCol(*v);
        udRtfGridStartCol.Position = GridRTFIO.GridStartCol();
    }
}

void TfrmExport::BitBtn1Click() {
    grid::TGridHTMLSettingsDialog dialog;
    dialog.Grid = FGrid;
    dialog.Execute();
}

// Expects FGrid to be set and runs after the dialog has closed, reading the format, name and lists
// from the controls, which still hold the user's input.
bool TfrmExport::ExportFile() {
    grid::TStringGrid& g = *FGrid;
    const std::u16string fileName = ledtFileName.Text();
    // Appending needs both the switch and an existing file; otherwise the saving writer is called.
    // The CSV, ASCII and HTML branches use this, while XML, Fixed and RTF do not look at it.
    const bool append = tsReplaceAppend.State == TToggleSwitch::TState::tssOn && FileExists(fileName);
    switch (lbxFormat.ItemIndex) {
    case efCSV:
        if (append)
            g.AppendToCSV(fileName, true);
        else
            g.SaveToCSV(fileName, true);
        return true;
    case efXML: {
        // Descriptions are passed in row order, including the user's edits, and cover only the
        // columns listed in vleFieldDescr.
        std::vector<std::u16string> fieldDescr;
        for (const auto& row : vleFieldDescr.Rows)
            fieldDescr.push_back(row.second);
        g.SaveToXML(fileName, ledtListDescr.Text(), ledtRecordDescr.Text(), &fieldDescr, false);
        return true;
    }
    case efASCII:
        if (append)
            g.AppendToASCII(fileName, true);
        else
            g.SaveToASCII(fileName, true);
        return true;
    case efFixed: {
        std::vector<int32_t> positions;
        // A position that is not a number counts as 0 instead of being skipped, so the later
        // positions keep their places in the list.
        for (const auto& row : vleFixed.Rows)
            positions.push_back(TryStrToInt(row.second).value_or(0));
        g.SaveToFixed(fileName, positions);
        return true;
    }
    case efHTML:
        if (append)
            g.AppendToHTML(fileName, false, true);
        else
            g.SaveToHTML(fileName, false, true);
        return true;
    case efRTF:
        // The only writer whose own result decides the return value; the other formats return true
        // once their call comes back without an exception.
        return GridRTFIO.ExportRTF(fileName);
    default:
        return false;
    }
}

TExportResult ShowExportDialog(grid::TStringGrid& Grid, const tyColums& Columns) {
    const auto form = RunExportDialog(Grid, Columns);
    if (!form) return TExportResult::erCancelled;
    // Created only after the dialog has closed, and lives until the function returns, so it covers
    // the whole export and is also destroyed when a writer throws.
    platform::TBusyCursor busy;
    return form->ExportFile() ? TExportResult::erSaved : TExportResult::erNotSaved;
}

std::unique_ptr<TfrmExport> RunExportDialog(grid::TStringGrid& Grid, const tyColums& Columns) {
    auto form = std::make_unique<TfrmExport>();
    // The columns and the grid must be set before the fill and load calls below, which read them.
    // The columns are copied, but the grid is only pointed to, so it must outlive the returned
    // form.
    form->FLocColumns = Columns;
    form->FGrid = &Grid;
    form->FillFixedPositions();
    form->FillFieldDescriptions();
    form->LoadOptionsFromGrid();
    form->PageControl.SetActivePage(&form->tshGlobal);
    form->GridRTFIO.SetStringGrid(&Grid);

    form->FormShow();
    // Any result other than mrOk counts as a cancel, and returning null destroys the form with its
    // RTF options.
    if (platform::UI().ShowModal(*form) != platform::TModalResult::mrOk) return nullptr;
    return form;
}

} // namespace sorvelin::app
