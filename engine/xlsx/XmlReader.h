#pragma once
// The engine's forward-only XML pull reader. It stops on start and end tags,
// resolves namespace prefixes, decodes references and the _xHHHH_ escapes of
// Office files, and hands out element text and raw inner or outer XML. No DTD,
// no validation, no matching of end tags against start tags.
//
// Characters are scanned in place in a decoded buffer; names and text are
// copied out in runs and the first 11 attributes of a tag live in reused slots.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/foundation/Stream.h"
#include "engine/xlsx/NamespaceStack.h"

namespace sorvelin::engine {

class TEncoding;

struct TXmlAtt {
    std::u16string LocalName;
    std::u16string Value;
    std::u16string Prefix; // empty for an unprefixed attribute
};

// The decoding character buffer under the reader: UTF-8, UTF-16 in either
// byte order, or a given code page, decoded one 33,536-byte block at a time.
class TXmlStreamReader {
public:
    static constexpr std::size_t ByteBufferSize = 33536;
    // Most characters Ensure keeps at hand across a block boundary.
    static constexpr std::size_t MaxEnsured = 4096;
    static constexpr std::size_t CharBufferSize = ByteBufferSize + MaxEnsured + 1;

    enum class TKind : std::uint8_t { CodePage = 0, Utf8 = 1, Utf16LE = 2, Utf16BE = 3 };

    // Detects the encoding as XML does (byte-order mark or the first bytes).
    explicit TXmlStreamReader(TStream& stream);
    // With a given encoding; a byte-order mark selects its encoding when
    // detectBom is set or it is the given one.
    TXmlStreamReader(TStream& stream, bool detectBom, const TEncoding& encoding);

    // "Reached the end of the xml file." at the end of input.
    char16_t ReadChar() {
        if (FIndex >= FEnd) FillOrRaise();
        return FChars[FIndex++];
    }
    char16_t PeekChar() {
        if (FIndex >= FEnd) FillOrRaise();
        return FChars[FIndex];
    }
    // Puts back the character just read.
    void UnreadChar(char16_t c) {
        if (FIndex == 0) RaiseNoUnread();
        FChars[--FIndex] = c;
    }
    void SkipChar() { ReadChar(); }
    std::u16string ReadChars(std::size_t count);
    // A line ends at LF, CR or CR LF, not returned; false at the end of input.
    bool ReadLine(std::u16string& line);
    bool Eof();
    TKind Kind() const { return FKind; }

    // In-place access for the reader: the undecoded characters and how many.
    const char16_t* Ptr() const { return FChars.get() + FIndex; }
    std::size_t Available() const { return FEnd - FIndex; }
    void Advance(std::size_t count) { FIndex += count; }
    // Decodes the next block once the characters are used up; false at the end of input.
    bool Fill();
    // At least min(count, MaxEnsured) characters at hand (the ones not yet used
    // stay where Ptr() shows them); false when the input ends before.
    bool Ensure(std::size_t count);

private:
    [[noreturn]] static void RaiseNoUnread();
    void FillOrRaise();
    void ReadBytes();
    // Decodes the bytes read after the first `start` - 1 characters kept at the front.
    void Decode(std::size_t start = 1);
    void DecodeUtf8(std::size_t count, std::size_t start);

    TStream& FStream;
    const TEncoding* FEncoding = nullptr;
    TKind FKind = TKind::Utf8;
    std::unique_ptr<std::uint8_t[]> FBytes;
    std::size_t FByteCount = 0;
    bool FInputEnded = false;
    // Slot 0 holds one pushed-back character. Left uncleared: only what was decoded is read, and a
    // reader is made for every part, most of them far smaller than the buffer.
    std::unique_ptr<char16_t[]> FChars;
    std::size_t FIndex = 1;
    std::size_t FEnd = 1;
};

class TXmlReader {
public:
    // Longest name, attribute value, text or raw XML one call hands out;
    // longer ones are refused as invalid rather than grown without bound.
    static constexpr std::size_t MaxNameLength = 1 << 16;
    static constexpr std::size_t MaxTextLength = std::size_t(1) << 24;
    // Attributes of a tag kept in slots; FindAttribute looks past them only for unprefixed ones.
    static constexpr std::size_t InlineAttributeCount = 11;

    explicit TXmlReader(TStream& stream);
    ~TXmlReader();

    // The next start or end tag; false at the end of input.
    bool Read();
    bool Eof();

    // Without a prefix the name is the local name.
    const std::u16string& Name() const { return FPrefix.empty() ? FLocalName : FName; }
    const std::u16string& LocalName() const { return FLocalName; }
    const std::u16string& Prefix() const { return FPrefix; }
    bool IsEndElement() const { return FIsEndElement; }
    bool IsEmptyElement() const { return FIsEmptyElement; }
    // The local name's character when it is one character long, else 0.
    char16_t GetOneCharLocalName() const { return FLocalName.size() == 1 ? FLocalName[0] : u'\0'; }
    // The URI of the element's prefix (the default namespace without one).
    std::u16string GetNamespaceUri() const;
    // An empty prefix gives the empty text, not the default namespace.
    std::u16string LookupNamespace(std::u16string_view prefix) const;
    std::u16string NamespaceOfPrefix(std::u16string_view prefix) const { return LookupNamespace(prefix); }

