#pragma once
// Workbook, sheet and file-sharing protection as the records that carry it in
// a BIFF8 file, and their holders. The xls loader and the xlsx reader build the
// same records and both writers read them, so they are the protection model of
// both formats. Passwords are never kept: records hold 16-bit verifiers, or the
// hash values an xlsx file held.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/BaseRecord.h"
#include "engine/foundation/DevuRerObject.h"
#include "engine/foundation/ProtectedRange.h"
#include "engine/foundation/XlsCellRange.h"
#include "engine/model/BaseRecordList.h"

namespace sorvelin::engine {

class IDataStream;

// PROTECT, WINDOWPROTECT, PROT4REV, OBJPROTECT, SCENPROTECT: one word, on only when exactly 1.
class TBaseProtectRecord : public TxBaseRecord {
public:
    TBaseProtectRecord(std::int32_t id, TBytes data) : TxBaseRecord(id, std::move(data)) {}
    TBaseProtectRecord(std::int32_t id, bool on) : TxBaseRecord(id, TBytes{static_cast<std::uint8_t>(on), 0}) {}
    bool IsProtected() const { return DataSize() >= 2 && GetWord(0) == 1; }
    // On when the record is there and protects.
    static bool IsOn(const TBaseProtectRecord* record) { return record && record->IsProtected(); }
    void SetProtected(bool on);
    TRecordPtr ShallowClone() const override;
};

namespace TProtectionRecordId {
constexpr std::int32_t Protect = 0x0012;
constexpr std::int32_t Password = 0x0013;
constexpr std::int32_t WindowProtect = 0x0019;
constexpr std::int32_t FileSharing = 0x005B;
constexpr std::int32_t WriteAccess = 0x005C;
constexpr std::int32_t ObjProtect = 0x0063;
constexpr std::int32_t WriteProt = 0x0086;
constexpr std::int32_t ScenProtect = 0x00DD;
constexpr std::int32_t Prot4Rev = 0x01AF;
constexpr std::int32_t Prot4RevPass = 0x01BC;
constexpr std::int32_t FeatHdr = 0x0867;
constexpr std::int32_t Feat = 0x0868;
} // namespace TProtectionRecordId

// PASSWORD (and PROT4REVPASS): the verifier; from xlsx also the hash values.
class TPasswordRecord : public TxBaseRecord {
public:
    explicit TPasswordRecord(std::int32_t id = TProtectionRecordId::Password, std::uint16_t verifier = 0);
    TPasswordRecord(std::int32_t id, TBytes data) : TxBaseRecord(id, std::move(data)) {}
    TPasswordRecord(std::u16string algorithmName, std::int32_t spinCount, std::u16string saltValue,
                    std::u16string hashValue);

    std::u16string AlgorithmName;
    std::u16string HashValue;
    std::u16string SaltValue;
    std::int32_t SpinCount = 0;

