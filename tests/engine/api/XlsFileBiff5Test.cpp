// Excel 5/95 workbooks opened through the workbook object: files Gnumeric's
// BIFF7 writer made, the public corpus against LibreOffice's CSV, code pages,
// and damaged streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/api/Objects.h"
#include "engine/api/TextMeasure.h"
#include "engine/api/XlsFile.h"
#include "engine/foundation/CodePageEncoding.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/ObjectProperties.h"
#include "engine/foundation/Stream.h"
#include "engine/foundation/Utf16.h"
#include "engine/foundation/XlsNamedRange.h"
#include "tests/support/BiffStreamSupport.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/FixtureCsv.h"
#include "tests/support/Fixtures.h"
#include "tests/support/Oracles.h"
#include "tests/support/ReadBack.h"
#include "tests/support/SavedFileCheck.h"

namespace sorvelin::engine {
using sorvelin::engine::test::AdapterError;

namespace {

namespace fs = std::filesystem;
using sorvelin::engine::test::TempFolder;
using Bytes = std::vector<std::uint8_t>;
using sorvelin::engine::fixtures::ParseCsv;
using sorvelin::testing::biff::AddRecord;

// These tests open Excel 5/95 workbooks through TXlsFile and compare what comes back with fixed
// texts, with xlrd and with LibreOffice. Fixture files are opened by path, while hand-made streams
// are built in layers: Word and Cat make record bodies, BookStream orders them into globals and
// one sheet, BookFile wraps that in a compound file, and Open hands it to the engine. Several
// tests then cut or splice the finished byte stream, so they depend on the exact sizes and order
// that BookStream writes. Tests that need a Python oracle are skipped where it is not installed,
// and the last test needs the corpus folder.
const sorvelin::testing::TFixtureFolder Biff5Fixture("engine/xls/biff5");

// The colour the call reports is dropped, because only the shown text is compared. Sheet, row and
// column count from 1 here, while the records written below count rows and columns from 0.
std::string Biff5Text(TXlsFile& file, std::int32_t sheet, std::int32_t row, std::int32_t col) {
    TUIColor color;
    return ToUtf8(file.GetFormattedCellTextOnSheet(sheet, row, col, color));
}

// A cell without a formula yields a marker text instead of an empty string, so a failed comparison
// says at once that the cell was read as a plain value. The XF the call returns is ignored.
std::string Formula(TXlsFile& file, std::int32_t sheet, std::int32_t row, std::int32_t col) {
    std::int32_t xf = -1;
    const TCellValue value = file.GetCellValueOnSheet(sheet, row, col, xf);
    return value.IsFormula() ? ToUtf8(value.FormulaText()) : "(no formula)";
}

// ---- a "Book" stream written record by record ----

Bytes Word(std::uint16_t v) {
    // BIFF stores numbers low byte first, so 0x0500 becomes the bytes 00 05. The casts cut each
    // part to eight bits.
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
}

// Joins the parts in the order given and puts nothing between them. Each caller therefore has to
// supply every field of a record body, reserved ones included.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The 0x0500 is the version word that marks BIFF5/7, and the type tells what the substream holds:
// 0x0005 the workbook globals, 0x0010 a worksheet, 0x0020 a chart. The body is always 8 bytes,
// which is how a full BOF differs from the empty placeholder used further down.
Bytes Bof5(std::uint16_t type) {
    return Cat({Word(0x0500), Word(type), Word(0x0DBB), Word(0x07CC)});
}

// The charset is the only field the tests vary. The words before it are the height of 200 twips
// (10 points), no options, the automatic colour, weight 400 and no escapement.
Bytes Font5(std::uint8_t charset) {
    Bytes b = Cat({Word(200), Word(0), Word(0x7FFF), Word(400), Word(0)});
    b.push_back(0); // underline
    b.push_back(0); // family
    b.push_back(charset);
    b.push_back(0);
    const std::string name = "Arial";
    // BIFF5 names have a one-byte length and one byte per character, so "Arial" takes 1 + 5 bytes.
    b.push_back(static_cast<std::uint8_t>(name.size()));
    b.insert(b.end(), name.begin(), name.end());
    return b;
}

// The third word separates the two kinds of XF: 0xFFF5 has the style bit and the parent value
// 0xFFF that styles carry, while 0x0001 is a locked cell format whose parent is style XF 0.
Bytes Xf5(std::uint16_t font, bool style) {
    Bytes b = Cat({Word(font), Word(0), Word(style ? 0xFFF5 : 0x0001)});
    // A BIFF5 XF body is 16 bytes. The six written so far are padded with zeros, which leaves
    // borders and fill unset.
    b.resize(16, 0);
    b[6] = 0x20; // general alignment, bottom
    return b;
}

// Row and column count from 0. The size word at offsets 6 and 7 counts bytes, not characters,
// which matters for the UTF-16 label and for the test that falsifies the size.
Bytes Label5(std::uint16_t row, std::uint16_t col, std::uint16_t xf, const Bytes& text) {
    return Cat({Word(row), Word(col), Word(xf), Word(static_cast<std::uint16_t>(text.size())), text});
}

// Globals with four fonts of charset 0 and a fifth (index 5) of the charset given,
// 15 style XFs, cell XF 15 on font 0 and cell XF 16 on font 5; one sheet "S".
// extraGlobals go before the sheet list, sheet the records of the sheet.
Bytes BookStream(const std::vector<std::pair<std::uint16_t, Bytes>>& extraGlobals,
                 const std::vector<std::pair<std::uint16_t, Bytes>>& sheet, std::uint8_t charset = 0) {
    Bytes out;
    AddRecord(out, 0x0809, Bof5(0x0005));
    // These come before the fonts and the sheet list so that a CODEPAGE record is already known
    // when the strings after it are read.
    for (const auto& [id, body] : extraGlobals)
        AddRecord(out, id, body);
    for (int i = 0; i < 4; ++i)
        AddRecord(out, 0x0031, Font5(0));
    // BIFF never uses font index 4: the first four records are fonts 0 to 3 and the fifth is font
    // 5. That is why the second cell XF below asks for font 5.
    AddRecord(out, 0x0031, Font5(charset));
    for (int i = 0; i < 15; ++i)
        AddRecord(out, 0x00E0, Xf5(0, true));
    AddRecord(out, 0x00E0, Xf5(0, false));
    AddRecord(out, 0x00E0, Xf5(5, false));
    // The body is 8 bytes: a stream position left at zero, the options, and the name with its
    // length. The chart sheet test adds 4 for the record header and 8 for this body to find the
    // place after the entry.
    AddRecord(out, 0x0085, Cat({Bytes{0, 0, 0, 0}, Word(0), Bytes{1, 'S'}}));
    AddRecord(out, 0x000A, {});
    AddRecord(out, 0x0809, Bof5(0x0010));
    for (const auto& [id, body] : sheet)
        AddRecord(out, id, body);
    // This EOF has no body, so it is just the 4 bytes of its header. Tests that want to go on
    // writing the sheet, or to leave it open, drop exactly the last 4 bytes of the stream.
    AddRecord(out, 0x000A, {});
    return out;
}

// A compound file whose "Book" stream holds the bytes.
Bytes BookFile(const std::vector<std::uint8_t>& book) {
    std::vector<std::uint8_t> file = sorvelin::testing::biff::CompoundFileWith(book);
    // The stream renamed in its directory entry: "Workbook" becomes "Book".
    const std::u16string from = u"Workbook";
    const auto* name = reinterpret_cast<const std::uint8_t*>(from.data());
    // The last match is taken, and names in a compound file's directory are UTF-16, so the search
    // runs over two bytes per letter.
    const auto at = std::find_end(file.begin(), file.end(), name, name + from.size() * 2);
    if (at != file.end()) {
        const std::u16string to = u"Book";
        // A directory entry gives its name 64 bytes. All of them are cleared first, or "book"
        // would remain behind the shorter name.
        std::fill(at, at + 64, 0);
        std::copy_n(reinterpret_cast<const std::uint8_t*>(to.data()), to.size() * 2, at);
        // The two bytes after the name hold its length in bytes with the closing null counted: (4
        // + 1) * 2 = 10 for "Book".
        at[64] = static_cast<std::uint8_t>((to.size() + 1) * 2);
        at[65] = 0;
    }
    return file;
}

// A null encoding leaves the choice of code page to the records of the file. The memory stream
// ends with this function, so whatever a test reads afterwards has to be in the workbook already.
void Open(TXlsFile& file, const Bytes& book, const TEncoding* encoding = nullptr) {
    TMemoryStream stream(BookFile(book));
    file.OpenStream(stream, TFileFormats::Automatic, u',', 1, 1, {}, {}, encoding, false);
}

// ---- files another program wrote ----

TEST(XlsFileBiff5, ValuesFromACsvReadAsTheCsv) {
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(Biff5Fixture("values.xls").string()));
    // As LibreOffice shows the file (values.lo.csv).
    const std::vector<std::vector<std::string>> expected = {
        {"Name", "Count", "Price", "Note"},
        {"apple", "3", "1.25", "fresh"},
        {"pear", "10", "0.5", ""},
        {"quoted, text", "7", "12345.5", "x"},
    };
    // The indexes of the expected table count from 0 and cells from 1, hence the additions. The
    // empty note of "pear" is compared too, so a stray value there would fail.
    for (std::size_t r = 0; r < expected.size(); ++r)
        for (std::size_t c = 0; c < expected[r].size(); ++c)
            EXPECT_EQ(Biff5Text(file, 1, static_cast<int>(r) + 1, static_cast<int>(c) + 1), expected[r][c])
                << "row " << r + 1 << " column " << c + 1;
}

TEST(XlsFileBiff5, FormulasNamesAnd3DReferencesReadAsLibreOfficeReadsThem) {
    // The same workbook in its compound file and as its bare "Book" stream, found by the open or
    // opened as xls.
    for (const auto& [name, format] : {std::pair{"formulas.xls", TFileFormats::Xls},
                                       {"formulas_raw.xls", TFileFormats::Automatic},
                                       {"formulas_raw.xls", TFileFormats::Xls}}) {
        SCOPED_TRACE(name);
        TXlsFile file;
        file.OpenFile(ToUtf16(Biff5Fixture(name).string()), format, u',', 1, 1, {}, {}, nullptr, false);
        // An assertion, not an expectation, because the cases below address sheets by number and
        // mean nothing with fewer than three.
        ASSERT_EQ(file.GetSheetCount(), 3);
        EXPECT_EQ(ToUtf8(file.GetSheetName(2)), "Second");
        // Formula texts as LibreOffice reads the same file (saved as xlsx, read by openpyxl).
        struct Case {
            int Sheet, Row, Col;
            const char* Formula;
            const char* Shown;
        };
        // The results fit together. With Second!A1 10, Second!B2 20 and Third!A1 5, the sum is 25,
        // the 3-D sum 15 and the product 200. Rate is First!A2, which is 1.5, so SUM(A2:A3)*Rate
        // is (1.5 + 2) * 1.5 = 5.25 and First!A2*2 is 3.
        const Case cases[] = {
            {1, 1, 2, "=Second!B2+Third!A1", "25"},
            {1, 2, 2, "=SUM(Second:Third!A1)", "15"},
            {1, 4, 1, "=SUM(A2:A3)*Rate", "5.25"},
            {1, 4, 2, "=CONCATENATE(\"x\",A1)", "xLabel"},
            {1, 5, 1, "=IF(A2>1,\"big\",\"small\")", "big"},
            {1, 5, 2, "=Second!B2*Second!A1", "200"},
            {2, 1, 2, "=First!A2*2", "3"},
        };
        for (const Case& c : cases) {
            EXPECT_EQ(Formula(file, c.Sheet, c.Row, c.Col), c.Formula) << c.Row << "," << c.Col;
            EXPECT_EQ(Biff5Text(file, c.Sheet, c.Row, c.Col), c.Shown) << c.Row << "," << c.Col;
        }
        // A whole BIFF5 column (rows 1 to 16384) is a whole column here too.
        EXPECT_EQ(Formula(file, 1, 3, 2), "=SUM(A:A)");
        EXPECT_EQ(ToUtf8(file.GetNamedRange(u"Rate", 0).RangeFormula), "=First!$A$2");
    }
}

TEST(XlsFileBiff5, SavedAsXlsReadsTheSameInXlrd) {
    SORVELIN_NEED_ORACLE("python3-xlrd");
    TempFolder folder;
    const fs::path saved = folder.Path / "saved.xls";
    {
        // The workbook lives only in this block, so it is gone before Python opens the saved file.
        TXlsFile file;
        file.OpenFileDefault(ToUtf16(Biff5Fixture("formulas.xls").string()));
        file.SaveFileDefault(ToUtf16(saved.string()));
    }
    const std::string original = sorvelin::testing::PythonReadBack("XlsFileBiff5Test/SavedAsXlsReadsTheSameInXlrd.py",
                                                                   Biff5Fixture("formulas.xls"));
    // The comparison after this would also hold for two equally useless outputs. Finding a sheet
    // name first shows that the script really read the fixture.
    ASSERT_NE(original.find("First"), std::string::npos) << original;
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsFileBiff5Test/SavedAsXlsReadsTheSameInXlrd.py", saved), original);
    // A BIFF8 workbook now, in a "Workbook" stream.
    EXPECT_NE(sorvelin::testing::PythonReadBack("XlsFileBiff5Test/SavedAsXlsReadsTheSameInXlrd_2.py", saved).find("80"),
              std::string::npos);
}

TEST(XlsFileBiff5, SavedAgainTheDocumentPropertiesStay) {
    SORVELIN_NEED_ORACLE("python3-olefile");
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    TempFolder folder;
    const fs::path asXls = folder.Path / "saved.xls";
    const fs::path asXlsx = folder.Path / "saved.xlsx";
    {
        TXlsFile file;
        // One opened workbook is saved in both formats, so the second save also shows that the
        // first left the properties in place.
        file.OpenFileDefault(ToUtf16(Biff5Fixture("props.xls").string()));
        file.SaveFileDefault(ToUtf16(asXls.string()));
        file.SaveFileDefault(ToUtf16(asXlsx.string()));
    }
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsFileBiff5Test/SavedAgainTheDocumentPropertiesStay.py", asXls),
              "['\\x05DocumentSummaryInformation', '\\x05SummaryInformation', 'Workbook']\n"
              "b'Quarterly figures' b'Round trip' b'A comment that stays' b'Tests'\n");
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsFileBiff5Test/SavedAgainTheDocumentPropertiesStay_2.py", asXlsx),
              "Quarterly figures Round trip A comment that stays Tests\n");
}

