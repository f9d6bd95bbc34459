// The style records of the workbook globals from damaged bytes: FONT, FORMAT,
// XF, XFCRC, XFEXT, STYLE, STYLEEXT and DXF bodies are read the way the BIFF8
// loader reads them, the tables are finished and written back. Every step must
// either raise an engine error or give records whose sizes match the bytes
// written, and the written tables must read again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/api/ExcelFile.h"
#include "engine/formats/BorderList.h"
#include "engine/formats/DXFRecord.h"
#include "engine/formats/FontRecord.h"
#include "engine/formats/FormatRecord.h"
#include "engine/formats/StyleRecord.h"
#include "engine/formats/WorkbookStyles.h"
#include "engine/formats/XFExtRecord.h"
#include "engine/formats/XFRecordList.h"
#include "engine/foundation/DataStream.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/xls/EncryptionData.h"
#include "tests/support/MemoryDataStream.h"

using namespace sorvelin::engine;

namespace {

void CheckAt(bool condition, int line) {
    if (condition) return;
    std::fprintf(stderr, "check failed at line %d\n", line);
    std::abort();
}
#define Check(condition) CheckAt((condition), __LINE__)

class TFontBook : public TExcelFile {
public:
    int32_t AddFont(const TDvrFont&) override { return 0; }
    TDvrFont GetFont(int32_t) override { return TDvrFont::InitDefault(); }
    std::u16string GetSheetName(int32_t) override { return std::u16string(); }
};

using TMemoryStream = sorvelin::engine::test::TMemoryDataStream;

struct TRecord {
    uint16_t Id;
    TBytes Body;
};

// Input: records, each a kind byte, a 16-bit length and the body.
std::vector<TRecord> RecordsOf(const uint8_t* data, size_t size) {
    static constexpr uint16_t Ids[] = {FontRecordId,  FormatRecordId, XFRecordId,      XFCRCRecordId,
                                       XFExtRecordId, StyleRecordId,  StyleExRecordId, DXFRecordId};
    std::vector<TRecord> records;
    size_t pos = 0;
    while (pos + 3 <= size && records.size() < 400) {
        const uint16_t id = Ids[data[pos] % 8];
        const size_t n = std::min<size_t>(data[pos + 1] | (data[pos + 2] << 8), size - pos - 3);
        records.push_back({id, TBytes(data + pos + 3, data + pos + 3 + n)});
        pos += 3 + n;
    }
    return records;
}

// Reads the records into the tables; false when the loader would give up.
bool Load(const std::vector<TRecord>& records, TWorkbookStyles& styles,
          std::vector<std::unique_ptr<TDXFRecord>>* dxfs) {
    try {
        styles.GetPatterns().EnsureDefaultFills();
        std::unique_ptr<TXFCRCRecord> crc;
        TXFExtRecordList exts;
        uint32_t xfCrc = 0;
        int32_t xfCount = 0;
        for (const TRecord& r : records) {
            switch (r.Id) {
            case FontRecordId:
                styles.GetFonts().Add(std::make_unique<TFontRecord>(FontRecordId, nullptr, r.Body));
                break;
            case FormatRecordId:
                styles.GetFormats().AddRecord(TFormatRecord::CreateFromBytes(r.Body));
                break;
            case XFRecordId:
                XFCrcUpdate(r.Body, xfCrc);
                ++xfCount;
                styles.GetXFMap().AddXF(TXFRecord::CreateFromBiff8(XFRecordId, &styles.GetXFMap(), styles.GetPatterns(),
                                                                   styles.GetBorders(), r.Body));
                break;
            case XFCRCRecordId:
                crc = std::make_unique<TXFCRCRecord>(r.Body);
                break;
            case XFExtRecordId:
                exts.push_back(std::make_unique<TXFExtRecord>(r.Body));
                break;
            case StyleRecordId:
                styles.GetStyles().Add(TStyleRecord::Create(nullptr, &styles.GetXFMap(), r.Body));
                break;
            case StyleExRecordId: {
                std::unique_ptr<TContinueRecord> none;
                styles.GetStyles().ApplyStyleExt(TStyleExRecord(r.Id, none, r.Body));
                break;
            }
            default:
                if (dxfs) dxfs->push_back(TDXFRecord::CreateFromData(r.Body));
                break;
            }
        }
        // The checksum of what was read matches, so the extensions apply.
        if (!crc && !exts.empty()) {
            TBytes body(20);
            body[14] = static_cast<uint8_t>(xfCount);
            body[15] = static_cast<uint8_t>(xfCount >> 8);
            for (int i = 0; i < 4; ++i)
                body[16 + i] = static_cast<uint8_t>(xfCrc >> (8 * i));
            crc = std::make_unique<TXFCRCRecord>(body);
        }
        styles.ApplyXFExts(crc.get(), xfCount, xfCrc, exts);
        styles.FinishLoadingStyles();
    } catch (const Exception&) {
        return false;
    }
    return true;
}

std::vector<TRecord> Split(const TBytes& bytes) {
    std::vector<TRecord> records;
    for (size_t pos = 0; pos + 4 <= bytes.size();) {
        const uint16_t id = bytes[pos] | (bytes[pos + 1] << 8);
        const size_t n = bytes[pos + 2] | (bytes[pos + 3] << 8);
        Check(pos + 4 + n <= bytes.size());
        records.push_back({id, TBytes(bytes.begin() + pos + 4, bytes.begin() + pos + 4 + n)});
        pos += 4 + n;
    }
    return records;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TFontBook book;
    TWorkbookStyles styles;
    styles.SetWorkbook(&book);
    std::vector<std::unique_ptr<TDXFRecord>> dxfs;
    if (!Load(RecordsOf(data, size), styles, &dxfs)) return 0;

    TSaveData save;
    save.ValueWorkbook = &book;
    for (const auto& dxf : dxfs) {
        TMemoryStream out;
        try {
            dxf->SaveToStream(out, save, 0);
        } catch (const EDevuRerException& e) {
            if (!IsAdapterError(e.Error())) throw;
            continue; // a gradient of no known kind
        }
        Check(static_cast<int32_t>(out.Bytes.size()) == dxf->TotalSize());
        const auto again = TDXFRecord::CreateFromData(Split(out.Bytes).at(0).Body);
        Check(again->TotalSize() == dxf->TotalSize());
    }

    // Every cell format converts; the tables write with the sizes they announce.
    for (int32_t i = 0; i < styles.GetCellXF().Count(); ++i) {
        try {
            styles.GetCellXF().GetItem(i)->GetFormat(styles);
        } catch (const Exception&) {
            std::abort();
        }
    }
    TMemoryStream out;
    try {
        const int64_t fonts = [&] {
            int64_t total = 0;
            for (int32_t i = 0; i < styles.GetFonts().Count(); ++i)
                total += styles.GetFonts().GetItem(i)->TotalSize();
            return total;
        }();
        styles.GetFonts().SaveToStream(out, save);
        Check(static_cast<int64_t>(out.Bytes.size()) == fonts);
        const int64_t formatsAt = static_cast<int64_t>(out.Bytes.size());
        styles.GetFormats().SaveToStream(out, save);
        Check(static_cast<int64_t>(out.Bytes.size()) - formatsAt == styles.GetFormats().TotalSize());
        const int64_t xfsAt = static_cast<int64_t>(out.Bytes.size());
        const int64_t xfSize = styles.GetStyleXF().Biff8Size(styles, styles.GetCellXF());
        styles.GetStyleXF().SaveBiff8(out, save, styles.GetCellXF(), styles);
        Check(static_cast<int64_t>(out.Bytes.size()) - xfsAt == xfSize);
        styles.GetStyles().EnsureSorted();
        const int64_t stylesAt = static_cast<int64_t>(out.Bytes.size());
        styles.GetStyles().SaveToStream(out, save);
        Check(static_cast<int64_t>(out.Bytes.size()) - stylesAt == styles.GetStyles().TotalSize());
    } catch (const EDevuRerException& e) {
        if (!IsAdapterError(e.Error())) throw;
        // Names or formats too long to write, formats past 382, too many XFs,
        // two outline styles on one XF, a gradient of no known kind.
        const TEngineError error = e.Error();
        Check(error == TEngineError::InvalidString || error == TEngineError::TooManyNumberFormats ||
              error == TEngineError::TooManyCellFormats || error == TEngineError::FileInvalid ||
              error == TEngineError::AdapterInternalError);
        return 0;
    }

    // What was written reads again to as many cell formats.
    TWorkbookStyles back;
    back.SetWorkbook(&book);
    Check(Load(Split(out.Bytes), back, nullptr));
    Check(back.GetCellXF().Count() == styles.GetCellXF().Count());
    return 0;
}
