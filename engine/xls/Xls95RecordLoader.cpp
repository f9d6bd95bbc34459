/*
 * Turns BIFF5 workbook records into their BIFF8 shape while they are read, so that the code after
 * it handles one format. ConvertRecord is the centre: it rewrites a record's body in place and
 * returns true to pass it on, or false once the record is dropped or its content is held in the
 * loader. State gathered early serves later records: FONT and XF records decide the code page of a
 * cell's text, and sheets met in formulas collect in FExternSheets until RegisterExternSheets adds
 * them to the workbook's references. Substream starts bypass the conversion through FRawRead. Note
 * texts pile up across records until TakeNotes hands them over after the load.
 */
#include "engine/xls/Xls95RecordLoader.h"

#include <algorithm>
#include <string>

#include "engine/formats/XFRecord.h"
#include "engine/formats/XFRecordList.h"
#include "engine/foundation/BOFRecord.h"
#include "engine/foundation/ByteStrings.h"
#include "engine/foundation/ByteUtilsLe.h"
#include "engine/foundation/CodePageEncoding.h"
#include "engine/foundation/Encoding.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/ExcelString.h"
#include "engine/model/References.h"
#include "engine/model/Sheet.h"
#include "engine/model/WorkbookGlobals.h"
#include "engine/xls/EncryptionData.h"
#include "engine/xls/Ole2File.h"

