#pragma once
// The cells of a big grid saved as xlsx go from the grid to the sheet part while it is written
// rather than through the workbook: the export notes each cell's look and the texts the shared
// strings get, and adds the formats its cells need, but stores no cell.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "bridge/GridExcelExport.h"
#include "bridge/export/PreparedCells.h"
#include "engine/api/StreamedSave.h"
#include "platform/HugePages.h"

namespace sorvelin::bridge {

// A big array of plain values in memory marked for huge pages: fresh memory faulted in page by
// page costs more than writing the values does.
template <class T> class THugeArray {
public:
    // Values not read before they are written, unless zeroed.
    void Assign(size_t count, bool zeroed) {
        FData.reset();
        if (count > std::numeric_limits<size_t>::max() / sizeof(T) / 2) throw std::bad_alloc();
        FData.reset(static_cast<T*>(platform::AllocateHugePages(count * sizeof(T))));
        if (zeroed) std::memset(FData.get(), 0, count * sizeof(T));
    }
    void Clear() { FData.reset(); }
    T& operator[](size_t at) { return FData[at]; }
    const T& operator[](size_t at) const { return FData[at]; }

private:
    struct TFree {
        void operator()(T* p) const { std::free(p); }
    };
    std::unique_ptr<T[], TFree> FData;
};

// A grid's cells as the sheet part of an xlsx save takes them: the look (cell format and kind)
// of each cell the export noted, and the cell's value read again from the grid text when the
// part is written (its shared string found by the text, its number read as the export read it):
// a byte a cell beside the grid rather than the values again.
class TStreamedGrid final : public engine::IXlsxStreamedRows {
public:
    using TKind = engine::TXlsxStreamedCell::TKind;
    struct TLook {
        int32_t Xf;
        TKind Kind;
        bool Boolean;
        bool Held; // unused: a cell's value is read again from the grid
    };

    const grid::TStringGrid* Grid = nullptr;
    bool RawRtf = false;
    std::vector<std::u16string> DateFormats;
    int32_t FirstGridRow = 0;
    int32_t GridRows = 0;
    int32_t FirstSheetRow = 0;      // 0-based sheet row of the first grid row
    std::vector<int32_t> GridCols;  // per streamed column, the grid's column
    std::vector<int32_t> SheetCols; // and the sheet's (0-based, rising)
    // Per cell, row by row: its look, 0 for no cell; a byte a cell while the looks fit in one.
    THugeArray<uint8_t> SmallCells;
    std::vector<uint16_t> Cells; // once they do not
    void AssignCells(size_t count) {
        Cells.clear();
        SmallCells.Assign(count, true);
        CellCount = count;
    }
    size_t CellCount = 0;
    uint16_t LookAt(size_t at) const { return Cells.empty() ? SmallCells[at] : Cells[at]; }
    std::vector<TLook> Looks{TLook{0, TKind::Blank, false, false}};
    std::map<std::tuple<int32_t, TKind, bool, bool>, uint16_t> LookIds;
    std::array<uint16_t, 256> RecentLooks{};
    // The texts of string cells, each once, one after the other in Chars (the k-th from
    // Starts[k] to Starts[k + 1]), found by their shared-string hash: open addressing over slots
    // that hold where the text is, so that a look-up reads the slot and the characters only (at
    // most half full).
    struct TStringSlot {
        uint32_t Hash = 0;
        uint32_t Id = 0; // id + 1, 0 for a free slot
        uint32_t Start = 0;
        uint32_t Length = 0;
    };
    std::vector<char16_t> Chars;
    std::vector<uint32_t> Starts{0}; // by id, and the end of the last
    std::vector<int64_t> References; // by id
    std::vector<TStringSlot> StringSlots = std::vector<TStringSlot>(1024);
    int32_t MinRow = -1, MaxRow = -1, MinCol = -1, MaxCol = -1;
    // Cell formats typing gives, as the workbook chose them for earlier cells.
    std::map<std::tuple<int32_t, int32_t>, int32_t> DateXfs;                  // (xf, date format)
    std::map<std::tuple<int32_t, bool, bool, bool, bool>, int32_t> NumberXfs; // (xf, signs of the text)
    std::map<int32_t, int32_t> WrapXfs;
    std::map<int32_t, bool> GeneralXfs;
    bool TooManyLooks = false;

