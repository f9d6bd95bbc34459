#pragma once
// Public formula tokens to a parsed formula of a workbook.
#include <memory>

namespace sorvelin::engine {

class IFormulaWorkbook;
class TParsedTokenList;
class TTokenList;

class TFormulaConverterTokenToInternal {
public:
    // Texts are resolved against the workbook; the caller owns the result.
    static std::unique_ptr<TParsedTokenList> ConvertApiTokensToTokens(IFormulaWorkbook& workbook,
                                                                      const TTokenList& tokens);
};

} // namespace sorvelin::engine
