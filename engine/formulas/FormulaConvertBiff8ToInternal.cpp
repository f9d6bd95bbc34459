/*
 * Turns the token bytes of a BIFF8 formula into a list of engine tokens in the same postfix order.
 * Parse picks a function cache and runs a TReader, which walks the token bytes once and takes
 * array constants and range lists from the extra data behind them. Jump targets are first kept as
 * byte positions and become token indexes after the last token is read. Lengths that do not fit
 * the data raise an invalid-file error, while a token without a rule throws TUnreadable, which
 * Parse turns into an error or, in recovery mode, an empty list.
 */
#include "engine/formulas/FormulaConvertBiff8ToInternal.h"

#include <cstring>
#include <vector>

#include "engine/formulas/ArrayDataToken.h"
#include "engine/formulas/BaseFunctionToken.h"
#include "engine/formulas/BaseRefToken.h"
#include "engine/formulas/CellFunctionData.h"
#include "engine/formulas/DataToken.h"
#include "engine/formulas/FormulaWorkbook.h"
#include "engine/formulas/IgnoreInCalcToken.h"
#include "engine/formulas/StaticToken.h"
#include "engine/formulas/TableToken.h"
#include "engine/formulas/TokenOffset.h"
#include "engine/foundation/ByteUtils.h"
#include "engine/foundation/DataStream.h"
#include "engine/foundation/DevuRerErrorInfo.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/FunctionCache.h"
#include "engine/foundation/ParsedTokenList.h"

namespace sorvelin::engine {

namespace {

constexpr std::int32_t Biff8Grid = 1;
// Calls of these two functions are reported to the caller of Parse through its callsSubtotal and
// callsAggregate results.
constexpr std::int32_t SubtotalFunctionId = 344;
constexpr std::int32_t AggregateFunctionId = 515;

// Raised inside the reader for a ptg it has no rule for; the caller decides
// between the error and recovery.
struct TUnreadable {
    // The token byte as read, with its class bits, so that the error message shows the value that
    // stands in the data.
    std::int32_t Id;
};

// One reader serves one formula: its positions only move forward and Run moves the tokens out at
// the end, so it cannot be run a second time.
class TReader {
public:
    TReader(const TBiff8FormulaState& state, IFormulaWorkbook* names, TFunctionCache& cache, bool objectFormula,
            bool relative, std::int32_t byteCount, std::int32_t start, std::span<const std::uint8_t> data)
        : FState(state), FNames(names), FCache(cache), FObjectFormula(objectFormula), FRelative(relative), FData(data) {
        // The sum is made in 64 bits, so a large start plus a large byteCount cannot wrap round
        // and pass the test. Later bounds checks rely on FEnd lying within the data.
        if (start < 0 || byteCount < 0 || static_cast<std::int64_t>(start) + byteCount > std::ssize(data))
            RaiseFileInvalid();
        FPos = start;
        FEnd = start + byteCount;
        // The extra data starts right behind the token bytes. With start 10 and byteCount 20,
        // tokens are read from 10 to 29 and the first array constant or range list from 30.
        FExtra = FEnd;
    }

    std::unique_ptr<TParsedTokenList> Run() {
        while (FPos < FEnd) {
            // Recorded before the token is read, so that a jump to this byte finds the index the
            // next token will get. A construct that adds no token leaves Count() unchanged, and a
            // jump to it then lands on the token that follows.
            FOffsets.Add(FPos, Count());
            ReadToken();
        }
        // The position just past the last token needs an entry too, since a goto or the end of a
        // mem token may point there.
        FOffsets.Add(FPos, Count());
        // This has to wait until all tokens are read: jumps may point forward, and ReadFuncVar may
        // still remove a token and shift the recorded indexes.
        for (TTokenPtr& token : FTokens)
            ResolveJumps(token.get());
        return std::make_unique<TParsedTokenList>(std::move(FTokens));
    }

    bool CallsAggregate = false;
    bool CallsSubtotal = false;

private:
    std::int32_t Count() const { return static_cast<std::int32_t>(FTokens.size()); }

