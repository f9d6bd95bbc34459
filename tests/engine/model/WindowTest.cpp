/*
 * Checks what a window does with selections, frozen and split panes, zoom and sheet views, mostly
 * by saving it to memory and looking at the BIFF records that come out. SavedWindow is the shared
 * path: it saves the window, compares the announced size with the bytes written, and cuts the
 * bytes into records that a test can index. The last test runs the other way and feeds hand-built
 * selection records to the loader.
 */
#include <gtest/gtest.h>

#include "engine/foundation/DevuRerException.h"
#include "engine/model/Window.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/RecordTestHelpers.h"

using namespace sorvelin::engine;
using namespace sorvelin::engine::test;

namespace {

TXlsCellRange WindowRange(int r1, int c1, int r2, int c2) {
    return TXlsCellRange::Create(r1, c1, r2, c2);
}

// The size check is an EXPECT because a function that returns a value cannot use ASSERT; after a
// mismatch the records are still returned and the test goes on.
std::vector<TRawRecord> SavedWindow(const TWindow& window, bool dialog = false) {
    TMemoryDataStream stream;
    TSaveData saveData;
    window.SaveToStream(stream, saveData, dialog);
    EXPECT_EQ(window.TotalSize(saveData, dialog), static_cast<int64_t>(stream.Bytes.size()));
    return SplitRecords(stream.Bytes);
}

} // namespace

TEST(WindowTest, LargeSelectionsSplitOver1367Ranges) {
    TWindow window;
    window.EnsureWindow2(0);
    std::vector<TXlsCellRange> ranges;
    for (int i = 0; i < 3000; ++i)
        ranges.push_back(WindowRange(i, 0, i, 16383));
    window.Selection().SetPaneSelection(3, ranges, -1, -1, 0);
    // Ranges count rows from 0 but the active cell counts from 1, so row 0 of the first range
    // reads as 1 here.
    EXPECT_EQ(window.Selection().GetActiveCell(3).Row, 1);
    const auto records = SavedWindow(window);
    // One WINDOW2 record, then three SELECTION records.
    ASSERT_EQ(records.size(), 4u);
    std::vector<int> counts;
    for (size_t i = 1; i < 4; ++i) {
        EXPECT_EQ(records[i].Id, 0x1D);
        // The range count is little-endian at bytes 7 and 8: 1367 is 0x0557, stored as 57 05.
        // Ranges follow from byte 9, six bytes each, so a full record has 9 + 6 * 1367 = 8211
        // bytes.
        const int n = records[i].Body[7] | records[i].Body[8] << 8;
        counts.push_back(n);
        EXPECT_EQ(records[i].Body.size(), 9u + 6 * n);
    }
    EXPECT_EQ(counts, (std::vector{1367, 1367, 266}));
    EXPECT_EQ(records[1].Body[14], 255) << "the last column of the grid is written as 255";

    // Past the xls sheet: clipped to its last row, the save goes on.
    window.Selection().SetPaneSelection(3, {WindowRange(70000, 0, 70000, 0)}, -1, -1, 0);
    const auto clipped = SavedWindow(window);
    ASSERT_EQ(clipped.size(), 2u);
    const std::vector<std::uint8_t> body(clipped[1].Body.begin(), clipped[1].Body.end());
    // Pane 3, active row 0xFFFF, column 0, active range 0, one range, then first row, last row and
    // the two column bytes. Row 70000 does not fit in 16 bits and becomes 65535, for the active
    // cell as well as the range.
    EXPECT_EQ(body, (std::vector<std::uint8_t>{3, 0xFF, 0xFF, 0, 0, 0, 0, 1, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0}));
}

TEST(WindowTest, FreezingAndUnfreezingMoveTheSelection) {
    TWindow window;
    window.EnsureWindow2(0);
    window.Selection().SetPaneSelection(3, {WindowRange(4, 4, 5, 5)}, -1, -1, 0);
    window.FreezePanes(2, 1);
    EXPECT_EQ(window.GetFrozenPanes().Row, 2);
    EXPECT_EQ(window.GetFrozenPanes().Col, 1);
    EXPECT_EQ(window.GetActivePane(), 0);
    auto records = SavedWindow(window);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].Id, 0x23E);
    // Bit 0x8 of the WINDOW2 flags marks the panes as frozen.
    EXPECT_TRUE(records[0].Body[0] & 0x8);
    EXPECT_EQ(records[1].Id, 0x41);
    // PANE stores the column count before the row count, the reverse of the FreezePanes arguments.
    EXPECT_EQ(records[1].Body[0], 1);
    EXPECT_EQ(records[1].Body[2], 2);
    EXPECT_EQ(records[2].Id, 0x1D);
    EXPECT_EQ(records[2].Body[0], 0) << "the former top-left selection is pane 0";

    window.FreezePanes(0, 0);
    EXPECT_EQ(window.Pane(), nullptr);
    EXPECT_EQ(window.Selection().GetPaneSelection(3), std::vector{WindowRange(4, 4, 5, 5)});
    EXPECT_TRUE(window.Selection().GetPaneSelection(0).empty());

    int x = 0, y = 0;
    window.SplitWindow(1200, 0);
    window.GetSplitWindow(x, y);
    EXPECT_EQ(x, 1200);
    EXPECT_EQ(window.GetFrozenPanes().Row, 0);
    // Scrolling pane 1 must leave the first column of pane 3 alone.
    window.SetFirstVisibleCell(1, 7, 9);
    EXPECT_EQ(window.GetFirstVisibleCell(1).Row, 7);
    EXPECT_EQ(window.GetFirstVisibleCell(1).Col, 9);
    EXPECT_EQ(window.GetFirstVisibleCell(3).Col, 0);
}

