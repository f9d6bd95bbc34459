// Opening a workbook another program wrote and saving it again, in its own
// format or the other one, keeps what the file holds: cached values of linked
// workbooks, formulas as formulas, the theme, printer settings, text cells.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/api/inside/XlsFileInside.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/Utf16.h"
#include "engine/model/CellList.h"
#include "engine/model/NoteRecord.h"
#include "engine/model/Sheet.h"
#include "engine/model/Workbook.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/LibreOfficeXlsx.h"
#include "tests/support/Oracles.h"
#include "tests/support/ReadBack.h"
#include "tests/support/SavedFileCheck.h"

using namespace sorvelin::engine;
using sorvelin::engine::test::TempFolder;
namespace fs = std::filesystem;

namespace {

fs::path Kept(const char* name) {
    return fs::path(SORVELIN_FIXTURES) / "engine" / "kept" / name;
}

fs::path Corpus(const char* name) {
    return fs::path(SORVELIN_CORPUS) / "files" / name;
}

std::u16string U16(const fs::path& path) {
    return ToUtf16(path.string());
}

// Opens the file and saves it under the name given (the format follows the extension).
fs::path OpenAndSave(const fs::path& from, const fs::path& to) {
    TXlsFile file;
    file.OpenFileDefault(U16(from));
    file.SaveFileDefault(U16(to));
    return to;
}

std::u16string FormulaText(TXlsFile& file, std::int32_t row, std::int32_t col) {
    std::int32_t xf = 0;
    const TCellValue value = file.GetCellValue(row, col, xf);
    return value.IsFormula() ? value.AsFormula().Text : u"(no formula)";
}

std::string Records(const fs::path& file) {
    return sorvelin::testing::PythonReadBack("XlsFileRoundTripKeepsTest/WalkRecords.py", file);
}

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

} // namespace

// The links of ext_lo.xls (LibreOffice) and ext_name.xlsx (openpyxl) keep the
// cached value of the other workbook in both formats, read again too; the name
// local to a sheet of the other workbook keeps that sheet (LibreOffice's xls
// holds no such name: its formula there is a text).
TEST(XlsFileRoundTripKeeps, LinksToOtherWorkbooksKeepTheirCachedValues) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    SORVELIN_NEED_ORACLE("python3-olefile");
    TempFolder folder;
    struct Case {
        const char* name;
        const char* link;
    };
    for (const Case& c :
         {Case{"ext_name.xlsx", "[('Rate', 0)]\n[('A1', '0.25')]\n=[1]Defines!Rate*2 =[1]Defines!$A$1\n"},
          Case{"ext_lo.xls", "[]\n[('A1', '0.25')]\n=\"[1]defines!rate\"*2 =[1]Defines!$A$1\n"}}) {
        SCOPED_TRACE(c.name);
        const std::string stem = folder.Path.string() + "/" + c.name;
        EXPECT_EQ(
            sorvelin::testing::PythonReadBack("XlsFileRoundTripKeepsTest/LinksToOtherWorkbooksKeepTheirCachedValues.py",
                                              OpenAndSave(Kept(c.name), stem + ".xlsx")),
            c.link);
        const fs::path xls = OpenAndSave(Kept(c.name), stem + ".xls");
        const std::string records = Records(xls);
        EXPECT_EQ(Count(records, "\n0059 4\n"), 1u) << records;
        EXPECT_EQ(Count(records, "\n005a "), 1u) << records;
        // Read again, the cache goes on to the next save.
        EXPECT_EQ(
            sorvelin::testing::PythonReadBack("XlsFileRoundTripKeepsTest/LinksToOtherWorkbooksKeepTheirCachedValues.py",
                                              OpenAndSave(xls, stem + "2.xlsx")),
            c.link);
    }
}