    // Here n counts from the token's id byte at FPos, not from its operands, so a cell reference
    // asks for 5: the id, two row bytes and two column bytes. Byte and Double do no bounds check
    // of their own, which is why this must come first.
    void Need(std::int32_t n) const {
        if (n < 0 || FPos + static_cast<std::int64_t>(n) > FEnd) RaiseFileInvalid();
    }
    // The extra data has no length of its own, so its limit is the end of the whole span and not
    // FEnd.
    void NeedExtra(std::int64_t n) const {
        if (n < 0 || FExtra + n > std::ssize(FData)) RaiseFileInvalid();
    }
    std::int32_t Byte(std::int32_t at) const { return FData[static_cast<std::size_t>(at)]; }
    double Double(std::int32_t at) const {
        double v;
        // The position may have any alignment, so the eight bytes are copied instead of read
        // through a double pointer.
        std::memcpy(&v, FData.data() + at, 8);
        return v;
    }

    // count characters after the option byte at optionAt, one byte each or two
    // when the option says so; the option byte is there even for no characters.
    // next gets the position behind them.
    std::u16string ReadChars(std::int32_t count, std::int32_t optionAt, std::int32_t limit, std::int32_t& next) const {
        if (optionAt >= limit) RaiseFileInvalid();
        const bool wide = (Byte(optionAt) & 0x01) != 0;
        // Worked out in 64 bits before anything is allocated. With optionAt 10 and count 3, wide
        // text ends at 10 + 1 + 6 = 17 and narrow text at 14. A narrow byte becomes the character
        // with the same code, 0 to 255.
        const std::int64_t end = optionAt + 1 + static_cast<std::int64_t>(count) * (wide ? 2 : 1);
        if (end > limit) RaiseFileInvalid();
        std::u16string text(static_cast<std::size_t>(count), u'\0');
        for (std::int32_t i = 0; i < count; ++i)
            text[static_cast<std::size_t>(i)] =
                static_cast<char16_t>(wide ? BytesToUInt16(FData, optionAt + 1 + 2 * i) : Byte(optionAt + 1 + i));
        next = static_cast<std::int32_t>(end);
        return text;
    }

    void Add(TTokenPtr token) { FTokens.push_back(std::move(token)); }
    void Add(std::unique_ptr<TBaseParsedToken> token) { FTokens.push_back(TTokenPtr(token.release())); }

    // Absolute decoding: the last row and column of the BIFF8 grid stand for the engine's.
    static void DecodeAbs(std::int32_t rowField, std::int32_t colField, std::int32_t& row, std::int32_t& col,
                          bool& rowAbs, bool& colAbs) {
        // A set bit means relative, so the flags are inverted. A column field of 0xC003 gives a
        // relative row and a relative column 3, and 0x0003 gives both absolute.
        rowAbs = (colField & 0x8000) == 0;
        colAbs = (colField & 0x4000) == 0;
        row = ExpandMaxRow(rowField);
        col = ExpandMaxCol(colField & 0xFF);
    }
    static void DecodeRel(std::int32_t rowField, std::int32_t colField, std::int32_t& row, std::int32_t& col,
                          bool& rowAbs, bool& colAbs) {
        DecodeAbs(rowField, colField, row, col, rowAbs, colAbs);
        // A relative part is a signed offset: row 0xFFFF becomes -1 and column byte 0xFE becomes
        // -2. This replaces what DecodeAbs put there, which may have expanded 0xFFFF as the last
        // grid row. Absolute parts keep their expanded value.
        if (!rowAbs) row = static_cast<std::int16_t>(rowField);
        if (!colAbs) col = static_cast<std::int8_t>(colField & 0xFF);
    }

    // Reads a row field at at and a column field two bytes later. The caller has already checked
    // the length and moves FPos itself, so the same code serves plain references and 3D ones,
    // whose fields start behind the extern sheet index.
    void ReadCell(std::int32_t id, std::int32_t at, bool relativeDecoding, bool threeD, std::int32_t externSheet) {
        std::int32_t row, col;
        bool rowAbs, colAbs;
        if (relativeDecoding)
            DecodeRel(BytesToUInt16(FData, at), BytesToUInt16(FData, at + 2), row, col, rowAbs, colAbs);
        else
            DecodeAbs(BytesToUInt16(FData, at), BytesToUInt16(FData, at + 2), row, col, rowAbs, colAbs);
        if (!threeD) {
            if (relativeDecoding)
                Add(std::make_unique<TRefNToken>(id, row, col, rowAbs, colAbs, Biff8Grid));
            else
                Add(std::make_unique<TRefToken>(id, row, col, rowAbs, colAbs));
        } else if (relativeDecoding)
            Add(std::make_unique<TRef3dNToken>(id, externSheet, row, col, rowAbs, colAbs, Biff8Grid));
        else
            Add(std::make_unique<TRef3dToken>(id, externSheet, row, col, rowAbs, colAbs));
    }

