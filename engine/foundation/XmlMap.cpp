/*
 * Holds the XML mapping data of a workbook in memory: a namespace text, a list of schemas and a
 * list of maps, each map with its own data binding. Copying is deep and runs from the container
 * down, with every level copying its own fields into objects the target owns. Equality and hashing
 * follow the same structure and must cover matching fields, so a field added to one of these
 * classes has to be added to its CopyFrom, Equals and GetHashCode together.
 */
#include "engine/foundation/XmlMap.h"

#include <utility>

#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/StringHash.h"

namespace sorvelin::engine {

// ---- TXmlMapSchema ----

void TXmlMapSchema::CopyFrom(const TXmlMapSchema& other) {
    ID = other.ID;
    SchemaRef = other.SchemaRef;
    Namespace = other.Namespace;
    SchemaLanguage = other.SchemaLanguage;
    SchemaXml = other.SchemaXml;
}

bool TXmlMapSchema::Equals(const TDevuRerObject& other) const {
    // The pointer form of the cast gives null for an object of another type, which makes the
    // result false instead of raising.
    const auto* o = dynamic_cast<const TXmlMapSchema*>(&other);
    return o && ID == o->ID && SchemaRef == o->SchemaRef && Namespace == o->Namespace &&
           SchemaLanguage == o->SchemaLanguage && SchemaXml == o->SchemaXml;
}

std::int32_t TXmlMapSchema::GetHashCode() const {
    return static_cast<std::int32_t>(HashValues(std::u16string_view(ID), std::u16string_view(SchemaRef),
                                                std::u16string_view(Namespace), std::u16string_view(SchemaLanguage),
                                                std::u16string_view(SchemaXml)));
}

// ---- TXmlMapDataBinding ----

void TXmlMapDataBinding::CopyFrom(const TXmlMapDataBinding* other) {
    // A null source means no binding, so every field goes back to its default and nothing of the
    // earlier content remains.
    if (!other) {
        *this = TXmlMapDataBinding();
        return;
    }
    DataBindingName = other->DataBindingName;
    FileBinding = other->FileBinding;
    ConnectionID = other->ConnectionID;
    FileBindingName = other->FileBindingName;
    DataBindingLoadMode = other->DataBindingLoadMode;
    BindingXml = other->BindingXml;
}

bool TXmlMapDataBinding::Equals(const TDevuRerObject& other) const {
    const auto* o = dynamic_cast<const TXmlMapDataBinding*>(&other);
    return o && DataBindingName == o->DataBindingName && FileBinding == o->FileBinding &&
           ConnectionID == o->ConnectionID && FileBindingName == o->FileBindingName &&
           DataBindingLoadMode == o->DataBindingLoadMode && BindingXml == o->BindingXml;
}

std::int32_t TXmlMapDataBinding::GetHashCode() const {
    return static_cast<std::int32_t>(HashValues(std::u16string_view(DataBindingName), FileBinding, ConnectionID,
                                                std::u16string_view(FileBindingName), DataBindingLoadMode,
                                                std::u16string_view(BindingXml)));
}

// ---- TXmlMapMap ----

void TXmlMapMap::CopyFrom(const TXmlMapMap& other) {
    ID = other.ID;
    Name = other.Name;
    RootElement = other.RootElement;
    SchemaID = other.SchemaID;
    ShowImportExportValidationErrors = other.ShowImportExportValidationErrors;
    AutoFit = other.AutoFit;
    Append = other.Append;
    PreserveSortAFLayout = other.PreserveSortAFLayout;
    PreserveFormat = other.PreserveFormat;
    // The content is copied into the binding this map already holds, so the two maps never share
    // one. That binding must exist here, while a null one in the source resets it.
    DataBinding->CopyFrom(other.DataBinding.get());
}

bool TXmlMapMap::Equals(const TDevuRerObject& other) const {
    const auto* o = dynamic_cast<const TXmlMapMap*>(&other);
    return o && ID == o->ID && Name == o->Name && RootElement == o->RootElement && SchemaID == o->SchemaID &&
           ShowImportExportValidationErrors == o->ShowImportExportValidationErrors && AutoFit == o->AutoFit &&
           Append == o->Append && PreserveSortAFLayout == o->PreserveSortAFLayout &&
           PreserveFormat == o->PreserveFormat && ObjEquals(DataBinding.get(), o->DataBinding.get());
}

std::int32_t TXmlMapMap::GetHashCode() const {
    // A map without a binding contributes 0, so the hash can be taken in that state too.
    const std::uint32_t binding = DataBinding ? static_cast<std::uint32_t>(DataBinding->GetHashCode()) : 0;
    return static_cast<std::int32_t>(HashValues(ID, std::u16string_view(Name), std::u16string_view(RootElement),
                                                std::u16string_view(SchemaID), ShowImportExportValidationErrors,
                                                AutoFit, Append, PreserveSortAFLayout, PreserveFormat, binding));
}

// ---- TXmlMap ----

TXmlMapSchema& TXmlMap::AddSchema() {
    // The list holds pointers, so the returned reference stays good when later additions make the
    // list grow; it ends when the schema is removed.
    FSchemas.push_back(std::make_unique<TXmlMapSchema>());
    return *FSchemas.back();
}

TXmlMapMap& TXmlMap::AddMap() {
    FMaps.push_back(std::make_unique<TXmlMapMap>());
    return *FMaps.back();
}

const TXmlMapSchema& TXmlMap::GetSchema(std::int32_t index) const {
    // The negative test has to come before the cast below, which would turn -1 into a huge
    // unsigned index. With two schemas, 0 and 1 pass and 2 raises.
    if (index < 0 || index >= SchemaCount()) throw EDevuRerException(TEngineError::IndexOutOfBounds);
    return *FSchemas[static_cast<std::size_t>(index)];
}

const TXmlMapMap& TXmlMap::GetMap(std::int32_t index) const {
    if (index < 0 || index >= MapCount()) throw EDevuRerException(TEngineError::IndexOutOfBounds);
    return *FMaps[static_cast<std::size_t>(index)];
}

TXmlMapSchema& TXmlMap::GetSchema(std::int32_t index) {
    // as_const selects the const overload, which does the range check; without it this method
    // would call itself endlessly. Casting const away is allowed because this object was not const
    // to begin with.
    return const_cast<TXmlMapSchema&>(std::as_const(*this).GetSchema(index));
}

TXmlMapMap& TXmlMap::GetMap(std::int32_t index) {
    return const_cast<TXmlMapMap&>(std::as_const(*this).GetMap(index));
}

void TXmlMap::CopyFrom(const IXmlMap* other) {
    // Copying from itself must stop here, since the clearing below would empty the source before
    // it is read.
    if (other == this) return;
    ClearSchemas();
    ClearMaps();
    // A null source leaves an empty object: both lists are cleared already and the namespace text
    // follows.
    if (!other) {
        FSelectionNamespaces.clear();
        return;
    }
    // The source is read through the interface alone, so it need not be a TXmlMap. Schemas and
    // maps are appended in source order, which Equals depends on.
    FSelectionNamespaces = other->GetSelectionNamespaces();
    for (std::int32_t i = 0; i < other->SchemaCount(); ++i)
        AddSchema().CopyFrom(other->GetSchema(i));
    for (std::int32_t i = 0; i < other->MapCount(); ++i)
        AddMap().CopyFrom(other->GetMap(i));
}

std::shared_ptr<IXmlMap> TXmlMap::Clone() const {
    auto copy = std::make_shared<TXmlMap>();
    copy->CopyFrom(this);
    return copy;
}

bool TXmlMap::Equals(const TDevuRerObject& other) const {
    const auto* o = dynamic_cast<const TXmlMap*>(&other);
    if (!o) return false;
    // Comparing an object with itself needs no walk through the lists.
    if (o == this) return true;
    // The sizes are compared first because the loops below use the indexes of this object's lists
    // on the other one's. Order counts: the same schemas in a different sequence are not equal.
    if (FSelectionNamespaces != o->FSelectionNamespaces || FSchemas.size() != o->FSchemas.size() ||
        FMaps.size() != o->FMaps.size())
        return false;
    for (std::size_t i = 0; i < FSchemas.size(); ++i)
        if (!ObjEquals(FSchemas[i].get(), o->FSchemas[i].get())) return false;
    for (std::size_t i = 0; i < FMaps.size(); ++i)
        if (!ObjEquals(FMaps[i].get(), o->FMaps[i].get())) return false;
    return true;
}

std::int32_t TXmlMap::GetHashCode() const {
    // The hashes are gathered in a fixed order, namespace text, schemas, then maps, so objects
    // that Equals finds the same produce the same sequence and the same result.
    std::vector<std::uint32_t> hashes{MurmurHashText(FSelectionNamespaces)};
    for (const auto& s : FSchemas)
        hashes.push_back(static_cast<std::uint32_t>(s->GetHashCode()));
    for (const auto& m : FMaps)
        hashes.push_back(static_cast<std::uint32_t>(m->GetHashCode()));
    return static_cast<std::int32_t>(CombineHashes(hashes));
}

std::shared_ptr<IXmlMap> CreateXmlMap() {
    return std::make_shared<TXmlMap>();
}

} // namespace sorvelin::engine