TEST(XlsFileBiff5, NotesOpenAndSaveAsCommentsXlrdReads) {
    // Comment boxes are sized by measuring their text, which needs a graphics factory. A factory
    // that is already set is kept.
    if (!HasGraphicsFactory()) SetCurrentGraphicsFactory(std::make_unique<TFixedMetricGraphicsFactory>());
    // The length is 10 + 2100 + 4 = 2114 characters, the number xlrd has to report at the end. It
    // is more than one BIFF5 NOTE record can carry.
    const std::string longText = "Long note " + std::string(2100, 'x') + " end";
    TempFolder folder;
    const fs::path asXls = folder.Path / "saved.xls";
    {
        TXlsFile file;
        file.OpenFileDefault(ToUtf16(Biff5Fixture("notes.xls").string()));
        EXPECT_EQ(ToUtf8(file.GetComment(1, 1).ToString()), "Short note");
        // The second record's text goes on the first's.
        EXPECT_EQ(ToUtf8(file.GetComment(3, 2).ToString()), longText);
        // A cell without a note gives an empty text instead of an error.
        EXPECT_EQ(ToUtf8(file.GetComment(2, 2).ToString()), "");
        // Each note gets a new comment's box, in the comment font, sized to its text.
        EXPECT_EQ(file.GetComment(1, 1).GetRTFRuns()[0].Font.Name, u"Tahoma");
        // This is the box a new comment at A1 would get. The short note has to start at the same
        // cell and be no wider, while the long one has to span over five columns more than the
        // short one.
        const TClientAnchor standard = file.CreateStandardCommentProperties(1, 1)->GetAnchor();
        const TClientAnchor shortBox = file.GetCommentProperties(1, 1)->GetAnchor();
        const TClientAnchor longBox = file.GetCommentProperties(3, 2)->GetAnchor();
        EXPECT_EQ(std::tuple(shortBox.Row1, shortBox.Col1), std::tuple(standard.Row1, standard.Col1));
        EXPECT_GT(longBox.Col2 - longBox.Col1, shortBox.Col2 - shortBox.Col1 + 5);
        EXPECT_LE(shortBox.Col2 - shortBox.Col1, standard.Col2 - standard.Col1);
        file.SaveFileDefault(ToUtf16(asXls.string()));
    }
    // The check for xlrd stands here and not at the top, so that everything read from the opened
    // file is tested even where xlrd is missing.
    if (!sorvelin::testing::HaveOracle("python3-xlrd")) GTEST_SKIP() << "no xlrd";
    // xlrd counts from 0, so (2, 1) is the note at row 3, column 2. The second number of each pair
    // is the length of the text.
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsFileBiff5Test/NotesOpenAndSaveAsCommentsXlrdReads.py", asXls),
              "[((0, 0), 10), ((2, 1), 2114)]\n");
}