    void ReadArea(std::int32_t id, std::int32_t at, bool relativeDecoding, bool threeD, std::int32_t externSheet) {
        std::int32_t r1, c1, r2, c2;
        bool r1Abs, c1Abs, r2Abs, c2Abs;
        if (relativeDecoding) {
            // Both rows are stored before both columns, so the first corner is at offsets 0 and 4
            // and the second at 2 and 6. Each corner has its own relative flags in its own column
            // field.
            DecodeRel(BytesToUInt16(FData, at), BytesToUInt16(FData, at + 4), r1, c1, r1Abs, c1Abs);
            DecodeRel(BytesToUInt16(FData, at + 2), BytesToUInt16(FData, at + 6), r2, c2, r2Abs, c2Abs);
        } else {
            DecodeAbs(BytesToUInt16(FData, at), BytesToUInt16(FData, at + 4), r1, c1, r1Abs, c1Abs);
            DecodeAbs(BytesToUInt16(FData, at + 2), BytesToUInt16(FData, at + 6), r2, c2, r2Abs, c2Abs);
        }
        if (!threeD) {
            if (relativeDecoding)
                Add(std::make_unique<TAreaNToken>(id, r1, c1, r1Abs, c1Abs, r2, c2, r2Abs, c2Abs, Biff8Grid));
            else
                Add(std::make_unique<TAreaToken>(id, r1, c1, r1Abs, c1Abs, r2, c2, r2Abs, c2Abs));
        } else if (relativeDecoding)
            Add(std::make_unique<TArea3dNToken>(id, externSheet, r1, c1, r1Abs, c1Abs, r2, c2, r2Abs, c2Abs,
                                                Biff8Grid));
        else
            Add(std::make_unique<TArea3dToken>(id, externSheet, r1, c1, r1Abs, c1Abs, r2, c2, r2Abs, c2Abs));
    }

    void ReadArray(std::int32_t id) {
        NeedExtra(3);
        // Both sizes are stored less one: a column byte of 2 and a row word of 1 mean 3 columns by
        // 2 rows, and the check below then asks for at least 24 more bytes.
        const std::int32_t cols = Byte(FExtra) + 1;
        const std::int32_t rows = BytesToUInt16(FData, FExtra + 1) + 1;
        FExtra += 3;
        // Every element takes at least 4 bytes (an empty string): refuse sizes the
        // data cannot hold before allocating them.
        NeedExtra(static_cast<std::int64_t>(rows) * cols * 4);
        auto values = std::make_shared<TFormulaValueRows>(static_cast<std::size_t>(rows),
                                                          TFormulaValueRow(static_cast<std::size_t>(cols)));
        // Values are stored row by row. A string has a variable length, and ReadChars moves FExtra
        // behind it; the other kinds read here take 9 bytes, the kind byte and 8 more, however few
        // of those they use.
        for (TFormulaValueRow& row : *values)
            for (TSingleFormulaValue& v : row) {
                NeedExtra(1);
                const std::int32_t kind = Byte(FExtra);
                if (kind == 0x02) {
                    NeedExtra(4);
                    v = TSingleFormulaValue::CreateString(ReadChars(BytesToUInt16(FData, FExtra + 1), FExtra + 3,
                                                                    static_cast<std::int32_t>(std::ssize(FData)),
                                                                    FExtra));
                    continue;
                }
                NeedExtra(9);
                switch (kind) {
                case 0x00:
                    v = TSingleFormulaValue();
                    break;
                case 0x01:
                    v = TSingleFormulaValue(Double(FExtra + 1));
                    break;
                case 0x04:
                    v = TSingleFormulaValue(Byte(FExtra + 1) != 0);
                    break;
                case 0x10:
                    v = TSingleFormulaValue::CreateError(Byte(FExtra + 1));
                    break;
                default:
                    Raise(TEngineError::FormulaTokenUnsupported, {kind});
                }
                FExtra += 9;
            }
        // The cache takes ownership of the array token and returns a pointer to it; the formula's
        // list gets what CloneIfNeeded returns for that token.
        TArrayDataToken* array = FCache.AddArrayToken(std::make_unique<TArrayDataToken>(id, std::move(values)));
        Add(array->CloneIfNeeded());
    }

