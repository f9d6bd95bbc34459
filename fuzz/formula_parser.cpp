// Random formula text through the parser and back to text: parsing may reject
// the text with an engine error, but it must never crash, hang or overflow the
// stack, and text the writer gives back writes the same when read again.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "engine/formulas/FormulaConvertInternalToText.h"
#include "engine/formulas/FormulaConvertTextToInternal.h"
#include "engine/formulas/StructRefToken.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineStartup.h"
#include "tests/support/FormulaWorkbookStub.h"

using namespace sorvelin::engine;

namespace {

struct TFuzzBook : test::TFormulaWorkbookStub {
    TFuzzBook() {
        Sheets = {u"Sheet1", u"Sheet2", u"My Sheet"};
        Names = {{u"Rate", 0}, {u"Local", 2}};
        ExternalBooks = {u"Book2.xlsx"};
        ExternalNames[u"Book2.xlsx"] = {u"Other"};
        auto table = std::make_unique<test::TTableStub>();
        table->Name = u"Table1";
        table->Top = 1;
        table->Left = 1;
        table->Bottom = 9;
        table->Right = 4;
        table->Columns = {{u"Col 1", 1}, {u"Col2", 2}, {u"a[b]", 3}};
        Tables.push_back(std::move(table));
    }
};

std::unique_ptr<TParsedTokenList> Parse(TFuzzBook& book, const std::u16string& text, std::uint8_t options) {
    TPendingStructRefList pending;
    auto converter =
        TFormulaConvertTextToInternal::CreateRelative(&book, text, (options & 0x08) != 0, 1, (options & 0x04) != 0);
    converter->SetStartCell(2, 2);
    if (options & 0x01) {
        converter->SetLoading(&pending);
        converter->SetOption2();
    }
    converter->Parse();
    for (std::int32_t i = 0; i < pending.Count(); ++i)
        pending.GetItem(i).FToken->ResolvePending(&book, pending.GetItem(i));
    return converter->ExtractTokens();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool started = (InitializeEngine(), true);
    (void)started;
    if (size < 1) return 0;
    // Byte 0: options; the rest: the text, byte by byte (bit 0x40) or as UTF-16 code units.
    const std::uint8_t options = data[0];
    std::u16string text;
    if (options & 0x40) {
        for (std::size_t i = 1; i < size; ++i)
            text.push_back(static_cast<char16_t>(data[i]));
    } else {
        for (std::size_t i = 1; i + 1 < size; i += 2)
            text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    }
    // Most inputs should start like a formula to reach the grammar.
    if (options & 0x80) text.insert(0, u"=");

    TFuzzBook book;
    book.ReferenceStyle = (options & 0x02) ? 1 : 0;
    book.AddsUnknownNames = (options & 0x10) != 0;
    std::u16string written;
    try {
        const auto tokens = Parse(book, text, options);
        written = TFormulaConvertInternalToText::AsStringWithGlobals(*tokens, 2, 2, nullptr, &book, -1, false, 0);
        TFormulaConvertInternalToText::AsStringWithGlobals(*tokens, 2, 2, nullptr, &book, -1, true, 0);
    } catch (const Exception&) {
        return 0;
    }
    // What was written in A1 and reads again writes the same. (Text read in R1C1
    // may hold names such as "L" that A1 text takes for columns, and a name
    // before ":" and a sheet reference reads back as a sheet range.)
    if (written.empty() || book.ReferenceStyle != 0) return 0;
    std::u16string again;
    try {
        const auto tokens = Parse(book, written, options);
        again = TFormulaConvertInternalToText::AsStringWithGlobals(*tokens, 2, 2, nullptr, &book, -1, false, 0);
    } catch (const Exception&) {
        return 0;
    }
    if (again != written) __builtin_trap();
    return 0;
}
