// Sheet and range operations through the workbook object.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "engine/foundation/DvrFormat.h"
#include "engine/foundation/Encoding.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/FunctionCache.h"
#include "engine/foundation/Stream.h"
#include "engine/foundation/Token.h"
#include "engine/foundation/Utf16.h"
#include "engine/foundation/XlsNamedRange.h"
#include "engine/model/CellList.h"
#include "engine/model/DataValidation.h"
#include "tests/support/ReadBack.h"
#include "tests/support/SavedFileCheck.h"
#include "tests/support/XlsFileFixture.h"

using namespace sorvelin::engine;
using sorvelin::engine::test::ExpectEngineError;
using sorvelin::engine::test::LoadSheets;

namespace {

// Reads from the active sheet, so a test selects the sheet first. A cell without a formula gives a
// marker text instead of failing, so a comparison fails with a message that says what was found.
std::u16string FormulaText(TXlsFile& file, std::int32_t row, std::int32_t col) {
    std::int32_t xf = 0;
    const TCellValue value = file.GetCellValue(row, col, xf);
    return value.IsFormula() ? value.AsFormula().Text : u"(not a formula)";
}

// Gives -1 for anything that is not a plain number: an empty cell, text or a formula. The tests
// store only positive numbers, so comparing with -1 checks that no number is there.
double NumberAt(TXlsFile& file, std::int32_t row, std::int32_t col) {
    std::int32_t xf = 0;
    const TCellValue value = file.GetCellValue(row, col, xf);
    return value.IsNumber() ? value.AsNumber() : -1;
}

// Covers sheet counts, lookup by name, copying, deleting and the argument checks. Each step works
// on the sheets the one before left behind, so the expected counts and positions depend on the
// order.
TEST(XlsFileSheets, InsertingCopyingAndDeletingSheets) {
    TXlsFile file;
    LoadSheets(file, 1);
    file.SetCellNumber(1, 1, 42, -1);
    // Source sheet 0 inserts blank sheets: two of them at position 2 make three in all, and Sheet1
    // stays first and active.
    file.InsertAndCopySheets(0, 2, 2, nullptr);
    ASSERT_EQ(file.GetSheetCount(), 3);
    EXPECT_EQ(file.GetSheetName(1), u"Sheet1");
    EXPECT_EQ(file.GetActiveSheetIndex(), 1);
    // The lookup ignores case and gives -1 for an unknown name; GetSheetIndexOrRaise throws for it
    // instead.
    EXPECT_EQ(file.GetSheetIndex(u"SHEET1", false), 1);
    EXPECT_EQ(file.GetSheetIndex(u"Nope", false), -1);
    ExpectEngineError([&] { file.GetSheetIndexOrRaise(u"Nope"); }, TEngineError::SheetDoesNotExist,
                      u"Sheet does not exist: \"Nope\"");

    // A copy of sheet 1 in front of it: the original moves to 2.
    file.InsertAndCopySheets(1, 1, 1, nullptr);
    ASSERT_EQ(file.GetSheetCount(), 4);
    file.SetActiveSheetIndex(1);
    EXPECT_EQ(NumberAt(file, 1, 1), 42);
    // Writing 7 into the copy while the original still reads 42 shows that the two sheets do not
    // share their cells.
    file.SetCellNumber(1, 1, 7, -1);
    file.SetActiveSheetIndex(2);
    EXPECT_EQ(NumberAt(file, 1, 1), 42);

    // The argument is a number of sheets, not a position. Deleting all four would leave no visible
    // sheet, so the call throws, and the count below shows that nothing was deleted before it did.
    ExpectEngineError([&] { file.DeleteSheets(4); }, TEngineError::NoVisibleSheets,
                      u"There are not visible sheets on the file");
    EXPECT_EQ(file.GetSheetCount(), 4);

    // Deleting the last two while the last is active leaves the new last one active.
    file.SetActiveSheetIndex(3);
    file.DeleteSheets(2);
    EXPECT_EQ(file.GetSheetCount(), 2);
    EXPECT_EQ(file.GetActiveSheetIndex(), 2);
    // With two sheets left, destination 3 would still be valid, as the place after the last one; 4
    // is the first value out of range.
    ExpectEngineError([&] { file.InsertAndCopySheets(0, 4, 1, nullptr); }, TEngineError::ParameterOutOfRange,
                      u"Invalid value for parameter \"SheetDest\": 4 is not on the range 1 - 3");
}

// Names are numbered from 1 in the order they were added: Unused 1, Used 2, Later 3. Deleting
// Sheet2 drops the first, so the others move to 1 and 2, and formulas that use them have to follow
// the new numbers.
TEST(XlsFileSheets, DeletingASheetKeepsNamesOtherSheetsUse) {
    TXlsFile file;
    LoadSheets(file, 2);
    file.SetNamedRange(TXlsNamedRange::CreateForSheet(u"Unused", 2, 2, 1, 1, 1, 1, 0, u""));
    file.SetNamedRange(TXlsNamedRange::CreateForSheet(u"Used", 2, 2, 2, 1, 2, 1, 0, u""));
    file.SetNamedRange(TXlsNamedRange::Create(u"Later", 1, 3, 1, 3, 1, 0, u""));
    file.SetCellFromPlainText(1, 1, u"=Later+1", {});
    file.SetActiveSheetIndex(2);
    file.SetCellFromPlainText(5, 5, u"=Used", {});
    file.SetActiveSheetIndex(1);
    // This reference from Sheet1 is what keeps the name alive. The one in Sheet2's own cell goes
    // away with its sheet.
    file.SetCellFromPlainText(2, 1, u"=Sheet2!Used", {});
    file.SetActiveSheetIndex(2);
    file.DeleteSheets(1);
    ASSERT_EQ(file.GetSheetCount(), 1);
    EXPECT_EQ(file.FindNamedRange(u"Unused", 0), -1);
    EXPECT_EQ(file.FindNamedRange(u"Used", 0), 1); // still used: now book-level
    EXPECT_EQ(file.FindNamedRange(u"Later", 0), 2);
    // Later went from number 3 to 2. A formula still holding the old number would no longer read
    // as this name.
    EXPECT_EQ(FormulaText(file, 1, 1), u"=Later+1");
}

TEST(XlsFileSheets, SheetsCopiedFromAnotherWorkbookKeepNamesAndFormats) {
    TXlsFile source;
    LoadSheets(source, 2);
    source.SetActiveSheetIndex(2);
    TDvrFormat bold = source.GetFormat(0);
    bold.Font.Style = TDvrFontStyle::Bold;
    source.SetCellNumber(3, 2, 5, source.AddFormat(bold));
    source.SetCellFromPlainText(4, 2, u"=B3*2", {});
    source.SetColWidth(2, 6000);
    source.MergeCells(6, 1, 7, 2);

    TXlsFile file;
    LoadSheets(file, 1);
    // The array lists the source sheets to take; the number after it in the call is the position
    // in the destination where they go.
    const std::int32_t sheets[] = {2};
    file.CopySheetsFromFile(sheets, 2, &source);
    ASSERT_EQ(file.GetSheetCount(), 2);
    EXPECT_EQ(file.GetSheetName(2), u"Sheet2");
    EXPECT_EQ(file.GetActiveSheetIndex(), 1);
    file.SetActiveSheetIndex(2);
    EXPECT_EQ(NumberAt(file, 3, 2), 5);
    EXPECT_EQ(file.GetFormat(file.GetCellXF(3, 2)).Font.Style & TDvrFontStyle::Bold, TDvrFontStyle::Bold);
    EXPECT_EQ(FormulaText(file, 4, 2), u"=B3*2");
    EXPECT_EQ(file.GetColWidth(2), 6000);
    // Asking at B7, the far corner of the merged block A6:B7, must give the bounds of the whole
    // block and not just that cell.
    EXPECT_EQ(file.GetCellMergedBounds(7, 2), TXlsCellRange::Create(6, 1, 7, 2));
    // The copy read sheet 2 of the source and must leave the source's active sheet as it was.
    EXPECT_EQ(source.GetActiveSheetIndex(), 2);

    // A workbook cannot be its own source here: the call throws the same error code as for a null
    // workbook.
    ExpectEngineError([&] { file.CopySheetsFromFile(sheets, 1, &file); }, TEngineError::WorkbookNull,
                      u"\"Workbook\" parameter cannot be null for this method.");
}

// Formulas calling functions, in cells and in a table's calculated column of a workbook xlsxwriter
// wrote: the copies take their function tokens from the destination, so the source may go first.
TEST(XlsFileSheets, SheetsCopiedFromAnotherWorkbookOutliveIt) {
    // Held by pointer so that the test can destroy the source while the destination lives on.
    auto source = std::make_unique<TXlsFile>();
    source->OpenFileDefault(
        ToUtf16((std::filesystem::path(SORVELIN_FIXTURES) / "engine" / "api" / "copy_formulas.xlsx").string()));
    TXlsFile file(1, true);
    // Taken before the copy, so that the difference counts only the tokens the copy added to the
    // destination's cache.
    const std::int32_t before = file.GetFunctionCache().FunctionTokenCount();
    const std::int32_t sheets[] = {1};
    file.CopySheetsFromFile(sheets, 2, source.get());
    // SUM, ROUND (two argument counts are one key each), AVERAGE, IF, MAX, MIN, CONCATENATE.
    EXPECT_GE(file.GetFunctionCache().FunctionTokenCount() - before, 7);
    source.reset();

    // Used and saved after the source is gone.
    file.SetActiveSheetIndex(2);
    EXPECT_EQ(FormulaText(file, 3, 8), u"=IF(H1>5,MAX(B2:B4),MIN(B2:B4))");
    // Saving walks the copied formulas once for each file format, so a token still owned by the
    // destroyed source would be used here.
    for (const TFileFormats format : {TFileFormats::Xlsx, TFileFormats::Xls}) {
        TMemoryStream saved;
        EXPECT_NO_THROW(file.SaveStream(saved, format, u',', TEncoding::Default()));
    }
}

TEST(XlsFileSheets, PageBreaksAndKeepTogether) {
    TXlsFile file;
    LoadSheets(file, 1);
    file.InsertHPageBreak(10, false);
    // A second break at the same row adds nothing: the three inserts at 10, 10 and 4 leave two
    // breaks.
    file.InsertHPageBreak(10, false);
    file.InsertHPageBreak(4, false);
    EXPECT_EQ(file.GetHPageBreakCount(), 2);
    EXPECT_TRUE(file.HasHPageBreak(4));
    // There is no break at row 5. Deleting one there does not throw, and the break at 4 is removed
    // only by the next call.
    file.DeleteHPageBreak(5);
    file.DeleteHPageBreak(4);
    EXPECT_FALSE(file.HasHPageBreak(4));
    file.AddVPageBreak(3);
    EXPECT_TRUE(file.HasVPageBreak(3));
    file.ClearPageBreaks();
    EXPECT_FALSE(file.HasHPageBreak(10));
    EXPECT_FALSE(file.HasVPageBreak(3));
    ExpectEngineError([&] { file.InsertHPageBreak(-1, false); }, TEngineError::InvalidRowIndex,
                      u"Invalid row index: \"-1\"");

    // Level 0 on rows without data must not create row records, so row 20 still counts as empty.
    file.KeepRowsTogether(20, 30, 0, true);
    EXPECT_TRUE(file.IsEmptyRow(20));
    // The last row of the range does not get the level: for rows 5 to 7, rows 5 and 6 read 1 and
    // row 7 reads 0.
    file.KeepRowsTogether(5, 7, 1, true);
    EXPECT_EQ(file.GetKeepRowsTogether(5), 1);
    EXPECT_EQ(file.GetKeepRowsTogether(6), 1);
    EXPECT_EQ(file.GetKeepRowsTogether(7), 0);
    // Columns differ from rows here: the last column of the range has the level too, so 7 reads 1
    // and 8 is the first to read 0.
    file.KeepColsTogether(5, 7, 1, true);
    EXPECT_EQ(file.GetKeepColsTogether(7), 1);
    EXPECT_EQ(file.GetKeepColsTogether(8), 0);
    EXPECT_TRUE(file.HasKeepRowsTogether());
}

TEST(XlsFileRanges, DeletingRowsMovesCellsAndFormulas) {
    TXlsFile file;
    LoadSheets(file, 2);
    file.SetCellNumber(7, 1, 3, -1);
    file.SetCellFromPlainText(10, 2, u"=A7", {});
    file.SetActiveSheetIndex(2);
    file.SetCellFromPlainText(1, 1, u"=Sheet1!A7*2", {});
    file.SetActiveSheetIndex(1);
    // Rows 5 and 6 go, so everything below moves up by two: the 3 from A7 to A5 and the formula
    // from B10 to B8. Its reference becomes A5, and so does the one in the formula on Sheet2,
    // which itself stays in A1.
    file.DeleteRange(TXlsCellRange::Create(6, 1, 5, 1), 2); // corners swapped; whole rows
    EXPECT_EQ(NumberAt(file, 5, 1), 3);
    EXPECT_EQ(FormulaText(file, 8, 2), u"=A5");
    file.SetActiveSheetIndex(2);
    EXPECT_EQ(FormulaText(file, 1, 1), u"=Sheet1!A5*2");
}

// Rows or columns inserted into or deleted from one sheet move that sheet's cells only: the other sheet's
// cells and comment stay where they are (before, they moved with the edit, and deleting column A failed with
// "Too many columns" when the other sheet had a cell in A), its formulas on the edited sheet follow the edit.
// xlsxwriter's file; openpyxl reads the other sheet back.
TEST(XlsFileRanges, EditsOfOneSheetLeaveTheOtherSheetsCellsInPlace) {
    // The first two are insert modes that move whole rows or whole columns; the last is a copy
    // mode that opens room without filling it.
    constexpr std::int32_t ShiftRowsDown = 2, ShiftColsRight = 3, NoCopy = 2;
    // One cell is enough to name the edit, because in these modes the whole row or column of the
    // range is affected. That also lets the row case use column(1) as its source.
    const auto column = [](std::int32_t col) { return TXlsCellRange::Create(1, col, 1, col); };
    // One edit of the first sheet with the place where its D1 ends up and the text that the second
    // sheet's two formulas must then have.
    struct TCase {
        const char* Name;
        std::function<void(TXlsFile&)> Edit;
        std::int32_t FourRow, FourCol; // where Edited's 4 (D1) goes
        std::u16string Ref, Sum;       // Other's formulas after the edit
    };
    // Before the edit the formulas point at D1 and A1:E1. Inserting column B gives E1 and A1:F1,
    // and deleting A or C gives C1 and A1:D1. Deleting A leaves the sum starting at A1, since the
    // old column B takes that place. Two rows inserted on top give D3 and A3:E3.
    const TCase cases[] = {
        {"insert column B",
         [&](TXlsFile& f) { f.InsertAndCopyRange(column(2), 1, 2, 1, ShiftColsRight, NoCopy, nullptr, 0, false); }, 1,
         5, u"=Edited!E1", u"=SUM(Edited!A1:F1)"},
        {"delete column C", [&](TXlsFile& f) { f.DeleteRange(column(3), ShiftColsRight); }, 1, 3, u"=Edited!C1",
         u"=SUM(Edited!A1:D1)"},
        {"delete column A", [&](TXlsFile& f) { f.DeleteRange(column(1), ShiftColsRight); }, 1, 3, u"=Edited!C1",
         u"=SUM(Edited!A1:D1)"},
        {"insert rows 1:2",
         [&](TXlsFile& f) { f.InsertAndCopyRange(column(1), 1, 1, 2, ShiftRowsDown, NoCopy, nullptr, 0, false); }, 3, 4,
         u"=Edited!D3", u"=SUM(Edited!A3:E3)"},
    };
    test::TempFolder folder;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TXlsFile file;
        // Opened again for each case, so that the edits do not add up.
        file.OpenFileDefault(
            ToUtf16((std::filesystem::path(SORVELIN_FIXTURES) / "engine" / "api" / "other_sheet_edits.xlsx").string()));
        // The edits act on the active sheet, so the first sheet is selected here and the second
        // one only afterwards, for the checks.
        file.SetActiveSheetIndex(1);
        c.Edit(file);
        EXPECT_EQ(NumberAt(file, c.FourRow, c.FourCol), 4);
        file.SetActiveSheetIndex(2);
        std::int32_t xf = 0;
        EXPECT_EQ(file.GetCellValue(1, 1, xf).ToString(), u"a");
        EXPECT_EQ(file.GetCellValue(1, 4, xf).ToString(), u"d");
        // C1 lies next to the "d" in D1. If deleting a column had also moved this sheet's cells,
        // the "d" would be here.
        EXPECT_TRUE(file.GetCellValue(1, 3, xf).IsEmpty());
        EXPECT_EQ(file.GetComment(2, 4).Value(), u"stays");
        EXPECT_EQ(FormulaText(file, 3, 5), c.Ref);
        EXPECT_EQ(FormulaText(file, 3, 6), c.Sum);
        // Without openpyxl the case ends with the checks made in memory; the save and the
        // read-back are left out.
        if (!::sorvelin::testing::HaveOracle("python3-openpyxl")) continue;
        const std::filesystem::path saved = folder.Path / (std::string(c.Name) + ".xlsx");
        file.SaveFileDefault(ToUtf16(saved.string()));
        // The script prints two lines: the filled cells of the second sheet with their values,
        // then the cells that have comments.
        const std::string expected =
            "[('A1', 'a'), ('D1', 'd'), ('E3', '" + ToUtf8(c.Ref) + "'), ('F3', '" + ToUtf8(c.Sum) + "')]\n['D2']\n";
        EXPECT_EQ(sorvelin::testing::PythonReadBack(
                      "XlsFileSheetsRangesTest/EditsOfOneSheetLeaveTheOtherSheetsCellsInPlace.py", saved),
                  expected);
    }
}

