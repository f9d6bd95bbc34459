// Comments, hyperlinks and data validations through the workbook object, over a
// workbook LibreOffice wrote, with the saved files read back by xlrd, openpyxl
// and LibreOffice (the xlsx side of comments and hyperlinks is the xlsx writer's).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "engine/api/Objects.h"
#include "engine/api/TextMeasure.h"
#include "engine/api/XlsFile.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/ObjectProperties.h"
#include "engine/foundation/Utf16.h"
#include "engine/model/DataValidation.h"
#include "tests/support/LibreOfficeXlsx.h"
#include "tests/support/ReadBack.h"
#include "tests/support/SavedFileCheck.h"
#include "tests/support/XlsFileFixture.h"

using namespace sorvelin::engine;
using sorvelin::engine::test::ExpectEngineError;
using sorvelin::engine::test::TempFolder;
using sorvelin::testing::LibreOfficeXlsx;

namespace {

const std::filesystem::path Notes = std::filesystem::path(SORVELIN_FIXTURES) / "engine" / "api" / "notes";

// notes.xls: merged B2:D3 and B6:D6, a comment in F2, a link in A8, whole numbers 1..10 over A1:A5
// holding 5, 20, 7, 30, 2.
void OpenNotes(TXlsFile& file) {
    // New comment boxes are measured in pixels.
    if (!HasGraphicsFactory()) SetCurrentGraphicsFactory(std::make_unique<TFixedMetricGraphicsFactory>());
    // The graphics factory is process-wide state that must be in place before a comment box is
    // created. It stays set afterwards, so later calls find it and skip the setup.
    file.OpenFileDefault(ToUtf16((Notes / "notes.xls").string()));
}

// Drops any formatting and compares characters alone, in UTF-8, so that expectations can be plain
// string literals.
std::string NotesLinksText(const TRichString& text) {
    return ToUtf8(text.Value());
}

} // namespace

// Rows, columns and comment indexes are all 1-based here, so the fixture's comment in F2 is row 2,
// column 6, and index 1 within its row.
TEST(XlsFileComments, ReadsRowByRowAndChecksPositions) {
    TXlsFile file;
    OpenNotes(file);
    // The row count is the last row that holds a comment, not the number of comments: the single
    // comment in row 2 gives 2.
    EXPECT_EQ(file.GetCommentRowCount(), 2);
    EXPECT_EQ(file.GetCommentCountInRow(1), 0);
    ASSERT_EQ(file.GetCommentCountInRow(2), 1);
    // A row past the last comment is a valid question with the answer 0, while row 0, tested
    // below, is an error.
    EXPECT_EQ(file.GetCommentCountInRow(500), 0);
    EXPECT_EQ(file.GetCommentCol(2, 1), 6);
    EXPECT_EQ(NotesLinksText(file.GetCommentText(2, 1)), "Check this");
    EXPECT_EQ(NotesLinksText(file.GetComment(2, 6)), "Check this");
    // A cell without a comment answers an empty text, which an empty comment would give as well.
    // Null properties or the count in the row tell that there is no comment.
    EXPECT_EQ(NotesLinksText(file.GetComment(2, 5)), "");
    EXPECT_EQ(file.GetCommentProperties(2, 5), nullptr);
    ASSERT_NE(file.GetCommentProperties(2, 6), nullptr);

    // A bad index fails in two ways: a row with comments reports the allowed range, here 1 - 1,
    // and a row without them reports an empty list, because no index could be right.
    ExpectEngineError([&] { file.GetCommentText(2, 0); }, TEngineError::ParameterOutOfRange,
                      u"Invalid value for parameter \"CommentIndex\": 0 is not on the range 1 - 1");
    ExpectEngineError([&] { file.GetCommentCol(3, 1); }, TEngineError::ParameterListEmpty,
                      u"Invalid value for parameter \"CommentIndex\": 1 There are no elements "
                      u"in the list.");
    ExpectEngineError([&] { file.GetCommentCountInRow(0); }, TEngineError::InvalidRowIndex,
                      u"Invalid row index: \"0\"");
    // A default-constructed workbook object holds no workbook until a file is opened, unlike
    // TXlsFile(1, true) used further down.
    TXlsFile none;
    ExpectEngineError([&] { none.GetCommentRowCount(); }, TEngineError::NoOpenFile, u"There is no open file.");
}

