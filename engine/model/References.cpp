/*
 * Keeps a workbook's links to sheets, to its own or other books, and to names defined outside it,
 * and turns them to and from BIFF8 records and formula text. An entry of FExternRefs holds a
 * position in FSupBooks and a first and last sheet; the book record turns those sheet positions
 * into names. On load the books come first, because external names and cached values attach to a
 * book already read. The GetOrAdd methods search before they append, so indexes already handed out
 * stay good. Copying between workbooks goes through CopyRef and CopyExternNameRef, which find or
 * rebuild the same entry at the destination.
 */
#include "engine/model/References.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <optional>
#include <utility>

#include "engine/foundation/ByteUtilsLe.h"
#include "engine/foundation/CellAddress.h"
#include "engine/foundation/DataStream.h"
#include "engine/foundation/DevuRerErrorInfo.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/XlsNamedRange.h"
#include "engine/model/BoundSheetList.h"
#include "engine/model/CellWorkbook.h"
#include "engine/model/NameRecordList.h"
#include "engine/model/SheetInfo.h"
#include "engine/model/WorkbookGlobals.h"

namespace sorvelin::engine {

namespace {

constexpr char16_t RefError[] = u"#REF!";
// What a sheet name that cannot be read shows in recovery mode.
constexpr char16_t InvalidSheetName[] = u"INVALID";
// Upper limit for the body of one book record. AppendName refuses a name that would go past it and
// does not split the list.
constexpr std::size_t MaxBody = 8224;

// ---- BIFF8 unicode strings over a flat body ----

// A string with a 1- or 2-byte count at pos; nothing when it runs past the body.
std::optional<std::u16string> ReadString(const TBytes& body, std::size_t& pos, int lengthSize) {
    // The extra 1 is the flags byte, which is present even when the string has no characters.
    if (pos + static_cast<std::size_t>(lengthSize) + 1 > body.size()) return std::nullopt;
    const std::size_t count = lengthSize == 2 ? BytesToUInt16(body, pos) : body[pos];
    pos += static_cast<std::size_t>(lengthSize);
    const std::uint8_t flags = body[pos++];
    std::size_t runs = 0, ext = 0;
    // Bit 8 announces a two-byte number of formatting runs and bit 4 a four-byte size of extra
    // data. Both counts stand before the characters, while what they count follows them.
    if (flags & 8) {
        if (pos + 2 > body.size()) return std::nullopt;
        runs = BytesToUInt16(body, pos);
        pos += 2;
    }
    if (flags & 4) {
        if (pos + 4 > body.size()) return std::nullopt;
        ext = BytesToUInt32(body, pos);
        pos += 4;
    }
    const std::size_t charSize = (flags & 1) ? 2 : 1;
    // pos cannot be past the end here, so the subtraction does not wrap. Testing before the text
    // is allocated keeps a false count from reading past the body.
    if (count * charSize > body.size() - pos) return std::nullopt;
    std::u16string text(count, u'\0');
    // Characters stored in one byte are the low halves of UTF-16 units, so they are widened with a
    // zero high byte and not run through a code page.
    for (std::size_t i = 0; i < count; ++i)
        text[i] = charSize == 2 ? static_cast<char16_t>(BytesToUInt16(body, pos + 2 * i))
                                : static_cast<char16_t>(body[pos + i]);
    pos += count * charSize;
    // Runs take four bytes each. They are skipped and not kept, but pos must land behind them,
    // since ReadStrings reads the next string from there.
    if (runs * 4 + ext > body.size() - pos) return std::nullopt;
    pos += runs * 4 + ext;
    return text;
}

// Writes the plain form that ReadString reads back, with no runs and no extra data. The count is
// cut to lengthSize bytes, so the caller must keep the text short enough. "AB" with a two-byte
// count becomes 02 00 00 41 42; one character above 0xFF makes the whole text two bytes a
// character.
void AppendString(TBytes& body, std::u16string_view text, int lengthSize) {
    const bool wide = std::any_of(text.begin(), text.end(), [](char16_t c) { return c > 0xFF; });
    if (lengthSize == 2)
        AppendUInt16(body, static_cast<std::uint16_t>(text.size()));
    else
        body.push_back(static_cast<std::uint8_t>(text.size()));
    body.push_back(wide ? 1 : 0);
    for (char16_t c : text) {
        if (wide)
            AppendUInt16(body, c);
        else
            body.push_back(static_cast<std::uint8_t>(c));
    }
}

TBytes WordBytes(std::uint16_t a, std::uint16_t b) {
    TBytes body;
    AppendUInt16(body, a);
    AppendUInt16(body, b);
    return body;
}

// ASCII letters of an invariant upper-casing; other characters stay.
std::u16string UpperAscii(std::u16string_view text) {
    std::u16string result(text);
    for (char16_t& c : result)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    return result;
}

bool SameIgnoringCase(std::u16string_view a, std::u16string_view b) {
    return GetOrdinalComparer().Equals(a, b);
}

// Joins the record with its Continue records in order, so a string or table that crosses a record
// boundary can be read with plain offsets. The result is a copy; changing it does not change the
// record.
TBytes ReferencesChainBody(const TxBaseRecord& record) {
    TBytes result = record.Data;
    for (const TxBaseRecord* c = record.Continue.get(); c; c = c->Continue.get())
        result.insert(result.end(), c->Data.begin(), c->Data.end());
    return result;
}

} // namespace

// ---- virtual paths ----

std::u16string EncodeVirtualPath(std::u16string_view path) {
    // The path is split into drive or server, folders and file, with control characters in place
    // of the separators. C:\dir\b.xls becomes 01 01 C, then dir, 03, b.xls. A broken reference
    // passes through as it is, and a blank path gives an empty string.
    if (path == RefError) return std::u16string(path);
    if (std::all_of(path.begin(), path.end(), [](char16_t c) { return c == u' ' || (c >= 9 && c <= 13); })) return {};
    const std::size_t cut = path.find_last_of(u"\\/");
    std::u16string dir = cut == std::u16string_view::npos ? std::u16string() : std::u16string(path.substr(0, cut));
    const std::u16string file(cut == std::u16string_view::npos ? path : path.substr(cut + 1));
    // The cut above was made at the last separator of either kind, so the file part holds none and
    // the folder part is the one that needs its slashes unified.
    std::replace(dir.begin(), dir.end(), u'/', u'\\');
    std::u16string result(1, u'\x01');
    if (std::all_of(dir.begin(), dir.end(), [](char16_t c) { return c == u' '; })) return result + file;
    const std::u16string full = dir + u"\\" + file;
    std::size_t skip = 0;
    // A network path: \\srv\share\b.xls starts with 01 01 @, and both leading backslashes are
    // skipped so that they do not turn into 03 marks.
    if (full.size() >= 2 && full[0] == u'\\' && full[1] == u'\\') {
        result += u"\x01@";
        skip = 2;
    } else if (full.size() >= 2 && full[1] == u':') {
        result += u'\x01';
        result += full[0];
        skip = full.size() >= 3 && full[2] == u'\\' ? 3 : 2;
    } else if (!full.empty() && full[0] == u'\\') {
        // A path from the root of the current drive: \dir\b.xls becomes 01 02, then dir, 03,
        // b.xls.
        result += u'\x02';
        skip = 1;
    }
    std::u16string rest = full.substr(skip);
    std::u16string out;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        // Tested before the single backslash, so that a step to the parent folder becomes one 04
        // and not two dots and a 03. The loop's own step and the 2 added here pass its three
        // characters.
        if (rest.compare(i, 3, u"..\\") == 0) {
            out += u'\x04';
            i += 2;
        } else if (rest[i] == u'\\') {
            out += u'\x03';
        } else {
            out += rest[i];
        }
    }
    return result + out;
}

// Undoes EncodeVirtualPath for text whose leading 01 the caller has already taken off. 01 C dir 03
// b.xls gives C:\dir\b.xls, and 01 @ gives the two backslashes of a network path.
std::u16string DecodeVirtualPath(std::u16string_view text) {
    std::u16string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c == 1) {
            // A drive mark at the very end has no letter after it, so decoding stops with what has
            // been gathered.
            if (i + 1 >= text.size()) break;
            const char16_t next = text[++i];
            if (next == u'@') {
                result += u"\\\\";
            } else {
                result += next;
                result += u":\\";
            }
        } else if (c == 2 || c == 3) {
            result += u'\\';
        } else if (c == 4) {
            // Control characters other than 1 to 4 fall through all the branches and are dropped;
            // from 0x20 up characters are kept.
            result += u"..\\";
        } else if (c > 0x1F) {
            result += c;
        }
    }
    return result;
}

