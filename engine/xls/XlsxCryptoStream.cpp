/*
 * Reads and writes password-protected packages stored in a compound file. On opening, the key
 * information is parsed, a password is settled, and the file and its key pass to a reader that
 * keeps one decrypted segment in memory and reloads it as the position moves. On saving, the
 * writer gathers plain bytes in a memory buffer, and nothing reaches the destination until Finish
 * encrypts them. Both sides count segments from 0 right after an 8-byte size prefix, and each
 * segment's IV depends on that number, so the two layouts must change together.
 */
#include "engine/xls/XlsxCryptoStream.h"

#include <algorithm>
#include <cstring>
#include <future>

#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/Resources.h"
#include "engine/xls/EncryptionData.h"
#include "engine/xls/EncryptionFactory.h"
#include "engine/xls/EncryptionInfo.h"
#include "engine/xls/Ole2File.h"
#include "engine/xls/Protection.h"
#include "engine/xls/XorEncryption.h"

namespace sorvelin::engine {

namespace {

constexpr std::int64_t SegmentSize = 4096;
// An EncryptionInfo stream is a few kilobytes; a larger one is no such stream.
constexpr std::int64_t MaxEncryptionInfoSize = 1 << 20;

// Reads the selected stream in full. The size is compared with the limit before the vector is
// made, so a huge declared size raises an error instead of reserving memory.
TBytes ReadWholeStream(TOle2File& file, std::int64_t limit) {
    const std::int64_t size = file.Size();
    if (size > limit) RaiseFileInvalid();
    TBytes bytes(static_cast<std::size_t>(size));
    if (size > 0) file.Read(bytes.data(), size);
    return bytes;
}

} // namespace

// ---- reading ----

TXlsxCryptoStreamReader::TXlsxCryptoStreamReader(std::unique_ptr<TOle2File> file, std::unique_ptr<TEncryptionKey> key,
                                                 const TAesParameters& parameters, std::int64_t size)
    : FFile(std::move(file)), FKey(std::move(key)), FParameters(parameters), FSize(size),
      FBuffer(static_cast<std::size_t>(SegmentSize)) {}

// Defined here because the header only forward declares TOle2File and TAESEngine, and the
// unique_ptr members need the complete types to delete them.
TXlsxCryptoStreamReader::~TXlsxCryptoStreamReader() = default;

// Makes FBuffer hold the plain bytes of one segment. Reads that stay inside the loaded segment
// return at once, so small sequential reads decrypt each segment only once.
void TXlsxCryptoStreamReader::LoadSegment(std::int64_t segment) {
    if (segment == FSegment) return;
    // The 8 bytes skipped are the size prefix: segment 2 starts at 8 + 4096 * 2 = 8200.
    const std::int64_t start = 8 + SegmentSize * segment;
    // The last segment may be short and one past the end has nothing stored. In a stream of 5008
    // bytes, segment 1 starts at 4104 and has 904 bytes available.
    const std::int64_t available = std::clamp<std::int64_t>(FFile->Size() - start, 0, SegmentSize);
    TBytes stored(static_cast<std::size_t>(available));
    if (available > 0) {
        FFile->Seek(start);
        FFile->Read(stored.data(), available);
    }
    // The IV must be set before the decryptor is created below. As it comes from the segment
    // number, a segment can be decrypted without reading those before it.
    FKey->SetSegmentIV(static_cast<std::int32_t>(segment));
    // A segment is whole blocks (a damaged last one is filled up with zeros):
    // decrypted in place, without a final-block trim.
    std::fill(FBuffer.begin(), FBuffer.end(), 0);
    std::copy(stored.begin(), stored.end(), FBuffer.begin());
    // Rounds up to whole 16-byte blocks: 904 becomes 912, the 8 extra bytes being zeros from the
    // fill above. A full 4096 stays as it is, so the count never exceeds the buffer.
    const auto blocks = static_cast<std::int32_t>((available + 15) / 16 * 16);
    if (!FEngine) FEngine = CreateAESEngineFor(FParameters);
    std::int32_t done = 0;
    if (blocks > 0)
        FEngine->CreateDecryptor(FKey->Key, FKey->IV)->TransformDecrypt(FBuffer.data(), blocks, done, false);
    FSegment = segment;
}

// Copies from as many segments as the request spans. The count is first cut to what is left of the
// declared package size, so the padding after the last plain byte is never returned; at the end
// the result is 0.
std::size_t TXlsxCryptoStreamReader::Read(void* buffer, std::size_t count) {
    const std::int64_t left = std::max<std::int64_t>(0, FSize - FPosition);
    count = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(count), left));
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        LoadSegment(FPosition / SegmentSize);
        const auto offset = static_cast<std::size_t>(FPosition % SegmentSize);
        // Takes no more than the rest of the current segment. A read of 100 bytes at position 4090
        // takes 6 bytes from segment 0, then 94 from segment 1.
        const std::size_t n = std::min(count - done, FBuffer.size() - offset);
        std::memcpy(out + done, FBuffer.data() + offset, n);
        done += n;
        FPosition += static_cast<std::int64_t>(n);
    }
    return done;
}

