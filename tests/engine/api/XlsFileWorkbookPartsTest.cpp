// Protection, clipboard formats, kept macro storage and external links through the workbook
// object, with the saved files read back by openpyxl, xlrd, olefile and LibreOffice.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/api/XlsFile.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/Stream.h"
#include "engine/foundation/Utf16.h"
#include "tests/engine/api/SavedFileCheck.h"

using namespace sorvelin::engine;
using sorvelin::engine::test::Python;
using sorvelin::engine::test::TempFolder;

namespace {

const std::filesystem::path Fixtures = std::filesystem::path(SORVELIN_FIXTURES) / "engine" / "api";

void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::int32_t MessageNumber(const std::function<void()>& action) {
    try {
        action();
    } catch (const EDevuRerCoreException& e) {
        return e.ErrorCode();
    } catch (const EDevuRerXlsAdapterException& e) {
        return e.ErrorCode();
    }
    return -1;
}

} // namespace

TEST(XlsFileProtection, OptionsRoundTripAndPasswordsSave) {
    TXlsFile f;
    // openpyxl wrote the sheet without protection records: objects, scenarios and selecting cells read as on.
    f.OpenFileDefault(ToUtf16((Fixtures / "search" / "search.xlsx").string()));
    const TSheetProtectionOptions fresh = f.GetSheetProtectionOptions();
    EXPECT_FALSE(fresh.Contents);
    EXPECT_TRUE(fresh.Objects && fresh.Scenarios && fresh.SelectLockedCells && fresh.SelectUnlockedCells);
    EXPECT_FALSE(fresh.CellFormatting || fresh.SortCellRange || fresh.EditAutoFilters);
    // Every field alone, and a mix, read back as set.
    for (int field = 0; field < 17; ++field) {
        TSheetProtectionOptions options;
        bool* flags = &options.Contents;
        if (field < 16)
            flags[field] = true;
        else
            options = {true,  false, true,  true, false, true, false, true,
                       false, true,  false, true, false, true, false, true};
        f.SetSheetProtectionOptions(options);
        EXPECT_EQ(f.GetSheetProtectionOptions(), options) << field;
    }
    TSheetProtectionOptions options;
    options.Contents = true;
    options.SortCellRange = true;
    f.SetSheetPassword(u"password", options);
    EXPECT_TRUE(f.GetHasSheetPassword());

    // The workbook: an empty password protects without a verifier.
    f.SetWorkbookPassword(u"", {true, true});
    EXPECT_FALSE(f.GetHasWorkbookPassword());
    EXPECT_EQ(f.GetWorkbookProtectionOptions(), (TWorkbookProtectionOptions{true, true}));
    f.SetWorkbookProtectionOptions({false, true});
    EXPECT_EQ(f.GetWorkbookProtectionOptions(), (TWorkbookProtectionOptions{false, true}));
    f.SetSharedWorkbookPassword(u"x", true);
    EXPECT_TRUE(f.GetHasSharedWorkbookPassword());

    // Protected ranges are 1-based here.
    TProtectedRange range;
    range.Name = u"Editable";
    range.Ranges = {TXlsCellRange::Create(1, 1, 2, 2)};
    f.AddProtectedRange(range);
    EXPECT_EQ(f.GetProtectedRangeCount(), 1);
    const TProtectedRange back = f.GetProtectedRange(1);
    EXPECT_EQ(std::tuple(back.Ranges[0].Top, back.Ranges[0].Left, back.Ranges[0].Bottom, back.Ranges[0].Right),
              std::tuple(1, 1, 2, 2));
    EXPECT_EQ(MessageNumber([&] { f.GetProtectedRange(0); }), 5);
    EXPECT_EQ(MessageNumber([&] { f.AddProtectedRange(range); }), 171); // the name is taken
    f.DeleteProtectedRange(1);
    EXPECT_EQ(MessageNumber([&] { f.DeleteProtectedRange(1); }), 6);

    // Reservation and read-only recommendation.
    f.SetReadOnlyRecommended(true);
    EXPECT_TRUE(f.GetReadOnlyRecommended());
    EXPECT_FALSE(f.GetHasWriteReservation());
    f.SetWriteReservationPassword(u"", false, u"");
    EXPECT_FALSE(f.GetReadOnlyRecommended());
    f.SetWriteReservationPassword(u"pw", true, u"me");
    EXPECT_TRUE(f.GetHasWriteReservation());

    TXlsFile none;
    EXPECT_EQ(MessageNumber([&] { none.GetSheetProtectionOptions(); }), 2);
    EXPECT_EQ(none.GetWriteAccessUserName(), u"");
    none.SetWriteAccessUserName(u"nobody"); // no record, no error

    TempFolder folder;
    const auto xlsx = folder.Path / "protected.xlsx";
    const auto xls = folder.Path / "protected.xls";
    f.SaveFileDefault(ToUtf16(xlsx.string()));
    f.SaveFileDefault(ToUtf16(xls.string()));
    TXlsFile again;
    again.OpenFileDefault(ToUtf16(xls.string()));
    EXPECT_EQ(again.GetSheetProtectionOptions(), options);
    EXPECT_TRUE(again.GetHasSheetPassword());
    if (sorvelin::testing::HaveOracle("python3-openpyxl"))
        EXPECT_EQ(Python("import openpyxl,sys;p=openpyxl.load_workbook(sys.argv[1]).active.protection;"
                         "print(p.password,p.sheet,p.sort)",
                         xlsx),
                  "83AF True False\n");
    if (sorvelin::testing::HaveOracle("soffice-calc") && sorvelin::testing::HaveOracle("python3-openpyxl")) {
        // LibreOffice reads the xls sheet's protection and writes it again.
        const std::string command = "cd '" + folder.Path.string() + "' && soffice -env:UserInstallation=file://" +
                                    (folder.Path / "profile").string() +
                                    " --headless --convert-to xlsx:\"Calc MS Excel 2007 XML\" --outdir lo "
                                    "protected.xls >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0);
        EXPECT_EQ(Python("import openpyxl,sys;p=openpyxl.load_workbook(sys.argv[1]).active.protection;"
                         "print(p.sheet,p.password.upper())",
                         folder.Path / "lo" / "protected.xlsx"),
                  "True 83AF\n");
    }
}

