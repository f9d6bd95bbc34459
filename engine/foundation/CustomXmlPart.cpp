/*
 * Builds a custom XML part record, taking over the XML text by move and copying the list of schema
 * references.
 */
#include "engine/foundation/CustomXmlPart.h"

namespace sorvelin::engine {

TCustomXmlPart TCustomXmlPart::Create(const TGuid& itemId, std::u16string xml,
                                      const std::vector<std::u16string>& schemaRefs) {
    TCustomXmlPart part;
    part.FItemId = itemId;
    part.FXml = std::move(xml);
    part.SetSchemaRefs(schemaRefs);
    return part;
}

} // namespace sorvelin::engine
