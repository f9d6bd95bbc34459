// Package parts an xlsx workbook keeps beside its model: custom XML parts, the XML maps and the
// web extension task panes.
#include "engine/api/inside/XlsFileSheetAccess.h"
#include "engine/foundation/CustomXmlPart.h"
#include "engine/foundation/Guid.h"
#include "engine/foundation/Stream.h"
#include "engine/foundation/Utf16.h"
#include "engine/foundation/XmlMap.h"
#include "engine/model/WorkbookGlobals.h"
#include "engine/xlsx/OpenXmlNamespaces.h"
#include "engine/xlsx/XlsxPackageParts.h"
#include "engine/xlsx/XmlReader.h"
#include "engine/xlsx/XmlWriter.h"

namespace sorvelin::engine {

namespace {

// AddCustomXmlPart stamps this type on the properties child it writes, and GetCustomXmlPart finds
// the child by it, so both must go on using the same text.
constexpr std::u16string_view ItemPropertiesContentType =
    u"application/vnd.openxmlformats-officedocument.customXmlProperties+xml";

// The kept parts as a copy this workbook may change: the globals hand them out read-only.
std::shared_ptr<TXlsxKeptPackageParts> EditableParts(const TWorkbookGlobals& globals) {
    // Edits go to the clone and reach the workbook when StoreParts puts it back, so a method that
    // throws halfway leaves the globals as they were.
    const auto& kept = globals.KeptPackageParts;
    return kept ? kept->Clone() : std::make_shared<TXlsxKeptPackageParts>();
}

// Puts an edited set back. A set with nothing left in it is stored as a null pointer, which the
// readers here treat as "nothing kept".
void StoreParts(TWorkbookGlobals& globals, std::shared_ptr<TXlsxKeptPackageParts> parts) {
    if (parts->Empty())
        globals.KeptPackageParts.reset();
    else
        globals.KeptPackageParts = std::move(parts);
}

// Also the upper bound for positions: a null pointer gives 0, so the range 1 to 0 admits no
// position.
std::int32_t CustomXmlCount(const TWorkbookGlobals& globals) {
    const auto& kept = globals.KeptPackageParts;
    return kept ? static_cast<std::int32_t>(kept->CustomXml.size()) : 0;
}

std::vector<std::uint8_t> Utf8Bytes(std::u16string_view text) {
    const std::string utf8 = ToUtf8(text);
    return {utf8.begin(), utf8.end()};
}

// Part bytes as text: UTF-16 with its byte-order mark, otherwise UTF-8 (a mark dropped).
std::u16string PartText(const std::vector<std::uint8_t>& bytes) {
    // The two mark bytes are skipped and the rest decoded as little-endian pairs: FF FE 3C 00
    // gives "<".
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE)
        return Utf16LeBytesToText(bytes.data() + 2, bytes.size() - 2);
    std::size_t start = 0;
    // With the mark dropped the text starts at the markup itself. A part holding just these three
    // bytes gives an empty text.
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) start = 3;
    return ToUtf16(std::string_view(reinterpret_cast<const char*>(bytes.data()) + start, bytes.size() - start));
}

// The item id and schema references of a custom XML part's properties part.
void ReadItemProperties(const std::vector<std::uint8_t>& bytes, TCustomXmlPart& part) {
    TMemoryStream stream(bytes);
    TXmlReader reader(stream);
    while (reader.Read()) {
        // An element written with separate start and end tags is reported twice; skipping the end
        // keeps a schema reference from being handled again.
        if (reader.IsEndElement()) continue;
        if (reader.LocalName() == u"datastoreItem") {
            // Local names are compared, so the prefix a producing program chose for the namespace
            // does not matter.
            for (const TXmlAtt& attribute : reader.GetAttributes())
                if (attribute.LocalName == u"itemID") ParseGuid(attribute.Value, part.FItemId);
        } else if (reader.LocalName() == u"schemaRef") {
            for (const TXmlAtt& attribute : reader.GetAttributes())
                if (attribute.LocalName == u"uri") part.FSchemaRefs.push_back(attribute.Value);
        }
    }
}

} // namespace

// ---- web extensions ----

bool TXlsFile::HasWebExtensions() {
    CheckActiveSheet();
    const auto& kept = FImpl->Workbook().Globals().KeptPackageParts;
    return kept && !kept->TaskPanes.empty();
}

void TXlsFile::ClearWebExtensions() {
    CheckActiveSheet();
    TWorkbookGlobals& globals = FImpl->Workbook().Globals();
    // Leaves before cloning when there are no panes, so the shared set is not copied for nothing.
    if (!globals.KeptPackageParts || globals.KeptPackageParts->TaskPanes.empty()) return;
    std::shared_ptr<TXlsxKeptPackageParts> parts = EditableParts(globals);
    parts->TaskPanes.clear();
    StoreParts(globals, std::move(parts));
}

// ---- custom XML parts ----

std::int32_t TXlsFile::GetCustomXmlCount() {
    CheckActiveSheet();
    return CustomXmlCount(FImpl->Workbook().Globals());
}

