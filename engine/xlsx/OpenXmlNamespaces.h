#pragma once
// The namespace URIs and relationship types of the two dialects of Office
// Open XML, transitional and strict, looked up by role so that readers and
// writers never name a URI themselves; and the default part names of a
// written package. All of it is built once and only read afterwards.
#include <string>
#include <string_view>

#include "engine/foundation/DevuRerObject.h"
#include "engine/foundation/Uri.h"

namespace sorvelin::engine {

class TOpenXmlNamespaces : public TDevuRerObject {
public:
    explicit TOpenXmlNamespaces(bool strict);

    bool IsStrict = false;
    std::u16string MainNs;
    std::u16string OfficeDocumentRel;
    std::u16string SharedStringsRel;
    std::u16string StylesRel;
    std::u16string ExternalLinkPathRel;
    std::u16string ImageRel;
    std::u16string ThemeRel;
    std::u16string RelationshipsNs;
    std::u16string DrawingMlNs;
    std::u16string SpreadsheetDrawingNs;
    std::u16string ChartNs;
    std::u16string ChartDrawingNs;
    std::u16string ChartUserShapesRel;
    std::u16string ConnectionsRel;
    std::u16string XmlMapsRel;
    std::u16string QueryTableRel;
    std::u16string ExtendedPropertiesRel;
    std::u16string ExtendedPropertiesNs;
    std::u16string DocPropsVTypesNs;
    std::u16string CustomPropertiesRel;
    std::u16string CustomPropertiesNs;
    std::u16string CustomXmlRel;
    std::u16string CustomXmlPropsRel;
    std::u16string CustomXmlDataPropsNs;
    std::u16string CustomXmlNs;
    std::u16string PrinterSettingsRel;
    std::u16string PivotCacheDefinitionRel;
    std::u16string PivotTableRel;
    std::u16string SheetMainNs;
    std::u16string TableRel;
    std::u16string HyperlinkRel;
    std::u16string CommentsRel;
    std::u16string DrawingRel;
    std::u16string WorksheetRel;
    std::u16string DialogsheetRel;
    std::u16string ChartsheetRel;
    std::u16string ChartRel;
    std::u16string ExternalLinkRel;
    std::u16string OleObjectRel;
    std::u16string ThumbnailRel;
};

// Fills a set from its bases (each ending in "/") and the two names that
// differ between the dialects ("extended-properties" / "extendedProperties",
// "custom-properties" / "customProperties").
void BuildOpenXmlNamespaces(TOpenXmlNamespaces& set, bool strict, std::u16string_view spreadsheetMlBase,
                            std::u16string_view officeDocumentBase, std::u16string_view extendedName,
                            std::u16string_view customName, std::u16string_view packageBase,
                            std::u16string_view drawingMlBase);

// The shared strict or transitional set; never copied or freed by its users.
const TOpenXmlNamespaces& GetOpenXmlNamespaces(bool strict);

// The set in force for one package reader or writer.
class TOpenXmlManager : public TDevuRerObject {
public:
    explicit TOpenXmlManager(const TOpenXmlNamespaces& namespaces) : Namespaces(&namespaces) {}
    const TOpenXmlNamespaces* Namespaces;
};

// The part names a written package gives its fixed parts.
struct TDefaultPartNames {
    TUri Workbook;
    TUri SharedStrings;
    TUri Connections;
    TUri XmlMaps;
    TUri QueryTables; // a stem: a number and ".xml" follow
    TUri Styles;
    TUri Theme;
    TUri VbaProject;
    TUri CoreProperties;
    TUri ExtendedProperties;
    TUri CustomProperties;
    TUri ThemeManager;
};
const TDefaultPartNames& GetDefaultPartNames();

// Content types of the fixed parts.
namespace content_types {
inline constexpr std::u16string_view Workbook =
    u"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";
inline constexpr std::u16string_view WorkbookTemplate =
    u"application/vnd.openxmlformats-officedocument.spreadsheetml.template.main+xml";
inline constexpr std::u16string_view WorkbookMacroEnabled = u"application/vnd.ms-excel.sheet.macroEnabled.main+xml";
inline constexpr std::u16string_view WorkbookTemplateMacroEnabled =
    u"application/vnd.ms-excel.template.macroEnabled.main+xml";
inline constexpr std::u16string_view SharedStrings =
    u"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml";
inline constexpr std::u16string_view Connections =
    u"application/vnd.openxmlformats-officedocument.spreadsheetml.connections+xml";
inline constexpr std::u16string_view XmlMaps = u"application/xml";
inline constexpr std::u16string_view QueryTable =
    u"application/vnd.openxmlformats-officedocument.spreadsheetml.queryTable+xml";
inline constexpr std::u16string_view Styles = u"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml";
inline constexpr std::u16string_view Theme = u"application/vnd.openxmlformats-officedocument.theme+xml";
inline constexpr std::u16string_view VbaProject = u"application/vnd.ms-office.vbaProject";
inline constexpr std::u16string_view CoreProperties = u"application/vnd.openxmlformats-package.core-properties+xml";
inline constexpr std::u16string_view ExtendedProperties =
    u"application/vnd.openxmlformats-officedocument.extended-properties+xml";
inline constexpr std::u16string_view CustomProperties =
    u"application/vnd.openxmlformats-officedocument.custom-properties+xml";
inline constexpr std::u16string_view ThemeManager = u"application/vnd.openxmlformats-officedocument.themeManager+xml";
inline constexpr std::u16string_view Relationships = u"application/vnd.openxmlformats-package.relationships+xml";
} // namespace content_types

// Excel 4 macro sheets are linked from the workbook part by relationship types of their own,
// the same in the transitional and the strict packages.
inline constexpr std::u16string_view MacrosheetRel =
    u"http://schemas.microsoft.com/office/2006/relationships/xlMacrosheet";
inline constexpr std::u16string_view IntlMacrosheetRel =
    u"http://schemas.microsoft.com/office/2006/relationships/xlIntlMacrosheet";

} // namespace sorvelin::engine