TEST(XlsFileComments, SetTwiceKeepsAuthorAndBoxAndBoxesClearMergedCells) {
    TXlsFile file;
    OpenNotes(file);
    file.SetComment(4, 6, TRichString::Create(u"first"), u"Bob");
    // Taken before the second SetComment, so that the comparison below shows the box did not move.
    const auto box = file.GetCommentProperties(4, 6);
    ASSERT_NE(box, nullptr);
    // Over an existing comment this call replaces the text alone. The author passed here is
    // ignored, and F4 stays with Bob.
    file.SetComment(4, 6, TRichString::Create(u"second"), u"Carl");
    EXPECT_EQ(NotesLinksText(file.GetComment(4, 6)), "second");
    EXPECT_EQ(file.GetCommentAuthor(4, 6), u"Bob");
    const auto again = file.GetCommentProperties(4, 6);
    EXPECT_EQ(again->GetAnchor().Col1, box->GetAnchor().Col1);
    EXPECT_EQ(again->GetAnchor().Row1, box->GetAnchor().Row1);

    // A new box starts a row above the cell, right of the cell's merged range (1-based, as object anchors are).
    struct Case {
        std::int32_t Row, Col, BoxRow, BoxCol;
    } cases[] = {{6, 2, 5, 5},  // B6 of B6:D6: three columns right, in E
                 {2, 2, 1, 5},  // B2 of B2:D3
                 {10, 2, 9, 3}, // B10, not merged: the next column
                 {1, 8, 1, 9}}; // on the first row the box cannot go higher
    // The expected box row is the cell's row less one, but not under 1; the box column is one past
    // the last column of the merge. For B6 in B6:D6 that is row 5 and column 4 + 1 = 5; for H1 the
    // row stays 1 and the column is 9.
    for (const Case& c : cases) {
        file.SetComment(c.Row, c.Col, TRichString::Create(u"m"), u"Ann");
        const auto properties = file.GetCommentProperties(c.Row, c.Col);
        ASSERT_NE(properties, nullptr);
        EXPECT_EQ(properties->GetAnchor().Col1, c.BoxCol) << c.Row << "," << c.Col;
        EXPECT_EQ(properties->GetAnchor().Row1, c.BoxRow) << c.Row << "," << c.Col;
    }

    // Given properties make the comment anew, with no author when set through the properties.
    const auto moved = file.CreateStandardCommentProperties(20, 20);
    // The properties were made for T20 but are applied to F4, so the comment stays on its cell
    // with its text while its box goes to where a box for T20 would be.
    file.SetCommentProperties(4, 6, *moved);
    EXPECT_EQ(NotesLinksText(file.GetComment(4, 6)), "second");
    EXPECT_EQ(file.GetCommentAuthor(4, 6), u"");
    EXPECT_EQ(file.GetCommentProperties(4, 6)->GetAnchor().Col1, moved->GetAnchor().Col1);
    EXPECT_EQ(file.GetCommentProperties(4, 6)->GetAnchor().Row1, moved->GetAnchor().Row1);
}

TEST(XlsFileComments, EmptyTextsDeleteOnlyWhenAsked) {
    TXlsFile file;
    OpenNotes(file);
    // The last argument decides what an empty text means: true deletes the comment, false stores
    // an empty one.
    file.SetComment(9, 9, TRichString(), u"x", nullptr, true);
    EXPECT_EQ(file.GetCommentCountInRow(9), 0) << "nothing to delete, nothing added";
    file.SetComment(9, 9, TRichString(), u"x", nullptr, false);
    EXPECT_EQ(file.GetCommentCountInRow(9), 1) << "an empty comment is a comment";
    // The properties are applied by setting the comment again with its own text, and that text is
    // empty, so this path ends in a deletion even though no delete was asked for.
    file.SetCommentPropertiesInRow(9, 1, *file.CreateStandardCommentProperties(9, 9));
    EXPECT_EQ(file.GetCommentCountInRow(9), 0) << "new properties for an empty comment delete it";

    // Addresses the comment by its place in the row instead of by column: the first one in row 2
    // is F2.
    file.SetCommentInRow(2, 1, false, nullptr, TRichString::Create(u"changed"));
    EXPECT_EQ(NotesLinksText(file.GetComment(2, 6)), "changed");
    file.SetComment(2, 6, TRichString(), u"", nullptr, true);
    // Row 9 was emptied earlier, so deleting F2 takes away the last comment and the row count
    // falls to 0.
    EXPECT_EQ(file.GetCommentRowCount(), 0);
}

