#include "engine/model/HLinkRecord.h"

#include <algorithm>
#include <array>
#include <cstring>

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

std::int32_t Overflowing(std::int64_t value) {
    if (value < INT32_MIN || value > INT32_MAX) throw EOverflowError(u"Arithmetic overflow");
    return static_cast<std::int32_t>(value);
}

// Reads from a body with every length checked against it.
class TBodyReader {
public:
    explicit TBodyReader(std::span<const std::uint8_t> body) : FBody(body) {}
    std::size_t Pos = 0;

    void Need(std::uint64_t count) const {
        if (Pos > FBody.size() || count > FBody.size() - Pos) throw ERangeError();
    }
    std::uint16_t Word() {
        Need(2);
        const std::uint16_t v = static_cast<std::uint16_t>(FBody[Pos] | (FBody[Pos + 1] << 8));
        Pos += 2;
        return v;
    }
    std::uint32_t Cardinal() {
        Need(4);
        const std::uint32_t v =
            static_cast<std::uint32_t>(FBody[Pos]) | (static_cast<std::uint32_t>(FBody[Pos + 1]) << 8) |
            (static_cast<std::uint32_t>(FBody[Pos + 2]) << 16) | (static_cast<std::uint32_t>(FBody[Pos + 3]) << 24);
        Pos += 4;
        return v;
    }
    bool Matches(const TGuidBytes& guid) const {
        return Pos <= FBody.size() && FBody.size() - Pos >= guid.size() &&
               std::equal(guid.begin(), guid.end(), FBody.begin() + static_cast<std::ptrdiff_t>(Pos));
    }
    void Skip(std::uint64_t count) {
        Need(count);
        Pos += static_cast<std::size_t>(count);
    }
    // count UTF-16 characters, cut at the first NUL.
    std::u16string Utf16(std::uint64_t chars) {
        Need(chars * 2);
        std::u16string text;
        text.reserve(static_cast<std::size_t>(chars));
        for (std::uint64_t i = 0; i < chars; ++i) {
            const char16_t c = static_cast<char16_t>(FBody[Pos] | (FBody[Pos + 1] << 8));
            Pos += 2;
            text.push_back(c);
        }
        const std::size_t nul = text.find(u'\0');
        if (nul != std::u16string::npos) text.resize(nul);
        return text;
    }
    // A count of characters (NUL included), then the characters.
    std::u16string CountedText() { return Utf16(Cardinal()); }
    std::string Bytes8(std::uint64_t count) {
        Need(count);
        std::string s(reinterpret_cast<const char*>(FBody.data() + Pos), static_cast<std::size_t>(count));
        Pos += static_cast<std::size_t>(count);
        return s;
    }

private:
    std::span<const std::uint8_t> FBody;
};

// A moniker of a class this reader does not know has a length of its own. The
// location follows it and ends the body (before the GUID and time that flags
// 0x20 and 0x40 add), so it is found from the end: the shortest counted text,
// NUL-terminated, that ends there and starts after the moniker's class id.
// 0 when there is none.
std::size_t TrailingTextStart(std::span<const std::uint8_t> body, std::size_t monikerAt, std::uint32_t flags) {
    std::size_t end = body.size();
    const std::size_t tail = ((flags & 0x20) ? 16 : 0) + ((flags & 0x40) ? 8 : 0);
    if (end < tail) return 0;
    end -= tail;
    const std::size_t first = monikerAt + 16;
    if (end < first + 6 || body[end - 1] != 0 || body[end - 2] != 0) return 0;
    for (std::size_t chars = 1; first + 4 + 2 * chars <= end; ++chars) {
        const std::size_t at = end - 4 - 2 * chars;
        const std::uint32_t count =
            static_cast<std::uint32_t>(body[at]) | (static_cast<std::uint32_t>(body[at + 1]) << 8) |
            (static_cast<std::uint32_t>(body[at + 2]) << 16) | (static_cast<std::uint32_t>(body[at + 3]) << 24);
        if (count == chars) return at;
    }
    return 0;
}

