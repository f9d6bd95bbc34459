#pragma once
// MD5 (RFC 1321) as a write-only stream: every byte written is hashed. The
// RC4 key derivation of xls files uses it.
#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "engine/foundation/Stream.h"

namespace sorvelin::engine {

class TMd5Stream : public TStream {
public:
    TMd5Stream() { Reset(); }

    std::size_t Read(void*, std::size_t) override { return 0; }
    std::size_t Write(const void* buffer, std::size_t count) override;
    std::int64_t Seek(std::int64_t, TSeekOrigin) override { return static_cast<std::int64_t>(FLength); }

    void Reset();
    // Pads, returns the 16-byte digest and starts over.
    std::array<std::uint8_t, 16> Finish();
    // The digest as 16 characters, one per byte.
    std::u16string DigestString();
    // Feeds the bytes and returns the state words A to D as they stand, without
    // padding (for callers that build the padded blocks themselves).
    std::array<std::uint32_t, 4> DigestBytes(std::span<const std::uint8_t> bytes);

    // One-shot digest.
    static std::array<std::uint8_t, 16> Hash(std::span<const std::uint8_t> bytes);

private:
    void Block(const std::uint8_t* block);

    std::array<std::uint32_t, 4> FState{};
    std::array<std::uint8_t, 64> FBuffer{};
    std::size_t FUsed = 0;
    std::uint64_t FLength = 0; // bytes fed
};

} // namespace sorvelin::engine
