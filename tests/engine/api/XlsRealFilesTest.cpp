// Files other programs wrote that the engine once refused, read wrongly or could not save: each
// opens with the cells other readers find in it and saves to xls and xlsx that those readers read
// with the same cells and objects.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/api/XlsFile.h"
#include "engine/foundation/DevuRerErrorInfo.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/Utf16.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/LibreOfficeXlsx.h"
#include "tests/support/Oracles.h"
#include "tests/support/ReadBack.h"
#include "tests/support/SavedFileCheck.h"

namespace sorvelin::engine {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

fs::path Case(const char* name) {
    return fs::path(SORVELIN_CASES) / name;
}

std::string CellDigest(const fs::path& file) {
    return sorvelin::testing::PythonReadBack("XlsRealFilesTest/CellDigest.py", file);
}

void Save(TXlsFile& file, const fs::path& path) {
    file.SaveFileDefault(ToUtf16(path.string()));
}

// The header lists one MiniFAT sector whose chain ends at once (no chain at all) and the mini
// stream is empty: the file opens, and saves, with every cell xlrd reads in it.
TEST(XlsRealFiles, AHeaderCountingAMiniFatWithoutChainOpens) {
    SORVELIN_NEED_ORACLE("python3-xlrd");
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    SORVELIN_NEED_ORACLE("soffice-calc");
    TempFolder folder;
    const fs::path original = Case("poi__46904.xls");
    const std::string cells = CellDigest(original);
    ASSERT_EQ(cells.substr(0, cells.find(' ')), "92265");
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(original.string()));
    Save(file, folder.Path / "as_xls.xls");
    Save(file, folder.Path / "as_xlsx.xlsx");
    EXPECT_EQ(CellDigest(folder.Path / "as_xls.xls"), cells);
    EXPECT_EQ(CellDigest(folder.Path / "as_xlsx.xlsx"), cells);
    // LibreOffice reads both saves as it reads the original.
    fs::copy_file(original, folder.Path / "original.xls");
    const std::string byLibreOffice = CellDigest(testing::LibreOfficeXlsx(folder.Path, "original.xls"));
    EXPECT_EQ(CellDigest(testing::LibreOfficeXlsx(folder.Path, "as_xls.xls")), byLibreOffice);
    EXPECT_EQ(CellDigest(testing::LibreOfficeXlsx(folder.Path, "as_xlsx.xlsx")), byLibreOffice);
}

// An Excel 5 file whose one sheet is a chart whose substream holds the chart's data sheet (the
// cells LibreOffice shows): it opens as a worksheet of those cells, and saves as one.
TEST(XlsRealFiles, AChartSubstreamHoldingCellsOpensAsAWorksheet) {
    SORVELIN_NEED_ORACLE("python3-xlrd");
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    SORVELIN_NEED_ORACLE("soffice-calc");
    TempFolder folder;
    std::ifstream csvFile(Case("poi__64130-Sheet2.csv"));
    std::string csv((std::istreambuf_iterator<char>(csvFile)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(csv.empty());
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(Case("poi__64130.xls").string()));
    ASSERT_EQ(file.GetSheetCount(), 1);
    const std::string name = ToUtf8(file.GetSheetName(1));
    EXPECT_FALSE(name.empty());
    std::int32_t xf = -1;
    EXPECT_EQ(ToUtf8(file.GetCellValueOnSheet(1, 1, 2, xf).ToString()), "Dawn");
    EXPECT_EQ(file.GetCellValueOnSheet(1, 2, 3, xf).AsNumber(), 80.5);
    Save(file, folder.Path / "as_xls.xls");
    Save(file, folder.Path / "as_xlsx.xlsx");
    const std::string expected = "'" + name + "'\n" + csv;
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsRealFilesTest/FirstSheetCsv.py", folder.Path / "as_xls.xls"),
              expected);
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsRealFilesTest/FirstSheetCsv.py", folder.Path / "as_xlsx.xlsx"),
              expected);
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsRealFilesTest/FirstSheetCsv.py",
                                                testing::LibreOfficeXlsx(folder.Path, "as_xls.xls")),
              expected);
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsRealFilesTest/FirstSheetCsv.py",
                                                testing::LibreOfficeXlsx(folder.Path, "as_xlsx.xlsx")),
              expected);
}

