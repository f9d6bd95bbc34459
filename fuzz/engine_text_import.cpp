// Fuzzes the workbook object's delimited and fixed-width text import: the
// first byte picks the delimiter, the reader and the column kinds, the rest is
// the text (one byte a character). What was read is exported both ways.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/api/XlsFile.h"
#include "engine/foundation/DevuRerException.h"

using namespace sorvelin::engine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4096) return 0;
    const uint8_t flags = data[0];
    std::u16string text;
    for (size_t i = 1; i < size; ++i)
        text.push_back(static_cast<char16_t>(data[i] == 0xFF ? u'\u20AC' : data[i]));

    TXlsFile file;
    file.NewFileWithSheets(1);

    static const char16_t kDelimiters[] = {u',', u';', u'\t', u'"', u' ', u'|', u'\n', u'a'};
    const std::int32_t kinds[] = {ColumnImportType::General, ColumnImportType::Text, ColumnImportType::Skip,
                                  ColumnImportType::General};
    const std::int32_t widths[] = {3, 0, 5, 1, 7};
    const std::span<const std::int32_t> kindList =
        (flags & 0x10) ? std::span<const std::int32_t>(kinds) : std::span<const std::int32_t>();
    TStringReader reader(text);
    try {
        if (flags & 0x08)
            file.ImportFixedText(reader, 1, 1 + (flags >> 5), widths, kindList, {});
        else
            file.ImportText(reader, 1, 1 + (flags >> 5), kDelimiters[flags & 7], u'"', kindList, {});
    } catch (const EDevuRerException& e) {
        if (!IsEngineMessage(e.Error())) throw;
        return 0; // a field past the last column
    }
    TStringWriter out;
    file.ExportText(out, TXlsCellRange::CreateNull(), u',', flags & 0x20);
    TStringWriter fixed;
    file.ExportFixedText(fixed, TXlsCellRange::CreateNull(), (flags & 0x40) ? 1.0 : 0.0, {}, false, flags & 0x80);
    return 0;
}
