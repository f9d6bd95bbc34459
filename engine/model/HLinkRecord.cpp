/*
 * Turns hyperlink and screen tip records into objects and back into bytes.
 * CreateHLinkRecordFromData walks the body in file order, with the flags word deciding which parts
 * are present, and hands the texts to SetTexts, which packs them into one block. GetBodyBytes goes
 * the other way: it works the flags out again from LinkType and the non-empty texts, since the
 * flags read are not kept. The size methods build that same body to measure it, so sizes and saved
 * bytes agree. A link owns its screen tip and gives it its own cell range at save time.
 */
#include "engine/model/HLinkRecord.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "engine/foundation/ByteUtilsLe.h"
#include "engine/foundation/DataStream.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineMessages.h"

namespace sorvelin::engine {

namespace {

using TGuidBytes = std::array<std::uint8_t, 16>;
constexpr TGuidBytes HLinkClassId = {0xD0, 0xC9, 0xEA, 0x79, 0xF9, 0xBA, 0xCE, 0x11,
                                     0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B};
constexpr TGuidBytes UrlMonikerId = {0xE0, 0xC9, 0xEA, 0x79, 0xF9, 0xBA, 0xCE, 0x11,
                                     0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B};
constexpr TGuidBytes FileMonikerId = {0x03, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                      0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
constexpr std::u16string_view ParentDir = u"..\\";

// The caller adds in 64 bits, so the sum cannot wrap before it is tested here.
std::int32_t Overflowing(std::int64_t value) {
    if (value < INT32_MIN || value > INT32_MAX) throw EDevuRerException(TEngineError::ArithmeticOverflow);
    return static_cast<std::int32_t>(value);
}

// The body's texts and class ids, over the checked reader.
class THLinkBodyReader : public TByteReader {
public:
    using TByteReader::TByteReader;

    // Looks ahead without moving the position, so a caller that gets true must skip the 16 bytes
    // itself. With fewer than 16 bytes left it answers false instead of throwing.
    bool Matches(const TGuidBytes& guid) const {
        return Remaining() >= guid.size() && std::equal(guid.begin(), guid.end(), Bytes().begin() + Position());
    }
    // count UTF-16 characters, cut at the first NUL.
    std::u16string Utf16(std::uint64_t chars) {
        // chars is 64 bits wide, so doubling a 32-bit count taken from the file does not wrap.
        const std::span<const std::uint8_t> bytes = Take(static_cast<std::size_t>(chars * 2));
        std::u16string text;
        text.reserve(bytes.size() / 2);
        for (std::size_t at = 0; at < bytes.size(); at += 2)
            text.push_back(static_cast<char16_t>(BytesToUInt16(bytes, at)));
        // The cut shortens the text but not the read: the position is already past all the counted
        // characters, so the next field is found wherever the NUL was.
        const std::size_t nul = text.find(u'\0');
        if (nul != std::u16string::npos) text.resize(nul);
        return text;
    }
    // A count of characters (NUL included), then the characters.
    std::u16string CountedText() { return Utf16(UInt32()); }
    std::string Bytes8(std::uint64_t count) {
        const std::span<const std::uint8_t> bytes = Take(static_cast<std::size_t>(count));
        return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
};

// A moniker of a class this reader does not know has a length of its own. The
// location follows it and ends the body (before the GUID and time that flags
// 0x20 and 0x40 add), so it is found from the end: the shortest counted text,
// NUL-terminated, that ends there and starts after the moniker's class id.
// 0 when there is none.
std::size_t TrailingTextStart(std::span<const std::uint8_t> body, std::size_t monikerAt, std::uint32_t flags) {
    std::size_t end = body.size();
    // GUID and time come after the location, so their 16 and 8 bytes are taken off the end before
    // the search.
    const std::size_t tail = ((flags & 0x20) ? 16 : 0) + ((flags & 0x40) ? 8 : 0);
    if (end < tail) return 0;
    end -= tail;
    const std::size_t first = monikerAt + 16;
    // Six bytes are the smallest text that can match: a 4-byte count and the NUL character. The
    // two zero bytes before end are that NUL.
    if (end < first + 6 || body[end - 1] != 0 || body[end - 2] != 0) return 0;
    // Tries a longer text on each turn and accepts it when the count stored in front of it agrees.
    // With end at 100 and the text "ab", chars 3 (NUL included) gives at = 100 - 4 - 6 = 90, and
    // the count at 90 is 3. The loop condition keeps at from going below first.
    for (std::size_t chars = 1; first + 4 + 2 * chars <= end; ++chars) {
        const std::size_t at = end - 4 - 2 * chars;
        const std::uint32_t count = BytesToUInt32(body, at);
        if (count == chars) return at;
    }
    // A match lies at 16 or later, past the class id, so 0 is free to mean that nothing was found.
    return 0;
}

class TBodyWriter {
public:
    TBytes Bytes;
    void Guid(const TGuidBytes& g) { Bytes.insert(Bytes.end(), g.begin(), g.end()); }
    void Utf16(std::u16string_view text) {
        for (char16_t c : text)
            AppendUInt16(Bytes, c);
    }
    // The count includes the NUL, as THLinkBodyReader's CountedText expects: "ab" is written as 3,
    // 'a', 'b', 0.
    void CountedText(std::u16string_view text) {
        AppendUInt32(Bytes, static_cast<std::uint32_t>(text.size() + 1));
        Utf16(text);
        AppendUInt16(Bytes, 0);
    }
};

// Tells a rooted path by a leading slash of either kind or by a colon in second place, so
// "C:a.xls" counts as rooted and "..\\a.xls" does not. The character before the colon is not
// looked at.
bool IsRootedPath(std::u16string_view path) {
    if (!path.empty() && (path[0] == u'\\' || path[0] == u'/')) return true;
    return path.size() >= 2 && path[1] == u':';
}

// Leading parent steps are stored as a number instead of text: "..\\..\\a.xls" gives up = 2 and
// the path "a.xls" with length 6, NUL included. ReadFileMoniker puts the steps back in front.
void WriteFileMoniker(TBodyWriter& w, std::u16string_view path) {
    std::uint32_t up = 0;
    while (path.substr(0, ParentDir.size()) == ParentDir) {
        path.remove_prefix(ParentDir.size());
        ++up;
    }
    AppendUInt16(w.Bytes, up);
    AppendUInt32(w.Bytes, static_cast<std::uint32_t>(path.size() + 1));
    // The first copy of the path has one byte per character, so those above 255 become '?' there.
    // wide records that this happened and that the full UTF-16 copy has to follow.
    bool wide = false;
    for (char16_t c : path) {
        if (c > 255) wide = true;
        w.Bytes.push_back(c > 255 ? static_cast<std::uint8_t>('?') : static_cast<std::uint8_t>(c));
    }
    w.Bytes.push_back(0);
    // These 4 bytes and the 20 zeros after them are the stretch that ReadFileMoniker skips as 4 +
    // 20; the two must keep the same length.
    AppendUInt32(w.Bytes, 0xDEADFFFF);
    w.Bytes.insert(w.Bytes.end(), 20, 0);
    // A zero size tells the reader that no UTF-16 copy follows and that the one-byte path is
    // exact.
    if (!wide) {
        AppendUInt32(w.Bytes, 0);
        return;
    }
    const auto bytes = static_cast<std::uint32_t>(path.size() * 2);
    // The outer size covers the inner 4-byte length, the 2-byte word and the characters: a path of
    // 5 characters has bytes = 10 and an outer size of 16. This copy has no NUL at its end.
    AppendUInt32(w.Bytes, bytes + 6);
    AppendUInt32(w.Bytes, bytes);
    AppendUInt16(w.Bytes, 3);
    w.Utf16(path);
}

std::u16string ReadFileMoniker(THLinkBodyReader& r) {
    const std::uint16_t up = r.UInt16();
    const std::uint32_t length = r.UInt32();
    // Leaves the closing NUL out of the text, to be skipped afterwards. A length of 0 or 1 is
    // taken as it is, so the subtraction cannot wrap below zero; for length 1 the single byte read
    // is the NUL, and the loop below stops at it.
    const std::uint32_t chars = length <= 1 ? length : length - 1;
    const std::string narrow = r.Bytes8(chars);
    if (length > chars) r.Skip(length - chars);
    r.Skip(4 + 20);
    std::u16string path;
    for (char c : narrow) {
        if (c == '\0') break;
        // Going through unsigned char keeps bytes above 0x7F positive: 0xE9 becomes U+00E9 and not
        // 0xFFE9.
        path.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    }
    // When a UTF-16 copy is present it replaces the one-byte path, which may hold '?' in place of
    // characters. The outer size is just tested for zero; the inner length decides how much is
    // read.
    if (r.UInt32() != 0) {
        const std::uint32_t bytes = r.UInt32();
        r.Skip(2);
        path = r.Utf16(bytes / 2);
    }
    std::u16string result;
    for (std::uint16_t i = 0; i < up; ++i)
        result += ParentDir;
    return result + path;
}

} // namespace

// ---- screen tip ----

std::unique_ptr<TScreenTipRecord> TScreenTipRecord::CreateScreenTipFromData(std::int32_t id,
                                                                            std::span<const std::uint8_t> body) {
    THLinkBodyReader r(body);
    auto tip = std::make_unique<TScreenTipRecord>();
    tip->Id = id;
    // Skips the record id that SaveToStream repeats at the start of the body.
    r.Skip(2);
    tip->FirstRow = r.UInt16();
    tip->LastRow = r.UInt16();
    tip->FirstCol = r.UInt16();
    tip->LastCol = r.UInt16();
    const std::size_t rest = body.size() - r.Position();
    // The text has no count, so its length comes from what is left, less the closing NUL: a
    // 20-byte body leaves 10 bytes after the fixed fields, hence (10 - 2) / 2 = 4 characters. With
    // less than 2 bytes left the text is empty.
    tip->Text = r.Utf16(rest >= 2 ? (rest - 2) / 2 : 0);
    return tip;
}

// The range stays at zero here; THLinkRecord::SaveToStream fills it in from the link just before
// writing.
std::unique_ptr<TScreenTipRecord> TScreenTipRecord::CreateScreenTip(std::u16string text) {
    auto tip = std::make_unique<TScreenTipRecord>();
    tip->Text = std::move(text);
    return tip;
}

TRecordPtr TScreenTipRecord::DoCopyTo(const TSheetInfo*) {
    auto tip = std::make_unique<TScreenTipRecord>();
    tip->FirstRow = FirstRow;
    tip->LastRow = LastRow;
    tip->FirstCol = FirstCol;
    tip->LastCol = LastCol;
    tip->Text = Text;
    return TRecordPtr(tip.release());
}

TRecordPtr TScreenTipRecord::ShallowClone() const {
    return TRecordPtr(new TScreenTipRecord(*this));
}

// Both the size and the saved characters come from this method, so the header's length matches
// what follows even when a text is cut. 255 characters pass whole; 256 become 255.
std::u16string TScreenTipRecord::SavedText() const {
    return Text.size() >= 256 ? Text.substr(0, 255) : Text;
}

std::int32_t TScreenTipRecord::TotalSizeNoHeaders() {
    if (Text.empty()) return 0;
    // The 12 bytes are the repeated id (2), the four range fields (8) and the closing NUL (2), so
    // "abcd" takes 4 * 2 + 12 = 20.
    return static_cast<std::int32_t>(SavedText().size() * 2 + 12);
}

std::int32_t TScreenTipRecord::TotalSize() {
    // The 4 bytes are the record header. An empty text counts as 0, header included, because
    // SaveToStream then writes nothing.
    return Text.empty() ? 0 : TotalSizeNoHeaders() + 4;
}

void TScreenTipRecord::SaveToStream(IDataStream& stream, const TSaveData&, std::int32_t) {
    if (Text.empty()) return;
    const std::u16string text = SavedText();
    stream.WriteHeader(static_cast<std::uint16_t>(Id), static_cast<std::uint16_t>(TotalSizeNoHeaders()));
    stream.WriteWord(static_cast<std::uint16_t>(Id));
    stream.WriteRow(FirstRow);
    stream.WriteRow(LastRow);
    stream.WriteCol(FirstCol);
    stream.WriteCol(LastCol);
    for (char16_t c : text)
        stream.WriteWord(c);
    stream.WriteWord(0);
}

// ---- hyperlink ----

// A sheet may hold a million links.
static_assert(sizeof(THLinkRecord) <= 48);

// FTexts and ScreenTip are unique pointers, so the copy has to be spelled out. The texts pass
// through SetTexts into a new block and the tip is duplicated; the two links share nothing
// afterwards.
THLinkRecord::THLinkRecord(const THLinkRecord& other)
    : TExcelRange(other), RecordId(other.RecordId), LinkType(other.LinkType) {
    SetTexts(other.Description(), other.TargetFrame(), other.Location(), other.Address());
    if (other.ScreenTip) ScreenTip = std::make_unique<TScreenTipRecord>(*other.ScreenTip);
}

namespace {

constexpr std::size_t HLinkTextCount = 4;
// Each length is a 32-bit number laid over two char16_t units, so the first text starts at unit 8.
constexpr std::size_t HLinkLengthUnits = HLinkTextCount * 2;

} // namespace

void THLinkRecord::SetTexts(std::u16string_view description, std::u16string_view targetFrame,
                            std::u16string_view location, std::u16string_view address) {
    const std::u16string_view texts[HLinkTextCount] = {description, targetFrame, location, address};
    std::size_t total = 0;
    for (const std::u16string_view text : texts) {
        // The lengths are stored in 32 bits, so a longer text is refused, before the current block
        // is touched.
        if (text.size() > UINT32_MAX) RaiseFileInvalid();
        total += text.size();
    }
    if (total == 0) {
        FTexts.reset();
        return;
    }
    // The block is left uninitialised because the loop fills it completely. For the texts "", "",
    // "A1" and "b.xls", total is 7 and the block has 15 units, with "A1" at 8 and "b.xls" at 10.
    auto block = std::make_unique_for_overwrite<char16_t[]>(HLinkLengthUnits + total);
    char16_t* place = block.get() + HLinkLengthUnits;
    for (std::size_t i = 0; i < HLinkTextCount; ++i) {
        const auto length = static_cast<std::uint32_t>(texts[i].size());
        std::memcpy(block.get() + 2 * i, &length, sizeof length);
        place = std::copy(texts[i].begin(), texts[i].end(), place);
    }
    // The old block is released last, so the arguments may be views into this same link's texts.
    FTexts = std::move(block);
}

// Finds a text by adding up the lengths before it: with lengths 0, 0, 2, 5, index 3 starts at 8 +
// 2 = 10. The index must be below 4, as it is not checked. The view points into FTexts and is good
// until the next SetTexts or the end of the link.
std::u16string_view THLinkRecord::Text(std::size_t index) const {
    if (!FTexts) return {};
    std::size_t start = HLinkLengthUnits;
    std::uint32_t length = 0;
    for (std::size_t i = 0;; ++i) {
        std::memcpy(&length, FTexts.get() + 2 * i, sizeof length);
        if (i == index) break;
        start += length;
    }
    return std::u16string_view(FTexts.get() + start, length);
}

std::unique_ptr<THLinkRecord> THLinkRecord::CreateHLinkRecordFromData(std::int32_t id,
                                                                      std::span<const std::uint8_t> body) {
    THLinkBodyReader r(body);
    auto link = std::make_unique<THLinkRecord>();
    link->RecordId = static_cast<std::uint16_t>(id);
    std::u16string description, targetFrame, location, address;
    link->FirstRow = r.UInt16();
    link->LastRow = r.UInt16();
    link->FirstCol = r.UInt16();
    link->LastCol = r.UInt16();
    // Passes over the class id and the 4-byte number after it, without comparing them with what
    // GetBodyBytes writes there.
    r.Skip(16 + 4);
    const std::uint32_t flags = r.UInt32();
    // Both bits of 0x14 must be set for a description to be read; GetBodyBytes sets them together.
    if ((flags & 0x14) == 0x14) description = r.CountedText();
    if (flags & 0x80) targetFrame = r.CountedText();
    link->LinkType = 3;
    bool unknownMoniker = false;
    // Bit 0x01 announces a target. Without 0x100 it is a moniker, known by its class id; with
    // 0x100 it is a plain counted text. With no 0x01, LinkType stays 3.
    if ((flags & 0x01) && !(flags & 0x100)) {
        if (r.Matches(UrlMonikerId)) {
            r.Skip(16);
            link->LinkType = 0;
            // This length is in bytes, hence the halving; it includes the NUL, which Utf16 cuts
            // off.
            address = r.Utf16(r.UInt32() / 2);
        } else if (r.Matches(FileMonikerId)) {
            r.Skip(16);
            link->LinkType = 1;
            address = ReadFileMoniker(r);
        } else {
            // Nothing is consumed here: the position must stay on the class id, where
            // TrailingTextStart expects it. LinkType stays 3 and the address empty.
            unknownMoniker = true;
        }
    } else if (flags & 0x01) {
        link->LinkType = 2;
        address = r.CountedText();
    }
    if (flags & 0x08) {
        if (!unknownMoniker) {
            // After a known target the position is already on the location. After an unknown one
            // it has to be searched for, and it stays empty if the search finds nothing.
            location = r.CountedText();
        } else if (const std::size_t at = TrailingTextStart(body, r.Position(), flags); at != 0) {
            r.Seek(at);
            location = r.CountedText();
        }
    }
    link->SetTexts(description, targetFrame, location, address);
    return link;
}

std::unique_ptr<THLinkRecord> THLinkRecord::CreateForRange(const TXlsCellRange& range, const THyperLink& link) {
    auto record = std::make_unique<THLinkRecord>();
    record->FirstRow = range.Top;
    record->FirstCol = range.Left;
    record->LastRow = range.Bottom;
    record->LastCol = range.Right;
    record->SetHyperLink(link);
    return record;
}

void THLinkRecord::GetHyperLink(THyperLink& link) const {
    // Starting from an empty link clears what the caller's object held, such as a tool tip when
    // this record has no ScreenTip.
    link = THyperLink::CreateEmpty();
    link.LinkType = LinkType;
    link.Description = Description();
    link.TargetFrame = TargetFrame();
    link.Location = Location();
    link.Address = Address();
    if (ScreenTip) link.ToolTip = ScreenTip->Text;
}

void THLinkRecord::SetHyperLink(const THyperLink& link) {
    LinkType = link.LinkType;
    SetTexts(link.Description, link.TargetFrame, link.Location, link.Address);
    if (link.ToolTip.empty()) {
        ScreenTip.reset();
    } else if (ScreenTip) {
        // Reuses the existing tip, so its Id is kept when just the text changes.
        ScreenTip->Text = link.ToolTip;
    } else {
        ScreenTip = TScreenTipRecord::CreateScreenTip(link.ToolTip);
    }
}

std::vector<std::uint8_t> THLinkRecord::GetBodyBytes() const {
    if (LinkType < 0 || LinkType > 3) Raise(TEngineError::HyperlinkTypeInvalid, {LinkType});
    const std::u16string_view description = Description(), targetFrame = TargetFrame(), location = Location(),
                              address = Address();
    std::uint32_t flags = 0;
    if (LinkType != 3) flags |= 0x01;
    // Bit 0x02 marks an absolute target: URL and UNC links have it, a local file has it when its
    // path is rooted. A URL with a description and a location gets 0x01 + 0x02 + 0x08 + 0x14 =
    // 0x1F.
    if (LinkType == 0 || LinkType == 2 || (LinkType == 1 && IsRootedPath(address))) flags |= 0x02;
    if (!location.empty()) flags |= 0x08;
    if (!description.empty()) flags |= 0x14;
    if (!targetFrame.empty()) flags |= 0x80;
    if (LinkType == 2) flags |= 0x100;
    TBodyWriter w;
    w.Guid(HLinkClassId);
    AppendUInt32(w.Bytes, 2);
    AppendUInt32(w.Bytes, flags);
    // From here the order is fixed by the reader: description, target frame, target, location. The
    // flags are the sole sign of which parts are there, so each test must match the one that set
    // its flag.
    if (!description.empty()) w.CountedText(description);
    if (!targetFrame.empty()) w.CountedText(targetFrame);
    switch (LinkType) {
    case 0:
        w.Guid(UrlMonikerId);
        // A byte count with the NUL included, unlike CountedText, which counts characters: a
        // 3-character address gives 8.
        AppendUInt32(w.Bytes, static_cast<std::uint32_t>((address.size() + 1) * 2));
        w.Utf16(address);
        AppendUInt16(w.Bytes, 0);
        break;
    case 1:
        w.Guid(FileMonikerId);
        WriteFileMoniker(w, address);
        break;
    case 2:
        w.CountedText(address);
        break;
    default:
        break;
    }
    if (!location.empty()) w.CountedText(location);
    // Bytes is a member of w, so without the move it would be copied.
    return std::move(w.Bytes);
}

std::int32_t THLinkRecord::DataSize() const {
    // Builds the whole body to measure it, so it costs as much as a save and raises for the same
    // bad link types. The 8 bytes are the four 16-bit range fields.
    return static_cast<std::int32_t>(GetBodyBytes().size()) + 8;
}

std::int32_t THLinkRecord::TotalSize() const {
    return DataSize() + 4 + (ScreenTip ? ScreenTip->TotalSize() : 0);
}

std::int32_t THLinkRecord::TotalRangeSize(const TXlsCellRange& range) const {
    return IntersectsRange(range) ? TotalSize() : 0;
}

void THLinkRecord::SaveToStream(IDataStream& stream, const TSaveData& saveData) const {
    const std::vector<std::uint8_t> body = GetBodyBytes();
    // The header holds the size in 16 bits. The test comes before the first write, so a link that
    // is too long leaves no partial record in the stream.
    if (body.size() + 8 > 0xFFFF) RaiseFileInvalid();
    stream.WriteHeader(static_cast<std::uint16_t>(RecordId), static_cast<std::uint16_t>(body.size() + 8));
    stream.WriteRow(FirstRow);
    stream.WriteRow(LastRow);
    stream.WriteCol(FirstCol);
    stream.WriteCol(LastCol);
    stream.Write(body, static_cast<std::int32_t>(body.size()));
    if (ScreenTip) {
        // The tip follows its link directly and takes the link's current range, which may have
        // moved since the tip was made. The tip object is changed although this method is const.
        ScreenTip->FirstRow = FirstRow;
        ScreenTip->LastRow = LastRow;
        ScreenTip->FirstCol = FirstCol;
        ScreenTip->LastCol = LastCol;
        ScreenTip->SaveToStream(stream, saveData, 0);
    }
}

void THLinkRecord::SaveRangeToStream(IDataStream& stream, const TSaveData& saveData, const TXlsCellRange& range) const {
    if (IntersectsRange(range)) SaveToStream(stream, saveData);
}

void THLinkRecord::Offset(std::int32_t rowOffset, std::int32_t colOffset) {
    FirstRow = Overflowing(std::int64_t(FirstRow) + rowOffset);
    LastRow = Overflowing(std::int64_t(LastRow) + rowOffset);
    FirstCol = Overflowing(std::int64_t(FirstCol) + colOffset);
    LastCol = Overflowing(std::int64_t(LastCol) + colOffset);
}

// Orders links by their top-left cell, row first. Two links that start at the same cell compare
// equal whatever their size.
std::int32_t THLinkRecord::CompareTo(const THLinkRecord& other) const {
    if (FirstRow != other.FirstRow) return FirstRow < other.FirstRow ? -1 : 1;
    if (FirstCol != other.FirstCol) return FirstCol < other.FirstCol ? -1 : 1;
    return 0;
}

std::unique_ptr<THLinkRecord> THLinkRecord::CopyTo(const TSheetInfo*) const {
    return std::make_unique<THLinkRecord>(*this);
}

} // namespace sorvelin::engine
