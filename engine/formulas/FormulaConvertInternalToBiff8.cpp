/*
 * Turns a parsed formula into BIFF8 bytes by way of a check, a writing pass and a patching pass.
 * Convert first tests the tokens against the kind of formula and falls back to a stored #N/A if
 * one is refused. Otherwise a TWriter appends the tokens in order to one buffer and their array or
 * range data to a second, noting where each token starts and which fields hold jumps. Names for
 * add-in style functions are inserted next, which moves later bytes, so jump distances can be
 * filled in only after that. The two buffers are joined last.
 */
#include "engine/formulas/FormulaConvertInternalToBiff8.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/formulas/ArrayDataToken.h"
#include "engine/formulas/BaseFunctionToken.h"
#include "engine/formulas/BaseRefToken.h"
#include "engine/formulas/CellFunctionData.h"
#include "engine/formulas/DataToken.h"
#include "engine/formulas/FormulaWorkbook.h"
#include "engine/formulas/IgnoreInCalcToken.h"
#include "engine/formulas/StructRefToken.h"
#include "engine/formulas/TableToken.h"
#include "engine/formulas/TokenOffset.h"
#include "engine/foundation/ByteUtilsLe.h"
#include "engine/foundation/DataStream.h"
#include "engine/foundation/EngineLimits.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/ExcelString.h"
#include "engine/foundation/ParsedTokenList.h"
#include "engine/foundation/Stream.h"
#include "engine/foundation/TextUtils.h"

namespace sorvelin::engine {

namespace {

// Types 1 to 3 list what they refuse. Ids are base ids, so one entry covers the token in whatever
// class it is stored.
bool IsForbidden(std::int32_t formulaType, std::int32_t baseId) {
    switch (formulaType) {
    case 1:
        return baseId == 0x01 || baseId == 0x02 || baseId == 0x24 || baseId == 0x25 || baseId == 0x2A ||
               baseId == 0x2B || baseId == 0x2C || baseId == 0x2D;
    case 2:
        return baseId == 0x01 || baseId == 0x02 || baseId == 0x0F || baseId == 0x10 || baseId == 0x20 ||
               baseId == 0x26 || baseId == 0x28 || (baseId >= 0x39 && baseId <= 0x3D);
    case 3:
        return baseId == 0x01 || baseId == 0x02 || baseId == 0x0F || baseId == 0x10 || baseId == 0x20 ||
               baseId == 0x26 || baseId == 0x28 || baseId == 0x39 || baseId == 0x3A || baseId == 0x3C;
    case 4:
        // This type works the other way round: it lists what it accepts. A plain integer (0x1E) or
        // an operator such as 0x03 is refused, while a 3D reference (0x3A) passes.
        return !(baseId == 0x10 || baseId == 0x15 || baseId == 0x29 || (baseId >= 0x39 && baseId <= 0x3D));
    default:
        // Type 0 and unknown types have no restrictions here.
        return false;
    }
}

// Holds the state of one conversion. Run moves the expression buffer out at the end, so an object
// serves for one formula only. Neither the workbook nor the token list is owned, and both must
// outlive the call.
class TWriter {
public:
    TWriter(IFormulaWorkbook* workbook, const TParsedTokenList& tokens) : FWorkbook(workbook), FTokens(tokens) {}

    void Run(TBytes& data, std::int32_t& tokenSize) {
        const std::int32_t count = FTokens.Count();
        // One entry more than there are tokens: the last holds the end of the expression, so a
        // jump may target the index just past the final token.
        FPositions.assign(static_cast<std::size_t>(count) + 1, 0);
        for (std::int32_t i = 0; i < count; ++i) {
            FPositions[static_cast<std::size_t>(i)] = Size();
            WriteToken(i, FTokens.GetToken(i));
        }
        FPositions[static_cast<std::size_t>(count)] = Size();
        // Must come after all tokens are written, since ArgumentStart's result is looked up in
        // FPositions, and before FillJumps, since each insertion changes distances.
        for (const std::int32_t index : FFutureFunctions)
            InsertFutureName(index);
        FillJumps();
        // Taken after the insertions but before the extra data is appended, because the size
        // covers the token stream alone. It also has to be read before FExpr is moved from.
        tokenSize = Size();
        data = std::move(FExpr);
        // Extra data carries no reference back to its token. A reader matches the two by order, so
        // FExtra must be filled in the same order as the tokens.
        data.insert(data.end(), FExtra.begin(), FExtra.end());
    }

private:
    std::int32_t Size() const { return static_cast<std::int32_t>(FExpr.size()); }

