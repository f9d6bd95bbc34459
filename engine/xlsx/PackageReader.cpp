/*
 * Gives access to the parts of a zip package, with each part's content type and relationships.
 * TPackageReader drives the rest: opening a part loads the content types once, opens the zip
 * entry, looks up the type and fetches the part's relationship set, which is cached by part name
 * and shared with the TPackagePartReader handed out. A relationship set copies its texts into
 * blocks and finds them by Id through a hash table; the views it returns point into that storage.
 * Part names are used with a leading slash for content types and without one for zip entries, so
 * the helpers convert between the two.
 */
#include "engine/xlsx/PackageReader.h"

#include <algorithm>

#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/xlsx/XmlReader.h"

namespace sorvelin::engine {

namespace {

// Written without a leading slash, as zip entries are looked up here.
constexpr std::u16string_view ContentTypesEntry = u"[Content_Types].xml";

[[noreturn]] void RaiseInvalidFile() {
    Raise(TEngineError::ContainerFileInvalid);
}

} // namespace

// ---- part names ----

std::u16string StripLeadingSlash(std::u16string_view name) {
    // One slash at most is removed; a name without one, or an empty name, comes back unchanged.
    if (!name.empty() && name[0] == u'/') name.remove_prefix(1);
    return std::u16string(name);
}

// An empty name becomes "/", so the result always starts with a slash; callers that need an empty
// name to stay empty test for it first.
std::u16string EnsureLeadingSlash(std::u16string_view name) {
    if (!name.empty() && name[0] == u'/') return std::u16string(name);
    return u"/" + std::u16string(name);
}

std::u16string GetPartExtension(std::u16string_view name) {
    const std::size_t dot = name.rfind(u'.');
    return std::u16string(dot == std::u16string_view::npos ? name : name.substr(dot + 1));
}

// Splits after the last slash and puts "_rels/" between the folder and the file name. For
// "/xl/workbook.xml" the slash is at 3 and the split at 4, giving "/xl/_rels/workbook.xml.rels",
// whose leading slash is then dropped to match the zip entry.
std::u16string GetRelsPartName(std::u16string_view partName) {
    const std::size_t slash = partName.rfind(u'/');
    const std::size_t split = slash == std::u16string_view::npos ? 0 : slash + 1;
    std::u16string result(partName.substr(0, split));
    result += u"_rels/";
    result += partName.substr(split);
    result += u".rels";
    return StripLeadingSlash(result);
}

// Joins the folder of the source part and the target, then folds the "..". Source
// "/xl/worksheets/sheet1.xml" with target "../drawings/drawing1.xml" gives the path
// "/xl/worksheets/../drawings/drawing1.xml"; the ".." pops "worksheets", leaving
// "/xl/drawings/drawing1.xml". A target that starts with a slash is returned as it is, with no
// folding.
std::u16string ResolveRelativePartName(std::u16string_view sourcePartName, std::u16string_view target) {
    if (!target.empty() && target[0] == u'/') return std::u16string(target);
    const std::size_t slash = sourcePartName.rfind(u'/');
    std::u16string path(slash == std::u16string_view::npos ? std::u16string_view() : sourcePartName.substr(0, slash));
    path += u'/';
    path += target;
    // Each "/../" takes the segment before it away, left to right; with no
    // segment before it, everything up to it goes. Done with a stack of
    // segments so that long chains stay linear.
    std::vector<std::u16string_view> segments;
    // The segments are views into path, so path must not change until the result has been joined.
    const std::u16string_view all(path);
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = all.find(u'/', start);
        const std::u16string_view segment = all.substr(start, end == std::u16string_view::npos ? end : end - start);
        // ".." folds only when a "/" precedes it (something is on the stack) and one follows.
        if (segment == u".." && end != std::u16string_view::npos && !segments.empty())
            segments.pop_back();
        else
            segments.push_back(segment);
        if (end == std::u16string_view::npos) break;
        start = end + 1;
    }
    // A path that starts with a slash has an empty first segment; joining puts the slash back
    // after it.
    std::u16string result;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i > 0) result += u'/';
        result += segments[i];
    }
    return result;
}

// ---- TRelationshipSet ----

