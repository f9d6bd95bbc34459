#pragma once
// Limits that bound rows, columns, formula texts and a few stored texts. The
// model always uses the xlsx grid; the smaller xls grid is checked only by the
// code that reads or writes xls files.
#include <cstdint>

namespace sorvelin::engine {

constexpr std::int32_t MaxRowIndex() {
    return 1048575;
}
constexpr std::int32_t MaxRowCount() {
    return MaxRowIndex() + 1;
}
constexpr std::int32_t MaxColIndex() {
    return 16383;
}
constexpr std::int32_t MaxColCount() {
    return MaxColIndex() + 1;
}
// Letters of the longest column name, "XFD".
constexpr std::int32_t MaxColLetters() {
    return 3;
}

constexpr std::int32_t MaxFormulaLength() {
    return 8192;
}
constexpr std::int32_t MaxFormulaLengthXls() {
    return 1024;
}
constexpr std::int32_t MaxFormulaLengthXlsx() {
    return 8192;
}
// Longest string constant inside a formula.
constexpr std::int32_t MaxStringLength() {
    return 255;
}

// Longest data-validation texts kept when writing.
constexpr std::int32_t MaxDvErrorTitleLength() {
    return 32;
}
constexpr std::int32_t MaxDvErrorTextLength() {
    return 225;
}
constexpr std::int32_t MaxDvPromptTitleLength() {
    return 32;
}
constexpr std::int32_t MaxDvPromptTextLength() {
    return 255;
}

// Most characters of a comment author kept in the binary note record.
constexpr std::int32_t MaxNoteAuthorLength() {
    return 54;
}
// Data size at which binary records are split.
constexpr std::int32_t MaxRecordDataLength() {
    return 8192;
}

// The process-wide xls-97 limits switch, off by default. While it is on,
// function calls take at most 30 arguments.
bool Xls97LimitsMode();
void SetXls97LimitsMode(bool on);

// Deflate level for an engine compression setting: 1 fastest, 2 none,
// 3 maximum, anything else the deflate default.
int MapCompressionLevel(int setting);
// Levels for zip entries and for other raw deflate streams.
int GetZipCompressionLevel();
int GetDeflateCompressionLevel();

} // namespace sorvelin::engine
