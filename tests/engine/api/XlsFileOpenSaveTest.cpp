// Opening and saving through the workbook object: detection of the format
// from the content, the numbered failures of bad input, the kept storage,
// the save format by extension, and saving to a file without ever leaving a
// half-written file or touching the file a failed save would replace.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "engine/api/RecalcEntry.h"
#include "engine/api/inside/XlsFileInside.h"
#include "engine/foundation/DvrFormat.h"
#include "engine/foundation/Encoding.h"
#include "engine/foundation/FileStream.h"
#include "engine/foundation/FormatSettings.h"
#include "engine/foundation/Stream.h"
#include "engine/foundation/Utf16.h"
#include "engine/foundation/XlsNamedRange.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/Fixtures.h"
#include "tests/support/Oracles.h"
#include "tests/support/ReadBack.h"
#include "tests/support/SavedFileCheck.h"
#include "tests/support/XlsFileFixture.h"

using namespace sorvelin::engine;
using sorvelin::engine::test::ExpectEngineError;
using sorvelin::engine::test::LoadSheets;
using sorvelin::engine::test::TempFolder;
namespace fs = std::filesystem;

namespace {

const sorvelin::testing::TFixtureFolder OpenSaveFixture("engine/api");

std::vector<std::uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void OpenSaveWriteBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::u16string U16(const fs::path& path) {
    return ToUtf16(path.string());
}

class XlsFileOpenSave : public ::testing::Test {
protected:
    void SetUp() override { SetCurrentCulture(u"en-US", TFormatSettings::DefaultCurrent()); }
};

TEST_F(XlsFileOpenSave, AnXlsxIsRecognisedByItsContent) {
    // The name says xls; the content is a zip package.
    TempFolder folder;
    const fs::path misnamed = folder.Path / "report.xls";
    fs::copy_file(OpenSaveFixture("same.xlsx"), misnamed);
    TXlsFile file;
    file.OpenFileDefault(U16(misnamed));
    EXPECT_EQ(file.GetActiveFileName(), U16(misnamed));
    EXPECT_EQ(file.GetLastFileFormat(), TFileFormats::Xlsx);
    EXPECT_DOUBLE_EQ(file.GetCellValueNoXF(2, 2).AsNumber(), 2.5);
    EXPECT_EQ(file.GetFormattedCellText(3, 1), u"3");
    EXPECT_EQ(file.GetActiveSheetIndex(), 1);
    EXPECT_EQ(file.GetActiveSheetName(), u"same");
    EXPECT_NE(TXlsFileInside::LoadedXlsxParts(file), nullptr);

    // The kept storage is the template's, without its workbook stream: the
    // property sets an xls save writes beside the workbook.
    const std::set<std::u16string> kept = test::StreamNames(file.GetKeptStorage());
    for (const char16_t* name : {u"\005SummaryInformation", u"\005DocumentSummaryInformation", u"\001CompObj"})
        EXPECT_TRUE(kept.contains(name)) << ToUtf8(name);
}

TEST_F(XlsFileOpenSave, TheSameTableFromXlsAndXlsxReadsTheSame) {
    for (const char* name : {"same.xls", "same.xlsx", "book_stream.xls"}) {
        SCOPED_TRACE(name);
        TXlsFile file;
        file.OpenFileDefault(U16(OpenSaveFixture(name)));
        EXPECT_DOUBLE_EQ(file.GetCellValueNoXF(2, 2).AsNumber(), 2.5);
        EXPECT_EQ(file.GetFormattedCellText(3, 1), u"3");
        EXPECT_EQ(file.GetFormattedCellText(1, 3), u"kind");
        EXPECT_EQ(file.GetSheetCount(), 1);
        EXPECT_EQ(file.GetActiveSheetIndex(), 1);
    }
    // The kept storage of an xls open is the file without its workbook stream's content.
    TXlsFile file;
    file.OpenFileDefault(U16(OpenSaveFixture("same.xls")));
    EXPECT_EQ(file.GetLastFileFormat(), TFileFormats::Xls);
    const std::set<std::u16string> kept = test::StreamNames(file.GetKeptStorage());
    EXPECT_TRUE(kept.contains(u"\005SummaryInformation"));
    EXPECT_TRUE(kept.contains(u"\001CompObj"));
}

TEST_F(XlsFileOpenSave, NewFilesStartFromTheTemplate) {
    TXlsFile file(1, true);
    EXPECT_EQ(file.GetSheetCount(), 1);
    EXPECT_EQ(file.GetActiveSheetIndex(), 1);
    EXPECT_EQ(file.GetActiveFileName(), u"");
    EXPECT_EQ(file.GetLastFileFormat(), TFileFormats::Xls);
    EXPECT_TRUE(file.AllowOverwritingFiles);
    EXPECT_TRUE(file.GetCellValueNoXF(1, 1).IsEmpty());
    EXPECT_FALSE(file.GetKeptStorage().empty());
    ExpectEngineError([&] { file.NewFile(0, TExcelFileFormat::v2007); }, TEngineError::ParameterOutOfRange,
                      u"Invalid value for parameter \"SheetCount\": 0 is not on the range 1 - 65531");
    // A delimited-text open makes a new file too, and reads as xls for the next save.
    TMemoryStream text(std::vector<std::uint8_t>{'a', ',', '1', '\n', 'b', ',', '2'});
    file.OpenStream(text, TFileFormats::Text, u',', 1, 1, {}, {}, nullptr, true);
    EXPECT_EQ(file.GetFormattedCellText(2, 2), u"2");
    EXPECT_EQ(file.GetLastFileFormat(), TFileFormats::Xls);
}

TEST_F(XlsFileOpenSave, XlsSaveReadsBackInAnotherReader) {
    SORVELIN_NEED_ORACLE("python3-xlrd");
    TempFolder folder;
    const fs::path target = folder.Path / "o.xls";
    TXlsFile file(1, true);
    file.SetCellValue(3, 2, TCellValue(12.5), -1);
    file.FreezePanes(TCellAddress::Create(3, 2));
    file.SaveFileDefault(U16(target));
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsFileOpenSaveTest/XlsSaveReadsBackInAnotherReader.py", target),
              "12.5 1 2 1\n");
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"o.xls"});

    // Read back by ourselves: the panes survive.
    TXlsFile back;
    back.OpenFileDefault(U16(target));
    EXPECT_DOUBLE_EQ(back.GetCellValueNoXF(3, 2).AsNumber(), 12.5);
    EXPECT_EQ(back.GetFrozenPanes().Row, 3);
    EXPECT_EQ(back.GetFrozenPanes().Col, 2);
}

