/*
 * Keeps workbook and sheet protection as xls records and turns it to and from bytes. Passwords and
 * hash texts become 16-bit verifiers, with 0 standing for no password; user names become encoded
 * strings inside the sharing records. Protected ranges are parsed from FEAT records, held in a
 * list whose name index must follow every change of position, moved when cells are inserted or
 * deleted, and written back in the same layout. The size functions count what the save functions
 * write, so a change to one side needs the matching change on the other.
 */
#include "engine/model/ProtectionRecords.h"

#include <algorithm>
#include <cstring>

#include "engine/foundation/DataStream.h"
#include "engine/foundation/DevuRerErrorInfo.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineLimits.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/ExcelString.h"
#include "engine/foundation/NumberText.h"
#include "engine/foundation/PasswordVerifier.h"

namespace sorvelin::engine {

namespace {

// An empty password gives 0, which the HasWorkbookPassword and HasSharedWorkbookPassword tests
// read as no password.
std::uint16_t VerifierOf(const std::u16string& password) {
    return password.empty() ? 0 : PasswordVerifierHash(password);
}

// A hash text of at most 4 hexadecimal digits as a number; anything else 0.
std::uint16_t ParseHash(const std::u16string& text) {
    if (text.empty() || text.size() > 4) return 0;
    std::uint32_t value = 0;
    for (char16_t c : text) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return 0;
        // "CE4B" runs 12, 206, 3300, 52811, which is 0xCE4B. With at most four digits the value
        // cannot exceed 0xFFFF, so the cast below loses nothing.
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return static_cast<std::uint16_t>(value);
}

// The reverse of ParseHash, filled from the last digit backwards. Zero gives an empty text and
// other values four upper-case digits, so "1a" parsed and written again comes back as "001A".
std::u16string HashText(std::uint16_t value) {
    if (value == 0) return {};
    static const char16_t digits[] = u"0123456789ABCDEF";
    std::u16string text(4, u'0');
    for (int i = 3; i >= 0; --i) {
        text[static_cast<std::size_t>(i)] = digits[value & 15];
        value >>= 4;
    }
    return text;
}

// The buffer is sized from the encoded string, header included, and not from the character count.
// ProtectedRangeFeatSize and WriteProtectedRangeFeat both rely on it, which keeps a range's
// announced size equal to its bytes.
TBytes StringBytes(const std::u16string& text) {
    const TExcelString s = TExcelString::Create(nullptr, 2, text, false);
    TBytes bytes(static_cast<std::size_t>(s.TotalSize()));
    s.WriteTo(bytes, 0, true);
    return bytes;
}

void WriteBool(IDataStream& stream, std::uint16_t id, bool value) {
    stream.WriteHeader(id, 2);
    stream.WriteWord(value ? 1 : 0);
}

void WriteWordRecord(IDataStream& stream, std::uint16_t id, std::uint16_t value) {
    stream.WriteHeader(id, 2);
    stream.WriteWord(value);
}

// The grid's last row is written as 0xFFFF, meaning "to the end", and is tested first so that it
// never reaches the xls row check. ReadProtectedRangeFeat turns the marker back into
// MaxRowIndex().
std::uint16_t XlsRowOf(std::int32_t row) {
    if (row == MaxRowIndex()) return 0xFFFF;
    CheckXlsRow(row);
    return static_cast<std::uint16_t>(row);
}

// As for rows, but the marker for the last column is 0xFF, although the field written is 16 bits
// wide.
std::uint16_t XlsColOf(std::int32_t col) {
    if (col == MaxColIndex()) return 0xFF;
    CheckXlsCol(col);
    return static_cast<std::uint16_t>(col);
}

// An absent record counts as 0, so optional records can be summed without tests; Save likewise
// writes nothing for one.
std::int64_t SizeOf(const TxBaseRecord* record) {
    return record ? const_cast<TxBaseRecord*>(record)->TotalSize() : 0;
}

void Save(const TxBaseRecord* record, IDataStream& stream, const TSaveData& saveData) {
    if (record) const_cast<TxBaseRecord*>(record)->SaveToStream(stream, saveData, 0);
}

} // namespace

// A body shorter than the flag is widened first, because SetWord writes into existing bytes.
void TBaseProtectRecord::SetProtected(bool on) {
    if (Data.size() < 2) Data.resize(2);
    SetWord(0, on ? 1 : 0);
}

TRecordPtr TBaseProtectRecord::ShallowClone() const {
    return TRecordPtr(std::make_unique<TBaseProtectRecord>(Id, Data).release());
}

// The verifier is stored low byte first: 0xCE4B becomes the bytes 4B CE.
TPasswordRecord::TPasswordRecord(std::int32_t id, std::uint16_t verifier)
    : TxBaseRecord(id, TBytes{static_cast<std::uint8_t>(verifier), static_cast<std::uint8_t>(verifier >> 8)}) {}

// For a password known only by its newer, salted hash. The verifier bytes stay 0 because none can
// be derived from such a hash; TWorkbookProtection::SaveToStream recognises this state by a zero
// verifier beside a non-empty HashValue.
TPasswordRecord::TPasswordRecord(std::u16string algorithmName, std::int32_t spinCount, std::u16string saltValue,
                                 std::u16string hashValue)
    : TxBaseRecord(TProtectionRecordId::Password, TBytes{0, 0}), AlgorithmName(std::move(algorithmName)),
      HashValue(std::move(hashValue)), SaltValue(std::move(saltValue)), SpinCount(spinCount) {}

// Replaces both forms of the password. The hash fields are cleared so that they cannot go on
// describing the old password beside the new verifier; an empty password therefore removes
// protection by password altogether.
void TPasswordRecord::SetPassword(const std::u16string& password) {
    const std::uint16_t verifier = VerifierOf(password);
    Data.assign({static_cast<std::uint8_t>(verifier), static_cast<std::uint8_t>(verifier >> 8)});
    AlgorithmName.clear();
    HashValue.clear();
    SaltValue.clear();
    SpinCount = 0;
}

TRecordPtr TPasswordRecord::ShallowClone() const {
    auto copy = std::make_unique<TPasswordRecord>(Id, Data);
    // The constructor used here takes only the id and the body, so the fields kept outside the
    // body are copied one by one. A new field needs its own line here.
    copy->AlgorithmName = AlgorithmName;
    copy->HashValue = HashValue;
    copy->SaltValue = SaltValue;
    copy->SpinCount = SpinCount;
    return TRecordPtr(copy.release());
}

// The body is a read-only flag at 0, the verifier at 2 and the encoded user name from 4. The four
// fixed bytes must exist before the setters run, and the name is appended after them.
TFileSharingRecord::TFileSharingRecord(bool readOnlyRecommended, bool isHash, const std::u16string& userName,
                                       const std::u16string& passwordOrHash)
    : TxBaseRecord(TProtectionRecordId::FileSharing, TBytes(4)) {
    SetReadOnlyRecommended(readOnlyRecommended);
    // The same text means different things by isHash: "CE4B" as a hash is stored as 0xCE4B, while
    // as a password it is hashed first.
    SetWord(2, isHash ? ParseHash(passwordOrHash) : VerifierOf(passwordOrHash));
    const TBytes name = StringBytes(userName);
    Data.insert(Data.end(), name.begin(), name.end());
}

void TFileSharingRecord::SetReadOnlyRecommended(bool value) {
    if (Data.size() < 2) Data.resize(2);
    SetWord(0, value ? 1 : 0);
}

// A text that ParseHash cannot read stores 0, which clears the password. The user name behind the
// verifier is left as it is.
void TFileSharingRecord::SetPasswordHash(const std::u16string& hash) {
    if (Data.size() < 4) Data.resize(4);
    SetWord(2, ParseHash(hash));
}

// A name the body cuts short reads as empty.
static std::u16string UserNameAt(const TBytes& data, std::int32_t offset, std::u16string_view record) {
    std::u16string name;
    // An encoded string needs at least its two-byte length and one flags byte; a shorter remainder
    // counts as no name.
    if (data.size() < static_cast<std::size_t>(offset) + 3) return name;
    try {
        ReadBiff8String(true, data, offset, name);
    } catch (const EDevuRerException& e) {
        // Only adapter errors are absorbed and traced, so a damaged name does not stop the file
        // from loading; others go on to the caller. The clear drops characters that may have been
        // read before the failure.
        if (!IsAdapterError(e.Error())) throw;
        TraceDropped(u"user name", record, e);
        name.clear();
    }
    return name;
}

std::u16string TFileSharingRecord::GetUserName() const {
    return UserNameAt(Data, 4, u"FILESHARING record");
}

TRecordPtr TFileSharingRecord::ShallowClone() const {
    return TRecordPtr(std::make_unique<TFileSharingRecord>(Id, Data).release());
}

std::u16string TWriteAccessRecord::GetUserName() const {
    return UserNameAt(Data, 0, u"WRITEACCESS record");
}

void TWriteAccessRecord::SetUserName(const std::u16string& name) {
    // Names of 32 or more characters are cut to 31; one of exactly 31 is kept whole.
    const TBytes bytes = StringBytes(name.size() >= 32 ? name.substr(0, 31) : name);
    // The body keeps its length; a body too short for the name grows to hold it.
    if (Data.size() < bytes.size()) Data.resize(bytes.size());
    std::copy(bytes.begin(), bytes.end(), Data.begin());
    // Spaces cover the rest of the body so that nothing of a longer earlier name remains. If the
    // encoded name takes 6 bytes of a 112-byte body, bytes 6 to 111 become spaces.
    std::fill(Data.begin() + static_cast<std::ptrdiff_t>(bytes.size()), Data.end(), 0x20);
}

TRecordPtr TWriteAccessRecord::ShallowClone() const {
    return TRecordPtr(std::make_unique<TWriteAccessRecord>(Id, Data).release());
}

// With repeatable output and option bit 1 set, the user name is left out of the file.
// TFileEncryption::SharingSize makes the same test, and the two must stay alike or the computed
// size will not match the stream.
void TWriteAccessRecord::SaveToStream(IDataStream& stream, const TSaveData& saveData, std::int32_t value) {
    if (saveData.Repeatable && (saveData.RepeatableOptions & 1) != 0) return;
    TxBaseRecord::SaveToStream(stream, saveData, value);
}

void TProtectedRange::SetRanges(const std::vector<TXlsCellRange>* ranges) {
    if (!ranges) Raise(TEngineError::ParameterNull, {u"aRanges"});
    // Every range is checked before the assignment, so a bad entry leaves the previous ranges in
    // place. The error names the entry by its zero-based index, such as aRanges[2].
    for (std::size_t i = 0; i < ranges->size(); ++i)
        if (!(*ranges)[i].Valid) {
            const std::u16string name = u"aRanges[" + IntToStrInv(static_cast<std::int64_t>(i)) + u"]";
            Raise(TEngineError::ParameterNull, {name});
        }
    Ranges = *ranges;
}

// The length test comes first because the word at 12 needs 14 bytes. ReadProtectedRangeFeat does
// not test the type itself, so callers need this answer before parsing.
bool IsProtectedRangeFeat(const TxBaseRecord& record) {
    return record.Data.size() >= 14 && record.GetWord(0) == TProtectionRecordId::Feat && record.GetWord(12) == 2;
}

TProtectedRange ReadProtectedRangeFeat(const TxBaseRecord& record) {
    const TBytes& d = record.Data;
    if (d.size() < 27) RaiseFileInvalid();
    const std::size_t n = record.GetWord(19);
    // The fixed head takes 27 bytes and each range 8. With two ranges the tail starts at 43, the
    // password verifier at 47 and the name at 51.
    const std::size_t tail = 27 + 8 * n;
    // Checking the whole tail here also covers every range read in the loop below.
    if (tail + 8 > d.size()) RaiseFileInvalid();
    TProtectedRange result;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t at = 27 + 8 * i;
        std::int32_t top = record.GetWord(at), bottom = record.GetWord(at + 2);
        std::int32_t left = record.GetWord(at + 4), right = record.GetWord(at + 6);
        // End markers are widened to the engine's own grid, so a whole-column or whole-row range
        // stays whole.
        if (bottom == 0xFFFF) bottom = MaxRowIndex();
        if (right == 0xFF) right = MaxColIndex();
        result.Ranges.push_back(TXlsCellRange::Create(top, left, bottom, right));
    }
    result.PasswordHash = HashText(static_cast<std::uint16_t>(record.GetCardinal(tail + 4)));
    const std::int32_t end = ReadBiff8String(true, d, static_cast<std::int32_t>(tail + 8), result.Name);
    // Whatever follows the name is the security descriptor, which is empty when the name ends the
    // body.
    result.SecurityDescriptorBytes.assign(d.begin() + end, d.end());
    return result;
}

