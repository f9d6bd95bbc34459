/*
 * Checks that a buffering wrapper shows the same content, size and position as the stream it wraps
 * while sending it fewer calls. The write tests compare the wrapped stream with a second one that
 * gets the same calls directly, or count the calls that arrive. Written bytes may wait in the
 * buffer until a flush, a larger write or the wrapper's destruction, so the final content is
 * compared only after the wrapper has gone out of scope. The helper tests at the end cover short
 * reads, range checks, copying and little-endian numbers.
 */
#include "engine/foundation/BufferedStream.h"

#include <gtest/gtest.h>

#include <numeric>
#include <optional>
#include <vector>

#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/Stream.h"
#include "tests/support/EngineErrors.h"

using namespace sorvelin::engine;

namespace {

// The values wrap after 255, so blocks longer than 256 bytes repeat. A different start makes one
// block distinguishable from another: Pattern(4, 1) is 1, 2, 3, 4.
std::vector<std::uint8_t> Pattern(std::size_t count, std::uint8_t start) {
    std::vector<std::uint8_t> bytes(count);
    std::iota(bytes.begin(), bytes.end(), start);
    return bytes;
}

// A memory stream that counts what reaches it.
class TCountingStream : public TMemoryStream {
public:
    using TMemoryStream::TMemoryStream;
    // Counts setup seeks too, so a test that measures seeks sets it back to 0 first.
    int Seeks = 0;
    std::vector<std::size_t> Writes;
    std::vector<std::size_t> Reads;

    std::size_t Read(void* buffer, std::size_t count) override {
        Reads.push_back(count);
        return TMemoryStream::Read(buffer, count);
    }
    std::size_t Write(const void* buffer, std::size_t count) override {
        Writes.push_back(count);
        return TMemoryStream::Write(buffer, count);
    }
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override {
        ++Seeks;
        return TMemoryStream::Seek(offset, origin);
    }
};

// Without a value in SeekFromEnd the write goes on at the current position. A positive offset
// leaves a gap after the old end, a negative one goes back into the existing data.
struct TWriteStep {
    std::optional<std::int64_t> SeekFromEnd; // before the write
    std::size_t Count;
};

} // namespace

