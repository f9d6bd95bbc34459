// Protection, clipboard formats, kept macro storage, external links, custom XML parts, XML maps,
// web extensions, formula tokens and data tables through the workbook object, with the saved files
// read back by openpyxl, xlrd, olefile and LibreOffice.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "engine/api/XlsFile.h"
#include "engine/foundation/CustomXmlPart.h"
#include "engine/foundation/DevuRerErrorInfo.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/FunctionCache.h"
#include "engine/foundation/Guid.h"
#include "engine/foundation/Stream.h"
#include "engine/foundation/Token.h"
#include "engine/foundation/Utf16.h"
#include "engine/foundation/XmlMap.h"
#include "engine/model/ProtectionRecords.h"
#include "tests/support/LibreOfficeXlsx.h"
#include "tests/support/ReadBack.h"
#include "tests/support/SavedFileCheck.h"

using namespace sorvelin::engine;
using sorvelin::engine::test::TempFolder;

namespace {

const std::filesystem::path Fixtures = std::filesystem::path(SORVELIN_FIXTURES) / "engine" / "api";

void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The core or adapter error the action raises.
std::optional<TEngineError> ErrorName(const std::function<void()>& action) {
    try {
        action();
    } catch (const EDevuRerException& e) {
        if (!IsCoreError(e.Error()) && !IsAdapterError(e.Error())) throw;
        return e.Error();
    }
    return std::nullopt;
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
    EXPECT_EQ(ErrorName([&] { f.GetProtectedRange(0); }), TEngineError::ParameterOutOfRange);
    EXPECT_EQ(ErrorName([&] { f.AddProtectedRange(range); }), TEngineError::RangeNameExists); // the name is taken
    f.DeleteProtectedRange(1);
    EXPECT_EQ(ErrorName([&] { f.DeleteProtectedRange(1); }), TEngineError::ParameterListEmpty);

    // Reservation and read-only recommendation.
    f.SetReadOnlyRecommended(true);
    EXPECT_TRUE(f.GetReadOnlyRecommended());
    EXPECT_FALSE(f.GetHasWriteReservation());
    f.SetWriteReservationPassword(u"", false, u"");
    EXPECT_FALSE(f.GetReadOnlyRecommended());
    f.SetWriteReservationPassword(u"pw", true, u"me");
    EXPECT_TRUE(f.GetHasWriteReservation());

    TXlsFile none;
    EXPECT_EQ(ErrorName([&] { none.GetSheetProtectionOptions(); }), TEngineError::NoOpenFile);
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
        EXPECT_EQ(
            sorvelin::testing::PythonReadBack("XlsFileWorkbookPartsTest/OptionsRoundTripAndPasswordsSave.py", xlsx),
            "83AF True False\n");
    if (sorvelin::testing::HaveOracle("soffice-calc") && sorvelin::testing::HaveOracle("python3-openpyxl")) {
        // LibreOffice reads the xls sheet's protection and writes it again.
        const sorvelin::testing::TProgramRun converted =
            sorvelin::testing::SofficeConvert(folder.Path / "profile", "xlsx:Calc MS Excel 2007 XML",
                                              folder.Path / "lo", {folder.Path / "protected.xls"});
        ASSERT_EQ(converted.ExitCode, 0) << converted.Output;
        EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsFileWorkbookPartsTest/OptionsRoundTripAndPasswordsSave_2.py",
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
    EXPECT_EQ(ErrorName([&] { f.CopyToClipboardFormat(1, TXlsCellRange::Create(0, 1, 2, 2), &book); }),
              TEngineError::InvalidRowIndex);
    TempFolder folder;
    const auto clip = folder.Path / "clip.xls";
    WriteBytes(clip, book.Data());
    if (sorvelin::testing::HaveOracle("python3-xlrd"))
        EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsFileWorkbookPartsTest/RangesCopyOutAndPasteIn.py", clip),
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
        EXPECT_EQ(
            sorvelin::testing::PythonReadBack("XlsFileWorkbookPartsTest/StorageIsExtractedAndRemoved.py", extracted),
            "['PROJECT', 'PROJECTwm', 'VBA/_VBA_PROJECT', 'VBA/dir'] b'\\x01\\x00'\n");

    f.RemoveMacros();
    EXPECT_FALSE(f.HasMacros());
    EXPECT_TRUE(f.GetMacroStorage().empty());
    const auto saved = folder.Path / "nomacros.xls";
    f.SaveFileDefault(ToUtf16(saved.string()));
    if (olefile)
        EXPECT_EQ(
            sorvelin::testing::PythonReadBack("XlsFileWorkbookPartsTest/StorageIsExtractedAndRemoved_2.py", saved),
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
        const auto original = folder.Path / "original.bin";
        WriteBytes(original, storage);
        EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsFileWorkbookPartsTest/GivenStorageIsSaved.py", backFile),
                  sorvelin::testing::PythonReadBack("XlsFileWorkbookPartsTest/GivenStorageIsSaved.py", original));
        EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsFileWorkbookPartsTest/GivenStorageIsSaved_2.py", saved),
                  "['\\x01CompObj', '\\x05DocumentSummaryInformation', '\\x05SummaryInformation', "
                  "'Workbook', '_VBA_PROJECT_CUR/PROJECT', '_VBA_PROJECT_CUR/PROJECTwm', "
                  "'_VBA_PROJECT_CUR/VBA/_VBA_PROJECT', '_VBA_PROJECT_CUR/VBA/dir']\n");
    }
}

