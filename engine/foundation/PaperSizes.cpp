/*
 * Looks paper codes up in a constant table and gives back a name or a size in hundredths of an
 * inch. A code is the position of its row, and a row keeps its size in inches or millimetres, so
 * metric sizes are converted each time one is asked for. Both public lookups go through FindRow,
 * which turns an unusable code into a null pointer, and each then answers that null in its own
 * way.
 */
#include "engine/foundation/PaperSizes.h"

#include <array>
#include <string_view>

namespace sorvelin::engine {

namespace {

// The name views a string literal, which lives as long as the program. A row does not hold its own
// code, so inserting or removing one in the middle of the table would shift the codes of the rows
// after it.
struct TPaperRow {
    std::u16string_view Name; // empty: the code has no row
    double Width;
    double Height;
    bool Millimetres;
};

constexpr TPaperRow In(std::u16string_view name, double width, double height) {
    return TPaperRow{name, width, height, false};
}
constexpr TPaperRow Mm(std::u16string_view name, double width, double height) {
    return TPaperRow{name, width, height, true};
}
// Holds the place of a code without a paper, such as 48 or 71, so that the rows after it keep
// their positions.
constexpr TPaperRow None{u"", 0, 0, false};

// Indexed by code, 0 to 90; widths and heights in hundredths of an inch or in millimetres.
constexpr std::array<TPaperRow, 91> PaperTable = {
    In(u"Undefined", 0, 0),
    In(u"Letter", 850, 1100),
    In(u"Lettersmall", 850, 1100),
    In(u"Tabloid", 1100, 1700),
    In(u"Ledger", 1700, 1100),
    In(u"Legal", 850, 1400),
    In(u"Statement", 550, 850),
    In(u"Executive", 725, 1050),
    Mm(u"A3", 297, 420),
    Mm(u"A4", 210, 297),
    Mm(u"A4small", 210, 297), // 10
    Mm(u"A5", 148, 210),
    Mm(u"B4_JIS", 257, 364),
    Mm(u"B5_JIS", 182, 257),
    In(u"Folio", 850, 1300),
    Mm(u"Quarto", 215, 275),
    In(u"s10x14", 1000, 1400),
    In(u"s11x17", 1100, 1700),
    In(u"Note", 850, 1100),
    In(u"Envelope9", 387.5, 887.5),
    In(u"Envelope10", 412.5, 950), // 20
    In(u"Envelope11", 450, 1037.5),
    In(u"Envelope12", 475, 1100),
    In(u"Envelope14", 500, 1150),
    In(u"C", 1700, 2200),
    In(u"D", 2200, 3400),
    In(u"E", 3400, 4400),
    Mm(u"EnvelopeDL", 110, 220),
    Mm(u"EnvelopeC5", 162, 229),
    Mm(u"EnvelopeC3", 324, 458),
    Mm(u"EnvelopeC4", 229, 324), // 30
    Mm(u"EnvelopeC6", 114, 162),
    Mm(u"EnvelopeC6_C5", 114, 229),
    Mm(u"B4_ISO", 250, 353),
    Mm(u"B5_ISO", 176, 250),
    Mm(u"B6_ISO", 125, 176),
    Mm(u"EnvelopeItaly", 110, 230),
    In(u"EnvelopeMonarch", 387.5, 750),
    In(u"s63_4Envelope", 437.5, 650),
    In(u"USStandardFanfold", 1487.5, 1100),
    In(u"GermanStdFanfold", 850, 1200), // 40
    In(u"GermanLegalFanfold", 850, 1300),
    Mm(u"B4_ISO_2", 250, 353),
    Mm(u"JapanesePostcard", 100, 148),
    In(u"s9x11", 900, 1100),
    In(u"s10x11", 1000, 1100),
    In(u"s15x11", 1500, 1100),
    Mm(u"EnvelopeInvite", 220, 220),
    None,
    None,
    In(u"LetterExtra", 950, 1200), // 50
    In(u"LegalExtra", 950, 1500),
    In(u"TabloidExtra", 1168.75, 1800),
    Mm(u"A4Extra", 235, 322),
    In(u"LetterTransverse", 850, 1100),
    Mm(u"A4Transverse", 210, 297),
    In(u"LetterExtraTransv", 950, 1200),
    Mm(u"SuperA_A4", 227, 356),
    Mm(u"SuperB_A3", 305, 487),
    In(u"LetterPlus", 850, 1268.75),
    Mm(u"A4Plus", 210, 230), // 60
    Mm(u"A5Transverse", 148, 210),
    Mm(u"B5_JIS_Transverse", 182, 257),
    Mm(u"A3Extra", 322, 445),
    Mm(u"A5Extra", 174, 235),
    Mm(u"B5_ISO_Extra", 201, 276),
    Mm(u"A2", 420, 594),
    Mm(u"A3Transverse", 297, 420),
    Mm(u"A3ExtraTransverse", 322, 445),
    Mm(u"DblJapanesePostcard", 200, 148),
    Mm(u"A6", 105, 148), // 70
    None,
    None,
    None,
    None,
    In(u"LetterRotated", 1100, 850),
    Mm(u"A3Rotated", 420, 297),
    Mm(u"A4Rotated", 297, 210),
    Mm(u"A5Rotated", 210, 148),
    Mm(u"B4_JIS_Rotated", 364, 257),
    Mm(u"B5_JIS_Rotated", 257, 182), // 80
    Mm(u"JapanesePostcardRot", 148, 100),
    Mm(u"DblJapPostcardRot", 148, 200),
    Mm(u"A6Rotated", 148, 105),
    None,
    None,
    None,
    None,
    Mm(u"B6_JIS", 128, 182),
    Mm(u"B6_JIS_Rotated", 182, 128),
    In(u"s12x11", 1200, 1100), // 90
};

// The result points into the constant table, so it stays valid and must not be freed. Code 0 is
// found, because its row has the name Undefined; 48 has an empty name and 91 is past the end, so
// both give null.
const TPaperRow* FindRow(std::int32_t code) {
    if (code < 0 || code >= static_cast<std::int32_t>(PaperTable.size())) return nullptr;
    const TPaperRow& row = PaperTable[static_cast<std::size_t>(code)];
    return row.Name.empty() ? nullptr : &row;
}

} // namespace

// An inch is 25.4 mm, so 210 mm becomes about 826.77. The result is not rounded.
double MmToHundredthsInch(double millimetres) {
    return millimetres * 100 / 25.4;
}

std::u16string GetPaperSizeName(std::int32_t code) {
    const TPaperRow* row = FindRow(code);
    return row ? std::u16string(row->Name) : std::u16string();
}

TPaperDimensions GetPaperDimensions(std::int32_t code) {
    const TPaperRow* row = FindRow(code);
    // Code 0 gives this same result from its own row, so only GetPaperSizeName tells the two cases
    // apart: it returns Undefined for code 0 and an empty text here.
    if (!row) return TPaperDimensions::Create(u"Undefined", 0, 0);
    if (row->Millimetres)
        return TPaperDimensions::Create(std::u16string(row->Name), MmToHundredthsInch(row->Width),
                                        MmToHundredthsInch(row->Height));
    return TPaperDimensions::Create(std::u16string(row->Name), row->Width, row->Height);
}

} // namespace sorvelin::engine
