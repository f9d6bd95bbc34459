// Fuzzes the connections part reader and writer: the input is read as a connections part (its first
// byte picks the namespace set), written again, and the written text converted to the other set.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/Utf16.h"
#include "engine/xlsx/XlsxDataConnections.h"

using namespace sorvelin::engine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool strict = (data[0] & 1) != 0;
    const std::u16string text = ToUtf16(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    try {
        const auto list = TXlsxDataConnectionLoader::Load(text, strict);
        const std::u16string saved = TXlsxDataConnectionWriter::Save(list.get(), strict);
        const auto again = TXlsxDataConnectionLoader::Load(saved, strict);
        // What was written reads back as what it says: written again, it is the same text. (The
        // first read may differ from it: a connection that needs database settings and has none
        // gets empty ones.)
        if (TXlsxDataConnectionWriter::Save(again.get(), strict) != saved) __builtin_trap();
        ConnectionsTextFor(saved, !strict);
        ConnectionsTextFor(text, !strict);
    } catch (const Exception&) {
    }
    return 0;
}