// Block starts as A10:B12. Two rows inserted at row 3 make it A12:B14, deleting row 1 makes it
// A11:B13, and moving exactly that block to C21 makes it C21:D23. Other lies on Sheet2, so the
// insert on Sheet1 must not change it.
TEST(XlsFileRanges, DefinedNamesFollowInsertedDeletedAndMovedRows) {
    TXlsFile file;
    LoadSheets(file, 2);
    file.SetNamedRange(TXlsNamedRange::Create(u"Block", 1, 10, 1, 12, 2, 0, u""));
    file.SetNamedRange(TXlsNamedRange::Create(u"Other", 2, 10, 1, 10, 1, 0, u""));
    file.InsertAndCopyRange(TXlsCellRange::Create(3, 1, 4, 1), 3, 1, 1, 2, 2, nullptr, 0, false);
    EXPECT_EQ(file.GetNamedRange(1).RangeFormula, u"=Sheet1!$A$12:$B$14");
    EXPECT_EQ(file.GetNamedRange(2).RangeFormula, u"=Sheet2!$A$10");
    file.DeleteRange(TXlsCellRange::Create(1, 1, 1, 1), 2);
    EXPECT_EQ(file.GetNamedRange(1).RangeFormula, u"=Sheet1!$A$11:$B$13");
    file.MoveRange(TXlsCellRange::Create(11, 1, 13, 2), 21, 3, 0, false);
    EXPECT_EQ(file.GetNamedRange(1).RangeFormula, u"=Sheet1!$C$21:$D$23");
}