    // Keeps only the low 8 bits of v; callers check the range where it matters.
    static void PutByte(TBytes& b, std::int32_t v) { b.push_back(static_cast<std::uint8_t>(v)); }
    static void PutZeros(TBytes& b, std::int32_t n) { b.insert(b.end(), static_cast<std::size_t>(n), 0); }
    // Copies the bytes in the order the machine holds them, which is the file's order on a
    // little-endian machine.
    static void PutDouble(TBytes& b, double v) {
        std::uint8_t raw[8];
        std::memcpy(raw, &v, 8);
        b.insert(b.end(), raw, raw + 8);
    }
    // Characters after the option byte: one byte each when they all fit, else two.
    static void PutChars(TBytes& b, std::u16string_view text) {
        // The length is not written here, because callers store it in different widths: one byte
        // for a string token, two for a string in an array.
        if (!NeedsWideChars(text)) {
            PutByte(b, 0);
            for (const char16_t c : text)
                PutByte(b, c);
        } else {
            PutByte(b, 1);
            for (const char16_t c : text)
                AppendUInt16(b, c);
        }
    }

    // Reserves a two-byte field and records its own byte position, not that of the token, against
    // the token index. FillJumps measures from that position.
    void JumpField(std::int32_t tokenIndex) {
        FJumps.Add(Size(), tokenIndex);
        AppendUInt16(FExpr, 0);
    }

    static void CheckAbsRow(std::int32_t row) {
        // Row is zero-based and the message one-based: row 65536 is reported as 65537 of 65536.
        // Widening before adding 1 keeps the largest 32-bit row from overflowing.
        if (row < 0 || row > 0xFFFF) Raise(TEngineError::TooManyRows, {static_cast<std::int64_t>(row) + 1, 65536});
    }
    static void CheckAbsCol(std::int32_t col) {
        if (col < 0 || col > 0xFF) Raise(TEngineError::TooManyColumns, {static_cast<std::int64_t>(col) + 1, 256});
    }

    static std::int32_t RowField(std::int32_t row, bool absolute, bool relToCell, bool isError) {
        // An error reference points at no real cell, so a row beyond the two-byte field is cut to
        // the last one that fits.
        if (isError && row > 0xFFFF) row = 0xFFFF;
        // A row that is absolute, or belongs to a reference not stored as offsets, is a real row
        // number. The rest of the method deals with signed offsets.
        if (absolute || !relToCell) return CollapseMaxRow(row);
        if (row < -32768 || row > 32766) Raise(TEngineError::TooManyRows, {row, 65536});
        // A negative offset is stored as two's complement: -3 becomes 0xFFFD.
        return static_cast<std::uint16_t>(row);
    }
    // The column field also carries the flags of both coordinates, so it needs the row's flag too.
    // The column takes the low 8 bits, bit 14 marks a relative column and bit 15 a relative row.
    // Column 2 gives 0x0002 when both are absolute and 0xC002 when both are relative.
    static std::int32_t ColField(std::int32_t col, bool colAbsolute, bool rowAbsolute, bool relToCell, bool isError) {
        if (isError && col > 0xFF) col = 0xFF;
        std::int32_t field;
        if (colAbsolute || !relToCell)
            field = CollapseMaxCol(col);
        else {
            if (col < -128 || col > 126) Raise(TEngineError::TooManyColumns, {col, 256});
            // The cast to 8 bits keeps a negative offset out of the flag bits: -1 becomes 0xFF,
            // not 0xFFFF.
            field = static_cast<std::uint8_t>(col);
        }
        if (!colAbsolute) field |= 0x4000;
        if (!rowAbsolute) field |= 0x8000;
        return field;
    }