TEST_F(XlsFileOpenSave, XlsxSaveReadsBackInAnotherReader) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    TempFolder folder;
    const fs::path target = folder.Path / "o.xlsx";
    TXlsFile file(1, true);
    file.SetCellValue(3, 2, TCellValue(12.5), -1);
    file.FreezePanes(TCellAddress::Create(3, 2));
    file.SetDocumentCoreProperty(3, u"S");
    file.SaveFileDefault(U16(target));
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsFileOpenSaveTest/XlsxSaveReadsBackInAnotherReader.py", target),
              "12.5 B3 S\n");
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"o.xlsx"});

    TXlsFile back;
    back.OpenFileDefault(U16(target));
    EXPECT_EQ(back.GetLastFileFormat(), TFileFormats::Xlsx);
    EXPECT_DOUBLE_EQ(back.GetCellValueNoXF(3, 2).AsNumber(), 12.5);
    EXPECT_EQ(back.GetFrozenPanes().Row, 3);
    EXPECT_EQ(back.GetFrozenPanes().Col, 2);
}

TEST_F(XlsFileOpenSave, TypedValuesAndTheirFormatsReadBackInAnotherReader) {
    SORVELIN_NEED_ORACLE("python3-xlrd");
    TempFolder folder;
    const fs::path target = folder.Path / "typed.xls";
    TXlsFile file(1, true);
    const char16_t* typed[] = {u"12%", u"12.5%", u"1E5", u"3/4/2024", u"10:30", u"true", u"plain", u"-7.25"};
    std::int32_t row = 1;
    for (const char16_t* text : typed)
        file.SetCellFromPlainText(row++, 1, text, {});
    TDvrFormat format = file.GetFormat(0);
    format.Format = u"#,##0.000";
    file.SetCellNumber(row, 1, 1234.5, file.AddFormat(format));
    file.SaveFileDefault(U16(target));
    // Each cell: its value and its number format as xlrd reads them: a
    // built-in format by its number (the file stores no text for it), any
    // other by its text.
    EXPECT_EQ(sorvelin::testing::PythonReadBack(
                  "XlsFileOpenSaveTest/TypedValuesAndTheirFormatsReadBackInAnotherReader.py", target),
              "0.12 9\n"
              "0.125 10\n"
              "100000.0 11\n"
              "45355.0 14\n"
              "0.4375 20\n"
              "1 0\n"
              "'plain' 0\n"
              "-7.25 0\n"
              "1234.5 #,##0.000\n");
}

