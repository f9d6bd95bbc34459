#pragma once
// The xlsx connections part and the data connection model: the workbook keeps
// the part as XML text; these turn that text into connections and back, in the
// transitional or the strict namespaces.
#include <memory>
#include <string>
#include <string_view>

#include "engine/foundation/DataConnection.h"

namespace sorvelin::engine {

class TXlsxDataConnectionLoader : public TDevuRerObject {
public:
    // No list for an empty text; an empty list for a text without a connections element. Malformed
    // XML raises the XML reader's errors.
    static std::shared_ptr<IDataConnections> Load(std::u16string_view text, bool strict);
};

class TXlsxDataConnectionWriter : public TDevuRerObject {
public:
    // An empty text for no list.
    static std::u16string Save(const IDataConnections* list, bool strict);
};

// The connections text with its root in the namespaces of the package being written: a part read from
// a package of the other set is read as connections and written again. Without XML declaration.
std::u16string ConnectionsTextFor(const std::u16string& text, bool strict);

} // namespace sorvelin::engine