    void WriteCell(TRefToken& ref, bool isError) {
        const bool rel = ref.IsRelativeToCell();
        AppendUInt16(FExpr, RowField(ref.Row(), ref.RowAbsolute(), rel, isError));
        AppendUInt16(FExpr, ColField(ref.Col(), ref.ColAbsolute(), ref.RowAbsolute(), rel, isError));
    }

    // Both rows go before both columns, and each column field takes the row flag of its own
    // corner, so mixed forms such as A$1:$B2 keep their flags.
    void WriteArea(TAreaToken& area, bool isError) {
        const bool rel = area.IsRelativeToCell();
        AppendUInt16(FExpr, RowField(area.Row1(), area.Row1Absolute(), rel, isError));
        AppendUInt16(FExpr, RowField(area.Row2(), area.Row2Absolute(), rel, isError));
        AppendUInt16(FExpr, ColField(area.Col1(), area.Col1Absolute(), area.Row1Absolute(), rel, isError));
        AppendUInt16(FExpr, ColField(area.Col2(), area.Col2Absolute(), area.Row2Absolute(), rel, isError));
    }

    void WriteArray(const TArrayDataToken& array) {
        const TFormulaValueArray2& values = array.Values();
        const std::int32_t rows = values ? static_cast<std::int32_t>(values->size()) : 0;
        // The width comes from the first row; the loop below raises if another row differs, since
        // the stored size is valid only for a rectangle. A missing or empty array gives 0 and
        // raises too.
        const std::int32_t cols = rows > 0 ? static_cast<std::int32_t>((*values)[0].size()) : 0;
        if (cols < 1 || cols > 256) Raise(TEngineError::ArrayColumnCountInvalid, {cols, 256});
        if (rows < 1 || rows > MaxRowIndex() + 1) Raise(TEngineError::ArrayRowCountInvalid, {rows, MaxRowIndex() + 1});
        // Sizes are stored less one, which lets 256 columns fit in a byte as 255.
        PutByte(FExtra, cols - 1);
        AppendUInt16(FExtra, rows - 1);
        for (const TFormulaValueRow& row : *values) {
            if (static_cast<std::int32_t>(row.size()) != cols)
                Raise(TEngineError::ArrayColumnCountInvalid, {static_cast<std::int32_t>(row.size()), 256});
            for (const TSingleFormulaValue& v : row) {
                // Each value is a tag byte and its content. All but strings take 8 bytes after the
                // tag, so short values are padded with zeros: a boolean is 0x04, one byte and 7
                // zeros.
                switch (v.Kind()) {
                case TFormulaValueKind::Empty:
                    PutByte(FExtra, 0x00);
                    PutZeros(FExtra, 8);
                    break;
                case TFormulaValueKind::Number:
                case TFormulaValueKind::DateTime:
                    PutByte(FExtra, 0x01);
                    PutDouble(FExtra, v.Number());
                    break;
                case TFormulaValueKind::StringValue: {
                    std::u16string text = v.AsString();
                    // A longer string inside an array is cut to 255 characters, whereas a string
                    // token of that length raises an error in WriteToken.
                    if (text.size() > 255) text.resize(255);
                    PutByte(FExtra, 0x02);
                    AppendUInt16(FExtra, static_cast<std::int32_t>(text.size()));
                    PutChars(FExtra, text);
                    break;
                }
                case TFormulaValueKind::Boolean:
                    PutByte(FExtra, 0x04);
                    PutByte(FExtra, v.AsBoolean() ? 1 : 0);
                    PutZeros(FExtra, 7);
                    break;
                case TFormulaValueKind::Error:
                    PutByte(FExtra, 0x10);
                    PutByte(FExtra, v.AsError());
                    PutZeros(FExtra, 7);
                    break;
                default:
                    Raise(TEngineError::FormulaTokenUnsupported, {static_cast<std::int32_t>(v.Kind())});
                }
            }
        }
    }

