/*
 * Turns a Pocket Excel file into an equivalent BIFF8 workbook stream in memory, from which the
 * record loader is then built. Create reads the rest of the stream and passes it to Rewrite, whose
 * TPxlRewriter walks the records one after another. The fixed part of a record is sized by a
 * table, and its characters or formula tokens are pulled from the same read position while it is
 * translated. Global records are collected by kind and put in BIFF8 order when the globals end;
 * each sheet fills its own buffer, and the pieces are joined last. The first BOF must come before
 * everything else, because it fixes the version by which later records are measured.
 */
#include "engine/xls/PxlRecordLoader.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "engine/formats/FormatRecord.h"
#include "engine/foundation/ByteUtilsLe.h"
#include "engine/foundation/CodePageEncoding.h"
#include "engine/foundation/Encoding.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/Stream.h"
#include "engine/xls/EncryptionData.h"

namespace sorvelin::engine {

namespace {

using B = TBiffStreamBuilder;

// The BOF kinds accepted here. They are compared with the kind word of the file and handed to
// B::Bof for the rewritten BOF.
constexpr std::int32_t GlobalsType = 5;
constexpr std::int32_t WorksheetType = 16;
// Cell formats of the file follow the Normal style's format this rewriting adds in front.
constexpr std::int32_t XFOffset = 1;
// Pocket Excel numbers its own formats from here on.
constexpr std::int32_t FirstCustomFormat = 233;

// The body size of a record type in a version-1 and a version-2 file; -1 for an unknown type.
std::int32_t BodySize(std::int32_t type, bool version2) {
    // Records carry no length of their own, so a wrong size here would misread everything after
    // it. The sizes leave out the type byte and any characters or tokens that follow the body. BOF
    // has one size for both versions, so it can be measured before the version is known.
    switch (type) {
    case 1:
        return 5;
    case 3:
        return 13;
    case 4:
    case 5:
        return 7;
    case 6:
        return 16;
    case 7:
        return 2;
    case 8:
        return 8;
    case 9:
    case 37:
    case 61:
    case 140:
        return 4;
    case 10:
        return 0;
    case 24:
        return version2 ? 7 : 5;
    case 29:
    case 65:
        return 9;
    case 30:
        return 1;
    case 47:
        return 14;
    case 49:
        return 15;
    case 62:
        return version2 ? 5 : 3;
    case 66:
    case 133:
        return 2;
    case 85:
        return 6;
    case 125:
        return version2 ? 9 : 6;
    case 224:
        return 22;
    default:
        return -1;
    }
}

// The colour index of a Pocket Excel colour byte: bit 7 set is automatic.
std::int32_t ColorIndex(std::uint8_t color, std::int32_t automatic) {
    // BIFF reserves indexes 0 to 7 for fixed colours and starts the palette at 8, so byte 2 gives
    // index 10. Byte 0x85 has bit 7 set and gives the automatic index the caller passed.
    return (color & 0x80) ? automatic : color + 8;
}

// Holds the state of one conversion. It keeps a view of the input and a reference to the extern
// sheet list, so both must outlive it, and Run can be called only once because it moves the
// finished buffers out.
class TPxlRewriter {
public:
    TPxlRewriter(std::span<const std::uint8_t> bytes, TExternSheetList& externSheets, double unitsPerPixel)
        : FBytes(bytes), FExternSheets(externSheets), FUnitsPerPixel(unitsPerPixel),
          FFormulaEncoding(CreateCodePageEncoding(1252)) {}

    TBytes Run();

private:
    // count characters from the stream: 8-bit (read as ASCII) in version 1, UTF-16 in version 2.
    std::u16string ReadChars(std::size_t count);
    std::span<const std::uint8_t> ReadBytes(std::size_t count);
    void Record(std::int32_t type, std::span<const std::uint8_t> body);
    // The buffer that records of the current section go to; raises FileInvalid outside the globals
    // and the sheets.
    TBytes& Section();
    TBytes CellHeader(std::span<const std::uint8_t> body) const;
    // The tokens that follow in the stream, as a BIFF8 size, tokens and array data.
    void AppendTokens(TBytes& out, std::size_t size);
    std::int32_t Biff8Format(std::int32_t pxlIndex);
    void EndGlobals();

