/*
 * Checks the tokens a parsed formula is made of: which objects are shared, which are copied, and
 * when two of them count as the same. Tokens reach the tests from the shared singletons, from a
 * TFunctionCache that interns function and space tokens, or from direct construction. Pointer
 * comparisons check identity, while SameToken checks class and content, so many cases pair the
 * two. Each cache is local to its test, which is why exact token counts can be expected.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/formulas/ArrayDataToken.h"
#include "engine/formulas/BaseFunctionToken.h"
#include "engine/formulas/CellFunctionData.h"
#include "engine/formulas/DataToken.h"
#include "engine/formulas/IgnoreInCalcToken.h"
#include "engine/formulas/ParsedTokenListBuilder.h"
#include "engine/formulas/StaticToken.h"
#include "engine/foundation/FunctionCache.h"
#include "engine/foundation/ParsedTokenList.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/TokenTestHelpers.h"

using namespace sorvelin::engine;
using namespace sorvelin::engine::test;

namespace {

const TCellFunctionData& TokensFn(const char16_t* name) {
    return *FindFunctionByName(name);
}

// The default id 0x42 is the value-class form with a variable argument count, so a fixed-count
// function such as ROUND passes 0x41 instead. The pointer returned belongs to the cache and must
// not outlive it.
TBaseFunctionToken* Call(const char16_t* name, int32_t argCount, TFunctionCache& cache, int32_t id = 0x42) {
    return TParsedTokenListBuilder::CreateFunctionToken(id, TokensFn(name), argCount, cache);
}

// Each inner list is one row: {{1, 2}} gives one row of two values and {{1}, {2}} gives two rows
// of one. An empty list gives an array without rows, which is not the same pointer state as a null
// array.
TFormulaValueArray2 Array(std::vector<std::vector<double>> rows) {
    auto values = std::make_shared<TFormulaValueRows>();
    for (const auto& row : rows) {
        TFormulaValueRow r;
        for (double v : row)
            r.emplace_back(v);
        values->push_back(std::move(r));
    }
    return values;
}

} // namespace

TEST(OperatorTokens, SingletonsAndUnsupportedIds) {
    // Pairs of token id and operand count: 0x03 to 0x0E take two operands, 0x12 to 0x14 take one.
    const std::vector<std::pair<int32_t, int32_t>> operators = {{0x03, 2}, {0x04, 2}, {0x05, 2}, {0x06, 2}, {0x07, 2},
                                                                {0x08, 2}, {0x09, 2}, {0x0A, 2}, {0x0B, 2}, {0x0C, 2},
                                                                {0x0D, 2}, {0x0E, 2}, {0x12, 1}, {0x13, 1}, {0x14, 1}};
    for (auto [id, operands] : operators) {
        TTokenPtr a = TParsedTokenListBuilder::GetOperatorToken(id);
        TTokenPtr b = TParsedTokenListBuilder::GetOperatorToken(id);
        EXPECT_EQ(a.get(), b.get()) << id;
        EXPECT_EQ(a->GetId(), id);
        EXPECT_EQ(a->ArgCount(), operands);
        EXPECT_TRUE(a->IsShared());
        // A shared token answers CloneIfNeeded with itself, so copied formulas keep pointing at
        // the singleton.
        EXPECT_EQ(a->CloneIfNeeded().get(), a.get());
    }
    {
        // Freeing a list leaves the singletons alive.
        TParsedTokenList list(Tokens(TParsedTokenListBuilder::GetOperatorToken(0x03)));
    }
    EXPECT_EQ(TParsedTokenListBuilder::GetOperatorToken(0x03)->GetId(), 0x03);

    // Intersection has a shared token, yet the builder hands out a new unsupported token on every
    // call, so two requests give different pointers.
    TTokenPtr isect = TParsedTokenListBuilder::GetOperatorToken(0x0F);
    EXPECT_NE(isect.get(), GetSharedTokens().ISect.get());
    EXPECT_NE(dynamic_cast<TUnsupportedToken*>(isect.get()), nullptr);
    EXPECT_EQ(isect->GetId(), 0x0F);
    EXPECT_EQ(isect->ArgCount(), 2);
    EXPECT_NE(TParsedTokenListBuilder::GetOperatorToken(0x0F).get(), isect.get());
    // The constructor takes the operand count first and the id second. The three checks vary one
    // of them at a time, showing that both take part in the comparison.
    EXPECT_TRUE(isect->SameToken(TUnsupportedToken(2, 0x0F).Clone().get()));
    EXPECT_FALSE(isect->SameToken(TUnsupportedToken(2, 0x10).Clone().get()));
    EXPECT_FALSE(isect->SameToken(TUnsupportedToken(1, 0x0F).Clone().get()));

    const TSharedTokens& shared = GetSharedTokens();
    EXPECT_EQ(shared.Paren->GetId(), 0x15);
    EXPECT_EQ(shared.Range->GetId(), 0x11);
    EXPECT_EQ(shared.Union->GetId(), 0x10);
    EXPECT_EQ(shared.MissingArg->GetId(), 0x16);
    // Both attribute tokens carry id 0x19, so the id alone cannot tell them apart. The sum
    // attribute stands for a one-argument SUM and exposes that function's data.
    EXPECT_EQ(shared.AttrVolatile->GetId(), 0x19);
    EXPECT_EQ(shared.AttrSum->GetId(), 0x19);
    EXPECT_EQ(shared.AttrSum->ArgCount(), 1);
    EXPECT_EQ(shared.AttrSum->GetFuncData().Name, u"SUM");
}

// The argument is the result of comparing the right operand with the left one, so the sign looks
// reversed. For 5 < 3 the right operand is smaller, the comparison gives -1, and LT must turn that
// into false while GT turns it into true.
TEST(OperatorTokens, ComparisonsMapTheComparisonOfRightWithLeft) {
    const TSharedTokens& t = GetSharedTokens();
    struct Case {
        const TEqualityToken* op;
        // Expected answers for the comparison results -1, 0 and 1, in that order.
        bool less, equal, greater;
    } cases[] = {{t.LT.get(), false, false, true}, {t.LE.get(), false, true, true},  {t.EQ.get(), false, true, false},
                 {t.GE.get(), true, true, false},  {t.GT.get(), true, false, false}, {t.NE.get(), true, false, true}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.op->CompareResultToBool(-1), c.less) << c.op->GetId();
        EXPECT_EQ(c.op->CompareResultToBool(0), c.equal) << c.op->GetId();
        EXPECT_EQ(c.op->CompareResultToBool(1), c.greater) << c.op->GetId();
    }
}

TEST(AttributeTokens, SameToken) {
    using Targets = std::vector<int32_t>;
    struct Case {
        Targets a, b;
        // Lists of unequal length are tried in both directions, because a comparison that walks
        // just one of the lists would accept a shorter list on one side.
        bool same;
    } cases[] = {{{4, 7}, {4, 7}, true}, {{4, 7}, {4}, false}, {{}, {4}, false}, {{4}, {}, false}, {{}, {}, true}};
    for (const Case& c : cases)
        EXPECT_EQ(TAttrOptChooseToken(c.a).SameToken(TAttrOptChooseToken(c.b).Clone().get()), c.same);

    // The first two checks differ in the id alone. The third keeps id and number but changes the
    // class, which is enough to make the tokens different.
    EXPECT_FALSE(TSimpleMemToken(0x26, 3).SameToken(TSimpleMemToken(0x46, 3).Clone().get()));
    EXPECT_TRUE(TSimpleMemToken(0x26, 3).SameToken(TSimpleMemToken(0x26, 3).Clone().get()));
    EXPECT_FALSE(TSimpleMemToken(0x26, 3).SameToken(TMemNoMemToken(0x26, 3).Clone().get()));
    // Goto and optimized-if tokens with the same number still differ by class, and a null argument
    // compares as different instead of failing.
    EXPECT_FALSE(TAttrGotoToken(3).SameToken(TAttrOptIfToken(3).Clone().get()));
    EXPECT_TRUE(TAttrOptIfToken(3).SameToken(TAttrOptIfToken(3).Clone().get()));
    EXPECT_FALSE(TAttrOptIfToken(3).SameToken(nullptr));
}

// A function token is interned by function, token id and argument count. Repeating all three
// returns the same pointer; changing the count from 2 to 3 gives another token.
TEST(FunctionTokens, InternedPerCallShape) {
    TFunctionCache cache;
    TBaseFunctionToken* sum2 = Call(u"SUM", 2, cache);
    EXPECT_EQ(Call(u"SUM", 2, cache), sum2);
    TBaseFunctionToken* sum3 = Call(u"SUM", 3, cache);
    EXPECT_NE(sum3, sum2);
    EXPECT_EQ(sum2->ArgCount(), 2);
    EXPECT_EQ(sum2->GetId(), 0x42);
    EXPECT_EQ(&sum2->GetFuncData(), &TokensFn(u"SUM"));
    EXPECT_NE(dynamic_cast<TSumToken*>(sum2), nullptr);
    EXPECT_TRUE(sum2->IsShared());
    // Three calls were made but they have two distinct shapes, SUM with 2 and SUM with 3
    // arguments.
    EXPECT_EQ(cache.FunctionTokenCount(), 2);

    // The class follows the function: unsupported for what is not evaluated.
    EXPECT_NE(dynamic_cast<TUnsupportedFunction*>(Call(u"LINEST", 1, cache)), nullptr);
    EXPECT_NE(dynamic_cast<TUnsupportedFunction*>(Call(u"HYPGEOM.DIST", 5, cache)), nullptr);
    EXPECT_NE(dynamic_cast<TUserDefinedToken*>(Call(u"USER.DEFINED", 2, cache)), nullptr);
    TBaseFunctionToken* round = Call(u"ROUND", 2, cache, 0x41);
    EXPECT_EQ(dynamic_cast<TUnsupportedFunction*>(round), nullptr);
    // This takes the function's number in the catalogue, not a token id such as 0x41.
    EXPECT_TRUE(IsEvaluatedFunction(27));
    EXPECT_FALSE(IsEvaluatedFunction(49));

    // A call whose count differs from a fixed function's count keeps the count
    // of the call, so it consumes its operands and is found again.
    TBaseFunctionToken* sin3 = Call(u"SIN", 3, cache);
    EXPECT_EQ(sin3->ArgCount(), 3);
    EXPECT_EQ(Call(u"SIN", 3, cache), sin3);
}

// SetId returns the cache's token for the requested id and leaves the receiver alone. Changing it
// in place would alter other formulas that point at the same token, and its id would no longer
// agree with its cache key. Callers must therefore use the returned pointer.
TEST(FunctionTokens, SetIdNeverChangesAnInternedToken) {
    TFunctionCache cache;
    TBaseFunctionToken* sum = Call(u"SUM", 2, cache);
    TBaseFunctionToken* array = sum->SetId(0x62, cache);
    EXPECT_NE(array, sum);
    EXPECT_EQ(array->GetId(), 0x62);
    EXPECT_EQ(sum->GetId(), 0x42);
    // Asking again finds the token made by the first call, and asking for the current id returns
    // the receiver itself.
    EXPECT_EQ(sum->SetId(0x62, cache), array);
    EXPECT_EQ(sum->SetId(0x42, cache), sum);
    EXPECT_NE(dynamic_cast<TSumToken*>(array), nullptr);
    EXPECT_FALSE(sum->SameToken(array));
    EXPECT_TRUE(sum->SameToken(sum->Clone().get()));

    // The key is function number 4, token id 0x42 and argument count 2, which SUM already
    // occupies. A second token under that key is refused and the first one stays in place.
    EXPECT_ENGINE_ERROR(cache.AddFunctionToken(4, 0x42, std::make_unique<TSumToken>(2, 0x42, TokensFn(u"SUM")), 2),
                        TEngineError::DictionaryItemExists);
    EXPECT_EQ(cache.TryGetFunctionToken(4, 0x42, 2), sum);

    TAttrSumToken* attrSum = GetSharedTokens().AttrSum.get();
    // The sum attribute is a singleton outside the caches, so a new id or a move to a cache hands
    // back the same object.
    EXPECT_EQ(attrSum->SetId(0x22, cache), attrSum);
    EXPECT_EQ(attrSum->CloneIntoCache(cache).get(), attrSum);
}

TEST(FunctionTokens, SpaceAndArrayTokens) {
    TFunctionCache cache;
    // Space tokens are interned by their three arguments: kind, count and the volatile flag.
    TAttrSpaceToken* space = cache.GetAttrSpaceToken(0, 1, false);
    EXPECT_EQ(cache.GetAttrSpaceToken(0, 1, false), space);
    EXPECT_NE(cache.GetAttrSpaceToken(0, 1, true), space);
    EXPECT_TRUE(cache.GetAttrSpaceToken(0, 1, true)->Volatile());
    EXPECT_EQ(cache.GetAttrSpaceToken(6, 255, false)->Count(), 255);
    // Each of the three calls breaks one bound. The kind may be 0 to 6 and the count at most 255,
    // so 7, 256 and -1 are rejected.
    EXPECT_ENGINE_ERROR(cache.GetAttrSpaceToken(7, 1, false), TEngineError::RangeCheck);
    EXPECT_ENGINE_ERROR(cache.GetAttrSpaceToken(0, 256, false), TEngineError::RangeCheck);
    EXPECT_ENGINE_ERROR(cache.GetAttrSpaceToken(-1, 0, false), TEngineError::RangeCheck);
    TFunctionCache other;
    // Moving to another cache resolves to that cache's own interned token, whichever side of the
    // comparison runs first and creates it.
    EXPECT_EQ(space->CloneIntoCache(other).get(), other.GetAttrSpaceToken(0, 1, false));

    TArrayDataToken* row = cache.AddArrayToken(std::make_unique<TArrayDataToken>(0x60, Array({{1, 2}})));
    // Unlike function and name tokens, array tokens compare equal across ids: 0x60 and 0x40 match.
    // Shape and values do count, so a row differs from a column holding the same numbers.
    EXPECT_TRUE(row->SameToken(TArrayDataToken(0x40, Array({{1, 2}})).Clone().get()));
    EXPECT_FALSE(row->SameToken(TArrayDataToken(0x60, Array({{1}, {2}})).Clone().get()));
    EXPECT_FALSE(row->SameToken(TArrayDataToken(0x60, Array({{1, 3}})).Clone().get()));
    EXPECT_FALSE(row->SameToken(TArrayDataToken(0x60, nullptr).Clone().get()));
    // A null array and an array without rows are treated as the same constant.
    EXPECT_TRUE(TArrayDataToken(0x60, nullptr).SameToken(TArrayDataToken(0x60, Array({})).Clone().get()));

    EXPECT_EQ(row->SetId(0x60, cache), row);
    // A different id needs a new token, but both tokens refer to the same values.
    TArrayDataToken* value = row->SetId(0x40, cache);
    EXPECT_NE(value, row);
    EXPECT_EQ(value->GetId(), 0x40);
    EXPECT_EQ(value->Values(), row->Values());

    // Array constants are copied afresh into every cache they move to.
    TParsedTokenList list(Tokens(TTokenPtr(row)));
    auto a = list.Clone(true, &other);
    auto b = list.Clone(true, &other);
    EXPECT_NE(a->GetToken(0), row);
    EXPECT_NE(a->GetToken(0), b->GetToken(0));
    EXPECT_EQ(other.ArrayTokenCount(), 2);
    // Without a target cache the cloned list refers to the original array token.
    EXPECT_EQ(list.Clone(false, nullptr)->GetToken(0), row);
}

// With the flag set, the constructor enforces the 255-character limit: 255 passes and 256 throws.
// The last argument is the formula text quoted in the error message.
TEST(DataTokens, StringLengthAndCopies) {
    EXPECT_EQ(TStrDataToken(std::u16string(255, u'x'), true, u"=A").GetText().size(), 255u);
    // Caught by hand because the message is checked as well as the error code.
    try {
        TStrDataToken(std::u16string(256, u'x'), true, u"=F()");
        FAIL();
    } catch (const EDevuRerException& e) {
        EXPECT_EQ(e.Error(), TEngineError::FormulaStringTooLong);
        // A quoted text over 200 characters is cut in the message.
        EXPECT_EQ(e.Message(), u"String constant \"" + std::u16string(200, u'x') +
                                   u"... in formula \"=F()\" is too long. (max 255 chars)");
    }
    // With the flag off, 300 characters are accepted, and cloning must keep them all without
    // applying the limit. Data tokens are not shared, so CloneIfNeeded makes a new object here.
    TStrDataToken longText(std::u16string(300, u'y'), false, u"");
    TTokenPtr copy = longText.CloneIfNeeded();
    EXPECT_NE(copy.get(), &longText);
    EXPECT_TRUE(copy->SameToken(&longText));
    EXPECT_EQ(static_cast<TStrDataToken*>(copy.get())->GetText().size(), 300u);
}

TEST(DataTokens, SameToken) {
    EXPECT_TRUE(TNumDataToken(1.5).SameToken(TNumDataToken(1.5).CloneIfNeeded().get()));
    EXPECT_FALSE(TNumDataToken(1.5).SameToken(TNumDataToken(2.5).Clone().get()));
    // The numbers are equal but the classes differ, so an integer token never matches a
    // floating-point one.
    EXPECT_FALSE(TIntDataToken(1).SameToken(TNumDataToken(1).Clone().get()));
    EXPECT_TRUE(TBoolDataToken(true).SameToken(TBoolDataToken(true).CloneIfNeeded().get()));
    EXPECT_FALSE(TBoolDataToken(true).SameToken(TBoolDataToken(false).Clone().get()));
    EXPECT_EQ(static_cast<TErrDataToken*>(TErrDataToken(23).CloneIfNeeded().get())->GetErrorCode(), 23);
    EXPECT_FALSE(TErrDataToken(23).SameToken(TErrDataToken(7).Clone().get()));
    EXPECT_EQ(TErrDataToken(7).GetId(), 0x1C);

    TNameToken a(0x23, 3), b(0x43, 3);
    EXPECT_FALSE(a.SameToken(&b));
    // Name tokens change their id in place, in contrast to interned function tokens.
    b.SetId(0x23);
    EXPECT_TRUE(a.SameToken(&b));
    // The busy mark is left out of the comparison but is carried along by Clone.
    b.SetBusy(true);
    EXPECT_TRUE(a.SameToken(&b));
    EXPECT_TRUE(static_cast<TNameToken*>(b.Clone().get())->Busy());
    EXPECT_FALSE(a.SameToken(TNameToken(0x23, 4).Clone().get()));
    EXPECT_FALSE(TNameXToken(0x39, 1, 3).SameToken(TNameXToken(0x39, 2, 3).Clone().get()));
    EXPECT_TRUE(TNameXToken(0x39, 1, 3).SameToken(TNameXToken(0x39, 1, 3).Clone().get()));
    // Id, extern sheet -1 and name index all agree with the plain name here, so the class alone
    // makes the difference.
    EXPECT_FALSE(a.SameToken(TNameXToken(0x23, -1, 3).Clone().get()));
    EXPECT_EQ(TNameXToken(0x39, 2, 3).GetExternSheet(), 2);
    EXPECT_EQ(a.GetExternSheet(), -1);
    // The conversion works one way: an external name is accepted as a name, but a plain name gives
    // null when asked for as an external one.
    EXPECT_NE(AsNameToken(TNameXToken(0x39, 2, 3).Clone().get()), nullptr);
    EXPECT_EQ(AsNameXToken(a.Clone().get()), nullptr);
}
