// Rewriting compound files: one stream replaced, streams deleted, bytes patched
// in place, a storage extracted. olefile reads every result back where installed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>

#include <stdlib.h>
#include <unistd.h>

#include "engine/foundation/DevuRerException.h"
#include "engine/xls/Ole2File.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/LibreOfficeXlsx.h"
#include "tests/support/Ole2TestSupport.h"

using namespace sorvelin::engine;
using namespace sorvelin::testing::ole2;
namespace fs = std::filesystem;

namespace {

// Gives each test a new folder: SetUp makes it, TearDown removes it with its content. Rewrite
// works in memory; the folder is for the outside programs, which need a file on disk.
class Ole2FileWrite : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "sorvelin-ole2-XXXXXX").string();
        // mkdtemp overwrites the six X in place, so it needs a writable string, and pattern holds
        // the real name afterwards. When it fails, the assertion ends SetUp and the test body does
        // not run.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        FDir = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(FDir, ec);
    }

    // The fixture rewritten with streamName filled with data and the names deleted.
    static Bytes Rewrite(const Bytes& source, std::u16string_view streamName, const Bytes& data,
                         std::vector<std::u16string> deleteNames = {}) {
        TMemoryStream in(source);
        TMemoryStream out;
        auto ole = TOle2File::Create(in);
        // The order is PrepareForWrite, Write, FinishWrite: out is complete after the last one and
        // is taken below it. The names to delete have to be given at the first step.
        ole->PrepareForWrite(out, streamName, deleteNames);
        ole->Write(data, static_cast<std::int32_t>(data.size()));
        ole->FinishWrite();
        EXPECT_EQ(in.Data(), source) << "the file read is never changed";
        return out.Data();
    }

    // olefile's listing of the bytes, or empty when olefile is missing.
    std::string Olefile(const Bytes& bytes, const char* name = "out.cfb") {
        WriteBytes(FDir / name, bytes);
        bool skipped = false;
        std::string listing = OlefileListing(FDir / name, skipped);
        if (skipped) return {};
        return listing;
    }

    // The expected listing: the fixture's with the lines of some streams replaced or removed.
    static std::string Expected(const char* fixture, const std::vector<std::pair<std::string, std::string>>& changes) {
        std::istringstream in(ReadText(FixtureDir() / (std::string(fixture) + ".streams")));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            const std::string path = line.substr(0, line.find('\t'));
            bool drop = false;
            for (const auto& [p, replacement] : changes) {
                // Matches the stream itself or a storage above it: "Store" drops
                // "Store/Inner/Deep", but "Tiny" leaves "Store/Tiny". The replacement is added
                // once per line matched, so a storage is given an empty one.
                if (path == p || path.rfind(p + "/", 0) == 0) {
                    drop = true;
                    if (!replacement.empty()) lines.push_back(replacement);
                }
            }
            if (!drop) lines.push_back(line);
        }
        // A replacement may carry another name, as "Workbook" for "Edge", and would stand out of
        // place without a new sort.
        std::sort(lines.begin(), lines.end());
        std::string all;
        for (const auto& l : lines)
            all += l + "\n";
        return all;
    }

    static std::string Line(const std::string& path, const Bytes& data) {
        return path + "\t" + std::to_string(data.size()) + "\t" + Sha256Hex(data);
    }

    fs::path FDir;
};

TEST_F(Ole2FileWrite, ReplacedStreamAndEveryOtherStreamByteForByte) {
    const Bytes pattern = Pattern(5000, 11);
    for (const char* fixture : {"lo_small.xls", "lo_large.xls", "gnumeric.xls"}) {
        SCOPED_TRACE(fixture);
        const Bytes out = Rewrite(ReadBytes(FixtureDir() / fixture), u"Workbook", pattern);
        const std::string expected = Expected(fixture, {{"Workbook", Line("Workbook", pattern)}});
        EXPECT_EQ(Listing(out), expected);
        const std::string olefile = Olefile(out);
        if (!olefile.empty()) EXPECT_EQ(olefile, expected);
    }
}

