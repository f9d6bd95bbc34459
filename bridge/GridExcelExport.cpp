#include "bridge/GridExcelExport.h"

#include <dlfcn.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <span>
#include <stdexcept>
#include <tuple>

#include "bridge/GridExcelUnits.h"
#include "engine/api/StreamedSave.h"
#include "engine/api/XlsFile.h"
#include "engine/foundation/CellAddress.h"
#include "engine/foundation/CellMemory.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineMessages.h"
#include "grid/CellTextReduction.h"
#include "grid/GridWorkbook.h"
#include "platform/HugePages.h"
#include "platform/OrderedBlocks.h"

namespace sorvelin::bridge {

std::u16string ToLfLineBreaks(std::u16string text) {
    if (text.find(u'\r') == std::u16string::npos) return text;
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r') {
            out += u'\n';
            if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

using engine::TCellValue;
using engine::TDvrFormat;
using engine::TXlsFile;

namespace {

std::u16string Decimal(int64_t n) {
    const std::string s = std::to_string(n);
    return std::u16string(s.begin(), s.end());
}

bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char16_t c = text[i];
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
        if (c != prefix[i]) return false;
    }
    return true;
}

// CR LF and a lone CR become LF; an RTF text becomes its plain text unless kept raw.
std::u16string NormalizeText(std::u16string text, bool rawRtf) {
    if (!rawRtf && text.starts_with(u"{\\rtf")) {
        // The grid keeps RTF as bytes in its characters.
        for (auto& c : text)
            c = static_cast<char16_t>(c & 0xFF);
        text = grid::RTFToPlainText(text);
    }
    return ToLfLineBreaks(std::move(text));
}

const std::u16string_view kLinkPrefixes[] = {u"HTTP://", u"WWW.",    u"MAILTO:", u"HTTPS://",
                                             u"NNTP://", u"FILE://", u"FTP://"};

// A text the grid shows as a link: it begins with one of the link prefixes (any case).
bool IsUrlText(std::u16string_view text) {
    for (const std::u16string_view prefix : kLinkPrefixes)
        if (StartsWithNoCase(text, prefix)) return true;
    return false;
}

// Whether a cell text can give a hyperlink at all: a quick test before the text is kept for it.
bool MayHoldLink(std::u16string_view text, bool urlShow) {
    if (text.size() < 4) return false;
    if (urlShow) {
        // Every link prefix begins with one of these letters.
        const char16_t c = static_cast<char16_t>(text[0] | 0x20);
        if ((c == u'h' || c == u'w' || c == u'm' || c == u'n' || c == u'f') && IsUrlText(text)) return true;
    }
    for (size_t lt = text.find(u'<'); lt != std::u16string_view::npos; lt = text.find(u'<', lt + 1))
        if (lt + 2 < text.size() && (text[lt + 1] | 0x20) == u'a' && text[lt + 2] == u' ') return true;
    return false;
}

// A count of up to 15 digits without a leading zero (most numbers of a big table) is a number
// whatever the culture and the date formats, as typing reads a number first: it is read here at
// once, as TXlsFile::ReadTypedText would read it.
bool ReadCount(std::u16string_view text, engine::TTypedText& typed) {
    if (text.empty() || text.size() > 15 || (text[0] == u'0' && text.size() > 1)) return false;
    uint64_t n = 0;
    for (const char16_t c : text) {
        if (c < u'0' || c > u'9') return false;
        n = n * 10 + static_cast<uint64_t>(c - u'0');
    }
    typed = engine::TTypedText{};
    typed.Kind = engine::TTypedText::TKind::Number;
    typed.Number = static_cast<double>(n);
    return true;
}

engine::TTypedText ReadTypedText(std::u16string_view text, std::span<const std::u16string> dateFormats) {
    engine::TTypedText typed;
    return ReadCount(text, typed) ? typed : TXlsFile::ReadTypedText(text, dateFormats);
}

// Hands the memory kept freed back to the system: the cell memory no workbook uses and, with
// `allocatorToo`, the allocator's. An export follows reads that freed much (the workbooks loaded into
// the tabs); kept, those pages stay resident beside the new workbook and the save's buffers and raise
// the peak. tcmalloc, when the program runs on it, keeps its own cache; the C library's allocator is
// trimmed otherwise.
void ReturnFreeMemory(bool allocatorToo = true) {
    engine::ReleaseFreeCellMemory();
    if (!allocatorToo) return;
    using TRelease = void (*)();
    static const auto release = reinterpret_cast<TRelease>(dlsym(RTLD_DEFAULT, "MallocExtension_ReleaseFreeMemory"));
    if (release)
        release();
    else
        malloc_trim(0);
}

} // namespace

std::u16string FirstLinkAddress(std::u16string_view html) {
    const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
    for (size_t lt = html.find(u'<'); lt != std::u16string_view::npos; lt = html.find(u'<', lt + 1)) {
        if (lt + 2 >= html.size() || lower(html[lt + 1]) != u'a' || html[lt + 2] != u' ') continue;
        const size_t gt = html.find(u'>', lt);
        const std::u16string_view tag = html.substr(lt + 1, gt == std::u16string_view::npos ? gt : gt - lt - 1);
        size_t i = tag.find(u"href");
        if (i == std::u16string_view::npos) return {};
        i += 4;
        const auto skipBlanks = [&] {
            while (i < tag.size() && (tag[i] == u' ' || tag[i] == u'\t'))
                ++i;
        };
        skipBlanks();
        if (i >= tag.size() || tag[i] != u'=') return {};
        ++i;
        skipBlanks();
        if (i >= tag.size() || tag[i] != u'"') return {};
        const size_t end = tag.find(u'"', i + 1);
        if (end == std::u16string_view::npos) return {};
        return std::u16string(tag.substr(i + 1, end - i - 1));
    }
    return {};
}

namespace {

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

// Two formats that make the same cell XF.
bool SameFormat(const TDvrFormat& a, const TDvrFormat& b) {
    return a.Format == b.Format && engine::TDvrFont::Equals(a.Font, b.Font) &&
           engine::TDvrFillPattern::Equals(a.FillPattern, b.FillPattern) &&
           engine::TDvrBorders::Equals(a.Borders, b.Borders) && a.HAlignment == b.HAlignment &&
           a.VAlignment == b.VAlignment && a.Locked == b.Locked && a.Hidden == b.Hidden && a.WrapText == b.WrapText &&
           a.ShrinkToFit == b.ShrinkToFit && a.Rotation == b.Rotation && a.Indent == b.Indent &&
           a.Lotus123Prefix == b.Lotus123Prefix && a.ParentStyle == b.ParentStyle &&
           engine::TLinkedStyle::Equals(a.LinkedStyle, b.LinkedStyle) && a.ReadingOrder == b.ReadingOrder &&
           a.IsStyle == b.IsStyle && a.IsSetFlag == b.IsSetFlag;
}

} // namespace

