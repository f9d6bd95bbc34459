/*
 * Turns public formula tokens, which stand in postfix order, into the parsed token list of a
 * workbook. One pass hands each token to a dispatcher that appends its internal form to a shared
 * builder, so operands are already there when their operator or function arrives. Sheet, book,
 * name and function texts are resolved through the workbook on the way, which can add extern-sheet
 * entries and function names to it. Calls to user-defined functions are the one case that reaches
 * back into the builder, to put the function's name in front of its arguments.
 */
#include "engine/formulas/FormulaConverterTokenToInternal.h"

#include <cmath>

#include "engine/formulas/ArrayDataToken.h"
#include "engine/formulas/BaseFunctionToken.h"
#include "engine/formulas/BaseRefToken.h"
#include "engine/formulas/CellFunctionData.h"
#include "engine/formulas/DataToken.h"
#include "engine/formulas/FormulaWorkbook.h"
#include "engine/formulas/IgnoreInCalcToken.h"
#include "engine/formulas/ParsedTokenListBuilder.h"
#include "engine/formulas/StaticToken.h"
#include "engine/formulas/StructRefToken.h"
#include "engine/formulas/UserDefinedFunction.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/FunctionCache.h"
#include "engine/foundation/ParsedTokenList.h"
#include "engine/foundation/Token.h"
#include "engine/foundation/ValueNormalizers.h"

