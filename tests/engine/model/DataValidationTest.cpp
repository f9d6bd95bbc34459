/*
 * Exercises the data validation list from entry to storage. Rules are built from formula text or
 * straight from tokens, then follow inserted, deleted and moved cells, are copied between
 * workbooks, check cell values, and go through their binary records. Formula text is parsed
 * against a book in a context, and stored rules hold tokens, so the edit tests read the text back
 * to see where the references went. Checks run through an evaluator interface: a small fake
 * answers from maps, and one test uses a calculated model instead. Rows and columns given to these
 * calls count from zero.
 */
#include <gtest/gtest.h>

#include <map>

#include "engine/formulas/BaseRefToken.h"
#include "engine/formulas/DataToken.h"
#include "engine/formulas/TokenManipulator.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/ParsedTokenList.h"
#include "engine/model/CellList.h"
#include "engine/model/DataValidation.h"
#include "engine/model/ModelCalculation.h"
#include "engine/model/NameRecordList.h"
#include "engine/model/SheetInfo.h"
#include "tests/support/CellWorkbookStub.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/FormulaTextHelpers.h"
#include "tests/support/RecordTestHelpers.h"

using namespace sorvelin::engine;
using namespace sorvelin::engine::test;

namespace {

// Builds a formula of one integer token. release() hands the token from the unique_ptr to the
// TTokenPtr in the vector, which owns it from then on. Each call makes a new list, so two formulas
// with the same number are still different objects.
std::shared_ptr<TParsedTokenList> IntFormula(int value) {
    std::vector<TTokenPtr> tokens;
    tokens.emplace_back(std::make_unique<TIntDataToken>(value).release());
    return std::make_shared<TParsedTokenList>(std::move(tokens));
}

// Formulas evaluate to their one integer constant, or to what the test says.
class TEvaluator : public IDataValidationEvaluator {
public:
    // Keyed by zero-based row and column; the sheet number passed to the methods below is ignored.
    std::map<std::pair<int, int>, TCellValue> Cells;
    // Keyed by the address of the token list, not its content: an entry answers for that one
    // formula object, so the rule under test must hold the very object whose address was
    // registered.
    std::map<const TParsedTokenList*, TSingleFormulaValue> Results;

    // Blank stays an empty value, a number stays a number, and whatever else the cell holds is
    // passed on as its text. That lets a rule tell a blank from a zero.
    TSingleFormulaValue GetCellNumber(int32_t sheet, int32_t row, int32_t col) override {
        const TCellValue v = GetCellValue(sheet, row, col);
        if (v.IsEmpty()) return TSingleFormulaValue();
        if (v.IsNumber()) return TSingleFormulaValue(v.NumberValue());
        return TSingleFormulaValue::CreateString(v.StringValueText());
    }
    // A cell absent from the map reads as blank, so tests set just the cells that matter.
    TCellValue GetCellValue(int32_t, int32_t row, int32_t col) override {
        auto it = Cells.find({row, col});
        return it == Cells.end() ? TCellValue() : it->second;
    }
    // A registered result wins. Otherwise the first token is cast without a check, so a formula
    // with no entry in Results must begin with a data token, as those from IntFormula do.
    TSingleFormulaValue Evaluate(const TParsedTokenList& formula, int32_t, int32_t, int32_t) override {
        if (auto it = Results.find(&formula); it != Results.end()) return it->second;
        return TSingleFormulaValue(static_cast<const TDataToken*>(formula.GetToken(0))->Value().AsNumber());
    }
    // Reports that the formula is not made of ranges and leaves the output alone, so list rules
    // checked with this class depend on the evaluated result.
    bool FormulaRanges(const TParsedTokenList&, int32_t, int32_t, int32_t, std::vector<TXls3DRange>&) override {
        return false;
    }
    bool ValuesEqual(const TCellValue&, const TCellValue&) override { return false; }
    std::u16string GetSheetName(int32_t) override { return u"Sheet1"; }
};

// Builds a rule without ranges; the caller gives them when adding it. Both bounds belong to the
// allowed values: with 1 and 10, a cell holding 10 passes and 11 fails.
std::unique_ptr<TDataValidation> WholeBetween(int a, int b) {
    auto rule = std::make_unique<TDataValidation>();
    rule->ValidationType = TDataValidationDataType::WholeNumber;
    rule->Condition = TDataValidationConditionType::Between;
    rule->Formula1 = IntFormula(a);
    rule->Formula2 = IntFormula(b);
    return rule;
}

// Takes first row, first column, last row, last column, from zero: R(0, 0, 9, 0) is A1:A10.
TXlsCellRange R(int r1, int c1, int r2, int c2) {
    return TXlsCellRange::Create(r1, c1, r2, c2);
}

// Every name is in use; one name was deleted before each.
struct TOneNameDeleted : IDeletedRanges {
    bool Update() const override { return true; }
    int32_t Count() const override { return 3; }
    bool IsReferenced(int32_t) const override { return true; }
    void SetReferenced(int32_t) override {}
    // Every name index drops by one, whichever name is asked for, so a reference to the second
    // name comes out as the first.
    int32_t DeletedBefore(int32_t) const override { return 1; }
    TParsedTokenList* NameFormula(int32_t) override { return nullptr; }
    int32_t IndexOfName(std::u16string_view) const override { return -1; }
    bool IsLocalSheetRef(int32_t) const override { return true; }
    bool HasTable(std::u16string_view) const override { return true; }
};

} // namespace

