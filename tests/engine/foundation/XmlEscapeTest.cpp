// Escaping of element text and attribute values, the one function every part writer uses.
#include <gtest/gtest.h>

#include <vector>

#include "engine/foundation/Stream.h"
#include "engine/foundation/Utf16.h"
#include "engine/foundation/XmlEscape.h"
#include "engine/xlsx/OpenXmlReader.h"

namespace sorvelin::engine {
namespace {

TEST(XmlEscape, AttributesAndTextEscapeWhatAReaderWouldChange) {
    struct Case {
        std::u16string_view Text;
        bool Attribute;
        std::u16string_view Expected;
    };
    const Case cases[] = {
        {u"a&b<c>\"d", true, u"a&amp;b&lt;c&gt;&quot;d"},
        // A reader turns a tab or line feed of an attribute into a space; in text they stay.
        {u"a\tb\nc", true, u"a&#x9;b&#xA;c"},
        {u"a\tb\nc", false, u"a\tb\nc"},
        {u"a\rb", true, u"a_x000D_b"},
        {u"_x0041_", false, u"_x005F_x0041_"},
        {u"plain _x41_", true, u"plain _x41_"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EscapeXml(c.Text, c.Attribute), c.Expected) << ToUtf8(c.Text);
}

// What the reader gives back for an escaped attribute: the text written.
TEST(XmlEscape, ATabInAnAttributeReadsBackAsATab) {
    const std::u16string value = u"x\ty z";
    const std::string xml = "<a v=\"" + ToUtf8(EscapeXmlAttribute(value)) + "\"/>";
    TMemoryStream stream(std::vector<std::uint8_t>(xml.begin(), xml.end()));
    TOpenXmlReader reader(stream, false);
    ASSERT_TRUE(reader.NextTag());
    EXPECT_EQ(reader.GetAttribute(u"v"), value);
}

} // namespace
} // namespace sorvelin::engine
