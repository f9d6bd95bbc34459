/*
 * Decodes a byte stream into UTF-16 characters and scans them into XML tags, one at a time. The
 * stream reader works in blocks: bytes are collected, decoded into a character buffer and handed
 * out by index, and an incomplete character waits for the next block. The XML reader stands on one
 * start or end tag with its name and attributes, and passes over text unless asked for it. A
 * namespace level opens with a start tag and closes only at the tag after the end tag, so lookups
 * still work on the end tag. A last class offers the stream reader as a plain text reader.
 */
#include "engine/xlsx/XmlReader.h"

#include <algorithm>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "engine/foundation/ByteUtilsLe.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/Encoding.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/InputLimits.h"
#include "engine/foundation/NumberText.h"
#include "engine/foundation/TextUtils.h"
#include "engine/foundation/XmlEscape.h"

namespace sorvelin::engine {

namespace {

// Character classes of the ASCII range that the scanner stops at.
enum : std::uint8_t {
    ClassSpace = 1,     // TAB, LF, CR, space
    ClassNameStop = 2,  // white space, "/", "=", ">"
    ClassValueStop = 4, // "&", "_" (the quotes are checked apart)
    ClassTextStop = 8,  // "<", "&", "_", CR
};

// Filled at compile time, so a scan costs one table load and one mask per character. "_" is a stop
// because escapes such as "_x000D_" are decoded while scanning; CR stops only text, where line
// ends are normalised.
struct TCharClasses {
    std::uint8_t Table[128] = {};
    constexpr TCharClasses() {
        for (char16_t c : {u'\t', u'\n', u'\r', u' '})
            Table[c] |= ClassSpace | ClassNameStop;
        for (char16_t c : {u'/', u'=', u'>'})
            Table[c] |= ClassNameStop;
        for (char16_t c : {u'&', u'_'})
            Table[c] |= ClassValueStop | ClassTextStop;
        Table[u'<'] |= ClassTextStop;
        Table[u'\r'] |= ClassTextStop;
    }
};
constexpr TCharClasses Classes;

// The range test has to come first: the table has 128 entries. A character beyond them is in no
// class and so counts as ordinary content.
inline bool XmlReaderIs(char16_t c, std::uint8_t cls) {
    return c < 128 && (Classes.Table[c] & cls) != 0;
}

// Gives 0 to 15, for example 11 for "b" (1 past "a", plus 10). The -1 for any other character is
// what callers use as their stop.
int HexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// A code point above U+FFFF becomes a surrogate pair. U+1F600 less 0x10000 is 0xF600; its upper
// bits 0x3D give 0xD83D and its low ten bits 0x200 give 0xDE00.
void AppendCodePoint(std::u16string& out, std::uint32_t cp) {
    if (cp > 0xFFFF) {
        cp -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (cp >> 10));
        out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
        out += static_cast<char16_t>(cp);
    }
}

[[noreturn]] void RaiseInvalid() {
    Raise(TEngineError::ContainerXmlInvalid);
}

// Opens the level of a start tag. Elements nested past any real document's depth are a damaged file:
// the readers above walk elements recursively.
void EnterElementLevel(TNamespaceStack& namespaces) {
    // The level is pushed before the comparison, so the count includes the element being entered.
    namespaces.PushLevel();
    if (namespaces.Level() > MaxFileNestingDepth() + 1) RaiseFileInvalid();
}

[[noreturn]] void RaiseEnd() {
    Raise(TEngineError::ContainerXmlEnd);
}

[[noreturn]] void RaiseNotImplemented() {
    Raise(TEngineError::XmlReaderNotImplemented);
}

// The number of a character reference, as a 64-bit integer conversion reads it.
std::uint32_t ReferenceNumber(std::u16string_view digits) {
    // Only a small "x" marks hexadecimal: "x41" and "65" both give 65, while "X41" fails at its
    // first character.
    const bool hex = !digits.empty() && digits[0] == u'x';
    const std::u16string_view body = hex ? digits.substr(1) : digits;
    std::uint64_t value = 0;
    bool ok = !body.empty();
    for (char16_t c : body) {
        const int d = hex ? HexValue(c) : (c >= u'0' && c <= u'9' ? c - u'0' : -1);
        if (d < 0) {
            ok = false;
            break;
        }
        // ReadReference passes at most ten characters, so the value stays far below 64 bits. A
        // caller with longer text would need an overflow test here.
        value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(d);
    }
    if (!ok)
        throw EDevuRerException(TEngineError::NotAnInteger,
                                FormatMessage(TEngineError::NotAnInteger, {std::u16string(digits)}));
    // Beyond the last code point there is no character to give.
    if (value > 0x10FFFF) RaiseInvalid();
    return static_cast<std::uint32_t>(value);
}

// Whether the characters after a "<" (as far as they are buffered) may still become the end tag or a
// nested start tag of the element whose raw text is read; false as soon as they leave both. Most tags
// inside an element are other elements': they are then passed over at scanning speed instead of a
// character at a time.
bool RawTagMayMatch(const char16_t* p, std::size_t n, std::u16string_view endTag, std::u16string_view startTag) {
    // Each flag stays true while the characters so far agree with that tag. For an element "a",
    // the text "b>" drops both flags at its first character, while "/a>" completes the end tag.
    bool endOk = true;
    bool startOk = true;
    for (std::size_t j = 0; j < n; ++j) {
        const char16_t c = p[j];
        const std::size_t t = j + 1; // the tag's characters before c, its "<" among them
        if (c == u'<') return false;
        const bool space = XmlReaderIs(c, ClassSpace);
        if (space && t + 1 >= endTag.size()) return false;
        // c completes one of them: the character loop decides.
        if ((endOk && t + 1 == endTag.size() && endTag[t] == c) ||
            (startOk && t == startTag.size() && (c == u'>' || space)))
            return true;
        endOk = endOk && t < endTag.size() && endTag[t] == c;
        startOk = startOk && t < startTag.size() && startTag[t] == c;
        if (!endOk && !startOk) return false;
    }
    // The buffer ran out undecided. That counts as a possible match, and the character loop of
    // ReadRaw carries on across the refill.
    return true;
}
} // namespace

// ---- TXmlStreamReader ----

