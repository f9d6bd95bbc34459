// The workbook object: the shared argument checks, the open-workbook and sheet
// checks, the active sheet, shallow copies, user-defined functions and the
// hyperlink factory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "engine/api/inside/XlsFileInside.h"
#include "engine/formulas/UserDefinedFunction.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/model/ObjectCaseInsensitiveComparer.h"
#include "engine/model/Workbook.h"
#include "tests/support/EngineErrors.h"

using namespace sorvelin::engine;

namespace {

// Exercises the workbook object's argument and open-file checks, its sheet numbering, shallow
// copies, function list and hyperlink factory. Failing calls are passed as lambdas to a helper
// that compares both the error code and the full message, so rewording a message breaks these
// tests. Tests that need sheets have LoadBlankSheets write them straight into the model, with no
// file involved. The hyperlink factory is registered for the whole process, so a test that clears
// it has to register it again.
void ExpectError(const std::function<void()>& action, TEngineError error, const std::u16string& message) {
    try {
        action();
        // Reached only when the action returns normally. An exception of another type is not
        // caught here and fails the test through googletest.
        ADD_FAILURE() << "no exception";
    } catch (const EDevuRerException& e) {
        EXPECT_EQ(e.Error(), error);
        EXPECT_EQ(e.Message(), message);
    }
}

// A workbook model with sheets named A, B, C ... as a loader would leave it.
void LoadBlankSheets(TXlsFile& file, std::int32_t sheets) {
    TWorkbook& wb = sorvelin::engine::TXlsFileInside::Workbook(file);
    for (std::int32_t i = 0; i < sheets; ++i) {
        // Each bound sheet record is added together with its worksheet, so the name at an index
        // belongs to the sheet at the same index. With i = 2 the name is C; names stay letters up
        // to 26 sheets.
        wb.Globals().AddBoundSheet(std::make_unique<TBoundSheetRecord>(std::u16string(1, u'A' + i), 0));
        wb.Sheets().Add(TWorkSheet::CreateEmpty(&wb.Globals()));
    }
    // Comes before the active sheet is chosen, because SetActiveSheetIndex raises NoOpenFile on an
    // object without an open workbook.
    wb.SetLoaded(true);
    file.SetActiveSheetIndex(1);
}

TEST(XlsFile, AnEmptyObjectHasNoOpenFile) {
    TXlsFile file;
    // Valid sheet numbers start at 1, so 0 means no active sheet; this getter does not raise.
    EXPECT_EQ(file.GetActiveSheetIndex(), 0);
    const std::u16string noFile = u"There is no open file.";
    ExpectError([&] { file.GetCellValueNoXF(1, 1); }, TEngineError::NoOpenFile, noFile);
    ExpectError([&] { file.GetSheetCount(); }, TEngineError::NoOpenFile, noFile);
    // The open-file check must win over the range check, as 1 would be out of range with no
    // sheets.
    ExpectError([&] { file.SetActiveSheetIndex(1); }, TEngineError::NoOpenFile, noFile);
    EXPECT_EQ(file.ErrorActions, 0x10);
    EXPECT_EQ(file.CalcChainDepth, 512);
    EXPECT_EQ(file.GetLastFileFormat(), TFileFormats::Xls);
}

TEST(XlsFile, SharedArgumentChecks) {
    ExpectError([] { TExcelFile::CheckRange(5, 1, 3, TArgumentId::SheetCount); }, TEngineError::ParameterOutOfRange,
                u"Invalid value for parameter \"SheetCount\": 5 is not on the range 1 - 3");
    // An upper bound below the lower one means an empty list, which has its own error instead of
    // an impossible range such as 1 - 0.
    ExpectError([] { TExcelFile::CheckRange(1, 1, 0, TArgumentId::ImageIndex); }, TEngineError::ParameterListEmpty,
                u"Invalid value for parameter \"ImageIndex\": 1 There are no elements in the list.");
    // An id without a name still gives a proper range error, with the name left blank.
    ExpectError([] { TExcelFile::CheckRange(0, 1, 3, 27); }, TEngineError::ParameterOutOfRange,
                u"Invalid value for parameter \"\": 0 is not on the range 1 - 3");
    EXPECT_NO_THROW(TExcelFile::CheckRange(3, 1, 3, TArgumentId::Position));
    EXPECT_EQ(ApiArgumentName(26), u"Position");
    // A leading backslash or @ marks an object path, and the index is then ignored: 99 passes
    // against 1-3. The plain name x further down gets the normal check.
    EXPECT_NO_THROW(TExcelFile::CheckRangeUnlessPath(u"\\Sheet1", 99, 1, 3, TArgumentId::Index));
    EXPECT_NO_THROW(TExcelFile::CheckRangeUnlessPath(u"@x", 99, 1, 3, TArgumentId::Index));
    EXPECT_ENGINE_ERROR(TExcelFile::CheckRangeUnlessPath(u"x", 99, 1, 3, TArgumentId::Index),
                        TEngineError::ParameterOutOfRange);
    // The row is tested before the column.
    ExpectError([] { TExcelFile::CheckRowAndCol(1048577, 0); }, TEngineError::InvalidRowIndex,
                u"Invalid row index: \"1048577\"");
    ExpectError([] { TExcelFile::CheckRowAndCol(1, 16385); }, TEngineError::InvalidColumnIndex,
                u"Invalid column index: \"16385\"");
    // The last valid cell: both limits are inclusive.
    EXPECT_NO_THROW(TExcelFile::CheckRowAndCol(1048576, 16384));
}

TEST(XlsFile, ActiveSheetAndSheetNumbers) {
    TXlsFile file;
    LoadBlankSheets(file, 3);
    file.SetActiveSheetIndex(2);
    EXPECT_EQ(file.GetActiveSheetIndex(), 2);
    // The API counts sheets from 1 and the model from 0, so sheet 2 is item 1 and the globals
    // store 1. Selecting it also deselects the sheet that was active before.
    EXPECT_TRUE(sorvelin::engine::TXlsFileInside::Workbook(file).Sheets().GetItem(1).GetSelected());
    EXPECT_FALSE(sorvelin::engine::TXlsFileInside::Workbook(file).Sheets().GetItem(0).GetSelected());
    EXPECT_EQ(sorvelin::engine::TXlsFileInside::Workbook(file).Globals().GetActiveSheet(), 1);
    ExpectError([&] { file.SetActiveSheetIndex(4); }, TEngineError::ParameterOutOfRange,
                u"Invalid value for parameter \"ActiveSheet\": 4 is not on the range 1 - 3");
    // The same kind of mistake gives a different error code and text here than in
    // SetActiveSheetIndex.
    ExpectError([&] { file.CheckSheetIndex(5); }, TEngineError::SheetNumberInvalid,
                u"Sheet number \"5\" invalid. Must be between 1 and 3");
    EXPECT_EQ(file.GetSheetName(3), u"C");
    // Operations of later parts name themselves.
    try {
        // The qualified name bypasses virtual dispatch and runs the base class version, which only
        // raises; a plain call would go to an override.
        file.TExcelFile::GetRowHeight(1);
        ADD_FAILURE();
    } catch (const EDevuRerException& e) {
        EXPECT_EQ(e.Error(), TEngineError::OperationNotAvailable);
        EXPECT_NE(e.Message().find(u"GetRowHeight"), std::u16string::npos);
    }
}

TEST(XlsFile, ShallowCopiesShareTheModelWhicheverIsFreedFirst) {
    auto original = std::make_unique<TXlsFile>();
    LoadBlankSheets(*original, 2);
    // Set before copying, because the test expects the copy to start out with the original's file
    // name.
    original->SetActiveFileName(u"book.xls");
    auto copy = original->CreateShallowCopy();
    // Refers to the object that copy owns, so it must not be used after copy.reset() below.
    auto& view = static_cast<TXlsFile&>(*copy);
    EXPECT_TRUE(view.IsShallowCopy());
    EXPECT_EQ(&sorvelin::engine::TXlsFileInside::Workbook(view),
              &sorvelin::engine::TXlsFileInside::Workbook(*original));
    EXPECT_EQ(&view.Protection(), &original->Protection());
    EXPECT_EQ(view.GetActiveFileName(), u"book.xls");
    // A shallow copy does not move the selected tab.
    view.SetActiveSheetIndex(2);
    // Item 0 was selected by LoadBlankSheets and stays so, although the copy has moved to sheet 2.
    EXPECT_TRUE(sorvelin::engine::TXlsFileInside::Workbook(*original).Sheets().GetItem(0).GetSelected());

    // Here the copy goes first and the original must still read its sheets. The second round frees
    // the original first, so the shared model has to live until its last user is gone.
    copy.reset();
    EXPECT_EQ(original->GetSheetName(2), u"B");
    copy = original->CreateShallowCopy();
    original.reset();
    EXPECT_EQ(copy->GetSheetName(1), u"A");
}

TEST(XlsFile, UserDefinedFunctionsByNameAndInternalName) {
    TCustomFormulaList list;
    list.Add(std::make_unique<TUserDefinedFunctionContainer>(
        1, std::make_unique<TUserDefinedFunction>(u"Shown", u"internal")));
    list.Add(std::make_unique<TUserDefinedFunctionContainer>(2, std::make_unique<TUserDefinedFunction>(u"Same")));
    EXPECT_NE(list.FindByName(u"Shown"), nullptr);
    // The two lookups do not fall back on each other: a function with a separate internal name is
    // found only by the name that each one searches.
    EXPECT_EQ(list.FindByName(u"internal"), nullptr);
    EXPECT_EQ(list.FindByInternalName(u"Shown"), nullptr);
    EXPECT_EQ(list.FindByInternalName(u"internal")->Location, 1);
    EXPECT_EQ(list.FindByName(u"Same")->Location, 2);
    EXPECT_EQ(list.FindByName(u"shown"), nullptr); // ordinal comparison
    // Removal goes by internal name and takes out the whole entry, so the lookup by shown name
    // fails too. A second removal finds nothing and returns false.
    EXPECT_TRUE(list.Remove(u"internal"));
    EXPECT_EQ(list.FindByName(u"Shown"), nullptr);
    EXPECT_FALSE(list.Remove(u"internal"));
    list.Clear();
    EXPECT_EQ(list.FindByName(u"Same"), nullptr);
}

TEST(XlsFile, HyperlinkFactoryAndPasswordVerifier) {
    // Clears the process-wide registration, which an earlier workbook may have made, so that the
    // missing-factory error can be seen. Register below puts a factory back for whatever runs
    // next.
    RegisterHLinkFactory(nullptr);
    EXPECT_ENGINE_ERROR(HLinkFactoryInstance(), TEngineError::HyperlinkFactoryMissing);
    THLinkFactoryImpl::Register();
    THLinkFactory& factory = HLinkFactoryInstance();
    // Values of the verifier that xls protection records carry.
    EXPECT_EQ(factory.PasswordVerifier(u"password"), 0x83AF);
    EXPECT_EQ(factory.PasswordVerifier(u"abc"), 0xCC1A);
    EXPECT_EQ(factory.PasswordVerifier(u""), 0xCE4B);
    // Fifteen characters is the longest password accepted; the sixteenth raises.
    EXPECT_EQ(factory.PasswordVerifier(u"123456789012345"), 0x9EB1);
    ExpectError([&] { factory.PasswordVerifier(u"1234567890123456"); }, TEngineError::PasswordTooLong,
                u"Password is too long. It must be less than 16 characters.");
}

// The shape options and chart readers build hyperlinks through the factory, so the first workbook
// a program makes registers it (checked in a new process, where no test has registered one).
TEST(XlsFileDeathTest, TheFirstWorkbookRegistersTheHyperlinkFactory) {
    // In this style the child process runs the test program afresh and only this test in it, so no
    // registration from an earlier test is inherited.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child makes a workbook, then uses the factory without registering one. Exit code 0 needs
    // the right verifier, so both a wrong value and a missing factory fail the test. _Exit ends
    // the child without running destructors or exit handlers.
    EXPECT_EXIT(
        {
            TXlsFile xls;
            const bool usable = HLinkFactoryInstance().PasswordVerifier(u"abc") == 0xCC1A;
            std::_Exit(usable ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