namespace sorvelin::engine {

namespace {

// Substreams nest as BOF and EOF pairs, so the skipping loops below count these two ids to find
// the matching end.
constexpr std::int32_t BofId = 0x0809;
constexpr std::int32_t EofId = 0x000A;

// Records whose BIFF5 body is already their BIFF8 body, sorted.
constexpr std::uint16_t PassedOn[] = {
    10,  12,  13,  14,  15,  16,  17,  18,  19,  25,  29,  34,  38,  39,  40,   41,   42,   43,   61,  64,
    65,  85,  95,  96,  97,  99,  128, 129, 130, 131, 132, 134, 140, 141, 146,  153,  160,  161,  171, 189,
    190, 218, 221, 229, 431, 439, 444, 513, 515, 517, 520, 549, 566, 638, 2172, 2173, 2194, 4097,
};

// The binary search needs PassedOn in ascending order; an id added out of place could be missed,
// and its record would then be dropped by the default case of ConvertRecord.
bool IsPassedOn(std::int32_t id) {
    return std::binary_search(std::begin(PassedOn), std::end(PassedOn), static_cast<std::uint16_t>(id));
}

// Guards the fixed offsets read after it: a body shorter than size raises the invalid-file error
// instead of being read past its end.
void Xls95RecordLoaderRequire(const TBytes& data, std::size_t size) {
    if (data.size() < size) RaiseFileInvalid();
}

// A missing encoding counts as code page 0 and so as single-byte.
bool IsDoubleByte(const TEncoding* encoding) {
    const std::int32_t codePage = encoding ? encoding->CodePage() : 0;
    return codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950;
}

// Bytes of count characters from start in a double-byte code page.
std::size_t DoubleByteLength(const TEncoding* encoding, const TBytes& data, std::size_t start, std::size_t count) {
    const bool shiftJis = encoding->CodePage() == 932;
    std::size_t p = start;
    for (std::size_t c = 0; c < count && p < data.size(); ++c) {
        const std::uint8_t b = data[p];
        // In code page 932 the bytes 0xA0 to 0xDF stand for one character by themselves, which is
        // why its lead bytes form two ranges. Example: 82 A0 41 with a count of 2 steps by 2 and
        // then by 1, giving 3 bytes.
        const bool lead = shiftJis ? (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC) : b >= 0x81 && b <= 0xFE;
        p += lead ? 2 : 1;
    }
    return p - start;
}

// The bytes of a cell text whose 16-bit count stands at offset 6: a byte count, or, in a
// double-byte code page where the bytes do not fill the record as laid out, a character count.
std::size_t CellTextBytes(const TEncoding* encoding, const TBytes& data, bool rich) {
    // Both callers have checked that 8 bytes are there. A rich text is followed by a run count
    // byte and two bytes per run, so with a count of 5 the text ends at 13, and with 2 runs the
    // record must be 13 + 1 + 4 = 18 bytes long to fit. A plain text must end exactly with the
    // record.
    const std::size_t count = BytesToUInt16(data, 6);
    const std::size_t end = 8 + count;
    const bool fits = rich ? end < data.size() && end + 1 + 2 * static_cast<std::size_t>(data[end]) == data.size()
                           : end == data.size();
    if (fits || !IsDoubleByte(encoding)) return count;
    return DoubleByteLength(encoding, data, 8, count);
}

} // namespace

// ---- font code pages ----

std::int32_t TFontCodepageCache::GetCharset(std::int32_t storedXF) const {
    // An index outside the XF or font list gives charset 0, which CodePageOfCharset maps to 0, so
    // the cell falls back to the workbook's encoding instead of failing the load.
    if (storedXF < 0 || static_cast<std::size_t>(storedXF) >= FXFFonts.size()) return 0;
    std::int32_t font = FXFFonts[static_cast<std::size_t>(storedXF)];
    // Font index 4 does not exist: the fifth font read has index 5.
    if (font >= 4) --font;
    if (static_cast<std::size_t>(font) >= FFontCharsets.size()) return 0;
    return FFontCharsets[static_cast<std::size_t>(font)];
}

// Holds one encoding, that of the last charset set; null means the caller has to create it and
// pass it to SetEncoding.
const TEncoding* TFontCodepageCache::TryGetEncoding(std::int32_t charset) const {
    return charset == FLastCharset ? FLastEncoding.get() : nullptr;
}

// The cache owns the encoding and returns a plain pointer. The next call destroys the one before,
// so a pointer from here must not be kept across cells.
const TEncoding* TFontCodepageCache::SetEncoding(std::int32_t charset, std::unique_ptr<TEncoding> encoding) {
    FLastCharset = charset;
    FLastEncoding = std::move(encoding);
    return FLastEncoding.get();
}

// ---- the loader ----

TXls95RecordLoader::TXls95RecordLoader(TOle2File& file, std::unique_ptr<TEncryptionData> encryption,
                                       const TEncoding* encoding)
    : TXlsRecordLoader(file, std::move(encryption)), FCallerEncoding(encoding) {
    // Windows-1252 applies until a CODEPAGE record replaces it. With a caller's encoding
    // FOwnEncoding stays empty, so both being empty can only mean that LoadBOF found BIFF8
    // strings.
    if (!FCallerEncoding) FOwnEncoding = CreateCodePageEncoding(1252);
}

TXls95RecordLoader::~TXls95RecordLoader() = default;

// Maps a font's charset to the code page its text is stored in, for example 204 to 1251. Charsets
// not listed give 0, meaning that the font does not decide and the workbook's encoding is used.
std::int32_t TXls95RecordLoader::CodePageOfCharset(std::int32_t charset) {
    switch (charset) {
    case 128:
        return 932;
    case 129:
        return 949;
    case 134:
        return 936;
    case 136:
        return 950;
    case 161:
        return 1253;
    case 162:
        return 1254;
    case 177:
        return 1255;
    case 178:
        return 1256;
    case 186:
        return 1257;
    case 204:
        return 1251;
    case 238:
        return 1250;
    default:
        return 0;
    }
}

// Cell records hold their XF index at offset 4. A body too short for one gets the workbook's
// encoding here; the length checks of the conversion itself come separately.
const TEncoding* TXls95RecordLoader::CellEncoding(const TBytes& data) {
    if (data.size() < 6) return Encoding();
    return CellEncodingOf(BytesToUInt16(data, 4));
}

const TEncoding* TXls95RecordLoader::CellEncodingOf(std::int32_t storedXF) {
    // The caller's encoding is for every string of the file.
    if (FCallerEncoding || !FOwnEncoding) return Encoding();
    // The path is XF index to font, font to charset, charset to code page. It relies on the FONT
    // and XF records having been read before the cells that use them.
    const std::int32_t charset = FFontCodepages.GetCharset(storedXF);
    const std::int32_t codePage = CodePageOfCharset(charset);
    // Tested before the cache is touched, so cells in fonts without a code page of their own do
    // not push out the encoding kept for the others.
    if (codePage == 0) return Encoding();
    if (const TEncoding* kept = FFontCodepages.TryGetEncoding(charset)) return kept;
    return FFontCodepages.SetEncoding(charset, CreateCodePageEncoding(codePage));
}

void TXls95RecordLoader::ApplyCodePage(const TBytes& data) {
    // A caller's encoding wins over the file's record. The empty FOwnEncoding of a workbook with
    // BIFF8 strings must also stay empty, or ConvertRecord would start to decode those strings as
    // bytes.
    if (FCallerEncoding || !FOwnEncoding || data.size() < 2) return;
    std::int32_t codePage = BytesToUInt16(data, 0);
    // 0x8000 and 0x8001 are markers rather than code page numbers: the first means Mac Roman,
    // 10000, the second Windows-1252. Other values are used as they are.
    if (codePage == 0x8000)
        codePage = 10000;
    else if (codePage == 0x8001)
        codePage = 1252;
    FOwnEncoding = CreateCodePageEncoding(codePage);
}

// Reads the BOF that opens a substream and returns a new one that states version 0x0600, with the
// source's type and zeros elsewhere. Null means that the record read was not a BOF; a BOF under 4
// bytes raises.
std::unique_ptr<TBOFRecord> TXls95RecordLoader::LoadBOF() {
    std::int32_t id = 0;
    std::unique_ptr<TContinueRecord> chain;
    TBytes data;
    // ConvertRecord treats a BOF it meets as a stray substream and skips all of it. The flag makes
    // it let this one through untouched, and must be cleared again before normal records are read.
    FRawRead = true;
    ReadRecord(nullptr, id, chain, data);
    FRawRead = false;
    if (id != BofId) return nullptr;
    Xls95RecordLoaderRequire(data, 4);
    const std::int32_t version = BytesToUInt16(data, 0);
    std::int32_t type = BytesToUInt16(data, 2);
    // The substream of a chart object saved as a workbook of its own.
    if (type == 0x8000) type = TBOFType::Chart;
    // BIFF5 charts are not converted. A chart sheet is read as a worksheet of whatever cells its
    // substream holds (the data sheet of a chart object saved as a workbook has some): a chart
    // substream without its chart records would be a damaged BIFF8 chart sheet once saved.
    if (type == TBOFType::Chart) {
        // Stays set until EndSheet: BeginSheet uses it to list the sheet as a worksheet, and
        // ConvertRecord to keep the cells and drop the chart records.
        FChartData = true;
        type = TBOFType::Worksheet;
    }
    // A BIFF8 workbook inside: its strings are BIFF8 strings from here on.
    if (version == 0x0600 && type == TBOFType::Globals) FOwnEncoding.reset();
    TBytes body(16, 0);
    PutUInt16(body, 0, 0x0600);
    PutUInt16(body, 2, type);
    return std::make_unique<TBOFRecord>(BofId, std::move(body));
}

// Reads one record unconverted and keeps it only if it is a BOF or an EOF, rebuilt in BIFF8 form;
// others are read and left out. nesting follows the depth, so the caller can tell when the
// substream it started in has closed.
void TXls95RecordLoader::ReadRawRecordInto(std::vector<TRecordPtr>& records, std::int32_t& nesting) {
    std::int32_t id = 0;
    std::unique_ptr<TContinueRecord> chain;
    TBytes data;
    FRawRead = true;
    ReadRecord(nullptr, id, chain, data);
    FRawRead = false;
    if (id == EofId) {
        records.emplace_back(std::make_unique<TEOFRecord>().release());
        --nesting;
    } else if (id == BofId) {
        Xls95RecordLoaderRequire(data, 4);
        TBytes body(16, 0);
        PutUInt16(body, 0, 0x0600);
        PutUInt16(body, 2, BytesToUInt16(data, 2));
        records.emplace_back(std::make_unique<TBOFRecord>(BofId, std::move(body)).release());
        ++nesting;
    }
}

// Keeps the globals and the load state for later records: AddXF stores formats and counts them
// there, and RegisterExternSheets does nothing while FGlobals is null.
void TXls95RecordLoader::BeginGlobals(TWorkbookGlobals& globals, TWorkbookLoader& state) {
    FGlobals = &globals;
    FLoadState = &state;
    TXlsRecordLoader::BeginGlobals(globals, state);
}

// Adds the entries from registered onward and moves the counter along, so it can be called again
// whenever the list has grown: with 3 entries and 1 registered, it adds entries 1 and 2. Without
// globals the counter stays, leaving the entries for a later call.
void RegisterExternSheetList(TWorkbookGlobals* globals, const TExternSheetList& list, std::int32_t& registered) {
    if (!globals) return;
    TReferences& references = globals->References();
    const std::int32_t sheets = globals->GetSheetCount();
    for (; registered < list.Count(); ++registered) {
        const TExternSheetEntry& entry = list.Items(registered);
        std::int32_t index;
        if (entry.IsLocal()) {
            const auto& local = static_cast<const TExternSheetLocalEntry&>(entry);
            index = references.GetOrAddLocalSheetRef(sheets, local.First, local.Last);
        } else {
            const auto& external = static_cast<const TExternSheetExternEntry&>(entry);
            // An index other than the entry's place in the list would make formulas already
            // converted point at the wrong sheet, so the load stops with an error.
            index = references.GetOrAddExternalSheetRef(external.Book, external.First, external.Last);
        }
        // The converted formulas hold these indexes.
        if (index != registered) Raise(TEngineError::AdapterInternalError);
    }
}

void TXls95RecordLoader::RegisterExternSheets() {
    RegisterExternSheetList(FGlobals, FExternSheets, FRegisteredSheets);
}

void TXls95RecordLoader::BeginSheet(TSheet& sheet) {
    // The sheet list is complete: the formulas' sheets can join the references (cells read
    // in virtual mode show their formulas as they come).
    RegisterExternSheets();
    // AddNoteText ties notes to this sheet and ignores them while it is null.
    FSheet = &sheet;
    // Listed as a worksheet from here on, so that the saves hold it as one.
    if (FChartData && FGlobals && SheetIndex >= 0 && SheetIndex < FGlobals->GetSheetCount())
        FGlobals->BoundSheets().Records().Record(SheetIndex).SetSheetKind(0);
    TXlsRecordLoader::BeginSheet(sheet);
}

void TXls95RecordLoader::EndSheet(TSheet& sheet) {
    // Cleared here so that the next sheet's records are not filtered as those of a chart's data
    // sheet.
    FChartData = false;
    TXlsRecordLoader::EndSheet(sheet);
}

// Rewrites a number (id 3) or text (id 4) cell into record 515 or 516. The three attribute bytes
// at offsets 4 to 6 give way to a 16-bit XF index, so a number shrinks from 15 bytes to 4 + 2 + 8
// = 14.
bool TXls95RecordLoader::ConvertChartDataCell(std::int32_t& id, TBytes& data) {
    // Row, column, three attribute bytes, then the value. The cells take the default cell format.
    constexpr std::int32_t DefaultCellXF = 15;
    if (id == 3) {
        Xls95RecordLoaderRequire(data, 15);
        TBytes body(data.begin(), data.begin() + 4);
        AppendUInt16(body, DefaultCellXF);
        body.insert(body.end(), data.begin() + 7, data.begin() + 15);
        data = std::move(body);
        id = 515;
        return true;
    }
    // The text's length is the single byte at offset 7 and its bytes start at 8. The count written
    // is that of the decoded characters, which can be smaller than the byte count.
    Xls95RecordLoaderRequire(data, 8);
    const TEncoding* encoding = Encoding() ? Encoding() : &TEncoding::Default();
    const std::u16string text = ReadByteStringN(data, 8, data[7], *encoding);
    TBytes body(data.begin(), data.begin() + 4);
    AppendUInt16(body, DefaultCellXF);
    AppendUInt16(body, static_cast<std::int32_t>(text.size()));
    AppendBiff8Chars(body, text);
    data = std::move(body);
    id = 516;
    return true;
}

void TXls95RecordLoader::AddNoteText(const TBytes& data) {
    Xls95RecordLoaderRequire(data, 6);
    const std::int32_t row = BytesToUInt16(data, 0);
    // A note longer than one record goes on in NOTE records of row 0xFFFF.
    if (row == 0xFFFF) {
        // A continuation belongs to the last note begun. With no such note, or one from another
        // sheet, it is ignored.
        if (FNotes.empty() || FNotes.back().Sheet != FSheet) return;
        TPendingNote& note = FNotes.back();
        // In the first record the count at offset 4 is the length of the whole note; in a
        // continuation it is that of the piece. A note of 3000 bytes with 2048 read has room for
        // 952 more, and the smallest of piece, bytes present and room is taken.
        const std::size_t room = note.Length > note.Text.size() ? note.Length - note.Text.size() : 0;
        const std::size_t count = std::min({static_cast<std::size_t>(BytesToUInt16(data, 4)), data.size() - 6, room});
        note.Text.insert(note.Text.end(), data.begin() + 6, data.begin() + 6 + static_cast<std::ptrdiff_t>(count));
        return;
    }
    if (!FSheet) return;
    // A BIFF5 sheet has 16384 rows and 256 columns, so a note beyond row 0x3FFF or column 0xFF
    // marks a damaged file.
    if (row > 0x3FFF || BytesToUInt16(data, 2) > 0xFF) RaiseFileInvalid();
    TPendingNote note;
    note.Sheet = FSheet;
    note.Row = row;
    note.Col = BytesToUInt16(data, 2);
    note.Length = static_cast<std::size_t>(BytesToUInt16(data, 4));
    note.Encoding = Encoding();
    const std::size_t count = std::min(note.Length, data.size() - 6);
    note.Text.assign(data.begin() + 6, data.begin() + 6 + static_cast<std::ptrdiff_t>(count));
    FNotes.push_back(std::move(note));
}

// Decodes the notes only now, with their pieces joined, so a double-byte character split between
// two NOTE records comes out whole. Notes without text are left out. The list is emptied, so a
// second call returns nothing.
std::vector<TXls95RecordLoader::TSheetNote> TXls95RecordLoader::TakeNotes() {
    std::vector<TSheetNote> notes;
    for (TPendingNote& pending : FNotes) {
        if (pending.Text.empty()) continue;
        TSheetNote note;
        note.Sheet = pending.Sheet;
        note.Row = pending.Row;
        note.Col = pending.Col;
        note.Text = ReadByteStringN(pending.Text, 0, pending.Text.size(), *pending.Encoding);
        notes.push_back(std::move(note));
    }
    FNotes.clear();
    return notes;
}

void TXls95RecordLoader::AfterLoad() {
    // Picks up sheets that formulas added since the last registration, and covers a workbook in
    // which BeginSheet never ran.
    RegisterExternSheets();
    TXlsRecordLoader::AfterLoad();
}

void TXls95RecordLoader::SkipSubstream() {
    // The BOF is still the next record at this point, so depth starts at 0 and the body runs
    // before the test; the first pass raises it to 1 and the matching EOF brings it back to 0. If
    // the next record is no BOF, just that one is skipped.
    std::int32_t nesting = 0;
    do {
        // Copied first, because ReadNextHeader puts the following record's header in RecordHeader.
        const std::int32_t id = RecordHeader.Id;
        const bool atEnd = Eof();
        SkipRecord();
        ReadNextHeader();
        if (id == BofId) ++nesting;
        if (id == EofId) --nesting;
        if (atEnd && id == EofId) break;
    } while (nesting > 0);
}

void TXls95RecordLoader::AddXF(const TBytes& data) {
    Xls95RecordLoaderRequire(data, 16);
    // Recorded before the early return and in file order, since GetCharset looks fonts up by the
    // XF index that the cells store.
    FFontCodepages.AddXF(BytesToUInt16(data, 0));
    if (!FGlobals || SheetIndex >= 0) return;
    if (FLoadState) ++FLoadState->XFCountRead;
    FGlobals->GetXFMap().AddXF(TXFRecord::CreateFromBiff5(0x00E0, Encoding(), &FGlobals->GetXFMap(),
                                                          FGlobals->GetPatterns(), FGlobals->GetBorders(), data));
}

// Replaces the byte string whose count stands at offset at by a BIFF8 string, keeping what comes
// before and after it. wideCount tells whether the source count has 16 bits or 8, outWideCount the
// same for the result. maxChars limits the decoded characters, not the bytes.
void TXls95RecordLoader::ConvertString(TBytes& data, std::size_t at, bool wideCount, bool outWideCount,
                                       const TEncoding* encoding, std::size_t maxChars) {
    Xls95RecordLoaderRequire(data, at + (wideCount ? 2 : 1));
    const std::size_t count = wideCount ? BytesToUInt16(data, at) : data[at];
    const std::size_t start = at + (wideCount ? 2 : 1);
    // A string longer than its record is a damaged file.
    std::u16string text = ReadByteStringN(data, start, count, *encoding);
    if (text.size() > maxChars) text.resize(maxChars);
    TBytes out(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(at));
    if (outWideCount)
        AppendUInt16(out, static_cast<std::int32_t>(text.size()));
    else
        out.push_back(static_cast<std::uint8_t>(std::min<std::size_t>(text.size(), 255)));
    // Cut to match the count byte just written, which cannot go above 255.
    if (!outWideCount && text.size() > 255) text.resize(255);
    AppendBiff8Chars(out, text);
    // The rest is found by the source's byte count, not by the characters written: a double-byte
    // text of 6 bytes may be 3 characters, yet the tail starts 6 bytes on.
    out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(start + count), data.end());
    data = std::move(out);
}

