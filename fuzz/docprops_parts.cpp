// Fuzzes the readers of the docProps parts: the input is read as a core, an
// extended and a custom properties part in turn (whatever its root), and what
// was read is written out again.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/FileProps.h"
#include "engine/foundation/Stream.h"
#include "engine/xlsx/DocPropsParts.h"
#include "engine/xlsx/OpenXmlNamespaces.h"
#include "engine/xlsx/PackageWriter.h"
#include "engine/xlsx/XmlReader.h"

using namespace sorvelin::engine;

namespace {

// The reader on the input's first start tag; null when it has none.
std::unique_ptr<TXmlReader> AtRoot(TMemoryStream& stream) {
    stream.SetPosition(0);
    auto xml = std::make_unique<TXmlReader>(stream);
    while (xml->Read())
        if (!xml->IsEndElement()) return xml;
    return nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TMemoryStream stream(std::vector<std::uint8_t>(data, data + size));
    const TOpenXmlNamespaces& ns = GetOpenXmlNamespaces(false);
    TFileProps props;
    props.Core = std::make_unique<TCoreFileProps>();
    props.Extended = std::make_unique<TExtendedFileProps>();
    props.Custom = std::make_unique<TCustomFileProps>();
    try {
        if (auto xml = AtRoot(stream)) ReadCorePropertiesElement(*xml, *props.Core);
    } catch (const Exception&) {
    }
    try {
        if (auto xml = AtRoot(stream)) ReadExtendedPropertiesElement(*xml, ns, props);
    } catch (const Exception&) {
    }
    try {
        if (auto xml = AtRoot(stream)) ReadCustomPropertiesElement(*xml, ns, *props.Custom);
    } catch (const Exception&) {
    }
    try {
        TMemoryStream out;
        TPackageWriter package(out);
        TDocPropsSaveInfo info;
        info.Namespaces = &ns;
        info.Now = 45000.5;
        info.Sheets = {{u"Sheet1", true}};
        WriteCoreProperties(package, props, info);
        WriteExtendedProperties(package, props, info);
        WriteCustomProperties(package, props, info);
        package.Finish();
    } catch (const Exception&) {
        // Invalid custom ids are reported with an engine exception; anything else escapes and is a finding.
    }
    return 0;
}
