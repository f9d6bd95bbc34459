/*
 * Converts the "MapInfo" part between its XML and the map model. Reading walks the tree once:
 * attributes go into typed fields, while the content of a schema or data binding is kept as raw
 * XML text. Writing goes the other way and puts that raw text back between newly written tags.
 * Elements are recognised by local name alone, so the prefix used in the part does not matter.
 */
#include "engine/xlsx/XlsxXmlMaps.h"

#include <string>

#include "engine/foundation/NumberText.h"
#include "engine/foundation/XmlEscape.h"
#include "engine/foundation/XmlMap.h"
#include "engine/xlsx/OpenXmlAttributes.h"
#include "engine/xlsx/OpenXmlNamespaces.h"
#include "engine/xlsx/OpenXmlReader.h"
#include "engine/xlsx/OpenXmlWriter.h"

namespace sorvelin::engine {

namespace {

// Written as the root's default namespace whatever namespace the part had when it was read.
constexpr std::u16string_view TransitionalMainNs = u"http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// Text that does not convert gives 0, so a malformed number does not stop the load.
std::int64_t Int64Of(const std::u16string& text) {
    std::int64_t value = 0;
    return TryStrToInt64Inv(text, value) ? value : 0;
}

// The outer XML of the element's first child element, the others passed over.
std::u16string FirstChildXml(TOpenXmlReader& reader) {
    // An empty xml doubles as the "nothing taken yet" mark, so no separate flag is needed. An
    // element without child elements gives an empty string.
    std::u16string xml;
    reader.ForEachChild([&] {
        if (xml.empty())
            xml = reader.ReadOuterXml();
        else
            reader.SkipTag();
    });
    return xml;
}

// The attributes are taken before FirstChildXml, because walking the children moves the reader off
// the start tag.
void ReadDataBinding(TOpenXmlReader& reader, TXmlMapDataBinding& binding) {
    binding.DataBindingName = reader.GetAttribute(u"DataBindingName");
    binding.FileBinding = AttributeBoolOr(reader, u"FileBinding", false);
    binding.ConnectionID = Int64Of(reader.GetAttribute(u"ConnectionID"));
    binding.FileBindingName = reader.GetAttribute(u"FileBindingName");
    std::int32_t mode = 0;
    binding.DataBindingLoadMode = TryStrToIntInv(reader.GetAttribute(u"DataBindingLoadMode"), mode) ? mode : 0;
    binding.BindingXml = FirstChildXml(reader);
}

// The binding is filled in place, so the model must have created map.DataBinding already. If the
// element occurs twice, the second overwrites the fields of the first.
void ReadMap(TOpenXmlReader& reader, TXmlMapMap& map) {
    map.ID = Int64Of(reader.GetAttribute(u"ID"));
    map.Name = reader.GetAttribute(u"Name");
    map.RootElement = reader.GetAttribute(u"RootElement");
    map.SchemaID = reader.GetAttribute(u"SchemaID");
    map.ShowImportExportValidationErrors = AttributeBoolOr(reader, u"ShowImportExportValidationErrors", false);
    map.AutoFit = AttributeBoolOr(reader, u"AutoFit", false);
    map.Append = AttributeBoolOr(reader, u"Append", false);
    map.PreserveSortAFLayout = AttributeBoolOr(reader, u"PreserveSortAFLayout", false);
    map.PreserveFormat = AttributeBoolOr(reader, u"PreserveFormat", false);
    reader.ForEachChild([&] {
        if (reader.GetLocalName() == u"DataBinding")
            ReadDataBinding(reader, *map.DataBinding);
        else
            reader.SkipTag();
    });
}

// Leaves an empty value out altogether; attributes that have to appear in every case go to
// AppendXmlAttribute directly.
void AttributeIfAny(std::u16string& x, std::u16string_view name, std::u16string_view value) {
    if (!value.empty()) AppendXmlAttribute(x, name, value);
}

} // namespace

void ReadXlsxXmlMaps(TOpenXmlReader& reader, IXmlMap& map) {
    reader.ForEachRootElement([&] {
        if (reader.GetLocalName() != u"MapInfo") {
            reader.SkipTag();
            return;
        }
        map.SetSelectionNamespaces(reader.GetAttribute(u"SelectionNamespaces"));
        reader.ForEachChild([&] {
            // The reference is used only to choose the branch. Once a branch has moved the reader,
            // it may show another name.
            const std::u16string& local = reader.GetLocalName();
            if (local == u"Schema") {
                TXmlMapSchema& schema = map.AddSchema();
                schema.ID = reader.GetAttribute(u"ID");
                schema.SchemaRef = reader.GetAttribute(u"SchemaRef");
                schema.Namespace = reader.GetAttribute(u"Namespace");
                schema.SchemaLanguage = reader.GetAttribute(u"SchemaLanguage");
                schema.SchemaXml = FirstChildXml(reader);
            } else if (local == u"Map") {
                ReadMap(reader, map.AddMap());
            } else {
                reader.SkipTag();
            }
        });
    });
}

// The text is built completely in x before the writer is touched: schemas first, then maps, each
// in the order of the model.
void WriteXlsxXmlMapsPart(TOpenXmlWriter& writer, const IXmlMap& map, std::u16string_view workbookPart,
                          std::int32_t number) {
    if (map.IsEmpty()) return;
    std::u16string x = u"<MapInfo xmlns=\"" + std::u16string(TransitionalMainNs) + u"\"";
    AppendXmlAttribute(x, u"SelectionNamespaces", map.GetSelectionNamespaces());
    x += u">";
    for (std::int32_t i = 0; i < map.SchemaCount(); ++i) {
        const TXmlMapSchema& schema = map.GetSchema(i);
        x += u"<Schema";
        AttributeIfAny(x, u"ID", schema.ID);
        AttributeIfAny(x, u"SchemaRef", schema.SchemaRef);
        AttributeIfAny(x, u"Namespace", schema.Namespace);
        AttributeIfAny(x, u"SchemaLanguage", schema.SchemaLanguage);
        // SchemaXml is markup already and goes in unescaped, since escaping would turn its tags
        // into text. It therefore has to be well formed, as an element taken by FirstChildXml is;
        // BindingXml below follows the same rule.
        x += u">" + schema.SchemaXml + u"</Schema>";
    }
    auto flag = [](bool value) { return value ? u"true" : u"false"; };
    for (std::int32_t i = 0; i < map.MapCount(); ++i) {
        const TXmlMapMap& m = map.GetMap(i);
        x += u"<Map";
        AppendXmlAttribute(x, u"ID", Int64ToStrInv(m.ID));
        AppendXmlAttribute(x, u"Name", m.Name);
        AppendXmlAttribute(x, u"RootElement", m.RootElement);
        AppendXmlAttribute(x, u"SchemaID", m.SchemaID);
        AppendXmlAttribute(x, u"ShowImportExportValidationErrors", flag(m.ShowImportExportValidationErrors));
        AppendXmlAttribute(x, u"AutoFit", flag(m.AutoFit));
        AppendXmlAttribute(x, u"Append", flag(m.Append));
        AppendXmlAttribute(x, u"PreserveSortAFLayout", flag(m.PreserveSortAFLayout));
        AppendXmlAttribute(x, u"PreserveFormat", flag(m.PreserveFormat));
        // The binding element is written for each map, even when its strings and its content are
        // empty.
        x += u"><DataBinding";
        const TXmlMapDataBinding& b = *m.DataBinding;
        AttributeIfAny(x, u"DataBindingName", b.DataBindingName);
        AppendXmlAttribute(x, u"FileBinding", flag(b.FileBinding));
        AppendXmlAttribute(x, u"ConnectionID", Int64ToStrInv(b.ConnectionID));
        AttributeIfAny(x, u"FileBindingName", b.FileBindingName);
        AppendXmlAttribute(x, u"DataBindingLoadMode", Int64ToStrInv(b.DataBindingLoadMode));
        x += u">" + b.BindingXml + u"</DataBinding></Map>";
    }
    x += u"</MapInfo>";
    // The part has to be created first: the relationship call works on the current part, and the
    // declaration and raw text are written into it.
    writer.CreatePart(u"/xl/xmlMaps.xml", u"application/xml");
    writer.AddRelationshipToCurrentPart(workbookPart, writer.Namespaces->XmlMapsRel, number);
    writer.WriteStartDocument(true);
    writer.WriteRaw(x);
}

} // namespace sorvelin::engine