// ---- TExternNameRecord ----

namespace {

// Lays out the body as an options word, a sheet word, two zero bytes, the name with a one-byte
// count, and the tail. The name thus starts at offset 6, where GetName and
// ReadDefinitionFromFormula look for it. The one-byte count is why a name over 255 characters
// raises.
std::unique_ptr<TExternNameRecord> MakeExternName(std::uint16_t options, std::uint16_t sheet,
                                                  const std::u16string& name, const TBytes& tail) {
    if (name.size() > 255) Raise(TEngineError::InvalidString);
    TBytes body = WordBytes(options, sheet);
    body.push_back(0);
    body.push_back(0);
    AppendString(body, name, 1);
    body.insert(body.end(), tail.begin(), tail.end());
    return std::make_unique<TExternNameRecord>(TExternNameRecord::RecordId, std::move(body));
}

} // namespace

// The tail is a formula size of 2 followed by that many bytes, in the layout
// ReadDefinitionFromFormula reads. A size below 9 is too short there to name a cell.
std::unique_ptr<TExternNameRecord> TExternNameRecord::CreateAddIn(const std::u16string& name) {
    return MakeExternName(0, 0, name, {0x02, 0x00, 0x1C, 0x17});
}

// sheet is the stored form: 0 for a name of the whole book, otherwise the sheet's position plus 1.
// The two zero bytes at the end say that the formula is empty.
std::unique_ptr<TExternNameRecord> TExternNameRecord::CreateExternalName(std::int32_t sheet,
                                                                         const std::u16string& name) {
    return MakeExternName(0, static_cast<std::uint16_t>(sheet), name, {0, 0});
}

std::unique_ptr<TExternNameRecord> TExternNameRecord::CreateOleItem(const std::u16string& name, bool icon, bool advise,
                                                                    bool picture) {
    // The base value sets bits inside 0x7FE0, the mask by which ReadDefinitionFromFormula knows an
    // item without a cell formula. An item with advise alone gets 0x7FF2.
    const std::uint16_t options = 0x7FF0 | (advise ? 2 : 0) | (picture ? 4 : 0) | (icon ? 0x8000 : 0);
    return MakeExternName(options, 0, name, {});
}

std::unique_ptr<TExternNameRecord> TExternNameRecord::CreateDdeItem(const std::u16string& name, bool ole, bool advise,
                                                                    bool picture) {
    // Differs from an OLE item by leaving bit 0x10 clear, and by using bit 8 for ole where that
    // one uses 0x8000 for icon. With ole and advise set the word is 0x7FEA.
    const std::uint16_t options = 0x7FE0 | (advise ? 2 : 0) | (picture ? 4 : 0) | (ole ? 8 : 0);
    return MakeExternName(options, 0, name, {});
}

// Takes this record's own bytes and the definition read from them but leaves the Continue chain
// behind; DoCopyTo is the one that brings the chain.
TRecordPtr TExternNameRecord::ShallowClone() const {
    auto copy = std::make_unique<TExternNameRecord>(Id, Data);
    copy->DefinitionSheet = DefinitionSheet;
    copy->DefinitionRange = DefinitionRange;
    return TRecordPtr(copy.release());
}

TRecordPtr TExternNameRecord::DoCopyTo(const TSheetInfo* sheetInfo) {
    auto copy = std::make_unique<TExternNameRecord>(Id, Data);
    copy->DefinitionSheet = DefinitionSheet;
    copy->DefinitionRange = DefinitionRange;
    if (Continue) {
        TRecordPtr chain = Continue->DoCopyTo(sheetInfo);
        // The copy of a Continue record comes back as a base pointer. The cast relies on DoCopyTo
        // returning the same type it was called on, and release hands the ownership over.
        copy->Continue.reset(static_cast<TContinueRecord*>(chain.release()));
    }
    return TRecordPtr(copy.release());
}

std::uint16_t TExternNameRecord::GetOptions() const {
    if (DataSize() < 2) RaiseFileInvalid();
    return GetWord(0);
}

std::uint16_t TExternNameRecord::GetSheetIndex() const {
    if (DataSize() < 4) RaiseFileInvalid();
    return GetWord(2);
}

std::u16string TExternNameRecord::GetName() const {
    const TBytes body = ReferencesChainBody(*this);
    // Skips the options word, the sheet word and the two bytes after them.
    std::size_t pos = 6;
    std::optional<std::u16string> name = ReadString(body, pos, 1);
    if (!name) RaiseFileInvalid();
    return *name;
}

// Finds the single cell or range a name stands for, from the formula stored behind the name. A
// formula of another shape, or one cut short, leaves DefinitionSheet and DefinitionRange as they
// were and raises nothing.
void TExternNameRecord::ReadDefinitionFromFormula() {
    const TBytes body = ReferencesChainBody(*this);
    // OLE and DDE items carry no cell formula.
    if (body.size() < 2 || (GetWord(0) & 0x7FE0) != 0) return;
    std::size_t pos = 6;
    if (!ReadString(body, pos, 1) || pos + 2 > body.size()) return;
    const std::size_t size = BytesToUInt16(body, pos);
    pos += 2;
    // One token byte, two sheet words, a row word and a column word make 9, the least that can
    // name a cell. An area has two rows and two columns and needs 13.
    if (size > body.size() - pos || size < 9) return;
    // The reference names its sheets as positions in the book's own sheet list, first and last.
    const std::uint8_t ptg = body[pos] & 0x9F;
    const std::int32_t first = BytesToUInt16(body, pos + 1), last = BytesToUInt16(body, pos + 3);
    // A reference over several sheets has no single sheet to store, and the values from 0xFFFE up
    // are not sheet positions.
    if (first != last || first >= 0xFFFE) return;
    // The top two bits of a column word mark relative references and are not part of the column:
    // 0xC002 is column 2.
    auto col = [&](std::size_t at) { return static_cast<std::int32_t>(BytesToUInt16(body, at) & 0x3FFF); };
    const std::int32_t row1 = BytesToUInt16(body, pos + 5);
    if (ptg == 0x1A) { // one cell
        DefinitionRange = TXlsCellRange::Create(row1, col(pos + 7), row1, col(pos + 7));
    } else if (ptg == 0x1B && size >= 13) { // a range
        // An area stores both rows before both columns: rows at 5 and 7, columns at 9 and 11 from
        // the token.
        DefinitionRange = TXlsCellRange::Create(row1, col(pos + 9), BytesToUInt16(body, pos + 7), col(pos + 11));
    } else {
        return;
    }
    // Set last, so a sheet of 0 or more also means that the range is filled.
    // TReferences::AddExternName leaves a record alone once it has one.
    DefinitionSheet = first;
}

// ---- TSheetDataSet ----

TExternalSheetData* TSheetDataSet::GetSheet(std::int32_t sheet) {
    // A number out of range gives null instead of growing the list, so callers have to test the
    // result.
    if (sheet < 0 || sheet > MaxSheet) return nullptr;
    // The list grows up to the sheet asked for, but its data is made for that sheet alone. Asking
    // for sheet 5 of an empty set leaves slots 0 to 4 null, and CacheRecords passes over them. The
    // data sits behind a pointer, so growing the list does not move what was returned earlier.
    if (static_cast<std::size_t>(sheet) >= FSheets.size()) FSheets.resize(static_cast<std::size_t>(sheet) + 1);
    auto& slot = FSheets[static_cast<std::size_t>(sheet)];
    if (!slot) slot = std::make_unique<TExternalSheetData>();
    return slot.get();
}

// ---- TSupBookRecord ----

TSupBookRecord::TSupBookRecord(std::int32_t id, std::unique_ptr<TContinueRecord>& continueRecord, TBytes data)
    : TxBaseRecord(id, continueRecord, std::move(data)), FExternNames(std::make_unique<TExternNameRecordList>()) {}

TSupBookRecord::TSupBookRecord(std::int32_t id, TBytes data)
    : TxBaseRecord(id, std::move(data)), FExternNames(std::make_unique<TExternNameRecordList>()) {}

TSupBookRecord::~TSupBookRecord() = default;

// The body is exactly four bytes, the sheet count and the tag, which is the form IsLocal tests
// for.
std::unique_ptr<TSupBookRecord> TSupBookRecord::CreateLocal(std::int32_t sheetCount) {
    return std::make_unique<TSupBookRecord>(RecordId, WordBytes(static_cast<std::uint16_t>(sheetCount), LocalTag));
}