    // Notes the look of the cell; false when there are too many looks to note.
    void Note(size_t at, int32_t xf, TKind kind, int32_t sheetCol, bool boolean = false, bool held = false) {
        // Most cells repeat a look met lately: those are found without the map.
        uint16_t& recent =
            RecentLooks[(static_cast<uint32_t>(xf) * 16 + static_cast<uint32_t>(kind) * 4 + boolean * 2 + held) %
                        RecentLooks.size()];
        const TLook& last = Looks[recent];
        if (recent == 0 || last.Xf != xf || last.Kind != kind || last.Boolean != boolean || last.Held != held) {
            const auto key = std::make_tuple(xf, kind, boolean, held);
            auto found = LookIds.find(key);
            if (found == LookIds.end()) {
                if (Looks.size() > UINT16_MAX) throw std::length_error("looks");
                found = LookIds.emplace(key, static_cast<uint16_t>(Looks.size())).first;
                Looks.push_back({xf, kind, boolean, held});
            }
            recent = found->second;
        }
        if (Cells.empty() && recent > UINT8_MAX) {
            Cells.assign(&SmallCells[0], &SmallCells[0] + CellCount);
            SmallCells.Clear();
        }
        if (Cells.empty())
            SmallCells[at] = static_cast<uint8_t>(recent);
        else
            Cells[at] = recent;
        const int32_t sheetRow = FirstSheetRow + static_cast<int32_t>(at / GridCols.size());
        MinRow = MinRow < 0 ? sheetRow : std::min(MinRow, sheetRow);
        MaxRow = std::max(MaxRow, sheetRow);
        MinCol = MinCol < 0 ? sheetCol : std::min(MinCol, sheetCol);
        MaxCol = std::max(MaxCol, sheetCol);
    }
    // Brings what finding a text of this hash reads towards the cache: stage 0 its slot, 1 the
    // characters and the count of the text the slot names (read only after stage 0 fetched it).
    void Prefetch(uint32_t hash, int stage) const {
        const TStringSlot& slot = StringSlots[hash & (StringSlots.size() - 1)];
        if (stage <= 0) {
            __builtin_prefetch(&slot);
            return;
        }
        if (slot.Id == 0 || slot.Hash != hash) return;
        __builtin_prefetch(Chars.data() + slot.Start);
        __builtin_prefetch(&References[slot.Id - 1]);
    }
    // The slot of the text, or the free slot where it would go.
    const TStringSlot& SlotOf(std::u16string_view text, uint32_t hash) const {
        const size_t mask = StringSlots.size() - 1;
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            const TStringSlot& slot = StringSlots[i];
            if (slot.Id == 0) return slot;
            if (slot.Hash == hash && slot.Length == text.size() &&
                std::equal(text.begin(), text.end(), Chars.data() + slot.Start))
                return slot;
        }
    }
    // The id of a text noted before, else UINT32_MAX.
    uint32_t Find(std::u16string_view text, uint32_t hash) const { return SlotOf(text, hash).Id - 1; }
    // Notes a shared string of the cell: its id goes in the cell's value. With `known` the text's
    // id is kept there once found, and the cell counted there (see AddUses).
    void NoteString(size_t at, std::u16string_view text, uint32_t hash, TKnownText* known = nullptr) {
        if (known && known->Id != UINT32_MAX) {
            ++known->Uses;
            return;
        }
        uint32_t id = Find(text, hash);
        if (id == UINT32_MAX) {
            const size_t count = References.size();
            if (Chars.size() + text.size() > UINT32_MAX || count + 1 >= UINT32_MAX)
                throw std::length_error("streamed texts");
            if ((count + 1) * 2 > StringSlots.size()) {
                std::vector<TStringSlot> slots(StringSlots.size() * 2);
                for (const TStringSlot& slot : StringSlots)
                    if (slot.Id != 0) {
                        size_t i = slot.Hash & (slots.size() - 1);
                        while (slots[i].Id != 0)
                            i = (i + 1) & (slots.size() - 1);
                        slots[i] = slot;
                    }
                StringSlots.swap(slots);
            }
            id = static_cast<uint32_t>(count);
            const auto start = static_cast<uint32_t>(Chars.size());
            Chars.insert(Chars.end(), text.begin(), text.end());
            Starts.push_back(static_cast<uint32_t>(Chars.size()));
            References.push_back(0);
            size_t i = hash & (StringSlots.size() - 1);
            while (StringSlots[i].Id != 0)
                i = (i + 1) & (StringSlots.size() - 1);
            StringSlots[i] = {hash, id + 1, start, static_cast<uint32_t>(text.size())};
        }
        if (known) {
            known->Id = id;
            ++known->Uses;
        } else {
            ++References[id];
        }
    }
    // Adds the cells the texts counted to their texts' counts.
    void AddUses(std::span<TKnownText> texts) {
        for (TKnownText& text : texts) {
            if (text.Uses != 0) References[text.Id] += text.Uses;
            text.Uses = 0;
        }
    }

    int32_t FirstRow() const override { return MinRow; }
    int32_t LastRow() const override { return MaxRow; }
    int32_t FirstCol() const override { return MinCol; }
    int32_t LastCol() const override { return MaxCol; }
    void SharedStrings(const std::function<void(std::u16string_view, int64_t)>& add) const override;
    void GetRows(int32_t first, int32_t last, std::vector<engine::TXlsxStreamedCell>& cells,
                 std::vector<size_t>& rowEnds) const override;

    // What storing the cell's value (text, written as type with the XF) would do, noted for the cell
    // at `at` (sheet row wr, column wc, 1-based) instead of done: typing's cell format found by
    // storing the cell in xls and taking it out again. blockTexts: the texts of the block being
    // exported, when its cells were prepared.
    void NoteValue(engine::TXlsFile& xls, size_t at, int32_t wr, int32_t wc, const std::u16string& text, int32_t type,
                   int32_t xf, const TPreparedCell* prepared, TKnownText* blockTexts,
                   std::span<const std::u16string> dateFormats, engine::TTypedTextFormats& typedFormats);
    // A value read from a workbook (its cell format xf), noted for the cell at `at` of the 0-based
    // sheet column. The streamed sheet part holds no error cells: one raises.
    void NoteHeld(size_t at, int32_t sheetCol, int32_t xf, const grid::TCellNumber& held, const std::u16string& text,
                  const TPreparedCell* prepared, TKnownText* blockTexts);
};

// Whether the grid's cells (rows from firstRow, columns firstCol to before colLimit) can be
// streamed: only texts typed as values or kept as strings are (a whole-grid scan of its texts).
bool GridCellsStream(const grid::TStringGrid& grid, int32_t firstRow, int32_t firstCol, int32_t colLimit,
                     const TExportOptions& options);

} // namespace sorvelin::bridge
