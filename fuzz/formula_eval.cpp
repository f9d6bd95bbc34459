// Random formula text parsed and evaluated over a small workbook of numbers,
// texts, booleans, errors and formulas: evaluation may give any value, but it
// must never crash, hang or run out of memory, whatever the functions are given.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineStartup.h"
#include "tests/support/EvalTestBook.h"

using namespace sorvelin::engine;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool started = (InitializeEngine(), true);
    (void)started;
    if (size < 1 || size > 4096) return 0;
    // Byte 0: options; the rest: the text, one byte per character.
    const std::uint8_t options = data[0];
    std::u16string text = u"=";
    for (std::size_t i = 1; i < size; ++i)
        text.push_back(static_cast<char16_t>(data[i]));

    test::TEvalTestBook book;
    book.AddsUnknownNames = true;
    book.Use1904 = (options & 0x01) != 0;
    book.Iterate = (options & 0x02) != 0;
    book.PrecisionAsDisplayed = (options & 0x04) != 0;
    // Arrays of a million values at most: a formula over huge ranges gives #NUM!
    // quickly instead of filling memory for seconds under the sanitizers.
    book.State.ArrayBudget = 1 << 20;
    book.Set(1, 0, 0, 3.0);
    book.Set(1, 1, 0, -2.5);
    book.Set(1, 2, 0, u"text");
    book.Set(1, 3, 0, true);
    book.Set(1, 4, 0, TCellValue::CreateError(7));
    book.Set(1, 0, 1, u"12");
    book.Set(1, 1, 1, 45000.0);
    book.Set(2, 0, 0, 10.0);
    try {
        book.AddName(u"Rate", u"=Sheet1!$A$1:$A$3");
        book.SetFormula(1, 5, 0, u"=A1*2+B1");
        book.SetFormula(1, 6, 0, u"=A7+1");
        if (options & 0x08) {
            book.SetArrayFormula(1, 2, 2, 3, 2, text);
            book.Recalculate();
        } else {
            book.SetFormula(1, 2, 2, text);
            book.Recalculate();
            book.Evaluate(text, 1, 2, 3, (options & 0x10) ? TEvalMode::Array : TEvalMode::Value);
        }
    } catch (const Exception&) {
        // Text the parser rejects.
    }
    return 0;
}