std::size_t TXlsxCryptoStreamReader::Write(const void*, std::size_t) {
    Raise(TEngineError::AdapterInternalError);
}

// Positions count plain package bytes, without the size prefix. The checks come before the
// assignment, so a failed seek leaves the position where it was. Seeking exactly to the package
// size is allowed.
std::int64_t TXlsxCryptoStreamReader::Seek(std::int64_t offset, TSeekOrigin origin) {
    const std::int64_t base = origin == TSeekOrigin::Beginning ? 0 : origin == TSeekOrigin::Current ? FPosition : FSize;
    const std::int64_t position = base + offset;
    if (position < 0) throw Exception(TEngineError::StorageFileInvalid);
    if (position > FSize)
        throw Exception(TEngineError::StorageEndOfStream,
                        FormatMessage(TEngineError::StorageEndOfStream, {TMessageArg(position - FSize)}));
    FPosition = position;
    return FPosition;
}

bool IsEncryptedPackage(TStream& stream) {
    const std::int64_t start = stream.GetPosition();
    bool result = false;
    try {
        std::unique_ptr<TOle2File> file = TOle2File::CreateFromStream(stream, true);
        result = !file->IsNotOle2() && file->SelectStreamEx(u"EncryptionInfo", true) &&
                 file->SelectStreamEx(u"EncryptedPackage", true);
    } catch (const Exception&) {
        // A damaged compound file is for the other readers to report.
    }
    // Done outside the try block, so the position is also put back after a damaged file has raised
    // an exception.
    stream.SetPosition(start);
    return result;
}

// Reads the key information first, then finds a password that verifies, and only then selects the
// package stream. The returned reader owns the compound file and the key.
std::unique_ptr<TXlsxCryptoStreamReader> OpenEncryptedPackage(TStream& stream, TEncryptionData& encryption) {
    std::unique_ptr<TOle2File> file = TOle2File::Create(stream);
    file->SelectStream(u"EncryptionInfo");
    TEncryptionInfo info = ReadEncryptionInfo(ReadWholeStream(*file, MaxEncryptionInfoSize));
    // With a separate package key, its size is the one the password has to unlock; otherwise the
    // password's own key encrypts the package.
    const std::int32_t packageKeySize = info.PackageKey ? info.PackageKey->KeySizeBytes : info.Key->KeySizeBytes;
    // An empty password counts as wrong without being verified. After a successful try the code
    // below takes the unlocked key from info.Key.
    const auto opens = [&](const std::u16string& password) {
        return !password.empty() && info.Verifier->VerifyPassword(password, info.Aes, packageKeySize, *info.Key);
    };
    // A password given before the open is spun on another thread while the default one is
    // tried: each costs up to 100000 hashes. The order of the tries stays the same.
    std::future<void> spinning;
    std::shared_ptr<TEncryptionKey> spare;
    const std::u16string given = encryption.Password;
    if (!given.empty() && given.size() <= 255 && given != DefaultEncryptionPassword) {
        // The task gets its own key object with copies of the salt, spin count and hash algorithm,
        // so it shares no key with the try of the default password running meanwhile. The shared
        // pointer keeps that object alive for as long as the task needs it.
        spare = std::make_shared<TEncryptionKey>();
        spare->Salt = info.Key->Salt;
        spare->SpinCount = info.Key->SpinCount;
        spare->HashAlgorithm = info.Key->HashAlgorithm;
        spinning = std::async(std::launch::async, [spare, given] { SetKeyPassword(given, *spare); });
    }
    if (opens(DefaultEncryptionPassword)) {
        // An empty password in the encryption data tells the caller that the default one opened
        // the file.
        encryption.Password.clear();
    } else {
        TProtection* protection = encryption.Protection;
        if (protection && protection->HasPasswordEvent()) {
            TOnPasswordEventArgs args(protection->Workbook());
            protection->FirePassword(args);
            encryption.Password = args.Password;
        }
        // The event may have answered with another password, and then the work done in advance
        // does not apply. The get call waits for the task and rethrows its exception, so the
        // results are complete before they are moved.
        if (spare && encryption.Password == given) {
            spinning.get();
            info.Key->SpunPasswordBytes = std::move(spare->PasswordBytes);
            info.Key->SpunBaseHash = std::move(spare->BaseHash);
        }
        if (!opens(encryption.Password)) Raise(TEngineError::InvalidPassword);
    }

    std::unique_ptr<TEncryptionKey> key;
    TAesParameters parameters;
    if (info.Agile) {
        // In the agile case the password only unlocks the package key. That key is carried over to
        // the object that has the package's own AES parameters, and this object then decrypts the
        // segments.
        info.PackageKey->Key = info.Key->Key;
        info.PackageKey->PasswordBytes = info.Key->PasswordBytes;
        parameters = info.PackageKey->Aes;
        key = std::move(info.PackageKey);
    } else {
        parameters = info.Aes;
        key = std::move(info.Key);
    }
    file->SelectStream(u"EncryptedPackage");
    // Guarantees that the prefix can be read and that the subtraction in the size check below
    // cannot go negative.
    if (file->Size() < 8) RaiseFileInvalid();
    std::uint8_t sizeBytes[8];
    file->Read(sizeBytes, 8);
    const std::int64_t size = BytesToInt64(sizeBytes, 0);
    // The declared size must fit the stream: it is never used to size memory.
    if (size < 0 || size > file->Size() - 8) RaiseFileInvalid();
    return std::make_unique<TXlsxCryptoStreamReader>(std::move(file), std::move(key), parameters, size);
}

