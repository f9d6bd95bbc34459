/*
 * Translates the engine's parsed tokens into the token objects of the public list, one by one and
 * in the same order. Convert picks the new type from the token's base id, so the operand class
 * plays no part, and casts to the concrete type before reading its data. Book, sheet and name
 * texts come from the workbook at the time of the call. An id or type it has no form for becomes a
 * TTokenUnsupported marker, which lets the rest of the formula go through.
 */
#include "engine/formulas/FormulaConverterInternalToToken.h"

#include "engine/formulas/ArrayDataToken.h"
#include "engine/formulas/BaseFunctionToken.h"
#include "engine/formulas/BaseRefToken.h"
#include "engine/formulas/CellFunctionData.h"
#include "engine/formulas/DataToken.h"
#include "engine/formulas/FormulaWorkbook.h"
#include "engine/formulas/IgnoreInCalcToken.h"
#include "engine/formulas/StructRefToken.h"
#include "engine/foundation/ParsedTokenList.h"
#include "engine/foundation/Token.h"

namespace sorvelin::engine {

namespace {

// The texts behind one extern sheet index: the book, and the first and last sheet of the span.
struct TExternInfo {
    std::u16string Book, First, Last;
};

TExternInfo ExternInfo(IFormulaWorkbook& workbook, std::int32_t externSheet) {
    TExternInfo info;
    bool isExternal = false;
    workbook.GetExternalReferenceInfo(externSheet, isExternal, info.Book, info.First, info.Last);
    // A reference inside this workbook must show no book, whatever the lookup wrote there.
    if (!isExternal) info.Book.clear();
    return info;
}

std::unique_ptr<TToken> Attribute(TBaseParsedToken* token) {
    // The sum attribute stands for a SUM call with one argument, so it is shown as that ordinary
    // call.
    if (dynamic_cast<TAttrSumToken*>(token)) return std::make_unique<TTokenFunction>(u"SUM", 1);
    auto* space = dynamic_cast<TAttrSpaceToken*>(token);
    // Kinds above 5 and runs shorter than one have no public whitespace form.
    if (!space || space->Kind() > 5 || space->Count() < 1) return std::make_unique<TTokenUnsupported>();
    // The kind packs two things: its lowest bit picks carriage return over space, and half of it
    // is the position. Kind 3 is a carriage return at position 1, kind 4 a space at position 2.
    // The cast relies on the position enum keeping that order.
    const auto character =
        (space->Kind() & 1) ? TTokenWhitespaceCharacter::CarriageReturn : TTokenWhitespaceCharacter::Space;
    return std::make_unique<TTokenWhitespace>(space->Count(), character,
                                              static_cast<TTokenWhitespacePosition>(space->Kind() / 2));
}

std::unique_ptr<TToken> Convert(IFormulaWorkbook& workbook, TBaseParsedToken* token) {
    // Recognised by type ahead of the switch, which has no case for table references.
    if (auto* structRef = dynamic_cast<TStructRefToken*>(token)) {
        const std::int32_t externSheet = structRef->GetExternSheet();
        // A negative index has no entry to look up, so the book is left empty.
        const std::u16string book = externSheet >= 0 ? ExternInfo(workbook, externSheet).Book : u"";
        const TStructRefArgs& args = structRef->Args();
        return std::make_unique<TTokenStructuredReference>(book, structRef->TableName(), args.Flags,
                                                           args.FirstColumnName, args.LastColumnName,
                                                           args.SpaceAfterComma != 0, args.SpaceInside != 0);
    }
    const std::int32_t baseId = token->GetBaseId();
    // The gap from 0x0F to 0x11 is left out on purpose of the ranges: those are the reference
    // operators, which have their own token type below.
    if ((baseId >= 0x03 && baseId <= 0x0E) || (baseId >= 0x12 && baseId <= 0x14))
        return std::make_unique<TTokenOperator>(baseId);
    switch (baseId) {
    case 0x0F:
        return std::make_unique<TTokenRangeOp>(TRangeOp::Intersection);
    case 0x10:
        return std::make_unique<TTokenRangeOp>(TRangeOp::Union);
    case 0x11:
        return std::make_unique<TTokenRangeOp>(TRangeOp::Range);
    case 0x15:
        return std::make_unique<TTokenParenthesis>();
    case 0x16:
        return std::make_unique<TTokenMissingArgument>();
    case 0x17:
    case 0x1C:
    case 0x1D:
    case 0x1E:
    case 0x1F:
        // Here and in the other cases that cast, a token of another type breaks out of the switch
        // and ends as the unsupported marker.
        if (auto* data = AsDataToken(token)) {
            TFormulaValue value = data->Value();
            // Rebuilt from Number(), so that an integer token comes out as an ordinary number
            // value.
            if (baseId == 0x1E) value = TFormulaValue(value.Number());
            return std::make_unique<TTokenData>(std::move(value));
        }
        break;
    case 0x19:
        return Attribute(token);
    case 0x20:
        if (auto* array = dynamic_cast<TArrayDataToken*>(token))
            return std::make_unique<TTokenDataArray>(array->Values());
        break;
    case 0x21:
    case 0x22:
        if (auto* function = dynamic_cast<TBaseFunctionToken*>(token)) {
            // A user-defined call carries its name as an operand and has no public
            // form; it is marked rather than failing the whole formula.
            if (dynamic_cast<TUserDefinedToken*>(function)) return std::make_unique<TTokenUnsupported>();
            // One public form serves both function ids, because the argument count is that of this
            // call.
            return std::make_unique<TTokenFunction>(function->GetFuncData().Name, function->ArgCount());
        }
        break;
    case 0x23:
        if (auto* name = AsNameToken(token)) {
            INameRecordList* names = workbook.GetNamedRangesInterface();
            // Name tokens hold the index plus one, so a stored 1 is entry 0. A stored 0 gives -1,
            // which the range check below turns away along with indexes past the end.
            const std::int32_t index = name->NameIndex() - 1;
            if (!names || index < 0 || index >= names->Count()) return std::make_unique<TTokenUnsupported>();
            // Only an index above 0 stands for a sheet; for the others the name is given without
            // one.
            const std::int32_t sheet = names->GetNameSheetIndex(index);
            return std::make_unique<TTokenName>(names->GetName(index), u"",
                                                sheet > 0 ? workbook.GetSheetName(sheet) : u"");
        }
        break;
    case 0x24:
        // Tokens count rows and columns from 0 and public addresses from 1: row 0, column 2
        // becomes row 1, column 3, which is C1.
        if (auto* ref = AsRefToken(token))
            return std::make_unique<TTokenCellAddress>(
                u"", TCellAddress::CreateAbs(ref->Row() + 1, ref->Col() + 1, ref->RowAbsolute(), ref->ColAbsolute()));
        break;
    case 0x25:
        // Both corners take the same step from 0-based to 1-based. Book and sheets stay empty,
        // since this token carries no extern sheet.
        if (auto* area = AsAreaToken(token))
            return std::make_unique<TTokenCellRange>(u"", u"", u"", area->Row1() + 1, area->Col1() + 1,
                                                     area->Row2() + 1, area->Col2() + 1, area->Row1Absolute(),
                                                     area->Col1Absolute(), area->Row2Absolute(), area->Col2Absolute());
        break;
    case 0x2A:
        // Of the flags used for the four error ids, the first marks an area and the last a
        // reference with a sheet: 0x2B is an area, 0x3C a cell with a sheet and 0x3D both.
        return std::make_unique<TTokenReferenceError>(false, false, false);
    case 0x2B:
        return std::make_unique<TTokenReferenceError>(true, false, false);
    case 0x2C:
        // Passed on as stored, without adding one: a relative part is an offset, where 0 means the
        // same row or column, and one more would shift the reference.
        if (auto* ref = AsRefToken(token))
            return std::make_unique<TTokenRelativeCellAddress>(u"", u"", ref->Row(), ref->Col());
        break;
    case 0x2D:
        if (auto* area = AsAreaToken(token))
            return std::make_unique<TTokenRelativeCellRange>(u"", u"", u"", area->Row1(), area->Col1(), area->Row2(),
                                                             area->Col2());
        break;
    case 0x39:
        return nullptr;
    case 0x3A:
        if (auto* ref = AsRefToken(token)) {
            const TExternInfo info = ExternInfo(workbook, ref->GetExternSheet());
            // The relative and the plain token share this id, so the type decides whether the
            // numbers go through unchanged or get one added.
            if (dynamic_cast<TRef3dNToken*>(token))
                return std::make_unique<TTokenRelativeCellAddress>(info.Book, info.First, ref->Row(), ref->Col());
            if (dynamic_cast<TRef3dToken*>(token))
                return std::make_unique<TTokenCellAddress>(
                    info.Book, TCellAddress::CreateWithSheet(info.First, ref->Row() + 1, ref->Col() + 1,
                                                             ref->RowAbsolute(), ref->ColAbsolute()));
        }
        break;
    case 0x3B:
        if (auto* area = AsAreaToken(token)) {
            // The range token takes both ends of the sheet span, where the cell token above uses
            // the first sheet alone.
            const TExternInfo info = ExternInfo(workbook, area->GetExternSheet());
            if (dynamic_cast<TArea3dNToken*>(token))
                return std::make_unique<TTokenRelativeCellRange>(info.Book, info.First, info.Last, area->Row1(),
                                                                 area->Col1(), area->Row2(), area->Col2());
            if (dynamic_cast<TArea3dToken*>(token))
                return std::make_unique<TTokenCellRange>(info.Book, info.First, info.Last, area->Row1() + 1,
                                                         area->Col1() + 1, area->Row2() + 1, area->Col2() + 1,
                                                         area->Row1Absolute(), area->Col1Absolute(),
                                                         area->Row2Absolute(), area->Col2Absolute());
        }
        break;
    case 0x3C:
        return std::make_unique<TTokenReferenceError>(false, false, true);
    case 0x3D:
        return std::make_unique<TTokenReferenceError>(true, false, true);
    default:
        break;
    }
    return std::make_unique<TTokenUnsupported>();
}

} // namespace

std::unique_ptr<TTokenList> TFormulaConverterInternalToToken::ConvertTokensToApiTokens(IFormulaWorkbook& workbook,
                                                                                       const TParsedTokenList& tokens) {
    auto list = CreateTokenList(tokens.Count());
    // Convert gives null for a token that is to be left out, so the result can hold fewer entries
    // than the input.
    for (std::int32_t i = 0; i < tokens.Count(); ++i)
        if (auto token = Convert(workbook, tokens.GetToken(i))) list->Add(std::move(token));
    return list;
}

} // namespace sorvelin::engine
