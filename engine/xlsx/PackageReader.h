#pragma once
// The package view of a zip archive: parts by name, the content type of each
// part from "[Content_Types].xml" and the relationships of each part from its
// ".rels" part; also the part-name rules the writing side shares and the
// record of a part tree kept as bytes for writing back.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/foundation/BufferedStream.h"
#include "engine/foundation/DevuRerObject.h"
#include "engine/foundation/Stream.h"
#include "engine/foundation/StringComparers.h"
#include "engine/xlsx/ZippyReader.h"

namespace sorvelin::engine {

// All texts exactly as written in the ".rels" part; the target is not resolved.
struct TRelationship {
    std::u16string Id;
    std::u16string Target;
    std::u16string RelationshipType;
    bool IsExternal = false; // TargetMode "External"
    bool operator==(const TRelationship&) const = default;
};

// One relationship of a set, its texts held by the set; valid while the set lives.
struct TRelationshipView {
    std::u16string_view Id;
    std::u16string_view Target;
    std::u16string_view RelationshipType;
    bool IsExternal = false;
    TRelationship ToRelationship() const {
        return TRelationship{std::u16string(Id), std::u16string(Target), std::u16string(RelationshipType), IsExternal};
    }
    operator TRelationship() const { return ToRelationship(); }
};

// The relationships of one part: by Id (case-sensitive), in document order. A part may have a
// million of them (one a hyperlink), so the texts sit in a few large blocks, the handful of
// relationship types is held once, and the index by Id is one flat table.
class TRelationshipSet {
public:
    TRelationshipSet() = default;
    TRelationshipSet(const TRelationshipSet&) = delete;
    TRelationshipSet& operator=(const TRelationshipSet&) = delete;

    // A repeated Id raises "Duplicated key in uDictionary".
    void Add(const TRelationship& relationship) {
        Add(relationship.Id, relationship.Target, relationship.RelationshipType, relationship.IsExternal);
    }
    void Add(std::u16string_view id, std::u16string_view target, std::u16string_view type, bool isExternal);
    // Empty when there is no such Id.
    std::optional<TRelationshipView> Find(std::u16string_view id) const;
    std::size_t Count() const { return FItems.size(); }
    TRelationshipView Item(std::size_t index) const;
    // Every relationship as a value, in document order.
    std::vector<TRelationship> Items() const;

private:
    struct TItem {
        const char16_t* Id;
        const char16_t* Target;
        std::uint32_t IdLength;
        std::uint32_t TargetLength;
        std::uint32_t Type; // into FTypes
        bool IsExternal;
    };
    const char16_t* Keep(std::u16string_view text);
    std::size_t Slot(std::u16string_view id, std::uint32_t hash) const;
    void GrowIndex();

    std::vector<TItem> FItems;
    std::vector<std::u16string> FTypes;
    std::vector<std::unique_ptr<char16_t[]>> FBlocks;
    std::size_t FBlockUsed = 0, FBlockSize = 0;
    // Open addressing: item position + 1 (0 for a free slot) and the Id's hash, so that a probe
    // reads no Id of another hash and growing hashes no Id again; at most half full.
    struct TIndexSlot {
        std::uint32_t Item = 0;
        std::uint32_t Hash = 0;
    };
    std::vector<TIndexSlot> FIndex;
    // Parts use their relationships mostly in the order they are listed: the item after the last
    // one found is tried before the index (a hint only; readers may share the set).
    mutable std::atomic<std::size_t> FNextGuess = 0;
};

// Orders relationships by Id, code unit by code unit.
struct TRelationshipComparer {
    bool operator()(const TRelationship& a, const TRelationship& b) const { return a.Id < b.Id; }
};

// Content types by extension (defaults) and by part name (overrides), both
// compared without regard to case.
class TContentTypes {
public:
    TContentTypes();
    // Reads a "[Content_Types].xml" part; "Invalid file." for the wrong shape.
    void Load(TStream& stream);
    // The override, else the default of the extension, else
    // "File doesn't have a valid content-type".
    std::u16string Find(std::u16string_view partName) const;

private:
    using TMap = std::unordered_map<std::u16string, std::u16string, TStringComparerHash, TStringComparerEqual>;
    TMap FDefaults;
    TMap FOverrides;
};

class TPackagePartReader {
public:
    TPackagePartReader(std::unique_ptr<TStream> stream, std::shared_ptr<const TRelationshipSet> relationships,
                       std::u16string contentType, std::u16string partName);

