#pragma once
// A workbook's custom XML mappings: schemas attached to the workbook and maps
// that bind a schema's root element. The engine keeps them only so that a
// workbook that has them is written back with them. The workbook globals hold
// one map object through IXmlMap, shared by reference count.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/DevuRerObject.h"

namespace sorvelin::engine {

class TXmlMapSchema : public TDevuRerObject {
public:
    std::u16string ID;
    std::u16string SchemaRef;
    std::u16string Namespace;
    std::u16string SchemaLanguage;
    std::u16string SchemaXml; // the schema element's inner XML, verbatim

    void CopyFrom(const TXmlMapSchema& other);
    bool Equals(const TDevuRerObject& other) const override;
    std::int32_t GetHashCode() const override;
};

using TDataBindingLoadMode = std::int32_t;

class TXmlMapDataBinding : public TDevuRerObject {
public:
    std::u16string DataBindingName;
    bool FileBinding = false;
    std::int64_t ConnectionID = 0;
    std::u16string FileBindingName;
    TDataBindingLoadMode DataBindingLoadMode = 0;
    std::u16string BindingXml; // the binding element's inner XML, verbatim

    // Copying from nothing clears every field.
    void CopyFrom(const TXmlMapDataBinding* other);
    bool Equals(const TDevuRerObject& other) const override;
    std::int32_t GetHashCode() const override;
};

class TXmlMapMap : public TDevuRerObject {
public:
    TXmlMapMap() : DataBinding(std::make_unique<TXmlMapDataBinding>()) {}

    std::int64_t ID = 0;
    std::u16string Name;
    std::u16string RootElement;
    std::u16string SchemaID;
    bool ShowImportExportValidationErrors = false;
    bool AutoFit = false;
    bool Append = false;
    bool PreserveSortAFLayout = false;
    bool PreserveFormat = false;
    std::unique_ptr<TXmlMapDataBinding> DataBinding; // created with the map, never null

    void CopyFrom(const TXmlMapMap& other);
    bool Equals(const TDevuRerObject& other) const override;
    std::int32_t GetHashCode() const override;
};

class IXmlMap {
public:
    virtual ~IXmlMap() = default;
    // Appends an empty item and returns it; the map keeps ownership.
    virtual TXmlMapSchema& AddSchema() = 0;
    virtual TXmlMapMap& AddMap() = 0;
    // 0-based; IndexOutOfBounds "Index out of bounds" outside 0 .. count - 1.
    virtual TXmlMapSchema& GetSchema(std::int32_t index) = 0;
    virtual TXmlMapMap& GetMap(std::int32_t index) = 0;
    virtual const TXmlMapSchema& GetSchema(std::int32_t index) const = 0;
    virtual const TXmlMapMap& GetMap(std::int32_t index) const = 0;
    virtual void ClearSchemas() = 0;
    virtual void ClearMaps() = 0;
    // Replaces the content by copies of the other's; no other just clears.
    virtual void CopyFrom(const IXmlMap* other) = 0;
    virtual std::shared_ptr<IXmlMap> Clone() const = 0;
    virtual const std::u16string& GetSelectionNamespaces() const = 0;
    virtual void SetSelectionNamespaces(std::u16string value) = 0;
    virtual std::int32_t SchemaCount() const = 0;
    virtual std::int32_t MapCount() const = 0;
    // No selection namespaces, no schemas and no maps.
    virtual bool IsEmpty() const = 0;
};

class TXmlMap : public TRefCountObject, public IXmlMap {
public:
    TXmlMapSchema& AddSchema() override;
    TXmlMapMap& AddMap() override;
    TXmlMapSchema& GetSchema(std::int32_t index) override;
    TXmlMapMap& GetMap(std::int32_t index) override;
    const TXmlMapSchema& GetSchema(std::int32_t index) const override;
    const TXmlMapMap& GetMap(std::int32_t index) const override;
    void ClearSchemas() override { FSchemas.clear(); }
    void ClearMaps() override { FMaps.clear(); }
    void CopyFrom(const IXmlMap* other) override;
    std::shared_ptr<IXmlMap> Clone() const override;
    const std::u16string& GetSelectionNamespaces() const override { return FSelectionNamespaces; }
    void SetSelectionNamespaces(std::u16string value) override { FSelectionNamespaces = std::move(value); }
    std::int32_t SchemaCount() const override { return static_cast<std::int32_t>(FSchemas.size()); }
    std::int32_t MapCount() const override { return static_cast<std::int32_t>(FMaps.size()); }
    bool IsEmpty() const override { return FSelectionNamespaces.empty() && FSchemas.empty() && FMaps.empty(); }

    // Same selection namespaces and pairwise equal schemas and maps, in order.
    bool Equals(const TDevuRerObject& other) const override;
    std::int32_t GetHashCode() const override;

private:
    std::u16string FSelectionNamespaces;
    std::vector<std::unique_ptr<TXmlMapSchema>> FSchemas;
    std::vector<std::unique_ptr<TXmlMapMap>> FMaps;
};

std::shared_ptr<IXmlMap> CreateXmlMap();

} // namespace sorvelin::engine
