/*
 * Checks the text stream through which grids are copied, and the direct cell copy that has to
 * match it. A stream starts with a "columns,rows" line, goes on with "cw index,width" lines and
 * ends with "column,row,text" lines for cells that hold text. SaveToStream writes it, and
 * LoadFromStream and Assign fill a target grid from another grid's contents. StreamText and Bytes
 * convert between the UTF-16 LE bytes and literals, so expectations can be written as plain text.
 * The last test reads input files below SORVELIN_SOURCE_DIR and fails if they are absent.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "grid/StringGrid.h"
#include "platform/TextEncoding.h"

using namespace sorvelin::grid;
using sorvelin::platform::Encoding;

namespace {
// The stream's lines as text (UTF-16 LE, each ending in CR LF).
std::u16string StreamText(TStringGrid& g) {
    std::ostringstream out;
    g.SaveToStream(out);
    return sorvelin::platform::DecodeText(out.str(), Encoding::UTF16LE);
}
std::string Bytes(std::u16string_view s) {
    return sorvelin::platform::EncodeText(s, Encoding::UTF16LE, false);
}
} // namespace

// A line break inside a cell may not end its stream line, so "a\r\nb" is written as backspace, a,
// tab, backspace, b. The text "cw x" cannot be taken for a width line, since its line begins with
// the cell's position.
TEST(GridCopyStream, WritesHeaderWidthsAndNonEmptyCells) {
    TStringGrid g;
    g.SetColCount(3);
    g.SetRowCount(4);
    g.SetColWidths(1, 90);
    g.SetCells(0, 0, u"h");
    g.SetCells(2, 3, u"a\r\nb");
    g.SetCells(1, 2, u"cw x");
    EXPECT_EQ(StreamText(g), u"3,4\r\ncw 0,64\r\ncw 1,90\r\ncw 2,64\r\n"
                             u"0,0,h\r\n1,2,cw x\r\n2,3,\ba\t\bb\r\n");
    // Without the fixed parts, cells are counted from the first exported row and column.
    g.SaveFixedCells = false;
    // Dropping one fixed column and row turns 3,4 into 2,3 and moves cell 1,2 to 0,1. The width
    // lines are not shifted: all three columns are still listed under their own index.
    EXPECT_EQ(StreamText(g), u"2,3\r\ncw 0,64\r\ncw 1,90\r\ncw 2,64\r\n0,1,cw x\r\n1,2,\ba\t\bb\r\n");
}

TEST(GridCopyStream, EveryTextRoundTripsExactly) {
    // Texts that could be confused with the stream's own syntax: its escape characters, lone CR or
    // LF, an embedded NUL, a text shaped like a width line and one full of commas.
    const std::u16string texts[] = {u"a\r\nb",
                                    u"a\nb",
                                    u"a\rb",
                                    u"tab\tand\rcr",
                                    u"\x01one\r",
                                    u"\x08starts",
                                    u"x\x08y\r",
                                    u"\x01",
                                    std::u16string(u"nul\0\r", 5),
                                    u"cw 1,2",
                                    u"\r",
                                    u"\r\n\r\n",
                                    u"1,2,3",
                                    u"\u20ac\U0001F600\r\n"};
    for (bool multi : {true, false}) {
        TStringGrid source;
        // Set on the source only; Assign carries it over to the target, which decides how the
        // texts arrive.
        source.Multilinecells = multi;
        source.SetColCount(2);
        source.SetRowCount(static_cast<int>(std::size(texts)));
        for (int r = 0; r < source.RowCount(); ++r)
            source.SetCells(1, r, texts[r]);
        TStringGrid target;
        target.Assign(source);
        for (int r = 0; r < source.RowCount(); ++r) {
            std::u16string want = texts[r];
            // Without a CR, find gives npos and substr keeps the whole text, so "a\nb" stays
            // complete while "\r\n\r\n" becomes empty.
            if (!multi) want = want.substr(0, want.find(u'\r')); // a single-line grid keeps the first line
            EXPECT_EQ(target.Cells(1, r), want) << multi << " row " << r;
        }
        // Calls both conversions without a grid. Text 3 holds a tab as well as a lone CR, and
        // comes back whole in the single-line pass too.
        EXPECT_EQ(TStringGrid::DecodeStreamText(TStringGrid::EncodeStreamText(texts[3]), true), texts[3]);
    }
}

TEST(GridCopyStream, AssignCopiesDimensionsSizesAndCellsButNotFileSettings) {
    TStringGrid source;
    source.SetColCount(3);
    source.SetRowCount(4);
    source.SetFixedRows(2);
    source.SetDefaultRowHeight(30);
    source.SetColWidths(2, 120);
    source.SetRowHeights(3, 50);
    source.SetFixedFooters(1);
    source.Multilinecells = true;
    source.Delimiter = u';';
    source.SetCells(2, 3, u"x");
    TStringGrid target;
    // Wider than the source, so that Assign has to shrink the target from 8 columns to 3.
    target.SetColCount(8);
    target.SetCells(0, 1, u"kept");
    target.SetCells(2, 3, u"replaced");
    target.Assign(source);
    EXPECT_EQ(target.ColCount(), 3);
    EXPECT_EQ(target.RowCount(), 4);
    EXPECT_EQ(target.FixedRows(), 2);
    EXPECT_EQ(target.ColWidths(2), 120);
    EXPECT_EQ(target.ColWidths(1), 64);
    EXPECT_EQ(target.RowHeights(3), 50);
    // Row 1 has no height of its own, so 30 shows that the default row height was copied.
    EXPECT_EQ(target.RowHeights(1), 30);
    EXPECT_EQ(target.FixedFooters(), 1);
    EXPECT_TRUE(target.Multilinecells);
    // The source has ';' here; the target stays at 0.
    EXPECT_EQ(target.Delimiter, 0);
    EXPECT_EQ(target.Cells(2, 3), u"x");
    EXPECT_EQ(target.Cells(0, 1), u"kept"); // cells the stream does not name keep their text
}

TEST(GridCopyStream, ReadingStopsWhereTheCellLinesEnd) {
    TStringGrid g;
    g.SetColCount(2);
    g.SetRowCount(2);
    // An empty first line leaves the dimensions; a line without comma ends the reading there.
    const std::string stream = Bytes(u"\r\ncw 1,77\r\n0,1,a,b\r\nnext\r\nmore");
    std::istringstream in(stream);
    g.LoadFromStream(in);
    EXPECT_EQ(g.ColCount(), 2);
    EXPECT_EQ(g.ColWidths(1), 77);
    EXPECT_EQ(g.Cells(0, 1), u"a,b");
    // The position must be just behind the last cell line, with "next" not consumed, so that a
    // caller can read on from there. It is asked for before the rest is drained below.
    EXPECT_EQ(static_cast<size_t>(in.tellg()), Bytes(u"\r\ncw 1,77\r\n0,1,a,b\r\n").size());
    std::string rest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(rest, Bytes(u"next\r\nmore"));

    // Malformed streams with the exact message for each. 99999999999 does not fit in 32 bits and
    // counts as no integer, whereas 2000000000 fits and is refused as a position outside the grid.
    struct Case {
        std::u16string stream;
        std::u16string message;
    } bad[] = {
        {u"x,2\r\n", u"'x' is not a valid integer value"},
        {u"2,2\r\ncw a,5\r\n", u"'a' is not a valid integer value"},
        {u"2,2\r\n0,99999999999,t\r\n", u"'99999999999' is not a valid integer value"},
        {u"2,2\r\n5,0,t\r\n", u"The copy stream names a cell outside the grid"},
        {u"2,2\r\n2000000000,0,t\r\n", u"The copy stream names a cell outside the grid"},
        // Counts are bounded by what the stream holds before the grid is sized for them.
        {u"3,1\r\ncw 0,5", u"The copy stream's grid is too large"},
        {u"1,1048577\r\n", u"The copy stream's grid is too large"},
    };
    for (const auto& c : bad) {
        std::istringstream s(Bytes(c.stream));
        try {
            g.LoadFromStream(s);
            // Records the failure without leaving the test, so the remaining cases still run.
            ADD_FAILURE() << "no error";
        } catch (const EGridError& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
    }
}

// Copies one source by stream and by AssignCells, and compares the two targets cell by cell for
// each mix of hidden column, RTF text and multi-line setting.
TEST(GridCopyStream, AssignCellsLandsWhereTheStreamWould) {
    // With a hidden column or without; with an RTF text among the cells or none, so that every text
    // arrives as it is.
    for (const bool hide : {true, false})
        for (const bool rtf : {false, true})
            for (const bool multi : {false, true}) {
                SCOPED_TRACE(::testing::Message() << hide << rtf << multi);
                TStringGrid source;
                source.SetColCount(5);
                source.SetRowCount(4);
                source.SetFixedCols(1);
                if (hide) source.HideColumn(2);
                source.SaveFixedCells = false;
                for (int r = 0; r < 4; ++r)
                    for (int c = 0; c < 5; ++c)
                        source.SetCells(c, r, std::u16string(1, u'a' + c) + u"\r\n" + std::u16string(1, u'0' + r));
                if (rtf) source.SetCells(3, 2, u"{\\rtf1\\ansi plain}");
                TStringGrid viaStream, direct;
                // Both targets need identical settings, because a difference here would show up as
                // a difference between the two ways of copying.
                for (TStringGrid* t : {&viaStream, &direct}) {
                    t->SaveFixedCells = false;
                    t->SetFixedRows(0);
                    t->Multilinecells = multi;
                }
                std::stringstream s;
                source.SaveToStream(s);
                viaStream.LoadFromStream(s);
                direct.AssignCells(source);
                EXPECT_EQ(direct.ColCount(), viaStream.ColCount());
                EXPECT_EQ(direct.RowCount(), viaStream.RowCount());
                for (int r = 0; r < direct.RowCount(); ++r)
                    for (int c = 0; c < direct.AllColCount(); ++c)
                        EXPECT_EQ(direct.Cells(c, r), viaStream.Cells(c, r)) << c << "," << r;
                // Display column 1, row 1, after the fixed column.
                EXPECT_EQ(direct.Cells(1, 0), multi ? u"b\r\n1" : u"b");
            }
}

TEST(GridCopyStream, FuzzFindingsRaiseTheGridErrorWithoutHugeAllocations) {
    // Inputs the fuzz target once found asking for gigabytes (kept with its inputs in fuzz/corpus/copy_stream).
    const std::filesystem::path dir = std::filesystem::path(SORVELIN_SOURCE_DIR) / "fuzz/corpus/copy_stream";
    for (const char* name : {"huge_cell_row", "huge_width_index"}) {
        SCOPED_TRACE(name);
        // Stops the test when a file is missing, as the stream would otherwise be empty and prove
        // nothing.
        ASSERT_TRUE(std::filesystem::is_regular_file(dir / name));
        std::ifstream file(dir / name, std::ios::binary);
        std::istringstream in(std::string(std::istreambuf_iterator<char>(file), {}));
        TStringGrid g;
        EXPECT_THROW(g.LoadFromStream(in), EGridError);
        // The refused column index must not have widened the grid before the error was raised.
        EXPECT_LT(g.AllColCount(), 1000);
    }
}
