// The BIFF8 record reader over a workbook stream: continuation chains, size
// limits, the synthetic EOF, decryption of bodies, and the framing records
// (BOF, EOF, BOUNDSHEET, FILEPASS); compared with files of other writers.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>

#include "engine/foundation/BOFRecord.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/ExcelString.h"
#include "engine/foundation/Stream.h"
#include "engine/model/BoundSheetRecord.h"
#include "engine/model/SheetList.h"
#include "engine/xls/EncryptionData.h"
#include "engine/xls/FilePassRecord.h"
#include "engine/xls/MemOle2.h"
#include "engine/xls/Ole2File.h"
#include "engine/xls/XlsRecordLoader.h"
#include "tests/support/BiffStreamSupport.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/Oracles.h"
#include "tests/support/ReadBack.h"

using namespace sorvelin::engine;
using namespace sorvelin::testing::biff;

using sorvelin::engine::test::AdapterError;

namespace {

// A reader over a workbook stream of the given bytes.
struct Reader {
    // Opens the bytes as a compound file, selects its "Workbook" stream and reads the first record
    // header, so a test can ask for a record at once. The members are declared in the order they
    // depend on one another, so destruction runs loader, file, memory.
    explicit Reader(const Bytes& workbook, std::unique_ptr<TEncryptionData> encryption = nullptr)
        : Memory(CompoundFileWith(workbook)) {
        File = TOle2File::Create(Memory);
        File->SelectStream(u"Workbook");
        Loader = std::make_unique<TXlsRecordLoader>(*File, std::move(encryption));
        // Loading a record takes the body of the header already read and then reads the next
        // header. The first header therefore has to be fetched here, before any load.
        Loader->ReadHeader();
    }
    TMemoryStream Memory;
    std::unique_ptr<TOle2File> File;
    std::unique_ptr<TXlsRecordLoader> Loader;
};

// The compound-file writer pads a stream below 4096 bytes; a test that needs the
// exact end of the stream starts with this record.
void AddFiller(Bytes& s) {
    // The body alone is 4096 bytes, so a stream holding this record is over the limit wherever the
    // record stands in it.
    AddRecord(s, 0x00EB, Bytes(4096, 0));
}

Bytes Body(std::size_t size, std::uint8_t fill = 0) {
    return Bytes(size, fill);
}

Bytes BOFBody(std::uint16_t type) {
    // Tests patch this body by offset: the version 0x0600 is at 0, the substream type at 2, the
    // build 0x1FAA at 4 and the last-saved number 4 at 13, words low byte first. The type's high
    // byte is fixed at 0, so only types up to 0xFF can be given.
    return {0x00, 0x06, static_cast<std::uint8_t>(type), 0, 0xAA, 0x1F, 0xCD, 0x07, 0xC9, 0x00, 0x01, 0x00, 0x06, 0x04,
            0x00, 0x00};
}

// "id size" per record and per continuation link, the way the walker prints them.
std::string LoaderListing(const TxBaseRecord& record) {
    std::string out;
    // 32 characters are enough: four hex digits of a 16-bit id, a space, at most 20 digits of
    // size, the newline and the terminator make 27.
    char line[32];
    // The record itself is the first link. The pointer only walks the chain, which the record goes
    // on owning.
    for (const TxBaseRecord* link = &record; link; link = link->Continue.get()) {
        std::snprintf(line, sizeof line, "%04x %zu\n", static_cast<unsigned>(link->Id), link->Data.size());
        out += line;
    }
    return out;
}

} // namespace