namespace sorvelin::engine {

namespace {

// Passed as the last argument of all four relative reference tokens below, so cells and ranges are
// built for the same grid.
constexpr std::int32_t EngineGrid = 2;
// Id of the built-in function that stands in for a user-defined call; its first operand is the
// name of the function really called.
constexpr std::int32_t FormulaConverterTokenToInternalUserDefinedFunctionId = 255;

// Gives the extern-sheet index a 3D token needs. A single sheet of this workbook goes by its
// index; a sheet range or another book goes by text, such as "Sheet1:Sheet3" or
// "[Book.xlsx]Sheet1".
std::int32_t ExternSheetFor(IFormulaWorkbook& workbook, const std::u16string& book, const std::u16string& first,
                            const std::u16string& last) {
    // A missing local sheet raises here, so -1 is not passed on as a sheet number.
    if (book.empty() && first == last)
        return workbook.GetExternSheetIndexForLocalSheet(workbook.GetSheetIndex(first, true));
    std::u16string text = book.empty() ? u"" : u"[" + book + u"]";
    text += first;
    if (last != first) text += u":" + last;
    // With loading off, the text in brackets is taken as a file name and not as the number of an
    // external book.
    return workbook.GetExternSheetIndexForSheet(text, false, false, false);
}

// Needs both the type tag and the real class to agree. A token whose class does not match its tag
// gives null, and the callers then add nothing for it.
template <class T> const T* As(const TToken* token, TTokenType type) {
    return token->TokenType() == type ? dynamic_cast<const T*>(token) : nullptr;
}

// Reduces the value to a single one and picks the token class by its kind. Dates arrive as plain
// numbers after the normalizing, so they take the number branch.
void AddData(TParsedTokenListBuilder& builder, const TFormulaValue& value, bool dates1904) {
    // Dates become serial numbers of the workbook's date system.
    const TSingleFormulaValue v = NormalizeFormulaValueArray(value, dates1904).ToSingle();
    if (v.IsNumber()) {
        const double n = v.Number();
        // Only whole numbers from 0 to 65535 fit the integer token: 65535 gets one, while 65536,
        // -1 and 2.5 become floating-point tokens. NaN fails the comparisons and goes there too.
        // The range is tested before the cast, which would otherwise be undefined for large
        // values.
        if (n >= 0 && n <= 65535 && std::floor(n) == n)
            builder.Add(TTokenPtr(new TIntDataToken(static_cast<std::int32_t>(n))));
        else
            builder.Add(TTokenPtr(new TNumDataToken(n)));
    } else if (v.IsError())
        builder.Add(TTokenPtr(new TErrDataToken(v.AsError())));
    else if (v.IsBoolean())
        builder.Add(TTokenPtr(new TBoolDataToken(v.AsBoolean())));
    else if (v.IsString() && !v.AsString().empty())
        builder.Add(TTokenPtr(new TStrDataToken(v.AsString(), true, u"unknown")));
}

// Where the last argCount argument expressions of the builder start.
std::int32_t ArgumentStart(const TParsedTokenListBuilder& builder, std::int32_t argCount) {
    // Walks back from the end, since in postfix order the last argument is the nearest. With no
    // arguments the result is Count(), the position after the last token.
    std::int32_t pos = builder.Count();
    for (std::int32_t a = 0; a < argCount; ++a) {
        // Counts the operands still to be found. Each token supplies one and asks for ArgCount()
        // of its own: for A1 B1 +, the plus raises need from 1 to 2, B1 lowers it to 1 and A1 to
        // 0, so the argument starts at A1.
        std::int32_t need = 1;
        while (need > 0 && pos > 0) {
            TBaseParsedToken* t = builder.GetToken(--pos);
            // Tokens ignored in calculation yield no operand, so they are stepped over without
            // changing the count.
            if (!dynamic_cast<TIgnoreInCalcToken*>(t)) need += t->ArgCount() - 1;
        }
    }
    return pos;
}

// A user-defined function is called through its name, the operand before its arguments.
void InsertFunctionName(TParsedTokenListBuilder& builder, IFormulaWorkbook& workbook,
                        const TUserDefinedFunctionContainer& udf, std::int32_t argCount) {
    // The name as registered with the function is used, not the spelling in the public token.
    const std::u16string storedName = udf.Function->Name();
    TTokenPtr name;
    // Location 1 means a name kept in this workbook; other locations go through an external name.
    // Both tokens store the name index counted from 1, hence the added one.
    if (udf.Location == 1)
        name = TTokenPtr(new TNameToken(0x23, workbook.EnsureLocalFunctionName(storedName, false) + 1));
    else {
        std::int32_t externSheet = 0, nameIndex = 0;
        workbook.EnsureExternalFunctionName(storedName, externSheet, nameIndex);
        name = TTokenPtr(new TNameXToken(0x39, externSheet, nameIndex + 1));
    }
    // Inserting shifts the arguments to the right. With A1 and B1 as arguments at the start of the
    // builder, the position is 0 and the result is name, A1, B1.
    builder.Insert(ArgumentStart(builder, argCount), std::move(name));
}

// Appends a function call whose arguments are already in the builder. Built-in functions are
// looked up first, so a user-defined function of the same name is not reached.
void AddFunction(TParsedTokenListBuilder& builder, IFormulaWorkbook& workbook, const TTokenFunction& token) {
    const TCellFunctionData* function = FindFunctionByName(token.FFunctionName);
    std::int32_t count = token.FArgumentCount;
    if (!function && !token.FFunctionName.empty()) {
        if (const TUserDefinedFunctionContainer* udf = workbook.FindUserDefinedFunctionForParser(token.FFunctionName)) {
            function = &GetFunctionById(FormulaConverterTokenToInternalUserDefinedFunctionId);
            InsertFunctionName(builder, workbook, *udf, count);
            // The inserted name is an operand of the call as well: a function with two arguments
            // is stored with a count of 3.
            ++count;
        }
    }
    if (!function) Raise(TEngineError::FunctionNotFound, {token.FFunctionName, token.FFunctionName});
    // A function with a future name needs that name among the workbook's names. Its index is not
    // used here, as the function token is still built from the function itself.
    const std::u16string future = function->GetFutureName();
    if (!future.empty()) workbook.EnsureLocalFunctionName(future, true);
    // The check comes after the name was counted, so a user-defined function can take 253
    // arguments of its own, a built-in one 254.
    if (count > 254) Raise(TEngineError::FunctionTooManyArguments, {function->Name});
    builder.Add(TParsedTokenListBuilder::CreateFunctionToken(FunctionTokenId(*function), *function, count,
                                                             workbook.GetFunctionCache())
                    ->CloneIfNeeded());
}

// Appends the internal form of one public token. Tokens from the shared set and the function cache
// go through CloneIfNeeded before the builder gets them.
void AddToken(TParsedTokenListBuilder& builder, IFormulaWorkbook& workbook, const TToken* token) {
    const TSharedTokens& shared = GetSharedTokens();
    switch (token->TokenType()) {
    case TTokenType::CellAddress:
        if (auto* t = As<TTokenCellAddress>(token, TTokenType::CellAddress)) {
            // Public addresses count from 1 and internal ones from 0, so A1 is stored as row 0,
            // column 0. A sheet name selects the 3D token, which carries an extern-sheet index as
            // well.
            const TCellAddress& a = t->FAddress;
            if (a.Sheet.empty())
                builder.Add(TTokenPtr(new TRefToken(0x24, a.Row - 1, a.Col - 1, a.RowAbsolute, a.ColAbsolute)));
            else
                builder.Add(TTokenPtr(new TRef3dToken(0x3A, ExternSheetFor(workbook, t->FBook, a.Sheet, a.Sheet),
                                                      a.Row - 1, a.Col - 1, a.RowAbsolute, a.ColAbsolute)));
        }
        return;
    case TTokenType::RelativeCellAddress:
        if (auto* t = As<TTokenRelativeCellAddress>(token, TTokenType::RelativeCellAddress)) {
            // Offsets are distances from the formula's cell, not positions, so they are passed on
            // without subtracting one. Both absolute flags are off because each part is relative.
            if (t->FSheet.empty())
                builder.Add(TTokenPtr(new TRefNToken(0x2C, t->FRowOffset, t->FColOffset, false, false, EngineGrid)));
            else
                builder.Add(TTokenPtr(new TRef3dNToken(0x3A, ExternSheetFor(workbook, t->FBook, t->FSheet, t->FSheet),
                                                       t->FRowOffset, t->FColOffset, false, false, EngineGrid)));
        }
        return;
    case TTokenType::CellRange:
        if (auto* t = As<TTokenCellRange>(token, TTokenType::CellRange)) {
            // Only the 3D form can span several sheets, from the first sheet to the last. For
            // $B$2:D4 the stored rows and columns are both 1 to 3, with the absolute flags set on
            // the first corner only.
            if (t->FFirstSheet.empty())
                builder.Add(
                    TTokenPtr(new TAreaToken(0x25, t->FRow1 - 1, t->FCol1 - 1, t->FRow1Absolute, t->FCol1Absolute,
                                             t->FRow2 - 1, t->FCol2 - 1, t->FRow2Absolute, t->FCol2Absolute)));
            else
                builder.Add(
                    TTokenPtr(new TArea3dToken(0x3B, ExternSheetFor(workbook, t->FBook, t->FFirstSheet, t->FLastSheet),
                                               t->FRow1 - 1, t->FCol1 - 1, t->FRow1Absolute, t->FCol1Absolute,
                                               t->FRow2 - 1, t->FCol2 - 1, t->FRow2Absolute, t->FCol2Absolute)));
        }
        return;
    case TTokenType::RelativeCellRange:
        if (auto* t = As<TTokenRelativeCellRange>(token, TTokenType::RelativeCellRange)) {
            if (t->FFirstSheet.empty())
                builder.Add(TTokenPtr(new TAreaNToken(0x2D, t->FRow1Offset, t->FCol1Offset, false, false,
                                                      t->FRow2Offset, t->FCol2Offset, false, false, EngineGrid)));
            else
                builder.Add(TTokenPtr(new TArea3dNToken(
                    0x3B, ExternSheetFor(workbook, t->FBook, t->FFirstSheet, t->FLastSheet), t->FRow1Offset,
                    t->FCol1Offset, false, false, t->FRow2Offset, t->FCol2Offset, false, false, EngineGrid)));
        }
        return;
    case TTokenType::Function:
        if (auto* t = As<TTokenFunction>(token, TTokenType::Function)) AddFunction(builder, workbook, *t);
        return;
    case TTokenType::Operator:
        if (auto* t = As<TTokenOperator>(token, TTokenType::Operator))
            builder.Add(TParsedTokenListBuilder::GetOperatorToken(t->FOperator));
        return;
    case TTokenType::RangeOp:
        if (auto* t = As<TTokenRangeOp>(token, TTokenType::RangeOp)) {
            if (t->FRangeOp == TRangeOp::Union)
                builder.Add(shared.Union->CloneIfNeeded());
            else if (t->FRangeOp == TRangeOp::Intersection)
                builder.Add(shared.ISect->CloneIfNeeded());
            else if (t->FRangeOp == TRangeOp::Range)
                builder.Add(shared.Range->CloneIfNeeded());
        }
        return;
    case TTokenType::Whitespace:
        if (auto* t = As<TTokenWhitespace>(token, TTokenType::Whitespace)) {
            const std::int32_t cr = t->FCharacter == TTokenWhitespaceCharacter::CarriageReturn ? 1 : 0;
            const std::int32_t position = static_cast<std::int32_t>(t->FPosition);
            const bool known =
                position >= 0 && position <= 2 && (t->FCharacter == TTokenWhitespaceCharacter::Space || cr == 1);
            // Packs position and character into one number: spaces give the even kinds 0, 2 and 4,
            // carriage returns the odd ones 1, 3 and 5. A position or character outside the known
            // ones falls back to kind 0, but the count is kept.
            const std::int32_t kind = known ? position * 2 + cr : 0;
            builder.Add(
                workbook.GetFunctionCache().GetAttrSpaceToken(kind, t->FWhitespaceCount, false)->CloneIfNeeded());
        }
        return;
    case TTokenType::Parenthesis:
        if (As<TTokenParenthesis>(token, TTokenType::Parenthesis)) builder.Add(shared.Paren->CloneIfNeeded());
        return;
    case TTokenType::Name:
        if (auto* t = As<TTokenName>(token, TTokenType::Name)) {
            if (!t->FBook.empty()) return;
            // Scope 0 stands for the book-level names.
            const std::int32_t sheet = t->FSheet.empty() ? 0 : workbook.GetSheetIndex(t->FSheet, true);
            INameRecordList* names = workbook.GetNamedRangesInterface();
            // The global search is off, so a name asked for on a sheet does not silently resolve
            // to a book-level name of the same text.
            const std::int32_t index = names ? names->FindName(t->FName, sheet, false) : -1;
            // Without a name list the index is -1, and the test stops before names is used. The
            // scope is compared again, as only an exact match may be stored.
            if (index < 0 || names->GetNameSheetIndex(index) != sheet)
                Raise(TEngineError::NamedRangeNotFound, {t->FName});
            builder.Add(TTokenPtr(new TNameToken(0x23, index + 1)));
        }
        return;
    case TTokenType::Data:
        if (auto* t = As<TTokenData>(token, TTokenType::Data)) AddData(builder, t->FData, workbook.GetDates1904());
        return;
    case TTokenType::DataArray:
        if (auto* t = As<TTokenDataArray>(token, TTokenType::DataArray); t && t->FData) {
            // The token gets an array of its own, filled from the public one and then moved in.
            TFormulaValueArray2 copy;
            FormulaValueArrayCopy(t->FData, copy);
            builder.Add(workbook.GetFunctionCache()
                            .AddArrayToken(std::make_unique<TArrayDataToken>(0x60, std::move(copy)))
                            ->CloneIfNeeded());
        }
        return;
    case TTokenType::MissingArgument:
        if (As<TTokenMissingArgument>(token, TTokenType::MissingArgument))
            builder.Add(shared.MissingArg->CloneIfNeeded());
        return;
    case TTokenType::ReferenceError:
        if (auto* t = As<TTokenReferenceError>(token, TTokenType::ReferenceError)) {
            // The id alone tells the four kinds of broken reference apart; the coordinates have no
            // meaning and are set to zero.
            const std::int32_t id = t->FIsArea ? (t->FIs3D ? 0x3D : 0x2B) : (t->FIs3D ? 0x3C : 0x2A);
            if (t->FIsArea)
                builder.Add(TTokenPtr(new TAreaToken(id, 0, 0, false, false, 0, 0, false, false)));
            else
                builder.Add(TTokenPtr(new TRefToken(id, 0, 0, false, false)));
        }
        return;
    case TTokenType::StructuredReference:
        if (auto* t = As<TTokenStructuredReference>(token, TTokenType::StructuredReference)) {
            TStructRefArgs args;
            args.Flags = t->FItems;
            args.FirstColumnName = t->FFirstColumn;
            args.LastColumnName = t->FLastColumn;
            args.SpaceAfterComma = t->FSpaceAfterComma ? 1 : 0;
            args.SpaceInside = t->FSpaceInside ? 1 : 0;
            // A table of this workbook needs no extern sheet, which -1 expresses.
            if (t->FBook.empty()) {
                builder.Add(TTokenPtr(TStructRefToken::CreateFromArgs(&workbook, args, t->FTableName, -1).release()));
                return;
            }
            // The table is looked up in the linked book, but the extern-sheet index must come from
            // this workbook, because the formula is stored here.
            IFormulaWorkbook* other = workbook.GetLinkedFile(t->FBook);
            std::u16string sheet;
            if (other) sheet = other->GetSheetName(other->GetTableSheetIndex(t->FTableName));
            const std::int32_t externSheet = ExternSheetFor(workbook, t->FBook, sheet, sheet);
            builder.Add(TTokenPtr(TStructRefToken::CreateFromArgs(other, args, t->FTableName, externSheet).release()));
        }
        return;
    default:
        return;
    }
}

} // namespace

// Converts the list in order and skips null entries. The order matters beyond the result itself,
// since finding the arguments of a user-defined call relies on everything before it being in the
// builder. If a token raises, no list is returned, but names and extern-sheet entries added for
// earlier tokens stay in the workbook.
std::unique_ptr<TParsedTokenList> TFormulaConverterTokenToInternal::ConvertApiTokensToTokens(IFormulaWorkbook& workbook,
                                                                                             const TTokenList& tokens) {
    TParsedTokenListBuilder builder;
    for (const auto& token : tokens)
        if (token) AddToken(builder, workbook, token.get());
    return builder.ToTokenList();
}

} // namespace sorvelin::engine