// Converts the formula whose 16-bit token size stands at position, with the tokens right after it.
// The bytes up to the tokens are kept; a size that reaches past the record raises.
void TXls95RecordLoader::ConvertFormulaAt(TBytes& data, std::size_t position, const TEncoding* encoding) {
    Xls95RecordLoaderRequire(data, position + 2);
    const std::size_t size = BytesToUInt16(data, position);
    const std::size_t start = position + 2;
    if (start + size > data.size()) RaiseFileInvalid();
    TBiff5FormulaConverter converter;
    converter.ConvertToBiff8(data, start, false, 5, encoding ? encoding : &TEncoding::Default(), encoding != nullptr,
                             nullptr, FExternSheets, start + size);
    TBytes out(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(start));
    // The size field counts the tokens alone, while the body grows by ResultSize, which is taken
    // from the converter separately.
    PutUInt16(out, position, static_cast<std::int32_t>(converter.Tokens().size()));
    out.resize(start + converter.ResultSize());
    converter.WriteResult(out, start);
    data = std::move(out);
    // Within a sheet, new entries are registered at once, as its cells may be shown while they are
    // read. Formulas in the globals wait for BeginSheet, when the sheet list is complete.
    if (SheetIndex >= 0) RegisterExternSheets();
}

// Rebuilds a defined name from its 14-byte header: name length at 3, formula size at 4, and the
// lengths of four texts at 10 to 13. Source and result share one order: name, tokens with array
// data, then texts. Without an encoding the record is BIFF8 already and stays as it is.
void TXls95RecordLoader::ConvertName(TBytes& data) {
    const TEncoding* encoding = Encoding();
    if (!encoding) return;
    Xls95RecordLoaderRequire(data, 14);
    const std::size_t nameLength = data[3];
    const std::size_t formulaSize = BytesToUInt16(data, 4);
    const std::size_t nameAt = 14;
    const std::u16string name = ReadByteStringN(data, nameAt, nameLength, *encoding);
    std::size_t at = nameAt + nameLength;
    TBytes tokens;
    if (data.size() > at) {
        if (at + formulaSize > data.size()) RaiseFileInvalid();
        TBiff5FormulaConverter converter;
        converter.ConvertToBiff8(data, at, false, 5, encoding, true, nullptr, FExternSheets, at + formulaSize);
        tokens = converter.Tokens();
        // The converter's trailing data ends with the rest of the record, the four texts, which
        // are decoded separately below and so must be left off. With 30 bytes after the tokens, 8
        // of them source array data, 22 are texts; trailing data of 34 then leaves 34 - 22 = 12
        // bytes of converted array data.
        const std::size_t arrayData =
            converter.TrailingDataSize() - (data.size() - at - formulaSize - converter.SourceArrayDataSize());
        tokens.insert(tokens.end(), converter.TrailingData().begin(),
                      converter.TrailingData().begin() + static_cast<std::ptrdiff_t>(arrayData));
        PutUInt16(data, 4, static_cast<std::int32_t>(converter.Tokens().size()));
        // Moves on by the source sizes, since the texts are read from the source record and the
        // converted formula may differ in length.
        at += formulaSize + converter.SourceArrayDataSize();
    } else {
        PutUInt16(data, 4, 0);
    }
    // Menu text, description, help topic, status-bar text.
    std::u16string texts[4];
    for (std::size_t i = 0; i < 4; ++i) {
        // A text of length 0 takes no bytes, and texts missing at the end of the record stay empty
        // rather than raising.
        const std::size_t length = data[10 + i];
        if (length == 0 || data.size() <= at) continue;
        texts[i] = ReadByteStringN(data, at, length, *encoding);
        at += length;
    }
    TBytes out(data.begin(), data.begin() + 14);
    // The lengths are written again in characters, capped at 255, and the same cap is applied to
    // the strings below so that count and content agree.
    out[3] = static_cast<std::uint8_t>(std::min<std::size_t>(name.size(), 255));
    PutUInt16(out, 6, 0);
    for (std::size_t i = 0; i < 4; ++i)
        out[10 + i] = static_cast<std::uint8_t>(std::min<std::size_t>(texts[i].size(), 255));
    AppendBiff8Chars(out, name.substr(0, 255));
    out.insert(out.end(), tokens.begin(), tokens.end());
    for (const std::u16string& text : texts)
        if (!text.empty()) AppendBiff8Chars(out, text.substr(0, 255));
    data = std::move(out);
}

