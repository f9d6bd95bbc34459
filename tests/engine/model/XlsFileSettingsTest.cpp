// Settings of the workbook object, the active sheet, its page setup and its
// window: defaults, checks and what each change does to its neighbours.
#include <gtest/gtest.h>

#include "engine/api/inside/XlsFileInside.h"
#include "engine/model/PageSetup.h"
#include "engine/model/Sheet.h"
#include "engine/model/Window.h"
#include "engine/model/Workbook.h"
#include "tests/support/ModelSheetsFixture.h"
#include "tests/support/XlsFileFixture.h"

using namespace sorvelin::engine;
using sorvelin::engine::test::ExpectEngineError;
using sorvelin::engine::test::LoadModelSheets;

namespace {

// Drives the workbook object through its public setters and getters and checks both the value
// changed and the neighbours it may touch. googletest builds a new fixture for each test, so SetUp
// hands every test its own workbook of three sheets. Within one test the changes build up, and
// many expectations depend on the statements before them. Tests that look past the public calls
// fetch item 0 from the model, so they count on sheet 1 being the active one.
class XlsFileSettings : public ::testing::Test {
protected:
    void SetUp() override { LoadModelSheets(file, 3); }
    TXlsFile file;
};

TEST_F(XlsFileSettings, WithoutAnOpenFileEveryAccessorRaises) {
    TXlsFile empty;
    const std::u16string noFile = u"There is no open file.";
    ExpectEngineError([&] { empty.GetDefaultRowHeightAutomatic(); }, TEngineError::NoOpenFile, noFile);
    ExpectEngineError([&] { empty.SetPrintScale(50); }, TEngineError::NoOpenFile, noFile);
    ExpectEngineError([&] { empty.FreezePanes(TCellAddress::Create(2, 2)); }, TEngineError::NoOpenFile, noFile);
    ExpectEngineError([&] { empty.GetSheetZoom(); }, TEngineError::NoOpenFile, noFile);
    ExpectEngineError([&] { empty.SetDocumentCoreProperty(3, u"S"); }, TEngineError::NoOpenFile, noFile);
    // Unlike the calls above, this getter does not raise without an open workbook but answers
    // false.
    EXPECT_FALSE(empty.GetHideZeroValues());
}

TEST_F(XlsFileSettings, RangeChecksNameTheirArgument) {
    // The limit is that of an unsigned 16-bit field, and the error is the property one, not the
    // parameter one that the next two checks raise.
    ExpectEngineError([&] { file.SetPrintScale(70000); }, TEngineError::PropertyIndexOutOfRange,
                      u"The index \"70000\" of the property \"PrintScale\" is not in the range 0-65535");
    ExpectEngineError([&] { file.SetScreenScaling(99); }, TEngineError::ParameterOutOfRange,
                      u"Invalid value for parameter \"ScreenScaling\": 99 is not on the range 100 - 500");
    // The upper bound 3 in the message is the sheet count from SetUp. Sheets count from 1, so 0 is
    // the first value below the range.
    ExpectEngineError([&] { file.SetFirstSheetVisible(0); }, TEngineError::ParameterOutOfRange,
                      u"Invalid value for parameter \"FirstSheetVisible\": 0 is not on the range 1 - 3");
    // The page start is a signed 16-bit value: 40000 would fit the print scale's range but lies
    // above 32767.
    ExpectEngineError([&] { file.SetPageStart(40000); }, TEngineError::PropertyIndexOutOfRange,
                      u"The index \"40000\" of the property \"PageStart\" is not in the range -32768-32767");
    // Nothing changed.
    EXPECT_EQ(file.GetPrintScale(), 100);
    EXPECT_EQ(file.GetScreenScaling(), 100);
}

TEST_F(XlsFileSettings, PageSetupDefaultsAndValues) {
    // A setup without printer settings reads its defaults.
    EXPECT_EQ(file.GetPrintScale(), 100);
    EXPECT_EQ(file.GetPrintCopies(), 1);
    // Must be read before the first write: the same getter answers 1 once a scale has been set.
    EXPECT_EQ(file.GetPrintPaperSize(), 0);
    EXPECT_FALSE(file.GetPrintLandscape());
    file.SetPrintScale(70);
    EXPECT_EQ(file.GetPrintScale(), 70);
    EXPECT_EQ(file.GetPrintPaperSize(), 1); // made valid with the defaults
    // 0 lies inside the accepted range 0-65535, so the setter raises nothing.
    file.SetPrintScale(0);
    EXPECT_EQ(file.GetPrintScale(), 100); // a stored 0 reads 100
    file.SetPrintLandscape(true);
    EXPECT_TRUE(file.GetPrintLandscape());

    file.SetPageStart(5);
    EXPECT_EQ(file.GetPageStart(), 5);
    // An empty optional takes the explicit first page number away again, so the getter returns no
    // value rather than 0 or the earlier 5.
    file.SetPageStart(std::nullopt);
    EXPECT_FALSE(file.GetPageStart().has_value());

    // A reference into the live model, so the flag checks below see what SetPageHeader did without
    // fetching the page setup again.
    THeaderAndFooter& hf =
        sorvelin::engine::TXlsFileInside::Workbook(file).Sheets().GetItem(0).PageSetup().HeaderAndFooter;
    // Both flags are raised first so that finding them false afterwards proves SetPageHeader
    // cleared them. One header text is then meant for first, even and odd pages alike.
    hf.DiffFirstPage = true;
    hf.DiffEvenPages = true;
    file.SetPageHeader(u"&CTitle");
    EXPECT_EQ(file.GetPageHeader(), u"&CTitle");
    EXPECT_FALSE(hf.DiffFirstPage);
    EXPECT_FALSE(hf.DiffEvenPages);
    file.SetPrintHCentered(true);
    EXPECT_TRUE(file.GetPrintHCentered());
    EXPECT_FALSE(file.GetPrintVCentered());
}

TEST_F(XlsFileSettings, FileObjectValues) {
    // An unusable correction raises no error and reads as 1.0. Since 1.5 is kept, the upper limit
    // lies above 1.5 and not above 2.0.
    file.SetHeightCorrection(2.0);
    EXPECT_DOUBLE_EQ(file.GetHeightCorrection(), 1.0);
    file.SetHeightCorrection(1.5);
    EXPECT_DOUBLE_EQ(file.GetHeightCorrection(), 1.5);
    file.SetWidthCorrection(0);
    EXPECT_DOUBLE_EQ(file.GetWidthCorrection(), 1.0);

    // Values above 1024 are cut to 1024 without an error, while -1 comes back unchanged.
    file.SetMultithreadRecalc(5000);
    EXPECT_EQ(file.GetMultithreadRecalc(), 1024);
    file.SetMultithreadRecalc(-1);
    EXPECT_EQ(file.GetMultithreadRecalc(), -1);

    file.SetActiveSheetIndex(2);
    // Hiding one of the three sheets brings the visible count from 3 to 2.
    file.SetActiveSheetVisibility(0);
    EXPECT_EQ(file.GetActiveSheetVisibility(), 0);
    EXPECT_EQ(file.GetVisibleSheetCount(), 2);
    // 7 is not refused but reads back as 2, which counts as visible, so the count returns to 3.
    file.SetActiveSheetVisibility(7);
    EXPECT_EQ(file.GetActiveSheetVisibility(), 2);
    EXPECT_EQ(file.GetVisibleSheetCount(), 3);

    // Excel allows no slash in a sheet name; the setter replaces it with an underscore instead of
    // raising.
    file.SetActiveSheetName(u"a/b");
    EXPECT_EQ(file.GetActiveSheetName(), u"a_b");
    file.SetFirstSheetVisible(3);
    EXPECT_EQ(file.GetFirstSheetVisible(), 3);

    file.SetDefaultRowHeightAutomatic(false);
    EXPECT_FALSE(file.GetDefaultRowHeightAutomatic());
    // Automatic height was switched off above, and hiding the default rows must not switch it on
    // again.
    file.SetDefaultRowHidden(true);
    EXPECT_TRUE(file.GetDefaultRowHidden());
    EXPECT_FALSE(file.GetDefaultRowHeightAutomatic());
    file.SetDefaultRowHeight(400);
    EXPECT_EQ(file.GetDefaultRowHeight(), 400);

    EXPECT_EQ(file.GetRowCount(), 0);
    // The counts give the last used row and column, not the number of filled ones: a single cell
    // at row 4, column 3 makes them 4 and 3.
    file.SetCellValue(4, 3, TCellValue(1.0), -1);
    EXPECT_EQ(file.GetRowCount(), 4);
    EXPECT_EQ(file.GetCellColCount(), 3);
    EXPECT_EQ(file.GetColCount(), 3);

    file.SetR1C1ReferenceMode(true);
    EXPECT_TRUE(file.GetR1C1ReferenceMode());
    file.SetCheckCompatibility(false);
    EXPECT_FALSE(file.GetCheckCompatibility());
}

TEST_F(XlsFileSettings, ZoomAndViews) {
    EXPECT_EQ(file.GetSheetZoom(), 100);
    // Zoom is pulled into 10-400 without an error, 500 to 400 and 5 to 10, whereas an out-of-range
    // screen scaling raises.
    file.SetSheetZoom(500);
    EXPECT_EQ(file.GetSheetZoom(), 400);
    file.SetSheetZoom(5);
    EXPECT_EQ(file.GetSheetZoom(), 10);
    EXPECT_EQ(file.GetSheetView().NormalMagnification, 10);

    // Page break preview without its own zoom shows at 60 %.
    file.SetSheetView(TSheetView::Create(TSheetViewType::PageBreakPreview, true, true, 0, 0, 0));
    // The zoom read follows the current view type, so the 10 set for the normal view no longer
    // shows.
    EXPECT_EQ(file.GetSheetZoom(), 60);
    EXPECT_EQ(file.GetSheetView().ViewType, TSheetViewType::PageBreakPreview);
}

TEST_F(XlsFileSettings, FrozenAndSplitPanes) {
    // The address names the first cell that still scrolls: row 3, column 2 keeps rows 1 and 2 and
    // column A in place.
    file.FreezePanes(TCellAddress::Create(3, 2));
    const TCellAddress frozen = file.GetFrozenPanes();
    EXPECT_EQ(frozen.Row, 3);
    EXPECT_EQ(frozen.Col, 2);
    EXPECT_EQ(sorvelin::engine::TXlsFileInside::Workbook(file).Sheets().GetItem(0).Window().GetActivePane(), 0);
    // Frozen panes are not reported as a split, and further down a split is not reported as frozen
    // panes.
    EXPECT_EQ(file.GetSplitWindow().X, 0);

    // A default address removes the freeze. The getter then answers row 1, column 1, which stands
    // for nothing frozen, and the window holds no pane object.
    file.FreezePanes(TCellAddress{});
    EXPECT_EQ(file.GetFrozenPanes().Row, 1);
    EXPECT_EQ(file.GetFrozenPanes().Col, 1);
    EXPECT_EQ(sorvelin::engine::TXlsFileInside::Workbook(file).Sheets().GetItem(0).Window().Pane(), nullptr);

    file.SplitWindow(2000, 1000);
    EXPECT_EQ(file.GetSplitWindow().X, 2000);
    EXPECT_EQ(file.GetSplitWindow().Y, 1000);
    EXPECT_EQ(file.GetFrozenPanes().Row, 1);

    // One past the last row, 1048576, of an xlsx sheet.
    ExpectEngineError([&] { file.FreezePanes(TCellAddress::Create(1048577, 1)); }, TEngineError::InvalidRowIndex,
                      u"Invalid row index: \"1048577\"");
}

TEST_F(XlsFileSettings, SelectionAndScrolling) {
    // An empty list does not leave the sheet without a selection; it selects cell A1.
    file.SetSelection({});
    std::vector<TXlsCellRange> selection = file.GetSelection();
    ASSERT_EQ(selection.size(), 1u);
    EXPECT_TRUE(selection[0].Equals(TXlsCellRange::Create(1, 1, 1, 1)));

    const TXlsCellRange ranges[] = {TXlsCellRange::Create(2, 2, 4, 3), TXlsCellRange::Create(7, 1, 7, 1)};
    file.SetSelection(ranges);
    selection = file.GetSelection();
    ASSERT_EQ(selection.size(), 2u);
    EXPECT_TRUE(selection[0].Equals(ranges[0]));
    EXPECT_TRUE(selection[1].Equals(ranges[1]));

    // A bad range changes nothing.
    const TXlsCellRange bad[] = {TXlsCellRange::Create(1, 1, 0, 1)};
    // The bottom row 0 is caught before the stored selection is replaced, so the two ranges from
    // above remain.
    ExpectEngineError([&] { file.SetSelection(bad); }, TEngineError::InvalidRowIndex, u"Invalid row index: \"0\"");
    EXPECT_EQ(file.GetSelection().size(), 2u);

    file.ScrollWindow(3, 10, 4);
    EXPECT_EQ(file.GetWindowScroll(3).Row, 10);
    EXPECT_EQ(file.GetWindowScroll(3).Col, 4);
}

TEST_F(XlsFileSettings, WindowOptionsAndColours) {
    EXPECT_TRUE(file.GetShowGridLines());
    file.SetShowGridLines(false);
    EXPECT_FALSE(file.GetShowGridLines());
    EXPECT_FALSE(file.GetHideZeroValues());
    file.SetHideZeroValues(true);
    EXPECT_TRUE(file.GetHideZeroValues());
    file.SetSheetRightToLeft(true);
    EXPECT_TRUE(file.GetSheetRightToLeft());
    // After the three changes above, the options may hold bits only inside 0x8F7; bit 0x8, for
    // one, must stay out.
    EXPECT_EQ(file.GetSheetOptions() & ~0x8F7, 0);

    EXPECT_TRUE(file.GetGridLinesColor().IsAutomatic());
    file.SetGridLinesColor(TExcelColor::FromIndex(10));
    EXPECT_EQ(file.GetGridLinesColor().GetIndex(), 10);

    EXPECT_TRUE(file.GetSheetTabColor().IsAutomatic());
    file.SetSheetTabColor(TExcelColor::FromIndex(3));
    EXPECT_EQ(file.GetSheetTabColor().GetIndex(), 3);
    // Going back to automatic is more than storing another colour: the sheet must end up with no
    // SheetExt object.
    file.SetSheetTabColor(TExcelColor::Automatic());
    EXPECT_EQ(sorvelin::engine::TXlsFileInside::Workbook(file).Sheets().GetItem(0).SheetExt(), nullptr);
}

} // namespace