// Every formula of an xls is a formula in the xlsx written from it: shared
// formulas (lo_filled.xls) and references to other sheets (shared.xls).
TEST(XlsFileRoundTripKeeps, XlsFormulasStayFormulasInXlsx) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    TempFolder folder;
    const fs::path filled = fs::path(SORVELIN_FIXTURES) / "engine" / "xls" / "lo_filled.xls";
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsFileRoundTripKeepsTest/XlsFormulasStayFormulasInXlsx.py",
                                                OpenAndSave(filled, folder.Path / "filled.xlsx")),
              "['=A1*2', '=A2*2', '=A3*2']\n");
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsFileRoundTripKeepsTest/XlsFormulasStayFormulasInXlsx.py",
                                                OpenAndSave(Kept("shared.xls"), folder.Path / "shared.xlsx")),
              "['=A1*2+Other!$A$1', '=A2*2+Other!$A$1', '=A3*2+Other!$A$1', '=A4*2+Other!$A$1']\n");
}

// A table's column formula keeps its #This Row and other item words through a save (xlsxwriter's table.xlsx).
TEST(XlsFileRoundTripKeeps, StructuredReferencesKeepThisRow) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    TempFolder folder;
    const std::string out =
        sorvelin::testing::PythonReadBack("XlsFileRoundTripKeepsTest/StructuredReferencesKeepThisRow.py",
                                          OpenAndSave(Kept("table.xlsx"), folder.Path / "table.xlsx"));
    EXPECT_EQ(out, "=Table1[[#This Row],[Quantity]]*2 =Table1[[#This Row],[Quantity]]*2 =SUM(Table1[Quantity])\n");
}

// Formulas read from an xlsx outlive the loader: functions newer than xls
// save as xls, and LibreOffice reads CONCAT back from it.
TEST(XlsFileRoundTripKeeps, NewerFunctionsFromXlsxSaveAsXls) {
    TempFolder folder;
    const fs::path xls = OpenAndSave(Kept("future.xlsx"), folder.Path / "future.xls");
    TXlsFile file;
    file.OpenFileDefault(U16(xls));
    EXPECT_EQ(FormulaText(file, 1, 2), u"=CONCAT(\"ab\",\"cd\")");
    EXPECT_EQ(FormulaText(file, 3, 2), u"=SUMIFS(A1:A3,A1:A3,\">1\")");
    EXPECT_EQ(FormulaText(file, 4, 2), u"=STDEV.S(A1:A3)");
    if (!sorvelin::testing::HaveOracle("soffice-calc")) return;
    const sorvelin::testing::TProgramRun converted =
        sorvelin::testing::SofficeConvert(folder.Path / "profile", "fods", folder.Path, {xls});
    ASSERT_EQ(converted.ExitCode, 0) << converted.Output;
    std::ifstream in(folder.Path / "future.fods");
    const std::string flat{std::istreambuf_iterator<char>(in), {}};
    EXPECT_NE(flat.find("CONCAT(&quot;ab&quot;;&quot;cd&quot;)"), std::string::npos);
}

// Text cells stored as t="str" without a formula save to xls as text.
TEST(XlsFileRoundTripKeeps, StrCellsSaveAsXls) {
    SORVELIN_NEED_ORACLE("python3-xlrd");
    TempFolder folder;
    const std::string out = sorvelin::testing::PythonReadBack(
        "XlsFileRoundTripKeepsTest/StrCellsSaveAsXls.py", OpenAndSave(Kept("str_cells.xlsx"), folder.Path / "str.xls"));
    EXPECT_EQ(out, "first second 3.0\n");
}

// A BIFF8 workbook in a stream named "Book" (olefile renamed LibreOffice's stream) opens.
TEST(XlsFileRoundTripKeeps, Biff8BookStreamOpens) {
    TXlsFile file;
    file.OpenFileDefault(U16(Kept("book_olefile.xls")));
    EXPECT_EQ(file.GetSheetCount(), 2);
    std::int32_t xf = 0;
    EXPECT_DOUBLE_EQ(file.GetCellValue(4, 1, xf).AsNumber(), 40);
    EXPECT_EQ(FormulaText(file, 2, 2), u"=A2*2+Other!$A$1");
}

