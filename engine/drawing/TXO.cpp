/*
 * Reads, edits and writes the text of a drawing object, stored as one record and a chain of
 * CONTINUE records. LoadFromStream takes flags and counts from the record body, gathers first the
 * text and then the font runs from the chain, and keeps the records it did not need in
 * FNextRecords. SaveToStream goes the other way; StoredRunCount, TextRecordsSize and TotalSize
 * work out its output in advance, so a change of layout has to be made in both places. The methods
 * that follow workbook changes touch only the tokens of the link formula.
 */
#include "engine/drawing/TXO.h"

#include <algorithm>

#include "engine/drawing/EscherRecord.h"
#include "engine/drawing/ObjRecord.h"
#include "engine/formats/FontRecord.h"
#include "engine/formulas/TokenManipulator.h"
#include "engine/foundation/ByteUtils.h"
#include "engine/foundation/DataStream.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/ParsedTokenList.h"
#include "engine/model/WorkbookGlobals.h"

namespace sorvelin::engine {

namespace {

// A run as written: its first character and font index.
struct TStoredRun {
    std::int32_t FirstChar;
    std::int32_t Font;
};

} // namespace

// Defined here because the header only forward-declares TObjFormula, and a unique_ptr needs the
// complete type to destroy it.
TTXO::TTXO() = default;
TTXO::~TTXO() = default;

void TTXO::Clear() {
    // 0x0212 is the lock bit 0x200 plus a stored 1 in both alignment fields (1 << 1 and 1 << 4),
    // so a cleared object reads as locked, left and top.
    FFlags = 0x0212;
    FRotation = 0;
    FControlInfo.fill(0);
    FText = TRichString();
    FDefaultFont = TDvrFont();
    FLinkFormula.reset();
    FNextRecords.reset();
}

std::unique_ptr<TBaseClientData> TTXO::CopyTo(const TSheetInfo* sheetInfo) const {
    auto copy = std::make_unique<TTXO>();
    copy->FFlags = FFlags;
    copy->FRotation = FRotation;
    copy->FText = FText;
    copy->FDefaultFont = FDefaultFont;
    // The Arrange methods change tokens in place, so the copy needs a formula of its own.
    if (FLinkFormula) copy->FLinkFormula = FLinkFormula->Clone(sheetInfo);
    return copy;
}

void TTXO::LoadFromStream(const TTXOLoadContext& context, TxBaseRecord& record) {
    Clear();
    const TBytes& body = record.Data;
    // The fixed part is 16 bytes: flags, rotation, six control bytes, text length, run bytes and
    // default font. The reads up to offset 15 rely on this check.
    if (body.size() < 16) Raise(TEngineError::RecordReadError);
    FFlags = BytesToUInt16(body, 0);
    FRotation = BytesToUInt16(body, 2);
    std::copy(body.begin() + 4, body.begin() + 10, FControlInfo.begin());
    const std::int32_t textLength = BytesToUInt16(body, 10);
    // Counted in bytes, 8 for a run; the division further down drops a remainder, so 20 gives 2
    // runs.
    const std::int32_t runBytes = BytesToUInt16(body, 12);
    if (context.Fonts) FDefaultFont = context.Fonts->GetFont(BytesToUInt16(body, 14) & 0x3FF);

    const TxBaseRecord* link = record.Continue.get();
    // The first record that belongs to neither the text nor its runs. Without text nothing is
    // consumed, and the whole chain counts as rest.
    const TxBaseRecord* rest = link;
    if (link && textLength > 0) {
        std::u16string text;
        text.reserve(static_cast<std::size_t>(textLength));
        // Each CONTINUE starts with its own flag byte: 8-bit and UTF-16 pieces may alternate.
        while (static_cast<std::int32_t>(text.size()) < textLength) {
            if (!link || link->Data.empty()) Raise(TEngineError::RecordReadError);
            const bool wide = (link->Data[0] & 1) != 0;
            // Whole characters after the flag byte: a record of 21 bytes holds 20 narrow or 10
            // wide ones. An odd byte at the end of a wide piece is ignored.
            const std::size_t available = (link->Data.size() - 1) / (wide ? 2 : 1);
            const std::size_t take = std::min(available, static_cast<std::size_t>(textLength) - text.size());
            for (std::size_t i = 0; i < take; ++i)
                text.push_back(wide ? static_cast<char16_t>(BytesToUInt16(link->Data, 1 + 2 * i))
                                    : static_cast<char16_t>(link->Data[1 + i]));
            link = link->Continue.get();
        }
        // The runs start in the record after the text, at its first byte.
        const std::size_t runCount = static_cast<std::size_t>(runBytes) / 8;
        // A run may be split between two records, so the bytes are joined first and decoded
        // afterwards.
        std::vector<std::uint8_t> runs;
        runs.reserve(runCount * 8);
        std::size_t position = 0;
        while (runs.size() < runCount * 8) {
            if (!link) Raise(TEngineError::RecordReadError);
            const std::size_t take = std::min(link->Data.size() - position, runCount * 8 - runs.size());
            runs.insert(runs.end(), link->Data.begin() + static_cast<std::ptrdiff_t>(position),
                        link->Data.begin() + static_cast<std::ptrdiff_t>(position + take));
            position += take;
            // A used-up or empty record is left at once. So position is above 0 only inside a
            // partly read record, which is what the choice of rest below depends on.
            if (position == link->Data.size()) {
                link = link->Continue.get();
                position = 0;
            }
        }
        TRTFRunArray rtfRuns;
        rtfRuns.reserve(runCount);
        for (std::size_t i = 0; i < runCount; ++i) {
            // A run takes 8 bytes: first character, font index, and four bytes that are skipped.
            const std::int32_t first = BytesToUInt16(runs, 8 * i);
            const std::int32_t font = (BytesToUInt16(runs, 8 * i + 2)) & 0x3FF;
            rtfRuns.push_back(TRTFRun::Create(first, context.Fonts ? context.Fonts->GetFont(font) : TDvrFont()));
        }
        FText = TRichString::CreateWithRuns(std::move(text), rtfRuns);
        // Whatever follows the runs stays with the object and is not written back.
        rest = link && position > 0 ? link->Continue.get() : link;
    }
    // The records after the text and its runs are taken off the chain.
    if (rest == record.Continue.get()) {
        FNextRecords.reset(record.Continue.release());
    } else {
        // Finds the record just before rest and cuts there; release and reset pass the tail on
        // with a single owner. If the chain was used up, rest is null and so is FNextRecords.
        for (TxBaseRecord* l = record.Continue.get(); l; l = l->Continue.get())
            if (l->Continue.get() == rest) {
                FNextRecords.reset(l->Continue.release());
                break;
            }
    }

    // A zero word here, which is also what SaveToStream writes when there is no formula, means no
    // link. Create gets the offset of this word itself, not of the bytes after it.
    if (body.size() >= 18 && BytesToUInt16(body, 16) != 0) {
        std::size_t at = 16;
        FLinkFormula = TObjFormula::Create(body, context.Cache, context.Names, at);
    }
}

void TTXO::ArrangeInsertRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                              const TArrangeSheetInfo& sheetInfo) {
    if (FLinkFormula && FLinkFormula->HasTokens())
        TTokenManipulator::ArrangeInsertRange(FLinkFormula->Tokens(), range, 0, 0, rowCount, colCount, 0, 0, sheetInfo,
                                              false);
}

