#pragma once
// Values that cells hold beside their texts: the value a workbook stored in a cell and the number
// format it was shown with, so that saving the grid as a workbook writes the value itself rather
// than reading the shown text back ("02/01/2024" is 2 January only in the order it was shown in;
// "1.2" may show 1.2345; "00123" stored as text is no number, "#N/A" is an error, not its name). A
// value stands for its cell only while the cell still shows the text it was read as: an edited
// text, or another text moved into its place, is typed anew. Only what typing the text would not
// give back is held, 16 bytes a value: a big sheet of plain counts holds next to nothing.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sorvelin::grid {

struct TCellNumber {
    enum class TKind : uint8_t {
        Number,
        Text,    // the cell's text itself, as a string: typing would read it as something else
        Boolean, // Number is 0 or 1
        Error,   // Number is the error's code (7 #DIV/0!, 42 #N/A, ...)
    };
    double Number = 0;
    // The number format, as CellNumberFormat numbers it.
    uint32_t Format = 0;
    TKind Kind = TKind::Number;
};

// Number formats by number, one number per distinct format for the whole run; 0 is "General".
// `own`: the workbook defined the format itself (a built-in format's text may follow the culture,
// an own format's never does), so a save keeps it as the workbook's own.
uint32_t CellNumberFormatId(std::u16string_view format, bool own = false);
std::u16string CellNumberFormat(uint32_t id);
bool CellNumberFormatIsOwn(uint32_t id);

class TCellValues {
public:
    // The columns and format numbers a value can be held at (others are typed anew when saved).
    static constexpr int32_t kColumns = 16384;
    static constexpr uint32_t kFormats = 65536;

    bool Empty() const { return FRows.empty(); }
    // The cell holds number (of any kind), read from a workbook and shown as text (a text keeps no
    // number).
    void Set(int32_t col, int32_t row, const TCellNumber& number, std::u16string_view text);
    // As Set, for a text given by its TextHash.
    void SetHashed(int32_t col, int32_t row, const TCellNumber& number, uint32_t textHash);
    // The number of a cell that still shows text; false when it holds none.
    bool Get(int32_t col, int32_t row, std::u16string_view text, TCellNumber& out) const;
    // Whether any cell holds a value of this kind.
    bool Holds(TCellNumber::TKind kind) const;
    // Row srcRow of src becomes row, its cells at the same columns (shared, not copied); columns
    // at or past cols are left out.
    void CopyRow(const TCellValues& src, int32_t srcRow, int32_t row, int32_t cols);
    // Rows or columns at or past the given index move up or left by count.
    void DeleteRows(int32_t from, int32_t count);
    void DeleteCols(int32_t from, int32_t count);
    void InsertRows(int32_t at, int32_t count);
    void InsertCols(int32_t at, int32_t count);
    // Drops every value at or past these limits.
    void Truncate(int32_t cols, int32_t rows);
    void Clear() { FRows.clear(); }
    // Every value in turn through keep(TCellNumber&), which may change it (not its kind), or drop it
    // by returning false. A text held as it is keeps no number.
    template <class F> void ForEachValue(F&& keep) {
        for (size_t r = 0; r < FRows.size(); ++r) {
            if (FRows[r].Empty()) continue;
            TRowData& row = RowForWrite(static_cast<int32_t>(r));
            uint16_t kept = 0;
            for (uint32_t i = 0; i < row.Count; ++i) {
                TSlot s = row.Slots()[i];
                TCellNumber n{s.Number, s.Format, s.Kind()};
                if (!keep(n) || n.Format >= kFormats) continue;
                s.Number = n.Number;
                s.Format = static_cast<uint16_t>(n.Format);
                row.Slots()[kept++] = s;
            }
            // The texts follow the numbers kept: each moves down, never past one not yet read.
            const TTextSlot* texts = row.TextSlots();
            row.Count = kept;
            kept = 0;
            for (uint32_t i = 0; i < row.TextCount; ++i) {
                TTextSlot s = texts[i];
                TCellNumber n{0, s.Format, TCellNumber::TKind::Text};
                if (!keep(n) || n.Format >= kFormats) continue;
                s.Format = static_cast<uint16_t>(n.Format);
                row.TextSlots()[kept++] = s;
            }
            row.TextCount = kept;
        }
        Trim();
    }
    // Gives back the room rows keep for values to come: for values filled once (by a file read).
    void Trim();

    static uint32_t TextHash(std::u16string_view text);

private:
    struct TSlot {
        double Number;
        uint32_t Hash;
        uint16_t ColKind; // the column, and the kind in the top two bits
        uint16_t Format;
        int32_t Col() const { return ColKind & (kColumns - 1); }
        TCellNumber::TKind Kind() const { return static_cast<TCellNumber::TKind>(ColKind >> 14); }
        void SetCol(int32_t col) { ColKind = static_cast<uint16_t>((ColKind & ~(kColumns - 1)) | col); }
    };
    // A text held as it is needs no number: half the room (most values a big sheet holds are such
    // texts).
    struct TTextSlot {
        uint32_t Hash;
        uint16_t ColKind; // the column
        uint16_t Format;
        int32_t Col() const { return ColKind & (kColumns - 1); }
        void SetCol(int32_t col) { ColKind = static_cast<uint16_t>(col); }
    };
    // A row's values in one block with the grids sharing it: its numbers, Booleans and errors by
    // column, then its texts by column. The room the block has is the allocator's: no field holds it.
    struct TRowData {
        uint32_t Refs;      // through std::atomic_ref: the block is moved by realloc
        uint16_t Count;     // numbers, Booleans and errors
        uint16_t TextCount; // texts held as they are
        TSlot* Slots() { return reinterpret_cast<TSlot*>(this + 1); }
        const TSlot* Slots() const { return reinterpret_cast<const TSlot*>(this + 1); }
        TTextSlot* TextSlots() { return reinterpret_cast<TTextSlot*>(Slots() + Count); }
        const TTextSlot* TextSlots() const { return reinterpret_cast<const TTextSlot*>(Slots() + Count); }
        size_t Bytes() const { return size_t(Count) * sizeof(TSlot) + size_t(TextCount) * sizeof(TTextSlot); }
    };
    static_assert(sizeof(TRowData) == 8 && alignof(TSlot) <= 8 && kColumns <= UINT16_MAX);
    // A row shared between grids until one changes it; none for a row without values.
    class TRowRef {
    public:
        TRowRef() = default;
        TRowRef(const TRowRef& other) : FData(other.FData) {
            if (FData) std::atomic_ref(FData->Refs).fetch_add(1, std::memory_order_relaxed);
        }
        TRowRef(TRowRef&& other) noexcept : FData(std::exchange(other.FData, nullptr)) {}
        TRowRef& operator=(TRowRef other) noexcept {
            std::swap(FData, other.FData);
            return *this;
        }
        ~TRowRef() { Release(); }
        bool Empty() const { return !FData || (FData->Count == 0 && FData->TextCount == 0); }
        const TRowData* Get() const { return FData; }
        // The row as only this reference holds it, with room for bytes of values.
        TRowData& ForWrite(size_t bytes);
        // A row only this reference holds keeps room for its values only; an empty one goes.
        void Trim();

    private:
        void Release();
        TRowData* FData = nullptr;
    };
    std::vector<TRowRef> FRows;
    TRowData& RowForWrite(int32_t row);
};

} // namespace sorvelin::grid
