/*
 * Keeps the option table of a shape as raw bytes and answers from them what its hyperlink tooltip
 * and stored DrawingML shape are. ReadEntries walks the table, with the entry count taken from the
 * header's instance, and SetOption edits the bytes in place and keeps that count in step. The
 * getters go through ParseShapeDefinition, which caches what it finds until SetOption clears
 * FParsed. The shape itself is built only when a caller brings a reader.
 */
#include "engine/drawing/EscherXlsxShapeRecord.h"

#include <algorithm>

#include "engine/foundation/ByteUtilsLe.h"
#include "engine/foundation/EngineMessages.h"

namespace sorvelin::engine {

namespace {
constexpr std::size_t EntrySize = 6;
}

std::unique_ptr<TEscherXlsxShapeRecord>
TEscherXlsxShapeRecord::CreateWithHyperlinkHint(const std::u16string& text, TEscherDwgCache* dwgCache,
                                                TEscherDwgGroupCache* dwgGroupCache, TEscherContainerRecord* parent) {
    // The word 3 packs version 3 with instance 0, so the new table starts with no entries, which
    // matches its empty body.
    auto record = std::make_unique<TEscherXlsxShapeRecord>(MakeEscherHeader(3, RecType, 0), parent, dwgCache,
                                                           dwgGroupCache, true);
    record->SetLoadedAll();
    record->SetHyperlinkHint(text);
    return record;
}

std::unique_ptr<TEscherXlsxShapeRecord>
TEscherXlsxShapeRecord::CreateWithShapeDefinition(const std::vector<std::uint8_t>& package, TEscherDwgCache* dwgCache,
                                                  TEscherDwgGroupCache* dwgGroupCache, TEscherContainerRecord* parent) {
    auto record = std::make_unique<TEscherXlsxShapeRecord>(MakeEscherHeader(3, RecType, 0), parent, dwgCache,
                                                           dwgGroupCache, true);
    record->SetLoadedAll();
    record->SetShapeDefinition(&package);
    return record;
}

std::unique_ptr<TEscherRecord> TEscherXlsxShapeRecord::DoCopy() const {
    // The copy starts without parent and caches. Only the bytes are carried over here; FParsed
    // stays false in it, so the copy parses them on its first question.
    auto copy = std::make_unique<TEscherXlsxShapeRecord>(TEscherRecordHeader{}, nullptr, nullptr, nullptr);
    CopyBaseTo(*copy);
    copy->FData = FData;
    return copy;
}

std::vector<TEscherXlsxShapeRecord::TEntry> TEscherXlsxShapeRecord::ReadEntries() const {
    const std::size_t count = static_cast<std::size_t>(Instance());
    if (FData.size() < count * EntrySize) Raise(TEngineError::EscherLoadError);
    std::vector<TEntry> entries;
    entries.reserve(count);
    // Complex data starts right after the last entry. With two complex entries of 8 and 100 bytes,
    // the data offsets are 12 and 20 and the body takes 120 bytes.
    std::size_t dataAt = count * EntrySize;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint16_t word = BytesToUInt16(FData, i * EntrySize);
        const std::uint32_t value = BytesToUInt32(FData, i * EntrySize + 2);
        const bool complex = (word & 0x8000) != 0;
        entries.push_back(TEntry{word & 0x3FFF, complex, value, dataAt});
        if (complex) {
            // dataAt never passes the body size, so the subtraction cannot wrap, as adding a huge
            // value to dataAt could.
            if (value > FData.size() - dataAt) Raise(TEngineError::EscherLoadError);
            dataAt += value;
        }
    }
    return entries;
}

