#pragma once
// The one reading of a boolean in an XML part: the schema's "true", "false",
// "1", "0" with surrounding white space, plus what spreadsheet programs write
// besides: "on"/"off", and VML's "t"/"f" and "True"/"False".
#include <optional>
#include <string_view>

namespace sorvelin::engine {

// Nothing for any other text; the caller chooses between its default and an error.
std::optional<bool> ParseXmlBoolean(std::u16string_view text);

} // namespace sorvelin::engine
