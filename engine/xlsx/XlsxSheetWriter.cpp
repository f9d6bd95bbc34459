// Placeholder until the worksheet writer lands: every sheet part with an empty sheetData.
#include "engine/model/Workbook.h"
#include "engine/xlsx/OpenXmlWriter.h"
#include "engine/xlsx/XlsxRecordWriter.h"

namespace sorvelin::engine {

void TXlsxRecordWriter::WriteSheetParts() {
    const std::u16string workbookPart = GetDefaultPartNames().Workbook.ToString();
    for (std::int32_t i = 0; i < SheetCount(); ++i) {
        const TSheetPartInfo info = Writer().SetSheetPartInfo(0, false);
        Writer().CreatePart(info.PartName, info.ContentType);
        Writer().AddRelationshipToCurrentPart(workbookPart, info.RelationshipType, SheetRelationship(i));
        Writer().WriteStartPartRoot(info.RootElement, true);
        Writer().WriteStartElementEx(u"sheetData", false);
        Writer().WriteEndElement();
        Writer().WriteEndPartRoot();
    }
}

} // namespace sorvelin::engine
