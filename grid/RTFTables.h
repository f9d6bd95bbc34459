#pragma once
// The font table, the colour table and the header of an RTF document, and the
// escaping of text that every part of the RTF writer shares.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "grid/StringGrid.h"

namespace sorvelin::grid {

// "\u" + the code unit as an unsigned decimal + "G", the one fallback character "\uc1" announces.
void AppendUnicodeEscape(std::u16string& out, char16_t c);
// One character as RTF: "\" "{" "}" escaped, characters above U+00FF as "\uN".
void AppendRTFEscaped(std::u16string& out, char16_t c);
// Text as RTF, each character as AppendRTFEscaped writes it. Line breaks are the caller's.
std::u16string RTFEscapeText(std::u16string_view text);

class TFontItem {
public:
    explicit TFontItem(std::u16string_view faceName) : FFaceName(faceName) {}
    const std::u16string& FaceName() const { return FFaceName; }
    // "\f" and the item's position.
    static std::u16string Code(int32_t index);
    // "{\fN\fnil Face;}"
    std::u16string GetText(int32_t index) const;

private:
    std::u16string FFaceName;
};

class TFontCollection {
public:
    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
    int32_t Add(std::u16string_view faceName);
    const TFontItem& GetItem(int32_t index) const { return FItems.at(static_cast<size_t>(index)); }
    // Position of the first item whose face equals faceName, ASCII letters compared without case; -1 when absent.
    int32_t IndexOf(std::u16string_view faceName) const;

private:
    std::vector<TFontItem> FItems;
};

class TFontTable {
public:
    // The code of the font with that face, adding it at the end when absent.
    std::u16string AddFont(std::u16string_view faceName);
    std::u16string AddFont(const TStringGrid::TFont& font) { return AddFont(font.Name); }
    int32_t IndexOf(std::u16string_view faceName) const { return FFonts.IndexOf(faceName); }
    int32_t Count() const { return FFonts.Count(); }
    const TFontCollection& Fonts() const { return FFonts; }
    // Empty without fonts, else "{\fonttbl" + every item + "}".
    std::u16string GetText() const;
    // Adds the faces of an RTF text's font table and remembers the number each was
    // declared with ("\fN"), so that FaceOfNumber finds it.
    void LoadFonts(std::u16string_view rtf);
    // The face declared as font number n by the last LoadFonts; nullptr when none was.
    const std::u16string* FaceOfNumber(int32_t n) const;

private:
    TFontCollection FFonts;
    std::map<int32_t, int32_t> FNumbers; // declared number -> item
};

class TColorTable {
public:
    // Index of the entry with that colour's RGB value (system colours resolved first),
    // adding it at the end when absent. The first colour added has index 0.
    int32_t AddColor(TColor clr);
    int32_t Count() const { return static_cast<int32_t>(FColors.size()); }
    // The resolved colour of an entry.
    TColor Color(int32_t index) const { return FColors.at(static_cast<size_t>(index)); }
    // Empty without colours, else "{\colortbl " + "\redR\greenG\blueB;" per entry + "}".
    std::u16string GetText() const;
    // Appends the entries of an RTF text's colour table in their order, one entry for
    // every ";" (RTF numbers colours by position); an empty entry reads as black.
    void LoadColors(std::u16string_view rtf);

private:
    std::vector<TColor> FColors;
};

class TRTFHeader {
public:
    TFontTable& FontTable() { return FFontTable; }
    const TFontTable& FontTable() const { return FFontTable; }
    TColorTable& ColorTable() { return FColorTable; }
    const TColorTable& ColorTable() const { return FColorTable; }
    std::u16string GetText() const;
    // Document formatting words written after the tables (the page's size and margins), empty
    // for the reader's default page.
    std::u16string PageSetup;

private:
    TFontTable FFontTable;
    TColorTable FColorTable;
    int32_t FViewKind = 4;
};

} // namespace sorvelin::grid
