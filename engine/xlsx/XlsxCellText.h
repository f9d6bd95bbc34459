#pragma once
// The text of a sheet's rows and cells, built in one reusable character block
// and handed to the part writer as raw XML whenever the block fills up. Cells
// are written without any allocation: numbers, references and indexes are
// formatted straight into the block.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sorvelin::engine {

class TOpenXmlWriter;

class TXlsxCellText {
public:
    explicit TXlsxCellText(TOpenXmlWriter& writer);

    void Append(std::u16string_view text) {
        if (FUsed + text.size() > FBlock.size()) MakeRoom(text.size());
        for (char16_t c : text)
            FBlock[FUsed++] = c;
    }
    void Append(char16_t c) {
        if (FUsed + 1 > FBlock.size()) MakeRoom(1);
        FBlock[FUsed++] = c;
    }
    void AppendUInt(std::uint64_t value);
    void AppendInt(std::int64_t value);
    // Column letters A..XFD of a 0-based column.
    void AppendColumn(std::int32_t col);
    // The number text of a cell value: integers plainly, otherwise 15
    // significant digits, or 17 when 15 do not read back as the same number.
    void AppendNumber(double value);
    // Element text, escaped.
    void AppendEscaped(std::u16string_view text);
    // Writes what the block holds.
    void Flush();

private:
    void MakeRoom(std::size_t n);

    TOpenXmlWriter& FWriter;
    std::vector<char16_t> FBlock;
    std::size_t FUsed = 0;
};

// The number text alone (what AppendNumber writes), for tests and single values.
std::u16string XlsxCellNumberText(double value);
// Whether element text needs xml:space="preserve" to keep its blanks.
bool XlsxTextNeedsPreserve(std::u16string_view text);

} // namespace sorvelin::engine