TEST_F(XlsFileOpenSave, AnXlsSaveOfAnXlsxWritesFreshPropertySets) {
    SORVELIN_NEED_ORACLE("python3-olefile");
    TXlsFile file;
    file.OpenFileDefault(U16(OpenSaveFixture("same.xlsx")));
    TempFolder folder;
    const fs::path target = folder.Path / "from_xlsx.xls";
    file.SaveFileDefault(U16(target));
    // The template's property sets are written beside the workbook, dated now.
    const std::string out =
        sorvelin::testing::PythonReadBack("XlsFileOpenSaveTest/AnXlsSaveOfAnXlsxWritesFreshPropertySets.py", target);
    EXPECT_EQ(out, "True True True True\n");
    TXlsFile back;
    back.OpenFileDefault(U16(target));
    EXPECT_DOUBLE_EQ(back.GetCellValueNoXF(2, 2).AsNumber(), 2.5);
}

TEST_F(XlsFileOpenSave, ACellTheXlsFormatCannotHoldFailsTheSaveAndKeepsTheEarlierFile) {
    TempFolder folder;
    const fs::path target = folder.Path / "o.xls";
    OpenSaveWriteBytes(target, "earlier");
    TXlsFile file(1, true);
    file.SetCellValue(1, 1, TCellValue(1.0), -1);
    file.SetCellValue(1, 257, TCellValue(2.0), -1);
    EXPECT_ENGINE_ERROR(file.SaveFileDefault(U16(target)), TEngineError::TooManyColumns);
    EXPECT_EQ(ReadBytes(target), std::vector<std::uint8_t>({'e', 'a', 'r', 'l', 'i', 'e', 'r'}));
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"o.xls"});

    // Without an earlier file nothing is left either.
    const fs::path fresh = folder.Path / "fresh.xls";
    EXPECT_ENGINE_ERROR(file.SaveFileDefault(U16(fresh)), TEngineError::TooManyColumns);
    EXPECT_FALSE(fs::exists(fresh));
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"o.xls"});
}

TEST_F(XlsFileOpenSave, TheRepeatableFormIsTheSameForTheSameWorkbook) {
    const auto repeatable = [](const char* fixture) {
        TXlsFile file;
        file.OpenFileDefault(U16(OpenSaveFixture(fixture)));
        TMemoryStream out;
        file.SaveRepeatable(out, 0);
        return out.Data();
    };
    const std::vector<std::uint8_t> first = repeatable("same.xls");
    EXPECT_EQ(first, repeatable("same.xls"));
    const std::string text(first.begin(), first.end());
    EXPECT_EQ(text.rfind("DevuRer Repeatable File Format 1.0", 0), 0u);
    EXPECT_NE(text.find(std::string("*DVR") + '\0' + "Root Entry" + '\0' + "\001CompObj*"), std::string::npos);
    EXPECT_EQ(text.find("SummaryInformation"), std::string::npos);
    EXPECT_NE(text.find("*DVRWORKBOOK*"), std::string::npos);
}