// The 39 is the 4-byte record header, the 27-byte head and the 8 bytes between ranges and name.
// One range with a 6-byte encoded name and no descriptor gives 39 + 8 + 6 = 53.
std::int32_t ProtectedRangeFeatSize(const TProtectedRange& range) {
    return 39 + 8 * static_cast<std::int32_t>(range.Ranges.size()) +
           static_cast<std::int32_t>(StringBytes(range.Name).size()) +
           static_cast<std::int32_t>(range.SecurityDescriptorBytes.size());
}

void WriteProtectedRangeFeat(IDataStream& stream, const TProtectedRange& range) {
    const TBytes name = StringBytes(range.Name);
    TBytes body(27, 0);
    // The body opens with the record id again, 0x0868 low byte first. This and the 2 at offset 12
    // are what IsProtectedRangeFeat looks for.
    body[0] = 0x68;
    body[1] = 0x08;
    body[12] = 2;
    const std::size_t n = range.Ranges.size();
    body[19] = static_cast<std::uint8_t>(n);
    body[20] = static_cast<std::uint8_t>(n >> 8);
    auto put16 = [&](std::uint16_t v) {
        body.push_back(static_cast<std::uint8_t>(v));
        body.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    auto put32 = [&](std::uint32_t v) {
        put16(static_cast<std::uint16_t>(v));
        put16(static_cast<std::uint16_t>(v >> 16));
    };
    // Each range goes out as top, bottom, left, right, the order the reader expects and not that
    // of TXlsCellRange::Create. The row and column checks run while the body is still in memory,
    // before the header is written.
    for (const TXlsCellRange& r : range.Ranges) {
        put16(XlsRowOf(r.Top));
        put16(XlsRowOf(r.Bottom));
        put16(XlsColOf(r.Left));
        put16(XlsColOf(r.Right));
    }
    put32(range.SecurityDescriptorBytes.empty() ? 0 : 1);
    put32(ParseHash(range.PasswordHash));
    body.insert(body.end(), name.begin(), name.end());
    body.insert(body.end(), range.SecurityDescriptorBytes.begin(), range.SecurityDescriptorBytes.end());
    stream.WriteHeader(TProtectionRecordId::Feat, static_cast<std::uint16_t>(body.size()));
    stream.Write(body, static_cast<std::int32_t>(body.size()));
}

// The first character must be a letter or lie above 0x7F; digits, spaces, dots and underscores may
// only follow. "Q1 data" passes, while "1Q" and "_x" do not.
bool TProtectedRangeList::IsValidRangeName(const std::u16string& name) {
    auto letter = [](char16_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c > 0x7F; };
    if (name.empty() || !letter(name[0])) return false;
    for (char16_t c : name)
        if (!letter(c) && !(c >= '0' && c <= '9') && c != ' ' && c != '.' && c != '_') return false;
    return true;
}

void TProtectedRangeList::Add(const TProtectedRange& range) {
    if (range.Name.empty()) Raise(TEngineError::ParameterNull, {u"range.Name"});
    if (!IsValidRangeName(range.Name)) Raise(TEngineError::RangeNameInvalid, {range.Name});
    if (FNames.count(range.Name)) Raise(TEngineError::RangeNameExists, {range.Name});
    // The index is taken before the push, when the size equals the position the new item will get.
    FNames[range.Name] = FItems.size();
    FItems.push_back(range);
}

// Loaded names are not validated, so a file's ranges are kept as they are. For a repeated name
// emplace leaves the first entry, so the name keeps leading to the earlier item. The name must be
// indexed before the range is moved from.
void TProtectedRangeList::AddLoaded(TProtectedRange range) {
    FNames.emplace(range.Name, FItems.size());
    FItems.push_back(std::move(range));
}

void TProtectedRangeList::Delete(std::int32_t index) {
    if (index < 0 || index >= Count()) throw EDevuRerException(TEngineError::IndexOutOfBounds);
    FItems.erase(FItems.begin() + index);
    // Items after the deleted one move down, so the stored positions are rebuilt: after deleting B
    // from A, B, C, the name C leads to 1 and no longer to 2.
    FNames.clear();
    for (std::size_t i = 0; i < FItems.size(); ++i)
        FNames.emplace(FItems[i].Name, i);
}

void TProtectedRangeList::Clear() {
    FItems.clear();
    FNames.clear();
}

namespace {

// One range's span along the edited axis (first..last), when it lies wholly across the block on the
// other axis; false when the deletion takes all of it.
bool ArrangeProtectedSpan(std::int32_t& first, std::int32_t& last, std::int32_t otherFirst, std::int32_t otherLast,
                          std::int32_t at, std::int32_t blockOtherFirst, std::int32_t blockOtherLast,
                          std::int64_t count, std::int32_t maxIndex) {
    // A span stays as it is when it sticks out of the block on the other axis or ends before the
    // edit. Columns 2 to 5, for instance, are not moved by an edit over columns 1 to 4.
    if (otherFirst < blockOtherFirst || otherLast > blockOtherLast || last < at) return true;
    auto clamp = [&](std::int64_t v) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, 0, maxIndex)); };
    if (count > 0) {
        // An insertion inside the span stretches it, and one at or before its start moves it
        // whole. For 5..10 and three new rows, inserting at 7 gives 5..13 and inserting at 5 gives
        // 8..13.
        if (first >= at) first = clamp(first + count);
        last = clamp(last + count);
        return true;
    }
    // Count is negative here: at 5 with count -3, rows 5 to 7 go and end is 8. Then 6..10 becomes
    // 5..7, 3..6 becomes 3..4, and 6..7 is removed.
    const std::int64_t end = at - count; // the first index after the deleted span
    if (first >= at && last < end) return false;
    if (first >= end)
        first = clamp(first + count);
    else if (first > at)
        first = at;
    last = last >= end ? clamp(last + count) : at - 1;
    return true;
}

} // namespace