TEST(XlsFileBiff5, CyrillicAndGreekLabelsDecodeByTheirCodePage) {
    SORVELIN_NEED_ORACLE("python3-xlrd");
    for (const char* name : {"cyrillic.xls", "greek.xls"}) {
        TXlsFile file;
        file.OpenFileDefault(ToUtf16(Biff5Fixture(name).string()));
        const std::string xlrdText = sorvelin::testing::PythonReadBack(
            "XlsFileBiff5Test/CyrillicAndGreekLabelsDecodeByTheirCodePage.py", Biff5Fixture(name));
        // The two cells are joined with a bar and a line end to match the form the script prints.
        EXPECT_EQ(Biff5Text(file, 1, 1, 1) + "|" + Biff5Text(file, 1, 1, 2) + "\n", xlrdText) << name;
    }
    TXlsFile cyrillic;
    cyrillic.OpenFileDefault(ToUtf16(Biff5Fixture("cyrillic.xls").string()));
    // The fixed texts here and below do not depend on xlrd, so a decoding mistake shared by both
    // readers would still show.
    EXPECT_EQ(Biff5Text(cyrillic, 1, 1, 1), "Привет мир");
    TXlsFile greek;
    greek.OpenFileDefault(ToUtf16(Biff5Fixture("greek.xls").string()));
    EXPECT_EQ(Biff5Text(greek, 1, 1, 2), "Ελληνικά");
}

