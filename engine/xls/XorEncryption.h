#pragma once
// XOR obfuscation of xls files: the 16-bit password functions and the engine
// that XORs a 16-byte array derived from the password over record bodies.
#include <array>
#include <cstdint>
#include <string>

#include "engine/foundation/PasswordVerifier.h"
#include "engine/xls/EncryptionEngine.h"

namespace sorvelin::engine {

// The password a file is encrypted with when the user gave none (a workbook
// with a protected structure must still be encrypted as a whole).
inline constexpr char16_t DefaultEncryptionPassword[] = u"VelvetSweatshop";

// The 16-bit XOR key of a password; PasswordTooLong past 15 characters.
std::uint16_t CreateXorKey(const std::u16string& password);
// The 16 bytes XORed over the stream; PasswordTooLong past 15 characters.
std::array<std::uint8_t, 16> CreateXorArray(std::uint16_t key, const std::u16string& password);

class TXorEncryption : public TEncryptionEngine {
public:
    // From a stored FILEPASS: its key and verifier; an empty password stands
    // for the default one.
    TXorEncryption(std::uint16_t key, std::uint16_t verifier, const std::u16string& password);
    // For a save with this password.
    explicit TXorEncryption(const std::u16string& password);

    std::uint16_t Key() const { return FKey; }
    std::uint16_t Verifier() const { return FVerifier; }
    const std::array<std::uint8_t, 16>& XorArray() const { return FXorArray; }

    bool CheckPassword(const std::u16string& password) override;
    void Decode(std::span<const std::uint8_t> source, std::int32_t startIndex, std::vector<std::uint8_t>& result,
                std::int32_t recordSize, std::int32_t count, std::int64_t position) override;
    void Encode(std::span<const std::uint8_t> source, std::int32_t startIndex, std::vector<std::uint8_t>& result,
                std::int32_t recordSize, std::int32_t count, std::int64_t position) override;
    std::uint8_t EncodeByte(std::uint8_t value, std::int32_t recordSize, std::int64_t position) override;
    std::uint16_t EncodeWord(std::uint16_t value, std::int32_t recordSize, std::int64_t position) override;
    std::uint32_t EncodeCardinal(std::uint32_t value, std::int32_t recordSize, std::int64_t position) override;
    void EncodeMem(void* buffer, std::int32_t length, std::int32_t recordSize, std::int64_t position) override;
    std::vector<std::uint8_t> GetFilePassRecord() override;
    std::int32_t FilePassRecordLen() override { return 10; }

private:
    std::uint8_t EncodeAt(std::uint8_t plain, std::int64_t index) const;
    std::uint8_t DecodeAt(std::uint8_t stored, std::int64_t index) const;

    std::uint16_t FKey;
    std::uint16_t FVerifier;
    std::array<std::uint8_t, 16> FXorArray{};
};

} // namespace sorvelin::engine
