#include <gtest/gtest.h>

#include <functional>

#include "app/Form1.h"
#include "app/frmRemove.h"
#include "tests/support/AppTestSupport.h"
#include "tests/support/FakeUserInterface.h"

using namespace sorvelin;
using namespace sorvelin::app;
using platform::TModalForm;
using platform::TModalResult;

namespace {

using sorvelin::testing::Click;
using sorvelin::testing::FillCells;
using sorvelin::testing::Rows;
using sorvelin::testing::TTable;

// Answers the remove dialog with a function that fills it and returns how it closes.
class TRemoveUI : public sorvelin::testing::TFakeUI {
public:
    std::function<TModalResult(TfrmRemove&)> Answer;
    int Shown = 0;
    TModalResult ShowModal(TModalForm& form) override {
        ++Shown;
        auto& f = dynamic_cast<TfrmRemove&>(form);
        return form.ModalResult = Answer ? Answer(f) : TModalResult::mrCancel;
    }
};

// Three tabs as an open leaves them: a header row and three data rows each.
void MakeRemoveTabs(TForm1& f, int n = 3) {
    while (f.GridWorkbook.SheetCount() > 0)
        f.GridWorkbook.RemoveSheet(0);
    for (int i = 0; i < n; ++i) {
        const std::u16string t(1, char16_t(u'a' + i));
        f.GridWorkbook.AddSheet(t + u".csv");
        FillCells(f.GridWorkbookGrid(),
                  {{u"h1", u"h2", u"h3"}, {t + u"1", u"x", u"y"}, {t + u"2", u"x", u"y"}, {t + u"3", u"x", u"y"}});
        f.GridWorkbookGrid().SetFixedRows(1);
    }
    f.bbtRemove.Enabled = true;
}

TTable TabCells(TForm1& f, int tab) {
    const int32_t active = f.GridWorkbook.ActiveSheet();
    f.GridWorkbook.SetActiveSheet(tab);
    TTable t = Rows(f.GridWorkbookGrid());
    f.GridWorkbook.SetActiveSheet(active);
    return t;
}

} // namespace

TEST(RemoveDialog, DesignAndControlRules) {
    TfrmRemove f;
    EXPECT_STREQ(f.FormClassName(), "TfrmRemove");
    EXPECT_EQ(f.Caption, u"Remove Rows & Cols");
    EXPECT_EQ(f.ledtRemoveRowsNb.Text(), u"0");
    EXPECT_EQ(f.ledtRemoveRowsFrom.Text(), u"1");
    EXPECT_EQ(f.ledtRemoveColsNb.Text(), u"0");
    EXPECT_EQ(f.ledtRemoveColsFrom.Text(), u"0");
    EXPECT_TRUE(f.ledtRemoveRowsNb.NumbersOnly);
    EXPECT_EQ(f.chkAllTabs.Caption, u"For all tabls");
    EXPECT_TRUE(f.chkAllTabs.Checked());
    EXPECT_FALSE(f.RangeSlider.Enabled);
    EXPECT_FALSE(f.bbtOk.Enabled);
    EXPECT_TRUE(f.bbtOk.Default);
    EXPECT_TRUE(f.bbtCancel.Cancel);
    EXPECT_EQ(f.bbtCancel.Caption, u"Annuler");

    // "OK" follows the sum of the two counts; a text that is no number counts 0.
    const struct {
        const char16_t *Rows, *Cols;
        bool Ok;
    } counts[] = {{u"0", u"0", false},
                  {u"", u"", false},
                  {u"2", u"0", true},
                  {u"0", u"1", true},
                  {u"2", u"", true},
                  {u"", u"x", false},
                  {u"0", u"99999999999", false},
                  {u"2147483647", u"2147483647", true}};
    for (const auto& c : counts) {
        f.ledtRemoveRowsNb.SetText(c.Rows);
        f.ledtRemoveColsNb.SetText(c.Cols);
        EXPECT_EQ(f.bbtOk.Enabled, c.Ok) << std::u16string(c.Rows).size() << " " << std::u16string(c.Cols).size();
    }

    // Unticking enables the slider; ticking disables it and spans the whole track again.
    f.RangeSlider.SetMin(1);
    f.RangeSlider.SetMax(5);
    f.chkAllTabs.Click();
    EXPECT_TRUE(f.RangeSlider.Enabled);
    f.RangeSlider.SetPosLeft(2);
    f.RangeSlider.SetPosRight(3);
    EXPECT_EQ(f.RangeSlider.TrackLabelText(), u"PosLeft: 2  PosRight: 3");
    f.chkAllTabs.Click();
    EXPECT_FALSE(f.RangeSlider.Enabled);
    EXPECT_EQ(f.RangeSlider.PosLeft(), 1);
    EXPECT_EQ(f.RangeSlider.PosRight(), 5);
}

