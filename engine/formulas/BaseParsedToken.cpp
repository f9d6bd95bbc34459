/*
 * Supplies the default behaviour of parsed formula tokens and resolves an extern-sheet index to a
 * book name and sheet range. The defaults look at no fields of a derived token, so classes with
 * data override the comparison. GetExternBookInfo hands its token's index to ResolveExternSheet,
 * which does the lookup.
 */
#include "engine/foundation/BaseParsedToken.h"

#include <typeinfo>

#include "engine/formulas/FormulaWorkbook.h"
#include "engine/foundation/ParsedTokenList.h"

namespace sorvelin::engine {

// Null and shared tokens are left alone; deleting a shared one would leave its other holders with
// a dangling pointer.
void ReleaseToken(TBaseParsedToken* token) {
    if (token && !token->IsShared()) std::default_delete<TBaseParsedToken>()(token);
}

bool TBaseParsedToken::Skip(TParsedTokenList& list) {
    for (std::int32_t i = 0; i < FArgCount; ++i)
        if (!list.SkipNext()) return false;
    return true;
}

TTokenPtr TBaseParsedToken::CloneIfNeeded() const {
    return TTokenPtr(Clone().release());
}

TTokenPtr TBaseParsedToken::CloneIntoCache(TFunctionCache& cache) const {
    return TTokenPtr(Clone().release());
}

// Compares the exact dynamic class, so a derived token never matches its base.
bool TBaseParsedToken::SameClass(const TBaseParsedToken* other) const {
    return other && typeid(*this) == typeid(*other);
}

bool TBaseParsedToken::SameToken(const TBaseParsedToken* other) const {
    return SameClass(other);
}

std::int32_t TBaseParsedToken::GetExternBookInfo(IFormulaWorkbook& workbook, std::u16string& bookName,
                                                 std::int32_t& firstSheet, std::int32_t& lastSheet) const {
    return ResolveExternSheet(workbook, GetExternSheet(), bookName, firstSheet, lastSheet);
}

std::int32_t ResolveExternSheet(IFormulaWorkbook& workbook, std::int32_t externSheet, std::u16string& bookName,
                                std::int32_t& firstSheet, std::int32_t& lastSheet) {
    bool isExternal = false;
    std::u16string fileName, first, last;
    workbook.GetExternalReferenceInfo(externSheet, isExternal, fileName, first, last);
    IFormulaWorkbook* book = &workbook;
    bookName.clear();
    if (isExternal) {
        book = workbook.GetLinkedFile(fileName);
        if (!book) {
            // Without the linked book there are no sheets to look up: both indexes become -1,
            // bookName stays empty and the result is 42 instead of 255.
            workbook.AddUnsupportedFormula(4, fileName);
            firstSheet = -1;
            lastSheet = -1;
            return 42;
        }
        bookName = fileName;
    }
    firstSheet = book->GetSheetIndex(first, false);
    lastSheet = book->GetSheetIndex(last, false);
    return 255;
}

} // namespace sorvelin::engine