// The steps build on each other: each edit acts on the rule as the one before left it, so C10
// becomes C12, then E12, and Second becomes First at the end. Changing an early step changes the
// later expected texts.
TEST(DataValidationTest, FormulasFromTextFollowEdits) {
    TFormulaBook book;
    book.Names = {{u"First", 0}, {u"Second", 0}};
    // Carries the book that resolves names and functions, and the sheet the rules belong to. It is
    // passed both when text is parsed and when it is written back.
    const TDataValidationContext context{&book, 1, nullptr};
    TDataValidationInfo info;
    info.ValidationType = TDataValidationDataType::WholeNumber;
    info.Condition = TDataValidationConditionType::Between;
    info.FirstFormula = u"=$B$1";
    info.SecondFormula = u"=C10+Second";
    info.ErrorTitle = u"Bad";
    TDataValidationList list;
    // Relative references count from the range's first cell.
    list.AddValidation(R(0, 0, 9, 0), info, -1, -1, false, true, true, context);
    EXPECT_EQ(list.GetValidationInfo(0, context, true), info);
    TXlsCellRange at;
    // A5 lies inside A1:A10, yet the text still says C10: it is given as seen from the first cell
    // of the range, not shifted to the cell asked about.
    EXPECT_EQ(list.GetValidationAt(4, 0, context, at).SecondFormula, u"=C10+Second");
    // Row 40 is outside the range; the answer is the empty rule, not an error.
    EXPECT_EQ(list.GetValidationAt(40, 0, context, at), TDataValidationInfo::Empty());
    // Given a first cell, from there.
    list.AddValidation(R(0, 2, 0, 2), info, 0, 1, false, false, true, context);
    // The text was written as seen from B1, where C10 is one column to the right. The rule sits on
    // C1, so the same offset gives D10.
    EXPECT_EQ(list.GetValidationInfo(1, context, true).SecondFormula, u"=D10+Second");

    // Two rows inserted at row 4 of this sheet.
    const TSheetInfo sheet(0, 0, 0, nullptr, nullptr, nullptr, nullptr, false);
    // The insertion is sent to each rule separately. Row index 3 is the fourth row, and 16383 is
    // the last column, so whole rows are inserted.
    for (int32_t i = 0; i < list.GetCount(); ++i)
        list.GetRule(i).ArrangeInsertRange(R(3, 0, 4, 16383), 1, 0, &sheet);
    TDataValidationInfo moved = info;
    // C10 lies below the new rows and goes down by two, while $B$1 lies above them and stays as it
    // was.
    moved.SecondFormula = u"=C12+Second";
    EXPECT_EQ(list.GetValidationInfo(0, context, true), moved);
    // The insertion falls inside A1:A10, so the range grows by two rows to A1:A12 instead of
    // splitting or moving.
    EXPECT_EQ(list.GetValidationRanges(0, false), std::vector{R(0, 0, 11, 0)});
    // Moving the cells of column C to E.
    list.MoveRange(R(0, 2, 20, 2), 0, 4, &sheet);
    // C12 lies in the moved block C1:C21 and follows it two columns to the right. The rule's own
    // cells in column A are outside the block.
    EXPECT_EQ(list.GetValidationInfo(0, context, true).SecondFormula, u"=E12+Second");
    // Names deleted before the one in use.
    TOneNameDeleted deleted;
    list.UpdateDeletedRanges(deleted);
    // The token stores a number, not a name. Second was number 2; with one name deleted before it,
    // it becomes 1, which this book still lists as First.
    EXPECT_EQ(list.GetValidationInfo(0, context, true).SecondFormula, u"=E12+First");

    // A copy owns its formulas.
    TDataValidationList copy;
    copy.CopyFrom(list, &sheet);
    // Different token lists but equal rules: SameRule has to compare contents, and a later edit of
    // one list's tokens must not reach the other.
    EXPECT_NE(copy.GetRule(0).Formula1.get(), list.GetRule(0).Formula1.get());
    EXPECT_TRUE(copy.GetRule(0).SameRule(list.GetRule(0)));
}