// The theme an Excel 2013 workbook carries in its THEME record is the
// workbook's theme, and an xlsx written from it carries the same.
TEST(XlsFileRoundTripKeeps, ThemeRecordIsTheWorkbooksTheme) {
    const fs::path source = Corpus("sjs__wps__image.xls");
    if (!fs::exists(source)) GTEST_SKIP() << "corpus not present";
    SORVELIN_NEED_ORACLE("python3");
    TXlsFile file;
    file.OpenFileDefault(U16(source));
    ASSERT_NE(file.GetThemeFont(2), nullptr);
    EXPECT_EQ(file.GetThemeFont(2)->Latin.Typeface, u"Calibri Light");
    TempFolder folder;
    file.SaveFileDefault(U16(folder.Path / "theme.xlsx"));
    const std::string major = sorvelin::testing::PythonReadBack(
        "XlsFileRoundTripKeepsTest/ThemeRecordIsTheWorkbooksTheme.py", folder.Path / "theme.xlsx");
    EXPECT_EQ(major, "Calibri Light\n");
}

// Printer settings longer than one record (an Excel file whose PLS goes on in
// a CONTINUE) come back whole and split the same way.
TEST(XlsFileRoundTripKeeps, PrinterSettingsKeepTheirContinuation) {
    const fs::path source = Corpus("poi__44593.xls");
    if (!fs::exists(source)) GTEST_SKIP() << "corpus not present";
    SORVELIN_NEED_ORACLE("python3-olefile");
    TempFolder folder;
    const std::string before = Records(source);
    const std::string after = Records(OpenAndSave(source, folder.Path / "pls.xls"));
    const auto plsAndContinue = [](const std::string& records) {
        const std::size_t at = records.find("004d ");
        const std::size_t end = records.find('\n', records.find('\n', at) + 1);
        return at == std::string::npos ? std::string() : records.substr(at, end - at);
    };
    EXPECT_EQ(plsAndContinue(after), plsAndContinue(before));
    EXPECT_NE(plsAndContinue(after).find("\n003c "), std::string::npos);
}

// Column records that some writers end at column 256 save back to xls.
TEST(XlsFileRoundTripKeeps, ColumnRecordsEndingAtColumn256Save) {
    const fs::path source = Corpus("cal__date.xls");
    if (!fs::exists(source)) GTEST_SKIP() << "corpus not present";
    TempFolder folder;
    const fs::path saved = OpenAndSave(source, folder.Path / "columns.xls");
    TXlsFile first, second;
    first.OpenFileDefault(U16(source));
    second.OpenFileDefault(U16(saved));
    for (std::int32_t col = 1; col <= 256; col += 51)
        EXPECT_EQ(second.GetColWidth(col), first.GetColWidth(col)) << col;
}