TEST(XlsFileRanges, InsertingAndCopyingBlocks) {
    TXlsFile file;
    LoadSheets(file, 1);
    file.SetCellNumber(1, 1, 1, -1);
    file.SetCellNumber(2, 2, 4, -1);
    file.SetCellFromPlainText(2, 1, u"=A1+1", {});

    // Row 3 lies inside the source rows 2:3, so inserting there with copying is refused. The next
    // call makes the same insert without copying and is accepted, because it does not need the
    // contents of the source.
    ExpectEngineError(
        [&] { file.InsertAndCopyRange(TXlsCellRange::Create(2, 1, 3, 1), 3, 1, 1, 2, 0, nullptr, 0, false); },
        TEngineError::InsertRowCountInvalid,
        u"Invalid number of rows. Verify you are not trying to insert more than 1048576 rows.");
    file.InsertAndCopyRange(TXlsCellRange::Create(2, 1, 3, 1), 3, 1, 1, 2, 2, nullptr, 0, false);
    EXPECT_EQ(NumberAt(file, 2, 2), 4);
    EXPECT_TRUE(file.IsEmptyRow(3));

    // Three copies of A1:B2 downwards from A10 overwrite without inserting.
    file.InsertAndCopyRange(TXlsCellRange::Create(1, 1, 2, 2), 10, 1, 3, 0, 0, nullptr, 0, false);
    // Each copy is two rows high, so they start at rows 10, 12 and 14. The formula from A2 lands
    // in the second row of each and points to the row above it: A11 reads =A10+1.
    for (std::int32_t copy = 0; copy < 3; ++copy) {
        EXPECT_EQ(NumberAt(file, 10 + 2 * copy, 1), 1);
        EXPECT_EQ(NumberAt(file, 11 + 2 * copy, 2), 4);
        EXPECT_EQ(FormulaText(file, 11 + 2 * copy, 1), u"=A" +
                                                           std::u16string(copy == 0   ? u"10"
                                                                          : copy == 1 ? u"12"
                                                                                      : u"14") +
                                                           u"+1");
    }
    // The three copies end at row 15, so row 16 must have been left alone.
    EXPECT_EQ(NumberAt(file, 16, 1), -1);

    // Whole rows inserted with copies shift what follows and the references to it.
    file.SetCellFromPlainText(20, 3, u"=A10", {});
    // Two copies of row 1 go in at row 5, which pushes the rows below down by two: C20 becomes C22
    // and its =A10 becomes =A12.
    file.InsertAndCopyRange(TXlsCellRange::Create(1, 1, 1, 1), 5, 1, 2, 2, 0, nullptr, 0, false);
    EXPECT_EQ(NumberAt(file, 5, 1), 1);
    EXPECT_EQ(NumberAt(file, 6, 1), 1);
    EXPECT_EQ(FormulaText(file, 22, 3), u"=A12");
}

