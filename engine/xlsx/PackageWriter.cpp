/*
 * Streams package parts straight into zip entries, while content types and relationships gather in
 * memory until Finish. Entry names pass through ClaimName, which CreatePart and both writing
 * helpers call before they open an entry, so two names that differ just in case cannot both go in.
 * AddRelationship writes nothing itself and may come before or after the part it starts from is
 * created. Finish ends the sequence: relationship entries first, then the content type list, then
 * the zip itself.
 */
#include "engine/xlsx/PackageWriter.h"

#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/StringComparers.h"
#include "engine/foundation/TextUtils.h"
#include "engine/xlsx/OpenXmlNamespaces.h"
#include "engine/xlsx/XmlWriter.h"

namespace sorvelin::engine {

namespace {

constexpr std::u16string_view RelationshipsNs = u"http://schemas.openxmlformats.org/package/2006/relationships";
constexpr std::u16string_view ContentTypesNs = u"http://schemas.openxmlformats.org/package/2006/content-types";

} // namespace

void TContentTypeList::Add(std::u16string_view partName, std::u16string_view contentType) {
    FItems.push_back(TContentType{std::u16string(partName), std::u16string(contentType)});
}

TPackageWriter::TPackageWriter(TStream& stream) {
    FZip.Open(stream);
}

TPackageWriter::~TPackageWriter() = default;

std::unique_ptr<TPackagePartWriter> TPackageWriter::CreatePart(std::u16string_view partName,
                                                               std::u16string_view contentType) {
    if (FFinished) Raise(TEngineError::ContainerUnexpectedError);
    // Claimed before anything is recorded, so a refused duplicate leaves no content type and no
    // zip entry behind.
    ClaimName(partName);
    FContentTypes.Add(partName, contentType);
    // The entry name drops the leading slash while the content type list keeps the part name as
    // given: "/xl/theme/theme1.xml" is stored as "xl/theme/theme1.xml".
    TStream& entry = FZip.NewEntryNow(StripLeadingSlash(partName), -1);
    return std::make_unique<TPackagePartWriter>(std::u16string(partName), std::u16string(contentType), entry);
}

bool TPackageWriter::HasPart(std::u16string_view partName) const {
    const std::u16string key = ToUpperInv(StripLeadingSlash(partName));
    // The content type list counts as present from the start, although Finish writes it last, so a
    // caller looking for a free name does not take it.
    return FPartNames.count(key) != 0 || key == u"[CONTENT_TYPES].XML";
}

void TPackageWriter::ClaimName(std::u16string_view entryName) {
    // insert gives false in second when the key is already there. The key is built as in HasPart,
    // so both agree on what counts as the same name.
    if (!FPartNames.insert(ToUpperInv(StripLeadingSlash(entryName))).second)
        Raise(TEngineError::ContainerUnexpectedError);
}

void TPackageWriter::AddRelationship(std::u16string_view sourcePartName, std::u16string_view target,
                                     std::u16string_view id, std::u16string_view type, TTargetMode targetMode) {
    TRelationship r{std::u16string(id), std::u16string(target), std::u16string(type),
                    targetMode == TTargetMode::External};
    auto it = FRelationships.begin();
    // Sources are matched exactly, case included, so a source has to be spelled the same way each
    // time to keep its relationships in one group.
    while (it != FRelationships.end() && it->first != sourcePartName)
        ++it;
    if (it == FRelationships.end()) {
        FRelationships.emplace_back(std::u16string(sourcePartName), std::vector<TRelationship>{});
        // emplace_back may have moved the vector's storage, so the iterator is taken afresh.
        it = FRelationships.end() - 1;
    }
    it->second.push_back(std::move(r));
    // Runs per relationship, so a source with three of them lists its .rels part three times;
    // WriteContentTypes skips these, as they match the "rels" default.
    FContentTypes.Add(GetRelsPartName(sourcePartName), content_types::Relationships);
}

void TPackageWriter::WriteRelationships(std::u16string_view source, const std::vector<TRelationship>& relationships) {
    ClaimName(GetRelsPartName(source));
    TStream& entry = FZip.NewEntryNow(GetRelsPartName(source), 8);
    TXmlWriter xml(entry, nullptr, true);
    xml.WriteStartDocument(true, u"utf-8");
    xml.WriteStartElementNs(u"Relationships", RelationshipsNs);
    for (const TRelationship& r : relationships) {
        xml.WriteStartElementNs(u"Relationship", RelationshipsNs);
        xml.WriteAttributeString(u"Id", r.Id);
        xml.WriteAttributeString(u"Type", r.RelationshipType);
        xml.WriteAttributeString(u"Target", r.Target);
        // Internal is what the package format assumes when the attribute is absent.
        if (r.IsExternal) xml.WriteAttributeString(u"TargetMode", u"External");
        xml.WriteEndElement();
    }
    xml.WriteEndElement();
    xml.WriteEndDocument();
    xml.Flush();
}

void TPackageWriter::WriteContentTypes() {
    ClaimName(u"[Content_Types].xml");
    TStream& entry = FZip.NewEntryNow(u"[Content_Types].xml", 8);
    TXmlWriter xml(entry, nullptr, true);
    xml.WriteStartDocument(true, u"utf-8");
    xml.WriteStartElementNs(u"Types", ContentTypesNs);

    // The first content type seen for an extension becomes its default.
    // Extensions are told apart without regard to case, as readers compare them.
    std::unordered_map<std::u16string, std::u16string, TStringComparerHash, TStringComparerEqual> defaults(
        16, TStringComparerHash{&GetOrdinalComparer()}, TStringComparerEqual{&GetOrdinalComparer()});
    // Records and writes a default in one step, so the map used for the override decision matches
    // what is in the XML.
    auto writeDefault = [&](const std::u16string& extension, const std::u16string& contentType) {
        defaults.emplace(extension, contentType);
        xml.WriteStartElementNs(u"Default", ContentTypesNs);
        xml.WriteAttributeString(u"Extension", extension);
        xml.WriteAttributeString(u"ContentType", contentType);
        xml.WriteEndElement();
    };
    // These two go in ahead of the parts, so an XML part of a special type cannot become the
    // default for "xml"; it gets an Override instead.
    writeDefault(u"rels", std::u16string(content_types::Relationships));
    writeDefault(u"xml", u"application/xml");
    for (const TContentType& part : FContentTypes.Items()) {
        const std::u16string extension = GetPartExtension(part.PartName);
        if (defaults.find(extension) == defaults.end()) writeDefault(extension, part.ContentType);
    }
    // A second pass keeps the Default elements ahead of the Overrides. With two png parts of type
    // image/png, the first made the default and neither needs an Override; a png part of another
    // type does.
    for (const TContentType& part : FContentTypes.Items()) {
        const auto it = defaults.find(GetPartExtension(part.PartName));
        if (it != defaults.end() && it->second == part.ContentType) continue;
        xml.WriteStartElementNs(u"Override", ContentTypesNs);
        xml.WriteAttributeString(u"PartName", part.PartName);
        xml.WriteAttributeString(u"ContentType", part.ContentType);
        xml.WriteEndElement();
    }
    xml.WriteEndElement();
    xml.WriteEndDocument();
    xml.Flush();
}

void TPackageWriter::Finish() {
    if (FFinished) return;
    // Set before the writing starts: if a step throws, a second call returns instead of claiming
    // the same names again.
    FFinished = true;
    for (const auto& [source, relationships] : FRelationships)
        WriteRelationships(source, relationships);
    WriteContentTypes();
    FZip.Close();
}

} // namespace sorvelin::engine
