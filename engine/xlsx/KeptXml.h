#pragma once
// Kept XML: elements the loaders meet but the model does not interpret, held
// as text with their model object and written back in place. Markup-
// compatibility blocks are resolved to their Fallback when the text is kept,
// since a later save cannot know which branch the reader took.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/FutureStorage.h"
#include "engine/xlsx/OpenXmlReader.h"

namespace sorvelin::engine {

// The element written around a kept fragment.
struct TParentTag {
    std::u16string Name;
    std::u16string NamespaceUri;
    std::u16string Prefix;
    std::vector<TXlsxAttribute> Attributes;
    bool IsEmpty() const { return Name.empty(); }
};

// A kept fragment that may carry a parent element and a key for filtered writing.
class TXlsxFutureStorageRecord : public TFutureStorageRecord {
public:
    explicit TXlsxFutureStorageRecord(std::u16string xml) : TFutureStorageRecord(std::move(xml)) {}
    virtual TParentTag GetParentTag() const { return {}; }
    virtual std::u16string GetKey() const { return {}; }
};

// The text with every AlternateContent block replaced by its Fallback's
// content (Choice branches dropped). Malformed text raises the XML reader's errors.
std::u16string RemoveAlternateContent(std::u16string_view xml);

// A record of the fragment with its blocks resolved.
std::unique_ptr<TFutureStorageRecord> CreateFutureStorageRecord(std::u16string_view xml);
// Kept elements that link related parts through relationships, which are not written with the
// part: their links would point nowhere.
bool LinksRelatedParts(std::u16string_view xml);
// The local name of a kept element's outer XML ("x:autoFilter ..." gives "autoFilter").
std::u16string_view KeptElementName(std::u16string_view xml);

// The parent tag of a record (none for a plain record).
TParentTag GetRecordParentTag(const TFutureStorageRecord& record);
std::u16string GetRecordKey(const TFutureStorageRecord& record);

} // namespace sorvelin::engine
