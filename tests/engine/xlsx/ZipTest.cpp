// The zip reader and writer against archives written by Python's zipfile,
// and written archives checked by unzip and zipfile.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sched.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "engine/foundation/DevuRerErrorInfo.h"
#include "engine/foundation/FileStream.h"
#include "engine/xlsx/XmlReader.h"
#include "engine/xlsx/ZippyReader.h"
#include "engine/xlsx/ZippyWriter.h"
#include "tests/support/ReadBack.h"
#include "tests/support/XlsxTestSupport.h"

namespace sorvelin::engine {
namespace {

using namespace xlsxtest;

std::vector<std::uint8_t> FixtureBytes(const std::string& name) {
    return ReadFileBytes(Fixture(name));
}

// The entry is read to its end, so the checks that the stream makes there are part of each use of
// this helper.
std::string ReadEntry(TZippyReader& zip, std::u16string_view name) {
    std::unique_ptr<TStream> s = zip.OpenEntryByName(name);
    return Text(ReadAll(*s));
}

// Zip fields are little-endian: the bytes 50 4B 03 04 give 0x04034B50. The top byte is widened to
// unsigned first, as a value of 0x80 or more shifted by 24 would run into the sign bit of an int.
std::uint32_t U32At(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// Where the central header of the first entry begins.
std::size_t CentralDirectory(const std::vector<std::uint8_t>& b) {
    // The end record is 22 bytes long and holds the directory's offset at byte 16. Counting back
    // from the end of the archive works only when there is no archive comment, so this must not be
    // used on comment100.zip.
    return U32At(b, b.size() - 22 + 16);
}

// One byte of the archive changed, and what it stands for.
struct TDamage {
    const char* What;
    std::size_t At;
    std::uint8_t Value;
};

// Each damage goes into a fresh copy of the good bytes, so one failure cannot hide behind another.
// The damage must be of a kind noticed by Open itself; what shows only when an entry is opened has
// tests of its own.
void ExpectEachDamageFailsTheOpen(const std::vector<std::uint8_t>& good, std::initializer_list<TDamage> damages) {
    for (const TDamage& d : damages) {
        std::vector<std::uint8_t> bytes = good;
        bytes[d.At] = d.Value;
        TMemoryStream ms(bytes);
        TZippyReader zip(true);
        EXPECT_EQ(ErrorOf([&] { zip.Open(ms); }), "Invalid zip file.") << d.What;
    }
}

TEST(ZipReader, FindsTheDirectoryOnlyWhenTheCommentRunsToTheEnd) {
    const std::vector<std::uint8_t> good = FixtureBytes("comment100.zip");
    std::vector<std::uint8_t> appended = good;
    appended.push_back('x');
    struct Case {
        const char* What;
        std::vector<std::uint8_t> Bytes;
        const char* Error;
    } cases[] = {
        {"100-byte comment", good, "<no error>"},
        {"a byte after the comment", appended, "Invalid zip file."},
        {"21 bytes", std::vector<std::uint8_t>(good.end() - 21, good.end()), "Invalid zip file."},
        {"empty", {}, "Invalid zip file."},
        {"no end record", std::vector<std::uint8_t>(100000, 0), "Invalid zip file."},
    };
    // An end record counts only if its comment length reaches exactly to the last byte, so one
    // byte more spoils the archive. 21 bytes are one short of the smallest end record, and 100000
    // zeros are more than the 22 + 65535 = 65557 bytes within which the record can start.
    for (const Case& c : cases) {
        TMemoryStream ms(c.Bytes);
        TZippyReader zip(true);
        EXPECT_EQ(ErrorOf([&] { zip.Open(ms); }), c.Error) << c.What;
    }
    TMemoryStream ms(good);
    TZippyReader zip(true);
    zip.Open(ms);
    EXPECT_EQ(ReadEntry(zip, u"a.txt"), "hello");
}

// Without the UTF-8 flag a name is taken as code page 437. The euro sign does not exist there, so
// it appears only in the flagged name.
TEST(ZipReader, DecodesNamesByTheUtf8Flag) {
    struct Case {
        const char* File;
        std::u16string Name;
    } cases[] = {
        {"name_cp437.zip", u"\u00fc-name.txt"},
        {"name_utf8.zip", u"\u00fc\u20ac-name.txt"},
    };
    for (const Case& c : cases) {
        TMemoryStream ms(FixtureBytes(c.File));
        TZippyReader zip(true);
        zip.Open(ms);
        // The count is asserted first, as Items(0) on an empty list would be an error of its own.
        ASSERT_EQ(zip.Entries().Count(), 1) << c.File;
        EXPECT_EQ(zip.Entries().Items(0).FileName, c.Name) << c.File;
        EXPECT_TRUE(zip.HasEntry(c.Name)) << c.File;
    }
}

// Backslashes in the archive's names are turned into slashes on opening. The two lookups differ:
// OpenEntryByName does the same to the name it is given, while HasEntry takes it as it stands. The
// constructor's true makes names ignore case.
TEST(ZipReader, BackslashesBecomeSlashesAndNamesIgnoreCase) {
    TMemoryStream ms(FixtureBytes("backslash.zip"));
    TZippyReader zip(true);
    zip.Open(ms);
    EXPECT_EQ(zip.Entries().Items(0).FileName, u"xl/Worksheets/Sheet1.xml");
    EXPECT_TRUE(zip.HasEntry(u"XL/WORKSHEETS/SHEET1.XML"));
    EXPECT_FALSE(zip.HasEntry(u"xl\\Worksheets\\Sheet1.xml")); // looked up as given
    EXPECT_EQ(ReadEntry(zip, u"xl\\worksheets\\sheet1.xml"), "<x/>");
    EXPECT_EQ(ErrorOf([&] { zip.OpenEntryByName(u"missing.xml"); }), "Key not found in uDictionary");

    // A second reader opens the stream that the first has already moved about in, so Open may not
    // rely on the stream's position. With false, case matters.
    TZippyReader exact(false);
    exact.Open(ms);
    EXPECT_FALSE(exact.HasEntry(u"xl/worksheets/sheet1.xml"));
    EXPECT_TRUE(exact.HasEntry(u"xl/Worksheets/Sheet1.xml"));
}

// Two entries of one name (or of names differing in case only): both are listed, the later one is
// the entry of the name, and the earlier one is traced as never read.
TEST(ZipReader, DuplicateNamesReadTheLaterEntryAndTraceTheOther) {
    TMemoryStream ms(FixtureBytes("duplicate_names.zip"));
    std::vector<std::u16string> traced;
    // The handler has to be in place before Open, because duplicates are noticed while the
    // directory is read. It is removed right after, as it holds a reference to the local list.
    SetOnTrace([&](const TDevuRerErrorInfo& info) {
        // Other kinds of trace may come through the same handler; the cast lets only dropped items
        // into the list.
        if (const auto* dropped = dynamic_cast<const TRecoveryDroppedItem*>(&info))
            traced.push_back(dropped->What + u" " + dropped->Where);
    });
    TZippyReader zip(true);
    zip.Open(ms);
    SetOnTrace({});
    EXPECT_EQ(zip.Entries().Count(), 4);
    EXPECT_EQ(ReadEntry(zip, u"a.xml"), "<second/>");
    EXPECT_EQ(ReadEntry(zip, u"xl/b.xml"), "<second/>");
    // Each dropped entry is named in its own spelling: XL/B.xml is reported although the entry
    // that won is found as xl/b.xml.
    EXPECT_EQ(traced, (std::vector<std::u16string>{u"zip entry a.xml", u"zip entry XL/B.xml"}));
}

// An unknown method does not spoil the archive: the entry is listed with its number, the error
// waits until it is opened, and its neighbour stays readable.
TEST(ZipReader, OtherMethodsAreListedButRefusedWhenOpened) {
    TMemoryStream ms(FixtureBytes("method12.zip"));
    TZippyReader zip(true);
    zip.Open(ms);
    ASSERT_EQ(zip.Entries().Count(), 2);
    EXPECT_EQ(zip.Entries().Items(1).CompressionMethod, 12);
    EXPECT_EQ(ErrorOf([&] { zip.OpenEntryByName(u"packed.txt"); }), "Compression mode not supported.");
    EXPECT_EQ(ReadEntry(zip, u"plain.txt"), "plain");
    // Two entries have the indexes 0 and 1, so 2 is the first one out of range.
    EXPECT_EQ(ErrorOf([&] { zip.Entries().Items(2); }), "Invalid Index.");
}

TEST(ZipReader, LocalHeaderIsCheckedWhenTheEntryOpens) {
    std::vector<std::uint8_t> bytes = FixtureBytes("stored.zip");
    bytes[3] = 0x05; // local signature PK 03 05
    TMemoryStream ms(bytes);
    TZippyReader zip(true);
    // Open goes by the central directory alone, so a broken local signature is not noticed yet;
    // only opening the entry reads the local header.
    ASSERT_EQ(ErrorOf([&] { zip.Open(ms); }), "<no error>");
    EXPECT_EQ(ErrorOf([&] { zip.OpenEntryByName(u"s.txt"); }), "Invalid local header in the zip file.");
}

// A stored entry is a window on the archive; read whole, its bytes must match its CRC-32 (here one
// is damaged), else the file is invalid, or, when recovering, the bytes are taken as they are.
TEST(ZipReader, StoredEntriesAreWindowsCheckedByTheirCrc) {
    std::vector<std::uint8_t> bytes = FixtureBytes("stored.zip");
    // The fixed part of a local header is 30 bytes and the name follows it, so with no extra field
    // the data starts at byte 35.
    const std::size_t data = 30 + 5; // local header and the name "s.txt"
    bytes[data] = 'X';
    TMemoryStream ms(bytes);
    TZippyReader zip(true);
    zip.Open(ms);
    EXPECT_EQ(ErrorOf([&] { ReadAll(*zip.OpenEntryByName(u"s.txt")); }), "Error reading Excel records. File invalid");
    // The switch is made on the same reader, and the entry is then opened anew, so the new stream
    // goes by the new setting.
    zip.SetRecovering(true);
    std::unique_ptr<TStream> s = zip.OpenEntryByName(u"s.txt");
    EXPECT_EQ(s->GetSize(), 100);
    EXPECT_EQ(Text(ReadAll(*s)).substr(0, 12), "X12345678901");
    // From position 95 of 100 a read of 10 gives the 5 bytes left and is no error. Seeking to 100,
    // the very end, is allowed too; 101 is the first position refused.
    EXPECT_EQ(s->Seek(95, TSeekOrigin::Beginning), 95);
    char tail[10] = {};
    EXPECT_EQ(s->Read(tail, 10), 5u);
    EXPECT_EQ(std::string(tail, 5), "56789");
    EXPECT_EQ(s->Seek(100, TSeekOrigin::Beginning), 100);
    EXPECT_EQ(ErrorOf([&] { s->Seek(101, TSeekOrigin::Beginning); }), "Trying to read after the end of the stream.");
}

TEST(ZipReader, StoredDataPastTheEndOfTheArchiveIsRefused) {
    std::vector<std::uint8_t> bytes = FixtureBytes("stored.zip");
    const std::size_t cd = CentralDirectory(bytes);
    // The compressed size is a four-byte field at byte 20 of the central header. Setting its two
    // low bytes makes it at least 65535, where the entry has 100 bytes. The open still succeeds,
    // as sizes are held against the archive only when the entry opens.
    bytes[cd + 20] = 0xFF; // compressed size far beyond the file
    bytes[cd + 21] = 0xFF;
    TMemoryStream ms(bytes);
    TZippyReader zip(true);
    zip.Open(ms);
    EXPECT_EQ(ErrorOf([&] { zip.OpenEntryByName(u"s.txt"); }), "Invalid zip file.");
}

TEST(ZipReader, DirectoryDamageFailsTheOpen) {
    const std::vector<std::uint8_t> good = FixtureBytes("stored.zip");
    const std::size_t cd = CentralDirectory(good);
    // Fields are little-endian, so a high byte makes the value large in one stroke: 0xFF at byte
    // 29 gives a name length of at least 65280, 0x40 at byte 33 a comment length of at least
    // 16384, and 0x7F at byte 19 of the end record an offset near 2 GB. The entry count needs only
    // to differ from what the directory holds.
    ExpectEachDamageFailsTheOpen(good, {
                                           {"central signature", cd + 2, 0x09},
                                           {"name length past the end", cd + 29, 0xFF},
                                           {"comment length past the directory", cd + 33, 0x40},
                                           {"directory offset past the end record", good.size() - 22 + 19, 0x7F},
                                           {"entry count", good.size() - 22 + 10, 0x05},
                                       });
}

// Zip64 archives: Python's zipfile reads the fixture back, which keeps every size and offset of its
// directory only in zip64 fields behind zip64 end records.
TEST(ZipReader, Zip64RecordsGiveTheDirectory) {
    const std::vector<std::uint8_t> good = FixtureBytes("zip64_workbook.xlsx");
    {
        TMemoryStream ms(good);
        TZippyReader zip(true);
        zip.Open(ms);
        // The loop below would pass without checking anything if the directory came out empty.
        ASSERT_GT(zip.Entries().Count(), 5);
        for (std::int32_t i = 0; i < zip.Entries().Count(); ++i) {
            const TZipFileInfo& info = zip.Entries().Items(i);
            // In such an archive the 32-bit offset field is filled with 0xFFFFFFFF. An offset
            // below the archive's size shows that the zip64 field was used in its place.
            EXPECT_LT(info.LocalHeaderOffset, static_cast<std::int64_t>(good.size()));
            std::unique_ptr<TStream> s = zip.OpenEntry(info);
            EXPECT_EQ(ReadAll(*s).size(), info.UncompressedSize);
        }
        EXPECT_NE(ReadEntry(zip, u"xl/sharedStrings.xml").find("zip64"), std::string::npos);
    }
    // The end record, the locator before it, the zip64 end record before that.
    const std::size_t end = good.size() - 22, locator = end - 20, record = U32At(good, locator + 8);
    // The locator is 20 bytes and keeps the offset of the zip64 end record at byte 8; its second
    // byte set to 0x7F moves that offset to at least 32512. In the zip64 end record the entry
    // count lies at byte 32 and the directory offset at byte 48, whose third byte set to 1 adds up
    // to at least 65536.
    ExpectEachDamageFailsTheOpen(good, {
                                           {"zip64 end record past the locator", locator + 9, 0x7F},
                                           {"zip64 end record signature", record + 2, 0x07},
                                           {"directory offset past the zip64 end record", record + 48 + 2, 0x01},
                                           {"entry count", record + 32, 0x40},
                                       });
    // A local header offset past any archive, in the first entry's zip64 field.
    std::vector<std::uint8_t> far = good;
    const std::size_t cd = U32At(good, record + 48);
    // The central header is 46 bytes, then comes the name, whose length is at byte 28. In the
    // extra field 4 bytes of id and size and 16 bytes for the two entry sizes come before the
    // 8-byte offset, and 7 more lead to its top byte. 0x80 there sets the highest bit, which makes
    // the value negative as a signed number.
    far[cd + 46 + (good[cd + 28] | (good[cd + 29] << 8)) + 4 + 16 + 7] = 0x80;
    TMemoryStream ms(far);
    TZippyReader zip(true);
    zip.Open(ms);
    EXPECT_EQ(ErrorOf([&] { zip.OpenEntry(zip.Entries().Items(0)); }), "Invalid local header in the zip file.");
}

// Parts lying past 2 GB (32-bit offsets with the top bit set) and past 4 GB (zip64 offsets), after
// the hole of a sparse file: the reader seeks to what it needs and reads only that.
TEST(ZipReader, ArchivesPastTwoGigabytesAreRead) {
    SORVELIN_NEED_ORACLE("python3");
    const TScratchDir dir("huge");
    // 3 << 30 is 3221225472, which fits 32 bits but is negative if read as signed; 5 << 30 is
    // 5368709120, which no longer fits and needs zip64.
    for (const std::int64_t hole : {std::int64_t(3) << 30, std::int64_t(5) << 30}) {
        const fs::path path = dir.Path() / ("after" + std::to_string(hole) + ".zip");
        const std::string seen = sorvelin::testing::PythonReadBack("ZipTest/ArchiveAfterHole.py", path, hole);
        ASSERT_NE(seen.find("stored.bin 1024 "), std::string::npos) << seen;
        // Without this the test could pass on a file that never grew past the hole.
        ASSERT_GT(fs::file_size(path), static_cast<std::uintmax_t>(hole));
        std::atomic<std::int64_t> read{0};
        std::string ours;
        {
            // Counting lasts as long as this object, and the block closes before the total is
            // looked at.
            const TFileReadCount counting(&read);
            TFileStream file(path.u16string(), TFileMode::OpenRead);
            TZippyReader zip(true);
            zip.Open(file);
            for (std::int32_t i = 0; i < zip.Entries().Count(); ++i) {
                const TZipFileInfo& info = zip.Entries().Items(i);
                EXPECT_GE(info.LocalHeaderOffset, hole);
                // Read to the end, so the entry's CRC-32 is checked.
                const std::unique_ptr<TStream> s = zip.OpenEntry(info);
                char crc[16];
                // The line is built in the form the Python program prints, name, size and CRC in
                // eight hex digits, so the two listings can be compared as whole texts. The
                // entries must therefore come in the same order too.
                std::snprintf(crc, sizeof crc, "%08x", info.Crc32);
                ours += ToUtf8(info.FileName) + " " + std::to_string(ReadAll(*s).size()) + " " + crc + "\n";
            }
        }
        EXPECT_EQ(ours, seen) << hole;
        // 1 << 20 is 1 MiB, against at least 3 GiB for a reader that went through the hole.
        EXPECT_LT(read.load(), 1 << 20) << hole;
    }
}

TEST(ZipReader, DosDatesAreClamped) {
    TDateTimeParts p;
    // Month 0 and day 0 do not exist in a calendar and are both raised to 1; year 0 is 1980.
    ASSERT_TRUE(TryDecodeDateTime(DosDateTimeToDateTime(0, 0), p));
    EXPECT_EQ(std::vector<int>({p.Year, p.Month, p.Day, p.Hour, p.Minute, p.Second}),
              std::vector<int>({1980, 1, 1, 0, 0, 0}));
    // The bits of 0xFFFF give hour 31, minute 63 and second 31 * 2 = 62, and each is cut to its
    // highest valid value.
    ASSERT_TRUE(TryDecodeDateTime(DosDateTimeToDateTime(0, 0xFFFF), p));
    EXPECT_EQ(std::vector<int>({p.Hour, p.Minute, p.Second}), std::vector<int>({23, 59, 59}));
    // Month 15 is taken as 12; 31 April as 30 April.
    ASSERT_TRUE(TryDecodeDateTime(DosDateTimeToDateTime((44 << 9) | (15 << 5) | 3, 0), p));
    // The year field 44 counts from 1980 and gives 2024; the day is untouched when only the month
    // is out of range.
    EXPECT_EQ(std::vector<int>({p.Year, p.Month, p.Day}), std::vector<int>({2024, 12, 3}));
    ASSERT_TRUE(TryDecodeDateTime(DosDateTimeToDateTime((44 << 9) | (4 << 5) | 31, 0), p));
    EXPECT_EQ(p.Day, 30);
}

// The archives are large, so a Python script makes them once for the whole suite, and the tests
// share the directory and the hashes the script printed. Each test opens its own stream and
// reader.
class ZipBigFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Returning here leaves Hashes empty. SetUp asks for python3 before it looks at Hashes, so
        // a machine without it is not reported as a failed script.
        if (!sorvelin::testing::OracleInstalled("python3")) return;
        Scratch = std::make_unique<TScratchDir>("big");
        Dir = Scratch->Path();
        const sorvelin::testing::TProgramRun made = sorvelin::testing::RunProgramToEnd(
            {sorvelin::testing::kPython3, Fixture("make_zips.py").string(), "big", Dir.string()},
            sorvelin::testing::TProgramErrors::Shown);
        // The output is kept only when the script succeeded, so empty hashes are the sign of
        // failure that SetUp checks for.
        if (made.ExitCode == 0) Hashes = made.Output;
    }
    // Scratch is null if python3 was not found, and reset does nothing then.
    static void TearDownTestSuite() { Scratch.reset(); }
    void SetUp() override {
        SORVELIN_NEED_ORACLE("python3");
        ASSERT_FALSE(Hashes.empty()) << "make_zips.py could not make the archives";
    }
    // The caller owns both objects because the reader goes on reading from the stream after Open.
    // Declare ms before zip, so that the reader is destroyed first; the returned reference lives
    // only as long as zip.
    static TZippyReader& OpenZip(const std::string& name, std::unique_ptr<TMemoryStream>& ms,
                                 std::unique_ptr<TZippyReader>& zip) {
        ms = std::make_unique<TMemoryStream>(ReadFileBytes(Dir / name));
        zip = std::make_unique<TZippyReader>(true);
        zip->Open(*ms);
        return *zip;
    }
    static inline std::unique_ptr<TScratchDir> Scratch;
    static inline fs::path Dir;
    static inline std::string Hashes;
};

TEST_F(ZipBigFiles, TwoEntriesReadAlternatelyGiveTheirHashes) {
    std::unique_ptr<TMemoryStream> ms;
    std::unique_ptr<TZippyReader> zip;
    OpenZip("two_mib.zip", ms, zip);
    // Both entries read from one archive stream, which has a single position. Each must find its
    // own place again before it reads, or the bytes of one would turn up in the other.
    std::unique_ptr<TStream> a = zip->OpenEntryByName(u"a.bin");
    std::unique_ptr<TStream> b = zip->OpenEntryByName(u"b.bin");
    std::vector<std::uint8_t> da, db;
    std::uint8_t buf[4096];
    // An entry has ended when a read gives 0 bytes, not when it gives fewer than asked. Each has
    // its own flag, as b is through long before a with its 7-byte pieces.
    bool moreA = true, moreB = true;
    while (moreA || moreB) {
        // a in 7-byte pieces, b in 4 KiB pieces, in turn
        if (moreA) {
            const std::size_t n = a->Read(buf, 7);
            da.insert(da.end(), buf, buf + n);
            moreA = n > 0;
        }
        if (moreB) {
            const std::size_t n = b->Read(buf, sizeof buf);
            db.insert(db.end(), buf, buf + n);
            moreB = n > 0;
        }
    }
    // The hash is looked up together with its entry name, so swapped contents would not pass.
    EXPECT_NE(Hashes.find("a.bin " + Sha256Hex(da)), std::string::npos) << Hashes;
    EXPECT_NE(Hashes.find("b.bin " + Sha256Hex(db)), std::string::npos) << Hashes;
    // Seeking back starts the inflate over.
    EXPECT_EQ(a->Seek(10, TSeekOrigin::Beginning), 10);
    std::uint8_t ten[10];
    a->ReadBuffer(ten, 10);
    // The bytes read after going back are compared with those at the same place in the first pass,
    // positions 10 to 19.
    EXPECT_EQ(std::memcmp(ten, da.data() + 10, 10), 0);
}

TEST_F(ZipBigFiles, DeflateDataThatDoNotMatchTheDirectoryAreErrors) {
    const std::string damaged = "The compressed data of a zip entry is damaged.";
    for (const char* file : {"lying_size.zip", "truncated.zip", "damaged.zip"}) {
        std::unique_ptr<TMemoryStream> ms;
        std::unique_ptr<TZippyReader> zip;
        OpenZip(file, ms, zip);
        // Opening the entry gives no error in these archives; the mismatch comes out while the
        // data are read, and with the same message for each kind of damage.
        std::unique_ptr<TStream> s = zip->OpenEntry(zip->Entries().Items(0));
        EXPECT_EQ(ErrorOf([&] { ReadAll(*s); }), damaged) << file;
    }
}

// 200 MB of one shared string from a few hundred KB: past the inflating bound the part is a
// damaged file, before its text is ever held.
TEST_F(ZipBigFiles, AnOversizedSharedStringIsRefused) {
    std::unique_ptr<TMemoryStream> ms;
    std::unique_ptr<TZippyReader> zip;
    OpenZip("sst_bomb.zip", ms, zip);
    // The directory states 209715293 bytes. Neither Open nor this listing objects to the size, so
    // the refusal must come from what follows.
    EXPECT_EQ(zip->Entries().Items(0).UncompressedSize, (200u << 20) + 93u);
    EXPECT_EQ(ErrorOf([&] {
                  std::unique_ptr<TStream> s = zip->OpenEntryByName(u"xl/sharedStrings.xml");
                  TXmlReader xml(*s);
                  while (xml.Read()) {
                  }
              }),
              "Error reading Excel records. File invalid");
}

// ---- writing ----

TEST(ZipWriter, MethodFollowsTheExtension) {
    // Method 0 stores and 8 deflates. Kinds that are already compressed are stored, in whatever
    // case the extension is written, and so are folders. Only the part after the last dot counts:
    // a.png.xml is deflated, and so is "png", which has no dot at all.
    struct Case {
        std::u16string_view Name;
        int Method;
    } cases[] = {
        {u"xl/media/image1.PNG", 0},
        {u"a.jpg", 0},
        {u"b.JPEG", 0},
        {u"c.xlsx", 0},
        {u"d.xlsm", 0},
        {u"e.xlsb", 0},
        {u"f.xltx", 0},
        {u"g.xltm", 0},
        {u"h.7z", 0},
        {u"i.rar", 0},
        {u"j.zip", 0},
        {u"folder/", 0},
        {u"xl/workbook.xml", 8},
        {u"[Content_Types].xml", 8},
        {u"noext", 8},
        {u"png", 8},
        {u"a.png.xml", 8},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZipMethodForName(c.Name), c.Method) << ToUtf8(c.Name);
}

TEST(ZipWriter, WrittenArchiveReadsBackAndPassesOtherTools) {
    TMemoryStream out;
    TZippyWriter writer;
    writer.Open(out);
    std::string big;
    for (int i = 0; i < 20000; ++i)
        big += "<row r=\"" + std::to_string(i) + "\"/>";
    // With -1 the method follows from the name: 8 for this part, 0 for the PNG. There is no call
    // to end an entry; starting the next one or closing the writer does it.
    writer.NewEntryNow(u"xl/workbook.xml", -1).WriteBuffer(big.data(), big.size());
    writer.NewEntryNow(u"xl/media/image1.PNG", -1).WriteBuffer("\x89PNG", 4);
    // Nothing is written to these two, so they show that an entry without data still gets a
    // complete record under either method.
    writer.NewEntryNow(u"empty.bin", 0);
    writer.NewEntryNow(u"empty.xml", 8);
    writer.NewEntryNow(u"d\u00fcr/\u20ac.txt", -1).WriteBuffer("euro", 4);
    // The central directory comes last, so the archive can be read back only after Close.
    writer.Close();

    TZippyReader zip(true);
    zip.Open(out);
    ASSERT_EQ(zip.Entries().Count(), 5);
    EXPECT_EQ(ReadEntry(zip, u"xl/workbook.xml"), big);
    EXPECT_EQ(ReadEntry(zip, u"d\u00fcr/\u20ac.txt"), "euro");
    const TZipFileInfo& empty = zip.Entries().Items(2);
    EXPECT_EQ(std::vector<std::uint64_t>({empty.Crc32, empty.CompressedSize, empty.UncompressedSize}),
              std::vector<std::uint64_t>({0, 0, 0}));
    // Only the uncompressed size is checked here, since a deflate stream of nothing still takes up
    // bytes, unlike the stored entry before it.
    EXPECT_EQ(zip.Entries().Items(3).UncompressedSize, 0u);
    // DOS date 0x0021 and time 0 in the central directory (offsets 12 and 14 of each header).
    const std::vector<std::uint8_t>& b = out.Data();
    const std::size_t cd = CentralDirectory(b);
    EXPECT_EQ(b[cd + 12] | (b[cd + 13] << 8), 0);
    // 0x21 is month 1 << 5 plus day 1, with year 0 for 1980: the first date the format can
    // express. A fixed date keeps the archive the same whenever it is written.
    EXPECT_EQ(b[cd + 14] | (b[cd + 15] << 8), 0x21);
    // Bit 0x0800 marks the name as UTF-8. It is set on plain ASCII names too, which is why the
    // listing from Python below shows 2048 on each line.
    EXPECT_EQ(b[cd + 8] | (b[cd + 9] << 8), 0x0800);

    // The outside tools are asked for only now, so the checks above have already run on a machine
    // that lacks them.
    SORVELIN_NEED_ORACLE("unzip");
    SORVELIN_NEED_ORACLE("python3");
    const TScratchDir scratch("write");
    const fs::path file = scratch.Path() / "out.zip";
    WriteFileBytes(file, b);
    const sorvelin::testing::TProgramRun tested =
        sorvelin::testing::RunProgramToEnd({sorvelin::testing::kUnzip, "-t", file.string()});
    EXPECT_EQ(tested.ExitCode, 0) << tested.Output;
    const sorvelin::testing::TProgramRun read = sorvelin::testing::RunProgramToEnd(
        {sorvelin::testing::kPython3, sorvelin::testing::ReadBackProgram("ZipTest/Entries.py").string(), file.string()},
        sorvelin::testing::TProgramErrors::Shown);
    ASSERT_EQ(read.ExitCode, 0);
    const std::string& listing = read.Output;
    EXPECT_EQ(listing, "xl/workbook.xml 8 (1980, 1, 1, 0, 0, 0) 2048\n"
                       "xl/media/image1.PNG 0 (1980, 1, 1, 0, 0, 0) 2048\n"
                       "empty.bin 0 (1980, 1, 1, 0, 0, 0) 2048\n"
                       "empty.xml 8 (1980, 1, 1, 0, 0, 0) 2048\n"
                       "d\u00fcr/\u20ac.txt 8 (1980, 1, 1, 0, 0, 0) 2048\n");
}

TEST(ZipWriter, ABigEntryDeflatedInBlocksReadsBackAsOne) {
    // Past several batches of blocks, written in odd pieces, with text that repeats across block
    // boundaries (so each block leans on the dictionary from the one before) and an uneven tail,
    // and a stretch of bytes that do not compress (blocks that deflate to more than most do).
    std::string big;
    // The fixed seed gives the same text on each run; the arithmetic is unsigned, so wrapping
    // around at 2^32 is well defined.
    std::uint32_t seed = 7;
    while (big.size() < (18u << 20) + 12345) {
        seed = seed * 1103515245u + 12345u;
        big += "<c r=\"B" + std::to_string(seed % 100000) + "\"><v>" + std::to_string(seed >> 8) + "</v></c>";
        // The stretch is added once: it starts past 5 MiB and adds 3 MiB, which takes the size
        // beyond the 6 MiB limit of the condition.
        if (big.size() > (5u << 20) && big.size() < (6u << 20))
            for (int i = 0; i < (3 << 20); ++i) {
                seed = seed * 1103515245u + 12345u;
                // The top byte is taken because the low bits of such a generator repeat after a
                // short period and would compress.
                big += static_cast<char>(seed >> 24);
            }
    }
    TMemoryStream out;
    TZippyWriter writer;
    writer.Open(out);
    TStream& entry = writer.NewEntryNow(u"xl/worksheets/sheet1.xml", -1);
    for (std::size_t at = 0; at < big.size();) {
        // 70001 is odd, so the edges of the pieces drift against blocks whose size is a power of
        // two.
        const std::size_t n = std::min<std::size_t>(big.size() - at, 70001);
        entry.WriteBuffer(big.data() + at, n);
        at += n;
    }
    // A second entry shows that the big one was finished properly: its sizes and the offset of
    // what follows must be right for "tail" to be found. The reference to the big entry is not
    // used after this.
    writer.NewEntryNow(u"after.txt", -1).WriteBuffer("tail", 4);
    writer.Close();
    // The random 3 MiB stay at about their size, so the rest has to shrink well to bring the whole
    // under half.
    EXPECT_LT(out.Data().size(), big.size() / 2);

    TZippyReader zip(true);
    zip.Open(out);
    EXPECT_EQ(ReadEntry(zip, u"xl/worksheets/sheet1.xml"), big);
    EXPECT_EQ(ReadEntry(zip, u"after.txt"), "tail");

    SORVELIN_NEED_ORACLE("unzip");
    const TScratchDir scratch("blocks");
    const fs::path file = scratch.Path() / "big.zip";
    WriteFileBytes(file, out.Data());
    const sorvelin::testing::TProgramRun tested =
        sorvelin::testing::RunProgramToEnd({sorvelin::testing::kUnzip, "-t", file.string()});
    EXPECT_EQ(tested.ExitCode, 0) << tested.Output;
}

// A big entry is inflated ahead of the reads on a worker thread, with the same
// checks as a small one: damaged, short, overlong or cut data are errors.
// An archive of one entry big enough to be inflated ahead on another thread; big gets its text.
std::vector<std::uint8_t> BigEntryArchive(std::string& big) {
    std::uint32_t seed = 11;
    // 6 << 20 is 6291456 bytes. The text is added to what big already holds, so callers pass an
    // empty string.
    while (big.size() < (6u << 20)) {
        seed = seed * 1103515245u + 12345u;
        big += "<c r=\"A" + std::to_string(seed % 100000) + "\"><v>" + std::to_string(seed >> 8) + "</v></c>";
    }
    TMemoryStream out;
    TZippyWriter writer;
    writer.Open(out);
    writer.NewEntryNow(u"big.xml", 8).WriteBuffer(big.data(), big.size());
    writer.Close();
    return out.Data();
}

TEST(ZipReader, ABigEntryInflatedAheadKeepsItsChecks) {
    std::string big;
    const std::vector<std::uint8_t> good = BigEntryArchive(big);
    // Overwrites a four-byte field in place, low byte first: 0x01020304 is stored as 04 03 02 01.
    const auto u32 = [](std::vector<std::uint8_t>& data, std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            data[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    std::size_t central = good.size();
    while (central > 0 && !(good[central] == 'P' && good[central + 1] == 'K' && good[central + 2] == 1))
        --central;
    const std::uint32_t compressed = good[central + 20] | (good[central + 21] << 8) | (good[central + 22] << 16) |
                                     (static_cast<std::uint32_t>(good[central + 23]) << 24);
    const std::size_t dataStart = 30 + 7; // local header and the name
    // Takes its own copy of the archive and reads the entry in two halves, so the reads stop and
    // go on while the data are inflated ahead. The buffer is sized by what the directory states,
    // not by the real length.
    const auto read = [](std::vector<std::uint8_t> data, bool seekBack) {
        TMemoryStream stream(std::move(data));
        TZippyReader zip(true);
        zip.Open(stream);
        std::unique_ptr<TStream> entry = zip.OpenEntryByName(u"big.xml");
        std::string text(static_cast<std::size_t>(entry->GetSize()), '\0');
        entry->ReadBuffer(text.data(), text.size() / 2);
        if (seekBack) {
            // Backwards starts over.
            entry->Seek(100, TSeekOrigin::Beginning);
            // Only bytes 100 up to the half are read again; the first 100 stay from the first
            // pass. If the restart lost its place, the text would differ from the original.
            entry->ReadBuffer(text.data() + 100, text.size() / 2 - 100);
        }
        entry->ReadBuffer(text.data() + text.size() / 2, text.size() - text.size() / 2);
        std::uint8_t more = 0;
        // At the end one more read must give nothing; "more" cannot equal the expected text and so
        // fails the comparison.
        if (entry->Read(&more, 1) != 0) return std::string("more");
        return text;
    };
    EXPECT_EQ(read(good, false), big);
    EXPECT_EQ(read(good, true), big);
    const std::string damaged = "The compressed data of a zip entry is damaged.";
    std::vector<std::uint8_t> shortData = good, overlong = good, cut = good, broken = good;
    // Bytes 20 and 24 of the central header hold the compressed and the uncompressed size. One
    // byte more than the real size makes the data end early, one less makes them run over, and
    // half the compressed size cuts the stream in the middle.
    u32(shortData, central + 24, static_cast<std::uint32_t>(big.size()) + 1);
    u32(overlong, central + 24, static_cast<std::uint32_t>(big.size()) - 1);
    u32(cut, central + 20, compressed / 2);
    // The 64 zeros go into the middle of the deflated bytes, far from the headers, so the sizes
    // still agree and only the data are wrong.
    std::fill_n(broken.begin() + static_cast<std::ptrdiff_t>(dataStart + compressed / 2), 64, std::uint8_t(0));
    for (const auto* data : {&shortData, &overlong, &cut, &broken})
        EXPECT_EQ(ErrorOf([&] { read(*data, false); }), damaged);
    // The CRC, which the inflating thread takes, is the directory's, whole or read again.
    std::vector<std::uint8_t> wrongCrc = good;
    // Flipping one bit makes the stored CRC differ from the true one whatever its value. The data
    // inflate without fault, so the error is the one for a wrong checksum, not the one for damaged
    // data.
    wrongCrc[central + 16] ^= 1;
    EXPECT_EQ(ErrorOf([&] { read(wrongCrc, false); }), "Error reading Excel records. File invalid");
    // Going back starts the checksum over as well. If the bytes of the first pass were still
    // counted, the result would mean nothing.
    EXPECT_EQ(ErrorOf([&] { read(wrongCrc, true); }), "Error reading Excel records. File invalid");
}

// On one processor, with the reader never giving way to the inflating thread unless it waits
// (real-time scheduling), the entry is still read to its end: the reader waits for the thread
// rather than polling it. Run in a child process that a deadline can end.
TEST(ZipReader, ABigEntryInflatedAheadEndsOnOneProcessor) {
    std::string big;
    // The archive is built before the fork, so the child does nothing but read under the special
    // scheduling. Only the forking thread exists in the child, and the inflating thread is started
    // there.
    const std::vector<std::uint8_t> archive = BigEntryArchive(big);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        cpu_set_t one;
        CPU_ZERO(&one);
        // The child is tied to the processor it is running on. A thread started later takes over
        // this setting and the real-time policy, so the reader and the inflating thread share the
        // one processor.
        CPU_SET(sched_getcpu(), &one);
        sched_param priority{};
        // 1 is the lowest real-time priority on Linux, and still ahead of ordinary processes.
        priority.sched_priority = 1;
        if (sched_setaffinity(0, sizeof one, &one) != 0 || sched_setscheduler(0, SCHED_FIFO, &priority) != 0)
            _exit(77); // not allowed here
        TMemoryStream stream(archive);
        TZippyReader zip(true);
        zip.Open(stream);
        std::unique_ptr<TStream> entry = zip.OpenEntryByName(u"big.xml");
        std::string text(static_cast<std::size_t>(entry->GetSize()), '\0');
        entry->ReadBuffer(text.data(), text.size());
        // _exit ends the child at once, without running the exit handlers and test reporting
        // copied from the parent. The exit code is the only result: 0 for equal text, 1 for a
        // difference, 77 for no permission.
        _exit(text == big ? 0 : 1);
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // With WNOHANG waitpid gives 0 as long as the child runs, so the parent can watch the deadline
    // between its looks.
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            // The second wait blocks until the killed child is gone, so that it does not stay
            // behind as a zombie.
            waitpid(child, &status, 0);
            FAIL() << "the read did not end";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A child ended by a signal has no exit code, so this comes before the code is looked at.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "real-time scheduling is not allowed";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ZipWriter, RefusesWhatTheFormatCannotHold) {
    TMemoryStream out;
    TZippyWriter writer;
    writer.Open(out);
    EXPECT_EQ(ErrorOf([&] { writer.NewEntryNow(u"a.bin", 12); }), "Compression mode not supported.");
    // The length of a name is kept in a 16-bit field, at most 65535, and 70000 does not fit.
    EXPECT_EQ(ErrorOf([&] { writer.NewEntryNow(std::u16string(70000, u'a'), 0); }), "File name is too long.");
    // Both start at 1, so a zero afterwards was really written by the call. A date before 1980 has
    // no DOS form and gives 0 for both; the sum is zero only if each of them is.
    std::uint16_t date = 1, time = 1;
    DateTimeToDos(-1000, date, time); // 1897
    EXPECT_EQ(date + time, 0);
}

} // namespace
} // namespace sorvelin::engine