TEST_F(Ole2FileWrite, ShortStreamsArePaddedToTheCutoffAndLongOnesFillWholeSectors) {
    const Bytes source = ReadBytes(FixtureDir() / "lo_small.xls");
    Bytes padded = Pattern(100, 1);
    // The zeros count as part of the stream: 100 bytes written are listed as 4096, and the hash
    // covers the padding.
    padded.resize(4096, 0);
    EXPECT_EQ(Listing(Rewrite(source, u"Workbook", Pattern(100, 1))),
              Expected("lo_small.xls", {{"Workbook", Line("Workbook", padded)}}));

    const Bytes out = Rewrite(source, u"Workbook", Pattern(5000, 1));
    EXPECT_EQ(out.size() % 512, 0u);
    TRawCfb raw(out);
    const std::uint32_t e = raw.DirIndex(u"Workbook");
    // Offset 120 is the size in the directory entry, 116 the start sector. The size stays 5000 and
    // is not rounded to the 5120 bytes taken.
    EXPECT_EQ(raw.U32(raw.DirAt(e) + 120), 5000u);
    std::uint32_t s = raw.U32(raw.DirAt(e) + 116);
    int sectors = 1;
    // 5000 / 512 is a little under 9.8, so ten sectors. The count begins at 1 for the start
    // sector, and the loop leaves s on the last one, which the checks below rely on.
    for (; raw.Fat(s) != ENDOFCHAIN; s = raw.Fat(s))
        ++sectors;
    EXPECT_EQ(sectors, 10);
    // The last sector ends in zeros; the FAT sectors come right after it.
    EXPECT_EQ(raw.Data[TRawCfb::SectorAt(s) + 5000 - 9 * 512], 0);
    EXPECT_EQ(raw.Fat(s + 1), FATSECT);
}

TEST_F(Ole2FileWrite, ManyFatSectorsNeedADifatSectorFrom110On) {
    const Bytes source = ReadBytes(FixtureDir() / "lo_small.xls");
    // lo_small keeps 8 sectors besides the stream written (5 of mini stream, 2 of directory,
    // 1 of MiniFAT); q FAT sectors hold 128 q links, the FAT's own and the DIFAT's
    // included. The first and last cases fill the last FAT sector exactly.
    const int kept = 8;
    // The header has room for 109 FAT sectors. 13835 + 8 + 109 = 13952 = 109 * 128 just fits; one
    // sector more needs a 110th FAT sector and with it a DIFAT sector, 13955 links of 14080. The
    // third case, 13961 + 8 + 110 + 1, gives 14080 again.
    for (const auto& [sectors, fat, difat] :
         {std::tuple{109 * 128 - kept - 109, 109u, 0u}, std::tuple{109 * 128 - kept - 109 + 1, 110u, 1u},
          std::tuple{110 * 128 - kept - 111, 110u, 1u}}) {
        SCOPED_TRACE(sectors);
        const Bytes data = Pattern(static_cast<std::size_t>(sectors) * 512, 3);
        const Bytes out = Rewrite(source, u"Workbook", data);
        TRawCfb raw(out);
        EXPECT_EQ(raw.U32(44), fat);
        EXPECT_EQ(raw.U32(72), difat);
        // Sectors count from 0, so the DIFAT sector follows the 8 kept and the written ones: 8 +
        // 13836 = 13844 in the second case. The 1 in the file size below is the header.
        EXPECT_EQ(raw.U32(68), difat == 0 ? ENDOFCHAIN : static_cast<std::uint32_t>(kept + sectors));
        EXPECT_EQ(out.size(), 512u * (1 + kept + sectors + difat + fat));
        // These two cases are read back through the DIFAT sector; a wrong link in it would lose
        // the 110th FAT sector.
        if (difat == 1) {
            const std::string expected = Expected("lo_small.xls", {{"Workbook", Line("Workbook", data)}});
            EXPECT_EQ(Listing(out), expected);
            const std::string olefile = Olefile(out);
            if (!olefile.empty()) EXPECT_EQ(olefile, expected);
        }
    }
}

