/*
 * Turns a worksheet of Excel 2, 3 or 4, or an Excel 4 workbook, into a BIFF8 workbook stream in
 * memory, over which the loader is then created. The first 8 bytes decide the version and layout;
 * after that one rewriter walks the records and puts what it converts into a buffer per section.
 * Ending a sheet seals its stream and resets what belongs to that sheet alone. The last step sets
 * the workbook's sections in order and joins the sheets to them. From the second sheet on, font,
 * number format and cell format indexes are mapped to the workbook's shared lists.
 */
#include "engine/xls/Xls2_4RecordLoader.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "engine/foundation/ByteStrings.h"
#include "engine/foundation/ByteUtilsLe.h"
#include "engine/foundation/CodePageEncoding.h"
#include "engine/foundation/Encoding.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/Stream.h"
#include "engine/foundation/Utf16.h"
#include "engine/model/BoundSheetList.h"
#include "engine/xls/EncryptionData.h"

namespace sorvelin::engine {

namespace {

using B = TBiffStreamBuilder;

constexpr std::int32_t Xls24RecordLoaderWorksheetType = 0x0010;
// An Excel 4 workbook: its BOF opens a substream that holds the sheets, each a whole worksheet stream.
constexpr std::int32_t Xls24RecordLoaderWorkbookType = 0x0100;

void Require(const TBytes& data, std::size_t size) {
    if (data.size() < size) RaiseFileInvalid();
}

// Records whose body is their BIFF8 body already: the workbook's and the sheet's, sorted.
constexpr std::uint16_t GlobalsPassedOn[] = {14, 25, 34, 64, 96, 134, 140, 141, 431, 439, 444};
constexpr std::uint16_t SheetPassedOn[] = {12,  13,  15,  16,  17,  18,  19,  29,  38,  39,  40,  41,
                                           42,  43,  65,  85,  95,  99,  128, 129, 130, 131, 132, 153,
                                           160, 171, 221, 513, 515, 517, 520, 549, 566, 638};

// The search is binary, so an id put into either list out of order could be missed.
bool IsIn(std::span<const std::uint16_t> ids, std::int32_t id) {
    return std::binary_search(ids.begin(), ids.end(), static_cast<std::uint16_t>(id));
}

// The built-in names as Excel 2 spells them, by their one-character code.
constexpr std::array<const char16_t*, 10> BuiltInNames = {
    u"Consolidate_Area", u"Auto_Open",  u"Auto_Close",   u"Extract",  u"Database",
    u"Criteria",         u"Print_Area", u"Print_Titles", u"Recorder", u"Data_Form"};

// The system foreground and background colours have other indexes from Excel 5 on.
std::int32_t MapColor(std::int32_t index) {
    if (index == 24) return 64;
    if (index == 25) return 65;
    return index;
}

// Holds the state of one conversion. Whole records with their headers collect in section buffers;
// a sheet counts as finished once its name is in FSheetNames, and that is what switches Merging
// on.
class TRewriter {
public:
    TRewriter(const TEncoding* encoding, TExternSheetList& externSheets)
        : FCallerEncoding(encoding), FExternSheets(externSheets) {
        // Code page 1252 serves until a CODEPAGE record names another; with a caller's encoding no
        // own one is made.
        if (!FCallerEncoding) FOwnEncoding = CreateCodePageEncoding(1252);
    }

    TBytes Run(std::span<const std::uint8_t> bytes, const std::u16string& sheetName);

private:
    // The record at the position, its body with the CONTINUE records right after it; false at the end.
    static bool NextRecord(std::span<const std::uint8_t> bytes, std::size_t& position, std::int32_t& id, TBytes& data);
    // The records of one worksheet from the position after its BOF to its EOF; returns the position after it.
    std::size_t ReadSheet(std::span<const std::uint8_t> bytes, std::size_t position);
    // Closes the sheet read last under the name; the next sheet starts afresh.
    void EndSheet(const std::u16string& name);
    // The sheets of an Excel 4 workbook, from the position after its BOF.
    void ReadWorkbook(std::span<const std::uint8_t> bytes, std::size_t position);
    TBytes Finish();
    // The sheets after the first bring fonts, number formats and cell formats of their own: each is
    // the workbook's equal one, or is added. The first sheet's go in as they stand.
    bool Merging() const { return !FSheetNames.empty(); }
    std::int32_t MapXf(std::int32_t xf) const;
    void MapCellXf(TBytes& data, std::size_t at) const;

    const TEncoding* Encoding() const { return FCallerEncoding ? FCallerEncoding : FOwnEncoding.get(); }
    std::u16string Decode(const TBytes& data, std::size_t at, std::size_t count) const {
        return ReadByteStringN(data, at, count, *Encoding());
    }
    void Record(std::int32_t id, TBytes& data);
    // The BIFF8 row, column and XF of a cell.
    TBytes CellHeader(const TBytes& data, bool biff2) const;
    void Formula(const TBytes& data, bool biff2, std::int32_t version);
    void Array(const TBytes& data, bool biff2);
    void Name(const TBytes& data, bool biff2);
    void Font(const TBytes& data, bool biff2);
    void Xf(std::int32_t id, const TBytes& data);
    void AddXf(const TBiff5XF& xf) { B::PutRecord(FXfs, 224, xf.Body()); }
    void Note(const TBytes& data);
    void ColumnDefault(const TBytes& data);
    // The notes, their texts decoded, as the records the loader turns into comments.
    void PutNotes();
    // A converter for the sheet being read: its names come after those of the sheets before it, and
    // "this sheet" is it.
    TBiff5FormulaConverter SheetConverter() const {
        TBiff5FormulaConverter converter;
        // With two sheets done that defined 3 names together, the third sheet gets OwnSheet 2 and
        // NameOffset 3.
        converter.OwnSheet = static_cast<std::int32_t>(FSheetNames.size());
        converter.NameOffset = FSheetNameStart;
        return converter;
    }
    // A string with an 8-bit or 16-bit count at the position, as a BIFF8 string with a 16-bit count.
    void PutString(TBytes& out, const TBytes& data, std::size_t at, bool wideCount) const;
    // The BIFF8 size, tokens and array data of the tokens at [start, start + size) and the array data after them.
    void AppendTokens(TBytes& out, const TBytes& data, std::size_t start, std::size_t size, bool force3D,
                      std::int32_t version);

