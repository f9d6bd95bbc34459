// Defined names through the workbook object.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/api/inside/XlsFileInside.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/ParsedTokenList.h"
#include "engine/foundation/Utf16.h"
#include "engine/model/NameRecordList.h"
#include "engine/model/References.h"
#include "engine/model/Workbook.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/ModelSheetsFixture.h"
#include "tests/support/Oracles.h"
#include "tests/support/ReadBack.h"
#include "tests/support/SavedFileCheck.h"
#include "tests/support/XlsFileFixture.h"

using namespace sorvelin::engine;
using sorvelin::engine::test::ExpectEngineError;
using sorvelin::engine::test::LoadModelSheets;

namespace {

// Checks how a workbook stores defined names, first on names built in memory and then on names
// that pass through saved files. The fixture tests set names through the public calls and look at
// the result through the same calls or straight in the workbook's name list. Public indexes start
// at 1, and deleting a name can move the later ones down, so the order in which a test adds and
// deletes names decides which index it asks for next. The tests on texts open or build a workbook,
// save it as xls or xlsx and mostly let Python scripts read the file, so that the engine's reader
// cannot hide a mistake of its writer.
class XlsFileNames : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so the name list starts empty and the
    // first name added gets index 1. The tests rely on both sheets, Sheet1 and Sheet2.
    void SetUp() override { LoadModelSheets(file, 2); }
    // Counts in the workbook's own name list instead of asking the public API, so a name kept or
    // dropped inside shows here.
    std::int32_t NameCount() { return sorvelin::engine::TXlsFileInside::Workbook(file).Globals().Names().GetCount(); }
    TXlsFile file;
};

TEST_F(XlsFileNames, SameNameAndScopeIsReplacedOtherScopesCoexist) {
    const std::int32_t first = file.SetNamedRange(TXlsNamedRange::Create(u"Sales", 1, 1, 1, 4, 2, 0, u""));
    // Names match without regard to case within one scope: SALES takes the place of Sales, keeps
    // index 1 and brings its new range.
    const std::int32_t again = file.SetNamedRange(TXlsNamedRange::Create(u"SALES", 1, 2, 2, 5, 3, 0, u""));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(again, 1);
    EXPECT_EQ(NameCount(), 1);

    // The same name with sheet 2 as its scope is a separate entry, added at index 2 beside the
    // workbook-wide one.
    const std::int32_t local = file.SetNamedRange(TXlsNamedRange::CreateForSheet(u"Sales", 2, 2, 7, 1, 7, 1, 0, u""));
    EXPECT_EQ(local, 2);
    EXPECT_EQ(file.FindNamedRange(u"Sales", 0), 1);
    EXPECT_EQ(file.FindNamedRange(u"Sales", 2), 2);
    // A search in the scope of sheet 1 does not fall back to the workbook-wide name; it gives -1.
    EXPECT_EQ(file.FindNamedRange(u"Sales", 1), -1);

    const TXlsNamedRange global = file.GetNamedRange(u"Sales", 0);
    EXPECT_EQ(global.SheetIndex, 1);
    EXPECT_EQ(global.Top, 2);
    EXPECT_EQ(global.Left, 2);
    EXPECT_EQ(global.Bottom, 5);
    EXPECT_EQ(global.Right, 3);
    // The text is built from the numbers of the second call: rows 2 to 5 and columns 2 to 3 give
    // $B$2:$C$5.
    EXPECT_EQ(global.RangeFormula, u"=Sheet1!$B$2:$C$5");
    std::u16string function;
    bool notFound = true;
    const std::unique_ptr<TParsedTokenList> tokens = file.GetNamedRangeTokens(1, function, notFound);
    ASSERT_TRUE(tokens);
    // The whole area is one token, not one for each corner.
    EXPECT_EQ(tokens->Count(), 1);
    EXPECT_FALSE(notFound);
    // Index 9 lies past the two names: the call returns null and sets notFound instead of raising.
    EXPECT_FALSE(file.GetNamedRangeTokens(9, function, notFound));
    EXPECT_TRUE(notFound);
    const TXlsNamedRange onSheet2 = file.GetNamedRange(u"Sales", 2);
    EXPECT_EQ(onSheet2.NameSheetIndex, 2);
    EXPECT_EQ(onSheet2.SheetIndex, 2);
    // Top equals bottom and left equals right (7, 1, 7, 1), so the text is a single cell without a
    // colon.
    EXPECT_EQ(onSheet2.RangeFormula, u"=Sheet2!$A$7");
    // No Sales pairs sheet 2 with workbook scope 0: the global one points to Sheet1, and the one
    // on Sheet2 is local to it. The answer is a null range, not an error.
    EXPECT_TRUE(file.GetNamedRangeByNameOnSheet(u"Sales", 2, 0).IsNull());
    EXPECT_TRUE(file.GetNamedRange(u"Missing", 0).IsNull());
}

