#include "engine/xlsx/XlsxSharedStrings.h"

#include <algorithm>

#include "engine/foundation/NumberText.h"
#include "engine/xlsx/XlsxRichText.h"

namespace sorvelin::engine {

void ReadXlsxSst(TOpenXmlReader& reader, TSST& sst, IValueWorkbook* fontContext) {
    // The count is a hint only: a damaged file must not make us reserve gigabytes.
    const std::int32_t unique = std::clamp<std::int32_t>(
        [&] {
            std::int32_t n = 0;
            const std::u16string* text = reader.FindAttribute(u"uniqueCount");
            return text && TryStrToIntInv(*text, n) ? n : 0;
        }(),
        0, 1 << 20);
    sst.BeginXlsxEntries(static_cast<std::size_t>(unique));
    if (reader.IsEmptyElement()) {
        reader.NextTag();
        return;
    }
    const std::u16string name = reader.GetTagName();
    reader.NextTag();
    TXlsxStringItem item;
    while (!reader.EndOfTag(name)) {
        if (reader.GetLocalName() == u"si") {
            ReadStringItem(reader, item);
            sst.AddXlsxEntry(fontContext, std::move(item.Text), item.Runs);
            item.Clear();
        } else {
            // Unknown children of the table are not kept.
            reader.SkipTag();
        }
    }
}

void ReadXlsxSharedStrings(TOpenXmlReader& reader, TSST& sst, IValueWorkbook* fontContext) {
    reader.OpenSharedStringsPart();
    reader.ForEachRootElement([&] {
        if (reader.GetLocalName() == u"sst")
            ReadXlsxSst(reader, sst, fontContext);
        else
            reader.SkipTag();
    });
    reader.ClosePart();
}

} // namespace sorvelin::engine