// A grid's cells as the sheet part of an xlsx save takes them: the look (cell format and kind)
// of each cell the export noted, and the cell's value read again from the grid text when the
// part is written (its shared string found by the text, its number read as the export read it):
// a byte a cell beside the grid rather than the values again.
class TGridExcelExport::TStreamedGrid final : public engine::IXlsxStreamedRows {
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
    void SharedStrings(const std::function<void(std::u16string_view, int64_t)>& add) const override {
        for (size_t i = 0; i < References.size(); ++i)
            add(std::u16string_view(Chars.data() + Starts[i], Starts[i + 1] - Starts[i]), References[i]);
    }
    void GetRows(int32_t first, int32_t last, std::vector<engine::TXlsxStreamedCell>& cells,
                 std::vector<size_t>& rowEnds) const override {
        // Number texts met lately and what typing made of them: a value repeated down a column is
        // typed once. The hash is compared first, so a text not met lately costs one slot's read.
        struct TMemo {
            uint32_t Hash = 0;
            bool Used = false;
            double Number = 0;
            std::u16string Text;
        };
        constexpr size_t kMemo = 4096;
        thread_local std::vector<TMemo> memo;
        if (memo.size() != kMemo) memo.assign(kMemo, TMemo{});
        const size_t cols = GridCols.size();
        for (int32_t row = first; row < last; ++row) {
            const int64_t r = static_cast<int64_t>(row) - FirstSheetRow;
            if (r >= 0 && r < GridRows) {
                const size_t at = static_cast<size_t>(r) * cols;
                for (size_t c = 0; c < cols; ++c) {
                    const uint16_t id = LookAt(at + c);
                    if (id == 0) continue;
                    const TLook& look = Looks[id];
                    engine::TXlsxStreamedCell& cell = cells.emplace_back();
                    cell.Col = SheetCols[c];
                    cell.XF = look.Xf;
                    cell.Kind = look.Kind;
                    cell.Boolean = look.Boolean;
                    if (look.Kind != TKind::SharedString && look.Kind != TKind::Number && look.Kind != TKind::DateTime)
                        continue;
                    // Only line breaks can change (RTF texts are never streamed): most texts are
                    // read where the grid keeps them.
                    const int32_t gridRow = FirstGridRow + static_cast<int32_t>(r);
                    std::u16string_view text = Grid->CellView(GridCols[c], gridRow);
                    if (look.Kind == TKind::SharedString) {
                        std::u16string normalized;
                        if (text.find(u'\r') != std::u16string_view::npos) {
                            normalized = ToLfLineBreaks(std::u16string(text));
                            text = normalized;
                        }
                        cell.String = Find(text, TXlsFile::SharedStringHash(text));
                        if (cell.String == UINT32_MAX) throw std::logic_error("a streamed text was not noted");
                        continue;
                    }
                    // A number read from a workbook is written as it was read.
                    if (grid::TCellNumber held; !Grid->CellValues().Empty() &&
                                                Grid->CellValues().Get(GridCols[c], gridRow, text, held) &&
                                                held.Kind == grid::TCellNumber::TKind::Number) {
                        cell.Number = held.Number;
                        continue;
                    }
                    std::u16string normalized;
                    if (text.find(u'\r') != std::u16string_view::npos) {
                        normalized = NormalizeText(std::u16string(text), RawRtf);
                        text = normalized;
                    }
                    const uint32_t hash = TXlsFile::SharedStringHash(text);
                    TMemo& known = memo[hash % kMemo];
                    if (!known.Used || known.Hash != hash || known.Text != text) {
                        known.Number = ReadTypedText(text, DateFormats).Number;
                        known.Text = text;
                        known.Hash = hash;
                        known.Used = true;
                    }
                    cell.Number = known.Number;
                }
            }
            rowEnds.push_back(cells.size());
        }
    }
};

TGridExcelExport::TGridExcelExport() = default;
TGridExcelExport::~TGridExcelExport() = default;

void TGridExcelExport::SetStringGrid(grid::TStringGrid* grid) {
    FStringGrid = grid;
    if (grid) FGridWorkbook = nullptr;
}

void TGridExcelExport::SetGridWorkbook(grid::TGridWorkbook* view) {
    FGridWorkbook = view;
    if (view) FStringGrid = nullptr;
}

void TGridExcelExport::ExportFile(const std::u16string& FileName, const std::u16string& SheetName) {
    TXlsFile xls(1, true);
    std::u16string ext = FileName.substr(std::min(FileName.rfind(u'.'), FileName.size()));
    for (char16_t& c : ext)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    const bool openXml = ext == u".xlsx" || ext == u".xlsm" || ext == u".xltx" || ext == u".xltm";
    // An Open XML workbook starts with that format's default font and theme, as a workbook of
    // tabs does; an xls one with the binary format's.
    if (openXml) xls.NewFile(1, engine::TExcelFileFormat::v2010);
    if (!SheetName.empty()) xls.SetActiveSheetName(SheetName);
    struct TLimits {
        TGridExcelExport& Export;
        ~TLimits() { Export.FRowLimit = 1048576, Export.FColLimit = 16384; }
    } limits{*this};
    if (!openXml) FRowLimit = 65536, FColLimit = 256;
    struct TStreamEnd {
        TGridExcelExport& Export;
        ~TStreamEnd() {
            Export.FStreamWanted = false;
            Export.FStream.reset();
        }
    } streamEnd{*this};
    // The workbook goes to an xlsx file and is dropped: a big grid's cells may skip it.
    FStreamWanted = FStringGrid && openXml;
    // A grid that may be streamed keeps the allocator's free memory until it is known not to be (see
    // ExportGrid): the cells kept out of the workbook, the export and the save take their buffers from
    // the allocator, which reuses what it holds; given back, each of those pages would be faulted in
    // anew.
    ReturnFreeMemory(!FStreamWanted);
    Export(xls);
    FStreamWanted = false;
    if (!FStream) {
        // What the export freed on the way (texts read ahead, grown row arrays) goes back before the
        // save's buffers are taken.
        ReturnFreeMemory();
        xls.SaveFileDefault(FileName);
        return;
    }
    engine::SaveFileWithStreamedRows(xls, FileName, xls.GetActiveSheetIndex(), *FStream);
}