void TEscherXlsxShapeRecord::SetOption(std::int32_t id, const std::vector<std::uint8_t>* bytes,
                                       std::int32_t extraLength) {
    const std::vector<TEntry> entries = ReadEntries();
    std::vector<std::uint8_t> data;
    if (bytes) {
        data = *bytes;
        data.resize(data.size() + static_cast<std::size_t>(std::max(extraLength, 0)), 0);
    }
    auto putEntry = [](std::span<std::uint8_t> entry, std::int32_t word, std::uint32_t value) {
        PutUInt16(entry, 0, word);
        PutUInt32(entry, 2, value);
    };
    std::size_t index = 0;
    // Relies on entries in ascending id order. The index found is either the option itself or the
    // place where a new one keeps that order.
    while (index < entries.size() && entries[index].Id < id)
        ++index;
    const bool exists = index < entries.size() && entries[index].Id == id;
    if (exists) {
        const TEntry& entry = entries[index];
        const std::size_t oldLength = entry.Complex ? entry.Value : 0;
        const auto dataBegin = FData.begin() + static_cast<std::ptrdiff_t>(entry.DataOffset);
        // Data lies behind all entries, so it is changed first, while the offsets from ReadEntries
        // still hold. Removing the entry afterwards moves the data up by six bytes.
        FData.erase(dataBegin, dataBegin + static_cast<std::ptrdiff_t>(oldLength));
        if (bytes) {
            FData.insert(FData.begin() + static_cast<std::ptrdiff_t>(entry.DataOffset), data.begin(), data.end());
            putEntry(std::span(FData).subspan(index * EntrySize, EntrySize), id | 0xC000,
                     static_cast<std::uint32_t>(data.size()));
        } else {
            const auto at = FData.begin() + static_cast<std::ptrdiff_t>(index * EntrySize);
            FData.erase(at, at + EntrySize);
            SetVerInstance(((Instance() - 1) << 4) | Version());
        }
    } else if (bytes) {
        // The data goes where the complex data of the following entries begins.
        const std::size_t dataAt = index < entries.size() ? entries[index].DataOffset : FData.size();
        // Data goes in before the entry for the same reason. Adding 8 bytes for 909 to a table
        // with only 937 and its 100 bytes puts them at offset 6, then the entry at 0, for a body
        // of 120 bytes.
        FData.insert(FData.begin() + static_cast<std::ptrdiff_t>(dataAt), data.begin(), data.end());
        std::uint8_t entry[EntrySize];
        putEntry(entry, id | 0xC000, static_cast<std::uint32_t>(data.size()));
        FData.insert(FData.begin() + static_cast<std::ptrdiff_t>(index * EntrySize), entry, entry + EntrySize);
        SetVerInstance(((Instance() + 1) << 4) | Version());
    }
    // The recorded size must follow the body, and clearing FParsed makes the next getter drop the
    // cached hint and shape.
    FTotalDataSize = static_cast<std::int64_t>(FData.size());
    SetLoadedAll();
    FParsed = false;
}

void TEscherXlsxShapeRecord::SetHyperlinkHint(const std::u16string& text) {
    if (text.empty()) {
        SetOption(HyperlinkHintId, nullptr, 0);
        return;
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() * 2);
    for (char16_t c : text) {
        AppendUInt16(bytes, c);
    }
    // The two extra bytes are the terminating zero character: "Tip" is stored as 8 bytes.
    SetOption(HyperlinkHintId, &bytes, 2);
}

void TEscherXlsxShapeRecord::SetShapeDefinition(const std::vector<std::uint8_t>* package) {
    SetOption(ShapeDefinitionId, package && !package->empty() ? package : nullptr, 0);
}

bool TEscherXlsxShapeRecord::HasShapeDefinition() {
    ParseShapeDefinition(nullptr);
    return FHasDefinition;
}

void TEscherXlsxShapeRecord::ParseShapeDefinition(TShapeDefinitionReader reader) {
    // FParsed is set only after the whole walk, so a table that raises an error is walked again on
    // the next call.
    if (!FParsed) {
        FHyperlinkHint.clear();
        FHasDefinition = false;
        FShapeRead = false;
        FShape.reset();
        for (const TEntry& entry : ReadEntries()) {
            if (entry.Id == HyperlinkHintId && entry.Complex && entry.Value > 2) {
                // Leaves out the terminator: 8 bytes give (8 - 2) / 2 = 3 characters.
                const std::size_t chars = (entry.Value - 2) / 2;
                for (std::size_t i = 0; i < chars; ++i) {
                    const std::size_t at = entry.DataOffset + 2 * i;
                    FHyperlinkHint.push_back(static_cast<char16_t>(BytesToUInt16(FData, at)));
                }
            }
            if (entry.Id == ShapeDefinitionId) {
                FHasDefinition = entry.Complex;
                FShapeOffset = entry.DataOffset;
                FShapeSize = entry.Complex ? entry.Value : 0;
                // Stopping here loses no hint, as 909 sorts before 937.
                break;
            }
        }
        FParsed = true;
    }
    // The package is read once, by the first caller that brings a reader.
    if (reader && FHasDefinition && !FShapeRead) {
        // Set before the call, so a definition the reader returns null for is not read again until
        // the table changes.
        FShapeRead = true;
        FShape = reader(FData.data() + FShapeOffset, FShapeSize);
    }
}

std::u16string TEscherXlsxShapeRecord::GetHyperlinkHint() {
    ParseShapeDefinition(nullptr);
    return FHyperlinkHint;
}

bool TEscherXlsxShapeRecord::HasShape(TShapeDefinitionReader reader) {
    ParseShapeDefinition(reader);
    return FShape != nullptr;
}

std::shared_ptr<const TShapeDefinition> TEscherXlsxShapeRecord::GetShape(TShapeDefinitionReader reader) {
    ParseShapeDefinition(reader);
    return FShape;
}

std::u16string TEscherXlsxShapeRecord::GetShapeName(TShapeDefinitionReader reader) {
    ParseShapeDefinition(reader);
    return FShape ? FShape->Name : std::u16string();
}

TDrawingRichString TEscherXlsxShapeRecord::GetRichText(TShapeDefinitionReader reader) {
    ParseShapeDefinition(reader);
    return FShape ? FShape->Text : TDrawingRichString();
}

} // namespace sorvelin::engine