TEST_F(XlsFileNames, InvalidNamesAndIndexesRaise) {
    // A1 reads as a cell address, so a formula could not tell the name from the cell.
    ExpectEngineError(
        [&] { file.SetNamedRange(TXlsNamedRange::Create(u"A1", 1, 1, 1, 1, 1, 0, u"")); },
        TEngineError::NamedRangeNameInvalid,
        u"The name \"A1\" is not valid for a named range. It should have no more than 255 characters, must no start "
        u"with a number, and must not contain special characters.");
    // The refused name must leave no entry behind; the two index checks below also need the list
    // empty.
    EXPECT_EQ(NameCount(), 0);
    // Reading reports the index as the caller gave it, 1, with a wording of its own for an empty
    // list.
    ExpectEngineError([&] { file.GetNamedRange(1); }, TEngineError::ParameterListEmpty,
                      u"Invalid value for parameter \"NamedRangeIndex\": 1 There are no "
                      u"elements in the list.");
    // Deleting reports the position counted from 0, so 1 becomes 0. The range runs from 0 to the
    // count minus one, which for an empty list is -1 and prints as 0--1.
    ExpectEngineError([&] { file.DeleteNamedRange(1); }, TEngineError::PropertyIndexOutOfRange,
                      u"The index \"0\" of the property \"Index\" is not in the range "
                      u"0--1");
}

TEST_F(XlsFileNames, PrintTitlesAreBuiltIn) {
    // A built-in name is stored as a single character, its code, and not as readable text. It is
    // local to sheet 1 here.
    file.SetNamedRange(
        TXlsNamedRange::CreateFormula(std::u16string(1, TBuiltInName::Print_Titles), 1, 0, u"=Sheet1!$1:$3"));
    const TXlsNamedRange titles = file.GetNamedRange(1);
    // The call never passes this flag; it follows from the one-character name. The mask leaves
    // other option bits out of the comparison.
    EXPECT_EQ(titles.OptionFlags & TNameOptions::BuiltIn, TNameOptions::BuiltIn);
    EXPECT_EQ(titles.NameSheetIndex, 1);
    // A reference to whole rows still fills in the row bounds: $1:$3 gives 1 and 3.
    EXPECT_EQ(titles.Top, 1);
    EXPECT_EQ(titles.Bottom, 3);
    EXPECT_EQ(titles.RangeFormula, u"=Sheet1!$1:$3");
}

TEST_F(XlsFileNames, UnknownNamesInTypedFormulasAreAddedWhenAllowed) {
    file.SetCellFromPlainText(1, 1, u"=Rate*2", {});
    EXPECT_EQ(NameCount(), 0); // stays text
    file.SetAllowUnknownNamesInFormulas(true);
    // The same text has to be entered again: allowing unknown names does not turn the cell already
    // stored as text into a formula.
    file.SetCellFromPlainText(1, 1, u"=Rate*2", {});
    ASSERT_EQ(NameCount(), 1);
    EXPECT_EQ(file.GetNamedRange(1).Name, u"Rate");
    // The name added for the formula belongs to the workbook, not to the sheet where it was typed.
    EXPECT_EQ(file.GetNamedRange(1).NameSheetIndex, 0);
    std::int32_t xf = 0;
    EXPECT_EQ(file.GetCellValue(1, 1, xf).AsFormula().Text, u"=Rate*2");
}