class TBodyWriter {
public:
    std::vector<std::uint8_t> Bytes;
    void Word(std::uint32_t v) {
        Bytes.push_back(static_cast<std::uint8_t>(v));
        Bytes.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    void Cardinal(std::uint32_t v) {
        Word(v & 0xFFFF);
        Word(v >> 16);
    }
    void Guid(const TGuidBytes& g) { Bytes.insert(Bytes.end(), g.begin(), g.end()); }
    void Utf16(std::u16string_view text) {
        for (char16_t c : text)
            Word(c);
    }
    void CountedText(std::u16string_view text) {
        Cardinal(static_cast<std::uint32_t>(text.size() + 1));
        Utf16(text);
        Word(0);
    }
};

bool IsRootedPath(std::u16string_view path) {
    if (!path.empty() && (path[0] == u'\\' || path[0] == u'/')) return true;
    return path.size() >= 2 && path[1] == u':';
}

void WriteFileMoniker(TBodyWriter& w, std::u16string_view path) {
    std::uint32_t up = 0;
    while (path.substr(0, ParentDir.size()) == ParentDir) {
        path.remove_prefix(ParentDir.size());
        ++up;
    }
    w.Word(up);
    w.Cardinal(static_cast<std::uint32_t>(path.size() + 1));
    bool wide = false;
    for (char16_t c : path) {
        if (c > 255) wide = true;
        w.Bytes.push_back(c > 255 ? static_cast<std::uint8_t>('?') : static_cast<std::uint8_t>(c));
    }
    w.Bytes.push_back(0);
    w.Cardinal(0xDEADFFFF);
    w.Bytes.insert(w.Bytes.end(), 20, 0);
    if (!wide) {
        w.Cardinal(0);
        return;
    }
    const auto bytes = static_cast<std::uint32_t>(path.size() * 2);
    w.Cardinal(bytes + 6);
    w.Cardinal(bytes);
    w.Word(3);
    w.Utf16(path);
}

std::u16string ReadFileMoniker(TBodyReader& r) {
    const std::uint16_t up = r.Word();
    const std::uint32_t length = r.Cardinal();
    const std::uint32_t chars = length <= 1 ? length : length - 1;
    const std::string narrow = r.Bytes8(chars);
    if (length > chars) r.Skip(length - chars);
    r.Skip(4 + 20);
    std::u16string path;
    for (char c : narrow) {
        if (c == '\0') break;
        path.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    }
    if (r.Cardinal() != 0) {
        const std::uint32_t bytes = r.Cardinal();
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
    TBodyReader r(body);
    auto tip = std::make_unique<TScreenTipRecord>();
    tip->Id = id;
    r.Skip(2);
    tip->FirstRow = r.Word();
    tip->LastRow = r.Word();
    tip->FirstCol = r.Word();
    tip->LastCol = r.Word();
    const std::size_t rest = body.size() - r.Pos;
    tip->Text = r.Utf16(rest >= 2 ? (rest - 2) / 2 : 0);
    return tip;
}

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

std::u16string TScreenTipRecord::SavedText() const {
    return Text.size() >= 256 ? Text.substr(0, 255) : Text;
}

std::int32_t TScreenTipRecord::TotalSizeNoHeaders() {
    if (Text.empty()) return 0;
    return static_cast<std::int32_t>(SavedText().size() * 2 + 12);
}

std::int32_t TScreenTipRecord::TotalSize() {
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

THLinkRecord::THLinkRecord(const THLinkRecord& other)
    : TExcelRange(other), RecordId(other.RecordId), LinkType(other.LinkType) {
    SetTexts(other.Description(), other.TargetFrame(), other.Location(), other.Address());
    if (other.ScreenTip) ScreenTip = std::make_unique<TScreenTipRecord>(*other.ScreenTip);
}

namespace {

constexpr std::size_t HLinkTextCount = 4;
constexpr std::size_t HLinkLengthUnits = HLinkTextCount * 2;

} // namespace

void THLinkRecord::SetTexts(std::u16string_view description, std::u16string_view targetFrame,
                            std::u16string_view location, std::u16string_view address) {
    const std::u16string_view texts[HLinkTextCount] = {description, targetFrame, location, address};
    std::size_t total = 0;
    for (const std::u16string_view text : texts) {
        if (text.size() > UINT32_MAX) RaiseFileInvalid();
        total += text.size();
    }
    if (total == 0) {
        FTexts.reset();
        return;
    }
    auto block = std::make_unique_for_overwrite<char16_t[]>(HLinkLengthUnits + total);
    char16_t* place = block.get() + HLinkLengthUnits;
    for (std::size_t i = 0; i < HLinkTextCount; ++i) {
        const auto length = static_cast<std::uint32_t>(texts[i].size());
        std::memcpy(block.get() + 2 * i, &length, sizeof length);
        place = std::copy(texts[i].begin(), texts[i].end(), place);
    }
    FTexts = std::move(block);
}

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
    TBodyReader r(body);
    auto link = std::make_unique<THLinkRecord>();
    link->RecordId = static_cast<std::uint16_t>(id);
    std::u16string description, targetFrame, location, address;
    link->FirstRow = r.Word();
    link->LastRow = r.Word();
    link->FirstCol = r.Word();
    link->LastCol = r.Word();
    r.Skip(16 + 4);
    const std::uint32_t flags = r.Cardinal();
    if ((flags & 0x14) == 0x14) description = r.CountedText();
    if (flags & 0x80) targetFrame = r.CountedText();
    link->LinkType = 3;
    bool unknownMoniker = false;
    if ((flags & 0x01) && !(flags & 0x100)) {
        if (r.Matches(UrlMonikerId)) {
            r.Skip(16);
            link->LinkType = 0;
            address = r.Utf16(r.Cardinal() / 2);
        } else if (r.Matches(FileMonikerId)) {
            r.Skip(16);
            link->LinkType = 1;
            address = ReadFileMoniker(r);
        } else {
            unknownMoniker = true;
        }
    } else if (flags & 0x01) {
        link->LinkType = 2;
        address = r.CountedText();
    }
    if (flags & 0x08) {
        if (!unknownMoniker) {
            location = r.CountedText();
        } else if (const std::size_t at = TrailingTextStart(body, r.Pos, flags); at != 0) {
            r.Pos = at;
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
        ScreenTip->Text = link.ToolTip;
    } else {
        ScreenTip = TScreenTipRecord::CreateScreenTip(link.ToolTip);
    }
}

std::vector<std::uint8_t> THLinkRecord::GetBodyBytes() const {
    if (LinkType < 0 || LinkType > 3) RaiseAdapterError(80, {LinkType});
    const std::u16string_view description = Description(), targetFrame = TargetFrame(), location = Location(),
                              address = Address();
    std::uint32_t flags = 0;
    if (LinkType != 3) flags |= 0x01;
    if (LinkType == 0 || LinkType == 2 || (LinkType == 1 && IsRootedPath(address))) flags |= 0x02;
    if (!location.empty()) flags |= 0x08;
    if (!description.empty()) flags |= 0x14;
    if (!targetFrame.empty()) flags |= 0x80;
    if (LinkType == 2) flags |= 0x100;
    TBodyWriter w;
    w.Guid(HLinkClassId);
    w.Cardinal(2);
    w.Cardinal(flags);
    if (!description.empty()) w.CountedText(description);
    if (!targetFrame.empty()) w.CountedText(targetFrame);
    switch (LinkType) {
    case 0:
        w.Guid(UrlMonikerId);
        w.Cardinal(static_cast<std::uint32_t>((address.size() + 1) * 2));
        w.Utf16(address);
        w.Word(0);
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
    return std::move(w.Bytes);
}

std::int32_t THLinkRecord::DataSize() const {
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
    if (body.size() + 8 > 0xFFFF) RaiseFileInvalid();
    stream.WriteHeader(static_cast<std::uint16_t>(RecordId), static_cast<std::uint16_t>(body.size() + 8));
    stream.WriteRow(FirstRow);
    stream.WriteRow(LastRow);
    stream.WriteCol(FirstCol);
    stream.WriteCol(LastCol);
    stream.Write(body, static_cast<std::int32_t>(body.size()));
    if (ScreenTip) {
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

std::int32_t THLinkRecord::CompareTo(const THLinkRecord& other) const {
    if (FirstRow != other.FirstRow) return FirstRow < other.FirstRow ? -1 : 1;
    if (FirstCol != other.FirstCol) return FirstCol < other.FirstCol ? -1 : 1;
    return 0;
}

std::unique_ptr<THLinkRecord> THLinkRecord::CopyTo(const TSheetInfo*) const {
    return std::make_unique<THLinkRecord>(*this);
}

} // namespace sorvelin::engine