void TGridExcelExport::Export(TXlsFile& xls) {
    if (!FStringGrid && !FGridWorkbook) throw grid::EGridError(u"There is no StringGrid attached.");
    FFormatCache.clear();
    if (!FGridWorkbook) {
        FSheetTot = 1;
        FSheetNum = 1;
        ExportGrid(xls, *FStringGrid);
        return;
    }
    grid::TGridWorkbook& view = *FGridWorkbook;
    const int32_t tabs = view.SheetCount();
    xls.NewFile(tabs, engine::TExcelFileFormat::v2010);
    FFormatCache.clear();
    // Temporary names no tab name can clash with while the sheets are renamed one by one.
    for (int32_t i = 1; i <= tabs; ++i) {
        xls.SetActiveSheetIndex(i);
        xls.SetActiveSheetName(u"_xx_@" + Decimal(i) + u"__" + Decimal(i));
    }
    FSheetTot = tabs;
    const int32_t active = view.ActiveSheet();
    struct TRestore {
        grid::TGridWorkbook& View;
        int32_t Active;
        ~TRestore() {
            if (Active >= 0 && Active < View.SheetCount()) View.SetActiveSheet(Active);
        }
    } restore{view, active};
    for (int32_t t = 0; t < tabs; ++t) {
        FSheetNum = t + 1;
        xls.SetActiveSheetIndex(t + 1);
        view.SetActiveSheet(t);
        ExportGrid(xls, view.Grid());
        xls.SetActiveSheetName(view.SheetName(t));
    }
    if (active >= 0 && active < tabs) xls.SetActiveSheetIndex(active + 1);
}

void TGridExcelExport::ExportPrintOptions(TXlsFile& xls, grid::TStringGrid& grid) {
    const auto& ps = grid.PrintSettings;
    xls.SetPrintScale(100);
    xls.SetPrintLandscape(ps.Landscape);
    xls.SetPrintHCentered(ps.Centered);
    const THeaderFooterTexts hf = HeaderFooter(grid);
    xls.SetPageHeader(hf.Header);
    xls.SetPageFooter(hf.Footer);
    // The sheet is named in the formula: a defined name's areas without one stand for no cells.
    const std::u16string titles = PrintTitles(grid, xls.GetSheetName(xls.GetActiveSheetIndex()));
    if (!titles.empty()) xls.SetPrintTitles(titles);
}

std::u16string TGridExcelExport::PrintTitles(const grid::TStringGrid& grid, const std::u16string& sheetName) {
    const auto& ps = grid.PrintSettings;
    const std::u16string sheet = sheetName.empty() ? u"" : engine::TCellAddress::QuoteSheetName(sheetName) + u"!";
    std::u16string titles;
    if (ps.RepeatFixedRows && grid.FixedRows() > 0) titles = u"=" + sheet + u"$1:$" + Decimal(grid.FixedRows());
    if (ps.RepeatFixedCols && grid.FixedCols() > 0) {
        titles += titles.empty() ? u"=" : u", ";
        titles += sheet + u"$A:$" + engine::TCellAddress::EncodeColumn(grid.FixedCols());
    }
    return titles;
}

