/*
 * Reads a chart's BIFF records into a tree, keeps their formulas editable, and copies, sizes and
 * saves that tree. LoadChartBlock asks the loader for raw records, CreateChartRecord picks a class
 * for each, and a BEGIN opens a child list under the record before it. The lists own the records,
 * while a shared TChartCache holds plain pointers to the formula and series records, so each add
 * and removal goes through a list that registers or unregisters them. Formula records keep their
 * stored bytes next to the parsed tokens and write the stored bytes back until the tokens encode
 * differently. Saving walks the tree depth first, each record before its children, which gives
 * back the stream order.
 */
#include "engine/features/ChartRecords.h"

#include <algorithm>
#include <limits>

#include "engine/formats/FontRecord.h"
#include "engine/formats/FormatRecord.h"
#include "engine/formulas/FormulaConvertInternalToBiff8.h"
#include "engine/formulas/FormulaConvertInternalToText.h"
#include "engine/formulas/FormulaWorkbook.h"
#include "engine/formulas/InsertOrMoveTokens.h"
#include "engine/formulas/TokenManipulator.h"
#include "engine/formulas/XlsxChartFormulaRecord.h"
#include "engine/foundation/ByteUtilsLe.h"
#include "engine/foundation/DataStream.h"
#include "engine/foundation/DevuRerErrorInfo.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/InputLimits.h"
#include "engine/foundation/ParsedTokenList.h"
#include "engine/model/BaseRecordLoader.h"
#include "engine/model/FormulaSheetInfo.h"
#include "engine/model/SheetInfo.h"
#include "engine/model/WorkbookGlobals.h"