TXmlStreamReader::TXmlStreamReader(TStream& stream)
    : FStream(stream), FBytes(new std::uint8_t[ByteBufferSize]), FChars(new char16_t[CharBufferSize]) {
    ReadBytes();
    if (FByteCount == 0) {
        FKind = TKind::Utf8;
        return;
    }
    // The encoding is judged by the first bytes, so one or two bytes are refused, while an empty
    // stream is accepted and reads as ended.
    if (FByteCount < 3) RaiseInvalid();
    std::size_t drop = 0;
    const std::uint8_t b0 = FBytes[0];
    // Without a byte order mark, the opening "<" shows the encoding: 00 3C is big-endian and 3C 00
    // little-endian UTF-16. Other unmarked input is taken as UTF-8.
    if (b0 == 0x00) {
        FKind = TKind::Utf16BE;
    } else if (b0 == '<' && FBytes[1] == 0x00) {
        FKind = TKind::Utf16LE;
    } else if (b0 == 0xEF) {
        FKind = TKind::Utf8;
        drop = 3;
    } else if (b0 == 0xFE) {
        FKind = TKind::Utf16BE;
        drop = 2;
    } else if (b0 == 0xFF) {
        FKind = TKind::Utf16LE;
        drop = 2;
    } else {
        FKind = TKind::Utf8;
    }
    if (drop > 0) {
        // Decoding starts at byte 0, so the mark is removed by moving the rest to the front.
        std::memmove(FBytes.get(), FBytes.get() + drop, FByteCount - drop);
        FByteCount -= drop;
    }
}

// The encoding is kept by address and used again for each code page block, so it must outlive the
// reader.
TXmlStreamReader::TXmlStreamReader(TStream& stream, bool detectBom, const TEncoding& encoding)
    : FStream(stream), FEncoding(&encoding), FBytes(new std::uint8_t[ByteBufferSize]),
      FChars(new char16_t[CharBufferSize]) {
    switch (encoding.CodePage()) {
    case 65001:
        FKind = TKind::Utf8;
        break;
    case 1200:
        FKind = TKind::Utf16LE;
        break;
    case 1201:
        FKind = TKind::Utf16BE;
        break;
    default:
        FKind = TKind::CodePage;
        break;
    }
    ReadBytes();
    const std::uint8_t* b = FBytes.get();
    std::size_t drop = 0;
    // With detectBom a mark overrides the encoding given. Without it, only the mark that belongs
    // to that encoding is dropped, and any other stays in the data.
    if (FByteCount >= 2 && b[0] == 0xFF && b[1] == 0xFE && (detectBom || FKind == TKind::Utf16LE)) {
        FKind = TKind::Utf16LE;
        drop = 2;
    } else if (FByteCount >= 2 && b[0] == 0xFE && b[1] == 0xFF && (detectBom || FKind == TKind::Utf16BE)) {
        FKind = TKind::Utf16BE;
        drop = 2;
    } else if (FByteCount >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF && (detectBom || FKind == TKind::Utf8)) {
        FKind = TKind::Utf8;
        drop = 3;
    }
    if (drop > 0) {
        std::memmove(FBytes.get(), FBytes.get() + drop, FByteCount - drop);
        FByteCount -= drop;
    }
}

// A stream may return fewer bytes than asked, so reading goes on until the block is full or a read
// gives 0. New bytes go behind those that Decode held back.
void TXmlStreamReader::ReadBytes() {
    while (!FInputEnded && FByteCount < ByteBufferSize) {
        const std::size_t got = FStream.Read(FBytes.get() + FByteCount, ByteBufferSize - FByteCount);
        if (got == 0) FInputEnded = true;
        FByteCount += got;
    }
}

// Loops because a pass may yield no character: after a block that exactly filled the buffer, the
// end shows only at a further read, and the next turn returns false. A refill overwrites the
// buffer, so pointers into it must be taken again afterwards.
bool TXmlStreamReader::Fill() {
    while (FIndex >= FEnd) {
        if (FByteCount == 0 && FInputEnded) return false;
        ReadBytes();
        Decode();
    }
    return true;
}

// Unlike Fill, this keeps the unread characters: with three of them left, they move to slots 1 to
// 3 and decoding continues at slot 4. False means the input ended first, and what remained can
// still be read. A larger count is cut to MaxEnsured, so true promises no more than that.
bool TXmlStreamReader::Ensure(std::size_t count) {
    count = std::min(count, MaxEnsured);
    while (FEnd - FIndex < count) {
        if (FByteCount == 0 && FInputEnded) return false;
        const std::size_t kept = FEnd - FIndex;
        std::memmove(FChars.get() + 1, FChars.get() + FIndex, kept * sizeof(char16_t));
        ReadBytes();
        Decode(1 + kept);
    }
    return true;
}

// A sequence gives no more UTF-16 units than it has bytes (four bytes give two units), so the
// output needs at most count slots from start on. A byte that fits no valid sequence becomes
// U+FFFD, and decoding resumes at the next byte.
void TXmlStreamReader::DecodeUtf8(std::size_t count, std::size_t start) {
    const std::uint8_t* in = FBytes.get();
    char16_t* out = FChars.get() + start;
    std::size_t i = 0;
    while (i < count) {
#ifdef __SSE2__
        // Runs of ASCII sixteen bytes at a time.
        while (i + 16 <= count) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
            // The mask gathers the top bit of each byte, and a set bit means a character outside
            // ASCII. Interleaving with zero bytes then widens the sixteen bytes to UTF-16.
            if (_mm_movemask_epi8(bytes) != 0) break;
            const __m128i zero = _mm_setzero_si128();
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(bytes, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(bytes, zero));
            out += 16;
            i += 16;
        }
#endif
        // Runs of ASCII eight bytes at a time.
        while (i + 8 <= count) {
            // Copying into a word avoids any demand on the alignment of the input. This loop also
            // takes ASCII tails too short for the sixteen-byte step.
            std::uint64_t word;
            std::memcpy(&word, in + i, 8);
            if ((word & 0x8080808080808080ull) != 0) break;
            for (int k = 0; k < 8; ++k)
                *out++ = in[i + k];
            i += 8;
        }
        if (i >= count) break;
        const std::uint8_t b = in[i];
        if (b < 0x80) {
            *out++ = b;
            ++i;
            continue;
        }
        // These values stand if no branch below accepts the bytes: one byte is consumed and one
        // replacement character written.
        std::uint32_t cp = 0xFFFD;
        std::size_t length = 1;
        // The range is tested before the byte is read, so a sequence cut off by the end of the
        // input does not reach past count.
        auto cont = [&](std::size_t k) { return i + k < count && (in[i + k] & 0xC0) == 0x80; };
        // Leads C0 and C1 could only begin overlong forms, so the range starts at C2. For example,
        // C3 A9 gives (3 << 6) | 0x29 = 0xE9.
        if (b >= 0xC2 && b < 0xE0 && cont(1)) {
            cp = ((b & 0x1Fu) << 6) | (in[i + 1] & 0x3Fu);
            length = 2;
        } else if (b >= 0xE0 && b < 0xF0 && cont(1) && cont(2)) {
            const std::uint32_t v = ((b & 0x0Fu) << 12) | ((in[i + 1] & 0x3Fu) << 6) | (in[i + 2] & 0x3Fu);
            // Refuses overlong forms below U+0800 and the surrogate range, which UTF-8 may not
            // encode.
            if (v >= 0x800 && (v < 0xD800 || v > 0xDFFF)) {
                cp = v;
                length = 3;
            }
        } else if (b >= 0xF0 && b < 0xF5 && cont(1) && cont(2) && cont(3)) {
            const std::uint32_t v =
                ((b & 0x07u) << 18) | ((in[i + 1] & 0x3Fu) << 12) | ((in[i + 2] & 0x3Fu) << 6) | (in[i + 3] & 0x3Fu);
            if (v >= 0x10000 && v <= 0x10FFFF) {
                cp = v;
                length = 4;
            }
        }
        if (cp > 0xFFFF) {
            cp -= 0x10000;
            *out++ = static_cast<char16_t>(0xD800 + (cp >> 10));
            *out++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            *out++ = static_cast<char16_t>(cp);
        }
        i += length;
    }
    // Reading starts at slot 1 even when start is larger, because the slots before start then hold
    // the characters kept by Ensure. Slot 0 stays free, which leaves room to put one character
    // back right after a refill.
    FIndex = 1;
    FEnd = static_cast<std::size_t>(out - FChars.get());
}