TEST_F(Ole2FileWrite, DeletingStreamsAndStorages) {
    const Bytes xls = ReadBytes(FixtureDir() / "lo_small.xls");
    // The stream made here lives to the end of the statement, long enough for the reader on top of
    // it; keep holds its own bytes.
    const Bytes keep = ReadStream(*TOle2File::Create(*std::make_unique<TMemoryStream>(xls)), u"Workbook");
    const Bytes out = Rewrite(xls, u"Workbook", keep, {u"\005SummaryInformation"});
    // The listing writes the control character as the text \x05, hence the doubled backslash; the
    // name passed to Rewrite has the character itself.
    const std::string expected =
        Expected("lo_small.xls", {{"\\x05SummaryInformation", ""}, {"Workbook", Line("Workbook", [&] {
                                                                        Bytes b = keep;
                                                                        b.resize(4096, 0);
                                                                        return b;
                                                                    }())}});
    EXPECT_EQ(Listing(out), expected);
    const std::string olefile = Olefile(out);
    if (!olefile.empty()) EXPECT_EQ(olefile, expected);
    // The deleted entry is a free entry in place; when it was black, every entry is black now.
    TRawCfb raw(out);
    TRawCfb before(xls);
    const std::uint32_t deleted = before.DirIndex(u"\005SummaryInformation");
    // Byte 67 of an entry is its colour, 1 for black and 0 for red; byte 66 is its type, 0 for
    // free.
    const bool wasBlack = before.Data[before.DirAt(deleted) + 67] == 1;
    // The entry keeps its place in the directory, so numbers looked up in the source serve for the
    // output as well.
    EXPECT_EQ(raw.DirIndex(u"Workbook"), before.DirIndex(u"Workbook"));
    EXPECT_EQ(raw.Data[raw.DirAt(deleted) + 66], 0);
    for (std::uint32_t e = 0; e < 6; ++e)
        if (e != deleted) EXPECT_EQ(raw.Data[raw.DirAt(e) + 67], wasBlack ? 1 : before.Data[before.DirAt(e) + 67]) << e;

    // A storage goes with everything below it, not with its siblings.
    const Bytes tree = ReadBytes(FixtureDir() / "v3_tree.cfb");
    const Bytes edge = Pattern(4096, 1);
    const Bytes noStore = Rewrite(tree, u"Edge", edge, {u"Store", u"Tiny"});
    const std::string treeExpected = Expected("v3_tree.cfb", {{"Store", ""}, {"Tiny", ""}});
    EXPECT_EQ(Listing(noStore), treeExpected);
    const std::string treeOlefile = Olefile(noStore);
    if (!treeOlefile.empty()) EXPECT_EQ(treeOlefile, treeExpected);

    // A damaged tree below a deleted storage names an entry past the directory's end: the
    // file is refused, whichever link holds the number.
    for (const std::size_t link : {68u, 72u, 76u}) {
        TRawCfb bad(tree);
        const std::uint32_t store = bad.DirIndex(u"Store");
        const std::uint32_t child = bad.U32(bad.DirAt(store) + 76);
        // 68 and 72 are the left and right links among siblings and are damaged in the child
        // entry; 76 is the link to the children and sits in Store. 0x7FFF is 32767, far beyond
        // this directory.
        bad.SetU32(link == 76 ? bad.DirAt(store) + 76 : bad.DirAt(child) + link, 0x7FFF);
        SCOPED_TRACE(link);
        try {
            Rewrite(bad.Data, u"Edge", edge, {u"Store"});
            ADD_FAILURE() << "a tree naming entry 0x7FFF was taken";
        } catch (const EDevuRerException& e) {
            EXPECT_TRUE(IsAdapterError(e.Error()));
        }
    }
}

