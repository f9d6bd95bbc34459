#pragma once
// The document properties of a file as the workbook keeps them: core, extended
// and custom parts, each absent until loaded or set. Both file formats fill
// and write the same objects: an xls file from its property sets, an xlsx
// file from its docProps parts.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/foundation/DevuRerObject.h"

namespace sorvelin::engine {

// The engine's number of a standard property: a SummaryInformation id as it
// stands, a DocumentSummaryInformation id plus 0xFFFF.
using TPropertyId = std::uint32_t;

namespace property_ids {
inline constexpr TPropertyId CodePage = 1;
inline constexpr TPropertyId Title = 2;
inline constexpr TPropertyId Subject = 3;
inline constexpr TPropertyId Author = 4;
inline constexpr TPropertyId Keywords = 5;
inline constexpr TPropertyId Comments = 6;
inline constexpr TPropertyId Template = 7;
inline constexpr TPropertyId LastAuthor = 8;
inline constexpr TPropertyId RevisionNumber = 9;
inline constexpr TPropertyId EditTime = 10;
inline constexpr TPropertyId LastPrinted = 11;
inline constexpr TPropertyId Created = 12;
inline constexpr TPropertyId LastSaved = 13;
inline constexpr TPropertyId PageCount = 14;
inline constexpr TPropertyId WordCount = 15;
inline constexpr TPropertyId CharCount = 16;
inline constexpr TPropertyId Thumbnail = 17;
inline constexpr TPropertyId ApplicationName = 18;
inline constexpr TPropertyId Security = 19;
// DocumentSummaryInformation ids are shifted by this much.
inline constexpr TPropertyId DocumentSummaryBase = 0xFFFF;
inline constexpr TPropertyId Category = DocumentSummaryBase + 2;
inline constexpr TPropertyId Manager = DocumentSummaryBase + 14;
inline constexpr TPropertyId Company = DocumentSummaryBase + 15;
inline constexpr TPropertyId ContentStatus = DocumentSummaryBase + 27;
inline constexpr TPropertyId DocumentVersion = DocumentSummaryBase + 29;
} // namespace property_ids

// The format id of user-defined properties; an empty format id stands for it.
inline constexpr std::u16string_view StandardCustomFmtId = u"{D5CDD505-2E9C-101B-9397-08002B2CF9AE}";

class TCoreFileProps : public TDevuRerObject {
public:
    std::u16string Category;
    std::u16string ContentStatus;
    std::u16string Creator;
    std::u16string LastModifiedBy;
    std::u16string Description;
    std::u16string Identifier;
    std::u16string Keywords;
    std::u16string Language;
    std::u16string Revision;
    std::u16string Subject;
    std::u16string Title;
    // Dates are kept as the texts they were read as.
    std::u16string Created;
    std::u16string Modified;
    std::u16string LastPrinted;
    std::u16string Version;
    std::u16string Application;
    // Set when the value came through the API: the writers then keep it instead
    // of the creator, the save time or the engine's own name.
    bool KeepLastModifiedBy = false;
    bool KeepCreated = false;
    bool KeepModified = false;
    bool KeepApplication = false;
};

class TExtendedFileProps : public TDevuRerObject {
public:
    std::u16string Manager;
    std::u16string Company;
    std::u16string Template;
};

enum class TCustomPropertyKind : std::int32_t {
    LpwStr = 0,   // text
    R8 = 1,       // double
    I4 = 2,       // 32-bit integer
    Bool = 3,     // "true" / "false"
    FileTime = 4, // date, ISO 8601 UTC text
    Other = 5,    // any other variant type, kept with its type name
};

struct TDocumentCustomProperty {
    std::u16string Name;
    std::u16string FmtId;
    std::int32_t PropId = 0;
    std::u16string LinkTarget;
    std::u16string VtTypeName; // only for TCustomPropertyKind::Other
    TCustomPropertyKind Kind = TCustomPropertyKind::Other;
    std::u16string Value;
};

// The key of a custom property: format id (case-sensitive) and property id.
struct TIdAndFmtId {
    std::u16string FmtId;
    std::int32_t PropId = 0;
    bool operator==(const TIdAndFmtId&) const = default;
};

struct TIdAndFmtIdHash {
    std::size_t operator()(const TIdAndFmtId& key) const;
};

// Where the custom properties are written to: one call per property and value.
class ICustomPropertyWriter {
public:
    virtual ~ICustomPropertyWriter() = default;
    // typeName is the value element's name without prefix ("lpwstr", "r8", ...).
    virtual void WriteProperty(const TDocumentCustomProperty& property, std::u16string_view typeName) = 0;
};

class TCustomFileProps : public TDevuRerObject {
public:
    // Kind Other keeps no type name here; AddPropertyWithType gives one.
    void AddProperty(std::u16string_view name, std::u16string_view fmtId, std::u16string_view value,
                     TCustomPropertyKind kind, std::u16string_view linkTarget, std::int32_t propId);
    void AddPropertyWithType(std::u16string_view name, std::u16string_view fmtId, std::u16string_view value,
                             TCustomPropertyKind kind, std::u16string_view linkTarget, std::int32_t propId,
                             std::u16string_view typeName);
    // An empty value removes every property of that name, the case of letters
    // ignored; else stores one under the standard format id.
    void SetProperty(std::u16string_view name, TCustomPropertyKind kind, std::int32_t propId,
                     std::u16string_view value);
    // The property stored under exactly that name, or an empty one of kind Other.
    TDocumentCustomProperty GetProperty(std::u16string_view name) const;
    // Property id ascending, then format id in code-unit order.
    std::vector<TDocumentCustomProperty> GetSortedProperties() const;
    std::vector<std::u16string> GetNames() const;
    bool HasProperties() const { return !FByName.empty(); }
    // Null when no property has that key.
    const TDocumentCustomProperty* FindById(const TIdAndFmtId& key) const;

    // Sorted order; an id below 2 raises CustomPropertyIdInvalid, two neighbours with
    // the same id and format id CustomPropertyIdDuplicated.
    void WriteXml(ICustomPropertyWriter& writer) const;

    static std::u16string NormalizeFmtId(std::u16string_view fmtId);
    // The value element's name for a property: "lpwstr", "r8", ... or the kept type name.
    static std::u16string TypeName(const TDocumentCustomProperty& property);

private:
    void Store(TDocumentCustomProperty property);

    std::unordered_map<TIdAndFmtId, TDocumentCustomProperty, TIdAndFmtIdHash> FById;
    std::unordered_map<std::u16string, TDocumentCustomProperty> FByName;
};

class TFileProps : public TDevuRerObject {
public:
    std::unique_ptr<TCoreFileProps> Core;
    std::unique_ptr<TExtendedFileProps> Extended;
    std::unique_ptr<TCustomFileProps> Custom;

    void Clear() {
        Core.reset();
        Extended.reset();
        Custom.reset();
    }
};

// The workbook's standard properties as texts, for building the core and
// extended parts of a file that has none (an xls saved as xlsx).
class IStandardPropertySource {
public:
    virtual ~IStandardPropertySource() = default;
    // Empty when the file has no such property.
    virtual std::u16string GetStandardPropertyText(TPropertyId id) const = 0;
};

// Keep flags off.
std::unique_ptr<TCoreFileProps> CoreFilePropsFromWorkbook(const IStandardPropertySource& source);
std::unique_ptr<TExtendedFileProps> ExtendedFilePropsFromWorkbook(const IStandardPropertySource& source);

} // namespace sorvelin::engine