TEST_F(XlsFileNames, DeletingKeepsNamesThatFormulasUse) {
    file.SetNamedRange(TXlsNamedRange::Create(u"First", 1, 1, 1, 1, 1, 0, u""));
    file.SetNamedRange(TXlsNamedRange::Create(u"Second", 1, 2, 1, 2, 1, 0, u""));
    file.SetNamedRange(TXlsNamedRange::Create(u"Third", 1, 3, 1, 3, 1, 0, u""));
    file.SetCellNumber(2, 1, 5, -1);
    file.SetCellFromPlainText(1, 2, u"=Second*2", {});
    file.SetCellFromPlainText(2, 2, u"=Third", {});
    // The flags stand in list order counted from 0, so the entry for index 1, First, is false and
    // those of Second and Third are true.
    EXPECT_EQ(file.GetUsedNamedRanges(), (std::vector<bool>{false, true, true}));

    // The formula in row 1, column 2 uses Second, so the entry stays and loses its range. Removing
    // it would leave that formula pointing at another name.
    file.DeleteNamedRange(2);
    EXPECT_EQ(NameCount(), 3);
    EXPECT_TRUE(file.GetNamedRange(2).RangeFormula.empty());

    // Nothing uses First, so it really goes: three names become two, and Second and Third move to
    // indexes 1 and 2.
    file.DeleteNamedRange(1);
    EXPECT_EQ(NameCount(), 2);
    std::int32_t xf = 0;
    // Formulas refer to names by position, so both cells must be renumbered by the delete. Without
    // that, the first would read =Third*2.
    EXPECT_EQ(file.GetCellValue(1, 2, xf).AsFormula().Text, u"=Second*2");
    EXPECT_EQ(file.GetCellValue(2, 2, xf).AsFormula().Text, u"=Third");
}

// Names store the names they use by position too: deleting the first of
// three moves the third's reference to the second along, and a name that
// only another name uses counts as used.
TEST_F(XlsFileNames, DeletingANameRenumbersTheNamesOtherNamesUse) {
    file.SetNamedRange(TXlsNamedRange::Create(u"First", 1, 1, 1, 1, 1, 0, u""));
    file.SetNamedRange(TXlsNamedRange::Create(u"Second", 1, 2, 1, 2, 1, 0, u""));
    file.SetNamedRange(TXlsNamedRange::CreateFormula(u"Third", 0, 0, u"=Second*2"));
    // The cell makes Third a used name, and its own reference to Third must also move from 3 to 2.
    file.SetCellFromPlainText(1, 3, u"=Third+1", {});

    file.DeleteNamedRange(1);
    ASSERT_EQ(NameCount(), 2);
    EXPECT_EQ(file.GetNamedRange(2).Name, u"Third");
    // Second has moved from 2 to 1. A reference left at 2 would make Third read =Third*2, a name
    // that uses itself.
    EXPECT_EQ(file.GetNamedRange(2).RangeFormula, u"=Second*2");
    std::int32_t xf = 0;
    EXPECT_EQ(file.GetCellValue(1, 3, xf).AsFormula().Text, u"=Third+1");

    // Second is used by Third only: it stays, emptied.
    file.DeleteNamedRange(1);
    EXPECT_EQ(NameCount(), 2);
    EXPECT_TRUE(file.GetNamedRange(1).RangeFormula.empty());
    EXPECT_EQ(file.GetNamedRange(2).RangeFormula, u"=Second*2");
}