namespace sorvelin::engine {

namespace R = TChartRecordId;

namespace {

// The fixed part of an AI body: link id at 0, reference type at 1, flags at 2, number format at 4
// and token length at 6, with the formula tokens from 8 on.
constexpr std::int32_t AIHeaderSize = 8;

// Sizes are summed in 64 bits and narrowed here, so a tree too large for a 32-bit size raises an
// error instead of wrapping to a wrong or negative length.
std::int32_t CheckedSize(std::int64_t size) {
    if (size > std::numeric_limits<std::int32_t>::max()) throw EDevuRerException(TEngineError::ArithmeticOverflow);
    return static_cast<std::int32_t>(size);
}
// The colour index that goes with flag 0x08 of a line format; Normalise makes the two agree.
constexpr std::uint16_t AutomaticColorIndex = 77;

// Returns the encoded formula and, in tokenSize, the length the converter reports for the AI
// header. That length is kept apart from the size of the returned bytes and must not be derived
// from it.
TBytes EncodeFormula(IFormulaWorkbook* names, const TParsedTokenList& tokens, std::int32_t& tokenSize) {
    TBytes data;
    tokenSize = 0;
    TFormulaConvertInternalToBiff8::Convert(names, tokens, static_cast<std::int32_t>(TFormulaType::Chart), data,
                                            tokenSize);
    return data;
}

// The two kinds of record whose stored bytes are normalised when read.
void Normalise(std::int32_t id, TBytes& data) {
    // The automatic colour is stored twice, as bit 0x08 of the flags at 8 and as index 77 at 10,
    // and either one sets the other. A record with the flag and index 12 gets index 77; one with
    // index 77 and no flag gets the flag. Shorter records stay as they are.
    if (id == R::LineFormat && data.size() >= 12) {
        std::uint16_t flags = BytesToUInt16(data, 8);
        if (flags & 0x08) {
            data[10] = AutomaticColorIndex;
            data[11] = 0;
        } else if (BytesToUInt16(data, 10) == AutomaticColorIndex) {
            flags |= 0x08;
            PutUInt16(data, 8, flags);
        }
    } else if (id == R::ChartFormat && data.size() >= 18) {
        // The first 16 bytes are zeroed and only bit 0 of the next two is kept, so flags of 0x0007
        // become 0x0001. Bytes from 18 on are untouched.
        std::fill(data.begin(), data.begin() + 16, std::uint8_t{0});
        data[16] &= 0x01;
        data[17] = 0;
    }
}

// Style indexes need moving only between two different workbooks; when either one is unknown or
// both are the same, the stored indexes still hold.
bool MovesStyles(const TSheetInfo* sheetInfo) {
    return sheetInfo && sheetInfo->SourceGlobals && sheetInfo->DestGlobals &&
           sheetInfo->SourceGlobals != sheetInfo->DestGlobals;
}

// The destination's index of a source font (BIFF numbering, index 4 never used).
std::uint16_t MoveFont(const TSheetInfo& info, std::uint16_t index) {
    const TFontRecordList& source = info.SourceGlobals->GetFonts();
    if (source.Count() == 0) return index;
    // Numbering skips 4, so stored index 5 is position 4 in the list and index 4 counts as
    // position 0. With five fonts, index 6 gives position 5, which is out of range, and font 0 is
    // taken instead. The position serves only this check; GetFont is given the stored index.
    const std::int32_t position = index == 4 ? 0 : index > 4 ? index - 1 : index;
    if (position < 0 || position >= source.Count()) index = 0;
    return static_cast<std::uint16_t>(info.DestGlobals->GetFonts().AddFont(source.GetFont(index)));
}

// Goes by way of the format string, because the same index can mean different formats in two
// workbooks; the result is the index the destination gives that string.
std::uint16_t MoveNumberFormat(const TSheetInfo& info, std::uint16_t index) {
    return static_cast<std::uint16_t>(
        info.DestGlobals->GetFormats().AddFormat(info.SourceGlobals->GetFormats().GetFormatString(index)));
}

// A copy into another workbook names that workbook's fonts and number formats.
void MoveStyleIndexes(TBytes& data, std::int32_t id, const TSheetInfo* sheetInfo) {
    // Rewrites data in place, so callers must pass the bytes of the copy, not those of the source
    // record. A record too short to hold its index is left as it is.
    if (!MovesStyles(sheetInfo)) return;
    const TSheetInfo& info = *sheetInfo;
    switch (id) {
    case R::FontX:
        if (data.size() >= 2) PutUInt16(data, 0, MoveFont(info, BytesToUInt16(data, 0)));
        break;
    case R::IFmt:
        if (data.size() >= 2) PutUInt16(data, 0, MoveNumberFormat(info, BytesToUInt16(data, 0)));
        break;
    case R::ALRuns:
        // Font indexes lie four bytes apart from offset 4 on: 4, 8, 12 and so forth. The bound
        // leaves out an index cut off at the end.
        for (std::size_t at = 4; at + 2 <= data.size(); at += 4)
            PutUInt16(data, at, MoveFont(info, BytesToUInt16(data, at)));
        break;
    case R::FBI:
        if (data.size() >= 10) PutUInt16(data, 8, MoveFont(info, BytesToUInt16(data, 8)));
        break;
    case R::AI:
        if (data.size() >= 6) PutUInt16(data, 4, MoveNumberFormat(info, BytesToUInt16(data, 4)));
        break;
    default:
        break;
    }
}

} // namespace

// ---- cache ----

void TChartCache::LinkChildSeries() {
    // Parent numbers count from 1, so a stored 3 means Series[2]; 0, a number out of range or a
    // series naming itself leaves the series where it is. Going from the end to the start means an
    // erase shifts only entries already visited, and the next i is still right.
    for (std::int32_t i = static_cast<std::int32_t>(Series.size()) - 1; i >= 0; --i) {
        TChartSeriesRecord* series = Series[static_cast<std::size_t>(i)];
        const std::int32_t parent = series->ParentNumber() - 1;
        if (parent < 0 || parent >= static_cast<std::int32_t>(Series.size()) || parent == i) continue;
        Series[static_cast<std::size_t>(parent)]->ChildSeries.push_back(series);
        Series.erase(Series.begin() + i);
    }
}

// ---- base record ----

TChartBaseRecord::TChartBaseRecord(std::int32_t id, std::unique_ptr<TContinueRecord>& continueRecord, TBytes data)
    : TxBaseRecord(id, continueRecord, std::move(data)) {}

TChartBaseRecord::TChartBaseRecord(std::int32_t id, TBytes data) : TxBaseRecord(id, std::move(data)) {}

TChartBaseRecord::~TChartBaseRecord() = default;

// The cache matters only on the first call; a list that already exists stays bound to the cache it
// was made with.
TChartRecordList& TChartBaseRecord::EnsureChildren(TChartCache& cache) {
    if (!FChildren) FChildren = std::make_unique<TChartRecordList>(cache);
    return *FChildren;
}

// The plain record copy takes no cache to register children in, so a record that has any must be
// copied with CopyChartRecord and is refused here.
TRecordPtr TChartBaseRecord::DoCopyTo(const TSheetInfo* sheetInfo) {
    if (FChildren) Raise(TEngineError::AdapterInternalError);
    return TxBaseRecord::DoCopyTo(sheetInfo);
}

TRecordPtr TChartBaseRecord::ShallowClone() const {
    return TRecordPtr(NewOfSameKind().release());
}

// Derived classes override this so that a copy keeps its class. Register finds series and formula
// records by their type, and a series copied as a base record would be missing from the cache.
std::unique_ptr<TChartBaseRecord> TChartBaseRecord::NewOfSameKind() const {
    return std::make_unique<TChartBaseRecord>(Id, Data);
}

void TChartBaseRecord::SaveSelf(IDataStream& stream, const TSaveData& saveData) {
    TxBaseRecord::SaveToStream(stream, saveData, 0);
}

std::int32_t TChartBaseRecord::SelfSize() {
    return TxBaseRecord::TotalSize();
}

// SaveSelf is the part a derived class replaces; the order of record first, children after is
// fixed here and must match TotalSize.
void TChartBaseRecord::SaveToStream(IDataStream& stream, const TSaveData& saveData, std::int32_t) {
    SaveSelf(stream, saveData);
    if (FChildren) FChildren->SaveToStream(stream, saveData);
}

std::int32_t TChartBaseRecord::TotalSize() {
    std::int64_t total = SelfSize();
    if (FChildren) total += FChildren->TotalSize();
    return CheckedSize(total);
}

// Leaves out only this record's own headers, four bytes for itself and four for each continuation.
// Children count with theirs. A 10-byte body with a 6-byte continuation has a self size of 24 and
// gives 16.
std::int32_t TChartBaseRecord::TotalSizeNoHeaders() {
    std::int64_t total = SelfSize() - 4;
    for (const TContinueRecord* link = Continue.get(); link; link = link->Continue.get())
        total -= 4;
    if (FChildren) total += FChildren->TotalSize();
    return CheckedSize(total);
}

std::unique_ptr<TChartBaseRecord> TChartBaseRecord::CopyChartRecord(TChartCache& cache,
                                                                    const TSheetInfo* sheetInfo) const {
    std::unique_ptr<TChartBaseRecord> copy = NewOfSameKind();
    CopyBodyTo(*copy, sheetInfo);
    // The indexes are moved in the copy's bytes, after the body has been copied, so the source
    // stays unchanged. The children then register in the cache passed in, not in that of the
    // source.
    MoveStyleIndexes(copy->Data, Id, sheetInfo);
    if (FChildren) copy->EnsureChildren(cache).CopyFrom(*FChildren, sheetInfo);
    return copy;
}

// ---- series and series text ----

std::int32_t TChartSeriesRecord::ParentNumber() const {
    if (!FChildren) return 0;
    // Looks from the end, so the last usable parent record decides. The number counts from 1, and
    // 0 says the series has no parent.
    for (std::int32_t i = FChildren->Count() - 1; i >= 0; --i) {
        const TChartBaseRecord& child = FChildren->Item(i);
        if (child.Id == R::SerParent && child.Data.size() >= 2) return child.GetWord(0);
    }
    return 0;
}

std::unique_ptr<TChartBaseRecord> TChartSeriesRecord::NewOfSameKind() const {
    return std::make_unique<TChartSeriesRecord>(Id, Data);
}

std::unique_ptr<TChartSeriesTextRecord> TChartSeriesTextRecord::CreateFromText(std::u16string_view text) {
    // The length is stored in one byte, hence the limit of 255 UTF-16 units. The flag byte 1 marks
    // two-byte characters: "Hi" is stored as 0, 0, 2, 1 and then four bytes of text.
    if (text.size() > 255) Raise(TEngineError::InvalidString);
    TBytes data{0, 0, static_cast<std::uint8_t>(text.size()), 1};
    for (char16_t c : text)
        AppendUInt16(data, c);
    return std::make_unique<TChartSeriesTextRecord>(R::SeriesText, std::move(data));
}

std::u16string TChartSeriesTextRecord::GetText() const {
    if (Data.size() < 4) return {};
    const std::size_t count = Data[2];
    const bool wide = Data[3] & 1;
    // The stated length is checked before any character is read: three wide characters need 10
    // bytes, three narrow ones 7. A record that falls short gives an empty text, not part of one.
    if (Data.size() < 4 + count * (wide ? 2 : 1)) return {};
    std::u16string text;
    for (std::size_t i = 0; i < count; ++i)
        text.push_back(wide ? static_cast<char16_t>(BytesToUInt16(Data, 4 + 2 * i))
                            : static_cast<char16_t>(Data[4 + i]));
    return text;
}

std::unique_ptr<TChartBaseRecord> TChartSeriesTextRecord::NewOfSameKind() const {
    return std::make_unique<TChartSeriesTextRecord>(Id, Data);
}

// ---- layouts and extension data ----

std::int32_t TCrtLayout12Record::GetLayoutKind() const {
    if (Data.size() < 26) return 0;
    // Any non-zero word among the four at 18 to 24 makes the kind 7, whatever the flags say.
    // Otherwise the kind is bits 1 to 4 of the word at 16, so 0x0006 gives 3. A record under 26
    // bytes also gives 0.
    for (std::size_t offset : {18u, 20u, 22u, 24u})
        if (GetWord(offset) != 0) return 7;
    return (GetWord(16) >> 1) & 0x0F;
}

std::unique_ptr<TChartBaseRecord> TCrtLayout12Record::NewOfSameKind() const {
    return std::make_unique<TCrtLayout12Record>(Id, Data);
}

std::int32_t TCrtMlFrtRecord::GetPointStyle(std::int32_t defaultStyle) const {
    // The length and both tags must match exactly, or the caller's default comes back.
    if (Data.size() != 30 || GetWord(18) != 19 || GetWord(22) != 34) return defaultStyle;
    static constexpr std::int32_t Styles[] = {0, 2, 1, 3, 4, 5, 6, 7, 8, 9};
    const std::int32_t code = GetWord(24);
    // Codes 35 to 44 index the table from 0, so 36 gives style 2 and 37 gives style 1; codes
    // outside that range give the default.
    return code >= 35 && code <= 44 ? Styles[code - 35] : defaultStyle;
}

bool TCrtMlFrtRecord::GetLegendOverlay(bool& overlay) const {
    // False means the record holds no overlay setting, and overlay is then left untouched. The
    // setting itself comes back through the argument, so callers must look at both.
    if (Data.size() < 25 || GetWord12() <= 9 || GetWord(18) != 15 || Data[20] != 2 || GetWord(22) != 47) return false;
    overlay = Data[24] == 1;
    return true;
}

std::unique_ptr<TChartBaseRecord> TCrtMlFrtRecord::NewOfSameKind() const {
    return std::make_unique<TCrtMlFrtRecord>(Id, Data);
}

// ---- AI ----

TChartAIRecord::TChartAIRecord(std::int32_t id, std::unique_ptr<TContinueRecord>& continueRecord, TBytes data)
    : TChartBaseRecord(id, continueRecord, std::move(data)) {}

TChartAIRecord::~TChartAIRecord() = default;

std::unique_ptr<TChartAIRecord> TChartAIRecord::CreateFromBiff(std::unique_ptr<TContinueRecord>& continueRecord,
                                                               TBytes data, IFormulaWorkbook* names,
                                                               TFunctionCache* cache) {
    // The link id and reference type are required. Anything else missing or unusable leaves a
    // record without a formula that keeps its stored bytes.
    if (data.size() < 2) RaiseFileInvalid();
    // Noted before construction, because the constructor takes the continuation by reference and
    // may empty it.
    const bool chained = continueRecord != nullptr;
    auto record = std::make_unique<TChartAIRecord>(R::AI, continueRecord, std::move(data));
    const TBytes& body = record->Data;
    record->LinkId = body[0];
    record->ReferenceType = body[1];
    if (body.size() < AIHeaderSize || chained) return record;
    record->LinkFlags = BytesToUInt16(body, 2);
    record->NumberFormatIndex = BytesToUInt16(body, 4);
    const std::int32_t cce = BytesToUInt16(body, 6);
    // The tokens must lie wholly inside the body: a token length of 7 needs at least 15 bytes.
    if (cce == 0 || static_cast<std::size_t>(AIHeaderSize + cce) > body.size()) return record;
    try {
        bool aggregate = false, subtotal = false;
        std::unique_ptr<TParsedTokenList> tokens = TTokenManipulator::ParseBiff8Formula(
            names, -1, -1, cache, false, cce, AIHeaderSize, body, aggregate, subtotal);
        std::int32_t size = 0;
        // What later encodings are compared with is this fresh encoding of the parsed tokens, not
        // the stored bytes. An untouched formula therefore counts as unchanged even where the
        // converter would write it differently. The encoding also comes before FFormula is set, so
        // if it throws, the record has no formula at all rather than one without its comparison
        // value.
        TBytes encoding = EncodeFormula(names, *tokens, size);
        record->FFormula = std::make_unique<TXlsxChartFormulaRecord>(std::move(tokens));
        record->FReadEncoding = std::move(encoding);
        record->FNames = names;
    } catch (const Exception&) {
        // Kept as stored: the formula cannot follow edits, but nothing of it is lost.
    }
    return record;
}

std::unique_ptr<TChartAIRecord> TChartAIRecord::CreateNew(std::uint8_t linkId, std::unique_ptr<TParsedTokenList> tokens,
                                                          IFormulaWorkbook* names) {
    std::unique_ptr<TContinueRecord> none;
    auto record = std::make_unique<TChartAIRecord>(R::AI, none, TBytes(AIHeaderSize, 0));
    record->LinkId = linkId;
    // SetDefinition rewrites the header only from byte 1 on, so the link id has to be in place
    // before it runs.
    record->Data[0] = linkId;
    record->SetDefinition(std::move(tokens), names);
    return record;
}

void TChartAIRecord::SetDefinition(std::unique_ptr<TParsedTokenList> tokens, IFormulaWorkbook* names) {
    if (Data.size() < AIHeaderSize) Data.resize(AIHeaderSize, 0);
    // Header only, linked number format: the formula is encoded when saved.
    Data.resize(AIHeaderSize);
    Continue.reset();
    std::fill(Data.begin() + 2, Data.end(), std::uint8_t{0});
    LinkFlags = 0;
    NumberFormatIndex = 0;
    // With no read encoding to match, Body has to build the record from the new tokens.
    FReadEncoding.clear();
    FBody.clear();
    if (FChildren) {
        // Clear takes the children out of the cache before they are destroyed; dropping the list
        // alone would leave the cache pointing at freed records.
        FChildren->Clear();
        FChildren.reset();
    }
    if (tokens && tokens->Count() > 0) {
        ReferenceType = 2;
        FFormula = std::make_unique<TXlsxChartFormulaRecord>(std::move(tokens));
        FNames = names;
    } else {
        // No definition is written as a literal without text, as the series' other parts are.
        ReferenceType = 1;
        FFormula.reset();
    }
    Data[1] = ReferenceType;
}

TParsedTokenList* TChartAIRecord::Tokens() const {
    return FFormula ? FFormula->GetTokens() : nullptr;
}

std::u16string TChartAIRecord::GetDefinitionText(IFormulaWorkbook* names) const {
    // Type 1 takes its text from the last series text child, type 2 from the tokens. Other types,
    // and a type 2 formula that could not be parsed, give an empty text.
    if (ReferenceType == 1) {
        if (!FChildren) return {};
        for (std::int32_t i = FChildren->Count() - 1; i >= 0; --i)
            if (auto* text = dynamic_cast<const TChartSeriesTextRecord*>(&FChildren->Item(i))) return text->GetText();
        return {};
    }
    if (ReferenceType != 2 || !Tokens()) return {};
    return TFormulaConvertInternalToText::AsString(*Tokens(), -1, -1, nullptr, names, -1, false, false, false, true, 0);
}

// Encodes the tokens on each call, which is how edits to them are noticed without a changed flag.
// If the result equals FReadEncoding, Data itself is returned, along with any bytes stored after
// the tokens. Otherwise FBody is rebuilt from the 8 header bytes, the new token length and the
// encoding. The reference is good only until the next call or change of the record.
const TBytes& TChartAIRecord::Body() {
    if (!FFormula) return Data;
    std::int32_t cce = 0;
    TBytes encoding = EncodeFormula(FNames, *FFormula->GetTokens(), cce);
    if (encoding == FReadEncoding) return Data;
    FBody.assign(Data.begin(), Data.begin() + AIHeaderSize);
    PutUInt16(FBody, 6, static_cast<std::uint16_t>(cce));
    FBody.insert(FBody.end(), encoding.begin(), encoding.end());
    return FBody;
}

void TChartAIRecord::SaveSelf(IDataStream& stream, const TSaveData& saveData) {
    const TBytes& body = Body();
    // The address tells which buffer came back. Stored data goes the usual way, with its
    // continuations; a rebuilt body is written alone, as the paths here that set a formula do so
    // on a record without a continuation.
    if (&body == &Data) return TChartBaseRecord::SaveSelf(stream, saveData);
    SaveDataToStream(stream, body);
}

std::int32_t TChartAIRecord::SelfSize() {
    const TBytes& body = Body();
    if (&body == &Data) return TChartBaseRecord::SelfSize();
    // Four bytes for the header: a formula of 7 bytes makes a body of 15 and a size of 19. Asking
    // Body here as SaveSelf does keeps the size equal to what is written.
    return CheckedSize(static_cast<std::int64_t>(body.size()) + 4);
}

std::unique_ptr<TChartBaseRecord> TChartAIRecord::CopyChartRecord(TChartCache& cache,
                                                                  const TSheetInfo* sheetInfo) const {
    // The copy carries the current formula as its stored body.
    TBytes body = const_cast<TChartAIRecord*>(this)->Body();
    MoveStyleIndexes(body, Id, sheetInfo);
    std::unique_ptr<TContinueRecord> chain;
    // The temporary holder lets CopyBodyTo copy the continuation chain, which is then moved out;
    // the holder's own body is dropped.
    if (Continue) {
        TxBaseRecord holder(Id, TBytes{});
        CopyBodyTo(holder, sheetInfo);
        chain = std::move(holder.Continue);
    }
    IFormulaWorkbook* names = sheetInfo && sheetInfo->DestGlobals ? FormulaWorkbookOf(sheetInfo->DestGlobals) : FNames;
    TFunctionCache* cache2 = names ? &names->GetFunctionCache() : nullptr;
    std::unique_ptr<TChartAIRecord> copy;
    // Within one workbook the current body is simply parsed again. Across workbooks the tokens are
    // cloned and their sheets rearranged for the destination.
    if (FFormula && sheetInfo && sheetInfo->IsCrossWorkbook()) {
        // Sheet references are re-read in the destination: keep the tokens, re-encoded there.
        copy = std::make_unique<TChartAIRecord>(Id, chain, std::move(body));
        copy->LinkId = LinkId;
        copy->ReferenceType = ReferenceType;
        copy->LinkFlags = LinkFlags;
        // Read from the copied body, where MoveStyleIndexes has already put the destination's
        // number format; this record's own field still names the source's.
        copy->NumberFormatIndex = copy->Data.size() >= 6 ? BytesToUInt16(copy->Data, 4) : NumberFormatIndex;
        std::unique_ptr<TParsedTokenList> tokens = FFormula->GetTokens()->Clone(true, cache2);
        TTokenManipulator::ArrangeSheetsOnly(*tokens, ArrangeSheetInfoOf(sheetInfo));
        // Left empty so that Body encodes the rearranged tokens instead of returning bytes that
        // still refer to the source workbook.
        copy->FReadEncoding.clear();
        copy->FFormula = std::make_unique<TXlsxChartFormulaRecord>(std::move(tokens));
        copy->FNames = names;
    } else {
        copy = CreateFromBiff(chain, std::move(body), names, cache2);
    }
    if (FChildren) copy->EnsureChildren(cache).CopyFrom(*FChildren, sheetInfo);
    return copy;
}

// Edits reach only parsed formulas. A record without one, here and in the methods below, stays as
// it was stored.
void TChartAIRecord::ArrangeInsertRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                                        const TArrangeSheetInfo& sheetInfo) {
    if (FFormula) FFormula->ArrangeInsertRange(range, rowCount, colCount, 0, 0, sheetInfo);
}