std::unique_ptr<TSupBookRecord> TSupBookRecord::CreateAddIn() {
    return std::make_unique<TSupBookRecord>(RecordId, WordBytes(1, AddInTag));
}

std::unique_ptr<TSupBookRecord> TSupBookRecord::CreateExternal(const std::u16string& bookName,
                                                               const std::u16string& sheetName) {
    // The count word is 1 with a sheet name and 0 without one, and it must match the number of
    // names written after the path, because ReadStrings reads that many.
    TBytes body{static_cast<std::uint8_t>(sheetName.empty() ? 0 : 1), 0};
    AppendString(body, EncodeVirtualPath(bookName), 2);
    // The name is stored in the form MakeValidSheetName gives it. GetOrAddSheetName puts a name
    // through the same call before comparing, so a later lookup finds it.
    if (!sheetName.empty()) AppendString(body, MakeValidSheetName(sheetName), 2);
    return std::make_unique<TSupBookRecord>(RecordId, std::move(body));
}

// Application and topic share the one path string with 03 between them. The sheet count is 0,
// which GetLinkText requires before it takes a record for such a link.
std::unique_ptr<TSupBookRecord> TSupBookRecord::CreateLink(const std::u16string& application,
                                                           const std::u16string& topic) {
    TBytes body{0, 0};
    AppendString(body, application + u'\x03' + EncodeVirtualPath(topic), 2);
    return std::make_unique<TSupBookRecord>(RecordId, std::move(body));
}

// Copies this record's own bytes alone: the Continue chain, the external names and the cached
// values stay behind.
TRecordPtr TSupBookRecord::ShallowClone() const {
    return TRecordPtr(new TSupBookRecord(Id, Data));
}

// Copies the book with its chain, external names, future storage and the missing-path flag. The
// cached cell values are not among what is copied, so the copy writes no cache records until it is
// given some.
TRecordPtr TSupBookRecord::DoCopyTo(const TSheetInfo* sheetInfo) {
    auto copy = std::make_unique<TSupBookRecord>(Id, Data);
    if (Continue) {
        TRecordPtr chain = Continue->DoCopyTo(sheetInfo);
        copy->Continue.reset(static_cast<TContinueRecord*>(chain.release()));
    }
    copy->FExternNames->CopyFrom(FExternNames.get(), sheetInfo);
    copy->FFutureStorage = CloneFutureStorage(FFutureStorage.get());
    copy->FPathMissing = FPathMissing;
    return TRecordPtr(copy.release());
}

// The order matters on reading: AddExternName gives a name to the last book read, so the names
// have to follow their own book directly. The cached values come after them.
void TSupBookRecord::SaveToStream(IDataStream& stream, const TSaveData& saveData, std::int32_t value) {
    TxBaseRecord::SaveToStream(stream, saveData, value);
    FExternNames->SaveToStream(stream, saveData);
    for (const auto& [id, body] : CacheRecords()) {
        stream.WriteHeader(id, static_cast<std::uint16_t>(body.size()));
        stream.Write(body, static_cast<std::int32_t>(body.size()));
    }
}

// Must agree with what SaveToStream writes. Both build the cache records through CacheRecords, and
// each of those costs a four-byte header besides its body.
std::int32_t TSupBookRecord::TotalSize() {
    std::int64_t cache = 0;
    for (const auto& record : CacheRecords())
        cache += 4 + static_cast<std::int64_t>(record.second.size());
    return TxBaseRecord::TotalSize() + static_cast<std::int32_t>(FExternNames->TotalSize()) +
           static_cast<std::int32_t>(cache);
}

namespace {

constexpr std::uint16_t XctId = 0x0059;
constexpr std::uint16_t CrnId = 0x005A;
constexpr std::size_t MaxCrnBody = 8224;

// One cached value as a CRN stores it: a type byte and eight bytes, or a string.
void AppendCrnValue(TBytes& body, const TCellValue& value) {
    // The fixed-size kinds share one shape, so LoadCrn can step over a type it does not know by
    // skipping eight bytes.
    auto eight = [&](std::uint8_t type, std::uint64_t bits) {
        body.push_back(type);
        AppendUInt64(body, bits);
    };
    if (value.IsNumber() || value.IsDateTime()) {
        const double number = value.IsNumber() ? value.AsNumber() : value.AsDateTime();
        eight(0x01, std::bit_cast<std::uint64_t>(number));
    } else if (value.IsBoolean()) {
        eight(0x04, value.AsBoolean() ? 1 : 0);
    } else if (value.IsError()) {
        // The code goes into the lowest of the eight bytes, where LoadCrn reads it, and the other
        // seven are zero. Booleans are laid out alike.
        eight(0x10, static_cast<std::uint8_t>(value.AsError()));
    } else if (value.IsString()) {
        std::u16string text = value.AsStringValue().Value();
        // The count written below has one significant byte, so longer text is cut to its first 255
        // characters. That also bounds a value at 4 + 510 bytes, which the room test in
        // CacheRecords counts on.
        if (text.size() > 255) text.resize(255);
        body.push_back(0x02);
        body.push_back(static_cast<std::uint8_t>(text.size()));
        // The high byte of the two-byte count that LoadCrn reads. The next byte, 1, says that
        // characters take two bytes each, so "AB" becomes 02 02 00 01 41 00 42 00.
        body.push_back(0);
        body.push_back(1);
        for (char16_t c : text)
            AppendUInt16(body, c);
    } else {
        // A value of none of the kinds above still takes its place in the run, since a run stores
        // its first and last column and not a column for each value.
        eight(0x00, 0);
    }
}

} // namespace

// Builds one XCT record for a sheet that has data, followed by its CRN records. An empty cache
// still gets its XCT with a count of 0. The records are made anew on each call and nothing is
// kept.
std::vector<std::pair<std::uint16_t, TBytes>> TSupBookRecord::CacheRecords() const {
    std::vector<std::pair<std::uint16_t, TBytes>> records;
    if (!FSheetData) return records;
    for (std::int32_t sheet = 0; sheet < FSheetData->Count() && sheet <= 0xFFFF; ++sheet) {
        const TExternalSheetData* data = FSheetData->SheetAt(sheet);
        if (!data) continue;
        // A position and not a reference, because adding the CRN records may move the vector's
        // contents. The count, written as 0 here, is filled in through it at the end.
        const std::size_t xct = records.size();
        records.emplace_back(XctId, WordBytes(0, static_cast<std::uint16_t>(sheet)));
        std::int32_t crnCount = 0;
        TBytes body;
        std::int32_t row = -1, first = -1, last = -1;
        auto flush = [&] {
            // A row of -1 means that no run is open, so the call before the first cell and the one
            // for a sheet without cells do nothing.
            if (row < 0) return;
            // The last column goes before the first, and both take the place of the zero word the
            // body was started with.
            body[0] = static_cast<std::uint8_t>(last);
            body[1] = static_cast<std::uint8_t>(first);
            records.emplace_back(CrnId, std::move(body));
            // After the move the vector's contents are unspecified; clearing it gives body.size()
            // a known value for the next test.
            body.clear();
            ++crnCount;
            row = -1;
        };
        // Cells go by row and column; a run of adjacent cells of one row is one CRN.
        for (const auto& [place, value] : data->Cells) {
            const auto [r, c] = place;
            // A CRN holds the row in a word and columns in bytes, so cells beyond row 65535 or
            // column 255 cannot be stored and are left out.
            if (r < 0 || r > 0xFFFF || c < 0 || c > 0xFF) continue;
            // A run ends at another row, at a gap in the columns, or when the largest value might
            // not fit. Cells in columns 1, 2 and 4 of a row give two records, for 1 to 2 and for
            // 4. The 9 + 3 + 510 bytes kept free cover the 514 a full string can take.
            if (row != r || c != last + 1 || body.size() + 9 + 3 + 510 > MaxCrnBody || crnCount >= 0x7FFF) flush();
            // The flush above may have just reached the limit. No run is open then, and the
            // remaining cells of the sheet are not written.
            if (crnCount >= 0x7FFF) break;
            if (row < 0) {
                row = r;
                first = c;
                body = WordBytes(0, static_cast<std::uint16_t>(r));
            }
            last = c;
            AppendCrnValue(body, value);
        }
        // The last run has no following cell to close it.
        flush();
        PutUInt16(records[xct].second, 0, static_cast<std::uint16_t>(crnCount));
    }
    return records;
}