TEST_F(XlsFileOpenSave, BadInputGivesTheNumberedErrors) {
    const std::string zip(reinterpret_cast<const char*>(ReadBytes(OpenSaveFixture("same.xlsx")).data()),
                          ReadBytes(OpenSaveFixture("same.xlsx")).size());
    std::string random(3000, '\0');
    std::uint32_t seed = 12345;
    for (char& c : random) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 16);
    }
    struct Case {
        const char* What;
        std::string Bytes;
        TFileFormats Format;
        bool Adapter;
        TEngineError Error;
    };
    const Case cases[] = {
        {"empty, automatic", "", TFileFormats::Automatic, true, TEngineError::FileEmpty},
        {"empty, xls", "", TFileFormats::Xls, true, TEngineError::FileEmpty},
        {"empty, xlsx", "", TFileFormats::Xlsx, true, TEngineError::FileEmpty},
        {"empty, pxl", "", TFileFormats::Pxl, true, TEngineError::FileEmpty},
        {"random bytes", random, TFileFormats::Automatic, true, TEngineError::FileFormatUnsupported},
        {"random bytes as pxl", random, TFileFormats::Pxl, true, TEngineError::FileFormatUnsupported},
        {"zip forced as xls", zip, TFileFormats::Xls, true, TEngineError::FileNotXls},
        {"random bytes forced as xlsx", random, TFileFormats::Xlsx, true, TEngineError::FileInvalid},
        {"unknown format", zip, static_cast<TFileFormats>(6), true, TEngineError::FileFormatUnsupported},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        TXlsFile file;
        TMemoryStream stream(std::vector<std::uint8_t>(c.Bytes.begin(), c.Bytes.end()));
        try {
            file.OpenStream(stream, c.Format, 9, 1, 1, {}, {}, nullptr, true);
            ADD_FAILURE() << "no exception";
        } catch (const EDevuRerException& e) {
            EXPECT_EQ(e.Error(), c.Error);
        }
        EXPECT_EQ(file.GetActiveFileName(), u"");
    }
    // A stream at its end is refused even when it holds a workbook.
    TXlsFile file;
    TMemoryStream atEnd(ReadBytes(OpenSaveFixture("same.xlsx")));
    atEnd.Seek(0, TSeekOrigin::End);
    ExpectEngineError([&] { file.OpenStreamDefault(atEnd); }, TEngineError::StreamAtEnd,
                      u"The stream you are trying to open is at the end, with no bytes left to read. Try setting "
                      u"Stream.Position = 0 before opening the stream.");
    TMemoryStream empty;
    ExpectEngineError([&] { file.OpenStreamDefault(empty); }, TEngineError::FileEmpty, u"The file has zero bytes.");
}

TEST_F(XlsFileOpenSave, AFileThatCannotBeOpenedLeavesNoActiveName) {
    TXlsFile file;
    EXPECT_ENGINE_ERROR(file.OpenFileDefault(u"/nonexistent/folder/book.xlsx"), TEngineError::FileOpenFailed);
    EXPECT_EQ(file.GetActiveFileName(), u"");
}

