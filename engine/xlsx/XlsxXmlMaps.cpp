#include "engine/xlsx/XlsxXmlMaps.h"

#include <string>

#include "engine/foundation/NumberText.h"
#include "engine/foundation/XmlMap.h"
#include "engine/xlsx/OpenXmlAttributes.h"
#include "engine/xlsx/OpenXmlNamespaces.h"
#include "engine/xlsx/OpenXmlReader.h"
#include "engine/xlsx/OpenXmlWriter.h"

namespace sorvelin::engine {

namespace {

constexpr std::u16string_view TransitionalMainNs = u"http://schemas.openxmlformats.org/spreadsheetml/2006/main";

std::int64_t Int64Of(const std::u16string& text) {
    std::int64_t value = 0;
    return TryStrToInt64Inv(text, value) ? value : 0;
}

// The outer XML of the element's first child element, the others passed over.
std::u16string FirstChildXml(TOpenXmlReader& reader) {
    std::u16string xml;
    reader.ForEachChild([&] {
        if (xml.empty())
            xml = reader.ReadOuterXml();
        else
            reader.SkipTag();
    });
    return xml;
}

void ReadDataBinding(TOpenXmlReader& reader, TXmlMapDataBinding& binding) {
    binding.DataBindingName = reader.GetAttribute(u"DataBindingName");
    binding.FileBinding = AttributeBoolOr(reader, u"FileBinding", false);
    binding.ConnectionID = Int64Of(reader.GetAttribute(u"ConnectionID"));
    binding.FileBindingName = reader.GetAttribute(u"FileBindingName");
    std::int32_t mode = 0;
    binding.DataBindingLoadMode = TryStrToIntInv(reader.GetAttribute(u"DataBindingLoadMode"), mode) ? mode : 0;
    binding.BindingXml = FirstChildXml(reader);
}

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

} // namespace

void ReadXlsxXmlMaps(TOpenXmlReader& reader, IXmlMap& map) {
    reader.ForEachRootElement([&] {
        if (reader.GetLocalName() != u"MapInfo") {
            reader.SkipTag();
            return;
        }
        map.SetSelectionNamespaces(reader.GetAttribute(u"SelectionNamespaces"));
        reader.ForEachChild([&] {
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

void WriteXlsxXmlMapsPart(TOpenXmlWriter& writer, const IXmlMap& map, std::u16string_view workbookPart,
                          std::int32_t number) {
    if (map.IsEmpty()) return;
    writer.CreatePart(u"/xl/xmlMaps.xml", u"application/xml");
    writer.AddRelationshipToCurrentPart(workbookPart, writer.Namespaces->XmlMapsRel, number);
    // The part keeps the transitional namespace whatever the workbook's.
    writer.WriteStartPartRootNs(u"MapInfo", u"", TransitionalMainNs);
    writer.WriteAttributeEx(u"SelectionNamespaces", map.GetSelectionNamespaces(), false);
    for (std::int32_t i = 0; i < map.SchemaCount(); ++i) {
        const TXmlMapSchema& schema = map.GetSchema(i);
        writer.WriteStartElementNs(u"Schema", u"", u"", false);
        writer.WriteAttribute(u"ID", schema.ID);
        writer.WriteAttribute(u"SchemaRef", schema.SchemaRef);
        writer.WriteAttribute(u"Namespace", schema.Namespace);
        writer.WriteAttribute(u"SchemaLanguage", schema.SchemaLanguage);
        writer.WriteRaw(schema.SchemaXml);
        writer.WriteEndElement();
    }
    auto flag = [](bool value) { return value ? u"true" : u"false"; };
    for (std::int32_t i = 0; i < map.MapCount(); ++i) {
        const TXmlMapMap& m = map.GetMap(i);
        writer.WriteStartElementNs(u"Map", u"", u"", false);
        writer.WriteAttributeEx(u"ID", Int64ToStrInv(m.ID), false);
        writer.WriteAttributeEx(u"Name", m.Name, false);
        writer.WriteAttributeEx(u"RootElement", m.RootElement, false);
        writer.WriteAttributeEx(u"SchemaID", m.SchemaID, false);
        writer.WriteAttributeEx(u"ShowImportExportValidationErrors", flag(m.ShowImportExportValidationErrors), false);
        writer.WriteAttributeEx(u"AutoFit", flag(m.AutoFit), false);
        writer.WriteAttributeEx(u"Append", flag(m.Append), false);
        writer.WriteAttributeEx(u"PreserveSortAFLayout", flag(m.PreserveSortAFLayout), false);
        writer.WriteAttributeEx(u"PreserveFormat", flag(m.PreserveFormat), false);
        const TXmlMapDataBinding& b = *m.DataBinding;
        writer.WriteStartElementNs(u"DataBinding", u"", u"", false);
        writer.WriteAttribute(u"DataBindingName", b.DataBindingName);
        writer.WriteAttributeEx(u"FileBinding", flag(b.FileBinding), false);
        writer.WriteAttributeEx(u"ConnectionID", Int64ToStrInv(b.ConnectionID), false);
        writer.WriteAttribute(u"FileBindingName", b.FileBindingName);
        writer.WriteAttributeEx(u"DataBindingLoadMode", Int64ToStrInv(b.DataBindingLoadMode), false);
        writer.WriteRaw(b.BindingXml);
        writer.WriteEndElement();
        writer.WriteEndElement();
    }
    writer.WriteEndPartRoot();
}

} // namespace sorvelin::engine