// A block copied over cells of its own sheet takes its validation along; a block from another workbook brings
// none (only a whole sheet does).
TEST(XlsFileRanges, CopiedBlocksBringTheirValidations) {
    // Type 1 marks the rule set here; 0 is what the lookup gives for a cell without validation.
    TDataValidationInfo whole;
    whole.ValidationType = 1;
    whole.FirstFormula = u"=1";
    whole.SecondFormula = u"=5";
    TXlsFile file;
    LoadSheets(file, 1);
    file.AddDataValidation(TXlsCellRange::Create(1, 1, 2, 1), whole);
    // A1:B2 lands on A10:B11, so the rule from A1:A2 covers A10:A11 and ends before A12. The
    // source cells keep theirs.
    file.InsertAndCopyRange(TXlsCellRange::Create(1, 1, 2, 2), 10, 1, 1, 0, 0, nullptr, 0, false);
    TXlsCellRange found;
    EXPECT_EQ(file.GetDataValidation(11, 1, found).ValidationType, 1);
    EXPECT_EQ(file.GetDataValidation(12, 1, found).ValidationType, 0);
    EXPECT_EQ(file.GetDataValidation(1, 1, found).ValidationType, 1);

    TXlsFile other;
    LoadSheets(other, 1);
    // The block lands on C4:D5, so C5 would hold the rule of A2 if it had come along.
    other.InsertAndCopyRange(TXlsCellRange::Create(1, 1, 2, 2), 4, 3, 1, 0, 0, &file, 1, false);
    EXPECT_EQ(other.GetDataValidation(5, 3, found).ValidationType, 0);
}