namespace {

// The usual size of a text block; only a longer text gets a larger one.
constexpr std::size_t RelationshipTextBlock = 1 << 16; // code units

// Cutting the hash to 32 bits may make two Ids share a hash, which costs only an extra comparison,
// since Slot also compares the texts.
std::uint32_t HashOfRelationshipId(std::u16string_view id) {
    return static_cast<std::uint32_t>(std::hash<std::u16string_view>{}(id));
}

} // namespace

// Copies the text into block storage and returns its place, which stays fixed because blocks are
// never resized or freed while the set lives. The copy has no terminator, so the length must be
// kept beside the pointer. Empty text takes no room and gives null, which with length 0 still
// makes a valid empty view.
const char16_t* TRelationshipSet::Keep(std::u16string_view text) {
    if (text.empty()) return nullptr;
    // What is left of the open block is given up when the text does not fit: with 65530 units
    // used, 6 remain, so a text of 10 starts a new block.
    if (FBlockSize - FBlockUsed < text.size()) {
        // A text longer than a block gets a block of its own; the open block stays open.
        const std::size_t size = std::max(text.size(), RelationshipTextBlock);
        auto block = std::make_unique_for_overwrite<char16_t[]>(size);
        // Taken before the block is moved into FBlocks, after which the local pointer is null.
        char16_t* place = block.get();
        if (size > RelationshipTextBlock) {
            // Inserted before the last block, because FBlocks.back() must remain the block that
            // FBlockUsed and FBlockSize describe. As the very first block it does become the last,
            // but both counts are still 0 then, so the next text opens a new block.
            FBlocks.insert(FBlocks.end() - (FBlocks.empty() ? 0 : 1), std::move(block));
            std::copy(text.begin(), text.end(), place);
            return place;
        }
        FBlocks.push_back(std::move(block));
        FBlockSize = size;
        FBlockUsed = 0;
    }
    char16_t* place = FBlocks.back().get() + FBlockUsed;
    std::copy(text.begin(), text.end(), place);
    FBlockUsed += text.size();
    return place;
}

// Returns the slot that holds the Id or, if it is absent, the free slot where it belongs. The
// table must not be empty, and its size must be a power of two for the mask to work. The loop ends
// only because Add keeps at least half of the slots free.
std::size_t TRelationshipSet::Slot(std::u16string_view id, std::uint32_t hash) const {
    const std::size_t mask = FIndex.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const TIndexSlot at = FIndex[slot];
        if (at.Item == 0) return slot;
        // The hash first: only an Id that may be the one is read.
        if (at.Hash != hash) continue;
        const TItem& item = FItems[at.Item - 1];
        if (std::u16string_view(item.Id, item.IdLength) == id) return slot;
    }
}

// Sizes run 16, 32, 64 and so on, always a power of two. Entries are placed again by their stored
// hash with no comparison of Ids, since those in the table are already distinct. Slot numbers
// obtained before this call are no longer valid.
void TRelationshipSet::GrowIndex() {
    std::vector<TIndexSlot> old(std::max<std::size_t>(16, FIndex.size() * 2));
    old.swap(FIndex);
    const std::size_t mask = FIndex.size() - 1;
    for (const TIndexSlot at : old) {
        if (at.Item == 0) continue;
        std::size_t slot = at.Hash & mask;
        while (FIndex[slot].Item != 0)
            slot = (slot + 1) & mask;
        FIndex[slot] = at;
    }
}

void TRelationshipSet::Add(std::u16string_view id, std::u16string_view target, std::u16string_view type,
                           bool isExternal) {
    // Lengths and the position are held in 32 bits; a .rels part that large is no package.
    if (id.size() > UINT32_MAX || target.size() > UINT32_MAX || FItems.size() >= UINT32_MAX / 2) RaiseInvalidFile();
    // Must come before Slot, which needs a table with free slots and whose result growing would
    // spoil. The first item makes a table of 16; the ninth gives 18 > 16 and doubles it to 32.
    if ((FItems.size() + 1) * 2 > FIndex.size()) GrowIndex();
    const std::uint32_t hash = HashOfRelationshipId(id);
    const std::size_t slot = Slot(id, hash);
    // Checked before any text is stored, so a repeated Id leaves the items and texts as they were.
    if (FIndex[slot].Item != 0) Raise(TEngineError::DictionaryKeyDuplicated);
    // A linear search is enough for the few distinct types; each item keeps only the position in
    // FTypes.
    std::size_t typeIndex = 0;
    while (typeIndex < FTypes.size() && FTypes[typeIndex] != type)
        ++typeIndex;
    if (typeIndex == FTypes.size()) FTypes.emplace_back(type);
    const char16_t* idText = Keep(id);
    const char16_t* targetText = Keep(target);
    FItems.push_back(TItem{idText, targetText, static_cast<std::uint32_t>(id.size()),
                           static_cast<std::uint32_t>(target.size()), static_cast<std::uint32_t>(typeIndex),
                           isExternal});
    // Written after the push, so the new size is the item's position plus one, and 0 keeps meaning
    // a free slot.
    FIndex[slot] = {static_cast<std::uint32_t>(FItems.size()), hash};
}