void TChartAIRecord::ArrangeMoveRange(const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol,
                                      const TArrangeSheetInfo& sheetInfo) {
    if (FFormula) FFormula->ArrangeMoveRange(range, newRow, newCol, sheetInfo);
}

void TChartAIRecord::ArrangeInsertSheets(const TArrangeSheetInfo& sheetInfo) {
    if (!FFormula) return;
    FFormula->DropSheetBounds();
    FFormula->ArrangeInsertSheets(0, 0, sheetInfo);
}

void TChartAIRecord::RenameTable(std::u16string_view oldName, std::u16string_view newName) {
    if (FFormula) FFormula->RenameTable(oldName, newName);
}

void TChartAIRecord::UpdateDeletedNames(IDeletedRanges& deleted) {
    if (!Tokens() || Tokens()->Count() == 0) return;
    try {
        TTokenManipulator::UpdateDeletedNames(*Tokens(), deleted);
    } catch (const EDevuRerException& e) {
        // Only a token that could not be adjusted is reported anew, as an error about a chart
        // formula that names the token; other errors pass through unchanged.
        if (e.Error() != TEngineError::TokenNotAdjusted) throw;
        Raise(TEngineError::ChartFormulaToken, {static_cast<std::int32_t>(e.Token())});
    }
}

