#pragma once
// A password-protected xlsx workbook is a compound file whose
// "EncryptedPackage" stream holds the zip package encrypted with AES in
// 4096-byte segments and whose "EncryptionInfo" stream says how to get the key.
// The reader verifies a password and serves the decrypted package as a
// read-only stream, decrypting segments on demand; the writer collects the
// package the xlsx writer writes and encrypts it (Agile) when finished.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/foundation/ByteUtils.h"
#include "engine/foundation/Stream.h"
#include "engine/xls/EncryptionKey.h"

namespace sorvelin::engine {

class TOle2File;
class TEncryptionData;
class TProtection;
class TAESEngine;

class TXlsxCryptoStreamReader : public TStream {
public:
    TXlsxCryptoStreamReader(std::unique_ptr<TOle2File> file, std::unique_ptr<TEncryptionKey> key,
                            const TAesParameters& parameters, std::int64_t size);
    ~TXlsxCryptoStreamReader() override;

    std::size_t Read(void* buffer, std::size_t count) override;
    // AdapterInternalError: the package is read-only.
    std::size_t Write(const void* buffer, std::size_t count) override;
    // A negative position raises StorageFileInvalid; one past the package size
    // StorageEndOfStream.
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    std::int64_t GetSize() override { return FSize; }

private:
    void LoadSegment(std::int64_t segment);

    std::unique_ptr<TOle2File> FFile;
    std::unique_ptr<TEncryptionKey> FKey;
    TAesParameters FParameters;
    std::unique_ptr<TAESEngine> FEngine;
    std::int64_t FSize;
    std::int64_t FPosition = 0;
    std::int64_t FSegment = -1;
    TBytes FBuffer;
};

// True when the stream is a compound file holding both "EncryptionInfo" and
// "EncryptedPackage"; the stream position is put back.
bool IsEncryptedPackage(TStream& stream);

// Tries the default password, then the one in the encryption data or, when a
// password event is assigned, the event's answer (stored into the data);
// InvalidPassword when none is right. The stream must outlive the reader.
std::unique_ptr<TXlsxCryptoStreamReader> OpenEncryptedPackage(TStream& stream, TEncryptionData& encryption);

class TXlsxCryptoStreamWriter : public TStream {
public:
    TXlsxCryptoStreamWriter(TStream& destination, TProtection& protection);

    std::size_t Read(void* buffer, std::size_t count) override;
    std::size_t Write(const void* buffer, std::size_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    std::int64_t GetSize() override { return FBuffer.GetSize() - 8; }

    // Encrypts the package and writes the compound file to the destination.
    void Finish();

private:
    TMemoryStream FBuffer; // 8 reserved bytes, then the plain package
    TStream& FDestination;
    TProtection& FProtection;
};

} // namespace sorvelin::engine
