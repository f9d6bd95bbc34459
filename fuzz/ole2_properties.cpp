// Fuzzes the property-set reader: the input is the bytes of a property stream,
// placed in a small compound file as "\005SummaryInformation". Its first two
// sections are read with and without the heading lists, their texts and custom
// values taken, and the dates patched in place. The bytes also get standard
// properties written into them, and what that gives must read again.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/FileProps.h"
#include "engine/foundation/Stream.h"
#include "engine/xls/Ole2File.h"
#include "engine/xls/Ole2Properties.h"

using namespace sorvelin::engine;

namespace {

void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void PutName(std::vector<std::uint8_t>& b, std::size_t entry, std::u16string_view name) {
    for (std::size_t i = 0; i < name.size(); ++i) {
        b[entry + 2 * i] = static_cast<std::uint8_t>(name[i]);
        b[entry + 2 * i + 1] = static_cast<std::uint8_t>(name[i] >> 8);
    }
    b[entry + 64] = static_cast<std::uint8_t>(2 * (name.size() + 1));
}

// 512-byte sectors: 0 the FAT, 1 the directory, 2 on the stream. A mini-stream
// cutoff of 0 keeps the stream out of the mini stream.
std::vector<std::uint8_t> CompoundFile(const std::uint8_t* data, std::size_t size) {
    const std::size_t sectors = std::max<std::size_t>(1, (size + 511) / 512);
    std::vector<std::uint8_t> b(512 * (3 + sectors), 0);
    const std::uint8_t signature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::copy(std::begin(signature), std::end(signature), b.begin());
    b[24] = 0x3E;
    b[26] = 3;
    b[28] = 0xFE;
    b[29] = 0xFF;
    b[30] = 9;
    b[32] = 6;
    Put32(b, 44, 1);          // FAT sectors
    Put32(b, 48, 1);          // first directory sector
    Put32(b, 56, 0);          // mini-stream cutoff
    Put32(b, 60, ENDOFCHAIN); // no MiniFAT
    Put32(b, 68, ENDOFCHAIN); // no DIFAT sectors
    Put32(b, 76, 0);
    for (std::size_t i = 1; i < 109; ++i)
        Put32(b, 76 + 4 * i, FREESECT);
    const std::size_t fat = 512;
    for (std::size_t i = 0; i < 128; ++i)
        Put32(b, fat + 4 * i, FREESECT);
    Put32(b, fat, FATSECT);
    Put32(b, fat + 4, ENDOFCHAIN);
    for (std::size_t s = 0; s < sectors; ++s)
        Put32(b, fat + 4 * (2 + s), s + 1 < sectors ? static_cast<std::uint32_t>(3 + s) : ENDOFCHAIN);
    const std::size_t dir = 1024;
    for (std::size_t e = 0; e < 4; ++e)
        for (std::size_t link = 68; link < 80; link += 4)
            Put32(b, dir + 128 * e + link, FREESECT);
    PutName(b, dir, u"Root Entry");
    b[dir + 66] = Ole2EntryRoot;
    b[dir + 67] = 1;
    Put32(b, dir + 76, 1);
    Put32(b, dir + 116, ENDOFCHAIN);
    PutName(b, dir + 128, SummaryInformationStream);
    b[dir + 128 + 66] = Ole2EntryStream;
    b[dir + 128 + 67] = 1;
    Put32(b, dir + 128 + 116, 2);
    Put32(b, dir + 128 + 120, static_cast<std::uint32_t>(size));
    std::copy(data, data + size, b.begin() + 1536);
    return b;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One FAT sector holds the chain of 126 stream sectors.
    if (size > 126 * 512) return 0;
    {
        const std::span<const std::uint8_t> bytes(data, size);
        const std::int32_t codePage = PropertySetCodePage(bytes);
        const std::vector<TPropertySetValue> values = {
            {2, OleTextValue(u"Title \u00e4\u2013", codePage)}, {4, {}}, {12, OleFileTimeValue(45000.5)}};
        const std::vector<std::uint8_t> rewritten = RewritePropertySet(bytes, SummaryInformationFormatId, values);
        if (rewritten.size() <= 126 * 512) {
            TMemoryStream again(CompoundFile(rewritten.data(), rewritten.size()));
            try {
                auto ole = TOle2File::Create(again);
                ole->SelectStream(SummaryInformationStream);
                TOle2Properties props;
                props.Load(*ole, false, 0);
                // The title written reads back, whatever the other values kept from the input are.
                if (props.GetText(2) != u"Title \u00e4\u2013") __builtin_trap();
            } catch (const Exception&) {
                // a damaged value kept from the input may stop the reading
            }
        }
    }
    TMemoryStream stream(CompoundFile(data, size));
    try {
        auto ole = TOle2File::Create(stream);
        for (std::int32_t section = 0; section < 2; ++section) {
            for (bool skip : {false, true}) {
                ole->SelectStream(SummaryInformationStream);
                TOle2Properties props;
                try {
                    props.Load(*ole, skip, section);
                } catch (const Exception&) {
                    continue;
                }
                for (const auto& [id, value] : props.Properties().Items()) {
                    try {
                        (void)props.GetText(id);
                        std::u16string text;
                        (void)OlePropertyToCustomValue(value, text);
                    } catch (const Exception&) {
                    }
                }
                TCustomFileProps custom;
                try {
                    AddOle2CustomProperties(props, custom);
                } catch (const Exception&) {
                }
            }
        }
        ole->SelectStream(SummaryInformationStream);
        TOle2Properties::UpdateDates(*ole, true, true, 45000.5, 40000.25);
    } catch (const Exception&) {
        // Damaged input is reported with an engine exception; anything else escapes and is a finding.
    }
    return 0;
}
