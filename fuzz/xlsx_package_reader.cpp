// The package reader on arbitrary bytes: content types, relationships and
// parts of every entry, and every relationship target resolved; any input
// either reads or raises an engine error.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/foundation/DevuRerException.h"
#include "engine/xlsx/OpenXmlNamespaces.h"
#include "engine/xlsx/PackageReader.h"

using namespace sorvelin::engine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TMemoryStream ms(std::vector<std::uint8_t>(data, data + size));
    try {
        TPackageReader package(ms);
        (void)package.GetPackageRelationshipTarget(GetOpenXmlNamespaces(false).OfficeDocumentRel);
        (void)package.GetPackageRelationshipTarget(GetOpenXmlNamespaces(true).OfficeDocumentRel);
        const TZipFileList& entries = package.Zip().Entries();
        for (std::int32_t i = 0; i < entries.Count() && i < 32; ++i) {
            const std::u16string name = u"/" + entries.Items(i).FileName;
            try {
                std::unique_ptr<TPackagePartReader> part = package.OpenPart(name);
                for (const TRelationship& r : part->GetAllRelationships())
                    (void)ResolveRelativePartName(name, r.Target);
                std::uint8_t buf[256];
                part->Stream().Read(buf, sizeof buf);
            } catch (const Exception&) {
            }
        }
    } catch (const Exception&) {
    }
    return 0;
}
