// The one reading of booleans in XML parts.
#include <gtest/gtest.h>

#include <optional>

#include "engine/foundation/Utf16.h"
#include "engine/foundation/XmlBoolean.h"

namespace sorvelin::engine {
namespace {

// Surrounding white space is ignored, inner space is not. Case is not ignored as such: True is
// accepted but TRUE is not. An unknown word gives no value, which differs from false, so the
// caller can still tell a bad text from a written false.
TEST(XmlBoolean, SchemaWordsAndWhatProgramsWriteBesides) {
    const struct {
        std::u16string_view Text;
        std::optional<bool> Expected;
    } cases[] = {
        {u"1", true},
        {u"true", true},
        {u"on", true},
        {u"t", true},
        {u"T", true},
        {u"True", true},
        {u" 1 ", true},
        {u"\ttrue\n", true},
        {u"0", false},
        {u"false", false},
        {u"off", false},
        {u"f", false},
        {u"F", false},
        {u"False", false},
        {u"", std::nullopt},
        {u"TRUE", std::nullopt},
        {u"yes", std::nullopt},
        {u"2", std::nullopt},
        {u"tr ue", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseXmlBoolean(c.Text), c.Expected) << ToUtf8(c.Text);
}

} // namespace
} // namespace sorvelin::engine