void TXmlStreamReader::Decode(std::size_t start) {
    std::size_t count = FByteCount;
    std::size_t hold = 0;
    const std::uint8_t* b = FBytes.get();
    switch (FKind) {
    case TKind::Utf8:
        if (!FInputEnded) {
            // The last lead byte and its continuation bytes wait for the next block.
            std::size_t j = count;
            // The last sequence is held back even when it is complete. A block ending in E2 82
            // steps back over 82, finds the lead E2 and holds 2 bytes; the most that can be held
            // is 4. Once the input has ended nothing is held, and a cut-off sequence decodes to
            // replacement characters.
            while (j > 0 && count - j < 3 && (b[j - 1] & 0xC0) == 0x80)
                --j;
            if (j > 0 && b[j - 1] >= 0xC0) hold = count - (j - 1);
        }
        DecodeUtf8(count - hold, start);
        break;
    case TKind::Utf16LE:
    case TKind::Utf16BE: {
        // Half a code unit waits for the next block. At the end of the input the hold is cleared
        // again below; otherwise FByteCount would stay at 1 and Fill would loop forever.
        if (count % 2 != 0) hold = 1;
        const std::size_t units = (count - hold) / 2;
        char16_t* out = FChars.get() + start;
        const bool little = FKind == TKind::Utf16LE;
        for (std::size_t k = 0; k < units; ++k)
            out[k] = little ? static_cast<char16_t>(LoadLittleEndian<std::uint16_t>(b + 2 * k))
                            : static_cast<char16_t>((b[2 * k] << 8) | b[2 * k + 1]);
        FIndex = 1;
        FEnd = start + units;
        // An odd byte at the very end has no partner.
        if (FInputEnded) hold = 0;
        break;
    }
    case TKind::CodePage: {
        const std::u16string text = FEncoding->GetString(std::span<const std::uint8_t>(b, count));
        // No text from a non-empty block is treated as a failed conversion.
        if (text.empty() && count > 0) Raise(TEngineError::ContainerXmlCharsInvalid);
        // The converted text must fit behind start, so a longer one raises before the copy could
        // run past the buffer.
        if (text.size() > CharBufferSize - start) Raise(TEngineError::ContainerUnexpectedError);
        std::copy(text.begin(), text.end(), FChars.get() + static_cast<std::ptrdiff_t>(start));
        FIndex = 1;
        FEnd = start + text.size();
        break;
    }
    }
    // The held bytes go to the front and become the new byte count, so ReadBytes appends directly
    // behind them.
    if (hold > 0) std::memmove(FBytes.get(), FBytes.get() + (count - hold), hold);
    FByteCount = hold;
}

void TXmlStreamReader::FillOrRaise() {
    if (!Fill()) RaiseEnd();
}

void TXmlStreamReader::RaiseNoUnread() {
    Raise(TEngineError::ContainerUnexpectedError);
}

// Gathers the text piece by piece across blocks. If the input ends early this raises, so a
// returned string has exactly count characters.
std::u16string TXmlStreamReader::ReadChars(std::size_t count) {
    std::u16string result;
    while (result.size() < count) {
        if (FIndex >= FEnd && !Fill()) RaiseEnd();
        const std::size_t n = std::min(count - result.size(), FEnd - FIndex);
        result.append(FChars.get() + FIndex, n);
        FIndex += n;
    }
    return result;
}

// False means nothing was left to read. A last line without a line break still gives true, and a
// final break adds no extra empty line: "a\r\nb" and "a\r\nb\n" both give "a", then "b", then
// false.
bool TXmlStreamReader::ReadLine(std::u16string& line) {
    line.clear();
    if (FIndex >= FEnd && !Fill()) return false;
    for (;;) {
        // The input ended inside the line, so what was gathered so far is the last line.
        if (FIndex >= FEnd && !Fill()) return true;
        const char16_t* p = FChars.get() + FIndex;
        const char16_t* end = FChars.get() + FEnd;
        const char16_t* q = p;
        while (q < end && *q != u'\n' && *q != u'\r')
            ++q;
        line.append(p, q);
        FIndex += static_cast<std::size_t>(q - p);
        if (q == end) continue;
        const char16_t c = FChars[FIndex++];
        // The LF of a CR LF pair may be in the next block, so a fill is tried before the CR is
        // taken as a line end of its own.
        if (c == u'\r' && (FIndex < FEnd || Fill()) && FChars[FIndex] == u'\n') ++FIndex;
        return true;
    }
}

// The end is known only when a fill has failed, so this call may read and decode the next block.
bool TXmlStreamReader::Eof() {
    return FIndex >= FEnd && !Fill();
}

// ---- TXmlReader ----

