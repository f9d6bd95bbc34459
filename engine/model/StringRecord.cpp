/*
 * Reads a formula's text result from a STRING record, and cuts a text into complete record pieces
 * for writing. The constructor of TStringRecordData serialises the text once and splits the bytes;
 * SaveToStream and TotalSize then work from the finished pieces.
 */
#include "engine/model/StringRecord.h"

#include <algorithm>

#include "engine/foundation/DataStream.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/ExcelString.h"
#include "engine/model/FormulaRecord.h"

namespace sorvelin::engine {

namespace {

constexpr std::size_t MaxPiece = 8223; // header included
constexpr std::uint16_t ContinueId = 0x003C;

// Id and body size are stored low byte first, and the size leaves out these four header bytes.
TBytes Piece(std::uint16_t id, std::size_t bodySize) {
    TBytes piece(4 + bodySize);
    piece[0] = static_cast<std::uint8_t>(id);
    piece[1] = static_cast<std::uint8_t>(id >> 8);
    piece[2] = static_cast<std::uint8_t>(bodySize);
    piece[3] = static_cast<std::uint8_t>(bodySize >> 8);
    return piece;
}

} // namespace

std::u16string TStringRecord::GetText() const {
    const TxBaseRecord* record = this;
    std::int32_t position = 0;
    TExcelString text;
    TExcelString::Load(2, record, position, text, false);
    return text.Text;
}

TStringRecordData::TStringRecordData(const std::u16string& text) {
    const TExcelString s = TExcelString::Create(nullptr, 2, text, false);
    TBytes bytes(static_cast<std::size_t>(s.TotalSize()));
    s.WriteTo(bytes, 0, true);
    // Count and option byte go into the first piece; characters are never cut
    // in two, so a wide string splits at even offsets.
    const std::size_t charSize = static_cast<std::size_t>(s.CharSize());
    std::size_t pos = std::min(bytes.size(), MaxPiece - 4);
    // The 3 bytes of count and option byte come off before the remainder is taken: a full wide
    // piece holds 3 + 8216 bytes, or 4108 characters.
    pos -= (pos - 3) % charSize;
    TBytes first = Piece(StringRecordId, pos);
    std::copy_n(bytes.begin(), pos, first.begin() + 4);
    FPieces.push_back(std::move(first));
    while (pos < bytes.size()) {
        std::size_t n = std::min(bytes.size() - pos, MaxPiece - 5);
        n -= n % charSize;
        TBytes piece = Piece(ContinueId, n + 1);
        piece[4] = s.OptionFlags;
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(pos), n, piece.begin() + 5);
        FPieces.push_back(std::move(piece));
        pos += n;
    }
    std::size_t cut = 0;
    for (const TBytes& p : FPieces)
        cut += p.size() - 4;
    // Each CONTINUE adds one repeated option byte: 5000 wide characters make 10003 bytes, cut into
    // bodies of 8219 and 1785, and 10004 = 10003 + 2 - 1.
    if (cut != bytes.size() + FPieces.size() - 1) Raise(TEngineError::InternalError);
}

void TStringRecordData::SaveToStream(IDataStream& stream) const {
    for (const TBytes& piece : FPieces) {
        const auto size = static_cast<std::uint16_t>(piece.size() - 4);
        // The id is rebuilt from the piece's first two bytes, and the body follows from offset 4.
        stream.WriteHeader(static_cast<std::uint16_t>(piece[0] | (piece[1] << 8)), size);
        stream.WriteFrom(piece, 4, size);
    }
}

std::int32_t TStringRecordData::TotalSize() const {
    std::int32_t total = 0;
    for (const TBytes& p : FPieces)
        total += static_cast<std::int32_t>(p.size());
    return total;
}

} // namespace sorvelin::engine
