// Fuzzes the compound-file reader: opens the input, lists its streams and reads
// each one whole (by path and by name), then rewrites it with its first root
// stream replaced and reads the result back; last, puts its streams and storage classes below a
// storage of a new compound file, as an embedded object's storage is made, and reads that back.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/api/CompoundFileBuilder.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/Stream.h"
#include "engine/xls/Ole2File.h"

using namespace sorvelin::engine;

namespace {
void ReadAll(TOle2File& ole, std::u16string_view name) {
    if (!ole.SelectStreamEx(name, true)) return;
    std::vector<std::uint8_t> data(static_cast<std::size_t>(ole.Size()));
    ole.Read(data.data(), ole.Size());
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TMemoryStream stream(std::vector<std::uint8_t>(data, data + size));
    try {
        auto ole = TOle2File::CreateFromStream(stream, true);
        if (ole->IsNotOle2()) return 0;
        const std::vector<std::u16string> paths = ole->GetStreamPaths();
        for (const auto& path : paths) {
            ReadAll(*ole, path);
            ReadAll(*ole, path.substr(path.rfind(u'\0') + 1));
        }
        ReadAll(*ole, u"Workbook");
        for (const auto& path : paths) {
            // Only a direct child of the root can be rewritten: NUL, root, NUL, name.
            if (path.find(u'\0', 1) != path.rfind(u'\0')) continue;
            TMemoryStream out;
            // Written under another name half the time (as a "Book" workbook becomes "Workbook").
            ole->PrepareForWrite(out, path.substr(path.rfind(u'\0') + 1), {}, size % 2 ? u"Workbook" : u"");
            const std::uint8_t bytes[5] = {1, 2, 3, 4, 5};
            ole->Write(bytes, 5);
            ole->FinishWrite();
            TMemoryStream back(out.Data());
            auto again = TOle2File::Create(back);
            for (const auto& p : again->GetStreamPaths())
                ReadAll(*again, p);
            break;
        }
        const std::vector<std::uint8_t> input(data, data + size);
        TMemoryStream source(input);
        std::vector<TCompoundStorageClass> classes = {{{u"MBD00000001"}, ReadRootClassId(input)}};
        for (const auto& [path, id] : TOle2File::Create(source)->GetStorageClassIds()) {
            TCompoundStorageClass storage{{u"MBD00000001"}, id};
            for (std::size_t at = path.find(u'\0', 1); at != std::u16string::npos;) {
                const std::size_t next = path.find(u'\0', at + 1);
                storage.Path.push_back(path.substr(at + 1, next == std::u16string::npos ? next : next - at - 1));
                at = next;
            }
            classes.push_back(std::move(storage));
        }
        std::vector<TCompoundStream> streams = ReadCompoundStreams(input);
        for (TCompoundStream& s : streams)
            s.Path.insert(s.Path.begin(), u"MBD00000001");
        const std::vector<std::uint8_t> built = BuildCompoundFile(streams, {}, classes);
        TMemoryStream back(built);
        auto again = TOle2File::Create(back);
        for (const auto& p : again->GetStreamPaths())
            ReadAll(*again, p);
        again->GetStorageClassIds();
    } catch (const Exception&) {
        // Damaged input is reported with an engine exception; anything else escapes and is a finding.
    }
    return 0;
}