// ---- code pages of written streams ----

TEST(XlsFileBiff5, CodePageFontCharsetAndCallerEncodingChooseTheDecoding) {
    // The same three bytes are letters in all three code pages, so the text that comes out tells
    // which one was used.
    const Bytes privet = {0xCF, 0xF0, 0xE8}; // "При" in 1251, "Ïðè" in 1252, "Οπθ" in 1253
    struct Case {
        const char* What;
        std::vector<std::pair<std::uint16_t, Bytes>> Globals;
        std::uint16_t XF;
        std::uint8_t Charset;
        int CallerCodePage;
        const char* Expected;
    };
    // Together the cases fix the order of precedence: the caller's encoding, then the charset of
    // the cell's font, then CODEPAGE, then 1252. XF 15 uses a font of charset 0, which makes no
    // choice of its own and lets CODEPAGE decide; XF 16 uses the font whose charset the case sets.
    const Case cases[] = {
        {"default code page", {}, 15, 0, 0, "Ïðè"},
        {"CODEPAGE 1251", {{0x0042, Word(1251)}}, 15, 0, 0, "При"},
        {"charset 204 font", {}, 16, 204, 0, "При"},
        {"charset 161 font over CODEPAGE 1251", {{0x0042, Word(1251)}}, 16, 161, 0, "Οπθ"},
        {"caller's encoding wins over CODEPAGE", {{0x0042, Word(1251)}}, 15, 0, 1253, "Οπθ"},
        {"caller's encoding wins over the font", {}, 16, 204, 1253, "Οπθ"},
    };
    for (const Case& c : cases) {
        TXlsFile file;
        // Zero means that the caller gives no encoding, and a null pointer is then passed on. The
        // object is held here so that it outlives the open.
        std::unique_ptr<TEncoding> caller = c.CallerCodePage ? CreateCodePageEncoding(c.CallerCodePage) : nullptr;
        Open(file, BookStream(c.Globals, {{0x0204, Label5(0, 0, c.XF, privet)}}, c.Charset), caller.get());
        EXPECT_EQ(Biff5Text(file, 1, 1, 1), c.Expected) << c.What;
    }
}

