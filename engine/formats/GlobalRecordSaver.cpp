/*
 * Writes a few small records to the stream and gives their sizes, which include the 4-byte header
 * and must match what the writers put out.
 */
#include "engine/formats/GlobalRecordSaver.h"

#include "engine/foundation/DataStream.h"

namespace sorvelin::engine {

TRecordPtr TCountryRecord::ShallowClone() const {
    return TRecordPtr(std::make_unique<TCountryRecord>(Id, Data).release());
}

void WriteTemplateRecord(IDataStream& stream) {
    stream.WriteHeader(static_cast<std::uint16_t>(TemplateRecordId), 0);
}

std::int32_t TemplateRecordSize(bool isTemplate) {
    return isTemplate ? 4 : 0;
}

void WriteDsfRecord(IDataStream& stream) {
    stream.WriteHeader(static_cast<std::uint16_t>(DsfRecordId), 2);
    stream.WriteWord(0);
}

std::int64_t CountryRecordSize(TCountryRecord* country) {
    // The 8 is the header plus the four default bytes that SaveCountry writes when there is no
    // country record.
    return country ? country->TotalSize() : 8;
}

void TGlobalRecordSaver::SaveRecord(TBaseRecord* record) {
    // A null record is skipped and writes nothing.
    if (record) record->SaveToStream(*FDataStream, FSaveData, 0);
}

void TGlobalRecordSaver::SaveCountry(TCountryRecord* country) {
    if (country) {
        SaveRecord(country);
        return;
    }
    static constexpr std::uint8_t DefaultCountry[] = {1, 0, 1, 0};
    FDataStream->WriteHeader(static_cast<std::uint16_t>(CountryRecordId), 4);
    FDataStream->Write(DefaultCountry, 4);
}

} // namespace sorvelin::engine
