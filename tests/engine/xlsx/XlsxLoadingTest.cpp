// Loading xlsx packages into the model: cells, rows and columns, sheet
// settings, shared strings with runs, styles and the workbook part.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "engine/api/inside/XlsFileInside.h"
#include "engine/formats/BorderList.h"
#include "engine/formats/FontRecord.h"
#include "engine/formats/SST.h"
#include "engine/formats/XFRecord.h"
#include "engine/formats/XFRecordList.h"
#include "engine/formulas/FormulaConvertInternalToText.h"
#include "engine/foundation/CellValue.h"
#include "engine/foundation/Theme.h"
#include "engine/foundation/ThemeColorScheme.h"
#include "engine/foundation/ThemeFontScheme.h"
#include "engine/foundation/Utf16.h"
#include "engine/foundation/XlsxTableStyleRecord.h"
#include "engine/model/ColInfoList.h"
#include "engine/model/FormulaRecord.h"
#include "engine/model/MergedCellList.h"
#include "engine/model/NameRecordList.h"
#include "engine/model/PageSetup.h"
#include "engine/model/References.h"
#include "engine/model/RowRecord.h"
#include "engine/model/Sheet.h"
#include "engine/model/SheetFeatures.h"
#include "engine/model/SheetGlobals.h"
#include "engine/model/Window.h"
#include "engine/model/WorkbookGlobals.h"
#include "engine/xlsx/OpenXmlWriter.h"
#include "engine/xlsx/PackageReader.h"
#include "engine/xlsx/XlsxRichText.h"
#include "engine/xlsx/XlsxSharedStrings.h"
#include "engine/xlsx/XlsxSheetReader.h"
#include "engine/xlsx/XlsxThemeReader.h"
#include "engine/xlsx/XlsxWorkbookModel.h"
#include "tests/support/CellWorkbookStub.h"
#include "tests/support/XlsxLoaderTestSupport.h"
#include "tests/support/XlsxTestSupport.h"