TXmlReader::TXmlReader(TStream& stream) : FChars(stream) {}

TXmlReader::~TXmlReader() = default;

bool TXmlReader::Eof() {
    return FChars.Eof();
}

void TXmlReader::CheckLength(std::size_t length, std::size_t max) const {
    if (length > max) RaiseInvalid();
}

// Only the count is reset; the inline attribute slots keep their strings, which ReadQualifiedName
// can reuse when the same names come again.
void TXmlReader::ClearNode() {
    FAttCount = 0;
    if (!FOverflow.empty()) {
        FOverflow.clear();
        FOverflowIndex.clear();
    }
    FIsEndElement = false;
    FIsEmptyElement = false;
}

// Moves just past the next "<" and drops everything before it undecoded. Running out of input here
// is a normal end and gives false, whereas inside a tag it raises.
bool TXmlReader::SkipToTagStart() {
    for (;;) {
        if (FChars.Available() == 0 && !FChars.Fill()) return false;
        const char16_t* p = FChars.Ptr();
        const std::size_t n = FChars.Available();
        const char16_t* q = std::char_traits<char16_t>::find(p, n, u'<');
        if (q != nullptr) {
            FChars.Advance(static_cast<std::size_t>(q - p) + 1);
            return true;
        }
        FChars.Advance(n);
    }
}

// Stops in front of the first character that is not white space and leaves it unread. There may be
// none to skip, so callers can use this wherever white space is optional.
void TXmlReader::SkipWhiteSpace() {
    for (;;) {
        if (FChars.Available() == 0 && !FChars.Fill()) RaiseEnd();
        const char16_t* p = FChars.Ptr();
        const std::size_t n = FChars.Available();
        std::size_t k = 0;
        while (k < n && XmlReaderIs(p[k], ClassSpace))
            ++k;
        FChars.Advance(k);
        if (k < n) return;
    }
}

// Collects the name across blocks and leaves the stop character unread. The length is checked
// after each piece, so an endless name is refused before it can grow without bound.
void TXmlReader::ReadName(std::u16string& name) {
    name.clear();
    for (;;) {
        if (FChars.Available() == 0 && !FChars.Fill()) RaiseEnd();
        const char16_t* p = FChars.Ptr();
        const std::size_t n = FChars.Available();
        std::size_t k = 0;
        while (k < n && !XmlReaderIs(p[k], ClassNameStop))
            ++k;
        name.append(p, k);
        FChars.Advance(k);
        CheckLength(name.size(), MaxNameLength);
        if (k < n) return;
    }
}

// Splits at the last colon: "a:b:c" gives "a:b" and "c". The fast path of ReadQualifiedName also
// takes the last colon, and the two have to agree, or a name would split differently at a block
// border.
void TXmlReader::SplitName(const std::u16string& name, std::u16string& prefix, std::u16string& local) {
    const std::size_t colon = name.rfind(u':');
    if (colon == std::u16string::npos) {
        prefix.clear();
        local.assign(name);
    } else {
        prefix.assign(name, 0, colon);
        local.assign(name, colon + 1, std::u16string::npos);
    }
}

void TXmlReader::ReadQualifiedName(std::u16string* name, std::u16string& prefix, std::u16string& local) {
    // The result of Fill can be ignored: at the end of the input n is 0, the k == n branch is
    // taken, and ReadName raises.
    if (FChars.Available() == 0) FChars.Fill();
    const char16_t* p = FChars.Ptr();
    const std::size_t n = FChars.Available();
    std::size_t k = 0;
    std::size_t colon = std::u16string::npos;
    for (; k < n && !XmlReaderIs(p[k], ClassNameStop); ++k)
        if (p[k] == u':') colon = k;
    // Also reached when the name ends exactly with the block, because its stop character has not
    // been seen yet.
    if (k == n) {
        // The name goes on past the decoded block.
        std::u16string& whole = name ? *name : FScratch;
        ReadName(whole);
        SplitName(whole, prefix, local);
        return;
    }
    CheckLength(k, MaxNameLength);
    // Names repeat from tag to tag (and attribute slot to slot), so a part
    // equal to what the string holds is not copied again. The whole name is
    // kept only when it has a prefix (see Name()).
    const auto set = [](std::u16string& to, const char16_t* from, std::size_t count) {
        if (to.size() == count && std::char_traits<char16_t>::compare(to.data(), from, count) == 0) return;
        to.clear();
        to.append(from, count);
    };
    if (colon == std::u16string::npos) {
        prefix.clear();
        set(local, p, k);
    } else {
        if (name) set(*name, p, k);
        set(prefix, p, colon);
        set(local, p + colon + 1, k - colon - 1);
    }
    FChars.Advance(k);
}

// Moves to the next start or end tag. Text, comments, CDATA sections and processing instructions
// on the way are dropped; any other "<!" construct, a DOCTYPE included, is refused. False means
// there is no further tag.
bool TXmlReader::Read() {
    ClearNode();
    for (;;) {
        if (!SkipToTagStart()) return false;
        const char16_t c = FChars.ReadChar();
        if (c == u'!') {
            const char16_t d = FChars.ReadChar();
            if (d == u'-') {
                if (FChars.ReadChar() != u'-') RaiseInvalid();
                SkipComment();
            } else if (d == u'[') {
                ReadCData(nullptr);
            } else {
                RaiseInvalid();
            }
            continue;
        }
        if (c == u'?') {
            SkipProcessingInstruction();
            continue;
        }
        if (c == u'/') {
            ReadTag(true);
        } else {
            // The character already belongs to the name, so it is put back for ReadQualifiedName
            // to see the name whole.
            FChars.UnreadChar(c);
            ReadTag(false);
        }
        return true;
    }
}