void TProtectedRangeList::ArrangeInsertRange(const TXlsCellRange& block, std::int32_t rowCount, std::int32_t colCount) {
    if (rowCount == 0 && colCount == 0) return;
    // The counts are repetitions of the block, negative for deletion: 2 with a three-row block
    // moves cells by 6 rows. The product is 64-bit so that it cannot overflow before it is
    // clamped.
    const std::int64_t rows = static_cast<std::int64_t>(rowCount) * block.RowCount();
    const std::int64_t cols = static_cast<std::int64_t>(colCount) * block.ColCount();
    for (TProtectedRange& item : FItems)
        std::erase_if(item.Ranges, [&](TXlsCellRange& r) {
            if (rows != 0 && !ArrangeProtectedSpan(r.Top, r.Bottom, r.Left, r.Right, block.Top, block.Left, block.Right,
                                                   rows, MaxRowIndex()))
                return true;
            return cols != 0 && !ArrangeProtectedSpan(r.Left, r.Right, r.Top, r.Bottom, block.Left, block.Top,
                                                      block.Bottom, cols, MaxColIndex());
        });
    // An entry whose ranges are all gone is dropped with its name. When none is dropped, positions
    // are unchanged and the name index still holds.
    if (std::erase_if(FItems, [](const TProtectedRange& item) { return item.Ranges.empty(); }) == 0) return;
    FNames.clear();
    for (std::size_t i = 0; i < FItems.size(); ++i)
        FNames.emplace(FItems[i].Name, i);
}

