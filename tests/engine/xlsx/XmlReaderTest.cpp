// The XML reader: tags, attributes, references and Office escapes, raw
// reading, encodings, and the events of the corpus's XML parts compared with lxml.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "engine/foundation/Encoding.h"
#include "engine/foundation/InputLimits.h"
#include "engine/xlsx/XmlReader.h"
#include "engine/xlsx/ZippyReader.h"
#include "tests/support/Programs.h"
#include "tests/support/XlsxTestSupport.h"

namespace sorvelin::engine {
namespace {

using namespace xlsxtest;

// Copies the text byte for byte and adds no byte-order mark, so the reader sees exactly what the
// literal holds.
TMemoryStream Bytes(std::string_view text) {
    return TMemoryStream(std::vector<std::uint8_t>(text.begin(), text.end()));
}

// The text of the first element's content, read as element text.
std::string FirstText(std::string_view xml) {
    TMemoryStream ms = Bytes(xml);
    TXmlReader r(ms);
    // ReadElementText works from a start tag, so one Read has to come first to stand on it. An
    // element without content, such as <t/>, gives an empty string rather than an error.
    r.Read();
    return ToUtf8(r.ReadElementText());
}

// Read passes over the declaration and the comment and stops at tags only. The attributes belong
// to the current tag: c must report 0, not the one left from a. A second top-level element is read
// like the first.
TEST(XmlReader, EmptyElementWithAnEntityInItsAttribute) {
    TMemoryStream ms = Bytes("<?xml version=\"1.0\"?><!-- c --><a b=\"x&amp;y\"/><c/>");
    TXmlReader r(ms);
    ASSERT_TRUE(r.Read());
    EXPECT_EQ(r.Name(), u"a");
    EXPECT_TRUE(r.IsEmptyElement());
    EXPECT_EQ(r.GetAttribute(u"b"), u"x&y");
    EXPECT_EQ(r.AttributeCount(), 1);
    ASSERT_TRUE(r.Read());
    EXPECT_EQ(r.Name(), u"c");
    EXPECT_EQ(r.AttributeCount(), 0);
    EXPECT_FALSE(r.Read());
    EXPECT_TRUE(r.Eof());
}

// An Office escape is _x, exactly four hex digits and _. A failed match gives up only what it has
// passed, so in _x00_x0041_ the second underscore can still open an escape and the result is
// _x00A. Decoded text is not scanned again: _x005F_ gives an underscore, and the x0041_ after it
// stays as it is. CDATA content is not unescaped.
TEST(XmlReader, TextDecodesReferencesEscapesAndLineEnds) {
    struct Case {
        std::string_view Xml;
        // A std::string and not a C string, because the text decoded from _x0000_ is one NUL
        // character and has to be compared by length.
        std::string Text;
    } cases[] = {
        {"<t>_x0041_BC</t>", "ABC"},
        {"<t>_x41_</t>", "_x41_"},
        {"<t>__x0041_</t>", "_A"},
        {"<t>_x00_x0041_</t>", "_x00A"},
        {"<t>_x005F_x0041_</t>", "_x0041_"},
        {"<t>_x0000_</t>", std::string(1, '\0')},
        {"<t>a&#x1F600;b</t>", "a\xF0\x9F\x98\x80"
                               "b"},
        {"<t>&#65;&#x42;&lt;&gt;&amp;&quot;&apos;</t>", "AB<>&\"'"},
        {"<t>a\r\nb\rc</t>", "a\nb\nc"},
        {"<t>x<![CDATA[<&_x0041_>]]>y<!-- no --><?pi x?>z</t>", "x<&_x0041_>yz"},
        {"<t/>", ""},
        {"<t></t>", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FirstText(c.Xml), c.Text) << c.Xml;
}

// Some of these are well-formed XML that the reader still refuses: a DOCTYPE, and a child element
// inside content read as text. A capital X does not mark a hex reference, so X41 goes to the
// integer conversion and fails with that message. 110000 hex is one past the last Unicode code
// point. Input that stops in the middle of a construct has a message of its own.
TEST(XmlReader, SyntaxErrorsAreRaised) {
    struct Case {
        std::string_view Xml;
        const char* Error;
    } cases[] = {
        {"<t>&nbsp;</t>", "Invalid XML file."},
        {"<t>&#;</t>", "Invalid XML file."},
        {"<t>&;</t>", "Invalid XML file."},
        {"<t>&abcdefghijkl;</t>", "Invalid XML file."},
        {"<t>&#X41;</t>", "'X41' is not a valid integer value"},
        {"<t>&#x110000;</t>", "Invalid XML file."},
        {"<!DOCTYPE t><t/>", "Invalid XML file."},
        {"<t a=b/>", "Invalid XML file."},
        {"<t a/>", "Invalid XML file."},
        {"<t/ >", "Invalid XML file."},
        {"<t><!-- a -- b --></t>", "Invalid XML file."},
        {"<t><![CDAT[x]]></t>", "Invalid XML file."},
        {"<t>x<u/></t>", "Invalid XML file."},
        {"ab", "Invalid XML file."},
        {"<t a=\"1\"", "Reached the end of the xml file."},
        {"<t>abc", "Reached the end of the xml file."},
        {"<t>&am", "Reached the end of the xml file."},
    };
    for (const Case& c : cases) {
        TMemoryStream ms = Bytes(c.Xml);
        // The reader is made inside the lambda so that an error raised while constructing it is
        // caught too. The content of each open element is read as text, since some of the faults
        // lie there and not in a tag.
        EXPECT_EQ(ErrorOf([&] {
                      TXmlReader r(ms);
                      while (r.Read())
                          if (!r.IsEndElement() && !r.IsEmptyElement()) r.ReadElementText();
                  }),
                  c.Error)
            << c.Xml;
    }
}

// Every reader above walks elements recursively: a document nesting deeper than the bound is damaged,
// whether its innermost element is empty or holds text.
TEST(XmlReader, ElementsNestedPastTheBoundAreADamagedFile) {
    // Builds a document exactly depth levels deep. The innermost b counts as a level, so the loops
    // start at 1 and add depth - 1 elements around it.
    const auto nested = [](std::int32_t depth, bool emptyInside) {
        std::string xml;
        for (std::int32_t i = 1; i < depth; ++i)
            xml += "<a>";
        xml += emptyInside ? "<b/>" : "<b>x</b>";
        for (std::int32_t i = 1; i < depth; ++i)
            xml += "</a>";
        return xml;
    };
    for (const bool emptyInside : {true, false}) {
        // The bound itself must still be readable; one level more must fail.
        for (const std::int32_t depth : {MaxFileNestingDepth(), MaxFileNestingDepth() + 1}) {
            TMemoryStream ms = Bytes(nested(depth, emptyInside));
            std::int32_t tags = 0;
            const std::string error = ErrorOf([&] {
                TXmlReader r(ms);
                while (r.Read())
                    ++tags;
            });
            if (depth <= MaxFileNestingDepth()) {
                EXPECT_EQ(error, "<no error>") << depth;
                // Each element gives a start and an end tag, but an empty one gives a single
                // event. At depth 3 that is a, a, b, /b, /a, /a, which makes 6, or 5 when the
                // innermost is <b/>. The text x is no event.
                EXPECT_EQ(tags, 2 * depth - (emptyInside ? 1 : 0)) << depth;
            } else {
                EXPECT_EQ(error, "Error reading Excel records. File invalid") << depth;
            }
        }
    }
}

// Line ends inside an attribute value stay as they are, unlike those in element text, where \r\n
// becomes \n. White space around the equals sign is allowed, and none is needed between two
// attributes. A missing attribute reads as an empty string, so GetAttribute cannot tell it from an
// empty one.
TEST(XmlReader, AttributeValuesKeepWhiteSpaceAndDecode) {
    TMemoryStream ms = Bytes("<a v='x\r\n\ty' w = \"_x000D_&#10;\"q=\"it's\"/>");
    TXmlReader r(ms);
    r.Read();
    EXPECT_EQ(r.GetAttribute(u"v"), u"x\r\n\ty");
    EXPECT_EQ(r.GetAttribute(u"w"), u"\r\n");
    EXPECT_EQ(r.GetAttribute(u"q"), u"it's");
    EXPECT_EQ(r.GetAttribute(u"missing"), u"");
}

TEST(XmlReader, Utf16WithoutBomIgnoresTheDeclaredEncoding) {
    const std::u16string text = u"<?xml version=\"1.0\" encoding=\"utf-8\"?><a>\u00e9\u4e2d</a>";
    std::vector<std::uint8_t> le = TextToUtf16LeBytes(text), be;
    // Swapping the two bytes of each code unit turns the little-endian text into big-endian. The
    // length is always even, so i + 1 stays in range.
    for (std::size_t i = 0; i < le.size(); i += 2) {
        be.push_back(le[i + 1]);
        be.push_back(le[i]);
    }
    // Neither form has a byte-order mark and both declare utf-8. Following the declaration would
    // misread them, so the zero byte beside the first character has to decide.
    for (auto* bytes : {&le, &be}) {
        TMemoryStream ms(*bytes);
        TXmlReader r(ms);
        ASSERT_TRUE(r.Read());
        EXPECT_EQ(r.ReadElementText(), u"\u00e9\u4e2d");
    }
}

TEST(XmlReader, EncodingIsTakenFromTheFirstBytes) {
    struct Case {
        std::vector<std::uint8_t> Bytes;
        TXmlStreamReader::TKind Kind;
    } cases[] = {
        {{0xEF, 0xBB, 0xBF, '<', 'a', '/', '>'}, TXmlStreamReader::TKind::Utf8},
        {{0xFF, 0xFE, '<', 0, 'a', 0}, TXmlStreamReader::TKind::Utf16LE},
        {{0xFE, 0xFF, 0, '<', 0, 'a'}, TXmlStreamReader::TKind::Utf16BE},
        {{'<', 'a', '/', '>'}, TXmlStreamReader::TKind::Utf8},
    };
    for (const Case& c : cases) {
        TMemoryStream ms(c.Bytes);
        TXmlStreamReader s(ms);
        EXPECT_EQ(s.Kind(), c.Kind);
        // The first character read is the tag's opening bracket in every case, so a byte-order
        // mark is consumed and never handed out as text.
        EXPECT_EQ(s.ReadChar(), u'<');
        EXPECT_EQ(s.ReadChar(), u'a');
    }
    // An empty stream is no error: there is just nothing to read.
    TMemoryStream empty;
    TXmlReader r(empty);
    EXPECT_FALSE(r.Read());
}

TEST(XmlReader, NamespacesResolveByScope) {
    TMemoryStream ms = Bytes("<r xmlns=\"urn:d\" xmlns:p=\"urn:p\"><p:a/><b xmlns=\"urn:e\"><c/></b><q:x/></r>");
    TXmlReader r(ms);
    r.Read();
    EXPECT_EQ(r.GetNamespaceUri(), u"urn:d");
    // The default namespace applies to elements only. Looking up the empty prefix gives nothing
    // although urn:d is in force, which is the right answer for an attribute without a prefix.
    EXPECT_EQ(r.LookupNamespace(u""), u"");
    r.Read();
    EXPECT_EQ(r.LocalName(), u"a");
    EXPECT_EQ(r.Prefix(), u"p");
    EXPECT_EQ(r.GetNamespaceUri(), u"urn:p");
    r.Read(); // b
    EXPECT_EQ(r.GetNamespaceUri(), u"urn:e");
    r.Read(); // c
    EXPECT_EQ(r.GetNamespaceUri(), u"urn:e");
    // The scope of b is dropped only by the Read after its end tag, so the end tag resolves to the
    // same namespace as its start tag.
    r.Read(); // </b>: its declarations still hold
    EXPECT_TRUE(r.IsEndElement());
    EXPECT_EQ(r.GetNamespaceUri(), u"urn:e");
    r.Read(); // q:x, unbound
    EXPECT_EQ(r.LocalName(), u"x");
    // An unbound prefix does not stop the reading. The error comes only when its namespace is
    // asked for.
    EXPECT_EQ(ErrorOf([&] { r.GetNamespaceUri(); }), "Namespace not found.");
    EXPECT_EQ(ErrorOf([&] { r.LookupNamespace(u"q"); }), "Namespace not found.");
    // The xml prefix needs no declaration and resolves to the word xml, not to its standard URI.
    // OurEvents replaces it for that reason.
    EXPECT_EQ(r.LookupNamespace(u"xml"), u"xml");
    r.Read(); // </r>
    EXPECT_EQ(r.GetNamespaceUri(), u"urn:d");
}

TEST(XmlReader, TheTwelfthAttributeOnIsFoundOnlyWithItsNamespace) {
    std::string many = "<c xmlns:r=\"urn:r\"";
    // Puts r:id in twelfth place among 13 attributes. The xmlns:r declaration before them is not
    // counted by AttributeCount.
    for (int i = 1; i <= 13; ++i)
        many += i == 12 ? " r:id=\"rel\"" : " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
    many += "/>";
    TMemoryStream ms = Bytes(many);
    TXmlReader r(ms);
    r.Read();
    EXPECT_EQ(r.AttributeCount(), 13);
    // This far along the list a prefixed attribute is not found by its local name alone, while the
    // unprefixed a13 behind it is. A caller that needs r:id must therefore ask with the namespace.
    EXPECT_EQ(r.GetAttribute(u"id"), u"");
    EXPECT_EQ(r.GetAttributeNs(u"id", u"urn:r"), u"rel");
    EXPECT_EQ(r.GetAttribute(u"a13"), u"13");
    EXPECT_EQ(r.GetAttributes()[11].LocalName, u"id");

    // The same attribute in third place is found both ways. Asking for a with urn:r finds nothing,
    // since an attribute without a prefix is in no namespace.
    TMemoryStream third = Bytes("<c xmlns:r=\"urn:r\" a=\"1\" b=\"2\" r:id=\"rel\"/>");
    TXmlReader t(third);
    t.Read();
    EXPECT_EQ(t.GetAttribute(u"id"), u"rel");
    EXPECT_EQ(t.GetAttributeNs(u"id", u"urn:r"), u"rel");
    EXPECT_EQ(t.GetAttributeNs(u"a", u"urn:r"), u"");
}

TEST(XmlReader, InnerXmlIsTheRawContentOfTheElement) {
    TMemoryStream ms = Bytes("<r><a><a x=\"1\"/><b>&amp;</b></a><z/></r>");
    TXmlReader r(ms);
    r.Read();
    r.Read();
    // The inner <a x="1"/> has the element's own name but must not be taken for its end.
    // References are left undecoded. The reader stops on the end tag, so another Read is needed to
    // reach z.
    EXPECT_EQ(r.ReadInnerXml(), u"<a x=\"1\"/><b>&amp;</b>");
    EXPECT_TRUE(r.IsEndElement());
    EXPECT_EQ(r.Name(), u"a");
    EXPECT_EQ(r.AttributeCount(), 0);
    r.Read();
    EXPECT_EQ(r.Name(), u"z");
}

TEST(XmlReader, SkipPassesNestedElementsOfTheSameName) {
    TMemoryStream ms = Bytes("<r><a k=\"1\"><a><a/></a><a x='1'>t</a><a y='2'/></a><b/></r>");
    TXmlReader r(ms);
    r.Read();
    r.Read();
    // Skip goes past the end tag and lands on the next tag, b, with no Read after it. The empty a
    // elements inside must not be counted as opened, or the skip would run on too far.
    r.Skip();
    EXPECT_EQ(r.Name(), u"b");
}

// Tags that share the element's name up to some character (longer or shorter names, a space or a
// "/" after it), repeated so that each meets the end of the reader's buffer at every place.
TEST(XmlReader, RawReadingCountsOnlyTheElementsOwnTagsWhereverTheBufferEnds) {
    // Within a block only x:ab tags count. Two are opened and two closed, and <x:ab/> adds
    // nothing, so the depth is back where it began. The y:ab pair has the same local name under
    // another prefix and must not count.
    const std::string block = "<x:a/><x:abc k='1'>t</x:abc ><x:ab\tk=\"2\"><x:ab>u</x:ab></x:ab><x:ab/><x:abd>"
                              "</x:abd></x:a ><y:ab>v</y:ab>";
    std::string inner;
    for (int i = 0; i < 3000; ++i)
        inner += block;
    const std::string xml = "<r xmlns:x='urn:x' xmlns:y='urn:y'><x:ab>" + inner + "</x:ab><z/></r>";
    const std::u16string expected = AsciiToUtf16(inner);
    for (int way = 0; way < 3; ++way) {
        TMemoryStream ms = Bytes(xml);
        TXmlReader r(ms);
        r.Read();
        r.Read();
        if (way == 0) {
            EXPECT_EQ(r.ReadInnerXml(), expected);
            // ReadInnerXml stops on the end tag, while ReadOuterXml and Skip already stand on z.
            r.Read();
        } else if (way == 1) {
            EXPECT_EQ(r.ReadOuterXml(), u"<x:ab xmlns:x=\"urn:x\" xmlns:y=\"urn:y\">" + expected + u"</x:ab>");
        } else {
            r.Skip();
        }
        EXPECT_EQ(r.Name(), u"z") << way;
    }
}

TEST(XmlReader, OuterXmlCarriesTheDeclarationsItNeeds) {
    TMemoryStream ms =
        Bytes("<r xmlns=\"urn:d\" xmlns:x=\"urn:x\" xmlns:y=\"urn:y\" xmlns:u=\"urn:u\">"
              "<x:e y:a=\"1&lt;2\" b=\"_x0041_\"><x:f u:g=\"\"/></x:e><x:e2 xmlns:z=\"urn:z\"/><n/></r>");
    TXmlReader r(ms);
    r.Read();
    r.Read();
    // The declarations come from the parent, and only those in use are added: u is needed just by
    // the child, and urn:d is left out because no element here lacks a prefix. The start tag is
    // written anew from decoded values, so _x0041_ comes out as A and the less-than sign is
    // escaped again. The content stays raw.
    EXPECT_EQ(r.ReadOuterXml(),
              u"<x:e xmlns:x=\"urn:x\" xmlns:u=\"urn:u\" xmlns:y=\"urn:y\" y:a = \"1&lt;2\" b = \"A\">"
              u"<x:f u:g=\"\"/></x:e>");
    EXPECT_EQ(r.Name(), u"x:e2");
    // The element's own declaration is written among its attributes, and the inherited one for its
    // prefix is added after it.
    EXPECT_EQ(r.ReadOuterXml(), u"<x:e2 xmlns:z = \"urn:z\" xmlns:x=\"urn:x\" />");
    EXPECT_EQ(r.Name(), u"n");
    EXPECT_EQ(r.ReadOuterXml(), u"<n xmlns=\"urn:d\" />");
}

TEST(XmlReader, OuterXmlReadsBackAsTheSameElement) {
    TMemoryStream ms = Bytes("<r xmlns:p=\"urn:p\"><p:e a=\"_x005F_x0041_ &amp; &#10;\">x<p:i/>y</p:e></r>");
    TXmlReader r(ms);
    r.Read();
    r.Read();
    const std::string outer = ToUtf8(r.ReadOuterXml());
    TMemoryStream again = Bytes(outer);
    TXmlReader back(again);
    // The value decodes to _x0041_ followed by an ampersand and a line feed. ReadOuterXml has to
    // escape that first underscore again, or the second reading would turn the text into A.
    back.Read();
    EXPECT_EQ(back.GetNamespaceUri(), u"urn:p");
    EXPECT_EQ(back.GetAttribute(u"a"), u"_x0041_ & \n");
}

TEST(XmlReader, RawUntilStopsAtTheNamedTag) {
    TMemoryStream ms = Bytes("<r>abc<x:keep/>def<mc:AlternateContent>inner</mc:AlternateContent></r>");
    TXmlReader r(ms);
    r.Read();
    // The tag is matched by its local name behind a prefix, and the text before it is returned.
    EXPECT_EQ(r.ReadRawUntil(u"AlternateContent", true), u"abc<x:keep/>def");
    // The reader reports an end element here although the tag it stopped at was an opening one.
    EXPECT_TRUE(r.IsEndElement());
    // The previous call consumed the tag only up to its name, so this text starts with the closing
    // bracket. When the name does not occur, the rest of the document is returned.
    EXPECT_EQ(r.ReadRawUntil(u"AlternateContent", true), u">inner");
    EXPECT_EQ(r.ReadRawUntil(u"nothing", true), u"></r>");

    TMemoryStream plain = Bytes("<r>a<b>c</r>");
    TXmlReader p(plain);
    p.Read();
    // A tag without a prefix does not stop the reading, even when its name matches.
    EXPECT_EQ(p.ReadRawUntil(u"b", true), u"a<b>c</r>");
}

TEST(XmlReader, ElementTextAndIntegers) {
    TMemoryStream ms = Bytes("<r><v> 42 </v><w/><s>x</s></r>");
    TXmlReader r(ms);
    r.Read();
    r.Read();
    // White space around the number is ignored. ReadElementInt and ReadElementText both move on to
    // the next tag, whereas ReadSimpleText stays on the end tag.
    EXPECT_EQ(r.ReadElementInt(), 42);
    EXPECT_EQ(r.Name(), u"w");
    EXPECT_EQ(r.ReadElementText(), u"");
    EXPECT_EQ(r.Name(), u"s");
    std::u16string text;
    EXPECT_TRUE(r.ReadSimpleText(text));
    EXPECT_EQ(text, u"x");
    EXPECT_TRUE(r.IsEndElement());
    // ReadExpected checks the current tag's name before it moves. After the failed call the reader
    // still stands on s, so the next call succeeds.
    EXPECT_EQ(ErrorOf([&] { r.ReadExpected(u"r"); }), "Invalid XML file.");
    r.ReadExpected(u"s");
    EXPECT_EQ(r.Name(), u"r");
}

TEST(XmlReader, LongDocumentsCrossTheBufferInEveryEncoding) {
    // Multi-byte characters, names and references land on block boundaries somewhere.
    std::u16string doc = u"<root>";
    std::vector<std::u16string> texts;
    for (int i = 0; i < 30000; ++i) {
        // The characters take 2, 3 and 4 bytes in UTF-8, and the last is a surrogate pair in
        // UTF-16, so a buffer can end inside any of them.
        std::u16string t = u"\u00e9\u20ac\U0001F600 " + AsciiToUtf16(std::to_string(i));
        // The element text ends with a reference that decodes to an ampersand. The attribute lacks
        // it, which is why the check below appends one.
        texts.push_back(t + u"&");
        doc += u"<element" + AsciiToUtf16(std::to_string(i % 7)) + u" attribute=\"" + t + u"\">" + t +
               u"&amp;</element" + AsciiToUtf16(std::to_string(i % 7)) + u">";
    }
    doc += u"</root>";
    std::vector<std::vector<std::uint8_t>> encodings;
    const std::string utf8 = ToUtf8(doc);
    encodings.emplace_back(utf8.begin(), utf8.end());
    encodings.push_back(TextToUtf16LeBytes(u"\uFEFF" + doc));
    std::vector<std::uint8_t> be;
    // Written without a byte-order mark, while the little-endian form has one, so both ways of
    // recognising UTF-16 are covered.
    for (char16_t c : doc) {
        be.push_back(static_cast<std::uint8_t>(c >> 8));
        be.push_back(static_cast<std::uint8_t>(c));
    }
    encodings.push_back(be);
    for (const auto& bytes : encodings) {
        TMemoryStream ms(bytes);
        TXmlReader r(ms);
        r.Read();
        r.Read();
        std::size_t i = 0;
        // ReadElementText already moves to the next tag. A Read in this loop would skip every
        // other element.
        while (!r.IsEndElement()) {
            ASSERT_LT(i, texts.size());
            ASSERT_EQ(r.Name().substr(0, 7), u"element");
            ASSERT_EQ(r.GetAttribute(u"attribute") + u"&", texts[i]);
            ASSERT_EQ(r.ReadElementText(), texts[i]) << i;
            ++i;
        }
        EXPECT_EQ(r.Name(), u"root");
        EXPECT_EQ(i, texts.size());
    }
}

TEST(XmlStreamReader, LinesAndGivenEncodings) {
    TMemoryStream ms = Bytes("a\r\nb\rc\n\nd");
    TDevuRerStreamReader r(ms, true, TEncoding::UTF8());
    std::u16string line;
    std::vector<std::u16string> lines;
    while (r.ReadLine(line))
        lines.push_back(line);
    // Each of \r\n, \r and \n ends one line. Two in a row give an empty line, and the last line
    // counts without a line end.
    EXPECT_EQ(lines, (std::vector<std::u16string>{u"a", u"b", u"c", u"", u"d"}));
    EXPECT_EQ(r.Read(), -1);

    TMemoryStream ansi = Bytes("\x80x");
    TDevuRerStreamReader a(ansi, false, TEncoding::Default());
    // Byte 80 hex becomes the euro sign under the default encoding, and Peek leaves it to be read
    // again.
    EXPECT_EQ(a.Peek(), 0x20AC);
    EXPECT_EQ(a.Read(), 0x20AC);
    EXPECT_EQ(a.Read(), 'x');
    EXPECT_EQ(ErrorOf([&] { a.ReadToEnd(); }), "Method not implemented.");

    // A byte-order mark selects UTF-16 when detection is on, whatever was given.
    TMemoryStream bom(std::vector<std::uint8_t>{0xFF, 0xFE, 'h', 0, 'i', 0});
    TDevuRerStreamReader b(bom, true, TEncoding::Default());
    EXPECT_TRUE(b.ReadLine(line));
    EXPECT_EQ(line, u"hi");
}

// ---- the corpus against lxml ----

std::string Show(std::u16string_view text) {
    // Keeps a value on one line and inside its tab-separated field. The backslash is escaped as
    // well, so a real line feed and the two characters \n stay distinct. Going byte by byte is
    // fine in UTF-8, as no byte of a longer character equals one of these.
    std::string out;
    for (char c : ToUtf8(text)) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Writes the part in the line format of the lxml script. <a xmlns="urn:d" b="1">x</a> gives an S
// line with {urn:d}a and {}b=1, then a T line with x.
std::vector<std::string> OurEvents(TStream& part) {
    std::vector<std::string> lines;
    TXmlReader r(part);
    while (r.Read()) {
        if (r.IsEndElement()) continue;
        std::vector<std::string> atts;
        for (const TXmlAtt& a : r.GetAttributes()) {
            std::u16string uri = r.LookupNamespace(a.Prefix);
            if (a.Prefix == u"xml") uri = u"http://www.w3.org/XML/1998/namespace";
            atts.push_back("{" + ToUtf8(uri) + "}" + ToUtf8(a.LocalName) + "=" + Show(a.Value));
        }
        // Attribute order has no meaning in XML, so sorting keeps it from showing up as a
        // difference.
        std::sort(atts.begin(), atts.end());
        std::string line = "S\t{" + ToUtf8(r.GetNamespaceUri()) + "}" + ToUtf8(r.LocalName());
        for (const std::string& a : atts)
            line += "\t" + a;
        lines.push_back(line);
        std::u16string text;
        // An empty element counts as one with empty text. When ReadSimpleText fails, no T line is
        // written for the element.
        if (r.IsEmptyElement())
            lines.push_back("T\t");
        else if (r.ReadSimpleText(text))
            lines.push_back("T\t" + Show(text));
    }
    return lines;
}

TEST(XmlReaderCorpus, EveryXmlPartGivesTheEventsLxmlGives) {
    const fs::path corpus = fs::path(SORVELIN_CORPUS) / "files";
    if (!fs::exists(corpus)) GTEST_SKIP() << "no corpus";
    SORVELIN_NEED_ORACLE("python3-lxml");
    // One run of the script handles all the workbooks, whose paths are appended as arguments.
    std::vector<std::string> command = {sorvelin::testing::kPython3, Fixture("xml_events.py").string()};
    for (const auto& e : fs::directory_iterator(corpus)) {
        const std::string ext = e.path().extension().string();
        if (ext == ".xlsx" || ext == ".xlsm") command.push_back(e.path().string());
    }
    const sorvelin::testing::TProgramRun run =
        sorvelin::testing::RunProgramToEnd(command, sorvelin::testing::TProgramErrors::Shown);
    ASSERT_EQ(run.ExitCode, 0);
    const std::string& out = run.Output;
    std::map<std::pair<std::string, std::string>, std::vector<std::string>> expected;
    std::vector<std::pair<std::string, std::string>> withDtd;
    std::vector<std::string>* current = nullptr;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("F\t", 0) == 0 || line.rfind("D\t", 0) == 0) {
            // For "F", "b.xlsx" and "xl/workbook.xml" joined by tabs, the search from 2 finds the
            // tab at 8. The file is then the 6 characters from 2, and the entry is what follows
            // the tab.
            const std::size_t tab = line.find('\t', 2);
            const std::pair<std::string, std::string> key{line.substr(2, tab - 2), line.substr(tab + 1)};
            if (line[0] == 'D')
                withDtd.push_back(key);
            else
                current = &expected[key];
        } else if (current != nullptr) {
            current->push_back(line);
        }
    }
    // Guards against a script that printed next to nothing, which would let the loop below pass
    // without comparing.
    ASSERT_GT(expected.size(), 500u);
    std::size_t compared = 0;
    for (const auto& [key, lines] : expected) {
        TMemoryStream ms(ReadFileBytes(key.first));
        TZippyReader zip(true);
        zip.Open(ms);
        std::unique_ptr<TStream> part = zip.OpenEntryByName(ToUtf16(key.second));
        std::vector<std::string> ours;
        const std::string error = ErrorOf([&] { ours = OurEvents(*part); });
        ASSERT_EQ(error, "<no error>") << key.first << " " << key.second;
        // With both ends given, mismatch stops at the shorter list, so the lists are equal only if
        // both iterators are at their ends. The message tests for the end before it dereferences
        // either one.
        const auto [a, b] = std::mismatch(ours.begin(), ours.end(), lines.begin(), lines.end());
        ASSERT_TRUE(a == ours.end() && b == lines.end())
            << key.first << " " << key.second << "\n ours: " << (a == ours.end() ? "<end>" : *a)
            << "\n lxml: " << (b == lines.end() ? "<end>" : *b);
        ++compared;
    }
    EXPECT_EQ(compared, expected.size());
    // Parts with a document type are not compared: the reader has to refuse them.
    for (const auto& [file, entry] : withDtd) {
        TMemoryStream ms(ReadFileBytes(file));
        TZippyReader zip(true);
        zip.Open(ms);
        std::unique_ptr<TStream> part = zip.OpenEntryByName(ToUtf16(entry));
        EXPECT_EQ(ErrorOf([&] { OurEvents(*part); }), "Invalid XML file.") << file << " " << entry;
    }
}

} // namespace
} // namespace sorvelin::engine
