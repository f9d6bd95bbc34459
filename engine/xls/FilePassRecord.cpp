/*
 * Reads the record that describes a workbook's encryption and builds the matching decryption
 * engine. CreateEngine asks GetEncryptionKind which of three layouts the data has, then takes the
 * fields from their fixed offsets or, for CryptoAPI, through ReadCryptoApi. Data too short for its
 * layout raises the invalid-file error, while a well-formed but unknown scheme raises
 * EncryptionUnsupported.
 */
#include "engine/xls/FilePassRecord.h"

#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/xls/EncryptionEngine.h"
#include "engine/xls/RC4Encryption.h"
#include "engine/xls/XorEncryption.h"

namespace sorvelin::engine {

namespace {

[[noreturn]] void FilePassRecordUnsupported() {
    Raise(TEngineError::EncryptionUnsupported);
}

} // namespace

TRecordPtr TFilePassRecord::ShallowClone() const {
    // The new record gets its own copy of the data, as the constructor takes the bytes by value.
    return TRecordPtr(std::make_unique<TFilePassRecord>(Id, Data).release());
}

TBytes TFilePassRecord::Slice(std::size_t offset, std::size_t count) const {
    // Written as a subtraction so that a huge count cannot overflow offset + count. A plain RC4
    // record, whose last field is at 38, thus needs 38 + 16 = 54 bytes.
    if (offset > Data.size() || count > Data.size() - offset) RaiseFileInvalid();
    return TBytes(Data.begin() + static_cast<std::ptrdiff_t>(offset),
                  Data.begin() + static_cast<std::ptrdiff_t>(offset + count));
}

TFilePassKind TFilePassRecord::GetEncryptionKind() const {
    // Six bytes cover the words at 0, 2 and 4, which is all the XOR form needs, so XorKey and
    // XorVerifier can be read after this check.
    if (Data.size() < 6) RaiseFileInvalid();
    if (GetWord(0) == 0) return TFilePassKind::Xor;
    return GetWord(2) == 1 ? TFilePassKind::RC4 : TFilePassKind::CryptoApiRC4;
}

TCryptoApiFilePass TFilePassRecord::ReadCryptoApi() const {
    // 46 is the header's start at 14 plus its 32 fixed bytes, so the fixed-offset reads below stay
    // inside the data.
    if (Data.size() < 46) RaiseFileInvalid();
    const std::uint16_t major = GetWord(2);
    if (major < 2 || major > 4) FilePassRecordUnsupported();
    const std::uint32_t headerSize = GetCardinal(10);
    const std::uint32_t flags = GetCardinal(14);
    if ((flags & 0x04) == 0 || (flags & 0x10) != 0 || (flags & 0x20) != 0) FilePassRecordUnsupported();
    if (GetCardinal(22) != 0x6801 || GetCardinal(26) != 0x8004) FilePassRecordUnsupported();
    // The verifier block follows the header; the header must at least hold its fixed fields.
    if (headerSize < 32 || headerSize > Data.size()) RaiseFileInvalid();
    // The header size bounds checked above keep this sum small. The verifier block takes 60 bytes:
    // salt size 4, salt 16, verifier 16, hash size 4 and hash 20. With the smallest header v is
    // 46, and the record needs 106 bytes.
    const std::size_t v = 14 + static_cast<std::size_t>(headerSize);
    if (v + 60 > Data.size()) RaiseFileInvalid();
    TCryptoApiFilePass result;
    const std::uint32_t keySize = GetCardinal(30);
    // A size outside 40 to 128 bits, 0 included, is read as 40.
    result.KeySizeBits = keySize < 40 || keySize > 128 ? 40 : keySize;
    if (GetCardinal(v) != 16) FilePassRecordUnsupported();
    result.Salt = Slice(v + 4, 16);
    result.EncryptedVerifier = Slice(v + 20, 16);
    if (GetCardinal(v + 36) != 20) FilePassRecordUnsupported();
    result.EncryptedVerifierHash = Slice(v + 40, 20);
    return result;
}

std::unique_ptr<TEncryptionEngine> TFilePassRecord::CreateEngine(const std::u16string& password) const {
    switch (GetEncryptionKind()) {
    case TFilePassKind::Xor:
        // Only the XOR engine is given the password here; the two RC4 engines get just the salt
        // and the verifier fields.
        return std::make_unique<TXorEncryption>(XorKey(), XorVerifier(), password);
    case TFilePassKind::RC4:
        return std::make_unique<TStandardEncryption>(RC4Salt(), RC4EncryptedVerifier(), RC4EncryptedVerifierHash());
    case TFilePassKind::CryptoApiRC4: {
        TCryptoApiFilePass fields = ReadCryptoApi();
        return std::make_unique<TStrongEncryption>(static_cast<std::int32_t>(fields.KeySizeBits),
                                                   std::move(fields.Salt), std::move(fields.EncryptedVerifier),
                                                   std::move(fields.EncryptedVerifierHash));
    }
    }
    FilePassRecordUnsupported();
}

} // namespace sorvelin::engine