bool TChartAIRecord::Has3DRefs() const {
    return FFormula && FFormula->Has3DRefs();
}

// ---- lists ----

TChartRecordList::~TChartRecordList() = default;

// Registers this record alone, since its children registered when they were added to their own
// list. Cache order is the order of adding, not the place in the tree.
void TChartRecordList::Register(TChartBaseRecord& record) {
    if (auto* ai = dynamic_cast<TChartAIRecord*>(&record))
        FCache->AIRecords.push_back(ai);
    else if (auto* series = dynamic_cast<TChartSeriesRecord*>(&record))
        FCache->Series.push_back(series);
}

void TChartRecordList::Unregister(TChartBaseRecord& record) {
    auto drop = [](auto& list, auto* item) { list.erase(std::remove(list.begin(), list.end(), item), list.end()); };
    if (auto* ai = dynamic_cast<TChartAIRecord*>(&record)) {
        drop(FCache->AIRecords, ai);
    } else if (auto* series = dynamic_cast<TChartSeriesRecord*>(&record)) {
        drop(FCache->Series, series);
        // Once linked, a child series is no longer in the main list but in its parent's
        // ChildSeries, so those lists must be searched as well.
        for (TChartSeriesRecord* other : FCache->Series)
            drop(other->ChildSeries, series);
    }
    // Goes down through all descendants, because destroying a record destroys its whole subtree
    // and the cache would keep pointers into it.
    if (TChartRecordList* children = record.Children())
        for (std::int32_t i = 0; i < children->Count(); ++i)
            children->Unregister(children->Item(i));
}