TEST_F(XlsFileOpenSave, SaveFormatByExtensionAndTemplateFlag) {
    TXlsFile file;
    LoadSheets(file, 1);
    struct Case {
        const char16_t* Name;
        TFileFormats Given;
        TFileFormats Format;
        bool Template;
    };
    const Case cases[] = {
        {u"Book1.XLSX", TFileFormats::Automatic, TFileFormats::Xlsx, false},
        {u"report.xltx", TFileFormats::Automatic, TFileFormats::Xlsx, true},
        {u"a.xlt", TFileFormats::Automatic, TFileFormats::Xls, true},
        {u"a.XLTM", TFileFormats::Automatic, TFileFormats::Xlsm, true},
        {u"a.csv", TFileFormats::Automatic, TFileFormats::Text, false},
        {u"a.txt", TFileFormats::Automatic, TFileFormats::Text, false},
        {u"a.pxl", TFileFormats::Automatic, TFileFormats::Pxl, false},
        // No extension: the last opened format (xls until something else was opened).
        {u"folder.d/noext", TFileFormats::Automatic, TFileFormats::Xls, false},
        // A format given wins; the extension still decides the template flag.
        {u"a.xltx", TFileFormats::Xls, TFileFormats::Xls, true},
    };
    for (const Case& c : cases) {
        TFileFormats format = c.Given;
        bool isTemplate = true;
        file.ResolveSaveFormat(c.Name, format, isTemplate);
        EXPECT_EQ(format, c.Format) << ToUtf8(c.Name);
        EXPECT_EQ(isTemplate, c.Template) << ToUtf8(c.Name);
    }
    // After an xlsx open a name without an extension saves as xlsx.
    file.OpenFileDefault(U16(OpenSaveFixture("same.xlsx")));
    TFileFormats format = TFileFormats::Automatic;
    bool isTemplate = false;
    file.ResolveSaveFormat(u"noext", format, isTemplate);
    EXPECT_EQ(format, TFileFormats::Xlsx);
    file.DefaultSaveFormat = TFileFormats::Text;
    format = TFileFormats::Automatic;
    file.ResolveSaveFormat(u"noext", format, isTemplate);
    EXPECT_EQ(format, TFileFormats::Text);
}

TEST_F(XlsFileOpenSave, TextSaveWritesTheActiveSheetWithItsByteOrderMark) {
    TXlsFile file;
    file.OpenFileDefault(U16(OpenSaveFixture("same.xlsx")));
    TempFolder folder;
    const fs::path target = folder.Path / "out.csv";
    file.AllowOverwritingFiles = true;
    file.SaveFileWithFormat(U16(target), TFileFormats::Automatic, u',');
    const std::vector<std::uint8_t> bytes = ReadBytes(target);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "\xEF\xBB\xBFname,value,kind\r\n1,2.5,x\r\n3,4,y\r\n");
    EXPECT_EQ(file.GetActiveFileName(), U16(target));
    // The template flag is back to what it was and nothing but the file is left.
    EXPECT_FALSE(file.GetIsTemplate());
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"out.csv"});

    // A stream written from a later position gets no byte-order mark.
    TMemoryStream stream;
    stream.WriteBuffer("x", 1);
    file.SaveStream(stream, TFileFormats::Text, u';', TEncoding::UTF8());
    EXPECT_EQ(std::string(stream.Data().begin(), stream.Data().end()), "xname;value;kind\r\n1;2.5;x\r\n3;4;y\r\n");
}

TEST_F(XlsFileOpenSave, AFailedSaveLeavesTheEarlierFileAndNoOther) {
    TXlsFile file;
    file.Recalculation().SetRecalcMode(TRecalcMode::Manual); // the save does not recalculate
    file.OpenFileDefault(U16(OpenSaveFixture("same.xlsx")));
    TempFolder folder;
    const fs::path target = folder.Path / "out.csv";
    OpenSaveWriteBytes(target, "earlier");

    // Overwriting not allowed: the file stays.
    file.AllowOverwritingFiles = false;
    EXPECT_ENGINE_ERROR(file.SaveFileDefault(U16(target)), TEngineError::FileCreateExists);
    EXPECT_EQ(ReadBytes(target), std::vector<std::uint8_t>({'e', 'a', 'r', 'l', 'i', 'e', 'r'}));

    // An engine error in the middle of the save: the earlier file keeps its
    // content and the temporary file is gone.
    file.AllowOverwritingFiles = true;
    file.SetCellValue(1, 1, TCellValue(u"changed"), -1);
    // More custom number formats than a Pocket Excel file can number.
    for (std::int32_t i = 0; i < 151; ++i) {
        TDvrFormat format = file.GetFormat(0);
        format.Format = u"0.0\"" + U16(std::to_string(i)) + u"\"";
        file.SetCellValue(2, i + 1, TCellValue(1.0), file.AddFormat(format));
    }
    EXPECT_ENGINE_ERROR(file.SaveFileWithFormat(U16(target), TFileFormats::Pxl, 9), TEngineError::TooManyNumberFormats);
    EXPECT_EQ(ReadBytes(target), std::vector<std::uint8_t>({'e', 'a', 'r', 'l', 'i', 'e', 'r'}));
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"out.csv"});
    EXPECT_EQ(file.GetActiveFileName(), U16(OpenSaveFixture("same.xlsx")));
}