TEST(XlsFileBiff5, CodePage1200ReadsLaterStringsAsUtf16) {
    TXlsFile file;
    // Low byte first, 1F 04 is U+041F and 40 04 is U+0440. The label's size says 4 bytes, yet two
    // characters have to come out.
    const Bytes utf16 = {0x1F, 0x04, 0x40, 0x04}; // "Пр"
    Open(file, BookStream({{0x0042, Word(1200)}}, {{0x0204, Label5(0, 0, 15, utf16)}}));
    EXPECT_EQ(Biff5Text(file, 1, 1, 1), "Пр");
}

TEST(XlsFileBiff5, StreamWithoutEofAndPageBreaksRead) {
    // In BIFF5 a page break list is a count followed by one word for each break. BIFF8 adds a
    // first and last position to each, so reading these bodies in that layout would run past their
    // end.
    Bytes book = BookStream({}, {{0x001A, Cat({Word(1), Word(3)})}, {0x001B, Cat({Word(1), Word(5)})}});
    book.resize(book.size() - 4); // the sheet's EOF
    TXlsFile file;
    Open(file, book);
    ASSERT_EQ(file.GetSheetCount(), 1);
    EXPECT_EQ(file.GetVPageBreakCount(), 1);
    EXPECT_EQ(file.GetHPageBreakCount(), 1);
}