void TGridExcelExport::ExportGrid(TXlsFile& xls, grid::TStringGrid& grid) {
    const TLocationOptions& lo = LocationOptions;
    // With hidden columns exported the stored columns are walked, else the shown ones.
    const int32_t colLimit = ExportOptions.HiddenColumns ? grid.AllColCount() : grid.ColCount();
    const int32_t firstCol = lo.GridStartCol();
    // A grid larger than the sheets of the file format is refused with what the format holds,
    // before anything of it (sizes, print titles, cells) is written.
    if (grid.RowCount() > lo.GridStartRow()) {
        int32_t lastRow = lo.XlsRow(grid.RowCount() - 1);
        if (!ExportOptions.HiddenRows)
            for (int32_t r = lo.GridStartRow(); r < grid.RowCount() && lastRow > FRowLimit; ++r)
                if (grid.IsHiddenRow(r)) --lastRow;
        if (lastRow > FRowLimit) engine::Raise(engine::TEngineError::TooManyRows, {lastRow, FRowLimit});
    }
    if (colLimit > firstCol && lo.XlsCol(colLimit - 1) > FColLimit)
        engine::Raise(engine::TEngineError::TooManyColumns, {lo.XlsCol(colLimit - 1), FColLimit});
    if (ExportOptions.PrintOptions) ExportPrintOptions(xls, grid);
    xls.SetOutlineSummaryRowsBelowDetail(ExportOptions.SummaryRowsBelowDetail);
    xls.SetOutlineSummaryColsRightOfDetail(ExportOptions.SummaryRowsBelowDetail);
    xls.SetShowGridLines(ExportOptions.ShowGridLines);
    TUsedPaletteColors used{};
    const std::vector<bool> usedByWorkbook = xls.GetUsedPaletteColors();
    for (size_t i = 0; i < used.size() && i < usedByWorkbook.size(); ++i)
        used[i] = usedByWorkbook[i];

    grid.ExportNotification(grid::TStringGrid::esExportStart, -1);
    struct TDone {
        grid::TStringGrid& Grid;
        ~TDone() { Grid.ExportNotification(grid::TStringGrid::esExportDone, -1); }
    } done{grid};

    FLooks.clear();
    FHeldXfs.clear();
    FPlainLooks = !grid.HasAnyCellProperties() && !ExportOptions.HardBorders && !OnGetCellBorderProp;
    FRowFresh = false;
    FTypingDateFormats = TypingDateFormats(DateFormat, TimeFormat);
    FTypedFormats = {};
    const TGridExcelUnits units(xls);
    if (ExportOptions.CellSizes) ExportSizes(xls, grid, units);

    TRowBorderArray borders(static_cast<size_t>(grid.AllColCount()) + 2);
    auto columnOf = [&](int32_t c) { return ExportOptions.HiddenColumns ? c : grid.RealColIndex(c); };
    FColXfs.clear();
    // Hidden rows left out move the rows below them up.
    const bool skipHidden = !ExportOptions.HiddenRows && grid.NumHiddenRows() > 0;
    int32_t skipped = 0;
    const int32_t firstRow = lo.GridStartRow();
    auto exportRow = [&](int32_t r, TPreparedCell* prepared) {
        grid.ExportNotification(grid::TStringGrid::esExportNewRow, r);
        if (skipHidden && grid.IsHiddenRow(r)) {
            ++skipped;
            return;
        }
        const int32_t wr = lo.XlsRow(r) - skipped;
        if (FPlainLooks) {
            FRowXf = xls.GetRowXF(wr);
            FRowFresh = xls.ColCountInRow(wr) == 0;
        }
        for (int32_t c = firstCol; c < colLimit; ++c) {
            const int32_t wc = lo.XlsCol(c);
            if (FStream)
                FStreamAt = static_cast<size_t>(r - firstRow) * static_cast<size_t>(colLimit - firstCol) +
                            static_cast<size_t>(c - firstCol);
            ExportCell(xls, grid, c, columnOf(c), r, wr, wc, used, borders,
                       prepared ? prepared + (c - firstCol) : nullptr);
        }
        if (ExportOptions.Outlines) {
            const int32_t level = grid.GetNodeLevel(r);
            const int32_t span = grid.GetNodeSpan(r);
            if (level >= 0 && level <= 7 && span > 1) xls.SetRowOutlineLevel(wr + 1, wr + span - 1, level);
        }
    };
    const int32_t cols = std::max(colLimit - firstCol, 0);
    const int32_t blockRows = std::max(kPreparedCells / std::max(cols, 1), 16);
    if (!CanPrepareCells(grid) || cols == 0 || grid.RowCount() - firstRow < 2 * blockRows) {
        for (int32_t r = firstRow; r < grid.RowCount(); ++r)
            exportRow(r, nullptr);
        return;
    }
    // A big grid saved as xlsx keeps its cells out of the workbook: see TStreamedGrid.
    if (FStreamWanted && !skipHidden && CanStreamCells(grid, firstRow, firstCol, colLimit)) {
        FStream = std::make_unique<TStreamedGrid>();
        TStreamedGrid& stream = *FStream;
        stream.Grid = &grid;
        stream.RawRtf = ExportOptions.RawRTF;
        stream.DateFormats = FTypingDateFormats;
        stream.FirstGridRow = firstRow;
        stream.GridRows = grid.RowCount() - firstRow;
        stream.FirstSheetRow = lo.XlsRow(firstRow) - 1;
        for (int32_t c = firstCol; c < colLimit; ++c) {
            stream.GridCols.push_back(columnOf(c));
            stream.SheetCols.push_back(lo.XlsCol(c) - 1);
        }
        stream.AssignCells(static_cast<size_t>(stream.GridRows) * static_cast<size_t>(cols));
    } else if (FStreamWanted) {
        // The cells go to the workbook after all: the allocator's free memory goes back first.
        ReturnFreeMemory();
    }
    // Big grids: the texts are read and typed on worker threads a few blocks of rows ahead, while
    // this thread stores them in the workbook in order.
    std::vector<std::vector<TPreparedCell>> slots(platform::OrderedBlockSlots());
    std::vector<TTypingMemo> memos(slots.size());
    std::vector<TBlockTexts> texts(FStream ? slots.size() : 0);
    const int32_t rows = grid.RowCount() - firstRow;
    const size_t blocks = static_cast<size_t>((rows + blockRows - 1) / blockRows);
    auto prepare = [&](size_t block, size_t slot) {
        const int32_t first = firstRow + static_cast<int32_t>(block) * blockRows;
        const int32_t last = std::min(first + blockRows, grid.RowCount());
        std::vector<TPreparedCell>& cells = slots[slot];
        cells.resize(static_cast<size_t>(last - first) * static_cast<size_t>(cols));
        TTypingMemo& memo = memos[slot];
        if (memo.Entries.empty()) memo.Entries.resize(TTypingMemo::kEntries);
        size_t k = 0;
        for (int32_t r = first; r < last; ++r)
            for (int32_t c = firstCol; c < colLimit; ++c)
                PrepareCell(grid, columnOf(c), r, cells[k++], memo);
        if (FStream) texts[slot].Collect(cells);
    };
    auto consume = [&](size_t block, size_t slot) {
        const int32_t first = firstRow + static_cast<int32_t>(block) * blockRows;
        const int32_t last = std::min(first + blockRows, grid.RowCount());
        TPreparedCell* cells = slots[slot].data();
        if (FStream) {
            // The block's distinct texts are looked up ahead of its cells, each brought towards the
            // cache in two steps a few texts before: the slot, then what it names. The texts not
            // noted yet are added by the first cell that holds them, in the cells' order.
            TBlockTexts& block = texts[slot];
            const size_t count = block.First.size();
            block.Known.assign(count, TKnownText{});
            const auto hashOf = [&](size_t j) { return cells[block.First[j]].Hash; };
            for (size_t j = 0; j < count; ++j) {
                if (j + 8 < count) FStream->Prefetch(hashOf(j + 8), 0);
                if (j + 4 < count) FStream->Prefetch(hashOf(j + 4), 1);
                const TPreparedCell& cell = cells[block.First[j]];
                block.Known[j].Id = FStream->Find(cell.Text, cell.Hash);
            }
            FBlockTexts = block.Known.data();
        }
        struct TBlockEnd {
            TKnownText*& Texts;
            ~TBlockEnd() { Texts = nullptr; }
        } blockEnd{FBlockTexts};
        // The shared strings a row looks up are brought towards the cache over the rows before it.
        auto prefetch = [&](int32_t r, int stage) {
            if (r >= last) return;
            const TPreparedCell* row = cells + static_cast<size_t>(r - first) * static_cast<size_t>(cols);
            for (int32_t k = 0; k < cols; ++k) {
                // The text was written on another thread: its characters are read here soon.
                if (stage == 1 && row[k].Ready) __builtin_prefetch(row[k].Text.data());
                if (!FStream && row[k].SharedText) xls.PrefetchSharedString(row[k].Hash, stage);
            }
        };
        for (int32_t r = first; r < last; ++r) {
            prefetch(r + 3, 0);
            prefetch(r + 2, 1);
            prefetch(r + 1, 2);
            exportRow(r, cells + static_cast<size_t>(r - first) * static_cast<size_t>(cols));
        }
        if (FStream) FStream->AddUses(texts[slot].Known);
    };
    platform::RunOrderedBlocks(blocks, prepare, consume);
}

void TGridExcelExport::TBlockTexts::Collect(std::vector<TPreparedCell>& cells) {
    size_t size = 1024;
    while (size < cells.size() * 2)
        size *= 2;
    Slots.assign(size, TSlot{});
    First.clear();
    const size_t mask = size - 1;
    for (size_t k = 0; k < cells.size(); ++k) {
        TPreparedCell& cell = cells[k];
        if (!cell.Ready || !cell.SharedText) continue;
        for (size_t i = cell.Hash & mask;; i = (i + 1) & mask) {
            TSlot& slot = Slots[i];
            if (slot.Text == 0) {
                First.push_back(static_cast<uint32_t>(k));
                slot = {cell.Hash, static_cast<uint32_t>(First.size())};
                cell.BlockText = slot.Text - 1;
                break;
            }
            if (slot.Hash == cell.Hash && cells[First[slot.Text - 1]].Text == cell.Text) {
                cell.BlockText = slot.Text - 1;
                break;
            }
        }
    }
}