// The order matters. The level of an element that ended with the previous tag closes first, then a
// start tag opens its own level, and only then are attributes read, so that xmlns declarations
// land on the new level. An end tag merely marks its level for closing, which keeps its namespaces
// available until the next tag.
void TXmlReader::ReadTag(bool endTag) {
    FNamespaces.ClosePending();
    if (endTag) {
        FIsEndElement = true;
        FNamespaces.SetPendingPop();
    } else {
        EnterElementLevel(FNamespaces);
    }
    ReadQualifiedName(&FName, FPrefix, FLocalName);
    for (;;) {
        SkipWhiteSpace();
        const char16_t c = FChars.ReadChar();
        if (c == u'/') {
            if (FChars.ReadChar() != u'>') RaiseInvalid();
            FIsEmptyElement = true;
            // An empty element has no end tag to close its level, so its own tag marks the level
            // for closing.
            FNamespaces.SetPendingPop();
            break;
        }
        if (c == u'>') break;
        FChars.UnreadChar(c);
        ReadAttribute();
    }
    if (!FOverflow.empty()) {
        // Overflow attributes are looked up by namespace and local name.
        FOverflowIndex.clear();
        // The keys are built only now because an xmlns declaration may follow the attribute that
        // uses it in the same tag. With "a" bound to "urn:x", the attribute "a:id" gets the key
        // "urn:x:id", and an unprefixed "id" gets ":id".
        for (std::size_t i = 0; i < FOverflow.size(); ++i) {
            const TXmlAtt& att = FOverflow[i];
            std::u16string key;
            if (!att.Prefix.empty()) {
                const std::u16string* uri = FNamespaces.Find(att.Prefix);
                // An unbound prefix keys by itself, so no namespace lookup finds it.
                key = uri != nullptr ? *uri : u"\x01" + att.Prefix;
            }
            key += u':';
            key += att.LocalName;
            FOverflowIndex.insert_or_assign(std::move(key), i);
        }
    }
}

void TXmlReader::ReadAttribute() {
    // The first attributes go into fixed slots whose strings are reused from tag to tag; once
    // these are full, further ones are built in a local object and moved to the overflow list.
    const bool inline_ = FAttCount < static_cast<std::int32_t>(FAtts.size());
    TXmlAtt overflow;
    TXmlAtt& att = inline_ ? FAtts[static_cast<std::size_t>(FAttCount)] : overflow;
    ReadQualifiedName(nullptr, att.Prefix, att.LocalName);
    SkipWhiteSpace();
    if (FChars.ReadChar() != u'=') RaiseInvalid();
    SkipWhiteSpace();
    const char16_t quote = FChars.ReadChar();
    if (quote != u'"' && quote != u'\'') RaiseInvalid();
    ReadAttributeValue(quote, att.Value);
    // Namespace declarations go to the namespace stack and are not counted as attributes, so the
    // next attribute takes the same slot again.
    if (att.Prefix == u"xmlns") {
        FNamespaces.Declare(att.LocalName, att.Value);
    } else if (att.Prefix.empty() && att.LocalName == u"xmlns") {
        FNamespaces.Declare(u"", att.Value);
    } else if (inline_) {
        ++FAttCount;
    } else {
        // While the tag is being read this index is keyed by the bare local name; ReadTag replaces
        // these keys with namespace keys when the tag is complete.
        const auto it = FOverflowIndex.find(att.LocalName);
        if (it != FOverflowIndex.end()) {
            FOverflow[it->second] = std::move(att);
        } else {
            FOverflowIndex.emplace(att.LocalName, FOverflow.size());
            FOverflow.push_back(std::move(att));
        }
    }
}

// Only the quote that opened the value ends it; the other kind is plain content. Runs without a
// stop character are copied as a block, and references and escapes are decoded in between.
void TXmlReader::ReadAttributeValue(char16_t quote, std::u16string& value) {
    value.clear();
    for (;;) {
        if (FChars.Available() == 0 && !FChars.Fill()) RaiseEnd();
        const char16_t* p = FChars.Ptr();
        const std::size_t n = FChars.Available();
        std::size_t k = 0;
        while (k < n && p[k] != quote && !XmlReaderIs(p[k], ClassValueStop))
            ++k;
        value.append(p, k);
        FChars.Advance(k);
        CheckLength(value.size(), MaxTextLength);
        if (k == n) continue;
        const char16_t c = FChars.ReadChar();
        if (c == quote) return;
        if (c == u'&')
            ReadReference(value);
        else
            ReadEscape(value);
    }
}

// The "&" has been read already. The decoded character is appended to the output and not scanned
// again, so "&lt;" gives a "<" that cannot open a tag. Names other than the five predefined ones
// are refused.
void TXmlReader::ReadReference(std::u16string& out) {
    char16_t buffer[11];
    std::size_t n = 0;
    bool semicolon = false;
    // The limit keeps a stray "&" from swallowing the text after it.
    while (n < 11) {
        const char16_t c = FChars.ReadChar();
        if (c == u';') {
            semicolon = true;
            break;
        }
        buffer[n++] = c;
    }
    const std::u16string_view name(buffer, n);
    if (n > 1 && name[0] == u'#') {
        AppendCodePoint(out, ReferenceNumber(name.substr(1)));
        return;
    }
    if (semicolon) {
        if (name == u"amp") return out.push_back(u'&');
        if (name == u"lt") return out.push_back(u'<');
        if (name == u"gt") return out.push_back(u'>');
        if (name == u"quot") return out.push_back(u'"');
        if (name == u"apos") return out.push_back(u'\'');
    }
    RaiseInvalid();
}

void TXmlReader::ReadEscape(std::u16string& out) {
    // The "_" is read; an "x" and four hexadecimal digits and a "_" make one code unit.
    if (FChars.PeekChar() != u'x') {
        out.push_back(u'_');
        return;
    }
    FChars.ReadChar();
    char16_t digits[4];
    std::size_t n = 0;
    std::uint32_t value = 0;
    while (n < 4) {
        const char16_t c = FChars.PeekChar();
        const int h = HexValue(c);
        // The character is only peeked at, so one that is not a digit stays unread for the caller.
        // In "_x12_x0041_" the second "_" is left there and starts the escape that gives "A".
        if (h < 0) break;
        FChars.ReadChar();
        digits[n++] = c;
        value = value * 16 + static_cast<std::uint32_t>(h);
    }
    if (n == 4 && FChars.PeekChar() == u'_') {
        FChars.ReadChar();
        out.push_back(static_cast<char16_t>(value));
        return;
    }
    // Not an escape after all, so the characters consumed are given back as text: "_x12" stays
    // "_x12".
    out += u"_x";
    out.append(digits, n);
}

void TXmlReader::SkipComment() {
    // After "<!--": up to the next "--", which must close the comment.
    char16_t previous = 0;
    // Since previous starts at 0, the two dashes of the opening mark do not count towards the
    // closing pair.
    for (;;) {
        const char16_t c = FChars.ReadChar();
        if (c == u'-' && previous == u'-') {
            if (FChars.ReadChar() != u'>') RaiseInvalid();
            return;
        }
        previous = c;
    }
}