    TStream& Stream() { return *FStream; }
    // A missing Id raises DictionaryKeyNotFound.
    TRelationship GetRelationship(std::u16string_view id) const;
    // The target alone, without making the whole relationship.
    std::u16string GetRelationshipTarget(std::u16string_view id) const;
    std::vector<TRelationship> GetRelationshipsOfType(std::u16string_view type) const;
    // Sorted by Id.
    std::vector<TRelationship> GetAllRelationships() const;

    const std::u16string ContentType;
    const std::u16string PartName;

private:
    std::unique_ptr<TStream> FStream;
    std::shared_ptr<const TRelationshipSet> FRelationships;
};

class TPackageReader {
public:
    // Opens the zip ("Invalid zip file." and the other zip errors); content
    // types and relationships are read when first needed. The stream must
    // outlive the reader, and every opened part must be freed before it.
    explicit TPackageReader(TStream& stream);
    ~TPackageReader();

    bool HasPart(std::u16string_view partName) const;
    // A missing part raises DictionaryKeyNotFound.
    std::unique_ptr<TPackagePartReader> OpenPart(std::u16string_view partName);
    std::u16string GetContentType(std::u16string_view partName);
    // Empty for a part without a ".rels" part; the package root is "".
    std::shared_ptr<const TRelationshipSet> GetPartRelationships(std::u16string_view partName);
    TRelationship GetRelationship(std::u16string_view partName, std::u16string_view id);
    std::vector<TRelationship> GetRelationshipsOfType(std::u16string_view partName, std::u16string_view type);
    // The absolute target of the first package relationship of a type; empty when none.
    std::u16string GetPackageRelationshipTarget(std::u16string_view type);

    TZippyReader& Zip() { return FZip; }

private:
    void LoadContentTypes();

    TBufferedReadStream FStream;
    TZippyReader FZip;
    std::unique_ptr<TContentTypes> FContentTypes;
    std::unordered_map<std::u16string, std::shared_ptr<const TRelationshipSet>> FRelationships;
};

// Reads a ".rels" part; "Invalid file." for the wrong shape.
std::shared_ptr<TRelationshipSet> LoadRelationships(TStream& stream);

// A part held as bytes to be written back with the parts it relates to.
class TPartsAndRelationships : public TDevuRerObject {
public:
    TPartsAndRelationships() = default;

    std::shared_ptr<const std::vector<std::uint8_t>> Data;
    std::u16string ContentType;
    TRelationship Relationship;

    std::unique_ptr<TPartsAndRelationships> Clone() const;
    // A new record sharing the bytes, content type and relationship and taking
    // over the children, which this one loses.
    std::unique_ptr<TPartsAndRelationships> MoveToNew();

    std::int32_t ChildCount() const { return static_cast<std::int32_t>(FChildren.size()); }
    // "Index out of bounds" outside the list.
    TPartsAndRelationships& Children(std::int32_t index) const;
    void AddChild(std::unique_ptr<TPartsAndRelationships> child) { FChildren.push_back(std::move(child)); }

private:
    std::vector<std::unique_ptr<TPartsAndRelationships>> FChildren;
};

// Part-name rules.
std::u16string StripLeadingSlash(std::u16string_view name);
std::u16string EnsureLeadingSlash(std::u16string_view name);
// The text after the last "." (the whole name without one).
std::u16string GetPartExtension(std::u16string_view name);
// "/xl/worksheets/sheet1.xml" gives "xl/worksheets/_rels/sheet1.xml.rels"; "" gives "_rels/.rels".
std::u16string GetRelsPartName(std::u16string_view partName);
// The absolute part name of a relationship target seen from its source part.
std::u16string ResolveRelativePartName(std::u16string_view sourcePartName, std::u16string_view target);

} // namespace sorvelin::engine