void TTXO::ArrangeMoveRange(const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol,
                            const TArrangeSheetInfo& sheetInfo) {
    if (FLinkFormula && FLinkFormula->HasTokens())
        TTokenManipulator::ArrangeMoveRange(FLinkFormula->Tokens(), range, 0, 0, newRow, newCol, sheetInfo);
}

void TTXO::RenameTable(std::u16string_view oldName, std::u16string_view newName) {
    if (FLinkFormula && FLinkFormula->HasTokens()) FLinkFormula->Tokens().RenameTable(oldName, newName);
}

void TTXO::UpdateDeletedNames(IDeletedRanges& deleted) {
    if (FLinkFormula && FLinkFormula->HasTokens())
        TTokenManipulator::UpdateDeletedNames(FLinkFormula->Tokens(), deleted);
}

void TTXO::SetLinkFormula(std::unique_ptr<TObjFormula> formula) {
    // The former formula is destroyed, so pointers taken from GetLinkFormula before this call are
    // no longer valid.
    FLinkFormula = std::move(formula);
}

bool TTXO::HasFormula() const {
    // A formula without tokens counts as none here, while TotalSize and SaveToStream go by the
    // pointer alone.
    return FLinkFormula && FLinkFormula->HasTokens();
}

void TTXO::SetLayout(std::int32_t hAlign, std::int32_t vAlign, std::int32_t rotation, bool lockText) {
    // From public alignment to stored three-bit value, the reverse of GetHAlign and GetVAlign. The
    // public values 0, 4 and 6 have no stored form of their own and become 1.
    static constexpr std::int32_t StoredH[] = {1, 1, 2, 3, 1, 4, 1, 7};
    static constexpr std::int32_t StoredV[] = {1, 2, 3, 4, 7};
    const std::int32_t h = hAlign >= 0 && hAlign < 8 ? StoredH[hAlign] : 1;
    const std::int32_t v = vAlign >= 0 && vAlign < 5 ? StoredV[vAlign] : 1;
    // 0x7E covers bits 1 to 6, both alignment fields, so the other flags survive. Centred and
    // bottom give h = 2 and v = 3, stored as 0x04 | 0x30 = 0x34.
    FFlags = (FFlags & ~0x7E) | (h << 1) | (v << 4);
    FRotation = rotation;
    SetLockText(lockText);
}