// The same seeks and writes go to a plain memory stream, which is the truth.
TEST(BufferedWriteStream, SizeAndContentMatchTheWrappedStream) {
    struct TCase {
        const char* Name;
        std::size_t Initial;
        std::vector<TWriteStep> Steps;
    };
    // In "back 10, write 20" the write covers 90 to 110, so a size of 100 grows by 10 and not by
    // 20. In "back far, large write inside" it covers 10000 to 30000 of 40000 bytes.
    const TCase cases[] = {
        {"append small", 100, {{{}, 50}, {{}, 70}}},
        {"append large", 100, {{{}, 20000}}},
        {"back 10, write 20", 100, {{-10, 20}}},
        {"back a little, large write", 1000, {{-100, 20000}}},
        // The large write ends inside the old data: the size must not grow.
        {"back far, large write inside", 40000, {{-30000, 20000}}},
        {"back far, small write inside", 40000, {{-30000, 300}}},
        {"beyond the end, small write", 100, {{50, 10}}},
        {"beyond the end, large write", 100, {{50, 17000}}},
        {"many writes across the buffer", 0, {{{}, 16000}, {{}, 16000}, {{}, 1000}, {{}, 16384}, {-5, 10}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TMemoryStream truth(Pattern(c.Initial, 0));
        TMemoryStream target(Pattern(c.Initial, 0));
        // A new memory stream starts at 0; without this seek the append cases would overwrite the
        // old data.
        truth.Seek(0, TSeekOrigin::End);
        target.Seek(0, TSeekOrigin::End);
        {
            // The inner scope ends before the targets are compared, because the destructor writes
            // out what is still pending.
            TBufferedWriteStream buffered(target);
            std::uint8_t next = 100;
            for (const TWriteStep& step : c.Steps) {
                if (step.SeekFromEnd) {
                    truth.Seek(*step.SeekFromEnd, TSeekOrigin::End);
                    // The end has to include pending bytes. In the last case 49384 bytes are
                    // written, so a seek to -5 must return 49379 wherever those bytes are.
                    EXPECT_EQ(buffered.Seek(*step.SeekFromEnd, TSeekOrigin::End), truth.GetPosition());
                }
                const auto bytes = Pattern(step.Count, next);
                next = static_cast<std::uint8_t>(next + 7);
                truth.WriteBuffer(bytes.data(), bytes.size());
                EXPECT_EQ(buffered.Write(bytes.data(), bytes.size()), bytes.size());
                EXPECT_EQ(buffered.GetSize(), truth.GetSize());
                EXPECT_EQ(buffered.GetPosition(), truth.GetPosition());
            }
        }
        EXPECT_EQ(target.Data(), truth.Data());
    }
}

TEST(BufferedWriteStream, BuffersUpTo16384BytesAndWritesLargerOnesStraight) {
    TCountingStream target;
    TBufferedWriteStream buffered(target);
    // 16384 bytes fill the buffer exactly and still wait there; the size already counts them
    // though the target has received nothing.
    const auto block = Pattern(16384, 0);
    buffered.Write(block.data(), block.size());
    EXPECT_TRUE(target.Writes.empty());
    EXPECT_EQ(buffered.GetSize(), 16384);

    const auto large = Pattern(16385, 1);
    buffered.Write(large.data(), large.size());
    // The pending block goes first, then the large write in one piece.
    EXPECT_EQ(target.Writes, (std::vector<std::size_t>{16384, 16385}));

    buffered.Write(block.data(), 10);
    EXPECT_EQ(target.Writes.size(), 2u);
    buffered.FlushBuffer();
    EXPECT_EQ(target.Writes.back(), 10u);
    EXPECT_EQ(target.GetSize(), 16384 + 16385 + 10);
}

TEST(BufferedWriteStream, ReadingRaisesAndDestructionFlushes) {
    TMemoryStream target(Pattern(5, 0));
    target.Seek(0, TSeekOrigin::End);
    {
        TBufferedWriteStream buffered(target);
        const std::uint8_t bytes[3] = {9, 8, 7};
        buffered.Write(bytes, 3);
        std::uint8_t b = 0;
        try {
            buffered.Read(&b, 1);
            FAIL() << "read from a write stream";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), u"Internal error");
        }
        // The refused read has not flushed anything: the three bytes are still pending and the
        // target keeps its 5.
        EXPECT_EQ(target.GetSize(), 5);
    }
    EXPECT_EQ(target.Data(), (std::vector<std::uint8_t>{0, 1, 2, 3, 4, 9, 8, 7}));
}

TEST(BufferedReadStream, PositionAndSizeNeedNoSeeks) {
    TCountingStream source(Pattern(100, 0));
    source.Seek(10, TSeekOrigin::Beginning);
    TBufferedReadStream stream(source);
    source.Seeks = 0;

    std::uint8_t buffer[30];
    EXPECT_EQ(stream.Read(buffer, 30), 30u);
    EXPECT_EQ(buffer[0], 10);
    EXPECT_EQ(stream.GetPosition(), 40);
    EXPECT_EQ(stream.GetSize(), 100);
    // The reads cover 10 to 40, 40 to 70 and 70 to 100, so this one and the next are full and stop
    // exactly at the end.
    EXPECT_EQ(stream.Read(buffer, 30), 30u);
    EXPECT_EQ(stream.Read(buffer, 30), 30u); // 10 left
    EXPECT_EQ(stream.GetPosition(), 100);
    EXPECT_EQ(source.Seeks, 0);

    EXPECT_EQ(stream.Seek(-20, TSeekOrigin::End), 80);
    EXPECT_EQ(source.Seeks, 1);
    EXPECT_EQ(stream.Read(buffer, 30), 20u);
    EXPECT_EQ(buffer[0], 80);
    EXPECT_EQ(stream.GetPosition(), 100);
}

TEST(BufferedReadStream, WritingThroughItKeepsPositionAndSizeTrue) {
    TMemoryStream source(Pattern(10, 0));
    source.Seek(8, TSeekOrigin::Beginning);
    TBufferedReadStream stream(source);
    const std::uint8_t bytes[5] = {1, 2, 3, 4, 5};
    // The write starts at 8 and ends at 13, past the old end of 10, so the wrapper has to report a
    // new position and a new size.
    stream.Write(bytes, 5);
    EXPECT_EQ(stream.GetPosition(), source.GetPosition());
    EXPECT_EQ(stream.GetSize(), source.GetSize());
    EXPECT_EQ(stream.GetSize(), 13);
}