void TSupBookRecord::LoadXct(const TBytes& body) {
    if (body.size() < 4) RaiseFileInvalid();
    // Remembers the sheet for the CRN records that follow, which do not name it themselves. The
    // word before it, the number of those records, is not used.
    FXctSheet = BytesToUInt16(body, 2);
    // A sheet with an empty cache is written back as one too.
    if (FXctSheet < GetSheetCountWord()) GetSheetData(FXctSheet);
}

// Reads one run of neighbouring cells for the sheet set by the last LoadXct, with the columns
// stored last first. A value cut short raises, also when the sheet is not kept, because the bytes
// are parsed before data is looked at.
void TSupBookRecord::LoadCrn(const TBytes& body) {
    if (body.size() < 4) RaiseFileInvalid();
    const std::int32_t last = body[0];
    const std::int32_t first = body[1];
    const std::int32_t row = BytesToUInt16(body, 2);
    // Values of a sheet the book does not list are read past.
    TExternalSheetData* data = FXctSheet >= 0 && FXctSheet < GetSheetCountWord() ? GetSheetData(FXctSheet) : nullptr;
    std::size_t at = 4;
    for (std::int32_t col = first; col <= last; ++col) {
        if (at >= body.size()) RaiseFileInvalid();
        const std::uint8_t type = body[at++];
        TCellValue value;
        if (type == 0x02) {
            if (body.size() - at < 3) RaiseFileInvalid();
            const std::size_t count = BytesToUInt16(body, at);
            const bool wide = (body[at + 2] & 1) != 0;
            at += 3;
            const std::size_t bytes = count * (wide ? 2 : 1);
            if (body.size() - at < bytes) RaiseFileInvalid();
            std::u16string text(count, u'\0');
            for (std::size_t i = 0; i < count; ++i)
                text[i] =
                    wide ? static_cast<char16_t>(BytesToUInt16(body, at + 2 * i)) : static_cast<char16_t>(body[at + i]);
            at += bytes;
            value = TCellValue(std::move(text));
        } else {
            if (body.size() - at < 8) RaiseFileInvalid();
            switch (type) {
            case 0x01: {
                value = TCellValue(BytesToDouble(body, at));
                break;
            }
            case 0x04:
                value = TCellValue(body[at] != 0);
                break;
            case 0x10:
                value = TCellValue::CreateError(body[at]);
                break;
            // Type 0 and unknown types leave the value empty. Their eight bytes are still skipped,
            // so the next column starts at the right place.
            default:
                break;
            }
            at += 8;
        }
        // A cell that occurs twice keeps the value read last.
        if (data) data->Cells[{row, col}] = std::move(value);
    }
}

TBytes TSupBookRecord::FullBody() const {
    return ReferencesChainBody(*this);
}

// Four bytes cannot be a book with a path: even an empty path takes a count word, a length word
// and a flags byte, five in all. The size test therefore keeps a path length from being taken for
// the tag.
bool TSupBookRecord::IsLocal() const {
    return DataSize() == 4 && GetWord(2) == LocalTag;
}

bool TSupBookRecord::IsAddIn() const {
    return DataSize() == 4 && GetWord(2) == AddInTag;
}

std::uint16_t TSupBookRecord::GetSheetCountWord() const {
    if (DataSize() < 2) RaiseFileInvalid();
    return GetWord(0);
}

// Reads the path and, if asked, the sheet names behind it. Either pointer may be null. A failure
// among the names comes after path is set and names partly filled, so the two are complete only on
// true. With null for names a damaged list goes unnoticed, and the book name can still be read.
bool TSupBookRecord::ReadStrings(std::u16string* path, std::vector<std::u16string>* names) const {
    const TBytes body = FullBody();
    if (body.size() <= 4) return false;
    std::size_t pos = 2;
    std::optional<std::u16string> p = ReadString(body, pos, 2);
    if (!p) return false;
    if (path) *path = *p;
    if (names) {
        const std::uint16_t count = BytesToUInt16(body, 0);
        names->clear();
        for (std::uint16_t i = 0; i < count; ++i) {
            std::optional<std::u16string> n = ReadString(body, pos, 2);
            if (!n) return false;
            names->push_back(*n);
        }
    }
    return true;
}

std::u16string TSupBookRecord::GetBookName() const {
    if (IsLocal() || IsAddIn()) return {};
    std::u16string path;
    if (!ReadStrings(&path, nullptr) || path.empty()) return {};
    // A path that starts with 0 or 2 names no other book. One that starts with 1 is encoded and is
    // decoded without that mark; anything else is plain text and is returned as stored.
    if (path[0] == 0 || path[0] == 2) return {};
    if (path[0] == 1) return DecodeVirtualPath(std::u16string_view(path).substr(1));
    return path;
}

std::u16string TSupBookRecord::GetLinkText() const {
    // A link to an application lists no sheets, so a count other than 0 rules it out before the
    // path is read.
    if (IsLocal() || IsAddIn() || DataSize() < 2 || GetWord(0) != 0) return {};
    std::u16string path;
    if (!ReadStrings(&path, nullptr) || path.empty() || path.size() > 255 || path[0] <= 2) return {};
    const std::size_t sep = path.find(u'\x03');
    // Without a separator the whole path is the answer, with no topic part.
    if (sep == std::u16string::npos) return path;
    // find stops at the first 03, which ends the application. Any later 03 belongs to the topic,
    // where it stands for a folder separator and is decoded below.
    std::u16string topic = path.substr(sep + 1);
    if (topic.size() >= 2 && topic[0] == 1)
        topic = DecodeVirtualPath(std::u16string_view(topic).substr(1));
    else if (!topic.empty() && (topic[0] == 0 || topic[0] == 2))
        topic.clear();
    // A backslash is taken as the sign that the topic is a file, which then gets the file scheme
    // in front.
    if (!topic.empty() && topic.find(u'\\') != std::u16string::npos) topic = u"file:///" + topic;
    return path.substr(0, sep) + u'\x03' + topic;
}

// Add-in books fail this test as well, since both texts are empty for them. GetExternalBookNumber
// counts books by it, so a change here renumbers the books in formula text.
bool TSupBookRecord::IsExternalBook() const {
    if (IsLocal()) return false;
    return !GetLinkText().empty() || !GetBookName().empty();
}

std::u16string TSupBookRecord::GetSheetName(std::int32_t index, const TWorkbookGlobals* globals) const {
    if (index < 0) return RefError;
    // For the book's own sheets the record holds just a count, so the names come from the
    // workbook. Without globals the answer is the broken reference.
    if (DataSize() >= 4 && GetWord(2) == LocalTag) {
        if (globals && index < globals->GetSheetCount()) return globals->GetSheetName(index);
        return RefError;
    }
    // A position past the list, which includes markers such as 0xFFFE for no sheet, shows as a
    // broken reference and does not raise.
    if (DataSize() < 2 || index >= GetWord(0)) return RefError;
    std::vector<std::u16string> names;
    // A successful read returns as many names as the count word says, and index was tested against
    // that word, so it is within the vector.
    if (ReadStrings(nullptr, &names)) return names[static_cast<std::size_t>(index)];
    // A damaged book of names: an opened file in recovery mode shows the reference and reports it.
    ICellWorkbook* workbook = globals ? globals->GetWorkbookObject() : nullptr;
    if (!workbook || !workbook->GetRecoveryMode()) RaiseFileInvalid();
    if (TraceEnabled())
        TraceError(std::make_unique<TRecoveryInvalidNameError>(FormatMessage(TEngineError::FileInvalidName),
                                                               InvalidSheetName, u"", index));
    return InvalidSheetName;
}

// Folds the Continue records into Data. The editing methods need this first: appending to Data
// while a chain exists would put the new name in the middle of the list. The joined body has to be
// taken before the chain is dropped.
void TSupBookRecord::Flatten() {
    if (!Continue) return;
    Data = FullBody();
    Continue.reset();
}

// Expects a flattened record. The new body is built aside and stored after both limits are passed,
// so a raise leaves the record as it was. Count and names change together; 65530 names are
// accepted and one more raises.
void TSupBookRecord::AppendName(const std::u16string& name) {
    const std::int32_t count = GetWord(0) + 1;
    if (count > 65530) Raise(TEngineError::TooManySheets, {count + 1, 65531});
    TBytes body = Data;
    AppendString(body, name, 2);
    // One record holds the names; a list too long for it is not written half.
    if (body.size() > MaxBody) Raise(TEngineError::TooManySheets, {count + 1, 65531});
    Data = std::move(body);
    SetWord(0, static_cast<std::uint16_t>(count));
}