void TChartRecordList::Add(std::unique_ptr<TChartBaseRecord> record) {
    Register(*record);
    FItems.push_back(std::move(record));
}

void TChartRecordList::Insert(std::int32_t index, std::unique_ptr<TChartBaseRecord> record) {
    // An index out of range is moved to the nearest end, whereas Delete raises an error for one.
    index = std::clamp(index, 0, Count());
    Register(*record);
    FItems.insert(FItems.begin() + index, std::move(record));
}

void TChartRecordList::Delete(std::int32_t index) {
    if (index < 0 || index >= Count()) Raise(TEngineError::AdapterInternalError);
    // Must come before the erase, which destroys the record that the cache still points to.
    Unregister(*FItems[static_cast<std::size_t>(index)]);
    FItems.erase(FItems.begin() + index);
}

void TChartRecordList::Clear() {
    for (auto& record : FItems)
        Unregister(*record);
    FItems.clear();
}

void TChartRecordList::CopyFrom(const TChartRecordList& source, const TSheetInfo* sheetInfo) {
    // Each copy arrives with its children already copied and registered, so Add has only the
    // record itself left to register.
    for (const auto& record : source.FItems)
        Add(record->CopyChartRecord(*FCache, sheetInfo));
}

void TChartRecordList::SaveToStream(IDataStream& stream, const TSaveData& saveData) {
    for (auto& record : FItems)
        record->SaveToStream(stream, saveData, 0);
}