bool TGridExcelExport::CanStreamCells(grid::TStringGrid& grid, int32_t firstRow, int32_t firstCol,
                                      int32_t colLimit) const {
    if (!CanPrepareCells(grid) || firstRow < 0 || firstCol < 0 || colLimit <= firstCol) return false;
    // The streamed sheet part holds no error cells.
    if (grid.CellValues().Holds(grid::TCellNumber::TKind::Error)) return false;
    // Only texts typed as values or kept as strings are streamed: a formula, an HTML text, an RTF
    // text or one typing tries as a formula goes the ordinary way, and so the whole grid does.
    const int32_t rows = grid.RowCount() - firstRow;
    constexpr int32_t kRows = 4096;
    const size_t blocks = static_cast<size_t>((rows + kRows - 1) / kRows);
    std::atomic<bool> plain{true};
    auto scan = [&](size_t block, size_t) {
        if (!plain.load(std::memory_order_relaxed)) return;
        const int32_t first = firstRow + static_cast<int32_t>(block) * kRows;
        const int32_t last = std::min(first + kRows, grid.RowCount());
        for (int32_t r = first; r < last; ++r)
            for (int32_t c = firstCol; c < colLimit; ++c) {
                const int32_t a = ExportOptions.HiddenColumns ? c : grid.RealColIndex(c);
                const std::u16string_view text = grid.CellView(a, r);
                if (text.empty()) continue;
                if (grid::TStringGrid::IsRTFCellText(text) ||
                    (text.size() >= 2 && (text[0] == u'=' || text[0] == u'{')) ||
                    (ExportOptions.Formulas && text[0] == u'=') ||
                    (!ExportOptions.RawHTML && text.find(u'<') != std::u16string_view::npos &&
                     text.find(u'>') != std::u16string_view::npos)) {
                    // A text read from a workbook goes out as the string it was.
                    grid::TCellNumber held;
                    if (!grid::TStringGrid::IsRTFCellText(text) && grid.CellValues().Get(a, r, text, held) &&
                        held.Kind == grid::TCellNumber::TKind::Text)
                        continue;
                    plain.store(false, std::memory_order_relaxed);
                    return;
                }
            }
    };
    platform::RunOrderedBlocks(blocks, scan, [](size_t, size_t) {});
    return plain.load();
}

namespace {

// The cell format a cell of the sheet has when it has none of its own: its row's, else its column's.
int32_t DefaultXfAt(TXlsFile& xls, int32_t row, int32_t col) {
    const int32_t rowXf = xls.GetRowXF(row);
    if (rowXf >= 0) return rowXf;
    return std::max(xls.GetColXF(col), 0);
}

bool IsGeneralFormat(std::u16string_view format) {
    constexpr std::u16string_view general = u"general";
    if (format.empty()) return true;
    if (format.size() != general.size()) return false;
    for (size_t i = 0; i < general.size(); ++i) {
        char16_t c = format[i];
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != general[i]) return false;
    }
    return true;
}

} // namespace

void TGridExcelExport::StreamValue(TXlsFile& xls, int32_t wr, int32_t wc, const std::u16string& value, int32_t type,
                                   int32_t xf, const TPreparedCell* prepared) {
    using TKind = TStreamedGrid::TKind;
    TStreamedGrid& stream = *FStream;
    const engine::TTypedText* typed = prepared ? &prepared->Typed : nullptr;
    const bool shared = prepared && prepared->SharedText;
    const uint32_t* hash = shared ? &prepared->Hash : nullptr;
    TKnownText* known = shared && FBlockTexts ? &FBlockTexts[prepared->BlockText] : nullptr;
    const int32_t col = wc - 1;
    if (value.empty()) {
        // A cell with a look of its own only; none where the row or column already gives that look.
        if (xf == xls.GetDefaultXF()) return;
        if (xf != DefaultXfAt(xls, wr, wc)) stream.Note(FStreamAt, xf, TKind::Blank, col);
        return;
    }
    if (type == TExportType::String) {
        stream.Note(FStreamAt, xf, TKind::SharedString, col);
        stream.NoteString(FStreamAt, value, hash ? *hash : TXlsFile::SharedStringHash(value), known);
        return;
    }
    if (type != TExportType::Typed) throw std::logic_error("a streamed cell is not a value");
    const engine::TTypedText t = typed ? *typed : ReadTypedText(value, FTypingDateFormats);
    if (t.FormulaLike) throw std::logic_error("a streamed cell may be a formula");
    // The format typing gives the cell, as storing it would choose it: found by storing the cell
    // and taking it out again.
    auto stored = [&] {
        xls.SetCellFromTypedText(wr, wc, engine::TRichString::Create(value), t, xf, &FTypedFormats);
        const int32_t chosen = xls.GetCellXF(wr, wc);
        xls.SetCellValue(wr, wc, TCellValue::Empty(), DefaultXfAt(xls, wr, wc));
        return chosen;
    };
    // The format chosen for an earlier cell of the same kind and look, else the stored cell's.
    auto remembered = [&](auto& known, const auto& key) {
        const auto found = known.find(key);
        return found != known.end() ? found->second : known.emplace(key, stored()).first->second;
    };
    switch (t.Kind) {
    case engine::TTypedText::TKind::Number: {
        int32_t chosen = xf;
        if (t.HasExponent || t.HasPercent || t.HasCurrency) {
            chosen = remembered(stream.NumberXfs,
                                std::make_tuple(xf, t.HasExponent, t.HasPercent, t.HasCurrency, t.HasDecimals));
        }
        stream.Note(FStreamAt, chosen, TKind::Number, col);
        return;
    }
    case engine::TTypedText::TKind::True:
    case engine::TTypedText::TKind::False:
        stream.Note(FStreamAt, xf, TKind::Boolean, col, t.Kind == engine::TTypedText::TKind::True);
        return;
    case engine::TTypedText::TKind::Date: {
        // A cell format other than General may show the date as typed, which depends on the text.
        auto general = stream.GeneralXfs.find(xf);
        if (general == stream.GeneralXfs.end())
            general = stream.GeneralXfs.emplace(xf, IsGeneralFormat(xls.GetFormat(std::max(xf, 0)).Format)).first;
        int32_t chosen;
        if (!general->second) {
            chosen = stored();
        } else {
            chosen = remembered(stream.DateXfs, std::make_tuple(xf, t.DateFormatId));
        }
        stream.Note(FStreamAt, chosen, TKind::DateTime, col);
        return;
    }
    case engine::TTypedText::TKind::Empty:
    case engine::TTypedText::TKind::Text:
        break;
    }
    int32_t chosen = xf;
    if (t.LineFeed) {
        // Carriage returns alone do not make a multi-line text.
        const auto found = stream.WrapXfs.find(xf);
        if (found != stream.WrapXfs.end()) {
            chosen = found->second;
        } else {
            engine::TDvrFormat format = xls.GetFormat(std::max(xf, 0));
            if (!format.WrapsText()) {
                format.WrapText = true;
                chosen = xls.AddFormat(format);
            }
            stream.WrapXfs.emplace(xf, chosen);
        }
    }
    stream.Note(FStreamAt, chosen, TKind::SharedString, col);
    stream.NoteString(FStreamAt, value, hash ? *hash : TXlsFile::SharedStringHash(value), known);
}