namespace sorvelin::engine {
namespace {

using xlsxtest::ErrorOf;
using xlsxtest::TTestPackage;

// Builds the package in memory and loads it without a formula workbook, so formulas are not parsed
// on this path; LoadWithFormulas below is the way for that. The stream ends with this function
// while the tests go on using the model. An error of the load reaches the caller as an exception,
// which the damage tests catch with ErrorOf.
std::unique_ptr<TXlsxWorkbookModel> LoadPackage(const TTestPackage& package, bool recovering = false) {
    TMemoryStream stream(package.Build());
    auto model = std::make_unique<TXlsxWorkbookModel>();
    TXlsxLoadOptions options;
    options.FileName = u"test.xlsx";
    options.Recovering = recovering;
    model->Load(stream, options);
    return model;
}

// Wraps one sheet's rows in a package. The text in before goes ahead of sheetData (views, column
// widths) and after goes behind it (merges, filter, margins), so a caller has to keep the order
// the format wants within each of the two. Loading is strict here; a test of recovery builds its
// package itself.
std::unique_ptr<TXlsxWorkbookModel> LoadSheet(const std::string& sheetData, const std::string& before = "",
                                              const std::string& after = "", const std::string& sst = "",
                                              const std::string& styles = "") {
    TTestPackage package;
    package.Sheets.push_back(TTestPackage::SheetXml(sheetData, before, after));
    package.SharedStrings = sst;
    package.Styles = styles;
    return LoadPackage(package);
}

// Row and column are zero-based and the sheet is the first one: B7 of a file would be row 6,
// column 1. The text has the cell's number format applied, so a test can check value and format
// together.
std::string Shown(TXlsxWorkbookModel& model, int row, int col) {
    return ToUtf8(model.GetDisplayText(0, row, col));
}

// Six cell formats give the valid style numbers 0 to 5. The last one alone has a number format, so
// s="5" is the highest good value and s="9" in the damage tests lies past the list.
const std::string SixXfs =
    "<styleSheet xmlns=\"" + xlsxtest::MainNs +
    "\"><cellXfs count=\"6\"><xf/><xf/><xf/><xf/><xf/><xf numFmtId=\"2\"/></cellXfs></styleSheet>";

// One small package per case, with the cell's displayed text compared. The r attributes in the XML
// count from 1 and the expected positions from 0. A cell without r takes the column after the cell
// before it, so the second cell of the first case is at column 1. XFD is 24*676 + 6*26 + 4 =
// 16384, thus column 16383.
TEST(XlsxSheetCells, EdgeCases) {
    const std::string sst = "<sst xmlns=\"" + xlsxtest::MainNs + "\"><si><t>first</t></si></sst>";
    // The expected text is what the cell displays under the default format. That is why the date
    // text 2020-01-02 is expected as its serial number 43832, and why an empty v shows nothing in
    // a plain cell but 0 in a formula cell.
    struct TCase {
        std::string Name;
        std::string SheetData;
        int Row, Col;
        std::string Shown;
    } cases[] = {
        {"row and cells without r", "<row><c><v>1</v></c><c><v>2</v></c></row>", 0, 1, "2"},
        {"the row part of a cell's r is ignored", "<row r=\"3\"><c r=\"B7\"><v>5</v></c></row>", 2, 1, "5"},
        {"lower-case and $ column letters", "<row r=\"1\"><c r=\"$c1\"><v>4</v></c></row>", 0, 2, "4"},
        {"the last column", "<row><c r=\"XFD1\"><v>6</v></c></row>", 0, 16383, "6"},
        {"column letters without a row", "<row><c r=\"C\"><v>8</v></c></row>", 0, 2, "8"},
        {"inline string", "<row><c t=\"inlineStr\"><is><t>inl</t></is></c></row>", 0, 0, "inl"},
        {"shared string", "<row><c t=\"s\"><v>0</v></c></row>", 0, 0, "first"},
        {"empty v is blank", "<row><c><v></v></c></row>", 0, 0, ""},
        {"formula with empty cached value shows 0", "<row><c><f>1+1</f><v></v></c></row>", 0, 0, "0"},
        {"formula text result", "<row><c t=\"str\"><f>\"a\"&amp;\"b\"</f><v>ab</v></c></row>", 0, 0, "ab"},
        {"boolean true", "<row><c t=\"b\"><v>true</v></c></row>", 0, 0, "TRUE"},
        {"boolean 0", "<row><c t=\"b\"><v>0</v></c></row>", 0, 0, "FALSE"},
        {"error", "<row><c t=\"e\"><v>#N/A</v></c></row>", 0, 0, "#N/A"},
        {"date text", "<row><c t=\"d\"><v>2020-01-02</v></c></row>", 0, 0, "43832"},
        {"number without RK form", "<row><c><v>0.1</v></c></row>", 0, 0, "0.1"},
        {"exponent", "<row><c><v>1.5E3</v></c></row>", 0, 0, "1500"},
        {"unknown one-letter type reads a number", "<row><c t=\"n\"><v>7</v></c></row>", 0, 0, "7"},
    };
    for (const TCase& c : cases) {
        // The one-string table goes into each case's package, though a single case refers to it;
        // the others must read the same with it there.
        auto model = LoadSheet(c.SheetData, "", "", sst);
        EXPECT_EQ(Shown(*model, c.Row, c.Col), c.Shown) << c.Name;
    }
}

// Style and row attributes must survive where there is no value to carry them: A2 has a format and
// no content, and row 4 has no cells at all. Row 2 of the file is index 1 here, row 4 is index 3.
TEST(XlsxSheetCells, BlankWithFormatAndRowProperties) {
    auto model = LoadSheet("<row r=\"2\" ht=\"500\" customHeight=\"1\" hidden=\"1\" outlineLevel=\"2\">"
                           "<c r=\"A2\" s=\"5\"/></row><row r=\"4\" ht=\"-3\"/>",
                           "", "", "", SixXfs);
    TCellList& cells = model->Sheet(0).Cells();
    // The format starts at -1, a number no cell has, so the 5 expected below can come only from
    // GetValue.
    std::int32_t xf = -1;
    TCellValue value;
    cells.GetValue(1, 0, -1, xf, value);
    EXPECT_TRUE(value.IsEmpty());
    EXPECT_EQ(xf, 5);
    EXPECT_TRUE(cells.GetCell(1, 0).IsBlank());
    TRowRecord* row = cells.GetRowRecord(1);
    ASSERT_NE(row, nullptr);
    // 500 points would be 10,000 twentieths of a point. The height is held to 8192 of them, 409.6
    // points, instead of being refused; the negative height of row 4 is held to 0 in the same way.
    EXPECT_EQ(row->GetHeight(), 8192);
    EXPECT_TRUE(row->IsHidden());
    EXPECT_EQ(row->GetOutlineLevel(), 2);
    // customHeight="1" is what turns the automatic height off, so that a later fitting of rows
    // leaves the file's height alone.
    EXPECT_FALSE(row->IsAutoHeight());
    EXPECT_EQ(cells.GetRowRecord(3)->GetHeight(), 0);
}

// Strict loading stops at the first damaged row or cell, and the error must say which kind of
// damage it was. Recovery has to get past the same kinds of damage and still deliver the sound
// cells around them.
TEST(XlsxSheetCells, DamagedInputRaisesOrIsPassedOverWhenRecovering) {
    const std::string sst = "<sst xmlns=\"" + xlsxtest::MainNs + "\"><si><t>only</t></si></sst>";
    // Error is a piece of the expected message, not the whole of it. The limits are tested just
    // past their ends: XFE is the column after the last one, XFD, and shared string 1 is asked of
    // a table that holds just string 0. The boolean "TRUE" fails although "true" in lower case is
    // read.
    struct TCase {
        std::string SheetData;
        std::string Error;
    } cases[] = {
        {"<row r=\"0\"><c><v>1</v></c></row>", "Invalid Row"},
        {"<row r=\"-5\"><c><v>1</v></c></row>", "Invalid Row"},
        {"<row r=\"2000000\"><c><v>1</v></c></row>", "Invalid Row"},
        {"<row><c r=\"XFE1\"><v>1</v></c></row>", "Invalid Cell"},
        {"<row><c r=\"12\"><v>1</v></c></row>", "Invalid Cell"},
        {"<row><c s=\"9\"><v>1</v></c></row>", "File invalid"},
        {"<row><c t=\"s\"><v>1</v></c></row>", "File invalid"},
        {"<row><c t=\"b\"><v>TRUE</v></c></row>", "Invalid cell value"},
        {"<row><c t=\"e\"><v>#BAD</v></c></row>", "Invalid error code"},
        {"<row><c><v>abc</v></c></row>", "not a valid floating point value"},
        {"<row><c t=\"s\"><f>A1</f><v>0</v></c></row>", "File invalid"},
        {"<row><c><v>1</v></row>", "File invalid"},
    };
    for (const TCase& c : cases) {
        TTestPackage package;
        package.Sheets.push_back(TTestPackage::SheetXml(c.SheetData));
        package.SharedStrings = sst;
        package.Styles = SixXfs;
        // ErrorOf gives "<no error>" when nothing was thrown. None of the expected pieces occurs
        // in that text, so a damaged sheet that loads without complaint fails here too.
        EXPECT_NE(ErrorOf([&] { LoadPackage(package); }).find(c.Error), std::string::npos) << c.SheetData;
    }
    // Recovery passes over rows outside the sheet and formats past the list.
    TTestPackage package;
    package.Sheets.push_back(
        TTestPackage::SheetXml("<row r=\"0\"><c><v>1</v></c></row><row r=\"3\"><c s=\"99\"><v>2</v></c></row>"));
    // Row 0 does not exist and its cell is dropped. Row 3 is read although its cell names format
    // 99, and the value 2 then shows without that format.
    auto model = LoadPackage(package, true);
    EXPECT_EQ(Shown(*model, 2, 0), "2");
}

// ---- rows scanned in place against the tag-by-tag reader ----

// What reading a part's sheetData gives: the error raised (if any), then
// every row record and cell with its format and value, one line each, then
// the worksheet's elements after it as the reader then sees them.
std::vector<std::string> SheetDataRead(const std::string& xml, TSST& sst, bool recovering, bool scan) {
    // The workbook stub and the cell list are made anew for each reading, so the two ways of
    // reading can't see each other's rows. The shared string table belongs to the caller and is
    // the one thing two readings have in common.
    test::TCellWorkbookStub book;
    TCellList cells(&book.Globals);
    TMemoryStream stream(std::vector<std::uint8_t>(xml.begin(), xml.end()));
    TOpenXmlReader reader(stream, false);
    // With the main namespace as the default one, InDefaultNamespace can tell at the end whether
    // the reader still resolves names properly after the rows. A scan that lost the declarations
    // in force would show there.
    reader.SetDefaultNamespace(ToUtf16(xlsxtest::MainNs));
    TXlsxSheetOptions options;
    options.SST = &sst;
    options.Recovering = recovering;
    // Formats 0 to 5 are valid, as with the six formats of SixXfs, so a case with s="9" is past
    // the end without a styles part having to be read.
    options.CellXFCount = 6;
    std::vector<std::string> after;
    // Stays false until sheetData has been read, so elements ahead of the rows are skipped without
    // leaving a line in the result.
    bool dataRead = false;
    // The handler has to be a named std::function because it hands itself on: the worksheet
    // element sends its children back through the same handler, where sheetData and its siblings
    // are told apart.
    std::function<void()> element = [&] {
        if (reader.GetLocalName() == u"sheetData") {
            // The last argument chooses the way: true scans the rows in place, false goes tag by
            // tag. Everything else in this function is the same for both, so a difference in the
            // lines comes from the rows' reading.
            ReadXlsxSheetData(reader, cells, options, scan);
            dataRead = true;
        } else if (reader.GetLocalName() == u"worksheet") {
            reader.ForEachChild(element);
        } else {
            // Elements after the rows are noted by name and namespace. If the scan stopped a
            // little too early or too late, the next name would differ or be missing, even with
            // all cells right.
            if (dataRead)
                after.push_back("then " + ToUtf8(reader.GetLocalName()) +
                                (reader.InDefaultNamespace() ? " in the default namespace" : " elsewhere"));
            reader.SkipTag();
        }
    };
    std::vector<std::string> lines{ErrorOf([&] { reader.ForEachRootElement(element); })};
    for (std::int32_t r = 0; r < cells.GetCount(); ++r) {
        const TCellAndRowRecordList* row = cells.GetRowList(r);
        // A row nobody wrote to has no list. A row list without a row record is still listed below
        // for its cells.
        if (!row) continue;
        if (const TRowRecord* record = row->GetRowRecord())
            lines.push_back("row " + std::to_string(r) + " height " + std::to_string(record->GetHeight()) +
                            " options " + std::to_string(record->GetOptions()) + " xf " +
                            std::to_string(record->GetXF()));
        for (std::int32_t i = 0; i < row->Count(); ++i) {
            // The list holds the cells present, not one entry per column, so i is a position in it
            // and the column must be asked of the cell. For a row with just D4, i is 0 and the
            // column 3.
            const std::int32_t col = row->GetCell(i).GetCol();
            std::int32_t xf = -1;
            TCellValue value;
            cells.GetValue(r, col, -1, xf, value);
            // The kind is written beside the text because different values can look alike: the
            // number 1 and the text "1" would otherwise give the same line.
            lines.push_back(std::to_string(r) + "," + std::to_string(col) + " xf " + std::to_string(xf) + " kind " +
                            std::to_string(static_cast<int>(value.Kind())) + " " + ToUtf8(value.ToString()));
        }
    }
    // These go last, so that the caller can take the final line as the element that followed the
    // rows.
    lines.insert(lines.end(), after.begin(), after.end());
    return lines;
}

// Makes a table of count strings, "shared 0" upwards, without runs. With a count of 3 the valid
// indexes are 0 to 2, and the case whose cell asks for string 3 is one past the end.
// BeginXlsxEntries comes before the first entry is added.
std::unique_ptr<TSST> SharedStrings(std::int32_t count) {
    auto sst = std::make_unique<TSST>();
    sst->BeginXlsxEntries(0);
    for (std::int32_t i = 0; i < count; ++i)
        sst->AddXlsxEntry(nullptr, u"shared " + ToUtf16(std::to_string(i)), {});
    return sst;
}

// The rows in a worksheet, with an element after them that the sheet's reader must still see
// in the main namespace.
std::string Data(const std::string& rows) {
    // The prefix x is bound to the main namespace as well, so x:row and x:c in the cases are
    // ordinary rows and cells under another spelling. The rows are pasted in unchecked: a case
    // with an unclosed row leaves the whole document malformed, as it means to.
    return "<worksheet xmlns=\"" + xlsxtest::MainNs + "\" xmlns:x=\"" + xlsxtest::MainNs + "\"><sheetData>" + rows +
           "</sheetData><mergeCells count=\"1\"><mergeCell ref=\"B2:D2\"/></mergeCells></worksheet>";
}

// The tag-by-tag reader is the measure here: no result is written out by hand, and the scan merely
// has to agree with it, errors included. A new case therefore needs its row text and nothing more.
TEST(XlsxSheetCells, ScannedRowsGiveWhatTheReaderGives) {
    // A single cell text of 5000 characters, far longer than the other values, so that one value
    // takes up a good stretch of the input by itself.
    const std::string longText(5000, 'w');
    // Row 500, for example, has 3500.5 in A, shared string 500 % 3 = 2 in B and, as a multiple of
    // 500, a formula cell without r after them. The formula rows are sprinkled in so that the long
    // plain stretch is interrupted several times.
    std::string manyRows;
    // Enough rows to cross the reader's blocks at many places.
    for (int r = 1; r <= 3000; ++r)
        manyRows += "<row r=\"" + std::to_string(r) + "\" spans=\"1:3\" x14ac:dyDescent=\"0.25\"><c r=\"A" +
                    std::to_string(r) + "\"><v>" + std::to_string(r * 7) + ".5</v></c><c r=\"B" + std::to_string(r) +
                    "\" t=\"s\"><v>" + std::to_string(r % 3) + "</v></c>" + (r % 500 == 0 ? "<c><f>1</f></c>" : "") +
                    "</row>";
    // The texts vary what a scan could take for granted: single quotes and blanks in tags,
    // prefixes, namespaces declared on a row or cell, entities, escapes such as _x0041_, comments,
    // CDATA, repeated attributes and a row whose r comes after eleven others. The rest are damaged
    // values and positions, which strict and recovering reading treat differently.
    const std::string cases[] = {
        "<row r=\"1\"><c r=\"A1\" s=\"2\" t=\"n\"><v>1.5</v></c><c t=\"s\" s=\"1\" r=\"C1\"><v>2</v></c></row>",
        "<row r = '2' ><c  r = 'B2'\n\tt='b' ><v>1</v ></c ><c r='C2' t=\"e\"><v>#N/A</v></c></row >",
        "<row><c><v>1</v></c><c/><c><v/></c><c><v></v></c><c t=\"str\"><v>text &amp; more</v></c></row>",
        "<row><c t=\"str\"><v>plain text</v></c><c t=\"str\"><v>a_x0041_b</v></c><c><v>1\r\n</v></c></row>",
        "<row><c t=\"inlineStr\"><is><t>inline</t></is></c><c t=\"inlineStr\"/><c t=\"inlineStr\"></c></row>",
        "<row r=\"3\" ht=\"30\" customHeight=\"1\" hidden=\"true\" outlineLevel=\"2\" s=\"3\" customFormat=\"1\"/>",
        "<row r=\"4\" ht=\"12.5\" collapsed=\"1\" thickTop=\"1\" thickBot=\"0\" ph=\"1\"><c r=\"D4\"/></row>",
        "<row r=\"5\"><x:c r=\"A5\"><x:v>3</x:v></x:c><c r=\"B5\"><v>4</v></c></row>",
        "<x:row r=\"6\"><c><v>5</v></c></x:row><row r=\"7\"><c><v>6</v></c></row>",
        "<row r=\"8\" xmlns:y=\"urn:y\"><c y:r=\"C8\"><v>7</v></c></row><row><c xmlns=\"urn:z\"><v>8</v></c></row>",
        "<row r=\"9\"><c r=\"A9\"><f>1+1</f><v>2</v></c><c><v>9</v></c></row><row><c><v>10</v></c></row>",
        "<row r=\"10\"><!-- note --><c><v>1</v></c><c><v><![CDATA[2]]></v></c>text<c><v>3</v></c></row>",
        "<row r=\"11\" r=\"12\"><c r=\"B1\" r=\"C1\" s=\"1\" s=\"2\"><v>1</v></c></row>",
        "<row a1=\"1\" a2=\"1\" a3=\"1\" a4=\"1\" a5=\"1\" a6=\"1\" a7=\"1\" a8=\"1\" a9=\"1\" a10=\"1\" a11=\"1\" "
        "r=\"13\"><c><v>1</v></c></row>",
        "<row r=\"14\"><c r=\"A14\" t=\"d\"><v>2020-01-02</v></c><c t=\"str\"><v>" + longText + "</v></c></row>",
        "<row r=\"15\"><c><v> 1e3 </v></c><c><v>0x10</v></c></row>",
        "<row r=\"16\"><c r=\"B16\"><v>1</v><extLst/></c><c><v>2</v></c></row>",
        "<row r=\"17\"><c r=\"A17\" s=\"9\"><v>1</v></c></row>",
        "<row r=\"18\"><c t=\"s\"><v>3</v></c></row>",
        "<row r=\"19\"><c r=\"XFE19\"><v>1</v></c></row>",
        "<row r=\"0\"><c><v>1</v></c></row><row r=\"20\"><c><v>2</v></c></row>",
        "<row r=\"-5\"/><row r=\"2000000\"><c><v>1</v></c></row><row r=\"21\"><c><v>2</v></c></row>",
        "<row r=\"22\"><c t=\"b\"><v>TRUE</v></c></row>",
        "<row r=\"23\"><c><v>abc</v></c></row>",
        "<row r=\"24\"><c r=\"A24\" s=\"1\"><v>1</v></c>",
        "<row r=\"25\"><c r=\"A25\"><v>1</v></c></row><other/><row r=\"26\"><c><v>2</v></c></row>",
        manyRows,
    };
    for (const std::string& rows : cases)
        for (const bool recovering : {false, true}) {
            // Both readings of a pair use the same table of three strings, so an index means the
            // same string in each.
            const auto sst = SharedStrings(3);
            const std::vector<std::string> scanned = SheetDataRead(Data(rows), *sst, recovering, true);
            const std::vector<std::string> read = SheetDataRead(Data(rows), *sst, recovering, false);
            // Whole lists are compared, so a damaged row must fail with the same message and after
            // the same cells in both ways. The row text in the failure output is cut at 300
            // characters because of the 3000-row case.
            EXPECT_EQ(scanned, read) << rows.substr(0, 300) << (recovering ? " (recovering)" : "");
            // Something read or an error raised.
            EXPECT_TRUE(read.size() > 1 || read[0] != "<no error>") << rows.substr(0, 300);
            // After an error the reading has stopped, and the last line may be a cell or the
            // message itself. Without one, the merged cells after the rows must still have been
            // reached in the main namespace.
            if (read[0] == "<no error>")
                EXPECT_EQ(read.back(), "then mergeCells in the default namespace") << rows.substr(0, 300);
        }
}

// Every worksheet of the corpus gives the same cells scanned and read tag by tag.
TEST(XlsxSheetCells, CorpusSheetsScannedGiveWhatTheReaderGives) {
    namespace fs = std::filesystem;
    const fs::path corpus = fs::path(SORVELIN_CORPUS) / "files";
    // The corpus is not needed to build the tests, so a machine without it skips this one instead
    // of failing it.
    if (!fs::is_directory(corpus)) GTEST_SKIP() << "no corpus";
    std::int32_t sheets = 0;
    for (const auto& file : fs::directory_iterator(corpus)) {
        const std::string ext = file.path().extension().string();
        if (ext != ".xlsx" && ext != ".xlsm") continue;
        // The parts of a file are first gathered as text, since the shared strings can stand after
        // the worksheets in the zip and each sheet needs them before its cells are read.
        std::vector<std::pair<std::string, std::string>> parts;
        std::string sstXml;
        try {
            TMemoryStream stream(xlsxtest::ReadFileBytes(file.path()));
            TPackageReader package(stream);
            for (std::int32_t i = 0; i < package.Zip().Entries().Count(); ++i) {
                const std::u16string name = package.Zip().Entries().Items(i).FileName;
                // The ending matters as much as the folder: a sheet's relationships,
                // xl/worksheets/_rels/sheet1.xml.rels, begin the same way but end in .rels and
                // must not be read as a sheet.
                const bool sheet = name.rfind(u"xl/worksheets/", 0) == 0 && name.ends_with(u".xml");
                if (!sheet && name != u"xl/sharedStrings.xml") continue;
                auto part = package.Zip().OpenEntryByName(name);
                // The string is sized to the inflated length first, because ReadBuffer writes
                // straight into it.
                std::string xml(static_cast<std::size_t>(part->GetSize()), '\0');
                part->ReadBuffer(xml.data(), xml.size());
                if (sheet)
                    parts.emplace_back(ToUtf8(name), std::move(xml));
                else
                    sstXml = std::move(xml);
            }
        } catch (const Exception&) {
            // A file that is no readable package is passed over along with whatever parts had been
            // gathered from it; its damage is not the subject here.
            continue;
        }
        for (const auto& [name, xml] : parts) {
            // The table is read again for each sheet, so no sheet starts with what the cells of
            // another left in it. It stays empty when the package has no shared strings, and cells
            // that ask for one then go through the error path.
            TSST sst;
            if (!sstXml.empty()) {
                TMemoryStream sstStream(std::vector<std::uint8_t>(sstXml.begin(), sstXml.end()));
                TOpenXmlReader reader(sstStream, false);
                // An error in the shared strings is swallowed on purpose. Both ways of reading
                // then work with the same incomplete table, so their results can still be
                // compared.
                ErrorOf([&] {
                    reader.ForEachRootElement([&] {
                        if (reader.GetLocalName() == u"sst")
                            ReadXlsxSst(reader, sst, nullptr);
                        else
                            reader.SkipTag();
                    });
                });
            }
            // Four readings per sheet: scanned and tag by tag, strict and recovering. A sheet may
            // well fail in the strict pair, as long as both fail alike.
            for (const bool recovering : {false, true})
                EXPECT_EQ(SheetDataRead(xml, sst, recovering, true), SheetDataRead(xml, sst, recovering, false))
                    << file.path().filename().string() << " " << name;
            ++sheets;
        }
    }
    // Without this count the test would pass on an empty or unreadable corpus, having compared
    // nothing.
    EXPECT_GT(sheets, 100);
}

// Loads into a workbook object, which parses names and formulas.
std::unique_ptr<TXlsFile> LoadWithFormulas(const TTestPackage& package, bool recovering = false) {
    // The workbook object must exist before the options, as the font context and the formula
    // workbook in them both point into it. It is returned by pointer, so those addresses stay good
    // after the load as well.
    auto xls = std::make_unique<TXlsFile>();
    TMemoryStream stream(package.Build());
    TXlsxLoadOptions options;
    options.Recovering = recovering;
    options.FontContext = xls.get();
    // This is the setting that has names and formulas parsed. LoadPackage leaves it out, and a
    // damaged formula such as SUM( fails a load through this function.
    options.Formulas = sorvelin::engine::TXlsFileInside::CellWorkbook(*xls).GetFormulaWorkbook();
    TXlsxLoadedParts parts;
    LoadXlsxIntoWorkbook(stream, sorvelin::engine::TXlsFileInside::Workbook(*xls), options, parts);
    // Sheets are counted from 1 in the API, so this is the first sheet of the file, whatever tab
    // the file had active.
    xls->SetActiveSheetIndex(1);
    return xls;
}

// One sheet holds every kind of formula cell the format has, with its cached results. Two ways of
// counting meet in the checks: GetCellValueOnSheet(1, 2, 2) counts from 1 and GetCell(1, 1) from
// 0, and both mean B2.
TEST(XlsxSheetCells, FormulasSharedArrayAndDataTable) {
    TTestPackage package;
    package.Workbook = "<workbook xmlns=\"" + xlsxtest::MainNs + "\" xmlns:r=\"" + xlsxtest::RelNs +
                       "\"><sheets><sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/>"
                       "<sheet name=\"Other one\" sheetId=\"2\" r:id=\"rId2\"/></sheets><definedNames>"
                       "<definedName name=\"First\">Second*2</definedName>"
                       "<definedName name=\"Second\">Data!$A$1</definedName>"
                       "<definedName name=\"_xlnm.Print_Area\" localSheetId=\"1\">'Other one'!$A$1:$B$2</definedName>"
                       "</definedNames></workbook>";
    package.Sheets.push_back(TTestPackage::SheetXml(
        "<row r=\"1\"><c r=\"A1\"><v>3</v></c><c r=\"B1\"><f t=\"shared\" ref=\"B1:B2\" si=\"0\">A1*2</f><v>6</v></c>"
        "<c r=\"C1\"><f t=\"array\" ref=\"C1:C3\" aca=\"1\">A1:A3*10</f><v>30</v></c>"
        "<c r=\"D1\" t=\"str\"><f ca=\"1\">=First&amp;\"x\"</f><v>6x</v></c>"
        "<c r=\"E1\"><f>'Other one'!A1+1</f><v>8</v></c></row>"
        "<row r=\"2\"><c r=\"A2\"><v>4</v></c><c r=\"B2\"><f t=\"shared\" si=\"0\"/><v>8</v></c>"
        "<c r=\"C2\"><v>40</v></c><c r=\"D2\" t=\"e\"><f>1/0</f><v>#DIV/0!</v></c>"
        "<c r=\"E2\"><f t=\"dataTable\" ref=\"E2:F3\" dt2D=\"1\" dtr=\"1\" r1=\"A1\" r2=\"A2\"/><v>1</v></c></row>"
        "<row r=\"3\"><c r=\"C3\" s=\"0\"><v>0</v></c><c r=\"F3\"><v>5</v></c><c r=\"A3\"><f></f><v>2</v></c></row>"));
    package.Sheets.push_back(TTestPackage::SheetXml("<row><c><v>7</v></c></row>"));
    auto xls = LoadWithFormulas(package);
    // Gives the formula text as the API reports it. A cell without a formula gives a fixed phrase,
    // so a wrong kind of cell shows up in a comparison of texts instead of ending the test.
    auto formula = [&](std::int32_t row, std::int32_t col) {
        std::int32_t xf = 0;
        const TCellValue value = xls->GetCellValueOnSheet(1, row, col, xf);
        return value.IsFormula() ? ToUtf8(value.AsFormula().Text) : "not a formula";
    };
    auto result = [&](std::int32_t row, std::int32_t col) {
        std::int32_t xf = 0;
        return xls->GetCellValueOnSheet(1, row, col, xf).FormulaResult();
    };
    EXPECT_EQ(formula(1, 2), "=A1*2");
    EXPECT_EQ(formula(2, 2), "=A2*2"); // the shared formula placed at B2
    EXPECT_EQ(result(2, 2).AsNumber(), 8);
    // The array anchor holds the array formula; its members, made before their
    // own cells were read, point at it and take those cells' cached results.
    TCellList& cells = sorvelin::engine::TXlsFileInside::Workbook(*xls).Sheets().GetItem(0).Cells();
    // C1, counted from 0. The array record hangs on this cell alone, while C2 and C3 find it
    // through their anchor.
    const TFormulaRecord* anchor = cells.GetCell(0, 2).AsFormulaRecord();
    ASSERT_NE(anchor, nullptr);
    ASSERT_NE(anchor->GetArrayRecord(), nullptr);
    // The range C1:C3 ends in row 3 of the file, which is 2 here; the option bit next to it comes
    // from aca="1".
    EXPECT_EQ(anchor->GetArrayRecord()->GetRange().Bottom, 2);
    EXPECT_EQ(anchor->GetArrayRecord()->Options, 1);
    EXPECT_EQ(ToUtf8(sorvelin::engine::TXlsFileInside::CellWorkbook(*xls).GetFormulaText(
                  *anchor->GetArrayRecord()->GetTokens(), 0, 2, nullptr, 0)),
              "=A1:A3*10");
    // C2 and C3. C2 has a cell of its own in the file with a value and no formula, C3 likewise,
    // and both have become members of the array all the same.
    for (std::int32_t row : {1, 2}) {
        std::int32_t anchorRow = -1, anchorCol = -1;
        const TFormulaRecord* member = cells.GetCell(row, 2).AsFormulaRecord();
        ASSERT_NE(member, nullptr) << row;
        EXPECT_TRUE(member->TryGetAnchor(anchorRow, anchorCol));
        // Row and column are checked in one number: 0 * 100 + 2 is 2 for the anchor C1. The
        // starting values of -1 would give -101, so an anchor left unset can't pass.
        EXPECT_EQ(anchorRow * 100 + anchorCol, 2);
    }
    // The file has 30 at the anchor and 40 in C2's own cell. Reading 40 shows that the later cell
    // filled in the member's result and did not replace the member by a plain value.
    EXPECT_EQ(result(2, 3).AsNumber(), 40);
    // Through the API every cell of an array or a data table reads its first cell's formula in braces.
    for (const auto& [row, col, text] : std::vector<std::tuple<int, int, std::string>>{
             {1, 3, "{=A1:A3*10}"}, {3, 3, "{=A1:A3*10}"}, {2, 5, "{=TABLE(A1,A2)}"}, {3, 6, "{=TABLE(A1,A2)}"}})
        EXPECT_EQ(formula(row, col), text) << row << "," << col;
    EXPECT_EQ(formula(1, 4), "=First&\"x\"");
    EXPECT_EQ(ToUtf8(result(1, 4).AsString()), "6x");
    EXPECT_EQ(formula(1, 5), "='Other one'!A1+1");
    EXPECT_TRUE(result(2, 4).IsError());
    // E2, the first cell of the data table E2:F3. The table is a formula cell even though its f
    // element has no text.
    const TFormulaRecord* table = cells.GetCell(1, 4).AsFormulaRecord();
    ASSERT_NE(table, nullptr);
    ASSERT_NE(table->GetTableRecord(), nullptr);
    // dt2D and dtr are both set and give one bit each, 0x08 and 0x04, together 0x0C.
    EXPECT_EQ(table->GetTableRecord()->GetFlags(), 0x0C);
    // The second input cell is A2, row 1 when counted from 0. The right edge checked next is
    // column F, which is 5.
    EXPECT_EQ(table->GetTableRecord()->GetSecondInputRow(), 1);
    EXPECT_EQ(table->GetTableRecord()->GetRange().Right, 5);
    // F3 lies in the table but has just a value in the file. It must be a formula cell and yet
    // keep that value, 5, as its result.
    ASSERT_NE(cells.GetCell(2, 5).AsFormulaRecord(), nullptr);
    EXPECT_EQ(result(3, 6).AsNumber(), 5);
    EXPECT_EQ(formula(3, 1), "not a formula"); // an empty formula text is a value cell
    // Names: all texts first, so First may refer to the later Second.
    TNameRecordList& names = sorvelin::engine::TXlsFileInside::Workbook(*xls).Globals().Names();
    ASSERT_EQ(names.GetCount(), 3);
    // A token size above zero means that the text Second*2 was parsed, although the name it uses
    // stands after it in the file.
    EXPECT_GT(names.GetItem(0)->GetTokenSize(), 0);
    EXPECT_TRUE(names.GetItem(2)->IsBuiltIn());
    // localSheetId counts from 0 and is kept as that number, so 1 is the sheet "Other one" that
    // the print area lies on.
    EXPECT_EQ(names.GetItem(2)->GetScope(), 1);

    // A cached shared-string type on a formula, an array range naming a sheet
    // and a formula that does not parse fail the load.
    for (const std::string cell : {"<c><f>1</f><v>0</v></c>", "<c t=\"s\"><f>1</f><v>0</v></c>",
                                   "<c><f t=\"array\" ref=\"Data!A1\">1</f></c>", "<c><f>SUM(</f></c>"}) {
        TTestPackage bad;
        bad.Sheets.push_back(TTestPackage::SheetXml("<row>" + cell + "</row>"));
        const std::string error = ErrorOf([&] { LoadWithFormulas(bad); });
        // The first text is the control: it differs from the second in the cell type alone. Its
        // loading shows that the failure of the second comes from the shared-string type and not
        // from a formula without a row or cell number.
        if (cell == "<c><f>1</f><v>0</v></c>")
            EXPECT_EQ(error, "<no error>") << cell;
        else
            EXPECT_NE(error, "<no error>") << cell;
    }
    // Recovery keeps the cached result of a formula that does not parse.
    TTestPackage damaged;
    damaged.Sheets.push_back(TTestPackage::SheetXml("<row><c><f>SUM(</f><v>4</v></c></row>"));
    // The same text SUM( fails the strict load just above; here the flag is the difference, and
    // the 4 in the file is what is left to show.
    auto recovered = LoadWithFormulas(damaged, true);
    std::int32_t xf = 0;
    EXPECT_EQ(recovered->GetCellValueOnSheet(1, 1, 1, xf).AsNumber(), 4);
}

// Formulas whose texts differ only where their relative references point share one parse, and
// each still reads, calculates and follows inserted rows as its own.
TEST(XlsxSheetCells, FormulasOfOneShapeShareTheirTokens) {
    // Down each column the formulas have one shape: B runs from A1*2 to A6*2. Column C writes its
    // reference with a small a, which must not make a shape of its own, and E contains the text
    // "A1", which must not be moved along with the real references.
    std::string rows;
    for (int r = 1; r <= 6; ++r) {
        const std::string n = std::to_string(r);
        rows += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + n + "</v></c><c r=\"B" + n + "\"><f>A" + n +
                "*2</f><v>0</v></c><c r=\"C" + n + "\"><f>$A$1+a" + n + "</f><v>0</v></c><c r=\"D" + n +
                "\"><f>SUM(A$1:A" + n + ")</f><v>0</v></c><c r=\"E" + n + "\" t=\"str\"><f>A" + n +
                "&amp;\"A1\"</f><v></v></c></row>";
    }
    TTestPackage package;
    package.Sheets.push_back(TTestPackage::SheetXml(rows));
    // The cached results in the file are 0 or empty, so the numbers checked after Recalc can't
    // have been read from it.
    auto xls = LoadWithFormulas(package);
    TCellList& cells = sorvelin::engine::TXlsFileInside::Workbook(*xls).Sheets().GetItem(0).Cells();
    auto formula = [&](std::int32_t row, std::int32_t col) {
        std::int32_t xf = 0;
        const TCellValue value = xls->GetCellValueOnSheet(1, row, col, xf);
        return value.IsFormula() ? ToUtf8(value.AsFormula().Text) : "not a formula";
    };
    for (int r = 1; r <= 6; ++r) {
        const std::string n = std::to_string(r);
        EXPECT_EQ(formula(r, 2), "=A" + n + "*2");
        EXPECT_EQ(formula(r, 3), "=$A$1+A" + n);
        EXPECT_EQ(formula(r, 4), "=SUM(A$1:A" + n + ")");
        EXPECT_EQ(formula(r, 5), "=A" + n + "&\"A1\"");
        // Reading the text lent the tokens: the cells still share them.
        for (int c = 1; c <= 4; ++c)
            EXPECT_FALSE(cells.GetCell(r - 1, c).AsFormulaRecord()->HasOwnTokens()) << r << "," << c;
    }
    // Calculation runs over the shared tokens too. In row 4 they have to give 4*2 = 8 in B, 1+4 =
    // 5 in C and 1+2+3+4 = 10 in D, each from the cell's own place.
    xls->Recalc(true);
    std::int32_t xf = 0;
    for (int r = 1; r <= 6; ++r) {
        EXPECT_EQ(xls->GetCellValueOnSheet(1, r, 2, xf).FormulaResult().AsNumber(), r * 2);
        EXPECT_EQ(xls->GetCellValueOnSheet(1, r, 3, xf).FormulaResult().AsNumber(), r + 1);
        EXPECT_EQ(xls->GetCellValueOnSheet(1, r, 4, xf).FormulaResult().AsNumber(), r * (r + 1) / 2);
    }
    // Rows inserted above row 3 of a freshly read sheet: the references below move down.
    auto moved = LoadWithFormulas(package);
    // The workbook is loaded afresh so that the insertion meets cells nobody has read or
    // calculated yet, with their tokens still in the shared state.
    moved->InsertAndCopyRange(TXlsCellRange::Create(3, 1, 3, 5), 3, 1, 1, 2, 2, nullptr, 0, false);
    // The formula lambda holds xls by reference and so reads the new workbook from here on. The
    // cell list taken earlier belonged to the old one, which is destroyed by this assignment, and
    // must not be used after it.
    xls = std::move(moved);
    // Six rows have become seven. Row 2 lies above the insertion and keeps A2, while old row 6 is
    // now row 7 and its SUM(A$1:A6) reaches to A7. Both began with shared tokens, so the change to
    // the lower rows must not reach the upper ones.
    EXPECT_EQ(formula(2, 2), "=A2*2");
    EXPECT_EQ(formula(4, 2), "=A4*2");
    EXPECT_EQ(formula(7, 4), "=SUM(A$1:A7)");
    EXPECT_EQ(formula(7, 3), "=$A$1+A7");
}

// Formula cells of one shape keep each its own cached result, whatever its type, the order of
// its children or a leading "=", and a cached result a formula cannot have still fails the load.
TEST(XlsxSheetCells, FormulasOfOneShapeKeepTheirCachedResults) {
    struct TCase {
        std::string Cell; // the "c" element of row N, column B, with @ where the row goes
        std::string Result;
    };
    // Case i becomes row i + 1, and the formula is the same shape in all of them, so from the
    // second row on the results have to be read beside shared tokens. #N/A has the error code
    // 0x2A, which is 42, and 1900-01-02 is day 2. An empty v counts as 0, but a missing one leaves
    // the result empty.
    const std::vector<TCase> cases = {
        {"<c r=\"B@\"><f>A@*2</f><v>4</v></c>", "number 4"},
        {"<c r=\"B@\" t=\"b\"><f>A@*2</f><v>1</v></c>", "boolean 1"},
        {"<c r=\"B@\" t=\"e\"><f>A@*2</f><v>#N/A</v></c>", "error 42"},
        {"<c r=\"B@\" t=\"str\"><f>A@*2</f><v>ten</v></c>", "text ten"},
        {"<c r=\"B@\"><f>A@*2</f><v></v></c>", "number 0"},
        {"<c r=\"B@\"><v>16</v><f>=A@*2</f></c>", "number 16"},
        {"<c r=\"B@\" t=\"d\"><f>A@*2</f><v>1900-01-02</v></c>", "number 2"},
        {"<c r=\"B@\" s=\"1\"><f>A@*2</f><v>18</v></c>", "number 18"},
        {"<c r=\"B@\"><f>A@*2</f></c>", "empty"},
    };
    // Puts the row number in place of every @ and adds a number cell in column A for the formula
    // to point at. With row 3, A@*2 becomes A3*2 and A3 holds 3.
    auto rowXml = [](const std::string& cell, int r) {
        std::string text = cell;
        // The search starts from the beginning each time and ends because the digits put in
        // contain no @.
        for (std::size_t at; (at = text.find('@')) != std::string::npos;)
            text.replace(at, 1, std::to_string(r));
        return "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" + std::to_string(r) +
               "</v></c>" + text + "</row>";
    };
    std::string rows;
    for (std::size_t i = 0; i < cases.size(); ++i)
        rows += rowXml(cases[i].Cell, static_cast<int>(i) + 1);
    TTestPackage package;
    package.Sheets.push_back(TTestPackage::SheetXml(rows));
    package.Styles = SixXfs;
    auto xls = LoadWithFormulas(package);
    TCellList& cells = sorvelin::engine::TXlsFileInside::Workbook(*xls).Sheets().GetItem(0).Cells();
    // Writes a result as its type and its value, so that the boolean 1 and the number 1 are
    // different texts. Numbers are cut to whole ones, which suits the cases above and would hide a
    // fraction.
    auto shown = [](const TSingleFormulaValue& v) -> std::string {
        if (v.IsNumber()) return "number " + std::to_string(static_cast<int>(v.AsNumber()));
        if (v.IsBoolean()) return "boolean " + std::to_string(v.AsBoolean());
        if (v.IsError()) return "error " + std::to_string(v.AsError());
        if (v.IsString()) return "text " + ToUtf8(v.AsString());
        return v.IsEmpty() ? "empty" : "other";
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const int r = static_cast<int>(i) + 1;
        std::int32_t xf = 0;
        const TCellValue value = xls->GetCellValueOnSheet(1, r, 2, xf);
        ASSERT_TRUE(value.IsFormula()) << cases[i].Cell;
        // The text is the same whether the file wrote the formula with a leading "=" or without,
        // and whether v stood before f or after it.
        EXPECT_EQ(ToUtf8(value.AsFormula().Text), "=A" + std::to_string(r) + "*2") << cases[i].Cell;
        EXPECT_EQ(shown(value.FormulaResult()), cases[i].Result) << cases[i].Cell;
        // One case alone has an s attribute, with the value 1, so searching for "s=" is enough to
        // know the expected format. A new case with another style number would need more than
        // this.
        EXPECT_EQ(xf, cases[i].Cell.find("s=") != std::string::npos ? 1 : 0) << cases[i].Cell;
        // Sharing is required of the cells after row 1, which have an earlier formula of the same
        // shape to share with.
        if (r > 1) EXPECT_FALSE(cells.GetCell(r - 1, 1).AsFormulaRecord()->HasOwnTokens()) << cases[i].Cell;
    }
    for (const char* wrong :
         {"<c r=\"B@\" t=\"s\"><f>A@*2</f><v>0</v></c>", "<c r=\"B@\" t=\"b\"><f>A@*2</f><v>2</v></c>"}) {
        TTestPackage bad;
        // A good cell of the same shape goes first, so the wrong one comes second and meets the
        // shared tokens. It must fail there as well: the type s is not allowed for a formula's
        // result, and 2 is no boolean.
        bad.Sheets.push_back(TTestPackage::SheetXml(rowXml(cases[0].Cell, 1) + rowXml(wrong, 2)));
        EXPECT_ANY_THROW(LoadWithFormulas(bad)) << wrong;
    }
}

// Which formula texts share a key, and which are parsed on their own.
TEST(XlsxSheetCells, FormulaShapeKeys) {
    // A key depends on the text and on the cell it stands in, so each side of a pair has its own
    // position. Same says whether the two keys must be equal.
    struct TCase {
        const char16_t* First;
        std::int32_t FirstRow, FirstCol;
        const char16_t* Second;
        std::int32_t SecondRow, SecondCol;
        bool Same;
    };
    // Relative references count by their distance from the cell: A2*2 and A3*2 one row lower are
    // alike, but A2*2 repeated one row lower is not. Absolute parts, numbers, quoted text and the
    // case of names must match as written. LOG10 and 1E+5 look like references and have to be left
    // alone.
    for (const TCase& c : std::vector<TCase>{
             {u"A2*2", 1, 9, u"A3*2", 2, 9, true},
             {u"A2*2", 1, 9, u"a3*2", 2, 9, true},
             {u"$A$1+B2", 1, 2, u"$A$1+B3", 2, 2, true},
             {u"SUM(A$1:A2)", 1, 3, u"SUM(A$1:A3)", 2, 3, true},
             {u"LOG10(A1)+1E+5", 0, 1, u"LOG10(A2)+1E+5", 1, 1, true},
             {u"IF(B2>0,\"B2\",C2)", 1, 0, u"IF(C2>0,\"B2\",D2)", 1, 1, true},
             {u"A2*2", 1, 9, u"A2*2", 2, 9, false},
             {u"$A$1", 1, 9, u"$A$2", 2, 9, false},
             {u"A2*2", 1, 9, u"A3*3", 2, 9, false},
             {u"A1&\"A1\"", 0, 1, u"A2&\"A2\"", 1, 1, false},
             {u"Total+A1", 0, 1, u"total+A2", 1, 1, false},
         }) {
        std::u16string first, second;
        // The function returns true when the text can have a key. This is asserted first, since
        // two empty keys would compare as equal.
        ASSERT_TRUE(XlsxFormulaShapeKey(c.First, c.FirstRow, c.FirstCol, first)) << ToUtf8(c.First);
        ASSERT_TRUE(XlsxFormulaShapeKey(c.Second, c.SecondRow, c.SecondCol, second)) << ToUtf8(c.Second);
        EXPECT_EQ(first == second, c.Same) << ToUtf8(c.First) << " / " << ToUtf8(c.Second);
    }
    // For these texts no key is made: sheet and table references, whole rows and columns, ranges
    // with a blank or a name in them, R1C1 forms, an open quote, @ and error values. Sharing
    // tokens is a shortcut, so refusing one of them costs a parse and changes no result.
    std::u16string key;
    for (const char16_t* text :
         {u"Sheet1!A1", u"'My sheet'!A1*2", u"Table1[Col]", u"SUM(A:A)", u"SUM(1:1)", u"SUM(A1:B)", u"SUM(A1: B2)",
          u"\"open", u"RC[1]", u"R1C1+1", u"R+1", u"@A1", u"#REF!+1", u"SUM(A1:Name)"})
        EXPECT_FALSE(XlsxFormulaShapeKey(text, 4, 4, key)) << ToUtf8(text);
}

// Two links are declared: a workbook with two sheets and a DDE link. In formulas and names a book
// goes by its number in the list of links, counted from 1, and [0] stands for the workbook itself.
// The test follows these numbers from the file into the records and back out into text.
TEST(XlsxExternalLinks, BooksLinksAndFormulasNamingThem) {
    TTestPackage package;
    package.Workbook = "<workbook xmlns=\"" + xlsxtest::MainNs + "\" xmlns:r=\"" + xlsxtest::RelNs +
                       "\"><sheets><sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/></sheets><externalReferences>"
                       "<externalReference r:id=\"rIdL1\"/><externalReference r:id=\"rIdL2\"/></externalReferences>"
                       "<definedNames><definedName name=\"Far\">[1]Data!$B$2</definedName>"
                       "<definedName name=\"Distant\">[1]!Total</definedName></definedNames></workbook>";
    // Each link part begins with this open element, and the texts below close it themselves.
    const std::string link = "<externalLink xmlns=\"" + xlsxtest::MainNs + "\" xmlns:r=\"" + xlsxtest::RelNs + "\">";
    package.ExternalLinks = {
        link + "<externalBook r:id=\"rId1\"><sheetNames><sheetName val=\"Sheet1\"/><sheetName val=\"Data\"/>"
               "</sheetNames><definedNames><definedName name=\"Rate\" sheetId=\"0\"/><definedName name=\"Total\"/>"
               "</definedNames><sheetDataSet><sheetData sheetId=\"1\"><row r=\"2\"><cell r=\"C2\"><v>5</v></cell>"
               "<cell t=\"e\"><v>#DIV/0!</v></cell><cell t=\"str\"><v>x</v></cell><cell t=\"b\"><v>1</v></cell>"
               "</row></sheetData><sheetData sheetId=\"7\"><row><cell><v>1</v></cell></row></sheetData>"
               "</sheetDataSet></externalBook><extLst><ext uri=\"x\"/></extLst></externalLink>",
        link + "<ddeLink ddeService=\"Excel\" ddeTopic=\"Prices\"><ddeItems><ddeItem name=\"R1C1\" advise=\"1\"/>"
               "</ddeItems></ddeLink></externalLink>"};
    package.ExternalTargets = {"file:///C:/Data/My%20Book.xlsx"};
    package.Sheets.push_back(TTestPackage::SheetXml(
        "<row r=\"1\"><c r=\"A1\"><f>[1]Sheet1!A1+1</f><v>2</v></c><c r=\"B1\"><f>SUM([1]Data!A1:B2)</f><v>0</v></c>"
        "<c r=\"C1\"><f>[1]!Total*2</f><v>0</v></c><c r=\"D1\"><f>[0]!Far+Distant+Data!A1</f><v>0</v></c>"
        "<c r=\"F1\"><f>[1]Sheet1:Data!A1</f><v>0</v></c></row>"));
    auto xls = LoadWithFormulas(package);
    TWorkbookGlobals& globals = sorvelin::engine::TXlsFileInside::Workbook(*xls).Globals();
    TReferences& references = globals.References();
    // The links take the first places in the order of the file: 0 is the workbook, 1 the DDE link.
    // More books may follow them, which is why the count is only bounded from below.
    ASSERT_GE(references.SupBooks().GetCount(), 2);
    TSupBookRecord& book = *references.SupBooks().GetItem(0);
    // The relationship's target is a file address. It has become a path with backslashes, and its
    // %20 a blank.
    EXPECT_EQ(ToUtf8(book.GetBookName()), "C:\\Data\\My Book.xlsx");
    EXPECT_EQ(ToUtf8(book.GetSheetName(1, &globals)), "Data");
    ASSERT_EQ(book.ExternNames().GetCount(), 2);
    // In the records a name's sheet is counted from 1, and 0 means the whole workbook. So
    // sheetId="0" gives 1, and the name without a sheetId gives 0.
    EXPECT_EQ(book.ExternNames().GetItem(0)->GetSheetIndex(), 1);
    EXPECT_EQ(book.ExternNames().GetItem(1)->GetSheetIndex(), 0);
    // The cached cells have zero-based keys of row and column. C2 is {1, 2}, and the three cells
    // without r follow it in columns 3, 4 and 5. The file also has data for sheetId 7, of a book
    // with two sheets, and that must not fail the load.
    const auto& cached = book.GetSheetData(1)->Cells;
    ASSERT_EQ(cached.size(), 4u);
    EXPECT_EQ(cached.at({1, 2}).AsNumber(), 5);
    EXPECT_TRUE(cached.at({1, 3}).IsError());
    EXPECT_EQ(ToUtf8(cached.at({1, 4}).StringValueText()), "x");
    EXPECT_TRUE(cached.at({1, 5}).AsBoolean());
    ASSERT_NE(book.FutureStorage(), nullptr); // the extension list goes with the book
    TSupBookRecord& dde = *references.SupBooks().GetItem(1);
    // Service and topic of the DDE link are kept as one text with the character 3 between them.
    EXPECT_EQ(ToUtf8(dde.GetLinkText()), "Excel\x03Prices");
    ASSERT_EQ(dde.ExternNames().GetCount(), 1);
    // Book numbers count from 1 and places in the list from 0, so place 1 is number 2 and the
    // reverse. Number 3 is past the two links and gives -1, the answer the last part of this test
    // relies on.
    EXPECT_EQ(references.GetExternalBookNumber(1), 2);
    EXPECT_EQ(references.GetSupBookOfNumber(2), 1);
    EXPECT_EQ(references.GetSupBookOfNumber(3), -1);

    // Shown through the API with the book's path; written for a file with its number again.
    const struct {
        // Col counts from 1 as the API does; the token lookups below subtract 1. Shown is the text
        // for a user, File the text as it would stand in a package.
        std::int32_t Col;
        const char* Shown;
        const char* File;
    } cases[] = {
        {1, "='C:\\Data\\[My Book.xlsx]Sheet1'!A1+1", "[1]Sheet1!A1+1"},
        {2, "=SUM('C:\\Data\\[My Book.xlsx]Data'!A1:B2)", "SUM([1]Data!A1:B2)"},
        {3, "='C:\\Data\\[My Book.xlsx]'!Total*2", "[1]!Total*2"},
        {4, "=Far+Distant+Data!A1", "[0]!Far+Distant+Data!A1"},
        {6, "='C:\\Data\\[My Book.xlsx]Sheet1:Data'!A1", "[1]Sheet1:Data!A1"},
    };
    TCellList& cells = sorvelin::engine::TXlsFileInside::Workbook(*xls).Sheets().GetItem(0).Cells();
    for (const auto& c : cases) {
        std::int32_t xf = 0;
        const TCellValue value = xls->GetCellValueOnSheet(1, 1, c.Col, xf);
        ASSERT_TRUE(value.IsFormula()) << c.Col;
        EXPECT_EQ(ToUtf8(value.AsFormula().Text), c.Shown);
        // Both texts come from the same tokens, so the book's number is not lost when the path is
        // shown. Column 4 shows the finer point: [0]! comes back for Far and not for Distant, as
        // the file wrote them.
        const TParsedTokenList* tokens = cells.GetFormulaTokens(0, c.Col - 1);
        ASSERT_NE(tokens, nullptr);
        EXPECT_EQ(ToUtf8(TFormulaConvertInternalToText::AsString(
                      *tokens, 0, c.Col - 1, nullptr,
                      sorvelin::engine::TXlsFileInside::CellWorkbook(*xls).GetFormulaWorkbook(), 0, true, false, false,
                      false, 0)),
                  c.File);
    }

    // A book number past the links resolves to nothing: the reference reads #REF! and the formula keeps
    // the value the file stored.
    package.Sheets[0] = TTestPackage::SheetXml("<row r=\"1\"><c r=\"A1\"><f>[3]Sheet1!A1</f><v>4</v></c></row>");
    // The package still has its two links, so [3] names a book that is not there. The load has to
    // accept this without recovery mode.
    EXPECT_EQ(ErrorOf([&] { LoadWithFormulas(package); }), "<no error>");
    std::int32_t xf = 0;
    // The load above ran inside ErrorOf, which gives back just the message, so the workbook is
    // loaded a second time to look at the cell.
    const TCellValue missing = LoadWithFormulas(package)->GetCellValueOnSheet(1, 1, 1, xf);
    ASSERT_TRUE(missing.IsFormula());
    EXPECT_EQ(missing.AsFormula().Text, u"=#REF!");
    EXPECT_EQ(TCellValue::FromSingleFormulaValue(missing.FormulaResult()).AsNumber(), 4);
}

// Every corpus file that loads for its values also loads with its formulas and
// defined names parsed (external books, undefined names and all).
TEST(XlsxExternalLinks, CorpusLoadsWithFormulas) {
    namespace fs = std::filesystem;
    const fs::path corpus = fs::path(SORVELIN_CORPUS) / "files";
    if (!fs::is_directory(corpus)) GTEST_SKIP() << "no corpus";
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(corpus))
        if (entry.path().extension() == ".xlsx" || entry.path().extension() == ".xlsm") files.push_back(entry.path());
    // A directory lists its files in no fixed order, while the refusals are compared with a list
    // in order at the end.
    std::sort(files.begin(), files.end());
    std::vector<std::string> refused;
    for (const fs::path& file : files) {
        // The bytes are read once and each of the two loads gets a stream of its own, starting at
        // the beginning.
        const std::vector<std::uint8_t> bytes = xlsxtest::ReadFileBytes(file);
        try {
            TMemoryStream stream(bytes);
            TXlsxWorkbookModel model;
            // This load has no formula workbook and decides whether the file is sound in its
            // values. Files that fail here are left out, so an entry in refused is due to a
            // formula or a name.
            model.Load(stream, TXlsxLoadOptions{});
        } catch (const Exception&) {
            continue; // damaged: the values test covers it
        }
        auto xls = std::make_unique<TXlsFile>();
        TMemoryStream stream(bytes);
        TXlsxLoadOptions options;
        options.FontContext = xls.get();
        options.Formulas = sorvelin::engine::TXlsFileInside::CellWorkbook(*xls).GetFormulaWorkbook();
        TXlsxLoadedParts parts;
        try {
            LoadXlsxIntoWorkbook(stream, sorvelin::engine::TXlsFileInside::Workbook(*xls), options, parts);
        } catch (const Exception& e) {
            // A refusal is noted with its message and the loop goes on, so one run reports all the
            // files concerned.
            refused.push_back(file.filename().string() + ": " + e.what());
        }
    }
    // A formula whose union lists numbers, which formula text does not accept.
    const std::vector<std::string> expected = {
        "poi__clone_sheet.xlsx: Unexpected character \",\" at pos 7 on formula: \"=L6-(-4,3)\""};
    // The list must match exactly. A file newly refused fails the test, and so does the listed one
    // if it starts to load, in which case its entry has to go.
    EXPECT_EQ(refused, expected);
}

// The sheet's settings are checked in two places: as they were read in the settings of the model,
// and as they were applied to the sheet's own window, columns, merges and page setup.
TEST(XlsxSheetStructure, ColumnsViewsMergesAndSettings) {
    const std::string before =
        "<sheetPr codeName=\"Code1\"><tabColor rgb=\"FFFF0000\"/><outlinePr summaryBelow=\"0\"/></sheetPr>"
        "<dimension ref=\"A1:B2\"/>"
        "<sheetViews><sheetView tabSelected=\"1\" zoomScale=\"150\" workbookViewId=\"0\"/>"
        "<sheetView showGridLines=\"0\" workbookViewId=\"0\"><pane xSplit=\"1\" ySplit=\"2\" topLeftCell=\"B3\""
        " activePane=\"bottomRight\" state=\"frozen\"/><selection pane=\"bottomRight\" activeCell=\"C4\" sqref=\"C4\"/>"
        "</sheetView></sheetViews>"
        "<sheetFormatPr baseColWidth=\"8\" defaultRowHeight=\"15\"/>"
        "<cols><col min=\"0\" max=\"3\" width=\"20\"/><col min=\"2\" max=\"20000\" width=\"12.5\" customWidth=\"1\""
        " hidden=\"1\" style=\"1\"/></cols>";
    const std::string after =
        "<sheetProtection sheet=\"1\" formatCells=\"0\" selectLockedCells=\"1\"/>"
        "<autoFilter ref=\"A1:B5\"><filterColumn colId=\"0\"/></autoFilter>"
        "<mergeCells><mergeCell ref=\"A1:B2\"/><mergeCell ref=\"D4\"/><mergeCell ref=\"C2:C1\"/></mergeCells>"
        "<pageMargins left=\"1\" right=\"1\" top=\"1\" bottom=\"1\" header=\"0\" footer=\"0\"/>";
    // Styles are needed here because the column element names format 1.
    auto model = LoadSheet("<row><c><v>1</v></c></row>", before, after, "", SixXfs);
    TSheet& sheet = model->Sheet(0);
    const TXlsxSheetSettings& settings = model->Settings(0);
    EXPECT_EQ(ToUtf8(settings.CodeName), "Code1");
    EXPECT_TRUE(settings.HasTabColor);
    EXPECT_FALSE(settings.SummaryBelow);
    // Widths are in 1/256 of a character: a base width of 8 gives 2340 of these, about 9.14
    // characters. The default row height of 15 points is 300 twentieths.
    EXPECT_DOUBLE_EQ(settings.DefaultColWidth, 2340.0 / 256);
    EXPECT_EQ(settings.DefaultRowHeight, 300);
    // The second view replaces the first.
    ASSERT_NE(sheet.Window().Window2(), nullptr);
    // Only the first view has tabSelected, so a true here would mean that it had not been
    // replaced.
    EXPECT_FALSE(sheet.Window().Window2()->GetSelected());
    EXPECT_FALSE(sheet.Window().Window2()->GetOption(0x0002));
    // ySplit="2" freezes two rows. The active cell C4 is checked by its column counted from 1, so
    // C is 3.
    EXPECT_EQ(sheet.Window().GetFrozenPanes().Row, 2);
    EXPECT_EQ(sheet.Window().Selection().GetActiveCell(0).Col, 3);
    // min 0 is ignored; max 20000 stops at the last column.
    EXPECT_FALSE(sheet.Columns().HasColInfo(0));
    // The second column element starts at min 2, index 1, which is why index 0 above has nothing.
    // Its max of 20000 ends at index 16383, where the run must still exist with a width of 12.5 *
    // 256 = 3200.
    ASSERT_TRUE(sheet.Columns().HasColInfo(16383));
    EXPECT_EQ(sheet.Columns().FindRun(16383)->Width, 3200);
    EXPECT_TRUE(sheet.Columns().FindRun(1)->IsHidden());
    EXPECT_EQ(sheet.Columns().GetColXF(5), 1);
    EXPECT_TRUE(settings.Protection[0]);
    // The attributes say what is protected; the flags what is allowed.
    EXPECT_TRUE(settings.Protection[3]);   // formatCells="0": formatting cells allowed
    EXPECT_FALSE(settings.Protection[4]);  // formatColumns by default protected
    EXPECT_FALSE(settings.Protection[11]); // selectLockedCells="1": protected
    EXPECT_TRUE(settings.Protection[15]);
    // Sheet options, code name and protection are in the sheet's own records.
    EXPECT_FALSE(sheet.SheetGlobals().SheetOptions.RowSumsBelow);
    // The file gives summaryBelow and leaves out its counterpart for columns, which keeps its
    // default of true. Setting one must not touch the other.
    EXPECT_TRUE(sheet.SheetGlobals().SheetOptions.ColSumsRight);
    EXPECT_EQ(ToUtf8(sheet.GetCodeName()), "Code1");
    EXPECT_EQ(sheet.GetProtectionOptions(), settings.Protection);
    // A1:B5 ends in row 5, which is 4 when counted from 0.
    EXPECT_EQ(settings.AutoFilterRange.Bottom, 4);
    // The filter's columns are read as criteria; nothing else of it is left to keep.
    ASSERT_EQ(settings.AutoFilterColumns.size(), 1u);
    EXPECT_EQ(settings.AutoFilterKept, nullptr);
    // The single cell is dropped; C2:C1 reads as C1:C2.
    EXPECT_EQ(sheet.MergedCells().GetCount(), 2);
    // Print settings go into the sheet's page setup.
    EXPECT_EQ(settings.Kept, nullptr);
    EXPECT_DOUBLE_EQ(sheet.PageSetup().GetMargins().Left, 1);
    // Header and footer are given as 0, and that has to stay a real margin of 0 and not be taken
    // for a missing one.
    EXPECT_DOUBLE_EQ(sheet.PageSetup().GetMargins().Header, 0);
}

// Four items of the table become three entries. The first is plain text and the second the same
// text in a run without formatting; the third has a formatted run and an empty one; the fourth
// carries a reading aid. An unknown element at the end has to be passed over.
TEST(XlsxSharedStrings, RunsAndPlainItems) {
    const std::string sst =
        "<sst xmlns=\"" + xlsxtest::MainNs +
        "\" count=\"4\" uniqueCount=\"4\"><si><t>abc</t></si><si><r><t>abc</t></r></si>"
        "<si><r><rPr><b/><sz val=\"10.125\"/></rPr><t>ab</t></r><r><rPr><i/></rPr><t></t></r></si>"
        "<si><t>x</t><rPh sb=\"0\" eb=\"1\"><t>y</t></rPh><phoneticPr fontId=\"1\"/></si><extra/></sst>";
    auto model = LoadSheet("<row><c t=\"s\"><v>0</v></c><c t=\"s\"><v>1</v></c><c t=\"s\"><v>2</v></c>"
                           "<c t=\"s\"><v>3</v></c></row>",
                           "", "", sst);
    TCellList& cells = model->Sheet(0).Cells();
    // A run without rPr adds its text but no run: the same entry as the plain item.
    EXPECT_EQ(cells.GetCell(0, 0).AsSSTEntry(), cells.GetCell(0, 1).AsSSTEntry());
    // Each cell holds a reference to its entry, counted once the sheets are read.
    EXPECT_EQ(cells.GetCell(0, 0).AsSSTEntry()->RefCount(), 2);
    EXPECT_EQ(cells.GetCell(0, 2).AsSSTEntry()->RefCount(), 1);
    const TExcelString& rich = cells.GetCell(0, 2).AsSSTEntry()->Value;
    EXPECT_EQ(ToUtf8(rich.Text), "ab");
    // The italic run has no text and covers no character, so it leaves no run and just the bold
    // one remains.
    ASSERT_EQ(rich.RunCount(), 1);
    // The phonetic text "y" belongs to the reading aid and must not be added to the cell's text.
    EXPECT_EQ(Shown(*model, 0, 3), "x");
    EXPECT_EQ(model->Globals().GetSST().Count(), 3);
}

// The fonts start from XlsxDefaultFont because they are compared whole after reading back, fields
// not set here included. The size 210 is in twentieths of a point and is written as 10.5, and
// Accent2 is written as theme colour 5.
TEST(XlsxSharedStrings, RunsWrittenAndReadBack) {
    TDvrFont bold = XlsxDefaultFont();
    bold.Style = 0x01 | 0x10;
    bold.Size20 = 210;
    bold.Underline = TDvrUnderline::Double;
    bold.Color = TExcelColor::FromThemeWithTint(TThemeColor::Accent2, 0.5);
    TDvrFont plain = XlsxDefaultFont();
    plain.Name = u"Calibri";
    plain.Scheme = TFontScheme::Minor;
    // The second and third run both start at character 4, so the second covers nothing. Characters
    // 0 and 1 come before the first run and have no font of their own.
    const std::vector<TRTFRun> runs = {TRTFRun::Create(2, bold), TRTFRun::Create(4, bold), TRTFRun::Create(4, plain)};
    TMemoryStream out;
    TOpenXmlWriter writer(nullptr, GetOpenXmlNamespaces(false), true);
    writer.CreateWriterOnStream(out, false);
    // WriteXlsxStringItem writes the content of an item and not the element around it, so the
    // caller opens and closes si.
    writer.Xml()->WriteStartElement(u"si");
    WriteXlsxStringItem(writer, u"ab cd ef", runs);
    writer.Xml()->WriteEndElement();
    // The writer may still hold text back, so it is flushed before the stream's bytes are looked
    // at.
    writer.Flush();
    const std::string xml(out.Data().begin(), out.Data().end());
    EXPECT_NE(xml.find("<sz val=\"10.5\" />"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<color tint=\"0.5\" theme=\"5\" />"), std::string::npos) << xml;

    // Writing left the stream at its end. It is put back to the start, and the reader is moved
    // onto the si element, before ReadStringItem can take over.
    out.SetPosition(0);
    TOpenXmlReader reader(out, false);
    reader.NextTag();
    TXlsxStringItem item;
    ReadStringItem(reader, item);
    EXPECT_EQ(ToUtf8(item.Text), "ab cd ef");
    // The run that covered no character is gone.
    ASSERT_EQ(item.Runs.size(), 2u);
    EXPECT_EQ(item.Runs[0].FirstChar, 2);
    EXPECT_EQ(item.Runs[0].Font, bold);
    EXPECT_EQ(item.Runs[1].FirstChar, 4);
    EXPECT_EQ(item.Runs[1].Font, plain);
}

// A single cell's format is followed through the whole styles part: cell, cell format, then font,
// fill, border and number format. Around it stand entries with odd content: contradictory colours,
// an unknown border style and sizes that don't fit the unit.
TEST(XlsxStyles, FontsFillsBordersAndXfs) {
    const std::string styles =
        "<styleSheet xmlns=\"" + xlsxtest::MainNs +
        "\"><numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"0.000\"/></numFmts>"
        "<fonts count=\"6\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font><font><sz val=\"10.5\"/></font>"
        "<font><sz val=\"10.375\"/><color indexed=\"8\"/></font><font><color auto=\"1\" theme=\"3\"/></font>"
        "<font><b/><i val=\"0\"/><u val=\"double\"/><vertAlign val=\"superscript\"/></font>"
        "<font><name val=\"Fifth\"/></font></fonts>"
        "<fills count=\"3\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill "
        "patternType=\"gray125\"/></fill>"
        "<fill><patternFill patternType=\"solid\"><fgColor auto=\"1\"/></patternFill></fill></fills>"
        "<borders count=\"1\"><border diagonalUp=\"1\" diagonalDown=\"1\"><left style=\"thin\"><color "
        "rgb=\"FF00FF00\"/>"
        "</left><vertical style=\"thick\"/><diagonal style=\"bogus\"/></border></borders>"
        "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" applyFont=\"0\"/></cellStyleXfs>"
        "<cellXfs count=\"2\"><xf/><xf numFmtId=\"164\" fontId=\"4\" fillId=\"2\" borderId=\"0\" "
        "applyNumberFormat=\"1\">"
        "<alignment horizontal=\"center\" vertical=\"top\" wrapText=\"1\" relativeIndent=\"2\"/>"
        "<protection locked=\"0\"/><extLst/></xf></cellXfs>"
        "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
        "<extLst><ext uri=\"{x}\"/></extLst></styleSheet>";
    auto model = LoadSheet("<row><c s=\"1\"><v>2.5</v></c></row>", "", "", "", styles);
    TWorkbookGlobals& g = model->Globals();
    EXPECT_EQ(g.GetFonts().GetFont(1).Size20, 210);
    // 10.375 points are 207.5 twentieths and are rounded up to 208; 10.5 points are 210 exactly.
    // The colour checked next is indexed="8" in the file and index 1 here, as the palette's own
    // colours start at 8.
    EXPECT_EQ(g.GetFonts().GetFont(2).Size20, 208);
    EXPECT_EQ(g.GetFonts().GetFont(2).Color.GetIndex(), 1);
    // The colour element has both auto and theme, and auto wins.
    EXPECT_TRUE(g.GetFonts().GetFont(3).Color.IsAutomatic());
    const TDvrFont styled = g.GetFonts().GetFont(5); // fontId 4 skips the missing font 4
    // Bold and superscript set one bit each. The italic element is there with val="0", which has
    // to mean off even though the element is present.
    EXPECT_EQ(styled.Style, 0x01 | 0x08);
    EXPECT_EQ(styled.Underline, TDvrUnderline::Double);
    EXPECT_EQ(ToUtf8(g.GetFonts().GetFont(6).Name), "Fifth");
    const TXFRecord& xf = *g.GetCellXF().GetItem(1);
    EXPECT_EQ(xf.FontIndex(), 5);
    // applyNumberFormat="1" cuts the tie to the style for the number format. applyFont is left out
    // on this format, so its font stays linked, while the style's own applyFont="0" gives false
    // further down.
    EXPECT_FALSE(xf.Links().LinkedNumberFormat);
    EXPECT_TRUE(xf.Links().LinkedFont);
    EXPECT_TRUE(xf.Alignment().WrapText);
    EXPECT_EQ(xf.Alignment().RelativeIndent, 2);
    EXPECT_FALSE(xf.Protection().Locked);
    EXPECT_FALSE(g.GetStyleXF().GetItem(0)->Links().LinkedFont);
    // The fill is looked up by the index in the format, since that need not be the file's fillId.
    const TDvrFillPattern fill = g.GetPatterns().GetPattern(xf.FillIndex());
    EXPECT_EQ(fill.Pattern, TDvrPatternStyle::Solid);
    EXPECT_TRUE(fill.FgColor.IsAutomatic());
    const TDvrBorders border = g.GetBorders().GetBorders(0);
    // The two diagonal attributes combine into one value. The diagonal's style name "bogus" is not
    // one of the format's and reads as no line, 0, without failing the load.
    EXPECT_EQ(border.DiagonalStyle, TDvrDiagonalBorder::Both);
    EXPECT_EQ(border.Left.Style, 1);
    EXPECT_EQ(border.Diagonal.Style, 0);
    // 2.5 shown as 2.500 proves the chain from the cell's s="1" to number format 164 with its code
    // 0.000.
    EXPECT_EQ(Shown(*model, 0, 0), "2.500");
    // The stylesheet's extension list isn't turned into records. It is kept as XML text so that it
    // is still there for a later save.
    ASSERT_NE(model->Loaded.KeptStyles, nullptr);
    EXPECT_NE(ToUtf8(model->Loaded.KeptStyles->Item(0).Xml).find("extLst"), std::string::npos);
}

TEST(XlsxWorkbookPart, OpenpyxlBookWithSettings) {
    TMemoryStream stream(xlsxtest::ReadFileBytes(xlsxtest::Fixture("workbook_settings.xlsx")));
    TXlsxWorkbookModel model;
    // Without a formula workbook in the options the defined names stay text, and that is how they
    // are checked further down.
    model.Load(stream, TXlsxLoadOptions{});
    TWorkbookGlobals& g = model.Globals();
    ASSERT_EQ(g.GetSheetCount(), 3);
    // One worksheet of the workbook per bound sheet, in the same order.
    ASSERT_EQ(model.Workbook().Sheets().Count(), 3);
    for (std::int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(model.Sheet(i).GetSheetType(), 0);
        // The sheets must point to the globals of this very workbook, since styles and shared
        // strings are found through them.
        EXPECT_EQ(model.Sheet(i).Globals(), &g);
    }
    EXPECT_EQ(ToUtf8(g.GetSheetName(0)), "Hidden");
    EXPECT_EQ(ToUtf8(g.GetSheetName(1)), "Visible");
    // Visibility is 0 for a visible sheet, 1 for a hidden one and 2 for one that is hidden more
    // firmly. The first sheet is hidden, so the active one is 1.
    EXPECT_EQ(model.Loaded.Info.Sheets[0].Visibility, 1);
    EXPECT_EQ(model.Loaded.Info.Sheets[1].Visibility, 0);
    EXPECT_EQ(model.Loaded.Info.Sheets[2].Visibility, 2);
    EXPECT_EQ(g.GetActiveSheet(), 1);
    EXPECT_TRUE(g.GetDates1904());
    EXPECT_EQ(model.Loaded.Info.Calc.Mode, 0);
    ASSERT_EQ(model.Loaded.Info.Names.size(), 3u);
    EXPECT_EQ(ToUtf8(model.Loaded.Info.Names[0].Formula), "Second+1");
    EXPECT_TRUE(model.Loaded.Info.Names[2].BuiltIn);
    // A built-in name is marked as such and keeps the sheet it belongs to, counted from 0: 1 is
    // "Visible".
    EXPECT_EQ(model.Loaded.Info.Names[2].LocalSheetId, 1);
    EXPECT_EQ(ToUtf8(model.GetDisplayText(1, 0, 0)), "Text");
    EXPECT_EQ(ToUtf8(model.GetDisplayText(1, 0, 1)), "42");
    EXPECT_EQ(ToUtf8(model.GetDisplayText(1, 0, 2)), "1.5");
    EXPECT_EQ(ToUtf8(model.GetDisplayText(1, 0, 3)), "TRUE");
    // A date in the 1904 system.
    EXPECT_EQ(ToUtf8(model.GetDisplayText(1, 1, 0)), "2020-01-01");
    EXPECT_EQ(ToUtf8(model.GetDisplayText(0, 0, 0)), "in hidden");
    EXPECT_EQ(ToUtf8(model.GetDisplayText(2, 1, 1)), "7");
}

TEST(XlsxWorkbookPart, LoadsIntoAGivenWorkbookClearedFirst) {
    const std::vector<std::uint8_t> bytes = xlsxtest::ReadFileBytes(xlsxtest::Fixture("workbook_settings.xlsx"));
    TWorkbook workbook(nullptr, nullptr);
    TXlsxLoadedParts parts;
    // The second round loads over the result of the first. Sheets or names added to those already
    // there would give 6 where 3 is expected, in the workbook as well as in parts.
    for (int round = 0; round < 2; ++round) {
        TMemoryStream stream(bytes);
        LoadXlsxIntoWorkbook(stream, workbook, TXlsxLoadOptions{}, parts);
        ASSERT_EQ(workbook.Sheets().Count(), 3);
        EXPECT_EQ(workbook.Globals().GetSheetCount(), 3);
    }
    EXPECT_TRUE(workbook.Loaded());
    EXPECT_EQ(parts.Info.Names.size(), 3u);
    EXPECT_EQ(parts.SheetSettings.size(), 3u);
    // The styles part was read (its table styles go to the workbook's list, not kept as text).
    EXPECT_EQ(ToUtf8(workbook.Globals().GetXlsxTableStyles().FDefaultTableStyle), "TableStyleMedium9");
    std::int32_t xf = 0;
    TCellValue value;
    // B1 of the sheet "Visible", counted from 0. The value comes from the second load, through the
    // workbook and without the model class.
    workbook.Sheets().GetItem(1).Cells().GetValue(0, 1, -1, xf, value);
    EXPECT_EQ(value.AsNumber(), 42);
    // A failed load leaves the workbook unmarked.
    TMemoryStream junk(std::vector<std::uint8_t>{1, 2, 3});
    // Three bytes are no zip file. The workbook had been marked as loaded by the rounds above, so
    // the check after this one shows that the failed attempt took the mark away again.
    EXPECT_NE(ErrorOf([&] { LoadXlsxIntoWorkbook(junk, workbook, TXlsxLoadOptions{}, parts); }).find("File invalid"),
              std::string::npos);
    EXPECT_FALSE(workbook.Loaded());
}

TEST(XlsxWorkbookPart, NamespacesAndOrder) {
    // Children out of the usual order and a prefixed main namespace still
    // read; a "sheets" of another namespace does not count.
    TTestPackage package;
    package.Sheets.push_back(TTestPackage::SheetXml("<row><c><v>3</v></c></row>"));
    package.Workbook = "<x:workbook xmlns:x=\"" + xlsxtest::MainNs + "\" xmlns:r=\"" + xlsxtest::RelNs +
                       "\" xmlns:o=\"urn:other\"><o:sheets><o:sheet name=\"Other\"/></o:sheets>"
                       "<x:sheets><x:sheet name=\"Only\" sheetId=\"x\" r:id=\"rId1\"/></x:sheets>"
                       "<x:workbookPr date1904=\"true\"/><x:bookViews><x:workbookView activeTab=\"7\"/></x:bookViews>"
                       "</x:workbook>";
    // The workbook element carries a prefix for the main namespace, and a sheets element of
    // another namespace stands ahead of the real one. Taking names without their namespace would
    // find the sheet "Other".
    auto model = LoadPackage(package);
    ASSERT_EQ(model->Globals().GetSheetCount(), 1);
    EXPECT_EQ(ToUtf8(model->Globals().GetSheetName(0)), "Only");
    // sheetId="x" is no number and reads as 0 without an error, as the sheet is found through its
    // relationship.
    EXPECT_EQ(model->Loaded.Info.Sheets[0].SheetId, 0);
    EXPECT_TRUE(model->Globals().GetDates1904());
    // activeTab="7" points past the only sheet and falls back to the first one.
    EXPECT_EQ(model->Globals().GetActiveSheet(), 0);

    TTestPackage strict;
    strict.Strict = true;
    // The sheet is written out by hand here with the strict namespace in place of the usual one.
    // It has to read the same, because the rows inside it are the same.
    strict.Sheets.push_back("<worksheet xmlns=\"http://purl.oclc.org/ooxml/spreadsheetml/main\"><sheetData>"
                            "<row><c><v>3</v></c></row></sheetData></worksheet>");
    auto strictModel = LoadPackage(strict);
    EXPECT_EQ(ToUtf8(strictModel->GetDisplayText(0, 0, 0)), "3");

    TTestPackage empty;
    empty.Workbook = "<workbook xmlns=\"" + xlsxtest::MainNs + "\"><sheets/></workbook>";
    // A workbook must have at least one sheet; an empty list is damage and not an empty workbook.
    EXPECT_NE(ErrorOf([&] { LoadPackage(empty); }).find("File invalid"), std::string::npos);
}

// Attributes of the workbook part are checked in the globals, where several are stored the other
// way round from the file or as a number for a word.
TEST(XlsxWorkbookPart, WindowsCalculationAndFlagsInGlobals) {
    TTestPackage package;
    package.Sheets = {TTestPackage::SheetXml(""), TTestPackage::SheetXml("")};
    package.Workbook =
        "<workbook xmlns=\"" + xlsxtest::MainNs + "\" xmlns:r=\"" + xlsxtest::RelNs +
        "\"><workbookPr backupFile=\"1\" showObjects=\"none\"/>"
        "<workbookProtection lockStructure=\"1\" workbookPassword=\"CC3D\"/>"
        "<bookViews><workbookView xWindow=\"-120\" yWindow=\"40\" windowWidth=\"20000\" windowHeight=\"9000\""
        " tabRatio=\"700\" activeTab=\"1\" showSheetTabs=\"0\"/><workbookView activeTab=\"9\"/></bookViews>"
        "<sheets><sheet name=\"A\" sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"B\" sheetId=\"2\" r:id=\"rId2\"/>"
        "</sheets><calcPr calcMode=\"autoNoTable\" iterate=\"1\" iterateCount=\"50\" refMode=\"R1C1\""
        " fullPrecision=\"0\" calcOnSave=\"0\"/></workbook>";
    auto model = LoadPackage(package);
    TWorkbookGlobals& g = model->Globals();
    ASSERT_EQ(model->SheetCount(), 2);
    // One window per view; the first holds the active tab.
    ASSERT_EQ(g.Window1Count(), 2);
    // The active tab comes from the first view. The second has activeTab="9", beyond the two
    // sheets, and must not have a say.
    EXPECT_EQ(g.GetActiveSheet(), 1);
    EXPECT_EQ(g.GetWorkbookWindowOptions() & 0x20, 0); // sheet tabs hidden
    const TCalcOptions& calc = g.CalcOptions();
    // The mode is a number: autoNoTable, automatic except for data tables, is -1.
    EXPECT_EQ(calc.CalcMode, -1);
    EXPECT_EQ(calc.CalcCount, 50);
    EXPECT_TRUE(calc.Iteration);
    // RefMode is true for A1 references, so refMode="R1C1" gives false.
    EXPECT_FALSE(calc.RefMode);
    EXPECT_FALSE(calc.SaveRecalc);
    // The meaning is turned round: fullPrecision="0" in the file is precision as displayed, true,
    // in the globals.
    EXPECT_TRUE(g.PrecisionAsDisplayed);
    EXPECT_TRUE(g.Backup);
    // showObjects="none" is stored as 2, the strongest degree of hiding objects.
    EXPECT_EQ(g.HideObjects, 2);
}

// The theme part is read by itself, without a package. Colours and fonts become values of the
// theme, and elements that have no place in it are kept as extras of the level they stood at.
TEST(XlsxTheme, ColoursFontsAndKeptExtras) {
    const std::string xml =
        "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" name=\"T\"><a:themeElements>"
        "<a:clrScheme name=\"C\"><a:dk1><a:sysClr val=\"windowText\" lastClr=\"010203\"/></a:dk1>"
        "<a:accent1><a:srgbClr val=\"123456\"/></a:accent1><a:extLst/></a:clrScheme>"
        "<a:fontScheme name=\"F\"><a:majorFont><a:latin typeface=\"Maj\"/><a:ea typeface=\"\"/>"
        "<a:font script=\"Jpan\" typeface=\"J\"/></a:majorFont><a:minorFont><a:latin typeface=\"Min\"/>"
        "</a:minorFont></a:fontScheme><a:fmtScheme name=\"Fm\"><a:fillStyleLst/></a:fmtScheme></a:themeElements>"
        "<a:custClrLst/></a:theme>";
    TMemoryStream stream(std::vector<std::uint8_t>(xml.begin(), xml.end()));
    TThemeRecord record;
    TXlsxThemePartIO().ReadThemePart(stream, record);
    const TTheme& theme = *record.GetTheme();
    EXPECT_EQ(ToUtf8(theme.GetName()), "T");
    const TThemeColorScheme& colors = theme.GetElements().GetColorScheme();
    // The mask leaves red, green and blue and drops the top byte, which isn't part of the colour
    // in the file.
    EXPECT_EQ(colors.GetColor(TThemeColor::Accent1).GetRgb() & 0xFFFFFF, 0x123456);
    // A system colour stays one; the file's last colour rides along for writing back.
    const TDrawingColor dark = colors.GetColor(TThemeColor::Foreground1);
    EXPECT_EQ(dark.ColorType, TDrawingColorType::System);
    EXPECT_EQ(dark.RGB & 0xFFFFFF, 0x010203);
    const TThemeFontScheme& fonts = theme.GetElements().GetFontScheme();
    EXPECT_EQ(ToUtf8(fonts.GetMajorFont().Latin.Typeface), "Maj");
    // The font for a script is found by its four-letter code, apart from the latin typeface of the
    // same major font.
    EXPECT_EQ(ToUtf8(fonts.GetMajorFont().GetScriptFont(u"Jpan")), "J");
    EXPECT_EQ(ToUtf8(fonts.GetMinorFont().Latin.Typeface), "Min");
    ASSERT_NE(record.ThemeExtra(), nullptr);
    // The extra of the theme is the custom colour list at its end. The extension list inside the
    // colour scheme is counted there, below, and not here, so each can be written back in its own
    // place.
    EXPECT_EQ(record.ThemeExtra()->Count(), 1u);
    ASSERT_NE(record.ColorSchemeExtra(), nullptr);
    EXPECT_EQ(record.ColorSchemeExtra()->Count(), 1u);
}

} // namespace
} // namespace sorvelin::engine
