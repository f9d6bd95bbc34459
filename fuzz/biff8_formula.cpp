// Random BIFF8 formula bytes through the reader and back through the writer:
// reading may reject the bytes with an engine error but must never read outside
// them, and bytes the writer gives back must read and write again unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <span>

#include "engine/formulas/FormulaConvertBiff8ToInternal.h"
#include "engine/formulas/FormulaConvertInternalToBiff8.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineStartup.h"
#include "engine/foundation/ParsedTokenList.h"
#include "tests/support/FormulaWorkbookStub.h"

using namespace sorvelin::engine;

namespace {

struct TFuzzBook : test::TFormulaWorkbookStub {
    TFuzzBook() {
        Sheets = {u"Sheet1", u"Sheet2"};
        // The names newer functions are written through are flagged as add-in names.
        Names = {{u"Rate", 0}, {u"_xlfn.CONCAT", 0, true}, {u"_xlfn.AGGREGATE", 0, true}};
    }
};

std::unique_ptr<TParsedTokenList> Read(TFuzzBook& book, std::uint8_t options, std::int32_t cce,
                                       std::span<const std::uint8_t> bytes) {
    TBiff8FormulaState state;
    state.RecoveryMode = (options & 0x04) != 0;
    bool aggregate = false, subtotal = false;
    return TFormulaConvertBiff8ToInternal::Parse(state, &book, 0, &book.Cache, (options & 0x02) != 0, aggregate,
                                                 subtotal, (options & 0x01) != 0, cce, 0, bytes, 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool started = (InitializeEngine(), true);
    (void)started;
    if (size < 3) return 0;
    // Byte 0: options; bytes 1-2: the length of the token stream; the rest: the
    // token stream and its extra data. A length past the bytes must be refused.
    const std::uint8_t options = data[0];
    const std::int32_t cce = data[1] | (data[2] << 8);
    const std::span<const std::uint8_t> bytes(data + 3, size - 3);
    TFuzzBook book;
    TBytes written;
    std::int32_t writtenCce = 0;
    try {
        const auto tokens = Read(book, options, cce, bytes);
        TFormulaConvertInternalToBiff8::Convert(&book, *tokens, options >> 5, written, writtenCce);
    } catch (const Exception&) {
        return 0;
    }
    try {
        const auto again = Read(book, options, writtenCce, written);
        TBytes rewritten;
        std::int32_t rewrittenCce = 0;
        TFormulaConvertInternalToBiff8::Convert(&book, *again, options >> 5, rewritten, rewrittenCce);
        if (rewritten != written || rewrittenCce != writtenCce) __builtin_trap();
    } catch (const Exception& e) {
        std::fprintf(stderr, "written bytes do not read again: %s\n", e.what());
        for (const std::uint8_t b : written)
            std::fprintf(stderr, "%02x", b);
        std::fprintf(stderr, " (%d)\n", writtenCce);
        __builtin_trap();
    }
    return 0;
}