    std::int32_t AttributeCount() const;
    std::u16string GetAttribute(std::u16string_view localName) const { return GetAttributeNs(localName, u""); }
    std::u16string GetAttributeNs(std::u16string_view localName, std::u16string_view namespaceUri) const;
    // Null when absent; valid until the next read.
    const std::u16string* FindAttributeNs(std::u16string_view localName, std::u16string_view namespaceUri) const;
    std::vector<TXmlAtt> GetAttributes() const;

    // On a start tag: its text, then on to the next tag.
    std::u16string ReadElementText();
    // Text up to the next tag; on an end tag true and the reader stands on
    // it; false, nothing of the tag consumed and empty text when a child starts.
    bool ReadSimpleText(std::u16string& text);
    std::int32_t ReadElementInt();
    // The raw text inside the current element; the reader then stands on its end tag.
    std::u16string ReadInnerXml();
    // The element as text with the declarations it needs; then on to the next tag.
    std::u16string ReadOuterXml();
    // Passes over the current element, then on to the next tag.
    void Skip();
    // Reads on when the qualified name is the given one, else "Invalid XML file.".
    void ReadExpected(std::u16string_view qualifiedName);
    // Raw text up to the first tag whose name after its first ":" is localName.
    std::u16string ReadRawUntil(std::u16string_view localName, bool prefixRequired);
    // After ReadRawUntil: passes over the rest of the tag it stopped at (attributes, quoted values
    // and all) and answers whether the tag closed itself ("/>").
    bool SkipRawTagRest();

    TNamespaceStack& Namespaces() { return FNamespaces; }
    // The characters under the reader, for a loop that scans plain content in
    // place: it consumes whole elements only, and the next Read goes on after them.
    TXmlStreamReader& Chars() { return FChars; }
    // For a scanning loop that consumed only an element's start tag (declaring no namespace)
    // and leaves the rest to the reader: the element's level opens as if the reader had read
    // the tag, so that its end tag closes that level and not its parent's.
    void EnterScannedStartTag();

private:
    void ClearNode();
    bool SkipToTagStart();
    void ReadTag(bool endTag);
    void ReadName(std::u16string& name);
    void SplitName(const std::u16string& name, std::u16string& prefix, std::u16string& local);
    // A name read and split at its last ":"; the whole name too when asked and
    // it has a prefix.
    void ReadQualifiedName(std::u16string* name, std::u16string& prefix, std::u16string& local);
    void SkipWhiteSpace();
    void ReadAttribute();
    void ReadAttributeValue(char16_t quote, std::u16string& value);
    void ReadReference(std::u16string& out);
    void ReadEscape(std::u16string& out);
    void SkipComment();
    void ReadCData(std::u16string* out);
    void SkipProcessingInstruction();
    void ReadRaw(std::u16string* inner, std::u16string* declarations, std::vector<std::u16string>* listed);
    void StandOnEndTag();
    void CheckLength(std::size_t length, std::size_t max) const;

    TXmlStreamReader FChars;
    TNamespaceStack FNamespaces;
    std::u16string FName;
    std::u16string FLocalName;
    std::u16string FPrefix;
    bool FIsEndElement = false;
    bool FIsEmptyElement = false;
    std::array<TXmlAtt, InlineAttributeCount> FAtts;
    std::int32_t FAttCount = 0;
    // From the 12th attribute on, keyed by namespace URI + ":" + local name
    // once the tag is read; in document order.
    std::vector<TXmlAtt> FOverflow;
    std::unordered_map<std::u16string, std::size_t> FOverflowIndex;
    std::u16string FScratch;
};

// A plain text reader on the XML character buffer, for delimited-text import.
class TDevuRerStreamReader {
public:
    explicit TDevuRerStreamReader(TStream& stream);
    TDevuRerStreamReader(TStream& stream, bool detectBom, const TEncoding& encoding);
    ~TDevuRerStreamReader();

    void Close();
    // The next character, -1 at the end of input.
    std::int32_t Peek();
    std::int32_t Read();
    // Not supported: raise "Method not implemented.".
    std::int32_t ReadBuffer(char16_t* buffer, std::int32_t index, std::int32_t count);
    std::int32_t ReadBlock(char16_t* buffer, std::int32_t index, std::int32_t count);
    std::u16string ReadToEnd();
    // A line ends at LF, CR or CR LF, not returned; false at the end of input.
    bool ReadLine(std::u16string& line);

private:
    std::unique_ptr<TXmlStreamReader> FReader;
};

} // namespace sorvelin::engine