    const TEncoding* FCallerEncoding;
    std::unique_ptr<TEncoding> FOwnEncoding;
    TExternSheetList& FExternSheets;
    TExternSheetInFileList FInFileSheets;
    std::int32_t FVersion = 2;
    // FSheet starts empty for each sheet; the other buffers grow across the whole workbook.
    TBytes FGlobals, FFonts, FFormats, FXfs, FStyles, FNames, FSheet;
    bool FWindow1 = false;
    // Offset in FFonts of the body of the font added last, for a FONTCOLOR to patch; npos when no
    // font is waiting for one.
    std::size_t FLastFont = std::string::npos;
    // Cell format number that BIFF2 cells refer to when their 6-bit field holds 63.
    std::int32_t FIxfe = 0;
    // Number of formats written, which is also the index of the next one and equals the size of
    // FFormatTexts.
    std::int32_t FFormatCount = 0;
    // Names of the workbook so far, and how many of them the sheets before the current one defined.
    std::int32_t FNameCount = 0;
    std::int32_t FSheetNameStart = 0;
    bool FFirstXf = true;
    struct TNote {
        std::int32_t Row = 0;
        std::int32_t Col = 0;
        std::u16string Text;
    };
    std::vector<TNote> FNotes;
    // Sheets done, and what the sheet being read has in the workbook's lists: its fonts (by their
    // stored index), its number formats and its cell formats (by their position).
    std::vector<std::u16string> FSheetNames;
    std::vector<TBytes> FSheets;
    std::vector<std::int32_t> FFontMap, FFormatMap, FXfMap;
    std::vector<std::u16string> FFormatTexts;
};

// The bodies of the records of a section, in order.
std::vector<TBytes> Xls24RecordLoaderBodies(const TBytes& section) {
    std::vector<TBytes> bodies;
    for (std::size_t at = 0; at + 4 <= section.size();) {
        const std::size_t size = BytesToUInt16(section, at + 2);
        bodies.emplace_back(section.begin() + static_cast<std::ptrdiff_t>(at + 4),
                            section.begin() + static_cast<std::ptrdiff_t>(at + 4 + size));
        at += 4 + size;
    }
    return bodies;
}

// A font's stored index skips 4, from the oldest formats on.
std::int32_t Xls24RecordLoaderFontIndex(std::size_t position) {
    // Positions 0 to 3 are kept and position 4 becomes index 5.
    return static_cast<std::int32_t>(position < 4 ? position : position + 1);
}

std::int32_t TRewriter::MapXf(std::int32_t xf) const {
    if (!Merging()) return xf;
    // An index the sheet has not defined falls back to format 0.
    return xf >= 0 && static_cast<std::size_t>(xf) < FXfMap.size() ? FXfMap[static_cast<std::size_t>(xf)] : 0;
}

void TRewriter::MapCellXf(TBytes& data, std::size_t at) const {
    if (Merging() && data.size() >= at + 2) PutUInt16(data, at, MapXf(BytesToUInt16(data, at)));
}

// A body longer than one record: the rest follows in CONTINUE records.
void PutLongRecord(TBytes& section, std::int32_t id, std::span<const std::uint8_t> body) {
    constexpr std::size_t MaxBody = 8224;
    // A body of 20000 bytes becomes a record of 8224 and CONTINUE records of 8224 and 3552.
    B::PutRecord(section, id, body.first(std::min(body.size(), MaxBody)));
    for (std::size_t at = MaxBody; at < body.size(); at += MaxBody)
        B::PutRecord(section, 60, body.subspan(at, std::min(body.size() - at, MaxBody)));
}

void TRewriter::Note(const TBytes& data) {
    // Row, column, the byte count of this piece, the bytes; a note longer than one record goes on
    // in further NOTE records whose row is 0xFFFF.
    Require(data, 6);
    const std::int32_t row = BytesToUInt16(data, 0);
    std::u16string text = Decode(data, 6, BytesToUInt16(data, 4));
    // A continuation adds to the note before it and its column is ignored; with no note to add to,
    // it is dropped.
    if (row == 0xFFFF) {
        if (!FNotes.empty()) FNotes.back().Text += text;
        return;
    }
    FNotes.push_back({row, BytesToUInt16(data, 2), std::move(text)});
}

void TRewriter::PutNotes() {
    // Row and column, then the text as UTF-16 in pieces of at most 2048 characters (the next
    // pieces with row 0xFFFF), as the loader of the rewritten stream reads them.
    constexpr std::size_t Piece = 2048;
    for (const TNote& note : FNotes) {
        std::size_t at = 0;
        // The condition is tested after the first pass, so a note without text still gets one
        // record. A text of 5000 characters gives pieces of 2048, 2048 and 904.
        do {
            TBytes out;
            AppendUInt16(out, at == 0 ? note.Row : 0xFFFF);
            AppendUInt16(out, note.Col);
            const std::size_t count = std::min(Piece, note.Text.size() - at);
            for (std::size_t i = 0; i < count; ++i)
                AppendUInt16(out, note.Text[at + i]);
            B::PutRecord(FSheet, 28, out);
            at += count;
        } while (at < note.Text.size());
    }
    FNotes.clear();
}

void TRewriter::ColumnDefault(const TBytes& data) {
    // First column, last column plus 1, then 3 attribute bytes per column; the cell format is in
    // the low 6 bits of the first, after the two formats the first XF record adds in front.
    Require(data, 4);
    const std::int32_t first = BytesToUInt16(data, 0);
    const std::int32_t end = BytesToUInt16(data, 2);
    // An empty or oversized column range drops the record without an error, while a range longer
    // than its attribute bytes raises one: columns 2 to 4 need 4 + 3 * 3 = 13 bytes.
    if (end <= first || end > 256) return;
    if (4 + static_cast<std::size_t>(end - first) * 3 > data.size()) RaiseFileInvalid();
    TBytes out;
    AppendUInt16(out, first);
    AppendUInt16(out, end);
    for (std::int32_t col = first; col < end; ++col) {
        const std::int32_t bits = data[4 + static_cast<std::size_t>(col - first) * 3] & 0x3F;
        AppendUInt16(out, bits == 0 ? 0 : bits + 2);
    }
    B::PutRecord(FSheet, 32, out);
}

// Row and column are copied and the format word is worked out. BIFF2 keeps 3 attribute bytes after
// them, hence 7 bytes against 6.
TBytes TRewriter::CellHeader(const TBytes& data, bool biff2) const {
    Require(data, biff2 ? 7 : 6);
    TBytes out(data.begin(), data.begin() + 4);
    std::int32_t xf;
    if (biff2) {
        // The two cell formats that the first one of the file adds come first.
        const std::int32_t bits = data[4] & 0x3F;
        // Format 5 becomes 7; a field of 63 after an IXFE of 70 becomes 72.
        xf = (bits == 63 && FIxfe > 0 ? FIxfe : bits) + 2;
    } else {
        xf = MapXf(BytesToUInt16(data, 4));
    }
    AppendUInt16(out, xf);
    return out;
}

void TRewriter::PutString(TBytes& out, const TBytes& data, std::size_t at, bool wideCount) const {
    AppendByteStringAsBiff8(out, wideCount, data, at, *Encoding());
}

void TRewriter::AppendTokens(TBytes& out, const TBytes& data, std::size_t start, std::size_t size, bool force3D,
                             std::int32_t version) {
    if (start + size > data.size()) RaiseFileInvalid();
    TBiff5FormulaConverter converter = SheetConverter();
    converter.ConvertToBiff8(data, start, force3D, version, Encoding(), true, &FInFileSheets, FExternSheets,
                             start + size);
    // The size word counts the tokens alone; the array data goes after them uncounted.
    AppendUInt16(out, static_cast<std::int32_t>(converter.Tokens().size()));
    out.insert(out.end(), converter.Tokens().begin(), converter.Tokens().end());
    out.insert(out.end(), converter.TrailingData().begin(), converter.TrailingData().end());
}

void TRewriter::Formula(const TBytes& data, bool biff2, std::int32_t version) {
    Require(data, biff2 ? 17 : 18);
    TBytes out = CellHeader(data, biff2);
    // Cached result and option flags.
    if (biff2) {
        // BIFF2 has 8 result bytes and 1 flag byte, so a zero byte widens the flags to the word
        // the later formats store.
        out.insert(out.end(), data.begin() + 7, data.begin() + 16);
        out.push_back(0);
    } else {
        out.insert(out.end(), data.begin() + 6, data.begin() + 16);
    }
    AppendUInt32(out, 0);
    // BIFF2 stores the token size in one byte, the others in a word, which moves the token start
    // from 17 to 18.
    const std::size_t size = biff2 ? data[16] : BytesToUInt16(data, 16);
    AppendTokens(out, data, biff2 ? 17 : 18, size, false, version);
    B::PutRecord(FSheet, 6, out);
}

void TRewriter::Array(const TBytes& data, bool biff2) {
    Require(data, biff2 ? 8 : 10);
    // The range takes 6 bytes, two row words and two column bytes, in both layouts. In BIFF2 byte
    // 7 is already the token size, so the second option byte is written as 0.
    TBytes out(data.begin(), data.begin() + 6);
    out.push_back(data[6]);
    out.push_back(biff2 ? 0 : data[7]);
    AppendUInt32(out, 0);
    AppendTokens(out, data, biff2 ? 8 : 10, biff2 ? data[7] : BytesToUInt16(data, 8), false, biff2 ? 2 : FVersion);
    B::PutRecord(FSheet, 545, out);
}

// Converts a defined name into a BIFF8 NAME record. The BIFF2 flag bytes are first recast as the
// option word that later formats store, so that both layouts share the rest.
void TRewriter::Name(const TBytes& data, bool biff2) {
    std::int32_t options = 0;
    std::int32_t shortcut = 0;
    std::size_t length = 0;
    std::size_t size = 0;
    std::size_t nameAt = 0;
    if (biff2) {
        Require(data, 5);
        const bool macro = (data[0] & 0x02) != 0;
        const bool command = data[1] == 1;
        // For a macro, byte 1 equal to 1 gives options 0x0A; other values give 0x08, and only then
        // is the shortcut key kept.
        if (macro) options = command ? 0x0A : 0x08;
        if (data[0] & 0x04) options |= 0x10;
        if (macro && !command) shortcut = data[2];
        length = data[3];
        size = data[4];
        nameAt = 5;
    } else {
        Require(data, 6);
        options = BytesToUInt16(data, 0);
        shortcut = data[2];
        length = data[3];
        size = BytesToUInt16(data, 4);
        nameAt = 6;
    }
    std::u16string name = Decode(data, nameAt, length);
    if (biff2) {
        // The BIFF2 flags do not mark built-in names here, so the spelling decides: Print_Area is
        // entry 6 and becomes the single character 6 with option 0x20.
        for (std::size_t code = 0; code < BuiltInNames.size(); ++code)
            if (name == BuiltInNames[code]) {
                options |= 0x20;
                name = std::u16string(1, static_cast<char16_t>(code));
                break;
            }
    }
    if (name.empty() || name.size() > 255) RaiseFileInvalid();
    // Counted from the stored byte length, since the name may by now be a one-character code.
    const std::size_t tokensAt = nameAt + length;
    TBytes tokens;
    std::size_t tokenSize = 0;
    // A record that ends with the name gives a name without tokens, whatever size it states.
    if (data.size() > tokensAt) {
        if (tokensAt + size > data.size()) RaiseFileInvalid();
        TBiff5FormulaConverter converter = SheetConverter();
        converter.ConvertToBiff8(data, tokensAt, true, biff2 ? 2 : FVersion, Encoding(), true, &FInFileSheets,
                                 FExternSheets, tokensAt + size);
        tokenSize = converter.Tokens().size();
        tokens = converter.Tokens();
        tokens.insert(tokens.end(), converter.TrailingData().begin(), converter.TrailingData().end());
    }
    TBytes out;
    AppendUInt16(out, options);
    out.push_back(static_cast<std::uint8_t>(shortcut));
    out.push_back(static_cast<std::uint8_t>(name.size()));
    AppendUInt16(out, static_cast<std::int32_t>(tokenSize));
    AppendUInt16(out, 0);
    // A built-in name belongs to its sheet.
    AppendUInt16(out, (options & 0x20) ? static_cast<std::int32_t>(FSheetNames.size()) + 1 : 0);
    AppendUInt32(out, 0);
    B::PutChars(out, name);
    out.insert(out.end(), tokens.begin(), tokens.end());
    B::PutRecord(FNames, 24, out);
    // EndSheet turns this count into the next sheet's name offset, so it must rise once for each
    // record put into FNames.
    ++FNameCount;
}

// Builds a BIFF8 font body. Weight and underline are derived from option bits: bit 0 gives 700
// instead of 400, bit 2 gives underline 1.
void TRewriter::Font(const TBytes& data, bool biff2) {
    Require(data, biff2 ? 5 : 7);
    const std::int32_t options = BytesToUInt16(data, 2);
    TBytes out;
    AppendUInt16(out, BytesToUInt16(data, 0));
    AppendUInt16(out, options);
    // BIFF2 fonts carry no colour; 8 stands until a FONTCOLOR record replaces it.
    AppendUInt16(out, biff2 ? 8 : MapColor(BytesToUInt16(data, 4)));
    AppendUInt16(out, (options & 0x01) ? 700 : 400);
    AppendUInt16(out, 0);
    out.push_back((options & 0x04) ? 1 : 0);
    out.push_back(0);
    out.push_back(0);
    out.push_back(0);
    const std::size_t at = biff2 ? 4 : 6;
    std::u16string name = Decode(data, at + 1, data[at]);
    out.push_back(static_cast<std::uint8_t>(name.size()));
    B::PutChars(out, name);
    if (Merging()) {
        const std::vector<TBytes> fonts = Xls24RecordLoaderBodies(FFonts);
        const auto same = std::find(fonts.begin(), fonts.end(), out);
        // Without a match the position found is the list's size, which is where the font is about
        // to be added.
        FFontMap.push_back(Xls24RecordLoaderFontIndex(static_cast<std::size_t>(same - fonts.begin())));
        if (same != fonts.end()) return;
    }
    // Taken before the record is appended: the buffer's size plus the 4-byte header is where the
    // body will start.
    FLastFont = FFonts.size() + 4;
    B::PutRecord(FFonts, 49, out);
}

// The fill word and border bytes of Excel 3 and 4.
void ReadFillAndBorders(TBiff5XF& xf, const TBytes& data) {
    // Fill word 0xCE01 gives pattern 1, foreground 24 mapped to 64 and background 25 mapped to 65.
    const std::int32_t fill = BytesToUInt16(data, 6);
    xf.Pattern = fill & 0x3F;
    xf.Fore = MapColor((fill >> 6) & 0x1F);
    xf.Back = MapColor((fill >> 11) & 0x1F);
    for (std::size_t side = 0; side < 4; ++side) {
        // Style in the low 3 bits, colour in the upper 5: 0xC1 is style 1 with colour 24, mapped
        // to 64.
        xf.Style[side] = data[8 + side] & 7;
        xf.Color[side] = MapColor(data[8 + side] >> 3);
    }
}

// Unpacks the XF record of each old version into one TBiff5XF: 67 is BIFF2, 579 BIFF3 and 1091
// BIFF4. In a later sheet the result is compared with the workbook's list before it is added.
void TRewriter::Xf(std::int32_t id, const TBytes& data) {
    TBiff5XF xf;
    if (id == 67) {
        Require(data, 4);
        const std::int32_t format = data[2];
        const std::int32_t lines = data[3];
        xf.Font = data[0];
        xf.Protection = ((format >> 6) & 1) | (((format >> 7) & 1) << 1);
        xf.Alignment = (lines & 7) | 0x20;
        xf.Used = 0xB4;
        // Stands ahead of the assignment of Format, so the two extra records keep the default one.
        // They shift the file's formats by 2, which CellHeader and ColumnDefault allow for.
        if (FFirstXf) {
            // The first one stands for the style and for a cell format without a number format too.
            TBiff5XF style = xf;
            style.Protection |= 0xFFF4;
            AddXf(style);
            AddXf(xf);
            FFirstXf = false;
        }
        xf.Format = format & 0x3F;
        if (lines & 0x80) xf.Pattern = 17;
        // left, right, top, bottom in bits 3 to 6
        constexpr std::array<std::size_t, 4> sideOfBit = {1, 3, 0, 2};
        // A lines byte of 0x28 has bits 3 and 5 set, the left and top borders, stored at places 1
        // and 0.
        for (std::size_t bit = 0; bit < 4; ++bit)
            if (lines & (0x08 << bit)) {
                xf.Style[sideOfBit[bit]] = 1;
                xf.Color[sideOfBit[bit]] = 64;
            }
    } else {
        Require(data, 12);
        xf.Font = data[0];
        xf.Format = data[1];
        if (id == 579) {
            // BIFF3 spreads these out: the low 3 protection bits come from byte 2, the parent
            // style from the upper 12 bits of the word at 4.
            xf.Protection = (BytesToUInt16(data, 4) & 0xFFF0) | (data[2] & 7);
            xf.Alignment = (data[4] & 0x0F) | 0x20;
            xf.Used = data[3] & 0xFC;
        } else {
            // BIFF4 has protection and parent in one word already; the top two bits of byte 4 go
            // to the low bits of Used.
            xf.Protection = BytesToUInt16(data, 2);
            xf.Alignment = data[4] & 0x3F;
            xf.Used = (data[5] & 0xFC) | (data[4] >> 6);
        }
        ReadFillAndBorders(xf, data);
    }
    if (Merging()) {
        auto mapped = [](const std::vector<std::int32_t>& map, std::int32_t index) {
            return index >= 0 && static_cast<std::size_t>(index) < map.size() ? map[static_cast<std::size_t>(index)]
                                                                              : 0;
        };
        // Font 4 does not exist; the stored index past it is one more than its position.
        const std::int32_t fontPosition = xf.Font < 4 ? xf.Font : xf.Font - 1;
        xf.Font = mapped(FFontMap, fontPosition);
        xf.Format = mapped(FFormatMap, xf.Format);
        // A clear style bit means a cell format, whose upper 12 bits name its parent. With parent
        // 5 mapped to 21, 0x0051 becomes 0x0151. FXfMap holds only the formats read so far, so a
        // parent that comes later maps to 0.
        if ((xf.Protection & 0x04) == 0)
            xf.Protection = (xf.Protection & 0x0F) | (mapped(FXfMap, (xf.Protection >> 4) & 0xFFF) << 4);
        // Compared only after mapping, since the workbook's formats hold workbook indexes.
        const TBytes body = xf.Body();
        const std::vector<TBytes> xfs = Xls24RecordLoaderBodies(FXfs);
        const auto same = std::find(xfs.begin(), xfs.end(), body);
        FXfMap.push_back(static_cast<std::int32_t>(same - xfs.begin()));
        if (same != xfs.end()) return;
    }
    AddXf(xf);
}

// Sends one record on: to the workbook's settings, to the sheet as it stands, or through the
// conversion for its id. The body is changed in place where only a format index differs.
void TRewriter::Record(std::int32_t id, TBytes& data) {
    if (IsIn(GlobalsPassedOn, id)) {
        // The workbook's settings are those of its first sheet.
        if (!Merging()) B::PutRecord(FGlobals, id, data);
        return;
    }
    if (IsIn(SheetPassedOn, id)) {
        if (id == 513 || id == 515 || id == 517 || id == 638) MapCellXf(data, 4);
        // The format takes the low 12 bits and the top 4 are kept: with format 3 mapped to 17,
        // 0x1003 becomes 0x1011.
        if (id == 520 && data.size() >= 16) {
            PutUInt16(data, 14, MapXf(BytesToUInt16(data, 14) & 0x0FFF) | (BytesToUInt16(data, 14) & 0xF000));
        }
        B::PutRecord(FSheet, id, data);
        return;
    }
    TBytes out;
    switch (id) {
    case 1: // BLANK
        B::PutRecord(FSheet, 513, CellHeader(data, true));
        return;
    case 2: { // INTEGER: an RK integer holds every unsigned 16-bit value
        Require(data, 9);
        out = CellHeader(data, true);
        // The value sits above two flag bits, of which 2 marks an integer: 10 becomes 42.
        AppendUInt32(out, static_cast<std::uint32_t>(BytesToUInt16(data, 7)) << 2 | 2);
        B::PutRecord(FSheet, 638, out);
        return;
    }
    case 3: // NUMBER
        Require(data, 15);
        out = CellHeader(data, true);
        out.insert(out.end(), data.begin() + 7, data.begin() + 15);
        B::PutRecord(FSheet, 515, out);
        return;
    case 4: // LABEL
        Require(data, 8);
        out = CellHeader(data, true);
        PutString(out, data, 7, false);
        B::PutRecord(FSheet, 516, out);
        return;
    case 516:
        Require(data, 8);
        out = CellHeader(data, false);
        PutString(out, data, 6, true);
        B::PutRecord(FSheet, 516, out);
        return;
    case 5: // BOOLERR
        Require(data, 9);
        out = CellHeader(data, true);
        out.push_back(data[7]);
        out.push_back(data[8]);
        B::PutRecord(FSheet, 517, out);
        return;
    case 6:
        Formula(data, true, 2);
        return;
    case 518:
    case 1030:
        // The record id, not the version of the file, decides how the tokens are read.
        Formula(data, false, id == 518 ? 3 : 4);
        return;
    case 7:
    case 519:
        PutString(out, data, 0, id == 519);
        B::PutRecord(FSheet, 519, out);
        return;
    case 8: { // ROW
        Require(data, 8);
        out.assign(data.begin(), data.begin() + 8);
        out.resize(16, 0);
        if (data.size() > 17 && data[10] == 1) PutUInt16(out, 14, BytesToUInt16(data, 16) & 0x0FFF);
        B::PutRecord(FSheet, 520, out);
        return;
    }
    case 28:
        Note(data);
        return;
    case 32:
        ColumnDefault(data);
        return;
    case 93:  // OBJ
    case 127: // IMDATA: the picture of the OBJ before it
        // NextRecord has joined the CONTINUE pieces, so the body may exceed one record and has to
        // be split again.
        PutLongRecord(FSheet, id, data);
        return;
    case 23: // EXTERNSHEET
        Require(data, 1);
        // Writes no record: the list only serves the token conversions that follow it in this
        // sheet.
        FInFileSheets.Add(Decode(data, 1, data[0]));
        return;
    case 24:
    case 536:
        Name(data, id == 24);
        return;
    case 30:
    case 1054: {
        // Id 1054 has a word in front of the text, which is skipped because formats are numbered
        // by their order here.
        const std::size_t at = id == 30 ? 0 : 2;
        Require(data, at + 1);
        // The index is written as 16 bits, so a further format would wrap.
        if (FFormatCount > 0xFFFF) RaiseFileInvalid();
        const std::u16string text = Decode(data, at + 1, data[at]);
        if (Merging()) {
            const auto same = std::find(FFormatTexts.begin(), FFormatTexts.end(), text);
            FFormatMap.push_back(same != FFormatTexts.end() ? static_cast<std::int32_t>(same - FFormatTexts.begin())
                                                            : FFormatCount);
            if (same != FFormatTexts.end()) return;
        }
        FFormatTexts.push_back(text);
        AppendUInt16(out, FFormatCount++);
        AppendUInt16(out, static_cast<std::int32_t>(text.size()));
        B::PutChars(out, text);
        B::PutRecord(FFormats, 1054, out);
        return;
    }
    case 33:
    case 545:
        Array(data, id == 33);
        return;
    case 36: // COLWIDTH
        Require(data, 4);
        AppendUInt16(out, data[0]);
        AppendUInt16(out, data[1]);
        AppendUInt16(out, BytesToUInt16(data, 2));
        AppendUInt16(out, 0);
        AppendUInt16(out, 0x02);
        AppendUInt16(out, 0);
        B::PutRecord(FSheet, 125, out);
        return;
    case 125:
        Require(data, 10);
        MapCellXf(data, 6);
        out = data;
        out.resize(12, 0);
        out[8] |= 0x02;
        B::PutRecord(FSheet, 125, out);
        return;
    case 37: // DEFAULTROWHEIGHT
        Require(data, 2);
        AppendUInt16(out, 0);
        AppendUInt16(out, BytesToUInt16(data, 0) & 0x7FFF);
        B::PutRecord(FSheet, 549, out);
        return;
    case 47:
        Raise(TEngineError::EncryptionUnsupported);
    case 49:
    case 561:
        Font(data, id == 49);
        return;
    case 54:
    case 55: { // TABLE
        Require(data, id == 54 ? 12 : 16);
        out.assign(data.begin(), data.begin() + 7);
        out.push_back(0);
        // Id 54 has one input cell, 4 bytes padded to the 16-byte body, and byte 7 says whether
        // flag 0x04 is set; id 55 has two input cells and gets flag 0x08.
        if (id == 54) {
            if (data[7] != 0) out[6] |= 0x04;
            out.insert(out.end(), data.begin() + 8, data.begin() + 12);
            out.resize(16, 0);
        } else {
            out[6] |= 0x08;
            out.insert(out.end(), data.begin() + 8, data.begin() + 16);
        }
        B::PutRecord(FSheet, 566, out);
        return;
    }
    case 60:
        // NextRecord joins a CONTINUE to the record before it, so one arriving here has nothing to
        // continue.
        RaiseFileInvalid();
    case 61: // WINDOW1
        // The first window record read wins; later ones, from further sheets for instance, are
        // dropped.
        if (FWindow1) return;
        Require(data, 9);
        out.assign(data.begin(), data.begin() + 8);
        // Only the hidden bit is taken over. The words after it are active sheet 0, first tab 0,
        // one selected sheet and tab ratio 600.
        AppendUInt16(out, (data[8] & 0x01) | 0x38);
        AppendUInt16(out, 0);
        AppendUInt16(out, 0);
        AppendUInt16(out, 1);
        AppendUInt16(out, 600);
        B::PutRecord(FGlobals, 61, out);
        FWindow1 = true;
        return;
    case 62: { // WINDOW2
        Require(data, 9);
        std::int32_t options = 0;
        // Five flag bytes become bits 0 to 4: 1, 1, 0, 0, 1 gives 0x13.
        for (std::size_t bit = 0; bit < 5; ++bit)
            if (data[bit] != 0) options |= 1 << bit;
        AppendUInt16(out, options);
        AppendUInt16(out, BytesToUInt16(data, 5));
        AppendUInt16(out, BytesToUInt16(data, 7));
        AppendUInt16(out, 64);
        out.resize(18, 0);
        B::PutRecord(FSheet, 574, out);
        return;
    }
    case 574:
        Require(data, 6);
        out.assign(data.begin(), data.begin() + 6);
        AppendUInt16(out, 64);
        out.resize(18, 0);
        B::PutRecord(FSheet, 574, out);
        return;
    case 66: // CODEPAGE
        // A caller's encoding overrides the file's. Text decoded before this record keeps the
        // earlier code page.
        if (!FCallerEncoding && data.size() >= 2) {
            std::int32_t codePage = BytesToUInt16(data, 0);
            if (codePage == 0x8000)
                codePage = 10000;
            else if (codePage == 0x8001)
                codePage = 1252;
            FOwnEncoding = CreateCodePageEncoding(codePage);
        }
        return;
    case 67:
    case 579:
    case 1091:
        Xf(id, data);
        return;
    case 68: // IXFE
        Require(data, 2);
        FIxfe = BytesToUInt16(data, 0);
        return;
    case 69: // FONTCOLOR
        // The font body starts with height and options, 2 bytes each, so its colour is at offset
        // 4.
        if (FLastFont != std::string::npos && data.size() >= 2)
            PutUInt16(FFonts, FLastFont + 4, MapColor(BytesToUInt16(data, 0)));
        // Cleared so that a second FONTCOLOR cannot recolour the same font.
        FLastFont = std::string::npos;
        return;
    case 146: // PALETTE: only the 56 colours of a BIFF8 palette
        // The count and 56 colours of 4 bytes make 226 bytes; a palette with another count or a
        // shorter body is dropped.
        if (!Merging() && data.size() >= 2 && BytesToUInt16(data, 0) == 56 && data.size() >= 2 + 56 * 4)
            B::PutRecord(FGlobals, 146, data);
        return;
    case 161: // SETUP
        out.assign(34, 0);
        // A short record is accepted, its absent fields staying 0; of the option word only the low
        // 4 bits carry over.
        std::copy_n(data.begin(), std::min<std::size_t>(10, data.size()), out.begin());
        if (data.size() >= 12) PutUInt16(out, 10, BytesToUInt16(data, 10) & 0x0F);
        B::PutRecord(FSheet, 161, out);
        return;
    case 20:
    case 21:
        if (!data.empty()) PutString(out, data, 0, false);
        B::PutRecord(FSheet, id, out);
        return;
    case 26:
    case 27: { // page breaks
        Require(data, 2);
        const std::size_t count = BytesToUInt16(data, 0);
        if (2 + count * 2 > data.size()) RaiseFileInvalid();
        AppendUInt16(out, static_cast<std::int32_t>(count));
        // Each 2-byte break grows to 6 bytes with the full span across it, so 3 breaks turn 8
        // bytes into 20.
        for (std::size_t i = 0; i < count; ++i) {
            AppendUInt16(out, BytesToUInt16(data, 2 + i * 2));
            AppendUInt16(out, 0);
            AppendUInt16(out, id == 26 ? 0xFFFF : 0xFF);
        }
        B::PutRecord(FSheet, id, out);
        return;
    }
    case 659: // STYLE: the workbook's named styles are its first sheet's
        if (Merging()) return;
        Require(data, 2);
        if (BytesToUInt16(data, 0) & 0x8000) {
            Require(data, 4);
            out.assign(data.begin(), data.begin() + 4);
        } else {
            AppendUInt16(out, BytesToUInt16(data, 0));
            PutString(out, data, 2, false);
        }
        B::PutRecord(FStyles, 659, out);
        return;
    default:
        // An id that is in neither list and has no case is left out of the result without an
        // error.
        return;
    }
}

bool TRewriter::NextRecord(std::span<const std::uint8_t> bytes, std::size_t& position, std::int32_t& id, TBytes& data) {
    // Fewer than 4 bytes left count as the end, while a body reaching past the end raises an
    // error.
    if (position + 4 > bytes.size()) return false;
    id = BytesToUInt16(bytes, position);
    const std::size_t size = BytesToUInt16(bytes, position + 2);
    position += 4;
    if (position + size > bytes.size()) RaiseFileInvalid();
    data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(position),
                bytes.begin() + static_cast<std::ptrdiff_t>(position + size));
    position += size;
    // Only a CONTINUE right after a record carries on its body.
    while (id != 60 && position + 4 <= bytes.size() && BytesToUInt16(bytes, position) == 60) {
        const std::size_t more = BytesToUInt16(bytes, position + 2);
        if (position + 4 + more > bytes.size()) RaiseFileInvalid();
        data.insert(data.end(), bytes.begin() + static_cast<std::ptrdiff_t>(position + 4),
                    bytes.begin() + static_cast<std::ptrdiff_t>(position + 4 + more));
        position += 4 + more;
    }
    return true;
}

bool Xls24RecordLoaderIsBof(std::int32_t id) {
    return id == 0x0009 || id == 0x0209 || id == 0x0409 || id == 0x0809;
}

std::size_t TRewriter::ReadSheet(std::span<const std::uint8_t> bytes, std::size_t position) {
    std::int32_t nesting = 0;
    std::int32_t id = 0;
    TBytes data;
    while (NextRecord(bytes, position, id, data)) {
        // A substream inside the sheet (a chart) has nothing the sheet can use.
        if (Xls24RecordLoaderIsBof(id)) {
            // BOF and EOF pairs are counted, so that a chart's EOF does not end the sheet.
            ++nesting;
            continue;
        }
        if (id == 10) {
            if (nesting == 0) break;
            --nesting;
            continue;
        }
        if (nesting > 0) continue;
        Record(id, data);
        // A FONTCOLOR counts only for the font just before it; any other record of the sheet
        // between them, except id 50, cancels it.
        if (id != 49 && id != 561 && id != 69 && id != 50) FLastFont = std::string::npos;
    }
    return position;
}

// Seals the sheet just read. The order counts: notes go into FSheet before it is copied, and the
// buffers are cleared after.
void TRewriter::EndSheet(const std::u16string& name) {
    if (FXfs.empty()) {
        // Cells need a format to point to, also in a file without any.
        TBiff5XF style;
        style.Protection = 0xFFF5;
        style.Alignment = 0x20;
        AddXf(style);
        TBiff5XF cell;
        cell.Protection = 1;
        cell.Alignment = 0x20;
        // Index 0 is the style and 1 and 2 are cell formats, because a BIFF2 cell with format 0
        // points to 2 in CellHeader.
        AddXf(cell);
        AddXf(cell);
    }
    PutNotes();
    TBytes sheetStream;
    B::PutRecord(sheetStream, 0x0809, B::Bof(Xls24RecordLoaderWorksheetType));
    sheetStream.insert(sheetStream.end(), FSheet.begin(), FSheet.end());
    B::PutRecord(sheetStream, 10, {});
    FSheets.push_back(std::move(sheetStream));
    FSheetNames.push_back(name);
    FSheetNameStart = FNameCount;
    FSheet.clear();
    FInFileSheets = TExternSheetInFileList();
    FIxfe = 0;
    FLastFont = std::string::npos;
    FFontMap.clear();
    FFormatMap.clear();
    FXfMap.clear();
}

void TRewriter::ReadWorkbook(std::span<const std::uint8_t> bytes, std::size_t position) {
    // The workbook's own records, then per sheet a header (the size of the sheet's stream and its
    // name) and the sheet's stream. Other sheets (charts, macro sheets) are passed over.
    std::u16string name;
    std::int32_t id = 0;
    TBytes data;
    while (NextRecord(bytes, position, id, data)) {
        if (id == 0x008F) {
            // Four size bytes, a length byte, then the name; the length is capped at the bytes
            // present. The size is not used, as the sheet's EOF shows where it ends.
            name = data.size() > 4 ? Decode(data, 5, std::min<std::size_t>(data[4], data.size() - 5)) : u"";
            continue;
        }
        if (Xls24RecordLoaderIsBof(id)) {
            if (data.size() < 4 || BytesToUInt16(data, 2) != Xls24RecordLoaderWorksheetType) {
                TBytes skipped;
                std::int32_t nesting = 0;
                while (NextRecord(bytes, position, id, skipped)) {
                    if (Xls24RecordLoaderIsBof(id)) ++nesting;
                    // The old count is tested before it drops: with one inner substream the first
                    // EOF takes it from 1 to 0 and the second one ends the loop.
                    if (id == 10 && nesting-- == 0) break;
                }
            } else {
                position = ReadSheet(bytes, position);
                // The number counts the worksheets kept so far, so an unnamed one after two others
                // becomes Sheet3.
                if (name.empty()) name = u"Sheet" + ToUtf16(std::to_string(FSheets.size() + 1));
                EndSheet(name);
            }
            name.clear();
            continue;
        }
        // The workbook's code page and window; the sheets bring the rest.
        if (id == 66 || id == 61) Record(id, data);
    }
    if (FSheets.empty()) RaiseFileInvalid();
}

TBytes TRewriter::Run(std::span<const std::uint8_t> bytes, const std::u16string& sheetName) {
    FVersion = TXls2_4RecordLoader::SniffVersion(bytes);
    if (FVersion == 0) RaiseFileInvalid();
    // Behind the BOF, whose header is 4 bytes and whose body is 4 or 6. SniffVersion has checked
    // that the first 8 bytes exist.
    const std::size_t position = 4 + static_cast<std::size_t>(BytesToUInt16(bytes, 2));
    if (BytesToUInt16(bytes, 6) == Xls24RecordLoaderWorkbookType) {
        ReadWorkbook(bytes, position);
    } else {
        ReadSheet(bytes, position);
        EndSheet(sheetName);
    }
    return Finish();
}

TBytes TRewriter::Finish() {
    // Without any font record a default one is made, height 200 in twentieths of a point, as cell
    // formats point to a font. The name length 5 has to match Arial.
    if (FFonts.empty()) {
        TBytes font;
        AppendUInt16(font, 200);
        AppendUInt16(font, 0);
        AppendUInt16(font, 0x7FFF);
        AppendUInt16(font, 400);
        AppendUInt32(font, 0);
        AppendUInt16(font, 0);
        font.push_back(5);
        B::PutChars(font, u"Arial");
        B::PutRecord(FFonts, 49, font);
    }
    TBytes globals;
    B::PutRecord(globals, 0x0809, B::Bof(0x0005));
    globals.insert(globals.end(), FGlobals.begin(), FGlobals.end());
    if (!FWindow1) {
        TBytes window;
        for (std::int32_t v : {0, 0, 0x3000, 0x2000, 0x38, 0, 0, 1, 600})
            AppendUInt16(window, v);
        B::PutRecord(globals, 61, window);
    }
    // BIFF8 wants fonts, number formats, cell formats and styles in this order, with the sheet
    // list and the names after them.
    for (const TBytes* part : {&FFonts, &FFormats, &FXfs, &FStyles})
        globals.insert(globals.end(), part->begin(), part->end());
    std::vector<std::size_t> boundSheetAt;
    for (const std::u16string& sheetName : FSheetNames) {
        TBytes sheet;
        AppendUInt32(sheet, 0);
        sheet.push_back(0);
        sheet.push_back(0);
        const std::u16string name = MakeValidSheetName(sheetName);
        sheet.push_back(static_cast<std::uint8_t>(name.size()));
        B::PutChars(sheet, name);
        // Taken before the record is added, this is the offset of its body, whose first 4 bytes
        // hold the sheet's stream position; they are 0 so far, and Join gets the offsets with the
        // streams.
        boundSheetAt.push_back(globals.size() + 4);
        B::PutRecord(globals, 0x0085, sheet);
    }
    globals.insert(globals.end(), FNames.begin(), FNames.end());
    B::PutRecord(globals, 10, {});
    return B::Join(std::move(globals), boundSheetAt, FSheets);
}

} // namespace