TRelationshipView TRelationshipSet::Item(std::size_t index) const {
    // An index past the end throws std::out_of_range.
    const TItem& item = FItems.at(index);
    return TRelationshipView{std::u16string_view(item.Id, item.IdLength),
                             std::u16string_view(item.Target, item.TargetLength), FTypes[item.Type], item.IsExternal};
}

std::optional<TRelationshipView> TRelationshipSet::Find(std::u16string_view id) const {
    // Nothing has been added yet, and Slot cannot work on an empty table.
    if (FIndex.empty()) return std::nullopt;
    const std::size_t guess = FNextGuess.load(std::memory_order_relaxed);
    // The guess is used only if it is in range and its Id matches, so a stale value from another
    // reader costs a lookup but cannot give a wrong result. That is why relaxed ordering is
    // enough.
    if (guess < FItems.size() && std::u16string_view(FItems[guess].Id, FItems[guess].IdLength) == id) {
        FNextGuess.store(guess + 1, std::memory_order_relaxed);
        return Item(guess);
    }
    const std::uint32_t at = FIndex[Slot(id, HashOfRelationshipId(id))].Item;
    if (at == 0) return std::nullopt;
    // The stored number is already the position of the following item: the item at position 4 is
    // stored as 5, and 5 is the next guess.
    FNextGuess.store(at, std::memory_order_relaxed);
    return Item(at - 1);
}

std::vector<TRelationship> TRelationshipSet::Items() const {
    std::vector<TRelationship> result;
    result.reserve(FItems.size());
    for (std::size_t i = 0; i < FItems.size(); ++i)
        result.push_back(Item(i).ToRelationship());
    return result;
}

// The root must be a "Relationships" start tag, and every element inside it a "Relationship". A
// root without content gives an empty set, not an error.
std::shared_ptr<TRelationshipSet> LoadRelationships(TStream& stream) {
    auto set = std::make_shared<TRelationshipSet>();
    TXmlReader xml(stream);
    if (!xml.Read() || xml.LocalName() != u"Relationships" || xml.IsEndElement()) RaiseInvalidFile();
    if (xml.IsEmptyElement()) return set;
    // A missing attribute reads as empty text, so a relationship without TargetMode counts as
    // internal.
    const auto attribute = [&xml](std::u16string_view name) {
        const std::u16string* value = xml.FindAttributeNs(name, u"");
        return value ? std::u16string_view(*value) : std::u16string_view();
    };
    while (xml.Read()) {
        if (xml.IsEndElement()) {
            if (xml.LocalName() == u"Relationships") break;
            continue; // a relationship written with an end tag
        }
        if (xml.LocalName() != u"Relationship") RaiseInvalidFile();
        const std::u16string_view id = attribute(u"Id");
        // A relationship with an empty or missing Id is left out, as nothing could look it up.
        if (id.empty()) continue;
        // The views point at the reader's attribute values; Add copies them before the next Read.
        set->Add(id, attribute(u"Target"), attribute(u"Type"), attribute(u"TargetMode") == u"External");
    }
    return set;
}

// ---- TContentTypes ----

TContentTypes::TContentTypes()
    : FDefaults(16, TStringComparerHash{&GetOrdinalComparer()}, TStringComparerEqual{&GetOrdinalComparer()}),
      FOverrides(16, TStringComparerHash{&GetOrdinalComparer()}, TStringComparerEqual{&GetOrdinalComparer()}) {}