// Copied formulas move their relative parts with the copy and keep their absolute ones, whether the block is
// copied over cells or into inserted room, from its own sheet or from another workbook.
TEST(XlsFileRanges, CopiedFormulasKeepTheirAbsoluteParts) {
    TXlsFile source;
    LoadSheets(source, 1);
    source.SetCellFromPlainText(1, 1, u"=$B$1+B1+$B1+B$1+SUM($B$1:B2)", {});
    struct TCase {
        std::int32_t Row, InsertMode;
        bool OtherWorkbook;
        const char16_t* Formula;
    };
    // Every copy goes from A1 to column C, two columns right. In row 5 it is also four rows down,
    // so B1 becomes D5, $B1 becomes $B5, B$1 becomes D$1 and B2 becomes D6, while $B$1 stays.
    const TCase cases[] = {
        {5, 0, true, u"=$B$1+D5+$B5+D$1+SUM($B$1:D6)"},
        {7, 2, true, u"=$B$1+D7+$B7+D$1+SUM($B$1:D8)"},
        {5, 0, false, u"=$B$1+D5+$B5+D$1+SUM($B$1:D6)"},
        {8, 4, false, u"=$B$1+D8+$B8+D$1+SUM($B$1:D9)"},
    };
    // The last two cases both write to the shared source workbook. That works because they land in
    // rows 5 and 8, below A1, so the formula being copied does not change between cases.
    for (const TCase& c : cases) {
        TXlsFile other;
        LoadSheets(other, 1);
        // With a null source workbook the block comes from the destination's own file; otherwise a
        // new workbook receives it.
        TXlsFile& file = c.OtherWorkbook ? other : source;
        file.InsertAndCopyRange(TXlsCellRange::Create(1, 1, 1, 1), c.Row, 3, 1, c.InsertMode, 0,
                                c.OtherWorkbook ? &source : nullptr, 1, false);
        EXPECT_EQ(FormulaText(file, c.Row, 3), c.Formula) << c.Row;
    }
}