    std::vector<TRefRange> ReadRanges() {
        NeedExtra(2);
        const std::int32_t count = BytesToUInt16(FData, FExtra);
        FExtra += 2;
        // The count is checked against the data before the vector is sized. Each range takes 8
        // bytes, two rows and then two columns, and is kept as stored, without the grid expansion
        // that DecodeAbs applies.
        NeedExtra(static_cast<std::int64_t>(count) * 8);
        std::vector<TRefRange> ranges(static_cast<std::size_t>(count));
        for (TRefRange& r : ranges) {
            r.FirstRow = BytesToUInt16(FData, FExtra);
            r.LastRow = BytesToUInt16(FData, FExtra + 2);
            r.FirstCol = BytesToUInt16(FData, FExtra + 4);
            r.LastCol = BytesToUInt16(FData, FExtra + 6);
            FExtra += 8;
        }
        return ranges;
    }

    void AddFunction(std::int32_t id, const TCellFunctionData& function, std::int32_t argCount) {
        Add(CreateFunctionTokenOfClass(id, function, argCount)->CloneIntoCache(FCache));
    }

    // Index of the last token of the first argument of a call with argCount
    // operands ending before index end; -1 when there is none.
    std::int32_t FirstArgumentEnd(std::int32_t end, std::int32_t argCount) const {
        // Walks back over the postfix tokens, skipping the last argCount - 1 arguments. An
        // argument is complete when need reaches 0, and each token fills one need and adds its own
        // operands. For name, 1, 2, 3, + with three arguments, the + raises need to 2, then 3 and
        // 2 bring it to 0; the 1 is the next argument, and index 0, the name, is returned.
        std::int32_t pos = end;
        for (std::int32_t a = 0; a < argCount - 1; ++a) {
            std::int32_t need = 1;
            while (need > 0) {
                if (pos <= 0) return -1;
                TBaseParsedToken* t = FTokens[static_cast<std::size_t>(--pos)].get();
                if (!dynamic_cast<TIgnoreInCalcToken*>(t)) need += t->ArgCount() - 1;
            }
        }
        // Tokens that calculation ignores, such as whitespace, may stand behind the first argument
        // and are stepped over to reach its real last token.
        while (pos > 0) {
            TBaseParsedToken* t = FTokens[static_cast<std::size_t>(pos - 1)].get();
            if (!dynamic_cast<TIgnoreInCalcToken*>(t)) return pos - 1;
            --pos;
        }
        return -1;
    }

    // A call of function 255 whose first argument names "_xlfn.X" is a call of X.
    const TCellFunctionData* FutureFunction(std::int32_t argCount, std::int32_t& nameAt) const {
        if (argCount < 1 || !FNames) return nullptr;
        nameAt = FirstArgumentEnd(Count(), argCount);
        if (nameAt < 0) return nullptr;
        TBaseParsedToken* token = FTokens[static_cast<std::size_t>(nameAt)].get();
        // The exact type is required, because a TNameXToken derives from TNameToken but its index
        // may count names of another book.
        if (typeid(*token) != typeid(TNameToken)) return nullptr;
        INameRecordList* names = FNames->GetNamedRangesInterface();
        // The token's index is 1-based and the name list is 0-based. The index comes straight from
        // the data, so it is checked against the list before use.
        const std::int32_t index = static_cast<TNameToken*>(token)->NameIndex() - 1;
        if (!names || index < 0 || index >= names->Count()) return nullptr;
        std::u16string name = names->GetName(index);
        static constexpr std::u16string_view prefix = u"_xlfn.";
        if (name.size() <= prefix.size()) return nullptr;
        // Only ASCII letters are folded, which is enough for the prefix test, and the rest of the
        // name goes to the lookup in upper case: "_xlfn.Stdev.s" is looked up as "STDEV.S".
        for (char16_t& c : name)
            if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
        if (name.compare(0, prefix.size(), u"_XLFN.") != 0) return nullptr;
        return FindFunctionByName(std::u16string_view(name).substr(prefix.size()));
    }