std::int32_t TSupBookRecord::GetOrAddSheetName(const std::u16string& name) {
    // No sheet name means a reference to the book as a whole, marked by 0xFFFE and not stored in
    // the list.
    if (name.empty()) return 0xFFFE;
    assert(!IsLocal() && !IsAddIn() && DataSize() > 4);
    if (IsLocal() || IsAddIn() || DataSize() <= 4) Raise(TEngineError::InternalError);
    const std::u16string valid = MakeValidSheetName(name);
    std::vector<std::u16string> names;
    if (!ReadStrings(nullptr, &names)) RaiseFileInvalid();
    // Letter case does not count, so "Sheet1" and "SHEET1" share a position. A new name goes to
    // the end, since inserting it elsewhere would shift positions that existing references hold.
    for (std::size_t i = 0; i < names.size(); ++i)
        if (SameIgnoringCase(names[i], valid)) return static_cast<std::int32_t>(i);
    Flatten();
    AppendName(valid);
    return GetWord(0) - 1;
}

void TSupBookRecord::SetBookName(const std::u16string& path) {
    if (path.empty()) Raise(TEngineError::StringNullOrEmpty, {u"SetLink"});
    const std::u16string encoded = EncodeVirtualPath(path);
    // Both checks of the path come before the kind of book is looked at, so an empty or too long
    // path raises even for a book that has no path to change.
    if (encoded.size() > 255) Raise(TEngineError::StringTooLong, {path, 255});
    if (IsLocal() || IsAddIn() || DataSize() <= 4) return;
    Flatten();
    std::size_t pos = 2;
    // Offset 2 holds the character count of the present path. Outside 1 to 255 the path is left
    // unchanged.
    const std::uint16_t count = GetWord(2);
    if (count < 1 || count > 255) return;
    if (!ReadString(Data, pos, 2)) RaiseFileInvalid();
    TBytes body(Data.begin(), Data.begin() + 2);
    AppendString(body, encoded, 2);
    // ReadString has moved pos behind the old path, so from there on come the sheet names. They
    // are kept byte for byte behind the new path, and sheet positions stay as they were.
    body.insert(body.end(), Data.begin() + static_cast<std::ptrdiff_t>(pos), Data.end());
    Data = std::move(body);
}

// Changes the stored count of the book's own sheets, by a negative delta when sheets are deleted.
// It raises for other books, whose count has to match the names they list.
void TSupBookRecord::AdjustSheetCount(std::int32_t delta) {
    if (!IsLocal()) RaiseFileInvalid();
    const std::int32_t value = GetWord(0) + delta;
    if (value < 0 || value > 65530) Raise(TEngineError::TooManySheets, {value + 1, 65531});
    SetWord(0, static_cast<std::uint16_t>(value));
}

void TSupBookRecord::AddSheetNames(const std::vector<std::u16string>& names) {
    if (DataSize() < 2) RaiseFileInvalid();
    Flatten();
    // Names are added without looking for duplicates, so they take consecutive positions in the
    // order given.
    for (const std::u16string& name : names)
        AppendName(MakeValidSheetName(name));
}

void TSupBookRecord::AddExternName(std::unique_ptr<TExternNameRecord> record) {
    FExternNames->Add(TExternNameRecordList::TItemPtr(record.release()));
}

TExternalSheetData* TSupBookRecord::GetSheetData(std::int32_t sheet) {
    // Made on first use. A book that never needs it keeps a null pointer, and CacheRecords then
    // returns at once.
    if (!FSheetData) FSheetData = std::make_unique<TSheetDataSet>();
    return FSheetData->GetSheet(sheet);
}

void TSupBookRecord::AddFutureStorage(std::unique_ptr<TFutureStorageRecord> record) {
    AddToFutureStorage(FFutureStorage, std::move(record));
}

// ---- TReferences ----

TReferences::TReferences() : FSupBooks(std::make_unique<TSupBookRecordList>()) {}

TReferences::~TReferences() = default;

void TReferences::TakeFrom(TReferences& other) {
    // Moving from itself would end with the clear below emptying this object.
    if (&other == this) return;
    FSupBooks->TakeRecordsFrom(*other.FSupBooks);
    // The entries hold positions in the book list, so books, entries and the position of the local
    // book have to move together. The other object is left with no entries and with -1 for its
    // local book.
    FExternRefs = std::move(other.FExternRefs);
    other.FExternRefs.clear();
    FLocalSupBook = std::exchange(other.FLocalSupBook, -1);
}

std::int32_t TReferences::AddSupBook(std::unique_ptr<TSupBookRecord> record) {
    // Asked before the record is handed over, because release leaves the pointer null.
    const bool local = record->IsLocal();
    FSupBooks->Add(TSupBookRecordList::TItemPtr(record.release()));
    const std::int32_t index = FSupBooks->GetCount() - 1;
    if (local) FLocalSupBook = index;
    return index;
}

// Goes back to sizes noted earlier by dropping what was added at the end of both lists. Lower
// positions do not change, so references made before that point stay good. The local book is
// restored too, as it may be among the books dropped.
void TReferences::ShrinkTo(const TSize& size) noexcept {
    if (FExternRefs.size() > size.Refs)
        FExternRefs.erase(FExternRefs.begin() + static_cast<std::ptrdiff_t>(size.Refs), FExternRefs.end());
    while (FSupBooks->GetCount() > std::max(size.SupBooks, 0))
        FSupBooks->Delete(FSupBooks->GetCount() - 1);
    FLocalSupBook = size.LocalSupBook;
}

void TReferences::LoadExternSheet(const TxBaseRecord& record) {
    const TBytes body = ReferencesChainBody(record);
    if (body.size() < 2) RaiseFileInvalid();
    const std::size_t count = BytesToUInt16(body, 0);
    // An entry is three words, so two entries need 2 + 12 bytes. The whole table is checked before
    // the first entry is stored, and a false count adds nothing.
    if (count * 6 > body.size() - 2) RaiseFileInvalid();
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t p = 2 + 6 * i;
        // Entries go behind those already held, so with more than one such record the numbering
        // simply runs on.
        FExternRefs.push_back(
            TExternRef{BytesToUInt16(body, p), BytesToUInt16(body, p + 2), BytesToUInt16(body, p + 4)});
    }
}

void TReferences::AddExternName(std::unique_ptr<TExternNameRecord> record) {
    // An external name carries no book of its own; it belongs to the last book read, so one that
    // comes before any book raises.
    if (FSupBooks->GetCount() == 0) RaiseFileInvalid();
    TSupBookRecord& book = Book(FSupBooks->GetCount() - 1);
    // A name of another book stands for cells of it, whose values the file may cache.
    if (book.IsExternalBook() && record->DefinitionSheet < 0) record->ReadDefinitionFromFormula();
    book.AddExternName(std::move(record));
}

// upper is just the highest number shown in the message. The test itself uses the number of
// entries.
void TReferences::CheckRef(std::int32_t refIndex, std::int32_t upper) const {
    if (refIndex < 0 || refIndex >= GetExternRefCount())
        Raise(TEngineError::PropertyIndexOutOfRange, {refIndex, u"Sheet Reference", 0, upper});
}

// The result points into the vector and is good until an entry is added. CopyRef and
// CopyExternNameRef go on to add entries, so they take a copy of it.
const TExternRef& TReferences::Ref(std::int32_t refIndex) const {
    CheckRef(refIndex, GetExternRefCount() - 1);
    return FExternRefs[static_cast<std::size_t>(refIndex)];
}

bool TReferences::IsLocalSupBook(std::int32_t index) const {
    // FLocalSupBook is -1 while no local book exists, so a negative position counts as local. A
    // position past the list is neither local nor an add-in book.
    if (index < 0) return true;
    return index < FSupBooks->GetCount() && Book(index).IsLocal();
}

bool TReferences::IsAddInSupBook(std::int32_t index) const {
    return index >= 0 && index < FSupBooks->GetCount() && Book(index).IsAddIn();
}

bool TReferences::IsLocalSheetRef(std::int32_t refIndex) const {
    return IsLocalSupBook(Ref(refIndex).SupBook);
}

bool TReferences::IsAddInSheetRef(std::int32_t refIndex) const {
    return IsAddInSupBook(Ref(refIndex).SupBook);
}

std::int32_t TReferences::GetLocalSheet(std::int32_t refIndex) const {
    // Both values stand for no reference and give -1. Any other number out of range raises in Ref.
    if (refIndex == -1 || refIndex == 0xFFFF) return -1;
    const TExternRef& r = Ref(refIndex);
    if (IsLocalSupBook(r.SupBook) && r.FirstSheet == r.LastSheet) return r.FirstSheet;
    return -1;
}