TEST_F(XlsFileNames, EvaluatingANameGivesItsValueOrNotAvailable) {
    file.SetCellNumber(1, 1, 3, -1);
    file.SetNamedRange(TXlsNamedRange::CreateFormula(u"Twice", 0, 0, u"=Sheet1!$A$1*2"));
    file.SetNamedRange(TXlsNamedRange::CreateFormula(u"Here", 0, 0, u"=ROW()"));
    // A formula of blanks is accepted and still takes index 3, which the loop below evaluates.
    file.SetNamedRange(TXlsNamedRange::CreateFormula(u"Nothing", 0, 0, u"  "));
    EXPECT_DOUBLE_EQ(file.EvaluateNamedRange(1).AsNumber(), 6);
    // Evaluated at the cell given.
    EXPECT_DOUBLE_EQ(file.EvaluateNamedRange(2, 1, 7, 2).AsNumber(), 7);
    // Index 3 exists but has no formula, while 0 and 9 lie outside the list. All three give an
    // error value instead of raising.
    for (const std::int32_t index : {3, 0, 9}) {
        SCOPED_TRACE(index);
        const TCellValue value = file.EvaluateNamedRange(index);
        ASSERT_TRUE(value.IsError());
        EXPECT_EQ(value.AsError(), 42); // #N/A
    }
}

TEST_F(XlsFileNames, ExternalNamesGiveTheirBookOrOurOwnTokens) {
    file.SetNamedRange(TXlsNamedRange::CreateFormula(u"Own", 0, 0, u"=Sheet1!$B$2"));
    TReferences& references = sorvelin::engine::TXlsFileInside::Workbook(file).Globals().References();
    // An entry that points into this workbook. Looked up through it, name 1 is Own from the
    // workbook's own list.
    const std::int32_t local = references.GetOrAddLocalSheetRef(2, 0, 0);
    const std::int32_t book = references.AddSupBook(TSupBookRecord::CreateExternal(u"Other.xls", u"Rates"));
    // The call names no book; Rate is found below as name 1 of the book just added, so keep this
    // after AddSupBook.
    references.AddExternName(TExternNameRecord::CreateExternalName(1, u"Rate"));
    const std::int32_t external = references.GetOrAddSheetRefForSupBook(nullptr, book, u"Rates", u"Rates");

    TExternalNameInfo info;
    std::u16string function;
    bool notFound = true;
    std::unique_ptr<TParsedTokenList> tokens = file.GetExternalNamedRangeTokens(local, 1, info, function, notFound);
    EXPECT_FALSE(notFound);
    ASSERT_NE(tokens, nullptr);
    EXPECT_EQ(tokens->Count(), 1);
    EXPECT_FALSE(info.IsExternal);

    tokens = file.GetExternalNamedRangeTokens(external, 1, info, function, notFound);
    EXPECT_FALSE(notFound);
    // Null tokens alone do not mean a missing name: for another workbook there are none to give,
    // and notFound stays false while info says where the name lives.
    EXPECT_EQ(tokens, nullptr);
    EXPECT_TRUE(info.IsExternal);
    EXPECT_EQ(info.BookName, u"Other.xls");
    EXPECT_EQ(info.Name, u"Rate");
    EXPECT_EQ(info.SheetName, u"Rates");

    // Entries and names outside the lists are reported, not raised.
    for (const auto& [sheet, name] :
         {std::pair{external, 2}, std::pair{external + 1, 1}, std::pair{-1, 1}, std::pair{local, 5}}) {
        // Puts the pair into one number for the failure message, for example -1 and 1 give -99.
        SCOPED_TRACE(sheet * 100 + name);
        EXPECT_EQ(file.GetExternalNamedRangeTokens(sheet, name, info, function, notFound), nullptr);
        EXPECT_TRUE(notFound);
    }
}

} // namespace