TEST(XlsFileClipboard, RangesCopyOutAndPasteIn) {
    TXlsFile f(1, true);
    f.SetCellValue(1, 1, TCellValue(1.5), -1);
    f.SetCellValue(1, 2, TCellValue(u"two"), -1);
    f.SetCellValue(2, 1, TCellValue(true), -1);
    f.SetCellFromPlainText(2, 2, u"=A1*2", {});
    f.SetCellValue(3, 3, TCellValue(u"outside"), -1);

    TMemoryStream text;
    f.CopyToClipboardFormat(0, TXlsCellRange::Create(1, 1, 2, 2), &text);
    std::u16string decoded;
    for (std::size_t i = 0; i + 1 < text.Data().size(); i += 2)
        decoded.push_back(static_cast<char16_t>(text.Data()[i] | (text.Data()[i + 1] << 8)));
    EXPECT_EQ(decoded.substr(0, 8), u"1.5\ttwo\r");

    TMemoryStream book;
    f.CopyToClipboardFormat(1, TXlsCellRange::Create(1, 1, 2, 2), &book);
    f.CopyToClipboardFormat(1, TXlsCellRange::Create(1, 1, 2, 2), nullptr); // nothing
    EXPECT_EQ(MessageNumber([&] { f.CopyToClipboardFormat(1, TXlsCellRange::Create(0, 1, 2, 2), &book); }), 3);
    TempFolder folder;
    const auto clip = folder.Path / "clip.xls";
    WriteBytes(clip, book.Data());
    if (sorvelin::testing::HaveOracle("python3-xlrd"))
        EXPECT_EQ(Python("import xlrd,sys;s=xlrd.open_workbook(sys.argv[1]).sheet_by_index(0);"
                         "print(s.nrows,s.ncols,[[c.value for c in s.row(r)] for r in range(s.nrows)])",
                         clip),
                  "2 2 [[1.5, 'two'], [1, 3.0]]\n");

    // Pasted back at C5: the workbook's used area, formulas moving with it.
    TMemoryStream source(book.Data());
    f.PasteFromClipboardFormat(5, 3, 0, source, false);
    EXPECT_EQ(f.GetCellValueNoXF(5, 4).ToString(), u"two");
    EXPECT_EQ(f.GetCellValueNoXF(6, 4).AsFormula().Text, u"=C5*2");
    TMemoryStream values(book.Data());
    f.PasteFromClipboardFormat(8, 1, 0, values, true);
    EXPECT_EQ(f.GetCellValueNoXF(9, 2).AsNumber(), 3.0);

    // Text: tab-separated, typed as typed-in text; no text changes nothing.
    const std::u16string pasted = u"7\tseven\r\n8\teight";
    f.PasteFromTextClipboardFormat(11, 1, &pasted, 0);
    EXPECT_EQ(f.GetCellValueNoXF(12, 1).AsNumber(), 8.0);
    EXPECT_EQ(f.GetCellValueNoXF(11, 2).ToString(), u"seven");
    const std::int32_t rows = f.GetRowCount();
    f.PasteFromTextClipboardFormat(20, 1, nullptr, 0);
    const std::u16string empty;
    f.PasteFromTextClipboardFormat(20, 1, &empty, 0);
    EXPECT_EQ(f.GetRowCount(), rows);
}