TEST(XlsFileBiff5, GcwAfterColInfoMarksItsColumnsStandard) {
    // Columns A:C of one COLINFO, then a GCW that lists B (and D, which has no record) as standard.
    const Bytes colInfo = Cat({Word(0), Word(2), Word(3000), Word(15), Word(0), Word(0)});
    Bytes gcw = Cat({Word(32), Bytes(32, 0)});
    // The first two bytes hold the size of the bit field, so this is its first byte, with one bit
    // for each column from A on. 0x0A is binary 1010, which sets bits 1 and 3: B and D.
    gcw[2] = 0x0A; // columns 1 and 3
    TXlsFile file;
    Open(file, BookStream({}, {{0x007D, colInfo}, {0x00AB, gcw}}));
    constexpr std::int32_t customWidth = 0x02;
    EXPECT_NE(file.GetColOptions(1) & customWidth, 0);
    EXPECT_EQ(file.GetColOptions(2) & customWidth, 0);
    EXPECT_NE(file.GetColOptions(3) & customWidth, 0);
    // D is marked in the GCW but no COLINFO covers it, so the mark alone must not give the column
    // any options.
    EXPECT_EQ(file.GetColOptions(4), 0);
}

TEST(XlsFileBiff5, AChartSheetBecomesAWorksheetBothSavesReopen) {
    // A second sheet listed as a chart (BOUNDSHEET type 2) whose substream holds a chart and no cells.
    Bytes book = BookStream({}, {{0x0204, Label5(0, 0, 15, {'o', 'k'})}});
    book.resize(book.size() - 4); // the sheet's EOF, written again below
    const Bytes sheetList = {0x85, 0x00};
    const auto listed = std::search(book.begin(), book.end(), sheetList.begin(), sheetList.end());
    ASSERT_NE(listed, book.end());
    Bytes chartEntry;
    // The low byte of the option word is the visibility and the high byte the sheet type, so
    // 0x0200 is a visible chart sheet.
    AddRecord(chartEntry, 0x0085, Cat({Bytes{0, 0, 0, 0}, Word(0x0200), Bytes{1, 'C'}}));
    // Skipping the header (4) and body (8) of the entry for "S" puts the chart second in the list,
    // matching the order in which the substreams follow.
    book.insert(listed + 4 + 8, chartEntry.begin(), chartEntry.end());
    // This closes the worksheet again. Without it the chart's BOF would stand inside the sheet and
    // read as an embedded chart.
    AddRecord(book, 0x000A, {});
    AddRecord(book, 0x0809, Bof5(0x0020));
    AddRecord(book, 0x1001, Word(0));
    AddRecord(book, 0x1002, Bytes(16, 0));
    AddRecord(book, 0x1033, {});
    AddRecord(book, 0x1034, {});
    AddRecord(book, 0x000A, {});
    TXlsFile file;
    Open(file, book);
    ASSERT_EQ(file.GetSheetCount(), 2);
    for (const TFileFormats format : {TFileFormats::Xls, TFileFormats::Xlsx}) {
        TMemoryStream saved;
        file.SaveStream(saved, format, u',', TEncoding::Default());
        // The stream is rewound so that the new workbook reads from the start of what was just
        // saved.
        saved.SetPosition(0);
        TXlsFile again;
        again.OpenStreamDefault(saved);
        ASSERT_EQ(again.GetSheetCount(), 2);
        EXPECT_EQ(ToUtf8(again.GetSheetName(2)), "C");
        EXPECT_EQ(Biff5Text(again, 1, 1, 1), "ok");
    }
}

