// Stored picture records written out as picture files.
#include <gtest/gtest.h>
#include <zlib.h>

#include "engine/api/XlsFile.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/Stream.h"
#include "tests/support/EngineErrors.h"

using namespace sorvelin::engine;

namespace {

using Bytes = std::vector<std::uint8_t>;

void Put(Bytes& b, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        b.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A picture record: its header (instance and type), identifiers, then the data.
Bytes Record(std::uint16_t instance, std::size_t idBytes, const Bytes& data) {
    Bytes b;
    Put(b, instance, 2);
    Put(b, 0xF01A, 2);
    Put(b, static_cast<std::uint32_t>(idBytes + data.size()), 4);
    b.insert(b.end(), idBytes, 0xAB);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

Bytes Written(const Bytes& body, std::int32_t position, std::int32_t kind) {
    TMemoryStream out;
    TXlsFile::WritePictureData(body, position, kind, out);
    return out.Data();
}

} // namespace

TEST(XlsFilePictureData, SkipsIdentifiersAndWritesTheFile) {
    const Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 1, 2, 3};
    // One identifier and a tag byte, or two identifiers for the instances that carry them.
    EXPECT_EQ(Written(Record(0x6E00, 17, png), 0, 3), png);
    EXPECT_EQ(Written(Record(0x6E10, 33, png), 0, 3), png);
    EXPECT_EQ(Written(Record(0x6E30, 33, png), 0, 2), png) << "a JPEG's second instance";
    // The record found at its position inside a larger body.
    Bytes body(5, 0);
    const Bytes record = Record(0x6E00, 17, png);
    body.insert(body.end(), record.begin(), record.end());
    EXPECT_EQ(Written(body, 5, 3), png);
}

TEST(XlsFilePictureData, BitmapGetsItsFileHeader) {
    Bytes dib;
    Put(dib, 40, 4); // header size
    Put(dib, 1, 4);  // width
    Put(dib, 1, 4);  // height
    Put(dib, 1, 2);  // planes
    Put(dib, 8, 2);  // bits
    dib.resize(40, 0);
    dib.resize(40 + 256 * 4 + 4, 0x11);
    const Bytes bmp = Written(Record(0x7A80, 17, dib), 0, 4);
    ASSERT_EQ(bmp.size(), dib.size() + 14);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    EXPECT_EQ(bmp[2] | bmp[3] << 8, static_cast<int>(bmp.size()));
    EXPECT_EQ(bmp[10] | bmp[11] << 8, 14 + 40 + 256 * 4) << "the pixels follow 256 colours";
}

TEST(XlsFilePictureData, MetafilesInflatedAndWmfGetsPlaceableHeader) {
    const Bytes metafile = {1, 0, 9, 0, 0, 3, 7, 7, 7, 7, 7, 7};
    uLongf size = compressBound(static_cast<uLong>(metafile.size()));
    Bytes packed(size);
    ASSERT_EQ(compress(packed.data(), &size, metafile.data(), static_cast<uLong>(metafile.size())), Z_OK);
    packed.resize(size);
    Bytes header;
    Put(header, static_cast<std::uint32_t>(metafile.size()), 4);
    for (std::uint32_t edge : {0xFFFF0010u, 20u, 300u, 0x10000 + 200u}) // left, top, right, bottom
        Put(header, edge, 4);
    header.resize(32, 0);
    header.push_back(0);    // deflated
    header.push_back(0xFE); // no filter
    Bytes data = header;
    data.insert(data.end(), packed.begin(), packed.end());

    EXPECT_EQ(Written(Record(0x3D40, 16, data), 0, 0), metafile);
    // A Mac PICT is stored behind the same header (one identifier, or two for instance 0x5430).
    EXPECT_EQ(Written(Record(0x5420, 16, data), 0, 5), metafile);
    EXPECT_EQ(Written(Record(0x5430, 32, data), 0, 5), metafile);
    const Bytes wmf = Written(Record(0x2160, 16, data), 0, 1);
    ASSERT_EQ(wmf.size(), 22 + metafile.size());
    const Bytes placeable(wmf.begin(), wmf.begin() + 22);
    const Bytes expected = {0xD7, 0xCD, 0xC6, 0x9A, 0, 0, 0x10, 0, 20, 0, 0x2C, 1, 200, 0, 96, 0, 0, 0, 0, 0};
    EXPECT_EQ(Bytes(placeable.begin(), placeable.begin() + 20), expected) << "bounds from the low words";
    std::uint16_t checksum = 0;
    for (std::size_t i = 0; i < 20; i += 2)
        checksum ^= static_cast<std::uint16_t>(placeable[i] | placeable[i + 1] << 8);
    EXPECT_EQ(placeable[20] | placeable[21] << 8, checksum);
    EXPECT_EQ(Bytes(wmf.begin() + 22, wmf.end()), metafile);

    data[32] = 1; // stored as it is
    EXPECT_EQ(Written(Record(0x3D40, 16, data), 0, 0), packed);
}

TEST(XlsFilePictureData, DamagedRecordsRaiseTheEngineError) {
    const Bytes record = Record(0x6E00, 17, {1, 2, 3});
    for (const auto& [body, position, kind, error] :
         std::vector<std::tuple<Bytes, std::int32_t, std::int32_t, TEngineError>>{
             {Bytes(record.begin(), record.begin() + 20), 0, 3, TEngineError::FileInvalid}, // identifiers cut short
             {record, 30, 3, TEngineError::FileInvalid},                                    // position past the body
             {record, 0, 9, TEngineError::FileInvalid},                                     // no such kind
             {Record(0x2160, 16, Bytes(34, 0)), 0, 1, TEngineError::DecompressionFailed},   // deflated data not zlib
             {Record(0x7A80, 17, {1, 2}), 0, 4, TEngineError::FileInvalid}}) { // a bitmap without its header
        EXPECT_ENGINE_ERROR(Written(body, position, kind), error) << position << " " << kind;
    }
}