// A text longer than Excel lets a cell be given, held by the file itself, is kept by both saves.
TEST(XlsRealFiles, ATextLongerThanExcelAllowsThatTheFileHoldsIsKept) {
    SORVELIN_NEED_ORACLE("python3-xlrd");
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    TempFolder folder;
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(Case("poi__46368.xls").string()));
    Save(file, folder.Path / "as_xls.xls");
    Save(file, folder.Path / "as_xlsx.xlsx");
    const std::string lengths = "[32770, 32766]\n";
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsRealFilesTest/ATextLongerThanExcelAllowsThatTheFileHoldsIsKept.py",
                                                folder.Path / "as_xls.xls"),
              lengths);
    EXPECT_EQ(
        sorvelin::testing::PythonReadBack("XlsRealFilesTest/ATextLongerThanExcelAllowsThatTheFileHoldsIsKept_2.py",
                                          folder.Path / "as_xlsx.xlsx"),
        lengths);
    // A text the program gives a cell is still held to Excel's limit.
    file.SetCellValue(5, 1, TCellValue(std::u16string(32768, u'x')), -1);
    EXPECT_ENGINE_ERROR(Save(file, folder.Path / "given.xlsx"), TEngineError::StringTooLong);
}

// The names of an Excel file, a filter range of a sheet that shows no filter among them, stay in
// both saves (as lxml and xlrd read them).
TEST(XlsRealFiles, FilterRangeNamesOfSheetsWithoutFilterStay) {
    SORVELIN_NEED_ORACLE("python3-xlrd");
    SORVELIN_NEED_ORACLE("python3-lxml");
    TempFolder folder;
    const fs::path original = Case("poi__57523.xlsx");
    const std::string before =
        sorvelin::testing::PythonReadBack("XlsRealFilesTest/FilterRangeNamesOfSheetsWithoutFilterStay.py", original);
    ASSERT_NE(before.find("_xlnm._FilterDatabase"), std::string::npos);
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(original.string()));
    Save(file, folder.Path / "as_xlsx.xlsx");
    Save(file, folder.Path / "as_xls.xls");
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsRealFilesTest/FilterRangeNamesOfSheetsWithoutFilterStay.py",
                                                folder.Path / "as_xlsx.xlsx"),
              before);
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsRealFilesTest/FilterRangeNamesOfSheetsWithoutFilterStay_2.py",
                                                folder.Path / "as_xls.xls"),
              "[(0, '_FilterDatabase'), (1, '_FilterDatabase')]\n");
}

// A Mac file's pictures stored as PICT (their store entries naming a Windows metafile kind) reach an
// xlsx as PICT image parts beside its JPEG and PNG, and an xls save keeps all five. lxml follows
// each picture of the drawings to its part and reads its content type; olefile counts the picture
// objects of the xls.
TEST(XlsRealFiles, MacPictPicturesReachXlsxAsImageParts) {
    SORVELIN_NEED_ORACLE("python3-lxml");
    SORVELIN_NEED_ORACLE("python3-olefile");
    TempFolder folder;
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(Case("poi__SimpleWithImages-mac.xls").string()));
    Save(file, folder.Path / "mac.xlsx");
    Save(file, folder.Path / "mac.xls");
    // Each picture: its part's content type and, for a PICT, whether its bytes open with the
    // version 2 opcode after the size and frame.
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsRealFilesTest/MacPictPicturesReachXlsxAsImageParts.py",
                                                folder.Path / "mac.xlsx"),
              "['image/jpeg', 'image/pict v2', 'image/pict v2', 'image/pict v2', 'image/png']\n");
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsRealFilesTest/ObjectsOfType.py", folder.Path / "mac.xls", 8),
              "5\n");
}

// A dialog sheet's frame and its OK and Cancel buttons are shapes of its legacy drawing: an xlsx save
// writes the drawing and the sheet's reference to it. lxml follows the reference from the saved
// dialog sheet and reads each shape's object type and text.
TEST(XlsRealFiles, DialogSheetKeepsItsFrameAndButtons) {
    SORVELIN_NEED_ORACLE("python3-lxml");
    TempFolder folder;
    const fs::path original = Case("sjs__BlankSheetTypes.xlsm");
    const std::string before =
        sorvelin::testing::PythonReadBack("XlsRealFilesTest/DialogSheetKeepsItsFrameAndButtons.py", original);
    ASSERT_EQ(before, "[('Button', 'Cancel'), ('Button', 'OK'), ('Dialog', 'Dialog Title')]\n");
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(original.string()));
    Save(file, folder.Path / "sheets.xlsm");
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsRealFilesTest/DialogSheetKeepsItsFrameAndButtons.py",
                                                folder.Path / "sheets.xlsm"),
              before);
}

// Saved as xls, the dialog sheet keeps its frame beside its two buttons: an OBJ record of the dialog
// type with the frame's title, as the sheet's OBJ records and text objects read by olefile show.
TEST(XlsRealFiles, DialogSheetKeepsItsFrameInAnXlsSave) {
    SORVELIN_NEED_ORACLE("python3-olefile");
    TempFolder folder;
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(Case("sjs__BlankSheetTypes.xlsm").string()));
    Save(file, folder.Path / "sheets.xls");
    // Each OBJ record's type, with the text of the text object that follows it.
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsRealFilesTest/DialogSheetKeepsItsFrameInAnXlsSave.py",
                                                folder.Path / "sheets.xls"),
              "[(7, 'Cancel'), (7, 'OK'), (15, 'Dialog Title')]\n");
    // Saved again as xls from what the engine reads back, the frame stays one.
    TXlsFile again;
    again.OpenFileDefault(ToUtf16((folder.Path / "sheets.xls").string()));
    Save(again, folder.Path / "again.xls");
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsRealFilesTest/ObjectsOfType.py", folder.Path / "again.xls", 15),
              "1\n");
}