// ---- damaged and refused streams ----

TEST(XlsFileBiff5, DamagedOrEncryptedStreamsFailWithTheirMessage) {
    // Both bodies differ only in the third word, the object type: 5 is a chart and 8 a picture. A
    // chart has to be followed by its own substream, a picture does not.
    const Bytes chartObj = Cat({Word(1), Word(0), Word(5), Word(1), Bytes(30, 0)});
    const Bytes pictureObj = Cat({Word(1), Word(0), Word(8), Word(1), Bytes(30, 0)});
    struct Case {
        const char* What;
        Bytes Book;
        TEngineError Error;
    };
    Bytes truncated = BookStream({}, {{0x0204, Label5(0, 0, 15, {'a', 'b'})}});
    // A record whose size runs past the stream, in place of the sheet's EOF.
    truncated.resize(truncated.size() - 4);
    AddRecord(truncated, 0x0203, Bytes(8000, 0));
    // The record took 4 + 8000 bytes. Cutting 7990 leaves the header and 10 bytes of body, while
    // the header still claims 8000.
    truncated.resize(truncated.size() - 7990);
    Bytes longLabel = Label5(0, 0, 15, {'a', 'b', 'c'});
    longLabel[6] = 40; // says 40 bytes of text, holds 3
    // Each book is well formed except for one thing. The formula case, for example, has 20 bytes
    // of cell data and a token size of 10, but only 2 token bytes follow. The short NOTE stops
    // after row and column, before its text size, and the other names column 256 where the last
    // one, counted from 0, is 255.
    const Case cases[] = {
        {"FILEPASS", BookStream({{0x002F, Cat({Word(0x1234), Word(0x5678)})}}, {}),
         TEngineError::EncryptionUnsupported},
        {"chart OBJ without its chart", BookStream({}, {{0x005D, chartObj}, {0x0203, Bytes(14, 0)}}),
         TEngineError::FileInvalid},
        {"record past the stream", truncated, TEngineError::FileInvalid},
        {"string longer than its record", BookStream({}, {{0x0204, longLabel}}), TEngineError::FileInvalid},
        {"formula running past its record", BookStream({}, {{0x0006, Cat({Bytes(20, 0), Word(10), Bytes{0x1E, 1}})}}),
         TEngineError::FileInvalid},
        {"token without a BIFF8 form", BookStream({}, {{0x0006, Cat({Bytes(20, 0), Word(1), Bytes{0x18}})}}),
         TEngineError::FormulaTokenUnsupported},
        {"NOTE shorter than its header", BookStream({}, {{0x001C, Cat({Word(0), Word(0)})}}),
         TEngineError::FileInvalid},
        {"NOTE past the last column", BookStream({}, {{0x001C, Cat({Word(0), Word(256), Word(1), Bytes{'a'}})}}),
         TEngineError::FileInvalid},
    };
    for (const Case& c : cases) {
        TXlsFile file;
        EXPECT_EQ(AdapterError([&] { Open(file, c.Book); }), c.Error) << c.What;
    }
    // A chart OBJ followed by its chart: the chart is skipped, the cells after it stay.
    Bytes chart;
    AddRecord(chart, 0x0809, Bof5(0x0020));
    AddRecord(chart, 0x1001, Word(0));
    // The second BOF nests a substream inside the chart, closed by the first EOF. A skip that
    // stopped at that first EOF would take the next one for the end of the sheet and lose the
    // label.
    AddRecord(chart, 0x0809, Bof5(0x0020));
    AddRecord(chart, 0x000A, {});
    AddRecord(chart, 0x000A, {});
    Bytes withChart = BookStream(
        {}, {{0x005D, chartObj}, {0x0809, {}}, {0x0204, Label5(0, 0, 15, {'o', 'k'})}, {0x005D, pictureObj}});
    // Put the chart's records where the placeholder BOF stands.
    const Bytes placeholder = {0x09, 0x08, 0x00, 0x00};
    auto at = std::search(withChart.begin() + 200, withChart.end(), placeholder.begin(), placeholder.end());
    ASSERT_NE(at, withChart.end());
    at = withChart.erase(at, at + 4);
    withChart.insert(at, chart.begin(), chart.end());
    TXlsFile file;
    Open(file, withChart);
    EXPECT_EQ(Biff5Text(file, 1, 1, 1), "ok");
}