    // Natural-language (label) references: a two-byte kind and four bytes that
    // point at the label cell. They only remember how the user typed the
    // reference; the ordinary reference tokens that follow carry its meaning
    // and what it computes, so the marker is passed over. The pivot-field name
    // (kind 0x1D) is a real operand and is not read.
    void ReadLabelReference(std::int32_t id, std::int32_t at) {
        Need(6);
        switch (Byte(at)) {
        case 0x01: // label
        case 0x02: // row
        case 0x03: // column
        case 0x06: // row, value class
        case 0x07: // column, value class
        case 0x0A: // radical
        case 0x0B: // radical, whole sheet
        case 0x0D: // column, whole sheet
        case 0x0F: // column, whole sheet, value class
        case 0x10: // radical label
            FPos += 6;
            return;
        default:
            throw TUnreadable{id};
        }
    }

    void ReadFuncVar(std::int32_t id, std::int32_t at) {
        // Only the low seven bits hold the argument count; 0x83 means 3 arguments.
        std::int32_t argCount = Byte(at) & 0x7F;
        const std::int32_t index = BytesToUInt16(FData, at + 1);
        const TCellFunctionData* function = TryGetFunctionById(index);
        // An id without a table entry can still be kept here, since the call carries its own
        // argument count. The fixed form 0x21 has no count and must give up instead.
        if (!function) function = &GetOrCreateUnknownFunction(index);
        if (index == 255) {
            std::int32_t nameAt = -1;
            if (const TCellFunctionData* future = FutureFunction(argCount, nameAt)) {
                // The name was an argument only to function 255, so it goes and the count drops by
                // one. Positions recorded behind it must shift as well, or later jumps would land
                // one token too far. A call stored with 3 arguments, the name included, becomes a
                // call of the named function with 2.
                FTokens.erase(FTokens.begin() + nameAt);
                FOffsets.DecrementAfter(nameAt);
                --argCount;
                function = future;
            }
        }
        // Tested after the replacement above, so that a call which resolves to one of these
        // functions through its name is reported too.
        if (function->Id == SubtotalFunctionId) CallsSubtotal = true;
        if (function->Id == AggregateFunctionId) CallsAggregate = true;
        AddFunction(id, *function, argCount);
    }

    void ReadAttr(std::int32_t at) {
        Need(4);
        const std::int32_t type = Byte(at);
        const std::int32_t data = BytesToUInt16(FData, at + 1);
        // The order of these tests matters: a space attribute may also carry the volatile bit, as
        // in 0x41, and must be taken as a space before 0x01 is tested alone. A type with none of
        // the tested bits adds no token and its four bytes are passed over.
        if (type & 0x10)
            Add(GetSharedTokens().AttrSum->CloneIfNeeded());
        else if (type & 0x40) {
            // Whitespace kinds run 0..6; any other is a damaged formula, not a range fault.
            if (Byte(at + 1) >= TAttrSpaceCache::KindCount) RaiseFileInvalid();
            Add(FCache.GetAttrSpaceToken(Byte(at + 1), Byte(at + 2), (type & 0x01) != 0)->CloneIfNeeded());
        } else if (type & 0x01)
            Add(GetSharedTokens().AttrVolatile->CloneIfNeeded());
        else if (type & 0x02)
            Add(std::make_unique<TAttrOptIfToken>(FPos + 4 + data));
        else if (type & 0x04) {
            // A table of data + 1 words follows the header, with offsets counted from the table's
            // own start. With FPos 10 and data 2, the table is at 14 and takes 6 bytes; a first
            // entry of 6 points at 20, which is also where reading goes on.
            Need(4 + 2 * (data + 1));
            const std::int32_t table = FPos + 4;
            std::vector<std::int32_t> targets(static_cast<std::size_t>(data) + 1);
            for (std::int32_t i = 0; i <= data; ++i)
                targets[static_cast<std::size_t>(i)] = table + BytesToUInt16(FData, table + 2 * i);
            Add(std::make_unique<TAttrOptChooseToken>(std::move(targets)));
            FPos += 4 + 2 * (data + 1);
            return;
        } else if (type & 0x08)
            Add(std::make_unique<TAttrGotoToken>(FPos + 4 + data + 1));
        FPos += 4;
    }

    static TTokenPtr Shared(const TBaseParsedToken& token) { return token.CloneIfNeeded(); }