// ---- writing ----

TXlsxCryptoStreamWriter::TXlsxCryptoStreamWriter(TStream& destination, TProtection& protection)
    : FDestination(destination), FProtection(protection) {
    // The package starts at offset 8 of the buffer. Seek and GetSize hide these reserved bytes
    // from callers, and Finish skips them.
    FBuffer.SetSize(8);
    FBuffer.SetPosition(8);
}

std::size_t TXlsxCryptoStreamWriter::Read(void* buffer, std::size_t count) {
    return FBuffer.Read(buffer, count);
}

std::size_t TXlsxCryptoStreamWriter::Write(const void* buffer, std::size_t count) {
    return FBuffer.Write(buffer, count);
}

// Translates between the caller's positions and the buffer's, which are 8 higher. Unlike the
// reader, it moves a target before the package to its start instead of raising: with a 10-byte
// package, -20 from the end gives 18 - 20 = -2, raised to 8, and returns 0.
std::int64_t TXlsxCryptoStreamWriter::Seek(std::int64_t offset, TSeekOrigin origin) {
    std::int64_t target = offset;
    if (origin == TSeekOrigin::Beginning) target += 8;
    if (origin == TSeekOrigin::Current) target += FBuffer.GetPosition();
    if (origin == TSeekOrigin::End) target += FBuffer.GetSize();
    FBuffer.SetPosition(std::max<std::int64_t>(target, 8));
    return FBuffer.GetPosition() - 8;
}

