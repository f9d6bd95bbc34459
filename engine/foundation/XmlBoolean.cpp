/*
 * Turns the text of an XML boolean into true, false or nothing, first through a keyword lookup and
 * then through direct comparisons for further spellings.
 */
#include "engine/foundation/XmlBoolean.h"

#include "engine/foundation/StringSwitch.h"
#include "engine/foundation/TextUtils.h"

namespace sorvelin::engine {

std::optional<bool> ParseXmlBoolean(std::u16string_view text) {
    text = TrimText(text);
    switch (BoolTextId(text)) {
    case Keyword::One:
    case Keyword::True:
    case Keyword::On:
        return true;
    case Keyword::Zero:
    case Keyword::False:
    case Keyword::Off:
        return false;
    default:
        break;
    }
    // These comparisons are exact about case, so "TRUE" does not match here.
    if (text == u"t" || text == u"T" || text == u"True") return true;
    if (text == u"f" || text == u"F" || text == u"False") return false;
    return std::nullopt;
}

} // namespace sorvelin::engine