// Root children in the order of the root's tree (left, entry, right).
std::vector<std::u16string> RootOrder(const TRawCfb& raw) {
    std::vector<std::u16string> names;
    std::function<void(std::uint32_t)> walk = [&](std::uint32_t e) {
        // Values from 0xFFFFFFFA up are no entry numbers; a missing link is stored as 0xFFFFFFFF.
        if (e >= 0xFFFFFFFAu || names.size() > 64) return;
        const std::size_t at = raw.DirAt(e);
        walk(raw.U32(at + 68));
        std::u16string n;
        // Byte 64 gives the name's length in bytes with the two of its terminator: 10 for "Edge",
        // so i takes 0, 2, 4 and 6 and four characters come out.
        for (std::size_t i = 0; i + 2 < raw.Data[at + 64]; i += 2)
            n.push_back(static_cast<char16_t>(raw.Data[at + i] | raw.Data[at + i + 1] << 8));
        names.push_back(n);
        walk(raw.U32(at + 72));
    };
    walk(raw.U32(raw.DirAt(0) + 76));
    return names;
}

TEST_F(Ole2FileWrite, TheWrittenStreamTakesANewNameInTheTreesOrder) {
    const Bytes tree = ReadBytes(FixtureDir() / "v3_tree.cfb");
    const Bytes data = Pattern(4096, 5);
    // "Edge" written as "Workbook" (a longer name sorts after every shorter one), and
    // written as "Tiny", which replaces the stream of that name.
    for (const auto& [as, gone] : {std::pair{u"Workbook", "Edge"}, std::pair{u"Tiny", "Tiny"}}) {
        const std::string name = as == std::u16string_view(u"Tiny") ? "Tiny" : "Workbook";
        SCOPED_TRACE(name);
        TMemoryStream in(tree);
        TMemoryStream out;
        auto ole = TOle2File::Create(in);
        ole->PrepareForWrite(out, u"Edge", {}, as);
        ole->Write(data, static_cast<std::int32_t>(data.size()));
        ole->FinishWrite();
        // In the first case both changes name "Edge": one adds the new line, the other adds
        // nothing. In the second case the new "Tiny" line stands in for Edge's and the old Tiny
        // line goes.
        const std::string expected = Expected("v3_tree.cfb", {{"Edge", Line(name, data)}, {gone, ""}});
        EXPECT_EQ(Listing(out.Data()), expected);
        const std::string olefile = Olefile(out.Data());
        if (!olefile.empty()) EXPECT_EQ(olefile, expected);
        // Found by an ordered search: the tree lists the names in order.
        const std::vector<std::u16string> order = RootOrder(TRawCfb(out.Data()));
        // A new name alone leaves the five children of the root; taking the name of Tiny removes
        // that entry, leaving four.
        ASSERT_EQ(order.size(), name == "Tiny" ? 4u : 5u);
        for (std::size_t i = 1; i < order.size(); ++i)
            EXPECT_LT(TOle2File::CompareEntryNames(order[i - 1], order[i]), 0);
        TMemoryStream again(out.Data());
        EXPECT_EQ(ReadStream(*TOle2File::Create(again), as), data);
    }
    // A name longer than a directory entry holds.
    TMemoryStream in(tree);
    TMemoryStream out;
    // An entry has 64 bytes for the name. 32 characters and the terminator take 66, so 31
    // characters are the most that fit.
    EXPECT_ENGINE_ERROR(TOle2File::Create(in)->PrepareForWrite(out, u"Edge", {}, u"AStreamNameOfThirtyTwoCharacters"),
                        TEngineError::OleStreamInvalidOperation);
}

TEST_F(Ole2FileWrite, FourKilobyteSectorsStayFourKilobyteSectors) {
    const Bytes tree = ReadBytes(FixtureDir() / "v4_tree.cfb");
    const Bytes data = Pattern(9000, 5);
    // 9000 bytes take three 4096-byte sectors. "Inner" is given by its bare name though it lies
    // below Store: the search for names to delete is not limited to the root.
    const Bytes out = Rewrite(tree, u"Edge", data, {u"Inner"});
    EXPECT_EQ(out.size() % 4096, 0u);
    const std::string expected = Expected("v4_tree.cfb", {{"Edge", Line("Edge", data)}, {"Store/Inner", ""}});
    EXPECT_EQ(Listing(out), expected);
    const std::string olefile = Olefile(out);
    if (!olefile.empty()) EXPECT_EQ(olefile, expected);
}