TEST(XlsFileExternalLinks, BooksAreCountedNamedAndRenamed) {
    TXlsFile f;
    f.OpenFileDefault(ToUtf16((Fixtures / "linked" / "names_referring.xlsx").string()));
    ASSERT_EQ(f.GetExternalReferenceCount(), 1);
    EXPECT_EQ(f.GetExternalBookName(1), u"names_referred.xlsx");
    EXPECT_EQ(ErrorName([&] { f.GetExternalBookName(0); }), TEngineError::ParameterOutOfRange);
    EXPECT_EQ(ErrorName([&] { f.SetExternalBookName(1, u""); }), TEngineError::StringNullOrEmpty);
    f.SetExternalBookName(1, u"other.xlsx");
    EXPECT_EQ(f.GetExternalBookName(1), u"other.xlsx");
    // Extern-sheet entries by text: found again, not added twice; a sheet range where none is allowed fails.
    std::int32_t sheet = 0;
    bool local = true;
    const std::int32_t entry = f.GetExternSheetIndexFromText(u"[names_referred.xlsx]Defines", false, sheet, local);
    EXPECT_FALSE(local);
    EXPECT_EQ(sheet, -1);
    EXPECT_EQ(f.GetExternSheetIndexForBook(u"names_referred.xlsx", u"Defines", u""), entry);
    EXPECT_EQ(
        ErrorName([&] { f.GetExternSheetIndexFromText(u"[names_referred.xlsx]Uses:Defines", false, sheet, local); }),
        TEngineError::InvalidCell);
    const std::int32_t own = f.GetExternSheetIndexForLocalSheet(1);
    EXPECT_EQ(f.GetExternSheetIndexForBook(u"", u"Refs", u""), own);
    EXPECT_EQ(f.GetExternSheetIndexForSheet(u"Refs"), own);
    EXPECT_EQ(ErrorName([&] { f.GetExternSheetIndexForBook(u"", u"Missing", u""); }), TEngineError::SheetDoesNotExist);

    // Formulas that read the other book become their cached values.
    f.ConvertFormulasToValues(true, false);
    EXPECT_FALSE(f.GetCellValueNoXF(1, 1).IsFormula());
}

