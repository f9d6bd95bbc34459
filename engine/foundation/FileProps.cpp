/*
 * Stores a document's custom properties and fills the core and extended property sets from a
 * workbook's standard properties. Each custom property is held twice, in a table by name and in
 * one by property id and format id. Additions reach both tables through Store, and SetProperty
 * with an empty value removes from both. Listing and writing start from the name table and sort it
 * by id, so the output does not depend on hash order.
 */
#include "engine/foundation/FileProps.h"

#include <algorithm>
#include <functional>

#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/TextUtils.h"

namespace sorvelin::engine {

// Both fields enter the hash because the property id alone does not identify a property: the same
// id may occur under different format ids.
std::size_t TIdAndFmtIdHash::operator()(const TIdAndFmtId& key) const {
    return std::hash<std::u16string>()(key.FmtId) * 31 + std::hash<std::int32_t>()(key.PropId);
}

// An omitted format id becomes the standard one, so such a property gets the same key as one that
// names the standard id explicitly.
std::u16string TCustomFileProps::NormalizeFmtId(std::u16string_view fmtId) {
    return fmtId.empty() ? std::u16string(StandardCustomFmtId) : std::u16string(fmtId);
}

// Known kinds have fixed names. Other falls out of the switch to the type name kept with the
// property, which is empty when it was added through AddProperty.
std::u16string TCustomFileProps::TypeName(const TDocumentCustomProperty& property) {
    switch (property.Kind) {
    case TCustomPropertyKind::LpwStr:
        return u"lpwstr";
    case TCustomPropertyKind::R8:
        return u"r8";
    case TCustomPropertyKind::I4:
        return u"i4";
    case TCustomPropertyKind::Bool:
        return u"bool";
    case TCustomPropertyKind::FileTime:
        return u"filetime";
    case TCustomPropertyKind::Other:
        break;
    }
    return property.VtTypeName;
}

void TCustomFileProps::Store(TDocumentCustomProperty property) {
    // The id table gets its own copy, because the property itself is moved into the name table
    // afterwards. An entry with the same key is replaced.
    FById.insert_or_assign(TIdAndFmtId{property.FmtId, property.PropId}, property);
    // The key is copied out first, since moving the property takes its Name along.
    std::u16string name = property.Name;
    FByName.insert_or_assign(std::move(name), std::move(property));
}

void TCustomFileProps::AddProperty(std::u16string_view name, std::u16string_view fmtId, std::u16string_view value,
                                   TCustomPropertyKind kind, std::u16string_view linkTarget, std::int32_t propId) {
    AddPropertyWithType(name, fmtId, value, kind, linkTarget, propId, u"");
}

void TCustomFileProps::AddPropertyWithType(std::u16string_view name, std::u16string_view fmtId,
                                           std::u16string_view value, TCustomPropertyKind kind,
                                           std::u16string_view linkTarget, std::int32_t propId,
                                           std::u16string_view typeName) {
    TDocumentCustomProperty p;
    p.Name = name;
    p.FmtId = NormalizeFmtId(fmtId);
    p.PropId = propId;
    p.LinkTarget = linkTarget;
    p.Kind = kind;
    // A type name passed with any other kind is dropped, as TypeName derives it from the kind.
    if (kind == TCustomPropertyKind::Other) p.VtTypeName = typeName;
    p.Value = value;
    Store(std::move(p));
}

void TCustomFileProps::SetProperty(std::u16string_view name, TCustomPropertyKind kind, std::int32_t propId,
                                   std::u16string_view value) {
    // An empty value means removal, and kind and propId are then ignored. Names are compared
    // without regard to case, so removing "Client" also removes "CLIENT". The id table is not
    // keyed by name, so its entries are searched by the Name they hold.
    if (value.empty()) {
        const std::u16string upper = ToUpperInv(name);
        std::erase_if(FByName, [&](const auto& entry) { return ToUpperInv(entry.first) == upper; });
        std::erase_if(FById, [&](const auto& entry) { return ToUpperInv(entry.second.Name) == upper; });
        return;
    }
    AddProperty(name, StandardCustomFmtId, value, kind, u"", propId);
}

// The lookup is case-sensitive, unlike the removal in SetProperty. A missing name gives a
// default-constructed property, not an error.
TDocumentCustomProperty TCustomFileProps::GetProperty(std::u16string_view name) const {
    const auto found = FByName.find(std::u16string(name));
    return found == FByName.end() ? TDocumentCustomProperty{} : found->second;
}

// The key is used as given; an empty format id is not replaced by the standard one here. The
// pointer leads into the table and is valid only while that entry stays.
const TDocumentCustomProperty* TCustomFileProps::FindById(const TIdAndFmtId& key) const {
    const auto found = FById.find(key);
    return found == FById.end() ? nullptr : &found->second;
}

std::vector<TDocumentCustomProperty> TCustomFileProps::GetSortedProperties() const {
    std::vector<TDocumentCustomProperty> result;
    result.reserve(FByName.size());
    for (const auto& entry : FByName)
        result.push_back(entry.second);
    // The name breaks ties only so that the order never depends on the hash table.
    std::sort(result.begin(), result.end(), [](const TDocumentCustomProperty& a, const TDocumentCustomProperty& b) {
        // Ordering by id and then format id puts equal pairs next to each other, which the
        // duplicate check in WriteXml relies on.
        if (a.PropId != b.PropId) return a.PropId < b.PropId;
        if (a.FmtId != b.FmtId) return a.FmtId < b.FmtId;
        return a.Name < b.Name;
    });
    return result;
}

std::vector<std::u16string> TCustomFileProps::GetNames() const {
    std::vector<std::u16string> names;
    for (const TDocumentCustomProperty& p : GetSortedProperties())
        names.push_back(p.Name);
    return names;
}

// Checks run as the properties are written, so those before an invalid one have already reached
// the writer. With ids 2, 3, 3 under one format id, 2 and the first 3 are written before the error
// is raised.
void TCustomFileProps::WriteXml(ICustomPropertyWriter& writer) const {
    const std::vector<TDocumentCustomProperty> sorted = GetSortedProperties();
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        const TDocumentCustomProperty& p = sorted[i];
        if (p.PropId < 2) Raise(TEngineError::CustomPropertyIdInvalid, {p.PropId, p.Name});
        // Comparing with the previous entry is enough because the list is sorted by this pair.
        if (i > 0 && sorted[i - 1].PropId == p.PropId && sorted[i - 1].FmtId == p.FmtId)
            Raise(TEngineError::CustomPropertyIdDuplicated, {p.PropId});
        writer.WriteProperty(p, TypeName(p));
    }
}