TEST(XlsRecordLoader, ContinuationsBecomeTheChainOfTheRecordBefore) {
    Bytes s;
    AddRecord(s, 0x0809, BOFBody(5));
    AddRecord(s, 0x00FC, Body(10, 1));
    AddRecord(s, 0x003C, Body(3, 2));
    AddRecord(s, 0x003C, Body(2, 3));
    AddRecord(s, 0x0812, Body(1, 4)); // any continuation kind joins the chain
    AddRecord(s, 0x000A, {});
    // Makes the stream long enough to end exactly after this record, so that Eof can be checked
    // without zero padding behind the last record.
    AddFiller(s);
    Reader r(s);
    auto bof = r.Loader->LoadBOF();
    ASSERT_TRUE(bof);
    EXPECT_EQ(bof->GetSubstreamType(), TBOFType::Globals);
    auto sst = r.Loader->LoadRawRecord();
    EXPECT_EQ(LoaderListing(*sst), "00fc 10\n003c 3\n003c 2\n0812 1\n");
    // The bodies give 16 bytes, and the other 16 are the headers of the four links at 4 bytes
    // each.
    EXPECT_EQ(sst->TotalSize(), 10 + 3 + 2 + 1 + 16);
    auto eof = r.Loader->LoadRawRecord();
    EXPECT_EQ(eof->Id, 0x000A);
    // Loading the EOF has already read the filler's header, so skipping its 4096-byte body reaches
    // the end of the stream.
    r.Loader->SkipRecord();
    EXPECT_TRUE(r.Loader->Eof());

    // Written back, the record comes out with the split it was read with.
    MemOle2 out;
    sst->SaveToStream(out, TSaveData(), 0);
    const Bytes written = out.GetBytes();
    // The BOF takes the first 20 bytes, a 4-byte header and a 16-byte body. The 32 bytes after it
    // are the record with its three continuations, the same number that TotalSize gave.
    EXPECT_EQ(Bytes(written.begin(), written.end()), Bytes(s.begin() + 20, s.begin() + 20 + 32));
}

TEST(XlsRecordLoader, BodySizeLimitAndSyntheticEof) {
    {
        Bytes s;
        // 8233 bytes is the largest body accepted; the next block adds one byte and is refused.
        AddRecord(s, 0x00FC, Body(8233));
        s.push_back(0x0A); // fewer than 4 bytes after the last record
        s.push_back(0x00);
        Reader r(s);
        auto rec = r.Loader->LoadRawRecord();
        EXPECT_EQ(rec->DataSize(), 8233);
        // The look-ahead after the first record finds only two bytes, too few for a header, and
        // already shows an EOF id. The next load then returns that EOF with an empty body.
        EXPECT_EQ(r.Loader->RecordHeader.Id, 0x000A);
        auto eof = r.Loader->LoadRawRecord();
        EXPECT_EQ(eof->Id, 0x000A);
        EXPECT_TRUE(eof->Data.empty());
    }
    {
        Bytes s;
        AddRecord(s, 0x00FC, Body(8234));
        Reader r(s);
        EXPECT_EQ(AdapterError([&] { r.Loader->LoadRawRecord(); }), TEngineError::FileInvalid);
    }
    {
        // A body cut short by the end of the stream is a read error, not a short record.
        Bytes s;
        AddFiller(s);
        AddRecord(s, 0x00FC, Body(100));
        // The header still announces 100 bytes while only 50 remain. The filler in front keeps the
        // stream above the padding size, as zeros added at the end would otherwise stand in for
        // the missing half.
        s.resize(s.size() - 50);
        Reader r(s);
        r.Loader->SkipRecord();
        // SkipRecord passes over the body without reading the next header, unlike a load, so the
        // header of the cut record has to be read explicitly.
        r.Loader->ReadHeader();
        EXPECT_ENGINE_ERROR(r.Loader->LoadRawRecord(), TEngineError::AdapterEndOfStream);
    }
}

TEST(XlsRecordLoader, RawReadingKeepsContinuationsApartAndCountsNesting) {
    Bytes s;
    AddRecord(s, 0x0809, BOFBody(0x10));
    AddRecord(s, 0x003C, Body(4));
    AddRecord(s, 0x000A, {});
    Reader r(s);
    std::vector<TRecordPtr> records;
    std::int32_t nesting = 0;
    // Each call appends one record to the list, and the CONTINUE in the middle becomes an entry of
    // its own, where LoadRawRecord would chain it to the BOF.
    for (int i = 0; i < 3; ++i)
        r.Loader->ReadRawRecordInto(records, nesting);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_NE(dynamic_cast<TBOFRecord*>(records[0].get()), nullptr);
    EXPECT_EQ(records[1]->GetId(), 0x003C);
    EXPECT_NE(dynamic_cast<TEOFRecord*>(records[2].get()), nullptr);
    // The counter is carried from call to call, and the BOF and the EOF balance, so it is back at
    // 0.
    EXPECT_EQ(nesting, 0);
}

