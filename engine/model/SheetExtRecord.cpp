/*
 * Reads, builds, copies and writes the record that holds a sheet's tab colour. CreateFromBody
 * takes the colour from a bare palette index or from the longer form's full colour, and
 * SaveToStream turns it back into a type, a value and a tint beside a palette index. Both sides
 * rely on the same byte offsets, so a change to one needs the other.
 */
#include "engine/model/SheetExtRecord.h"

#include <cstring>

#include "engine/foundation/DataStream.h"
#include "engine/foundation/EngineMessages.h"

namespace sorvelin::engine {

std::unique_ptr<TSheetExtRecord> TSheetExtRecord::CreateFromBody(const TBytes& body) {
    if (body.size() < 20) RaiseFileInvalid();
    auto record = std::make_unique<TSheetExtRecord>();
    const std::uint8_t index = body[16] & 0x7F;
    record->FColor = TExcelColor::FromBiff8Index(index);
    // The full colour counts only when its own index, at byte 20, repeats the one at byte 16;
    // otherwise the palette colour stands and both flags keep their defaults.
    if (body.size() >= 40 && (body[20] & 0x7F) == index) {
        record->FColor = TExcelColor::ReadFullColorAt(body, 24, 32, -1, false, 28, 28);
        record->CondFmtCalc = (body[20] >> 7) & 1;
        record->NotPublished = body[21] & 1;
    }
    return record;
}

std::unique_ptr<TSheetExtRecord> TSheetExtRecord::CreateWithColor(const TExcelColor& color) {
    auto record = std::make_unique<TSheetExtRecord>();
    record->FColor = color;
    return record;
}

TRecordPtr TSheetExtRecord::ShallowClone() const {
    auto copy = std::make_unique<TSheetExtRecord>();
    copy->FColor = FColor;
    copy->CondFmtCalc = CondFmtCalc;
    copy->NotPublished = NotPublished;
    return TRecordPtr(copy.release());
}

void TSheetExtRecord::SaveToStream(IDataStream& stream, const TSaveData& saveData, std::int32_t) {
    std::uint32_t type = 0, value = 0;
    switch (FColor.ColorType) {
    case TColorType::Automatic:
        break;
    case TColorType::RGB: {
        const auto rgb = static_cast<std::uint32_t>(FColor.RGB);
        type = 2;
        // Red goes to the low byte and the top byte is filled: 0x112233 becomes 0xFF332211.
        value = ((rgb >> 16) & 0xFF) | (((rgb >> 8) & 0xFF) << 8) | ((rgb & 0xFF) << 16) | 0xFF000000u;
        break;
    }
    case TColorType::Theme:
        type = 3;
        value = static_cast<std::uint32_t>(FColor.Theme);
        break;
    case TColorType::Indexed:
        type = 1;
        value = static_cast<std::uint32_t>(
            TExcelColor::ToBiff8Index(FColor, saveData.ValueWorkbook, TAutomaticColor::None));
        break;
    default:
        // Raised before the header goes out, so no partial record is left in the stream.
        RaiseFileInvalid();
    }
    std::int32_t index = TExcelColor::ToBiff8Index(FColor, saveData.ValueWorkbook, TAutomaticColor::None);
    // An index outside 8 to 63 is written as 127, the largest that the reader's 0x7F mask keeps.
    if (index < 8 || index >= 64) index = 127;
    stream.WriteHeader(RecordId, 40);
    stream.WriteWord(RecordId);
    for (int i = 0; i < 10; ++i)
        stream.WriteByte(0);
    stream.WriteCardinal(40);
    stream.WriteCardinal(static_cast<std::uint32_t>(index));
    stream.WriteCardinal(static_cast<std::uint32_t>(index) | (static_cast<std::uint32_t>(CondFmtCalc & 1) << 7) |
                         (static_cast<std::uint32_t>(NotPublished & 1) << 8));
    stream.WriteCardinal(type);
    stream.WriteCardinal(value);
    std::uint8_t tint[8];
    std::memcpy(tint, &FColor.Tint, 8);
    stream.WriteMem(tint, 8);
}

} // namespace sorvelin::engine
