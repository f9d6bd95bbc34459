// The record output interface: the in-memory writer, the compound-file writer
// with and without a cipher, and the xls limit checks.
#include <gtest/gtest.h>

#include <functional>

#include "engine/foundation/BufferedStream.h"
#include "engine/foundation/DataStream.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineLimits.h"
#include "engine/foundation/Stream.h"
#include "engine/xls/EncryptionData.h"
#include "engine/xls/MemOle2.h"
#include "engine/xls/Ole2File.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/Ole2TestSupport.h"

using namespace sorvelin::engine;
using namespace sorvelin::testing::ole2;

namespace {

// Both the error code and the full message must match. An action that returns normally records a
// failure and the test goes on, while an exception of an unrelated type is not caught here and
// ends the calling test.
void ExpectAdapterError(const std::function<void()>& action, TEngineError error, const std::u16string& message) {
    try {
        action();
        ADD_FAILURE() << "no exception";
    } catch (const EDevuRerException& e) {
        EXPECT_EQ(e.Error(), error);
        EXPECT_EQ(e.Message(), message);
    }
}

// Adds the low byte of the stream position to every byte: enough to see what went through it.
class TShiftEngine : public TEncryptionEngine {
public:
    // Rises by one per Encode call but by one per byte elsewhere, since words, cardinals and
    // memory blocks all end in EncodeByte: a cardinal adds 4. The cipher test reads it to prove
    // that a header makes no call.
    std::int32_t Calls = 0;
    bool CheckPassword(const std::u16string&) override { return true; }
    void Decode(std::span<const std::uint8_t>, std::int32_t, std::vector<std::uint8_t>&, std::int32_t, std::int32_t,
                std::int64_t) override {}
    // The position belongs to source[start], not to source[0], so a byte 1 at start with position
    // 18 becomes 19 and the next one 20. The result has the size of the source, and bytes outside
    // start and count stay zero.
    void Encode(std::span<const std::uint8_t> source, std::int32_t start, std::vector<std::uint8_t>& result,
                std::int32_t, std::int32_t count, std::int64_t position) override {
        ++Calls;
        result.assign(source.size(), 0);
        for (std::int32_t i = 0; i < count; ++i)
            result[start + i] = static_cast<std::uint8_t>(source[start + i] + position + i);
    }
    std::uint8_t EncodeByte(std::uint8_t v, std::int32_t, std::int64_t position) override {
        ++Calls;
        return static_cast<std::uint8_t>(v + position);
    }
    // The low byte takes the position and the high byte the one after it, matching the order in
    // which they are stored. For example 0x0101 at position 4 gives 1 + 4 = 5 and 1 + 5 = 6, so
    // 0x0605.
    std::uint16_t EncodeWord(std::uint16_t v, std::int32_t size, std::int64_t position) override {
        return static_cast<std::uint16_t>(EncodeByte(static_cast<std::uint8_t>(v), size, position) |
                                          EncodeByte(static_cast<std::uint8_t>(v >> 8), size, position + 1) << 8);
    }
    // The upper word is widened before the shift because a 16-bit value would otherwise be
    // promoted to a signed int, which a shift by 16 can overflow. 0x01010101 at position 4 becomes
    // 0x08070605, stored as 5, 6, 7, 8.
    std::uint32_t EncodeCardinal(std::uint32_t v, std::int32_t size, std::int64_t position) override {
        return EncodeWord(static_cast<std::uint16_t>(v), size, position) |
               static_cast<std::uint32_t>(EncodeWord(static_cast<std::uint16_t>(v >> 16), size, position + 2)) << 16;
    }
    // Works in place, so the caller's buffer holds enciphered bytes afterwards.
    void EncodeMem(void* buffer, std::int32_t length, std::int32_t size, std::int64_t position) override {
        auto* p = static_cast<std::uint8_t*>(buffer);
        for (std::int32_t i = 0; i < length; ++i)
            p[i] = EncodeByte(p[i], size, position + i);
    }
    std::vector<std::uint8_t> GetFilePassRecord() override { return {}; }
    std::int32_t FilePassRecordLen() override { return 0; }
};

// One record using every kind of value.
void WriteSampleRecord(IDataStream& out) {
    // The pattern starts at 40 and rises by 7: 40, 47, 54, 61, 68, 75. Write takes the first two
    // bytes and WriteFrom two bytes from index 3, which gives the 40, 47, 61, 68 at the end of the
    // expected image. The closing WriteRaw with count 0 adds nothing.
    const Bytes body = Pattern(6, 40);
    // WriteMem is given the host's own bytes of this variable, so the expected D4 C3 B2 A1 holds
    // on a little-endian machine.
    const std::uint32_t mem = 0xA1B2C3D4;
    out.WriteHeader(0x0809, 25);
    out.WriteRow(65535);
    out.WriteCol(255);
    out.WriteColByte(7);
    out.WriteByte(0x42);
    out.WriteWord(0xBEEF);
    out.WriteCardinal(0xDEADBEEF);
    out.WriteInt(-2);
    out.WriteMem(&mem, 4);
    out.Write(body, 2);
    out.WriteFrom(body, 3, 2);
    out.WriteRaw(body, 0);
}

// Opens the kept file as a writer of its "Workbook" stream, lets fill write, and
// returns what the new file's "Workbook" stream holds.
Bytes OutputWrittenStream(const std::function<void(TOle2File&)>& fill) {
    // Both memory streams are declared before the file object and so outlive it. The output is
    // only taken after FinishWrite and is then opened as a file of its own, so the bytes are
    // checked as a reader sees them.
    TMemoryStream in(ReadBytes(FixtureDir() / "lo_small.xls"));
    TMemoryStream out;
    auto ole = TOle2File::Create(in);
    ole->PrepareForWrite(out, u"Workbook");
    fill(*ole);
    ole->FinishWrite();
    TMemoryStream back(out.Data());
    return ReadStream(*TOle2File::Create(back), u"Workbook");
}

TEST(RecordOutput, MemoryImageEqualsTheWorkbookStreamBytes) {
    auto mem = MemOle2::Create();
    WriteSampleRecord(*mem);
    const Bytes image = mem->GetBytes();
    const Bytes expected = {0x09, 0x08, 0x19, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x07, 0x42, 0xEF, 0xBE, 0xEF, 0xBE,
                            0xAD, 0xDE, 0xFE, 0xFF, 0xFF, 0xFF, 0xD4, 0xC3, 0xB2, 0xA1, 40,   47,   61,   68};
    EXPECT_EQ(image, expected);
    EXPECT_EQ(mem->Size(), 28);
    EXPECT_EQ(mem->Position(), 28);
    // The second argument of ReadAll is an offset into the target: 2 bytes of room plus the 28 of
    // the image make 30.
    Bytes all(30, 0);
    mem->ReadAll(all, 2);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), all.begin() + 2));

    Bytes written = OutputWrittenStream([](TOle2File& f) { WriteSampleRecord(f); });
    // Cuts off whatever the stream holds after the record, so that only the 28 bytes of the image
    // are compared.
    written.resize(image.size());
    EXPECT_EQ(written, image);

    // Over a stream that is not a memory stream the bytes cannot be taken.
    TMemoryStream under;
    TBufferedReadStream other(under);
    auto over = MemOle2::CreateOver(other);
    // The header has to reach the underlying stream without a separate flush, as the next check
    // reads it there directly.
    over->WriteHeader(0x0809, 16);
    EXPECT_EQ(under.Data(), (Bytes{0x09, 0x08, 0x10, 0x00}));
    EXPECT_ENGINE_ERROR(over->GetBytes(), TEngineError::InternalError);
}

