#pragma once
// A custom XML part of a workbook as the workbook object hands it out and
// takes it in: its identifier, its XML and the schemas it refers to.
#include <string>
#include <vector>

#include "engine/foundation/Guid.h"

namespace sorvelin::engine {

struct TCustomXmlPart {
    TGuid FItemId;
    std::u16string FXml;
    std::vector<std::u16string> FSchemaRefs;

    // The array is copied, so later changes to the caller's array do not reach the record.
    static TCustomXmlPart Create(const TGuid& itemId, std::u16string xml,
                                 const std::vector<std::u16string>& schemaRefs);
    void GetSchemaRefs(std::vector<std::u16string>& schemaRefs) const { schemaRefs = FSchemaRefs; }
    void SetSchemaRefs(const std::vector<std::u16string>& schemaRefs) { FSchemaRefs = schemaRefs; }
    void Clear() { *this = TCustomXmlPart(); }
};

} // namespace sorvelin::engine