// Custom XML parts of a file openpyxl wrote (the item added with zipfile, make_comment_link_fixtures.py):
// listed, added, deleted, and saved as items with their properties.
TEST(XlsFileCustomXml, PartsAreListedAddedDeletedAndSaved) {
    TXlsFile f;
    f.OpenFileDefault(ToUtf16((Fixtures.parent_path() / "xlsx" / "custom_xml.xlsx").string()));
    ASSERT_EQ(f.GetCustomXmlCount(), 1);
    const TCustomXmlPart kept = f.GetCustomXmlPart(1);
    EXPECT_NE(kept.FXml.find(u"<v>42</v>"), std::u16string::npos);
    EXPECT_EQ(GuidToBracedText(kept.FItemId), u"{11111111-2222-3333-4444-555555555555}");
    EXPECT_EQ(kept.FSchemaRefs, std::vector<std::u16string>{u"urn:sorvelin:test"});
    EXPECT_EQ(ErrorName([&] { f.GetCustomXmlPart(2); }), TEngineError::ParameterOutOfRange);

    TGuid id;
    id.D1 = 0xAABBCCDD;
    id.D4[7] = 0x42;
    const TCustomXmlPart added =
        TCustomXmlPart::Create(id, u"<list xmlns=\"urn:added\"><i>1 &amp; 2</i></list>", {u"urn:added", u"urn:b&c"});
    f.AddCustomXmlPart(added);
    ASSERT_EQ(f.GetCustomXmlCount(), 2);
    TempFolder folder;
    const auto saved = folder.Path / "custom.xlsx";
    f.SaveFileDefault(ToUtf16(saved.string()));
    if (sorvelin::testing::HaveOracle("python3-lxml"))
        EXPECT_EQ(
            sorvelin::testing::PythonReadBack("XlsFileWorkbookPartsTest/PartsAreListedAddedDeletedAndSaved.py", saved),
            "{11111111-2222-3333-4444-555555555555} ['urn:sorvelin:test']\n"
            "{AABBCCDD-0000-0000-0000-000000000042} ['urn:added', 'urn:b&c']\n1 & 2\n");

    TXlsFile again;
    again.OpenFileDefault(ToUtf16(saved.string()));
    ASSERT_EQ(again.GetCustomXmlCount(), 2);
    const TCustomXmlPart back = again.GetCustomXmlPart(2);
    EXPECT_EQ(back.FXml, added.FXml);
    EXPECT_EQ(back.FItemId, id);
    EXPECT_EQ(back.FSchemaRefs, added.FSchemaRefs);
    again.DeleteCustomXmlPart(1);
    EXPECT_EQ(again.GetCustomXmlPart(1).FXml, added.FXml);
    again.DeleteCustomXmlPart(1);
    EXPECT_EQ(again.GetCustomXmlCount(), 0);
    EXPECT_EQ(ErrorName([&] { again.DeleteCustomXmlPart(1); }), TEngineError::ParameterListEmpty);
    const auto emptied = folder.Path / "none.xlsx";
    again.SaveFileDefault(ToUtf16(emptied.string()));
    if (sorvelin::testing::HaveOracle("python3-openpyxl"))
        EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsFileWorkbookPartsTest/PartsAreListedAddedDeletedAndSaved_2.py",
                                                    emptied),
                  "[]\n");
}

// A web extension task pane added to openpyxl's file (parts/make_parts.py) is kept until cleared.
TEST(XlsFileCustomXml, WebExtensionsAreKeptUntilCleared) {
    TXlsFile f;
    f.OpenFileDefault(ToUtf16((Fixtures / "parts" / "webextension.xlsx").string()));
    EXPECT_TRUE(f.HasWebExtensions());
    TempFolder folder;
    const auto kept = folder.Path / "kept.xlsx";
    f.SaveFileDefault(ToUtf16(kept.string()));
    const bool openpyxl = sorvelin::testing::HaveOracle("python3-openpyxl");
    if (openpyxl)
        EXPECT_EQ(
            sorvelin::testing::PythonReadBack("XlsFileWorkbookPartsTest/WebExtensionsAreKeptUntilCleared.py", kept),
            "['xl/webextensions/_rels/taskpanes.xml.rels', "
            "'xl/webextensions/taskpanes.xml', 'xl/webextensions/webextension1.xml'] "
            "True\n");
    f.ClearWebExtensions();
    EXPECT_FALSE(f.HasWebExtensions());
    const auto cleared = folder.Path / "cleared.xlsx";
    f.SaveFileDefault(ToUtf16(cleared.string()));
    if (openpyxl)
        EXPECT_EQ(
            sorvelin::testing::PythonReadBack("XlsFileWorkbookPartsTest/WebExtensionsAreKeptUntilCleared.py", cleared),
            "[] False\n");
    TXlsFile closed;
    EXPECT_EQ(ErrorName([&] { closed.HasWebExtensions(); }), TEngineError::NoOpenFile);
}