std::int32_t TReferences::GetLocalSheetOfRef(std::int32_t externSheet) const {
    if (externSheet < 0 || externSheet >= GetExternRefCount()) return -1;
    const std::int32_t sheet = GetLocalSheet(externSheet);
    // GetLocalSheet can return the markers from NoSheet up; here they become -1, so the result is
    // a real position or -1. An index out of range also gives -1 here and does not raise.
    return sheet >= TExternRef::NoSheet ? -1 : sheet;
}

void TReferences::GetLocalSheetRange(std::int32_t refIndex, std::int32_t& first, std::int32_t& last) const {
    const TExternRef& r = Ref(refIndex);
    if (IsLocalSupBook(r.SupBook)) {
        first = r.FirstSheet;
        last = r.LastSheet;
    } else {
        // An empty range, so a loop from first to last does nothing for a reference to another
        // book.
        first = 0;
        last = -1;
    }
}

void TReferences::GetSheetRef(std::int32_t refIndex, std::int32_t& first, std::int32_t& last, std::u16string& bookName,
                              bool& isExternal) const {
    const TExternRef& r = Ref(refIndex);
    first = r.FirstSheet;
    last = r.LastSheet;
    isExternal = !IsLocalSupBook(r.SupBook);
    bookName = r.SupBook < FSupBooks->GetCount() ? Book(r.SupBook).GetBookName() : std::u16string();
}

void TReferences::GetSheetRefNames(std::int32_t refIndex, const TWorkbookGlobals* globals, std::u16string& first,
                                   std::u16string& last) const {
    CheckRef(refIndex, GetExternRefCount());
    const TExternRef& r = FExternRefs[static_cast<std::size_t>(refIndex)];
    if (r.SupBook >= FSupBooks->GetCount())
        Raise(TEngineError::PropertyIndexOutOfRange, {r.SupBook, u"idx", 0, FSupBooks->GetCount() - 1});
    first = Book(r.SupBook).GetSheetName(r.FirstSheet, globals);
    last = Book(r.SupBook).GetSheetName(r.LastSheet, globals);
}

std::int32_t TReferences::GetRefSupBook(std::int32_t refIndex) const {
    return Ref(refIndex).SupBook;
}

std::u16string TReferences::GetSupBookName(std::int32_t index) const {
    if (index < 0 || index >= FSupBooks->GetCount()) return {};
    return Book(index).GetBookName();
}

std::int32_t TReferences::FindSheetRef(std::int32_t supBook, std::int32_t first, std::int32_t last) const {
    for (std::size_t i = 0; i < FExternRefs.size(); ++i) {
        const TExternRef& r = FExternRefs[i];
        if (r.SupBook == supBook && r.FirstSheet == first && r.LastSheet == last) return static_cast<std::int32_t>(i);
    }
    return -1;
}

std::int32_t TReferences::GetOrAddRef(std::int32_t supBook, std::int32_t first, std::int32_t last) {
    const std::int32_t found = FindSheetRef(supBook, first, last);
    if (found >= 0) return found;
    FExternRefs.push_back(TExternRef{static_cast<std::uint16_t>(supBook), first, last});
    return GetExternRefCount() - 1;
}

std::int32_t TReferences::GetOrAddLocalSheetRef(std::int32_t sheetCount, std::int32_t first, std::int32_t last) {
    if (FLocalSupBook >= 0) {
        const std::int32_t found = FindSheetRef(FLocalSupBook, first, last);
        if (found >= 0) return found;
    } else {
        // AddSupBook sets FLocalSupBook, which the entry below needs. A book just made has no
        // entries yet, so there was nothing to search for. sheetCount matters in this case alone.
        AddSupBook(TSupBookRecord::CreateLocal(sheetCount));
    }
    FExternRefs.push_back(TExternRef{static_cast<std::uint16_t>(FLocalSupBook), first, last});
    return GetExternRefCount() - 1;
}

std::int32_t TReferences::GetOrAddExternalSheetRef(const std::u16string& bookName, const std::u16string& firstSheetName,
                                                   const std::u16string& lastSheetName) {
    std::int32_t book = -1, first = 0, last = 0;
    for (std::int32_t i = 0; i < FSupBooks->GetCount(); ++i) {
        TSupBookRecord& b = Book(i);
        // Own and add-in books have an empty book name, and they list no sheet names to search or
        // extend.
        if (b.IsAddIn() || b.IsLocal() || !SameIgnoringCase(b.GetBookName(), bookName)) continue;
        book = i;
        first = b.GetOrAddSheetName(firstSheetName);
        last = b.GetOrAddSheetName(lastSheetName);
        break;
    }
    if (book < 0) {
        book = AddSupBook(TSupBookRecord::CreateExternal(bookName, firstSheetName));
        first = firstSheetName.empty() ? 0xFFFE : 0;
        // The first name was written with the new book and sits at 0. The same name again gives 0,
        // another one gives 1: "Jan" and "Mar" give the entry 0 to 1.
        last = Book(book).GetOrAddSheetName(lastSheetName);
    }
    return GetOrAddRef(book, first, last);
}

std::int32_t TReferences::GetOrAddSheetRefForSupBook(ICellWorkbook* workbook, std::int32_t supBook,
                                                     const std::u16string& firstSheetName,
                                                     const std::u16string& lastSheetName) {
    // A missing book raises outside recovery mode when bit 0x08 of the error actions is set and
    // the missing-part check is not off. In the other cases the caller gets -1.
    if (supBook < 0 || supBook >= FSupBooks->GetCount()) {
        if (workbook && !workbook->GetRecoveryMode() && (workbook->GetErrorActions() & 0x08) &&
            !workbook->GetMissingPartCheckOff())
            RaiseFileInvalid();
        return -1;
    }
    TSupBookRecord& b = Book(supBook);
    const std::int32_t first = b.GetOrAddSheetName(firstSheetName);
    const std::int32_t last = b.GetOrAddSheetName(lastSheetName);
    return GetOrAddRef(supBook, first, last);
}

std::int32_t TReferences::GetOrAddAddInSupBook() {
    for (std::int32_t i = 0; i < FSupBooks->GetCount(); ++i)
        if (Book(i).IsAddIn()) return i;
    return AddSupBook(TSupBookRecord::CreateAddIn());
}

// Moves local references when sheets are inserted, or deleted when count is negative. Inserting 2
// at position 1 turns sheet 1 into 3 and leaves 0. First and last move on their own, so a range
// grows when sheets are put inside it.
void TReferences::InsertSheets(std::int32_t position, std::int32_t count) {
    for (TExternRef& r : FExternRefs) {
        // Entries of other books count positions in that book's own list, which a change in this
        // workbook does not touch.
        if (r.SupBook >= FSupBooks->GetCount() || !Book(r.SupBook).IsLocal()) continue;
        for (std::int32_t* sheet : {&r.FirstSheet, &r.LastSheet}) {
            // Deleting 2 sheets at position 3 covers 3 and 4. Those are marked deleted, while 5 is
            // moved to 3 by the next step.
            if (count < 0 && *sheet >= position && *sheet <= position - count - 1) *sheet = TExternRef::DeletedSheet;
            if (*sheet < TExternRef::NoSheet && *sheet >= position) {
                const std::int32_t value = *sheet + count;
                if (value < 0 || value > 65530) Raise(TEngineError::TooManySheets, {value + 1, 65531});
                *sheet = value;
            }
        }
    }
    if (FLocalSupBook >= 0) Book(FLocalSupBook).AdjustSheetCount(count);
}

std::int32_t TReferences::CopySupBook(const TSheetInfo& sheetInfo, const TExternRef& sourceRef) {
    TReferences* source = sheetInfo.SourceGlobals ? &sheetInfo.SourceGlobals->References() : this;
    TSupBookRecord& book = source->Book(sourceRef.SupBook);
    const TBytes body = book.FullBody();
    // Books are compared by their joined bytes, so the way they were split into Continue records
    // does not matter. External names are not compared; CopyExternNameRef adds a missing one to
    // the book found here.
    for (std::int32_t i = 0; i < FSupBooks->GetCount(); ++i)
        if (Book(i).FullBody() == body) return i;
    TRecordPtr copy = book.DoCopyTo(&sheetInfo);
    return AddSupBook(std::unique_ptr<TSupBookRecord>(static_cast<TSupBookRecord*>(copy.release())));
}