// Converts a cell text with formatting runs. Each run is a pair of bytes that becomes a pair of
// 16-bit values, so 05 02 turns into 05 00 02 00, and the run count widens in the same way.
void TXls95RecordLoader::ConvertRString(TBytes& data, const TEncoding* encoding) {
    Xls95RecordLoaderRequire(data, 8);
    const std::size_t count = CellTextBytes(encoding, data, true);
    const std::u16string text = ReadByteStringN(data, 8, count, *encoding);
    TBytes out(data.begin(), data.begin() + 6);
    AppendUInt16(out, static_cast<std::int32_t>(text.size()));
    AppendBiff8Chars(out, text);
    std::size_t at = 8 + count;
    // A record that ends with its text has no runs. If the count claims more than is there, whole
    // pairs are kept: a count of 4 with 5 bytes left gives 2 runs.
    std::size_t runs = at < data.size() ? data[at] : 0;
    ++at;
    // Runs the record does not hold are not there: the text stays.
    if (runs > 0 && at + runs * 2 > data.size()) runs = data.size() > at ? (data.size() - at) / 2 : 0;
    AppendUInt16(out, static_cast<std::int32_t>(runs));
    for (std::size_t r = 0; r < runs; ++r) {
        AppendUInt16(out, data[at + r * 2]);
        AppendUInt16(out, data[at + r * 2 + 1]);
    }
    data = std::move(out);
}

