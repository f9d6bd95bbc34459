#pragma once
// A parsed formula to public formula tokens, one at most per token, same order.
#include <memory>

namespace sorvelin::engine {

class IFormulaWorkbook;
class TParsedTokenList;
class TTokenList;

class TFormulaConverterInternalToToken {
public:
    // The caller owns the list.
    static std::unique_ptr<TTokenList> ConvertTokensToApiTokens(IFormulaWorkbook& workbook,
                                                                const TParsedTokenList& tokens);
};

} // namespace sorvelin::engine