std::int32_t TXls2_4RecordLoader::SniffVersion(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 8) return 0;
    const std::int32_t id = BytesToUInt16(bytes, 0);
    const std::size_t size = BytesToUInt16(bytes, 2);
    // The low byte of each BOF id is 9 and the high byte tells the version.
    if ((size != 4 && size != 6) || (id & 0xFF) != 0x09) return 0;
    std::int32_t version;
    switch (id >> 8) {
    case 0:
        version = 2;
        break;
    case 2:
        version = 3;
        break;
    case 4:
        version = 4;
        break;
    case 8: {
        // A later BOF over a worksheet of the old layout: its version word says which.
        const std::int32_t word = BytesToUInt16(bytes, 4) >> 8;
        // Word 0x0300 gives 3; 0x0600 is out of range and gives 4.
        version = word >= 2 && word <= 5 ? word : 4;
        break;
    }
    default:
        return 0;
    }
    const std::int32_t type = BytesToUInt16(bytes, 6);
    if (type == Xls24RecordLoaderWorkbookType && version == 4) return version;
    return type == Xls24RecordLoaderWorksheetType ? version : 0;
}

bool TXls2_4RecordLoader::IsBiff2To4(TStream& stream) {
    const std::int64_t position = stream.GetPosition();
    std::uint8_t head[8] = {};
    const std::size_t got = stream.Read(head, 8);
    // The position is put back before the answer, so the caller can go on to read the same bytes.
    stream.SetPosition(position);
    return got == 8 && SniffVersion(head) != 0;
}

