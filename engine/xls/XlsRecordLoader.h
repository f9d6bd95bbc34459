#pragma once
// Reads the "Workbook" stream of an xls file as BIFF8 records: the body of
// every record, decrypted once a FILEPASS has set an engine, with the
// continuation records that follow it as its chain.
#include <cstdint>
#include <memory>
#include <span>

#include "engine/model/BaseRecordLoader.h"

namespace sorvelin::engine {

class TOle2File;
class TEncryptionData;
class TFilePassRecord;
class TRecordDispatcher;
class TSheetRowsRead;

class TXlsRecordLoader : public TBinRecordLoader {
public:
    // The file with the workbook stream selected, not owned; the encryption
    // state is owned (a new plain one when none is given).
    TXlsRecordLoader(TOle2File& file, std::unique_ptr<TEncryptionData> encryption);
    ~TXlsRecordLoader() override;

    static bool IsContinueId(std::int32_t id) {
        switch (id) {
        case 0x003C: // CONTINUE
        case 0x043C: // CONTINUEBIGNAME
        case 0x0812: // CONTINUEFRT
        case 0x0875: // CONTINUEFRT11
        case 0x087F: // CONTINUEFRT12
        case 0x089F: // CRTMLFRTCONTINUE
            return true;
        default:
            return false;
        }
    }

    bool IsBiff8() const override { return true; }
    // Publishes the rows of one sheet as they are read (see SheetRowsRead.h); not owned.
    TSheetRowsRead* RowsRead = nullptr;
    void ReadRawRecordInto(std::vector<TRecordPtr>& records, std::int32_t& nesting) override;
    void SkipRecord() override;
    void ReadHeader() override;
    std::unique_ptr<TxBaseRecord> LoadRawRecord() override;
    std::unique_ptr<TBOFRecord> LoadBOF() override;
    bool Eof() override;
    void SeekToSheet(std::uint32_t offset) override;

    // The sections read records through the BIFF8 dispatch: cells, formulas,
    // style tables and shared strings here, the rest placed by the model.
    void BeginGlobals(TWorkbookGlobals& globals, TWorkbookLoader& state) override;
    void EndGlobals(TWorkbookGlobals& globals) override;
    bool LoadGlobalsRecord(TWorkbookGlobals& globals, TWorkbookLoader& state) override;
    void BeginSheet(TSheet& sheet) override;
    void EndSheet(TSheet& sheet) override;
    bool LoadSheetRecord(TSheet& sheet, TRCX& rcx) override;
    const std::vector<std::int32_t>* XFMap() const override { return FCellXFs; }
    // The password that opened an encrypted file becomes the one it saves with.
    void AfterLoad() override;
    // BIFF8 charts are read into chart sheets; older ones stay as read.
    std::unique_ptr<TSheet> CreateChartSheet(TWorkbookGlobals* globals) override;
    std::unique_ptr<TSheet> LoadEmbeddedChart(TWorkbookGlobals* globals) override;

    // The current record: its id, chain and (decrypted) body; the header of
    // the next record is read, or a synthetic EOF at the end of the stream. With
    // a cell location its row is taken from the body. data's storage is reused.
    void ReadRecord(TRCX* cell, std::int32_t& id, std::unique_ptr<TContinueRecord>& continueRecord, TBytes& data);
    // The current record's body where it lies in memory in one piece with the
    // next header after it and needs no decryption, a null span otherwise
    // (nothing read then). The next header is read; the body stays valid until
    // the next read, such as SkipContinueRecords, which reads past the
    // continuation records a body may have.
    std::span<const std::uint8_t> TakeBodyInPlace();
    void SkipContinueRecords() {
        if (IsContinueId(RecordHeader.Id)) ReadContinueRecords();
    }
    // Column and XF of a cell record's body.
    static void ReadCellLocation(TRCX* cell, const TBytes& data);
    // Puts the engine of a FILEPASS record in force: the password given, then
    // the password event's; InvalidPassword when neither opens the file.
    void ApplyFilePass(const TFilePassRecord& filePass);
    TEncryptionData& Encryption() { return *FEncryption; }
    // The size of the stream read.
    std::int64_t StreamSize() const;

    // A cell formula that cannot be read becomes an empty one (keeping its stored result)
    // instead of failing the file.
    bool RecoveryMode = false;

protected:
    // Older formats turn each record into its BIFF8 shape here, before anyone
    // sees it; false drops the record (ReadRecord goes on to the next one).
    virtual bool ConvertRecord(std::int32_t& id, std::unique_ptr<TContinueRecord>& chain, TBytes& data) { return true; }
    void ReadNextHeader();
    TOle2File& File() { return FFile; }

private:
    TBytes ReadBody(std::int32_t id, std::uint16_t size);
    void ReadBody(std::int32_t id, std::uint16_t size, TBytes& body);
    std::unique_ptr<TContinueRecord> ReadContinueRecords();

    // The dispatch of the workbook being read, made with its globals.
    TRecordDispatcher& Dispatcher(TWorkbookGlobals& globals);

    TOle2File& FFile;
    std::unique_ptr<TEncryptionData> FEncryption;
    std::unique_ptr<TFunctionCache> FOwnFunctionCache;
    std::unique_ptr<TRecordDispatcher> FDispatcher;
    const std::vector<std::int32_t>* FCellXFs = nullptr;
};

} // namespace sorvelin::engine