// A reference to another sheet must follow edits made on that sheet and ignore edits on the sheet
// where the rule itself lives. Both kinds of edit are tried on both sheets.
TEST(DataValidationTest, SheetReferencesFollowEditsOfTheirSheet) {
    TCellWorkbookStub cells;
    TReferences& refs = cells.Globals.References();
    const int32_t toSheet2 = refs.GetOrAddLocalSheetRef(3, 1, 1);
    // row and col are where the reference should end, from zero. B5 is (4, 1): two rows inserted
    // above it on its own sheet give (6, 1), and a move from A1 to C1 gives (4, 3). The edits of
    // sheet 0 leave (4, 1).
    struct Case {
        int32_t editedSheet;
        bool move;
        int32_t row, col;
    };
    // The rule lives on the first sheet and refers to B5 of the second.
    for (const Case& c : {Case{1, false, 6, 1}, Case{0, false, 4, 1}, Case{1, true, 4, 3}, Case{0, true, 4, 1}}) {
        SCOPED_TRACE(::testing::Message() << "sheet " << c.editedSheet << (c.move ? " move" : " insert"));
        // Built anew for each case, because the edits below change the tokens in place.
        TDataValidation rule;
        std::vector<TTokenPtr> tokens;
        tokens.emplace_back(std::make_unique<TRef3dToken>(0x3A, toSheet2, 4, 1, true, true).release());
        rule.Formula1 = std::make_shared<TParsedTokenList>(std::move(tokens));
        rule.Ranges().Add(std::make_unique<TExcelRange>(0, 0, 0, 0));
        // The first argument is the sheet being edited. It is compared with the sheet that
        // toSheet2 stands for, so the globals holding the reference table are needed here.
        const TSheetInfo sheet(c.editedSheet, 0, 0, &cells.Globals, &cells.Globals, nullptr, nullptr, false);
        if (c.move)
            rule.ArrangeMoveRange(R(0, 0, 10, 1), 0, 2, &sheet); // A1:B11 to C1
        else
            rule.ArrangeInsertRange(R(2, 0, 3, 16383), 1, 0, &sheet); // two rows at row 3
        const auto& ref = static_cast<const TRef3dToken&>(*rule.Formula1->GetToken(0));
        // The edit changes the row or column alone; the entry naming the sheet stays the same.
        EXPECT_EQ(ref.GetExternSheet(), toSheet2);
        EXPECT_EQ(ref.Row(), c.row);
        EXPECT_EQ(ref.Col(), c.col);
    }
}

// Function tokens belong to the formula book that parsed them, so a copied rule must take its
// tokens from the destination's book. The inner block destroys the source book before the copy is
// read.
TEST(DataValidationTest, CopiesIntoAnotherWorkbookOwnTheirTokens) {
    TCellWorkbookStub sourceCells, destCells;
    TFormulaBook destBook;
    // Ties the book to the destination workbook, so that copying finds where the new tokens should
    // come from.
    destCells.FormulaBook = &destBook;
    // Declared outside the block to outlive the source, and after destBook so that it is destroyed
    // before the book owning its tokens.
    TDataValidationList copy;
    {
        TFormulaBook sourceBook;
        const TDataValidationContext source{&sourceBook, 1, nullptr};
        TDataValidationInfo info;
        info.ValidationType = TDataValidationDataType::Custom;
        info.FirstFormula = u"=LEN(CONCAT(A1,{1,2}))>2";
        TDataValidationList list;
        list.AddValidation(R(0, 0, 3, 0), info, -1, -1, false, true, true, source);
        const TSheetInfo sheets(0, 0, 0, &sourceCells.Globals, &destCells.Globals, nullptr, nullptr, false);
        copy.CopyFrom(list, &sheets);
    }
    // The source workbook and its token cache are gone.
    const TDataValidationContext dest{&destBook, 1, nullptr};
    // Reading the text walks the copied tokens. One still pointing into the source book would be a
    // dangling pointer here.
    EXPECT_EQ(copy.GetValidationInfo(0, dest, true).FirstFormula, u"=LEN(CONCAT(A1,{1,2}))>2");
    // The destination holds the hidden name the newer function is stored through.
    EXPECT_EQ(destBook.FindName(u"_xlfn.CONCAT", 0, false), 0);
}