// A damaged file whose summary property set cannot be read saves as xls all the same: the set is left
// out, traced, and the other streams stay. olefile lists the streams; xlrd reads the saved workbook.
TEST(XlsRealFiles, DamagedSummaryPropertiesAreLeftOutOfAnXlsSave) {
    SORVELIN_NEED_ORACLE("python3-olefile");
    SORVELIN_NEED_ORACLE("python3-xlrd");
    TempFolder folder;
    std::vector<std::u16string> leftOut;
    SetTraceOn(true);
    SetOnTrace([&](const TDevuRerErrorInfo& info) {
        if (info.ErrorKind == TErrorKind::SaveLeftOut)
            leftOut.push_back(static_cast<const TSaveLeftOutError&>(info).What);
    });
    TXlsFile file;
    file.OpenFileDefault(
        ToUtf16(Case("poi__clusterfuzz-testcase-minimized-POIHSSFFuzzer-4657005060816896.xls").string()));
    EXPECT_NO_THROW(Save(file, folder.Path / "saved.xls"));
    SetOnTrace({});
    SetTraceOn(true); // as the engine starts
    EXPECT_EQ(leftOut, std::vector<std::u16string>{u"SummaryInformation"});
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsRealFilesTest/DamagedSummaryPropertiesAreLeftOutOfAnXlsSave.py",
                                                folder.Path / "saved.xls"),
              "['\\x05DocumentSummaryInformation', 'Workbook']\n[23, 0]\n");
}

// A user style whose name is empty (as Excel wrote poi__OddStyleRecord.xls): the workbook saved as
// xlsx opens again, in the normal mode, with the style; openpyxl reads the saved file too.
TEST(XlsRealFiles, AStyleWithAnEmptyNameSavesToAnXlsxThatOpens) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    SORVELIN_NEED_ORACLE("python3-xlrd");
    TempFolder folder;
    const fs::path original = fs::path(SORVELIN_CORPUS) / "files" / "poi__OddStyleRecord.xls";
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(original.string()));
    const fs::path saved = folder.Path / "saved.xlsx";
    Save(file, saved);
    TXlsFile again;
    EXPECT_NO_THROW(again.OpenFileDefault(ToUtf16(saved.string())));
    EXPECT_EQ(CellDigest(saved), CellDigest(original));
}

// A number format longer than a workbook holds (300 zeros, as openpyxl writes it) opens as one that
// could not be read, and neither save fails on it: each leaves it out, naming it, and its cell shows
// General; openpyxl and xlrd read every value back and the other cell's format kept.
TEST(XlsRealFiles, ANumberFormatLongerThanAWorkbookHoldsIsLeftOutOfBothSaves) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    SORVELIN_NEED_ORACLE("python3-xlrd");
    TempFolder folder;
    const fs::path source = folder.Path / "zeros.xlsx";
    const std::string script = "XlsRealFilesTest/LongNumberFormatIsLeftOutOfBothSaves.py";
    ASSERT_EQ(sorvelin::testing::PythonReadBack(script, "make", source), "");
    std::vector<std::u16string> leftOut;
    SetTraceOn(true);
    SetOnTrace([&](const TDevuRerErrorInfo& info) {
        if (info.ErrorKind == TErrorKind::SaveLeftOut)
            leftOut.push_back(static_cast<const TSaveLeftOutError&>(info).What);
    });
    TXlsFile file;
    file.RecoveryMode = true;
    file.OpenFileDefault(ToUtf16(source.string()));
    EXPECT_NO_THROW(Save(file, folder.Path / "saved.xlsx"));
    EXPECT_NO_THROW(Save(file, folder.Path / "saved.xls"));
    SetOnTrace({});
    const std::u16string zeros = u"0." + std::u16string(300, u'0');
    EXPECT_EQ(leftOut, (std::vector<std::u16string>{zeros, zeros}));
    EXPECT_EQ(sorvelin::testing::PythonReadBack(script, "read", folder.Path / "saved.xlsx", folder.Path / "saved.xls"),
              "[['Amount', 'Price'], [1234.5, 7]] ['General', '0.00']\n"
              "[['Amount', 'Price'], [1234.5, 7.0]] ['General', '0.00']\n");
}

