/*
 * Keeps defined names as raw record bodies and finds them by text and scope. A TNameRecord edits
 * its body bytes in place and decodes just the name and scope into fields; the comment, over-long
 * texts and table tokens stay beside the body. TNameRecordList holds the records in list order,
 * while TNameCache keeps bare pointers to them sorted by text and then scope, and refreshes list
 * positions when a lookup needs them. Since the tree sorts by text and scope, a cached record
 * should leave it before either changes and go back afterwards.
 */
#include "engine/model/NameRecordList.h"

#include <algorithm>

#include "engine/foundation/ByteUtilsLe.h"
#include "engine/foundation/DataStream.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/ParsedTokenList.h"
#include "engine/foundation/PxlStream.h"
#include "engine/foundation/StringComparers.h"
#include "engine/foundation/XlsNamedRange.h"
#include "engine/model/References.h"
#include "engine/model/SheetInfo.h"
#include "engine/model/TableHooks.h"
#include "engine/model/WorkbookGlobals.h"

namespace sorvelin::engine {

namespace {

constexpr std::uint16_t NameCmtRecordId = 0x0894;

std::int32_t CompareText(std::u16string_view a, std::u16string_view b) {
    return GetOrdinalComparer().Compare(a, b);
}

bool SameText(std::u16string_view a, std::u16string_view b) {
    return GetOrdinalComparer().Equals(a, b);
}

// Joins the data of the record and of its continue chain, in chain order, into a fresh copy.
// Offsets found in the result can therefore lie beyond the end of record.Data.
TBytes ChainBody(const TxBaseRecord& record) {
    TBytes result = record.Data;
    for (const TxBaseRecord* c = record.Continue.get(); c; c = c->Continue.get())
        result.insert(result.end(), c->Data.begin(), c->Data.end());
    return result;
}

// One character above 0xFF makes the whole text two bytes per character; an empty text counts as
// narrow.
bool Wide(std::u16string_view text) {
    return std::any_of(text.begin(), text.end(), [](char16_t c) { return c > 0xFF; });
}

// Writes the low byte first. With wide false the high byte is dropped, so the flag has to come
// from Wide on the same text.
void AppendChars(TBytes& body, std::u16string_view text, bool wide) {
    for (char16_t c : text) {
        body.push_back(static_cast<std::uint8_t>(c));
        if (wide) body.push_back(static_cast<std::uint8_t>(c >> 8));
    }
}

// Where the name's characters end in a body: the header, the option byte and the characters.
std::size_t NameEnd(const TBytes& body) {
    const std::size_t count = body[3];
    // Without the option byte only an empty name fits; past the body otherwise.
    if (body.size() <= TNameRecord::HeaderSize) return count == 0 ? TNameRecord::HeaderSize : body.size() + 1;
    const std::size_t charSize = (body[TNameRecord::HeaderSize] & 1) ? 2 : 1;
    // A 5-character name in 16-bit characters ends at 14 + 1 + 5 * 2 = 25. The result can lie past
    // the body; Decode refuses such a record.
    return TNameRecord::HeaderSize + 1 + count * charSize;
}

// Where the menu, description, help and status texts begin: they end the body, each an option
// byte (bit 0: 16-bit characters) and the characters, the four lengths in characters at bytes
// 10..13. The formula before them holds its tokens and the extra bytes of array constants, so
// the texts begin at the first place from the tokens' end from which they fill the body
// exactly; without texts, or when none fits, they take nothing.
std::size_t NameTextsStart(const TBytes& body, std::size_t formulaStart) {
    const std::size_t end = body.size();
    if (end < TNameRecord::HeaderSize) return std::max(formulaStart, end);
    // The fewest bytes the texts can take, with one byte per character: lengths 3, 0, 5, 0 give (1
    // + 3) + (1 + 5) = 10.
    std::size_t narrow = 0;
    for (std::size_t i = 10; i < TNameRecord::HeaderSize; ++i)
        if (body[i] != 0) narrow += 1 + body[i];
    if (narrow == 0) return end;
    const std::size_t tokens = static_cast<std::size_t>(body[4] | (body[5] << 8));
    // Walks the four texts from a candidate start. An option byte above 1 or a text that overruns
    // the body rules the place out, and so does anything left over at the end.
    const auto fills = [&](std::size_t at) {
        for (std::size_t i = 10; i < TNameRecord::HeaderSize; ++i) {
            if (body[i] == 0) continue;
            if (at >= end || body[at] > 1) return false;
            const std::size_t size = 1 + static_cast<std::size_t>(body[i]) * (body[at] == 1 ? 2 : 1);
            if (size > end - at) return false;
            at += size;
        }
        return at == end;
    };
    // The first test keeps the subtraction in the second from wrapping round, as both sides are
    // unsigned.
    if (formulaStart > end || tokens > end - formulaStart) return end;
    // With tokens ending at 27, a body of 37 bytes and lengths 3, 0, 5, 0, the first place tried
    // is 27, and two narrow texts fill the remaining 10 bytes. The search stops once even narrow
    // texts would no longer fit.
    for (std::size_t at = formulaStart + tokens; at + narrow <= end; ++at)
        if (fills(at)) return at;
    return end;
}

// The two bits under 0x60 vary while the low five bits name the token, so 0x3A, 0x5A and 0x7A all
// have base 0x1A. A plain 0x1A is refused because neither of those bits is set.
bool Is3dToken(std::uint8_t ptg) {
    const std::uint8_t base = ptg & 0x1F;
    return (ptg & 0x60) != 0 && (base == 0x1A || base == 0x1B);
}

} // namespace

// ---- TNameRecord ----

TNameRecord::TNameRecord(std::int32_t id, std::unique_ptr<TContinueRecord>& continueRecord, TBytes data)
    : TxBaseRecord(id, continueRecord, std::move(data)) {
    Decode();
}

TNameRecord::TNameRecord(std::int32_t id, TBytes data) : TxBaseRecord(id, std::move(data)) {
    Decode();
}

TBytes TNameRecord::FullBody() const {
    return ChainBody(*this);
}

// Checks the sizes before it reads name or scope. The header has to lie whole in Data, not just in
// the joined body, because edits such as SetShortcut write to Data directly.
void TNameRecord::Decode() {
    const TBytes body = FullBody();
    if (body.size() < HeaderSize) RaiseFileInvalid();
    const std::size_t end = NameEnd(body);
    const std::size_t tail = static_cast<std::size_t>(body[4] | (body[5] << 8));
    // The end of the name is tested first, so that the space left for the tokens cannot wrap below
    // zero.
    if (end > body.size() || tail > body.size() - end || Data.size() < HeaderSize) RaiseFileInvalid();
    const std::size_t count = body[3];
    FName.assign(count, u'\0');
    if (count > 0) {
        const bool wide = (body[HeaderSize] & 1) != 0;
        for (std::size_t i = 0; i < count; ++i)
            FName[i] = wide ? static_cast<char16_t>(body[HeaderSize + 1 + 2 * i] | (body[HeaderSize + 2 + 2 * i] << 8))
                            : static_cast<char16_t>(body[HeaderSize + 1 + i]);
    }
    const std::uint16_t itab = GetWord(8);
    // The body stores the sheet counted from one, with 0 for a workbook-level name: 0 becomes -1
    // and 3 becomes 2.
    FScope = itab == 0 ? -1 : itab - 1;
}

// Lays out header, option byte, name and formula, then lets the constructor decode the result.
// tokenSize counts the tokens alone, while formula may also hold array constant bytes behind them;
// a tokenSize larger than the formula makes Decode raise FileInvalid.
std::unique_ptr<TNameRecord> TNameRecord::Create(const std::u16string& name, std::int32_t scope, std::int32_t options,
                                                 const TBytes& formula, std::int32_t tokenSize) {
    if (name.size() > 255) Raise(TEngineError::InvalidString);
    TBytes body(HeaderSize, 0);
    body[0] = static_cast<std::uint8_t>(options);
    body[1] = static_cast<std::uint8_t>(options >> 8);
    body[3] = static_cast<std::uint8_t>(name.size());
    body[4] = static_cast<std::uint8_t>(tokenSize);
    body[5] = static_cast<std::uint8_t>(tokenSize >> 8);
    // Adding one reverses what Decode does: scope -1 is stored as 0 and scope 2 as 3.
    body[8] = static_cast<std::uint8_t>(scope + 1);
    body[9] = static_cast<std::uint8_t>((scope + 1) >> 8);
    const bool wide = Wide(name);
    body.push_back(wide ? 1 : 0);
    AppendChars(body, name, wide);
    body.insert(body.end(), formula.begin(), formula.end());
    return std::make_unique<TNameRecord>(RecordId, std::move(body));
}

TNameRecord::~TNameRecord() = default;

void TNameRecord::SetTableTokens(std::unique_ptr<TParsedTokenList> tokens) {
    FTableTokens = std::move(tokens);
}

TRecordPtr TNameRecord::ShallowClone() const {
    // The body holds the name whole but for what is kept beside it: the comment, long texts and
    // table references go with it.
    auto clone = std::make_unique<TNameRecord>(Id, FullBody());
    clone->FComment = FComment;
    if (FLongTexts) clone->FLongTexts = std::make_unique<TTexts>(*FLongTexts);
    if (FTableTokens) clone->FTableTokens = FTableTokens->Clone(false, nullptr);
    return TRecordPtr(clone.release());
}

void TNameRecord::CheckXlsTexts() const {
    // A longer text is refused rather than cut, so that no part of it is lost without a word.
    if (FLongTexts || FName.size() > 255 || FComment.size() > 255) Raise(TEngineError::NameTooLong, {255});
}

// Builds a 12-byte header that starts with the record id, then both lengths, then both texts with
// an option byte before each. AddComment reads the same offsets back. A 4-character name with a
// 10-character comment, both narrow, takes 12 + 4 + 5 + 11 = 32 bytes. An empty result means that
// no comment record is written.
TBytes TNameRecord::CommentBody() const {
    if (FComment.empty()) return {};
    const std::u16string& name = FName;
    const std::u16string& comment = FComment;
    TBytes body(12, 0);
    body[0] = static_cast<std::uint8_t>(NameCmtRecordId);
    body[1] = static_cast<std::uint8_t>(NameCmtRecordId >> 8);
    for (const std::u16string* text : {&name, &comment}) {
        body.push_back(static_cast<std::uint8_t>(text->size()));
        body.push_back(static_cast<std::uint8_t>(text->size() >> 8));
    }
    for (const std::u16string* text : {&name, &comment}) {
        const bool wide = Wide(*text);
        body.push_back(wide ? 1 : 0);
        AppendChars(body, *text, wide);
    }
    return body;
}

// Makes every check before the first write, so a name that is passed over leaves no bytes in the
// stream. That happens to function names, to empty or too long names, to names on a sheet that is
// not written, and to formulas whose tokens cannot be converted.
void TNameRecord::SaveToPxl(TPxlStream& stream, const TPxlSaveData& saveData) {
    if (IsFunction() || FName.empty() || FName.size() > 255) return;
    // Workbook-level names keep this value; a sheet-level name gets the written sheet's index plus
    // one.
    std::int32_t sheet = 0xFFFF;
    if (FScope >= 0) {
        const std::int32_t written = saveData.MapSheet(FScope);
        if (written < 0) return;
        sheet = written + 1;
    }
    TBytes tokens;
    if (!saveData.NameFormulaTokens(GetTokenSize(), GetFormulaBytes(), tokens)) return;
    stream.WriteByte(24);
    stream.WriteWord((GetOptions() & 0x01) ? 1 : 0);
    stream.WriteByte(static_cast<std::uint8_t>(FName.size()));
    stream.WriteWord(static_cast<std::int32_t>(tokens.size()));
    stream.WriteWord(sheet);
    stream.WriteChars(FName);
    stream.WriteBytes(tokens);
}

void TNameRecord::SaveToStream(IDataStream& stream, const TSaveData& saveData, std::int32_t value) {
    CheckXlsTexts();
    const TBytes comment = CommentBody();
    // Only a letter is a shortcut an xls file holds; anything else is written as none.
    const char16_t shortcut = GetShortcut();
    const bool letter = (shortcut >= u'A' && shortcut <= u'Z') || (shortcut >= u'a' && shortcut <= u'z');
    if (!letter && shortcut != 0) {
        // The byte is changed just for the write and put back on both paths, so that neither a
        // finished nor a failed save alters the record in memory.
        Data[2] = 0;
        try {
            TxBaseRecord::SaveToStream(stream, saveData, value);
        } catch (...) {
            Data[2] = static_cast<std::uint8_t>(shortcut);
            throw;
        }
        Data[2] = static_cast<std::uint8_t>(shortcut);
    } else {
        TxBaseRecord::SaveToStream(stream, saveData, value);
    }
    if (comment.empty()) return;
    // The comment follows its name directly as a record of its own.
    stream.WriteHeader(NameCmtRecordId, static_cast<std::uint16_t>(comment.size()));
    stream.Write(comment, static_cast<std::int32_t>(comment.size()));
}

// Has to agree with what SaveToStream writes: the extra 4 bytes are the id and length in front of
// the comment body. Over-long texts raise here too, so asking for the size already refuses them.
std::int32_t TNameRecord::TotalSize() {
    CheckXlsTexts();
    const std::size_t comment = CommentBody().size();
    return TxBaseRecord::TotalSize() + (comment == 0 ? 0 : 4 + static_cast<std::int32_t>(comment));
}

TRecordPtr TNameRecord::DoCopyTo(const TSheetInfo*) {
    return ShallowClone();
}

// Puts the new name between the old header and what followed the old name, so formula and texts
// survive. NameEnd has to measure the old body, as the result already carries the new length. The
// joined body includes the continue data, which is why the chain is dropped afterwards. The length
// goes into one byte, so callers check the limit of 255 first.
void TNameRecord::Rebuild(const std::u16string& name) {
    const TBytes body = FullBody();
    TBytes result(body.begin(), body.begin() + HeaderSize);
    result[3] = static_cast<std::uint8_t>(name.size());
    const bool wide = Wide(name);
    result.push_back(wide ? 1 : 0);
    AppendChars(result, name, wide);
    result.insert(result.end(), body.begin() + static_cast<std::ptrdiff_t>(NameEnd(body)), body.end());
    Data = std::move(result);
    Continue.reset();
    FName = name;
}

// Tells no cache about the new text. A record that is in a TNameCache has to be filed again, which
// Reindex does after the change.
void TNameRecord::SetName(const std::u16string& name) {
    if (SameText(name, FName) && name.size() == FName.size()) return;
    if (name.size() > 255) Raise(TEngineError::InvalidString);
    Rebuild(name);
}

// Writes the stored word and FScope together so that they cannot drift apart. Any negative scope
// becomes -1, stored as 0.
void TNameRecord::SetScope(std::int32_t scope) {
    SetWord(8, static_cast<std::uint16_t>(scope < 0 ? 0 : scope + 1));
    FScope = scope < 0 ? -1 : scope;
}

// Returns the tokens with any array constant bytes, but without the texts behind them, so the
// result can be longer than GetTokenSize.
TBytes TNameRecord::GetFormulaBytes() const {
    const TBytes body = FullBody();
    const std::size_t start = std::min(NameEnd(body), body.size());
    return TBytes(body.begin() + static_cast<std::ptrdiff_t>(start),
                  body.begin() + static_cast<std::ptrdiff_t>(NameTextsStart(body, start)));
}

// Replaces the bytes between the name and the texts. If the name ends at 25 and the old formula
// has 7 bytes, everything from 32 on is kept.
void TNameRecord::SetFormula(const TBytes& formula, std::int32_t tokenSize) {
    const TBytes body = FullBody();
    const std::size_t start = NameEnd(body);
    // Has to be worked out while Data still holds the old formula and token size, which
    // GetFormulaBytes depends on.
    const std::size_t end = start + GetFormulaBytes().size();
    TBytes result(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(start));
    result[4] = static_cast<std::uint8_t>(tokenSize);
    result[5] = static_cast<std::uint8_t>(tokenSize >> 8);
    result.insert(result.end(), formula.begin(), formula.end());
    result.insert(result.end(), body.begin() + static_cast<std::ptrdiff_t>(end), body.end());
    Data = std::move(result);
    Continue.reset();
    // The table tokens belong to the formula just replaced and would contradict the new one.
    FTableTokens.reset();
}

// Create leaves the shortcut byte and the four text lengths at zero, so these are set again
// afterwards. The formula and its table tokens are what the copy leaves behind.
std::unique_ptr<TNameRecord> TNameRecord::EmptiedCopy() const {
    auto copy = Create(FName, FScope, GetOptions(), {}, 0);
    copy->Id = Id;
    copy->FComment = FComment;
    copy->SetShortcut(GetShortcut());
    copy->SetTexts(GetTexts());
    return copy;
}

void TNameRecord::SetShortcut(char16_t shortcut) {
    // The shortcut has one byte, so a character above 0xFF is stored as no shortcut.
    if (Data.size() > 2) Data[2] = shortcut > 0xFF ? 0 : static_cast<std::uint8_t>(shortcut);
}

// Long texts win over the body, whose four lengths SetTexts has set to zero in that case.
// Otherwise the texts are read one after the other, and a zero length takes no bytes at all, not
// even an option byte.
TNameRecord::TTexts TNameRecord::GetTexts() const {
    if (FLongTexts) return *FLongTexts;
    TTexts texts;
    const TBytes body = FullBody();
    if (body.size() < HeaderSize) return texts;
    std::size_t at = NameTextsStart(body, std::min(NameEnd(body), body.size()));
    std::u16string* targets[] = {&texts.Menu, &texts.Description, &texts.Help, &texts.Status};
    for (std::size_t i = 0; i < 4; ++i) {
        const std::size_t count = body[10 + i];
        // NameTextsStart gives the body's end unless the texts fill the rest of it exactly.
        if (count == 0 || at >= body.size()) continue;
        const bool wide = (body[at] & 1) != 0;
        const std::size_t size = count * (wide ? 2 : 1);
        if (size > body.size() - at - 1) break;
        for (std::size_t k = 0; k < count; ++k)
            targets[i]->push_back(wide ? static_cast<char16_t>(body[at + 1 + 2 * k] | (body[at + 2 + 2 * k] << 8))
                                       : static_cast<char16_t>(body[at + 1 + k]));
        at += 1 + size;
    }
    return texts;
}

// A length has one byte in the header, so a single text over 255 characters moves all four to
// FLongTexts and leaves none in the body. Setting texts that fit brings them back into the body
// and drops FLongTexts.
void TNameRecord::SetTexts(const TTexts& texts) {
    const std::u16string* sources[] = {&texts.Menu, &texts.Description, &texts.Help, &texts.Status};
    const bool tooLong =
        std::any_of(std::begin(sources), std::end(sources), [](const std::u16string* t) { return t->size() > 255; });
    FLongTexts = tooLong ? std::make_unique<TTexts>(texts) : nullptr;
    const TBytes body = FullBody();
    const std::size_t start = std::min(NameEnd(body), body.size());
    TBytes result(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(start));
    // Read before Data and the lengths change, because the old lengths are what separates the
    // formula from the old texts.
    const TBytes formula = GetFormulaBytes();
    result.insert(result.end(), formula.begin(), formula.end());
    for (std::size_t i = 0; i < 4; ++i) {
        result[10 + i] = tooLong ? 0 : static_cast<std::uint8_t>(sources[i]->size());
        if (tooLong || sources[i]->empty()) continue;
        const bool wide = Wide(*sources[i]);
        result.push_back(wide ? 1 : 0);
        AppendChars(result, *sources[i], wide);
    }
    Data = std::move(result);
    Continue.reset();
}

// Moves the scope when sheets come or go before it; a negative count stands for deletion. With
// position 2, scope 4 becomes 7 for count 3 and 3 for count -1, while scope 1 stays. Names on the
// deleted sheets themselves are for the caller to handle first.
void TNameRecord::ArrangeInsertSheets(std::int32_t position, std::int32_t count) {
    if (FScope < 0 || FScope >= 0xFFFF || FScope < position) return;
    const std::int32_t value = FScope + count;
    if (value > 0xFFFB) Raise(TEngineError::TooManySheets, {value, 0xFFFB});
    SetScope(value);
}

// Gives a local sheet just for a formula that consists of one 3-D reference and nothing else, and
// -1 for other formulas or an index outside the reference table.
std::int32_t TNameRecord::ReferencedSheet(const TReferences& references) const {
    const TBytes formula = GetFormulaBytes();
    const std::int32_t tokens = GetTokenSize();
    if (formula.empty() || !Is3dToken(formula[0])) return -1;
    const bool area = (formula[0] & 0x1F) == 0x1B;
    // The token byte and the 2-byte reference index are followed by 4 bytes for a cell or 8 for an
    // area: 1 + 2 + 4 = 7 and 1 + 2 + 8 = 11. More tokens mean a longer expression.
    if (tokens != (area ? 11 : 7) || formula.size() < static_cast<std::size_t>(tokens)) return -1;
    const std::int32_t ref = formula[1] | (formula[2] << 8);
    if (ref >= references.GetExternRefCount()) return -1;
    return references.GetLocalSheet(ref);
}

// Makes a copy whose scope is InsSheet. Its formula is changed just when it is a lone 3-D
// reference, and then just in the reference index.
std::unique_ptr<TNameRecord> TNameRecord::CopyForSheet(const TSheetInfo& sheetInfo) const {
    auto copy = std::make_unique<TNameRecord>(Id, FullBody());
    copy->FComment = FComment;
    if (FLongTexts) copy->FLongTexts = std::make_unique<TTexts>(*FLongTexts);
    copy->SetScope(sheetInfo.InsSheet);
    TWorkbookGlobals* source = sheetInfo.SourceGlobals;
    TWorkbookGlobals* dest = sheetInfo.DestGlobals ? sheetInfo.DestGlobals : source;
    if (!source || !dest) return copy;
    const std::int32_t sheet = ReferencedSheet(source->References());
    // The formula's first byte is the token, so the reference index starts one byte further on.
    const std::size_t at = NameEnd(copy->Data) + 1;
    if (sheet < 0 || copy->Continue || at + 2 > copy->Data.size()) return copy;
    std::int32_t ref = -1;
    // A reference to the copied sheet itself moves to the new sheet. One to another sheet has to
    // be carried into the other workbook's table, but within the same workbook its index is still
    // right.
    if (sheet == sheetInfo.SourceFormulaSheet)
        ref = dest->References().GetOrAddLocalSheetRef1(dest->GetSheetCount(), sheetInfo.InsSheet);
    else if (sheetInfo.IsCrossWorkbook())
        ref = dest->References().CopyRef(copy->Data[at] | (copy->Data[at + 1] << 8), sheetInfo);
    else
        return copy;
    // The field is an unsigned word, so any negative result is stored as the one value 0xFFFF.
    if (ref < 0) ref = 0xFFFF;
    copy->Data[at] = static_cast<std::uint8_t>(ref);
    copy->Data[at + 1] = static_cast<std::uint8_t>(ref >> 8);
    return copy;
}

// ---- TNameCache ----

namespace {

// Text decides before scope, so records with the same text lie side by side and a text-only key
// covers them as one range. "Tax" with scope -1 sorts before "Tax" with scope 2, yet the two
// compare equal when textOnly is set.
std::int32_t CompareKeys(std::u16string_view aText, std::int32_t aScope, std::u16string_view bText, std::int32_t bScope,
                         bool textOnly) {
    const std::int32_t c = CompareText(aText, bText);
    if (c != 0 || textOnly) return c;
    return aScope < bScope ? -1 : aScope > bScope ? 1 : 0;
}

} // namespace

bool TNameCache::TOrder::operator()(const TNameRecord* a, const TNameRecord* b) const {
    return CompareKeys(a->GetName(), a->GetScope(), b->GetName(), b->GetScope(), false) < 0;
}

// The mixed overloads allow a search by key without building a record. Both take TextOnly from the
// key, so the two directions agree on which entries match.
bool TNameCache::TOrder::operator()(const TNameRecord* a, const TKey& b) const {
    return CompareKeys(a->GetName(), a->GetScope(), b.Text, b.Scope, b.TextOnly) < 0;
}

bool TNameCache::TOrder::operator()(const TKey& a, const TNameRecord* b) const {
    return CompareKeys(a.Text, a.Scope, b->GetName(), b->GetScope(), a.TextOnly) < 0;
}

bool TNameCache::Contains(std::u16string_view text) const {
    return FEntries.find(TKey{text, 0, true}) != FEntries.end();
}

TNameRecord* TNameCache::FindRecord(std::u16string_view text, std::int32_t scope) const {
    const auto it = FEntries.find(TKey{text, scope, false});
    return it == FEntries.end() ? nullptr : *it;
}

// Renumbers just when a record was found and earlier edits made positions stale, so a series of
// edits costs one pass at the next lookup. Returns -1 when nothing matches.
std::int32_t TNameCache::GetListIndex(TNameRecordList& names, std::u16string_view text, std::int32_t scope) {
    TNameRecord* record = FindRecord(text, scope);
    if (!record) return -1;
    if (!FPositionsValid) {
        names.Renumber();
        FPositionsValid = true;
    }
    return record->CachedPosition;
}

TNameCache::TEntries::const_iterator TNameCache::Locate(const TNameRecord* record) const {
    // Equal text and scope do not prove that it is the same record, so pointers are compared
    // within the range.
    const auto [first, last] = FEntries.equal_range(TKey{record->GetName(), record->GetScope(), false});
    for (auto it = first; it != last; ++it)
        if (*it == record) return it;
    // Not where its text sorts (changed behind the cache): look everywhere.
    return std::find(FEntries.begin(), FEntries.end(), record);
}

void TNameCache::Insert(TNameRecord* record) {
    FEntries.insert(record);
}

void TNameCache::Remove(const TNameRecord* record) {
    const auto it = Locate(record);
    if (it != FEntries.end()) FEntries.erase(it);
}

// For a record whose name or scope has already changed: Locate falls back to a full search when
// the new key no longer leads to it.
void TNameCache::Reindex(TNameRecord* record) {
    Remove(record);
    Reinsert(record);
}

// Expects the record to be out of the tree, since the name may change here. Sheet-level records go
// in under the name they have; workbook-level ones are first made unique.
void TNameCache::Reinsert(TNameRecord* record) {
    if (record->GetScope() < 0) MakeUniqueName(record);
    Insert(record);
}

// Looks for a free workbook-level name. If "Tax" is taken it tries "ref?0_Tax", then "ref?1_Tax";
// each try starts from the original text, so prefixes do not pile up.
void TNameCache::MakeUniqueName(TNameRecord* record) {
    const std::u16string text = record->GetName();
    std::u16string candidate = text;
    for (std::int32_t i = 0;; ++i) {
        TNameRecord* other = FindRecord(candidate, -1);
        if (!other || other == record) break;
        const std::string digits = std::to_string(i);
        candidate = u"ref?" + std::u16string(digits.begin(), digits.end()) + u"_" + text;
    }
    if (candidate != text) record->SetName(candidate);
}

// Visits the names in order of scope, not of list position, until the callback returns true. The
// callback must not remove names, because the walk still holds iterators into the tree.
void TNameCache::ForEachWithName(TNameRecordList& names, std::u16string_view text,
                                 const std::function<bool(std::int32_t)>& callback) {
    const auto [first, last] = FEntries.equal_range(TKey{text, 0, true});
    if (first == last) return;
    if (!FPositionsValid) {
        names.Renumber();
        FPositionsValid = true;
    }
    for (auto it = first; it != last; ++it)
        if (callback((*it)->CachedPosition)) return;
}

void TNameCache::OnAdd(TNameRecord* record, bool appendedAtEnd, std::int32_t count) {
    Insert(record);
    // An append moves no other record, so known positions stay good: with count 5, which includes
    // the new record, it sits at 4. An insertion further up shifts those behind it.
    if (appendedAtEnd)
        record->CachedPosition = count - 1;
    else
        FPositionsValid = false;
}

void TNameCache::OnDelete(TNameRecord* record, bool wasLast) {
    Remove(record);
    // Removing the last record leaves the positions of the others as they were.
    if (!wasLast) FPositionsValid = false;
}

// The old record still has to be alive, as Remove reads its name and scope. No other record moves,
// so the positions stay valid, and a null record simply leaves the slot without an entry.
void TNameCache::OnReplace(TNameRecord* old, TNameRecord* record, std::int32_t index) {
    if (old) Remove(old);
    if (!record) return;
    Insert(record);
    record->CachedPosition = index;
}

// ---- TNameRecordList ----

TNameRecordList::~TNameRecordList() {
    // Drops the bare pointers while the records they point to still exist.
    FCache.Clear();
}

void TNameRecordList::OnAdd(TNameRecord* record, std::int32_t index) {
    // The count already includes the new record here, so the last index is GetCount() - 1.
    if (record) FCache.OnAdd(record, index >= GetCount() - 1, GetCount());
}

void TNameRecordList::OnDelete(TNameRecord* record, std::int32_t index) {
    // Here the record is still counted, so the same comparison finds the last one before it goes.
    if (record) FCache.OnDelete(record, index == GetCount() - 1);
}

std::int32_t TNameRecordList::IndexOfName(std::int32_t scope, std::u16string_view text) {
    return FCache.GetListIndex(*this, text, scope);
}

// The sheet is counted from one, so sheet 3 looks for scope 2. A name on the sheet hides a
// workbook-level one with the same text, which is tried just when the first search fails.
std::int32_t TNameRecordList::FindNameForSheet(std::u16string_view text, std::int32_t sheet, bool alsoBookLevel) {
    const std::int32_t local = IndexOfName(sheet - 1, text);
    if (local >= 0 || !alsoBookLevel) return local;
    return IndexOfName(-1, text);
}

std::int32_t TNameRecordList::FindName(std::u16string_view name, std::int32_t sheetIndex, bool searchGlobal) const {
    // A lookup may renumber the records, which changes cached positions but not the names, hence
    // the cast in a const method.
    auto& self = const_cast<TNameRecordList&>(*this);
    if (sheetIndex <= 0) return self.IndexOfName(-1, name);
    return self.FindNameForSheet(name, sheetIndex, searchGlobal);
}

// The old record is held until the method ends, because the cache needs its text and scope to find
// the entry.
void TNameRecordList::ReplaceAt(std::int32_t index, TItemPtr record) {
    CheckIndex(index);
    TItemPtr old = std::move(FItems[static_cast<std::size_t>(index)]);
    FItems[static_cast<std::size_t>(index)] = std::move(record);
    FSorted = false;
    FCache.OnReplace(old.get(), FItems[static_cast<std::size_t>(index)].get(), index);
}

void TNameRecordList::Renumber() {
    // Empty slots count too, so a position is the real index in the list.
    for (std::int32_t i = 0; i < GetCount(); ++i)
        if (TNameRecord* r = GetItem(i)) r->CachedPosition = i;
}

void TNameRecordList::AddComment(const TxBaseRecord& nameComment) {
    const TBytes body = ChainBody(nameComment);
    // The smallest body is 12 header bytes, two lengths of 2 bytes and one option byte: 12 + 4 + 1
    // = 17.
    if (body.size() < 17 || GetCount() == 0) return;
    const std::size_t nameLength = body[12] | (body[13] << 8);
    const std::size_t commentLength = body[14] | (body[15] << 8);
    std::size_t pos = 16;
    // Moves pos past what it reads, so the name has to be read before the comment. Returns false
    // when the characters would run past the body, and then no comment is attached.
    auto read = [&](std::size_t count, std::u16string& text) {
        if (pos >= body.size()) return false;
        const std::size_t charSize = (body[pos++] & 1) ? 2 : 1;
        if (count * charSize > body.size() - pos) return false;
        text.assign(count, u'\0');
        for (std::size_t i = 0; i < count; ++i)
            text[i] = charSize == 2 ? static_cast<char16_t>(LoadLittleEndian<std::uint16_t>(body.data() + pos + 2 * i))
                                    : static_cast<char16_t>(body[pos + i]);
        pos += count * charSize;
        return true;
    };
    std::u16string name, comment;
    if (!read(nameLength, name) || !read(commentLength, comment)) return;
    std::int32_t best = -1;
    // The comment body gives no scope, so among names with equal text the lowest list position
    // without a comment gets it. For positions 1 and 4 the first comment goes to 1 and the next to
    // 4. The callback returns false to see them all, since they arrive in scope order.
    ForEachWithName(name, [&](std::int32_t i) {
        if (GetItem(i)->GetComment().empty() && (best < 0 || i < best)) best = i;
        return false;
    });
    if (best >= 0) GetItem(best)->SetComment(comment);
}

bool TNameRecordList::TableHasName(std::u16string_view name) const {
    return FGlobals && FGlobals->Tables && FGlobals->Tables->ContainsTable(name);
}

std::int32_t TNameRecordList::AddName(const std::u16string& name, std::int32_t scope, std::int32_t options,
                                      const TBytes& formula, std::int32_t tokenSize) {
    bool builtIn = false;
    const bool valid = TXlsNamedRange::IsValidName(name, builtIn);
    if (builtIn) options |= TNameOptions::BuiltIn;
    const std::int32_t existing = IndexOfName(scope, name);
    if (existing >= 0) {
        // A name that already exists in this scope keeps its index and takes the new content. The
        // table and validity checks below apply just to names that are new to the list.
        ReplaceAt(existing, TItemPtr(TNameRecord::Create(name, scope, options, formula, tokenSize).release()));
        return existing;
    }
    if (TableHasName(name)) Raise(TEngineError::NameIsTableName, {name});
    if (!valid && !IsNameProc(options)) Raise(TEngineError::NamedRangeNameInvalid, {name});
    Add(TItemPtr(TNameRecord::Create(name, scope, options, formula, tokenSize).release()));
    if (builtIn && FGlobals) FGlobals->ClearCountry();
    return GetCount() - 1;
}

void TNameRecordList::SetNameAt(std::int32_t index, const std::u16string& name, std::int32_t scope,
                                std::int32_t options, const TBytes& formula, std::int32_t tokenSize) {
    bool builtIn = false;
    if (!TXlsNamedRange::IsValidName(name, builtIn)) Raise(TEngineError::NamedRangeNameInvalid, {name});
    if (index < 0 || index >= GetCount())
        Raise(TEngineError::PropertyIndexOutOfRange, {index, u"Index", 0, GetCount() - 1});
    if (!builtIn) {
        const std::int32_t other = IndexOfName(scope, name);
        // Finding the record itself is no clash, so a name can be set again with the same text and
        // scope. The message counts positions from one.
        if (other >= 0 && other != index) Raise(TEngineError::NameAlreadyDefined, {name, other + 1, index + 1});
        if (TableHasName(name)) Raise(TEngineError::NameIsTableName, {name});
    } else {
        options |= TNameOptions::BuiltIn;
    }
    ReplaceAt(index, TItemPtr(TNameRecord::Create(name, scope, options, formula, tokenSize).release()));
    if (builtIn && FGlobals) FGlobals->ClearCountry();
}

// Replaces the record rather than deleting it, so the indexes of the names behind it do not shift.
void TNameRecordList::EmptyName(std::int32_t index) {
    CheckIndex(index);
    ReplaceAt(index, TItemPtr(GetItem(index)->EmptiedCopy().release()));
}

// Walks the list instead of asking the cache, because the function flag has to match as well and
// the cache knows just text and scope.
std::int32_t TNameRecordList::GetOrAddFunctionName(const std::u16string& text, bool unknown) {
    for (std::int32_t i = 0; i < GetCount(); ++i) {
        TNameRecord* r = GetItem(i);
        if (r && r->IsFunction() && SameText(r->GetName(), text)) return i;
    }
    if (unknown)
        Add(TItemPtr(TNameRecord::Create(text, -1, 0x0B, {0x1C, 0x1D}, 2).release()));
    else
        Add(TItemPtr(TNameRecord::Create(text, -1, 0x0E, {}, 0).release()));
    return GetCount() - 1;
}

// Takes the record over just when it returns true. Otherwise the caller keeps it, and index tells
// where the existing name is.
bool TNameRecordList::AddNameIfMissing(std::unique_ptr<TNameRecord>& record, std::int32_t& index) {
    index = IndexOfName(record->GetScope(), record->GetName());
    if (index >= 0) return false;
    Add(TItemPtr(record.release()));
    index = GetCount() - 1;
    return true;
}

void TNameRecordList::ArrangeInsertSheets(TNameRecord& record, std::int32_t position, std::int32_t count) {
    const std::int32_t before = record.GetScope();
    // Repeats the record's own test, so that names which do not move stay in the tree untouched.
    if (before < 0 || before >= 0xFFFF || before < position) return;
    // Out of the cache while its scope changes: the tree finds it by its scope.
    FCache.Remove(&record);
    try {
        record.ArrangeInsertSheets(position, count);
    } catch (...) {
        // The record raises before it changes its scope, so it goes back under its old key and the
        // cache stays complete.
        FCache.Insert(&record);
        throw;
    }
    FCache.Reinsert(&record);
}

// Takes names that belong to the source sheet, and workbook-level names whose formula is one
// reference to that sheet, unless the target sheet already has such a name. Function names and
// names on other sheets stay behind.
bool TNameRecordList::ShouldCopyName(std::int32_t sourceSheet, const TSheetInfo& sheetInfo, std::int32_t i) {
    TNameRecordList& source = sheetInfo.SourceGlobals ? sheetInfo.SourceGlobals->Names() : *this;
    TNameRecord& name = *source.GetItem(i);
    if (name.IsFunction()) return false;
    if (name.GetScope() == sourceSheet) return true;
    if (name.GetScope() >= 0) return false;
    const TReferences* refs = sheetInfo.SourceGlobals ? &sheetInfo.SourceGlobals->References() : nullptr;
    if (!refs || name.ReferencedSheet(*refs) != sheetInfo.SourceFormulaSheet) return false;
    return !HasName(sheetInfo.InsSheet, name.GetName());
}

void TNameRecordList::InsertSheetsAndCopyNames(std::int32_t sourceSheet, std::int32_t position, bool sameWorkbook,
                                               TSheetInfo& sheetInfo, std::int32_t count) {
    TNameRecordList& source = sheetInfo.SourceGlobals ? sheetInfo.SourceGlobals->Names() : *this;
    // Taken before any copy is added: source can be this very list, and the loop must not run on
    // into its own copies.
    const std::int32_t n = source.GetCount();
    // Existing scopes move first, so that the indexes of the new sheets are free when the copies
    // arrive. If source is this list, sourceSheet is later compared with scopes that have already
    // moved.
    for (std::int32_t i = GetCount() - 1; i >= 0; --i)
        if (TNameRecord* r = GetItem(i)) ArrangeInsertSheets(*r, position, count);
    if (sourceSheet < 0) return;
    for (std::int32_t i = 0; i < n; ++i) {
        if (!ShouldCopyName(sourceSheet, sheetInfo, i)) continue;
        TNameRecord& name = *source.GetItem(i);
        if (!sameWorkbook && name.IsBuiltIn() && name.GetName() == std::u16string(1, TBuiltInName::FilterDatabase))
            continue;
        for (std::int32_t j = 0; j < count; ++j) {
            // CopyForSheet and the test after it read the target from InsSheet, so it is set anew
            // for each sheet: position 2 and count 3 give 2, 3 and 4.
            sheetInfo.InsSheet = position + j;
            std::unique_ptr<TNameRecord> copy = name.CopyForSheet(sheetInfo);
            if (HasName(sheetInfo.InsSheet, copy->GetName())) continue;
            Add(TItemPtr(copy.release()));
            if (name.IsBuiltIn() && FGlobals) FGlobals->ClearCountry();
        }
    }
}

// Runs from the end, so a deletion does not shift the names still to be visited, and both the
// callback and the result see the indexes from before the call. Putting each index in front leaves
// the result in ascending order.
std::vector<std::int32_t> TNameRecordList::DeleteSheets(std::int32_t position, std::int32_t count,
                                                        const std::function<bool(std::int32_t)>& referenced) {
    std::vector<std::int32_t> removed;
    for (std::int32_t i = GetCount() - 1; i >= 0; --i) {
        TNameRecord* r = GetItem(i);
        if (!r) continue;
        const std::int32_t scope = r->GetScope();
        if (scope >= position && scope < position + count) {
            if (!referenced(i)) {
                Delete(i);
                removed.insert(removed.begin(), i);
            } else {
                // A name still referenced becomes workbook-level instead of going away. It leaves
                // the tree before its scope changes, and Reinsert may rename it if the text is
                // already taken at that level.
                FCache.Remove(r);
                r->SetScope(-1);
                FCache.Reinsert(r);
            }
        } else {
            // With two sheets deleted at position 3, scopes 3 and 4 are dealt with above; scope 6
            // becomes 4 here and scope 1 stays.
            ArrangeInsertSheets(*r, position, -count);
        }
    }
    return removed;
}

} // namespace sorvelin::engine