bool TGridExcelExport::CanPrepareCells(grid::TStringGrid& grid) const {
    return FPlainLooks && !OnExportCell && grid.SaveCellKeepsText();
}

void TGridExcelExport::PrepareCell(const grid::TStringGrid& grid, int32_t a, int32_t s, TPreparedCell& cell,
                                   TTypingMemo& memo) const {
    const std::u16string_view view = grid.CellView(a, s);
    cell.Ready = !grid::TStringGrid::IsRTFCellText(view);
    cell.Held = false;
    if (!cell.Ready) return;
    // The slot's string is used again: its buffer is kept.
    cell.Text.assign(view);
    cell.Text = NormalizeText(std::move(cell.Text), ExportOptions.RawRTF);
    cell.MayHoldLink = LinkWanted(cell.Text, grid);
    cell.SharedText = false;
    if (cell.Text.empty()) {
        cell.Type = ExportTypeOf(cell.Text);
        cell.LineBreak = false;
        cell.Typed = {};
        return;
    }
    // A value read from a workbook is written as it was read: its text is not typed.
    if (!grid.CellValues().Empty() && grid.CellValues().Get(a, s, view, cell.HeldValue)) {
        cell.Held = true;
        cell.LineBreak = cell.Text.find(u'\n') != std::u16string::npos;
        cell.Typed = {};
        cell.Type = TExportType::Typed;
        if (cell.HeldValue.Kind == grid::TCellNumber::TKind::Text) {
            cell.Type = TExportType::String;
            cell.SharedText = true;
            cell.Hash = TXlsFile::SharedStringHash(cell.Text);
        }
        return;
    }
    if (!ExportOptions.CellsAsStrings && ReadCount(cell.Text, cell.Typed)) {
        cell.Type = TExportType::Typed;
        cell.LineBreak = false;
        return;
    }
    cell.Hash = TXlsFile::SharedStringHash(cell.Text);
    // The hash is compared first: a text not met lately costs the entry's read alone.
    TTypingMemo::TEntry& known = memo.Entries[cell.Hash % TTypingMemo::kEntries];
    if (!known.Used || known.Hash != cell.Hash || known.Text != cell.Text) {
        known.Used = false; // until it is filled again
        known.Hash = cell.Hash;
        known.Text = cell.Text;
        known.Type = ExportTypeOf(cell.Text);
        known.LineBreak = cell.Text.find(u'\n') != std::u16string::npos;
        known.Typed = known.Type == TExportType::Typed ? TXlsFile::ReadTypedText(cell.Text, FTypingDateFormats)
                                                       : engine::TTypedText{};
        known.Used = true;
    }
    cell.Type = known.Type;
    cell.LineBreak = known.LineBreak;
    cell.Typed = known.Typed;
    cell.SharedText = cell.Type == TExportType::String ||
                      (cell.Type == TExportType::Typed && cell.Typed.Kind == engine::TTypedText::TKind::Text);
}

void TGridExcelExport::ExportSizes(TXlsFile& xls, grid::TStringGrid& grid, const TGridExcelUnits& units) {
    const TLocationOptions& lo = LocationOptions;
    const int32_t offX = ExportOptions.CellMargins ? 0 : grid.XYOffset.X;
    const int32_t offY = ExportOptions.CellMargins ? 0 : grid.XYOffset.Y;
    // Rows of the grid's default height take the sheet's default height; the others get their own.
    const int32_t defaultHeight = grid.DefaultRowHeight();
    xls.SetDefaultRowHeight(units.PixelsToRowHeight(defaultHeight, offY, grid.DPIScale));
    int32_t w = lo.XlsStartRow();
    const bool anyHidden = grid.NumHiddenRows() > 0;
    for (int32_t r = lo.GridStartRow(); r < grid.RowCount(); ++r, ++w) {
        // A hidden row is written hidden, or left out with the rows after it moving up.
        if (anyHidden && grid.IsHiddenRow(r)) {
            if (ExportOptions.HiddenRows)
                xls.SetRowHidden(w, true);
            else
                --w;
            continue;
        }
        const int32_t h = grid.RowHeights(r);
        if (h != defaultHeight) xls.SetRowHeight(w, units.PixelsToRowHeight(h, offY, grid.DPIScale));
    }
    w = lo.XlsStartCol();
    for (int32_t c = lo.GridStartCol(); c < grid.AllColCount(); ++c) {
        if (grid.IsHiddenColumn(c)) {
            if (!ExportOptions.HiddenColumns) continue;
            xls.SetColHidden(w, true);
        }
        xls.SetColWidth(w, units.PixelsToColWidth(grid.ColWidths(c), offX, grid.DPIScale));
        ++w;
    }
}

