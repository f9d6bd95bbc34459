#pragma once
// Which corpus workbooks the drawing checks compare.
#include <filesystem>
#include <string>

#include "tests/support/Oracles.h"
#include "tests/support/ReadBack.h"

namespace sorvelin::testing {

// Whether the xlsx holds a picture, shape, group or connector in a drawing part.
inline bool HoldsDrawingObjects(const std::filesystem::path& file) {
    const std::string found =
        RunProgramToEnd({kPython3, ReadBackProgram("CorpusDrawings/HoldsDrawingObjects.py").string(), file.string()},
                        TProgramErrors::Dropped)
            .Output;
    return found.rfind("True", 0) == 0;
}

} // namespace sorvelin::testing
