#pragma once
// A file read on another thread into a grid of the load's own; the grid that is to hold
// it takes the cells over afterwards as if it had read the file itself.
#include <string>

namespace sorvelin::grid {

class TStringGrid;

class TFileLoad {
public:
    explicit TFileLoad(std::u16string fileName) : FFileName(std::move(fileName)) {}
    virtual ~TFileLoad() = default;
    TFileLoad(const TFileLoad&) = delete;
    TFileLoad& operator=(const TFileLoad&) = delete;

    const std::u16string& FileName() const { return FFileName; }

    // Once, on any thread; an error is kept for TakeInto. The buffer may serve a thread for file after file.
    virtual void Read(std::string& buffer) noexcept = 0;
    // On the grid's thread, after Read: the grid ends as its own reading would leave it, raising the same error.
    virtual void TakeInto(TStringGrid& grid) = 0;

private:
    std::u16string FFileName;
};

} // namespace sorvelin::grid
