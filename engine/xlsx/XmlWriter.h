#pragma once
// Writing XML text: declaration, elements with namespace prefixes, attributes
// and text, escaped the way Office files expect (characters XML 1.0 cannot
// carry become _xHHHH_). No indentation and no line breaks. Nothing is
// written when a writer is destroyed: call Flush.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/foundation/Stream.h"
#include "engine/xlsx/NamespaceStack.h"

namespace sorvelin::engine {

class TEncoding;

// Buffers characters and encodes them in blocks into the target stream.
class TXmlStreamWriter {
public:
    static constexpr std::size_t CharBufferSize = 4096;

    // UTF-8 when no encoding is given.
    TXmlStreamWriter(TStream& stream, const TEncoding* encoding, std::size_t byteBufferSize);

    void Close() { Flush(); }
    // Encodes the pending characters and writes every pending byte.
    void Flush();

    void Write(bool value); // "-1" or "0"
    void Write(char16_t c);
    void Write(std::int32_t value);
    void Write(std::int64_t value);
    void Write(std::uint32_t value);
    void Write(std::uint64_t value);
    void Write(std::u16string_view text);
    void Write(const char16_t* text) { Write(std::u16string_view(text)); }
    // Not supported: raise "Not implemented.".
    void Write(double value);
    void Write(float value);
    void Write(const char16_t* buffer, std::int32_t index, std::int32_t count);
    // Text already in UTF-8; in another encoding it is decoded and encoded again.
    void WriteUtf8(std::string_view bytes);

    void WriteLine();
    template <typename T> void WriteLine(T value) {
        Write(value);
        WriteLine();
    }

    const TEncoding& Encoding() const { return *FEncoding; }
    std::int32_t CodePage() const { return FCodePage; }

private:
    void EncodePending(bool final);

    TStream& FStream;
    const TEncoding* FEncoding;
    std::int32_t FCodePage;
    std::vector<std::uint8_t> FBytes;
    std::size_t FPendingBytes = 0;
    std::vector<char16_t> FChars;
    std::size_t FPendingChars = 0;
};

class TXmlWriter {
public:
    // UTF-8 when no encoding is given; with writeBom and the stream at
    // position 0 the encoding's preamble comes first.
    TXmlWriter(TStream& stream, const TEncoding* encoding, bool writeBom);
    ~TXmlWriter();

    // `<?xml version="1.0" encoding="NAME" standalone="yes"?>` ("no" without standalone).
    void WriteStartDocument(bool standalone, std::u16string_view encodingName);
    // "Internal error in xml writer." while an element is open; writes nothing.
    void WriteEndDocument();

    void WriteStartElement(std::u16string_view localName) { WriteStartElementFull(u"", localName, u""); }
    void WriteStartElementNs(std::u16string_view localName, std::u16string_view namespaceUri) {
        WriteStartElementFull(u"", localName, namespaceUri);
    }
    void WriteStartElementFull(std::u16string_view prefix, std::u16string_view localName,
                               std::u16string_view namespaceUri);
    // " />" ("/>" when compact) while the start tag is open, else the end tag.
    void WriteEndElement();
    // Parts whose readers expect empty elements ended by "/>".
    void SetCompactEmptyElements(bool compact) { FCompactEmpty = compact; }

    void WriteAttributeString(std::u16string_view localName, std::u16string_view value) {
        WriteAttributeStringFull(u"", localName, value, u"");
    }
    void WriteAttributeStringNs(std::u16string_view localName, std::u16string_view namespaceUri,
                                std::u16string_view value) {
        WriteAttributeStringFull(u"", localName, value, namespaceUri);
    }
    void WriteAttributeStringFull(std::u16string_view prefix, std::u16string_view localName, std::u16string_view value,
                                  std::u16string_view namespaceUri);
    // A value written as it is, for values that must not be escaped (VML's shape ids look like the
    // "_xHHHH_" escape); the caller makes sure it holds no markup.
    void WriteAttributeRaw(std::u16string_view name, std::u16string_view value);

    // Element text; with allowPreserve, text whose blanks would be lost gets xml:space="preserve".
    void WriteString(std::u16string_view text, bool allowPreserve);
    void WriteElementStringFull(std::u16string_view prefix, std::u16string_view localName,
                                std::u16string_view namespaceUri, std::u16string_view text);
    // An empty element of that name with the attributes, in order.
    void WriteEmptyElement(std::u16string_view name,
                           std::initializer_list<std::pair<std::u16string_view, std::u16string_view>> attributes);
    // An element of that name holding the text; empty when the text is.
    void WriteElementString(std::u16string_view name, std::u16string_view text) {
        WriteElementStringFull(u"", name, u"", text);
    }
    // Pre-built XML, unescaped. An open start tag is closed first: WriteRaw(u"") gives an empty
    // element its end tag.
    void WriteRaw(std::u16string_view text);
    void WriteRawUtf8(std::string_view text);
    void Flush();
    const TEncoding& GetEncoding() const { return FWriter->Encoding(); }

private:
    void CloseStartTag();
    // The prefix in force for a namespace URI; false when it has none.
    bool PrefixOf(std::u16string_view namespaceUri, std::u16string& prefix) const;
    void WriteEscaped(std::u16string_view text, bool attribute);

    std::unique_ptr<TXmlStreamWriter> FWriter;
    std::vector<std::u16string> FOpen;
    bool FStartTagOpen = false;
    bool FCompactEmpty = false;
    // Namespace URI -> prefix.
    TNamespaceStack FNamespaces;
};

// XML that `write` makes in memory, for a part written whole (UTF-8 bytes) or a fragment kept as text.
std::vector<std::uint8_t> WriteXmlToBytes(const std::function<void(TXmlWriter&)>& write);
std::u16string WriteXmlToText(const std::function<void(TXmlWriter&)>& write);

} // namespace sorvelin::engine