    // The verifier of the text (0 for none); the xlsx values are cleared.
    void SetPassword(const std::u16string& password);
    std::uint16_t GetHash() const { return DataSize() >= 2 ? GetWord(0) : 0; }
    bool HasPassword() const { return GetHash() != 0 || !HashValue.empty(); }
    TRecordPtr ShallowClone() const override;
    TRecordPtr DoCopyTo(const TSheetInfo* sheetInfo) override { return ShallowClone(); }
};

// FILESHARING: read-only recommended, reservation verifier, user name.
class TFileSharingRecord : public TxBaseRecord {
public:
    TFileSharingRecord(std::int32_t id, TBytes data) : TxBaseRecord(id, std::move(data)) {}
    // The last argument is a password, or (isHash) a hash text of up to 4 hexadecimal digits.
    TFileSharingRecord(bool readOnlyRecommended, bool isHash, const std::u16string& userName,
                       const std::u16string& passwordOrHash);
    bool GetReadOnlyRecommended() const { return DataSize() >= 2 && GetWord(0) == 1; }
    void SetReadOnlyRecommended(bool value);
    std::uint16_t GetPasswordHash() const { return DataSize() >= 4 ? GetWord(2) : 0; }
    void SetPasswordHash(const std::u16string& hash);
    std::u16string GetUserName() const;
    TRecordPtr ShallowClone() const override;
};

// WRITEACCESS: the user name, padded with spaces to the body length read.
class TWriteAccessRecord : public TxBaseRecord {
public:
    TWriteAccessRecord(std::int32_t id, TBytes data) : TxBaseRecord(id, std::move(data)) {}
    std::u16string GetUserName() const;
    // At most 31 characters are kept; the body keeps its length.
    void SetUserName(const std::u16string& name);
    TRecordPtr ShallowClone() const override;
    // A repeatable save with option bit 0 leaves it out.
    void SaveToStream(IDataStream& stream, const TSaveData& saveData, std::int32_t value) override;
};

// A FEAT record of protected ranges (type 0x868 repeated, kind 2).
bool IsProtectedRangeFeat(const TxBaseRecord& record);
TProtectedRange ReadProtectedRangeFeat(const TxBaseRecord& record);
void WriteProtectedRangeFeat(IDataStream& stream, const TProtectedRange& range);
std::int32_t ProtectedRangeFeatSize(const TProtectedRange& range);

class TProtectedRangeList : public TDevuRerObject {
public:
    // ParameterNull (no name), 172 (invalid name) and 171 (name taken).
    void Add(const TProtectedRange& range);
    // A range as a file holds it, unchecked: a name the file repeats keeps its first range for lookups.
    void AddLoaded(TProtectedRange range);
    void Delete(std::int32_t index);
    void Clear();
    // Rows (rowCount) or columns (colCount) times the block's height or width opened at its top or
    // left edge, across the block; negative counts delete them. A range the edit empties goes, and
    // a protected range left without ranges goes with it.
    void ArrangeInsertRange(const TXlsCellRange& block, std::int32_t rowCount, std::int32_t colCount);
    std::int32_t Count() const { return static_cast<std::int32_t>(FItems.size()); }
    TProtectedRange GetItem(std::int32_t index) const;
    std::unique_ptr<TProtectedRangeList> Clone() const { return std::make_unique<TProtectedRangeList>(*this); }
    static bool IsValidRangeName(const std::u16string& name);

private:
    std::vector<TProtectedRange> FItems;
    std::map<std::u16string, std::size_t> FNames; // ordinal, case-sensitive
};

class TWorkbookProtection : public TDevuRerObject {
public:
    std::unique_ptr<TBaseProtectRecord> WindowProtect;
    std::unique_ptr<TBaseProtectRecord> Protect;
    std::unique_ptr<TPasswordRecord> Password;
    std::unique_ptr<TBaseProtectRecord> Prot4Rev;
    std::unique_ptr<TPasswordRecord> Prot4RevPass;

    // A non-zero verifier with PROTECT or WINDOWPROTECT on.
    bool HasWorkbookPassword() const;
    // Any record held, or a hash an xlsx file held.
    bool IsEmpty() const { return !WindowProtect && !Protect && !Password && !Prot4Rev && !Prot4RevPass; }
    bool HasSharedWorkbookPassword() const;
    void SaveToStream(IDataStream& stream, const TSaveData& saveData) const;
    std::int64_t TotalSize() const;
};

class TFileEncryption : public TDevuRerObject {
public:
    std::unique_ptr<TFileSharingRecord> FileSharing;
    std::unique_ptr<TxBaseRecord> WriteProt;
    std::unique_ptr<TWriteAccessRecord> WriteAccess;
    // The records read between INTERFACEHDR and INTERFACEEND.
    TMiscRecordList FileProtectionRecords;

    void SetFileSharing(std::unique_ptr<TFileSharingRecord> record) { FileSharing = std::move(record); }
    void SetWriteProt(std::unique_ptr<TxBaseRecord> record) { WriteProt = std::move(record); }
    void SaveWriteProt(IDataStream& stream, const TSaveData& saveData);
    void SaveSharing(IDataStream& stream, const TSaveData& saveData);
    std::int64_t SharingSize(const TSaveData& saveData);
    std::int64_t TotalSize(const TSaveData& saveData);
};

// The single-value settings records of the globals and sheet savers.
void WriteHideObjRecord(IDataStream& stream, std::uint16_t value);
void WriteDateModeRecord(IDataStream& stream, bool dates1904);
void WriteBackupRecord(IDataStream& stream, bool value);
void WriteRefreshAllRecord(IDataStream& stream, bool value);
void WritePrecisionRecord(IDataStream& stream, bool precisionAsDisplayed);
void WriteCalcModeRecord(IDataStream& stream, std::uint16_t value);
void WriteCalcCountRecord(IDataStream& stream, std::uint16_t value);
void WriteUsesElfsRecord(IDataStream& stream, bool value);
void WriteRefModeRecord(IDataStream& stream, bool a1);
void WriteIterationRecord(IDataStream& stream, bool value);
void WriteDeltaRecord(IDataStream& stream, double value);
void WriteSaveRecalcRecord(IDataStream& stream, bool value);
void WriteGridSetRecord(IDataStream& stream, bool value);
constexpr std::int32_t WordRecordTotalSize = 6;
constexpr std::int32_t DeltaRecordSize = 12;

} // namespace sorvelin::engine
