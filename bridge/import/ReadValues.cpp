/*
 * Holds the values behind the grid's texts in two stages. While the rows are still being read,
 * Record stores each value under its XF + 1 and has FirstOf mark which XFs have shown which kind
 * of value. Once the workbook is finished, GeneralHolds checks the values left out on General's
 * word, and Take turns each XF + 1 into a held format, then drops what typing the text gives back.
 * Take moves FValues out, so it serves one call.
 */
#include "bridge/import/ReadValues.h"

#include <algorithm>

#include "bridge/import/ImportedValues.h"
#include "engine/api/CellFormats.h"
#include "engine/api/RowsReadAhead.h"
#include "engine/api/XlsFile.h"

namespace sorvelin::bridge {

using engine::TCellValue;
using engine::TCellValueKind;

bool TReadValues::Record(const TRowBatch& batch, size_t firstCell, size_t endCell, int32_t gr) {
    using TKind = grid::TCellNumber::TKind;
    if (endCell > batch.Cells.size()) return false;
    for (size_t c = firstCell; c < endCell; ++c) {
        const TRowBatch::TCellOut& out = batch.Cells[c];
        // The cell copied came earlier in the batches, so its FShared entry is filled by now. A
        // text not held there leaves its copies without a value too.
        if (out.FromCol >= 0) {
            // A shared string's copy shows the text of the cell it copies.
            if (out.Shared >= 0 && static_cast<size_t>(out.Shared) < FShared.size() &&
                FShared[static_cast<size_t>(out.Shared)].Held)
                FValues.SetHashed(out.Col, gr, {0, 0, TKind::Text}, FShared[static_cast<size_t>(out.Shared)].Hash);
            continue;
        }
        const std::u16string_view text = std::u16string_view(batch.Chars).substr(out.Start, out.Length);
        if (out.Kind == TCellValueKind::StringValue) {
            const bool held = MayBeTypedAsValue(text);
            if (out.Shared >= 0) {
                if (static_cast<size_t>(out.Shared) >= FShared.size())
                    FShared.resize(static_cast<size_t>(out.Shared) + 1);
                // Hashed once here, so SetHashed spares each copy going over the same characters.
                FShared[static_cast<size_t>(out.Shared)] = {held, held ? grid::TCellValues::TextHash(text) : 0};
            }
            if (held) FValues.Set(out.Col, gr, {0, 0, TKind::Text}, text);
            continue;
        }
        if (text.empty()) continue;
        // An XF of -1 gives 0, XF 0 gives 1, XF 15 gives 16: the format stays unsigned and a
        // missing XF keeps a key of its own.
        grid::TCellNumber held{out.Number, static_cast<uint32_t>(std::max(out.XF, -1) + 1), TKind::Number};
        switch (out.Kind) {
        case TCellValueKind::Number:
            // A whole number in General is typed back from its text: held only until Take drops it,
            // it would cost a big sheet of counts 16 bytes a cell meanwhile.
            if (TypingGivesBack({held.Number, 0, TKind::Number}) && General(out.XF)) {
                // The value is gone after this, so its XF must be listed for GeneralHolds.
                if (FirstOf(held.Format, kGeneral)) FGeneralXFs.push_back(held.Format);
                continue;
            }
            // The first number of an XF decides whether the XF shows numbers as dates.
            if (FirstOf(held.Format, kNumber)) FFirstNumbers.emplace(held.Format, held.Number);
            break;
        case TCellValueKind::Boolean:
            held.Kind = TKind::Boolean;
            if (FirstOf(held.Format, kOther)) FOtherXFs.push_back(held.Format);
            break;
        case TCellValueKind::Error:
            held.Kind = TKind::Error;
            if (FirstOf(held.Format, kOther)) FOtherXFs.push_back(held.Format);
            break;
        default:
            continue;
        }
        FValues.Set(out.Col, gr, held, text);
    }
    return true;
}

bool TReadValues::FirstOf(uint32_t xf, uint8_t kind) {
    constexpr uint32_t kTable = uint32_t(1) << 16;
    if (xf < kTable) {
        // Grows to twice the index, within 64 and the bound: 10 gives 64 entries, 100 gives 200,
        // 40000 gives 65536.
        if (xf >= FMet.size()) FMet.resize(std::min(kTable, std::max<uint32_t>(64, 2 * xf)));
        if (FMet[xf] & kind) return false;
        FMet[xf] |= kind;
        return true;
    }
    // The kinds are below 8, so no two pairs share a key: 65536 with kOther is 524290.
    return FMetBeyond.insert(uint64_t(xf) * 8 + kind).second;
}

bool TReadValues::General(int32_t xf) {
    if (!FWatch || xf < 0) return false;
    // Asked of the watch each time, which keeps FGeneral within 65536 entries.
    if (xf >= 0x10000) return FWatch->ShowsGeneral(xf);
    if (static_cast<size_t>(xf) >= FGeneral.size()) FGeneral.resize(static_cast<size_t>(xf) + 1, -1);
    int8_t& known = FGeneral[static_cast<size_t>(xf)];
    if (known < 0) known = FWatch->ShowsGeneral(xf) ? 1 : 0;
    return known == 1;
}

bool TReadValues::GeneralHolds(engine::TXlsFile& xls) const {
    return std::all_of(FGeneralXFs.begin(), FGeneralXFs.end(), [&](uint32_t xfPlusOne) {
        const int32_t xf = std::max(static_cast<int32_t>(xfPlusOne) - 1, 0);
        return ShowsWholeNumbersAsDigits(HeldFormatId(xls, xf, xls.GetFormat(xf).Format));
    });
}

grid::TCellValues TReadValues::Take(engine::TXlsFile& xls) {
    struct TShown {
        uint32_t Format = 0;
        bool Date = false;
    };
    // By XF + 1, as FirstOf marks them.
    std::vector<TShown> shownBy;
    std::unordered_map<uint32_t, TShown> shownBeyond;
    const auto note = [&](uint32_t xfPlusOne, const double* number) {
        const int32_t xf = std::max(static_cast<int32_t>(xfPlusOne) - 1, 0);
        const std::u16string format = xls.GetFormat(xf).Format;
        bool hasDate = false, hasTime = false;
        // Formatting the number tells whether the XF shows a date. Without one, Date stays false.
        if (number) {
            engine::TUIColor color = engine::TUIColor::Empty();
            engine::FormatValueRichWithFlags(TCellValue(*number), format, color, hasDate, hasTime);
        }
        const TShown shown{HeldFormatId(xls, xf, format), hasDate};
        if (xfPlusOne < FMet.size()) {
            if (xfPlusOne >= shownBy.size()) shownBy.resize(FMet.size());
            shownBy[xfPlusOne] = shown;
        } else {
            shownBeyond[xfPlusOne] = shown;
        }
    };
    // These go first: for an XF that also shows numbers, the note below replaces this one, whose
    // Date is false.
    for (const uint32_t xf : FOtherXFs)
        note(xf, nullptr);
    // A number's XF shows it as a date or not.
    for (const auto& [xf, first] : FFirstNumbers)
        note(xf, &first);
    const bool dates1904 = xls.GetDates1904();
    FValues.ForEachValue([&](grid::TCellNumber& n) {
        if (n.Kind == grid::TCellNumber::TKind::Text) return true;
        // Each value that is no text had its XF marked in Record and so noted above, which at()
        // relies on.
        const TShown& shown = n.Format < shownBy.size() ? shownBy[n.Format] : shownBeyond.at(n.Format);
        n.Format = shown.Format;
        // 1 January 1904 is 0 in the 1904 system and 1462 in the 1900 one. The shift comes before
        // TypingGivesBack, which must judge the number and format finally held.
        if (dates1904 && shown.Date && n.Kind == grid::TCellNumber::TKind::Number) n.Number += 1462;
        return !TypingGivesBack(n);
    });
    return std::move(FValues);
}

} // namespace sorvelin::bridge
