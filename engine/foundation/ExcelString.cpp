/*
 * Reads, builds, compares and writes BIFF8 strings. Reading moves a shared cursor, a record
 * pointer with a position in its body, along the continuation chain: ReadMem takes raw bytes,
 * while ReadStringChars also consumes the option byte that opens each continued piece of text.
 * Load uses both in the order of the stored fields, and WriteTo emits the same order into a single
 * body. The option flags decide which optional fields are written, while the run and phonetic
 * bytes live in a separate block allocated on demand, so flags and bytes have to be set together.
 */
#include "engine/foundation/ExcelString.h"

#include <algorithm>

#include "engine/foundation/ByteUtilsLe.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/StringHash.h"

namespace sorvelin::engine {

namespace {

[[noreturn]] void RaiseReadError() {
    Raise(TEngineError::RecordReadError);
}

// Bytes that remain in the chain from the position on.
std::size_t BytesLeft(const TxBaseRecord* record, std::int32_t position) {
    // Clamping the position to the body size keeps the unsigned subtraction from wrapping; a
    // position behind the end counts as nothing left.
    std::size_t total = record->Data.size() - std::min<std::size_t>(record->Data.size(), position);
    for (const TxBaseRecord* link = record->Continue.get(); link; link = link->Continue.get())
        total += link->Data.size();
    return total;
}

// Reads `count` characters; each continuation that carries characters starts
// with an option byte that says their width for that piece.
void ReadStringChars(const TxBaseRecord*& record, std::int32_t& position, std::u16string& text, std::size_t count,
                     std::uint8_t& valueOptions, std::uint8_t currentOptions) {
    text.reserve(count);
    // With a count of zero the loop does not run, so no continuation is entered and no option byte
    // is consumed.
    while (text.size() < count) {
        const std::size_t size = record->Data.size();
        if (position < 0 || static_cast<std::size_t>(position) > size) RaiseReadError();
        // The body is used up while characters are still due. The next body's first byte becomes
        // the current option byte, so its characters start at position 1, and the width may
        // change: six wide characters can be followed by four narrow ones.
        if (static_cast<std::size_t>(position) == size) {
            if (!record->Continue || record->Continue->Data.empty()) RaiseReadError();
            record = record->Continue.get();
            currentOptions = record->Data[0];
            position = 1;
            // A string with any wide piece is kept wide.
            if (currentOptions & TExcelStringOption::Wide) valueOptions |= TExcelStringOption::Wide;
            continue;
        }
        const bool wide = (currentOptions & TExcelStringOption::Wide) != 0;
        const std::size_t left = count - text.size();
        const std::size_t available = size - static_cast<std::size_t>(position);
        const std::uint8_t* p = record->Data.data() + position;
        if (wide) {
            // Only whole characters are taken. With 5 bytes left and more characters due, two are
            // read, and the next pass finds a single byte and raises.
            const std::size_t chars = std::min(left, available / 2);
            // A wide character cut in two by the record end: the data is damaged.
            if (chars == 0) RaiseReadError();
            for (std::size_t i = 0; i < chars; ++i)
                text.push_back(static_cast<char16_t>(LoadLittleEndian<std::uint16_t>(p + 2 * i)));
            position += static_cast<std::int32_t>(chars * 2);
        } else {
            // Narrow characters are the low bytes of UTF-16 units whose high byte is zero, so
            // widening each byte restores the text.
            const std::size_t chars = std::min(left, available);
            for (std::size_t i = 0; i < chars; ++i)
                text.push_back(static_cast<char16_t>(p[i]));
            position += static_cast<std::int32_t>(chars);
        }
    }
}

} // namespace

void ReadMem(const TxBaseRecord*& record, std::int32_t& position, std::uint8_t* buffer, std::size_t count,
             std::size_t bufferOffset) {
    while (count > 0) {
        const std::size_t size = record->Data.size();
        if (position < 0 || static_cast<std::size_t>(position) > size) RaiseReadError();
        // The cursor moves on only when another byte is needed, so a read that ends exactly at the
        // end of a body needs no continuation. Unlike ReadStringChars, this takes the next body
        // from position 0, and empty continuations are passed over.
        if (static_cast<std::size_t>(position) == size) {
            if (!record->Continue) RaiseReadError();
            record = record->Continue.get();
            position = 0;
            continue;
        }
        const std::size_t n = std::min(count, size - static_cast<std::size_t>(position));
        if (buffer) std::copy_n(record->Data.data() + position, n, buffer + bufferOffset);
        position += static_cast<std::int32_t>(n);
        bufferOffset += n;
        count -= n;
    }
}

void ReadBuffer(const TxBaseRecord*& record, std::int32_t& position, std::span<std::uint8_t> bytes) {
    ReadMem(record, position, bytes.data(), bytes.size());
}

// A lengthSize other than 1 is treated as 2. The value is cleared first and its text set last, so
// a read that raises can leave the size and flags filled in but no text.
void TExcelString::Load(std::uint8_t lengthSize, const TxBaseRecord*& record, std::int32_t& position,
                        TExcelString& value, bool keepData) {
    value.Clear();
    value.LengthSize = lengthSize == 1 ? 1 : 2;
    std::uint8_t b[4] = {};
    ReadMem(record, position, b, value.LengthSize);
    const std::size_t count = value.LengthSize == 1 ? b[0] : static_cast<std::size_t>(b[0] | (b[1] << 8));
    // An empty string closing an 8-byte body carries no option byte.
    if (count == 0 && !record->Continue && record->Data.size() == 8) {
        // Going through SetText gives this string the same hash as any other empty text, which
        // Equals depends on.
        value.SetText(std::u16string());
        return;
    }
    ReadMem(record, position, b, 1);
    value.OptionFlags = b[0];
    std::size_t runSize = 0, farEastSize = 0;
    if (value.HasRichText()) {
        ReadMem(record, position, b, 2);
        // The stored number counts runs of 4 bytes each: 3 runs take 12 bytes.
        runSize = 4 * static_cast<std::size_t>(b[0] | (b[1] << 8));
    }
    if (value.HasFarEast()) {
        ReadMem(record, position, b, 4);
        const std::uint32_t size = BytesToUInt32(std::span<const std::uint8_t>(b, 4), 0);
        // Below this limit, the size plus at most 262140 run bytes cannot overflow size_t, even at
        // 32 bits, so the check against BytesLeft sees the true sum.
        if (size >= 0x80000000u) RaiseFileInvalid();
        farEastSize = size;
    }
    std::u16string text;
    // The flags are passed twice: by reference to collect the wide bit of later pieces, and by
    // value as the width of the first piece.
    ReadStringChars(record, position, text, count, value.OptionFlags, value.OptionFlags);
    if (keepData && runSize + farEastSize > 0) {
        // Sized from the file: never allocate more than the records hold.
        if (runSize + farEastSize > BytesLeft(record, position)) RaiseReadError();
        TBytes runs(runSize);
        ReadMem(record, position, runs.data(), runSize);
        TBytes farEast(farEastSize);
        ReadMem(record, position, farEast.data(), farEastSize);
        value.SetRichTextRuns(std::move(runs));
        value.SetFarEastData(std::move(farEast));
    }
    value.SetText(std::move(text));
}

TExcelString TExcelString::Create(IValueWorkbook* fontContext, std::uint8_t lengthSize, std::u16string text,
                                  bool forceWide, std::span<const TRTFRun> runs) {
    // Only the 1-byte limit is checked here; the 65535 limit of a 2-byte count is checked by
    // WriteTo.
    if (lengthSize == 1 && text.size() > 255) Raise(TEngineError::InvalidString);
    TExcelString s;
    s.LengthSize = lengthSize == 1 ? 1 : 2;
    s.OptionFlags = forceWide || NeedsWideChars(text) ? TExcelStringOption::Wide : 0;
    if (!runs.empty()) {
        if (!fontContext) Raise(TEngineError::InternalError);
        s.OptionFlags |= TExcelStringOption::RichText;
        s.SetRichTextRuns(RunsForWorkbook(*fontContext, runs));
    }
    s.SetText(std::move(text));
    return s;
}

TExcelString::TExcelString(const TExcelString& other)
    : LengthSize(other.LengthSize), OptionFlags(other.OptionFlags), Hash(other.Hash), Text(other.Text),
      FExtra(other.FExtra ? std::make_unique<TExtraBytes>(*other.FExtra) : nullptr) {}

TExcelString& TExcelString::operator=(const TExcelString& other) {
    // The copy is completed before the move, so an allocation failure leaves the target unchanged.
    if (this != &other) *this = TExcelString(other);
    return *this;
}

TExcelString::~TExcelString() = default;

// Returns a shared empty array when there is no extra block. Otherwise the reference points into
// the block and must not be kept across a setter, FreeBuffers or an assignment.
const TBytes& TExcelString::RichTextRuns() const {
    static const TBytes none;
    return FExtra ? FExtra->Runs : none;
}

const TBytes& TExcelString::FarEastData() const {
    static const TBytes none;
    return FExtra ? FExtra->FarEast : none;
}

// Keeps the rule that the extra block exists only while runs or phonetic bytes are present. The
// RichText flag is not touched: Load takes it from the data and Create sets it itself.
void TExcelString::SetRichTextRuns(TBytes runs) {
    if (runs.empty() && !FExtra) return;
    if (!FExtra) FExtra = std::make_unique<TExtraBytes>();
    FExtra->Runs = std::move(runs);
    if (FExtra->Runs.empty() && FExtra->FarEast.empty()) FExtra.reset();
}

void TExcelString::SetFarEastData(TBytes data) {
    if (data.empty() && !FExtra) return;
    if (!FExtra) FExtra = std::make_unique<TExtraBytes>();
    FExtra->FarEast = std::move(data);
    if (FExtra->Runs.empty() && FExtra->FarEast.empty()) FExtra.reset();
}

// Text and Hash must change together, because Equals compares the hashes before the texts. The
// Wide flag is left as it is.
void TExcelString::SetText(std::u16string text) {
    Text = std::move(text);
    Hash = MurmurHashText(Text);
}

// A 2-byte count, three narrow characters and one run take 2 + 1 + 3 + 2 + 4 = 12 bytes.
std::int32_t TExcelString::TotalSize() const {
    std::size_t size = LengthSize + 1 + Text.size() * static_cast<std::size_t>(CharSize());
    if (HasRichText()) size += 2 + RichTextRuns().size();
    if (HasFarEast()) size += 4 + FarEastData().size();
    return static_cast<std::int32_t>(size);
}

std::size_t TExcelString::WriteTo(std::span<std::uint8_t> bytes, std::size_t position, bool withLength) const {
    auto put = [&](std::span<const std::uint8_t> data) {
        CopyByteRange(data, 0, bytes, position, data.size());
        position += data.size();
    };
    if (withLength) {
        if (Text.size() > (LengthSize == 1 ? 0xFFu : 0xFFFFu)) Raise(TEngineError::InvalidString);
        if (LengthSize == 1) {
            const std::uint8_t n = static_cast<std::uint8_t>(Text.size());
            put(std::span<const std::uint8_t>(&n, 1));
        } else {
            put(UInt16ToBytes(static_cast<std::uint16_t>(Text.size())));
        }
    }
    put(std::span<const std::uint8_t>(&OptionFlags, 1));
    if (HasRichText()) {
        if (RichTextRuns().size() / 4 > 0xFFFF) Raise(TEngineError::InvalidString);
        put(UInt16ToBytes(static_cast<std::uint16_t>(RichTextRuns().size() / 4)));
    }
    if (HasFarEast()) put(UInt32ToBytes(static_cast<std::uint32_t>(FarEastData().size())));
    if (CharSize() == 1) {
        // Testing the position first keeps the subtraction from wrapping.
        if (position > bytes.size() || Text.size() > bytes.size() - position)
            throw EDevuRerException(TEngineError::RangeCheck);
        // Fails when the text has a character above 255 although the Wide flag is off. The
        // position is passed by value, so it is advanced separately below.
        if (!CompressToBytes(Text, bytes, position)) Raise(TEngineError::InvalidString);
        position += Text.size();
    } else {
        if (position > bytes.size() || Text.size() * 2 > bytes.size() - position)
            throw EDevuRerException(TEngineError::RangeCheck);
        for (char16_t c : Text) {
            // Low byte first: U+20AC is written as AC 20.
            bytes[position++] = static_cast<std::uint8_t>(c);
            bytes[position++] = static_cast<std::uint8_t>(c >> 8);
        }
    }
    if (HasRichText()) put(RichTextRuns());
    if (HasFarEast()) put(FarEastData());
    return position;
}

// The option flags are not compared, so the same text stored narrow and wide is equal.
bool TExcelString::Equals(const TExcelString& a, const TExcelString& b) {
    return a.LengthSize == b.LengthSize && a.Hash == b.Hash && a.Text == b.Text &&
           a.RichTextRuns() == b.RichTextRuns() && a.FarEastData() == b.FarEastData();
}

void TExcelString::FreeBuffers() {
    FExtra.reset();
}

bool NeedsWideChars(std::u16string_view text) {
    return std::any_of(text.begin(), text.end(), [](char16_t c) { return c > 255; });
}

// Characters before the first one above 255 are already written when this returns false.
bool CompressToBytes(std::u16string_view text, std::span<std::uint8_t> bytes, std::size_t position) {
    if (position > bytes.size() || text.size() > bytes.size() - position)
        throw EDevuRerException(TEngineError::RangeCheck);
    for (char16_t c : text) {
        if (c > 255) return false;
        bytes[position++] = static_cast<std::uint8_t>(c);
    }
    return true;
}

std::int32_t ReadBiff8String(bool wideCount, std::span<const std::uint8_t> bytes, std::int32_t offset,
                             std::u16string& text) {
    // Load walks a record chain, so the bytes are copied into a record without a continuation;
    // running past their end then raises.
    const TxBaseRecord body(0, TBytes(bytes.begin(), bytes.end()));
    const TxBaseRecord* record = &body;
    std::int32_t position = offset;
    TExcelString value;
    TExcelString::Load(wideCount ? 2 : 1, record, position, value, false);
    text = std::move(value.Text);
    return position;
}

} // namespace sorvelin::engine