TEST(RemoveDialog, RangeSliderKeepsItsHandlesInOrder) {
    grid::TRangeSlider s;
    s.SetMin(1);
    s.SetPosLeft(1);
    s.SetMax(4);
    s.SetPosRight(4);
    s.SetPosLeft(9); // not past the right handle
    EXPECT_EQ(s.PosLeft(), 4);
    s.SetPosLeft(2);
    s.SetPosRight(0); // not before the left handle
    EXPECT_EQ(s.PosRight(), 2);
    // A track of no tabs (1 to 0) collapses to one point instead of crossing.
    grid::TRangeSlider empty;
    empty.SetMin(1);
    empty.SetPosLeft(1);
    empty.SetMax(0);
    empty.SetPosRight(0);
    EXPECT_LE(empty.Min(), empty.Max());
    EXPECT_LE(empty.PosLeft(), empty.PosRight());
}

TEST(RemoveDialog, ShowRemoveDialogReturnsWhatWasFilledIn) {
    TRemoveUI ui;
    int32_t rows = -7, from = -7, cols = -7, colFrom = -7, left = 2, right = 6;
    // Cancelled: nothing changes.
    EXPECT_FALSE(ShowRemoveDialog(rows, from, cols, colFrom, left, right));
    EXPECT_EQ(rows, -7);
    EXPECT_EQ(left, 2);
    EXPECT_EQ(right, 6);

    ui.Answer = [](TfrmRemove& f) {
        // The slider arrives spanning Left to Right.
        EXPECT_EQ(f.RangeSlider.Min(), 2);
        EXPECT_EQ(f.RangeSlider.Max(), 6);
        EXPECT_EQ(f.RangeSlider.PosLeft(), 2);
        EXPECT_EQ(f.RangeSlider.PosRight(), 6);
        f.ledtRemoveRowsNb.SetText(u"3");
        f.ledtRemoveRowsFrom.SetText(u"");
        f.ledtRemoveColsFrom.SetText(u"4");
        f.chkAllTabs.Click();
        f.RangeSlider.SetPosLeft(3);
        f.RangeSlider.SetPosRight(5);
        return f.bbtOk.Click();
    };
    EXPECT_TRUE(ShowRemoveDialog(rows, from, cols, colFrom, left, right));
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(from, 0);
    EXPECT_EQ(cols, 0);
    EXPECT_EQ(colFrom, 4);
    EXPECT_EQ(left, 3);
    EXPECT_EQ(right, 5);
}

TEST(RemoveDialog, RemovesRowsAndColumnsInTheChosenTabs) {
    TRemoveUI ui;
    TForm1 f;
    MakeRemoveTabs(f);
    // Two data rows from row 1 and the first column, in tabs 1 and 2 only.
    ui.Answer = [](TfrmRemove& d) {
        d.ledtRemoveRowsNb.SetText(u"2");
        d.ledtRemoveRowsFrom.SetText(u"1");
        d.ledtRemoveColsNb.SetText(u"1");
        d.ledtRemoveColsFrom.SetText(u"0");
        d.chkAllTabs.Click();
        d.RangeSlider.SetPosRight(2);
        return d.bbtOk.Click();
    };
    ASSERT_TRUE(Click(f.bbtRemove));
    EXPECT_EQ(TabCells(f, 0), (TTable{{u"h2", u"h3"}, {u"x", u"y"}}));
    EXPECT_EQ(TabCells(f, 1), (TTable{{u"h2", u"h3"}, {u"x", u"y"}}));
    EXPECT_EQ(TabCells(f, 2),
              (TTable{{u"h1", u"h2", u"h3"}, {u"c1", u"x", u"y"}, {u"c2", u"x", u"y"}, {u"c3", u"x", u"y"}}));
    EXPECT_EQ(f.GridWorkbook.ActiveSheet(), 1); // the last tab of the range
    EXPECT_TRUE(ui.Messages.empty());
    EXPECT_EQ(ui.BusyDepth, 0);

    // With "For all tabls" every tab; counts past the last row or column are cut.
    MakeRemoveTabs(f);
    ui.Answer = [](TfrmRemove& d) {
        d.ledtRemoveRowsNb.SetText(u"50");
        d.ledtRemoveRowsFrom.SetText(u"2");
        d.ledtRemoveColsNb.SetText(u"9");
        d.ledtRemoveColsFrom.SetText(u"2");
        return d.bbtOk.Click();
    };
    ASSERT_TRUE(Click(f.bbtRemove));
    for (int tab = 0; tab < 3; ++tab) {
        const std::u16string t(1, char16_t(u'a' + tab));
        EXPECT_EQ(TabCells(f, tab), (TTable{{u"h1", u"h2"}, {t + u"1", u"x"}})) << tab;
    }
    EXPECT_EQ(f.GridWorkbook.ActiveSheet(), 2);

    // Cancelled: nothing happens; with no tab at all, OK does nothing either.
    ui.Answer = nullptr;
    ASSERT_TRUE(Click(f.bbtRemove));
    EXPECT_EQ(TabCells(f, 0), (TTable{{u"h1", u"h2"}, {u"a1", u"x"}}));
    MakeRemoveTabs(f, 0);
    ui.Answer = [](TfrmRemove& d) {
        d.ledtRemoveRowsNb.SetText(u"1");
        return d.bbtOk.Click();
    };
    EXPECT_TRUE(Click(f.bbtRemove));
    EXPECT_EQ(ui.Shown, 4);
    EXPECT_TRUE(ui.Errors.empty());
}

