/*
 * Validates the values that formula tokens are built from and keeps the tokens in an ordered,
 * index-checked list. The constructors here move their arguments into the token before testing
 * them, and raise an error instead of leaving an invalid token behind. The list owns its tokens.
 */
#include "engine/foundation/Token.h"

#include "engine/formulas/CellFunctionData.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/XlsNamedRange.h"

namespace sorvelin::engine {

TTokenCellAddress::TTokenCellAddress(std::u16string book, TCellAddress address)
    : TToken(TTokenType::CellAddress), FBook(std::move(book)), FAddress(std::move(address)) {
    if (FAddress.IsNull()) Raise(TEngineError::ParameterNull, {u"Address"});
}

TTokenFunction::TTokenFunction(std::u16string functionName, std::int32_t argumentCount)
    : TToken(TTokenType::Function), FFunctionName(std::move(functionName)), FArgumentCount(argumentCount) {
    if (FFunctionName.empty()) Raise(TEngineError::ParameterNull, {u"FunctionName"});
    // An empty name was refused above, so it reports a missing parameter and not an unknown
    // function.
    if (!FindFunctionByName(FFunctionName)) Raise(TEngineError::FunctionNotFound, {FFunctionName, u""});
    // The limits are the same for every function and not its own argument count: 0 and 255 pass,
    // -1 and 256 raise.
    if (argumentCount < 0 || argumentCount > 255)
        Raise(TEngineError::ParameterOutOfRange, {u"ArgumentCount", argumentCount, 0, 255});
}

TTokenWhitespace::TTokenWhitespace(std::int32_t count, TTokenWhitespaceCharacter character,
                                   TTokenWhitespacePosition position)
    : TToken(TTokenType::Whitespace), FWhitespaceCount(count), FCharacter(character), FPosition(position) {
    if (count < 1) Raise(TEngineError::ParameterOutOfRange, {u"WhitespaceCount", count, 1, 2147483647});
}

TTokenName::TTokenName(std::u16string name, std::u16string book, std::u16string sheet)
    : TToken(TTokenType::Name), FName(std::move(name)), FBook(std::move(book)), FSheet(std::move(sheet)) {
    if (FName.empty()) Raise(TEngineError::ParameterNull, {u"Name"});
    bool builtIn = false;
    // The call requires builtIn as an output; its value is not used, only whether the name is
    // valid.
    if (!TXlsNamedRange::IsValidName(FName, builtIn)) Raise(TEngineError::RangeNameInvalid, {FName});
}

TTokenData::TTokenData(TFormulaValue data) : TToken(TTokenType::Data), FData(std::move(data)) {
    if (FData.Kind() == TFormulaValue::KindEmpty) Raise(TEngineError::ParameterNull, {u"Data"});
}

TTokenDataArray::TTokenDataArray(TFormulaValueArray2 data) : TToken(TTokenType::DataArray), FData(std::move(data)) {
    if (!FData) Raise(TEngineError::ParameterNull, {u"Data"});
}

std::int32_t TTokenList::Add(std::unique_ptr<TToken> token) {
    FTokens.push_back(std::move(token));
    // The new token's index: adding to a list of two returns 2.
    return Count() - 1;
}

void TTokenList::Insert(std::int32_t index, std::unique_ptr<TToken> token) {
    // An index equal to Count() is allowed here and appends; Delete and GetItem refuse it.
    if (index < 0 || index > Count()) throw EDevuRerException(TEngineError::RangeCheck);
    FTokens.insert(FTokens.begin() + index, std::move(token));
}

void TTokenList::Delete(std::int32_t index) {
    if (index < 0 || index >= Count()) throw EDevuRerException(TEngineError::RangeCheck);
    // Erasing destroys the token, so pointers GetItem gave for it dangle, and later tokens move
    // down by one index.
    FTokens.erase(FTokens.begin() + index);
}

TToken* TTokenList::GetItem(std::int32_t index) const {
    if (index < 0 || index >= Count()) throw EDevuRerException(TEngineError::RangeCheck);
    // The pointer stays owned by the list; callers must not delete it.
    return FTokens[static_cast<std::size_t>(index)].get();
}

std::unique_ptr<TTokenList> CreateTokenList(std::int32_t capacity) {
    return std::make_unique<TTokenList>(capacity);
}

} // namespace sorvelin::engine
