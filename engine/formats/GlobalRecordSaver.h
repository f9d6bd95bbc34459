#pragma once
// The small fixed records of a BIFF8 globals section that the model keeps no
// object for (TEMPLATE, DSF, the default COUNTRY), and the saver through which
// the globals writer puts out its optional single records.
#include <cstdint>

#include "engine/foundation/BaseRecord.h"

namespace sorvelin::engine {

class IDataStream;

constexpr std::int32_t TemplateRecordId = 0x0060;
constexpr std::int32_t DsfRecordId = 0x0161;
constexpr std::int32_t CountryRecordId = 0x008C;

// The COUNTRY record as read, written back unchanged.
class TCountryRecord : public TxBaseRecord {
public:
    using TxBaseRecord::TxBaseRecord;
    TRecordPtr ShallowClone() const override;
};

void WriteTemplateRecord(IDataStream& stream);
// 4 for a template, else 0.
std::int32_t TemplateRecordSize(bool isTemplate);
// Every BIFF8 file gets the same DSF record, whatever was read.
constexpr std::int64_t DsfRecordSize() {
    return 6;
}
void WriteDsfRecord(IDataStream& stream);
// The bytes SaveCountry writes for the record or its absence.
std::int64_t CountryRecordSize(TCountryRecord* country);

// Lives for one run of the globals writer.
class TGlobalRecordSaver {
public:
    TGlobalRecordSaver(IDataStream& stream, const TSaveData& saveData) : FDataStream(&stream), FSaveData(saveData) {}
    static TGlobalRecordSaver Create(IDataStream& stream, const TSaveData& saveData) {
        return TGlobalRecordSaver(stream, saveData);
    }

    // Nothing for no record.
    void SaveRecord(TBaseRecord* record);
    // The record read, or the default country (1, 1).
    void SaveCountry(TCountryRecord* country);

private:
    IDataStream* FDataStream;
    TSaveData FSaveData;
};

} // namespace sorvelin::engine
