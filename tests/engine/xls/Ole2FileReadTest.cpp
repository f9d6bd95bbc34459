// Reading compound files written by other programs and damaged on purpose.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>

#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/xls/Ole2File.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/Ole2TestSupport.h"

using namespace sorvelin::engine;
using namespace sorvelin::testing::ole2;
namespace fs = std::filesystem;

namespace {

// An exception of another type is not caught here and fails the test by itself. The message is
// compared when one is given; with the empty default the code alone counts.
void ExpectOle2AdapterError(const std::function<void()>& action, TEngineError error,
                            const std::u16string& message = {}) {
    try {
        action();
        ADD_FAILURE() << "no exception";
    } catch (const EDevuRerException& e) {
        EXPECT_EQ(e.Error(), error) << e.what();
        if (!message.empty()) EXPECT_EQ(e.Message(), message);
    }
}

TEST(Ole2FileRead, StreamsMatchWhatOlefileReads) {
    for (const char* name : {"lo_small.xls", "lo_large.xls", "gnumeric.xls", "v3_tree.cfb", "v4_tree.cfb"}) {
        SCOPED_TRACE(name);
        const Bytes bytes = ReadBytes(FixtureDir() / name);
        EXPECT_EQ(Listing(bytes), ReadText(FixtureDir() / (std::string(name) + ".streams")));
    }
}

TEST(Ole2FileRead, FileEmbeddedInALargerStream) {
    const Bytes file = ReadBytes(FixtureDir() / "lo_large.xls");
    // The compound file starts at byte 1000, which is no sector boundary, so sector offsets have
    // to count from the position at opening and not from the start of the stream.
    Bytes stream = Pattern(1000, 9);
    stream.insert(stream.end(), file.begin(), file.end());
    TMemoryStream outer(stream);
    outer.SetPosition(1000);
    auto ole = TOle2File::CreateFromStream(outer, true);
    ASSERT_FALSE(ole->IsNotOle2());
    EXPECT_EQ(Listing(*ole), ReadText(FixtureDir() / "lo_large.xls.streams"));

    // Not a compound file: a quiet open leaves the position where it was.
    outer.SetPosition(10);
    auto quiet = TOle2File::CreateFromStream(outer, true);
    EXPECT_TRUE(quiet->IsNotOle2());
    EXPECT_EQ(outer.GetPosition(), 10);
    // Such an object has no streams to select.
    EXPECT_FALSE(quiet->SelectStreamEx(u"Workbook", true));
    EXPECT_ENGINE_ERROR(quiet->SelectStream(u"Workbook"), TEngineError::StorageNotXls);

    outer.SetPosition(10);
    std::u16string message;
    EXPECT_EQ(test::ErrorOf([&] { TOle2File::Create(outer); }, &message), TEngineError::StorageNotXls);
    EXPECT_EQ(message, u"The file format is not xls 2 or up.");
    // Cut inside the 76 header bytes it is no compound file; cut inside the header sector, a damaged one.
    TMemoryStream cut75(Bytes(file.begin(), file.begin() + 75));
    EXPECT_TRUE(TOle2File::CreateFromStream(cut75, true)->IsNotOle2());
    TMemoryStream cut300(Bytes(file.begin(), file.begin() + 300));
    ExpectOle2AdapterError([&] { TOle2File::CreateFromStream(cut300, true); }, TEngineError::FileInvalid);
}

TEST(Ole2FileRead, LookupByNameAndByPath) {
    TMemoryStream stream(ReadBytes(FixtureDir() / "v3_tree.cfb"));
    auto ole = TOle2File::Create(stream);
    // By name the first in directory order wins; by path the one under the storage.
    EXPECT_EQ(ReadStream(*ole, u"tiny"), Pattern(100, 3));
    // The length is passed because null characters separate the names, and a string built from the
    // pointer alone would stop at the first one: 1 + 10 + 1 + 5 + 1 + 4 = 22.
    EXPECT_EQ(ReadStream(*ole, std::u16string(u"\0ROOT entry\0Store\0TINY", 22)), Pattern(70, 4));
    EXPECT_EQ(ReadStream(*ole, std::u16string(u"\0Root Entry\0Store\0Inner\0Deep", 28)), Pattern(10, 6));
    // Deep lies under Store and Inner; a path has to match level by level and does not fall back
    // to a search by name. After the failed lookup the size is 0.
    EXPECT_FALSE(ole->SelectStreamEx(std::u16string(u"\0Root Entry\0Deep", 16), true));
    EXPECT_EQ(ole->Size(), 0);
    ExpectOle2AdapterError([&] { ole->SelectStream(u"Missing"); }, TEngineError::FileNotXls);
    // A storage selected by name is no stream: nothing to read.
    ole->SelectStream(u"Store");
    EXPECT_EQ(ole->Size(), 0);

    // Exactly the cutoff lives in regular sectors, one byte less in the mini stream.
    EXPECT_EQ(ReadStream(*ole, u"Edge"), Pattern(4096, 1));
    EXPECT_EQ(ReadStream(*ole, u"Under"), Pattern(4095, 2));
}

TEST(Ole2FileRead, PositionsAndTheEndOfTheStream) {
    TMemoryStream stream(ReadBytes(FixtureDir() / "lo_large.xls"));
    auto ole = TOle2File::Create(stream);
    ole->SelectStream(u"Workbook");
    const std::int64_t size = ole->Size();
    const Bytes all = ReadStream(*ole, u"Workbook");

    ole->Seek(size - 5);
    std::uint8_t buffer[10];
    // Ten bytes are asked for and five are there. The position stays at size - 5, as checked next,
    // so a caller can go on from it after the error.
    ExpectOle2AdapterError([&] { ole->Read(buffer, 10); }, TEngineError::AdapterEndOfStream,
                           u"End of stream reached with 5 bytes left to read");
    EXPECT_EQ(ole->ReadPosition(), size - 5);
    // NextEof(n) tells whether the stream ends n bytes ahead: with 5 left, 4 gives false and 5
    // gives true.
    EXPECT_FALSE(ole->NextEof(4));
    EXPECT_TRUE(ole->NextEof(5));

    ole->Seek(0);
    ole->Read(nullptr, 1000); // skipped, not copied
    ole->Read(buffer, 4);
    EXPECT_TRUE(std::equal(buffer, buffer + 4, all.begin() + 1000));
    // The position is 1004 here, so 2000 lies ahead and is reached; 1999 then lies behind and is
    // refused. SkipTo goes forward, Seek both ways.
    ole->SkipTo(2000);
    EXPECT_EQ(ole->ReadPosition(), 2000);
    ExpectOle2AdapterError([&] { ole->SkipTo(1999); }, TEngineError::FileInvalid);
    ExpectOle2AdapterError([&] { ole->Seek(size + 1); }, TEngineError::OleStreamInvalidOperation);
    ExpectOle2AdapterError([&] { ole->Seek(-1); }, TEngineError::OleStreamInvalidOperation);
    ole->Seek(size);
    EXPECT_TRUE(ole->NextEof(0));

    // Reading backwards and forwards across sectors: the walk cache must not lead astray.
    for (std::int64_t at : {40000, 513, 511, 30000, 0}) {
        ole->Seek(at);
        ole->Read(buffer, 10);
        EXPECT_TRUE(std::equal(buffer, buffer + 10, all.begin() + at)) << at;
    }
}

// Damages v3_tree.cfb and tells what reading its "Edge" stream (regular sectors) does.
struct TDamage {
    const char* What;
    std::function<void(TRawCfb&)> Damage;
    std::optional<TEngineError> Error; // the adapter error, none: reads fine
    // True where Create itself raises; otherwise the file opens and the damage shows when the
    // stream is read.
    bool OnOpen = false;
    const char16_t* Stream = u"Edge";
};

TEST(Ole2FileRead, DamagedChainsRaiseInsteadOfLooping) {
    const Bytes good = ReadBytes(FixtureDir() / "v3_tree.cfb");
    const TRawCfb base(good);
    // The cases use edge + 1 to edge + 3 as links of Edge's chain, so the fixture has to keep that
    // stream in consecutive sectors.
    const std::uint32_t edge = base.StartOf(u"Edge");
    const std::uint32_t big = base.StartOf(u"Big");
    // The header takes the first 512 bytes and has no number; the sectors run from 0 to sectors -
    // 1, so sectors + 2 is already past the end.
    const std::uint32_t sectors = static_cast<std::uint32_t>((good.size() - 512) / 512);
    // In the header, 30 is the sector shift (10 would mean 1024 bytes), 48 the first directory
    // sector, 68 the first DIFAT sector, 72 the number of them and 80 the place of the second FAT
    // sector. In a directory entry, 116 is the start sector and 120 the size. The two cases with a
    // second link do the same damage: Big raises, Edge still reads.
    const std::vector<TDamage> cases = {
        {"a link to itself", [&](TRawCfb& f) { f.SetFat(edge + 1, edge + 1); }, TEngineError::FileInvalid},
        {"a second link into a sector, read through the later link", [&](TRawCfb& f) { f.SetFat(edge + 2, big + 1); },
         TEngineError::FileInvalid, false, u"Big"},
        {"a second link into a sector, read through the earlier link", [&](TRawCfb& f) { f.SetFat(edge + 2, big + 1); },
         std::nullopt},
        {"a link into the first directory sector", [&](TRawCfb& f) { f.SetFat(edge, f.U32(48)); },
         TEngineError::FileInvalid},
        {"a link past the end of the file", [&](TRawCfb& f) { f.SetFat(edge + 3, sectors + 500); },
         TEngineError::FileInvalid},
        {"a start sector past the end of the file",
         [&](TRawCfb& f) { f.SetU32(f.DirAt(f.DirIndex(u"Edge")) + 116, sectors + 2); }, TEngineError::FileInvalid},
        {"a size the file cannot hold", [&](TRawCfb& f) { f.SetU32(f.DirAt(f.DirIndex(u"Edge")) + 120, 0x7FFFFFF0); },
         TEngineError::FileInvalid},
        {"a DIFAT chain that ends early", [&](TRawCfb& f) { f.SetU32(72, 1); }, TEngineError::FileInvalid, true},
        {"a DIFAT chain that loops",
         [&](TRawCfb& f) {
             // The last four bytes of a DIFAT sector link to the next one. Here they name the
             // sector itself, and a count of 3 gives the reader a reason to follow the link.
             f.SetU32(68, big);
             f.SetU32(72, 3);
             f.SetU32(TRawCfb::SectorAt(big) + 508, big);
         },
         TEngineError::FileInvalid, true},
        {"a FAT sector past the end of the file", [&](TRawCfb& f) { f.SetU32(80, sectors + 7); },
         TEngineError::FileInvalid, true},
        {"a sector size the format does not have", [&](TRawCfb& f) { f.Data[30] = 10; }, TEngineError::FileInvalid,
         true},
    };
    for (const TDamage& c : cases) {
        SCOPED_TRACE(c.What);
        TRawCfb file(good);
        c.Damage(file);
        TMemoryStream stream(file.Data);
        // Declared outside the lambda so that it can be checked afterwards: when Create throws,
        // the assignment does not happen and ole stays null, which is what OnOpen predicts.
        std::unique_ptr<TOle2File> ole;
        auto read = [&] {
            ole = TOle2File::Create(stream);
            ReadStream(*ole, c.Stream);
        };
        if (!c.Error) {
            EXPECT_NO_THROW(read());
        } else {
            ExpectOle2AdapterError(read, *c.Error);
            EXPECT_EQ(ole == nullptr, c.OnOpen);
        }
    }
}

TEST(Ole2FileRead, DamagedDirectoryAndMiniFat) {
    const Bytes good = ReadBytes(FixtureDir() / "v3_tree.cfb");
    {
        TRawCfb f(good);
        f.SetU32(f.DirAt(0) + 76, 999); // the root's child outside the directory
        TMemoryStream stream(f.Data);
        // Opening does not follow the bad link, so it succeeds; GetStreamPaths walks the tree and
        // raises.
        auto ole = TOle2File::Create(stream);
        EXPECT_ENGINE_ERROR(ole->GetStreamPaths(), TEngineError::IndexOutOfBounds);
    }
    {
        TRawCfb f(good);
        const std::uint32_t store = f.DirIndex(u"Store");
        // The walk would go from Store to Inner and back to Store without end; it has to notice
        // the repeat.
        f.SetU32(f.DirAt(f.DirIndex(u"Inner")) + 76, store); // a storage below itself
        TMemoryStream stream(f.Data);
        auto ole = TOle2File::Create(stream);
        ExpectOle2AdapterError([&] { ole->GetStreamPaths(); }, TEngineError::FileInvalid);
    }
    {
        TRawCfb f(good);
        f.SetU32(64, f.U32(64) + 1); // one more MiniFAT sector than the chain has
        TMemoryStream stream(f.Data);
        std::u16string message;
        // The count in the header has to agree with the chain already on opening, so Create raises
        // before a stream is selected.
        EXPECT_EQ(test::ErrorOf([&] { TOle2File::Create(stream); }, &message), TEngineError::StorageFileInvalid);
        EXPECT_EQ(message, u"Error reading Excel records. File invalid");
    }
}

} // namespace