void TGridExcelExport::ExportCell(TXlsFile& xls, grid::TStringGrid& grid, int32_t c, int32_t a, int32_t s, int32_t wr,
                                  int32_t wc, TUsedPaletteColors& used, TRowBorderArray& borders,
                                  TPreparedCell* prepared) {
    (void)c;
    const bool base = grid.IsBaseCell(a, s);
    int32_t spanX = 1, spanY = 1;
    if (base) grid.CellSpan(a, s, spanX, spanY);
    if (base && (spanX > 1 || spanY > 1)) {
        xls.MergeCells(wr, wc, wr + spanY - 1, wc + spanX - 1);
        FRowFresh = false;
    }

    // A prepared text stands for the base cell's only; the others have none. A streamed cell's
    // text is read where it was prepared.
    if (prepared && (!prepared->Ready || !base)) prepared = nullptr;
    std::u16string own;
    if (prepared) {
        if (!FStream) own = std::move(prepared->Text);
    } else if (base) {
        own = NormalizeText(grid.SaveCell(a, s), ExportOptions.RawRTF);
    }
    const std::u16string& text = prepared && FStream ? prepared->Text : own;
    // A value read from a workbook that the cell still shows is written as that value, in the
    // format it was shown with: its text is not read back.
    grid::TCellNumber number;
    bool held = false;
    if (prepared) {
        held = prepared->Held;
        number = prepared->HeldValue;
    } else {
        held = base && !grid.CellValues().Empty() && grid.CellValues().Get(a, s, grid.CellView(a, s), number);
    }
    // The text is kept for the link only when it may hold one.
    std::u16string linkText;
    if (prepared ? prepared->MayHoldLink : LinkWanted(text, grid)) linkText = text;
    if (!FPlainLooks) {
        TDvrFormat format = xls.GetEffectiveCellFormat(wr, wc);
        grid::TAlignment ha = grid::TAlignment::taLeftJustify;
        if (ExportOptions.CellFormatting) ha = ExportCellLook(xls, grid, a, s, text, used, spanX - 1, borders, format);
        if (base && grid.HasCellProperties(a, s)) {
            int32_t blockWidth = 0, blockHeight = 0;
            for (int32_t i = 0; i < spanX; ++i)
                blockWidth += grid.ColWidths(a + i);
            for (int32_t i = 0; i < spanY; ++i)
                blockHeight += grid.RowHeights(s + i);
            bool afterText = false;
            const int32_t width = ExportCellObjects(xls, grid, a, s, wr, wc, PixelsAt96Dpi(blockWidth, grid.DPIScale),
                                                    PixelsAt96Dpi(blockHeight, grid.DPIScale), afterText);
            // A picture before left-aligned text or after right-aligned text pushes the text aside.
            if (width > 0 &&
                (afterText ? ha == grid::TAlignment::taRightJustify : ha == grid::TAlignment::taLeftJustify))
                format.Indent = static_cast<uint8_t>(std::min((width + 11) / 12, 250));
        }
        if (held) {
            WriteHeld(xls, wr, wc, number, text, format);
        } else {
            WriteValue(xls, grid, a, s, wr, wc, std::move(own), format, nullptr);
        }
        if (!linkText.empty()) ExportHyperlink(xls, grid, linkText, wr, wc);
        if (base && ExportOptions.Comments && grid.IsComment(a, s)) ExportComment(xls, grid, a, s, wr, wc);
        if (OnProgress && base) ReportProgress(grid, s);
        return;
    }
    // In a grid without cell properties or borders a cell's look follows from a few things only:
    // the workbook format under it, whether it is fixed, its column's alignment and a line break.
    // The cell's own format, else its row's, else its column's (as GetEffectiveCellXF finds it,
    // with the row's and the columns' read once).
    int32_t baseXf = FRowFresh ? -1 : xls.GetCellXF(wr, wc);
    if (baseXf < 0) baseXf = FRowXf;
    if (baseXf < 0) {
        if (static_cast<size_t>(wc) >= FColXfs.size()) FColXfs.resize(static_cast<size_t>(wc) + 1, -2);
        int32_t& colXf = FColXfs[static_cast<size_t>(wc)];
        if (colXf == -2) colXf = xls.GetColXF(wc);
        baseXf = colXf;
    }
    if (baseXf < 0) baseXf = xls.GetDefaultXF();
    const bool fixed = s < grid.FixedRows() || a < grid.FixedCols();
    const grid::TAlignment ha = grid.ColumnAlignment(a);
    const bool lineBreak =
        ExportOptions.CellFormatting && (prepared ? prepared->LineBreak : text.find(u'\n') != std::u16string::npos);
    TLookMemo* memo = nullptr;
    for (TLookMemo& m : FLooks)
        if (m.BaseXf == baseXf && m.Fixed == fixed && m.Ha == ha && m.LineBreak == lineBreak) memo = &m;
    if (!memo) {
        TDvrFormat format = xls.GetFormat(baseXf);
        if (ExportOptions.CellFormatting) ExportCellLook(xls, grid, a, s, text, used, spanX - 1, borders, format);
        FLooks.push_back({baseXf, fixed, ha, lineBreak, std::move(format), -1});
        memo = &FLooks.back();
    }
    if (held) {
        WriteHeld(xls, wr, wc, number, text, memo->Format, static_cast<int32_t>(memo - FLooks.data()), prepared);
    } else if (FStream) {
        // Nothing watches a streamed export: a format already added keeps its index.
        if (memo->Xf < 0) memo->Xf = FormatIndex(xls, memo->Format);
        StreamValue(xls, wr, wc, text, prepared ? prepared->Type : ExportTypeOf(text), memo->Xf, prepared);
    } else {
        WriteValue(xls, grid, a, s, wr, wc, std::move(own), memo->Format, &memo->Xf, prepared);
    }
    if (!linkText.empty()) ExportHyperlink(xls, grid, linkText, wr, wc);
    if (OnProgress && base) ReportProgress(grid, s);
}

int32_t TGridExcelExport::HeldXf(TXlsFile& xls, const grid::TCellNumber& held, bool lineBreak, TDvrFormat format) {
    using TKind = grid::TCellNumber::TKind;
    // A text of several lines shows them, as typing it would make it.
    if (held.Kind == TKind::Text) {
        if (lineBreak) format.WrapText = true;
        return FormatIndex(xls, format);
    }
    // The text written is the text shown: a format that adds to it (@" kg") would add twice.
    format.Format = grid::CellNumberFormat(held.Format);
    if (!grid::CellNumberFormatIsOwn(held.Format)) return FormatIndex(xls, format);
    // The workbook's own format stays its own, even where a built-in format shows the same text under
    // the current culture (dd/mm/yyyy is the short date of some): a reader elsewhere sees the same.
    xls.AddOwnNumberFormat(format.Format);
    return xls.AddFormat(format);
}

void TGridExcelExport::WriteHeld(TXlsFile& xls, int32_t wr, int32_t wc, const grid::TCellNumber& held,
                                 const std::u16string& text, const TDvrFormat& format, int32_t look,
                                 const TPreparedCell* prepared) {
    using TKind = grid::TCellNumber::TKind;
    const bool lineBreak =
        held.Kind == TKind::Text && (prepared ? prepared->LineBreak : text.find(u'\n') != std::u16string::npos);
    int32_t xf;
    if (look >= 0) {
        // Cells of one look mostly hold values of a few formats: each pair is made once.
        const uint64_t key = (static_cast<uint64_t>(look) << 32) | (static_cast<uint64_t>(held.Format) << 3) |
                             (static_cast<uint64_t>(held.Kind) << 1) | lineBreak;
        const auto found = FHeldXfs.find(key);
        xf = found != FHeldXfs.end() ? found->second
                                     : FHeldXfs.emplace(key, HeldXf(xls, held, lineBreak, format)).first->second;
    } else {
        xf = HeldXf(xls, held, lineBreak, format);
    }
    if (FStream) {
        using TStreamKind = TStreamedGrid::TKind;
        switch (held.Kind) {
        case TKind::Number:
            FStream->Note(FStreamAt, xf, TStreamKind::Number, wc - 1);
            return;
        case TKind::Text: {
            const bool shared = prepared && prepared->SharedText;
            TKnownText* known = shared && FBlockTexts ? &FBlockTexts[prepared->BlockText] : nullptr;
            FStream->Note(FStreamAt, xf, TStreamKind::SharedString, wc - 1);
            FStream->NoteString(FStreamAt, text, shared ? prepared->Hash : TXlsFile::SharedStringHash(text), known);
            return;
        }
        case TKind::Boolean:
            FStream->Note(FStreamAt, xf, TStreamKind::Boolean, wc - 1, held.Number != 0);
            return;
        case TKind::Error:
            break;
        }
        throw std::logic_error("a streamed cell holds an error");
    }
    switch (held.Kind) {
    case TKind::Number:
        xls.SetCellValue(wr, wc, TCellValue(held.Number), xf);
        break;
    case TKind::Text:
        xls.SetCellValue(wr, wc, TCellValue::CreateString(text), xf);
        break;
    case TKind::Boolean:
        xls.SetCellValue(wr, wc, TCellValue(held.Number != 0), xf);
        break;
    case TKind::Error:
        xls.SetCellValue(wr, wc, TCellValue::CreateError(static_cast<int32_t>(held.Number)), xf);
        break;
    }
}

