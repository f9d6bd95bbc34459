/*
 * Runs small in-memory grids through the RTF exporter and checks the text it produces, mostly by
 * searching for exact control-word sequences. A test typically fills a TStringGrid, hands it to a
 * TGridRTFIO, sets options or event handlers, and exports to a string, a stream, a file or the
 * exporter's buffer. The grid must be assigned before the first export, and it must outlive the
 * exporter's use of it, since the tests pass a plain pointer. Questions to the user go to a
 * scripted interface that stays installed for the length of one test, so nothing waits for input.
 * The expected numbers follow from the grid built in the same test, so a change to its size,
 * widths or fonts changes them too.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "grid/GridRTFIO.h"
#include "grid/RTFEngine.h"
#include "platform/TextCodec.h"
#include "platform/UserInterface.h"
#include "tests/support/GridTestSupport.h"

using namespace sorvelin::grid;
namespace platform = sorvelin::platform;

namespace {
using sorvelin::testing::Count;
using sorvelin::testing::ReadFile;
using sorvelin::testing::U16;
using sorvelin::testing::U8;

// Answers the confirmation from the test and records what the export asked.
class TScriptUI final : public sorvelin::testing::TQuietUI {
public:
    // The answer given until a test sets another: a test that forgets to choose gets a refusal,
    // and its file stays as it was.
    platform::TModalResult Answer = platform::TModalResult::mrNo;
    std::vector<std::u16string> Messages;

    platform::TModalResult MessageDlg(std::u16string_view text, platform::TMsgDlgType, uint32_t buttons) override {
        // Copies the text, because the view may refer to a string that ends with the caller's
        // statement.
        Messages.emplace_back(text);
        EXPECT_EQ(buttons, platform::mbYes | platform::mbNo);
        return Answer;
    }
};

using TInstalledUI = sorvelin::testing::TInstalledUI<TScriptUI>;

// A grid of texts "c<col>r<row>", 3 columns x 3 rows, one fixed row and column.
std::unique_ptr<TStringGrid> SmallRtfGrid() {
    auto g = std::make_unique<TStringGrid>();
    g->SetColCount(3);
    g->SetRowCount(3);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            g->SetCells(c, r, U16("c" + std::to_string(c) + "r" + std::to_string(r)));
    return g;
}

// Turns the UTF-16 result into UTF-8, so that the tests can search it with ordinary narrow
// literals.
std::string Export(TGridRTFIO& io) {
    return U8(io.ExportToString());
}

// The tests that ask for a path here remove the file or directory themselves at their end.
std::filesystem::path RtfIOTempFile(const std::string& name) {
    return sorvelin::testing::TempPath("sorvelin-gridrtf-", "-" + name);
}
} // namespace

TEST(GridRTFIO, ArgumentErrorsComeBeforeAnyOutput) {
    TGridRTFIO io;
    EXPECT_EQ(io.Version(), u"1.4.0.0");
    // Turns the outcome into a string, so that a missing exception shows up as "no error" in the
    // comparison. Only EGridError is caught; another type leaves the lambda and fails the test.
    const auto message = [](auto&& call) {
        try {
            call();
        } catch (const EGridError& e) {
            return U8(e.Message());
        }
        return std::string("no error");
    };
    // This must come before SetStringGrid: once a grid is assigned, the calls below get past this
    // check and reach the one for their own argument.
    EXPECT_EQ(message([&] { io.ExportToString(); }), "There is no StringGrid assigned to this component");
    auto grid = SmallRtfGrid();
    io.SetStringGrid(grid.get());
    EXPECT_EQ(message([&] { io.ExportToStream(nullptr); }), "Invalid Stream");
    EXPECT_EQ(message([&] { io.ExportRTF(u""); }), "Invalid File Name");
    std::ostringstream st;
    io.ExportToStream(&st);
    EXPECT_TRUE(st.str().starts_with("{\\rtf1"));
}

TEST(GridRTFIO, StartRowAndColumnLeaveOutTheHeaderByDefault) {
    auto grid = SmallRtfGrid();
    TGridRTFIO io;
    io.SetStringGrid(grid.get());
    std::string doc = Export(io);
    EXPECT_EQ(doc.find("c0r"), std::string::npos);
    EXPECT_EQ(doc.find("c1r0"), std::string::npos);
    // The blank in front belongs to the control word before it: RTF takes one space as the end of
    // a word and does not show it.
    EXPECT_NE(doc.find(" c1r1\\cell "), std::string::npos);
    EXPECT_EQ(Count(doc, "\\row "), 2u);
    // Columns 1 and 2 are exported for rows 1 and 2, so a definition has two edges: 2 ahead plus 2
    // rows of 2 makes 6.
    EXPECT_EQ(Count(doc, "\\cellx"), 2u + 2u * 2u); // one definition ahead, one per row end

    io.SetGridStartRow(-5); // back to the default
    io.SetGridStartCol(0);
    doc = Export(io);
    // The -5 is not kept: the start row reads back as 1, the first row below the fixed one. Column
    // 0 is a real choice, so c0r1 now appears while c0r0 stays out with its row.
    EXPECT_EQ(io.GridStartRow(), 1);
    EXPECT_NE(doc.find("c0r1"), std::string::npos);
    EXPECT_EQ(doc.find("c0r0"), std::string::npos);
}

TEST(GridRTFIO, OverwriteModesAndShellOpen) {
    TInstalledUI ui;
    auto grid = SmallRtfGrid();
    TGridRTFIO io;
    io.SetStringGrid(grid.get());
    const auto path = RtfIOTempFile("overwrite.rtf");
    const std::u16string name = U16(path.string());
    // Puts known content in place, truncating what was there, so that a later read tells a kept
    // file from a written one.
    auto reset = [&] { std::ofstream(path, std::ios::binary) << "old"; };

    reset();
    // No option has been touched yet, so this also pins the default: an existing file is refused
    // without a question.
    EXPECT_FALSE(io.ExportRTF(name)); // omNever
    EXPECT_EQ(ReadFile(path), "old");
    EXPECT_TRUE(ui.UI.Messages.empty());

    io.Options().ExportOverwrite = TOverwriteMode::omWarn;
    // The %s stands for the file name, as the message recorded below shows.
    io.Options().ExportOverwriteMessage = u"Replace %s?";
    EXPECT_FALSE(io.ExportRTF(name));
    EXPECT_EQ(ReadFile(path), "old");
    ASSERT_EQ(ui.UI.Messages.size(), 1u);
    // The name appears exactly as it was passed in, with no quoting or shortening.
    EXPECT_EQ(ui.UI.Messages[0], u"Replace " + name + u"?");

    ui.UI.Answer = platform::TModalResult::mrYes;
    // Showing the document is checked together with a successful export; the two refused ones
    // above ran with the option at its default.
    io.Options().ExportShowInWord = true;
    EXPECT_TRUE(io.ExportRTF(name));
    EXPECT_TRUE(ReadFile(path).starts_with("{\\rtf1"));
    EXPECT_TRUE(ReadFile(path).ends_with("\\par}\r\n"));
    ASSERT_EQ(ui.UI.Opened.size(), 1u);
    EXPECT_EQ(ui.UI.Opened[0], name);

    reset();
    io.Options().ExportOverwrite = TOverwriteMode::omAlways;
    io.Options().ExportShowInWord = false;
    EXPECT_TRUE(io.ExportRTF(name));
    EXPECT_NE(ReadFile(path), "old");
    // The count runs over the whole test: one question answered with No, one with Yes, and none
    // added by omAlways. The single opened file is likewise the one from the step before.
    EXPECT_EQ(ui.UI.Messages.size(), 2u);
    EXPECT_EQ(ui.UI.Opened.size(), 1u);
    std::filesystem::remove(path);
}

TEST(GridRTFIO, ABigFileIsWrittenInPiecesAsTheWholeDocument) {
    // Big enough for the body to go to the file in pieces, and texts that need Windows-1252 and
    // \u escapes. The header is written with the first piece; a colour and a font that only the
    // last row brings make the file be written again under the header that lists them.
    TStringGrid grid;
    grid.SetColCount(4);
    grid.SetRowCount(4000);
    for (int32_t r = 0; r < grid.RowCount(); ++r)
        for (int32_t c = 0; c < 4; ++c)
            grid.SetCells(c, r, U16("r" + std::to_string(r) + " caf\u00e9 \u20ac \u03a9 {" + std::to_string(c) + "}"));

    TGridRTFIO io;
    io.SetStringGrid(&grid);
    io.Options().ExportOverwrite = TOverwriteMode::omAlways;
    // A directory of its own, so that counting its entries later reveals any temporary file the
    // export leaves next to the target.
    const auto dir = RtfIOTempFile("pieces");
    std::filesystem::create_directory(dir);
    const auto path = dir / "big.rtf";
    sorvelin::testing::WriteFile(path, "old");
    // The plain round has to come first, because the second one changes the grid in place and the
    // change stays. The second round also overwrites the first round's large file, not just the
    // three bytes of "old".
    for (bool lateTables : {false, true}) {
        if (lateTables) {
            // Row 3999 is the last of 4000, so the colour and the font turn up only after earlier
            // pieces have been written.
            grid.CellPropertiesForWrite(2, 3999).FontColor = 0x00FF00;
            grid.SetCells(3, 3999, u"<FONT face=\"Courier New\">late</FONT>");
        }
        ASSERT_TRUE(io.ExportRTF(U16(path.string())));
        // The file holds Windows-1252 bytes and a closing line end that the string export lacks;
        // both are added here so that the two can be compared byte for byte.
        const std::string whole = platform::Utf16ToCp1252(io.ExportToString()) + "\r\n";
        // 2u << 20 is 2,097,152 bytes. This guards the test itself: with a smaller document the
        // writing in pieces might not be exercised.
        ASSERT_GT(whole.size(), 2u << 20);
        EXPECT_EQ(whole.find("\\red0\\green255\\blue0;") != std::string::npos, lateTables);
        // \f0 is the grid's own font, so an entry \f1 can exist only once the Courier New cell has
        // been added.
        EXPECT_EQ(whole.find("{\\f1\\fnil ") != std::string::npos, lateTables);
        EXPECT_EQ(ReadFile(path), whole) << lateTables;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1); // nothing left beside it
    }
    std::filesystem::remove_all(dir);
}

TEST(GridRTFIO, HorizontalMergeGetsOneColumnAndOneCell) {
    TStringGrid grid;
    grid.SetColCount(3);
    grid.SetRowCount(3);
    grid.SetColWidths(0, 10);
    grid.SetColWidths(1, 20);
    grid.SetColWidths(2, 30);
    grid.SetCells(0, 1, u"wide");
    // The text is stored before the merge covers its cell; the export must leave it out although
    // the grid was given it.
    grid.SetCells(1, 1, u"hidden by the merge");
    grid.MergeCells(0, 1, 2, 1);
    TGridRTFIO io;
    io.SetStringGrid(&grid);
    io.SetGridStartCol(0);
    io.SetGridStartRow(0);
    // Without borders a row definition holds just its edges, so it can be matched as one unbroken
    // string.
    io.Options().ExportBorders = false;
    const std::string doc = Export(io);
    // Row 0 plain, row 1 one column of 10 + 20 pixels, row 2 plain again. A column is 15 twips a
    // pixel plus the 2 x 108 twips of cell gap, so its text has the room the grid gives it.
    const std::string plain = "\\trowd\\trgaph108\\trleft-108\\trql\\cellx366\\cellx882\\cellx1548";
    // Edges are running totals: 10 x 15 + 216 = 366, then 20 x 15 + 216 = 516 more gives 882, then
    // 30 x 15 + 216 = 666 more gives 1548. The merge drops the edge at 366 and keeps the other
    // two, so the third column stays aligned with the rows above and below.
    const std::string merged = "\\trowd\\trgaph108\\trleft-108\\trql\\cellx882\\cellx1548";
    // The search for the second plain definition starts one past the first, or it would find the
    // same one again.
    const size_t a = doc.find(plain), b = doc.find(merged), c = doc.find(plain, a + 1);
    ASSERT_NE(a, std::string::npos);
    ASSERT_NE(b, std::string::npos);
    ASSERT_NE(c, std::string::npos);
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    EXPECT_EQ(doc.find("hidden by the merge"), std::string::npos);
    // Everything from the merged definition up to the return of the plain one, which is where row
    // 1's cells are.
    const std::string row1 = doc.substr(b, c - b);
    EXPECT_EQ(Count(row1, "\\cell "), 2u); // two cells, not three
    EXPECT_NE(row1.find(" wide\\cell "), std::string::npos);
}

TEST(GridRTFIO, SelectedCellsKeepTheirPlaceButOnlySelectedOrFixedOnesTheirText) {
    auto grid = SmallRtfGrid();
    grid->Selection = {1, 2, 2, 2}; // columns 1..2 of row 2
    TGridRTFIO io;
    io.SetStringGrid(grid.get());
    // Takes in the fixed row, which is exported although the selection does not touch it.
    io.SetGridStartRow(0);
    io.Options().ExportSelectedCells = true;
    const std::string doc = Export(io);
    EXPECT_EQ(doc.find("c0r"), std::string::npos);  // outside the selected columns
    EXPECT_NE(doc.find("c1r0"), std::string::npos); // fixed row
    EXPECT_NE(doc.find("c2r0"), std::string::npos);
    EXPECT_EQ(doc.find("c1r1"), std::string::npos); // not selected: an empty cell
    EXPECT_NE(doc.find("c1r2"), std::string::npos);
    // Three rows of two columns: the unselected cells of row 1 still count, so the selected ones
    // stay under their headings.
    EXPECT_EQ(Count(doc, "\\cell "), 6u);
}

TEST(GridRTFIO, CellTextKinds) {
    struct Case {
        std::string Text;
        bool Option; // ConvertHTML, ExportRTFCell or URLShow as the case needs
        std::string Expected;
    };
    const std::string rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0\\fnil Arial;}}\\viewkind4\\uc1\\pard\\b rich\\b0\\par}";
    // Most texts appear twice, with the option on and off, so that a conversion is checked against
    // its plain form. With URLShow the whole cell text becomes the link target, "see " included,
    // and braces and backslashes in it are escaped.
    const Case cases[] = {
        {"<B>x</B>", true, "\\b x\\b0"},
        {"<B>x</B>", false, " <B>x</B>"},
        {rtf, true, "\\b rich\\b0 "},
        {rtf, false, " rich\\cell"},
        {"see http://x.org/}\\", true, "HYPERLINK \"see http://x.org/\\}\\\\\" }}{\\fldrslt"},
        {"see http://x.org/", false, " see http://x.org/\\cell"},
        // A quote would end the field's argument: it goes percent-encoded.
        {"http://x.org/?q=\"a\" \\l b", true, "HYPERLINK \"http://x.org/?q=%22a%22 \\\\l b\" }}{\\fldrslt"},
    };
    for (const auto& c : cases) {
        TStringGrid grid;
        grid.SetColCount(2);
        grid.SetRowCount(2);
        // With the default start row and column, (1, 1) is the one cell of this 2 x 2 grid that
        // gets exported.
        grid.SetCells(1, 1, U16(c.Text));
        grid.SaveWithRTF = true;
        grid.URLShow = c.Option;
        TGridRTFIO io;
        io.SetStringGrid(&grid);
        io.Options().ConvertHTML = c.Option;
        io.Options().ExportRTFCell = c.Option;
        const std::string doc = Export(io);
        EXPECT_NE(doc.find(c.Expected), std::string::npos) << c.Text << " / " << c.Option << "\n" << doc;
        if (c.Text == rtf) {
            // The search starts at offset 5, past the "r" of the document's own {\rtf1, so a hit
            // could only be a second header carried in with the cell.
            EXPECT_EQ(doc.find("rtf1", 5), std::string::npos); // never a document inside
        }
    }
}

TEST(GridRTFIO, CellPropertiesShadingAndPictures) {
    TStringGrid grid;
    grid.SetColCount(3);
    grid.SetRowCount(3);
    grid.SetFixedCols(0);
    grid.SetCells(0, 1, u"red");
    auto& red = grid.CellPropertiesForWrite(0, 1);
    // Colours are written with red in the lowest byte: 0x0000FF becomes \red255\green0\blue0, and
    // 0x00FFFF below becomes red plus green.
    red.FontColor = 0x0000FF;
    red.FontBold = true;
    red.BrushColor = 0x00FFFF; // yellow
    red.HasAlignment = true;
    red.Alignment = TAlignment::taRightJustify;
    // A white brush is set on purpose: the shading count further down allows for yellow alone, so
    // white must produce none.
    grid.CellPropertiesForWrite(1, 1).BrushColor = platform::clWhite;
    auto& box = grid.CellPropertiesForWrite(2, 1);
    box.CellType = TCellType::ctCheckBox;
    box.CheckState = TCheckState::csChecked;
    auto picture = std::make_shared<platform::TBitmap>();
    picture->Width = picture->Height = 2;
    // One value for each of the 2 x 2 pixels.
    picture->Pixels.assign(4, 0xFF00FF00);
    grid.CellPropertiesForWrite(1, 2).Picture = picture;

    TGridRTFIO io;
    io.SetStringGrid(&grid);
    io.SetGridStartCol(0);
    std::string doc = Export(io);
    // Colour 0 is the grid font's, so red is 1; bold and alignment follow the cell and are undone after it.
    EXPECT_NE(doc.find("\\pard\\intbl \\f0\\fs16\\cf1\\qr\\b red\\cell \\f0\\cf0\\ql\\b0"), std::string::npos) << doc;
    EXPECT_EQ(doc.find("\\clcfpat"), std::string::npos); // no shading without ExportBackGround
    EXPECT_EQ(Count(doc, "\\pict"), 1u);                 // the ticked box; the picture needs ExportImages
    EXPECT_NE(doc.find(" Y\\cell"), std::string::npos);  // and its text

    io.Options().ExportBackGround = true;
    io.Options().ExportImages = true;
    doc = Export(io);
    // Yellow is number 2 because the table lists the grid font's black as 0 and the red text as 1.
    EXPECT_EQ(Count(doc, "\\clcfpat2\\clshdng10000\\clcfpatraw2\\clshdngraw10000 "), 1u); // yellow only, once
    EXPECT_NE(doc.find("{\\colortbl \\red0\\green0\\blue0;\\red255\\green0\\blue0;\\red255\\green255\\blue0;}"),
              std::string::npos);
    // The tick box as before, and now the bitmap as well.
    EXPECT_EQ(Count(doc, "\\pict"), 2u);
    // ExportBackGround is still on here, so this shows that shading needs both options.
    io.Options().ExportMsWordFeatures = false;
    EXPECT_EQ(Export(io).find("\\clcfpat"), std::string::npos);
}

TEST(GridRTFIO, RowEventsAndNotifications) {
    // Records what the exporter tells the grid itself, apart from the events the exporter offers
    // to its owner.
    struct TCountingGrid : TStringGrid {
        std::vector<std::pair<TGridExportState, int32_t>> Seen;
        void ExportNotification(TGridExportState state, int32_t row) override { Seen.emplace_back(state, row); }
    } grid;
    grid.SetRowCount(4);
    TGridRTFIO io;
    io.SetStringGrid(&grid);
    std::vector<std::pair<int32_t, int32_t>> progress;
    io.OnProgress = [&](TGridRTFIO&, int32_t n, int32_t total) { progress.emplace_back(n, total); };
    // The handler decides through its reference argument, and asks for a break at just one value,
    // hence the single \page.
    io.OnPageBreak = [](TGridRTFIO&, int32_t n, bool& doBreak) { doBreak = n == 1; };
    io.Options().Title = u"Head{}";
    io.Options().Footer = u"Foot";
    io.OnRenderFooter = [](TGridRTFIO&, TRTFEngine& e) { e.AddText(u"rendered"); };
    const std::string doc = Export(io);
    // Progress counts exported rows from 0, and the total is the last index, not the number of
    // rows: rows 1 to 3 report 0, 1 and 2 of 2. The grid's notifications below carry the real row
    // numbers, with -1 for start and end.
    EXPECT_EQ(progress, (std::vector<std::pair<int32_t, int32_t>>{{0, 2}, {1, 2}, {2, 2}}));
    EXPECT_EQ(Count(doc, "\\par\\page "), 1u);
    EXPECT_NE(doc.find("\\f0\\cf0\\par\\pard\\qc Head\\{\\}\\par\\trowd"), std::string::npos);
    // The footer text comes first and what the handler adds follows it, before the document is
    // closed.
    EXPECT_TRUE(doc.ends_with("\\row }\\pard\\par\\qc Foot\\par rendered\\par}")) << doc;
    using S = TStringGrid::TGridExportState;
    EXPECT_EQ(grid.Seen, (std::vector<std::pair<S, int32_t>>{{S::esExportStart, -1},
                                                             {S::esExportNewRow, 1},
                                                             {S::esExportNewRow, 2},
                                                             {S::esExportNewRow, 3},
                                                             {S::esExportDone, -1}}));
}

TEST(GridRTFIO, HiddenColumnsOnlyWhenAsked) {
    auto grid = SmallRtfGrid();
    grid->SetColCount(4);
    grid->SetCells(3, 1, u"c3r1");
    // Hiding takes the column out of ColCount(), which falls from 4 to 3. An export of hidden
    // columns that ran only to that count would stop at index 2 and lose c3r1, which is why the
    // last column has a text.
    grid->HideColumn(1);
    TGridRTFIO io;
    io.SetStringGrid(grid.get());
    io.SetGridStartCol(0);
    std::string doc = Export(io);
    EXPECT_EQ(doc.find("c1r1"), std::string::npos);
    EXPECT_NE(doc.find(" c3r1"), std::string::npos);
    io.Options().ExportHiddenColumns = true; // every column, the last ones included
    doc = Export(io);
    EXPECT_NE(doc.find(" c1r1"), std::string::npos);
    EXPECT_NE(doc.find(" c3r1"), std::string::npos);
    EXPECT_EQ(grid->ColCount(), 3); // the grid is left as it was
}

TEST(GridRTFIO, BufferedExportsShareOneSetOfTables) {
    TStringGrid first, second;
    first.SetCells(1, 1, u"one");
    first.CellPropertiesForWrite(1, 1).FontColor = 0x0000FF; // red
    second.SetCells(1, 1, u"two");
    second.CellPropertiesForWrite(1, 1).FontColor = 0xFF0000; // blue
    second.Font.Name = u"Courier New";
    TGridRTFIO io;
    io.SetStringGrid(&first);
    io.ExportToBuffer();
    // A copy, needed because the next export changes the buffer.
    const std::u16string firstBody = io.Buffer();
    io.SetStringGrid(&second);
    io.AppendToBuffer();
    // The first body is not rewritten when the second is added, so its \cf and \f numbers stay
    // right only if the tables grow at their end.
    EXPECT_EQ(io.Buffer().substr(0, firstBody.size()), firstBody);
    // The last export's tables, extending the first's: red keeps its number, blue comes after it.
    EXPECT_EQ(U8(io.FontBuffer()), "{\\fonttbl{\\f0\\fnil Tahoma;}{\\f1\\fnil Courier New;}}");
    EXPECT_EQ(U8(io.ColorBuffer()),
              "{\\colortbl \\red0\\green0\\blue0;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}");
    const std::string body = U8(io.Buffer());
    EXPECT_NE(body.find("\\cf1\\ql one"), std::string::npos);
    EXPECT_NE(body.find("\\cf2\\ql two"), std::string::npos);

    const auto path = RtfIOTempFile("buffer.rtf");
    io.ExportBufferToRTF(U16(path.string()));
    // The body is kept without a header, so the file is put together from the font table, the
    // colour table and the body, in that order.
    EXPECT_EQ(ReadFile(path), "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033" + U8(io.FontBuffer()) +
                                  U8(io.ColorBuffer()) + "\\viewkind4\\uc1" + body + "\\par}\r\n");
    std::filesystem::remove(path);

    io.ExportToBuffer(); // starts over
    // Both grids have the default size and give four rows each. The buffer held 8 after the
    // append; a buffer that was not emptied would now hold 12.
    EXPECT_EQ(Count(U8(io.Buffer()), "\\row "), 4u);
    // The tables start over too: Courier New, \f1 in the shared set, is \f0 now that Tahoma is
    // gone.
    EXPECT_EQ(U8(io.FontBuffer()), "{\\fonttbl{\\f0\\fnil Courier New;}}");
}

namespace {
// The numbers that follow each occurrence of a control word.
std::vector<int64_t> Numbers(const std::string& doc, const std::string& word) {
    // For "\cellx366\cellx882" and the word "\cellx" this gives 366 and 882, in document order.
    std::vector<int64_t> out;
    for (size_t at = doc.find(word); at != std::string::npos; at = doc.find(word, at + 1)) {
        const size_t digits = at + word.size();
        // Skips longer words that merely begin with the one sought, and a match at the very end of
        // the text. The cast is needed because isdigit is undefined for negative char values.
        if (digits < doc.size() && (std::isdigit(static_cast<unsigned char>(doc[digits])) || doc[digits] == '-'))
            out.push_back(std::strtoll(doc.c_str() + digits, nullptr, 10));
    }
    return out;
}

std::unique_ptr<TStringGrid> TableOf(const std::vector<std::vector<std::u16string>>& rows) {
    auto g = std::make_unique<TStringGrid>();
    // The first row sets the column count, so there must be at least one row and no later one may
    // be longer.
    g->SetColCount(static_cast<int32_t>(rows[0].size()));
    g->SetRowCount(static_cast<int32_t>(rows.size()));
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t c = 0; c < rows[r].size(); ++c) {
            g->SetColWidths(static_cast<int32_t>(c), 20);
            g->SetCells(static_cast<int32_t>(c), static_cast<int32_t>(r), rows[r][c]);
        }
    return g;
}
} // namespace

// Columns whose words are wider than a landscape page at the grid's 8 points: the table's font
// shrinks until they fit, never below 6 points; only a word wider than that breaks, in its own
// column, while the others keep the room of their longest word.
TEST(GridRTFIO, AWideTableShrinksItsFontBeforeAWordBreaks) {
    const std::vector<std::u16string> head{u"Employee", u"Department", u"Region",  u"Started", u"Salary",
                                           u"Bonus",    u"Hours",      u"Manager", u"Office",  u"Phone",
                                           u"Status",   u"Code",       u"Total",   u"Note"};
    const std::vector<std::u16string> row{u"Smith",     u"Sales",    u"North",         u"2019-03-12", u"81,250.00",
                                          u"12,345.67", u"1,720",    u"Hale",          u"B-7",        u"555-0100",
                                          u"Active",    u"ENG-4471", u"-9,876,543.21", u"done"};
    auto grid = TableOf({head, row});
    TGridRTFIO io;
    io.SetStringGrid(grid.get());
    io.SetGridStartRow(0);
    io.SetGridStartCol(0);
    std::string doc = Export(io);
    EXPECT_NE(doc.find("\\landscape"), std::string::npos);
    const auto edges = Numbers(doc, "\\cellx");
    ASSERT_FALSE(edges.empty());
    // 15840 - 3600 leaves 12240 twips between the margins. Edges are positions from the left, so
    // the largest one tells whether the whole table fits.
    EXPECT_LE(*std::max_element(edges.begin(), edges.end()), 15840 - 2 * 1800);
    const auto sizes = Numbers(doc, "\\fs");
    ASSERT_FALSE(sizes.empty());
    // \fs counts half points: 12 is the floor of 6 points, and staying under 16 means that no text
    // kept the grid's 8 points.
    EXPECT_GE(*std::min_element(sizes.begin(), sizes.end()), 12);
    EXPECT_LT(*std::max_element(sizes.begin(), sizes.end()), 16);

    // A word no page holds: at 6 points its column takes what the others leave, and they keep
    // the widths they had without it.
    std::vector<std::u16string> longRow = row;
    // Replaces "done" in the last column, so the other thirteen columns hold the same words as in
    // the first table.
    longRow[13] = std::u16string(400, u'x');
    auto longGrid = TableOf({head, longRow});
    io.SetStringGrid(longGrid.get());
    doc = Export(io);
    const auto longEdges = Numbers(doc, "\\cellx");
    // The columns are compared by index below, which makes sense only if both documents have the
    // same layout.
    ASSERT_EQ(longEdges.size(), edges.size());
    EXPECT_LE(*std::max_element(longEdges.begin(), longEdges.end()), 15840 - 2 * 1800);
    const auto longSizes = Numbers(doc, "\\fs");
    EXPECT_EQ(*std::min_element(longSizes.begin(), longSizes.end()), 12);
    EXPECT_EQ(*std::max_element(longSizes.begin(), longSizes.end()), 12);
    // In the first row's definition the short columns are no wider than at the larger size, and
    // the long word's column takes the rest of the page.
    for (size_t i = 1; i < 13; ++i)
        EXPECT_LE(longEdges[i] - longEdges[i - 1], edges[i] - edges[i - 1]) << i;
    // Index 13 is the right edge of the fourteenth column, so the table must reach at least 12226
    // of the 12240 twips.
    EXPECT_GE(longEdges[13], 15840 - 2 * 1800 - 14);
    EXPECT_GT(longEdges[13] - longEdges[12], longEdges[1] - longEdges[0]);
}