// MTRSETTINGS and COMPAT12 mean what other programs read in their bits, and
// the calculation id chosen on the object reaches both writers.
TEST(XlsFileRoundTripKeeps, SettingsRecordsAndCalcIdAsOtherProgramsReadThem) {
    SORVELIN_NEED_ORACLE("python3-olefile");
    TempFolder folder;
    struct Case {
        std::int32_t threads;
        bool check;
        std::int32_t calcId;
        const char* written;
    };
    for (const Case& c : {Case{4, false, 4, "mtr 1 1 4\ncalcid 125725\ncompat 1\n"}, Case{0, true, 0, "mtr 0 0 1\n"}}) {
        SCOPED_TRACE(c.threads);
        TXlsFile file(1, true);
        file.SetMultithreadRecalc(c.threads);
        file.SetCheckCompatibility(c.check);
        file.SetCalcIdStamp(c.calcId);
        const fs::path xls = folder.Path / ("settings" + std::to_string(c.threads) + ".xls");
        file.SaveFileDefault(U16(xls));
        EXPECT_EQ(sorvelin::testing::PythonReadBack(
                      "XlsFileRoundTripKeepsTest/SettingsRecordsAndCalcIdAsOtherProgramsReadThem.py", xls),
                  c.written);
        TXlsFile again;
        again.OpenFileDefault(U16(xls));
        EXPECT_EQ(again.GetMultithreadRecalc(), c.threads);
        EXPECT_EQ(again.GetCheckCompatibility(), c.check);
        const fs::path xlsx = folder.Path / ("settings" + std::to_string(c.threads) + ".xlsx");
        file.SaveFileDefault(U16(xlsx));
        // The attribute itself: openpyxl reports a default id where there is none.
        EXPECT_EQ(sorvelin::testing::PythonReadBack(
                      "XlsFileRoundTripKeepsTest/SettingsRecordsAndCalcIdAsOtherProgramsReadThem_2.py", xlsx),
                  c.calcId == 4 ? "['125725']\n" : "[]\n");
    }
    // Excel's own: automatic threads and the check on.
    const fs::path excel = Corpus("poi__49219.xls");
    if (!fs::exists(excel)) return;
    const std::string stored = sorvelin::testing::PythonReadBack(
        "XlsFileRoundTripKeepsTest/SettingsRecordsAndCalcIdAsOtherProgramsReadThem.py", excel);
    TXlsFile file;
    file.OpenFileDefault(U16(excel));
    EXPECT_EQ(file.GetMultithreadRecalc(), stored.find("mtr 1 0") != std::string::npos ? -1 : 0) << stored;
    EXPECT_EQ(file.GetCheckCompatibility(), stored.find("compat 0") != std::string::npos) << stored;
}

// The used range a saved file states covers cells, merged ranges, formatted
// columns and notes.
TEST(XlsFileRoundTripKeeps, UsedRangeCountsMergedCellsColumnFormatsAndNotes) {
    TXlsFile file(1, true);
    file.SetCellValue(2, 2, TCellValue(1.0), -1);
    TCellList& cells = sorvelin::engine::TXlsFileInside::Workbook(file).Sheets().GetItem(0).Cells();
    auto dimensions = [&] {
        TXlsCellRange range;
        cells.GetDimensions(range);
        return std::vector<std::int32_t>{range.Top, range.Left, range.Bottom, range.Right};
    };
    EXPECT_EQ(dimensions(), (std::vector<std::int32_t>{1, 1, 1, 1}));
    file.MergeCells(4, 3, 6, 5);
    EXPECT_EQ(dimensions(), (std::vector<std::int32_t>{1, 1, 5, 4}));
    file.SetColXF(8, 15, false);
    EXPECT_EQ(dimensions(), (std::vector<std::int32_t>{1, 1, 5, 7}));
    // A note at J21, as an xls file holds it.
    TBytes note = {20, 0, 9, 0, 0, 0, 1, 0, 0, 0, 0, 0};
    sorvelin::engine::TXlsFileInside::Workbook(file).Sheets().GetItem(0).Notes().AddRecord(TNoteRecord::Create(note));
    EXPECT_EQ(dimensions(), (std::vector<std::int32_t>{1, 1, 20, 9}));
}