void TGridExcelExport::ReportProgress(const grid::TStringGrid& grid, int32_t r) {
    const TLocationOptions& lo = LocationOptions;
    TExportProgressEventArgs args = TExportProgressEventArgs::Create(FSheetNum, FSheetTot, r - lo.GridStartRow(),
                                                                     grid.RowCount() - 1 - lo.GridStartRow());
    OnProgress(this, args);
}

int32_t TGridExcelExport::FormatIndex(TXlsFile& xls, const TDvrFormat& format) {
    // Most cells of a grid share a few looks: those are looked up here rather than in the workbook.
    for (size_t i = 0; i < FFormatCache.size(); ++i) {
        if (SameFormat(FFormatCache[i].first, format)) {
            if (i > 0) std::swap(FFormatCache[i], FFormatCache[0]);
            return FFormatCache[0].second;
        }
    }
    const int32_t xf = xls.AddFormat(format);
    if (FFormatCache.size() < 32) {
        FFormatCache.emplace_back(format, xf);
        std::swap(FFormatCache.back(), FFormatCache.front());
    }
    return xf;
}

bool TGridExcelExport::LinkWanted(const std::u16string& text, const grid::TStringGrid& grid) const {
    return ExportOptions.Hyperlinks == THyperlinkExportMode::FirstLink && MayHoldLink(text, grid.URLShow);
}

int32_t TGridExcelExport::ExportTypeOf(const std::u16string& text) const {
    if (ExportOptions.Formulas && text.starts_with(u'=')) return TExportType::Formula;
    if (!ExportOptions.RawHTML && text.find(u'<') != std::u16string::npos && text.find(u'>') != std::u16string::npos)
        return TExportType::Html;
    if (ExportOptions.CellsAsStrings) return TExportType::String;
    return TExportType::Typed;
}

void TGridExcelExport::WriteValue(TXlsFile& xls, grid::TStringGrid& grid, int32_t a, int32_t s, int32_t wr, int32_t wc,
                                  std::u16string text, const TDvrFormat& format, int32_t* knownXf,
                                  const TPreparedCell* prepared) {
    const int32_t type = prepared ? prepared->Type : ExportTypeOf(text);

    if (!OnExportCell) {
        // Nothing can change the format: a format already added keeps its index.
        int32_t xf = knownXf && *knownXf >= 0 ? *knownXf : FormatIndex(xls, format);
        if (knownXf) *knownXf = xf;
        if (FStream) {
            StreamValue(xls, wr, wc, text, type, xf, prepared);
            return;
        }
        WriteTyped(xls, wr, wc, std::move(text), type, DateFormat, TimeFormat, xf,
                   prepared ? &prepared->Typed : nullptr, &FTypedFormats);
        return;
    }
    TExportCellEventArgs args;
    args.GridCol = a;
    args.GridRow = s;
    args.XlsCol = wc;
    args.XlsRow = wr;
    args.Value = TCellValue::CreateString(text);
    args.Format = format;
    args.DateFormat = DateFormat;
    args.TimeFormat = TimeFormat;
    args.ExportType = type;
    OnExportCell(grid, args);

    const int32_t xf = FormatIndex(xls, args.Format);
    if (args.Value.Kind() != engine::TCellValueKind::StringValue) {
        xls.SetCellValue(wr, wc, args.Value, xf);
        return;
    }
    WriteTyped(xls, wr, wc, args.Value.AsStringValue().ToString(), args.ExportType, args.DateFormat, args.TimeFormat,
               xf);
}

std::vector<std::u16string> TGridExcelExport::TypingDateFormats(const std::u16string& dateFormat,
                                                                const std::u16string& timeFormat) {
    std::vector<std::u16string> formats;
    if (!dateFormat.empty()) formats.push_back(dateFormat);
    if (!timeFormat.empty()) formats.push_back(timeFormat);
    if (!dateFormat.empty() && !timeFormat.empty()) formats.push_back(dateFormat + u" " + timeFormat);
    return formats;
}

void TGridExcelExport::WriteAsText(TXlsFile& xls, int32_t wr, int32_t wc, std::u16string value, int32_t xf) {
    engine::TTypedText text;
    text.Kind = engine::TTypedText::TKind::Text;
    // Several lines show as several lines, as typing the text would make them.
    text.LineFeed = value.find(u'\n') != std::u16string::npos;
    xls.SetCellFromTypedText(wr, wc, engine::TRichString::Create(std::move(value)), text, xf);
}

void TGridExcelExport::WriteTyped(TXlsFile& xls, int32_t wr, int32_t wc, std::u16string value, int32_t type,
                                  const std::u16string& dateFormat, const std::u16string& timeFormat, int32_t xf,
                                  const engine::TTypedText* typed, engine::TTypedTextFormats* formats) {
    switch (type) {
    case TExportType::Formula:
        try {
            xls.SetCellValue(wr, wc, TCellValue::CreateFormula(engine::TFormula::Create(value)), xf);
        } catch (const engine::EDevuRerException&) {
            // Not a formula a workbook holds ("=====", a refused link): the text goes as it stands,
            // rather than failing the whole save.
            WriteAsText(xls, wr, wc, std::move(value), xf);
        }
        break;
    case TExportType::Html:
        xls.SetCellFromHtml(wr, wc, xf, value);
        break;
    case TExportType::String:
        if (!value.empty())
            xls.SetCellValue(wr, wc, TCellValue::CreateString(std::move(value)), xf);
        else if (xf != xls.GetDefaultXF())
            xls.SetCellFormat(wr, wc, xf);
        break;
    default: {
        // An empty cell is written only to carry a look of its own.
        if (value.empty()) {
            if (xf != xls.GetDefaultXF()) xls.SetCellFormat(wr, wc, xf);
            break;
        }
        if (typed) {
            xls.SetCellFromTypedText(wr, wc, engine::TRichString::Create(std::move(value)), *typed, xf, formats);
            break;
        }
        xls.SetCellFromRichTextWithXF(wr, wc, engine::TRichString::Create(std::move(value)), xf,
                                      TypingDateFormats(dateFormat, timeFormat));
        break;
    }
    }
}

} // namespace sorvelin::bridge
