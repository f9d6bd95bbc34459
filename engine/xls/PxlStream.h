#pragma once
// Writes the parts of a Pocket Excel file: bytes, little-endian words and
// texts as UTF-16 with an 8-bit or 16-bit character count.
#include <cstdint>
#include <span>
#include <string_view>

#include "engine/foundation/DevuRerObject.h"
#include "engine/foundation/Stream.h"

namespace sorvelin::engine {

class TPxlStream : public TDevuRerObject {
public:
    explicit TPxlStream(TStream& stream) : FStream(stream) {}

    void WriteByte(std::uint8_t value) { FStream.WriteBuffer(&value, 1); }
    void WriteWord(std::int32_t value) {
        const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)};
        FStream.WriteBuffer(bytes, 2);
    }
    void WriteBytes(std::span<const std::uint8_t> data) {
        if (!data.empty()) FStream.WriteBuffer(data.data(), data.size());
    }
    // The text cut to what the count can say.
    void WriteWideString8(std::u16string_view text) { WriteWide(text.substr(0, 255), false); }
    void WriteWideString16(std::u16string_view text) { WriteWide(text.substr(0, 0xFFFF), true); }
    void WriteChars(std::u16string_view text) {
        for (char16_t c : text)
            WriteWord(c);
    }

private:
    void WriteWide(std::u16string_view text, bool wideCount) {
        if (wideCount)
            WriteWord(static_cast<std::int32_t>(text.size()));
        else
            WriteByte(static_cast<std::uint8_t>(text.size()));
        WriteChars(text);
    }

    TStream& FStream;
};

} // namespace sorvelin::engine
