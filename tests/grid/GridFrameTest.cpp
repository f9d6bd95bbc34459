/*
 * Checks what a grid hands out when it is saved, and the file layer beneath. The grid tests cover
 * the exported range, the text SaveCell produces from check boxes, merges, markup and number
 * formats, and the progress reports. The others cover splitting bytes into lines, encoding them
 * again, reading and replacing files, and the reduction of HTML and RTF to plain text. File tests
 * take a UTF-16 path from FrameTempPath and pass it through Narrow for the standard library. The
 * test that shortens a file during a read relies on /proc/self/fd and so on Linux.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "grid/CellTextReduction.h"
#include "grid/FileStringList.h"
#include "grid/StringGrid.h"
#include "tests/support/GridTestSupport.h"

using namespace sorvelin::grid;
using sorvelin::platform::Encoding;

namespace {
// Widens byte by byte, and Narrow reverses it the same way; the two describe the same file name as
// long as the path is ASCII.
std::u16string FrameTempPath(const char* name) {
    const auto p = sorvelin::testing::TempPath("frame_", name);
    const std::string s = p.string();
    return std::u16string(s.begin(), s.end());
}
std::string Narrow(const std::u16string& s) {
    return std::string(s.begin(), s.end());
}
} // namespace

// One fixed line on each side of a grid of 6 columns and 5 rows. SaveFixedCells alone exports
// everything; without it, SaveFixedRows brings back header and footer, and SaveFixedCols the left
// and right columns. End indexes are inclusive, so columns 1 to 4 make a count of 4.
TEST(GridFrame, ExportRangeFollowsTheSaveFlags) {
    TStringGrid g;
    g.SetColCount(6);
    g.SetRowCount(5);
    g.SetFixedCols(1);
    g.SetFixedRows(1);
    g.SetFixedRightCols(1);
    g.SetFixedFooters(1);
    struct Case {
        bool cells, rows, cols;
        int startCol, endCol, colCount, startRow, endRow, rowCount;
    } cases[] = {
        {true, false, false, 0, 5, 6, 0, 4, 5},
        {false, false, false, 1, 4, 4, 1, 3, 3},
        {false, true, false, 1, 4, 4, 0, 4, 5},
        {false, false, true, 0, 5, 6, 1, 3, 3},
    };
    for (const auto& c : cases) {
        g.SaveFixedCells = c.cells;
        g.SaveFixedRows = c.rows;
        g.SaveFixedCols = c.cols;
        EXPECT_EQ(g.SaveStartCol(), c.startCol);
        EXPECT_EQ(g.SaveEndCol(), c.endCol);
        EXPECT_EQ(g.SaveColCount(), c.colCount);
        EXPECT_EQ(g.SaveStartRow(), c.startRow);
        EXPECT_EQ(g.SaveEndRow(), c.endRow);
        EXPECT_EQ(g.SaveRowCount(), c.rowCount);
    }
}

// Follows the steps that shape a saved text: a check box without text becomes Y or N, the merge
// setting may blank a covered cell, and OnSaveCell has the last word.
TEST(GridFrame, SaveCellGivesCheckBoxTextsMergesAndHandlerResult) {
    TStringGrid g;
    g.CellPropertiesForWrite(1, 1).CellType = TCellType::ctCheckBox;
    g.CellPropertiesForWrite(1, 1).CheckState = TCheckState::csChecked;
    g.CellPropertiesForWrite(2, 1).CellType = TCellType::ctTriStateCheckBox;
    g.CellPropertiesForWrite(2, 1).CheckState = TCheckState::csGrayed;
    g.CellPropertiesForWrite(3, 1).CellType = TCellType::ctCheckBox;
    g.SetCells(3, 1, u"own");
    EXPECT_EQ(g.SaveCell(1, 1), u"Y");
    // Grayed is saved like unchecked.
    EXPECT_EQ(g.SaveCell(2, 1), u"N");
    EXPECT_EQ(g.SaveCell(3, 1), u"own"); // a check box with a text keeps it
    // The handler receives the "Y" already chosen and may change it, here by appending to get
    // "Yes".
    g.OnGetCheckTrue = [](TStringGrid&, int32_t c, int32_t r, std::u16string& t) { t += u"es"; };
    EXPECT_EQ(g.SaveCell(1, 1), u"Yes");

    g.SetCells(0, 3, u"base");
    g.SetCells(1, 3, u"covered");
    // Cell 0,3 now spans two columns, covering 1,3. The covered cell keeps its stored text, and
    // only SaveMergedCells decides whether that text is saved.
    g.MergeCells(0, 3, 2, 1);
    EXPECT_EQ(g.SaveCell(1, 3), u"covered");
    g.SaveMergedCells = false;
    EXPECT_EQ(g.SaveCell(0, 3), u"base");
    EXPECT_EQ(g.SaveCell(1, 3), u"");

    g.OnSaveCell = [](TStringGrid&, int32_t c, int32_t r, std::u16string& t) { t = u"[" + t + u"]"; };
    EXPECT_EQ(g.SaveCell(0, 3), u"[base]");
}

TEST(GridFrame, SaveCellReducesHTMLAndRTFAsAsked) {
    TStringGrid g;
    g.SetCells(0, 0, u"<b>bold</b> &amp; <i>it</i><br>next");
    g.SetCells(1, 0, u"{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 caf\\'e9\\par\r\nline\\u8364?\\par}");
    EXPECT_EQ(g.SaveCell(0, 0), u"<b>bold</b> &amp; <i>it</i><br>next");
    g.SaveWithHTML = false;
    EXPECT_EQ(g.SaveCell(0, 0), u"bold & it\r\nnext");
    EXPECT_EQ(g.SaveCell(1, 0), u"caf\u00e9\r\nline\u20ac");
    g.SaveWithRTF = true;
    // The line break ends "\\par": it becomes a space rather than gluing "line" onto the word.
    EXPECT_EQ(g.SaveCell(1, 0), u"{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 caf\\'e9\\par line\\u8364?\\par}");
    g.SetCells(2, 0, u"{\\rtf1 a\\\\\r\nb{\\b\r\nc}\\'e9\r\n\\u8364\r\n?}");
    EXPECT_EQ(g.SaveCell(2, 0), u"{\\rtf1 a\\\\b{\\b c}\\'e9\\u8364 ?}");
}

// Pins the number returned for each kind of text. Order matters: "<co>mailto:a@b" holds both a tag
// and an address and yields 1, not 4. The flag switches tag detection, so "a</b>" yields 1 with it
// and 0 without.
TEST(GridFrame, ClassifiesCellTexts) {
    struct Case {
        std::u16string text;
        bool html;
        int expected;
    } cases[] = {
        {u"", true, 0},           {u"plain", true, 0},
        {u"=A1+1", true, 3},      {u"|\\x", true, 5},
        {u"{\\rtf1 x}", true, 2}, {u"a</b>", true, 1},
        {u"x<br>", true, 1},      {u"<IMG src=x>", true, 1},
        {u"<i", true, 0},    // the appended space makes "I ", no pair
        {u"a < b", true, 0}, // less-than, space, letter
        {u"a<", true, 0},    // a trailing '<' is not looked at
        {u"a</b>", false, 0},     {u"see http://x.org", true, 4},
        {u"mailto:a@b", true, 4}, {u"<co>mailto:a@b", true, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TStringGrid::ClassifyCellText(c.text, c.html), c.expected) << Narrow(c.text);
}

// A format comes from a handler and is used only if it has one supported conversion that suits the
// cell's number. In every other case the stored text comes back unchanged.
TEST(GridFrame, FloatFormatIsAppliedOnlyWhenSafeAndValid) {
    TStringGrid g;
    g.SetCells(0, 0, u"3.14159");
    EXPECT_EQ(g.GetFormattedCell(0, 0), u"3.14159"); // no handler: stored text
    std::u16string format;
    bool use = true;
    // Captures format and use by reference, so the assignments further down take effect on the
    // next call. The check inside also shows that a format returned earlier did not replace the
    // grid's own.
    g.OnGetFloatFormat = [&](TStringGrid&, int32_t, int32_t, std::u16string& f, bool& u) {
        EXPECT_EQ(f, u"%.2f"); // offered the grid's FloatFormat
        f = format;
        u = use;
    };
    // Some traced results: " -2.5 " loses its blanks and %08.3f pads it with zeros to the 8
    // characters of "-002.500"; %+5d gives 42 a sign and two leading spaces. A second conversion,
    // a "*" width or a huge width rejects the format.
    struct Case {
        std::u16string text, format, expected;
    } cases[] = {
        {u"3.14159", u"%.2f", u"3.14"},
        {u" -2.5 ", u"%08.3f", u"-002.500"},
        {u"1234.5", u"%.1e kg", u"1.2e+03 kg"},
        {u"0.5", u"%G%%", u"0.5%"},
        {u"42", u"%+5d", u"  +42"},
        {u"255", u"%x", u"ff"},
        {u"255", u"#%-6x|", u"#ff    |"},
        {u"255", u"%X", u"255"},           // only "d" or "x" make an integer format
        {u"1.5", u"%d", u"1.5"},           // not an integer: stored text
        {u"1.5", u"%.2f per day", u"1.5"}, // the "d" makes it an integer format
        {u"12", u"%s", u"12"},
        {u"12", u"%n", u"12"},
        {u"12", u"%f%f", u"12"},
        {u"12", u"%*d", u"12"},
        {u"12", u"%999999f", u"12"},
        {u"12", u"no conversion", u"12"},
        {u"12", u"", u"12"},
        {u"1e999", u"%f", u"1e999"}, // out of range is no number
        {u"abc", u"%f", u"abc"},
        {u"1,5", u"%f", u"1,5"},
    };
    for (const auto& c : cases) {
        g.SetCells(0, 0, c.text);
        format = c.format;
        EXPECT_EQ(g.GetFormattedCell(0, 0), c.expected) << Narrow(c.format);
    }
    // The handler still supplies a valid format but declines its use, and that alone restores the
    // stored text.
    use = false;
    format = u"%.2f";
    g.SetCells(0, 0, u"3.14159");
    EXPECT_EQ(g.GetFormattedCell(0, 0), u"3.14159");
    use = true;
    // SaveCell goes through the formatting only while SaveVirtCells is on.
    g.SaveVirtCells = false;
    EXPECT_EQ(g.SaveCell(0, 0), u"3.14159");
    g.SaveVirtCells = true;
    EXPECT_EQ(g.SaveCell(0, 0), u"3.14");
}

TEST(GridFrame, MaxLineLengthCountsLinesOfEveryRow) {
    TStringGrid g;
    g.SetCells(1, 0, u"abcd"); // a fixed row counts too
    g.SetCells(1, 2, u"abc\r\nabcdefg\rxy");
    // Single-line counting sees "abcd" with 4 and just "abc" of the other cell. Multi-line
    // counting finds "abcdefg" with 7, split off by a lone CR.
    EXPECT_EQ(g.MaxLineLengthInColumn(1), 4);
    g.Multilinecells = true;
    EXPECT_EQ(g.MaxLineLengthInColumn(1), 7);
    EXPECT_EQ(g.MaxLineLengthInColumn(3), 0);
}

// The handler hears a percentage only when the rounded value differs from the last one: 2 of 7 is
// 28.57 and is reported as 29.
TEST(GridFrame, FileProgressReportsRoundedChangesOnly) {
    TStringGrid g;
    std::vector<int32_t> seen;
    g.OnFileProgress = [&](TStringGrid&, int32_t p) { seen.push_back(p); };
    TStringGrid::TFileProgress progress(g);
    for (int i = 0; i <= 7; ++i)
        progress.Report(i, 7);
    EXPECT_EQ(seen, (std::vector<int32_t>{0, 14, 29, 43, 57, 71, 86, 100}));
    seen.clear();
    for (int i = 0; i <= 1000; ++i)
        progress.Report(i, 1000);
    // 1001 reports shrink to the values 0 to 100. The first 0 is passed on too, as the previous
    // run ended at 100.
    EXPECT_EQ(seen.size(), 101u);
}

// Without a byte order mark the bytes are read as Windows-1252, so 0x80 is the euro sign. CR LF is
// one break but LF CR is two, and a break at the very end adds no empty line. Literals with NUL
// bytes need an explicit length, or they would end at the first NUL.
TEST(FileStringList, LoadsByByteOrderMarkAndSplitsEveryLineBreak) {
    struct Case {
        std::string bytes;
        std::vector<std::u16string> lines;
    } cases[] = {
        {"a\r\nb\rc\nd", {u"a", u"b", u"c", u"d"}},
        {"a\r\n", {u"a"}},
        {"\r\n\r\n", {u"", u""}},
        {"\n\r", {u"", u""}},
        {"", {}},
        {"\xEF\xBB\xBF", {}},
        {"caf\xE9\x80", {u"caf\u00e9\u20ac"}},
        {"\xEF\xBB\xBF"
         "caf\xC3\xA9\r\nx",
         {u"caf\u00e9", u"x"}},
        {std::string("\xFF\xFE"
                     "a\0\r\0\n\0\xAC\x20",
                     10),
         {u"a", u"\u20ac"}},
        {std::string("\xFE\xFF\0a\0\r\x20\xAC", 8), {u"a", u"\u20ac"}},
        {std::string("x\0y", 3), {std::u16string(u"x\0y", 3)}},
    };
    for (const auto& c : cases) {
        TFileStringList list;
        list.SetTextFromBytes(c.bytes);
        EXPECT_EQ(list.Strings, c.lines) << c.bytes;
    }
}

TEST(FileStringList, ReadsWritesAndSavesWithCRLFAfterEveryLine) {
    TFileStringList list;
    // Write extends the line that WriteLn later closes, so three calls leave the single line
    // "abc".
    list.Write(u"a");
    list.Write(u"b");
    list.WriteLn(u"c");
    list.WriteLn(u"\u20ac");
    EXPECT_EQ(list.Strings, (std::vector<std::u16string>{u"abc", u"\u20ac"}));
    std::u16string s;
    EXPECT_TRUE(list.ReadLn(s));
    EXPECT_EQ(s, u"abc");
    EXPECT_TRUE(list.ReadLn(s));
    // Eof is already true once the last line has been read, before a further ReadLn fails.
    EXPECT_TRUE(list.Eof());
    EXPECT_FALSE(list.ReadLn(s));
    list.Reset();
    EXPECT_FALSE(list.Eof());

    EXPECT_EQ(list.ToBytes(), "abc\r\n\x80\r\n");
    // The literal is split because a hex escape takes in every hex digit that follows, and the "a"
    // of "abc" is one.
    EXPECT_EQ(list.ToBytes(Encoding::UTF8), "\xEF\xBB\xBF"
                                            "abc\r\n\xE2\x82\xAC\r\n");
    // 18 bytes: 2 for the mark and 2 for each of the 8 units, namely four characters and two CR LF
    // pairs.
    EXPECT_EQ(list.ToBytes(Encoding::UTF16LE), std::string("\xFF\xFE"
                                                           "a\0b\0c\0\r\0\n\0\xAC\x20\r\0\n\0",
                                                           18));
    EXPECT_EQ(list.ToBytes(Encoding::UTF16BE), std::string("\xFE\xFF\0a\0b\0c\0\r\0\n\x20\xAC\0\r\0\n", 18));

    const auto path = FrameTempPath("list.txt");
    // LoadFromFile is not told the encoding, so the round trip depends on the mark written here.
    list.SaveToFile(path, Encoding::UTF16BE);
    TFileStringList back;
    back.LoadFromFile(path);
    EXPECT_EQ(back.Strings, list.Strings);
    std::filesystem::remove(Narrow(path));
}

TEST(FileStringList, FileErrorsNameTheFile) {
    const auto missing = FrameTempPath("missing/none.txt");
    try {
        ReadFileBytes(missing);
        FAIL();
    } catch (const EGridError& e) {
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // check that leaves the rest of the message open.
        EXPECT_EQ(e.Message().rfind(u"Cannot open file " + missing, 0), 0u);
    }
    try {
        WriteFileBytes(missing, "x");
        FAIL();
    } catch (const EGridError& e) {
        EXPECT_EQ(e.Message(), u"Cannot Create file " + missing + u": No such file or directory");
    }
    const std::string folder = sorvelin::testing::RunTempDir().string();
    // On Linux a folder can be opened for reading and fails only at the read itself, so this
    // reaches a later error than the missing file does.
    EXPECT_THROW(ReadFileBytes(std::u16string(folder.begin(), folder.end())), EGridError);
}

// A file cut shorter while it is read (another program rewriting it) is not taken in part: the
// reader says so, with how much it got (before, the rows read so far loaded without a word).
TEST(FileStringList, AFileCutShorterWhileReadIsRefused) {
    const auto path = FrameTempPath("shrinking.csv");
    const std::string narrow = Narrow(path);
    std::filesystem::remove(narrow);
    // 1 GiB of holes: quick to make, long enough to read that the cut comes in the middle.
    std::ofstream(narrow).close();
    std::filesystem::resize_file(narrow, 1ull << 30);
    // Runs beside the read below. Entries in /proc/self/fd are links to the files this process has
    // open, so the path turning up there means the reader has opened it.
    std::thread cutter([&] {
        // Once the reader holds the file, it is cut to 1 MiB.
        for (bool open = false; !open;) {
            for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
                // A descriptor may be closed between listing and reading its link. The error code
                // keeps that from throwing, which in a thread would end the whole program.
                std::error_code ec;
                if (std::filesystem::read_symlink(fd.path(), ec) == narrow) open = true;
            }
        }
        // Gives the reader time to take the full size, which the message must quote, and to begin
        // reading.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::filesystem::resize_file(narrow, 1 << 20);
    });
    std::u16string message;
    try {
        ReadFileBytes(path);
    } catch (const EGridError& e) {
        message = e.Message();
    }
    // The thread must have ended before the file is removed and before the thread object is
    // destroyed.
    cutter.join();
    // How many bytes were read varies from run to run, so only the text before and after that
    // number is checked. 1073741824 is the 1 GiB set above.
    EXPECT_TRUE(message.starts_with(u"Cannot read file " + path + u": it got shorter while it was read ("))
        << Narrow(message);
    EXPECT_TRUE(message.ends_with(u" of 1073741824 bytes)")) << Narrow(message);
    std::filesystem::remove(narrow);
}

// A buffer kept from a longer file (as a reading thread keeps one) holds exactly the next file's bytes.
TEST(FileStringList, ReadingIntoAKeptBuffer) {
    const auto big = FrameTempPath("big.txt"), small = FrameTempPath("small.txt"), empty = FrameTempPath("empty.txt");
    std::string bytes(200000, 'x');
    // A distinct last byte shows that the long file was read to its very end.
    bytes[199999] = 'y';
    WriteFileBytes(big, bytes);
    WriteFileBytes(small, "ab");
    WriteFileBytes(empty, "");
    std::string buffer;
    ReadFileBytes(big, buffer);
    EXPECT_EQ(buffer, bytes);
    // The buffer still holds 200000 bytes here; it has to shrink to 2, and then to 0 for the empty
    // file.
    ReadFileBytes(small, buffer);
    EXPECT_EQ(buffer, "ab");
    ReadFileBytes(empty, buffer);
    EXPECT_EQ(buffer, "");
    for (const auto& f : {big, small, empty})
        std::filesystem::remove(Narrow(f));
}

TEST(CellTextReduction, KeepsTheTextOfHTMLAndRTF) {
    // Named and numeric entities are decoded, while an unknown entity and an unclosed tag stay as
    // text. The </p><BR/> pair gives one line break, not two.
    EXPECT_EQ(HTMLToPlainText(u"<p class=\"x\">a&lt;b &#65;&#x42;</p><BR/>&bogus; <unclosed"),
              u"a<b AB\r\n&bogus; <unclosed");
    EXPECT_EQ(RTFToPlainText(u"{\\rtf1{\\*\\generator x;}{\\info{\\title t}}\\uc2 a\\u-3913??b\\tab c\\{\\}\\\\"
                             u"{\\field{\\*\\fldinst HYPERLINK \"u\"}{\\fldrslt link}}}"),
              u"a\uF0B7b\tc{}\\link");
}

// The writer keeps new content away from the target until Finish, so abandoning it must leave both
// the old file and the folder unchanged.
TEST(FileStringList, AnUnfinishedWriteLeavesTheOldFileAsItWas) {
    const auto path = FrameTempPath("half.csv");
    const auto dir = std::filesystem::path(Narrow(path)).parent_path();
    // Counts the folder's entries, so a leftover under any name would be noticed.
    auto filesIn = [&] { return std::distance(std::filesystem::directory_iterator(dir), {}); };
    { std::ofstream(Narrow(path)) << "old"; }
    const auto before = filesIn();
    {
        TFileWriter w(path);
        w.Buffer().assign(3u << 20, 'x');
        // Pushes 3 MiB out of the buffer, so that data has really been written when the writer is
        // dropped.
        w.Flush();
    } // an error on the way: Finish is never reached
    std::ifstream old(Narrow(path));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old), {}), "old");
    EXPECT_EQ(filesIn(), before); // no temporary file left behind
    TFileWriter w(path);
    w.Buffer() = "done";
    // Also writes what is still in the buffer, as no Flush came before it. The writer is still
    // alive at the read below, so Finish itself, and not the destructor, puts the new content in
    // place.
    w.Finish();
    std::ifstream in(Narrow(path));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "done");
    std::filesystem::remove(Narrow(path));
}
