/*
 * Turns calls for elements, attributes and text into XML markup and encodes it into a stream.
 * TXmlWriter keeps the open element names, whether the last start tag still lacks its ">", and the
 * namespace bindings in force. It passes characters to TXmlStreamWriter, which gathers them in one
 * buffer, encodes them into a byte buffer and hands full blocks to the stream. Attributes have to
 * follow their start tag before any content, because content closes the tag. Flush comes last,
 * since characters and bytes may still be waiting. The two functions at the end run this whole
 * sequence against a memory stream.
 */
#include "engine/xlsx/XmlWriter.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/Encoding.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/Utf16.h"
#include "engine/foundation/XmlEscape.h"
#include "platform/TextCodec.h"

namespace sorvelin::engine {

namespace {

// Carriage return is not counted here, so it does not by itself make WriteString ask for preserved
// space.
bool XmlWriterIsWhite(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n';
}

// Widens char by char, which is right for the digits and minus sign std::to_string gives for
// integers but not for multi-byte text.
std::u16string AsciiText(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

[[noreturn]] void XmlWriterRaiseNotImplemented() {
    Raise(TEngineError::XmlWriterNotImplemented);
}

} // namespace

// ---- TXmlStreamWriter ----

TXmlStreamWriter::TXmlStreamWriter(TStream& stream, const TEncoding* encoding, std::size_t byteBufferSize)
    : FStream(stream), FEncoding(encoding != nullptr ? encoding : &TEncoding::UTF8()), FCodePage(FEncoding->CodePage()),
      FBytes(std::max<std::size_t>(byteBufferSize, 16)), FChars(CharBufferSize) {}

// Empties the character buffer into bytes, except for a high surrogate held back at its end when
// more text may follow. With final set nothing is held back, so in UTF-8 a trailing high surrogate
// becomes U+FFFD.
void TXmlStreamWriter::EncodePending(bool final) {
    if (FPendingChars == 0) return;
    std::size_t count = FPendingChars;
    std::size_t hold = 0;
    // A pair split between two blocks is encoded whole with the next one.
    if (!final && FChars[count - 1] >= 0xD800 && FChars[count - 1] <= 0xDBFF) hold = 1;
    count -= hold;
    auto flushBytes = [this] {
        if (FPendingBytes > 0) FStream.WriteBuffer(FBytes.data(), FPendingBytes);
        FPendingBytes = 0;
    };
    if (FCodePage == 65001) {
        for (std::size_t i = 0; i < count; ++i) {
            // Four bytes is the longest UTF-8 sequence, so the room is secured before the
            // character's length is known. The out pointer has to be taken after this, because a
            // flush moves the write position back to 0.
            if (FBytes.size() - FPendingBytes < 4) flushBytes();
            std::uint8_t* out = FBytes.data() + FPendingBytes;
            std::uint32_t cp = FChars[i];
            if (cp < 0x80) {
                *out = static_cast<std::uint8_t>(cp);
                ++FPendingBytes;
                continue;
            }
            if (cp >= 0xD800 && cp <= 0xDFFF) {
                const bool pair = cp <= 0xDBFF && i + 1 < count && FChars[i + 1] >= 0xDC00 && FChars[i + 1] <= 0xDFFF;
                if (pair) {
                    // Each half carries 10 bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
                    // 0x1F600, written below as F0 9F 98 80.
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (FChars[i + 1] - 0xDC00);
                    ++i;
                } else {
                    cp = 0xFFFD; // a lone surrogate has no UTF-8 form
                }
            }
            if (cp < 0x800) {
                // Two bytes carry 11 bits, the upper five first: U+00E9 becomes C3 A9.
                out[0] = static_cast<std::uint8_t>(0xC0 | (cp >> 6));
                out[1] = static_cast<std::uint8_t>(0x80 | (cp & 0x3F));
                FPendingBytes += 2;
            } else if (cp < 0x10000) {
                out[0] = static_cast<std::uint8_t>(0xE0 | (cp >> 12));
                out[1] = static_cast<std::uint8_t>(0x80 | ((cp >> 6) & 0x3F));
                out[2] = static_cast<std::uint8_t>(0x80 | (cp & 0x3F));
                FPendingBytes += 3;
            } else {
                out[0] = static_cast<std::uint8_t>(0xF0 | (cp >> 18));
                out[1] = static_cast<std::uint8_t>(0x80 | ((cp >> 12) & 0x3F));
                out[2] = static_cast<std::uint8_t>(0x80 | ((cp >> 6) & 0x3F));
                out[3] = static_cast<std::uint8_t>(0x80 | (cp & 0x3F));
                FPendingBytes += 4;
            }
        }
    } else if (FCodePage == 1200) {
        // Code units go out low byte first and unpaired surrogates pass unchanged, unlike in the
        // UTF-8 branch.
        for (std::size_t i = 0; i < count; ++i) {
            if (FBytes.size() - FPendingBytes < 2) flushBytes();
            FBytes[FPendingBytes++] = static_cast<std::uint8_t>(FChars[i]);
            FBytes[FPendingBytes++] = static_cast<std::uint8_t>(FChars[i] >> 8);
        }
    } else if (count > 0) {
        const std::vector<std::uint8_t> bytes = FEncoding->GetBytes(std::u16string_view(FChars.data(), count));
        // There was at least one character to encode, so an empty result means failure; raising
        // keeps the text from vanishing silently.
        if (bytes.empty()) Raise(TEngineError::ContainerStringNotEncodable);
        flushBytes();
        FStream.WriteBuffer(bytes.data(), bytes.size());
    }
    if (FPendingBytes == FBytes.size()) flushBytes();
    // count was already lowered by the hold, so FChars[count] is the held surrogate. It moves to
    // the front, where the next characters line up behind it.
    if (hold > 0) FChars[0] = FChars[count];
    FPendingChars = hold;
}

void TXmlStreamWriter::Flush() {
    EncodePending(true);
    if (FPendingBytes > 0) FStream.WriteBuffer(FBytes.data(), FPendingBytes);
    FPendingBytes = 0;
}

// Text longer than the buffer goes through in pieces. Encoding waits until the buffer is full and
// more text remains; even with a surrogate held back that frees all but one slot, so the loop
// advances.
void TXmlStreamWriter::Write(std::u16string_view text) {
    while (!text.empty()) {
        if (FPendingChars == FChars.size()) EncodePending(false);
        const std::size_t n = std::min(text.size(), FChars.size() - FPendingChars);
        std::memcpy(FChars.data() + FPendingChars, text.data(), n * sizeof(char16_t));
        FPendingChars += n;
        text.remove_prefix(n);
    }
}

void TXmlStreamWriter::WriteUtf8(std::string_view bytes) {
    if (FCodePage != 65001) {
        Write(platform::Utf8ToUtf16(bytes));
        return;
    }
    // Characters written earlier must come before these bytes, so they are encoded first. This is
    // a final encode: a high surrogate still pending cannot pair with anything written later.
    EncodePending(true);
    if (bytes.size() <= FBytes.size() - FPendingBytes) {
        std::memcpy(FBytes.data() + FPendingBytes, bytes.data(), bytes.size());
        FPendingBytes += bytes.size();
        return;
    }
    // Bytes that do not fit skip the buffer, but what it already holds has to reach the stream
    // before them.
    if (FPendingBytes > 0) FStream.WriteBuffer(FBytes.data(), FPendingBytes);
    FPendingBytes = 0;
    FStream.WriteBuffer(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

void TXmlStreamWriter::Write(char16_t c) {
    Write(std::u16string_view(&c, 1));
}
void TXmlStreamWriter::Write(bool value) {
    Write(std::u16string_view(value ? u"-1" : u"0"));
}
void TXmlStreamWriter::Write(std::int32_t value) {
    Write(AsciiText(std::to_string(value)));
}
void TXmlStreamWriter::Write(std::int64_t value) {
    Write(AsciiText(std::to_string(value)));
}
void TXmlStreamWriter::Write(std::uint32_t value) {
    Write(AsciiText(std::to_string(value)));
}
void TXmlStreamWriter::Write(std::uint64_t value) {
    Write(AsciiText(std::to_string(value)));
}
void TXmlStreamWriter::Write(double) {
    XmlWriterRaiseNotImplemented();
}
void TXmlStreamWriter::Write(float) {
    XmlWriterRaiseNotImplemented();
}
void TXmlStreamWriter::Write(const char16_t*, std::int32_t, std::int32_t) {
    XmlWriterRaiseNotImplemented();
}
void TXmlStreamWriter::WriteLine() {
    Write(std::u16string_view(u"\r\n"));
}

// ---- TXmlWriter ----

TXmlWriter::TXmlWriter(TStream& stream, const TEncoding* encoding, bool writeBom)
    : FWriter(std::make_unique<TXmlStreamWriter>(stream, encoding, 4096)) {
    // The preamble bypasses the still empty buffers and so precedes all markup. The position test
    // keeps it out of the middle of a stream that already has content.
    if (writeBom && stream.GetPosition() == 0) {
        const std::vector<std::uint8_t> preamble = FWriter->Encoding().GetPreamble();
        if (!preamble.empty()) stream.WriteBuffer(preamble.data(), preamble.size());
    }
}

TXmlWriter::~TXmlWriter() = default;

// The encoding name is written as given and is not compared with the encoding in use, so the
// caller has to pass a matching one.
void TXmlWriter::WriteStartDocument(bool standalone, std::u16string_view encodingName) {
    FWriter->Write(u"<?xml version=\"1.0\" encoding=\"");
    FWriter->Write(encodingName);
    FWriter->Write(standalone ? u"\" standalone=\"yes\"?>" : u"\" standalone=\"no\"?>");
}

void TXmlWriter::WriteEndDocument() {
    if (!FOpen.empty()) Raise(TEngineError::ContainerXmlWriterInternal);
}

// Start tags are left open so that attributes can still be added and an element without content
// can end as an empty one. Whatever writes content calls this first; a second call does nothing.
void TXmlWriter::CloseStartTag() {
    if (!FStartTagOpen) return;
    FWriter->Write(u'>');
    FStartTagOpen = false;
}

// The stack is used in reverse here: an entry's Prefix field holds the URI and its NamespaceUri
// field holds the prefix. On false, prefix is left untouched.
bool TXmlWriter::PrefixOf(std::u16string_view namespaceUri, std::u16string& prefix) const {
    const std::u16string* found = FNamespaces.Find(namespaceUri);
    if (found == nullptr) return false;
    // A prefix later bound to another namespace no longer stands for this one.
    const auto& entries = FNamespaces.Entries();
    // The newest entry using the found prefix decides. If "p" was bound to A and then, further in,
    // to B, a lookup of A still finds "p", but the newest "p" entry belongs to B, so the answer is
    // false.
    for (std::size_t i = entries.size(); i-- > 0;) {
        if (entries[i].NamespaceUri != *found) continue;
        if (entries[i].Prefix != namespaceUri) return false;
        break;
    }
    prefix = *found;
    return true;
}

void TXmlWriter::WriteStartElementFull(std::u16string_view prefix, std::u16string_view localName,
                                       std::u16string_view namespaceUri) {
    CloseStartTag();
    // The level of an element that has ended closes now, before its bindings could be used.
    FNamespaces.ClosePending();
    std::u16string p(prefix);
    // A prefix given by the caller wins; without one, the prefix already in force for the URI is
    // reused.
    if (p.empty() && !PrefixOf(namespaceUri, p)) p.clear();
    std::u16string name = p.empty() ? std::u16string(localName) : p + u":" + std::u16string(localName);
    FWriter->Write(u'<');
    FWriter->Write(name);
    // The qualified name is kept so that the end tag repeats it exactly, whatever prefixes are
    // bound in between.
    FOpen.push_back(std::move(name));
    FStartTagOpen = true;
    // The level opens before any declaration, so that bindings made here or by later attributes
    // belong to this element and end with it.
    FNamespaces.PushLevel();
    std::u16string bound;
    // A declaration is needed unless this URI is already bound to this very prefix. The first
    // element with prefix "x" and URI "urn:a" gets xmlns:x="urn:a"; a child using the same pair
    // gets none.
    if (!namespaceUri.empty() && !(PrefixOf(namespaceUri, bound) && bound == p)) {
        FWriter->Write(p.empty() ? u" xmlns=\"" : u" xmlns:");
        if (!p.empty()) {
            FWriter->Write(p);
            FWriter->Write(u"=\"");
        }
        FWriter->Write(namespaceUri);
        FWriter->Write(u'"');
        FNamespaces.Declare(namespaceUri, p);
    }
}

void TXmlWriter::WriteEndElement() {
    if (FOpen.empty()) Raise(TEngineError::ContainerXmlWriterInternal);
    if (FStartTagOpen) {
        FWriter->Write(FCompactEmpty ? u"/>" : u" />");
        FStartTagOpen = false;
    } else {
        FWriter->Write(u"</");
        FWriter->Write(FOpen.back());
        FWriter->Write(u'>');
    }
    FOpen.pop_back();
    // First closes the level of a child that ended earlier, then marks this element's own level to
    // be closed by the next start or end of an element.
    FNamespaces.ClosePending();
    FNamespaces.SetPendingPop();
}

void TXmlWriter::WriteAttributeStringFull(std::u16string_view prefix, std::u16string_view localName,
                                          std::u16string_view value, std::u16string_view namespaceUri) {
    if (prefix == u"xmlns") {
        // Recording the declaration lets later elements and attributes find this prefix instead of
        // declaring the URI again. An empty localName declares the default namespace.
        FNamespaces.Declare(value, localName);
        FWriter->Write(localName.empty() ? u" xmlns" : u" xmlns:");
        FWriter->Write(localName);
        FWriter->Write(u"=\"");
        WriteEscaped(value, true);
        FWriter->Write(u'"');
        return;
    }
    FWriter->Write(u' ');
    if (!namespaceUri.empty()) {
        std::u16string p;
        // An unprefixed attribute belongs to no namespace, so a URI bound as the default namespace
        // does not help here and a prefixed declaration is added. The caller's prefix is used just
        // in that case; a caller passing none relies on the URI having a prefix already.
        if (!PrefixOf(namespaceUri, p) || p.empty()) {
            p = std::u16string(prefix);
            FWriter->Write(u"xmlns:");
            FWriter->Write(p);
            FWriter->Write(u"=\"");
            FWriter->Write(namespaceUri);
            FWriter->Write(u"\" ");
            FNamespaces.Declare(namespaceUri, p);
        }
        FWriter->Write(p);
        FWriter->Write(u':');
    } else if (!prefix.empty()) {
        FWriter->Write(prefix);
        FWriter->Write(u':');
    }
    FWriter->Write(localName);
    FWriter->Write(u"=\"");
    WriteEscaped(value, true);
    FWriter->Write(u'"');
}

void TXmlWriter::WriteAttributeRaw(std::u16string_view name, std::u16string_view value) {
    FWriter->Write(u' ');
    FWriter->Write(name);
    FWriter->Write(u"=\"");
    FWriter->Write(value);
    FWriter->Write(u'"');
}

// Finds the first character that needs escaping, so text without one is written with no
// intermediate string. For "a<b" the "a" goes out as it is and "<b" goes through EscapeXml.
void TXmlWriter::WriteEscaped(std::u16string_view text, bool attribute) {
    std::size_t first = 0;
    while (first < text.size() && !XmlNeedsEscapeAt(text, first, attribute))
        ++first;
    if (first == text.size()) {
        FWriter->Write(text);
        return;
    }
    FWriter->Write(text.substr(0, first));
    FWriter->Write(EscapeXml(text.substr(first), attribute));
}

void TXmlWriter::WriteString(std::u16string_view text, bool allowPreserve) {
    // Blanks at either end or two in a row count as worth preserving: "a b" does not qualify, "a
    // b" does.
    bool preserve = !text.empty() && (XmlWriterIsWhite(text.front()) || XmlWriterIsWhite(text.back()));
    for (std::size_t i = 1; !preserve && i < text.size(); ++i)
        preserve = XmlWriterIsWhite(text[i]) && XmlWriterIsWhite(text[i - 1]);
    // The attribute fits only inside a start tag that is still open, so it has to be written
    // before CloseStartTag. A later piece of text in the same element cannot add it.
    if (allowPreserve && preserve && FStartTagOpen) FWriter->Write(u" xml:space=\"preserve\"");
    // Returning before CloseStartTag leaves the start tag open, so the element can still end as an
    // empty one.
    if (text.empty()) return;
    CloseStartTag();
    WriteEscaped(text, false);
}

void TXmlWriter::WriteElementStringFull(std::u16string_view prefix, std::u16string_view localName,
                                        std::u16string_view namespaceUri, std::u16string_view text) {
    WriteStartElementFull(prefix, localName, namespaceUri);
    if (!text.empty()) WriteString(text, false);
    WriteEndElement();
}

void TXmlWriter::WriteEmptyElement(
    std::u16string_view name, std::initializer_list<std::pair<std::u16string_view, std::u16string_view>> attributes) {
    WriteStartElement(name);
    for (const auto& [attribute, value] : attributes)
        WriteAttributeString(attribute, value);
    WriteEndElement();
}

// The text does not touch the list of open elements or the namespace bindings. Elements in it must
// be balanced, and prefixes declared in it are unknown to later calls.
void TXmlWriter::WriteRaw(std::u16string_view text) {
    CloseStartTag();
    FWriter->Write(text);
}

void TXmlWriter::WriteRawUtf8(std::string_view text) {
    CloseStartTag();
    FWriter->WriteUtf8(text);
}

// Writes out what is buffered but completes no markup: an open start tag stays without its ">" and
// open elements stay open.
void TXmlWriter::Flush() {
    FWriter->Flush();
}

std::vector<std::uint8_t> WriteXmlToBytes(const std::function<void(TXmlWriter&)>& write) {
    TMemoryStream stream;
    TXmlWriter xml(stream, nullptr, false);
    write(xml);
    // The stream's data is complete only after this flush, as the writer's destructor writes
    // nothing.
    xml.Flush();
    return stream.Data();
}

std::u16string WriteXmlToText(const std::function<void(TXmlWriter&)>& write) {
    TMemoryStream stream;
    // No preamble is asked for, as it would be decoded below as part of the text.
    TXmlWriter xml(stream, &TEncoding::Unicode(), false);
    write(xml);
    xml.Flush();
    return Utf16LeBytesToText(stream.Data().data(), stream.Data().size());
}

} // namespace sorvelin::engine
