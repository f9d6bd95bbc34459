#pragma once
// Reads the external-link parts of a package: each becomes a supporting book
// of the workbook's reference table (another workbook with its sheet names,
// defined names and cached values, or a DDE or OLE link with its items), so
// that formulas naming "[n]" resolve to the n-th link.
#include <string_view>

namespace sorvelin::engine {

class TOpenXmlReader;
class TReferences;

// The part the workbook part relates by this id; appends what it holds to the
// references. Dates of cached values are read in the 1904 system when asked.
void ReadXlsxExternalLink(TOpenXmlReader& reader, std::u16string_view id, TReferences& references, bool dates1904);

} // namespace sorvelin::engine