// A sheet reference is a number into a table of its own workbook, so copying must translate it.
// The rule's own sheet maps to the sheet it is copied to, another sheet is matched by name, and a
// sheet the destination lacks is marked as missing.
TEST(DataValidationTest, SheetReferencesAndExternalNamesFollowIntoAnotherWorkbook) {
    TCellWorkbookStub sourceCells, destCells;
    TWorkbookGlobals& source = sourceCells.Globals;
    TWorkbookGlobals& dest = destCells.Globals;
    for (const char16_t* name : {u"Sheet1", u"Sheet2", u"Sheet3"})
        source.AddBoundSheet(TBoundSheetRecord::Create(0, name, 0));
    for (const char16_t* name : {u"Sheet2", u"Other"})
        dest.AddBoundSheet(TBoundSheetRecord::Create(0, name, 0));
    TReferences& refs = source.References();
    const int32_t own = refs.GetOrAddLocalSheetRef1(3, 0);
    const int32_t byName = refs.GetOrAddLocalSheetRef1(3, 1);
    const int32_t missing = refs.GetOrAddLocalSheetRef1(3, 2);
    const int32_t book = refs.GetOrAddExternalSheetRef(u"x.xls", u"A", u"A");
    // Takes the first place in the external book, so that N is the second name there and its
    // number cannot be right by being the first.
    refs.GetOrAddExternalName(book, u"Before");
    // The call returns a position from zero, whereas the token numbers names from one.
    const int32_t name = refs.GetOrAddExternalName(book, u"N") + 1;

    TDataValidation rule;
    std::vector<TTokenPtr> tokens;
    for (const int32_t entry : {own, byName, missing})
        tokens.emplace_back(std::make_unique<TRef3dToken>(0x3A, entry, 4, 1, true, true).release());
    tokens.emplace_back(std::make_unique<TNameXToken>(0x39, book, name).release());
    rule.Formula1 = std::make_shared<TParsedTokenList>(std::move(tokens));
    rule.Ranges().Add(std::make_unique<TExcelRange>(0, 0, 0, 0));
    // The rule's sheet (the first) becomes the destination's second.
    const TSheetInfo sheets(1, 0, 1, &source, &dest, nullptr, nullptr, false);
    // Makes a separate rule with translated tokens, and may add entries to the destination's
    // tables on the way.
    const std::unique_ptr<TDataValidation> copy = rule.CloneForSheet(&sheets);

    const TReferences& d = dest.References();
    // Follows a token through the destination's reference table to its sheet. at() throws if the
    // entry is not in that table, so an untranslated number past its end fails the test instead of
    // reading beyond it.
    const auto sheetOf = [&](int32_t token) {
        const auto& ref = static_cast<const TRef3dToken&>(*copy->Formula1->GetToken(token));
        EXPECT_EQ(ref.Row(), 4);
        return d.ExternRefs().at(static_cast<std::size_t>(ref.GetExternSheet())).FirstSheet;
    };
    // Sheet1 is the rule's own sheet, so it becomes Other, the sheet copied to, although the names
    // differ.
    EXPECT_EQ(sheetOf(0), 1);
    // Sheet2 is index 1 in the source and 0 in the destination: found by name, not by position.
    EXPECT_EQ(sheetOf(1), 0);
    // The destination has no Sheet3, and the reference gets 0xFFFF in place of a sheet index.
    EXPECT_EQ(sheetOf(2), 0xFFFF);
    const auto& nameX = static_cast<const TNameXToken&>(*copy->Formula1->GetToken(3));
    // Compared by text, looked up with the destination's tables, since the name's number may
    // differ between the workbooks.
    EXPECT_EQ(d.GetNameText(nameX.GetExternSheet(), nameX.NameIndex(), false, &dest), u"N");
    // The source keeps its own entries.
    EXPECT_EQ(static_cast<const TNameXToken&>(*rule.Formula1->GetToken(3)).NameIndex(), name);
}