    // The tokens handled here are a single byte with no operands, so they come from the shared set
    // and ReadToken moves on by one.
    bool ReadOperator(std::int32_t id) {
        const TSharedTokens& s = GetSharedTokens();
        const TBaseParsedToken* token = nullptr;
        switch (id) {
        case 0x03:
            token = s.Add.get();
            break;
        case 0x04:
            token = s.Sub.get();
            break;
        case 0x05:
            token = s.Mul.get();
            break;
        case 0x06:
            token = s.Div.get();
            break;
        case 0x07:
            token = s.Power.get();
            break;
        case 0x08:
            token = s.Concat.get();
            break;
        case 0x09:
            token = s.LT.get();
            break;
        case 0x0A:
            token = s.LE.get();
            break;
        case 0x0B:
            token = s.EQ.get();
            break;
        case 0x0C:
            token = s.GE.get();
            break;
        case 0x0D:
            token = s.GT.get();
            break;
        case 0x0E:
            token = s.NE.get();
            break;
        case 0x0F:
            token = s.ISect.get();
            break;
        case 0x10:
            token = s.Union.get();
            break;
        case 0x11:
            token = s.Range.get();
            break;
        case 0x12:
            token = s.UPlus.get();
            break;
        case 0x13:
            token = s.Neg.get();
            break;
        case 0x14:
            token = s.Percent.get();
            break;
        case 0x15:
            token = s.Paren.get();
            break;
        case 0x16:
            token = s.MissingArg.get();
            break;
        default:
            return false;
        }
        Add(Shared(*token));
        return true;
    }

