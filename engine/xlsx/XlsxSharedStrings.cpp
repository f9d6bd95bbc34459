#include "engine/xlsx/XlsxSharedStrings.h"

#include <algorithm>
#include <cstdint>

#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/NumberText.h"
#include "engine/xlsx/KeptXml.h"
#include "engine/xlsx/OpenXmlReader.h"
#include "engine/xlsx/PackageReader.h"
#include "engine/xlsx/XlsxRichText.h"
#include "engine/xlsx/ZippyReader.h"

namespace sorvelin::engine {

namespace {

// The compressed size of the part the reader has open; 0 when it is not known.
std::uint64_t CompressedSizeOfPart(TOpenXmlReader& reader) {
    TPackageReader* package = reader.Package();
    if (!package) return 0;
    const TZipFileInfo* info = package->Zip().Entries().Find(StripLeadingSlash(reader.CurrentPartName()));
    return info ? info->CompressedSize : 0;
}

} // namespace

void ReadXlsxSst(TOpenXmlReader& reader, TSST& sst, IValueWorkbook* fontContext, std::u16string* kept) {
    // Every item is a text the table holds once, and distinct texts do not deflate to less than a
    // byte each: a part holding more items than that (beyond the first million) is damaged or
    // hostile, and reading it on would take memory the file never paid for.
    const std::uint64_t maxItems = std::max<std::uint64_t>(1u << 20, CompressedSizeOfPart(reader));
    std::uint64_t items = 0;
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
        if (++items > maxItems) RaiseFileInvalid();
        if (reader.GetLocalName() == u"si") {
            ReadStringItem(reader, item);
            sst.AddXlsxEntry(fontContext, std::move(item.Text), item.Runs);
            item.Clear();
        } else if (kept) {
            // Written back after the items.
            *kept += RemoveAlternateContent(reader.ReadOuterXml());
        } else {
            reader.SkipTag();
        }
    }
}

void ReadXlsxSharedStrings(TOpenXmlReader& reader, TSST& sst, IValueWorkbook* fontContext, std::u16string* kept) {
    reader.OpenSharedStringsPart();
    reader.ForEachRootElement([&] {
        if (reader.GetLocalName() == u"sst")
            ReadXlsxSst(reader, sst, fontContext, kept);
        else
            reader.SkipTag();
    });
    reader.ClosePart();
}

} // namespace sorvelin::engine