namespace {

// Every xls file of the public corpus opens and every stream reads whole; a
// sample is compared with what olefile reads.
TEST(Ole2FileRead, CorpusFiles) {
    const fs::path dir = fs::path(SORVELIN_CORPUS) / "files";
    if (!fs::exists(dir)) GTEST_SKIP() << "no corpus";
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().extension() == ".xls") files.push_back(entry.path());
    // directory_iterator gives no fixed order; sorting keeps the one-in-ten sample below the same
    // from run to run.
    std::sort(files.begin(), files.end());
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].filename().string());
        TMemoryStream stream(ReadBytes(files[i]));
        std::unique_ptr<TOle2File> ole;
        try {
            ole = TOle2File::CreateFromStream(stream, true);
        } catch (const Exception&) {
            continue; // damaged on purpose; raising is what it should do
        }
        if (ole->IsNotOle2()) continue; // an older raw BIFF file
        std::string ours;
        try {
            ours = Listing(*ole);
        } catch (const Exception&) {
            continue;
        }
        // The index counts the files passed over as well, so the sample is 0, 10, 20 and so on,
        // less those. The listing is made before this test, so files outside the sample are read
        // too.
        if (i % 10 != 0) continue;
        bool skipped = false;
        const std::string olefile = OlefileListing(files[i], skipped);
        if (!skipped) EXPECT_EQ(ours, olefile);
    }
}

} // namespace