std::int32_t TTXO::GetHAlign() const {
    switch ((FFlags >> 1) & 7) {
    case 2:
        return 2;
    case 3:
        return 3;
    case 4:
        return 5;
    case 7:
        return 7;
    default:
        return 1;
    }
}

std::int32_t TTXO::GetVAlign() const {
    switch ((FFlags >> 4) & 7) {
    case 2:
        return 1;
    case 3:
        return 2;
    case 4:
        return 3;
    case 7:
        return 4;
    default:
        return 0;
    }
}

std::int32_t TTXO::StoredRunCount() const {
    const std::int32_t length = FText.Length();
    std::int32_t kept = 0, first = -1, last = -1;
    for (const TRTFRun& run : FText.GetRTFRuns()) {
        if (run.FirstChar > length) continue;
        if (first < 0) first = run.FirstChar;
        last = run.FirstChar;
        ++kept;
    }
    // Adds the missing end runs just as SaveToStream does. Ten characters with a single run at 4
    // give 1 + 1 + 1 = 3; a text without runs gives 2.
    return kept + (kept == 0 || first != 0 ? 1 : 0) + (kept == 0 || last != length ? 1 : 0);
}

std::int32_t TTXO::TextRecordsSize() const {
    const std::int32_t length = FText.Length();
    if (length == 0) return 0;
    const std::int32_t bytes = length * (NeedsWideChars(FText.Value()) ? 2 : 1);
    const std::int32_t records = (bytes + MaxTextBytes - 1) / MaxTextBytes;
    const std::int32_t runs = StoredRunCount();
    const std::int32_t runRecords = (runs + MaxRunsPerRecord - 1) / MaxRunsPerRecord;
    // A text record costs a 4-byte header and a flag byte, a run record its header, and a run 8
    // bytes. 100 narrow characters with 2 runs take 5 + 100 + 4 + 16 = 125.
    return records * 5 + bytes + runRecords * 4 + runs * 8;
}

std::int64_t TTXO::TotalSize(TExcelFile*) {
    // Without a formula two zero bytes are still written. The 20 below is the 4-byte header plus
    // the 16 fixed bytes.
    const std::int32_t formula = FLinkFormula ? FLinkFormula->TotalSize(nullptr) : 2;
    return 20 + formula + TextRecordsSize();
}

void TTXO::ForEachFont(const std::function<void(const TDvrFont&)>& action) const {
    // Same conditions and order as in SaveToStream: named fonts of the kept runs, then the default
    // font. An empty text writes no runs, so their fonts are left out.
    const auto length = static_cast<std::int32_t>(FText.Value().size());
    if (length > 0)
        for (const TRTFRun& run : FText.GetRTFRuns())
            if (run.FirstChar <= length && run.Font.HasName()) action(run.Font);
    if (FDefaultFont.HasName()) action(FDefaultFont);
}

void TTXO::AddFonts(TFontRecordList& fonts) const {
    ForEachFont([&fonts](const TDvrFont& font) { fonts.AddFont(font); });
}