// A conditional format whose formula refers to another sheet cannot be held by an xls file (Excel
// refuses the file): the xls save leaves that rule out, traced, and keeps the others.
TEST(XlsRealFiles, ConditionalFormatReferringToAnotherSheetStaysOutOfXls) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    SORVELIN_NEED_ORACLE("python3-olefile");
    TempFolder folder;
    const fs::path source = folder.Path / "rules.xlsx";
    sorvelin::testing::PythonReadBack("XlsRealFilesTest/ConditionalFormatReferringToAnotherSheetStaysOutOfXls.py",
                                      source);
    std::vector<std::u16string> leftOut;
    SetTraceOn(true);
    SetOnTrace([&](const TDevuRerErrorInfo& info) {
        if (info.ErrorKind == TErrorKind::SaveLeftOut)
            leftOut.push_back(static_cast<const TSaveLeftOutError&>(info).What);
    });
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(source.string()));
    Save(file, folder.Path / "rules.xls");
    SetOnTrace({});
    EXPECT_EQ(leftOut, std::vector<std::u16string>{u"Other!$A$1>0"});
    // One CF record is left, and no formula of it holds a 3-D reference (tokens 0x3A to 0x3D in
    // their three classes).
    EXPECT_EQ(
        sorvelin::testing::PythonReadBack("XlsRealFilesTest/ConditionalFormatReferringToAnotherSheetStaysOutOfXls_2.py",
                                          folder.Path / "rules.xls"),
        "[False]\n");
}

// A formula that has no result (openpyxl writes none, and a function the engine cannot compute
// keeps what the file stored) is saved to xls as #N/A, not as an empty text.
TEST(XlsRealFiles, AFormulaWithoutResultIsSavedAsNotAvailable) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    SORVELIN_NEED_ORACLE("python3-xlrd");
    TempFolder folder;
    const fs::path source = folder.Path / "formulas.xlsx";
    sorvelin::testing::PythonReadBack("XlsRealFilesTest/AFormulaWithoutResultIsSavedAsNotAvailable.py", source);
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(source.string()));
    Save(file, folder.Path / "formulas.xls");
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsRealFilesTest/AFormulaWithoutResultIsSavedAsNotAvailable_2.py",
                                                folder.Path / "formulas.xls"),
              "[(5, 42), (1, ''), (2, 2.0)]\n");
}

// A file time no program could have meant (year 30828, patched into the last-printed date of a
// real Excel file) has no date form: that one property is left out, traced, and the workbook
// saves as xls and as xlsx with its other properties (the original, saved as xlsx, also has its
// lastPrinted). olefile reads the xls save's summary set, lxml the xlsx save's core properties,
// xlrd the cells.
TEST(XlsRealFiles, ADateOutOfRangeLeavesOnlyItsPropertyOut) {
    const fs::path original = fs::path(SORVELIN_CORPUS) / "files" / "poi__60273.xls";
    if (!fs::exists(original)) GTEST_SKIP() << "no corpus";
    SORVELIN_NEED_ORACLE("python3-olefile");
    SORVELIN_NEED_ORACLE("python3-xlrd");
    SORVELIN_NEED_ORACLE("python3-lxml");
    TempFolder folder;
    const fs::path patched = folder.Path / "patched.xls";
    fs::copy_file(original, patched);
    ASSERT_EQ(sorvelin::testing::PythonReadBack("XlsRealFilesTest/ADateOutOfRangeLeavesOnlyItsPropertyOut.py", patched),
              "patched\n");
    std::vector<std::u16string> dropped;
    SetTraceOn(true);
    SetOnTrace([&](const TDevuRerErrorInfo& info) {
        if (info.ErrorKind == TErrorKind::RecoveryDroppedItem)
            dropped.push_back(static_cast<const TRecoveryDroppedItem&>(info).What + u" " +
                              static_cast<const TRecoveryDroppedItem&>(info).Where);
    });
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(patched.string()));
    EXPECT_NO_THROW(Save(file, folder.Path / "saved.xls"));
    EXPECT_NO_THROW(Save(file, folder.Path / "saved.xlsx"));
    SetOnTrace({});
    SetTraceOn(true); // as the engine starts
    EXPECT_EQ(dropped, std::vector<std::u16string>{u"document property id 11"});
    EXPECT_EQ(CellDigest(folder.Path / "saved.xls"), CellDigest(original));
    // The xls save carries the set through as the file held it.
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsRealFilesTest/ADateOutOfRangeLeavesOnlyItsPropertyOut_2.py",
                                                folder.Path / "saved.xls"),
              "b'Indicator' b'Allison, Timothy B.'\n");
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsRealFilesTest/ADateOutOfRangeLeavesOnlyItsPropertyOut_3.py",
                                                folder.Path / "saved.xlsx"),
              "['created', 'lastModifiedBy', 'modified', 'title']\n"
              "Indicator Allison, Timothy B.\n");
}

} // namespace
} // namespace sorvelin::engine