TEST(WindowTest, ZoomAndViews) {
    TWindow window;
    window.EnsureWindow2(0);
    EXPECT_EQ(window.GetZoom(), 100);
    // Zoom is held within 10 to 400, and WINDOW2 gets the limited value too.
    window.SetZoom(5);
    EXPECT_EQ(window.GetZoom(), 10);
    EXPECT_EQ(window.Window2()->GetNormalMagnification(), 10);
    window.SetZoom(500);
    EXPECT_EQ(window.GetZoom(), 400);
    EXPECT_EQ(window.Window2()->GetNormalMagnification(), 400);

    // A view zoom of 0 selects the default of the view type: 60 here, and 100 for the normal view
    // below, even though 400 was set before.
    window.SetSheetView(TSheetView::Create(TSheetViewType::PageBreakPreview, true, true, 0, 0, 0));
    EXPECT_EQ(window.GetZoom(), 60);
    EXPECT_EQ(window.GetViewType(), TSheetViewType::PageBreakPreview);
    window.SetSheetView(TSheetView::Create(TSheetViewType::PageLayout, false, true, 0, 75, 0));
    EXPECT_EQ(window.GetZoom(), 75);
    const TSheetView view = window.GetSheetView();
    EXPECT_EQ(view.ViewType, TSheetViewType::PageLayout);
    EXPECT_FALSE(view.WhitespaceVisible);
    EXPECT_TRUE(view.RulerVisible);
    window.SetSheetView(TSheetView::Create(TSheetViewType::Normal, true, true, 0, 0, 0));
    EXPECT_EQ(window.GetZoom(), 100);

    EXPECT_EQ(SavedWindow(window, false).size(), 3u); // WINDOW2, PLV, SCL
    EXPECT_EQ(SavedWindow(window, true).size(), 1u);  // a dialog sheet has no PLV and SCL
}

TEST(WindowTest, SelectionRecordsAccumulatePerPane) {
    // Ranges are given in record order, r1, r2, c1, c2, unlike WindowRange. The active row is
    // written as one byte, so it must stay below 256.
    auto selection = [](int pane, int row, std::vector<std::array<int, 4>> ranges) {
        TBytes body{static_cast<uint8_t>(pane),
                    static_cast<uint8_t>(row),
                    0,
                    1,
                    0,
                    0,
                    0,
                    static_cast<uint8_t>(ranges.size()),
                    0};
        for (auto [r1, r2, c1, c2] : ranges) {
            body.insert(body.end(),
                        {static_cast<uint8_t>(r1), static_cast<uint8_t>(r1 >> 8), static_cast<uint8_t>(r2),
                         static_cast<uint8_t>(r2 >> 8), static_cast<uint8_t>(c1), static_cast<uint8_t>(c2)});
        }
        return TxBaseRecord(0x1D, body);
    };
    TSheetSelection s;
    s.LoadSelection(selection(3, 2, {{2, 3, 1, 1}}));
    // The xls edges grow to the full grid on loading: row 0xFFFF becomes 1048575 and column 255
    // becomes 16383. The record for pane 7 below adds nothing to pane 3 and raises no error.
    s.LoadSelection(selection(3, 5, {{5, 0xFFFF, 0, 255}}));
    s.LoadSelection(selection(7, 5, {{5, 5, 0, 0}}));
    EXPECT_EQ(s.GetPaneSelection(3), (std::vector{WindowRange(2, 1, 3, 1), WindowRange(5, 0, 1048575, 16383)}));
    EXPECT_EQ(s.GetActiveCell(3).Row, 6);
    // Announces two ranges, which need 9 + 12 = 21 bytes, but has only 11.
    TBytes shortBody{3, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0};
    EXPECT_ENGINE_ERROR(s.LoadSelection(TxBaseRecord(0x1D, shortBody)), TEngineError::FileInvalid);
}