TEST(XlsRecordLoader, LoadBOFDropsOtherRecordsAndRefusesOldVersions) {
    Bytes s;
    AddRecord(s, 0x0085, Body(8));
    Bytes old = BOFBody(5);
    // The version word is stored low byte first, so changing byte 1 turns 0x0600 into 0x0500.
    old[1] = 0x05; // BIFF5
    AddRecord(s, 0x0809, old);
    Reader r(s);
    // The first record is no BOF: it is consumed and null is returned. The second call then meets
    // the BOF, whose version is refused.
    EXPECT_EQ(r.Loader->LoadBOF(), nullptr);
    EXPECT_EQ(AdapterError([&] { r.Loader->LoadBOF(); }), TEngineError::OldExcelVersion);
}

namespace {

// A stand-in cipher: every byte is inverted at its position.
class TInvertEngine : public TEncryptionEngine {
public:
    bool CheckPassword(const std::u16string&) override { return true; }
    void Decode(std::span<const std::uint8_t> source, std::int32_t start, std::vector<std::uint8_t>& result,
                std::int32_t, std::int32_t count, std::int64_t) override {
        // The result is as long as the source and positions match. Bytes outside start to start +
        // count stay zero, and the caller must keep that range inside the source.
        result.assign(source.size(), 0);
        for (std::int32_t i = start; i < start + count; ++i)
            result[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(~source[static_cast<std::size_t>(i)]);
    }
    void Encode(std::span<const std::uint8_t> s, std::int32_t a, std::vector<std::uint8_t>& r, std::int32_t b,
                std::int32_t c, std::int64_t d) override {
        // Inverting twice gives the byte back, so encoding and decoding are the same operation.
        Decode(s, a, r, b, c, d);
    }
    std::uint8_t EncodeByte(std::uint8_t v, std::int32_t, std::int64_t) override { return ~v; }
    std::uint16_t EncodeWord(std::uint16_t v, std::int32_t, std::int64_t) override { return ~v; }
    std::uint32_t EncodeCardinal(std::uint32_t v, std::int32_t, std::int64_t) override { return ~v; }
    void EncodeMem(void* buffer, std::int32_t length, std::int32_t, std::int64_t) override {
        auto* p = static_cast<std::uint8_t*>(buffer);
        for (std::int32_t i = 0; i < length; ++i)
            p[i] = static_cast<std::uint8_t>(~p[i]);
    }
    std::vector<std::uint8_t> GetFilePassRecord() override { return {}; }
    std::int32_t FilePassRecordLen() override { return 0; }
};

Bytes Inverted(Bytes b) {
    for (auto& x : b)
        x = static_cast<std::uint8_t>(~x);
    return b;
}

} // namespace

TEST(XlsRecordLoader, EncryptedBodiesAreDecodedExceptTheFrame) {
    const Bytes bof = BOFBody(5);
    const Bytes iface = {0xB0, 0x04};
    // The options word holds the visibility in its low byte and the sheet kind in its high byte,
    // so 0x0100 is a visible sheet of kind 1.
    auto sheet = TBoundSheetRecord::Create(0x0100, u"Data", 0x12345678);
    Bytes storedSheet = sheet->Data;
    Bytes encryptedSheet = Inverted(storedSheet);
    std::copy_n(storedSheet.begin(), 4, encryptedSheet.begin()); // the offset stays plain
    Bytes s;
    AddRecord(s, 0x0809, bof);
    AddRecord(s, 0x00E1, iface);
    AddRecord(s, 0x0085, encryptedSheet);
    AddRecord(s, 0x00FC, Inverted({1, 2, 3}));
    AddRecord(s, 0x003C, Inverted({4}));
    // The shared-workbook records stay plain: UsrExcl, FileLock, RRDInfo, RRDHead.
    const std::uint16_t sharedIds[] = {0x0194, 0x0195, 0x0196, 0x0138};
    // The low byte of the id goes first, so each of the four bodies is different and a mix-up
    // between records would show.
    for (const std::uint16_t id : sharedIds)
        AddRecord(s, id, Bytes{static_cast<std::uint8_t>(id), 7, 8});
    auto encryption = std::make_unique<TEncryptionData>(nullptr);
    // The cipher is in place before the first record is read, so the stream needs no FILEPASS
    // record to start decryption.
    encryption->Engine = std::make_unique<TInvertEngine>();
    Reader r(s, std::move(encryption));
    EXPECT_EQ(r.Loader->LoadRawRecord()->Data, bof);
    EXPECT_EQ(r.Loader->LoadRawRecord()->Data, iface);
    auto read = r.Loader->LoadRawRecord();
    EXPECT_EQ(read->Data, storedSheet);
    TBoundSheetRecord bound(read->Id, read->Data);
    EXPECT_EQ(bound.GetOffset(), 0x12345678u);
    EXPECT_EQ(bound.GetSheetName(), u"Data");
    EXPECT_EQ(bound.GetSheetKind(), 1);
    auto sst = r.Loader->LoadRawRecord();
    EXPECT_EQ(sst->Data, Bytes({1, 2, 3}));
    ASSERT_TRUE(sst->Continue);
    // A continuation is decoded as well: the stored byte is 0xFB, the inverse of 4.
    EXPECT_EQ(sst->Continue->Data, Bytes({4}));
    for (const std::uint16_t id : sharedIds)
        EXPECT_EQ(r.Loader->LoadRawRecord()->Data, Bytes({static_cast<std::uint8_t>(id), 7, 8})) << id;
}

TEST(BOFRecord, LastSavedVersionAndStamps) {
    struct Case {
        std::uint16_t build;
        std::uint8_t saved;
        TExcelFileFormat expected;
    };
    // The build counts only when the saved number is 8: up to 16729 means 2016, from 16730 on
    // 2019. Numbers outside the known ones, here 5 and 9, also give 2019, while 0 and 3 give 2003.
    const Case cases[] = {{0, 0, TExcelFileFormat::v2003},     {0, 3, TExcelFileFormat::v2003},
                          {0, 4, TExcelFileFormat::v2007},     {0, 6, TExcelFileFormat::v2010},
                          {0, 7, TExcelFileFormat::v2013},     {9999, 8, TExcelFileFormat::v2016},
                          {16729, 8, TExcelFileFormat::v2016}, {16730, 8, TExcelFileFormat::v2019},
                          {0, 5, TExcelFileFormat::v2019},     {0, 9, TExcelFileFormat::v2019}};
    for (const Case& c : cases) {
        Bytes body = BOFBody(5);
        // The build is stored low byte first: 16730 is 0x415A and becomes 0x5A, 0x41.
        body[4] = static_cast<std::uint8_t>(c.build);
        body[5] = static_cast<std::uint8_t>(c.build >> 8);
        body[13] = c.saved;
        EXPECT_EQ(TBOFRecord(0x0809, body).GetLastSavedVersion(), c.expected) << c.build << " " << int(c.saved);
    }

    auto v2016 = CreateBOFRecord(6, 16000);
    EXPECT_EQ(v2016->Data[13], 8);
    // The version number is kept a second time across two bytes: its low two bits are the top bits
    // of byte 9, and the rest starts in byte 10. Here 2 * 4 + 0 = 8; for build 9000 it is 1 * 4 +
    // 3 = 7. Both places must agree with byte 13.
    EXPECT_EQ(v2016->Data[10], 2);
    EXPECT_EQ(v2016->Data[9] & 0xC0, 0);
    EXPECT_EQ(v2016->GetWord(4), 16000);
    auto v2013 = CreateBOFRecord(6, 9000);
    EXPECT_EQ(v2013->Data[13], 7);
    EXPECT_EQ(v2013->Data[10], 1);
    EXPECT_EQ(v2013->Data[9] & 0xC0, 0xC0);
    EXPECT_EQ(CreateBOFRecord(5, 0)->Data[13], 6);
    EXPECT_EQ(CreateBOFRecord(4, 0)->Data, BOFBody(5));
    EXPECT_EQ(CreateSheetBOF(0)->GetSubstreamType(), TBOFType::Worksheet);
    EXPECT_EQ(CreateSheetBOF(1)->GetSubstreamType(), TBOFType::Chart);
    EXPECT_EQ(CreateSheetBOF(3)->GetSubstreamType(), TBOFType::MacroSheet);
    // A sheet kind without a BOF type of its own falls back to the globals type.
    EXPECT_EQ(CreateSheetBOF(7)->GetSubstreamType(), TBOFType::Globals);

    // A BOF stamped by a newer application is written with this system's stamp.
    Bytes newer = BOFBody(0x10);
    // The build becomes 16730 and the saved number 8. Neither may appear in the output: option 0
    // writes build 0x1FAA with number 4, option 1 build 0x201C with number 3. The substream type
    // 0x10 is kept.
    newer[4] = 0x5A;
    newer[5] = 0x41;
    newer[13] = 8;
    TBOFRecord read(0x0809, newer);
    for (int option : {0, 1}) {
        MemOle2 out;
        TSaveData save;
        save.BiffVersionOption = option;
        read.SaveToStream(out, save, 0);
        const Bytes written = out.GetBytes();
        ASSERT_EQ(written.size(), 20u);
        const Bytes expected = option == 0 ? Bytes{0x09, 0x08, 16,   0,    0x00, 0x06, 0x10, 0x00, 0xAA, 0x1F,
                                                   0xCD, 0x07, 0xC9, 0x00, 0x01, 0x00, 0x06, 0x04, 0x00, 0x00}
                                           : Bytes{0x09, 0x08, 16,   0,    0x00, 0x06, 0x10, 0x00, 0x1C, 0x20,
                                                   0xCD, 0x07, 0xC9, 0xC0, 0x00, 0x00, 0x06, 0x03, 0x00, 0x00};
        EXPECT_EQ(written, expected);
        EXPECT_EQ(read.TotalSize(), 20);
    }
}

TEST(BoundSheetRecord, BodyAndName) {
    auto rec = TBoundSheetRecord::Create(0x0201, u"Blatt \u0416", 0x10);
    EXPECT_EQ(rec->GetOffset(), 0x10u);
    EXPECT_EQ(rec->GetVisibility(), 1);
    EXPECT_EQ(rec->GetSheetKind(), 2);
    EXPECT_EQ(rec->GetSheetName(), u"Blatt \u0416");
    // The new name is shorter and needs no wide characters, so the body is rebuilt at another
    // length, while the flags and the offset must come through unchanged.
    rec->SetSheetName(u"x");
    EXPECT_EQ(rec->GetSheetName(), u"x");
    EXPECT_EQ(rec->GetOptionFlags(), 0x0201);
    EXPECT_EQ(rec->GetOffset(), 0x10u);
    // The name's length is stored in a single byte, so 255 characters is the most a sheet name can
    // have here.
    EXPECT_EQ(AdapterError([] { TBoundSheetRecord::Create(0, std::u16string(256, u'a'), 0); }),
              TEngineError::InvalidString);
    auto xlsxSheet = TBoundSheetRecord::CreateWithName(0, u"rId3", u"S");
    auto clone = xlsxSheet->ShallowClone();
    // The package reference is a member beside the record body, so a clone that copied only the
    // body would lose it.
    EXPECT_EQ(static_cast<TBoundSheetRecord&>(*clone).PackageRef, u"rId3");

    MemOle2 out;
    rec->SaveToStream(out, TSaveData(), 0);
    EXPECT_EQ(static_cast<std::int32_t>(out.GetBytes().size()), rec->TotalSize());
}

TEST(FilePassRecord, ThreeFormsAndUnsupportedHeaders) {
    // A first word of 0 selects the XOR form. The key and the verifier follow as words, low byte
    // first, so 0x34, 0x12 reads as 0x1234.
    TFilePassRecord xorPass(0x2F, {0, 0, 0x34, 0x12, 0x78, 0x56});
    EXPECT_EQ(xorPass.GetEncryptionKind(), TFilePassKind::Xor);
    EXPECT_EQ(xorPass.XorKey(), 0x1234);
    EXPECT_EQ(xorPass.XorVerifier(), 0x5678);

    // Six bytes of header and three 16-byte fields make 54. Each field byte holds its own index,
    // so the salt is 0 to 15, the verifier 16 to 31 and its hash 32 to 47, and a wrong offset
    // shows in the value.
    Bytes rc4(54);
    rc4[0] = 1;
    rc4[2] = 1;
    rc4[4] = 1;
    for (int i = 0; i < 48; ++i)
        rc4[6 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    TFilePassRecord rc4Pass(0x2F, rc4);
    EXPECT_EQ(rc4Pass.GetEncryptionKind(), TFilePassKind::RC4);
    EXPECT_EQ(rc4Pass.RC4Salt()[15], 15);
    EXPECT_EQ(rc4Pass.RC4EncryptedVerifier()[0], 16);
    EXPECT_EQ(rc4Pass.RC4EncryptedVerifierHash()[15], 47);

    // CryptoAPI form as written: header size 126, provider name included.
    auto cryptoApi = [](std::uint32_t flags, std::uint32_t keyBits) {
        // The header starts at 14 and its 126 bytes end at 140, where the salt size stands. The
        // salt takes 144 to 159, the verifier 160 to 175, the hash size 176 to 179 and the 20 hash
        // bytes 180 to 199, which fills the 200 bytes exactly.
        Bytes b(200);
        // Writes the low n bytes of a value, lowest first.
        auto put = [&](std::size_t at, std::uint32_t v, int n) {
            for (int i = 0; i < n; ++i)
                b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
        };
        put(0, 1, 2);
        put(2, 4, 2);
        put(4, 2, 2);
        put(6, 4, 4);
        put(10, 126, 4);
        put(14, flags, 4);
        put(22, 0x6801, 4);
        put(26, 0x8004, 4);
        put(30, keyBits, 4);
        put(140, 16, 4);
        for (int i = 0; i < 16; ++i)
            b[144 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(0xA0 + i);
        put(176, 20, 4);
        b[199] = 0x77;
        return TFilePassRecord(0x2F, b);
    };
    auto plain = cryptoApi(4, 128);
    EXPECT_EQ(plain.GetEncryptionKind(), TFilePassKind::CryptoApiRC4);
    const TCryptoApiFilePass fields = plain.ReadCryptoApi();
    EXPECT_EQ(fields.KeySizeBits, 128u);
    EXPECT_EQ(fields.Salt[0], 0xA0);
    EXPECT_EQ(fields.EncryptedVerifierHash.size(), 20u);
    EXPECT_EQ(fields.EncryptedVerifierHash[19], 0x77);
    // A stored key size of 20 bits is reported as 40.
    EXPECT_EQ(cryptoApi(4, 20).ReadCryptoApi().KeySizeBits, 40u);
    EXPECT_EQ(AdapterError([&] { cryptoApi(4 | 0x20, 128).ReadCryptoApi(); }),
              TEngineError::EncryptionUnsupported); // AES
    EXPECT_EQ(AdapterError([&] { cryptoApi(4 | 0x10, 128).ReadCryptoApi(); }),
              TEngineError::EncryptionUnsupported); // external
    // Flag 4 is required: without it the header is refused, and the two cases above are refused
    // although it is set.
    EXPECT_EQ(AdapterError([&] { cryptoApi(0, 128).ReadCryptoApi(); }), TEngineError::EncryptionUnsupported);

    // A verifier that no password tried matches stops with a clear error and
    // leaves no cipher behind.
    Bytes s;
    // One BOF is enough here, because the reader only needs a first header; the FILEPASS record is
    // handed over directly. Its verifier is made of index numbers, so the passwords tried do not
    // fit it.
    AddRecord(s, 0x0809, BOFBody(5));
    Reader r(s);
    EXPECT_EQ(AdapterError([&] { r.Loader->ApplyFilePass(rc4Pass); }), TEngineError::InvalidPassword);
    EXPECT_EQ(r.Loader->Encryption().Engine, nullptr);
}

TEST(XlsRecordLoader, SameRecordsAsAWalkerOverFilesOfOtherWriters) {
    SORVELIN_NEED_ORACLE("python3-olefile");
    const std::filesystem::path dir = std::filesystem::path(SORVELIN_FIXTURES) / "engine" / "xls";
    for (const char* name : {"lo.xls", "gnumeric.xls", "xlwt.xls"}) {
        SCOPED_TRACE(name);
        const std::filesystem::path path = dir / name;
        const std::string walked = sorvelin::testing::RunProgram(
            {sorvelin::testing::kPython3, (dir / "walk_records.py").string(), path.string()});
        std::ifstream in(path, std::ios::binary);
        TMemoryStream file(Bytes(std::istreambuf_iterator<char>(in), {}));
        auto ole = TOle2File::Create(file);
        ole->SelectStream(u"Workbook");
        TXlsRecordLoader loader(*ole, nullptr);
        loader.ReadHeader();
        std::string ours;
        std::int64_t consumed = 0;
        bool sstChained = false;
        // The loop counts bytes instead of asking Eof: it ends when fewer than 4 are left, so the
        // EOF the loader makes up at the end of a stream stays out of the listing. TotalSize
        // includes the continuations, which keeps the count in step with the stream.
        while (consumed + 4 <= ole->Size()) {
            auto rec = loader.LoadRawRecord();
            consumed += rec->TotalSize();
            if (rec->Id == 0x00FC) sstChained = rec->Continue && rec->Continue->Id == 0x003C;
            ours += LoaderListing(*rec);
        }
        EXPECT_EQ(ours, walked);
        // Makes sure each file really splits its shared strings over a CONTINUE record, as
        // otherwise the comparison would say nothing about chains.
        EXPECT_TRUE(sstChained);
    }
}

TEST(XlsRecordLoader, SharedStringsAcrossContinuationsEqualAnotherReader) {
    SORVELIN_NEED_ORACLE("python3-xlrd");
    SORVELIN_NEED_ORACLE("python3-olefile");
    const std::filesystem::path dir = std::filesystem::path(SORVELIN_FIXTURES) / "engine" / "xls";
    for (const char* name : {"lo.xls", "gnumeric.xls", "xlwt.xls"}) {
        SCOPED_TRACE(name);
        const std::filesystem::path path = dir / name;
        // Every text cell as UTF-16LE hex, one a line, sorted.
        const std::string expected = sorvelin::testing::PythonReadBack(
            "XlsRecordLoaderTest/SharedStringsAcrossContinuationsEqualAnotherReader.py", path.string());
        std::ifstream in(path, std::ios::binary);
        TMemoryStream file(Bytes(std::istreambuf_iterator<char>(in), {}));
        auto ole = TOle2File::Create(file);
        ole->SelectStream(u"Workbook");
        TXlsRecordLoader loader(*ole, nullptr);
        loader.ReadHeader();
        // The set sorts the texts and drops repeats, which gives the order the expected listing
        // has.
        std::set<std::string> texts;
        while (!loader.Eof()) {
            auto rec = loader.LoadRawRecord();
            if (rec->Id != 0x00FC) continue;
            const std::uint32_t count = rec->GetCardinal(4);
            // The link and the position are carried from one string to the next, so a string that
            // runs into a continuation leaves both where the following one starts. The record must
            // stay alive meanwhile, because it owns the chain.
            const TxBaseRecord* link = rec.get();
            // The strings start after two 4-byte counts; the second, read above from offset 4, is
            // the number of strings stored.
            std::int32_t position = 8;
            for (std::uint32_t i = 0; i < count; ++i) {
                TExcelString s;
                TExcelString::Load(2, link, position, s);
                std::string hex;
                char b[3];
                for (char16_t c : s.Text) {
                    // The low byte goes first to match UTF-16LE, so the letter A, 0x0041, becomes
                    // "4100".
                    std::snprintf(b, sizeof b, "%02x", c & 0xFF);
                    hex += b;
                    std::snprintf(b, sizeof b, "%02x", c >> 8);
                    hex += b;
                }
                texts.insert(hex);
            }
            break;
        }
        std::string ours;
        for (const std::string& t : texts)
            ours += t + "\n";
        // Guards against two empty listings passing as equal.
        EXPECT_GE(texts.size(), 2u);
        EXPECT_EQ(ours, expected);
    }
}

TEST(SheetList, InsertAndDeleteClampToTheSheetsThatExist) {
    TSheetList sheets;
    // The list takes ownership of the sheets; the plain pointers serve only to recognise a sheet
    // by its address.
    TSheet* first = nullptr;
    for (int i = 0; i < 3; ++i) {
        auto sheet = std::make_unique<TWorkSheet>(nullptr, true, true, TGuid());
        if (i == 0) first = sheet.get();
        EXPECT_EQ(sheets.Add(std::move(sheet)), i);
    }
    auto inserted = std::make_unique<TWorkSheet>(nullptr, true, true, TGuid());
    TSheet* middle = inserted.get();
    sheets.Insert(1, std::move(inserted));
    EXPECT_EQ(&sheets.GetItem(1), middle);
    // The list holds four sheets by now, so index 6 lies beyond its end and is refused rather than
    // clamped.
    EXPECT_ENGINE_ERROR(sheets.Insert(6, std::make_unique<TWorkSheet>(nullptr, true, true, TGuid())),
                        TEngineError::IndexOutOfBounds);
    // Only three sheets follow from index 1, so the count of 10 is cut to 3 and the first sheet
    // stays. The inserted sheet is destroyed with them, so its pointer must not be used after
    // this.
    sheets.DeleteSheets(1, 10);
    ASSERT_EQ(sheets.Count(), 1);
    EXPECT_EQ(&sheets.GetItem(0), first);
    EXPECT_ENGINE_ERROR(sheets.GetItem(1), TEngineError::IndexOutOfBounds);
}