TEST(RecordOutput, CipherSeesBodiesAndPositionsButNotHeaders) {
    // Ownership moves into the file below, so the raw pointer is kept to read the call counter and
    // is only used while that file is alive.
    auto owned = std::make_unique<TShiftEngine>();
    TShiftEngine* engine = owned.get();
    std::int64_t headerPosition = -1;
    const Bytes twice = OutputWrittenStream([&](TOle2File& f) {
        f.Encryption().Engine = std::move(owned);
        f.WriteHeader(0x0203, 4);
        EXPECT_EQ(engine->Calls, 0);
        // The header sets the record size that the cipher is given for the body, and it moves the
        // position by its own 4 bytes, so the first body byte is enciphered at position 4.
        EXPECT_EQ(f.Encryption().RecordSize, 4);
        EXPECT_EQ(f.Position(), 4);
        f.WriteCardinal(0x01010101);
        headerPosition = f.Position();
        f.WriteHeader(0x0203, 4);
        f.WriteCardinal(0x01010101);
        // Raw bytes skip the cipher but still count for the position: the two 9s take 16 and 17,
        // so the following Write starts at 18 and yields 19, 20, 21.
        f.WriteRaw(Bytes{9, 9}, 2);
        f.Write(Bytes{1, 1, 1}, 3);
        ExpectAdapterError([&] { f.WriteMem(Pattern(22, 0).data(), 22); }, TEngineError::FileInvalid,
                           u"Error reading Excel records. File invalid");
        // The refused call above must leave nothing behind: this block starts at offset 21, and
        // the offsets checked below count its 21 bytes alone.
        f.WriteMem(Pattern(21, 0).data(), 21);
        // Bodies other programs read before they know the password stay plain:
        // BOF, FILEPASS, INTERFACEHDR, UsrExcl, FileLock, RRDInfo, RRDHead.
        for (const std::uint16_t id : {0x0809, 0x002F, 0x00E1, 0x0194, 0x0195, 0x0196, 0x0138}) {
            f.WriteHeader(id, 4);
            f.WriteCardinal(0x01010101);
        }
        f.WriteHeader(0x0203, 2);
        f.WriteWord(0x0101);
    });
    EXPECT_EQ(headerPosition, 8);
    // The same record at two positions: equal headers, bodies shifted by their position.
    EXPECT_EQ(Bytes(twice.begin(), twice.begin() + 4), (Bytes{0x03, 0x02, 0x04, 0x00}));
    EXPECT_EQ(Bytes(twice.begin() + 8, twice.begin() + 12), (Bytes{0x03, 0x02, 0x04, 0x00}));
    EXPECT_EQ(Bytes(twice.begin() + 4, twice.begin() + 8), (Bytes{5, 6, 7, 8}));
    EXPECT_EQ(Bytes(twice.begin() + 12, twice.begin() + 21), (Bytes{13, 14, 15, 16, 9, 9, 19, 20, 21}));
    EXPECT_EQ(twice[21], 21);
    // 21 bytes up to the end of the Write call and 21 from WriteMem put the first plain record at
    // 42. Each of the seven takes 8 bytes, with its body 4 bytes in.
    const std::size_t plain = 21 + 21;
    for (std::size_t record = 0; record < 7; ++record)
        EXPECT_EQ(Bytes(twice.begin() + plain + 8 * record + 4, twice.begin() + plain + 8 * record + 8),
                  (Bytes{1, 1, 1, 1}))
            << record;
    // The next record is enciphered again, at its own position.
    const std::size_t next = plain + 7 * 8 + 4;
    // 42 + 56 + 4 = 102, so the byte 1 is stored as 103: the plain records were not enciphered but
    // did move the position.
    EXPECT_EQ(twice[next], static_cast<std::uint8_t>(1 + next));
}