// The XML maps of a file another program wrote are handed out as a copy, replaced and removed.
TEST(XlsFileCustomXml, XmlMapsAreCopiedReplacedAndRemoved) {
    const auto corpusFile = std::filesystem::path(SORVELIN_CORPUS) / "files" / "poi__55850.xlsx";
    if (!std::filesystem::exists(corpusFile)) GTEST_SKIP() << "no corpus";
    TXlsFile source;
    source.OpenFileDefault(ToUtf16(corpusFile.string()));
    const std::shared_ptr<IXmlMap> map = source.GetXmlMap();
    ASSERT_GT(map->SchemaCount(), 0);
    map->ClearMaps(); // a copy: the workbook's own stays
    EXPECT_GT(source.GetXmlMap()->MapCount(), 0);

    TXlsFile f(1, true);
    EXPECT_TRUE(f.GetXmlMap()->IsEmpty());
    const std::shared_ptr<IXmlMap> given = source.GetXmlMap();
    f.SetXmlMap(given.get());
    EXPECT_TRUE(dynamic_cast<TXmlMap&>(*f.GetXmlMap()).Equals(dynamic_cast<TXmlMap&>(*given)));
    TempFolder folder;
    const auto withMaps = folder.Path / "maps.xlsx";
    f.SaveFileDefault(ToUtf16(withMaps.string()));
    TXlsFile again;
    again.OpenFileDefault(ToUtf16(withMaps.string()));
    EXPECT_EQ(again.GetXmlMap()->SchemaCount(), given->SchemaCount());
    again.SetXmlMap(nullptr);
    EXPECT_TRUE(again.GetXmlMap()->IsEmpty());
    const auto without = folder.Path / "nomaps.xlsx";
    again.SaveFileDefault(ToUtf16(without.string()));
    if (sorvelin::testing::HaveOracle("python3-openpyxl")) {
        EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsFileWorkbookPartsTest/XmlMapsAreCopiedReplacedAndRemoved.py",
                                                    withMaps),
                  "True\n");
        EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsFileWorkbookPartsTest/XmlMapsAreCopiedReplacedAndRemoved.py",
                                                    without),
                  "False\n");
    }
}

// Formulas read and written as public tokens, and what-if data tables set, read and saved.
TEST(XlsFileFormulaTokens, TokensAndDataTablesRoundTrip) {
    TXlsFile f(2, true);
    f.SetCellValue(1, 1, TCellValue(TFormula::Create(u"=SUM(B1:B3)*2")), -1);
    const std::unique_ptr<TTokenList> tokens = f.GetFormulaTokens(1, 1, 1);
    ASSERT_TRUE(tokens);
    EXPECT_EQ(f.FormulaTokensToText(*tokens), u"=SUM(B1:B3)*2");
    EXPECT_FALSE(f.GetFormulaTokens(1, 1, 2));
    f.SetFormulaTokens(2, 3, 1, *tokens);
    f.SetFormulaTokens(1, 2, 1, *f.ParseFormulaTokens(1, u"=Sheet2!A3+1"));
    EXPECT_EQ(ErrorName([&] { f.GetFormulaTokens(1, 0, 1); }), TEngineError::InvalidRowIndex);
    EXPECT_EQ(ErrorName([&] { f.SetFormulaTokens(3, 1, 1, *tokens); }), TEngineError::SheetNumberInvalid);

    // A one-input table: B2 is the formula, A3:A5 the values put into the column input D1.
    f.SetCellValue(2, 2, TCellValue(TFormula::Create(u"=D1*10")), -1);
    for (std::int32_t r = 3; r <= 5; ++r)
        f.SetCellValue(r, 1, TCellValue(static_cast<double>(r)), -1);
    f.SetDataTable(TXlsCellRange::Create(3, 2, 5, 2), TCellAddress(), TCellAddress::Create(1, 4));
    ASSERT_EQ(f.GetDataTables().size(), 1u);
    EXPECT_EQ(f.GetDataTables()[0].CellRef(), u"B3");
    TCellAddress rowInput, colInput;
    const TXlsCellRange inside = f.GetDataTable(1, 4, 2, rowInput, colInput);
    EXPECT_EQ(std::tuple(inside.Top, inside.Left, inside.Bottom, inside.Right), std::tuple(3, 2, 5, 2));
    EXPECT_FALSE(rowInput.IsSet);
    EXPECT_EQ(colInput.CellRef(), u"D1");
    EXPECT_TRUE(f.GetDataTable(1, 2, 2, rowInput, colInput).IsNull());

    TempFolder folder;
    const auto xls = folder.Path / "tables.xls";
    const auto xlsx = folder.Path / "tables.xlsx";
    f.SaveFileDefault(ToUtf16(xls.string()));
    f.SaveFileDefault(ToUtf16(xlsx.string()));
    TXlsFile again;
    again.OpenFileDefault(ToUtf16(xls.string()));
    const TXlsCellRange back = again.GetDataTable(1, 5, 2, rowInput, colInput);
    EXPECT_EQ(std::tuple(back.Top, back.Bottom, colInput.CellRef()), std::tuple(3, 5, std::u16string(u"D1")));
    EXPECT_EQ(again.FormulaTokensToText(*again.GetFormulaTokens(1, 2, 1)), u"=Sheet2!A3+1");
    // This openpyxl reads no data tables: lxml reads the cells' formulas.
    if (sorvelin::testing::HaveOracle("python3-lxml"))
        EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsFileWorkbookPartsTest/TokensAndDataTablesRoundTrip.py", xlsx),
                  "A1 SUM(B1:B3)*2 []\nA2 Sheet2!A3+1 []\nB2 D1*10 []\nB3 None [('r1', 'D1'), ('ref', 'B3:B5'), "
                  "('t', 'dataTable')]\nA3 SUM(B1:B3)*2 []\n");
    if (sorvelin::testing::HaveOracle("soffice-calc")) {
        const sorvelin::testing::TProgramRun converted =
            sorvelin::testing::SofficeConvert(folder.Path / "profile", "csv", folder.Path, {xls});
        ASSERT_EQ(converted.ExitCode, 0) << converted.Output;
        // LibreOffice fills the table from the xls: the formula of B2 over the values of A3:A5.
        std::ifstream csv(folder.Path / "tables.csv");
        const std::string seen{std::istreambuf_iterator<char>(csv), {}};
        EXPECT_NE(seen.find("3,30\n4,40\n5,50"), std::string::npos) << seen;
    }
}