TEST(XlsFileRanges, CopyingBetweenWorkbooksKeepsFonts) {
    TXlsFile source;
    LoadSheets(source, 1);
    TDvrFormat bold = source.GetFormat(0);
    bold.Font.Style = TDvrFontStyle::Bold;
    bold.Font.Size20 = 280;
    source.SetCellString(1, 1, u"Title", source.AddFormat(bold));
    source.SetCellNumber(2, 1, 9, -1);

    TXlsFile file;
    LoadSheets(file, 1);
    file.InsertAndCopyRange(TXlsCellRange::Create(1, 1, 2, 1), 4, 3, 1, 4, 0, &source, 1, false);
    // Format numbers belong to one workbook, so the number read from the destination must be
    // looked up in the destination, where the copy had to add the font.
    const TDvrFormat copied = file.GetFormat(file.GetCellXF(4, 3));
    EXPECT_EQ(copied.Font.Style & TDvrFontStyle::Bold, TDvrFontStyle::Bold);
    EXPECT_EQ(copied.Font.Size20, 280);
    EXPECT_EQ(NumberAt(file, 5, 3), 9);
    // The copy writes at its destination only: row 1, where the block stood in the source, stays
    // empty here.
    EXPECT_TRUE(file.IsEmptyRow(1));
    ExpectEngineError(
        [&] { file.InsertAndCopyRange(TXlsCellRange::Create(1, 1, 1, 1), 1, 1, 1, 0, 0, &source, 2, false); },
        TEngineError::ParameterOutOfRange, u"Invalid value for parameter \"SourceSheet\": 2 is not on the range 1 - 1");
}