    // WriteToken has already stored the 0x19 byte; this adds the byte that tells the attributes
    // apart and its two-byte argument.
    void WriteAttr(std::int32_t index, TBaseParsedToken* token) {
        if (dynamic_cast<TAttrSumToken*>(token)) {
            PutByte(FExpr, 0x10);
            AppendUInt16(FExpr, 0);
        } else if (dynamic_cast<TAttrVolatileToken*>(token)) {
            PutByte(FExpr, 0x01);
            AppendUInt16(FExpr, 0);
        } else if (auto* space = dynamic_cast<TAttrSpaceToken*>(token)) {
            // The low bit added to 0x40 marks the space token as volatile too.
            PutByte(FExpr, space->Volatile() ? 0x41 : 0x40);
            PutByte(FExpr, space->Kind());
            PutByte(FExpr, space->Count());
        } else if (dynamic_cast<TAttrOptIfToken*>(token)) {
            PutByte(FExpr, 0x02);
            JumpField(index);
        } else if (auto* choose = dynamic_cast<TAttrOptChooseToken*>(token)) {
            const auto& targets = choose->Targets();
            if (targets.empty() || targets.size() > 0x10000) Raise(TEngineError::AdapterInternalError);
            PutByte(FExpr, 0x04);
            // The count is stored less one, as the last target is not counted among the choices.
            // That is why up to 0x10000 targets fit in two bytes.
            AppendUInt16(FExpr, static_cast<std::int32_t>(targets.size()) - 1);
            // One key stands for the whole table and marks its first byte. With three targets, the
            // count is 2 and six bytes are reserved.
            FJumps.Add(Size(), index);
            PutZeros(FExpr, static_cast<std::int32_t>(targets.size()) * 2);
        } else if (dynamic_cast<TAttrGotoToken*>(token)) {
            PutByte(FExpr, 0x08);
            JumpField(index);
        } else
            Raise(TEngineError::AdapterInternalError);
    }