// Name tokens are numbers into the workbook's name list, so copying must find or add each name in
// the destination. The three source names cover adding one with a formula, adding one without, and
// reusing one that exists.
TEST(DataValidationTest, DefinedNamesFollowIntoAnotherWorkbook) {
    TFormulaBook sourceBook, destBook; // they own the function tokens: declared first
    TCellWorkbookStub sourceCells, destCells;
    sourceCells.FormulaBook = &sourceBook;
    destCells.FormulaBook = &destBook;
    TWorkbookGlobals& source = sourceCells.Globals;
    TWorkbookGlobals& dest = destCells.Globals;
    for (const char16_t* name : {u"Sheet1", u"Sheet2"}) {
        source.AddBoundSheet(TBoundSheetRecord::Create(0, name, 0));
        dest.AddBoundSheet(TBoundSheetRecord::Create(0, name, 0));
    }
    const TBytes seven{0x1E, 0x07, 0x00}; // =7
    source.Names().AddName(u"Rate", -1, 0, seven, 3);
    source.Names().AddName(u"Empty", -1, 0, {}, 0);
    source.Names().AddName(u"Mine", -1, 0, seven, 3);
    dest.Names().AddName(u"Other", -1, 0, {}, 0);
    // The scope 1 is the destination sheet's index, and the capitals differ from the source's
    // Mine, so reuse depends on a comparison that ignores case.
    dest.Names().AddName(u"MINE", 1, 0, {}, 0); // already local to the destination sheet

    TDataValidation rule;
    std::vector<TTokenPtr> tokens;
    // Name tokens count from one: 1 is Rate, 2 is Empty, 3 is Mine.
    for (const int32_t index : {1, 2, 3})
        tokens.emplace_back(std::make_unique<TNameToken>(0x23, index).release());
    rule.Formula1 = std::make_shared<TParsedTokenList>(std::move(tokens));
    rule.Ranges().Add(std::make_unique<TExcelRange>(0, 0, 0, 0));
    const TSheetInfo sheets(1, 0, 1, &source, &dest, nullptr, nullptr, false);
    const std::unique_ptr<TDataValidation> copy = rule.CloneForSheet(&sheets);

    // Resolves a copied token in the destination's list. The token's number counts from one and
    // GetItem from zero, hence the subtraction.
    const auto target = [&](int32_t token) {
        const int32_t index = static_cast<const TNameToken&>(*copy->Formula1->GetToken(token)).NameIndex();
        return dest.Names().GetItem(index - 1);
    };
    // A name with a formula takes the destination sheet as its scope, with its formula.
    EXPECT_EQ(target(0)->GetName(), u"Rate");
    EXPECT_EQ(target(0)->GetScope(), 1);
    EXPECT_EQ(target(0)->GetFormulaBytes(), seven);
    // A book-level name without formula stays book-level; one already there is reused.
    EXPECT_EQ(target(1)->GetName(), u"Empty");
    EXPECT_EQ(target(1)->GetScope(), -1);
    EXPECT_EQ(target(2)->GetName(), u"MINE");
    // Other and MINE were there, Rate and Empty were added, and Mine added nothing.
    EXPECT_EQ(dest.Names().GetCount(), 4);
    // Copying again finds the names added the first time.
    rule.CloneForSheet(&sheets);
    EXPECT_EQ(dest.Names().GetCount(), 4);
}

TEST(DataValidationTest, FormulaTextsAreChecked) {
    TFormulaBook book;
    const TDataValidationContext context{&book, 1, nullptr};
    TDataValidationInfo info;
    info.ValidationType = TDataValidationDataType::TextLength;
    info.Condition = TDataValidationConditionType::Between;
    info.FirstFormula = u"=1";
    // An equals sign, two quotes and 252 letters make 255 characters, the longest text accepted.
    info.SecondFormula = u"=\"" + std::u16string(252, u'x') + u"\"";
    TDataValidationList list;
    EXPECT_EQ(AdapterError([&] { list.AddValidation(R(0, 0, 0, 0), info, -1, -1, false, true, true, context); }),
              std::nullopt);
    // The letter lands after the closing quote, so the text is no longer a proper formula either.
    // The expected error is about length, which means the length is judged before a parse error
    // can be reported.
    info.SecondFormula += u"x"; // 256 characters
    EXPECT_EQ(AdapterError([&] { list.AddValidation(R(0, 0, 0, 0), info, -1, -1, false, true, true, context); }),
              TEngineError::ValidationFormula2TooLong);
    // Now the long text comes first and =1 second, so the error must name the first formula.
    std::swap(info.FirstFormula, info.SecondFormula);
    EXPECT_EQ(AdapterError([&] { list.AddValidation(R(0, 0, 0, 0), info, -1, -1, false, true, true, context); }),
              TEngineError::ValidationFormula1TooLong);
    // A rule that needs a second formula is refused unless it comes from a file.
    info.FirstFormula = u"=1";
    info.SecondFormula.clear();
    EXPECT_EQ(AdapterError([&] { list.AddValidation(R(1, 0, 1, 0), info, -1, -1, false, true, true, context); }),
              TEngineError::ValidationFormula2Null);
    EXPECT_EQ(AdapterError([&] { list.AddValidation(R(1, 0, 1, 0), info, 1, 0, true, false, true, context); }),
              std::nullopt);
    // The two accepted calls each left a rule. The three refused ones left nothing behind.
    EXPECT_EQ(list.GetCount(), 2);
    // A list rule over cells of another sheet.
    info.ValidationType = TDataValidationDataType::List;
    info.FirstFormula = u"=Sheet2!$A$1:$A$5";
    // SecondFormula is still empty and the condition still Between, but a list rule does not need
    // a second formula, so this call succeeds.
    list.AddValidation(R(2, 0, 2, 0), info, -1, -1, false, true, true, context);
    EXPECT_EQ(list.CountOtherSheetLists(true), 1);
    EXPECT_TRUE(list.HasOtherSheetLists());
}