TBytes TXls2_4RecordLoader::Rewrite(std::span<const std::uint8_t> bytes, const TEncoding* encoding,
                                    const std::u16string& sheetName, TExternSheetList& externSheets) {
    TRewriter rewriter(encoding, externSheets);
    return rewriter.Run(bytes, sheetName);
}

std::unique_ptr<TXls2_4RecordLoader> TXls2_4RecordLoader::Create(TStream& stream, const TEncoding* encoding,
                                                                 const std::u16string& sheetName,
                                                                 std::unique_ptr<TEncryptionData> encryption) {
    const std::int64_t left = stream.GetSize() - stream.GetPosition();
    // SniffVersion needs 8 bytes, and the upper limit keeps the size within a signed 32-bit
    // number.
    if (left < 8 || left > 0x7FFFFFFF) RaiseFileInvalid();
    TBytes bytes(static_cast<std::size_t>(left));
    stream.ReadBuffer(bytes.data(), bytes.size());
    TExternSheetList externSheets;
    // Has to run before the list is moved into the loader, since the conversion fills it.
    const TBytes rewritten = Rewrite(bytes, encoding, sheetName, externSheets);
    return std::make_unique<TXls2_4RecordLoader>(rewritten, std::move(externSheets), std::move(encryption));
}

} // namespace sorvelin::engine