// Takes bytes up to a limit, then fails as a full disk does.
class TStreamFailingAt : public TMemoryStream {
public:
    explicit TStreamFailingAt(std::size_t limit) : FLimit(limit) {}
    std::size_t Write(const void* buffer, std::size_t count) override {
        if (static_cast<std::size_t>(GetPosition()) + count > FLimit)
            throw EDevuRerException(TEngineError::StreamWriteFailed);
        return TMemoryStream::Write(buffer, count);
    }

private:
    std::size_t FLimit;
};

// An xls save of a package turns its OLE objects, controls and table filters into what an xls file
// holds for the length of the save. One that fails part way leaves the workbook as it was: saved as
// xlsx again, each part is the same as before.
TEST_F(XlsFileOpenSave, AnXlsSaveThatFailsPartWayLeavesThePackageWorkbookAsItWas) {
    SORVELIN_NEED_ORACLE("python3");
    const fs::path fixtures = fs::path(SORVELIN_FIXTURES) / "engine";
    for (const fs::path& source : {fixtures / "xlsx/ole_objects.xlsx", fixtures / "tables/table_refs_as_xls.xlsx"}) {
        SCOPED_TRACE(source.string());
        TXlsFile file;
        file.OpenFileDefault(U16(source));
        TempFolder folder;
        // A whole xls save first: what it adds for good (the fonts of object texts) is not the failure's.
        TMemoryStream whole;
        file.SaveStream(whole, TFileFormats::Xls, u'\t', TEncoding::UTF8());
        file.SaveFileDefault(U16(folder.Path / "before.xlsx"));
        // Failing on the first bytes, inside the workbook stream and near its end.
        for (const std::size_t limit : {std::size_t{0}, whole.Data().size() / 2, whole.Data().size() - 1}) {
            TStreamFailingAt failing(limit);
            EXPECT_ENGINE_ERROR(file.SaveStream(failing, TFileFormats::Xls, u'\t', TEncoding::UTF8()),
                                TEngineError::StreamWriteFailed);
        }
        // Saved as xls again, it is as long as the first time (its dates aside, the same file).
        TMemoryStream again;
        file.SaveStream(again, TFileFormats::Xls, u'\t', TEncoding::UTF8());
        EXPECT_EQ(again.Data().size(), whole.Data().size());
        file.SaveFileDefault(U16(folder.Path / "after.xlsx"));
        const std::string before =
            sorvelin::testing::PythonReadBack("XlsFileOpenSaveTest/PartHashes.py", folder.Path / "before.xlsx");
        EXPECT_NE(before.find("xl/worksheets/sheet1.xml"), std::string::npos) << before;
        EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsFileOpenSaveTest/PartHashes.py", folder.Path / "after.xlsx"),
                  before);
    }
}

TEST_F(XlsFileOpenSave, AnXlsSaveBetweenTwoXlsxSavesChangesNothingOfTheWorkbook) {
    SORVELIN_NEED_ORACLE("python3");
    const fs::path corpus = fs::path(SORVELIN_CORPUS) / "files";
    if (!fs::is_directory(corpus)) GTEST_SKIP() << "no corpus";
    // Excel's files: text boxes whose fonts the font table lacks, a table whose filter the xls save
    // makes a sheet filter with a reference to its sheet, and hyperlinks out of cell order.
    for (const char* name : {"poi__45540_form_Footer.xlsx", "poi__59026.xlsx", "poi__44958.xls"}) {
        SCOPED_TRACE(name);
        TXlsFile file;
        file.OpenFileDefault(U16(corpus / name));
        TempFolder folder;
        file.SaveFileDefault(U16(folder.Path / "before.xlsx"));
        file.SaveFileDefault(U16(folder.Path / "between.xls"));
        file.SaveFileDefault(U16(folder.Path / "after.xlsx"));
        const std::string before =
            sorvelin::testing::PythonReadBack("XlsFileOpenSaveTest/PartHashes.py", folder.Path / "before.xlsx");
        EXPECT_NE(before.find("xl/styles.xml"), std::string::npos) << before;
        EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsFileOpenSaveTest/PartHashes.py", folder.Path / "after.xlsx"),
                  before);
    }
}