// CheckCell returns the index of the rule the cell breaks, or -1 if the value is allowed or no
// rule covers the cell. Index 0 is therefore a failure, not a success.
TEST(DataValidationTest, WholeNumberRuleChecksCells) {
    TDataValidationList list;
    list.AddValidation(R(0, 0, 9, 0), WholeBetween(1, 10), true);
    TEvaluator e;
    e.Cells[{0, 0}] = TCellValue(3.5);
    e.Cells[{1, 0}] = TCellValue(u"text");
    e.Cells[{2, 0}] = TCellValue(10.0);
    e.Cells[{3, 0}] = TCellValue(11.0);
    EXPECT_EQ(list.CheckCell(e, 0, 0, 0), 0);
    EXPECT_EQ(list.CheckCell(e, 0, 1, 0), 0);
    EXPECT_EQ(list.CheckCell(e, 0, 2, 0), -1);
    EXPECT_EQ(list.CheckCell(e, 0, 3, 0), 0);
    EXPECT_EQ(list.CheckCell(e, 0, 4, 0), 0) << "a blank is 0 without AllowBlank";
    EXPECT_EQ(list.CheckCell(e, 0, 20, 0), -1) << "no rule there";
    list.GetRule(0).AllowBlank = true;
    // The same blank cell now passes, since AllowBlank is tested before the value is compared with
    // the bounds.
    EXPECT_EQ(list.CheckCell(e, 0, 4, 0), -1);

    std::vector<TCellAddress> invalid;
    // The 2 limits how many cells are collected. Three cells break the rule (3.5, the text and
    // 11), and the search stops after the first two.
    list.FindInvalidCells(e, 0, 0, 2, invalid);
    ASSERT_EQ(invalid.size(), 2u);
    // Reported addresses count rows from one: the text at row index 1 is row 2.
    EXPECT_EQ(invalid[1].Row, 2);
    EXPECT_EQ(invalid[1].Sheet, u"Sheet1");
}

// The same checks against calculated cells. Here the sheet number passed to CheckCell counts from
// one, so 1 is the first sheet, while rows and columns still count from zero.
TEST(DataValidationTest, RulesCheckTheModelsCells) {
    TFormulaBook book; // parses the rules' formulas; it owns their function tokens
    TCellWorkbookStub cells;
    cells.FormulaBook = &book;
    cells.Globals.AddBoundSheet(TBoundSheetRecord::Create(0, u"Sheet1", 0));
    TCellList sheet(&cells.Globals);
    sheet.SetValue(0, 0, 0, TCellValue(3.5));
    sheet.SetValue(1, 0, 0, TCellValue(u"text"));
    sheet.SetValue(2, 0, 0, TCellValue(10.0));
    // D1:D2 hold the allowed colours, E1:E2 the entries checked against them, and F1:F2 the
    // numbers for the custom rule.
    sheet.SetValue(0, 3, 0, TCellValue(u"Red"));
    sheet.SetValue(1, 3, 0, TCellValue(u"Blue"));
    sheet.SetValue(0, 4, 0, TCellValue(u"blue"));
    sheet.SetValue(1, 4, 0, TCellValue(u"Green"));
    sheet.SetValue(0, 5, 0, TCellValue(5.0));
    sheet.SetValue(1, 5, 0, TCellValue(50.0));
    // The formula is stored with an empty value. G1 becomes 5 * 2 = 10 when the model is
    // recalculated, and the first rule uses it as its upper bound.
    sheet.SetValue(0, 6, ParseText(&book, u"=F1*2"), 0, TCellValue()); // G1
    TModelCalculation calculation(cells.Globals, {&sheet});
    calculation.RecalcAll(); // rules read the cells' current values
    TModelValidationEvaluator evaluator(calculation);

    const TDataValidationContext context{&book, 1, nullptr};
    TDataValidationList list;
    TDataValidationInfo whole;
    whole.ValidationType = TDataValidationDataType::WholeNumber;
    whole.Condition = TDataValidationConditionType::Between;
    whole.FirstFormula = u"=1";
    whole.SecondFormula = u"=$G$1"; // 10, the formula's result
    list.AddValidation(R(0, 0, 9, 0), whole, -1, -1, false, true, true, context);
    EXPECT_EQ(list.CheckCell(evaluator, 1, 0, 0), 0) << "3.5 is no whole number";
    EXPECT_EQ(list.CheckCell(evaluator, 1, 1, 0), 0) << "text";
    EXPECT_EQ(list.CheckCell(evaluator, 1, 2, 0), -1);
    list.GetRule(0).AllowBlank = true;
    EXPECT_EQ(list.CheckCell(evaluator, 1, 5, 0), -1) << "a blank with AllowBlank";

    // A list over cells compares texts ignoring case; a custom rule is a formula at the cell.
    TDataValidationInfo colours;
    colours.ValidationType = TDataValidationDataType::List;
    colours.FirstFormula = u"=$D$1:$D$2";
    list.AddValidation(R(0, 4, 1, 4), colours, -1, -1, false, true, true, context);
    // E1 holds blue and the list holds Blue, which counts as a match.
    EXPECT_EQ(list.CheckCell(evaluator, 1, 0, 4), -1);
    // Green is not in D1:D2. The 1 is the index of the list rule, the second one added.
    EXPECT_EQ(list.CheckCell(evaluator, 1, 1, 4), 1);
    TDataValidationInfo custom;
    custom.ValidationType = TDataValidationDataType::Custom;
    custom.FirstFormula = u"=F1<20";
    list.AddValidation(R(0, 5, 1, 5), custom, -1, -1, false, true, true, context);
    EXPECT_EQ(list.CheckCell(evaluator, 1, 0, 5), -1);
    EXPECT_EQ(list.CheckCell(evaluator, 1, 1, 5), 2) << "F2 is 50: the reference moves with the cell";
    std::vector<TCellAddress> invalid;
    // Searches rule 2 on sheet 1. The limit of 0 does not stop the search before it begins: F2 is
    // still found.
    list.FindInvalidCells(evaluator, 2, 1, 0, invalid);
    ASSERT_EQ(invalid.size(), 1u);
    EXPECT_EQ(invalid[0].Sheet, u"Sheet1");
}