TEST(XlsFileComments, SavedCommentsReadByOtherPrograms) {
    TXlsFile file;
    OpenNotes(file);
    // F2 already has a comment, so its stored author is kept. That is why the saved file is
    // expected to show ' ' for it and not Nobody.
    file.SetComment(2, 6, TRichString::Create(u"Check again"), u"Nobody");
    file.SetCommentText(6, 2, u"In the merge", u"Ann");
    file.SetComment(12, 3, TRichString::Create(u"Plain"), u"Bo");
    TempFolder folder;
    const auto xls = folder.Path / "notes.xls";
    file.SaveFileDefault(ToUtf16(xls.string()));

    // A second workbook object makes sure the answers come from the saved file and not from what
    // the first one still holds in memory.
    TXlsFile again;
    again.OpenFileDefault(ToUtf16(xls.string()));
    EXPECT_EQ(NotesLinksText(again.GetComment(6, 2)), "In the merge");
    EXPECT_EQ(again.GetCommentProperties(6, 2)->GetAnchor().Col1, 5) << "the box stays clear of B6:D6";
    // The script prints 0-based positions: F2 is (1, 5), B6 is (5, 1) and C12 is (11, 2). Without
    // xlrd this last check is left out, but the engine's own reading above has already been
    // tested.
    if (sorvelin::testing::HaveOracle("python3-xlrd"))
        EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsFileNotesLinksTest/SavedCommentsReadByOtherPrograms.py", xls),
                  "[((1, 5), 'Check again', ' '), ((5, 1), 'In the merge', 'Ann'), ((11, 2), 'Plain', 'Bo')]\n");
}

// Comments copied with their cells, within the sheet or from another workbook, keep their authors.
TEST(XlsFileComments, CopiedCommentsKeepTheirAuthors) {
    TXlsFile file;
    OpenNotes(file);
    file.SetComment(12, 3, TRichString::Create(u"Plain"), u"Bo");
    // A1:F12 is copied with its top left corner to A20, so rows move down by 19: the comment in
    // C12 arrives in C31 and the one in F2 in F21.
    file.InsertAndCopyRange(TXlsCellRange::Create(1, 1, 12, 6), 20, 1, 1, 0, 0, nullptr, 0, false);
    EXPECT_EQ(file.GetCommentAuthor(31, 3), u"Bo");
    EXPECT_EQ(file.GetCommentAuthor(21, 6), file.GetCommentAuthor(2, 6));
    TXlsFile other;
    OpenNotes(other);
    // The source is sheet 1 of the other workbook, so the author has to be carried across
    // workbooks, not just looked up in the one that receives the cell.
    other.InsertAndCopyRange(TXlsCellRange::Create(12, 3, 12, 3), 40, 8, 1, 0, 0, &file, 1, false);
    EXPECT_EQ(other.GetCommentAuthor(40, 8), u"Bo");
    // A new box for the comment keeps its author too.
    other.SetCommentPropertiesInRow(40, 1, *other.GetCommentPropertiesInRow(40, 1));
    // Setting properties by row and index keeps the author, whereas SetCommentProperties by cell,
    // tested above, clears it.
    EXPECT_EQ(other.GetCommentAuthor(40, 8), u"Bo");

    TempFolder folder;
    const auto xls = folder.Path / "copied.xls";
    file.SaveFileDefault(ToUtf16(xls.string()));
    // Asked for this late so that the checks made by the engine alone run first, whether or not
    // xlrd is installed.
    SORVELIN_NEED_ORACLE("python3-xlrd");
    // Shares the read-back script of the earlier test. The copies show up 0-based as (20, 5) for
    // F21 and (30, 2) for C31, next to the two originals.
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsFileNotesLinksTest/SavedCommentsReadByOtherPrograms.py", xls),
              "[((1, 5), 'Check this', ' '), ((11, 2), 'Plain', 'Bo'), ((20, 5), 'Check this', ' '), "
              "((30, 2), 'Plain', 'Bo')]\n");
}

