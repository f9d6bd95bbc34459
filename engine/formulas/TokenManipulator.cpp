/*
 * Parses, scans, shifts and saves formulas held as token lists. Parsing, BIFF8 conversion and
 * range shifts are handed to converter and arranger classes, while scans, name deletion and
 * relative references are done here by walking the list. The edits made in those walks first set
 * the list's current position, because its replace and offset calls act on the current token.
 * Deleting names takes two passes of UpdateDeletedNames, and the IDeletedRanges object carries the
 * mode and the marks from one formula to the next.
 */
#include "engine/formulas/TokenManipulator.h"

#include "engine/formulas/BaseFunctionToken.h"
#include "engine/formulas/BaseRefToken.h"
#include "engine/formulas/CellFunctionData.h"
#include "engine/formulas/DataToken.h"
#include "engine/formulas/FormulaConvertBiff8ToInternal.h"
#include "engine/formulas/FormulaConvertInternalToBiff8.h"
#include "engine/formulas/FormulaConvertInternalToText.h"
#include "engine/formulas/InsertOrMoveTokens.h"
#include "engine/formulas/StructRefToken.h"
#include "engine/foundation/DataStream.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/ParsedTokenList.h"

namespace sorvelin::engine {

namespace {
constexpr std::int32_t MaxFormulaTextForBiff8 = 1024;
}

std::unique_ptr<TParsedTokenList>
TTokenManipulator::ParseBiff8Formula(IFormulaWorkbook* names, std::int32_t row, std::int32_t col, TFunctionCache* cache,
                                     bool relative, std::int32_t byteCount, std::int32_t start,
                                     std::span<const std::uint8_t> data, bool& callsAggregate, bool& callsSubtotal) {
    TBiff8FormulaState state;
    // The state is local to one call and has to be initialised before Parse uses it.
    TFormulaConvertBiff8ToInternal::Init(state);
    // The false selects the cell form of the formula; ParseBiff8ObjectFormula passes true in the
    // same place.
    return TFormulaConvertBiff8ToInternal::Parse(state, names, row, cache, false, callsAggregate, callsSubtotal,
                                                 relative, byteCount, start, data, col);
}

std::unique_ptr<TParsedTokenList> TTokenManipulator::ParseBiff8ObjectFormula(IFormulaWorkbook* names, std::int32_t row,
                                                                             std::int32_t col, TFunctionCache* cache,
                                                                             bool relative, std::int32_t byteCount,
                                                                             std::int32_t start,
                                                                             std::span<const std::uint8_t> data) {
    TBiff8FormulaState state;
    TFormulaConvertBiff8ToInternal::Init(state);
    // Parse needs somewhere to report these two flags, but callers of the object form are not told
    // them.
    bool aggregate = false, subtotal = false;
    return TFormulaConvertBiff8ToInternal::Parse(state, names, row, cache, true, aggregate, subtotal, relative,
                                                 byteCount, start, data, col);
}

bool TTokenManipulator::Has3DRefs(const TParsedTokenList& tokens, bool includeNames) {
    for (std::int32_t i = tokens.Count() - 1; i >= 0; --i) {
        const std::int32_t id = tokens.GetToken(i)->GetBaseId();
        // 0x39 is an extern name, 0x3A a 3-D cell, 0x3B a 3-D area and 0x23 a defined name. A
        // structured reference has base id -1, so it never counts here.
        if (id == 0x39 || id == 0x3A || id == 0x3B || (includeNames && id == 0x23)) return true;
    }
    return false;
}

bool TTokenManipulator::HasExternalBookRefs(const TParsedTokenList& tokens, const IExternSheetReferences* references) {
    if (!references) return false;
    for (std::int32_t i = tokens.Count() - 1; i >= 0; --i) {
        TBaseParsedToken* token = tokens.GetToken(i);
        const std::int32_t id = token->GetBaseId();
        // The extern sheet is asked for only after the id test, on tokens that are known to carry
        // one.
        if ((id == 0x39 || id == 0x3A || id == 0x3B) && !references->IsLocalSheetRef(token->GetExternSheet()))
            return true;
    }
    return false;
}

void TTokenManipulator::ArrangeInsertRange(TParsedTokenList& tokens, const TXlsCellRange& range, std::int32_t cellRow,
                                           std::int32_t cellCol, std::int32_t rowCount, std::int32_t colCount,
                                           std::int32_t copyRowOffset, std::int32_t copyColOffset,
                                           const TArrangeSheetInfo& sheetInfo, bool keepAbsolute,
                                           TFormulaBounds* bounds) {
    TInsertTokens arranger(range, cellRow, cellCol, rowCount, colCount, copyRowOffset, copyColOffset, sheetInfo, false,
                           keepAbsolute, bounds);
    // The second argument tells the arranger whether the formula stands on the sheet being
    // changed, where references without a sheet name are affected too.
    arranger.Arrange(tokens, sheetInfo.FormulaSheet == sheetInfo.InsSheet);
}

void TTokenManipulator::ArrangeMoveRange(TParsedTokenList& tokens, const TXlsCellRange& range, std::int32_t cellRow,
                                         std::int32_t cellCol, std::int32_t newRow, std::int32_t newCol,
                                         const TArrangeSheetInfo& sheetInfo, TFormulaBounds* bounds) {
    TMoveTokens arranger(range, cellRow, cellCol, newRow, newCol, sheetInfo, bounds);
    arranger.Arrange(tokens, sheetInfo.FormulaSheet == sheetInfo.InsSheet);
}

void TTokenManipulator::ArrangeSheetsOnly(TParsedTokenList& tokens, const TArrangeSheetInfo& sheetInfo) {
    // The range ends before it begins, the cell is -1 and the counts and offsets are 0, so no cell
    // reference has anything to move by; what is left is the work driven by sheetInfo.
    TInsertTokens arranger(TXlsCellRange::Create(0, 0, -1, -1), -1, -1, 0, 0, 0, 0, sheetInfo, true, true);
    arranger.Arrange(tokens, sheetInfo.FormulaSheet == sheetInfo.InsSheet);
}

// Must run over the formulas with Update() false before any run with it true: the second pass
// relies on the marks set by the first.
void TTokenManipulator::UpdateDeletedNames(TParsedTokenList& tokens, IDeletedRanges& deleted) {
    for (std::int32_t i = tokens.Count() - 1; i >= 0; --i) {
        TBaseParsedToken* token = tokens.GetToken(i);
        // Tested by class before the id checks, because its base id of -1 would make the loop skip
        // it.
        if (auto* structRef = dynamic_cast<TStructRefToken*>(token)) {
            const std::int32_t externSheet = structRef->GetExternSheet();
            // A negative extern sheet means this workbook. Tables of another book are left alone,
            // as HasTable cannot answer for them.
            if (externSheet >= 0 && !deleted.IsLocalSheetRef(externSheet)) continue;
            // Done in the flagging pass: a reference whose table no longer exists turns into
            // #REF!. One without a table name is kept.
            if (!deleted.Update() && !structRef->TableName().empty() && !deleted.HasTable(structRef->TableName())) {
                tokens.SetPosition(i);
                tokens.ReplaceCurrentWithRefErr();
            }
            continue;
        }
        const std::int32_t baseId = token->GetBaseId();
        // 0x21 and 0x22 are function calls with a fixed and a variable number of arguments.
        if (baseId == 0x21 || baseId == 0x22) {
            // The hidden name a future function is stored through stays while the function is used.
            if (auto* function = dynamic_cast<TBaseFunctionToken*>(token);
                function && function->GetFuncData().IsFuture) {
                const std::int32_t index = deleted.IndexOfName(function->GetFuncData().GetFutureName());
                if (index >= 0) deleted.SetReferenced(index);
            }
            continue;
        }
        if (baseId != 0x23 && baseId != 0x39) continue;
        auto* name = AsNameToken(token);
        if (!name) continue;
        // An extern name of another book is an index into that book's names, so it must neither
        // mark nor renumber ours.
        if (baseId == 0x39 && !deleted.IsLocalSheetRef(name->GetExternSheet())) continue;
        // Tokens count names from 1 and the deletion from 0, so NameIndex 1 is position 0 and an
        // index of 0 is skipped below.
        const std::int32_t position = name->NameIndex() - 1;
        if (position < 0 || position >= deleted.Count()) continue;
        if (!deleted.Update()) {
            // Stops the recursion below when names refer to each other in a circle. For that the
            // mark has to be set before the name's own formula is visited.
            if (deleted.IsReferenced(position)) continue;
            deleted.SetReferenced(position);
            // Names used by a name in use stay too.
            if (TParsedTokenList* formula = deleted.NameFormula(position)) UpdateDeletedNames(*formula, deleted);
            continue;
        }
        // A surviving formula uses a name that the first pass never marked, so its new index
        // cannot be trusted.
        if (!deleted.IsReferenced(position)) Raise(TEngineError::ReferencedRangeDelete);
        // With positions 1 and 2 deleted, NameIndex 5 is position 4, two names before it are gone,
        // and the token gets NameIndex 3.
        const std::int32_t renumbered = position - deleted.DeletedBefore(position);
        if (renumbered < 0) Raise(TEngineError::InternalError);
        name->SetNameIndex(renumbered + 1);
    }
}

void TTokenManipulator::MakeRelativeRefsAbsolute(TParsedTokenList& tokens, std::int32_t row, std::int32_t col,
                                                 std::int32_t format) {
    for (std::int32_t i = tokens.Count() - 1; i >= 0; --i) {
        const std::int32_t id = tokens.GetToken(i)->GetBaseId();
        // 0x2C and 0x2D are the relative cell and area; other tokens are passed over.
        if (id != 0x2C && id != 0x2D) continue;
        tokens.SetPosition(i);
        tokens.ReplaceCurrentRef(row, col, format);
    }
}

void TTokenManipulator::OffsetRelativeRefs(TParsedTokenList& tokens, std::int32_t rowOffset, std::int32_t colOffset,
                                           std::int32_t format) {
    for (std::int32_t i = tokens.Count() - 1; i >= 0; --i) {
        const std::int32_t id = tokens.GetToken(i)->GetBaseId();
        // Unlike MakeRelativeRefsAbsolute, this also takes 3-D cells and areas (0x3A, 0x3B). Plain
        // cells and areas (0x24, 0x25) are not offset.
        if (id != 0x2C && id != 0x2D && id != 0x3A && id != 0x3B) continue;
        tokens.SetPosition(i);
        tokens.OffsetCurrentRef(rowOffset, colOffset, format);
    }
}

void TTokenManipulator::CheckLength(const TParsedTokenList& tokens, IFormulaWorkbook* workbook) {
    // The list already knows its text length, so the text is built only for the error message.
    // Exactly 1024 characters pass; 1025 raise.
    if (tokens.GetTextLength() <= MaxFormulaTextForBiff8) return;
    Raise(TEngineError::FormulaTooLong,
          {TFormulaConvertInternalToText::AsStringWithGlobals(tokens, 0, 0, nullptr, workbook, -1, false, 0)});
}

std::int32_t TTokenManipulator::GetBiff8Size(const TParsedTokenList& tokens, std::int32_t formulaType) {
    CheckLength(tokens, nullptr);
    TBytes data;
    std::int32_t size = 0;
    TFormulaConvertInternalToBiff8::Convert(nullptr, tokens, formulaType, data, size);
    // data holds the expression and any extra data after it, while size counts the expression
    // alone, so the full size comes from data.
    return static_cast<std::int32_t>(data.size());
}

void TTokenManipulator::SaveBiff8Formula(IFormulaWorkbook* names, IDataStream& writer, std::int32_t formulaType,
                                         bool writeSize, const TParsedTokenList& tokens) {
    // Checking and converting come before the first write, so a formula that fails in either
    // leaves the writer untouched.
    CheckLength(tokens, names);
    TBytes data;
    std::int32_t size = 0;
    TFormulaConvertInternalToBiff8::Convert(names, tokens, formulaType, data, size);
    if (writeSize) writer.WriteWord(static_cast<std::uint16_t>(size));
    // Writes the extra data as well, which the size word before it does not count.
    writer.Write(data, static_cast<std::int32_t>(data.size()));
}

} // namespace sorvelin::engine
