/*
 * Assembles BIFF8-shaped records into one workbook stream, wraps that stream in an in-memory
 * compound file and loads it through the BIFF8 record loader. The builder's sections are joined
 * first, the storage base then writes and reopens the file, and only after that does the loader
 * base start reading it. During the load ConvertRecord takes out the records whose bodies are not
 * in BIFF8 form: cell formats go to the globals, column formats to the current sheet, and notes
 * gather in a list until TakeNotes moves them out.
 */
#include "engine/xls/RebuiltStreamLoader.h"

#include <algorithm>

#include "engine/formats/WorkbookStyles.h"
#include "engine/formats/XFRecord.h"
#include "engine/formats/XFRecordList.h"
#include "engine/foundation/ByteStrings.h"
#include "engine/foundation/ByteUtilsLe.h"
#include "engine/foundation/Encoding.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/ExcelString.h"
#include "engine/foundation/Resources.h"
#include "engine/model/ColInfoList.h"
#include "engine/model/References.h"
#include "engine/model/Sheet.h"
#include "engine/model/WorkbookGlobals.h"
#include "engine/xls/EncryptionData.h"
#include "engine/xls/Ole2File.h"

namespace sorvelin::engine {

void TBiffStreamBuilder::PutChars(TBytes& out, std::u16string_view text) {
    AppendBiff8Chars(out, text);
}

// The header is two 16-bit words, id and body length, so a longer body raises here instead of
// having its length cut. Nothing is split into CONTINUE records.
void TBiffStreamBuilder::PutRecord(TBytes& section, std::int32_t id, std::span<const std::uint8_t> body) {
    // Every body built here is bounded by what one record of the source held.
    if (body.size() > 0xFFFF) RaiseFileInvalid();
    AppendUInt16(section, id);
    AppendUInt16(section, static_cast<std::int32_t>(body.size()));
    section.insert(section.end(), body.begin(), body.end());
}

TBytes TBiffStreamBuilder::Bof(std::int32_t type) {
    TBytes body;
    AppendUInt16(body, 0x0600);
    AppendUInt16(body, type);
    AppendUInt16(body, 6355);
    AppendUInt16(body, 1997);
    AppendUInt32(body, 0);
    AppendUInt32(body, 0x0306);
    return body;
}

TBytes TBiffStreamBuilder::Join(TBytes globals, const std::vector<std::size_t>& boundSheetAt,
                                const std::vector<TBytes>& sheets) {
    // The first sheet starts right after the globals, and each later one after the sheet before
    // it: with 500 bytes of globals and sheets of 200 and 300 bytes the offsets are 500 and 700.
    // Filling them in overwrites four bytes in place, so the globals keep the length these offsets
    // are counted from.
    std::size_t offset = globals.size();
    for (std::size_t i = 0; i < sheets.size() && i < boundSheetAt.size(); ++i) {
        const std::size_t at = boundSheetAt[i];
        PutUInt16(globals, at, static_cast<std::int32_t>(offset & 0xFFFF));
        PutUInt16(globals, at + 2, static_cast<std::int32_t>(offset >> 16));
        offset += sheets[i].size();
    }
    TBytes out = std::move(globals);
    for (const TBytes& sheet : sheets)
        out.insert(out.end(), sheet.begin(), sheet.end());
    return out;
}

TBytes TBiff5XF::Body() const {
    using B = TBiffStreamBuilder;
    TBytes body;
    AppendUInt16(body, Font);
    AppendUInt16(body, Format);
    AppendUInt16(body, Protection);
    body.push_back(static_cast<std::uint8_t>(Alignment));
    body.push_back(static_cast<std::uint8_t>(Used));
    // Each value is masked to its field's width so that it cannot spill into its neighbour. The
    // bottom border (index 2) sits in this word, the other three in the next one. With the default
    // colours 64 and 65 and the rest zero the word is 0x20C0. The last colour reaches bit 31,
    // hence the unsigned cast.
    const std::uint32_t fill = (Fore & 0x7F) | ((Back & 0x7F) << 7) | ((Pattern & 0x3F) << 16) |
                               ((Style[2] & 7) << 22) | (static_cast<std::uint32_t>(Color[2] & 0x7F) << 25);
    const std::uint32_t lines = (Style[0] & 7) | ((Style[1] & 7) << 3) | ((Style[3] & 7) << 6) |
                                ((Color[0] & 0x7F) << 9) | ((Color[1] & 0x7F) << 16) | ((Color[3] & 0x7F) << 23);
    AppendUInt32(body, fill);
    AppendUInt32(body, lines);
    return body;
}

TRebuiltStorage::TRebuiltStorage(std::span<const std::uint8_t> workbookStream) {
    // The empty-workbook template's compound file with the rewritten stream as its workbook.
    const std::span<const std::uint8_t> templateBytes = GetResource(u"EmptyWorkbook_xls");
    TMemoryStream source(std::vector<std::uint8_t>(templateBytes.begin(), templateBytes.end()));
    {
        std::unique_ptr<TOle2File> ole = TOle2File::Create(source);
        ole->PrepareForWrite(FStorage, u"Workbook");
        ole->WriteRaw(workbookStream, static_cast<std::int32_t>(workbookStream.size()));
        // A stream below the mini-stream cutoff would be looked for in the mini stream.
        const std::int64_t size = static_cast<std::int64_t>(workbookStream.size());
        const std::int64_t cutoff = ole->Header().MiniStreamCutoff;
        if (size < cutoff) {
            // The padding is one record of id 0, whose 4-byte header counts too: with a cutoff of
            // 4096, a stream of 3000 bytes gets 1092 filler bytes. When fewer than 4 bytes are
            // lacking, the header alone passes the cutoff.
            const TBytes filler(static_cast<std::size_t>(std::max<std::int64_t>(0, cutoff - size - 4)), 0);
            ole->WriteHeader(0, static_cast<std::uint16_t>(filler.size()));
            ole->WriteRaw(filler, static_cast<std::int32_t>(filler.size()));
        }
        ole->FinishWrite();
    }
    // The writer above has gone out of scope by now; the finished file is read from its start
    // through a second TOle2File, which stays open for the loader.
    FStorage.SetPosition(0);
    FRebuiltFile = TOle2File::Create(FStorage);
    FRebuiltFile->SelectStreamEx(u"Workbook", false);
}

// Defined here, where TOle2File is a complete type, as the unique_ptr member needs to delete it.
TRebuiltStorage::~TRebuiltStorage() = default;

// TRebuiltStorage is the first base, so FRebuiltFile exists before TXlsRecordLoader receives a
// reference to it, and it is destroyed after that base. Swapping the bases would break both.
TRebuiltStreamLoader::TRebuiltStreamLoader(std::span<const std::uint8_t> workbookStream, TExternSheetList externSheets,
                                           std::unique_ptr<TEncryptionData> encryption)
    : TRebuiltStorage(workbookStream), TXlsRecordLoader(*FRebuiltFile, std::move(encryption)),
      FExternSheets(std::move(externSheets)) {}

TRebuiltStreamLoader::~TRebuiltStreamLoader() = default;

void TRebuiltStreamLoader::BeginGlobals(TWorkbookGlobals& globals, TWorkbookLoader& state) {
    // Both pointers are borrowed, and ConvertRecord needs them for the cell formats. They are set
    // before the base call so that they are ready for whatever it does.
    FGlobals = &globals;
    FLoadState = &state;
    TXlsRecordLoader::BeginGlobals(globals, state);
}

void TRebuiltStreamLoader::RegisterExternSheets() {
    // Called for every sheet and once more after the load; FRegisteredSheets carries the progress
    // from one call to the next.
    RegisterExternSheetList(FGlobals, FExternSheets, FRegisteredSheets);
}

void TRebuiltStreamLoader::BeginSheet(TSheet& sheet) {
    FSheet = &sheet;
    RegisterExternSheets();
    TXlsRecordLoader::BeginSheet(sheet);
}

void TRebuiltStreamLoader::AfterLoad() {
    RegisterExternSheets();
    TXlsRecordLoader::AfterLoad();
}

void TRebuiltStreamLoader::AddNote(const TBytes& data) {
    if (data.size() < 4 || !FSheet) RaiseFileInvalid();
    const std::int32_t row = BytesToUInt16(data, 0);
    std::u16string text;
    // Characters start after the row and column words, two bytes each; an odd byte at the end is
    // ignored.
    for (std::size_t at = 4; at + 1 < data.size(); at += 2)
        text.push_back(static_cast<char16_t>(BytesToUInt16(data, at)));
    if (row == 0xFFFF) {
        // A continuation with no note before it is dropped without an error.
        if (!FNotes.empty()) FNotes.back().Text += text;
        return;
    }
    FNotes.push_back({FSheet, row, BytesToUInt16(data, 2), std::move(text)});
}

void TRebuiltStreamLoader::ApplyColumnDefault(const TBytes& data) {
    if (data.size() < 4 || !FSheet) RaiseFileInvalid();
    const std::int32_t first = BytesToUInt16(data, 0);
    const std::int32_t end = BytesToUInt16(data, 2);
    const std::vector<std::int32_t>* map = XFMap();
    for (std::int32_t col = first; col < end; ++col) {
        // The XF words follow the two column words: for columns 2 up to but excluding 5 they lie
        // at 4, 6 and 8, so the body needs 10 bytes. A shorter one raises, though columns already
        // handled keep their format.
        const std::size_t at = 4 + static_cast<std::size_t>(col - first) * 2;
        if (at + 1 >= data.size()) RaiseFileInvalid();
        const std::int32_t xf = BytesToUInt16(data, at);
        if (xf == 0) continue;
        // An index past the map leaves the column without a format instead of failing the load.
        // With no map the stored index is used as it is.
        if (map && xf >= static_cast<std::int32_t>(map->size())) continue;
        FSheet->Columns().SetColFormat(col, col, map ? (*map)[static_cast<std::size_t>(xf)] : xf);
    }
}

// True lets the record go on to the dispatch; false means it was used up or dropped here.
bool TRebuiltStreamLoader::ConvertRecord(std::int32_t& id, std::unique_ptr<TContinueRecord>& chain, TBytes& data) {
    if (SheetIndex >= 0) {
        switch (id) {
        case 28:
            AddNote(data);
            return false;
        case 32:
            ApplyColumnDefault(data);
            return false;
        case 93:
            // A picture object goes on to the dispatch, which gives it the picture of the IMDATA
            // record after it; other objects are dropped.
            return data.size() >= 6 && BytesToUInt16(data, 4) == 8;
        default:
            break;
        }
    }
    if (id != 224) return true;
    // Cell formats must not reach the dispatch, which would read these 16-byte bodies as BIFF8
    // ones. The length is checked before the place, so a short body raises even inside a sheet,
    // where a full one is just dropped.
    if (data.size() < 16) RaiseFileInvalid();
    if (!FGlobals || SheetIndex >= 0) return false;
    if (FLoadState) ++FLoadState->XFCountRead;
    // The texts of these bodies are already decoded: no encoding is needed.
    FGlobals->GetXFMap().AddXF(TXFRecord::CreateFromBiff5(0x00E0, &TEncoding::Default(), &FGlobals->GetXFMap(),
                                                          FGlobals->GetPatterns(), FGlobals->GetBorders(), data));
    return false;
}

} // namespace sorvelin::engine