// An xls file with a macro project, made by tests/fixtures/engine/api/macros/make_macros.py.
TEST(XlsFileMacros, StorageIsExtractedAndRemoved) {
    TXlsFile f;
    f.OpenFileDefault(ToUtf16((Fixtures / "macros" / "macros.xls").string()));
    const std::vector<std::uint8_t> storage = f.GetMacroStorage();
    ASSERT_FALSE(storage.empty());
    EXPECT_FALSE(f.GetHasMacroStorage()); // read from the kept streams, not held
    TempFolder folder;
    const auto extracted = folder.Path / "vba.bin";
    WriteBytes(extracted, storage);
    const bool olefile = sorvelin::testing::HaveOracle("python3-olefile");
    if (olefile)
        EXPECT_EQ(Python("import olefile,sys;o=olefile.OleFileIO(sys.argv[1]);"
                         "print(sorted('/'.join(p) for p in o.listdir()),o.openstream('VBA/dir').read()[:2])",
                         extracted),
                  "['PROJECT', 'PROJECTwm', 'VBA/_VBA_PROJECT', 'VBA/dir'] b'\\x01\\x00'\n");

    f.RemoveMacros();
    EXPECT_FALSE(f.HasMacros());
    EXPECT_TRUE(f.GetMacroStorage().empty());
    const auto saved = folder.Path / "nomacros.xls";
    f.SaveFileDefault(ToUtf16(saved.string()));
    if (olefile)
        EXPECT_EQ(Python("import olefile,sys;o=olefile.OleFileIO(sys.argv[1]);"
                         "print(o.exists('_VBA_PROJECT_CUR'),o.exists('Workbook'))",
                         saved),
                  "False True\n");

    // Bytes given are held and mark the workbook as one with macros.
    f.SetMacroStorage({});
    EXPECT_FALSE(f.GetHasMacroStorage());
    f.SetMacroStorage(storage);
    EXPECT_TRUE(f.GetHasMacroStorage());
    EXPECT_TRUE(f.HasMacros());
    EXPECT_EQ(f.GetMacroStorage(), storage);
    EXPECT_FALSE(f.HasSharedWorkbookStreams());
}