TEST(XlsFileRanges, MovingRanges) {
    TXlsFile file;
    LoadSheets(file, 1);
    for (std::int32_t row = 1; row <= 5; ++row)
        file.SetCellNumber(row, 1, row, -1);
    file.SetCellFromPlainText(1, 3, u"=A2", {});
    // A range moved onto its own place changes nothing, even in a shifting mode, while the next
    // call, to a row inside the range, throws.
    file.MoveRange(TXlsCellRange::Create(1, 1, 5, 1), 1, 1, 4, false);
    EXPECT_EQ(NumberAt(file, 1, 1), 1);
    ExpectEngineError([&] { file.MoveRange(TXlsCellRange::Create(1, 1, 5, 1), 3, 1, 4, false); },
                      TEngineError::InsertDestInsideRange, FormatMessage(TEngineError::InsertDestInsideRange));
    // Five rows starting at 1048575 would end at 1048579, beyond the last row 1048576.
    ExpectEngineError([&] { file.MoveRange(TXlsCellRange::Create(1, 1, 5, 1), 1048575, 1, 0, false); },
                      TEngineError::RangeMovedOffSheet, FormatMessage(TEngineError::RangeMovedOffSheet));

    // Without shifting, the cells left behind stay empty, and the formula in C1 that pointed at A2
    // follows its cell to B2.
    file.MoveRange(TXlsCellRange::Create(1, 1, 2, 1), 1, 2, 0, false);
    EXPECT_EQ(NumberAt(file, 2, 2), 2);
    EXPECT_EQ(NumberAt(file, 1, 1), -1);
    EXPECT_EQ(FormulaText(file, 1, 3), u"=B2");

    // Rows 4..5 moved in front of row 1: the rest closes up behind them.
    file.MoveRange(TXlsCellRange::Create(4, 1, 5, 1), 1, 1, 2, false);
    EXPECT_EQ(NumberAt(file, 1, 1), 4);
    EXPECT_EQ(NumberAt(file, 2, 1), 5);
    // A1 and A2 were emptied above, so the 3 in A3 is the only number left to follow: two rows
    // come in front of it, which makes it A5.
    EXPECT_EQ(NumberAt(file, 5, 1), 3);
}