std::int64_t TChartRecordList::TotalSize() {
    std::int64_t total = 0;
    for (auto& record : FItems)
        total += record->TotalSize();
    return total;
}

// ---- reading ----

std::unique_ptr<TChartBaseRecord> CreateChartRecord(std::int32_t id, std::unique_ptr<TContinueRecord>& continueRecord,
                                                    TBytes data, IFormulaWorkbook* names, TFunctionCache* cache) {
    // The class chosen here decides what Register and the typed readers find later, so a record
    // kind with behaviour of its own needs a case here. Only kinds without one are normalised.
    switch (id) {
    case R::AI:
        return TChartAIRecord::CreateFromBiff(continueRecord, std::move(data), names, cache);
    case R::Series:
        return std::make_unique<TChartSeriesRecord>(id, continueRecord, std::move(data));
    case R::SeriesText:
        return std::make_unique<TChartSeriesTextRecord>(id, continueRecord, std::move(data));
    case R::CrtLayout12:
    case R::CrtLayout12A:
        return std::make_unique<TCrtLayout12Record>(id, continueRecord, std::move(data));
    case R::CrtMlFrt:
        return std::make_unique<TCrtMlFrtRecord>(id, continueRecord, std::move(data));
    default:
        Normalise(id, data);
        return std::make_unique<TChartBaseRecord>(id, continueRecord, std::move(data));
    }
}