    void WriteToken(std::int32_t index, TBaseParsedToken* token) {
        // Handled before the switch because a structured reference writes its own payload,
        // whatever its base id.
        if (auto* structRef = dynamic_cast<TStructRefToken*>(token)) {
            PutByte(FExpr, structRef->GetId());
            TMemoryStream payload;
            structRef->WriteBiff8Payload(payload);
            FExpr.insert(FExpr.end(), payload.Data().begin(), payload.Data().end());
            return;
        }
        const std::int32_t baseId = token->GetBaseId();
        // The stored byte is the full id, including the token class, while the switch needs only
        // the base id to choose the layout.
        PutByte(FExpr, token->GetId());
        switch (baseId) {
        case 0x01: {
            auto* exp = static_cast<TExp_Token*>(token);
            CheckAbsRow(exp->Row());
            CheckAbsCol(exp->Col());
            AppendUInt16(FExpr, exp->Row());
            AppendUInt16(FExpr, exp->Col());
            return;
        }
        case 0x02: {
            auto* table = dynamic_cast<TTableObjToken*>(token);
            if (!table) Raise(TEngineError::AdapterInternalError);
            // Row and column are held to the sheet limits for TTableToken only; other table
            // objects have theirs written as they are.
            if (dynamic_cast<TTableToken*>(token)) {
                CheckAbsRow(table->Row());
                CheckAbsCol(table->Col());
            }
            AppendUInt16(FExpr, table->Row());
            AppendUInt16(FExpr, table->Col());
            return;
        }
        case 0x17: {
            auto* str = static_cast<TStrDataToken*>(token);
            const std::u16string text = str->GetText();
            // The length has a single byte, so a longer text cannot be stored and raises instead
            // of being cut.
            if (text.size() > 255) Raise(TEngineError::FormulaStringTooLong, {text, u""});
            PutByte(FExpr, static_cast<std::int32_t>(text.size()));
            PutChars(FExpr, text);
            return;
        }
        case 0x19:
            WriteAttr(index, token);
            return;
        case 0x1C:
            PutByte(FExpr, static_cast<TErrDataToken*>(token)->GetErrorCode());
            return;
        case 0x1D:
            PutByte(FExpr, static_cast<TBoolDataToken*>(token)->GetValue() ? 1 : 0);
            return;
        case 0x1E:
            AppendUInt16(FExpr, static_cast<std::int32_t>(static_cast<TIntDataToken*>(token)->GetValue()));
            return;
        case 0x1F:
            PutDouble(FExpr, static_cast<TNumDataToken*>(token)->GetValue());
            return;
        case 0x20:
            // The token itself carries only seven filler bytes; the size and values go to FExtra.
            PutZeros(FExpr, 7);
            WriteArray(*static_cast<TArrayDataToken*>(token));
            return;
        case 0x21:
            // No argument count is stored for this token: the function id alone fixes it.
            AppendUInt16(FExpr, static_cast<TBaseFunctionToken*>(token)->GetFuncData().Id);
            return;
        case 0x22: {
            auto* function = static_cast<TBaseFunctionToken*>(token);
            const TCellFunctionData& data = function->GetFuncData();
            if (data.IsFuture) {
                // Such a function has no number of its own in BIFF8. It is stored as function 255,
                // whose first argument is the name to call, hence the extra argument: two
                // arguments are stored as 3. The name token is inserted later, by
                // InsertFutureName.
                PutByte(FExpr, function->ArgCount() + 1);
                AppendUInt16(FExpr, 255);
                FFutureFunctions.push_back(index);
            } else {
                PutByte(FExpr, function->ArgCount());
                AppendUInt16(FExpr, data.Id);
            }
            return;
        }
        case 0x23:
            AppendUInt16(FExpr, static_cast<TNameToken*>(token)->NameIndex());
            AppendUInt16(FExpr, 0);
            return;
        case 0x24:
        case 0x2A:
        case 0x2C:
            // Base id 0x2A is the error form. Whether the coordinates are offsets is asked of the
            // token itself, in WriteCell, and not decided by its id.
            if (auto* ref = AsRefToken(token)) return WriteCell(*ref, baseId == 0x2A);
            Raise(TEngineError::AdapterInternalError);
        case 0x25:
        case 0x2B:
        case 0x2D:
            if (auto* area = AsAreaToken(token)) return WriteArea(*area, baseId == 0x2B);
            Raise(TEngineError::AdapterInternalError);
        case 0x26: {
            auto* mem = dynamic_cast<TMemAreaToken*>(token);
            if (!mem) Raise(TEngineError::AdapterInternalError);
            // Four filler bytes precede the length of the subexpression. The ranges go to FExtra,
            // each as two rows and then two columns.
            PutZeros(FExpr, 4);
            JumpField(index);
            AppendUInt16(FExtra, static_cast<std::int32_t>(mem->Ranges().size()));
            for (const TRefRange& r : mem->Ranges()) {
                AppendUInt16(FExtra, CollapseMaxRow(r.FirstRow));
                AppendUInt16(FExtra, CollapseMaxRow(r.LastRow));
                AppendUInt16(FExtra, CollapseMaxCol(r.FirstCol));
                AppendUInt16(FExtra, CollapseMaxCol(r.LastCol));
            }
            return;
        }
        case 0x27:
        case 0x28: {
            // The error a ptgMemErr saw is kept in its first byte.
            auto* err = dynamic_cast<TMemErrToken*>(token);
            // For a token that is not a TMemErrToken the byte is 0.
            PutByte(FExpr, err ? err->ErrorCode() : 0);
            PutZeros(FExpr, 3);
            JumpField(index);
            return;
        }
        case 0x29:
        case 0x2E:
        case 0x2F:
            // These tokens hold only the length of the subexpression that follows them.
            JumpField(index);
            return;
        case 0x39: {
            auto* name = static_cast<TNameXToken*>(token);
            AppendUInt16(FExpr, name->GetExternSheet());
            AppendUInt16(FExpr, name->NameIndex());
            AppendUInt16(FExpr, 0);
            return;
        }
        case 0x3A:
        case 0x3C:
            if (auto* ref = AsRefToken(token)) {
                // The sheet index comes before the cell, which is otherwise laid out as in a
                // reference without a sheet.
                AppendUInt16(FExpr, ref->GetExternSheet());
                return WriteCell(*ref, baseId == 0x3C);
            }
            Raise(TEngineError::AdapterInternalError);
        case 0x3B:
        case 0x3D:
            if (auto* area = AsAreaToken(token)) {
                AppendUInt16(FExpr, area->GetExternSheet());
                return WriteArea(*area, baseId == 0x3D);
            }
            Raise(TEngineError::AdapterInternalError);
        default:
            // Operators and the like in this range consist of their id byte alone, already
            // written. Any other unknown id raises, since its layout could not be stored.
            if (baseId >= 0x03 && baseId <= 0x16) return;
            Raise(TEngineError::AdapterInternalError);
        }
    }