// A shifting move takes the whole range wherever the destination lies, also
// when the room opened there pushes on only part of the range.
TEST(XlsFileRanges, ShiftingMovesTakeTheWholeRange) {
    // Take "down, half pushed", which moves B3:C4 to A1. Opening two rows in A:B pushes 23 and 24
    // down to B5:B6, while 33 and 34 stay in C3:C4. The move has to collect both parts and then
    // close both gaps, which gives 23, 24 at the top of A and 33, 34 at the top of B.
    struct Case {
        const char* what;
        TXlsCellRange range;
        std::int32_t row, col, mode; // mode 4 shifts cells down, 5 right
        // Column by column, rows 1..6, of columns A..D (0 for an empty cell).
        std::vector<std::vector<std::int32_t>> after;
    };
    // Before: column A holds 11..16, B 21..26, C 31..36, D 41..46.
    const Case cases[] = {
        {"down, other columns",
         TXlsCellRange::Create(3, 1, 4, 1),
         1,
         2,
         4,
         {{11, 12, 15, 16, 0, 0}, {13, 14, 21, 22, 23, 24}, {31, 32, 33, 34, 35, 36}, {41, 42, 43, 44, 45, 46}}},
        {"down, half pushed",
         TXlsCellRange::Create(3, 2, 4, 3),
         1,
         1,
         4,
         {{23, 24, 11, 12, 13, 14}, {33, 34, 21, 22, 25, 26}, {31, 32, 35, 36, 0, 0}, {41, 42, 43, 44, 45, 46}}},
        {"right, other rows",
         TXlsCellRange::Create(1, 3, 1, 4),
         2,
         1,
         5,
         {{11, 31, 13, 14, 15, 16}, {21, 41, 23, 24, 25, 26}, {0, 12, 33, 34, 35, 36}, {0, 22, 43, 44, 45, 46}}},
        // The block lands in columns A:B, one of which (B) it leaves: B1 stays empty rather
        // than pulling the block's B cells up and out of line.
        {"down, straddling the destination",
         TXlsCellRange::Create(1, 2, 2, 3),
         2,
         1,
         4,
         {{11, 21, 22, 12, 13, 14}, {0, 31, 32, 23, 24, 25}, {33, 34, 35, 36, 0, 0}, {41, 42, 43, 44, 45, 46}}},
        {"right, straddling the destination",
         TXlsCellRange::Create(1, 2, 2, 3),
         2,
         1,
         5,
         {{11, 21, 22, 14, 15, 16}, {41, 31, 32, 24, 25, 26}, {0, 12, 13, 34, 35, 36}, {0, 42, 23, 44, 45, 46}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TXlsFile file;
        LoadSheets(file, 1);
        // Each value names its starting cell, 23 being B3, so a wrong result shows where the
        // number came from.
        for (std::int32_t col = 1; col <= 4; ++col)
            for (std::int32_t row = 1; row <= 6; ++row)
                file.SetCellNumber(row, col, col * 10 + row, -1);
        file.MoveRange(c.range, c.row, c.col, c.mode, false);
        // Only A1:D6 is compared. Values pushed below row 6 or right of column D, such as 15 and
        // 16 in "down, half pushed", are not in the expected table.
        for (std::int32_t col = 1; col <= 4; ++col)
            for (std::int32_t row = 1; row <= 6; ++row) {
                // The table is by column first and counts from 0, the sheet from 1. Its 0 for an
                // empty cell becomes the -1 that NumberAt gives.
                const std::int32_t want = c.after[static_cast<std::size_t>(col - 1)][static_cast<std::size_t>(row - 1)];
                EXPECT_EQ(NumberAt(file, row, col), want == 0 ? -1 : want) << "row " << row << " col " << col;
            }
    }
}

} // namespace

// CopyCellFromFile names sheet, row and column on both sides, so it does not depend on the active
// sheets. The two workbooks are created for different Excel versions, so the copy also crosses
// file formats.
TEST(XlsFileCopyCell, CopiesACellOfAnotherWorkbookWithItsFormatAndFormula) {
    TXlsFile source;
    source.NewFile(2, TExcelFileFormat::v2019);
    TDvrFormat percent = source.GetFormat(0);
    percent.Format = u"0.0%";
    percent.Font.Style = TDvrFontStyle::Bold;
    const std::int32_t xf = source.AddFormat(percent);
    source.SetActiveSheetIndex(2);
    source.SetCellValue(1, 1, TCellValue(0.25), xf);
    source.SetCellFromString(1, 2, TRichString(u"=A1*2"), xf, {});
    source.SetCellValue(1, 3, TCellValue::CreateString(u"copied text"), 0);

    TXlsFile dest;
    dest.NewFile(2, TExcelFileFormat::v2003);
    // to B3, C3 and A4 of the second sheet, while the first is active
    dest.CopyCellFromFile(source, 2, 1, 1, 2, 3, 2, TRangeCopyMode::All);
    // The formula goes from B1 to C3, one column right and two rows down, so =A1*2 becomes =B3*2.
    // The later copy from C3 to C5 makes it =B5*2.
    dest.CopyCellFromFile(source, 2, 1, 2, 2, 3, 3, TRangeCopyMode::All);
    dest.CopyCellFromFile(source, 2, 1, 3, 2, 4, 1, TRangeCopyMode::All);
    // within one workbook object too
    dest.CopyCellFromFile(dest, 2, 3, 3, 2, 5, 3, TRangeCopyMode::All);
    dest.SetActiveSheetIndex(2);
    EXPECT_EQ(dest.GetCellValueNoXF(3, 3).AsFormula().Text, u"=B3*2");
    EXPECT_EQ(dest.GetCellValueNoXF(5, 3).AsFormula().Text, u"=B5*2");
    // A1 is where the first cell stood in the source; nothing may be written there in the
    // destination.
    EXPECT_EQ(dest.GetCellValueNoXF(1, 1).IsEmpty(), true);
    const TDvrFormat copied = dest.GetFormat(dest.GetCellXF(3, 2));
    EXPECT_EQ(copied.Format, u"0.0%");
    EXPECT_EQ(copied.Font.Style & TDvrFontStyle::Bold, TDvrFontStyle::Bold);
    EXPECT_EQ(source.GetFormat(source.GetCellXF(1, 1)).Font.Style & TDvrFontStyle::Bold, TDvrFontStyle::Bold);
    // Row 0 of the source is refused because rows count from 1, and in the next check sheet 3
    // because the source has two sheets.
    ExpectEngineError([&] { dest.CopyCellFromFile(source, 2, 0, 1, 2, 3, 2, TRangeCopyMode::All); },
                      TEngineError::InvalidRowIndex, u"Invalid row index: \"0\"");
    ExpectEngineError([&] { dest.CopyCellFromFile(source, 3, 1, 1, 2, 3, 2, TRangeCopyMode::All); },
                      TEngineError::SheetNumberInvalid, u"Sheet number \"3\" invalid. Must be between 1 and 2");

    // The part that needs an outside reader comes last, after all checks made in memory.
    SORVELIN_NEED_ORACLE("python3-xlrd");
    sorvelin::engine::test::TempFolder folder;
    const std::filesystem::path saved = folder.Path / "copied.xls";
    dest.SaveFileDefault(ToUtf16(saved.string()));
    // Each line holds value, number format and font weight, 700 being bold and 400 normal. The 0.5
    // is the formula's result, twice the 0.25 in B3, and the text was stored with format 0, so it
    // reads General.
    EXPECT_EQ(sorvelin::testing::PythonReadBack(
                  "XlsFileSheetsRangesTest/CopiesACellOfAnotherWorkbookWithItsFormatAndFormula.py", saved),
              "0.25 0.0% 700\n0.5 0.0% 700\ncopied text General 400\n");
}
