#pragma once
// The rows of one sheet handed to another thread while the workbook is still being read: the
// sheet reader publishes each row once it has moved past it, and the other side reads the
// published rows meanwhile (only the rows, the texts of the shared strings and the number
// formats captured here; never the workbook itself until its load has returned).
//
// The thread that loads names the watch with a TSheetRowsRead::TScope around the open; the
// xlsx load and the BIFF8 xls load then publish the rows of the workbook's active sheet (or of
// Sheet). An xls sheet's window comes after its cells: its rows are published as showing zero
// values, and a window that hides them spoils the watch.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace sorvelin::engine {

class TCellAndRowRecordList;
class TCellList;
class TWorkbookGlobals;

class TSheetRowsRead {
public:
    TSheetRowsRead() = default;
    TSheetRowsRead(const TSheetRowsRead&) = delete;
    TSheetRowsRead& operator=(const TSheetRowsRead&) = delete;
    ~TSheetRowsRead();

    // The 0-based sheet whose rows are published; -1 for the workbook's active sheet.
    std::int32_t Sheet = -1;

    // ---- the loading side ----
    // The watch of the loads on this thread while it lives.
    class TScope {
    public:
        explicit TScope(TSheetRowsRead& watch);
        ~TScope();
        TScope(const TScope&) = delete;
        TScope& operator=(const TScope&) = delete;

    private:
        TSheetRowsRead* FPrevious;
    };
    // The watch named on this thread; null when none is.
    static TSheetRowsRead* Current();
    // The sheet is about to be read (sheet 0-based): what its texts are formatted with.
    // resultsStand: the load never asks for the workbook to be calculated (an xls file keeps the
    // results it stores until the program calculates), so a formula's stored result is what shows.
    void Begin(std::int32_t sheet, const TWorkbookGlobals& globals, bool resultsStand);
    // Its cells start; the sheet's window hides zero values or not.
    void Start(bool hideZeros);
    // Rows of the list before upTo are read to the end (published in steps; force publishes now).
    void Publish(const TCellList& cells, std::int32_t upTo, bool force = false);
    // A row came again or out of order: the rows published may still change.
    void Spoil();
    // No more rows of the sheet come; also after a load that failed.
    void End();

    // ---- the reading side ----
    // Waits for rows past `from`; the count of rows published (rows 0..count-1), and whether
    // more may come. Spoiled or Cancelled gives 0 and no more.
    std::int32_t Wait(std::int32_t from, bool& more);
    // Held while published rows are read: a row that comes again (and would change) waits until
    // it is released. Rows are read only while Valid.
    class TReading {
    public:
        explicit TReading(TSheetRowsRead& watch);
        bool Valid() const;

    private:
        TSheetRowsRead& FWatch;
        std::lock_guard<std::mutex> FLock;
    };
    // A published row (null for a row without cells); only under a valid TReading.
    const TCellAndRowRecordList* Row(std::int32_t row) const;
    // The reading side gives up; the loading side goes on undisturbed.
    void Cancel();
    // What Begin captured; only after Wait gave rows (or once the load has returned).
    bool Began() const { return FBegan; }
    std::int32_t BeganSheet() const { return FSheet; }
    bool Dates1904() const { return FDates1904; }
    bool HideZeros() const { return FHideZeros; }
    bool ResultsStand() const { return FResultsStand; }
    // The number format of a cell format, as the finished workbook gives it.
    const std::u16string& NumberFormat(std::int32_t xf) const;
    // Every row published came once and in order (meaningful once the load has returned).
    bool Spoiled() const;

private:
    static constexpr std::int32_t ChunkRows = 4096;
    static constexpr std::int32_t PublishStep = 256;
    std::vector<std::unique_ptr<const TCellAndRowRecordList*[]>> FChunks;
    std::vector<std::u16string> FFormats;
    std::u16string FNoFormat;
    std::int32_t FSheet = -1;
    bool FDates1904 = false, FHideZeros = false, FResultsStand = false;
    // The loading side's own: rows stored in the chunks so far.
    std::int32_t FStored = 0;
    bool FBegan = false;

    // Held by the reading side while it reads rows.
    std::mutex FReadMutex;
    mutable std::mutex FMutex;
    std::condition_variable FChanged;
    std::int32_t FPublished = 0; // guarded by FMutex
    bool FEnded = false, FSpoiled = false, FCancelled = false;
};

} // namespace sorvelin::engine