// The default font is the Normal style's: read back by the engine, openpyxl and xlrd.
TEST(XlsFileDefaultFont, IsSetAndSaved) {
    TXlsFile f(1, true);
    f.SetDefaultFont(
        TDvrFont::Init(u"Arial", 240, TExcelColor::Automatic(), 0, TDvrUnderline::None, 0, 0, TFontScheme::None));
    EXPECT_EQ(f.GetDefaultFont().Name, u"Arial");
    EXPECT_EQ(f.GetDefaultFont().Size20, 240);
    TempFolder folder;
    const auto xls = folder.Path / "font.xls";
    const auto xlsx = folder.Path / "font.xlsx";
    f.SaveFileDefault(ToUtf16(xls.string()));
    f.SaveFileDefault(ToUtf16(xlsx.string()));
    if (sorvelin::testing::HaveOracle("python3-openpyxl"))
        EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsFileWorkbookPartsTest/IsSetAndSaved.py", xlsx), "Arial 12.0\n");
    if (sorvelin::testing::HaveOracle("python3-xlrd"))
        EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsFileWorkbookPartsTest/IsSetAndSaved_2.py", xls), "Arial 240\n");
    TXlsFile closed;
    EXPECT_EQ(ErrorName([&] { closed.SetDefaultFont(f.GetDefaultFont()); }), TEngineError::NoOpenFile);
}

namespace {

const std::filesystem::path XlsxFixtures = std::filesystem::path(SORVELIN_FIXTURES) / "engine" / "xlsx";

} // namespace

// A range protected by a password hashed as Excel 2013 and later hash it keeps the algorithm, hash, salt
// and spin count through an xlsx save: "secret" still unlocks it and another password does not. A range
// with a legacy verifier keeps it. Read back by lxml.
TEST(XlsFileProtection, HashedRangePasswordsSurviveAnXlsxSave) {
    SORVELIN_NEED_ORACLE("python3-lxml");
    TempFolder folder;
    const std::filesystem::path saved = folder.Path / "ranges.xlsx";
    TXlsFile file;
    file.OpenFileDefault(ToUtf16((XlsxFixtures / "hashed_ranges.xlsx").string()));
    file.SaveFileDefault(ToUtf16(saved.string()));
    const std::string expected = "Prices B2:B9 SHA-512 100000 None [True, False]\n"
                                 "Items A2:A9 None 0 CBEB None\n";
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsFileWorkbookPartsTest/ReadProtectedRanges.py",
                                                XlsxFixtures / "hashed_ranges.xlsx"),
              expected);
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsFileWorkbookPartsTest/ReadProtectedRanges.py", saved), expected);
}

