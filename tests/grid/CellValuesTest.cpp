// Numbers a grid keeps beside the texts that show them: they stand for their cell only while it
// shows the same text, and move with their cells.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <random>
#include <string>
#include <utility>

#include "grid/StringGrid.h"

using namespace sorvelin::grid;

namespace {

std::optional<double> NumberAt(const TStringGrid& g, int32_t col, int32_t row) {
    TCellNumber n;
    if (!g.CellValues().Get(col, row, g.CellView(col, row), n)) return std::nullopt;
    return n.Number;
}

// A 4 x 3 grid whose cell (c, r) shows "c.r" and holds the number 10 r + c.
void FillNumbered(TStringGrid& g) {
    g.SetColCount(4);
    g.SetRowCount(3);
    for (int32_t r = 0; r < 3; ++r)
        for (int32_t c = 0; c < 4; ++c) {
            const std::u16string text = {char16_t(u'0' + c), u'.', char16_t(u'0' + r)};
            g.SetCells(c, r, text);
            g.CellValues().Set(c, r, {10.0 * r + c, CellNumberFormatId(u"0.0")}, text);
        }
}

} // namespace

TEST(CellValues, ANumberStandsForItsCellWhileTheCellShowsItsText) {
    TStringGrid g;
    FillNumbered(g);
    EXPECT_EQ(NumberAt(g, 2, 1), 12.0);
    TCellNumber n;
    ASSERT_TRUE(g.CellValues().Get(2, 1, u"2.1", n));
    EXPECT_EQ(CellNumberFormat(n.Format), u"0.0");
    // An edited text is typed anew.
    g.SetCells(2, 1, u"7");
    EXPECT_EQ(NumberAt(g, 2, 1), std::nullopt);
    EXPECT_EQ(NumberAt(g, 3, 1), 13.0);
}

TEST(CellValues, NumbersMoveWithTheirCells) {
    struct TCase {
        const char* Name;
        void (*Change)(TStringGrid&);
        // A cell after the change and the number it holds (nullopt: none).
        int32_t Col, Row;
        std::optional<double> Number;
    };
    const TCase cases[] = {
        {"rows removed", [](TStringGrid& g) { g.RemoveRows(0, 1); }, 1, 0, 11.0},
        {"columns removed", [](TStringGrid& g) { g.RemoveCols(1, 2); }, 1, 2, 23.0},
        {"row inserted", [](TStringGrid& g) { g.InsertRows(1, 1); }, 2, 2, 12.0},
        {"column inserted", [](TStringGrid& g) { g.InsertCols(0, 1); }, 1, 0, 0.0},
        {"columns cut",
         [](TStringGrid& g) {
             g.SetColCount(2);
             g.SetColCount(4);
         },
         3, 0, std::nullopt},
        {"cleared",
         [](TStringGrid& g) {
             g.ClearAll();
             g.SetCells(0, 0, u"0.0");
         },
         0, 0, std::nullopt},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TStringGrid g;
        FillNumbered(g);
        c.Change(g);
        EXPECT_EQ(NumberAt(g, c.Col, c.Row), c.Number);
    }
}

TEST(CellValues, CopiesSwapsAndAssignsCarryTheNumbers) {
    TStringGrid source;
    FillNumbered(source);
    // A row copied as merging copies it, its columns cut to the output's.
    TStringGrid out;
    out.SetColCount(2);
    out.SetRowCount(5);
    out.CopyCells(source, 0, 2, 2, 0, 4);
    out.CopyRowValues(source, 2, 4, 2);
    EXPECT_EQ(NumberAt(out, 1, 4), 21.0);
    out.SetColCount(4);
    out.SetCells(3, 4, u"3.2");
    EXPECT_EQ(NumberAt(out, 3, 4), std::nullopt) << "a column past the output's";
    // A change to the copy leaves the source's row as it was.
    out.RemoveCols(0, 1);
    EXPECT_EQ(NumberAt(source, 1, 2), 21.0);

    TStringGrid tab;
    tab.Assign(source);
    EXPECT_EQ(NumberAt(tab, 3, 2), 23.0);
    TStringGrid taken;
    taken.Assign(std::move(tab));
    EXPECT_EQ(NumberAt(taken, 0, 1), 10.0);
    TStringGrid swapped;
    swapped.SwapContent(taken);
    EXPECT_EQ(NumberAt(swapped, 2, 0), 2.0);
    EXPECT_TRUE(taken.CellValues().Empty());
}