    // The token index where the arguments of the function at index start.
    std::int32_t ArgumentStart(std::int32_t index) const {
        // Walks back through the postfix tokens, one argument at a time. A token taking n
        // arguments settles one need and adds n, so need changes by n - 1. For the argument 1+2,
        // stored as 1, 2, +, need goes 1, 2, 1, 0 and pos stops at the 1.
        std::int32_t pos = index;
        const std::int32_t args = FTokens.GetToken(index)->ArgCount();
        for (std::int32_t a = 0; a < args; ++a) {
            std::int32_t need = 1;
            while (need > 0) {
                // Running out of tokens means the list is not a balanced expression.
                if (pos <= 0) Raise(TEngineError::FormulaCannotEvaluate, {u""});
                TBaseParsedToken* t = FTokens.GetToken(--pos);
                // Tokens that calculation ignores produce no value, so they must not count as
                // operands.
                if (!dynamic_cast<TIgnoreInCalcToken*>(t)) need += t->ArgCount() - 1;
            }
        }
        // Ignored tokens in front of the first argument, such as those that announce a
        // subexpression, belong to it and are taken in. An attribute (0x19) ends the walk.
        while (pos > 0) {
            TBaseParsedToken* t = FTokens.GetToken(pos - 1);
            if (!dynamic_cast<TIgnoreInCalcToken*>(t) || t->GetBaseId() == 0x19) break;
            --pos;
        }
        return pos;
    }

    std::int32_t FutureNameNumber(const TCellFunctionData& data) const {
        const std::u16string name = data.GetFutureName();
        // Without a workbook there is no name list to search, and the call is stored with name
        // number 0.
        if (!FWorkbook) return 0;
        // Only a name flagged as an add-in function can carry the call.
        const std::u16string upper = ToUpperInv(name);
        // The match ignores case, and the number returned is one-based, so the first name gives 1.
        // With no match, or no name list, the error below is raised.
        if (INameRecordList* names = FWorkbook->GetNamedRangesInterface())
            for (std::int32_t i = 0; i < names->Count(); ++i)
                if (names->IsAddinFunction(i) && ToUpperInv(names->GetName(i)) == upper) return i + 1;
        Raise(TEngineError::NamedRangeNotFound, {name});
    }

    void InsertFutureName(std::int32_t index) {
        const auto& data = static_cast<TBaseFunctionToken*>(FTokens.GetToken(index))->GetFuncData();
        const std::int32_t number = FutureNameNumber(data);
        const std::int32_t start = ArgumentStart(index);
        // A byte position, valid at this moment only: earlier insertions are already counted in
        // FPositions.
        const std::int32_t at = FPositions[static_cast<std::size_t>(start)];
        // A name token built by hand: id 0x23, the name number low byte first, and two zero bytes,
        // the same layout WriteToken gives to 0x23.
        const std::uint8_t name[5] = {0x23, static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(number >> 8),
                                      0, 0};
        FExpr.insert(FExpr.begin() + at, name, name + 5);
        for (std::size_t i = static_cast<std::size_t>(start); i < FPositions.size(); ++i)
            FPositions[i] += 5;
        // Jump fields after the insertion point have moved as well, so their keys must follow, or
        // FillJumps would overwrite other bytes.
        FJumps.ShiftKeysFrom(at, 5);
    }