    std::span<const std::uint8_t> FBytes;
    // The next unread byte. Run advances it over the type and body, and Record advances it further
    // over text and tokens.
    std::size_t FPosition = 0;
    TExternSheetList& FExternSheets;
    double FUnitsPerPixel;
    std::unique_ptr<TEncoding> FFormulaEncoding;
    // Decided by the first BOF, after which FVersionKnown keeps later ones from changing it.
    bool FVersion2 = false;
    bool FVersionKnown = false;
    // 0 before the first BOF, 1 in the globals, 2 between sections, 3 in a sheet.
    std::int32_t FState = 0;
    // The globals by kind, because BIFF8 wants them in a set order whatever order the file has.
    // EndGlobals joins them into FGlobals, so a part added to afterwards would be lost; that is
    // why the global record types check for state 1.
    TBytes FHead, FFonts, FFormats, FXfs, FBoundSheets, FNames, FGlobals;
    // Where the body of each sheet record starts: counted from the start of FBoundSheets at first,
    // from the start of FGlobals once EndGlobals has run.
    std::vector<std::size_t> FBoundSheetAt;
    std::vector<TBytes> FSheets;
    std::int32_t FFormatCount = 0;
    // Built-in formats of the file given a BIFF8 number, by their Pocket Excel index.
    std::map<std::int32_t, std::int32_t> FBuiltInFormats;
    std::int32_t FNextExtraFormat = 1000;
};

std::span<const std::uint8_t> TPxlRewriter::ReadBytes(std::size_t count) {
    // The check comes before the position moves, so a count reaching past the input raises and
    // nothing beyond it is viewed. The result is a view into FBytes, not a copy.
    if (FPosition + count > FBytes.size()) RaiseFileInvalid();
    const std::span<const std::uint8_t> out = FBytes.subspan(FPosition, count);
    FPosition += count;
    return out;
}

std::u16string TPxlRewriter::ReadChars(std::size_t count) {
    // The count is in characters: 3 of them take 3 bytes in version 1 and 6 in version 2.
    const std::span<const std::uint8_t> bytes = ReadBytes(FVersion2 ? count * 2 : count);
    std::u16string text;
    text.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (FVersion2) {
            text.push_back(static_cast<char16_t>(BytesToUInt16(bytes, i * 2)));
        } else {
            const std::uint8_t c = bytes[i];
            // A byte outside ASCII still yields one character, so the text always has exactly
            // count characters.
            text.push_back(c < 0x80 ? static_cast<char16_t>(c) : u'?');
        }
    }
    return text;
}

TBytes& TPxlRewriter::Section() {
    // In state 3 FSheets is never empty, since the BOF that sets the state adds the sheet first.
    // States 0 and 2 fall through to the error, which rejects cells standing outside a section.
    if (FState == 1) return FHead;
    if (FState == 3) return FSheets.back();
    RaiseFileInvalid();
}

// Widens the column from one byte to two and shifts the format index. The body 05 00 02 03 00 (row
// 5, column 2, format 3) becomes 05 00 02 00 04 00.
TBytes TPxlRewriter::CellHeader(std::span<const std::uint8_t> body) const {
    TBytes out;
    AppendUInt16(out, BytesToUInt16(body, 0));
    AppendUInt16(out, body[2]);
    AppendUInt16(out, BytesToUInt16(body, 3) + XFOffset);
    return out;
}

void TPxlRewriter::AppendTokens(TBytes& out, std::size_t size) {
    const std::span<const std::uint8_t> tokens = ReadBytes(size);
    TBiff5FormulaConverter converter;
    converter.ConvertToBiff8(tokens, 0, false, 5, FFormulaEncoding.get(), !FVersion2, nullptr, FExternSheets, size);
    // The size written is that of the converted tokens, which may differ from the size read. The
    // trailing data follows the tokens and is not counted in it.
    AppendUInt16(out, static_cast<std::int32_t>(converter.Tokens().size()));
    out.insert(out.end(), converter.Tokens().begin(), converter.Tokens().end());
    out.insert(out.end(), converter.TrailingData().begin(), converter.TrailingData().end());
}

std::int32_t TPxlRewriter::Biff8Format(std::int32_t pxlIndex) {
    // Zero stays the general format. Numbers from 233 on pass unchanged because FORMAT records are
    // numbered from 233 in file order, so 235 means the third one.
    if (pxlIndex <= 0 || pxlIndex >= FirstCustomFormat) return std::max(pxlIndex, 0);
    const auto known = FBuiltInFormats.find(pxlIndex);
    if (known != FBuiltInFormats.end()) return known->second;
    const TFormatRecordList none;
    const std::u16string text = none.GetPxlFormatString(pxlIndex);
    std::int32_t index = 0;
    if (!text.empty()) {
        // Looks for the BIFF8 built-in format with the same text; the lowest matching number wins,
        // and index stays 0 when there is none.
        for (std::int32_t b = 1; b < 50 && index == 0; ++b)
            if (BuiltInFormatString(b) == text) index = b;
        if (index == 0) {
            // A format of this table that has no BIFF8 number becomes a format of the workbook.
            index = FNextExtraFormat++;
            TBytes body;
            AppendUInt16(body, index);
            AppendUInt16(body, static_cast<std::int32_t>(text.size()));
            B::PutChars(body, text);
            B::PutRecord(FFormats, 1054, body);
        }
    }
    // Remembered even when the result is 0, so a format used by many cell formats is looked up
    // once and adds at most one FORMAT record.
    FBuiltInFormats[pxlIndex] = index;
    return index;
}

void TPxlRewriter::EndGlobals() {
    // The Normal style's format stands first; every cell format of the file follows it.
    TBiff5XF normal;
    normal.Protection = 0xFFF5;
    normal.Alignment = 0x20;
    TBytes xfs;
    // Being the first XF record, this one takes index 0, which is why XFOffset is 1: cell format 0
    // of the file becomes 1, and so on.
    B::PutRecord(xfs, 224, normal.Body());
    const std::uint8_t style[] = {0x00, 0x80, 0x00, 0xFF};
    TBytes styles;
    B::PutRecord(styles, 659, style);
    // Cell formats refer to fonts by number, so globals without a single font are rejected.
    if (FFonts.empty()) RaiseFileInvalid();
    FGlobals = std::move(FHead);
    for (const TBytes* part : {&FFonts, &FFormats, &xfs, &FXfs, &styles})
        FGlobals.insert(FGlobals.end(), part->begin(), part->end());
    // The sheet records are appended at this point, so their positions shift by the bytes before
    // them: with 500 bytes already written, a position of 4 becomes 504.
    const std::size_t boundSheets = FGlobals.size();
    for (std::size_t& at : FBoundSheetAt)
        at += boundSheets;
    FGlobals.insert(FGlobals.end(), FBoundSheets.begin(), FBoundSheets.end());
    FGlobals.insert(FGlobals.end(), FNames.begin(), FNames.end());
    B::PutRecord(FGlobals, 10, {});
}

// Translates one record. The body has exactly the size BodySize gave, which makes the fixed
// indexes below valid. A case whose record has text or tokens must read all of them, or Run would
// take the leftover bytes for the next record.
void TPxlRewriter::Record(std::int32_t type, std::span<const std::uint8_t> body) {
    TBytes out;
    switch (type) {
    case 9: { // BOF
        const std::int32_t version = BytesToUInt16(body, 0);
        const std::int32_t kind = BytesToUInt16(body, 2);
        if (!FVersionKnown) {
            if (version == 9)
                FVersion2 = false;
            else if (version == 270 || version == 271)
                FVersion2 = true;
            else
                Raise(TEngineError::PxlFormatInvalid);
            FVersionKnown = true;
        }
        // The only order accepted is the globals first, then worksheets, each beginning after the
        // EOF of the section before it.
        if (FState == 0 && kind == GlobalsType) {
            FState = 1;
            B::PutRecord(FHead, 0x0809, B::Bof(GlobalsType));
        } else if (FState == 2 && kind == WorksheetType) {
            FState = 3;
            FSheets.emplace_back();
            B::PutRecord(FSheets.back(), 0x0809, B::Bof(WorksheetType));
        } else {
            Raise(TEngineError::PxlFormatInvalid);
        }
        return;
    }
    case 10: // EOF
        if (FState == 1) {
            // EndGlobals writes the EOF of the globals itself, after the parts it joins, so none
            // is added here.
            EndGlobals();
        } else {
            B::PutRecord(Section(), 10, {});
        }
        FState = 2;
        return;
    case 47:
        // No password is tried here; loading stops at this record.
        Raise(TEngineError::FilePasswordProtected);
    case 1:
        B::PutRecord(Section(), 513, CellHeader(body));
        return;
    case 3:
        out = CellHeader(body);
        out.insert(out.end(), body.begin() + 5, body.begin() + 13);
        B::PutRecord(Section(), 515, out);
        return;
    case 5:
        out = CellHeader(body);
        out.push_back(body[5]);
        out.push_back(body[6]);
        B::PutRecord(Section(), 517, out);
        return;
    case 4: {
        out = CellHeader(body);
        const std::u16string text = ReadChars(static_cast<std::size_t>(BytesToUInt16(body, 5)));
        AppendUInt16(out, static_cast<std::int32_t>(text.size()));
        B::PutChars(out, text);
        B::PutRecord(Section(), 516, out);
        return;
    }
    case 6:
        out = CellHeader(body);
        out.insert(out.end(), body.begin() + 5, body.begin() + 13);
        // The eight result bytes are copied as they are. Of the flag byte the mask clears bits 2,
        // 5 and 7, and a zero byte widens it to the BIFF8 word.
        out.push_back(body[13] & 0x5B);
        out.push_back(0);
        AppendUInt32(out, 0);
        AppendTokens(out, static_cast<std::size_t>(BytesToUInt16(body, 14)));
        B::PutRecord(Section(), 6, out);
        return;
    case 7: {
        // The length is a word in version 2 but only the first body byte in version 1.
        const std::u16string text = ReadChars(FVersion2 ? static_cast<std::size_t>(BytesToUInt16(body, 0)) : body[0]);
        AppendUInt16(out, static_cast<std::int32_t>(text.size()));
        B::PutChars(out, text);
        B::PutRecord(Section(), 519, out);
        return;
    }
    case 8: {
        // Version 1 heights are multiplied by 15, so 17 becomes 255; version 2 heights are taken
        // as stored. The cap below keeps the top bit of the height word clear, which BIFF8 uses as
        // a flag.
        const std::int32_t height =
            FVersion2 ? BytesToUInt16(body, 2) : static_cast<std::int32_t>(std::lround(BytesToUInt16(body, 2) * 15.0));
        AppendUInt16(out, BytesToUInt16(body, 0));
        AppendUInt16(out, 0);
        AppendUInt16(out, 0);
        AppendUInt16(out, std::min(height, 0x7FFF));
        AppendUInt32(out, 0);
        AppendUInt16(out, 0xC0 | ((BytesToUInt16(body, 4) & 1) ? 0x20 : 0));
        // The format index of a ROW record occupies the low 12 bits, so the mask keeps the shifted
        // index out of the bits above.
        AppendUInt16(out, (BytesToUInt16(body, 6) + XFOffset) & 0x0FFF);
        B::PutRecord(Section(), 520, out);
        return;
    }
    case 24: { // NAME
        if (FState != 1) RaiseFileInvalid();
        // Version 2 puts an option word in front, so the length, token size and sheet sit two
        // bytes later than in version 1.
        const std::size_t at = FVersion2 ? 2 : 0;
        const bool hidden = FVersion2 && (BytesToUInt16(body, 0) & 1);
        const std::size_t length = body[at];
        const std::size_t size = static_cast<std::size_t>(BytesToUInt16(body, at + 1));
        const std::int32_t sheet = BytesToUInt16(body, at + 3);
        const std::u16string name = ReadChars(length);
        if (name.empty()) RaiseFileInvalid();
        AppendUInt16(out, hidden ? 0x01 : 0);
        out.push_back(0);
        out.push_back(static_cast<std::uint8_t>(name.size()));
        // BIFF8 puts the token size before the name but the tokens after it, so a zero holds the
        // place until the tokens are converted.
        const std::size_t sizeAt = out.size();
        AppendUInt16(out, 0);
        AppendUInt16(out, 0);
        // 0xFFFF marks a name that belongs to no single sheet, which BIFF8 writes as 0; other
        // numbers pass unchanged.
        AppendUInt16(out, sheet == 0xFFFF ? 0 : sheet);
        AppendUInt32(out, 0);
        B::PutChars(out, name);
        TBytes tokens;
        AppendTokens(tokens, size);
        // AppendTokens begins its output with a size word. That word moves into the place held
        // above, and the copy below starts after it.
        PutUInt16(out, sizeAt, BytesToUInt16(tokens, 0));
        out.insert(out.end(), tokens.begin() + 2, tokens.end());
        B::PutRecord(FNames, 24, out);
        return;
    }
    case 29: { // SELECTION
        out.push_back(3);
        AppendUInt16(out, BytesToUInt16(body, 6));
        AppendUInt16(out, body[8]);
        AppendUInt16(out, 0);
        AppendUInt16(out, 1);
        // One range is written. The file stores it as row, column, row, column, while BIFF8 wants
        // both rows first and then both columns as single bytes.
        AppendUInt16(out, BytesToUInt16(body, 0));
        AppendUInt16(out, BytesToUInt16(body, 3));
        out.push_back(body[2]);
        out.push_back(body[5]);
        B::PutRecord(Section(), 29, out);
        return;
    }
    case 30: { // FORMAT
        if (FState != 1) RaiseFileInvalid();
        const std::u16string text = ReadChars(body[0]);
        // The highest count let through is 65302, which gives number 65535, the last that fits the
        // word.
        if (FFormatCount > 0xFFFF - FirstCustomFormat) RaiseFileInvalid();
        AppendUInt16(out, FirstCustomFormat + FFormatCount++);
        AppendUInt16(out, static_cast<std::int32_t>(text.size()));
        B::PutChars(out, text);
        B::PutRecord(FFormats, 1054, out);
        return;
    }
    case 37:
        AppendUInt16(out, (BytesToUInt16(body, 0) & 1) ? 0x02 : 0);
        AppendUInt16(out, BytesToUInt16(body, 2));
        B::PutRecord(Section(), 549, out);
        return;
    case 49: { // FONT
        if (FState != 1) RaiseFileInvalid();
        out.assign(body.begin(), body.begin() + 14);
        // The colour is a single byte in the file but a word in BIFF8, so this also overwrites the
        // byte after it.
        PutUInt16(out, 4, ColorIndex(body[4], 0x7FFF));
        const std::u16string name = ReadChars(body[14]);
        out.push_back(static_cast<std::uint8_t>(name.size()));
        B::PutChars(out, name);
        B::PutRecord(FFonts, 49, out);
        return;
    }
    case 61: {
        // The window's position, size and options are fixed values; only the sixth word, the
        // active sheet, comes from the file.
        for (std::int32_t v : {0, 0, 0x3000, 0x2000, 0x38, std::int32_t{BytesToUInt16(body, 2)}, 0, 1, 600})
            AppendUInt16(out, v);
        B::PutRecord(Section(), 61, out);
        return;
    }
    case 62: { // sheet window
        std::int32_t options = 0xB6;
        // Only version 2 bodies have these two option bytes. They act as the low and high byte of
        // one word, so bit 0 of the second becomes 0x100.
        if (FVersion2) {
            if (body[3] & 0x08) options |= 0x08;
            if (body[4] & 0x01) options |= 0x100;
        }
        AppendUInt16(out, options);
        AppendUInt16(out, BytesToUInt16(body, 0));
        AppendUInt16(out, body[2]);
        AppendUInt16(out, 64);
        out.resize(18, 0);
        B::PutRecord(Section(), 574, out);
        return;
    }
    case 65:
        out.assign(body.begin(), body.begin() + 9);
        out.push_back(0);
        B::PutRecord(Section(), 65, out);
        return;
    case 66:
    case 140:
        out.assign(body.begin(), body.end());
        B::PutRecord(Section(), type, out);
        return;
    case 85:
        AppendUInt16(out, body[3]);
        B::PutRecord(Section(), 85, out);
        return;
    case 125: { // column format
        std::int32_t first, last, width, xf;
        bool hidden;
        if (FVersion2) {
            first = BytesToUInt16(body, 0);
            last = BytesToUInt16(body, 2);
            width = BytesToUInt16(body, 4);
            xf = BytesToUInt16(body, 6);
            hidden = body[8] & 1;
        } else {
            first = last = BytesToUInt16(body, 0);
            const std::int32_t pixels = BytesToUInt16(body, 2);
            // The low 14 bits are the width in pixels and bit 14 hides the column. At 256/7 units
            // per pixel, 70 pixels give 2560 units, which is 10 characters.
            width = static_cast<std::int32_t>(std::lround((pixels & 0x3FFF) * FUnitsPerPixel));
            hidden = (pixels & 0x4000) != 0;
            xf = BytesToUInt16(body, 4);
        }
        // BIFF8 sheets have 256 columns, so a range that is reversed or goes past column 255 is
        // rejected.
        if (first > last || last > 0xFF) RaiseFileInvalid();
        AppendUInt16(out, first);
        AppendUInt16(out, last);
        AppendUInt16(out, std::min(width, 0xFFFF));
        AppendUInt16(out, xf + XFOffset);
        AppendUInt16(out, hidden ? 0x03 : 0x02);
        AppendUInt16(out, 0);
        B::PutRecord(Section(), 125, out);
        return;
    }
    case 133: { // sheet
        if (FState != 1) RaiseFileInvalid();
        // A sheet without a name (a damaged workbook saved as it was read) is kept, as the xls reader keeps it.
        const std::u16string name = ReadChars(body[1]);
        // The 4 skips the type and size words of the record about to be appended. The body starts
        // with the offset of the sheet's BOF, unknown until the globals are complete, so it is
        // zero for now.
        FBoundSheetAt.push_back(FBoundSheets.size() + 4);
        AppendUInt32(out, 0);
        out.push_back(0);
        out.push_back(0);
        out.push_back(static_cast<std::uint8_t>(name.size()));
        B::PutChars(out, name);
        B::PutRecord(FBoundSheets, 133, out);
        return;
    }
    case 224: { // cell format
        if (FState != 1) RaiseFileInvalid();
        const std::int32_t font = BytesToUInt16(body, 0);
        // The two versions lay out this body differently: format, alignment and borders are at 4,
        // 12 and 13 in version 1, and at 2, 10 and 11 in version 2.
        const std::int32_t format = BytesToUInt16(body, FVersion2 ? 2 : 4);
        const std::uint8_t alignment = body[FVersion2 ? 10 : 12];
        const std::uint8_t borders = body[FVersion2 ? 11 : 13];
        TBiff5XF xf;
        // The file's fonts are numbered without the gap at 4 that BIFF leaves.
        xf.Font = font >= 4 ? font + 1 : font;
        xf.Format = Biff8Format(format);
        xf.Protection = 1;
        // The low four bits are kept. The high four are one more than the BIFF value, with 0
        // treated like 1: 0x32 becomes 0x22, and 0x02 stays 0x02.
        xf.Alignment = (alignment & 0x0F) | (std::max(0, (alignment >> 4) - 1) << 4);
        xf.Used = 0xFC;
        for (std::size_t side = 0; side < 4; ++side)
            if (borders & (1 << side)) {
                // bits: top, left, bottom, right
                xf.Style[side] = 1;
                xf.Color[side] = FVersion2 ? ColorIndex(body[16 + side], 64) : 64;
            }
        // 255 means no fill. It must be tested before ColorIndex, which would see bit 7 and return
        // the automatic colour.
        if (body[14] != 255) {
            xf.Pattern = 1;
            xf.Fore = ColorIndex(body[14], 64);
        }
        B::PutRecord(FXfs, 224, xf.Body());
        return;
    }
    // Each type BodySize knows has a case above, so this is reached only if a type is given a size
    // there without a translation here.
    default:
        Raise(TEngineError::PxlFormatInvalid);
    }
}

TBytes TPxlRewriter::Run() {
    while (FPosition < FBytes.size()) {
        const std::int32_t type = FBytes[FPosition++];
        // Measured with the version known so far, so the size must be looked up anew for each
        // record.
        const std::int32_t size = BodySize(type, FVersion2);
        // Without a length in the stream an unknown record cannot be skipped, so reading ends
        // here.
        if (size < 0) Raise(TEngineError::PxlTokenUnknown, {type});
        const std::span<const std::uint8_t> body = ReadBytes(static_cast<std::size_t>(size));
        Record(type, body);
    }
    // A file ending inside a section (its EOF missing) was cut short: what follows is lost, so it is
    // no file to open as if it were whole.
    if (FState != 2) RaiseFileInvalid();
    // Every sheet listed has its records, and no more.
    if (FSheets.empty() || FSheets.size() != FBoundSheetAt.size()) RaiseFileInvalid();
    return B::Join(std::move(FGlobals), FBoundSheetAt, FSheets);
}

} // namespace