// Bytes given through SetMacroStorage are written into the saved xls, in place of the project the file had.
TEST(XlsFileMacros, GivenStorageIsSaved) {
    TXlsFile source;
    source.OpenFileDefault(ToUtf16((Fixtures / "macros" / "macros.xls").string()));
    const std::vector<std::uint8_t> storage = source.GetMacroStorage();
    ASSERT_FALSE(storage.empty());

    TXlsFile f(1, true);
    f.SetCellValue(1, 1, TCellValue(4.5), -1);
    f.SetMacroStorage(storage);
    TempFolder folder;
    const auto saved = folder.Path / "withmacros.xls";
    f.SaveFileDefault(ToUtf16(saved.string()));
    TXlsFile again;
    again.OpenFileDefault(ToUtf16(saved.string()));
    EXPECT_TRUE(again.HasMacros());
    EXPECT_EQ(again.GetCellValueNoXF(1, 1).AsNumber(), 4.5);
    const std::vector<std::uint8_t> back = again.GetMacroStorage();
    ASSERT_FALSE(back.empty());
    const auto backFile = folder.Path / "back.bin";
    WriteBytes(backFile, back);
    if (sorvelin::testing::HaveOracle("python3-olefile")) {
        const char* listing = "import olefile,sys;o=olefile.OleFileIO(sys.argv[1]);"
                              "print(sorted(('/'.join(p),o.openstream(p).read()) for p in o.listdir()))";
        const auto original = folder.Path / "original.bin";
        WriteBytes(original, storage);
        EXPECT_EQ(Python(listing, backFile), Python(listing, original));
        EXPECT_EQ(Python("import olefile,sys;o=olefile.OleFileIO(sys.argv[1]);"
                         "print(sorted('/'.join(p) for p in o.listdir()))",
                         saved),
                  "['\\x01CompObj', '\\x01Ole', '\\x05DocumentSummaryInformation', '\\x05SummaryInformation', "
                  "'Workbook', '_VBA_PROJECT_CUR/PROJECT', '_VBA_PROJECT_CUR/PROJECTwm', "
                  "'_VBA_PROJECT_CUR/VBA/_VBA_PROJECT', '_VBA_PROJECT_CUR/VBA/dir']\n");
    }
}

TEST(XlsFileExternalLinks, BooksAreCountedNamedAndRenamed) {
    TXlsFile f;
    f.OpenFileDefault(ToUtf16((Fixtures / "linked" / "names_referring.xlsx").string()));
    ASSERT_EQ(f.GetExternalReferenceCount(), 1);
    EXPECT_EQ(f.GetExternalBookName(1), u"names_referred.xlsx");
    EXPECT_EQ(MessageNumber([&] { f.GetExternalBookName(0); }), 5);
    EXPECT_EQ(MessageNumber([&] { f.SetExternalBookName(1, u""); }), 63);
    f.SetExternalBookName(1, u"other.xlsx");
    EXPECT_EQ(f.GetExternalBookName(1), u"other.xlsx");
    // Extern-sheet entries by text: found again, not added twice; a sheet range where none is allowed fails.
    std::int32_t sheet = 0;
    bool local = true;
    const std::int32_t entry = f.GetExternSheetIndexFromText(u"[names_referred.xlsx]Defines", false, sheet, local);
    EXPECT_FALSE(local);
    EXPECT_EQ(sheet, -1);
    EXPECT_EQ(f.GetExternSheetIndexForBook(u"names_referred.xlsx", u"Defines", u""), entry);
    EXPECT_EQ(MessageNumber(
                  [&] { f.GetExternSheetIndexFromText(u"[names_referred.xlsx]Uses:Defines", false, sheet, local); }),
              26);
    const std::int32_t own = f.GetExternSheetIndexForLocalSheet(1);
    EXPECT_EQ(f.GetExternSheetIndexForBook(u"", u"Refs", u""), own);
    EXPECT_EQ(f.GetExternSheetIndexForSheet(u"Refs"), own);
    EXPECT_EQ(MessageNumber([&] { f.GetExternSheetIndexForBook(u"", u"Missing", u""); }), 9);

    // Formulas that read the other book become their cached values.
    f.ConvertFormulasToValues(true, false);
    EXPECT_FALSE(f.GetCellValueNoXF(1, 1).IsFormula());
}
