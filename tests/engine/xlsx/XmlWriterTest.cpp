// The XML writer: tags, namespaces, Office escaping; random texts written
// as text and attributes must pass xmllint and read back unchanged.
#include <gtest/gtest.h>

#include <random>

#include "engine/xlsx/XmlReader.h"
#include "engine/xlsx/XmlWriter.h"
#include "tests/support/Programs.h"
#include "tests/support/XlsxTestSupport.h"

namespace sorvelin::engine {
namespace {

using namespace xlsxtest;

// What a writing function produced, as UTF-8 text.
template <class F> std::string Written(F write, bool bom = false) {
    // The writer keeps output in a buffer of its own, so Flush has to run before Data is read, or
    // the tail of the text would be missing.
    TMemoryStream ms;
    TXmlWriter w(ms, nullptr, bom);
    write(w);
    w.Flush();
    return Text(ms.Data());
}

// Whether an element closes as "/>" depends on content, not attributes: a has an attribute but no
// content, while b gets text and so needs its end tag. The three elements stand side by side, as
// the writer accepts a fragment without a single root.
TEST(XmlWriter, ElementsCloseAsEmptyOrWithTheirEndTag) {
    EXPECT_EQ(Written([](TXmlWriter& w) {
                  w.WriteStartElement(u"a");
                  w.WriteAttributeString(u"x", u"1");
                  w.WriteEndElement();
                  w.WriteStartElement(u"b");
                  // An empty value still gives an attribute, x="", rather than none.
                  w.WriteAttributeString(u"x", u"");
                  w.WriteString(u"t", true);
                  w.WriteEndElement();
                  w.WriteElementStringFull(u"", u"c", u"", u"");
              }),
              "<a x=\"1\" /><b x=\"\">t</b><c />");
}

// What parts written whole need: an end tag for an empty element, "/>" where their readers expect it,
// VML's shape ids (look-alikes of the escape) as they are, and the same text as bytes or as a fragment.
TEST(XmlWriter, PartsKeepTheirOwnEmptyElementsAndShapeIds) {
    const auto write = [](TXmlWriter& w) {
        w.WriteStartElement(u"v:shape");
        // The value _x0000_s1025 begins with what looks like an escape. Sent through
        // WriteAttributeString it would come out as _x005F_x0000_s1025, as the alt attribute below
        // shows for _x0041_, and the id would no longer match.
        w.WriteAttributeRaw(u"id", u"_x0000_s1025");
        w.WriteAttributeString(u"alt", u"_x0041_");
        w.WriteAttributeString(u"xmlns:n1", u"urn:a&b");
        // The arguments run prefix, local name, value, namespace, so this gives the same kind of
        // declaration as the single-name call above it. Both values are escaped: & as &amp; and
        // the quote as &quot;.
        w.WriteAttributeStringFull(u"xmlns", u"n2", u"urn:c\"d", u"");
        w.WriteStartElement(u"div");
        // Raw text counts as content even when it is empty, which is what turns <div /> into
        // <div></div>.
        w.WriteRaw(u"");
        w.WriteEndElement();
        w.WriteEmptyElement(u"v:stroke", {{u"joinstyle", u"miter"}, {u"on", u"t"}});
        // The setting acts from here on: v:stroke, written before it, keeps the blank in " />",
        // and x:Anchor, written after it, closes as "/>".
        w.SetCompactEmptyElements(true);
        w.WriteElementString(u"x:Anchor", u"");
        w.WriteEndElement();
    };
    const char* expected = "<v:shape id=\"_x0000_s1025\" alt=\"_x005F_x0041_\" xmlns:n1=\"urn:a&amp;b\" "
                           "xmlns:n2=\"urn:c&quot;d\"><div></div>"
                           "<v:stroke joinstyle=\"miter\" on=\"t\" /><x:Anchor/></v:shape>";
    // One writing function goes through a stream, a byte vector and a UTF-16 text, and the three
    // results must agree to the character.
    EXPECT_EQ(Written(write), expected);
    EXPECT_EQ(Text(WriteXmlToBytes(write)), expected);
    EXPECT_EQ(ToUtf8(WriteXmlToText(write)), expected);
}

// The attribute is wanted for a blank at either end or for two blanks in a row. A line feed at the
// end counts as such a blank, but a single one between letters, as in "a\nb", does not.
TEST(XmlWriter, PreserveOnlyWhereBlanksWouldBeLost) {
    struct Case {
        std::u16string_view Text;
        bool Preserve;
    } cases[] = {
        {u" lead", true}, {u"trail\t", true}, {u"two  blanks", true}, {u"line\n", true}, {u"single blanks here", false},
        {u"", false},     {u"a\nb", false},
    };
    for (const Case& c : cases) {
        const std::string out = Written([&](TXmlWriter& w) {
            w.WriteStartElement(u"t");
            w.WriteString(c.Text, true);
            w.WriteEndElement();
        });
        EXPECT_EQ(out.find("xml:space=\"preserve\"") != std::string::npos, c.Preserve) << out;
    }
}

// A carriage return is escaped in both places, while line feed and tab stay plain in text and
// become &#xA; and &#x9; in attributes, where an XML parser would turn them into spaces. A text
// that already looks like an escape has its first underscore written as _x005F_, so _x0041_ does
// not read back as "A". The look-alike needs four hex digits and the closing underscore: _x41_ and
// _x0041 pass unchanged.
TEST(XmlWriter, EscapesTextAndAttributesTheOfficeWay) {
    struct Case {
        std::u16string_view Value;
        const char* Text;
        const char* Attribute;
    } cases[] = {
        {u"a\rb\nc\td", "a_x000D_b\nc\td", "a_x000D_b&#xA;c&#x9;d"},
        {u"<&>\"'", "&lt;&amp;&gt;&quot;'", "&lt;&amp;&gt;&quot;'"},
        {u"_x0041_", "_x005F_x0041_", "_x005F_x0041_"},
        {u"_xZZZZ_ _x41_ _x0041", "_xZZZZ_ _x41_ _x0041", "_xZZZZ_ _x41_ _x0041"},
        {std::u16string_view(u"\0\x1F\uFFFE\uFFFF", 4), "_x0000__x001F__xFFFE__xFFFF_", "_x0000__x001F__xFFFE__xFFFF_"},
        {u"\U0001F600\uFFFD", "\xF0\x9F\x98\x80\xEF\xBF\xBD", "\xF0\x9F\x98\x80\xEF\xBF\xBD"},
        {u"\xD800x", "\xEF\xBF\xBDx", "\xEF\xBF\xBDx"}, // a lone surrogate has no UTF-8 form
    };
    for (const Case& c : cases) {
        const std::string out = Written([&](TXmlWriter& w) {
            w.WriteStartElement(u"t");
            w.WriteAttributeString(u"a", c.Value);
            w.WriteString(c.Value, false);
            w.WriteEndElement();
        });
        EXPECT_EQ(out, std::string("<t a=\"") + c.Attribute + "\">" + c.Text + "</t>") << ToUtf8(c.Value);
    }
}

TEST(XmlWriter, NamespacesAreDeclaredOncePerScope) {
    EXPECT_EQ(Written([](TXmlWriter& w) {
                  w.WriteStartElementNs(u"worksheet", u"urn:main");
                  // The prefix r is declared by hand here, and the r:id below finds it by its URI
                  // alone, without a second declaration.
                  w.WriteAttributeStringFull(u"xmlns", u"r", u"urn:rel", u"");
                  w.WriteStartElementNs(u"sheetData", u"urn:main");
                  w.WriteAttributeStringNs(u"id", u"urn:rel", u"rId1");
                  w.WriteEndElement();
                  w.WriteStartElementFull(u"x", u"ext", u"urn:x");
                  w.WriteAttributeStringFull(u"y", u"at", u"1", u"urn:y");
                  // Only the URI is given, and the nearest declaration of urn:x is the prefix x on
                  // ext, so the element becomes x:inner. Once ext has closed that prefix is gone,
                  // and the same call for other has to declare urn:x as the default namespace.
                  w.WriteStartElementNs(u"inner", u"urn:x");
                  w.WriteEndElement();
                  w.WriteEndElement();
                  w.WriteStartElementNs(u"other", u"urn:x"); // the x scope has closed
                  w.WriteEndElement();
                  w.WriteEndElement();
                  w.WriteEndDocument();
              }),
              "<worksheet xmlns=\"urn:main\" xmlns:r=\"urn:rel\"><sheetData r:id=\"rId1\" />"
              "<x:ext xmlns:x=\"urn:x\" xmlns:y=\"urn:y\" y:at=\"1\"><x:inner /></x:ext>"
              "<other xmlns=\"urn:x\" /></worksheet>");
}

// The URI urn:a is declared on the outermost element, but b has taken over the default namespace
// in between. Leaving the declaration off c would put c into urn:b.
TEST(XmlWriter, ADefaultNamespaceShadowedInsideIsDeclaredAgain) {
    const std::string out = Written([](TXmlWriter& w) {
        w.WriteStartElementNs(u"a", u"urn:a");
        w.WriteStartElementNs(u"b", u"urn:b");
        w.WriteStartElementNs(u"c", u"urn:a");
        w.WriteEndElement();
        w.WriteEndElement();
        w.WriteEndElement();
    });
    EXPECT_EQ(out, "<a xmlns=\"urn:a\"><b xmlns=\"urn:b\"><c xmlns=\"urn:a\" /></b></a>");
    TMemoryStream ms(std::vector<std::uint8_t>(out.begin(), out.end()));
    TXmlReader r(ms);
    // Three reads step through a, b and c, since the output has no blanks between the tags that
    // would count as nodes.
    r.Read();
    r.Read();
    r.Read();
    EXPECT_EQ(r.GetNamespaceUri(), u"urn:a");
}

TEST(XmlWriter, DocumentStartsWithTheBomAndTheDeclaration) {
    const std::string out = Written(
        [](TXmlWriter& w) {
            // The true becomes standalone="yes"; the byte order mark comes from the writer's
            // constructor, through the last argument of Written.
            w.WriteStartDocument(true, u"utf-8");
            w.WriteStartElement(u"r");
            w.WriteEndElement();
        },
        true);
    EXPECT_EQ(out, "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?><r />");
    EXPECT_EQ(ErrorOf([] {
                  Written([](TXmlWriter& w) {
                      // Ending the document with an element still open is an error, not an implied
                      // close.
                      w.WriteStartElement(u"open");
                      w.WriteEndDocument();
                  });
              }),
              "Internal error in xml writer.");
}

// The emoji takes two UTF-16 units. After 4095 letters its halves are units 4095 and 4096, on
// either side of a 4096-unit edge, and 8191 does the same one buffer later; 4094 and 4096 put the
// pair just before and just after the edge. Halves encoded apart would each come out as U+FFFD.
TEST(XmlWriter, PairsSplitAtTheBufferEdgeStayWhole) {
    for (std::size_t lead : {4094u, 4095u, 4096u, 8191u}) {
        std::u16string text(lead, u'a');
        text += u"\U0001F600z";
        const std::string out = Written([&](TXmlWriter& w) { w.WriteRaw(text); });
        EXPECT_EQ(out, std::string(lead, 'a') + "\xF0\x9F\x98\x80z") << lead;
    }
}

TEST(XmlStreamWriter, NumbersAndLines) {
    TMemoryStream ms;
    TXmlStreamWriter w(ms, nullptr, 16);
    // Booleans are written as -1 and 0, so the expected text starts "-1", "0", "-5" with nothing
    // between them.
    w.Write(true);
    w.Write(false);
    w.Write(std::int64_t{-5});
    w.Write(std::uint64_t{18446744073709551615ull});
    w.WriteLine(std::int32_t{7});
    // The refused double must leave no trace: the expected text goes straight from the line above
    // to its end.
    EXPECT_EQ(ErrorOf([&] { w.Write(1.5); }), "Not implemented.");
    w.Flush();
    EXPECT_EQ(Text(ms.Data()), "-10-518446744073709551615"
                               "7\r\n");
}

// Texts of controls, non-characters, escape look-alikes, pairs, markup and blanks.
std::u16string RandomText(std::mt19937& rng) {
    // The pieces are joined with nothing between them, so cut-off marks such as _x00 land next to
    // other pieces. Lone surrogates are left out on purpose of the round trip: they would read
    // back as U+FFFD and not as themselves.
    static const std::u16string pieces[] = {u"_x0041_", u"_x",     u"_xFFFF_", u"_x00",   u"__",     u"&",
                                            u"<",       u">",      u"\"",      u"'",      u" ",      u"  ",
                                            u"\t",      u"\n",     u"\r",      u"\r\n",   u"]]>",    u"\U0001F600",
                                            u"\u00e9",  u"\u4e2d", u"\uFFFD",  u"\uFFFE", u"\uFFFF", u"x"};
    std::u16string text;
    const int n = std::uniform_int_distribution<int>(0, 12)(rng);
    for (int i = 0; i < n; ++i) {
        // One piece in four is a control character from 0 to 0x1F, NUL included; the others come
        // from the list.
        const int kind = std::uniform_int_distribution<int>(0, 3)(rng);
        if (kind == 0)
            text += static_cast<char16_t>(std::uniform_int_distribution<int>(0, 0x1F)(rng));
        else
            text += pieces[std::uniform_int_distribution<std::size_t>(0, std::size(pieces) - 1)(rng)];
    }
    return text;
}

TEST(XmlWriter, RandomTextsPassXmllintAndReadBack) {
    SORVELIN_NEED_ORACLE("xmllint");
    // The seed is fixed, so the index printed by a failure leads to the same text on the next run.
    std::mt19937 rng(36);
    const TScratchDir scratch("random");
    const fs::path& dir = scratch.Path();
    std::vector<std::u16string> texts;
    for (int i = 0; i < 10000; ++i) {
        texts.push_back(RandomText(rng));
        TMemoryStream ms;
        TXmlWriter w(ms, nullptr, true);
        w.WriteStartDocument(true, u"utf-8");
        w.WriteStartElementNs(u"r", u"urn:r");
        w.WriteAttributeString(u"v", texts.back());
        w.WriteString(texts.back(), true);
        w.WriteEndElement();
        w.WriteEndDocument();
        w.Flush();
        // Each text gets a file named by its index, so a complaint from xmllint names the text
        // that caused it.
        WriteFileBytes(dir / (std::to_string(i) + ".xml"), ms.Data());
        TMemoryStream back(ms.Data());
        TXmlReader r(back);
        ASSERT_TRUE(r.Read());
        ASSERT_EQ(r.GetAttribute(u"v"), texts.back()) << i;
        ASSERT_EQ(r.ReadElementText(), texts.back()) << i;
    }
    // One run of xmllint takes the paths of the whole directory, which spares starting a process
    // for each text.
    std::vector<std::string> command = {sorvelin::testing::kXmllint, "--noout"};
    for (const auto& entry : fs::directory_iterator(dir))
        command.push_back(entry.path().string());
    const sorvelin::testing::TProgramRun checked = sorvelin::testing::RunProgramToEnd(command);
    EXPECT_EQ(checked.ExitCode, 0) << checked.Output.substr(0, 2000);
}

} // namespace
} // namespace sorvelin::engine
