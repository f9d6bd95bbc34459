// Small records of the engine core: unsupported formulas, the saved anchor
// rectangle, form-control defaults, sheet views and replace actions.
#include <gtest/gtest.h>

#include "engine/foundation/AbsoluteAnchorRect.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/FormControlProperties.h"
#include "engine/foundation/ReplaceAction.h"
#include "engine/foundation/SheetView.h"
#include "engine/foundation/UnsupportedFormula.h"
#include "tests/support/EngineErrors.h"

using namespace sorvelin::engine;

namespace {

// All formulas made here share the second cell coordinate and both texts, so two of them differ
// only in kind, row and external cell. A null external leaves the array of external cells empty
// instead of adding a cell without a file name.
std::unique_ptr<TUnsupportedFormula> Formula(std::int32_t kind, std::int32_t row, const char16_t* external) {
    TCellAddressWithFileNameArray cells;
    if (external) cells.push_back(TCellAddressWithFileName::Create(external, TCellAddress::Create(1, 1)));
    return std::make_unique<TUnsupportedFormula>(kind, TCellAddress::Create(row, 2), u"FOO", u"Book1.xlsx",
                                                 std::move(cells));
}

} // namespace

TEST(UnsupportedFormulaList, KeepsEachDistinctFormulaOnceInOrder) {
    TUnsupportedFormulaList list;
    list.Add(Formula(1, 5, u"Other.xlsx"));
    list.Add(Formula(1, 5, u"Other.xlsx")); // the same again
    list.Add(Formula(1, 5, u"Third.xlsx")); // other external cells
    list.Add(Formula(1, 5, nullptr));
    list.Add(Formula(3, 5, u"Other.xlsx"));
    list.Add(Formula(1, 6, u"Other.xlsx"));
    list.Add(nullptr);
    // Six formulas that are not null went in and one repeated the first, which leaves five at
    // indices 0 to 4. The null added nothing and raised no error.
    ASSERT_EQ(list.Count(), 5);
    EXPECT_EQ(list.GetItem(1).ExternalCells[0].FileName, u"Third.xlsx");
    EXPECT_TRUE(list.GetItem(2).ExternalCells.empty());
    EXPECT_EQ(list.GetItem(3).Kind, 3);
    EXPECT_EQ(list.GetItem(4).Cell.Row, 6);
    EXPECT_ENGINE_ERROR(list.GetItem(5), TEngineError::IndexOutOfBounds);
    // Clear has to forget which formulas were already seen as well as the items. If it kept them,
    // the formula added next would count as a repeat and the list would stay empty.
    list.Clear();
    list.Add(Formula(1, 5, u"Other.xlsx"));
    EXPECT_EQ(list.Count(), 1);
}

TEST(AbsoluteAnchorRect, TakesCornersAndStoresSidesAndClones) {
    const TAbsoluteAnchorRect rect(2, 10, 20, 30, 40);
    EXPECT_EQ(rect.Left, 10);
    EXPECT_EQ(rect.Top, 20);
    EXPECT_EQ(rect.Right, 30);
    EXPECT_EQ(rect.Bottom, 40);
    const auto copy = rect.Clone();
    // The clone has to be a separate object, so the address is compared as well as the values.
    EXPECT_NE(copy.get(), &rect);
    EXPECT_EQ(copy->AnchorType, 2);
    EXPECT_EQ(copy->Right, 30);
    EXPECT_EQ(copy->Bottom, 40);
}

TEST(EngineRecords, CreationValues) {
    const TFormControlProperties p;
    for (std::int32_t v : {p.ObjectType, p.DropLines, p.Checked, p.Dx, p.Page, p.Sel, p.Val})
        EXPECT_EQ(v, -1);
    EXPECT_EQ(p.Inc, 1);

    const TSheetView view = TSheetView::Create(TSheetViewType::PageBreakPreview, true, false, 100, 0, 60);
    EXPECT_EQ(view.ViewType, TSheetViewType::PageBreakPreview);
    EXPECT_TRUE(view.WhitespaceVisible);
    EXPECT_FALSE(view.RulerVisible);
    // The magnifications go in as 100, 0 and 60, all different, so a swapped pair would show. The
    // zero is kept and not replaced by a default.
    EXPECT_EQ(view.NormalMagnification, 100);
    EXPECT_EQ(view.PageLayoutMagnification, 0);
    EXPECT_EQ(view.PageBreakPreviewMagnification, 60);

    const TReplaceAction action(3, 4, 15, 1, TCellValue(u"new"));
    EXPECT_FALSE(action.Handled);
    EXPECT_EQ(action.NewValue, TCellValue(u"new"));
}