    void ReadToken() {
        const std::int32_t id = Byte(FPos);
        const std::int32_t at = FPos + 1;
        // No token id uses the top bit, so such a byte is unreadable before its base id is looked
        // up.
        if (id & 0x80) throw TUnreadable{id};
        const std::int32_t baseId = GetBaseTokenId(id);
        if (baseId >= 0x03 && baseId <= 0x16 && id == baseId) {
            ReadOperator(id);
            FPos = at;
            return;
        }
        // The base id selects the layout, while the full id goes into the token to keep its
        // operand class: 0x24, 0x44 and 0x64 are all read as a five-byte cell reference.
        switch (baseId) {
        case 0x01:
            Need(5);
            Add(std::make_unique<TExp_Token>(BytesToUInt16(FData, at), BytesToUInt16(FData, at + 2)));
            FPos += 5;
            return;
        case 0x02:
            Need(5);
            // The bytes are the same in both cases; only the caller knows whether the formula
            // belongs to an object, so its flag selects the token class.
            if (FObjectFormula)
                Add(std::make_unique<TTableObjToken>(BytesToUInt16(FData, at), BytesToUInt16(FData, at + 2)));
            else
                Add(std::make_unique<TTableToken>(BytesToUInt16(FData, at), BytesToUInt16(FData, at + 2)));
            FPos += 5;
            return;
        case 0x17: {
            Need(3);
            // ReadChars sets FPos behind the text. The count is a single byte, so the text cannot
            // pass 255 characters and the token is built without the length check.
            std::u16string text = ReadChars(Byte(at), at + 1, FEnd, FPos);
            Add(std::make_unique<TStrDataToken>(std::move(text), false, u""));
            return;
        }
        case 0x18:
            ReadLabelReference(id, at);
            return;
        case 0x19:
            ReadAttr(at);
            return;
        case 0x1C:
            Need(2);
            Add(std::make_unique<TErrDataToken>(Byte(at)));
            FPos += 2;
            return;
        case 0x1D:
            Need(2);
            Add(std::make_unique<TBoolDataToken>(Byte(at) == 1));
            FPos += 2;
            return;
        case 0x1E:
            Need(3);
            Add(std::make_unique<TIntDataToken>(BytesToUInt16(FData, at)));
            FPos += 3;
            return;
        case 0x1F:
            Need(9);
            Add(std::make_unique<TNumDataToken>(Double(at)));
            FPos += 9;
            return;
        case 0x20:
            Need(8);
            // The token bytes hold only the id and seven bytes that are skipped; the values come
            // from the extra data. ReadArray and ReadRanges share FExtra, so tokens must be read
            // in order for each to find its own block.
            ReadArray(id);
            FPos += 8;
            return;
        case 0x21: {
            Need(3);
            const TCellFunctionData* function = TryGetFunctionById(BytesToUInt16(FData, at));
            if (!function) throw TUnreadable{id};
            if (function->Id == SubtotalFunctionId) CallsSubtotal = true;
            if (function->Id == AggregateFunctionId) CallsAggregate = true;
            // The fixed form stores no argument count, so it is taken from the function's table
            // entry.
            AddFunction(id, *function, function->MinArgCount);
            FPos += 3;
            return;
        }
        case 0x22:
            Need(4);
            ReadFuncVar(id, at);
            FPos += 4;
            return;
        case 0x23:
            Need(5);
            Add(std::make_unique<TNameToken>(id, BytesToUInt16(FData, at)));
            FPos += 5;
            return;
        // Two ids share each of these layouts, and the id handed on tells the resulting tokens
        // apart. They are always decoded as absolute; the relative forms have their own ids, 0x2C
        // and 0x2D.
        case 0x24:
        case 0x2A:
            Need(5);
            ReadCell(id, at, false, false, 0);
            FPos += 5;
            return;
        case 0x25:
        case 0x2B:
            Need(9);
            ReadArea(id, at, false, false, 0);
            FPos += 9;
            return;
        case 0x2C:
            Need(5);
            ReadCell(id, at, true, false, 0);
            FPos += 5;
            return;
        case 0x2D:
            Need(9);
            ReadArea(id, at, true, false, 0);
            FPos += 9;
            return;
        case 0x26:
            Need(7);
            // The end is the byte position behind the covered tokens, kept until ResolveJumps
            // makes it an index: at FPos 20 with a length of 9 it is 20 + 7 + 9 = 36. The covered
            // tokens are still read as ordinary tokens.
            Add(std::make_unique<TMemAreaToken>(id, FPos + 7 + BytesToUInt16(FData, at + 4), ReadRanges()));
            FPos += 7;
            return;
        case 0x27:
            Need(7);
            Add(std::make_unique<TMemErrToken>(id, FPos + 7 + BytesToUInt16(FData, at + 4), Byte(at)));
            FPos += 7;
            return;
        case 0x28:
            Need(7);
            Add(std::make_unique<TMemNoMemToken>(id, FPos + 7 + BytesToUInt16(FData, at + 4)));
            FPos += 7;
            return;
        case 0x29:
            Need(3);
            Add(std::make_unique<TMemFuncToken>(id, FPos + 3 + BytesToUInt16(FData, at)));
            FPos += 3;
            return;
        case 0x2E:
            Need(3);
            Add(std::make_unique<TMemAreaNToken>(id, FPos + 3 + BytesToUInt16(FData, at)));
            FPos += 3;
            return;
        case 0x2F:
            Need(3);
            Add(std::make_unique<TMemNoMemNToken>(id, FPos + 3 + BytesToUInt16(FData, at)));
            FPos += 3;
            return;
        case 0x39:
            Need(7);
            Add(std::make_unique<TNameXToken>(id, BytesToUInt16(FData, at), BytesToUInt16(FData, at + 2)));
            FPos += 7;
            return;
        case 0x3A:
        case 0x3C:
        case 0x3B:
        case 0x3D: {
            const bool area = baseId == 0x3B || baseId == 0x3D;
            Need(area ? 11 : 7);
            const std::int32_t externSheet = BytesToUInt16(FData, at);
            // A reference to the formula's own sheet is stored as a plain one, without its extern
            // sheet. This is not done for relative decoding, where the 3D token is kept.
            if (!FRelative && FState.References && FState.References->IsLocalSheetRef(externSheet)) {
                // Maps each 3D id to its plain form and keeps the class bits: 0x3A gives 0x24,
                // 0x3B gives 0x25, 0x5A gives 0x44. The second pair needs 4 more, so 0x3C gives
                // 0x2A and 0x3D gives 0x2B.
                const std::int32_t plainId = id - (0x3A - 0x24) + (baseId >= 0x3C ? 0x06 - 0x02 : 0);
                if (area)
                    ReadArea(plainId, at + 2, false, false, 0);
                else
                    ReadCell(plainId, at + 2, false, false, 0);
            } else if (area)
                ReadArea(id, at + 2, FRelative, true, externSheet);
            else
                ReadCell(id, at + 2, FRelative, true, externSheet);
            FPos += area ? 11 : 7;
            return;
        }
        default:
            throw TUnreadable{id};
        }
    }