// Tests for the type byte of a BOF, a known version and the globals kind: 09 0F 01 05 00 is
// version 271. The versions must match those Record accepts.
bool TPxlRecordLoader::IsPocketExcel(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 5 || bytes[0] != 9) return false;
    const std::int32_t version = BytesToUInt16(bytes, 1);
    return (version == 9 || version == 270 || version == 271) && BytesToUInt16(bytes, 3) == GlobalsType;
}

bool TPxlRecordLoader::IsPocketExcel(TStream& stream) {
    const std::int64_t position = stream.GetPosition();
    std::uint8_t head[5] = {};
    const std::size_t got = stream.Read(head, 5);
    // The position is restored whatever was read, so the caller can pass the same stream on to
    // Create. A stream with fewer than 5 bytes left gives false.
    stream.SetPosition(position);
    return got == 5 && IsPocketExcel(std::span<const std::uint8_t>(head, 5));
}

// The extern sheet list goes to the formula conversion of names and cells, so it belongs with the
// returned bytes and must be handed on together with them.
TBytes TPxlRecordLoader::Rewrite(std::span<const std::uint8_t> bytes, TExternSheetList& externSheets,
                                 double columnUnitsPerPixel) {
    TPxlRewriter rewriter(bytes, externSheets, columnUnitsPerPixel);
    return rewriter.Run();
}

std::unique_ptr<TPxlRecordLoader> TPxlRecordLoader::Create(TStream& stream,
                                                           std::unique_ptr<TEncryptionData> encryption) {
    const std::int64_t left = stream.GetSize() - stream.GetPosition();
    // Reading starts at the current position, not at the start of the stream. Fewer than 5 bytes
    // cannot hold the first BOF.
    if (left < 5 || left > 0x7FFFFFFF) RaiseFileInvalid();
    TBytes bytes(static_cast<std::size_t>(left));
    stream.ReadBuffer(bytes.data(), bytes.size());
    TExternSheetList externSheets;
    // A pixel of the default font's digit is 1/7 of a character.
    const TBytes rewritten = Rewrite(bytes, externSheets, 256.0 / 7.0);
    return std::make_unique<TPxlRecordLoader>(rewritten, std::move(externSheets), std::move(encryption));
}

} // namespace sorvelin::engine
