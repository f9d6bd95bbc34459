#pragma once
// A sheet's "hyperlinks" element: each link's target lives in an external
// relationship of the sheet part, its place inside the workbook, tool tip and
// shown text in attributes.
#include <cstdint>
#include <string>
#include <string_view>

namespace sorvelin::engine {

class THLinkList;
class TOpenXmlReader;
class TOpenXmlWriter;

// 3 without a target, 2 for a "file:///" URL (the prefix is taken off the
// target), 0 for a URL ("scheme://" or "mailto:"), else 1 (a file path).
std::int32_t XlsxHyperlinkTypeFromTarget(std::u16string& target);

// The current "hyperlinks" element into the list. A link without r:id raises
// InvalidHyperlink when raiseOnMissingId, else it points nowhere outside the file.
void ReadXlsxHyperlinks(TOpenXmlReader& reader, THLinkList& links, bool raiseOnMissingId);

// "hyperlinks" with one element per link, in list order; every link advances
// the counter, and a link with a target gets an external relationship from
// the sheet part with it as number. Nothing for an empty list.
void WriteXlsxHyperlinks(TOpenXmlWriter& writer, const THLinkList& links, std::u16string_view sheetPart,
                         std::int32_t& relationshipCounter);

} // namespace sorvelin::engine
