/*
 * Computes MD5 over data that arrives in pieces of any size. Write gathers the bytes in a 64-byte
 * buffer and hands each full one to Block, which mixes it into the four state words. Finish adds
 * the padding through that same Write, reads the digest from the state and resets the object for
 * the next message.
 */
#include "engine/xls/Md5Stream.h"
#include "engine/foundation/ByteUtils.h"

#include <algorithm>
#include <cstring>

namespace sorvelin::engine {

namespace {

constexpr std::uint32_t K[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// Four amounts repeat within each group of 16 steps.
constexpr int Shift[64] = {7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 5,  9,  14, 20, 5,  9,
                           14, 20, 5,  9,  14, 20, 5,  9,  14, 20, 4,  11, 16, 23, 4,  11, 16, 23, 4,  11, 16, 23,
                           4,  11, 16, 23, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21};

// n must be from 1 to 31, as a shift by 32 is undefined; the Shift table stays within 4 to 23.
std::uint32_t Rotate(std::uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

} // namespace

void TMd5Stream::Reset() {
    FState = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    FUsed = 0;
    FLength = 0;
}

// Reads exactly 64 bytes and adds the result to the state, so blocks must come in message order.
// The arithmetic relies on unsigned numbers wrapping at 32 bits.
void TMd5Stream::Block(const std::uint8_t* block) {
    std::uint32_t m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = BytesToUInt32({block, 64}, 4 * i);
    std::uint32_t a = FState[0], b = FState[1], c = FState[2], d = FState[3];
    for (int i = 0; i < 64; ++i) {
        std::uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            // Each group of 16 steps visits all 16 words once in its own order; here step 16 takes
            // word 81 % 16 = 1 and step 17 word 86 % 16 = 6.
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        // The order of these lines matters: d is saved before it is overwritten, c takes b before
        // b changes, and a gets its new value only after the sum has used the old one.
        const std::uint32_t next = d;
        d = c;
        c = b;
        b = b + Rotate(a + f + K[i] + m[g], Shift[i]);
        a = next;
    }
    // The state from before the block is added in, which chains each block to those before it.
    FState[0] += a;
    FState[1] += b;
    FState[2] += c;
    FState[3] += d;
}

std::size_t TMd5Stream::Write(const void* buffer, std::size_t count) {
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    FLength += count;
    std::size_t at = 0;
    while (at < count) {
        // FUsed is below 64 whenever the loop gets here, so each pass takes at least one byte.
        // With 60 bytes waiting, a write of 10 first takes 4, runs Block, then keeps the other 6.
        const std::size_t n = std::min(count - at, FBuffer.size() - FUsed);
        std::memcpy(FBuffer.data() + FUsed, bytes + at, n);
        FUsed += n;
        at += n;
        if (FUsed == FBuffer.size()) {
            Block(FBuffer.data());
            FUsed = 0;
        }
    }
    return count;
}

std::array<std::uint8_t, 16> TMd5Stream::Finish() {
    // Taken before the padding, since Write counts the padding bytes in FLength as well.
    const std::uint64_t bits = FLength * 8;
    const std::uint8_t pad = 0x80;
    Write(&pad, 1);
    const std::uint8_t zero = 0;
    // Leaves the last 8 bytes of a block for the length. After 3 bytes of data the marker makes 4
    // and 52 zeros follow; after 60 the zeros first fill up that block, then 56 bytes of another.
    while (FUsed != 56)
        Write(&zero, 1);
    std::uint8_t length[8];
    for (int i = 0; i < 8; ++i)
        length[i] = static_cast<std::uint8_t>(bits >> (8 * i));
    // These 8 bytes complete the block, so Block has run and the state is final before the digest
    // is read.
    Write(length, 8);
    std::array<std::uint8_t, 16> digest{};
    // Each word gives its lowest byte first: 0x67452301 would come out as 01 23 45 67.
    for (int i = 0; i < 16; ++i)
        digest[static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>(FState[static_cast<std::size_t>(i / 4)] >> (8 * (i % 4)));
    Reset();
    return digest;
}

std::u16string TMd5Stream::DigestString() {
    const auto digest = Finish();
    // Each byte is widened to a character with a value from 0 to 255; this is not hex text. Finish
    // has also reset the stream by now.
    return std::u16string(digest.begin(), digest.end());
}

std::array<std::uint32_t, 4> TMd5Stream::DigestBytes(std::span<const std::uint8_t> bytes) {
    Write(bytes.data(), bytes.size());
    // Only full 64-byte blocks have reached the state; leftover bytes wait in the buffer. Nothing
    // is reset, so the next call goes on from here unless Reset comes between.
    return FState;
}

std::array<std::uint8_t, 16> TMd5Stream::Hash(std::span<const std::uint8_t> bytes) {
    TMd5Stream md5;
    md5.Write(bytes.data(), bytes.size());
    return md5.Finish();
}

} // namespace sorvelin::engine