TEST(RecordOutput, WritingOnAReaderIsRefused) {
    TMemoryStream in(ReadBytes(FixtureDir() / "lo_small.xls"));
    auto ole = TOle2File::Create(in);
    ole->WriteWord(1); // nothing selected: nothing happens
    // Selecting a stream for reading is not enough to write to it: PrepareForWrite was never
    // called here.
    ole->SelectStream(u"Workbook");
    ExpectAdapterError([&] { ole->WriteWord(1); }, TEngineError::OleStreamInvalidOperation,
                       u"Invalid OLE Stream operation on stream: \"\"");
}

TEST(RecordOutput, XlsLimits) {
    auto mem = MemOle2::Create();
    // The last valid row and column are accepted. The messages below count from one, so row index
    // 65536 is reported as 65537 rows.
    mem->WriteRow(65535);
    mem->WriteCol(255);
    const std::u16string rows =
        u"Too many rows (65537): The maximum number of rows supported by this file format is 65536.";
    const std::u16string cols =
        u"Too many columns (257): The maximum number of columns supported by this file format is 256.";
    ExpectAdapterError([&] { mem->WriteRow(65536); }, TEngineError::TooManyRows, rows);
    ExpectAdapterError([&] { mem->WriteCol(256); }, TEngineError::TooManyColumns, cols);
    ExpectAdapterError([&] { mem->WriteColByte(256); }, TEngineError::TooManyColumns, cols);
    ExpectAdapterError([&] { CollapseMaxRow(70000); }, TEngineError::TooManyRows,
                       u"Too many rows (70001): The maximum number of rows supported by this file format is 65536.");
    // The signed checks quote the value as passed, without adding one, unlike the checks above.
    ExpectAdapterError([&] { CheckSignedWordRow(32767); }, TEngineError::TooManyRows,
                       u"Too many rows (32767): The maximum number of rows supported by this file format is 65536.");
    ExpectAdapterError([&] { CheckSignedByteCol(127); }, TEngineError::TooManyColumns,
                       u"Too many columns (127): The maximum number of columns supported by this file format is 256.");
    ExpectAdapterError([&] { CheckXFIndex(4001); }, TEngineError::TooManyCellFormats,
                       u"There are too many cell formats in this file. ");
    EXPECT_EQ(CheckXFIndex(4000), 4000);
    // Only the very last index is widened to the larger grid; 65534 stays as it is. Collapsing
    // does the reverse for the last index of the larger grid and refuses others past the limit,
    // such as 70000.
    EXPECT_EQ(ExpandMaxRow(65534), 65534);
    EXPECT_EQ(ExpandMaxRow(65535), MaxRowIndex());
    EXPECT_EQ(ExpandMaxCol(255), MaxColIndex());
    EXPECT_EQ(CollapseMaxRow(1048575), 65535);
    EXPECT_EQ(CollapseMaxCol(16383), 255);
    // A negative offset is returned as its unsigned bit pattern: -1 is 65535 in 16 bits and 255 in
    // 8.
    EXPECT_EQ(CheckSignedWordRow(-1), 65535);
    EXPECT_EQ(CheckSignedByteCol(-1), 255);
    // When the index has to be moved into the range 0 to 4000, the offset within the old cell no
    // longer means anything and is reset to 0.
    std::int32_t index = -3, offset = 50;
    ClampAnchorCell(index, offset);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(offset, 0);
    index = 4001;
    offset = 50;
    ClampAnchorCell(index, offset);
    EXPECT_EQ(index, 4000);
    EXPECT_EQ(offset, 0);
}

} // namespace