// ---- the public corpus ----

TEST(XlsFileBiff5, CorpusAgreesWithLibreOffice) {
    const fs::path corpus = fs::path(SORVELIN_CORPUS);
    if (!fs::is_directory(corpus / "files")) GTEST_SKIP() << "no corpus";
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(corpus / "files"))
        if (entry.path().filename().string().find("biff5") != std::string::npos) files.push_back(entry.path());
    // Directory order is not defined, so sorting keeps the printed report the same from run to
    // run.
    std::sort(files.begin(), files.end());
    long long cells = 0, agree = 0;
    int loaded = 0;
    for (const fs::path& path : files) {
        TXlsFile file;
        // As the program's import opens workbooks.
        file.RecoveryMode = true;
        try {
            file.OpenFileDefault(ToUtf16(path.string()));
        } catch (const Exception& e) {
            // A file that fails to load does not stop the run. It is printed and left out of the
            // count, and the comparison of loaded files with all files then fails the test at the
            // end.
            std::printf("  %s: not loaded (%s)\n", path.filename().string().c_str(), e.what());
            continue;
        }
        ++loaded;
        long long fileCells = 0, fileAgree = 0;
        std::string sample;
        for (std::int32_t s = 1; s <= file.GetSheetCount(); ++s) {
            const fs::path csv = corpus / "lo" / (path.stem().string() + "-" + ToUtf8(file.GetSheetName(s)) + ".csv");
            // Sheets for which LibreOffice wrote no CSV are passed over and add nothing to either
            // count.
            if (!fs::exists(csv)) continue;
            std::ifstream in(csv, std::ios::binary);
            const auto grid = ParseCsv(std::string(std::istreambuf_iterator<char>(in), {}));
            // The walk follows the CSV's extent, so text the workbook shows beyond the last CSV
            // row or column is not counted.
            for (std::size_t r = 0; r < grid.size(); ++r)
                for (std::size_t c = 0; c < grid[r].size(); ++c) {
                    const std::string shown = Biff5Text(file, s, static_cast<int>(r) + 1, static_cast<int>(c) + 1);
                    // Blank on both sides is no evidence and would only raise the percentage.
                    // Blank on one side counts as a difference.
                    if (grid[r][c].empty() && shown.empty()) continue;
                    // LibreOffice runs no macros: the cached results shown here are the file's.
                    if (grid[r][c] == "#MACRO?") continue;
                    ++fileCells;
                    if (shown == grid[r][c])
                        ++fileAgree;
                    else if (sample.empty())
                        sample = "sheet " + std::to_string(s) + " R" + std::to_string(r + 1) + "C" +
                                 std::to_string(c + 1) + ": \"" + shown + "\" vs \"" + grid[r][c] + "\"";
                }
        }
        cells += fileCells;
        agree += fileAgree;
        if (fileAgree < fileCells)
            std::printf("  %s: %lld/%lld; %s\n", path.filename().string().c_str(), fileAgree, fileCells,
                        sample.c_str());
    }
    // With nothing compared the figure is 0, which fails the limit below, so an empty run cannot
    // pass.
    const double agreement = cells ? 100.0 * static_cast<double>(agree) / static_cast<double>(cells) : 0;
    std::printf("biff5 corpus: %zu files, %d loaded; %lld of %lld shown cells agree (%.2f%%)\n", files.size(), loaded,
                agree, cells, agreement);
    EXPECT_EQ(loaded, static_cast<int>(files.size()));
    // The figure reached when this test was written (89.96%): what is left is number formatting
    // (LibreOffice's booleans as 1 and 0, dates before 1900, rounded seconds), where the BIFF8
    // forms of the same files differ from LibreOffice as much.
    EXPECT_GE(agreement, 89.9);
}

} // namespace
} // namespace sorvelin::engine