// A box given its own fill keeps it through the engine's xls and xlsx, and LibreOffice reads it from the xls;
// a box left as it was reads back with the comment colour.
TEST(XlsFileComments, BoxFillIsStoredAndReadBack) {
    TXlsFile file;
    OpenNotes(file);
    ICommentProperties red = file.CreateStandardCommentProperties(10, 6);
    red->Fill = CreateShapeFill(true, std::make_shared<TSolidFill>(TDrawingColor::FromRgb(255, 0, 0)));
    file.SetComment(10, 6, TRichString::Create(u"Red"), u"Ann", red.get());
    file.SetComment(12, 6, TRichString::Create(u"Plain"), u"Bo");
    auto fillOf = [](TXlsFile& f, std::int32_t row, std::int32_t col) {
        const auto* solid =
            dynamic_cast<const TSolidFill*>(f.GetCommentProperties(row, col)->Fill->ResolveFromTheme({}).get());
        // A fill that is not solid gives a default colour, so a wrong kind of fill shows as a
        // failed comparison and not as a null dereference.
        return solid ? solid->GetColor() : TDrawingColor();
    };
    EXPECT_EQ(fillOf(file, 10, 6), TDrawingColor::FromRgb(255, 0, 0));
    // F12 was set without properties, so it shows the default fill. It is checked beside F10 to
    // prove that one box's colour does not spread to another.
    EXPECT_EQ(fillOf(file, 12, 6), TDrawingColor::FromSystem(21));
    TempFolder folder;
    // Both formats are written from the same workbook in memory, so a difference between the two
    // passes comes from the format's own writing or reading.
    for (const char* name : {"fill.xls", "fill.xlsx"}) {
        const auto path = folder.Path / name;
        file.SaveFileDefault(ToUtf16(path.string()));
        TXlsFile again;
        again.OpenFileDefault(ToUtf16(path.string()));
        EXPECT_EQ(fillOf(again, 10, 6), TDrawingColor::FromRgb(255, 0, 0)) << name;
        EXPECT_EQ(fillOf(again, 12, 6), TDrawingColor::FromSystem(21)) << name;
    }
    // Returns instead of skipping the test, since the engine's round trips above have already been
    // checked.
    if (!sorvelin::testing::HaveOracle("soffice-calc")) return;
    const auto lo = LibreOfficeXlsx(folder.Path, "fill.xls");
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsFileNotesLinksTest/BoxFillIsStoredAndReadBack.py", lo), "True\n");
}

TEST(XlsFileHyperlinks, WidenToMergedCellsAndNumberInRangeOrder) {
    TXlsFile file(1, true);
    file.MergeCells(2, 2, 3, 4);
    // C3 lies inside the merge B2:D3, so the link is stored over the whole merge. The result is
    // not the index to read the link with: this one answers 0 and is read as 1, and the next
    // answers 1 although it sorts first.
    EXPECT_EQ(file.AddHyperLink(TXlsCellRange::Create(3, 3, 3, 3),
                                THyperLink::Create(0, u"https://example.com/m", u"", u"", u"")),
              0);
    EXPECT_EQ(file.GetHyperLinkCellRange(1), TXlsCellRange::Create(2, 2, 3, 4));
    // A range from a plain cell into the merge covers all of the merge.
    EXPECT_EQ(file.ExpandToMergedBounds(TXlsCellRange::Create(1, 1, 2, 3)), TXlsCellRange::Create(1, 1, 3, 4));

    EXPECT_EQ(file.AddHyperLink(TXlsCellRange::Create(1, 1, 1, 1),
                                THyperLink::Create(0, u"https://example.com/first", u"", u"", u"")),
              1);
    EXPECT_EQ(file.GetHyperLink(1).Address, u"https://example.com/first") << "A1 comes before B2";
    file.SetHyperLink(1, THyperLink::Create(0, u"https://example.com/one", u"", u"", u""));
    // Moving a link's range also sorts it again. From A1 to I9 it goes behind the link on B2:D3,
    // so its index changes from 1 to 2, and an index kept from before the call would now mean the
    // other link.
    file.SetHyperLinkCellRange(1, TXlsCellRange::Create(9, 9, 9, 9));
    EXPECT_EQ(file.GetHyperLink(2).Address, u"https://example.com/one");

    std::vector<TXlsCellRange> seen;
    // With false, a link counts as soon as its range overlaps the one asked for: B2:D3 sticks out
    // of A1:C3 by column D and is still reported. With true, below, it must lie wholly inside.
    file.LoopHyperLinks(TXlsCellRange::Create(1, 1, 3, 3), false,
                        [&](const THyperLink&, const TXlsCellRange& range) { seen.push_back(range); });
    EXPECT_EQ(seen, std::vector<TXlsCellRange>{TXlsCellRange::Create(2, 2, 3, 4)});
    seen.clear();
    file.LoopHyperLinks(TXlsCellRange::Create(1, 1, 3, 3), true,
                        [&](const THyperLink&, const TXlsCellRange& range) { seen.push_back(range); });
    EXPECT_TRUE(seen.empty()) << "B2:D3 does not lie inside A1:C3";

    ExpectEngineError([&] { file.GetHyperLink(0); }, TEngineError::ParameterOutOfRange,
                      u"Invalid value for parameter \"HyperLinkIndex\": 0 is not on the range 1 - 2");
    file.DeleteHyperLink(2);
    EXPECT_EQ(file.GetHyperLinkCount(), 1);
}

