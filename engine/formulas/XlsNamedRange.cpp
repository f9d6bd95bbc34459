/*
 * Builds, checks and resolves the defined names of a workbook. The factory functions all end in
 * CreateWithComment, which fills a plain record. GetParsedFormula turns a record into tokens,
 * either from its coordinates or by parsing its formula text, and GetRanges reads the 3-D
 * references back out of those tokens as 1-based ranges. Name checking is separate and combines a
 * character table, a first-character rule and a test against cell references. Built-in names are
 * held as a single character whose value is their code, with one function for each direction
 * between that form and text.
 */
#include "engine/foundation/XlsNamedRange.h"

#include <algorithm>
#include <array>
#include <bitset>

#include "engine/formulas/BaseRefToken.h"
#include "engine/formulas/FormulaConvertTextToInternal.h"
#include "engine/formulas/FormulaWorkbook.h"
#include "engine/foundation/CellAddress.h"
#include "engine/foundation/EngineLimits.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/ParsedTokenList.h"
#include "engine/foundation/StringSwitch.h"
#include "engine/foundation/TextUtils.h"

namespace sorvelin::engine {

namespace {

// The position is the code: BuiltInNameToText uses the name's single character as the index, so
// code 6 gives "_xlnm.Print_Area". Reordering the entries would rename what is stored.
constexpr std::array<std::u16string_view, 14> BuiltInNameTexts = {
    u"_xlnm.Consolidate_Area", u"_xlnm.Auto_Open",      u"_xlnm.Auto_Close",    u"_xlnm.Extract",
    u"_xlnm.Database",         u"_xlnm.Criteria",       u"_xlnm.Print_Area",    u"_xlnm.Print_Titles",
    u"_xlnm.Recorder",         u"_xlnm.Data_Form",      u"_xlnm.Auto_Activate", u"_xlnm.Auto_Deactivate",
    u"_xlnm.Sheet_Title",      u"_xlnm._FilterDatabase"};

// Every invalid character lies below U+00BC.
std::bitset<0xBC> BuildInvalidNameChars() {
    std::bitset<0xBC> set;
    auto range = [&](unsigned from, unsigned to) {
        for (unsigned c = from; c <= to; ++c)
            set.set(c);
    };
    // Covers the control characters, the space and punctuation up to '-'. The point at 0x2E is
    // left out and stays allowed, while '/' at 0x2F is in the list below.
    range(0x00, 0x2D);
    for (unsigned c : {0x2Fu, 0x40u, 0x5Bu, 0x5Du, 0x7Bu, 0x7Du, 0x7Eu, 0xA2u, 0xA3u, 0xA5u, 0xA6u, 0xA9u, 0xBBu})
        set.set(c);
    // Runs from ':' to '>', so '?' at 0x3F stays allowed.
    range(0x3A, 0x3E);
    range(0x7F, 0xA0);
    range(0xAB, 0xAE);
    return set;
}

// The code of a built-in name keyword, in the order of the built-in name table.
int BuiltInCodeOfKeyword(int32_t keyword) {
    switch (keyword) {
    case Keyword::ConsolidateArea:
        return TBuiltInName::Consolidate_Area;
    case Keyword::AutoOpen:
        return TBuiltInName::Auto_Open;
    case Keyword::AutoClose:
        return TBuiltInName::Auto_Close;
    case Keyword::Extract:
        return TBuiltInName::Extract;
    case Keyword::Database:
        return TBuiltInName::Database;
    case Keyword::Criteria:
        return TBuiltInName::Criteria;
    case Keyword::PrintArea:
        return TBuiltInName::Print_Area;
    case Keyword::PrintTitles:
        return TBuiltInName::Print_Titles;
    case Keyword::Recorder:
        return TBuiltInName::Recorder;
    case Keyword::DataForm:
        return TBuiltInName::Data_Form;
    case Keyword::AutoActivate:
        return TBuiltInName::Auto_Activate;
    case Keyword::AutoDeactivate:
        return TBuiltInName::Auto_Deactivate;
    case Keyword::SheetTitle:
        return TBuiltInName::Sheet_Title;
    case Keyword::FilterDatabase:
        return TBuiltInName::FilterDatabase;
    default:
        // A negative result is how BuiltInNameFromText tells ordinary text from a built-in name.
        return -1;
    }
}

} // namespace

bool IsInvalidNameChar(char16_t c) {
    static const std::bitset<0xBC> invalid = BuildInvalidNameChars();
    // The size test has to come first, because bitset::test throws for a position past its end.
    // Characters from U+00BC up are therefore all accepted.
    return c < invalid.size() && invalid.test(c);
}

TXlsNamedRange TXlsNamedRange::Create(std::u16string name, int32_t sheetIndex, int32_t top, int32_t left,
                                      int32_t bottom, int32_t right, int32_t optionFlags, std::u16string rangeFormula) {
    return CreateWithComment(std::move(name), sheetIndex, 0, top, left, bottom, right, optionFlags,
                             std::move(rangeFormula), {});
}

TXlsNamedRange TXlsNamedRange::CreateForSheet(std::u16string name, int32_t sheetIndex, int32_t nameSheetIndex,
                                              int32_t top, int32_t left, int32_t bottom, int32_t right,
                                              int32_t optionFlags, std::u16string rangeFormula) {
    return CreateWithComment(std::move(name), sheetIndex, nameSheetIndex, top, left, bottom, right, optionFlags,
                             std::move(rangeFormula), {});
}

TXlsNamedRange TXlsNamedRange::CreateWithComment(std::u16string name, int32_t sheetIndex, int32_t nameSheetIndex,
                                                 int32_t top, int32_t left, int32_t bottom, int32_t right,
                                                 int32_t optionFlags, std::u16string rangeFormula,
                                                 std::u16string comment) {
    TXlsNamedRange r;
    r.Name = std::move(name);
    r.SheetIndex = sheetIndex;
    r.NameSheetIndex = nameSheetIndex;
    r.OptionFlags = optionFlags;
    r.Top = top;
    r.Left = left;
    r.Bottom = bottom;
    r.Right = right;
    r.RangeFormula = std::move(rangeFormula);
    r.Comment = std::move(comment);
    return r;
}

TXlsNamedRange TXlsNamedRange::CreateFormula(std::u16string name, int32_t nameSheetIndex, int32_t optionFlags,
                                             std::u16string rangeFormula) {
    // GetParsedFormula reads the coordinates just when the formula text is empty, so the 1s have
    // no effect with a text given; with an empty one the name means the first cell of sheet 1.
    return CreateForSheet(std::move(name), 1, nameSheetIndex, 1, 1, 1, 1, optionFlags, std::move(rangeFormula));
}

// Works on a copy and lowers the four cell bounds; SheetIndex and NameSheetIndex stay as they are.
TXlsNamedRange TXlsNamedRange::ToZeroBased() const {
    TXlsNamedRange r = *this;
    r.Top -= 1;
    r.Left -= 1;
    r.Bottom -= 1;
    r.Right -= 1;
    return r;
}

bool TXlsNamedRange::IsValidName(std::u16string_view name, bool& isBuiltIn) {
    isBuiltIn = false;
    // The length is in UTF-16 units, so a character written as a surrogate pair uses up two of the
    // 254.
    if (name.empty() || name.size() > 254) return false;
    // Values 0 to 13 match the 14 built-in texts. This test must precede the character table,
    // which refuses all of these control characters.
    if (name.size() == 1 && name[0] <= 13) {
        isBuiltIn = true;
        return true;
    }
    for (char16_t c : name) {
        if (IsInvalidNameChar(c)) return false;
    }
    // Digits, '.' and '?' pass the character table but lie below 'A', so they may appear inside a
    // name and not at its start: "2020" is refused here.
    if (name[0] < u'A' || name[0] == u'\u061F') return false;
    return !LooksLikeCellReference(name);
}

namespace {

// "R" or "C" followed by nothing, a 1-based number in range, or "[offset]".
bool ReadR1C1Part(std::u16string_view text, std::size_t& pos, char16_t letter, std::int64_t count, bool& present) {
    // A missing letter is a success with present false and pos unmoved, so the caller can go on to
    // the other part. False means a part that is there but malformed or out of range.
    present = false;
    if (pos >= text.size() || (text[pos] != letter && text[pos] != letter + 32)) return true;
    present = true;
    ++pos;
    if (pos < text.size() && text[pos] == u'[') {
        ++pos;
        if (pos < text.size() && text[pos] == u'-') ++pos;
        const std::size_t digits = pos;
        while (pos < text.size() && text[pos] >= u'0' && text[pos] <= u'9')
            ++pos;
        // A bracketed offset needs at least one digit and the closing bracket, but its size is not
        // checked: "R[-5]" and "R[99999999]" both pass.
        if (pos == digits || pos >= text.size() || text[pos] != u']') return false;
        ++pos;
        return true;
    }
    std::int64_t value = 0;
    const std::size_t digits = pos;
    while (pos < text.size() && text[pos] >= u'0' && text[pos] <= u'9') {
        value = value * 10 + (text[pos] - u'0');
        // Checking the limit at each digit ends the loop before value could overflow, however long
        // the run of digits is.
        if (value > count) return false;
        ++pos;
    }
    // A bare letter is accepted; a written number must be at least 1, so "R0" fails.
    return pos == digits || value >= 1;
}

} // namespace

bool LooksLikeCellReference(std::u16string_view text) {
    // The two boolean words count as references here, which makes IsValidName refuse them as
    // names.
    if (StringEquals(text, u"TRUE", 1) || StringEquals(text, u"FALSE", 1)) return true;
    TCellAddress a1;
    // Text with a '!' is not accepted even if it parses, and the R1C1 test below cannot get past
    // that character either.
    if (a1.TryParse(text) && text.find(u'!') == std::u16string_view::npos) return true;
    std::size_t pos = 0;
    bool row = false, col = false;
    if (!ReadR1C1Part(text, pos, u'R', MaxRowCount(), row)) return false;
    if (!ReadR1C1Part(text, pos, u'C', MaxColCount(), col)) return false;
    // One part is enough, but the whole text must be used up: "R2C3", "r" and "C[-1]" match, while
    // "Rate" stops after its first letter and does not.
    return (row || col) && pos == text.size();
}

std::unique_ptr<TParsedTokenList> TXlsNamedRange::GetParsedFormula(IFormulaWorkbook& workbook,
                                                                   std::int32_t firstIndex) const {
    if (RangeFormula.empty()) {
        // The sheet is passed on counted from 1 whatever the base: SheetIndex 3 with firstIndex 1
        // and SheetIndex 2 with firstIndex 0 both give 3. The cell coordinates below are instead
        // brought to base 0.
        const std::int32_t externSheet = workbook.GetExternSheetIndexForLocalSheet(SheetIndex - firstIndex + 1);
        std::vector<TTokenPtr> tokens;
        if (Top == Bottom && Left == Right)
            tokens.emplace_back(
                std::make_unique<TRef3dToken>(0x3A, externSheet, Top - firstIndex, Left - firstIndex, true, true)
                    .release());
        else
            tokens.emplace_back(std::make_unique<TArea3dToken>(0x3B, externSheet, Top - firstIndex, Left - firstIndex,
                                                               true, true, Bottom - firstIndex, Right - firstIndex,
                                                               true, true)
                                    .release());
        return std::make_unique<TParsedTokenList>(std::move(tokens));
    }
    // Blank text differs from empty text: empty means the coordinates are used, blank means a name
    // without tokens.
    if (std::all_of(RangeFormula.begin(), RangeFormula.end(), [](char16_t c) { return c <= u' '; }))
        return std::make_unique<TParsedTokenList>();
    // A name's formula is a reference in the scope of the name's sheet.
    auto converter = TFormulaConvertTextToInternal::CreateFull(&workbook, RangeFormula, true, NameSheetIndex,
                                                               TBaseFormulaParser::ReferenceClass, false, false,
                                                               std::u16string(), false);
    converter->Parse();
    return converter->ExtractTokens();
}

std::vector<TXlsCellRange> TXlsNamedRange::GetRanges(IFormulaWorkbook& workbook) const {
    const std::unique_ptr<TParsedTokenList> tokens = GetParsedFormula(workbook, 1);
    std::vector<TXlsCellRange> ranges;
    // The list is walked from its end, so the ranges come out in the reverse of token order.
    tokens->MoveToEnd();
    while (!tokens->Bof()) {
        TBaseParsedToken* token = tokens->PrevToken();
        // Tokens of other kinds and references in error are passed over silently, so the result
        // may hold fewer ranges than the formula has parts, or none. The sheet of a reference is
        // not carried over, just its cells, raised from base 0 to base 1.
        if (const TArea3dToken* area = AsArea3dToken(token); area && !area->IsRefError())
            ranges.push_back(
                TXlsCellRange::Create(area->Row1() + 1, area->Col1() + 1, area->Row2() + 1, area->Col2() + 1));
        else if (const TRef3dToken* ref = AsRef3dToken(token); ref && !ref->IsRefError())
            ranges.push_back(TXlsCellRange::Create(ref->Row() + 1, ref->Col() + 1, ref->Row() + 1, ref->Col() + 1));
    }
    return ranges;
}

std::u16string GetBuiltInName(char16_t code) {
    // The code becomes the character itself, not its digits: code 6 gives one U+0006, and code 0
    // still gives a string of length one.
    return std::u16string(1, code);
}

std::u16string BuiltInNameFromText(std::u16string_view text, bool& isBuiltIn) {
    const int code = BuiltInCodeOfKeyword(BuiltInNameId(text));
    isBuiltIn = code >= 0;
    // Unrecognized text comes back unchanged, so the result can be used as the name either way.
    return isBuiltIn ? GetBuiltInName(static_cast<char16_t>(code)) : std::u16string(text);
}

std::u16string BuiltInNameToText(std::u16string_view name) {
    // The value must lie inside the table: "A" is also one character long, but its value 65 makes
    // it an ordinary name.
    if (name.size() == 1 && name[0] < BuiltInNameTexts.size()) return std::u16string(BuiltInNameTexts[name[0]]);
    return std::u16string(name);
}

std::vector<TXlsCellRange> RangeListToArray(const std::vector<TXlsCellRange>& list) {
    return list;
}

} // namespace sorvelin::engine
