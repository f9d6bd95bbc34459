#pragma once
// The text of a sheet's rows and cells as UTF-8 bytes, built in one reusable
// block. Bound to a part writer, the block is handed to it as raw XML whenever
// it fills up; unbound, it keeps growing and holds the text of a run of rows
// rendered apart from the writer. Cells are written without any allocation:
// numbers, references and indexes are formatted straight into the block.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace sorvelin::engine {

class TOpenXmlWriter;

class TXlsxCellText {
public:
    explicit TXlsxCellText(TOpenXmlWriter& writer);
    TXlsxCellText();

    // ASCII markup.
    void Append(std::string_view ascii) {
        if (FUsed + ascii.size() > FCapacity) MakeRoom(ascii.size());
        std::memcpy(FBlock.get() + FUsed, ascii.data(), ascii.size());
        FUsed += ascii.size();
    }
    void Append(char c) {
        if (FUsed + 1 > FCapacity) MakeRoom(1);
        FBlock[FUsed++] = c;
    }
    void AppendUInt(std::uint64_t value);
    void AppendInt(std::int64_t value);
    // Column letters A..XFD of a 0-based column.
    void AppendColumn(std::int32_t col);
    // The number text of a cell value: integers plainly, otherwise 15
    // significant digits, or 17 when 15 do not read back as the same number.
    void AppendNumber(double value);
    // Element text, escaped, in UTF-8.
    void AppendEscaped(std::u16string_view text);
    // Bytes already in their final form; a long run goes to a bound writer directly.
    void AppendBytes(std::string_view bytes);
    // Writes what the block holds to the bound writer.
    void Flush();

    // What an unbound block holds.
    std::string_view Bytes() const { return {FBlock.get(), FUsed}; }
    std::size_t Size() const { return FUsed; }
    // Drops what was appended after the first `size` bytes.
    void Truncate(std::size_t size) { FUsed = size < FUsed ? size : FUsed; }

private:
    void MakeRoom(std::size_t n);

    TOpenXmlWriter* FWriter = nullptr;
    // Not cleared when made or grown: only what was appended is read.
    std::unique_ptr<char[]> FBlock;
    std::size_t FCapacity = 0;
    std::size_t FUsed = 0;
};

// The number text alone (what AppendNumber writes), for tests and single values.
std::u16string XlsxCellNumberText(double value);
// Whether element text needs xml:space="preserve" to keep its blanks.
bool XlsxTextNeedsPreserve(std::u16string_view text);

} // namespace sorvelin::engine