// Adds to the two maps and raises an error for an unknown element or a repeated key within either
// map.
void TContentTypes::Load(TStream& stream) {
    TXmlReader xml(stream);
    if (!xml.Read() || xml.LocalName() != u"Types" || xml.IsEndElement()) RaiseInvalidFile();
    if (xml.IsEmptyElement()) return;
    while (xml.Read()) {
        if (xml.IsEndElement()) {
            if (xml.LocalName() == u"Types") break;
            continue;
        }
        const bool isDefault = xml.LocalName() == u"Default";
        if (!isDefault && xml.LocalName() != u"Override") RaiseInvalidFile();
        const std::u16string contentType = xml.GetAttribute(u"ContentType");
        if (isDefault) {
            if (!FDefaults.emplace(xml.GetAttribute(u"Extension"), contentType).second)
                Raise(TEngineError::DictionaryKeyDuplicated);
        } else {
            std::u16string partName = xml.GetAttribute(u"PartName");
            // Stored with a slash because Find asks with one. An empty name stays empty and so
            // matches no lookup.
            if (!partName.empty()) partName = EnsureLeadingSlash(partName);
            if (!FOverrides.emplace(std::move(partName), contentType).second)
                Raise(TEngineError::DictionaryKeyDuplicated);
        }
    }
}

// For "/xl/workbook.xml" the override of that full name is tried first, then the default for
// "xml".
std::u16string TContentTypes::Find(std::u16string_view partName) const {
    const auto over = FOverrides.find(EnsureLeadingSlash(partName));
    if (over != FOverrides.end()) return over->second;
    const auto def = FDefaults.find(GetPartExtension(partName));
    if (def != FDefaults.end()) return def->second;
    Raise(TEngineError::ContainerContentTypeInvalid);
}

// ---- TPackagePartReader ----

TPackagePartReader::TPackagePartReader(std::unique_ptr<TStream> stream,
                                       std::shared_ptr<const TRelationshipSet> relationships,
                                       std::u16string contentType, std::u16string partName)
    : ContentType(std::move(contentType)), PartName(std::move(partName)), FStream(std::move(stream)),
      FRelationships(std::move(relationships)) {}

// The result is an independent copy, which may outlive this reader and the set.
TRelationship TPackagePartReader::GetRelationship(std::u16string_view id) const {
    const auto r = FRelationships->Find(id);
    if (!r) Raise(TEngineError::DictionaryKeyNotFound);
    return r->ToRelationship();
}

std::u16string TPackagePartReader::GetRelationshipTarget(std::u16string_view id) const {
    const auto r = FRelationships->Find(id);
    if (!r) Raise(TEngineError::DictionaryKeyNotFound);
    return std::u16string(r->Target);
}

// Scans in document order and copies only the matches; no match gives an empty vector.
std::vector<TRelationship> TPackagePartReader::GetRelationshipsOfType(std::u16string_view type) const {
    std::vector<TRelationship> result;
    for (std::size_t i = 0; i < FRelationships->Count(); ++i)
        if (const TRelationshipView r = FRelationships->Item(i); r.RelationshipType == type)
            result.push_back(r.ToRelationship());
    return result;
}

// Sorts a copy, so the shared set keeps its document order. The order is by text, not by number:
// "rId10" comes before "rId2".
std::vector<TRelationship> TPackagePartReader::GetAllRelationships() const {
    std::vector<TRelationship> result = FRelationships->Items();
    std::stable_sort(result.begin(), result.end(), TRelationshipComparer{});
    return result;
}

// ---- TPackageReader ----

TPackageReader::TPackageReader(TStream& stream) : FStream(stream), FZip(true) {
    // The zip reads through the buffered member and not the caller's stream directly.
    FZip.Open(FStream);
}

// Members are destroyed in reverse order of declaration, so FZip goes while the FStream it reads
// from still exists.
TPackageReader::~TPackageReader() = default;

bool TPackageReader::HasPart(std::u16string_view partName) const {
    return FZip.HasEntry(StripLeadingSlash(partName));
}

// The member is set only after the whole part has been read, so a failed load leaves it null and
// the next call tries again.
void TPackageReader::LoadContentTypes() {
    if (FContentTypes) return;
    auto types = std::make_unique<TContentTypes>();
    const std::unique_ptr<TStream> entry = FZip.OpenEntryByName(ContentTypesEntry);
    types->Load(*entry);
    FContentTypes = std::move(types);
}

std::u16string TPackageReader::GetContentType(std::u16string_view partName) {
    LoadContentTypes();
    return FContentTypes->Find(partName);
}