    // Replaces each byte position by the token index that FOffsets holds for it. It must run once
    // per token, since a second pass would take the indexes for positions.
    void ResolveJumps(TBaseParsedToken* token) {
        if (auto* choose = AsAttrOptChooseToken(token)) {
            for (std::int32_t& target : choose->Targets())
                target = FOffsets.Get(target);
        } else if (auto* jump = AsAttrGotoToken(token))
            jump->SetTarget(FOffsets.Get(jump->Target()));
        else if (auto* mem = AsSimpleMemToken(token))
            mem->SetEnd(FOffsets.Get(mem->End()));
    }

    // Held by reference, so the state must outlive the reader; Parse keeps both within one call.
    const TBiff8FormulaState& FState;
    IFormulaWorkbook* FNames;
    TFunctionCache& FCache;
    bool FObjectFormula;
    bool FRelative;
    std::span<const std::uint8_t> FData;
    std::int32_t FPos = 0;
    std::int32_t FEnd = 0;
    std::int32_t FExtra = 0;
    std::vector<TTokenPtr> FTokens;
    TTokenOffset FOffsets;
};

} // namespace

// Resets only these three fields; the cache, file name and recovery mode in the state stay as they
// were.
void TFormulaConvertBiff8ToInternal::Init(TBiff8FormulaState& state) {
    state.Relative = false;
    state.ObjectFormula = false;
    state.References = nullptr;
}

void TFormulaConvertBiff8ToInternal::SetReferences(TBiff8FormulaState& state,
                                                   const IExternSheetReferences* references) {
    // Only the pointer is kept, so the object must stay alive while Parse is called with this
    // state. With null, 3D references keep their 3D form.
    state.References = references;
}

std::unique_ptr<TParsedTokenList>
TFormulaConvertBiff8ToInternal::Parse(const TBiff8FormulaState& state, IFormulaWorkbook* names, std::int32_t row,
                                      TFunctionCache* cache, bool objectFormula, bool& callsAggregate,
                                      bool& callsSubtotal, bool relative, std::int32_t byteCount, std::int32_t start,
                                      std::span<const std::uint8_t> data, std::int32_t col) {
    callsAggregate = false;
    callsSubtotal = false;
    // The caller's cache wins, then the one in the state, then the workbook's. Function and array
    // tokens are built through a cache, so parsing cannot start without one.
    TFunctionCache* useCache =
        cache ? cache : (state.Cache ? state.Cache : (names ? &names->GetFunctionCache() : nullptr));
    if (!useCache) Raise(TEngineError::AdapterInternalError);
    try {
        TReader reader(state, names, *useCache, objectFormula, relative, byteCount, start, data);
        auto tokens = reader.Run();
        // Copied only after a full read, so both results stay false when the formula is given up
        // in recovery mode.
        callsAggregate = reader.CallsAggregate;
        callsSubtotal = reader.CallsSubtotal;
        return tokens;
    } catch (const TUnreadable& unreadable) {
        // Row and column are 0-based here and 1-based in the message, so row 4 and column 2 are
        // reported as 5 and 3. Only TUnreadable is caught: an invalid-file error from the reader
        // passes through even in recovery mode.
        if (!state.RecoveryMode)
            Raise(TEngineError::FormulaTokenUnsupportedAt,
                  {static_cast<std::int64_t>(row) + 1, static_cast<std::int64_t>(col) + 1, unreadable.Id});
        if (TraceEnabled())
            TraceError(std::make_unique<TRecoveryInvalidFormulaTokens>(FormatMessage(TEngineError::FileInvalidFormula),
                                                                       state.FileName));
        return std::make_unique<TParsedTokenList>();
    }
}

std::unique_ptr<TParsedTokenList>
TFormulaConvertBiff8ToInternal::ParseRelative(IFormulaWorkbook* names, TFunctionCache* cache, bool relative,
                                              std::int32_t byteCount, std::int32_t start,
                                              std::span<const std::uint8_t> data, std::int32_t row, std::int32_t col) {
    // Uses a fresh state with no references set by the caller, and drops the two call flags, which
    // this entry point does not report.
    TBiff8FormulaState state;
    state.Relative = relative;
    bool aggregate = false;
    bool subtotal = false;
    return Parse(state, names, row, cache, false, aggregate, subtotal, relative, byteCount, start, data, col);
}

} // namespace sorvelin::engine