// The keep flags are derived from fields filled earlier, so they must stay behind those
// assignments. A source with an author but no last author still sets KeepLastModifiedBy, with
// LastModifiedBy empty.
std::unique_ptr<TCoreFileProps> CoreFilePropsFromWorkbook(const IStandardPropertySource& source) {
    namespace id = property_ids;
    auto core = std::make_unique<TCoreFileProps>();
    core->Category = source.GetStandardPropertyText(id::Category);
    core->ContentStatus = source.GetStandardPropertyText(id::ContentStatus);
    core->Creator = source.GetStandardPropertyText(id::Author);
    core->LastModifiedBy = source.GetStandardPropertyText(id::LastAuthor);
    core->Description = source.GetStandardPropertyText(id::Comments);
    core->Keywords = source.GetStandardPropertyText(id::Keywords);
    core->Revision = source.GetStandardPropertyText(id::RevisionNumber);
    core->Subject = source.GetStandardPropertyText(id::Subject);
    core->Title = source.GetStandardPropertyText(id::Title);
    core->Version = source.GetStandardPropertyText(id::DocumentVersion);
    // Dates and the application name only when the file has them.
    if (std::u16string t = source.GetStandardPropertyText(id::Created); !t.empty()) core->Created = std::move(t);
    if (std::u16string t = source.GetStandardPropertyText(id::LastSaved); !t.empty()) core->Modified = std::move(t);
    if (std::u16string t = source.GetStandardPropertyText(id::LastPrinted); !t.empty())
        core->LastPrinted = std::move(t);
    if (std::u16string t = source.GetStandardPropertyText(id::ApplicationName); !t.empty())
        core->Application = std::move(t);
    // Who saved a file last is a fact of the file, also when it names nobody there: a file that
    // names its author or its last author keeps its last author.
    core->KeepLastModifiedBy = !core->Creator.empty() || !core->LastModifiedBy.empty();
    // So is the application that made it.
    core->KeepApplication = !core->Application.empty();
    return core;
}

// The three texts are copied as the source returns them, with no test for empty ones and no keep
// flags.
std::unique_ptr<TExtendedFileProps> ExtendedFilePropsFromWorkbook(const IStandardPropertySource& source) {
    auto extended = std::make_unique<TExtendedFileProps>();
    extended->Manager = source.GetStandardPropertyText(property_ids::Manager);
    extended->Company = source.GetStandardPropertyText(property_ids::Company);
    extended->Template = source.GetStandardPropertyText(property_ids::Template);
    return extended;
}

} // namespace sorvelin::engine