// Finds or makes the entry here that means the same as refIndex in the source. Gives -1 when a
// local sheet has no counterpart, and returns numbers that stand for no reference unchanged.
std::int32_t TReferences::CopyRef(std::int32_t refIndex, const TSheetInfo& sheetInfo) {
    if (refIndex < 0 || refIndex >= 0xFFFF) return refIndex;
    TWorkbookGlobals* sourceGlobals = sheetInfo.SourceGlobals;
    TWorkbookGlobals* destGlobals = sheetInfo.DestGlobals ? sheetInfo.DestGlobals : sourceGlobals;
    TReferences& source = sourceGlobals ? sourceGlobals->References() : *this;
    const TExternRef e = source.Ref(refIndex);
    const std::int32_t destCount = destGlobals ? destGlobals->GetSheetCount() : 0;
    if (source.IsLocalSupBook(e.SupBook)) {
        // A reference to the sheet the formula stands on follows the formula to its new sheet,
        // whatever that sheet is called.
        if (e.FirstSheet == e.LastSheet && e.FirstSheet == sheetInfo.SourceFormulaSheet)
            return GetOrAddLocalSheetRef1(destCount, sheetInfo.DestFormulaSheet);
        const std::int32_t lo = std::min(e.FirstSheet, e.LastSheet), hi = std::max(e.FirstSheet, e.LastSheet);
        const std::int32_t sourceCount = sourceGlobals ? sourceGlobals->GetSheetCount() : 0;
        // Without source globals the count is 0, so this also returns before the null pointer
        // would be used below.
        if (hi >= sourceCount || !destGlobals) return -1;
        const std::int32_t found = destGlobals->GetSheetIndex(sourceGlobals->GetSheetName(lo));
        // The lookup is followed by an exact comparison, so a sheet whose name differs in case,
        // for instance, is not accepted.
        if (found < 0 || destGlobals->GetSheetName(found) != sourceGlobals->GetSheetName(lo)) return -1;
        // The sheets between must match as well, in a row. Jan, Feb, Mar at 2 to 4 maps to 0 to 2
        // if the destination starts with the same three names.
        for (std::int32_t s = lo + 1; s <= hi; ++s)
            if (found + s - lo >= destCount ||
                destGlobals->GetSheetName(found + s - lo) != sourceGlobals->GetSheetName(s))
                return -1;
        return GetOrAddLocalSheetRef(destCount, found, found + hi - lo);
    }
    const std::int32_t book = CopySupBook(sheetInfo, e);
    // The book found or copied has the same bytes and so the same list of sheets, which is why the
    // positions can be taken over unchanged.
    return GetOrAddRef(book, e.FirstSheet, e.LastSheet);
}

// ---- external names ----

std::int32_t TReferences::GetOrAddAddInName(std::int32_t supBook, const std::u16string& name) {
    TSupBookRecord& book = Book(supBook);
    assert(book.IsAddIn());
    TExternNameRecordList& names = book.ExternNames();
    // The result counts from 0, while nameIndex in GetNameText and CopyExternNameRef counts from
    // 1.
    for (std::int32_t i = 0; i < names.GetCount(); ++i)
        if (SameIgnoringCase(names.GetItem(i)->GetName(), name)) return i;
    // The name keeps the case it was written in: a macro or add-in function is known by it.
    book.AddExternName(TExternNameRecord::CreateAddIn(name));
    return names.GetCount() - 1;
}

void TReferences::GetAddInFunctionRef(const std::u16string& name, std::int32_t& refIndex, std::int32_t& nameIndex) {
    const std::int32_t book = GetOrAddAddInSupBook();
    nameIndex = GetOrAddAddInName(book, name);
    // Add-in functions belong to no sheet, so all of them share one entry with NoSheet at both
    // ends.
    refIndex = GetOrAddRef(book, TExternRef::NoSheet, TExternRef::NoSheet);
}

std::int32_t TReferences::GetOrAddExternalName(std::int32_t refIndex, const std::u16string& name) {
    const TExternRef r = Ref(refIndex);
    assert(r.FirstSheet == r.LastSheet && !IsAddInSupBook(r.SupBook));
    if (r.FirstSheet != r.LastSheet || IsAddInSupBook(r.SupBook) || r.SupBook >= FSupBooks->GetCount())
        Raise(TEngineError::InternalError);
    // The stored sheet word is 0 for the whole book and position plus 1 for a sheet, so position 2
    // is stored as 3. GetNameSheetName takes the 1 off again.
    const std::int32_t sheet = r.FirstSheet == TExternRef::NoSheet ? 0 : r.FirstSheet + 1;
    TSupBookRecord& book = Book(r.SupBook);
    TExternNameRecordList& names = book.ExternNames();
    for (std::int32_t i = 0; i < names.GetCount(); ++i) {
        TExternNameRecord& n = *names.GetItem(i);
        if (n.GetSheetIndex() == sheet && SameIgnoringCase(n.GetName(), name)) return i;
    }
    // Stored with its ASCII letters in upper case. The search above ignores case, so the name is
    // found again however it is written.
    book.AddExternName(TExternNameRecord::CreateExternalName(sheet, UpperAscii(name)));
    return names.GetCount() - 1;
}

std::int32_t TReferences::FindExternName(std::int32_t supBook, const TExternNameRecord& record) const {
    TExternNameRecordList& names = Book(supBook).ExternNames();
    // Compares whole bodies and not just names, so the same name with another sheet, option or
    // formula counts as a different one.
    const TBytes body = ReferencesChainBody(record);
    for (std::int32_t i = 0; i < names.GetCount(); ++i)
        if (ReferencesChainBody(*names.GetItem(i)) == body) return i;
    return -1;
}

// nameIndex counts from 1 and is changed from the source's number to the one here. The book has to
// be settled first: the name is searched for in it, and added if the book was already here without
// it.
std::int32_t TReferences::CopyExternNameRef(std::int32_t refIndex, std::int32_t& nameIndex,
                                            const TSheetInfo& sheetInfo) {
    TReferences& source = sheetInfo.SourceGlobals ? sheetInfo.SourceGlobals->References() : *this;
    const TExternRef e = source.Ref(refIndex);
    TExternNameRecordList& sourceNames = source.Book(e.SupBook).ExternNames();
    if (nameIndex < 1 || nameIndex > sourceNames.GetCount())
        Raise(TEngineError::PropertyIndexOutOfRange, {nameIndex, u"NameIndex", 1, sourceNames.GetCount()});
    TExternNameRecord& n = *sourceNames.GetItem(nameIndex - 1);
    const std::int32_t book = CopySupBook(sheetInfo, e);
    const std::int32_t found = FindExternName(book, n);
    if (found < 0) {
        TRecordPtr copy = n.DoCopyTo(&sheetInfo);
        Book(book).AddExternName(std::unique_ptr<TExternNameRecord>(static_cast<TExternNameRecord*>(copy.release())));
        nameIndex = Book(book).ExternNames().GetCount();
    } else {
        nameIndex = found + 1;
    }
    return GetOrAddRef(book, e.FirstSheet, e.LastSheet);
}

std::u16string TReferences::GetNameText(std::int32_t refIndex, std::int32_t nameIndex, bool builtInAsText,
                                        const TWorkbookGlobals* globals) const {
    // A negative refIndex means a name of this workbook. If there is no local book either, the -1
    // still counts as local below.
    std::int32_t book = FLocalSupBook;
    if (refIndex >= 0) book = Ref(refIndex).SupBook;
    std::u16string text;
    if (!IsLocalSupBook(book)) {
        if (book >= FSupBooks->GetCount())
            Raise(TEngineError::PropertyIndexOutOfRange, {book, u"idx", 0, FSupBooks->GetCount() - 1});
        TExternNameRecordList& names = Book(book).ExternNames();
        if (nameIndex < 1 || nameIndex > names.GetCount())
            Raise(TEngineError::PropertyIndexOutOfRange, {nameIndex, u"NameIndex", 1, names.GetCount()});
        text = names.GetItem(nameIndex - 1)->GetName();
    } else {
        // Without globals the count is 0, so the range test raises before the null pointer is
        // used.
        const std::int32_t count = globals ? globals->Names().GetCount() : 0;
        if (nameIndex < 1 || nameIndex > count)
            Raise(TEngineError::PropertyIndexOutOfRange, {nameIndex, u"NameIndex", 1, count});
        text = globals->Names().GetItem(nameIndex - 1)->GetName();
        if (builtInAsText) text = BuiltInNameToText(text);
    }
    bool builtIn = false;
    // Text that is not a valid name is quoted, so that it can stand in a formula.
    if (TXlsNamedRange::IsValidName(text, builtIn)) return text;
    return TCellAddress::QuoteSheetName(text);
}

