/*
 * Matches two data-table tokens by class first, since the cast below is unchecked, then by cell.
 */
#include "engine/formulas/TableToken.h"

namespace sorvelin::engine {

bool TTableObjToken::SameToken(const TBaseParsedToken* other) const {
    if (!SameClass(other)) return false;
    const auto* o = static_cast<const TTableObjToken*>(other);
    return o->FRow == FRow && o->FCol == FCol;
}

} // namespace sorvelin::engine