void TXmlReader::ReadCData(std::u16string* out) {
    // After "<![": "CDATA[" and everything up to "]]>".
    for (char16_t expected : std::u16string_view(u"CDATA["))
        if (FChars.ReadChar() != expected) RaiseInvalid();
    // Counts the unbroken run of "]". Two or more before ">" close the section, so "]]]>" ends it
    // with one "]" left as content.
    std::size_t brackets = 0;
    for (;;) {
        const char16_t c = FChars.ReadChar();
        if (c == u'>' && brackets >= 2) {
            // The two closing brackets were appended before the ">" showed that they belong to the
            // end mark.
            if (out != nullptr) out->resize(out->size() - 2);
            return;
        }
        brackets = c == u']' ? brackets + 1 : 0;
        if (out != nullptr) {
            out->push_back(c);
            CheckLength(out->size(), MaxTextLength);
        }
    }
}

// Ends at the first "?>". The XML declaration comes through here too, so an encoding named in it
// has no effect on decoding.
void TXmlReader::SkipProcessingInstruction() {
    char16_t previous = 0;
    for (;;) {
        const char16_t c = FChars.ReadChar();
        if (c == u'>' && previous == u'?') return;
        previous = c;
    }
}

// The element's own prefix is looked up at the moment of the call, so an unbound prefix raises
// here and not when the tag is read.
std::u16string TXmlReader::GetNamespaceUri() const {
    const std::u16string* uri = FNamespaces.Find(FPrefix);
    if (uri == nullptr) Raise(TEngineError::ContainerNamespaceNotFound);
    return *uri;
}

// An empty prefix gives an empty string without a lookup, even where a default namespace is in
// force; GetNamespaceUri does look it up.
std::u16string TXmlReader::LookupNamespace(std::u16string_view prefix) const {
    if (prefix.empty()) return {};
    const std::u16string* uri = FNamespaces.Find(prefix);
    if (uri == nullptr) Raise(TEngineError::ContainerNamespaceNotFound);
    return *uri;
}

std::int32_t TXmlReader::AttributeCount() const {
    return FAttCount + static_cast<std::int32_t>(FOverflow.size());
}

// The pointer leads into the attribute storage, so it is good only until the reader moves on. Null
// means the attribute is absent, which differs from an empty value; GetAttributeNs returns an
// empty string for both.
const std::u16string* TXmlReader::FindAttributeNs(std::u16string_view localName,
                                                  std::u16string_view namespaceUri) const {
    for (std::int32_t i = 0; i < FAttCount; ++i) {
        const TXmlAtt& att = FAtts[static_cast<std::size_t>(i)];
        if (att.LocalName != localName) continue;
        // An empty namespace matches the inline attributes by local name alone, whatever their
        // prefix. With a namespace given, an unprefixed attribute does not match, since a default
        // namespace does not apply to attributes.
        if (namespaceUri.empty()) return &att.Value;
        if (!att.Prefix.empty()) {
            const std::u16string* uri = FNamespaces.Find(att.Prefix);
            if (uri == nullptr) Raise(TEngineError::ContainerNamespaceNotFound);
            if (*uri == namespaceUri) return &att.Value;
        }
    }
    if (!FOverflow.empty()) {
        // Has to be composed exactly as ReadTag builds the keys: namespace, colon, local name.
        std::u16string key(namespaceUri);
        key += u':';
        key += localName;
        const auto it = FOverflowIndex.find(key);
        if (it != FOverflowIndex.end()) return &FOverflow[it->second].Value;
    }
    return nullptr;
}

std::u16string TXmlReader::GetAttributeNs(std::u16string_view localName, std::u16string_view namespaceUri) const {
    const std::u16string* value = FindAttributeNs(localName, namespaceUri);
    return value != nullptr ? *value : std::u16string();
}

// Returns copies, inline slots first and overflow after them, so the result stays usable when the
// reader moves on.
std::vector<TXmlAtt> TXmlReader::GetAttributes() const {
    std::vector<TXmlAtt> result(FAtts.begin(), FAtts.begin() + FAttCount);
    result.insert(result.end(), FOverflow.begin(), FOverflow.end());
    return result;
}

// Gathers decoded text up to the element's end tag and then stands on that tag. If a child element
// comes first, the text is cleared and false returned. Comments and processing instructions do not
// split the text: "a<!--x-->b" gives "ab".
bool TXmlReader::ReadSimpleText(std::u16string& text) {
    text.clear();
    for (;;) {
        if (FChars.Available() == 0 && !FChars.Fill()) RaiseEnd();
        const char16_t* p = FChars.Ptr();
        const std::size_t n = FChars.Available();
        std::size_t k = 0;
        while (k < n && !XmlReaderIs(p[k], ClassTextStop))
            ++k;
        text.append(p, k);
        FChars.Advance(k);
        CheckLength(text.size(), MaxTextLength);
        if (k == n) continue;
        const char16_t c = FChars.ReadChar();
        switch (c) {
        case u'&':
            ReadReference(text);
            break;
        case u'_':
            ReadEscape(text);
            break;
        case u'\r':
            // Both CR LF and a lone CR become one LF.
            text.push_back(u'\n');
            if (FChars.PeekChar() == u'\n') FChars.ReadChar();
            break;
        default: { // "<"
            const char16_t next = FChars.PeekChar();
            if (next == u'/') {
                FChars.ReadChar();
                // Read would clear the old node before a new tag, but this path calls ReadTag
                // directly and must do it itself.
                ClearNode();
                ReadTag(true);
                return true;
            }
            if (next == u'!') {
                FChars.ReadChar();
                const char16_t d = FChars.ReadChar();
                if (d == u'-') {
                    if (FChars.ReadChar() != u'-') RaiseInvalid();
                    SkipComment();
                } else if (d == u'[') {
                    ReadCData(&text);
                } else {
                    RaiseInvalid();
                }
            } else if (next == u'?') {
                FChars.ReadChar();
                SkipProcessingInstruction();
            } else {
                // The "<" goes back, so the next Read finds the child's start tag complete.
                FChars.UnreadChar(u'<');
                text.clear();
                return false;
            }
            break;
        }
        }
    }
}

// Leaves the reader on the tag after the element. An empty element gives an empty string, and one
// with child elements is refused.
std::u16string TXmlReader::ReadElementText() {
    std::u16string text;
    if (FIsEmptyElement) {
        Read();
        return text;
    }
    if (!ReadSimpleText(text)) RaiseInvalid();
    Read();
    return text;
}

std::int32_t TXmlReader::ReadElementInt() {
    const std::u16string text = ReadElementText();
    return StrToIntInv(TrimText(text));
}