void TTXO::SaveToStream(IDataStream& stream, const TSaveData& saveData) {
    IFormulaWorkbook* workbook = FormulaWorkbookOf(saveData);
    TFontRecordList* fonts = saveData.Globals ? &saveData.Globals->GetFonts() : nullptr;
    const std::vector<std::uint8_t> formula =
        FLinkFormula ? FLinkFormula->Encode(workbook) : std::vector<std::uint8_t>{0, 0};
    const std::u16string& text = FText.Value();
    const auto length = static_cast<std::int32_t>(text.size());
    // Both limits are checked before the first write, so an object that is too long puts nothing
    // in the stream.
    if (length > 0xFFFF) Raise(TEngineError::TextBoxTextTooLong, {length});
    if (16 + formula.size() > static_cast<std::size_t>(MaxDrawingRecordData))
        Raise(TEngineError::ObjectRecordTooLong, {static_cast<std::int64_t>(16 + formula.size())});

    // The runs as written: the kept ones between a leading and a closing run.
    std::vector<TStoredRun> runs;
    auto fontIndex = [&](const TDvrFont& font) { return fonts && font.HasName() ? fonts->AddFont(font) : 0; };
    if (length > 0) {
        std::vector<TStoredRun> kept;
        for (const TRTFRun& run : FText.GetRTFRuns())
            if (run.FirstChar <= length) kept.push_back({run.FirstChar, fontIndex(run.Font)});
        // Added runs point at font index 0. One run at 4 in a text of 10 characters becomes runs
        // at 0, 4 and 10.
        if (kept.empty() || kept.front().FirstChar != 0) runs.push_back({0, 0});
        runs.insert(runs.end(), kept.begin(), kept.end());
        if (kept.empty() || kept.back().FirstChar != length) runs.push_back({length, 0});
    }

    stream.WriteHeader(RecordId, static_cast<std::uint16_t>(16 + formula.size()));
    stream.WriteWord(static_cast<std::uint16_t>(FFlags));
    stream.WriteWord(static_cast<std::uint16_t>(FRotation));
    stream.Write(std::span<const std::uint8_t>(FControlInfo), 6);
    stream.WriteWord(static_cast<std::uint16_t>(length));
    stream.WriteWord(static_cast<std::uint16_t>(length == 0 ? 0 : 8 * runs.size()));
    stream.WriteWord(static_cast<std::uint16_t>(FDefaultFont.HasName() ? fontIndex(FDefaultFont) : 0));
    stream.Write(formula, static_cast<std::int32_t>(formula.size()));
    if (length == 0) return;

    const bool wide = NeedsWideChars(text);
    // MaxTextBytes is even, so no wide character is split between records: 8222 narrow or 4111
    // wide ones fit.
    const std::int32_t charsPerRecord = MaxTextBytes / (wide ? 2 : 1);
    for (std::int32_t start = 0; start < length; start += charsPerRecord) {
        const std::int32_t count = std::min(charsPerRecord, length - start);
        std::vector<std::uint8_t> piece;
        piece.reserve(1 + static_cast<std::size_t>(count) * (wide ? 2 : 1));
        piece.push_back(wide ? 1 : 0);
        for (std::int32_t i = start; i < start + count; ++i) {
            piece.push_back(static_cast<std::uint8_t>(text[static_cast<std::size_t>(i)]));
            if (wide) piece.push_back(static_cast<std::uint8_t>(text[static_cast<std::size_t>(i)] >> 8));
        }
        stream.WriteHeader(DrawingContinueRecordId, static_cast<std::uint16_t>(piece.size()));
        stream.Write(piece, static_cast<std::int32_t>(piece.size()));
    }
    // All runs in one record where they fit, else as many records as they need.
    for (std::size_t start = 0; start < runs.size(); start += MaxRunsPerRecord) {
        // 2000 runs, for example, go out as 1028 and 972.
        const std::size_t count = std::min<std::size_t>(MaxRunsPerRecord, runs.size() - start);
        stream.WriteHeader(DrawingContinueRecordId, static_cast<std::uint16_t>(8 * count));
        for (std::size_t i = start; i < start + count; ++i) {
            stream.WriteWord(static_cast<std::uint16_t>(runs[i].FirstChar));
            stream.WriteWord(static_cast<std::uint16_t>(runs[i].Font));
            stream.WriteCardinal(0);
        }
    }
}

} // namespace sorvelin::engine