// Returns a copy, so changing the result does not change the list.
TProtectedRange TProtectedRangeList::GetItem(std::int32_t index) const {
    if (index < 0 || index >= Count()) throw EDevuRerException(TEngineError::IndexOutOfBounds);
    return FItems[static_cast<std::size_t>(index)];
}

// A password counts only while structure or window protection is switched on; a verifier left in
// an unprotected workbook does not.
bool TWorkbookProtection::HasWorkbookPassword() const {
    const bool on = (Protect && Protect->IsProtected()) || (WindowProtect && WindowProtect->IsProtected());
    return Password && Password->GetHash() != 0 && on;
}

bool TWorkbookProtection::HasSharedWorkbookPassword() const {
    return Prot4RevPass && Prot4RevPass->GetHash() != 0 && Prot4Rev && Prot4Rev->IsProtected();
}

void TWorkbookProtection::SaveToStream(IDataStream& stream, const TSaveData& saveData) const {
    // A hash of a newer file has no verifier form: the structure stays locked, with no password.
    const bool on = (Protect && Protect->IsProtected()) || (WindowProtect && WindowProtect->IsProtected());
    // The loss is only reported, and only when tracing is on; saving goes on and the records are
    // still written.
    if (on && Password && Password->GetHash() == 0 && !Password->HashValue.empty() && TraceEnabled())
        TraceError(std::make_unique<TSaveLeftOutError>(
            u"The workbook's password is left out of the xls file, which cannot hold its hashed form; the workbook "
            u"stays protected without a password.",
            u"workbook password"));
    // The list fixes the order in the stream, and absent records are skipped. The casts give the
    // different record types one common pointer type, which the braced list needs.
    for (const TxBaseRecord* record :
         {static_cast<const TxBaseRecord*>(WindowProtect.get()), static_cast<const TxBaseRecord*>(Protect.get()),
          static_cast<const TxBaseRecord*>(Password.get()), static_cast<const TxBaseRecord*>(Prot4Rev.get()),
          static_cast<const TxBaseRecord*>(Prot4RevPass.get())})
        Save(record, stream, saveData);
}