// Compares the name with its prefix and then moves on, so the same element under another prefix is
// refused.
void TXmlReader::ReadExpected(std::u16string_view qualifiedName) {
    if (Name() != qualifiedName) RaiseInvalid();
    Read();
}

// For a start tag that was scanned without ReadTag: it takes the same two steps on the namespace
// stack, so that the levels stay in balance.
void TXmlReader::EnterScannedStartTag() {
    FNamespaces.ClosePending();
    EnterElementLevel(FNamespaces);
}

void TXmlReader::StandOnEndTag() {
    // Read before ClearNode resets it. For an empty element ReadTag has already marked the level
    // for closing, and marking it again would close a level too many.
    const bool wasEmpty = FIsEmptyElement;
    ClearNode();
    FIsEndElement = true;
    // The element's level closes at the next read, as after any end tag.
    if (!wasEmpty) {
        FNamespaces.ClosePending();
        FNamespaces.SetPendingPop();
    }
}

// Raw characters up to the end tag that matches the current start tag,
// counting nested starts of the same name. Nothing is decoded.
void TXmlReader::ReadRaw(std::u16string* inner, std::u16string* declarations, std::vector<std::u16string>* listed) {
    const std::u16string endTag = u"</" + Name() + u">";
    const std::u16string startTag = u"<" + Name();
    // Starts at 1 for the element itself. In "<a><a></a></a>" the inner start tag raises it to 2,
    // and the two end tags bring it to 1 and then 0.
    std::size_t depth = 1;
    std::u16string token;    // since the last "<", while it may still match
    bool matching = false;   // token is a prefix of the end tag or of the start tag
    bool nestedOpen = false; // inside a nested start tag, waiting for its ">"
    char16_t previous = 0;
    for (;;) {
        if (FChars.Available() == 0 && !FChars.Fill()) RaiseEnd();
        const char16_t* p = FChars.Ptr();
        const std::size_t n = FChars.Available();
        std::size_t k = 0;
        // Outside a candidate token only "<" matters, and ":" where the prefixes used are gathered.
        if (!matching && !nestedOpen) {
            // Without prefixes to gather, text and attributes are passed over in one run up to the
            // next "<".
            if (declarations == nullptr) {
                while (k < n && p[k] != u'<')
                    ++k;
            } else {
                while (k < n && p[k] != u'<' && p[k] != u':')
                    ++k;
            }
        }
        if (inner != nullptr) {
            inner->append(p, k);
            CheckLength(inner->size(), MaxTextLength);
        }
        FChars.Advance(k);
        if (k > 0) previous = p[k - 1];
        if (k == n) continue;
        const char16_t c = FChars.ReadChar();
        if (inner != nullptr) inner->push_back(c);
        if (c == u':' && declarations != nullptr && inner != nullptr) {
            // The prefix before the colon, back to the last white space or tag mark.
            const std::size_t colon = inner->size() - 1;
            std::size_t start = colon;
            // Walks back over what was already copied. In "<a:b c:d=" the two colons yield "a" and
            // "c", bounded by "<" and by the space. Colons in plain text or values, such as
            // "http:", are tried as well, but a prefix that is not bound adds nothing.
            while (start > 0) {
                const char16_t d = (*inner)[start - 1];
                if (XmlReaderIs(d, ClassSpace) || d == u'<' || d == u'/' || d == u'"' || d == u'\'' || d == u'=' ||
                    d == u'>')
                    break;
                --start;
            }
            const std::u16string prefix = inner->substr(start, colon - start);
            // Most prefixes recur: those already declared are passed over before any lookup.
            const bool known = std::find(listed->begin(), listed->end(), prefix) != listed->end();
            const std::u16string* uri = known || prefix.empty() ? nullptr : FNamespaces.Find(prefix);
            if (uri != nullptr) {
                // Listing the prefix keeps it from being declared a second time when it recurs.
                listed->push_back(prefix);
                *declarations += u" xmlns:" + prefix + u"=\"" + *uri + u"\"";
            }
        }
        if (c == u'<') {
            token.assign(1, u'<');
            // Looks ahead in the buffer without consuming anything. When the tag cannot match, the
            // fast scan resumes at once.
            matching = RawTagMayMatch(FChars.Ptr(), FChars.Available(), endTag, startTag);
            nestedOpen = false;
        } else if (nestedOpen) {
            if (c == u'>') {
                nestedOpen = false;
                // A nested tag that ends in "/>" has no end tag, so it must not raise the depth.
                if (previous != u'/') ++depth;
            }
        } else if (matching) {
            const bool space = XmlReaderIs(c, ClassSpace);
            if (space && token.size() >= endTag.size() - 1) {
                matching = false;
            } else {
                token.push_back(c);
                if (token == endTag) {
                    if (--depth == 0) {
                        // The end tag was copied along with the rest and is cut off here.
                        if (inner != nullptr) inner->resize(inner->size() - endTag.size());
                        return;
                    }
                    matching = false;
                } else if (token.size() == startTag.size() + 1 && token.compare(0, startTag.size(), startTag) == 0 &&
                           (c == u'>' || space)) {
                    matching = false;
                    // With ">" the nested element is open at once. After white space its
                    // attributes follow, and only the closing ">" tells whether the element is
                    // empty.
                    if (c == u'>')
                        ++depth;
                    else
                        nestedOpen = true;
                } else if (!(endTag.compare(0, token.size(), token) == 0 ||
                             (token.size() <= startTag.size() && startTag.compare(0, token.size(), token) == 0))) {
                    matching = false;
                }
            }
        }
        previous = c;
    }
}

// Ends on the element's end tag, real or implied, so the caller still has to move on with Read.
// ReadOuterXml and Skip do that themselves.
std::u16string TXmlReader::ReadInnerXml() {
    std::u16string inner;
    if (!FIsEmptyElement && !FIsEndElement) ReadRaw(&inner, nullptr, nullptr);
    StandOnEndTag();
    return inner;
}

