#pragma once
// Keyword switches: a short text becomes a keyword number, 0 for any text that is
// not a keyword of that switch. All switches share one numbering, and the texts
// match exactly (callers lower-case first where case should not count).
#include <cstdint>
#include <string_view>

namespace sorvelin::engine {

namespace Keyword {
constexpr int32_t None = 0;
constexpr int32_t Zero = 1; // "0"
constexpr int32_t One = 2;  // "1"
constexpr int32_t StructAll = 3;
constexpr int32_t TagBEnd = 4;
constexpr int32_t TagBigEnd = 5;
constexpr int32_t StructData = 6;
constexpr int32_t TagEmEnd = 7;
constexpr int32_t TagFontEnd = 8;
constexpr int32_t TagH1End = 9; // "/h1" .. "/h6" are 9 .. 14
constexpr int32_t TagH6End = 14;
constexpr int32_t StructHeaders = 15;
constexpr int32_t TagIEnd = 16;
constexpr int32_t On = 17;
constexpr int32_t TagSEnd = 18;
constexpr int32_t TagSmallEnd = 19;
constexpr int32_t TagStrikeEnd = 20;
constexpr int32_t TagStrongEnd = 21;
constexpr int32_t TagSubEnd = 22;
constexpr int32_t TagSupEnd = 23;
constexpr int32_t StructThisRow = 24;
constexpr int32_t StructTotals = 25;
constexpr int32_t TagTtEnd = 26;
constexpr int32_t Type = 27;
constexpr int32_t TagUEnd = 28;
constexpr int32_t FilterDatabase = 29;
constexpr int32_t AutoActivate = 30;
constexpr int32_t AutoClose = 31;
constexpr int32_t AutoDeactivate = 32;
constexpr int32_t AutoOpen = 33;
constexpr int32_t ConsolidateArea = 34;
constexpr int32_t Criteria = 35;
constexpr int32_t DataForm = 36;
constexpr int32_t Database = 37;
constexpr int32_t Extract = 38;
constexpr int32_t PrintArea = 39;
constexpr int32_t PrintTitles = 40;
constexpr int32_t Recorder = 41;
constexpr int32_t SheetTitle = 42;
constexpr int32_t Address = 43;
constexpr int32_t Aqua = 44;
constexpr int32_t TagB = 45;
constexpr int32_t TagBig = 46;
constexpr int32_t Black = 47;
constexpr int32_t Blue = 48;
constexpr int32_t Col = 49;
constexpr int32_t Color = 50;
constexpr int32_t Contents = 51;
constexpr int32_t TagEm = 52;
constexpr int32_t Face = 53;
constexpr int32_t False = 54;
constexpr int32_t TagFont = 55;
constexpr int32_t Fuchsia = 56;
constexpr int32_t Gray = 57;
constexpr int32_t Green = 58;
constexpr int32_t TagH1 = 59; // "h1" .. "h6" are 59 .. 64
constexpr int32_t TagH6 = 64;
constexpr int32_t TagI = 65;
constexpr int32_t Lime = 66;
constexpr int32_t Maroon = 67;
constexpr int32_t Navy = 68;
constexpr int32_t Off = 69;
constexpr int32_t Olive = 70;
constexpr int32_t PointSize = 71;
constexpr int32_t Prefix = 72;
constexpr int32_t Protect = 73;
constexpr int32_t Purple = 74;
constexpr int32_t Red = 75;
constexpr int32_t Row = 76;
constexpr int32_t TagS = 77;
constexpr int32_t Silver = 78;
constexpr int32_t Size = 79;
constexpr int32_t TagSmall = 80;
constexpr int32_t TagStrike = 81;
constexpr int32_t TagStrong = 82;
constexpr int32_t TagSub = 83;
constexpr int32_t TagSup = 84;
constexpr int32_t Teal = 85;
constexpr int32_t True = 86;
constexpr int32_t TagTt = 87;
constexpr int32_t TagU = 88;
constexpr int32_t White = 89;
constexpr int32_t Width = 90;
constexpr int32_t Yellow = 91;
} // namespace Keyword

// Structured-reference keywords, given in lower case ("#all", "#this row", ...).
int32_t StructRefKeywordId(std::u16string_view text);
// Attributes of a font tag: "color", "face", "point-size", "size".
int32_t FontAttributeId(std::u16string_view text);
// Info types of the cell-information worksheet function.
int32_t CellInfoTypeId(std::u16string_view text);
// The sixteen HTML colour names.
int32_t HtmlColorNameId(std::u16string_view text);
// Rich-text HTML tags, opening ("b") and closing ("/b").
int32_t HtmlTagId(std::u16string_view text);
// Built-in defined names ("_xlnm.Print_Area", ...).
int32_t BuiltInNameId(std::u16string_view text);
// Boolean texts: "0", "1", "on", "off", "true", "false".
int32_t BoolTextId(std::u16string_view text);

} // namespace sorvelin::engine
