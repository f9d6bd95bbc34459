// Writing worksheet parts: cells and their number text, rows, sheet structure
// and settings, print settings; what a loaded sheet part gives back when it
// is written again.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "engine/formulas/FormulaConvertInternalToText.h"
#include "engine/formulas/FormulaConvertTextToInternal.h"
#include "engine/foundation/CellValue.h"
#include "engine/foundation/DvrFormat.h"
#include "engine/foundation/ParsedTokenList.h"
#include "engine/foundation/Utf16.h"
#include "engine/model/CellList.h"
#include "engine/model/CellWorkbook.h"
#include "engine/model/PageSetup.h"
#include "engine/model/Sheet.h"
#include "engine/model/Window.h"
#include "engine/model/Workbook.h"
#include "engine/model/WorkbookGlobals.h"
#include "engine/xlsx/OpenXmlWriter.h"
#include "engine/xlsx/PackageReader.h"
#include "engine/xlsx/XlsxCellText.h"
#include "engine/xlsx/XlsxRecordWriter.h"
#include "engine/xlsx/XlsxWorkbookModel.h"
#include "tests/support/XlsxLoaderTestSupport.h"
#include "tests/support/XlsxTestSupport.h"

namespace sorvelin::engine {
namespace {

using xlsxtest::TTestPackage;

// The sheet parts of the workbook, written alone into a package; the XML of
// the first worksheet part.
std::string WrittenSheet(TWorkbook& workbook, ICellWorkbook* workbookObject, bool strict = false,
                         const std::u16string& part = u"/xl/worksheets/sheet1.xml") {
    // Declared outside the inner block because its bytes are read after the writers are gone.
    TMemoryStream out;
    {
        // The block ends the life of both writers before the package is read, the sheet writer
        // first because it works on the package writer. Finish has to come after the last part is
        // written.
        TOpenXmlWriter writer(&out, GetOpenXmlNamespaces(strict), true);
        TXlsxSaveOptions options;
        // Strict is set in two places that must agree: the namespaces given to the package writer
        // and the option the sheet writer reads.
        options.Strict = strict;
        options.WorkbookObject = workbookObject;
        TXlsxRecordWriter sheets(writer, nullptr, workbook, options);
        sheets.WriteSheetParts();
        writer.Finish();
    }
    TMemoryStream in(out.Data());
    TPackageReader package(in);
    // The part is named by its full path in the package. Besides the sheet itself, tests use this
    // to fetch its relationships and the printer settings.
    auto reader = package.OpenPart(part);
    return xlsxtest::Text(xlsxtest::ReadAll(reader->Stream()));
}

// Takes the XML of a whole worksheet part, as TTestPackage::SheetXml builds it, and makes it the
// only sheet pushed into the package. The package text and stream are local; only the model goes
// back to the caller.
std::unique_ptr<TXlsxWorkbookModel> Load(const std::string& sheetXml, const std::string& styles = "") {
    TTestPackage package;
    package.Sheets.push_back(sheetXml);
    package.Styles = styles;
    TMemoryStream stream(package.Build());
    auto model = std::make_unique<TXlsxWorkbookModel>();
    TXlsxLoadOptions options;
    options.FileName = u"test.xlsx";
    model->Load(stream, options);
    return model;
}

// A sheet part read and written again.
std::string Rewritten(const std::string& sheetData, const std::string& before = "", const std::string& after = "",
                      const std::string& styles = "") {
    // The text in before holds elements that come ahead of sheetData, the text in after those that
    // follow it. No formula services are passed to the writer, so the rows given to this helper
    // hold no formula cells; tests with formulas use TBlankWorkbook.
    auto model = Load(TTestPackage::SheetXml(sheetData, before, after), styles);
    return WrittenSheet(model->Workbook(), nullptr);
}

// The formula services a loaded model lacks: formula text in both directions.
class TFormulaCells : public ICellWorkbook {
public:
    // Fixed answers: the tests need only the two formula conversions below from this interface.
    IValueWorkbook* GetValueWorkbook() override { return nullptr; }
    IFormulaWorkbook* GetFormulaWorkbook() override { return nullptr; }
    bool GetKeepEmptyStrings() override { return false; }
    std::int32_t GetFormulaReferenceStyle() override { return 0; }
    std::unique_ptr<TParsedTokenList> ParseFormulaText(const std::u16string& text, std::int32_t row,
                                                       std::int32_t col) override {
        // The parser is given text with its equals sign, so A1*2 becomes =A1*2 while =A1*2 stays
        // as it is.
        auto parser =
            TFormulaConvertTextToInternal::Create(nullptr, text.starts_with(u"=") ? text : u"=" + text, true, 0);
        // The cell position is set before parsing, so that the parser knows it while it reads
        // references. The tokens can be taken out only after Parse has run.
        parser->SetStartCell(row, col);
        parser->Parse();
        return parser->ExtractTokens();
    }
    std::u16string GetFormulaText(const TParsedTokenList& tokens, std::int32_t row, std::int32_t col, ICellList*,
                                  std::int32_t referenceStyle) override {
        // The cell list parameter has no name because it is not used: the text comes from the
        // tokens, the cell position and the reference style.
        return TFormulaConvertInternalToText::AsString(tokens, row, col, nullptr, nullptr, 0, false, false, false,
                                                       false, referenceStyle);
    }
    // Formats play no part in formula text, so each cell has the default format and each added
    // format is given index 0.
    TDvrFormat GetCellFormat(std::int32_t) override { return {}; }
    bool TryGetStyleFormat(const std::u16string&, TDvrFormat&) override { return false; }
    void SetStyleFormat(const std::u16string&, const TDvrFormat&) override {}
    std::int32_t FindOrAddCellFormat(const TDvrFormat&) override { return 0; }
};

// An empty loaded workbook whose cells take formulas.
struct TBlankWorkbook {
    std::unique_ptr<TXlsxWorkbookModel> Model;
    // Serves twice: the constructor sets it on the loaded model, and tests pass it to WrittenSheet
    // so that the writer can turn tokens back into text.
    TFormulaCells Formulas;
    TBlankWorkbook();
    // The constructor loads one sheet, so index 0 is the one to use.
    TCellList& Cells() { return Model->Sheet(0).Cells(); }
};

// The entries are all alike, because tests care only that the index in a cell's s attribute comes
// through. Indexes count from 0, so a cell with s="5" needs a count of at least 6.
std::string StylesWithCellXfs(int count) {
    std::string xfs;
    for (int i = 0; i < count; ++i)
        xfs += "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>";
    // One font, one fill and one border are enough, as each format entry refers to index 0 of all
    // three.
    return "<styleSheet xmlns=\"" + xlsxtest::MainNs +
           "\"><fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
           "<fills count=\"1\"><fill><patternFill patternType=\"none\"/></fill></fills>"
           "<borders count=\"1\"><border/></borders><cellXfs count=\"" +
           std::to_string(count) + "\">" + xfs + "</cellXfs></styleSheet>";
}

TBlankWorkbook::TBlankWorkbook() : Model(Load(TTestPackage::SheetXml(""))) {
    // The model is handed the address of the Formulas member, so the object must stay where it was
    // built and not be moved or copied. Tests keep it as a local variable.
    Model->Globals().SetWorkbookObject(&Formulas);
}

TEST(XlsxCellNumberText, IntegersPlainOthersWithTheDigitsThatReadBack) {
    // Exponents are written with a capital E, a sign and at least two digits. The form depends on
    // the digits and not only on the size: 0.001 becomes 1E-03 while the larger 0.0015 stays
    // plain. 0.1 + 0.2 needs all 17 digits, since 0.3 would read back as a different double. The
    // two long integers are the ends of the 32-bit range.
    struct TCase {
        double Value;
        const char* Text;
    } cases[] = {
        {1.5, "1.5"},
        {3.0, "3"},
        {-12.0, "-12"},
        {1e20, "1E+20"},
        {0.1 + 0.2, "0.30000000000000004"},
        {0.001, "1E-03"},
        {0.0015, "0.0015"},
        {1.5e-5, "1.5E-05"},
        {123456.789, "123456.789"},
        {1e14, "1E+14"},
        {2147483647.0, "2147483647"},
        {-2147483648.0, "-2147483648"},
        {1e-300, "1E-300"},
        {43831.5, "43831.5"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ToUtf8(XlsxCellNumberText(c.Value)), c.Text) << c.Value;

    // The fast text agrees with the engine's round-trip number text, below the normal range too,
    // where the shortest digits that read back are fewer than those rounding to 15 digits gives.
    for (const double value : {5e-324, 1e-310, 2.2250738585072014e-308, 1.7976931348623157e308, 0.1, 1.0 / 3, -2.5e-7,
                               123456789012345.6, 9.999999999999999e13})
        EXPECT_EQ(XlsxCellNumberText(value), XlsxDoubleText(value)) << value;
    // The fixed seed gives the same values on each run with the same standard library, so a
    // failure can be repeated.
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> mantissa(-10, 10);
    std::uniform_int_distribution<int> exponent(-20, 20);
    for (int i = 0; i < 20000; ++i) {
        // Scaling by a random power of ten spreads the values over about forty orders of
        // magnitude; the mantissa alone would stay between -10 and 10.
        const double value = mantissa(random) * std::pow(10.0, exponent(random));
        // ASSERT ends the test at the first mismatch, which keeps one error from being reported
        // thousands of times.
        ASSERT_EQ(XlsxCellNumberText(value), XlsxDoubleText(value)) << value;
        // Rounding to three decimals gives numbers with few digits, which random doubles hardly
        // ever are: 12.34567 becomes 12.346. Values nearer to zero than 0.0005 become zero, and
        // negative ones become minus zero, so that case is compared as well.
        const double rounded = std::round(value * 1000) / 1000;
        ASSERT_EQ(XlsxCellNumberText(rounded), XlsxDoubleText(rounded)) << rounded;
    }
}

TEST(XlsxSheetWriter, CellValuesOfEveryKind) {
    TBlankWorkbook book;
    struct TCase {
        TCellValue Value;
        const char* Expected;
    } cases[] = {
        {TCellValue(1.5), "<c r=\"A1\"><v>1.5</v></c>"},
        {TCellValue(3.0), "<c r=\"A2\"><v>3</v></c>"},
        {TCellValue(1e20), "<c r=\"A3\"><v>1E+20</v></c>"},
        {TCellValue(0.1 + 0.2), "<c r=\"A4\"><v>0.30000000000000004</v></c>"},
        {TCellValue(true), "<c r=\"A5\" t=\"b\"><v>1</v></c>"},
        {TCellValue::CreateError(0x07), "<c r=\"A6\" t=\"e\"><v>#DIV/0!</v></c>"},
        {TCellValue(TFormula::Create(u"=A1*2")), "<c r=\"A7\"><f>A1*2</f></c>"},
    };
    // The position in the table is the row: entry 0 goes to A1 and entry 6 to A7. The expected
    // texts contain these addresses, so a new entry belongs at the end, and then the text cell in
    // row index 7 has to move down too.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        book.Cells().SetValue(static_cast<std::int32_t>(i), 0, 0, cases[i].Value);
    book.Cells().SetValue(7, 0, 0, TCellValue(u"text & more"));
    // The formula services are needed here for A7. Its formula was given no result, so the
    // expected cell has an f element and no v.
    const std::string xml = WrittenSheet(book.Model->Workbook(), &book.Formulas);
    for (const TCase& c : cases)
        EXPECT_NE(xml.find(c.Expected), std::string::npos) << c.Expected << "\n" << xml;
    // A text cell holds an index into the shared strings, not the text; the check stops before the
    // index so as not to depend on its value.
    EXPECT_NE(xml.find("<c r=\"A8\" t=\"s\"><v>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<dimension ref=\"A1:A8\" />"), std::string::npos) << xml;
}

TEST(XlsxSheetWriter, StrictSaveWritesDatesAsDateText) {
    // Replacing zero characters inserts the new entry just before the closing tag. It becomes
    // format index 1, after the plain entry at index 0. Number format 22 is the built-in date with
    // time.
    std::string styles = StylesWithCellXfs(1);
    styles.replace(styles.find("</cellXfs>"), 0, "<xf numFmtId=\"22\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>");
    // A1 is noon on 1 January 2020, and B1 is three quarters of a day with no date, so it becomes
    // a time only. C1 lies before the first date and D1 is one day past 31 December 9999, so both
    // stay numbers. E1 has the value of B1 without the date format and stays a number as well.
    auto model = Load(TTestPackage::SheetXml("<row r=\"1\"><c r=\"A1\" s=\"1\"><v>43831.5</v></c>"
                                             "<c r=\"B1\" s=\"1\"><v>0.75</v></c><c r=\"C1\" s=\"1\"><v>-1</v></c>"
                                             "<c r=\"D1\" s=\"1\"><v>2958466</v></c><c r=\"E1\"><v>0.75</v></c></row>"),
                      styles);
    const std::string strict = WrittenSheet(model->Workbook(), nullptr, true);
    for (const char* expected :
         {"<c r=\"A1\" s=\"1\" t=\"d\"><v>2020-01-01T12:00:00.000</v></c>",
          "<c r=\"B1\" s=\"1\" t=\"d\"><v>18:00:00.000</v></c>", "<c r=\"C1\" s=\"1\"><v>-1</v></c>",
          "<c r=\"D1\" s=\"1\"><v>2958466</v></c>", "<c r=\"E1\"><v>0.75</v></c>"})
        EXPECT_NE(strict.find(expected), std::string::npos) << expected << "\n" << strict;
    // The same model saved without strict must not contain date text anywhere, not even for A1 and
    // B1.
    const std::string transitional = WrittenSheet(model->Workbook(), nullptr, false);
    EXPECT_EQ(transitional.find("t=\"d\""), std::string::npos) << transitional;
}

TEST(XlsxSheetWriter, ArrayFormulaOnlyAtItsTopLeftCell) {
    TBlankWorkbook book;
    // Fills A1:A3 with 2, 3 and 4, the range the array formula refers to.
    for (int row = 0; row < 3; ++row)
        book.Cells().SetValue(row, 0, 0, TCellValue(row + 2.0));
    // Row 0 and column 2 are C1, and a span of three rows by one column gives the ref C1:C3. The
    // text carries braces and an equals sign; the f element is expected without them.
    book.Cells().SetArrayFormula(0, 2, 0,
                                 TFormula::CreateWithSpan(u"{=A1:A3*2}", {}, TFormulaSpan::Create(3, 1, true)));
    const std::string xml = WrittenSheet(book.Model->Workbook(), &book.Formulas);
    EXPECT_NE(xml.find("<c r=\"C1\"><f t=\"array\" ref=\"C1:C3\">A1:A3*2</f>"), std::string::npos) << xml;
    // The search starts at C2 and runs to the end of the part, so it covers C3 as well: neither
    // may repeat the formula.
    EXPECT_EQ(xml.find("<f", xml.find("<c r=\"C2\"")), std::string::npos) << xml;
    // The lower cells of the array are still written as cells, although the formula stands only at
    // C1.
    EXPECT_NE(xml.find("<c r=\"C3\">"), std::string::npos) << xml;
}

TEST(XlsxSheetWriter, LoadedSheetPartsWrittenBack) {
    struct TCase {
        const char* Name;
        // The three pieces of the sheet part: the rows, the elements ahead of sheetData and those
        // after it. Limits are applied to what is read: the column run from 2 to 20000 is written
        // as 2 to 16384, the last column of a sheet, while the run that starts at 0 disappears
        // completely.
        std::string SheetData, Before, After;
        // Matched as plain text, so attribute order and spacing count: a blank cell closes with
        // "/>", other empty elements with a space before it.
        std::vector<std::string> Expected;
        // Looked for in the whole part, so an entry must be a text that cannot occur elsewhere.
        // The leading blank in " ht=" matters, because "ht=" alone would also match the end of
        // defaultRowHeight=.
        std::vector<std::string> Absent;
    } cases[] = {
        {"blank keeps r and s only", "<row r=\"1\"><c r=\"A1\" s=\"5\"/></row>", "", "", {"<c r=\"A1\" s=\"5\"/>"}, {}},
        {"inline string becomes shared",
         "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>x</t></is></c></row>",
         "",
         "",
         {"<c r=\"A1\" t=\"s\"><v>"},
         {"inlineStr"}},
        {"str without formula is a shared string (it saves to xls as well)",
         "<row r=\"1\"><c r=\"A1\" t=\"str\"><v> a  b</v></c></row>",
         "",
         "",
         {"<c r=\"A1\" t=\"s\"><v>"},
         {}},
        {"height capped at 409.6 points",
         "<row r=\"2\" ht=\"500\" customHeight=\"1\"><c r=\"B2\"><v>1</v></c></row>",
         "",
         "",
         {"<row r=\"2\" ht=\"409.6\" customHeight=\"1\">"},
         {}},
        {"default height gives no ht",
         "<row r=\"1\" ht=\"15\"><c r=\"A1\"><v>1</v></c></row>",
         "<sheetFormatPr defaultRowHeight=\"15\"/>",
         "",
         {"<row r=\"1\">"},
         {" ht="}},
        {"merged ranges, a single cell dropped",
         "",
         "",
         "<mergeCells><mergeCell ref=\"A1:B2\"/><mergeCell ref=\"D4\"/></mergeCells>",
         {"<mergeCells><mergeCell ref=\"A1:B2\" /></mergeCells>"},
         {"D4"}},
        {"frozen pane",
         "",
         "<sheetViews><sheetView workbookViewId=\"0\"><pane xSplit=\"1\" ySplit=\"2\" topLeftCell=\"B3\" "
         "activePane=\"bottomRight\" state=\"frozen\" /><selection pane=\"bottomRight\" activeCell=\"C5\" "
         "sqref=\"C5\" /></sheetView></sheetViews>",
         "",
         {"<pane xSplit=\"1\" ySplit=\"2\" topLeftCell=\"B3\" activePane=\"bottomRight\" state=\"frozen\" />",
          "<selection pane=\"bottomRight\" activeCell=\"C5\" sqref=\"C5\" />"},
         {}},
        {"two views: the last one wins",
         "",
         "<sheetViews><sheetView showGridLines=\"0\" workbookViewId=\"0\"/><sheetView zoomScale=\"150\" "
         "workbookViewId=\"0\" /></sheetViews>",
         "",
         {"<sheetViews><sheetView zoomScale=\"150\" workbookViewId=\"0\" /></sheetViews>"},
         {"showGridLines"}},
        {"column runs: min 0 ignored, max capped",
         "",
         "<cols><col min=\"0\" max=\"3\" width=\"20\"/><col min=\"2\" max=\"20000\" width=\"12.5\" "
         "customWidth=\"1\" /></cols>",
         "",
         {"<cols><col min=\"2\" max=\"16384\" width=\"12.5\" customWidth=\"1\" /></cols>"},
         {"width=\"20\""}},
        {"protection as read",
         "",
         "",
         "<sheetProtection sheet=\"1\" formatCells=\"0\" password=\"CC1A\"/>",
         {"<sheetProtection password=\"CC1A\" sheet=\"1\" formatCells=\"0\" />"},
         {}},
        {"no protection element on an unprotected sheet",
         "",
         "",
         "<sheetProtection formatCells=\"0\" />",
         {},
         {"sheetProtection"}},
        {"autofilter kept in place",
         "",
         "",
         "<autoFilter ref=\"A1:C9\"><filterColumn colId=\"1\"><filters><filter val=\"x\"/></filters></filterColumn>"
         "</autoFilter><mergeCells><mergeCell ref=\"E1:F1\"/></mergeCells>",
         {"<autoFilter ref=\"A1:C9\"><filterColumn ", "</autoFilter><mergeCells>"},
         {}},
    };
    // Six formats make index 5 the last one, which the first case uses.
    const std::string styles = StylesWithCellXfs(6);
    for (const TCase& c : cases) {
        // Each case loads its own workbook, so no setting carries over from one case to the next.
        const std::string xml = Rewritten(c.SheetData, c.Before, c.After, styles);
        for (const std::string& e : c.Expected)
            EXPECT_NE(xml.find(e), std::string::npos) << c.Name << ": " << e << "\n" << xml;
        for (const std::string& a : c.Absent)
            EXPECT_EQ(xml.find(a), std::string::npos) << c.Name << ": " << a << "\n" << xml;
    }
}

TEST(XlsxSheetWriter, PrintSettingsWrittenBack) {
    struct TCase {
        const char* Name;
        // Print elements all follow sheetData, so one piece of XML is enough for each case.
        std::string After;
        // The page number 70000 becomes 70000 - 65536 = 4464. Of the two breaks only the manual
        // one is written, so count falls from 2 to 1, and min="0" is left out. With
        // differentOddEven an absent even footer is written as an empty element, while an absent
        // odd footer is not written.
        std::vector<std::string> Expected;
        // With usePrinterDefaults="0" the paper size that was read is expected to be gone, and no
        // orientation may appear in its place.
        std::vector<std::string> Absent;
    } cases[] = {
        {"paper and orientation",
         "<pageSetup paperSize=\"9\" orientation=\"landscape\"/>",
         {"<pageSetup paperSize=\"9\" orientation=\"landscape\" />"},
         {}},
        {"printer defaults",
         "<pageSetup paperSize=\"9\" usePrinterDefaults=\"0\"/>",
         {"<pageSetup usePrinterDefaults=\"0\" />"},
         {"paperSize", "orientation"}},
        {"margins all six",
         "<pageMargins left=\"0.25\" right=\"0.3\" top=\"1\" bottom=\"1.5\" header=\"0.2\" footer=\"0.1\"/>",
         {"<pageMargins left=\"0.25\" right=\"0.3\" top=\"1\" bottom=\"1.5\" header=\"0.2\" footer=\"0.1\" />"},
         {"printOptions"}},
        {"first page number low 16 bits, dropped without its flag",
         "<pageSetup firstPageNumber=\"70000\" orientation=\"portrait\"/>",
         {"<pageSetup orientation=\"portrait\" />"},
         {"firstPageNumber"}},
        {"first page number kept with its flag",
         "<pageSetup firstPageNumber=\"70000\" useFirstPageNumber=\"1\" orientation=\"portrait\"/>",
         {"firstPageNumber=\"4464\"", "useFirstPageNumber=\"1\""},
         {}},
        {"errors NA", "<pageSetup errors=\"NA\"/>", {"errors=\"NA\""}, {}},
        {"unknown errors", "<pageSetup errors=\"odd\"/>", {"<pageSetup"}, {"errors="}},
        {"print options",
         "<printOptions horizontalCentered=\"1\" gridLines=\"1\"/>",
         {"<printOptions horizontalCentered=\"1\" gridLines=\"1\" />"},
         {}},
        {"breaks",
         "<rowBreaks count=\"2\"><brk id=\"3\" man=\"0\"/><brk id=\"10\" min=\"0\" max=\"16383\" man=\"1\"/>"
         "</rowBreaks>",
         {"<rowBreaks count=\"1\" manualBreakCount=\"1\"><brk id=\"10\" max=\"16383\" man=\"1\" /></rowBreaks>"},
         {"id=\"3\""}},
        {"even header and empty even footer",
         "<headerFooter differentOddEven=\"1\"><oddHeader>&amp;C odd</oddHeader><evenHeader>even</evenHeader>"
         "</headerFooter>",
         {"<headerFooter differentOddEven=\"1\"><oddHeader>&amp;C odd</oddHeader><evenHeader>even</evenHeader>"
          "<evenFooter /></headerFooter>"},
         {"oddFooter"}},
        {"even header dropped without its flag",
         "<headerFooter><evenHeader>even</evenHeader></headerFooter>",
         {},
         {"headerFooter", "even"}},
    };
    for (const TCase& c : cases) {
        const std::string xml = Rewritten("", "", c.After);
        for (const std::string& e : c.Expected)
            EXPECT_NE(xml.find(e), std::string::npos) << c.Name << ": " << e << "\n" << xml;
        for (const std::string& a : c.Absent)
            EXPECT_EQ(xml.find(a), std::string::npos) << c.Name << ": " << a << "\n" << xml;
    }
    // A scale that is too large is refused with an error naming PrintScale; it is not cut to 16
    // bits as the page number is.
    EXPECT_NE(xlsxtest::ErrorOf([] { Rewritten("", "", "<pageSetup scale=\"70000\"/>"); }).find("PrintScale"),
              std::string::npos);
}

TEST(XlsxSheetWriter, PrinterSettingsPartLinkedFromPageSetup) {
    auto model = Load(TTestPackage::SheetXml(""));
    // Four arbitrary bytes stand for the driver's data. The engine must carry them unchanged, so
    // they need not be real settings.
    model->Sheet(0).PageSetup().SetPrinterDriverSettings(TBytes{1, 2, 3, 4});
    const std::string xml = WrittenSheet(model->Workbook(), nullptr);
    EXPECT_NE(xml.find("r:id=\"rId1\""), std::string::npos) << xml;
    // Each call of WrittenSheet saves the workbook anew and returns one part of that package. The
    // three checks fit together only because part names and relationship ids come out the same
    // each time.
    const std::string part =
        WrittenSheet(model->Workbook(), nullptr, false, u"/xl/printerSettings/printerSettings1.bin");
    EXPECT_EQ(part, std::string("\x01\x02\x03\x04", 4));
    const std::string rels = WrittenSheet(model->Workbook(), nullptr, false, u"/xl/worksheets/_rels/sheet1.xml.rels");
    // The target is relative to the folder of the sheet part: from /xl/worksheets one step up
    // leads to /xl/printerSettings. The Id must equal the r:id in pageSetup, or the sheet would
    // point to nothing.
    EXPECT_NE(rels.find("Target=\"../printerSettings/printerSettings1.bin\""), std::string::npos) << rels;
    EXPECT_NE(rels.find("Id=\"rId1\""), std::string::npos) << rels;
}

TEST(XlsxSheetWriter, ElementsInSchemaOrder) {
    // The pieces given here contain no dimension, sheetViews or sheetFormatPr, yet all three are
    // expected in the output. The drawing refers to a relationship this test does not supply.
    const std::string xml = Rewritten(
        "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>",
        "<sheetPr codeName=\"Main\"/><cols><col min=\"1\" max=\"1\" "
        "width=\"3\" customWidth=\"1\" /></cols>",
        "<sheetProtection sheet=\"1\"/><mergeCells><mergeCell ref=\"A1:B1\"/></mergeCells>"
        "<conditionalFormatting sqref=\"A1\"><cfRule type=\"expression\" priority=\"1\"><formula>1</formula></cfRule>"
        "</conditionalFormatting><printOptions gridLines=\"1\"/><pageMargins left=\"1\" right=\"1\" top=\"1\" "
        "bottom=\"1\" header=\"0\" footer=\"0\"/><pageSetup orientation=\"landscape\"/><headerFooter><oddHeader>h"
        "</oddHeader></headerFooter><drawing r:id=\"rId9\"/><extLst><ext uri=\"{X}\"/></extLst>");
    // The worksheet schema defines its children as a sequence, so an element in the wrong place
    // makes the part invalid even when its content is right.
    const char* order[] = {"<sheetPr",         "<dimension",   "<sheetViews",
                           "<sheetFormatPr",   "<cols",        "<sheetData",
                           "<sheetProtection", "<mergeCells",  "<conditionalFormatting",
                           "<printOptions",    "<pageMargins", "<pageSetup",
                           "<headerFooter",    "<extLst"};
    std::size_t at = 0;
    for (const char* element : order) {
        // Finds the first occurrence from the start of the part, not from the last position, so an
        // element written too early is found there and fails the comparison.
        const std::size_t found = xml.find(element);
        // This has to stop the test: npos is the largest value of its type and would pass the
        // greater-than check below.
        ASSERT_NE(found, std::string::npos) << element << "\n" << xml;
        EXPECT_GT(found, at) << element << "\n" << xml;
        at = found;
    }
    // A drawing's part is not written, so its link is left out.
    EXPECT_EQ(xml.find("<drawing"), std::string::npos) << xml;
}

} // namespace
} // namespace sorvelin::engine
