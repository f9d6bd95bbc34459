#pragma once
// Temporary files in the user's temporary folder.
#include <string>
#include <string_view>

namespace sorvelin::platform {

// $TMPDIR when it names a folder, else /tmp; no trailing slash.
std::string GetTempFolder();

// Creates a new empty file "<prefix>XXXXXX" with a unique name in the temporary folder, atomically, and returns its
// path (UTF-8). When keep is false the file is deleted again. Empty when no file could be created.
std::string GetTempFileNameIn(std::string_view prefix, bool keep);

// A new empty file in the temporary folder whose name ends with ext (".tmp"), created atomically and kept, so that
// no other process can take the name between now and its use; the caller deletes it. Empty on failure.
std::string GetTempFileWithExt(std::string_view ext);

} // namespace sorvelin::platform
