// The engine's XML reader on arbitrary bytes: the first byte picks which
// operations are used on the tags; any input either reads or raises an engine error.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/foundation/DevuRerException.h"
#include "engine/xlsx/XmlReader.h"

using namespace sorvelin::engine;

// Walks the input after its first byte tag by tag, querying attributes and names before one of six
// ways to consume the content. The choice rotates with the step count, so one input mixes them. An
// engine error outside the namespace lookup ends the walk.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::uint8_t options = data[0];
    TMemoryStream ms(std::vector<std::uint8_t>(data + 1, data + size));
    try {
        TXmlReader r(ms);
        std::size_t steps = 0;
        bool more = r.Read();
        // Bounds the walk at 99999 rounds, even if an operation leaves the reader where it was.
        while (more && ++steps < 100000) {
            (void)r.GetAttributes();
            (void)r.GetAttributeNs(u"id", u"urn:r");
            (void)r.GetOneCharLocalName();
            // Caught here so that a failed namespace lookup does not end the walk.
            try {
                (void)r.GetNamespaceUri();
            } catch (const Exception&) {
            }
            if (r.IsEndElement() || r.IsEmptyElement()) {
                more = r.Read();
                continue;
            }
            // With options 7, step 1 gives 8 % 6 = 2, and step 2 gives case 3.
            switch ((options + steps) % 6) {
            case 0:
                (void)r.ReadElementText();
                // Read runs only at Eof; otherwise the next round starts where the text read
                // stopped.
                more = !r.Eof() || r.Read();
                break;
            case 1:
                (void)r.ReadInnerXml();
                more = r.Read();
                break;
            case 2:
                (void)r.ReadOuterXml();
                more = !r.Eof();
                break;
            case 3:
                r.Skip();
                more = !r.Eof();
                break;
            case 4:
                (void)r.ReadRawUntil(u"AlternateContent", (options & 1) != 0);
                more = r.Read();
                break;
            default: {
                std::u16string text;
                r.ReadSimpleText(text);
                more = r.Read();
                break;
            }
            }
        }
    } catch (const Exception&) {
    }
    return 0;
}