namespace {

namespace fs = std::filesystem;
using sorvelin::engine::test::TempFolder;

fs::path Case(const char* name) {
    return fs::path(SORVELIN_CASES) / "made" / name;
}

// One script reads both formats and prints the same line for the same texts, so xls and xlsx can
// be compared with one expected string.
std::string NameTexts(const fs::path& file) {
    return sorvelin::testing::PythonReadBack("XlsFileNamesTest/NameTexts.py", file);
}

// A name's shortcut, comment, menu, description, help and status texts (written by openpyxl) go
// through an xls and back to xlsx; lxml reads the xlsx, olefile the NAME and NAMECMT records.
TEST(XlsFileNameTexts, EveryTextCrossesBothFormats) {
    SORVELIN_NEED_ORACLE("python3-lxml");
    SORVELIN_NEED_ORACLE("python3-olefile");
    // The shortcut is printed as its character code, 75 for K, and the comment with its length in
    // front: "A comment" has 9 characters.
    const std::string expected = "Texts shortcut=75 menu=Menu description=Sum of the data help=Help topic "
                                 "status=Status ok comment=9:A comment\n";
    // Checks the source file first, so a wrong input is not taken for a fault of the saves below.
    ASSERT_EQ(NameTexts(Case("name_texts.xlsx")), expected);
    TempFolder folder;
    {
        TXlsFile file;
        file.OpenFileDefault(ToUtf16(Case("name_texts.xlsx").string()));
        file.SaveFileDefault(ToUtf16((folder.Path / "names.xls").string()));
    }
    EXPECT_EQ(NameTexts(folder.Path / "names.xls"), expected);
    // A new object, so the texts in back.xlsx can come from nowhere but the xls.
    TXlsFile xls;
    xls.OpenFileDefault(ToUtf16((folder.Path / "names.xls").string()));
    xls.SaveFileDefault(ToUtf16((folder.Path / "back.xlsx").string()));
    EXPECT_EQ(NameTexts(folder.Path / "back.xlsx"), expected);
}

// Only a letter is a shortcut an xls holds: the digit 1 is written as none, k as itself.
TEST(XlsFileNameTexts, ShortcutsAreWrittenToXlsAsLettersOnly) {
    SORVELIN_NEED_ORACLE("python3-olefile");
    const struct {
        char16_t Shortcut;
        // The space at the end closes the number: without it, shortcut=107 would also match a
        // longer one such as 1070.
        const char* Written;
    } cases[] = {{u'1', "shortcut=0 "}, {u'k', "shortcut=107 "}};
    for (const auto& c : cases) {
        TXlsFile file;
        file.NewFile(1, TExcelFileFormat::v2019);
        file.SetNamedRange(TXlsNamedRange::Create(u"Keyed", 1, 1, 1, 2, 2, 0, u""));
        // Sets the shortcut on the stored record itself. The list inside counts from 0, so item 0
        // is the name the API calls 1.
        TXlsFileInside::Workbook(file).Globals().Names().GetItem(0)->SetShortcut(c.Shortcut);
        TempFolder folder;
        file.SaveFileDefault(ToUtf16((folder.Path / "keyed.xls").string()));
        EXPECT_NE(NameTexts(folder.Path / "keyed.xls").find(c.Written), std::string::npos) << c.Written;
    }
}

// A comment given through the API is kept; one of 300 characters (openpyxl) is kept whole in xlsx and
// refused by an xls save, whose record counts it in 255 characters at most.
TEST(XlsFileNameTexts, CommentsAreKeptAndALongOneIsNotCut) {
    SORVELIN_NEED_ORACLE("python3-lxml");
    TXlsFile file;
    file.NewFile(1, TExcelFileFormat::v2019);
    const std::int32_t index =
        file.SetNamedRange(TXlsNamedRange::CreateWithComment(u"Noted", 1, 0, 1, 1, 2, 2, 0, u"", u"First note"));
    EXPECT_EQ(file.GetNamedRange(index).Comment, u"First note");
    // The name and scope stay the same, so the entry keeps its index and the new comment replaces
    // the old one.
    file.ModifyNamedRange(index, TXlsNamedRange::CreateWithComment(u"Noted", 1, 0, 1, 1, 3, 3, 0, u"", u"Second note"));
    EXPECT_EQ(file.GetNamedRange(index).Comment, u"Second note");

    TXlsFile longer;
    longer.OpenFileDefault(ToUtf16(Case("longcomment.xlsx").string()));
    EXPECT_EQ(longer.GetNamedRange(1).Comment.size(), 300u);
    TempFolder folder;
    longer.SaveFileDefault(ToUtf16((folder.Path / "long.xlsx").string()));
    EXPECT_NE(NameTexts(folder.Path / "long.xlsx").find("comment=300:"), std::string::npos);
    try {
        longer.SaveFileDefault(ToUtf16((folder.Path / "long.xls").string()));
        // Without this, a save that wrongly succeeded would pass the test, because the checks
        // stand in the catch block.
        ADD_FAILURE() << "saved";
    } catch (const EDevuRerException& e) {
        EXPECT_EQ(e.Error(), TEngineError::NameTooLong);
        EXPECT_EQ(e.Message(), u"The name cannot have more than 255 characters.");
    }
}

// A name's menu, description, help and status texts over 255 characters (openpyxl writes them: the
// case file's description of 300, and a made file with long menu, help, status and comment texts
// beside a name with short ones) open whether recovering or not and stay whole in an xlsx save, as
// openpyxl reads it; only an xls save, whose NAME record counts each text in a byte, refuses them.
TEST(XlsFileNameTexts, LongTextsOpenAndStayWholeInAnXlsxSave) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    TempFolder folder;
    const fs::path made = folder.Path / "made.xlsx";
    sorvelin::testing::PythonReadBack("XlsFileNamesTest/MakeLongTexts.py", made);
    // The script's output is not looked at, so the file itself has to show that it ran.
    ASSERT_TRUE(fs::exists(made));
    const auto texts = [](const fs::path& file) {
        return sorvelin::testing::PythonReadBack("XlsFileNamesTest/LongTexts.py", file);
    };
    EXPECT_NE(texts(Case("longdesc.xlsx")).find(" description=300:"), std::string::npos);
    for (const fs::path& source : {Case("longdesc.xlsx"), made}) {
        // The expected texts come from the source as openpyxl reads it, so one loop serves both
        // files whatever texts they hold.
        const std::string expected = texts(source);
        for (const bool recovering : {false, true}) {
            SCOPED_TRACE(source.filename().string() + (recovering ? " recovering" : ""));
            TXlsFile file;
            // Has to be set before the open, since it decides how the file is read.
            file.RecoveryMode = recovering;
            file.OpenFileDefault(ToUtf16(source.string()));
            // The prefix keeps the two passes apart: made.xlsx is saved as saved-made.xlsx and
            // then as recovered-made.xlsx.
            const fs::path saved =
                folder.Path / (std::string(recovering ? "recovered-" : "saved-") + source.filename().string());
            file.SaveFileDefault(ToUtf16(saved.string()));
            EXPECT_EQ(texts(saved), expected);
            const fs::path xls = folder.Path / "refused.xls";
            ExpectEngineError([&] { file.SaveFileDefault(ToUtf16(xls.string())); }, TEngineError::NameTooLong,
                              u"The name cannot have more than 255 characters.");
            // A refused save leaves no file behind. The passes share this path, so a file left by
            // one would also fail the next.
            EXPECT_FALSE(fs::exists(xls));
        }
    }
}

// A name of 300 characters fails the open, or is left out in recovery mode while the rest is read.
TEST(XlsFileNameTexts, AnOverlongNameIsLeftOutWhenRecovering) {
    TXlsFile strict;
    EXPECT_ENGINE_ERROR(strict.OpenFileDefault(ToUtf16(Case("longname.xlsx").string())),
                        TEngineError::NamedRangeNameInvalid);
    TXlsFile recovering;
    recovering.RecoveryMode = true;
    recovering.OpenFileDefault(ToUtf16(Case("longname.xlsx").string()));
    // The count shows that the long name is gone altogether and leaves no empty entry; Ok is then
    // index 1.
    ASSERT_EQ(recovering.GetNamedRangeCount(), 1);
    EXPECT_EQ(recovering.GetNamedRange(1).Name, u"Ok");
}

} // namespace