// A list typed into the rule is a single string whose items are separated by U+0000. The fake
// evaluator supplies that string in place of the formula's integer.
TEST(DataValidationTest, ListRuleWithTextItems) {
    auto rule = std::make_unique<TDataValidation>();
    rule->ValidationType = TDataValidationDataType::List;
    rule->Formula1 = IntFormula(0);
    TEvaluator e;
    // The length 3 is needed because a string built from the bare literal would end at the
    // embedded zero. The entry is made before the rule is moved into the list, as the local
    // pointer is null afterwards; the formula object keeps its address.
    e.Results[rule->Formula1.get()] = TSingleFormulaValue::CreateString(std::u16string(u"a\0b", 3));
    TDataValidationList list;
    list.AddValidation(R(0, 0, 0, 2), std::move(rule), true);
    e.Cells[{0, 0}] = TCellValue(u"a");
    e.Cells[{0, 1}] = TCellValue(u"A");
    e.Cells[{0, 2}] = TCellValue(u"ab");
    EXPECT_EQ(list.CheckCell(e, 0, 0, 0), -1);
    // Typed items are compared with case, unlike items read from cells.
    EXPECT_EQ(list.CheckCell(e, 0, 0, 1), 0);
    // Items are compared whole: ab matches neither a nor b, though it is what remains if the
    // separator is dropped.
    EXPECT_EQ(list.CheckCell(e, 0, 0, 2), 0);
}

// A rule equal to one already in the list widens that rule's ranges instead of adding a second
// entry. Equality goes by content, as WholeBetween makes new formula objects on every call.
TEST(DataValidationTest, EqualRulesJoinTheirRanges) {
    TDataValidationList list;
    list.AddValidation(R(0, 0, 9, 0), WholeBetween(1, 10), true);
    list.AddValidation(R(10, 0, 19, 0), WholeBetween(1, 10), true);
    ASSERT_EQ(list.GetCount(), 1);
    // A1:A10 and A11:A20 touch, so they come back as the single range A1:A20.
    EXPECT_EQ(list.GetValidationRanges(0, false), std::vector{R(0, 0, 19, 0)});
    list.AddValidation(R(5, 0, 5, 0), WholeBetween(2, 3), true);
    EXPECT_EQ(list.GetCount(), 2);
    TXlsCellRange at;
    // A6 was covered by the first rule too, and the newer rule answers for it.
    EXPECT_EQ(list.GetValidationAt(5, 0, at), 1);
    // The range is returned counting from one, so A6 is (6, 1), although the query used (5, 0).
    EXPECT_EQ(at, R(6, 1, 6, 1));

    // The deleted rows hold every cell of both rules; a rule left without cells leaves the list.
    list.DeleteRange(R(0, 0, 19, 16383), 20, 0, nullptr);
    EXPECT_EQ(list.GetCount(), 0);
    TMemoryDataStream stream;
    // With no rules nothing is written, not even the header record, and TotalSize must agree.
    list.SaveToStream(stream, TSaveData{}, TXlsCellRange::CreateNull(), nullptr);
    EXPECT_TRUE(stream.Bytes.empty());
    EXPECT_EQ(list.TotalSize(TXlsCellRange::CreateNull(), nullptr), 0);
}