// Builds a small tree, the item with the XML and below it the properties part, and appends it. The
// new part's position is therefore the count after the call.
void TXlsFile::AddCustomXmlPart(const TCustomXmlPart& part) {
    TWorkbookGlobals& globals = FImpl->Workbook().Globals();
    const TOpenXmlNamespaces& ns = GetOpenXmlNamespaces(FImpl->StrictXml());
    // The properties part names the item and the schemas its XML follows.
    auto child = std::make_unique<TPartsAndRelationships>();
    child->Data = std::make_shared<const std::vector<std::uint8_t>>(WriteXmlToBytes([&](TXmlWriter& xml) {
        xml.SetCompactEmptyElements(true);
        xml.WriteStartDocument(false, u"UTF-8");
        xml.WriteRaw(u"\r\n");
        xml.WriteStartElement(u"ds:datastoreItem");
        xml.WriteAttributeString(u"ds:itemID", GuidToUpperBracedText(part.FItemId));
        // The declaration may follow ds:itemID because a namespace declaration covers its whole
        // element, the element's own name and attributes included.
        xml.WriteAttributeString(u"xmlns:ds", ns.CustomXmlNs);
        xml.WriteStartElement(u"ds:schemaRefs");
        xml.WriteRaw(u"");
        for (const std::u16string& schema : part.FSchemaRefs) {
            xml.WriteEmptyElement(u"ds:schemaRef", {{u"ds:uri", schema}});
        }
        xml.WriteEndElement();
        xml.WriteEndElement();
    }));
    child->ContentType = std::u16string(ItemPropertiesContentType);
    // Targets are relative to the part that refers to them. The item lies in customXml, so the
    // bare name resolves to customXml/itemProps1.xml, while the item's own target below first
    // climbs out of the workbook's folder.
    child->Relationship = TRelationship{u"rId1", u"itemProps1.xml", ns.CustomXmlPropsRel, false};
    auto item = std::make_unique<TPartsAndRelationships>();
    item->Data = std::make_shared<const std::vector<std::uint8_t>>(Utf8Bytes(part.FXml));
    item->ContentType = u"application/xml";
    // The writer gives the parts free names when these are taken.
    item->Relationship = TRelationship{u"", u"../customXml/item1.xml", ns.CustomXmlRel, false};
    item->AddChild(std::move(child));
    // The set is cloned after both parts are complete, so a failure while writing them changes
    // nothing in the workbook.
    std::shared_ptr<TXlsxKeptPackageParts> parts = EditableParts(globals);
    parts->CustomXml.push_back(std::move(item));
    StoreParts(globals, std::move(parts));
}

TCustomXmlPart TXlsFile::GetCustomXmlPart(std::int32_t position) {
    CheckActiveSheet();
    const TWorkbookGlobals& globals = FImpl->Workbook().Globals();
    // Must come before the line below, which dereferences KeptPackageParts unchecked: a count
    // above 0 proves the pointer is set. Positions start at 1, so with three parts position 3
    // reads index 2.
    CheckRange(position, 1, CustomXmlCount(globals), TArgumentId::Position);
    const TPartsAndRelationships& item = *globals.KeptPackageParts->CustomXml[static_cast<std::size_t>(position - 1)];
    TCustomXmlPart part;
    if (item.Data) part.FXml = PartText(*item.Data);
    for (std::int32_t i = 0; i < item.ChildCount(); ++i) {
        const TPartsAndRelationships& child = item.Children(i);
        // The child is known by its content type, not by its file name, as a loaded package may
        // name it differently. Without such a child the id and schema references keep their
        // defaults.
        if (child.ContentType == ItemPropertiesContentType && child.Data) ReadItemProperties(*child.Data, part);
    }
    return part;
}

void TXlsFile::DeleteCustomXmlPart(std::int32_t position) {
    CheckActiveSheet();
    TWorkbookGlobals& globals = FImpl->Workbook().Globals();
    CheckRange(position, 1, CustomXmlCount(globals), TArgumentId::Position);
    std::shared_ptr<TXlsxKeptPackageParts> parts = EditableParts(globals);
    // Later parts move down by one: after deleting position 1, the former part 2 is position 1.
    // Delete several from the highest position down.
    parts->CustomXml.erase(parts->CustomXml.begin() + (position - 1));
    StoreParts(globals, std::move(parts));
}

// ---- XML maps ----

void TXlsFile::SetXmlMap(const IXmlMap* map) {
    CheckActiveSheet();
    TWorkbookGlobals& globals = FImpl->Workbook().Globals();
    std::shared_ptr<TXlsxKeptPackageParts> parts = EditableParts(globals);
    // A map already kept is reused, so its schemas and maps are cleared before the copy; otherwise
    // old entries could stay beside the new ones.
    std::shared_ptr<IXmlMap> own = parts->XmlMap ? parts->XmlMap : CreateXmlMap();
    own->ClearSchemas();
    own->ClearMaps();
    if (map)
        own->CopyFrom(map);
    else
        own->SetSelectionNamespaces(u"");
    // A map without content is dropped, so it does not keep an otherwise empty set alive in
    // StoreParts.
    parts->XmlMap = own->IsEmpty() ? nullptr : own;
    StoreParts(globals, std::move(parts));
}

std::shared_ptr<IXmlMap> TXlsFile::GetXmlMap() {
    CheckActiveSheet();
    const auto& kept = FImpl->Workbook().Globals().KeptPackageParts;
    // The caller gets a copy or a new map, so changes to it take effect in the workbook after
    // SetXmlMap.
    return kept && kept->XmlMap ? kept->XmlMap->Clone() : CreateXmlMap();
}

} // namespace sorvelin::engine
