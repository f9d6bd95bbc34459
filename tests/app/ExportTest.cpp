/*
 * Drives the export dialog on a string grid and checks its controls, the settings they change and
 * the files written. Tests of single handlers build the form through TOpenForm and work its
 * controls directly. Tests of files go through ShowExportDialog, where a fake user interface plays
 * the user: it picks a format, then a file, then presses "Save". Most settings live in the grid
 * and so carry over from one dialog to the next, while the RTF options and the append switch start
 * anew with the form. The last test presses the main window's button and follows the messages it
 * gives.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include <unistd.h>

#include "app/Form1.h"
#include "app/frmExport.h"
#include "grid/GridHTMLSettingsDialog.h"
#include "platform/TextCodec.h"
#include "tests/support/AppTestSupport.h"
#include "tests/support/FakeUserInterface.h"

using namespace sorvelin;
using namespace sorvelin::app;
using platform::TFileDialogOptions;
using platform::TModalForm;
using platform::TModalResult;
namespace fs = std::filesystem;

namespace {

using sorvelin::testing::TTable;
using TRows = std::vector<std::pair<std::u16string, std::u16string>>;

// Answers the export dialog with a function that works it and returns how it closes;
// records the save dialog's settings and answers confirmations from Yes.
class TExportUI : public sorvelin::testing::TFakeUI {
public:
    // Left unset, the export dialog closes as cancelled.
    std::function<TModalResult(TfrmExport&)> Answer;
    // One entry for each save dialog, oldest first, so the tests read the latest with back().
    std::vector<TFileDialogOptions> SaveOptions;
    bool AnswerYes = true;
    // Counts export dialogs; the HTML settings form returns before the count is raised.
    int Shown = 0;

    // Plays the user in the HTML settings form, which opens while the export dialog is still up;
    // unset, it cancels.
    std::function<TModalResult(grid::TGridHTMLSettingsForm&)> HTMLAnswer;

    // Both forms arrive through this one call, so the HTML settings form is sorted out first. Any
    // other form makes the reference cast below throw std::bad_cast, so a dialog no test expects
    // cannot pass unnoticed. The result is stored in the form as well as returned.
    TModalResult ShowModal(TModalForm& form) override {
        if (auto* html = dynamic_cast<grid::TGridHTMLSettingsForm*>(&form))
            return form.ModalResult = HTMLAnswer ? HTMLAnswer(*html) : TModalResult::mrCancel;
        ++Shown;
        auto& f = dynamic_cast<TfrmExport&>(form);
        return form.ModalResult = Answer ? Answer(f) : TModalResult::mrCancel;
    }
    bool SaveFileDialog(const TFileDialogOptions& options, std::u16string& file) override {
        SaveOptions.push_back(options);
        return TFakeUI::SaveFileDialog(options, file);
    }
    // The base call is made to record the message and its answer is dropped. A box without a Yes
    // button is a plain notice and gets OK, whatever AnswerYes says.
    TModalResult MessageDlg(std::u16string_view text, platform::TMsgDlgType type, uint32_t buttons) override {
        TFakeUI::MessageDlg(text, type, buttons);
        if (!(buttons & platform::mbYes)) return TModalResult::mrOk;
        return AnswerYes ? TModalResult::mrYes : TModalResult::mrNo;
    }
};

// The merged grid as the merge leaves it: a fixed header row, no fixed column.
void Fill(grid::TStringGrid& g, const TTable& rows) {
    sorvelin::testing::Fill(g, rows, 1);
}

const TTable kTable = {{u"name", u"city"}, {u"Ann", u"Paris"}, {u"Smith, J", u"Köln"}};

// Builds the column list that goes with a table. Row 0 gives both title and description, and the
// width is the longest text below it, in UTF-16 units: for kTable that is 8 ("Smith, J") and 5
// ("Paris"). The table needs at least one row, since t[0] is read unasked.
tyColums Columns(const TTable& t) {
    tyColums cols;
    for (size_t c = 0; c < t[0].size(); ++c) {
        tyColum col;
        col.Title = col.FieldDescr = t[0][c];
        for (size_t r = 1; r < t.size(); ++r)
            col.TextMaxWidth = std::max<int32_t>(col.TextMaxWidth, static_cast<int32_t>(t[r][c].size()));
        cols.push_back(col);
    }
    return cols;
}

// Sets the width by hand, so that a column can have a title longer than its widest text.
tyColum Column(std::u16string title, std::u16string descr, int32_t width, bool hidden = false) {
    tyColum c;
    c.Title = std::move(title);
    c.FieldDescr = std::move(descr);
    c.TextMaxWidth = width;
    c.Hidden = hidden;
    return c;
}

// A dialog as ShowExportDialog prepares it, for the handler rules.
struct TOpenForm {
    TfrmExport Form;
    // The columns and the grid go in first because the calls after them take no arguments and work
    // from these fields. The form keeps a pointer to the grid, so the grid has to outlive it.
    // Tests that do not look at the column lists leave `cols` empty.
    explicit TOpenForm(grid::TStringGrid& g, tyColums cols = {}) {
        Form.FLocColumns = std::move(cols);
        Form.FGrid = &g;
        Form.FillFixedPositions();
        Form.FillFieldDescriptions();
        Form.LoadOptionsFromGrid();
        Form.GridRTFIO.SetStringGrid(&g);
        Form.FormShow();
    }
};

using sorvelin::testing::ReadFile;
using sorvelin::testing::WriteFile;

// Counts matches that do not overlap, as the search goes on behind the last one: "aa" is found
// twice in "aaaa". `what` must not be empty, or the search would never move on.
size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

// Gives each test a folder of its own and a grid filled with kTable. The grid is a member, so what
// one Export call changes in it is still set for the next call in the same test.
class ExportFiles : public ::testing::Test {
protected:
    // The running test's name goes into the folder's name, which keeps the files of different
    // tests apart.
    void SetUp() override {
        FDir = sorvelin::testing::TempPath("export-", ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(FDir);
        Fill(FGrid, kTable);
    }
    void TearDown() override {
        std::error_code ec;
        // The overload with an error code reports a failed removal there instead of throwing out
        // of the teardown.
        fs::remove_all(FDir, ec);
    }
    std::u16string Path(const std::string& name) const { return platform::Utf8ToUtf16((FDir / name).string()); }

    // Runs the dialog: picks the format and the file as the user would, lets `set`
    // change controls, then presses "Save".
    TExportResult Export(int32_t format, const std::string& name, const std::function<void(TfrmExport&)>& set = {}) {
        // Queued before the dialog runs, because the click on bbtSaveFileName below takes its
        // answer from here.
        FUI.SaveAnswers.push_back(Path(name));
        FUI.Answer = [&](TfrmExport& f) {
            // The format comes before the file: a name chosen while no format is selected would
            // lose its extension.
            f.lbxFormat.Select(format);
            f.bbtSaveFileName.Click();
            if (set) set(f);
            // The button's modal result closes the dialog. `set` has run by then, so its changes
            // are in place when the file is written.
            return f.bbtSave.Click();
        };
        return ShowExportDialog(FGrid, Columns(kTable));
    }

    TExportUI FUI;
    fs::path FDir;
    grid::TStringGrid FGrid;
};

} // namespace

TEST(ExportDialog, OpensWithNothingChosenAndTheListsOfTheListedColumns) {
    TExportUI ui;
    grid::TStringGrid g;
    Fill(g, kTable);
    // The boxes checked below must show these two values: fixed rows on, quoting of empty cells
    // off.
    g.SaveFixedRows = true;
    g.QuoteEmptyCells = false;
    // Each listed column tests one side of the width rule: "name" has 4 characters but texts of 8,
    // giving 9, while "a long title" has 12 characters and texts of 2, giving 13.
    const tyColums cols = {Column(u"name", u"Name", 8), Column(u"secret", u"Secret", 3, true),
                           Column(u"a long title", u"Long", 2)};
    // The form exists only while ShowExportDialog runs, so its state is checked from inside the
    // answer.
    ui.Answer = [](TfrmExport& f) {
        EXPECT_EQ(f.Caption, u"Export");
        EXPECT_EQ(f.lbxFormat.Items,
                  (std::vector<std::u16string>{u"CSV", u"XML", u"ASCII", u"Fixed", u"HTML", u"RTF"}));
        EXPECT_EQ(f.lbxFormat.ItemIndex, -1);
        EXPECT_FALSE(f.bbtSave.Enabled);
        EXPECT_EQ(f.PageControl.ActivePage(), &f.tshGlobal);
        EXPECT_TRUE(f.ledtFileName.Text().empty());
        // Widths: the longer of title and widest text, plus one; the hidden column is not listed.
        EXPECT_EQ(f.vleFixed.Rows, (TRows{{u"name", u"9"}, {u"a long title", u"13"}}));
        EXPECT_EQ(f.vleFieldDescr.Rows, (TRows{{u"name", u"Name"}, {u"a long title", u"Long"}}));
        EXPECT_EQ((std::vector<bool>{f.chkSaveFixedCells.Checked(), f.chkSaveFixedRows.Checked(),
                                     f.chkSaveFixedCols.Checked(), f.chkSaveHiddenCells.Checked(),
                                     f.chkQuoteEmptyCells.Checked(), f.chkAlwaysQuotes.Checked(),
                                     f.chkCSVTrimspaces.Checked()}),
                  (std::vector<bool>{true, true, false, false, false, false, true}));
        // Off means replace: the file tests append by switching this on.
        EXPECT_EQ(f.tsReplaceAppend.State, TToggleSwitch::TState::tssOff);
        EXPECT_EQ(f.ledtListDescr.Text(), u"ListDescr");
        EXPECT_EQ(f.ledtRecordDescr.Text(), u"RecordDescr");
        EXPECT_EQ(f.ledtXMLEncoding.Text(), u"ISO-8859-1");
        // The RTF component's start: the whole grid from row 0 and column 0, asking before overwriting.
        EXPECT_EQ((std::vector<bool>{f.chkRtfConvertHTML.Checked(), f.chkRtfExportImages.Checked(),
                                     f.chkRtfExportMSWordFeatures.Checked(), f.chkRtfExportRTFCell.Checked(),
                                     f.chkRtfExportShowInWord.Checked()}),
                  (std::vector<bool>{true, false, true, true, false}));
        EXPECT_EQ(f.ledtRtfGridStartRow.Text(), u"0");
        EXPECT_EQ(f.ledtRtfGridStartCol.Text(), u"0");
        EXPECT_EQ(f.GridRTFIO.GridStartRow(), 0);
        EXPECT_EQ(f.GridRTFIO.Options().ExportOverwrite, grid::TOverwriteMode::omWarn);
        // Whatever page was left active, showing the dialog starts on "Global".
        f.lbxFormat.Select(TfrmExport::efRTF);
        f.FormShow();
        EXPECT_EQ(f.PageControl.ActivePage(), &f.tshGlobal);
        return f.bbtCancel.Click();
    };
    EXPECT_EQ(ShowExportDialog(g, cols), TExportResult::erCancelled);
    EXPECT_EQ(ui.Shown, 1);
    // A cancelled dialog must leave no busy cursor behind.
    EXPECT_EQ(ui.BusyDepth, 0);
}

// A click on the box writes the grid's flag and builds both lists anew from the columns, so the
// hidden column "b" comes and goes in its own place between the others.
TEST(ExportDialog, SaveHiddenCellsFillsBothListsAgain) {
    TExportUI ui;
    grid::TStringGrid g;
    Fill(g, kTable);
    const tyColums cols = {Column(u"a", u"A", 1), Column(u"b", u"B", 4, true), Column(u"c", u"C", 2)};
    TOpenForm o(g, cols);
    TfrmExport& f = o.Form;
    // The widths follow the same rule of longest plus one: 1 gives 2, 4 gives 5 and 2 gives 3.
    const TRows listed = {{u"a", u"2"}, {u"c", u"3"}}, all = {{u"a", u"2"}, {u"b", u"5"}, {u"c", u"3"}};
    f.vleFixed.Rows[0].second = u"7"; // an edit is lost with the rebuild

    f.chkSaveHiddenCells.Click();
    EXPECT_TRUE(g.SaveHiddenCells);
    EXPECT_EQ(f.vleFixed.Rows, all);
    EXPECT_EQ(f.vleFieldDescr.Rows, (TRows{{u"a", u"A"}, {u"b", u"B"}, {u"c", u"C"}}));
    f.chkSaveHiddenCells.Click();
    EXPECT_FALSE(g.SaveHiddenCells);
    EXPECT_EQ(f.vleFixed.Rows, listed);
    EXPECT_EQ(f.vleFieldDescr.Rows, (TRows{{u"a", u"A"}, {u"c", u"C"}}));

    // A grid that already saves hidden cells lists them from the start, each once.
    g.SaveHiddenCells = true;
    TOpenForm again(g, cols);
    EXPECT_TRUE(again.Form.chkSaveHiddenCells.Checked());
    EXPECT_EQ(again.Form.vleFixed.Rows, all);
    // Setting a box from code fires its event as a click does, so a rebuild that added to the list
    // without clearing it could show a column twice; three rows rule that out.
    EXPECT_EQ(again.Form.vleFieldDescr.RowCount(), 3);
}

// "Save" depends on two things, a format and a non-empty name, and is checked after each change of
// either, in both orders of choosing.
TEST(ExportDialog, SaveNeedsAFormatAndAFileName) {
    TExportUI ui;
    grid::TStringGrid g;
    Fill(g, kTable);
    TOpenForm o(g);
    TfrmExport& f = o.Form;

    // Each format shows its page.
    const std::pair<int32_t, TTabSheet*> pages[] = {
        {TfrmExport::efCSV, &f.tshCSV},     {TfrmExport::efXML, &f.tshXML},   {TfrmExport::efASCII, &f.tshGlobal},
        {TfrmExport::efFixed, &f.tshFixed}, {TfrmExport::efHTML, &f.tshHTML}, {TfrmExport::efRTF, &f.tshRTF}};
    for (const auto& [format, page] : pages) {
        f.lbxFormat.Select(format);
        EXPECT_EQ(f.PageControl.ActivePage(), page) << format;
        // A format alone is not enough while the name is still empty.
        EXPECT_FALSE(f.bbtSave.Enabled);
    }

    f.lbxFormat.Select(TfrmExport::efCSV);
    // One answer for two clicks: the second click finds the queue empty, which the fake treats as
    // a cancelled dialog.
    ui.SaveAnswers.push_back(u"/tmp/out.csv");
    f.bbtSaveFileName.Click();
    EXPECT_EQ(f.ledtFileName.Text(), u"/tmp/out.csv");
    EXPECT_TRUE(f.bbtSave.Enabled);

    // Cancelling the file dialog empties the name.
    f.bbtSaveFileName.Click();
    EXPECT_EQ(f.ledtFileName.Text(), u"");
    EXPECT_FALSE(f.bbtSave.Enabled);

    // Before a format is chosen the name loses its extension, and "Save" waits for the format.
    TOpenForm fresh(g);
    TfrmExport& h = fresh.Form;
    ui.SaveAnswers.push_back(u"/tmp/data.txt");
    h.bbtSaveFileName.Click();
    // With no format selected there is no file type to offer, so the filter list stays empty.
    EXPECT_TRUE(ui.SaveOptions.back().Filter.empty());
    EXPECT_EQ(h.ledtFileName.Text(), u"/tmp/data");
    EXPECT_FALSE(h.bbtSave.Enabled);
    // The name is already there, so choosing the format is the last thing missing and turns "Save"
    // on.
    h.lbxFormat.Select(TfrmExport::efHTML);
    EXPECT_TRUE(h.bbtSave.Enabled);

    // A name typed into the edit counts as one chosen: emptied, "Save" goes off; typed, on.
    h.ledtFileName.SetText(u"");
    EXPECT_FALSE(h.bbtSave.Enabled);
    h.ledtFileName.SetText(u"/tmp/typed.html");
    EXPECT_TRUE(h.bbtSave.Enabled);
}

// Whatever ending the user gives, the name ends with the format's own extension in lower case.
// Only the last ending is replaced: "/d/a.b.c" saved as Fixed becomes "/d/a.b.txt", and a name
// without one, like "/d/cols", gets it added.
TEST(ExportDialog, ChosenFileTakesTheFormatsExtension) {
    struct TCase {
        int32_t Format;
        std::u16string Chosen, Expected, Filter, Pattern, Ext;
    };
    const TCase cases[] = {
        {TfrmExport::efCSV, u"/d/report.CSV", u"/d/report.csv", u"CSV file (*.csv)", u"*.csv", u".csv"},
        {TfrmExport::efXML, u"/d/list.xml", u"/d/list.xml", u"XML file (*.xml)", u"*.xml", u".xml"},
        {TfrmExport::efASCII, u"/d/cols", u"/d/cols.txt", u"Text file (*.txt)", u"*.txt", u".txt"},
        {TfrmExport::efFixed, u"/d/a.b.c", u"/d/a.b.txt", u"Text file (*.txt)", u"*.txt", u".txt"},
        {TfrmExport::efHTML, u"/d/data.txt", u"/d/data.html", u"HTML file (*.html)", u"*.html", u".html"},
        // A dot in a folder name is no extension.
        {TfrmExport::efRTF, u"/d.v2/doc", u"/d.v2/doc.rtf", u"Rich Text Format (*.rtf)", u"*.rtf", u".rtf"},
    };
    TExportUI ui;
    grid::TStringGrid g;
    for (const TCase& c : cases) {
        // A new form for each case, so no format or name is left from the one before. The grid
        // stays empty, as the file name does not depend on its cells.
        TOpenForm o(g);
        o.Form.lbxFormat.Select(c.Format);
        ui.SaveAnswers.push_back(c.Chosen);
        o.Form.bbtSaveFileName.Click();
        EXPECT_EQ(o.Form.ledtFileName.Text(), c.Expected);
        const TFileDialogOptions& d = ui.SaveOptions.back();
        // Asserted, not just expected, because the next lines index the first filter.
        ASSERT_EQ(d.Filter.size(), 1u);
        EXPECT_EQ(d.Filter[0].Text, c.Filter);
        EXPECT_EQ(d.Filter[0].Pattern, c.Pattern);
        EXPECT_EQ(d.DefaultExt, c.Ext);
        // The file dialog does not ask about overwriting: the chosen file may be meant for
        // appending, and the RTF writer asks its own question.
        EXPECT_FALSE(d.OverwritePrompt);
    }
}

// Covers both directions: first how the grid's delimiter is shown when the form loads, then how
// the combo and the edit write it back.
TEST(ExportDialog, DelimiterComboAndEdit) {
    TExportUI ui;
    grid::TStringGrid g;
    Fill(g, kTable);
    struct TCase {
        // Item is the combo's index: 0 to 3 are tab, semicolon, comma and space, and 4 is
        // "<Other>", the one choice that enables the edit.
        char16_t Delimiter;
        int32_t Item;
        std::u16string Edit;
        bool EditEnabled;
    };
    const TCase shown[] = {{u'\t', 0, u"\t", false}, {u';', 1, u";", false}, {u',', 2, u",", false},
                           {u' ', 3, u" ", false},   {u'|', 4, u"|", true},  {0, 4, u"", true}};
    for (const TCase& c : shown) {
        g.Delimiter = c.Delimiter;
        TOpenForm o(g);
        // The cast prints the delimiter's code on a failure, since a tab or a zero would not be
        // readable.
        EXPECT_EQ(o.Form.cbxDelimiter.ItemIndex, c.Item) << int(c.Delimiter);
        EXPECT_EQ(o.Form.edtDelimiter.Text(), c.Edit);
        EXPECT_EQ(o.Form.edtDelimiter.Enabled, c.EditEnabled);
        EXPECT_EQ(g.Delimiter, c.Delimiter); // showing it changes nothing
    }

    TOpenForm o(g);
    TfrmExport& f = o.Form;
    // Select acts as the user and fires OnChange; setting ItemIndex would move the choice without
    // telling the form.
    f.cbxDelimiter.Select(1);
    EXPECT_EQ(g.Delimiter, u';');
    EXPECT_EQ(f.edtDelimiter.Text(), u";");
    EXPECT_FALSE(f.edtDelimiter.Enabled);
    // "<Other>" hands over to the edit; only typing changes the delimiter.
    f.cbxDelimiter.Select(4);
    EXPECT_TRUE(f.edtDelimiter.Enabled);
    EXPECT_TRUE(f.edtDelimiter.Focused());
    // Still the semicolon from the earlier pick, as choosing "<Other>" has not named a new
    // character.
    EXPECT_EQ(g.Delimiter, u';');
    f.edtDelimiter.SetText(u"|x");
    // Of "|x" only the first character counts, since the grid's delimiter is a single one.
    EXPECT_EQ(g.Delimiter, u'|');
    f.edtDelimiter.SetText(u"");
    // An emptied edit stores zero, which the form shows as "<Other>" with an empty edit when it
    // next loads.
    EXPECT_EQ(g.Delimiter, char16_t(0));
    f.cbxDelimiter.Select(2);
    EXPECT_EQ(g.Delimiter, u',');
    f.edtDelimiter.SetText(u"#"); // disabled: no effect
    EXPECT_EQ(g.Delimiter, u',');
}

// The boxes write straight to the grid, so "Cancel" closes the dialog without taking the clicks
// back. The RTF options belong to a component inside the form and are gone with it.
TEST(ExportDialog, ClicksGoIntoTheGridAtOnceAndStayAfterCancel) {
    TExportUI ui;
    grid::TStringGrid g;
    Fill(g, kTable);
    // An untouched grid to compare with, so the test needs no list of what each flag starts as.
    const grid::TStringGrid defaults;
    using TGridFlag = bool grid::TStringGrid::*;
    using TBox = TCheckBox TfrmExport::*;
    // Pairs each box with its grid flag through member pointers, which lets one loop click them
    // and a later one read them back.
    const std::pair<TBox, TGridFlag> boxes[] = {
        {&TfrmExport::chkSaveFixedCells, &grid::TStringGrid::SaveFixedCells},
        {&TfrmExport::chkSaveFixedCols, &grid::TStringGrid::SaveFixedCols},
        {&TfrmExport::chkSaveFixedRows, &grid::TStringGrid::SaveFixedRows},
        {&TfrmExport::chkQuoteEmptyCells, &grid::TStringGrid::QuoteEmptyCells},
        {&TfrmExport::chkAlwaysQuotes, &grid::TStringGrid::AlwaysQuotes},
        {&TfrmExport::chkCSVTrimspaces, &grid::TStringGrid::CSVTrimSpaces},
    };
    ui.Answer = [&](TfrmExport& f) {
        for (const auto& [box, flag] : boxes) {
            (f.*box).Click();
            EXPECT_NE(g.*flag, defaults.*flag);
        }
        // Not a grid setting: this one must be forgotten when the dialog closes, as the second
        // opening checks.
        f.chkRtfExportBorders.Click();
        return f.bbtCancel.Click();
    };
    EXPECT_EQ(ShowExportDialog(g, {}), TExportResult::erCancelled);

    // The next opening starts from the grid's settings, and from the form's RTF values again.
    ui.Answer = [&](TfrmExport& f) {
        // Each box was clicked once, so it must now show the opposite of the default; a cancel
        // that restored the grid would fail here.
        for (const auto& [box, flag] : boxes)
            EXPECT_EQ((f.*box).Checked(), !(defaults.*flag));
        EXPECT_TRUE(f.chkRtfExportBorders.Checked());
        return TModalResult::mrCancel;
    };
    ShowExportDialog(g, {});
}

TEST(ExportDialog, RtfControlsSetTheComponent) {
    TExportUI ui;
    grid::TStringGrid g;
    TOpenForm o(g);
    TfrmExport& f = o.Form;
    // Held by reference, so the loop below sees the component's own options change with the
    // clicks.
    grid::TGridRTFIOOptions& opt = f.GridRTFIO.Options();
    using TOption = bool grid::TGridRTFIOOptions::*;
    using TBox = TCheckBox TfrmExport::*;
    const std::pair<TBox, TOption> boxes[] = {
        {&TfrmExport::chkRtfConvertHTML, &grid::TGridRTFIOOptions::ConvertHTML},
        {&TfrmExport::chkRtfExportBackground, &grid::TGridRTFIOOptions::ExportBackGround},
        {&TfrmExport::chkRtfExportBorders, &grid::TGridRTFIOOptions::ExportBorders},
        {&TfrmExport::chkRtfExportCellProperties, &grid::TGridRTFIOOptions::ExportCellProperties},
        {&TfrmExport::chkRtfExportHiddenColumns, &grid::TGridRTFIOOptions::ExportHiddenColumns},
        {&TfrmExport::chkRtfExportImages, &grid::TGridRTFIOOptions::ExportImages},
        {&TfrmExport::chkRtfExportMSWordFeatures, &grid::TGridRTFIOOptions::ExportMsWordFeatures},
        {&TfrmExport::chkRtfExportRTFCell, &grid::TGridRTFIOOptions::ExportRTFCell},
        {&TfrmExport::chkRtfExportSelectedCells, &grid::TGridRTFIOOptions::ExportSelectedCells},
        {&TfrmExport::chkRtfExportShowInWord, &grid::TGridRTFIOOptions::ExportShowInWord},
    };
    // Two clicks for each box check the way there and the way back and leave the option as it
    // started, so no box disturbs the next.
    for (const auto& [box, option] : boxes) {
        EXPECT_EQ((f.*box).Checked(), opt.*option);
        (f.*box).Click();
        EXPECT_EQ(opt.*option, (f.*box).Checked());
        (f.*box).Click();
        EXPECT_EQ(opt.*option, (f.*box).Checked());
    }

    // The start edits take numbers only; anything else keeps the value.
    f.ledtRtfGridStartRow.SetText(u"3");
    f.ledtRtfGridStartCol.SetText(u"2");
    EXPECT_EQ(f.GridRTFIO.GridStartRow(), 3);
    // The up-down follows the typed number, so box and arrows agree on where the next step starts.
    EXPECT_EQ(f.udRtfGridStartRow.Position, 3);
    EXPECT_EQ(f.GridRTFIO.GridStartCol(), 2);
    // Three ways for a text to fail as a number: empty, not a digit, and too large for 32 bits.
    // The row stays at the 3 typed before.
    for (const char16_t* text : {u"", u"x", u"99999999999"}) {
        f.ledtRtfGridStartRow.SetText(text);
        EXPECT_EQ(f.GridRTFIO.GridStartRow(), 3) << platform::Utf16ToUtf8(text);
    }
}

// Four saves in a row: a new file, an append to it, an append to a missing file, and a
// replacement, each compared byte by byte with the first.
TEST_F(ExportFiles, CsvReplacesOrAppends) {
    // A grid delimiter of #0 shows "<Other>" with an empty edit and writes commas.
    FGrid.Delimiter = 0;
    ASSERT_EQ(Export(TfrmExport::efCSV, "a.csv"), TExportResult::erSaved);
    const std::string once = ReadFile(FDir / "a.csv");
    // The file starts with the UTF-8 byte order mark, lines end in CR LF, and the one cell that
    // contains the delimiter is quoted.
    EXPECT_EQ(once, "\xEF\xBB\xBFname,city\r\nAnn,Paris\r\n\"Smith, J\",K\xC3\xB6ln\r\n");

    const auto append = [](TfrmExport& f) { f.tsReplaceAppend.State = TToggleSwitch::TState::tssOn; };
    // The switch has to be set for each run, because the next dialog opens with it off.
    ASSERT_EQ(Export(TfrmExport::efCSV, "a.csv", append), TExportResult::erSaved);
    // The mark takes 3 bytes and belongs only at the start of a file, so the appended part is the
    // first output without it.
    EXPECT_EQ(ReadFile(FDir / "a.csv"), once + once.substr(3));
    // Append to a file that is not there writes it.
    ASSERT_EQ(Export(TfrmExport::efCSV, "new.csv", append), TExportResult::erSaved);
    EXPECT_EQ(ReadFile(FDir / "new.csv"), once);
    // Replace again.
    ASSERT_EQ(Export(TfrmExport::efCSV, "a.csv"), TExportResult::erSaved);
    EXPECT_EQ(ReadFile(FDir / "a.csv"), once);
    EXPECT_EQ(FUI.BusyDepth, 0);
    // A depth of 1 shows that the busy cursor was really held during the saves and never taken
    // twice at once.
    EXPECT_EQ(FUI.MaxBusyDepth, 1);
}

// Counts a text that one export writes exactly once, so finding it twice shows that the second
// export was added and the first one kept.
TEST_F(ExportFiles, AsciiAndHtmlAppend) {
    const auto append = [](TfrmExport& f) { f.tsReplaceAppend.State = TToggleSwitch::TState::tssOn; };
    ASSERT_EQ(Export(TfrmExport::efASCII, "a.txt"), TExportResult::erSaved);
    const std::string ascii = ReadFile(FDir / "a.txt");
    EXPECT_EQ(Count(ascii, "Smith, J"), 1u);
    ASSERT_EQ(Export(TfrmExport::efASCII, "a.txt", append), TExportResult::erSaved);
    EXPECT_EQ(Count(ReadFile(FDir / "a.txt"), "Smith, J"), 2u);

    ASSERT_EQ(Export(TfrmExport::efHTML, "a.html"), TExportResult::erSaved);
    EXPECT_EQ(Count(ReadFile(FDir / "a.html"), "<table"), 1u);
    ASSERT_EQ(Export(TfrmExport::efHTML, "a.html", append), TExportResult::erSaved);
    // An append adds a second table behind the first and does not merge the rows into one.
    EXPECT_EQ(Count(ReadFile(FDir / "a.html"), "<table"), 2u);
}

// The settings form opens from within the export dialog, and what it changes must be in the grid
// before "Save" writes the file in the same run.
TEST_F(ExportFiles, HtmlSettingsButtonEditsTheGridsSettings) {
    // Reached through ShowModal when BitBtn1 is clicked, while the export dialog's own answer is
    // still running.
    FUI.HTMLAnswer = [&](grid::TGridHTMLSettingsForm& h) {
        EXPECT_EQ(h.Grid, &FGrid);
        h.BorderSizeSpinEdit.SetValue(3);
        return TModalResult::mrOk;
    };
    ASSERT_EQ(Export(TfrmExport::efHTML, "a.html", [](TfrmExport& f) { f.BitBtn1.Click(); }), TExportResult::erSaved);
    EXPECT_EQ(FGrid.HTMLSettings.BorderSize, 3);
    EXPECT_NE(ReadFile(FDir / "a.html").find("<table border=\"3\""), std::string::npos);
}

TEST_F(ExportFiles, XmlAndFixedTakeTheEditedListsAndNeverAppend) {
    // Append is switched on although XML does not use it; the old content written below must still
    // be gone.
    const auto xml = [](TfrmExport& f) {
        f.tsReplaceAppend.State = TToggleSwitch::TState::tssOn;
        f.ledtListDescr.SetText(u"People");
        f.ledtRecordDescr.SetText(u"Person");
        // Row 1 is the city column. Its description names the XML element, so it becomes Town
        // while the untouched first column stays "name".
        f.vleFieldDescr.Rows[1].second = u"Town";
    };
    WriteFile(FDir / "a.xml", "old content");
    ASSERT_EQ(Export(TfrmExport::efXML, "a.xml", xml), TExportResult::erSaved);
    const std::string x = ReadFile(FDir / "a.xml");
    EXPECT_EQ(x.find("old content"), std::string::npos);
    // The grid's header row is exported like any other, so the first Person holds the titles
    // themselves.
    EXPECT_NE(x.find("<People>\r\n<Person>\r\n<name>name</name>\r\n<Town>city</Town>"), std::string::npos) << x;

    // Widths in row order; a value that is no number is 0.
    const auto fixed = [](TfrmExport& f) {
        f.tsReplaceAppend.State = TToggleSwitch::TState::tssOn;
        // A width of 5 pads "name" and "Ann" with blanks and cuts "Smith, J" to "Smith". The
        // second width becomes 0, which leaves the city out of every line.
        f.vleFixed.Rows[0].second = u"5";
        f.vleFixed.Rows[1].second = u"wide";
    };
    WriteFile(FDir / "f.txt", "old content\r\n");
    ASSERT_EQ(Export(TfrmExport::efFixed, "f.txt", fixed), TExportResult::erSaved);
    EXPECT_EQ(ReadFile(FDir / "f.txt"), "name \r\nAnn  \r\nSmith\r\n");
}

// Three saves to one name: the first finds no file and asks nothing, the second is declined, the
// third confirmed.
TEST_F(ExportFiles, RtfKeepsAnExistingFileWhenTheOverwriteIsDeclined) {
    ASSERT_EQ(Export(TfrmExport::efRTF, "a.rtf"), TExportResult::erSaved);
    const std::string rtf = ReadFile(FDir / "a.rtf");
    EXPECT_TRUE(rtf.starts_with("{\\rtf1"));
    EXPECT_NE(rtf.find("name"), std::string::npos); // from row 0 on
    EXPECT_TRUE(FUI.Messages.empty());

    FUI.AnswerYes = false;
    // Clicking the borders box makes this output differ from the first, so an unchanged file below
    // proves that nothing was written.
    ASSERT_EQ(Export(TfrmExport::efRTF, "a.rtf", [](TfrmExport& f) { f.chkRtfExportBorders.Click(); }),
              TExportResult::erNotSaved);
    EXPECT_EQ(FUI.MessageTexts(), std::vector<std::u16string>{u"File already exists\rOk to overwrite ?"});
    EXPECT_EQ(ReadFile(FDir / "a.rtf"), rtf);

    FUI.AnswerYes = true;
    ASSERT_EQ(Export(TfrmExport::efRTF, "a.rtf", [](TfrmExport& f) { f.chkRtfExportBorders.Click(); }),
              TExportResult::erSaved);
    // The same changed option as in the declined run, now confirmed, so the content has to differ.
    EXPECT_NE(ReadFile(FDir / "a.rtf"), rtf);
}

// Follows the main window's "Save" button through its four endings: cancelled without a word,
// saved, declined with a notice, and failed with an error in place of a message.
TEST_F(ExportFiles, MainWindowSaysFileIsSavedOnlyWhenOneWasWritten) {
    TForm1 form;
    Fill(form.StringGrid, kTable);
    form.FColumns = Columns(kTable);
    // Enabled by hand, because no merge has run in this test and a disabled button would ignore
    // the click.
    form.bbtSave.Enabled = true;
    const auto click = [&] { return platform::RunAction([&] { form.bbtSave.Click(); }); };
    const auto answer = [&](int32_t format, const std::string& name) {
        FUI.SaveAnswers.push_back(Path(name));
        // The format is captured by value because this function is stored and runs after `answer`
        // has returned, when its parameters are gone.
        FUI.Answer = [format](TfrmExport& f) {
            f.lbxFormat.Select(format);
            f.bbtSaveFileName.Click();
            return f.bbtSave.Click();
        };
    };

    FUI.Answer = [](TfrmExport& f) { return f.bbtCancel.Click(); };
    EXPECT_TRUE(click());
    EXPECT_TRUE(FUI.Messages.empty());

    answer(TfrmExport::efRTF, "out.rtf");
    EXPECT_TRUE(click());
    EXPECT_EQ(FUI.MessageTexts(), std::vector<std::u16string>{u"File is saved."});
    EXPECT_EQ(FUI.Messages.back().Type, platform::TMsgDlgType::mtInformation);
    EXPECT_TRUE(fs::exists(FDir / "out.rtf"));

    FUI.Messages.clear();
    FUI.AnswerYes = false;
    answer(TfrmExport::efRTF, "out.rtf");
    EXPECT_TRUE(click());
    // The order matters: the writer's question comes first, and the notice follows from the No
    // given to it.
    EXPECT_EQ(FUI.MessageTexts(),
              (std::vector<std::u16string>{u"File already exists\rOk to overwrite ?", u"File is not saved."}));

    // A writer's error reaches the program's catch-all when the writing, done beside the window,
    // ends; nothing is said to be saved.
    FUI.Messages.clear();
    // The folders in this path do not exist, so the writer cannot create its file.
    answer(TfrmExport::efXML, "no/such/folder/out.xml");
    click();
    EXPECT_TRUE(FUI.Messages.empty());
    ASSERT_EQ(FUI.Errors.size(), 1u);
    // Only the start of the text is compared, as the rest depends on the test's folder.
    EXPECT_TRUE(FUI.Errors[0].starts_with(u"Cannot Create file ")) << platform::Utf16ToUtf8(FUI.Errors[0]);
    // The busy cursor has to be given back after a failure too, or the window would seem to work
    // on for good.
    EXPECT_EQ(FUI.BusyDepth, 0);
}
