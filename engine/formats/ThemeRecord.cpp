/*
 * Keeps a theme in two forms, a parsed model and the raw THEME bytes, and moves between them.
 * Loading joins the continuation chain to the first body and hands the package after the header to
 * the package reader. Saving writes nothing but the raw bytes, so PrepareForSave has to fill them
 * first when a changed theme has left them empty. The bytes and the kept XML sit in one shared
 * block, which shallow clones use together while deep copies get their own.
 */
#include "engine/formats/ThemeRecord.h"

#include <algorithm>
#include <limits>

#include "engine/foundation/Blip.h"
#include "engine/foundation/ByteUtilsLe.h"
#include "engine/foundation/DataStream.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineMessages.h"

namespace sorvelin::engine {

namespace {

// The THEME record takes one byte less than a full record body.
constexpr std::int32_t FirstPieceSize = 8223;
// Together with the 12-byte prefix this gives a body of 8223 bytes, the same limit as the first
// piece.
constexpr std::int32_t ContinuePieceSize = 8211;
constexpr std::int32_t ContinueHeaderSize = 12;

// Sizes are summed in 64 bits and narrowed here, so a size too large for 32 bits raises an error
// instead of wrapping.
std::int32_t CheckedSize(std::int64_t size) {
    if (size > std::numeric_limits<std::int32_t>::max()) throw EDevuRerException(TEngineError::ArithmeticOverflow);
    return static_cast<std::int32_t>(size);
}

} // namespace

TThemeRecord::TThemeRecord() : FTheme(CreateDefaultTheme()), FShared(std::make_shared<TSharedData>()) {}

std::unique_ptr<TThemeRecord> TThemeRecord::CreateFromRecord(TBytes body, IThemePackageIO* packageIO,
                                                             std::unique_ptr<TContinueRecord> continuation) {
    auto shared = std::make_shared<TSharedData>();
    shared->RawData = std::move(body);
    // The theme may be null here because LoadFromData installs the default one first.
    std::unique_ptr<TThemeRecord> record(new TThemeRecord(nullptr, std::move(shared)));
    record->LoadFromData(packageIO, std::move(continuation));
    return record;
}

void TThemeRecord::LoadFromData(IThemePackageIO* packageIO, std::unique_ptr<TContinueRecord> continuation) {
    FTheme = CreateDefaultTheme();
    TBytes& data = FShared->RawData;
    if (data.size() >= ThemeRecordHeaderSize)
        FTheme->SetThemeVersion(static_cast<std::int32_t>(BytesToUInt32(data, 12)));

    // Check the whole chain before taking any of it.
    std::size_t extra = 0;
    for (const TContinueRecord* link = continuation.get(); link; link = link->Continue.get()) {
        // A shorter link would also wrap the unsigned subtraction below. A link of exactly 12
        // bytes passes and adds nothing.
        if (link->Data.size() < ContinueHeaderSize) RaiseFileInvalid();
        extra += link->Data.size() - ContinueHeaderSize;
    }
    data.reserve(data.size() + extra);
    for (const TContinueRecord* link = continuation.get(); link; link = link->Continue.get())
        data.insert(data.end(), link->Data.begin() + ContinueHeaderSize, link->Data.end());
    continuation.reset();

    // A body of just the header keeps the default theme with the version read above.
    if (data.size() > ThemeRecordHeaderSize && packageIO)
        packageIO->ReadThemePackage(std::span<const std::uint8_t>(data).subspan(ThemeRecordHeaderSize), *this);
}

std::unique_ptr<TThemeRecord>
TThemeRecord::CreateCopy(const TTheme* theme, const TFutureStorage* themeExtra, const TFutureStorage* elementsExtra,
                         const TFutureStorage* colorSchemeExtra, const TFutureStorage* fontSchemeExtra,
                         const TFutureStorage* majorFontExtra, const TFutureStorage* minorFontExtra,
                         std::span<const std::uint8_t> rawData) {
    auto shared = std::make_shared<TSharedData>();
    shared->ThemeExtra = CloneFutureStorage(themeExtra);
    shared->ElementsExtra = CloneFutureStorage(elementsExtra);
    shared->ColorSchemeExtra = CloneFutureStorage(colorSchemeExtra);
    shared->FontSchemeExtra = CloneFutureStorage(fontSchemeExtra);
    shared->MajorFontExtra = CloneFutureStorage(majorFontExtra);
    shared->MinorFontExtra = CloneFutureStorage(minorFontExtra);
    shared->RawData = ByteArrayFromBuffer(rawData, static_cast<std::int32_t>(rawData.size()) - 1);
    return std::unique_ptr<TThemeRecord>(new TThemeRecord(theme ? theme->Clone() : nullptr, std::move(shared)));
}

TRecordPtr TThemeRecord::DoCopyTo(const TSheetInfo*) {
    return TRecordPtr(CreateCopy(FTheme.get(), ThemeExtra(), ElementsExtra(), ColorSchemeExtra(), FontSchemeExtra(),
                                 MajorFontExtra(), MinorFontExtra(), FShared->RawData)
                          .release());
}

// Both records point to the same block, so ThemeChanged on one empties the bytes of the other too,
// whereas SetTheme replaces the theme of one record only.
TRecordPtr TThemeRecord::ShallowClone() const {
    return TRecordPtr(new TThemeRecord(FTheme, FShared));
}

std::int32_t TThemeRecord::ContinueCount() const {
    const auto length = static_cast<std::int64_t>(FShared->RawData.size());
    if (length <= FirstPieceSize) return 0;
    // Rounds up: 8224 to 16434 bytes need one continuation, 16435 need two.
    return CheckedSize((length - (FirstPieceSize + 1)) / ContinuePieceSize + 1);
}

std::int32_t TThemeRecord::TotalSize() {
    const auto length = static_cast<std::int64_t>(FShared->RawData.size());
    if (length == 0) return 0;
    // 4 bytes for the first record header, and 16 for each continuation: its 4-byte header and
    // 12-byte prefix. This must match what SaveToStream writes; 20000 bytes give 20000 + 4 + 32 =
    // 20036.
    return CheckedSize(length + 4 + 16 * static_cast<std::int64_t>(ContinueCount()));
}

std::int32_t TThemeRecord::TotalSizeNoHeaders() {
    return CheckedSize(static_cast<std::int64_t>(FShared->RawData.size()));
}

void TThemeRecord::SaveToStream(IDataStream& stream, const TSaveData&, std::int32_t) {
    const TBytes& data = FShared->RawData;
    if (data.empty()) return;
    const std::int32_t length = CheckedSize(static_cast<std::int64_t>(data.size()));
    std::int32_t piece = std::min(length, FirstPieceSize);
    stream.WriteHeader(static_cast<std::uint16_t>(ThemeRecordId), static_cast<std::uint16_t>(piece));
    stream.WriteFrom(data, 0, piece);
    static constexpr std::uint8_t ZeroBytes[10] = {};
    // The step adds the piece just written, since the body resets it first. For 20000 bytes the
    // pieces are 8223, 8211 and 3566.
    for (std::int32_t position = piece; position < length; position += piece) {
        piece = std::min(length - position, ContinuePieceSize);
        stream.WriteHeader(static_cast<std::uint16_t>(ContinueFrt12RecordId),
                           static_cast<std::uint16_t>(piece + ContinueHeaderSize));
        // The id again and ten zero bytes form the 12-byte prefix that LoadFromData skips.
        stream.WriteWord(static_cast<std::uint16_t>(ContinueFrt12RecordId));
        stream.Write(ZeroBytes, 10);
        stream.WriteFrom(data, position, piece);
    }
}

void TThemeRecord::PrepareForSave(IThemePackageIO* packageIO) {
    // Existing bytes win over the model, so an edited theme is packaged only if ThemeChanged
    // cleared them beforehand. A standard theme stays without bytes and no record is written.
    if (!FShared->RawData.empty() || !FTheme || FTheme->IsStandard()) return;
    if (!packageIO) Raise(TEngineError::InternalError);
    const TBytes package = packageIO->WriteThemePackage(*this);
    TBytes data(ThemeRecordHeaderSize, 0);
    PutUInt16(data, 0, ThemeRecordId);
    data.insert(data.end(), package.begin(), package.end());
    // Assigned last, so an exception from the package writer leaves the bytes empty.
    FShared->RawData = std::move(data);
}

void TThemeRecord::ThemeChanged() {
    if (FTheme) FTheme->SetThemeVersion(0);
    // Dropping the bytes makes the next PrepareForSave build them from the model; the kept XML
    // stays.
    FShared->RawData.clear();
}

void TThemeRecord::Add(std::unique_ptr<TFutureStorage>& storage, std::u16string xml) {
    AddToFutureStorage(storage, std::make_unique<TFutureStorageRecord>(std::move(xml)));
}

void TThemeRecord::AddFontExtra(const TThemeFont& font, std::u16string xml) {
    if (!FTheme) Raise(TEngineError::AdapterInternalError);
    const TThemeFontScheme& scheme = FTheme->GetElements().GetFontScheme();
    // Addresses are compared, so the font must be a reference into this record's own theme; a copy
    // with equal contents is rejected.
    if (&font == &scheme.GetMajorFont())
        Add(FShared->MajorFontExtra, std::move(xml));
    else if (&font == &scheme.GetMinorFont())
        Add(FShared->MinorFontExtra, std::move(xml));
    else
        Raise(TEngineError::AdapterInternalError);
}

} // namespace sorvelin::engine