std::u16string TReferences::GetNameSheetName(std::int32_t refIndex, std::int32_t nameIndex,
                                             const TWorkbookGlobals* globals) const {
    std::int32_t book = FLocalSupBook;
    if (refIndex >= 0) book = Ref(refIndex).SupBook;
    if (IsLocalSupBook(book)) {
        const std::int32_t count = globals ? globals->Names().GetCount() : 0;
        if (nameIndex < 1 || nameIndex > count)
            Raise(TEngineError::PropertyIndexOutOfRange, {nameIndex, u"NameIndex", 1, count});
        const std::int32_t scope = globals->Names().GetItem(nameIndex - 1)->GetScope();
        // A scope that is not a sheet of this workbook means that the name belongs to the whole
        // book, which gives an empty text.
        if (scope < 0 || scope > 0xFFFD || scope >= globals->GetSheetCount()) return {};
        return globals->GetSheetName(scope);
    }
    if (book >= FSupBooks->GetCount())
        Raise(TEngineError::PropertyIndexOutOfRange, {book, u"idx", 0, FSupBooks->GetCount() - 1});
    TExternNameRecordList& names = Book(book).ExternNames();
    if (nameIndex < 1 || nameIndex > names.GetCount())
        Raise(TEngineError::PropertyIndexOutOfRange, {nameIndex, u"NameIndex", 1, names.GetCount()});
    const std::int32_t sheet = names.GetItem(nameIndex - 1)->GetSheetIndex();
    // The stored word counts from 1 and the sheet list from 0. A word of 0 has no sheet.
    return sheet == 0 ? std::u16string() : Book(book).GetSheetName(sheet - 1, globals);
}

void TReferences::GetExternNameInfo(std::int32_t refIndex, std::int32_t nameIndex, std::u16string& bookName,
                                    std::int32_t& sheet, std::u16string& name) const {
    const std::int32_t book = Ref(refIndex).SupBook;
    if (book >= FSupBooks->GetCount())
        Raise(TEngineError::PropertyIndexOutOfRange, {book, u"idx", 0, FSupBooks->GetCount() - 1});
    TExternNameRecordList& names = Book(book).ExternNames();
    if (nameIndex < 1 || nameIndex > names.GetCount())
        Raise(TEngineError::PropertyIndexOutOfRange, {nameIndex, u"NameIndex", 1, names.GetCount()});
    TExternNameRecord& n = *names.GetItem(nameIndex - 1);
    bookName = Book(book).GetBookName();
    // Handed out in the stored form, 0 for the whole book or position plus 1.
    sheet = n.GetSheetIndex();
    name = n.GetName();
}

// ---- formula text ----

std::int32_t TReferences::GetExternalBookNumber(std::int32_t supBook) const {
    // Gives the number shown in brackets, counting external books from 1. With a local book, book
    // A, an add-in book and book B in that order, B at position 3 gets 2. A position that is not
    // an external book gives 0.
    if (supBook < 0 || supBook >= FSupBooks->GetCount() || !Book(supBook).IsExternalBook()) return 0;
    std::int32_t number = 0;
    for (std::int32_t i = 0; i <= supBook; ++i)
        if (Book(i).IsExternalBook()) ++number;
    return number;
}

std::int32_t TReferences::GetSupBookOfNumber(std::int32_t number) const {
    // The reverse of GetExternalBookNumber: in that same list 2 gives position 3. The counter
    // drops for external books alone, since && stops before it for the others. A number below 1 or
    // past the last book gives -1.
    for (std::int32_t i = 0; i < FSupBooks->GetCount() && number > 0; ++i)
        if (Book(i).IsExternalBook() && --number == 0) return i;
    return -1;
}

std::u16string TReferences::GetSheetRefText(std::int32_t refIndex, const TWorkbookGlobals* globals,
                                            bool bangForBookOnly, bool forcePath, bool indexNotation) const {
    if (refIndex >= GetExternRefCount())
        Raise(TEngineError::PropertyIndexOutOfRange, {refIndex, u"Sheet Reference", 0, GetExternRefCount()});
    const TExternRef& r = Ref(refIndex);
    // A reference to the book alone, without a sheet, is a bare exclamation mark in this notation,
    // and the book is not looked at.
    if (bangForBookOnly && indexNotation && r.FirstSheet == TExternRef::NoSheet && r.LastSheet == TExternRef::NoSheet)
        return u"!";
    if (r.SupBook >= FSupBooks->GetCount())
        Raise(TEngineError::PropertyIndexOutOfRange, {r.SupBook, u"idx", 0, FSupBooks->GetCount() - 1});
    const TSupBookRecord& book = Book(r.SupBook);
    std::u16string sheets = book.GetSheetName(r.FirstSheet, globals);
    // One sheet is written once and several as first and last with a colon, as in Jan:Mar.
    if (r.LastSheet != r.FirstSheet) sheets += u":" + book.GetSheetName(r.LastSheet, globals);
    // forcePath wins over index notation and gives the book's name in place of its number.
    return GetBookPrefix(r.SupBook, sheets, indexNotation && !forcePath, globals);
}

std::u16string TReferences::GetBookPrefix(std::int32_t supBook, const std::u16string& sheets, bool indexNotation,
                                          const TWorkbookGlobals* globals) const {
    std::u16string text;
    if (!IsLocalSupBook(supBook)) {
        if (!indexNotation) {
            text = GetSupBookName(supBook);
            if (!sheets.empty()) {
                const std::size_t slash = text.find_last_of(u'\\');
                // The brackets go around the file name and not the folder: book C:\dir\b.xls with
                // sheet Jan gives C:\dir\[b.xls]Jan. Without a backslash the bracket opens the
                // text. With no sheet the name stays bare.
                text.insert(slash == std::u16string::npos ? 0 : slash + 1, u"[");
                text += u"]";
            }
        } else if (!IsAddInSupBook(supBook)) {
            const std::string digits = std::to_string(GetExternalBookNumber(supBook));
            // The same sheet in index notation is [1]Jan. An add-in book adds nothing here.
            text = u"[" + std::u16string(digits.begin(), digits.end()) + u"]";
        }
    } else if (indexNotation && sheets.empty()) {
        text = u"[0]";
    }
    text += sheets;
    if (text.empty()) return text;
    // Quoting comes after joining, so that quotes enclose book and sheet together, with the
    // exclamation mark outside them.
    return TCellAddress::QuoteSheetName(text) + u"!";
}

// ---- saving ----

void TReferences::SaveToStream(IDataStream& stream, const TSaveData& saveData) {
    FSupBooks->SaveToStream(stream, saveData);
    const auto n = static_cast<std::int64_t>(FExternRefs.size());
    // Without books the entries would point at nothing, and an empty table is not written.
    // TotalSize has to test the same.
    if (FSupBooks->GetCount() == 0 || n == 0) return;
    std::size_t next = 0;
    bool first = true;
    while (next < FExternRefs.size()) {
        // Records are cut at whole entries, so an entry does not straddle two of them.
        const std::size_t chunk = std::min<std::size_t>(EntriesPerRecord, FExternRefs.size() - next);
        if (first) {
            stream.WriteHeader(ExternSheetId, static_cast<std::uint16_t>(2 + 6 * chunk));
            // The total number of entries stands once, in the first record. Continue records hold
            // entries alone, and LoadExternSheet joins them before it reads the count.
            stream.WriteWord(static_cast<std::uint16_t>(n));
        } else {
            stream.WriteHeader(0x3C, static_cast<std::uint16_t>(6 * chunk));
        }
        for (std::size_t i = next; i < next + chunk; ++i) {
            stream.WriteWord(FExternRefs[i].SupBook);
            stream.WriteWord(static_cast<std::uint16_t>(FExternRefs[i].FirstSheet));
            stream.WriteWord(static_cast<std::uint16_t>(FExternRefs[i].LastSheet));
        }
        next += chunk;
        first = false;
    }
}

std::int64_t TReferences::TotalSize() {
    std::int64_t size = FSupBooks->TotalSize();
    const auto n = static_cast<std::int64_t>(FExternRefs.size());
    // The first record costs a four-byte header and the count word, hence 6, and each Continue
    // record four more. The division gives the records after the first: none for exactly
    // EntriesPerRecord entries, one for a single entry more. Three entries in one record make 6 +
    // 18 = 24 bytes.
    if (FSupBooks->GetCount() > 0 && n > 0) size += 6 + 4 * ((6 * n - 1) / (6 * EntriesPerRecord)) + 6 * n;
    return size;
}

} // namespace sorvelin::engine
