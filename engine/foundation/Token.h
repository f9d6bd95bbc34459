/*
 * Declares the token classes, one per kind of formula element, and the list that owns them in
 * order. Each subclass passes its own TTokenType to the protected TToken constructor, and there is
 * no setter, so a reader can test TokenType and then cast to the matching class. The data sit in
 * public fields that stay writable after construction. In reverse Polish order operands come
 * before what consumes them: A1+2 is a cell address, a data token and an operator with number 3.
 */
#pragma once
// Public formula tokens: a formula as simple objects in reverse Polish order,
// naming sheets, books, names and functions by text, rows and columns 1-based.
// Callers read formulas through them and build formulas from them.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/CellAddress.h"
#include "engine/foundation/DevuRerObject.h"
#include "engine/foundation/FormulaValue.h"

namespace sorvelin::engine {

enum class TTokenType : std::int32_t {
    CellAddress = 0,
    RelativeCellAddress = 1,
    CellRange = 2,
    RelativeCellRange = 3,
    Function = 4,
    Operator = 5,
    RangeOp = 6,
    Whitespace = 7,
    Parenthesis = 8,
    Name = 9,
    Data = 10,
    DataArray = 11,
    MissingArgument = 12,
    ReferenceError = 13,
    StructuredReference = 14,
    Unsupported = 15
};

// These operators take references as operands. They have a numbering of their own, not the ptg
// numbers that TTokenOperator uses.
enum class TRangeOp : std::int32_t { Union = 0, Intersection = 1, Range = 2 };
enum class TTokenWhitespaceCharacter : std::int32_t { Space = 0, CarriageReturn = 1 };
enum class TTokenWhitespacePosition : std::int32_t { BeforeNext = 0, BeforeOpenParen = 1, BeforeCloseParen = 2 };

class TToken : public TDevuRerObject {
public:
    TTokenType TokenType() const { return FTokenType; }

protected:
    explicit TToken(TTokenType type) : FTokenType(type) {}

private:
    TTokenType FTokenType;
};

class TTokenCellAddress : public TToken {
public:
    // ParameterNull for the null address.
    TTokenCellAddress(std::u16string book, TCellAddress address);
    std::u16string FBook;
    TCellAddress FAddress;
};

// The position is kept as offsets, not as 1-based coordinates, so it names a cell only together
// with the cell the formula belongs to.
class TTokenRelativeCellAddress : public TToken {
public:
    TTokenRelativeCellAddress(std::u16string book, std::u16string sheet, std::int32_t rowOffset, std::int32_t colOffset)
        : TToken(TTokenType::RelativeCellAddress), FBook(std::move(book)), FSheet(std::move(sheet)),
          FRowOffset(rowOffset), FColOffset(colOffset) {}
    std::u16string FBook;
    std::u16string FSheet;
    std::int32_t FRowOffset;
    std::int32_t FColOffset;
};

// $A$1:B2 is stored as rows 1 and 2, columns 1 and 2, with the absolute flags set for the first
// corner and clear for the second. The constructor takes row before column and the first corner
// before the second, for numbers and flags alike; a swap of neighbours compiles silently.
class TTokenCellRange : public TToken {
public:
    TTokenCellRange(std::u16string book, std::u16string firstSheet, std::u16string lastSheet, std::int32_t row1,
                    std::int32_t col1, std::int32_t row2, std::int32_t col2, bool row1Absolute, bool col1Absolute,
                    bool row2Absolute, bool col2Absolute)
        : TToken(TTokenType::CellRange), FBook(std::move(book)), FFirstSheet(std::move(firstSheet)),
          FLastSheet(std::move(lastSheet)), FRow1(row1), FCol1(col1), FRow2(row2), FCol2(col2),
          FRow1Absolute(row1Absolute), FCol1Absolute(col1Absolute), FRow2Absolute(row2Absolute),
          FCol2Absolute(col2Absolute) {}
    std::u16string FBook, FFirstSheet, FLastSheet;
    std::int32_t FRow1, FCol1, FRow2, FCol2;
    bool FRow1Absolute, FCol1Absolute, FRow2Absolute, FCol2Absolute;
};

// Both corners are offsets, hence no absolute flags as in TTokenCellRange.
class TTokenRelativeCellRange : public TToken {
public:
    TTokenRelativeCellRange(std::u16string book, std::u16string firstSheet, std::u16string lastSheet,
                            std::int32_t row1Offset, std::int32_t col1Offset, std::int32_t row2Offset,
                            std::int32_t col2Offset)
        : TToken(TTokenType::RelativeCellRange), FBook(std::move(book)), FFirstSheet(std::move(firstSheet)),
          FLastSheet(std::move(lastSheet)), FRow1Offset(row1Offset), FCol1Offset(col1Offset), FRow2Offset(row2Offset),
          FCol2Offset(col2Offset) {}
    std::u16string FBook, FFirstSheet, FLastSheet;
    std::int32_t FRow1Offset, FCol1Offset, FRow2Offset, FCol2Offset;
};

// The count tells how many of the preceding operands the function consumes: SUM(A1,B1) is two cell
// tokens followed by SUM with count 2.
class TTokenFunction : public TToken {
public:
    // ParameterNull for an empty name, 24 for a name the function table lacks,
    // 5 for a count outside 0..255.
    TTokenFunction(std::u16string functionName, std::int32_t argumentCount);
    std::u16string FFunctionName;
    std::int32_t FArgumentCount;
};

// Numbers 3 to 14 take two operands, 18 to 20 only one; union, intersection and range travel in
// TTokenRangeOp instead.
class TTokenOperator : public TToken {
public:
    // The operator's ptg number: 3 + .. 14 <>, 18 unary +, 19 unary -, 20 %.
    explicit TTokenOperator(std::int32_t op) : TToken(TTokenType::Operator), FOperator(op) {}
    std::int32_t FOperator;
};

class TTokenRangeOp : public TToken {
public:
    explicit TTokenRangeOp(TRangeOp op) : TToken(TTokenType::RangeOp), FRangeOp(op) {}
    TRangeOp FRangeOp;
};

class TTokenWhitespace : public TToken {
public:
    // ParameterOutOfRange for a count below 1.
    TTokenWhitespace(std::int32_t count, TTokenWhitespaceCharacter character, TTokenWhitespacePosition position);
    std::int32_t FWhitespaceCount;
    TTokenWhitespaceCharacter FCharacter;
    TTokenWhitespacePosition FPosition;
};

// Reverse Polish order alone settles evaluation, so this carries no data and changes no result; it
// only records that parentheses were written.
class TTokenParenthesis : public TToken {
public:
    TTokenParenthesis() : TToken(TTokenType::Parenthesis) {}
};

class TTokenName : public TToken {
public:
    // ParameterNull for an empty name, 172 for a name no workbook may hold.
    TTokenName(std::u16string name, std::u16string book, std::u16string sheet);
    std::u16string FName, FBook, FSheet;
};

class TTokenData : public TToken {
public:
    // ParameterNull for the empty value.
    explicit TTokenData(TFormulaValue data);
    TFormulaValue FData;
};

class TTokenDataArray : public TToken {
public:
    // ParameterNull for an absent array.
    explicit TTokenDataArray(TFormulaValueArray2 data);
    TFormulaValueArray2 FData;
};

// Fills the place of an argument left blank, so that IF(A1,,2) still supplies three operands for a
// count of 3.
class TTokenMissingArgument : public TToken {
public:
    TTokenMissingArgument() : TToken(TTokenType::MissingArgument) {}
};

class TTokenReferenceError : public TToken {
public:
    TTokenReferenceError(bool isArea, bool second, bool is3D)
        : TToken(TTokenType::ReferenceError), FIsArea(isArea), FSecond(second), FIs3D(is3D) {}
    bool FIsArea, FSecond, FIs3D;
};

class TTokenStructuredReference : public TToken {
public:
    TTokenStructuredReference(std::u16string book, std::u16string tableName, std::uint8_t items,
                              std::u16string firstColumn, std::u16string lastColumn, bool spaceAfterComma,
                              bool spaceInside)
        : TToken(TTokenType::StructuredReference), FBook(std::move(book)), FTableName(std::move(tableName)),
          FItems(items), FFirstColumn(std::move(firstColumn)), FLastColumn(std::move(lastColumn)),
          FSpaceAfterComma(spaceAfterComma), FSpaceInside(spaceInside) {}
    std::u16string FBook, FTableName;
    std::uint8_t FItems;
    std::u16string FFirstColumn, FLastColumn;
    bool FSpaceAfterComma, FSpaceInside;
};

class TTokenUnsupported : public TToken {
public:
    TTokenUnsupported() : TToken(TTokenType::Unsupported) {}
};

// The public tokens of one formula, in order; owns them.
class TTokenList : public TRefCountObject {
public:
    // A negative capacity would turn into a huge unsigned size and make reserve throw, hence the
    // floor of 0.
    explicit TTokenList(std::int32_t capacity = 0) { FTokens.reserve(static_cast<std::size_t>(std::max(0, capacity))); }
    std::int32_t Add(std::unique_ptr<TToken> token);
    void Clear() { FTokens.clear(); }
    // Index 0..Count; RangeCheck beyond.
    void Insert(std::int32_t index, std::unique_ptr<TToken> token);
    void Delete(std::int32_t index);
    std::int32_t Count() const { return static_cast<std::int32_t>(FTokens.size()); }
    // The list keeps ownership of the token returned. The pointer outlasts later additions, since
    // the vector moves only the unique_ptrs, but not the removal of that token.
    TToken* GetItem(std::int32_t index) const;
    // Iteration yields const unique_ptrs: a caller may change a token but not replace it, and
    // adding or deleting while iterating can invalidate the iterators.
    auto begin() const { return FTokens.begin(); }
    auto end() const { return FTokens.end(); }

private:
    std::vector<std::unique_ptr<TToken>> FTokens;
};

std::unique_ptr<TTokenList> CreateTokenList(std::int32_t capacity);

} // namespace sorvelin::engine