// xls holds a range's password only as a 16-bit verifier, so a range whose password is a named-algorithm
// hash stays out of an xls save (traced) rather than opening there without a password; its cells stay
// locked under the sheet's protection. The range with a verifier is written. Read back by olefile (the
// FEAT records), by the engine and, saved on to xlsx, by lxml.
TEST(XlsFileProtection, HashedRangeStaysOutOfAnXlsSave) {
    SORVELIN_NEED_ORACLE("python3-olefile");
    SORVELIN_NEED_ORACLE("python3-lxml");
    TempFolder folder;
    const std::filesystem::path xls = folder.Path / "ranges.xls";
    const std::filesystem::path xlsx = folder.Path / "ranges.xlsx";
    std::vector<std::u16string> leftOut;
    SetTraceOn(true);
    SetOnTrace([&](const TDevuRerErrorInfo& info) {
        if (info.ErrorKind == TErrorKind::SaveLeftOut)
            leftOut.push_back(static_cast<const TSaveLeftOutError&>(info).What);
    });
    TXlsFile file;
    file.OpenFileDefault(ToUtf16((XlsxFixtures / "hashed_ranges.xlsx").string()));
    file.SaveFileDefault(ToUtf16(xls.string()));
    SetOnTrace({});
    SetTraceOn(true); // as the engine starts
    EXPECT_EQ(leftOut, std::vector<std::u16string>{u"Prices"});
    // Each protected-range FEAT record: its first range, verifier and name.
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsFileWorkbookPartsTest/HashedRangeStaysOutOfAnXlsSave.py", xls),
              "(1, 8, 0, 0) 0xcbeb Items\n");
    TXlsFile reopened;
    reopened.OpenFileDefault(ToUtf16(xls.string()));
    EXPECT_TRUE(reopened.GetSheetProtectionOptions().Contents);
    ASSERT_EQ(reopened.GetProtectedRangeCount(), 1);
    EXPECT_EQ(reopened.GetProtectedRange(1).Name, u"Items");
    reopened.SaveFileDefault(ToUtf16(xlsx.string()));
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsFileWorkbookPartsTest/ReadProtectedRanges.py", xlsx),
              "Items A2:A9 None 0 CBEB None\n");
}

// The full-calculation-on-load policy decides calcPr's flag: 1 always asks for it, 2 never does, even
// for a file (openpyxl's) that asked for it. Read back by lxml.
TEST(XlsFileCalculation, FullCalcOnLoadPolicyIsWrittenToCalcPr) {
    SORVELIN_NEED_ORACLE("python3-lxml");
    const std::filesystem::path source = XlsxFixtures / "hashed_ranges.xlsx";
    ASSERT_EQ(
        sorvelin::testing::PythonReadBack("XlsFileWorkbookPartsTest/FullCalcOnLoadPolicyIsWrittenToCalcPr.py", source),
        "1\n");
    const struct {
        std::int32_t Policy;
        const char* Written;
    } cases[] = {{1, "1\n"}, {2, "None\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Policy);
        TempFolder folder;
        const std::filesystem::path saved = folder.Path / "calc.xlsx";
        TXlsFile file;
        file.OpenFileDefault(ToUtf16(source.string()));
        file.SetFullCalcOnLoadPolicy(c.Policy);
        file.SaveFileDefault(ToUtf16(saved.string()));
        EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsFileWorkbookPartsTest/FullCalcOnLoadPolicyIsWrittenToCalcPr.py",
                                                    saved),
                  c.Written);
    }
}

// Every sheet of a new workbook, and a sheet inserted later, is the template's first sheet of the version
// asked for: a Calibri 11 workbook has 15 pt default rows on each, an Arial 10 one 12.75 pt. Read back by
// openpyxl.
TEST(XlsFileSheets, NewAndInsertedSheetsComeFromTheVersionsTemplate) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    const struct {
        TExcelFileFormat Version;
        const char* Heights;
    } cases[] = {{TExcelFileFormat::v2010, "[15.0, 15.0, 15.0, 15.0]\n"},
                 {TExcelFileFormat::v2003, "[12.75, 12.75, 12.75, 12.75]\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.Version));
        TempFolder folder;
        const std::filesystem::path saved = folder.Path / "new.xlsx";
        TXlsFile file;
        file.NewFile(3, c.Version);
        file.InsertAndCopySheets(0, 2, 1, nullptr);
        ASSERT_EQ(file.GetSheetCount(), 4);
        file.SaveFileDefault(ToUtf16(saved.string()));
        EXPECT_EQ(sorvelin::testing::PythonReadBack(
                      "XlsFileWorkbookPartsTest/NewAndInsertedSheetsComeFromTheVersionsTemplate.py", saved),
                  c.Heights);
    }
}