// Writes a rule too large for one record, reads the records back, then loads hand-made bytes and
// tries cut or incomplete input.
TEST(DataValidationTest, RecordsRoundTrip) {
    TDataValidationList list;
    // Formulas are written by the formula converter; this rule needs none.
    auto rule = std::make_unique<TDataValidation>();
    // Longer than the 32 characters a title is cut to when written, as the loaded rule shows
    // below.
    rule->InputTitle = std::u16string(40, u'T');
    rule->ErrorText = u"Bad";
    rule->ShowErrorMessage = true;
    rule->ImeMode = 0xC5;
    const TDataValidation* original = rule.get();
    list.AddValidation(R(0, 0, 0, 0), std::move(rule), true);
    // Adds 499 single cells to the first one, 500 in all. Using every second row leaves gaps, so
    // that no two cells can be joined into one range.
    for (int i = 1; i < 500; ++i)
        list.GetRule(0).Ranges().Add(std::make_unique<TExcelRange>(i * 2, 0, i * 2, 0));
    (void)original;

    TMemoryDataStream stream;
    list.SaveToStream(stream, TSaveData{}, TXlsCellRange::CreateNull(), nullptr);
    // The size announced beforehand must equal the bytes written, with the split into several
    // records counted in.
    EXPECT_EQ(list.TotalSize(TXlsCellRange::CreateNull(), nullptr), static_cast<int64_t>(stream.Bytes.size()));
    const auto records = SplitRecords(stream.Bytes);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].Id, 0x1B2);
    EXPECT_EQ(records[0].Body[14], 2) << "two DV records";

    TDataValidationList loaded;
    loaded.LoadDval(TxBaseRecord(0x1B2, records[0].Body));
    loaded.LoadDv(TxBaseRecord(0x1BE, records[1].Body), nullptr, nullptr);
    loaded.LoadDv(TxBaseRecord(0x1BE, records[2].Body), nullptr, nullptr);
    // The two halves are equal rules, yet loading keeps them apart; joining is done by
    // AddValidation, not by LoadDv.
    ASSERT_EQ(loaded.GetCount(), 2);
    const TDataValidation& a = loaded.GetRule(0);
    // One record takes at most 432 ranges, so the 500 are split into 432 and 68.
    EXPECT_EQ(a.Ranges().GetCount(), 432);
    EXPECT_EQ(loaded.GetRule(1).Ranges().GetCount(), 68);
    EXPECT_EQ(a.InputTitle, std::u16string(32, u'T'));
    EXPECT_EQ(a.ErrorTitle, u"");
    EXPECT_EQ(a.ErrorText, u"Bad");
    EXPECT_EQ(a.ImeMode, 0xC5);
    EXPECT_TRUE(a.ShowErrorMessage);
    EXPECT_FALSE(a.AllowBlank);
    EXPECT_EQ(a.ValidationType, TDataValidationDataType::AnyValue);

    // A rule as another program writes it (formula bytes wait for the BIFF8 formula reader).
    const TBytes dv{0x01, 0x01, 0x08, 0x00,                                     // whole number, allow blank; show error
                    1,    0,    0,    0,    1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, // four empty strings (U+0000)
                    0,    0,    7,    0,    0, 0, 0, 0,                         // no formulas; reserved word 7 kept
                    1,    0,    2,    0,    9, 0, 0, 0, 0, 0};                  // A3:A10
    TDataValidationList fromFile;
    fromFile.LoadDv(TxBaseRecord(0x1BE, dv), nullptr, nullptr);
    const TDataValidation& w = fromFile.GetRule(0);
    EXPECT_EQ(w.ValidationType, TDataValidationDataType::WholeNumber);
    EXPECT_TRUE(w.AllowBlank);
    // No flag in the bytes asks for the drop-down, so it is shown unless a file says otherwise.
    EXPECT_TRUE(w.ShowDropDown);
    EXPECT_TRUE(w.ShowErrorMessage);
    EXPECT_EQ(w.Formula1Reserved, 7);
    // A formula length of zero loads as a null pointer, not as an empty token list.
    EXPECT_FALSE(w.Formula1);
    EXPECT_EQ(fromFile.GetValidationRanges(0, false), std::vector{R(2, 0, 9, 0)});
    // Drops the two column words of the range while the count still promises one range, so the
    // reader must notice the end of the data.
    TBytes cut(dv.begin(), dv.end() - 4);
    EXPECT_ENGINE_ERROR(fromFile.LoadDv(TxBaseRecord(0x1BE, cut), nullptr, nullptr), TEngineError::RecordReadError);

    TDataValidationList broken;
    auto noFormula = std::make_unique<TDataValidation>();
    noFormula->ValidationType = TDataValidationDataType::Decimal;
    // Add takes the rule without checking it. The missing formula is refused when saving, which is
    // why the rule is given a range and written.
    broken.Add(std::move(noFormula));
    broken.GetRule(0).Ranges().Add(std::make_unique<TExcelRange>(0, 0, 0, 0));
    EXPECT_ENGINE_ERROR(broken.SaveToStream(stream, TSaveData{}, TXlsCellRange::CreateNull(), nullptr),
                        TEngineError::ValidationFormula1Null);

    EXPECT_ENGINE_ERROR(list.SetWindowX(70000), TEngineError::ParameterOutOfRange);
    list.SetWindowX(300);
    EXPECT_EQ(list.GetWindowX(), 300);
}