// Encrypts what the buffer holds at this moment, so it must come after the last write. The data is
// encrypted with a random package key, and that key in turn with one derived from the open
// password.
void TXlsxCryptoStreamWriter::Finish() {
    TAesParameters parameters;
    parameters.KeySize = FProtection.AesKeySize;
    parameters.ChainingMode = TChainingMode::CBC;
    parameters.Padding = ZeroPadding;
    const std::int32_t keyBytes = AesKeyBits(parameters.KeySize) / 8;
    TEncryptionFactory& factory = GetEncryptionFactory();

    // No password is passed, because this key is random and not derived from one.
    std::unique_ptr<TAgileEncryptionKey> packageKey = CreateAgileKey(nullptr, keyBytes);
    packageKey->Key = factory.GetRandomBytes(keyBytes);
    packageKey->Aes = parameters;
    std::unique_ptr<TAgileEncryptionKey> passwordKey = CreateAgileKey(&FProtection.OpenPassword, keyBytes);
    passwordKey->Aes = parameters;

    // The size prefix, then every 4096-byte piece encrypted with its own IV.
    const std::vector<std::uint8_t>& plain = FBuffer.Data();
    const std::int64_t packageSize = static_cast<std::int64_t>(plain.size()) - 8;
    TBytes package;
    package.reserve(plain.size() + 16);
    // The prefix holds the plain size, not the encrypted one; the reader needs it to cut off the
    // padding of the last block.
    const auto sizeBytes = Int64ToBytes(packageSize);
    package.insert(package.end(), sizeBytes.begin(), sizeBytes.end());
    // The segment number must advance with every piece, as the reader computes it from the
    // position. A package of 9000 bytes gives pieces of 4096, 4096 and 808 as segments 0, 1 and 2.
    for (std::int64_t at = 8, segment = 0; at < static_cast<std::int64_t>(plain.size()); at += SegmentSize, ++segment) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(SegmentSize, plain.size() - at));
        packageKey->SetSegmentIV(static_cast<std::int32_t>(segment));
        const TBytes sealed = EncryptWithKey(parameters, *packageKey, std::span(plain).subspan(at, n));
        package.insert(package.end(), sealed.begin(), sealed.end());
    }

    // Data integrity: an HMAC of the whole encrypted stream, its key and value
    // encrypted with the package key.
    std::unique_ptr<THashAlgorithm> hash = packageKey->CreateHash();
    const TBytes hmacKey = factory.GetRandomBytes(packageKey->HashSizeBytes());
    // The input includes the size prefix, so it can only be taken once the last segment has been
    // appended.
    TMemoryStream hmacInput(package);
    const TBytes hmacValue = factory.CreateHMACSHA1(hmacKey)->ComputeHash(hmacInput);
    TAgileInfoValues values;
    const auto sealWithBlockKey = [&](std::span<const std::uint8_t> blockKeyBytes, const TBytes& data) {
        const TBytes blockKey(blockKeyBytes.begin(), blockKeyBytes.end());
        // Works on a copy, so that the IV made from the block key does not replace the one in the
        // package key.
        TAgileEncryptionKey sealer = *packageKey;
        sealer.IV = packageKey->MakeIV(*hash, &blockKey);
        return EncryptWithKey(parameters, sealer, data);
    };
    values.EncryptedHmacKey = sealWithBlockKey(TBlockKeys::HmacKey, hmacKey);
    values.EncryptedHmacValue = sealWithBlockKey(TBlockKeys::HmacValue, hmacValue);

    // The password's verifier and the package key it unlocks.
    const TBytes verifierInput = factory.GetRandomBytes(static_cast<std::int32_t>(passwordKey->Salt.size()));
    // Each DeriveKey call prepares the password key for the encryption right after it, with a
    // different block key every time. The pairs must stay together, or a value would be sealed
    // with the wrong key.
    passwordKey->DeriveKey(TBlockKeys::VerifierHashInput);
    values.EncryptedVerifierHashInput = EncryptWithKey(parameters, *passwordKey, verifierInput);
    const TBytes verifierHash = passwordKey->HashBytes(verifierInput);
    passwordKey->DeriveKey(TBlockKeys::VerifierHashValue);
    values.EncryptedVerifierHashValue = EncryptWithKey(parameters, *passwordKey, verifierHash);
    passwordKey->DeriveKey(TBlockKeys::EncryptedKeyValue);
    values.EncryptedKeyValue = EncryptWithKey(parameters, *passwordKey, packageKey->Key);
    // These are plain pointers, so both keys must stay alive until the information has been built.
    values.PackageKey = packageKey.get();
    values.PasswordKey = passwordKey.get();
    const TBytes info = BuildAgileEncryptionInfo(values);

    // The template's data-space streams go along unchanged.
    const std::span<const std::uint8_t> templateBytes = GetResource(u"EmptyEncryptedFile_xlsx");
    TMemoryStream templateStream(TBytes(templateBytes.begin(), templateBytes.end()));
    // The compound file is made in two passes, one for each stream written. The first puts the key
    // information into this memory image, and the second starts from the image and writes the
    // package to the destination.
    TMemoryStream image;
    {
        std::unique_ptr<TOle2File> file = TOle2File::Create(templateStream);
        file->PrepareForWrite(image, u"EncryptionInfo");
        file->WriteRaw(info, static_cast<std::int32_t>(info.size()));
        file->FinishWrite();
    }
    image.SetPosition(0);
    std::unique_ptr<TOle2File> file = TOle2File::Create(image);
    file->PrepareForWrite(FDestination, u"EncryptedPackage");
    // Passes the package on in pieces: 20000 bytes go out as 8192, 8192 and 3616.
    for (std::size_t at = 0; at < package.size(); at += 8192) {
        const auto n = static_cast<std::int32_t>(std::min<std::size_t>(8192, package.size() - at));
        file->WriteRawFrom(package, static_cast<std::int32_t>(at), n);
    }
    file->FinishWrite();
}

} // namespace sorvelin::engine