// The tab the window shows is trimmed beside it and takes the cells left at the end: whatever the
// counts and places, it ends as the grid's own removal leaves a grid alike (cells, including those
// of short rows and past the counts, counts, fixed row, sizes and merged cells).
TEST(RemoveDialog, TheShownTabEndsAsTheGridsOwnRemovalLeavesIt) {
    const auto build = [](grid::TStringGrid& g) {
        g.SetDefaultRowHeight(22);
        g.SetDefaultColWidth(64);
        g.SetColCount(5);
        g.SetRowCount(7);
        for (int32_t r = 0; r < 7; ++r)
            for (int32_t c = 0; c < 5 - (r % 3); ++c)
                g.SetCells(c, r, (c == 2 ? u"{" : u"") + std::u16string(1, char16_t(u'a' + c)) + char16_t(u'0' + r));
        g.SetCells(6, 0, u"past the columns");
        g.SetCells(1, 8, u"past the rows");
        g.SetFixedRows(1);
        for (int32_t c = 0; c < 5; ++c)
            g.SetColWidths(c, 30 + c);
        g.SetRowHeights(4, 40);
        g.MergeCells(3, 5, 2, 2);
    };
    struct TCase {
        int32_t RowsNb, RowsFrom, ColsNb, ColsFrom;
    };
    const TCase cases[] = {{0, 1, 0, 0}, {2, 1, 0, 0}, {0, 1, 1, 0}, {1, 3, 2, 1}, {50, 2, 9, 2}, {1, 0, 1, 4},
                           {3, 6, 1, 5}, {1, 9, 1, 9}, {7, 0, 5, 0}, {2, 7, 1, 6}, {0, 1, 9, 3}};
    for (const TCase& c : cases) {
        const std::string name = std::to_string(c.RowsNb) + " rows from " + std::to_string(c.RowsFrom) + ", " +
                                 std::to_string(c.ColsNb) + " columns from " + std::to_string(c.ColsFrom);
        grid::TStringGrid want;
        build(want);
        want.RemoveRows(c.RowsFrom, c.RowsNb);
        want.RemoveCols(c.ColsFrom, c.ColsNb);

        TRemoveUI ui;
        TForm1 f;
        MakeRemoveTabs(f, 1);
        grid::TStringGrid& tab = f.GridWorkbookGrid();
        tab.ClearAll();
        build(tab);
        ui.Answer = [&c](TfrmRemove& d) {
            d.ledtRemoveRowsNb.SetText(platform::Utf8ToUtf16(std::to_string(c.RowsNb)));
            d.ledtRemoveRowsFrom.SetText(platform::Utf8ToUtf16(std::to_string(c.RowsFrom)));
            d.ledtRemoveColsNb.SetText(platform::Utf8ToUtf16(std::to_string(c.ColsNb)));
            d.ledtRemoveColsFrom.SetText(platform::Utf8ToUtf16(std::to_string(c.ColsFrom)));
            return d.bbtOk.Click();
        };
        ASSERT_TRUE(Click(f.bbtRemove)) << name;
        ASSERT_EQ(&f.GridWorkbookGrid(), &tab);
        EXPECT_EQ(tab.RowCount(), want.RowCount()) << name;
        EXPECT_EQ(tab.AllColCount(), want.AllColCount()) << name;
        EXPECT_EQ(tab.FixedRows(), want.FixedRows()) << name;
        for (int32_t r = 0; r < 10; ++r)
            for (int32_t col = 0; col < 8; ++col)
                EXPECT_EQ(tab.CellView(col, r), want.CellView(col, r)) << name << ": cell " << col << "," << r;
        for (int32_t col = 0; col < want.AllColCount(); ++col)
            EXPECT_EQ(tab.ColWidths(col), want.ColWidths(col)) << name << ": column " << col;
        for (int32_t r = 0; r < want.RowCount(); ++r)
            EXPECT_EQ(tab.RowHeights(r), want.RowHeights(r)) << name << ": row " << r;
        EXPECT_EQ(tab.MergedRanges(), want.MergedRanges()) << name;
    }
}