TEST(XlsFileHyperlinks, SavedLinkOverMergedRangeReadByOtherPrograms) {
    TXlsFile file;
    OpenNotes(file);
    file.AddHyperLink(TXlsCellRange::Create(3, 3, 3, 3),
                      THyperLink::Create(0, u"https://example.com/m", u"", u"", u""));
    ASSERT_EQ(file.GetHyperLinkCount(), 2);
    // The new link takes index 1 because its range starts in row 2, ahead of the fixture's own
    // link in A8.
    EXPECT_EQ(file.GetHyperLinkCellRange(1), TXlsCellRange::Create(2, 2, 3, 4));
    TempFolder folder;
    const auto xls = folder.Path / "links.xls";
    file.SaveFileDefault(ToUtf16(xls.string()));
    if (sorvelin::testing::HaveOracle("python3-xlrd"))
        EXPECT_EQ(sorvelin::testing::PythonReadBack(
                      "XlsFileNotesLinksTest/SavedLinkOverMergedRangeReadByOtherPrograms.py", xls),
                  "[(1, 2, 1, 3, 'https://example.com/m'), (7, 7, 0, 0, 'https://example.com/a')]\n");
}

TEST(XlsFileValidation, ChecksValuesAndListsInvalidCells) {
    TXlsFile file;
    OpenNotes(file);
    ASSERT_EQ(file.GetDataValidationCount(), 1);
    EXPECT_EQ(file.GetDataValidationRanges(1), std::vector<TXlsCellRange>{TXlsCellRange::Create(1, 1, 5, 1)});
    const TDataValidationInfo info = file.GetDataValidationInfo(1);
    EXPECT_EQ(info.ValidationType, TDataValidationDataType::WholeNumber);
    EXPECT_EQ(info.FirstFormula, u"=1");
    EXPECT_EQ(info.SecondFormula, u"=10");
    TXlsCellRange range;
    EXPECT_EQ(file.GetDataValidation(3, 1, range).ValidationType, TDataValidationDataType::WholeNumber);
    EXPECT_EQ(range, TXlsCellRange::Create(1, 1, 5, 1));
    // The range is an output and is reset when no validation covers the cell. It still held A1:A5
    // from the call before, so the null check below proves that no stale range is left.
    EXPECT_EQ(file.GetDataValidation(3, 2, range), TDataValidationInfo::Empty());
    EXPECT_TRUE(range.IsNull());

    const auto rows = [](const std::vector<TCellAddress>& cells) {
        std::vector<std::int32_t> result;
        for (const TCellAddress& c : cells)
            result.push_back(c.Row);
        return result;
    };
    // Of the values 5, 20, 7, 30, 2, those in rows 2 and 4 are over the limit of 10. The second
    // argument caps how many cells are listed: 0 means no cap, and 1 in the next call stops after
    // row 2.
    EXPECT_EQ(rows(file.GetInvalidCells(1, 0)), (std::vector<std::int32_t>{2, 4}));
    EXPECT_EQ(rows(file.GetInvalidCellsOnSheet(1, 1)), std::vector<std::int32_t>{2});
    EXPECT_EQ(rows(file.GetInvalidCellsInWorkbook(0)), (std::vector<std::int32_t>{2, 4}));

    // Result is 1, the number of the validation that was broken, or -1 when the value is allowed.
    // A1 starts at 5 and takes the value only if it is allowed and Keep is true: 50 is refused
    // either way, 8 without Keep leaves 5, and 8 with Keep stores 8. That case comes last because
    // it changes the cell the others expect to hold 5.
    struct Case {
        double Value;
        bool Keep;
        std::int32_t Result;
        double After;
    } cases[] = {{50, true, 1, 5}, {8, false, -1, 5}, {50, false, 1, 5}, {8, true, -1, 8}};
    for (const Case& c : cases) {
        EXPECT_EQ(file.CheckDataValidation(1, 1, TCellValue(c.Value), c.Keep), c.Result) << c.Value;
        EXPECT_EQ(file.GetCellValueNoXF(1, 1).AsNumber(), c.After) << c.Value;
    }
    EXPECT_EQ(file.CheckDataValidation(1, 3, TCellValue(1000.0), true), -1) << "no validation applies";

    ExpectEngineError([&] { file.GetDataValidationInfo(2); }, TEngineError::ParameterOutOfRange,
                      u"Invalid value for parameter \"DataValidationIndex\": 2 is not on the range 1 - 1");
    file.ClearDataValidation(TXlsCellRange::Create(1, 1, 5, 1));
    EXPECT_EQ(file.GetDataValidationCount(), 0);
}

