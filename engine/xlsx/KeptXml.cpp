#include "engine/xlsx/KeptXml.h"

#include "engine/foundation/Stream.h"
#include "engine/foundation/Utf16.h"
#include "engine/xlsx/XmlReader.h"

namespace sorvelin::engine {

std::u16string RemoveAlternateContent(std::u16string_view xml) {
    if (xml.empty()) return {};
    // Nothing to resolve: the text stays exactly as it was.
    if (xml.find(u"AlternateContent") == std::u16string_view::npos) return std::u16string(xml);
    const std::string utf8 = ToUtf8(xml);
    TMemoryStream stream(std::vector<std::uint8_t>(utf8.begin(), utf8.end()));
    TXmlReader reader(stream);
    std::u16string result;
    for (;;) {
        result += reader.ReadRawUntil(u"AlternateContent", true);
        if (reader.Eof()) break;
        // On to the block's first child; the rest of its start tag is dropped.
        if (!reader.Read()) break;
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

TParentTag GetRecordParentTag(const TFutureStorageRecord& record) {
    const auto* x = dynamic_cast<const TXlsxFutureStorageRecord*>(&record);
    return x ? x->GetParentTag() : TParentTag{};
}

std::u16string GetRecordKey(const TFutureStorageRecord& record) {
    const auto* x = dynamic_cast<const TXlsxFutureStorageRecord*>(&record);
    return x ? x->GetKey() : std::u16string();
}

} // namespace sorvelin::engine
