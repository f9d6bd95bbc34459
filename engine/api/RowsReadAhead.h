#pragma once
// The rows of the sheet a workbook opens on, read on another thread while the file is still being
// loaded: a caller that shows a big sheet starts on its cells long before the load returns. Only
// the rows published so far are read, never the workbook itself until its load has returned.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/api/XlsFile.h"

namespace sorvelin::engine {

class TSheetRowsRead;
class TAheadRowsFormat;

class TRowsReadAhead {
public:
    TRowsReadAhead();
    ~TRowsReadAhead();
    TRowsReadAhead(const TRowsReadAhead&) = delete;
    TRowsReadAhead& operator=(const TRowsReadAhead&) = delete;

    // ---- the loading side ----
    // While it lives, the loads on this thread publish their rows here; once gone, no more rows
    // come (also after a load that failed).
    class TLoading {
    public:
        explicit TLoading(TRowsReadAhead& rows);
        ~TLoading();
        TLoading(const TLoading&) = delete;
        TLoading& operator=(const TLoading&) = delete;

    private:
        TRowsReadAhead& FRows;
        struct TScope;
        std::unique_ptr<TScope> FScope;
    };

    // ---- the reading side ----
    // Waits for rows past `from` (0-based); the count of rows published (rows 0..count-1), and
    // whether more may come. After Cancel, or once the rows published may still change, 0 and no more.
    std::int32_t Wait(std::int32_t from, bool& more);
    // Held while published rows are read: a row read again by the load waits until it is released.
    class TReading {
    public:
        explicit TReading(TRowsReadAhead& rows);
        ~TReading();
        TReading(const TReading&) = delete;
        TReading& operator=(const TReading&) = delete;
        bool Valid() const;

    private:
        struct TLock;
        std::unique_ptr<TLock> FLock;
    };
    // The stored cells of a published row (0-based, under a valid TReading) as TXlsFile::GetRowCells
    // gives them, their texts with them; -1 when the row holds a cell whose value or text only the
    // finished workbook gives (a formula's text or an array's result, a text with runs of its own
    // fonts, a value of another kind). A formula cell of its own is taken with the result it stores
    // when formulaResults is set, its place (1-based row and column) added to formulasTaken when one
    // is given: that result shows unless the finished workbook recalculates.
    // One for each formula cell of a big sheet: kept to 16 bytes.
    struct TTakenFormula {
        std::int32_t Row = 0;
        std::int32_t Col : 31 = 0;
        bool Number : 1 = false; // the result is a number: Value
        double Value = 0;
    };
    static_assert(sizeof(TTakenFormula) == 16);
    std::int32_t RowCells(std::int32_t row, std::vector<TXlsFile::TRowCell>& cells,
                          const TXlsFile::IKnownStrings* known, bool formulaResults,
                          std::vector<TTakenFormula>* formulasTaken) const;
    // The XF's number format, as the load captured it, is General or the format "General"
    // (meaningful once Wait gave rows).
    bool ShowsGeneral(std::int32_t xf) const;
    // The reading side gives up; the loading side goes on undisturbed.
    void Cancel();
    // What the load captured of the sheet; only after Wait gave rows (or once the load has returned).
    bool Began() const;
    std::int32_t BeganSheet() const; // 0-based
    bool Dates1904() const;
    bool HideZeros() const;
    // The load never asks for the workbook to be calculated: until the program calculates it, the
    // stored results show (TSheetRowsRead::Begin).
    bool ResultsStand() const;
    // Some row published came again or out of order (meaningful once the load has returned).
    bool Spoiled() const;

private:
    std::unique_ptr<TSheetRowsRead> FWatch;
    std::unique_ptr<TAheadRowsFormat> FFormat;
};

} // namespace sorvelin::engine