// Any step may raise an error, including a part without a content type; the entry already opened
// is then freed by its unique_ptr.
std::unique_ptr<TPackagePartReader> TPackageReader::OpenPart(std::u16string_view partName) {
    LoadContentTypes();
    std::unique_ptr<TStream> entry = FZip.OpenEntryByName(StripLeadingSlash(partName));
    std::u16string contentType = FContentTypes->Find(partName);
    std::shared_ptr<const TRelationshipSet> relationships = GetPartRelationships(partName);
    return std::make_unique<TPackagePartReader>(std::move(entry), std::move(relationships), std::move(contentType),
                                                std::u16string(partName));
}

// The cache key is the name exactly as given, so "/xl/workbook.xml" and "xl/workbook.xml" are held
// separately although they lead to the same ".rels" entry.
std::shared_ptr<const TRelationshipSet> TPackageReader::GetPartRelationships(std::u16string_view partName) {
    const std::u16string key(partName);
    const auto it = FRelationships.find(key);
    if (it != FRelationships.end()) return it->second;
    const std::u16string relsName = GetRelsPartName(partName);
    std::shared_ptr<const TRelationshipSet> set;
    if (FZip.HasEntry(relsName)) {
        const std::unique_ptr<TStream> entry = FZip.OpenEntryByName(relsName);
        set = LoadRelationships(*entry);
    } else {
        // An empty set is cached as well, so callers never get null and the zip is not asked again
        // for this name.
        set = std::make_shared<TRelationshipSet>();
    }
    FRelationships.emplace(key, set);
    return set;
}

TRelationship TPackageReader::GetRelationship(std::u16string_view partName, std::u16string_view id) {
    // The temporary pointer ends with this statement, but the cache still owns the set, so the
    // views in r remain valid for the copy below.
    const auto r = GetPartRelationships(partName)->Find(id);
    if (!r) Raise(TEngineError::DictionaryKeyNotFound);
    return r->ToRelationship();
}

std::vector<TRelationship> TPackageReader::GetRelationshipsOfType(std::u16string_view partName,
                                                                  std::u16string_view type) {
    std::vector<TRelationship> result;
    const auto set = GetPartRelationships(partName);
    for (std::size_t i = 0; i < set->Count(); ++i)
        if (const TRelationshipView r = set->Item(i); r.RelationshipType == type) result.push_back(r.ToRelationship());
    return result;
}

// The root name "" leads to "_rels/.rels". A target such as "xl/workbook.xml" is returned as
// "/xl/workbook.xml"; later matches of the same type are ignored.
std::u16string TPackageReader::GetPackageRelationshipTarget(std::u16string_view type) {
    const auto set = GetPartRelationships(u"");
    for (std::size_t i = 0; i < set->Count(); ++i)
        if (const TRelationshipView r = set->Item(i); r.RelationshipType == type) return EnsureLeadingSlash(r.Target);
    return {};
}

// ---- TPartsAndRelationships ----

std::unique_ptr<TPartsAndRelationships> TPartsAndRelationships::Clone() const {
    auto copy = std::make_unique<TPartsAndRelationships>();
    if (Data) copy->Data = std::make_shared<const std::vector<std::uint8_t>>(*Data);
    copy->ContentType = ContentType;
    copy->Relationship = Relationship;
    for (const auto& child : FChildren)
        copy->FChildren.push_back(child->Clone());
    return copy;
}

// The bytes can be shared because they are const; only the children change owner.
std::unique_ptr<TPartsAndRelationships> TPartsAndRelationships::MoveToNew() {
    auto moved = std::make_unique<TPartsAndRelationships>();
    moved->Data = Data;
    moved->ContentType = ContentType;
    moved->Relationship = Relationship;
    moved->FChildren = std::move(FChildren);
    // A vector that has been moved from by assignment has no promised content, so clearing it
    // makes ChildCount 0 for certain.
    FChildren.clear();
    return moved;
}

TPartsAndRelationships& TPartsAndRelationships::Children(std::int32_t index) const {
    // The negative test comes first, since the cast below would turn -1 into a huge position. The
    // returned reference is still owned by this record.
    if (index < 0 || index >= ChildCount()) throw EDevuRerException(TEngineError::IndexOutOfBounds);
    return *FChildren[static_cast<std::size_t>(index)];
}

} // namespace sorvelin::engine
