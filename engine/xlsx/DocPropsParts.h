#pragma once
// The document property parts of a package: "/docProps/core.xml" (title,
// author, dates ...), "/docProps/app.xml" (application, company, sheet titles
// ...) and "/docProps/custom.xml" (named typed values), read into the
// workbook's property bundle and written from it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/DateTimeUtils.h"
#include "engine/foundation/FileProps.h"

namespace sorvelin::engine {

class TPackageReader;
class TPackageWriter;
class TXmlReader;
class TXmlWriter;
class TOpenXmlNamespaces;

namespace docprops_ns {
// Packaging-level names: the same in the transitional and the strict form.
inline constexpr std::u16string_view CorePropertiesRel =
    u"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties";
inline constexpr std::u16string_view OlderCorePropertiesRel =
    u"http://schemas.openxmlformats.org/officedocument/2006/relationships/metadata/core-properties";
// The same older type as some writers spell it (the office document namespace's own casing).
inline constexpr std::u16string_view OfficeDocumentCorePropertiesRel =
    u"http://schemas.openxmlformats.org/officeDocument/2006/relationships/metadata/core-properties";
inline constexpr std::u16string_view CorePropertiesNs =
    u"http://schemas.openxmlformats.org/package/2006/metadata/core-properties";
inline constexpr std::u16string_view DcElementsNs = u"http://purl.org/dc/elements/1.1/";
inline constexpr std::u16string_view DcTermsNs = u"http://purl.org/dc/terms/";
inline constexpr std::u16string_view DcmiTypeNs = u"http://purl.org/dc/dcmitype/";
inline constexpr std::u16string_view XsiNs = u"http://www.w3.org/2001/XMLSchema-instance";
} // namespace docprops_ns

// The application name written when the workbook does not keep its own.
inline constexpr std::u16string_view EngineApplicationName = u"DevuRer Studio for VCL";
inline constexpr std::u16string_view EngineVersionText = u"6.25";

// ---- reading ----
// Each replaces its object of the bundle with a new one, empty when the
// package has no such part. Call them in this order: the extended part puts
// the application name into the core object.
void ReadCoreProperties(TPackageReader& package, TFileProps& bundle);
void ReadExtendedProperties(TPackageReader& package, const TOpenXmlNamespaces& namespaces, TFileProps& bundle);
void ReadCustomProperties(TPackageReader& package, const TOpenXmlNamespaces& namespaces, TFileProps& bundle);

// The element readers, for a reader standing on the part's root start tag;
// they leave it after the root's end tag. A part that ends inside an element
// raises FileInvalid.
void ReadCorePropertiesElement(TXmlReader& xml, TCoreFileProps& core);
void ReadExtendedPropertiesElement(TXmlReader& xml, const TOpenXmlNamespaces& namespaces, TFileProps& bundle);
void ReadCustomPropertiesElement(TXmlReader& xml, const TOpenXmlNamespaces& namespaces, TCustomFileProps& custom);
// On a "property" start tag.
void ReadCustomProperty(TXmlReader& xml, TCustomFileProps& custom);

// ---- writing ----
struct TDocPropsSheet {
    std::u16string Name;
    bool Visible = true;
};

// What the property parts need of the workbook being saved.
struct TDocPropsSaveInfo {
    const TOpenXmlNamespaces* Namespaces = nullptr;
    // "rId" or "flId"; the parts take the relationship numbers 2, 3 and 4.
    std::u16string RelationshipIdPrefix = u"rId";
    // The save instant in UTC; the current time when not given.
    std::optional<TDateTime> Now;
    // All sheets in order; the app part lists the visible ones.
    std::vector<TDocPropsSheet> Sheets;
    bool HasWorkbookPassword = false; // structure or window protection
    bool ReadOnlyRecommended = false;
    bool SharedWorkbookPassword = false;
    // Fills the core and extended parts of a bundle that has none; empty parts without it.
    const IStandardPropertySource* StandardProperties = nullptr;
};

// Always written.
void WriteCoreProperties(TPackageWriter& package, const TFileProps& bundle, const TDocPropsSaveInfo& info);
void WriteExtendedProperties(TPackageWriter& package, const TFileProps& bundle, const TDocPropsSaveInfo& info);
// Only when the bundle holds custom properties; CustomPropertyIdInvalid and CustomPropertyIdDuplicated for
// an id below 2 or two properties under one id and format id.
void WriteCustomProperties(TPackageWriter& package, const TFileProps& bundle, const TDocPropsSaveInfo& info);

// The inner steps, over a writer of the part.
void WriteCorePropertyElements(TXmlWriter& xml, const TCoreFileProps& core, TDateTime now);
void WriteExtendedPropertyElements(TXmlWriter& xml, const TCoreFileProps& core, const TExtendedFileProps& extended,
                                   const TDocPropsSaveInfo& info);
TDateTime NowUtc();
// 1 workbook password, 2 read-only recommended, 8 shared-workbook password, added up.
std::u16string DocSecurityText(const TDocPropsSaveInfo& info);
// "6.25" gives "06.0025": two digits, a point, four digits.
std::u16string AppVersionText(std::u16string_view version);

} // namespace sorvelin::engine