TEST(CellValues, TextsBooleansAndErrorsAreHeldWithTheirKind) {
    using TKind = TCellNumber::TKind;
    TStringGrid g;
    g.SetColCount(3);
    g.SetRowCount(3);
    const struct {
        int32_t Col, Row;
        const char16_t* Text;
        TCellNumber Held;
    } cells[] = {
        {0, 1, u"00123", {0, CellNumberFormatId(u"@"), TKind::Text}},
        {1, 1, u"TRUE", {1, 0, TKind::Boolean}},
        {2, 2, u"#N/A", {42, 0, TKind::Error}},
    };
    for (const auto& c : cells) {
        g.SetCells(c.Col, c.Row, c.Text);
        g.CellValues().Set(c.Col, c.Row, c.Held, c.Text);
    }
    for (const auto& c : cells) {
        TCellNumber n;
        ASSERT_TRUE(g.CellValues().Get(c.Col, c.Row, c.Text, n));
        EXPECT_EQ(n.Kind, c.Held.Kind);
        EXPECT_EQ(n.Number, c.Held.Number);
        EXPECT_EQ(n.Format, c.Held.Format);
    }
    EXPECT_TRUE(g.CellValues().Holds(TKind::Error));
    EXPECT_FALSE(g.CellValues().Holds(TKind::Number));
    // Kinds move with their cells; the error goes with its row.
    g.RemoveRows(0, 1);
    TCellNumber n;
    ASSERT_TRUE(g.CellValues().Get(1, 0, u"TRUE", n));
    EXPECT_EQ(n.Kind, TKind::Boolean);
    g.RemoveRows(1, 1);
    EXPECT_FALSE(g.CellValues().Holds(TKind::Error));
}

// Texts are held apart from numbers (in less room): a cell still holds one value, whose kind may
// change, and texts move with their cells as numbers do.
TEST(CellValues, ACellHoldsOneValueWhicheverItsKind) {
    using TKind = TCellNumber::TKind;
    TCellValues v;
    v.Set(1, 0, {0, 0, TKind::Text}, u"a1");
    v.Set(2, 0, {5, 0, TKind::Number}, u"5");
    v.Set(1, 0, {7, 0, TKind::Number}, u"a1");
    v.Set(2, 0, {0, 0, TKind::Text}, u"5");
    TCellNumber n;
    ASSERT_TRUE(v.Get(1, 0, u"a1", n));
    EXPECT_EQ(n.Kind, TKind::Number);
    EXPECT_EQ(n.Number, 7);
    ASSERT_TRUE(v.Get(2, 0, u"5", n));
    EXPECT_EQ(n.Kind, TKind::Text);
    v.DeleteCols(0, 1);
    ASSERT_TRUE(v.Get(0, 0, u"a1", n));
    EXPECT_EQ(n.Kind, TKind::Number);
    ASSERT_TRUE(v.Get(1, 0, u"5", n));
    EXPECT_EQ(n.Kind, TKind::Text);
    v.InsertCols(1, 2);
    ASSERT_TRUE(v.Get(3, 0, u"5", n));
    v.Truncate(3, 1);
    EXPECT_FALSE(v.Get(3, 0, u"5", n));
    EXPECT_FALSE(v.Holds(TKind::Text));
    v.Set(2, 0, {0, 0, TKind::Text}, u"x9");
    v.ForEachValue([](TCellNumber& held) { return held.Kind != TKind::Text; });
    EXPECT_FALSE(v.Holds(TKind::Text));
    EXPECT_TRUE(v.Holds(TKind::Number));
}