std::int64_t TWorkbookProtection::TotalSize() const {
    return SizeOf(WindowProtect.get()) + SizeOf(Protect.get()) + SizeOf(Password.get()) + SizeOf(Prot4Rev.get()) +
           SizeOf(Prot4RevPass.get());
}

void TFileEncryption::SaveWriteProt(IDataStream& stream, const TSaveData& saveData) {
    Save(WriteProt.get(), stream, saveData);
}

// The user name record goes between the file protection records and FILESHARING, and may write
// nothing for repeatable output.
void TFileEncryption::SaveSharing(IDataStream& stream, const TSaveData& saveData) {
    FileProtectionRecords.SaveToStream(stream, saveData);
    Save(WriteAccess.get(), stream, saveData);
    Save(FileSharing.get(), stream, saveData);
}

std::int64_t TFileEncryption::SharingSize(const TSaveData& saveData) {
    std::int64_t size = FileProtectionRecords.TotalSize() + SizeOf(FileSharing.get());
    // Left out of the sum under the same condition that makes TWriteAccessRecord::SaveToStream
    // write nothing.
    if (WriteAccess && !(saveData.Repeatable && (saveData.RepeatableOptions & 1) != 0))
        size += SizeOf(WriteAccess.get());
    return size;
}

std::int64_t TFileEncryption::TotalSize(const TSaveData& saveData) {
    return SizeOf(WriteProt.get()) + SharingSize(saveData);
}