TEST_F(XlsFileOpenSave, NoOpenWorkbookCannotBeSaved) {
    TXlsFile file;
    TMemoryStream stream;
    ExpectEngineError([&] { file.SaveStream(stream, TFileFormats::Text, 9, TEncoding::UTF8()); },
                      TEngineError::NoOpenFile, u"There is no open file.");
    TempFolder folder;
    EXPECT_ENGINE_ERROR(file.SaveFileDefault(U16(folder.Path / "x.xls")), TEngineError::NoOpenFile);
    EXPECT_TRUE(folder.Names().empty());
}

TEST_F(XlsFileOpenSave, AStrictPackageIsRememberedAsStrict) {
    TXlsFile file;
    file.OpenFileDefault(U16(OpenSaveFixture("strict.xlsx")));
    EXPECT_TRUE(file.GetStrictOpenXml());
    std::int32_t xf = 0;
    EXPECT_DOUBLE_EQ(file.GetCellValue(2, 2, xf).AsNumber(), 2.5);
    file.OpenFileDefault(U16(OpenSaveFixture("same.xlsx")));
    EXPECT_FALSE(file.GetStrictOpenXml());
}

TEST_F(XlsFileOpenSave, ManualRecalculationKeepsTheResultsTheFileStored) {
    // B1 = A1*2 stored with the stale result 99.
    TMemoryStream saved;
    {
        TXlsFile file;
        file.Recalculation().SetRecalcMode(2);
        file.NewFile(1, TExcelFileFormat::v2003);
        file.SetCellNumber(1, 1, 2, -1);
        file.SetCellValue(1, 2, TCellValue(TFormula::CreateWithResult(u"=A1*2", TSingleFormulaValue::CreateNumber(99))),
                          -1);
        file.SetNamedRange(TXlsNamedRange::CreateFormula(u"Result", 0, 0, u"=Sheet1!$B$1"));
        file.SaveStream(saved, TFileFormats::Xls, 9, TEncoding::UTF8());
    }
    for (const std::int32_t mode : {2, 0}) {
        SCOPED_TRACE(mode);
        TXlsFile file;
        file.Recalculation().SetRecalcMode(mode);
        saved.SetPosition(0);
        file.OpenStream(saved, TFileFormats::Automatic, 9, 1, 1, {}, {}, nullptr, true);
        EXPECT_DOUBLE_EQ(file.EvaluateNamedRange(1).AsNumber(), mode == 2 ? 99 : 4);
    }
}

TEST_F(XlsFileOpenSave, RecoveryModeKeepsTheStoredResultOfAFormulaItCannotRead) {
    // B2 formatted "0.00": in the xlsx openpyxl wrote SUM(A1#) with the stored result 3; in the
    // xls LibreOffice wrote A2*3 (6), whose first token was then made one no reader knows.
    const struct {
        const char* File;
        std::u16string Error, Shown;
    } cases[] = {
        {"refused_formula.xlsx", u"SUM(A1#)", u"3.00"},
        {"refused_formula.xls", u"is not supported", u"6.00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        const std::u16string path = U16(fs::path(SORVELIN_FIXTURES) / "open" / c.File);
        TXlsFile strict;
        try {
            strict.OpenFileDefault(path);
            ADD_FAILURE() << "the formula was read";
        } catch (const EDevuRerException& e) {
            EXPECT_TRUE(IsEngineMessage(e.Error()));
            EXPECT_NE(e.Message().find(c.Error), std::u16string::npos);
        }
        TXlsFile recovering;
        recovering.RecoveryMode = true;
        recovering.OpenFileDefault(path);
        EXPECT_EQ(recovering.GetFormattedCellText(2, 2), c.Shown);
        EXPECT_EQ(recovering.GetFormattedCellText(2, 1), u"2");
    }
}

} // namespace
