/*
 * Walks a workbook stream one record at a time, always holding the header of the record about to
 * be read. Reading a body decrypts it if an engine is set, gathers its continuation records into a
 * chain and leaves the following header in RecordHeader, so a caller can look at the next id
 * before consuming it. ConvertRecord gives a derived loader the chance to reshape or drop a record
 * in ReadRecord. Globals and sheets are read through one lazily made dispatcher, which pulls its
 * records back out of this loader. ApplyFilePass has to succeed before the encrypted bodies after
 * it are read.
 */
#include "engine/xls/XlsRecordLoader.h"

#include <algorithm>

#include "engine/features/DvrChart.h"
#include "engine/formulas/FormulaWorkbook.h"
#include "engine/foundation/BOFRecord.h"
#include "engine/foundation/ByteUtils.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/FunctionCache.h"
#include "engine/model/CellWorkbook.h"
#include "engine/model/Sheet.h"
#include "engine/model/WorkbookGlobals.h"
#include "engine/xls/EncryptionData.h"
#include "engine/xls/FilePassRecord.h"
#include "engine/xls/Ole2File.h"
#include "engine/xls/Protection.h"
#include "engine/xls/RecordDispatcher.h"

namespace sorvelin::engine {

namespace {

// The first four bytes of this record's body are kept as stored when the rest is decrypted.
constexpr std::int32_t BoundSheetId = 0x0085;

} // namespace

// FEncryption is never null after this, so the other methods test only its Engine.
TXlsRecordLoader::TXlsRecordLoader(TOle2File& file, std::unique_ptr<TEncryptionData> encryption)
    : FFile(file), FEncryption(encryption ? std::move(encryption) : std::make_unique<TEncryptionData>(nullptr)) {}

TXlsRecordLoader::~TXlsRecordLoader() = default;

bool TXlsRecordLoader::Eof() {
    return FFile.NextEof(3);
}

std::int64_t TXlsRecordLoader::StreamSize() const {
    return FFile.Size();
}

// The sum is made in 64 bits so that a large offset cannot wrap. In a stream of 100 bytes, offset
// 96 is accepted and 97 is refused.
void TXlsRecordLoader::SeekToSheet(std::uint32_t offset) {
    // An offset that leaves no room for a record header is a damaged file.
    if (static_cast<std::int64_t>(offset) + 4 > FFile.Size()) RaiseFileInvalid();
    FFile.Seek(offset);
    ReadHeader();
}

// The id comes first, then the body size, both little-endian: 09 08 10 00 gives id 0x0809 and size
// 16. The local copy serves when the four bytes cannot be had in place.
void TXlsRecordLoader::ReadHeader() {
    std::uint8_t copy[4];
    const std::uint8_t* header = FFile.ReadInPlace(4);
    if (!header) {
        FFile.Read(copy, 4);
        header = copy;
    }
    RecordHeader.Id = BytesToUInt16({header, 4}, 0);
    RecordHeader.Size = BytesToUInt16({header, 4}, 2);
}

void TXlsRecordLoader::ReadNextHeader() {
    if (Eof()) {
        // The stream ends without an EOF record: stand in for it.
        RecordHeader.Id = static_cast<std::uint16_t>(TEOFRecord::RecordId);
        RecordHeader.Size = 0;
    } else {
        ReadHeader();
    }
}

void TXlsRecordLoader::ReadBody(std::int32_t id, std::uint16_t size, TBytes& body) {
    // The caller's buffer is reused: most records are cells, read one after another.
    // An older format's record running past its stream is a damaged file.
    if (!IsBiff8() && FFile.ReadPosition() + size > FFile.Size()) RaiseFileInvalid();
    body.resize(size);
    if (size > 0) FFile.Read(body.data(), size);
    TEncryptionEngine* engine = FEncryption->Engine.get();
    if (engine && size > 0 && !TEncryptionData::IsNeverEncrypted(id)) {
        // The read has already moved past the body, so its start is found by going back: a 20-byte
        // body ending at 124 began at 104. The engine is given that stream position along with the
        // bytes.
        const std::int64_t position = FFile.ReadPosition() - size;
        std::uint8_t offset[4] = {};
        const bool keepOffset = id == BoundSheetId && size >= 4;
        if (keepOffset) std::copy_n(body.data(), 4, offset);
        TBytes plain;
        engine->Decode(body, 0, plain, size, size, position);
        // Decoding must keep the length, since the offsets within a record are fixed by its stored
        // size.
        if (plain.size() != body.size()) Raise(TEngineError::AdapterInternalError);
        body = std::move(plain);
        if (keepOffset) std::copy_n(offset, 4, body.data());
    }
}

TBytes TXlsRecordLoader::ReadBody(std::int32_t id, std::uint16_t size) {
    TBytes body;
    ReadBody(id, size, body);
    return body;
}

std::unique_ptr<TContinueRecord> TXlsRecordLoader::ReadContinueRecords() {
    std::unique_ptr<TContinueRecord> first;
    TContinueRecord* last = nullptr;
    while (IsContinueId(RecordHeader.Id)) {
        // Copied because ReadNextHeader overwrites RecordHeader before the loop comes round.
        const std::int32_t id = RecordHeader.Id;
        auto link = std::make_unique<TContinueRecord>(id, ReadBody(id, RecordHeader.GetSize()));
        TContinueRecord* raw = link.get();
        if (last)
            last->Continue = std::move(link);
        else
            first = std::move(link);
        // The link's ownership has moved into the chain, so the raw pointer is what lets the next
        // one be appended.
        last = raw;
        ReadNextHeader();
    }
    return first;
}

void TXlsRecordLoader::ReadRecord(TRCX* cell, std::int32_t& id, std::unique_ptr<TContinueRecord>& continueRecord,
                                  TBytes& data) {
    // Goes round again while ConvertRecord drops records. The following header is already read by
    // then, so a converter sees the next record's id in RecordHeader, and a dropped record's chain
    // is replaced on the next turn.
    do {
        id = RecordHeader.Id;
        ReadBody(id, RecordHeader.GetSize(), data);
        ReadNextHeader();
        continueRecord = IsContinueId(RecordHeader.Id) ? ReadContinueRecords() : nullptr;
    } while (!ConvertRecord(id, continueRecord, data));
    if (cell) {
        cell->Row = data.size() >= 3 ? BytesToUInt16(data, 0) : 0;
        // Only the row is set here; ReadCellLocation fills in column and XF for records that are
        // cells.
        cell->Col = 0;
        cell->XF = 0;
    }
}

// ConvertRecord is not run on this path: the caller gets the bytes as stored.
std::span<const std::uint8_t> TXlsRecordLoader::TakeBodyInPlace() {
    if (FEncryption->Engine) return {};
    // Taken before RecordHeader is overwritten with the next record's values. A 14-byte body needs
    // 18 bytes held: the next id is at 14 and its size at 16.
    const std::size_t size = RecordHeader.GetSize();
    std::span<const std::uint8_t> held = FFile.HeldBytes();
    if (held.size() < size + 4) {
        held = FFile.HoldFromPosition();
        if (held.size() < size + 4) return {};
    }
    // The next header lies inside the stream: no stand-in EOF needed.
    RecordHeader.Id = BytesToUInt16(held, size);
    RecordHeader.Size = BytesToUInt16(held, size + 2);
    // Leaves the stream just after the next header, where ReadNextHeader would have left it.
    FFile.SkipHeld(static_cast<std::int64_t>(size) + 4);
    return held.first(size);
}

// A body too short for a field gives 0 for it.
void TXlsRecordLoader::ReadCellLocation(TRCX* cell, const TBytes& data) {
    if (!cell) return;
    cell->Col = data.size() >= 4 ? BytesToUInt16(data, 2) : 0;
    cell->XF = data.size() >= 6 ? BytesToUInt16(data, 4) : 0;
}

std::unique_ptr<TxBaseRecord> TXlsRecordLoader::LoadRawRecord() {
    std::int32_t id = 0;
    std::unique_ptr<TContinueRecord> chain;
    TBytes data;
    ReadRecord(nullptr, id, chain, data);
    return std::make_unique<TxBaseRecord>(id, chain, std::move(data));
}

// Null when the current record is not a BOF; that record has been consumed all the same.
std::unique_ptr<TBOFRecord> TXlsRecordLoader::LoadBOF() {
    std::int32_t id = 0;
    std::unique_ptr<TContinueRecord> chain;
    TBytes data;
    ReadRecord(nullptr, id, chain, data);
    if (id != TBOFRecord::RecordId) return nullptr;
    return std::make_unique<TBOFRecord>(id, chain, std::move(data));
}

// RecordHeader still describes the skipped record afterwards, so ReadHeader must follow before
// anything else is read.
void TXlsRecordLoader::SkipRecord() {
    FFile.Read(nullptr, RecordHeader.GetSize());
}

// Continuation records are not chained here: each becomes an entry of its own, in stream order.
// Nesting rises on BOF and falls on EOF, so from 0 the run BOF, BOF, EOF, EOF gives 1, 2, 1, 0.
void TXlsRecordLoader::ReadRawRecordInto(std::vector<TRecordPtr>& records, std::int32_t& nesting) {
    const std::int32_t id = RecordHeader.Id;
    TBytes data = ReadBody(id, RecordHeader.GetSize());
    if (id == TEOFRecord::RecordId) {
        records.emplace_back(std::make_unique<TEOFRecord>(id, std::move(data)).release());
        --nesting;
    } else if (id == TBOFRecord::RecordId) {
        records.emplace_back(std::make_unique<TBOFRecord>(id, std::move(data)).release());
        ++nesting;
    } else {
        records.emplace_back(std::make_unique<TxBaseRecord>(id, std::move(data)).release());
    }
    ReadNextHeader();
}

void TXlsRecordLoader::ApplyFilePass(const TFilePassRecord& filePass) {
    FEncryption->Engine.reset();
    // Leaves the engine in force only when the password fits, so a failed try never decrypts later
    // records.
    const auto opens = [&](const std::u16string& password) {
        FEncryption->Engine = filePass.CreateEngine(password);
        if (FEncryption->Engine->CheckPassword(password)) return true;
        FEncryption->Engine.reset();
        return false;
    };
    // The default password first: a file encrypted only because its structure
    // is protected opens whatever password was given, and keeps none.
    if (opens(std::u16string())) {
        FEncryption->Password.clear();
        return;
    }
    if (!FEncryption->Password.empty() && opens(FEncryption->Password)) return;
    TProtection* protection = FEncryption->Protection;
    if (protection && protection->HasPasswordEvent()) {
        // The event is asked once per FILEPASS.
        TOnPasswordEventArgs args(protection->Workbook());
        protection->FirePassword(args);
        FEncryption->Password = args.Password;
        if (!FEncryption->Password.empty() && opens(FEncryption->Password)) return;
    }
    Raise(TEngineError::InvalidPassword);
}

// ---- sections ----

TRecordDispatcher& TXlsRecordLoader::Dispatcher(TWorkbookGlobals& globals) {
    // Made on the first call and kept: the globals passed later do not change it.
    if (!FDispatcher) {
        ICellWorkbook* workbook = globals.GetWorkbookObject();
        IFormulaWorkbook* names = workbook ? workbook->GetFormulaWorkbook() : nullptr;
        if (!names && !FunctionCache) {
            // Without a workbook's cache, formulas read keep the loader's: they
            // are good only while it lives (a template sheet read on its own).
            FOwnFunctionCache = std::make_unique<TFunctionCache>();
            FunctionCache = FOwnFunctionCache.get();
        }
        FDispatcher = std::make_unique<TRecordDispatcher>(*this, globals, names, *FunctionCache);
    }
    return *FDispatcher;
}

void TXlsRecordLoader::BeginGlobals(TWorkbookGlobals& globals, TWorkbookLoader& state) {
    Dispatcher(globals).BeginGlobals(state);
}

void TXlsRecordLoader::EndGlobals(TWorkbookGlobals& globals) {
    Dispatcher(globals).EndGlobals();
}

bool TXlsRecordLoader::LoadGlobalsRecord(TWorkbookGlobals& globals, TWorkbookLoader&) {
    return Dispatcher(globals).LoadRecord() == TEOFRecord::RecordId;
}

void TXlsRecordLoader::BeginSheet(TSheet& sheet) {
    TRecordDispatcher& dispatcher = Dispatcher(*sheet.Globals());
    dispatcher.BeginSheet(sheet);
    // Points into the dispatcher, and XFMap hands it out only until EndSheet clears it.
    FCellXFs = &dispatcher.CellXFs();
}

void TXlsRecordLoader::EndSheet(TSheet&) {
    if (FDispatcher) FDispatcher->EndSheet();
    FCellXFs = nullptr;
}

bool TXlsRecordLoader::LoadSheetRecord(TSheet& sheet, TRCX&) {
    return Dispatcher(*sheet.Globals()).LoadRecord() == TEOFRecord::RecordId;
}

void TXlsRecordLoader::AfterLoad() {
    // Empty when the default password opened the file, because ApplyFilePass cleared it.
    if (FEncryption->Engine && FEncryption->Protection) FEncryption->Protection->OpenPassword = FEncryption->Password;
}

std::unique_ptr<TSheet> TXlsRecordLoader::CreateChartSheet(TWorkbookGlobals* globals) {
    if (!IsBiff8()) return nullptr;
    return std::make_unique<TDvrChart>(globals, false, false, NewSheetGuid(), false);
}

std::unique_ptr<TSheet> TXlsRecordLoader::LoadEmbeddedChart(TWorkbookGlobals* globals) {
    if (!IsBiff8() || !globals) return nullptr;
    // The chart reads its records through this same loader, from the current position on.
    return TDvrChart::LoadEmbedded(*this, globals);
}

} // namespace sorvelin::engine