// A row holds numbers and texts side by side in one block: whatever order values of both kinds
// come, go and move in, each cell keeps its own, and a row shared with a copy changes for the
// grid that changes it only. Checked against a plain map through a long run of changes.
TEST(CellValues, RowsOfNumbersAndTextsStayWholeThroughEveryChange) {
    using TKind = TCellNumber::TKind;
    struct TModelCell {
        TKind Kind;
        double Number;
        std::u16string Text;
    };
    using TModel = std::map<std::pair<int32_t, int32_t>, TModelCell>; // by (row, col)
    const auto expectSame = [](const TCellValues& v, const TModel& model, int step) {
        for (int32_t r = 0; r < 4; ++r)
            for (int32_t c = 0; c < 48; ++c) {
                const auto at = model.find({r, c});
                TCellNumber n;
                const bool held = v.Get(c, r, at == model.end() ? u"" : at->second.Text, n);
                ASSERT_EQ(held, at != model.end()) << "step " << step << ", cell " << c << ", " << r;
                if (!held) continue;
                EXPECT_EQ(n.Kind, at->second.Kind) << "step " << step << ", cell " << c << ", " << r;
                EXPECT_EQ(n.Number, at->second.Number) << "step " << step << ", cell " << c << ", " << r;
            }
    };
    std::mt19937 random(5);
    const auto pick = [&](int32_t n) { return static_cast<int32_t>(random() % static_cast<uint32_t>(n)); };
    TCellValues v;
    TModel model;
    for (int step = 0; step < 3000; ++step) {
        const int32_t op = pick(100);
        if (op < 80) {
            const int32_t r = pick(4), c = pick(40);
            const TKind kind = pick(3) == 0 ? TKind::Text : pick(4) == 0 ? TKind::Boolean : TKind::Number;
            const double number = kind == TKind::Text ? 0 : kind == TKind::Boolean ? pick(2) : step;
            const std::u16string text = u"t" + std::u16string(1, char16_t(u'a' + pick(26))) + char16_t(u'0' + c % 10);
            v.Set(c, r, {number, 0, kind}, text);
            model[{r, c}] = {kind, number, text};
        } else if (op < 86) {
            const int32_t from = pick(40), count = 1 + pick(3);
            v.DeleteCols(from, count);
            TModel moved;
            for (const auto& [key, cell] : model)
                if (key.second < from)
                    moved[key] = cell;
                else if (key.second >= from + count)
                    moved[{key.first, key.second - count}] = cell;
            model.swap(moved);
        } else if (op < 92) {
            const int32_t at = pick(40), count = 1 + pick(3);
            v.InsertCols(at, count);
            TModel moved;
            for (const auto& [key, cell] : model)
                moved[{key.first, key.second >= at ? key.second + count : key.second}] = cell;
            model.swap(moved);
        } else if (op < 95) {
            // A copy shares the rows: changing it leaves this one as it was, and the copy changed.
            TCellValues copy = v;
            copy.Set(3, 1, {-1, 0, TKind::Number}, u"copy");
            copy.Truncate(2, 4);
            expectSame(v, model, step);
            TCellNumber n;
            EXPECT_FALSE(copy.Get(3, 1, u"copy", n));
        } else if (op < 97) {
            const int32_t cols = 10 + pick(30);
            v.Truncate(cols, 4);
            std::erase_if(model, [cols](const auto& e) { return e.first.second >= cols; });
        } else {
            // Row 2 becomes row 0, shared, its columns cut.
            const int32_t cols = 20 + pick(20);
            v.CopyRow(TCellValues(v), 2, 0, cols);
            std::erase_if(model, [](const auto& e) { return e.first.first == 0; });
            for (auto [key, cell] : TModel(model))
                if (key.first == 2 && key.second < cols) model[{0, key.second}] = cell;
            v.Trim();
        }
        expectSame(v, model, step);
        if (::testing::Test::HasFatalFailure()) return;
    }
    EXPECT_TRUE(v.Holds(TKind::Text));
}