// Widens each break from its 16-bit position alone to position, start and end, so 2 breaks grow
// from 6 bytes to 14. BIFF5 breaks have no extent, so they get the full one: rows up to 0xFFFF for
// a vertical break, columns up to 0xFF for a horizontal one.
void TXls95RecordLoader::ConvertPageBreaks(TBytes& data, bool vertical) {
    Xls95RecordLoaderRequire(data, 2);
    const std::size_t count = BytesToUInt16(data, 0);
    if (2 + count * 2 > data.size()) RaiseFileInvalid();
    TBytes out;
    out.reserve(2 + count * 6);
    AppendUInt16(out, static_cast<std::int32_t>(count));
    for (std::size_t i = 0; i < count; ++i) {
        AppendUInt16(out, BytesToUInt16(data, 2 + i * 2));
        AppendUInt16(out, 0);
        AppendUInt16(out, vertical ? 0xFFFF : 0xFF);
    }
    data = std::move(out);
}

// The order of the steps matters: raw reads pass first, then the chart filter, then records
// treated alike with or without an encoding, then the PassedOn list, and last the records that
// hold byte strings.
bool TXls95RecordLoader::ConvertRecord(std::int32_t& id, std::unique_ptr<TContinueRecord>& chain, TBytes& data) {
    if (FRawRead) return true;
    const TEncoding* encoding = Encoding();
    if (FChartData) {
        // Of a chart's data sheet only the cells are read; the chart itself is dropped, as
        // every BIFF5 chart is.
        if (id == 3 || id == 4) return ConvertChartDataCell(id, data);
        // Comes before the PassedOn test, so 4097, which that list would let through, is dropped
        // here. Lower ids are converted as on any worksheet.
        if (id >= 0x1000) return false;
    }
    switch (id) {
    case 47: // FILEPASS
        Raise(TEngineError::EncryptionUnsupported);
    case 60: // CONTINUE after nothing
        RaiseFileInvalid();
    case BofId:
        // A substream no record before it owns: nothing of it can be written back.
        data.clear();
        {
            // Depth starts at 1 because this BOF has already been read, unlike in SkipSubstream,
            // where it is still ahead.
            std::int32_t nesting = 1;
            while (nesting > 0) {
                const std::int32_t next = RecordHeader.Id;
                const bool atEnd = Eof();
                SkipRecord();
                ReadNextHeader();
                if (next == BofId) ++nesting;
                if (next == EofId) --nesting;
                if (atEnd && next == EofId) break;
            }
        }
        return false;
    case 93: // OBJ
        // The object type stands at offset 4; a body too short to hold it is dropped with the
        // other objects.
        if (data.size() >= 6 && BytesToUInt16(data, 4) == 5) {
            // A chart object carries its chart as the substream after it.
            if (RecordHeader.Id != BofId) RaiseFileInvalid();
            SkipSubstream();
            return false;
        }
        // A picture object goes on to the dispatch, which gives it the picture of the IMDATA record
        // after it; other objects are dropped.
        return data.size() >= 6 && BytesToUInt16(data, 4) == 8 && SheetIndex >= 0;
    case 127: // IMDATA
        return SheetIndex >= 0;
    case 66:
        ApplyCodePage(data);
        return false;
    case 140:
        // A BIFF8 workbook has its COUNTRY in the globals only; one written in a sheet makes the file unreadable.
        return SheetIndex < 0;
    case 224:
        AddXF(data);
        return false;
    case 6:
    case 1030:
        Xls95RecordLoaderRequire(data, 22);
        // Kept for the STRING record that may follow with the formula's text result, which carries
        // no XF index of its own.
        FLastFormulaXF = BytesToUInt16(data, 4);
        ConvertFormulaAt(data, 20, CellEncoding(data));
        chain.reset();
        return true;
    case 33:
    case 545:
        ConvertFormulaAt(data, 12, encoding);
        chain.reset();
        return true;
    case 1212:
        ConvertFormulaAt(data, 8, encoding);
        chain.reset();
        return true;
    case 24:
        ConvertName(data);
        chain.reset();
        return true;
    case 26:
    case 27:
        ConvertPageBreaks(data, id == 26);
        return true;
    case 125:
        Xls95RecordLoaderRequire(data, 10);
        data[8] |= 0x02;
        return true;
    case 574: {
        Xls95RecordLoaderRequire(data, 6);
        // The BIFF8 body is 18 bytes long. The first 6 bytes carry over, whatever followed them in
        // the source is dropped, and the bytes from 8 on are zero.
        TBytes body(18, 0);
        std::copy_n(data.begin(), 6, body.begin());
        PutUInt16(body, 6, 64);
        data = std::move(body);
        return true;
    }
    default:
        break;
    }
    // Tested after the switch above, so that 140, which is also in the list, is kept in the
    // globals only.
    if (IsPassedOn(id)) return true;
    // Fonts go on even without an encoding, since their charset is still recorded below.
    if (!encoding && id != 49) return true; // strings are BIFF8 strings already
    switch (id) {
    case 20:
    case 21:
        // An empty body has no count byte to read and passes as it is.
        if (!data.empty()) ConvertString(data, 0, false, true, encoding);
        return true;
    case 49: {
        Xls95RecordLoaderRequire(data, 15);
        // Fonts are added in file order, because GetCharset finds them by position.
        FFontCodepages.AddFont(data[12]);
        if (encoding) ConvertString(data, 14, false, false, encoding);
        return true;
    }
    case 91:
        Xls95RecordLoaderRequire(data, 4);
        // Adds the zero length of an empty name where the record ends before it, so that
        // ConvertString finds a count to read.
        if (data.size() < 5) data.push_back(0);
        ConvertString(data, 4, false, true, encoding);
        return true;
    case 92: {
        Xls95RecordLoaderRequire(data, 1);
        std::u16string user = ReadByteStringN(data, 1, data[0], *encoding);
        // The body has a fixed 112 bytes, filled up with spaces. At 31 characters, or 62 bytes
        // when stored wide, the name fits, so the resize below pads and never cuts it.
        if (user.size() > 31) user.resize(31);
        TBytes body;
        AppendUInt16(body, static_cast<std::int32_t>(user.size()));
        AppendBiff8Chars(body, user);
        body.resize(112, 0x20);
        data = std::move(body);
        return true;
    }
    case 133:
        Xls95RecordLoaderRequire(data, 7);
        // Counts named sheets too, so the number is the sheet's place: a third sheet without a
        // name becomes "Sheet3", written with length byte 6 and then converted like a name from
        // the file.
        ++FBoundSheetsRead;
        if (data[6] == 0) {
            // A sheet without a name (a chart object saved as a workbook) gets the one a new
            // sheet at its place would get.
            const std::string name = "Sheet" + std::to_string(FBoundSheetsRead);
            data.resize(7);
            data[6] = static_cast<std::uint8_t>(name.size());
            data.insert(data.end(), name.begin(), name.end());
        }
        ConvertString(data, 6, false, false, encoding);
        return true;
    case 214:
        ConvertRString(data, CellEncoding(data));
        return true;
    case 516: {
        Xls95RecordLoaderRequire(data, 8);
        const TEncoding* cell = CellEncoding(data);
        // Unlike ConvertRString, nothing after the text is carried over; the first 6 bytes, row,
        // column and XF index, are kept.
        const std::size_t bytes = CellTextBytes(cell, data, false);
        const std::u16string text = ReadByteStringN(data, 8, bytes, *cell);
        TBytes out(data.begin(), data.begin() + 6);
        AppendUInt16(out, static_cast<std::int32_t>(text.size()));
        AppendBiff8Chars(out, text);
        data = std::move(out);
        return true;
    }
    case 519:
        // Decoded in the code page of the last formula's font, or in the workbook's encoding if no
        // formula has been read.
        ConvertString(data, 0, true, true, FLastFormulaXF >= 0 ? CellEncodingOf(FLastFormulaXF) : encoding);
        return true;
    case 659:
        Xls95RecordLoaderRequire(data, 2);
        // A built-in style has no name.
        if ((BytesToUInt16(data, 0) & 0x8000) == 0) ConvertString(data, 2, false, true, encoding);
        return true;
    case 1054:
        ConvertString(data, 2, false, true, encoding);
        return true;
    case 28: // NOTE: its comment shape is made after the load
        // The text is stored in FNotes for TakeNotes, so the record itself is dropped; notes
        // outside a sheet are ignored.
        if (SheetIndex >= 0) AddNoteText(data);
        return false;
    // With an encoding, a record reaches the result only through PassedOn or a case of its own;
    // other ids end here and are dropped.
    default:
        return false;
    }
}

} // namespace sorvelin::engine
