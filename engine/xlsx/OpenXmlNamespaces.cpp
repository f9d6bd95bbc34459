/*
 * Composes the URI strings of both Open XML dialects from a few base addresses, and holds the
 * default part names. The constructor picks the bases for its dialect and hands them to
 * BuildOpenXmlNamespaces, which appends the role names. The two sets and the part names are
 * function-local statics, built on first use and handed out by const reference, so callers can
 * keep pointers to them.
 */
#include "engine/xlsx/OpenXmlNamespaces.h"

namespace sorvelin::engine {

namespace {

// The bases end in "/", because role names are appended to them directly. The transitional ones
// carry a year segment, the strict ones do not.
constexpr std::u16string_view TransitionalSpreadsheetMl = u"http://schemas.openxmlformats.org/spreadsheetml/2006/";
constexpr std::u16string_view TransitionalOfficeDocument = u"http://schemas.openxmlformats.org/officeDocument/2006/";
constexpr std::u16string_view TransitionalDrawingMl = u"http://schemas.openxmlformats.org/drawingml/2006/";
constexpr std::u16string_view TransitionalPackage = u"http://schemas.openxmlformats.org/package/2006/";
constexpr std::u16string_view StrictSpreadsheetMl = u"http://purl.oclc.org/ooxml/spreadsheetml/";
constexpr std::u16string_view StrictOfficeDocument = u"http://purl.oclc.org/ooxml/officeDocument/";
constexpr std::u16string_view StrictDrawingMl = u"http://purl.oclc.org/ooxml/drawingml/";

// The string views have to be joined through a string, as operator+ does not take two views.
std::u16string Join(std::u16string_view a, std::u16string_view b) {
    std::u16string result(a);
    result += b;
    return result;
}

} // namespace

// Relationship types are built on the "relationships/" branch of the office document base,
// namespaces on the bases themselves. The thumbnail type is the exception, built on the package
// base.
void BuildOpenXmlNamespaces(TOpenXmlNamespaces& set, bool strict, std::u16string_view spreadsheetMlBase,
                            std::u16string_view officeDocumentBase, std::u16string_view extendedName,
                            std::u16string_view customName, std::u16string_view packageBase,
                            std::u16string_view drawingMlBase) {
    const std::u16string rel = Join(officeDocumentBase, u"relationships/");
    set.IsStrict = strict;
    set.MainNs = Join(spreadsheetMlBase, u"main");
    set.OfficeDocumentRel = rel + u"officeDocument";
    set.SharedStringsRel = rel + u"sharedStrings";
    set.StylesRel = rel + u"styles";
    set.ExternalLinkPathRel = rel + u"externalLinkPath";
    set.ImageRel = rel + u"image";
    set.ThemeRel = rel + u"theme";
    // Without the trailing slash of rel: this is the namespace of attributes such as r:id, not the
    // stem of a relationship type.
    set.RelationshipsNs = Join(officeDocumentBase, u"relationships");
    set.DrawingMlNs = Join(drawingMlBase, u"main");
    set.SpreadsheetDrawingNs = Join(drawingMlBase, u"spreadsheetDrawing");
    set.ChartNs = Join(drawingMlBase, u"chart");
    set.ChartDrawingNs = Join(drawingMlBase, u"chartDrawing");
    set.ChartUserShapesRel = rel + u"chartUserShapes";
    set.ConnectionsRel = rel + u"connections";
    set.XmlMapsRel = rel + u"xmlMaps";
    set.QueryTableRel = rel + u"queryTable";
    // One name serves two URIs that differ by the "relationships/" segment: "extended-properties"
    // gives officeDocument/2006/relationships/extended-properties here and
    // officeDocument/2006/extended-properties as the namespace.
    set.ExtendedPropertiesRel = rel + std::u16string(extendedName);
    set.ExtendedPropertiesNs = Join(officeDocumentBase, extendedName);
    set.DocPropsVTypesNs = Join(officeDocumentBase, u"docPropsVTypes");
    set.CustomPropertiesRel = rel + std::u16string(customName);
    set.CustomPropertiesNs = Join(officeDocumentBase, customName);
    set.CustomXmlRel = rel + u"customXml";
    set.CustomXmlPropsRel = rel + u"customXmlProps";
    set.CustomXmlDataPropsNs = Join(officeDocumentBase, u"customXmlDataProps");
    set.CustomXmlNs = Join(officeDocumentBase, u"customXml");
    set.PrinterSettingsRel = rel + u"printerSettings";
    set.PivotCacheDefinitionRel = rel + u"pivotCacheDefinition";
    set.PivotTableRel = rel + u"pivotTable";
    // Copies MainNs, so it has to come after the line that fills it.
    set.SheetMainNs = set.MainNs;
    set.TableRel = rel + u"table";
    set.HyperlinkRel = rel + u"hyperlink";
    set.CommentsRel = rel + u"comments";
    set.DrawingRel = rel + u"drawing";
    set.WorksheetRel = rel + u"worksheet";
    set.DialogsheetRel = rel + u"dialogsheet";
    set.ChartsheetRel = rel + u"chartsheet";
    set.ChartRel = rel + u"chart";
    set.ExternalLinkRel = rel + u"externalLink";
    set.OleObjectRel = rel + u"oleObject";
    set.ThumbnailRel = Join(packageBase, u"relationships/metadata/thumbnail");
}

TOpenXmlNamespaces::TOpenXmlNamespaces(bool strict) {
    // The strict dialect passes its office document base as the package base as well, so its
    // thumbnail type lies under officeDocument, while the transitional one lies under
    // package/2006.
    if (strict)
        BuildOpenXmlNamespaces(*this, true, StrictSpreadsheetMl, StrictOfficeDocument, u"extendedProperties",
                               u"customProperties", StrictOfficeDocument, StrictDrawingMl);
    else
        BuildOpenXmlNamespaces(*this, false, TransitionalSpreadsheetMl, TransitionalOfficeDocument,
                               u"extended-properties", u"custom-properties", TransitionalPackage,
                               TransitionalDrawingMl);
}

// Readers compare and store the address of a set, so both live until the program ends. C++
// guarantees that a local static is initialised once even when several threads get here together.
const TOpenXmlNamespaces& GetOpenXmlNamespaces(bool strict) {
    static const TOpenXmlNamespaces strictSet(true);
    static const TOpenXmlNamespaces transitionalSet(false);
    return strict ? strictSet : transitionalSet;
}

const TDefaultPartNames& GetDefaultPartNames() {
    // Aggregate initialisation follows the field order of TDefaultPartNames. The fields share one
    // type, so a swapped pair would compile and write parts under each other's names.
    static const TDefaultPartNames names{
        TUri::Create(u"/xl/workbook.xml", 0),           TUri::Create(u"/xl/sharedStrings.xml", 0),
        TUri::Create(u"/xl/connections.xml", 0),        TUri::Create(u"/xl/xmlMaps.xml", 0),
        TUri::Create(u"/xl/queryTables/queryTable", 0), TUri::Create(u"/xl/styles.xml", 0),
        TUri::Create(u"/xl/theme/theme1.xml", 0),       TUri::Create(u"/xl/vbaProject.bin", 0),
        TUri::Create(u"/docProps/core.xml", 0),         TUri::Create(u"/docProps/app.xml", 0),
        TUri::Create(u"/docProps/custom.xml", 0),       TUri::Create(u"/xl/theme/theme/themeManager.xml", 0),
    };
    return names;
}

} // namespace sorvelin::engine
