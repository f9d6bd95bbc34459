// HTML cell text: splitting, rich strings read from it (both size modes),
// writing them back, text encoding and the colour readers must all answer
// without crashing, and what they give must hold together.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/api/ExcelFile.h"
#include "engine/foundation/HtmlRichText.h"
#include "engine/foundation/RichStringHtml.h"

using namespace sorvelin::engine;

namespace {

void Check(bool condition) {
    // Aborting, unlike assert, still stops the run when NDEBUG is defined.
    if (!condition) std::abort();
}

// Stands in for a workbook so that the converters can ask for fonts and colours without a real
// file; each palette index gives its own shade of red.
class TPaletteBook : public TExcelFile {
public:
    int32_t AddFont(const TDvrFont&) override { return 0; }
    TDvrFont GetFont(int32_t) override { return TDvrFont::InitDefault(); }
    std::u16string GetSheetName(int32_t) override { return std::u16string(); }
    TUIColor GetColorPalette(int32_t index) override {
        // Palette indexes are one-based here: 0 or 57 ends the run.
        Check(index >= 1 && index <= 56);
        return TUIColor::FromRgb(static_cast<std::uint8_t>(index), 0, 0);
    }
};

void CheckRichString(const TRichString& s) {
    // Starting at -1 lets the first run begin at character 0. Starts must then strictly rise and
    // stay below the length, so two runs at one position fail, and an empty string may hold no
    // runs.
    std::int32_t previous = -1;
    for (const TRTFRun& run : s.GetRTFRuns()) {
        Check(run.FirstChar > previous && run.FirstChar < s.Length());
        previous = run.FirstChar;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Code units from byte pairs, so that surrogates and every character appear.
    std::u16string text;
    // The low byte comes first, so 41 00 gives U+0041; an odd last byte is dropped.
    for (std::size_t i = 0; i + 1 < size; i += 2)
        text += static_cast<char16_t>(data[i] | data[i + 1] << 8);

    const THtmlParsedString parsed(text);
    std::int32_t last = 0;
    for (const THtmlTag& tag : parsed.Tags()) {
        // Equal positions pass, since neighbouring tags have no text between them, and a closing
        // tag may sit at the very end of the text.
        Check(tag.Position >= last && tag.Position <= static_cast<std::int32_t>(parsed.Text().size()));
        last = tag.Position;
    }

    TPaletteBook book;
    const TDvrFont cell = TDvrFont::InitDefault();
    for (const bool twips : {false, true}) {
        TRichString rich;
        RichStringParseHtml(rich, text, cell, twips, &book);
        Check(rich.Value() == parsed.Text());
        CheckRichString(rich);
        THtmlFontTagOptions options;
        options.SizeAsTwips = twips;
        options.CssMode = twips ? 1 : 0;
        const std::u16string html =
            RichStringToHtml(rich, &book, cell, THtmlVersion::XHtml, 1, THtmlTextMode::Html, 1.5, options);
        TRichString back;
        RichStringParseHtml(back, html, cell, twips, &book);
        CheckRichString(back);
    }

    for (std::int32_t mode = 0; mode <= 4; ++mode)
        HtmlEncodeText(text, THtmlVersion::Html4, mode);
    HtmlColorToDrawingColor(text);
    std::int32_t pos = 0;
    while (pos < static_cast<std::int32_t>(text.size())) {
        const std::int32_t before = pos;
        TExcelColor color;
        HtmlColorToExcelColor(text, pos, color);
        // The reader moves pos itself; requiring progress on every call is what guarantees that
        // this loop ends.
        Check(pos > before && pos <= static_cast<std::int32_t>(text.size()));
        ExcelColorToHtmlHex(&book, color);
    }
    return 0;
}
