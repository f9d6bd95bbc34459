#pragma once
// Builds one RTF document in memory: callers append keywords, text, tables, bullets,
// hyperlinks and pictures in document order; the engine keeps the font and colour
// tables and produces the whole document as text, a file or a byte stream.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "grid/RTFTables.h"
#include "grid/StringGrid.h"

namespace sorvelin::grid {

class TFileWriter;

enum class TRTFItemKind { rikKeyword, rikText, rikNewLine, rikAlignment, rikBulletItem };

class TRTFEngine {
public:
    using TFont = TStringGrid::TFont;
    using TImageList = TStringGrid::TImageList;

    TRTFEngine() = default;
    TRTFEngine(const TRTFEngine&) = delete;
    TRTFEngine& operator=(const TRTFEngine&) = delete;

    // --- character and paragraph formatting ---
    void AddFont(const TFont& font);                // "\fN"
    void AddFontName(std::u16string_view fontName); // "\fN"
    void AddFontSize(int32_t value);                // "\fs" + half-points
    void AddBold(bool value);
    void AddItalic(bool value);
    void AddUnderLine(bool value);
    void AddStrikeOut(bool value);
    void AddForeColor(TColor clr);
    void AddHighLightColor(TColor clr); // clNone: no highlight
    void AddBackGroundColor(TColor) {}  // a paragraph has no background here
    void AddHAlignment(TAlignment align);
    void AddParagraph(int32_t leftInd, int32_t rightInd); // "\li" + leftInd
    void AddTab();
    void AddNewLine(); // next bullet inside a list, else "\par"
    void AddPageBreak();
    void AddSuperScript();
    void AddSubScript();
    void AddNormalScript();
    void AddText(std::u16string_view text); // escaped; CR starts a paragraph, LF is dropped

    // --- tables (widths in twips) ---
    void StartTable(TAlignment align, bool withBorders);
    void AddColumn(int32_t colWidth);
    void StartRow();
    void NextCell();
    void AddCellColor(TColor clr); // shading of the current cell of the open row
    void EndRow();
    void AddRow();
    void EndTable();
    void ReDefColWidth(); // lets the caller define new columns for the following rows

    // --- bullet lists ---
    void StartBullet(std::u16string_view fontName, int32_t charNo);
    void NextBullet();
    void EndBullet();

    // A hyperlink field in the font's face, size and colour, underlined. Link and text
    // are escaped like any text.
    void AddHyperLink(std::u16string_view link, std::u16string_view text, const TFont& font);
    // Embeds a picture (at most 150 x 150 pixels, larger ones are shrunk) as a metafile
    // wrapping a device-independent bitmap; returns the group appended (empty for
    // nothing or an empty picture).
    std::u16string AddPicture(const platform::TBitmap* pic);

    // Cell text with the grid's mini-HTML tags, and cell text holding an RTF document.
    void AddHTML(std::u16string_view s);
    void AddRTF(std::u16string_view s);

    // --- output ---
    std::u16string GetText() const; // header + body + "\par}"
    void GetBuffer(std::u16string& buffer, std::u16string& fontTable, std::u16string& colorTable) const;
    // In Windows-1252 with a final CR LF; raises EGridError "Cannot Create " + name.
    void SaveToFile(const std::u16string& fileName) const;
    // One byte a character (the low 8 bits), no line end; nothing for a null stream.
    void SaveToStream(std::ostream* st) const;
    // A document too big to hold goes to the file as it grows: TakeBody moves the body written
    // so far to the file (the tables and the formatting state stay), the first time after the
    // header as the tables stand then. FinishFile adds the rest and the end, and when the tables
    // grew since the header was written, writes the file again under the header they need now.
    // The file is what SaveToFile would write.
    void TakeBody(TFileWriter& file);
    void FinishFile(TFileWriter& file);

    // --- state ---
    void SetImages(const TImageList* images) { FImages = images; }
    const TImageList* Images() const { return FImages; }
    TRTFHeader& Header() { return FRTFHeader; }
    const std::u16string& Body() const { return FText; }
    int32_t FontSize() const { return FFontSize; }
    TColor ForeColor() const { return FForeColor; }
    TAlignment HAlignment() const { return FHAlignment; }
    bool Bold() const { return FBold; }
    bool Italic() const { return FItalic; }
    bool UnderLine() const { return FUnderLine; }
    bool TableOpen() const { return FStartTable; }
    bool BulletOpen() const { return FStartBullet; }

private:
    struct TColumn {
        TColor Color;  // shading; white means none
        int32_t Right; // right edge in twips
    };

    void AppendItem(std::u16string_view s, TRTFItemKind kind);
    std::u16string BorderSet() const;

    TRTFHeader FRTFHeader;
    std::string FFileHeader; // the header TakeBody wrote
    bool FFileStarted = false;
    bool FNewLine = true;
    bool FIsPreviouseKW = true;
    std::u16string FText;
    bool FStartTable = false;
    int32_t FTableWidth = 0;
    bool FStartRow = false;
    bool FBold = false;
    bool FItalic = false;
    bool FUnderLine = false;
    TAlignment FHAlignment = TAlignment::taLeftJustify;
    int32_t FFontSize = 12;
    TColor FForeColor = 0;
    bool FStrikeOut = false;
    bool FStartBullet = false;
    int32_t FBulletChar = 0;
    std::u16string FBulletFont;
    TAlignment FTableAlignment = TAlignment::taLeftJustify;
    const TImageList* FImages = nullptr;
    int32_t FCurrentCol = -1;
    int32_t FTotalCol = 0;
    std::vector<TColumn> FColColorList;
    TColor FHighLightColor = platform::clNone;
    bool FWithBorders = false;
};

// Writes an RTF text in Windows-1252 with a final CR LF (the file is created or
// replaced once complete); raises EGridError "Cannot Create " + name when it cannot be
// created, "Cannot write " + name when writing fails.
void WriteRTFFile(const std::u16string& fileName, std::u16string_view text);

} // namespace sorvelin::grid
