/*
 * Converts a defined name between the bytes of a NAME record body and a TXlsNameRecord.
 * CreateFromBody reads a fixed part of 14 bytes, then the name, the formula tokens and four
 * optional texts; SaveToStream writes the same layout back and adds a NAMECMT record when there is
 * a comment. The size methods and SaveToStream both rest on FormulaBytes and CharsSize, so a
 * change to the layout has to be made in all of them. The parsed formula sits behind a shared
 * pointer, which the copy methods share, clone or replace.
 */
#include "engine/xls/NameRecord.h"

#include "engine/formulas/DataToken.h"
#include "engine/formulas/FormulaConvertInternalToBiff8.h"
#include "engine/formulas/ParsedTokenList.h"
#include "engine/formulas/ParsedTokenListBuilder.h"
#include "engine/formulas/TokenManipulator.h"
#include "engine/formulas/XlsNamedRange.h"
#include "engine/foundation/DataStream.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/ExcelString.h"

namespace sorvelin::engine {

namespace {

// The lengths of the name and of the four texts are written as single bytes, so 255 is the longest
// that fits.
constexpr std::size_t MaxNameText = 255;
constexpr std::int32_t NameErrorCode = 0x1D; // #NAME?

// count characters at the position: an option byte, then 1 or 2 bytes each.
std::u16string ReadChars(const TBytes& body, std::size_t& position, std::size_t count) {
    if (position >= body.size()) RaiseAdapterError(14);
    const bool wide = (body[position] & 1) != 0;
    ++position;
    const std::size_t bytes = count * (wide ? 2 : 1);
    // Compared with what is left, so that nothing is allocated or read past the body: 3 wide
    // characters need 6 bytes after the option byte.
    if (bytes > body.size() - position) RaiseAdapterError(14);
    std::u16string text(count, u'\0');
    for (std::size_t i = 0; i < count; ++i)
        text[i] = wide ? static_cast<char16_t>(body[position + 2 * i] | (body[position + 2 * i + 1] << 8))
                       : static_cast<char16_t>(body[position + i]);
    position += bytes;
    return text;
}

// Must agree with WriteChars byte for byte, since record headers are written from these sizes.
// Three characters take 4 bytes when narrow and 7 when wide; an empty text takes none, not even
// the option byte.
std::int32_t CharsSize(const std::u16string& text) {
    if (text.empty()) return 0;
    return 1 + static_cast<std::int32_t>(text.size()) * (NeedsWideChars(text) ? 2 : 1);
}

void WriteChars(IDataStream& stream, const std::u16string& text) {
    if (text.empty()) return;
    const bool wide = NeedsWideChars(text);
    stream.WriteByte(wide ? 1 : 0);
    for (char16_t c : text) {
        if (wide)
            stream.WriteWord(static_cast<std::uint16_t>(c));
        else
            stream.WriteByte(static_cast<std::uint8_t>(c));
    }
}

void CheckTextLength(const std::u16string& text) {
    if (text.size() > MaxNameText) RaiseCoreError(156, {static_cast<std::int64_t>(MaxNameText)});
}

// Anything but a single ASCII letter becomes 0, which CreateFromBody reads back as no shortcut.
char16_t ShortcutByte(const std::u16string& shortcut) {
    if (shortcut.size() != 1) return 0;
    const char16_t c = shortcut[0];
    return ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) ? c : 0;
}

// Folds ASCII letters only, so SetName takes a change in the case of an accented letter as a real
// rename.
std::u16string ToLower(std::u16string text) {
    for (char16_t& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char16_t>(c + 32);
    return text;
}

} // namespace

TXlsNameRecord::TXlsNameRecord() = default;
TXlsNameRecord::~TXlsNameRecord() = default;

std::unique_ptr<TXlsNameRecord> TXlsNameRecord::CreateFromBody(IFormulaWorkbook* names, TFunctionCache* cache,
                                                               const TBytes& body, std::int32_t id,
                                                               std::unique_ptr<TContinueRecord>&) {
    // The fixed part: option word, shortcut byte, name length byte, token size word, a word that
    // is not read, sheet word and four text length bytes.
    if (body.size() < 14) RaiseFileInvalid();
    auto record = std::make_unique<TXlsNameRecord>();
    record->Workbook = names;
    record->Options = body[0] | (body[1] << 8);
    if (body[2] != 0) record->Shortcut = std::u16string(1, static_cast<char16_t>(body[2]));
    std::size_t position = 14;
    // A length of 0 means that not even the option byte is there, which is how WriteChars leaves
    // out an empty text.
    if (body[3] != 0) record->Name = ReadChars(body, position, body[3]);
    const std::int32_t cce = body[4] | (body[5] << 8);
    // A body that ends right after the name gets an empty token list instead of an error.
    if (position < body.size()) {
        if (static_cast<std::size_t>(cce) > body.size() - position) RaiseFileInvalid();
        bool aggregate = false, subtotal = false;
        record->FTokens = TTokenManipulator::ParseBiff8Formula(
            names, -1, -1, cache, false, cce, static_cast<std::int32_t>(position), body, aggregate, subtotal);
    } else {
        record->FTokens = std::make_shared<TParsedTokenList>();
    }
    // Stored 1-based with 0 for the workbook: 0 becomes -1 and 3 becomes 2. SaveToStream adds the
    // 1 back.
    record->Sheet = (body[8] | (body[9] << 8)) - 1;
    // The four texts follow the token bytes (the extra bytes of array constants are not skipped).
    position += static_cast<std::size_t>(cce);
    std::u16string* texts[4] = {&record->Menu, &record->Description, &record->HelpTopic, &record->StatusText};
    for (int i = 0; i < 4; ++i) {
        const std::size_t length = body[10 + static_cast<std::size_t>(i)];
        // A text whose bytes are missing altogether stays empty, while one that starts and is cut
        // short raises in ReadChars.
        if (length == 0 || position >= body.size()) continue;
        *texts[i] = ReadChars(body, position, length);
    }
    (void)id;
    return record;
}

std::unique_ptr<TXlsNameRecord> TXlsNameRecord::CreateEmptyName(const std::u16string& name, std::int32_t sheet) {
    auto record = std::make_unique<TXlsNameRecord>();
    record->Name = name;
    record->Sheet = sheet;
    record->FTokens = std::make_shared<TParsedTokenList>();
    return record;
}

// The option word is a sum of bits: 11 is 1 + 2 + 8 (hidden, function, macro) and 14 is 2 + 4 + 8
// (function, VB, macro).
std::unique_ptr<TXlsNameRecord> TXlsNameRecord::CreateFunctionName(const std::u16string& name, bool isAddin) {
    auto record = CreateEmptyName(name, -1);
    if (isAddin) {
        record->Options = 11;
        TParsedTokenListBuilder builder;
        builder.Add(TTokenPtr(new TErrDataToken(NameErrorCode)));
        record->FTokens = builder.ToTokenList();
    } else {
        record->Options = 14;
    }
    return record;
}

std::u16string TXlsNameRecord::GetName() const {
    return BuiltInNameToText(Name);
}

void TXlsNameRecord::SetName(const std::u16string& name) {
    if (ToLower(name) != ToLower(Name)) Name = name;
}

bool TXlsNameRecord::HasFormula() const {
    return FTokens && FTokens->Count() > 0;
}

void TXlsNameRecord::SetTokens(std::unique_ptr<TParsedTokenList> tokens) {
    FTokens = std::move(tokens);
}

void TXlsNameRecord::ArrangeInsertSheets(std::int32_t first, std::int32_t count) {
    constexpr std::int32_t MaxSheets = 65531;
    // Workbook names hold -1 and so never move. With 2 sheets inserted at 1, a name of sheet 3
    // moves to 5 and one of sheet 0 stays.
    if (Sheet < 0 || Sheet < first) return;
    const std::int32_t moved = Sheet + count;
    if (moved > MaxSheets)
        RaiseAdapterError(51, {static_cast<std::int64_t>(moved), static_cast<std::int64_t>(MaxSheets)});
    // Assigned after the limit check, so a raised error leaves the scope as it was.
    Sheet = moved;
}

std::unique_ptr<TXlsNameRecord> TXlsNameRecord::CopyWithoutFormula() const {
    auto copy = std::make_unique<TXlsNameRecord>(*this);
    // The member-wise copy still shares the original's token list. It is replaced here, not
    // emptied, or the original would lose its formula too.
    copy->FTokens = std::make_shared<TParsedTokenList>();
    return copy;
}

// Both records point at one token list afterwards; DoCopyTo is the variant that gives the copy its
// own.
TRecordPtr TXlsNameRecord::ShallowClone() const {
    auto copy = std::make_unique<TXlsNameRecord>(*this);
    return TRecordPtr(copy.release());
}

TRecordPtr TXlsNameRecord::DoCopyTo(const TSheetInfo*) {
    auto copy = std::make_unique<TXlsNameRecord>(*this);
    if (FTokens) copy->FTokens = FTokens->Clone(false, nullptr);
    return TRecordPtr(copy.release());
}

// The result can be longer than tokenSize, as extra bytes may follow the tokens. The record stores
// tokenSize as its token count, while its total size takes the whole array.
TBytes TXlsNameRecord::FormulaBytes(std::int32_t& tokenSize) const {
    TBytes data;
    tokenSize = 0;
    if (FTokens && FTokens->Count() > 0)
        TFormulaConvertInternalToBiff8::Convert(Workbook, *FTokens, static_cast<std::int32_t>(TFormulaType::Name), data,
                                                tokenSize);
    return data;
}

std::int32_t TXlsNameRecord::TotalSizeNoHeaders() {
    std::int32_t tokenSize = 0;
    const TBytes formula = FormulaBytes(tokenSize);
    // The 14 is the fixed part that SaveToStream writes before the name.
    return 14 + CharsSize(Name) + static_cast<std::int32_t>(formula.size()) + CharsSize(Menu) + CharsSize(Description) +
           CharsSize(HelpTopic) + CharsSize(StatusText);
}

std::int32_t TXlsNameRecord::TotalSize() {
    std::int32_t size = 4 + TotalSizeNoHeaders();
    if (!Comment.empty()) {
        const std::u16string comment = Comment.substr(0, MaxNameText);
        // 4 bytes of record header and 16 of fixed fields, then the name again and the comment.
        size += 4 + 16 + CharsSize(Name) + CharsSize(comment);
    }
    return size;
}

void TXlsNameRecord::SaveToStream(IDataStream& stream, const TSaveData&, std::int32_t) {
    // Checked before the header goes out, so an overlong name or text raises with nothing of this
    // record in the stream.
    CheckTextLength(Name);
    for (const std::u16string* text : {&Menu, &Description, &HelpTopic, &StatusText})
        CheckTextLength(*text);
    std::int32_t tokenSize = 0;
    const TBytes formula = FormulaBytes(tokenSize);
    stream.WriteHeader(NameRecordId, static_cast<std::uint16_t>(TotalSizeNoHeaders()));
    stream.WriteWord(static_cast<std::uint16_t>(Options));
    stream.WriteByte(static_cast<std::uint8_t>(ShortcutByte(Shortcut)));
    stream.WriteByte(static_cast<std::uint8_t>(Name.size()));
    stream.WriteWord(static_cast<std::uint16_t>(tokenSize));
    stream.WriteWord(0);
    stream.WriteWord(static_cast<std::uint16_t>(Sheet + 1));
    // Lengths count characters, not bytes; the option byte in front of each text tells the reader
    // which width to use. This order must match the order of the texts below.
    for (const std::u16string* text : {&Menu, &Description, &HelpTopic, &StatusText})
        stream.WriteByte(static_cast<std::uint8_t>(text->size()));
    WriteChars(stream, Name);
    if (!formula.empty()) stream.Write(formula, static_cast<std::int32_t>(formula.size()));
    for (const std::u16string* text : {&Menu, &Description, &HelpTopic, &StatusText})
        WriteChars(stream, *text);
    if (Comment.empty()) return;
    CheckTextLength(Comment);
    stream.WriteHeader(NameCmtRecordId, static_cast<std::uint16_t>(16 + CharsSize(Name) + CharsSize(Comment)));
    // The body repeats the record id and follows it with 10 zero bytes. These 12 bytes are what
    // TNameCmtRecord::CreateFromBody skips before it reads the lengths at 12 and 14.
    stream.WriteWord(NameCmtRecordId);
    for (int i = 0; i < 10; ++i)
        stream.WriteByte(0);
    stream.WriteWord(static_cast<std::uint16_t>(Name.size()));
    stream.WriteWord(static_cast<std::uint16_t>(Comment.size()));
    WriteChars(stream, Name);
    WriteChars(stream, Comment);
}

TNameCmtRecord TNameCmtRecord::CreateFromBody(const TBytes& body) {
    if (body.size() < 16) RaiseFileInvalid();
    TNameCmtRecord result;
    const std::size_t nameLength = body[12] | (body[13] << 8);
    const std::size_t commentLength = body[14] | (body[15] << 8);
    std::size_t position = 16;
    if (nameLength > 0) result.Name = ReadChars(body, position, nameLength);
    if (commentLength > 0) result.Comment = ReadChars(body, position, commentLength);
    return result;
}

} // namespace sorvelin::engine