TEST_F(Ole2FileWrite, OnlyARootChildStreamCanBeWrittenAndAWriterNoLongerReads) {
    const Bytes tree = ReadBytes(FixtureDir() / "v3_tree.cfb");
    // Three reasons for refusal, one error: Big lies below Store, Store is a storage, and Nothing
    // does not exist.
    for (const char16_t* name : {u"Big", u"Store", u"Nothing"}) {
        TMemoryStream in(tree);
        TMemoryStream out;
        auto ole = TOle2File::Create(in);
        try {
            ole->PrepareForWrite(out, name);
            ADD_FAILURE();
        } catch (const EDevuRerException& e) {
            EXPECT_EQ(e.Error(), TEngineError::OleStreamInvalidOperation);
        }
        // Still a reader, holding nothing of the output.
        EXPECT_EQ(ReadStream(*ole, u"Tiny"), Pattern(100, 3));
    }
    TMemoryStream in(tree);
    TMemoryStream out;
    auto ole = TOle2File::Create(in);
    // Found by the ordered search, whatever the case.
    ole->PrepareForWrite(out, u"EDGE");
    // From here on the object is a writer: a second PrepareForWrite and the reading calls are
    // refused, and after FinishWrite a second finish is too.
    EXPECT_ENGINE_ERROR(ole->PrepareForWrite(out, u"Edge"), TEngineError::OleStreamInvalidOperation);
    EXPECT_ENGINE_ERROR(ole->SelectStream(u"Tiny"), TEngineError::OleStreamInvalidOperation);
    EXPECT_ENGINE_ERROR(ole->Read(nullptr, 1), TEngineError::OleStreamInvalidOperation);
    EXPECT_ENGINE_ERROR(ole->NextEof(0), TEngineError::OleStreamInvalidOperation);
    ole->WriteWord(0x1234);
    EXPECT_EQ(ole->Position(), 2);
    ole->FinishWrite();
    EXPECT_ENGINE_ERROR(ole->SelectStream(u"Tiny"), TEngineError::OleStreamInvalidOperation);
    EXPECT_ENGINE_ERROR(ole->FinishWrite(), TEngineError::OleStreamInvalidOperation);
}

TEST_F(Ole2FileWrite, PatchInPlaceAcrossSectorBoundaries) {
    const Bytes tree = ReadBytes(FixtureDir() / "v3_tree.cfb");
    TMemoryStream stream(tree);
    auto ole = TOle2File::Create(stream);
    const Bytes patch = Pattern(8, 200);
    struct TCase {
        const char16_t* Stream;
        std::int64_t At;
    };
    // Mini sectors of 64 bytes (offset 60 crosses into the next one); regular sectors of 512.
    for (const TCase c : {TCase{u"Tiny", 60}, TCase{std::u16string_view(u"\0Root Entry\0Store\0Tiny", 22).data(), 60},
                          TCase{u"Edge", 508}, TCase{u"Under", 4087}}) {
        // The case keeps a bare pointer, so the length of the path is lost and has to be given
        // again; a leading null tells the path from a plain name.
        const std::u16string name = c.Stream[0] == 0 ? std::u16string(c.Stream, 22) : std::u16string(c.Stream);
        // ReadStream also selects the stream, and Seek and PatchInPlace below work on that
        // selection.
        Bytes expected = ReadStream(*ole, name);
        std::copy(patch.begin(), patch.end(), expected.begin() + c.At);
        ole->Seek(c.At);
        ole->PatchInPlace(patch);
        EXPECT_EQ(ole->ReadPosition(), c.At);
        EXPECT_EQ(ReadStream(*ole, name), expected);
        // Read again from the stream underneath, through a new reader.
        TMemoryStream again(stream.Data());
        EXPECT_EQ(ReadStream(*TOle2File::Create(again), name), expected);
    }
    ole->SelectStream(u"Tiny");
    // 95 + 8 goes 3 bytes past the 100 of Tiny: a patch cannot lengthen a stream.
    ole->Seek(95);
    EXPECT_ENGINE_ERROR(ole->PatchInPlace(patch), TEngineError::AdapterEndOfStream);
}

