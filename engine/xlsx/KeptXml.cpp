/*
 * Resolves markup-compatibility blocks in XML fragments kept as text, and answers questions about
 * such fragments without building a document tree. RemoveAlternateContent does the one real parse,
 * and CreateFutureStorageRecord wraps its result in a record. The two record getters look for the
 * extended record type; the remaining functions scan the text directly.
 */
#include "engine/xlsx/KeptXml.h"

#include "engine/foundation/Stream.h"
#include "engine/foundation/Utf16.h"
#include "engine/xlsx/XmlReader.h"

namespace sorvelin::engine {

std::u16string RemoveAlternateContent(std::u16string_view xml) {
    if (xml.empty()) return {};
    // Nothing to resolve: the text stays exactly as it was.
    if (xml.find(u"AlternateContent") == std::u16string_view::npos) return std::u16string(xml);
    // The reader works on a byte stream, so the text is converted first. Each round then copies
    // raw text up to a block and works through that block.
    const std::string utf8 = ToUtf8(xml);
    TMemoryStream stream(std::vector<std::uint8_t>(utf8.begin(), utf8.end()));
    TXmlReader reader(stream);
    std::u16string result;
    for (;;) {
        result += reader.ReadRawUntil(u"AlternateContent", true);
        if (reader.Eof()) break;
        // The rest of the block's start tag is dropped; an empty block holds nothing, and the text
        // after it is read raw by the next round.
        if (reader.SkipRawTagRest()) continue;
        // On to the block's first child.
        if (!reader.Read()) break;
        // Runs over the block's children up to its end tag. A Fallback adds its inner XML to the
        // result; a Choice or anything else is skipped.
        while (!(reader.IsEndElement() && reader.LocalName() == u"AlternateContent")) {
            if (reader.IsEndElement()) {
                if (!reader.Read()) return result;
                continue;
            }
            if (reader.LocalName() == u"Fallback") {
                result += reader.ReadInnerXml();
                if (!reader.Read()) return result;
            } else {
                reader.Skip();
                if (reader.Eof() && !reader.IsEndElement()) return result;
            }
        }
        // Text after the block is read raw again by the next round.
    }
    return result;
}

std::unique_ptr<TFutureStorageRecord> CreateFutureStorageRecord(std::u16string_view xml) {
    return std::make_unique<TFutureStorageRecord>(RemoveAlternateContent(xml));
}

// A plain record, such as CreateFutureStorageRecord makes, fails the cast and gives an empty tag.
TParentTag GetRecordParentTag(const TFutureStorageRecord& record) {
    const auto* x = dynamic_cast<const TXlsxFutureStorageRecord*>(&record);
    return x ? x->GetParentTag() : TParentTag{};
}

std::u16string GetRecordKey(const TFutureStorageRecord& record) {
    const auto* x = dynamic_cast<const TXlsxFutureStorageRecord*>(&record);
    return x ? x->GetKey() : std::u16string();
}

bool LinksRelatedParts(std::u16string_view xml) {
    if (xml.find(u"/relationships\"") != std::u16string_view::npos ||
        xml.find(u"/officeDocument/relationships") != std::u16string_view::npos)
        return true;
    // An "r:id" counts when an equals sign follows, with blanks allowed between: "r:id =" matches,
    // "r:idx=" does not.
    for (std::size_t at = xml.find(u"r:id"); at != std::u16string_view::npos; at = xml.find(u"r:id", at + 4)) {
        std::size_t i = at + 4;
        while (i < xml.size() && (xml[i] == u' ' || xml[i] == u'\t' || xml[i] == u'\r' || xml[i] == u'\n'))
            ++i;
        if (i < xml.size() && xml[i] == u'=') return true;
    }
    return false;
}

// Returns a view into xml, so the caller's text must stay alive. Without an opening bracket the
// result is empty.
std::u16string_view KeptElementName(std::u16string_view xml) {
    std::size_t start = xml.find(u'<');
    if (start == std::u16string_view::npos) return {};
    ++start;
    std::size_t end = start;
    while (end < xml.size() && xml[end] != u' ' && xml[end] != u'>' && xml[end] != u'/' && xml[end] != u'\t' &&
           xml[end] != u'\r' && xml[end] != u'\n')
        ++end;
    std::u16string_view name = xml.substr(start, end - start);
    const std::size_t colon = name.find(u':');
    return colon == std::u16string_view::npos ? name : name.substr(colon + 1);
}

} // namespace sorvelin::engine