// LibreOffice's xls keeps the sheet's PROTECT, SCENPROTECT, OBJPROTECT and PASSWORD records; they
// come back as they were when it is saved as xls (a file other programs read record by record to
// its end), as openpyxl reads them when saved as xlsx, and again when that xlsx is saved as xls. openpyxl's structure
// password makes the saved xls encrypted with the password other programs try by themselves, and survives the way back.
TEST(XlsFileRoundTripKeeps, ProtectionRecordsTravelBothWays) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    SORVELIN_NEED_ORACLE("python3-olefile");
    SORVELIN_NEED_ORACLE("python3-msoffcrypto");
    TempFolder folder;
    const std::string original =
        sorvelin::testing::PythonReadBack("XlsFileRoundTripKeepsTest/ProtectionRecords.py", Kept("protected.xls"));
    ASSERT_NE(original.find("0013 a7da"), std::string::npos) << original;
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsFileRoundTripKeepsTest/ProtectionRecords.py",
                                                OpenAndSave(Kept("protected.xls"), folder.Path / "again.xls")),
              original);

    const fs::path xlsx = OpenAndSave(Kept("protected.xls"), folder.Path / "from_xls.xlsx");
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsFileRoundTripKeepsTest/ProtectionRecordsTravelBothWays.py", xlsx),
              "Locked True DAA7\nOpen False None\n");
    // The sheet's protection and password come back from the xlsx (its other flags follow the
    // FEATHDR, which LibreOffice wrote differently from OBJPROTECT and SCENPROTECT).
    const std::string back = sorvelin::testing::PythonReadBack("XlsFileRoundTripKeepsTest/ProtectionRecords.py",
                                                               OpenAndSave(xlsx, folder.Path / "back.xls"));
    const std::string locked = back.substr(back.find("0809 \n", back.find("0809 \n") + 1));
    EXPECT_EQ(locked.rfind("0809 \n0012 0100\n", 0), 0u) << back;
    EXPECT_NE(locked.find("0013 a7da\n0809 \n"), std::string::npos) << back;

    const fs::path book = OpenAndSave(Kept("protected.xlsx"), folder.Path / "book.xls");
    const std::string records =
        sorvelin::testing::PythonReadBack("XlsFileRoundTripKeepsTest/ProtectionRecords.py", book);
    EXPECT_EQ(records.rfind("encrypted\n0809 \n0019 0000\n0012 0100\n0013 ffca\n", 0), 0u) << records;
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsFileRoundTripKeepsTest/ProtectionRecordsTravelBothWays_2.py",
                                                OpenAndSave(book, folder.Path / "book.xlsx")),
              "True CAFF\n");
}

// The cell of synchronised scrolling (openpyxl's syncRef) is read from xlsx, written as xls's
// SYNC record and read back from it; a cell beyond the xls grid cannot be saved as xls.
TEST(XlsFileRoundTripKeeps, SyncCellTravelsThroughXls) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    TempFolder folder;
    ASSERT_EQ(sorvelin::testing::PythonReadBack("XlsFileRoundTripKeepsTest/SyncCellTravelsThroughXls.py", folder.Path),
              "");
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsFileRoundTripKeepsTest/SyncCellTravelsThroughXls_2.py",
                                                OpenAndSave(folder.Path / "sync.xlsx", folder.Path / "saved.xlsx")),
              "C5 True\n");
    const fs::path xls = OpenAndSave(folder.Path / "sync.xlsx", folder.Path / "sync.xls");
    EXPECT_NE(Records(xls).find("0097 4\n"), std::string::npos);
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsFileRoundTripKeepsTest/SyncCellTravelsThroughXls_2.py",
                                                OpenAndSave(xls, folder.Path / "back.xlsx")),
              "C5 True\n");

    TXlsFile far;
    far.OpenFileDefault(U16(folder.Path / "far.xlsx"));
    EXPECT_ENGINE_ERROR(far.SaveFileDefault(U16(folder.Path / "far.xls")), TEngineError::TooManyRows);
    far.SaveFileDefault(U16(folder.Path / "far2.xlsx"));
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsFileRoundTripKeepsTest/SyncCellTravelsThroughXls_2.py",
                                                folder.Path / "far2.xlsx"),
              "B70000 True\n");
}

