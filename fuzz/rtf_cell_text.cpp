// Cell text (HTML or RTF) through the RTF converters inside a table cell: no crash,
// and the document keeps its groups balanced and holds code-page characters only.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "grid/RTFEngine.h"
#include "platform/TextCodec.h"

using namespace sorvelin::grid;

namespace {
void CheckDocument(const std::u16string& doc) {
    int64_t depth = 0;
    for (size_t i = 0; i < doc.size(); ++i) {
        const char16_t c = doc[i];
        if (c > 0xFF) std::abort();
        if (c == u'\\') {
            ++i; // an escaped character is never a group mark
        } else if (c == u'{') {
            ++depth;
        } else if (c == u'}' && --depth < 0) {
            std::abort();
        }
    }
    if (depth != 0) std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte picks the converter; the rest is the cell text in Windows-1252.
    const std::u16string text =
        sorvelin::platform::Cp1252ToUtf16(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
    TRTFEngine e;
    TStringGrid::TImageList images;
    images.Images.resize(2);
    e.SetImages(&images);
    e.StartTable(TAlignment::taCenter, true);
    e.AddColumn(1000);
    e.StartRow();
    if (data[0] & 1)
        e.AddRTF(text);
    else
        e.AddHTML(text);
    e.NextCell();
    e.EndRow();
    e.EndTable();
    CheckDocument(e.GetText());
    return 0;
}
