/*
 * Reads integer and boolean attributes by fetching the raw text through the reader and parsing it
 * with conversions that report failure in their result, so bad text becomes an empty optional and
 * then the caller's default.
 */
#include "engine/xlsx/OpenXmlAttributes.h"

#include "engine/foundation/NumberText.h"
#include "engine/foundation/TextUtils.h"
#include "engine/foundation/XmlBoolean.h"

namespace sorvelin::engine {

std::optional<std::int32_t> AttributeInt(const TOpenXmlReader& reader, std::u16string_view name) {
    const std::u16string* text = reader.FindAttribute(name);
    std::int32_t value = 0;
    // FindAttribute gives null for an empty value too, so such an attribute counts as absent.
    if (!text || !TryStrToIntInv(TrimText(*text), value)) return std::nullopt;
    return value;
}

std::int32_t AttributeIntOr(const TOpenXmlReader& reader, std::u16string_view name, std::int32_t otherwise) {
    return AttributeInt(reader, name).value_or(otherwise);
}

bool AttributeBoolOr(const TOpenXmlReader& reader, std::u16string_view name, bool otherwise) {
    const std::u16string* text = reader.FindAttribute(name);
    return text ? ParseXmlBoolean(*text).value_or(otherwise) : otherwise;
}

} // namespace sorvelin::engine