// Document properties of files other programs wrote reach the saved xlsx: the last author and the
// application as the file names them (not the creator, not this program), the workbook's own
// summary information rather than that of a document embedded in it, a damaged set that does not
// stop the save, and a core part related under another writer's spelling of its type.
TEST(XlsFileRoundTripKeeps, DocumentPropertiesOfOtherWritersReachTheXlsx) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    if (!fs::exists(Corpus("cal__merge_cells.xls"))) GTEST_SKIP() << "no corpus";
    struct Case {
        const char* file;
        const char* expected; // creator, last author, title, application
    };
    const Case cases[] = {
        {"cal__merge_cells.xls", "chels|Payne, Chelsy (cpayne54@student.cccs.edu)|None|Microsoft Excel\n"},
        {"poi__excel_with_embeded.xls", "Nick Burch|Nick Burch|Excel With Embeded|Microsoft Excel\n"},
        // A summary set whose id 0 shares the title's value, without a code page.
        {"sjs__crlf__CRLFR9.XLS", "Sheet JS|None|None|DevuRer Studio for VCL\n"},
        {"cal__nonstandard-xml-ns-prefix.xlsx", "xlsxwriter|xlsxwriter|None|DevuRer Studio for VCL\n"},
    };
    TempFolder folder;
    for (const Case& c : cases)
        EXPECT_EQ(sorvelin::testing::PythonReadBack(
                      "XlsFileRoundTripKeepsTest/DocumentPropertiesOfOtherWritersReachTheXlsx.py",
                      OpenAndSave(Corpus(c.file), folder.Path / (std::string(c.file) + ".xlsx"))),
                  c.expected)
            << c.file;
}

// An Excel 4 macro sheet stays one: the xls macro sheet of poi__60405.xls and
// the international one of intl_macro.xlsx become macro sheet parts with their
// own content and relationship types, and an xls again keeps the BOUNDSHEET
// kind, the macro BOF and the INTL record. The cells travel with the sheet.
TEST(XlsFileRoundTripKeeps, MacroSheetsStayMacroSheets) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    SORVELIN_NEED_ORACLE("python3-olefile");
    SORVELIN_NEED_ORACLE("python3-xlrd");
    TempFolder folder;
    struct Case {
        fs::path source;
        const char* xlsx;
        const char* xls;
        const char* cell;
    };
    for (const Case& c : {Case{Corpus("poi__60405.xls"),
                               "worksheet xl/worksheets/sheet1.xml "
                               "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml <worksheet\n"
                               "xlMacrosheet xl/macrosheets/sheet1.xml application/vnd.ms-excel.macrosheet+xml "
                               "<xm:macrosheet\n"
                               "['MyWB', 'Macro1']\n",
                               "bof5 kind0 kind1 bof10 bof40 ['MyWB']\n", nullptr},
                          Case{Kept("intl_macro.xlsx"),
                               "worksheet xl/worksheets/sheet1.xml "
                               "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml <worksheet\n"
                               "xlIntlMacrosheet xl/macrosheets/intlsheet1.xml "
                               "application/vnd.ms-excel.intlmacrosheet+xml <xm:macrosheet\n"
                               "['Data', 'Macro1']\n",
                               "bof5 kind0 kind1 bof10 bof40 intl ['Data']\n", "Auto_Open"}}) {
        SCOPED_TRACE(c.source.filename().string());
        if (!fs::exists(c.source)) continue; // a corpus file, without the corpus
        const std::string stem = folder.Path.string() + "/" + c.source.stem().string();
        const fs::path xlsx = OpenAndSave(c.source, stem + ".xlsx");
        EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsFileRoundTripKeepsTest/MacroSheetsStayMacroSheets.py", xlsx),
                  c.xlsx);
        // The xlsx written goes back to xls as the same kinds of sheet.
        for (const fs::path& from : {c.source, xlsx}) {
            const fs::path xls = OpenAndSave(from, stem + (from == xlsx ? "2.xls" : "1.xls"));
            EXPECT_EQ(
                sorvelin::testing::PythonReadBack("XlsFileRoundTripKeepsTest/MacroSheetsStayMacroSheets_2.py", xls),
                c.xls)
                << from;
            TXlsFile back;
            back.OpenFileDefault(U16(xls));
            EXPECT_EQ(back.GetSheetType(2), TSheetType::MacroSheet);
            if (c.cell) {
                back.SetActiveSheetIndex(2);
                std::int32_t xf = 0;
                EXPECT_EQ(back.GetCellValue(1, 1, xf).ToString(), ToUtf16(c.cell));
            }
        }
    }
}