TEST(StreamHelpers, ReadBytes) {
    TMemoryStream source(Pattern(3, 1));
    std::vector<std::uint8_t> bytes(12, 0);
    // Not exact: a short read is accepted.
    EXPECT_EQ(StreamReadBytes(source, bytes, 2, false, 10), 3u);
    EXPECT_EQ(bytes[2], 1);
    EXPECT_EQ(bytes[4], 3);
    // At the end: StreamEnded with the count asked for.
    try {
        StreamReadBytes(source, bytes, 0, false, 10);
        FAIL() << "read at the end of the stream";
    } catch (const EDevuRerException& e) {
        EXPECT_EQ(e.Error(), TEngineError::StreamEnded);
        EXPECT_EQ(e.Message(), u"End of stream reached with 10 bytes left to read");
    }
    // Exact: all or an error.
    source.Seek(0, TSeekOrigin::Beginning);
    try {
        StreamReadBytesExact(source, bytes, 0, 4);
        FAIL() << "exact read past the end";
    } catch (const EDevuRerException& e) {
        EXPECT_EQ(e.Error(), TEngineError::StreamReadFailed);
        EXPECT_EQ(e.Message(), u"Stream read error");
    }
    source.Seek(0, TSeekOrigin::Beginning);
    EXPECT_EQ(StreamReadBytes(source, bytes, 0, false, 0), 0u);
    EXPECT_EQ(source.GetPosition(), 0);
}

TEST(StreamHelpers, RangesOutsideTheArrayRaiseBeforeAnyTransfer) {
    TMemoryStream stream(Pattern(100, 0));
    std::vector<std::uint8_t> bytes(8, 0);
    struct TCase {
        std::size_t Offset, Count;
    };
    // The last two sums wrap round, SIZE_MAX + 2 to 1 and 1 + SIZE_MAX to 0, so a check that
    // simply adds offset and count would let them through.
    for (const TCase c : {TCase{8, 1}, TCase{0, 9}, TCase{5, 4}, TCase{SIZE_MAX, 2}, TCase{1, SIZE_MAX}}) {
        SCOPED_TRACE(::testing::Message() << c.Offset << "+" << c.Count);
        stream.Seek(0, TSeekOrigin::Beginning);
        EXPECT_ENGINE_ERROR(StreamReadBytes(stream, bytes, c.Offset, true, c.Count), TEngineError::RangeCheck);
        EXPECT_ENGINE_ERROR(StreamWriteBytes(stream, bytes, c.Offset, c.Count), TEngineError::RangeCheck);
        EXPECT_EQ(stream.GetPosition(), 0);
    }
    EXPECT_EQ(bytes, std::vector<std::uint8_t>(8, 0));
}

TEST(StreamHelpers, CopyAndNumbers) {
    TCountingStream empty;
    TCountingStream target;
    // Nothing to copy means no call at all, not a write of length 0.
    CopyStreamContent(empty, target);
    EXPECT_TRUE(target.Writes.empty());

    TMemoryStream source(Pattern(10000, 0));
    source.Seek(1000, TSeekOrigin::Beginning);
    CopyStreamContent(source, target);
    // 9000 bytes remain after position 1000: 4095 + 4095 + 810. The copy starts at the source's
    // position, not at its beginning.
    EXPECT_EQ(target.Writes, (std::vector<std::size_t>{4095, 4095, 810}));
    EXPECT_EQ(target.Data(), std::vector<std::uint8_t>(source.Data().begin() + 1000, source.Data().end()));

    TMemoryStream numbers;
    StreamWriteInt32(numbers, -2);
    StreamWriteUInt8(numbers, 0xAB);
    StreamWriteBytes(numbers, Pattern(4, 1), 1, 2);
    EXPECT_EQ(numbers.Data(), (std::vector<std::uint8_t>{0xFE, 0xFF, 0xFF, 0xFF, 0xAB, 2, 3}));
}
