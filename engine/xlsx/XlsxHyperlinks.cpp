/*
 * Reads a sheet's hyperlinks element into a THLinkList and writes the list back. On reading, the
 * relationship target is sorted into a link type and a file URL loses its prefix; on writing, type
 * 2 gets the prefix back, so the two directions have to agree on it. Damaged ranges and unknown
 * relationship ids are traced and tolerated, while a missing id can be made to raise.
 */
#include "engine/xlsx/XlsxHyperlinks.h"
#include "engine/foundation/DevuRerErrorInfo.h"

#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineLimits.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/HyperLink.h"
#include "engine/model/HLinkList.h"
#include "engine/xlsx/OpenXmlReader.h"
#include "engine/xlsx/OpenXmlWriter.h"
#include "engine/xlsx/PackageReader.h"
#include "engine/xlsx/PackageWriter.h"

namespace sorvelin::engine {

namespace {

constexpr std::u16string_view FileUrlPrefix = u"file:///";

// Folds only A to Z of the text and leaves the prefix alone, so the prefix has to be passed in
// lower case.
bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char16_t c = text[i];
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

} // namespace

std::int32_t XlsxHyperlinkTypeFromTarget(std::u16string& target) {
    if (target.empty()) return 3;
    if (StartsWithNoCase(target, FileUrlPrefix)) {
        target.erase(0, FileUrlPrefix.size());
        return 2;
    }
    const std::size_t scheme = target.find(u"://");
    // A scheme needs at least one character before "://"; a target that starts with "://" counts
    // as a path.
    if ((scheme != std::u16string::npos && scheme > 0) || StartsWithNoCase(target, u"mailto:")) return 0;
    return 1;
}

void ReadXlsxHyperlinks(TOpenXmlReader& reader, THLinkList& links, bool raiseOnMissingId) {
    reader.ForEachChild([&] {
        if (!reader.IsTag(u"hyperlink")) {
            reader.SkipTag();
            return;
        }
        TXlsCellRange range;
        // A bad range only marks the link as invalid. The id is still looked at below, so a
        // missing id raises even for a link that would not be added.
        bool valid = true;
        try {
            range = reader.GetAttributeRange(u"ref", false);
        } catch (const Exception& e) {
            TraceDropped(u"hyperlink range", reader.CurrentPartName(), e);
            valid = false;
        }
        valid = valid && range.Valid && range.Top >= 0 && range.Left >= 0 && range.Top <= range.Bottom &&
                range.Left <= range.Right && range.Bottom <= MaxRowIndex() && range.Right <= MaxColIndex();
        std::u16string address;
        const std::u16string id = reader.GetRelAttribute(u"id");
        if (!id.empty()) {
            // An id the part does not relate leaves the link without a target, as no id does.
            try {
                address = reader.GetRelationshipTarget(id);
            } catch (const Exception& e) {
                TraceDropped(u"hyperlink target", reader.CurrentPartName(), e);
                address.clear();
            }
        } else if (raiseOnMissingId) {
            Raise(TEngineError::InvalidHyperlink);
        }
        if (valid) {
            // The texts go straight from the reader into the record's one block.
            auto text = [&reader](std::u16string_view name) {
                const std::u16string* value = reader.FindAttribute(name);
                return value ? std::u16string_view(*value) : std::u16string_view();
            };
            auto record = std::make_unique<THLinkRecord>();
            record->FirstRow = range.Top;
            record->FirstCol = range.Left;
            record->LastRow = range.Bottom;
            record->LastCol = range.Right;
            // Has to run before SetTexts, as it takes the file prefix off address in place.
            record->LinkType = XlsxHyperlinkTypeFromTarget(address);
            record->SetTexts(text(u"display"), {}, text(u"location"), address);
            if (const std::u16string_view tip = text(u"tooltip"); !tip.empty())
                record->ScreenTip = TScreenTipRecord::CreateScreenTip(std::u16string(tip));
            links.Add(std::move(record));
        }
        // Reached by links with a bad range too, so that ForEachChild goes on with the next
        // sibling.
        reader.SkipTag();
    });
}

void WriteXlsxHyperlinks(TOpenXmlWriter& writer, const THLinkList& links, std::u16string_view sheetPart,
                         std::int32_t& relationshipCounter) {
    if (links.Count() == 0) return;
    writer.WriteStartElement(u"hyperlinks");
    for (std::int32_t i = 0; i < links.Count(); ++i) {
        const THLinkRecord& record = links.GetItem(i);
        const THyperLink link = record.GetHyperLink();
        writer.WriteStartElement(u"hyperlink");
        writer.WriteAttributeRange(u"ref", record.GetCellRange(), false);
        // Advances for links without a target as well, so numbers may have gaps: starting from 4,
        // with three links of which the second has no target, the ids carry 5 and 7.
        ++relationshipCounter;
        if (!link.Address.empty()) {
            const std::u16string target =
                link.LinkType == 2 ? std::u16string(FileUrlPrefix) + link.Address : link.Address;
            const std::u16string relId = writer.GetRelationshipId(relationshipCounter);
            writer.AddRelationship(sheetPart, target, relId, writer.Namespaces->HyperlinkRel, TTargetMode::External);
            // Uses the same number as relId above; the attribute and the relationship have to name
            // the same id.
            writer.WriteRelationshipIdAttribute(u"id", relationshipCounter);
        }
        writer.WriteAttribute(u"location", link.Location);
        if (record.ScreenTip) writer.WriteAttribute(u"tooltip", link.ToolTip);
        writer.WriteAttribute(u"display", link.Description);
        writer.WriteEndElement();
    }
    writer.WriteEndElement();
}

} // namespace sorvelin::engine