TEST(XlsFileValidation, AddedValidationSavedAndReadByLibreOffice) {
    TXlsFile file(1, true);
    TDataValidationInfo list;
    list.ValidationType = TDataValidationDataType::List;
    list.FirstFormula = u"=$E$1:$E$3";
    file.AddDataValidation(TXlsCellRange::Create(2, 2, 4, 2), list);
    TDataValidationInfo relative;
    relative.ValidationType = TDataValidationDataType::Custom;
    // A relative reference is written as seen from the first cell of the range, here C2. Asking
    // for C4 below therefore still gives =C2>0 and not =C4>0.
    relative.FirstFormula = u"=C2>0";
    file.AddDataValidation(TXlsCellRange::Create(2, 3, 4, 3), relative);
    EXPECT_EQ(file.GetDataValidationInfo(2).FirstFormula, u"=C2>0");
    TXlsCellRange range;
    EXPECT_EQ(file.GetDataValidation(4, 3, range).FirstFormula, u"=C2>0") << "given from the range's first cell";

    TempFolder folder;
    const auto xls = folder.Path / "rules.xls";
    file.SaveFileDefault(ToUtf16(xls.string()));
    TXlsFile again;
    again.OpenFileDefault(ToUtf16(xls.string()));
    // Reading the xls back shows that both the absolute and the relative formula survive the
    // binary format as separate validations.
    EXPECT_EQ(again.GetDataValidationCount(), 2);
    EXPECT_EQ(again.GetDataValidationInfo(1).FirstFormula, u"=$E$1:$E$3");
    const auto xlsx = folder.Path / "rules.xlsx";
    file.SaveFileDefault(ToUtf16(xlsx.string()));
    // One expected text serves both the xlsx the engine wrote and the one LibreOffice makes from
    // the xls, so the two formats must carry the same rules. The formulas appear here without
    // their leading equals sign.
    const std::string expected = "[('B2:B4', 'list', '$E$1:$E$3'), ('C2:C4', 'custom', 'C2>0')]\n";
    if (sorvelin::testing::HaveOracle("python3-openpyxl"))
        EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsFileNotesLinksTest/AddedValidationSavedAndReadByLibreOffice.py",
                                                    xlsx),
                  expected);
    if (sorvelin::testing::HaveOracle("soffice-calc") && sorvelin::testing::HaveOracle("python3-openpyxl"))
        EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsFileNotesLinksTest/AddedValidationSavedAndReadByLibreOffice.py",
                                                    LibreOfficeXlsx(folder.Path, "rules.xls")),
                  expected);
}
