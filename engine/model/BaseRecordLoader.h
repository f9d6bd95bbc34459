#pragma once
// How the sections of the model read a binary workbook stream: one record at a
// time, with one look-ahead header that tells what comes next. Each file
// format's loader fills in the reading operations.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/foundation/BaseRecord.h"
#include "engine/foundation/DevuRerObject.h"
#include "engine/foundation/RecordHeader.h"

namespace sorvelin::engine {

class TBOFRecord;
class TFunctionCache;
class TSheet;
class TWorkbookGlobals;
struct TWorkbookLoader;

// Row, column and XF of the cell record just read.
class TRCX : public TDevuRerObject {
public:
    std::int32_t Row = 0;
    std::int32_t Col = 0;
    std::int32_t XF = 0;
};

class TBaseRecordLoader : public TDevuRerObject {
public:
    // Header of the record about to be read; its body has not been read yet.
    TRecordHeader RecordHeader;

    virtual bool IsBiff8() const = 0;
    // Reads the current record into the list as a raw record, continuations as
    // records of their own; EOF lowers and BOF raises the nesting counter.
    virtual void ReadRawRecordInto(std::vector<TRecordPtr>& records, std::int32_t& nesting) = 0;
    // Moves past the current body; the caller reads the next header.
    virtual void SkipRecord() = 0;
    virtual void ReadHeader() = 0;
    virtual bool HasWorkbookGlobals() const { return true; }
    // The current record with its continuations, unread as to its kind; the
    // header of the next record is read (a stand-in EOF at the end of the stream).
    virtual std::unique_ptr<TxBaseRecord> LoadRawRecord() = 0;
    // The current record as a BOF, or null (the record is dropped) when it is none.
    virtual std::unique_ptr<TBOFRecord> LoadBOF() = 0;
    // True when fewer than 4 bytes are left.
    virtual bool Eof() = 0;
    virtual void AfterGlobalsLoaded() {}
    // Moves to the BOF of a sheet at its stream offset and reads its header (virtual mode chooses sheets).
    virtual void SeekToSheet(std::uint32_t offset);
    virtual void AfterLoad() {}

    // ---- sheet substreams ----
    // The records read next belong to the sheet, until EndSheet.
    virtual void BeginSheet(TSheet& sheet) {}
    virtual void EndSheet(TSheet& sheet) {}
    // Reads the current record into its place in the sheet; true once the
    // sheet's own EOF has been stored. This one places the records the model
    // interprets (TSheet::LoadRecord), keeps substreams nested in the sheet
    // with the records nobody takes, and keeps every other record
    // as read; a file format's loader reads cells and formulas before it.
    virtual bool LoadSheetRecord(TSheet& sheet, TRCX& rcx);
    // ---- the globals substream ----
    // The load state collects the XFCRC and XFEXT records and counts the XF records read.
    virtual void BeginGlobals(TWorkbookGlobals& globals, TWorkbookLoader& state) {}
    virtual void EndGlobals(TWorkbookGlobals& globals) {}
    // Reads the current record into the globals; true once the globals' EOF has
    // been stored. This one places what TWorkbookGlobals::LoadRecord takes and
    // keeps other records (in the interface block with it); a file format's
    // loader reads the style tables and shared strings before it.
    virtual bool LoadGlobalsRecord(TWorkbookGlobals& globals, TWorkbookLoader& state);

    // ---- charts ----
    // A new chart sheet for a chart substream; null keeps the substream as read.
    virtual std::unique_ptr<TSheet> CreateChartSheet(TWorkbookGlobals* globals);
    // The chart embedded in a drawing object, whose BOF is the current record, read to its
    // EOF; null leaves the substream to the caller.
    virtual std::unique_ptr<TSheet> LoadEmbeddedChart(TWorkbookGlobals* globals);

    // The stored-to-internal XF indexes of the file being read, or null.
    virtual const std::vector<std::int32_t>* XFMap() const { return nullptr; }

protected:
    // Depth of the substream nested in the current sheet; 0 outside one.
    std::int32_t FNestedDepth = 0;
};

// What the binary loaders share beyond the stream reading; TWorkbook::LoadBiff
// drives one.
class TBinRecordLoader : public TBaseRecordLoader {
public:
    // The sheet being loaded; -1 in the globals.
    std::int32_t SheetIndex = -1;
    // Where formulas intern their functions when the globals have no workbook
    // object; it must outlive the cells (TWorkbook keeps one).
    TFunctionCache* FunctionCache = nullptr;
};

} // namespace sorvelin::engine