namespace {

constexpr std::size_t MaxChartSeries = 255;

// Passes over the block (BEGIN ... END) that follows a record left out, when one follows; the blocks
// it lies in count towards the nesting bound.
void SkipChartBlock(TBaseRecordLoader& loader, std::int32_t outerDepth) {
    constexpr std::uint16_t EofId = 0x000A;
    // The header is that of the record still to be read, so without a BEGIN there is no block and
    // nothing is consumed.
    if (loader.RecordHeader.Id != R::Begin) return;
    std::int32_t depth = outerDepth;
    // Stops once depth is back where it began. From an outer depth of 1, BEGIN, BEGIN, END, END
    // gives 2, 3, 2, 1. The stream ending inside the block makes the file invalid.
    do {
        const std::int32_t id = loader.RecordHeader.Id;
        if (id == EofId) RaiseFileInvalid();
        loader.LoadRawRecord();
        if (id == R::Begin && ++depth > MaxFileNestingDepth()) RaiseFileInvalid();
        if (id == R::End) --depth;
    } while (depth > outerDepth);
}

} // namespace

void LoadChartBlock(TBaseRecordLoader& loader, TChartRecordList& list, IFormulaWorkbook* names, TFunctionCache* cache) {
    constexpr std::uint16_t EofId = 0x000A;
    std::vector<TChartRecordList*> stack;
    TChartRecordList* current = &list;
    std::int32_t depth = 0;
    bool skippedSeries = false;
    for (;;) {
        // Taken before loading, because LoadRawRecord moves the header on to the next record.
        const std::int32_t id = loader.RecordHeader.Id;
        // A chart block never holds the end of its substream (nor of the stream: the loader stands
        // an EOF in for it).
        if (id == EofId) RaiseFileInvalid();
        std::unique_ptr<TxBaseRecord> raw = loader.LoadRawRecord();
        // A chart holds at most 255 series; a few bytes of record each, they would otherwise grow the
        // model without end. The rest go with their blocks, traced once.
        if (id == R::Series && list.Cache().Series.size() >= MaxChartSeries) {
            if (list.Cache().Series.size() == MaxChartSeries && !skippedSeries && TraceEnabled())
                TraceError(std::make_unique<TRecoveryDroppedItem>(
                    u"More series than a chart holds: the rest are left out.", u"chart series", u"SERIES"));
            skippedSeries = true;
            // The skipped block counts from the current depth, so leaving a series out does not
            // get its contents past the nesting limit.
            SkipChartBlock(loader, depth);
            continue;
        }
        std::unique_ptr<TChartBaseRecord> record =
            CreateChartRecord(id, raw->Continue, std::move(raw->Data), names, cache);
        if (id == R::Begin) {
            TChartBaseRecord* owner = current->Last();
            // A BEGIN needs a record before it that can own a block and has none yet. A second
            // block after the same record is refused, as the first one already gave it children.
            if (!owner || owner->Id < R::Units || owner->Children()) Raise(TEngineError::InvalidChart);
            TChartRecordList& children = owner->EnsureChildren(current->Cache());
            // BEGIN becomes the first child and END the last, so saving a record and then its
            // children writes the block whole, with no special case for the markers.
            children.Add(std::move(record));
            stack.push_back(current);
            current = &children;
            // Everything that walks the record tree later recurses into it.
            if (++depth > MaxFileNestingDepth()) RaiseFileInvalid();
        } else if (id == R::End) {
            --depth;
            current->Add(std::move(record));
            // An END without a BEGIN takes depth to -1 and has to be caught before the stack,
            // empty at that point, is read.
            if (depth < 0) RaiseFileInvalid();
            current = stack.back();
            stack.pop_back();
            // Reading ends when the outermost block closes. Records before that block are added to
            // the list itself, and those after it are left to the loader.
            if (depth == 0) break;
        } else {
            current->Add(std::move(record));
        }
    }
    // Linking waits for the whole block: the parent record is a child read after its series, and
    // parent numbers count positions in the complete series list.
    list.Cache().LinkChildSeries();
}

} // namespace sorvelin::engine
