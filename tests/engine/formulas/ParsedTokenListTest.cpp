/*
 * Exercises the token list that holds a parsed formula in postfix order, together with its builder
 * and the whitespace stack. The list has one cursor: moves set it, PrevToken and NextToken read
 * across it, and deleting, offsetting or replacing act on the token it stands at, so a test places
 * the cursor before such a call. Ownership is the other thread: operators and function tokens are
 * shared between lists, other tokens are copied by Clone, and a builder can either lend its tokens
 * or give them away. The last test resolves the sheet index of a 3D reference.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "engine/formulas/BaseFunctionToken.h"
#include "engine/formulas/BaseRefToken.h"
#include "engine/formulas/CellFunctionData.h"
#include "engine/formulas/DataToken.h"
#include "engine/formulas/IgnoreInCalcToken.h"
#include "engine/formulas/ParsedTokenListBuilder.h"
#include "engine/formulas/StaticToken.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/ParsedTokenList.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/FormulaWorkbookStub.h"
#include "tests/support/TokenTestHelpers.h"

using namespace sorvelin::engine;
using namespace sorvelin::engine::test;

namespace {

TTokenPtr Op(int32_t id) {
    return TParsedTokenListBuilder::GetOperatorToken(id);
}

std::unique_ptr<TParsedTokenList> ListOf(std::vector<TTokenPtr> tokens) {
    return std::make_unique<TParsedTokenList>(std::move(tokens));
}

// =1+2
std::unique_ptr<TParsedTokenList> OnePlusTwo() {
    // Operands come before their operator, so a walk from the end meets the operator first and
    // then its right operand.
    return ListOf(Tokens(Owned<TIntDataToken>(1), Owned<TIntDataToken>(2), Op(0x03)));
}

} // namespace

TEST(ParsedTokenList, EmptyList) {
    TParsedTokenList list;
    EXPECT_EQ(list.Count(), 0);
    EXPECT_TRUE(list.IsEmpty());
    // With no tokens, position 0 is the start and the end at once, so both tests hold.
    EXPECT_TRUE(list.Bof());
    EXPECT_TRUE(list.Eof());
    EXPECT_TRUE(list.Clone(false, nullptr)->IsEmpty());
    EXPECT_ENGINE_ERROR(list.GetToken(0), TEngineError::RangeCheck);
    EXPECT_EQ(CoreErrorOf([&] { list.DeleteToken(); }), TEngineError::InternalError);
}

TEST(ParsedTokenList, WalksBackwardsAndForwards) {
    auto list = OnePlusTwo();
    // The cursor lies between tokens: at the end it is 3, and PrevToken steps to 2 before reading.
    // The loop stops at 0.
    list->MoveToEnd();
    std::vector<int32_t> ids;
    while (!list->Bof())
        ids.push_back(list->PrevToken()->GetId());
    EXPECT_EQ(ids, (std::vector<int32_t>{0x03, 0x1E, 0x1E}));
    EXPECT_EQ(static_cast<TIntDataToken*>(list->GetToken(0))->GetValue(), 1);

    list->MoveToStart();
    ids.clear();
    // Eof is tested after the read, which suits a list known to hold at least one token.
    do
        ids.push_back(list->NextToken()->GetId());
    while (!list->Eof());
    EXPECT_EQ(ids, (std::vector<int32_t>{0x1E, 0x1E, 0x03}));
    list->MoveToEnd();
    EXPECT_ENGINE_ERROR(list->NextToken(), TEngineError::RangeCheck);
}

TEST(ParsedTokenList, CheckBalancedFindsMissingOperands) {
    auto good = OnePlusTwo();
    // CheckBalanced reads backwards from the cursor, so it needs the cursor at the end. For 1 2 +
    // it takes the operator, then two operands, and must arrive at position 0.
    good->MoveToEnd();
    good->CheckBalanced();
    EXPECT_EQ(good->GetPosition(), 0);

    // The operator wants two operands and finds one, so the walk runs out of tokens before the
    // expression is complete.
    auto bad = ListOf(Tokens(Owned<TIntDataToken>(1), Op(0x03)));
    bad->MoveToEnd();
    EXPECT_EQ(CoreErrorOf([&] { bad->CheckBalanced(); }), TEngineError::FormulaCannotEvaluate);

    // A parenthesis passes through to the expression before it.
    auto paren = ListOf(Tokens(Owned<TIntDataToken>(1), TTokenPtr(GetSharedTokens().Paren.get())));
    paren->MoveToEnd();
    EXPECT_TRUE(paren->SkipNext());
    auto lonely = ListOf(Tokens(TTokenPtr(GetSharedTokens().Paren.get())));
    lonely->MoveToEnd();
    EXPECT_FALSE(lonely->SkipNext());
}

TEST(ParsedTokenList, DeleteTokenRenumbersJumpTargets) {
    // Jump targets are token positions, so removing a token shifts the ones behind it. Deleting
    // position 2 turns target 5 into 4, the end of the memory token from 5 into 4, and the choose
    // targets 8 and 9 into 7 and 8. A target equal to the deleted position stays.
    auto list = ListOf(Tokens(Owned<TAttrGotoToken>(5), Owned<TAttrOptIfToken>(2), Owned<TIntDataToken>(9),
                              Owned<TSimpleMemToken>(0x26, 5), Owned<TIntDataToken>(3), Owned<TIntDataToken>(4),
                              Owned<TAttrOptChooseToken>(std::vector<int32_t>{8, 9}), Owned<TIntDataToken>(5)));
    list->MoveTo(2);
    list->DeleteToken();
    EXPECT_EQ(list->Count(), 7);
    EXPECT_EQ(list->GetPosition(), 2);
    EXPECT_EQ(AsAttrGotoToken(list->GetToken(0))->Target(), 4);
    EXPECT_EQ(AsAttrGotoToken(list->GetToken(1))->Target(), 2); // the deleted position now names its follower
    EXPECT_EQ(AsSimpleMemToken(list->GetToken(2))->End(), 4);
    EXPECT_EQ(AsAttrOptChooseToken(list->GetToken(5))->Targets(), (std::vector<int32_t>{7, 8}));

    // Seven tokens are left, so position 7 is the end and there is nothing under the cursor to
    // delete.
    list->MoveTo(7);
    EXPECT_EQ(CoreErrorOf([&] { list->DeleteToken(); }), TEngineError::InternalError);
}

TEST(ParsedTokenList, CloneSharesOperatorsAndFunctionsAndCopiesTheRest) {
    TFunctionCache cache;
    TBaseFunctionToken* sum = TParsedTokenListBuilder::CreateFunctionToken(0x42, *FindFunctionByName(u"SUM"), 2, cache);
    auto list =
        ListOf(Tokens(Owned<TRefToken>(0x24, 0, 0, false, false), Owned<TIntDataToken>(1), Op(0x03), TTokenPtr(sum)));
    // The text length belongs to one list: the clone starts again at 0, and SameTokens ignores the
    // difference.
    list->SetTextLength(9);
    auto copy = list->Clone(false, nullptr);
    // The same pointers sit in both lists, so neither list may free or change these tokens as if
    // it were the sole owner.
    EXPECT_EQ(copy->GetToken(2), list->GetToken(2));
    EXPECT_EQ(copy->GetToken(3), list->GetToken(3));
    EXPECT_NE(copy->GetToken(0), list->GetToken(0));
    EXPECT_NE(copy->GetToken(1), list->GetToken(1));
    EXPECT_EQ(copy->GetTextLength(), 0);
    EXPECT_TRUE(copy->SameTokens(list.get()));

    // Into another workbook: that workbook's own function token.
    TFunctionCache other;
    // With a cache passed in, the function token is looked up there by function, token id and
    // argument count, and created on first use. A second clone therefore gets the same pointer as
    // the first, while the operator is still shared across workbooks.
    auto moved = list->Clone(true, &other);
    EXPECT_NE(moved->GetToken(3), sum);
    EXPECT_EQ(moved->GetToken(3), other.TryGetFunctionToken(4, 0x42, 2));
    EXPECT_EQ(moved->GetToken(2), list->GetToken(2));
    EXPECT_EQ(list->Clone(true, &other)->GetToken(3), moved->GetToken(3));
}

TEST(ParsedTokenList, SameTokens) {
    auto a = ListOf(Tokens(Owned<TRefToken>(0x24, 1, 0, false, false), Op(0x13)));
    auto b = ListOf(Tokens(Owned<TRefToken>(0x24, 2, 0, false, false), Op(0x13)));
    EXPECT_FALSE(a->SameTokens(b.get()));
    EXPECT_TRUE(a->SameTokens(a.get()));
    EXPECT_FALSE(a->SameTokens(nullptr));
    EXPECT_FALSE(a->SameTokens(OnePlusTwo().get()));
}

TEST(ParsedTokenList, ReplacementsAtTheCursor) {
    auto list = ListOf(Tokens(Owned<TRefNToken>(0x2C, -1, 2, false, false, 2), Owned<TIntDataToken>(7)));
    list->MoveTo(0);
    // The offset is applied first and the result is then made a plain reference from cell 10, 10:
    // row -1 + 3 + 10 = 12, column 2 + 0 + 10 = 12. The cursor stays on the token between the two
    // calls.
    list->OffsetCurrentRef(3, 0, 2);
    list->ReplaceCurrentRef(10, 10, 2);
    // ReplaceCurrentRef puts another token into the slot, so the pointer has to be fetched again
    // after it.
    TRefToken* ref = AsRefToken(list->GetToken(0));
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ref->GetId(), 0x24);
    EXPECT_EQ(ref->Row(), 12);
    EXPECT_EQ(ref->Col(), 12);
    EXPECT_FALSE(ref->IsRelativeToCell());

    list->MoveTo(1);
    // Offsets can be resolved just for a reference, so an integer token is refused.
    // ReplaceCurrentWithRefErr below takes the same token and overwrites it.
    EXPECT_EQ(CoreErrorOf([&] { list->ReplaceCurrentRef(0, 0, 2); }), TEngineError::InternalError);
    list->ReplaceCurrentWithRefErr();
    ref = AsRefToken(list->GetToken(1));
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ref->GetId(), 0x2A);
    EXPECT_TRUE(ref->IsRefError());
    list->MoveTo(2);
    EXPECT_ENGINE_ERROR(list->ReplaceCurrentWithRefErr(), TEngineError::RangeCheck);
}

TEST(ParsedTokenList, ExpOnly) {
    auto exp = ListOf(Tokens(Owned<TExp_Token>(4, 2)));
    EXPECT_TRUE(exp->IsExpOnly());
    EXPECT_EQ(AsExpToken(exp->GetToken(0))->Col(), 2);
    // Two such tokens are equal when both of their numbers agree; 4, 3 differs from 4, 2 in the
    // second.
    EXPECT_FALSE(exp->GetToken(0)->SameToken(TExp_Token(4, 3).Clone().get()));
    EXPECT_TRUE(exp->GetToken(0)->SameToken(TExp_Token(4, 2).Clone().get()));
    EXPECT_FALSE(OnePlusTwo()->IsExpOnly());
    EXPECT_EQ(AsExpToken(OnePlusTwo()->GetToken(0)), nullptr);
}

TEST(ParsedTokenListBuilder, ListsTakeOrBorrowTheTokens) {
    TParsedTokenListBuilder builder;
    builder.Add(Owned<TIntDataToken>(1));
    builder.Add(Owned<TIntDataToken>(2));
    builder.Add(Op(0x03));
    {
        // ToTokenListKeep lends the tokens: the list holds the builder's own pointers, so it must
        // not outlive them. ClearTokens drops the pointers without freeing what they point to.
        auto borrowed = builder.ToTokenListKeep();
        EXPECT_EQ(borrowed->Count(), 3);
        EXPECT_EQ(borrowed->GetToken(0), builder.GetToken(0));
        borrowed->ClearTokens();
    }
    // Freeing a borrowing list without ClearTokens leaves the builder's tokens alone too.
    builder.ToTokenListKeep().reset();
    EXPECT_EQ(static_cast<TIntDataToken*>(builder.GetToken(1))->GetValue(), 2);

    // SetToken returns the replaced token to the caller, who owns it from then on.
    TTokenPtr old = builder.SetToken(1, Owned<TIntDataToken>(5));
    EXPECT_EQ(static_cast<TIntDataToken*>(old.get())->GetValue(), 2);
    builder.Delete(0);
    EXPECT_EQ(builder.Count(), 2);
    // ToTokenList moves the tokens out and leaves the builder empty, which is why index 0 is out
    // of range in the calls below.
    auto list = builder.ToTokenList();
    EXPECT_EQ(builder.Count(), 0);
    EXPECT_EQ(list->Count(), 2);

    for (auto action : std::vector<std::function<void()>>{
             [&] { builder.GetToken(0); }, [&] { builder.SetToken(-1, nullptr); }, [&] { builder.Delete(0); }}) {
        try {
            action();
            ADD_FAILURE();
        } catch (const EDevuRerException& e) {
            EXPECT_EQ(e.Error(), TEngineError::IndexOutOfBounds);
            EXPECT_EQ(e.Message(), u"Index out of bounds");
        }
    }
}

TEST(WhiteSpaceStack, PopAndRetarget) {
    TWhiteSpaceStack stack;
    EXPECT_ENGINE_ERROR(stack.Pop(), TEngineError::IndexOutOfBounds);
    EXPECT_ENGINE_ERROR(stack.RetargetTop(), TEngineError::IndexOutOfBounds);
    stack.Push(TWhiteSpace::Create(0, 5, 0, 4));
    stack.RetargetTop();
    EXPECT_EQ(stack.Pop(), TWhiteSpace::Create(0, 5, 0, 4)); // nothing counted: unchanged
    // The arguments are two pairs of count and kind. Retargeting changes the kinds, 3 to 1 and 2
    // to 0, and keeps the counts 2 and 1; it works on the top entry in place, so the stack still
    // holds one.
    stack.Push(TWhiteSpace::Create(2, 3, 1, 2));
    stack.RetargetTop();
    EXPECT_EQ(stack.Count(), 1);
    EXPECT_EQ(stack.Pop(), TWhiteSpace::Create(2, 1, 1, 0));
    EXPECT_EQ(TWhiteSpace::Empty(), TWhiteSpace::Create(0, 1, 0, 0));
}

TEST(ParsedTokenList, ResolveExternSheet) {
    TFormulaWorkbookStub book, linked;
    book.Sheets = {u"Sheet1", u"Sheet2", u"Sheet3"};
    linked.Sheets = {u"Data", u"More"};
    book.ExternSheets = {{u"", u"Sheet2", u"Sheet3"}, {u"a.xlsx", u"More", u"More"}, {u"b.xlsx", u"X", u"X"}};
    book.Linked = {{u"a.xlsx", &linked}};

    // The stale text shows that the name is overwritten even for a reference into the workbook
    // itself.
    std::u16string bookName = u"stale";
    int32_t first = 0, last = 0;
    TRef3dToken local(0x3A, 0, 0, 0, false, false);
    EXPECT_EQ(local.GetExternBookInfo(book, bookName, first, last), 255);
    EXPECT_EQ(bookName, u"");
    // Sheet numbers count from 1: Sheet2 and Sheet3 are the second and third entries of
    // book.Sheets.
    EXPECT_EQ(first, 2);
    EXPECT_EQ(last, 3);

    EXPECT_EQ(ResolveExternSheet(book, 1, bookName, first, last), 255);
    EXPECT_EQ(bookName, u"a.xlsx");
    // The position is taken from the linked workbook's sheets, where More is second, and not from
    // those of book.
    EXPECT_EQ(first, 2);
    EXPECT_EQ(last, 2);

    // No workbook is linked under b.xlsx, so the result differs from 255, both sheet numbers
    // become -1 and the workbook is told which file it lacked.
    EXPECT_EQ(ResolveExternSheet(book, 2, bookName, first, last), 42);
    EXPECT_EQ(first, -1);
    EXPECT_EQ(last, -1);
    ASSERT_EQ(book.Unsupported.size(), 1u);
    EXPECT_EQ(book.Unsupported[0], (std::pair<int32_t, std::u16string>{4, u"b.xlsx"}));
}
