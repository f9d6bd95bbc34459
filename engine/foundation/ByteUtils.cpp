/*
 * Copies, compares and converts byte arrays, and encodes them as Base64. Reads check their range
 * first and raise the file-invalid error, while bad destinations raise RangeCheck. Signed and
 * floating-point reads go through the unsigned read of the same width, which holds the check and
 * the byte order. Numbers are taken apart by shifts, so the result is little-endian on any host.
 */
#include "engine/foundation/ByteUtils.h"

#include "engine/foundation/ByteUtilsLe.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineMessages.h"

#include <algorithm>
#include <cstring>

namespace sorvelin::engine {

namespace {

// Lowest byte first: WriteLe<4>(0x12345678) gives 78 56 34 12. N must not exceed 8, as a shift by
// 64 or more is undefined.
template <std::size_t N> std::array<std::uint8_t, N> WriteLe(std::uint64_t v) {
    std::array<std::uint8_t, N> out{};
    for (std::size_t i = 0; i < N; ++i)
        out[i] = static_cast<std::uint8_t>(v >> (8 * i));
    return out;
}

} // namespace

void ThrowByteRangeError() {
    throw EDevuRerException(TEngineError::RangeCheck);
}

// Declared [[noreturn]], so the call inside must always throw; coming back from here would be
// undefined behaviour.
void ThrowByteReadError() {
    RaiseFileInvalid();
}

void CopyByteRange(std::span<const std::uint8_t> source, std::size_t sourceIndex, std::span<std::uint8_t> dest,
                   std::size_t destIndex, std::size_t count) {
    // An empty copy succeeds before any check, even with an index outside its array.
    if (count == 0) return;
    // Both ranges are checked before a byte moves, so a failed copy leaves the destination
    // untouched.
    CheckByteRead(source.size(), sourceIndex, count);
    CheckByteRange(dest.size(), destIndex, count);
    // memmove, unlike memcpy, allows the source and destination to overlap within one array.
    std::memmove(dest.data() + destIndex, source.data() + sourceIndex, count);
}

TBytes BytesFromBuffer(const void* buffer, std::size_t count) {
    const auto* p = static_cast<const std::uint8_t*>(buffer);
    // The pointer is not used when the count is 0, so it may then be null.
    return count == 0 ? TBytes() : TBytes(p, p + count);
}

void SetInt64InBytes(std::span<std::uint8_t> bytes, std::size_t offset, std::int32_t low, std::int32_t high) {
    // Checks all eight bytes at once, so a range error cannot leave only the low half written.
    CheckByteRange(bytes.size(), offset, 8);
    const auto l = WriteLe<4>(static_cast<std::uint32_t>(low));
    const auto h = WriteLe<4>(static_cast<std::uint32_t>(high));
    std::copy(l.begin(), l.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
    std::copy(h.begin(), h.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset + 4));
}

bool SameBytes(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    // The sizes must be compared first: this form of std::equal reads as many bytes from b as a
    // holds.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

bool SameByteArrays(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    return SameBytes(a, b);
}

bool SameByteRange(std::span<const std::uint8_t> a, std::size_t offsetA, std::span<const std::uint8_t> b,
                   std::size_t offsetB, std::size_t count) {
    // Subtracting only after the offset is known to fit avoids both underflow and a wrapped sum. A
    // count of 0 at offsets within the arrays, their ends included, compares as equal.
    if (offsetA > a.size() || count > a.size() - offsetA || offsetB > b.size() || count > b.size() - offsetB) {
        return false;
    }
    return std::equal(a.begin() + static_cast<std::ptrdiff_t>(offsetA),
                      a.begin() + static_cast<std::ptrdiff_t>(offsetA + count),
                      b.begin() + static_cast<std::ptrdiff_t>(offsetB));
}

int CompareByteArrays(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    // Length outranks content, so this is not dictionary order: {9} comes before {1, 1}.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    }
    return 0;
}

std::uint16_t BytesToUInt16(std::span<const std::uint8_t> b, std::size_t o) {
    CheckByteRead(b.size(), o, 2);
    return LoadLittleEndian<std::uint16_t>(b.data() + o);
}
std::int16_t BytesToInt16(std::span<const std::uint8_t> b, std::size_t o) {
    // The cast keeps the bits, so bytes FE FF read as 0xFFFE and come out as -2.
    return static_cast<std::int16_t>(BytesToUInt16(b, o));
}
std::uint32_t BytesToUInt32(std::span<const std::uint8_t> b, std::size_t o) {
    CheckByteRead(b.size(), o, 4);
    return LoadLittleEndian<std::uint32_t>(b.data() + o);
}
std::int32_t BytesToInt32(std::span<const std::uint8_t> b, std::size_t o) {
    return static_cast<std::int32_t>(BytesToUInt32(b, o));
}
std::int64_t BytesToInt64(std::span<const std::uint8_t> b, std::size_t o) {
    return static_cast<std::int64_t>(BytesToUInt64(b, o));
}
float BytesToSingle(std::span<const std::uint8_t> b, std::size_t o) {
    const std::uint32_t bits = BytesToUInt32(b, o);
    float v;
    // Copying the bits keeps the value's exact pattern, and avoids the undefined behaviour of
    // reading an integer through a float pointer. Bytes 00 00 80 3F give 1.0.
    std::memcpy(&v, &bits, 4);
    return v;
}
double BytesToDouble(std::span<const std::uint8_t> b, std::size_t o) {
    const std::uint64_t bits = BytesToUInt64(b, o);
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
}

std::array<std::uint8_t, 2> Int16ToBytes(std::int16_t v) {
    return WriteLe<2>(static_cast<std::uint16_t>(v));
}
std::array<std::uint8_t, 2> UInt16ToBytes(std::uint16_t v) {
    return WriteLe<2>(v);
}
std::array<std::uint8_t, 4> Int32ToBytes(std::int32_t v) {
    return WriteLe<4>(static_cast<std::uint32_t>(v));
}
std::array<std::uint8_t, 4> UInt32ToBytes(std::uint32_t v) {
    return WriteLe<4>(v);
}
std::array<std::uint8_t, 8> Int64ToBytes(std::int64_t v) {
    return WriteLe<8>(static_cast<std::uint64_t>(v));
}
std::array<std::uint8_t, 8> UInt64ToBytes(std::uint64_t v) {
    return WriteLe<8>(v);
}

std::u16string ToBase64Text(std::span<const std::uint8_t> bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::u16string out;
    // Exact length, line breaks included: 58 bytes need 60 / 3 * 4 = 80 characters plus 2 for one
    // break, 82 in all.
    out.reserve((bytes.size() + 2) / 3 * 4 + bytes.size() / 57 * 2);
    std::size_t groups = 0;
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(kAlphabet[(v >> 6) & 63]);
        out.push_back(kAlphabet[v & 63]);
        // 19 groups of 4 characters make a line of 76, from 57 input bytes. Only full groups count
        // here, so 56 bytes also give 76 characters but no break after them.
        if (++groups == 19) {
            out.append(u"\r\n");
            groups = 0;
        }
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        // One or two bytes remain, placed at the top of the 24 bits with zeros below. The single
        // byte 0x4D gives indexes 19 and 16, hence "TQ==".
        const std::uint32_t v = (bytes[i] << 16) | (rest == 2 ? bytes[i + 1] << 8 : 0);
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(rest == 2 ? kAlphabet[(v >> 6) & 63] : u'=');
        out.push_back(u'=');
    }
    return out;
}

} // namespace sorvelin::engine