    std::int32_t PositionOf(std::int32_t target) const {
        // The upper bound includes the extra entry, so a target equal to the token count means the
        // end of the expression.
        if (target < 0 || target >= static_cast<std::int32_t>(FPositions.size())) RaiseFileInvalid();
        return FPositions[static_cast<std::size_t>(target)];
    }

    void FillJumps() {
        for (const std::int32_t p : FJumps.Keys()) {
            TBaseParsedToken* token = FTokens.GetToken(FJumps.Get(p));
            if (auto* choose = dynamic_cast<TAttrOptChooseToken*>(token)) {
                std::int32_t field = p;
                for (const std::int32_t target : choose->Targets()) {
                    // Distances in a choose table are measured from the table's first byte, for
                    // every entry. With three targets the table is six bytes long, so a target
                    // right after it is stored as 6.
                    PutUInt16(FExpr, field, PositionOf(target) - p);
                    field += 2;
                }
            } else if (dynamic_cast<TAttrOptIfToken*>(token))
                PutUInt16(FExpr, p, PositionOf(static_cast<TAttrGotoToken*>(token)->Target()) - (p + 2));
            else if (auto* jump = dynamic_cast<TAttrGotoToken*>(token)) {
                // A jump that skips nothing has no stored form (a damaged
                // formula read leniently); writing it would store 0xFFFF.
                const std::int32_t offset = PositionOf(jump->Target()) - (p + 2) - 1;
                if (offset < 0) RaiseFileInvalid();
                PutUInt16(FExpr, p, offset);
            } else if (auto* mem = AsSimpleMemToken(token))
                PutUInt16(FExpr, p, PositionOf(mem->End()) - (p + 2));
            else
                RaiseFileInvalid();
        }
    }

    IFormulaWorkbook* FWorkbook;
    const TParsedTokenList& FTokens;
    // The token stream; positions in FPositions and keys in FJumps are offsets into it, so an
    // insertion must update both.
    TBytes FExpr;
    TBytes FExtra;
    std::vector<std::int32_t> FPositions;
    // Byte position of each field awaiting a distance, mapped to the index of its token.
    TTokenOffset FJumps;
    // Token indexes, in the order written, of calls that still need their name token.
    std::vector<std::int32_t> FFutureFunctions;
};

} // namespace

void TFormulaConvertInternalToBiff8::Convert(IFormulaWorkbook* workbook, const TParsedTokenList& tokens,
                                             std::int32_t formulaType, TBytes& data, std::int32_t& tokenSize) {
    data.clear();
    tokenSize = 0;
    // A token the kind of formula cannot hold makes the whole formula #N/A, so
    // what is stored stays a balanced expression.
    for (std::int32_t i = 0; i < tokens.Count(); ++i) {
        TBaseParsedToken* token = tokens.GetToken(i);
        // A structured reference is judged as an error token (0x1C), not by its own base id.
        const std::int32_t baseId = dynamic_cast<TStructRefToken*>(token) ? 0x1C : token->GetBaseId();
        if (IsForbidden(formulaType, baseId)) {
            // An error token (0x1C) with code 0x2A, which is #N/A; it has no extra data, so both
            // sizes are 2.
            data = {0x1C, 0x2A};
            tokenSize = 2;
            return;
        }
    }
    // Built apart from data, so that if the writer raises, the caller is left with empty bytes and
    // size 0, not half a formula.
    TBytes result;
    std::int32_t size = 0;
    TWriter(workbook, tokens).Run(result, size);
    data = std::move(result);
    tokenSize = size;
}

} // namespace sorvelin::engine