void WriteHideObjRecord(IDataStream& stream, std::uint16_t value) {
    WriteWordRecord(stream, 0x8D, value);
}
void WriteDateModeRecord(IDataStream& stream, bool dates1904) {
    WriteBool(stream, 0x22, dates1904);
}
void WriteBackupRecord(IDataStream& stream, bool value) {
    WriteBool(stream, 0x40, value);
}
void WriteRefreshAllRecord(IDataStream& stream, bool value) {
    WriteBool(stream, 0x1B7, value);
}
void WritePrecisionRecord(IDataStream& stream, bool precisionAsDisplayed) {
    // The stored flag has the opposite sense, 1 for full precision, so precision as displayed is
    // written as 0.
    WriteBool(stream, 0x0E, !precisionAsDisplayed);
}
void WriteCalcModeRecord(IDataStream& stream, std::uint16_t value) {
    WriteWordRecord(stream, 0x0D, value);
}
void WriteCalcCountRecord(IDataStream& stream, std::uint16_t value) {
    WriteWordRecord(stream, 0x0C, value);
}
void WriteUsesElfsRecord(IDataStream& stream, bool value) {
    WriteBool(stream, 0x160, value);
}
void WriteRefModeRecord(IDataStream& stream, bool a1) {
    WriteBool(stream, 0x0F, a1);
}
void WriteIterationRecord(IDataStream& stream, bool value) {
    WriteBool(stream, 0x11, value);
}
void WriteDeltaRecord(IDataStream& stream, double value) {
    stream.WriteHeader(0x10, 8);
    std::uint8_t bytes[8];
    // The record holds the eight raw bytes of the double, copied in the machine's byte order.
    std::memcpy(bytes, &value, 8);
    stream.WriteMem(bytes, 8);
}
void WriteSaveRecalcRecord(IDataStream& stream, bool value) {
    WriteBool(stream, 0x5F, value);
}
void WriteGridSetRecord(IDataStream& stream, bool value) {
    WriteBool(stream, 0x82, value);
}

} // namespace sorvelin::engine