// The result can stand alone: namespaces declared further out but used inside are declared again
// on its root. With "a" bound to "urn:x" outside, <a:b c="1"/> becomes <a:b xmlns:a="urn:x" c =
// "1" />.
std::u16string TXmlReader::ReadOuterXml() {
    const bool empty = FIsEmptyElement;
    std::vector<std::u16string> listed;
    // The element's own declarations are listed first, because repeating one would give a
    // duplicate attribute.
    for (const TNamespaceAndLevel* d : FNamespaces.CurrentDeclarations())
        listed.push_back(d->Prefix);
    std::u16string declarations;
    std::u16string inner;
    const std::u16string name = Name();
    const std::u16string prefix = FPrefix;
    const std::vector<TXmlAtt> attributes = GetAttributes();
    std::u16string result = u"<" + name + FNamespaces.GetDeclarationsXml();
    // Runs before the start tag is finished, since the prefixes found in the content have to be
    // declared in it.
    if (!empty && !FIsEndElement) ReadRaw(&inner, &declarations, &listed);
    result += declarations;
    // The element's own prefix and those of its attributes, when declared further out.
    auto declare = [&](const std::u16string& p) {
        if (std::find(listed.begin(), listed.end(), p) != listed.end()) return;
        const std::u16string* uri = FNamespaces.Find(p);
        // An empty default namespace means the same as none, so it needs no declaration.
        if (uri == nullptr || (p.empty() && uri->empty())) return;
        listed.push_back(p);
        result += (p.empty() ? u" xmlns=\"" : u" xmlns:" + p + u"=\"") + *uri + u"\"";
    };
    declare(prefix);
    for (const TXmlAtt& att : attributes)
        if (!att.Prefix.empty()) declare(att.Prefix);
    for (const TXmlAtt& att : attributes) {
        result += u' ';
        if (!att.Prefix.empty()) result += att.Prefix + u":";
        result += att.LocalName;
        result += u" = \"";
        // Attribute values were decoded on reading and need escaping again, while the inner text
        // was copied raw and goes in as it is.
        result += EscapeXmlAttribute(att.Value);
        result += u'"';
    }
    if (empty) {
        result += u" />";
    } else {
        result += u'>';
        result += inner;
        result += u"</" + name + u">";
    }
    // Only now may the node be cleared: the attribute lookups and the namespace stack were needed
    // up to here. Read then moves to the tag after the element.
    StandOnEndTag();
    Read();
    return result;
}

// Passes over the element with its content and moves to the next tag. On an empty element or an
// end tag there is no content, so it is a plain Read.
void TXmlReader::Skip() {
    if (!FIsEmptyElement && !FIsEndElement) {
        ReadRaw(nullptr, nullptr, nullptr);
        StandOnEndTag();
    }
    Read();
}

// Copies raw characters until a start or end tag with the wanted name comes, and cuts that tag
// off. Looking for "t" in "ab</w:t>", the tag starts at 2, the slash moves the name to 4, the
// colon moves it to 6, and "t" matches, which leaves "ab". If the input ends first, all of it is
// returned.
std::u16string TXmlReader::ReadRawUntil(std::u16string_view localName, bool prefixRequired) {
    std::u16string result;
    const std::size_t none = std::u16string::npos;
    std::size_t tokenStart = none; // where the current tag token began in result
    std::size_t nameStart = none;  // where its name part (after the first ":") begins
    bool colonSeen = false;
    for (;;) {
        if (FChars.Available() == 0 && !FChars.Fill()) break;
        const char16_t c = FChars.ReadChar();
        result.push_back(c);
        CheckLength(result.size(), MaxTextLength);
        if (c == u'<') {
            tokenStart = result.size() - 1;
            nameStart = result.size();
            colonSeen = false;
            continue;
        }
        if (tokenStart == none) continue;
        if (c == u'/' && result.size() - 1 == nameStart && !colonSeen) {
            ++nameStart; // an end tag
            continue;
        }
        if (c == u':' && !colonSeen) {
            colonSeen = true;
            nameStart = result.size();
        }
        // Before the colon the name part may be just a prefix, which does not count when a prefix
        // is required.
        if (!colonSeen && prefixRequired) continue;
        const std::size_t length = result.size() - nameStart;
        if (length == localName.size() && std::u16string_view(result).substr(nameStart) == localName) {
            result.resize(tokenStart);
            break;
        }
        // A name part already longer than the wanted name cannot match any more.
        if (colonSeen && length > localName.size()) tokenStart = none;
    }
    // The reader reports an end tag although the rest of the matched tag is still unread; the next
    // Read passes over it on its way to the following "<". The namespace stack is left as it is.
    ClearNode();
    FIsEndElement = true;
    return result;
}

// Passes over the rest of a tag and tells whether it closed itself. A ">" inside quotes does not
// end the tag, so a="x>y"/> is read to its end and gives true.
bool TXmlReader::SkipRawTagRest() {
    char16_t quote = 0;
    char16_t previous = 0;
    for (;;) {
        if (FChars.Available() == 0 && !FChars.Fill()) RaiseInvalid();
        const char16_t c = FChars.ReadChar();
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'>') {
            // The slash must stand directly before ">"; after a="/" the character before it is the
            // quote, which gives false.
            return previous == u'/';
        }
        previous = c;
    }
}

// ---- TDevuRerStreamReader ----

TDevuRerStreamReader::TDevuRerStreamReader(TStream& stream) : FReader(std::make_unique<TXmlStreamReader>(stream)) {}

TDevuRerStreamReader::TDevuRerStreamReader(TStream& stream, bool detectBom, const TEncoding& encoding)
    : FReader(std::make_unique<TXmlStreamReader>(stream, detectBom, encoding)) {}

TDevuRerStreamReader::~TDevuRerStreamReader() = default;

// Releases the stream reader. From then on Peek and Read give -1 and ReadLine gives false, as at
// the end of the input.
void TDevuRerStreamReader::Close() {
    FReader.reset();
}

// The wider return type keeps -1 apart from each character value, 0 to 65535.
std::int32_t TDevuRerStreamReader::Peek() {
    if (!FReader || FReader->Eof()) return -1;
    return FReader->PeekChar();
}

std::int32_t TDevuRerStreamReader::Read() {
    if (!FReader || FReader->Eof()) return -1;
    return FReader->ReadChar();
}

std::int32_t TDevuRerStreamReader::ReadBuffer(char16_t*, std::int32_t, std::int32_t) {
    RaiseNotImplemented();
}

std::int32_t TDevuRerStreamReader::ReadBlock(char16_t*, std::int32_t, std::int32_t) {
    RaiseNotImplemented();
}

std::u16string TDevuRerStreamReader::ReadToEnd() {
    RaiseNotImplemented();
}

bool TDevuRerStreamReader::ReadLine(std::u16string& line) {
    line.clear();
    return FReader && FReader->ReadLine(line);
}

} // namespace sorvelin::engine