TEST_F(Ole2FileWrite, ExtractingAStorage) {
    const Bytes tree = ReadBytes(FixtureDir() / "v3_tree.cfb");
    TMemoryStream in(tree);
    auto ole = TOle2File::Create(in);
    TMemoryStream out;
    out.Write("xyz", 3); // the new file starts where the output stands
    ole->ExtractStorage(std::u16string(u"\0Root Entry\0Store", 17), out);
    const Bytes all = out.Data();
    const Bytes extracted(all.begin() + 3, all.end());
    // Store becomes the root of the new file, so the paths lose their "Store/" part.
    const std::string expected = "Big\t5000\t53fe17e01278bf77315372fe871fdc6329312f5137c3c235d49ff2dc49406d34\n"
                                 "Inner/Deep\t10\t92e94c1d55ab8009c13fcbc892acdfbf0066451acd0557983b253031c7717cfc\n"
                                 "Tiny\t70\t250602fcc8a6de74f100180e82804d6fbdcf4d176fbdf6a5175b418efb648962\n";
    EXPECT_EQ(Listing(extracted), expected);
    const std::string olefile = Olefile(extracted);
    if (!olefile.empty()) EXPECT_EQ(olefile, expected);
    // The object stays a reader.
    EXPECT_EQ(ReadStream(*ole, u"Edge"), Pattern(4096, 1));

    // Only big streams below: no mini stream and no MiniFAT.
    TMemoryStream bigOnly;
    // Deleting "Tiny" and "Inner" by name leaves Store with Big alone, which at 5000 bytes is
    // above the cutoff.
    const Bytes noSmall = Rewrite(tree, u"Edge", Pattern(4096, 1), {u"Tiny", u"Inner"});
    TMemoryStream noSmallIn(noSmall);
    TOle2File::Create(noSmallIn)->ExtractStorage(std::u16string(u"\0Root Entry\0Store", 17), bigOnly);
    TRawCfb raw(bigOnly.Data());
    // Offset 60 is the first MiniFAT sector and 64 the number of them.
    EXPECT_EQ(raw.U32(60), ENDOFCHAIN);
    EXPECT_EQ(raw.U32(64), 0u);
    EXPECT_EQ(Listing(bigOnly.Data()), expected.substr(0, expected.find('\n') + 1));

    TMemoryStream none;
    // A path to a stream raises, while the path to nothing further down returns quietly and leaves
    // the output empty.
    try {
        ole->ExtractStorage(std::u16string(u"\0Root Entry\0Edge", 16), none);
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u"This method must be called only for a directory");
    }
    ole->ExtractStorage(std::u16string(u"\0Root Entry\0Nowhere", 19), none);
    EXPECT_EQ(none.GetSize(), 0);
}

// LibreOffice reads a file without its summary information as it read the original.
TEST_F(Ole2FileWrite, LibreOfficeReadsTheRewrittenWorkbookAlike) {
    SORVELIN_NEED_ORACLE("soffice-calc");
    const Bytes xls = ReadBytes(FixtureDir() / "lo_large.xls");
    TMemoryStream keepIn(xls);
    const Bytes workbook = ReadStream(*TOle2File::Create(keepIn), u"Workbook");
    WriteBytes(FDir / "original.xls", xls);
    // The workbook goes back in with its own bytes, so a difference in the exports could come from
    // the rewriting or the missing summaries, not from new content.
    WriteBytes(FDir / "rewritten.xls",
               Rewrite(xls, u"Workbook", workbook, {u"\005SummaryInformation", u"\005DocumentSummaryInformation"}));
    const sorvelin::testing::TProgramRun converted = sorvelin::testing::SofficeConvert(
        FDir / "profile", "csv", FDir, {FDir / "original.xls", FDir / "rewritten.xls"}, 300);
    ASSERT_EQ(converted.ExitCode, 0) << converted.Output;
    const std::string original = ReadText(FDir / "original.csv");
    // Without this check two empty exports would count as equal.
    EXPECT_NE(original.find("399,row 399"), std::string::npos);
    EXPECT_EQ(ReadText(FDir / "rewritten.csv"), original);
}

} // namespace
