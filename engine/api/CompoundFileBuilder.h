#pragma once
// A compound file put together from streams of other compound files: the
// kept streams of an xls file with a macro project given from elsewhere.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace sorvelin::engine {

struct TCompoundStream {
    std::vector<std::u16string> Path; // storage names below the root, then the stream's own name
    std::vector<std::uint8_t> Data;
};

// Every stream of the compound file in memory; the reader's error for a damaged one.
std::vector<TCompoundStream> ReadCompoundStreams(const std::vector<std::uint8_t>& file);
// The class id of the root entry; zeros when the file does not hold one where it should.
std::array<std::uint8_t, 16> ReadRootClassId(const std::vector<std::uint8_t>& file);
// A new compound file (512-byte sectors) holding the streams, storages made from their paths. FileInvalid
// for a stream path that repeats one already given or a name longer than 31 characters.
// storageClassIds give storages (by their names below the root) their class ids.
struct TCompoundStorageClass {
    std::vector<std::u16string> Path;
    std::array<std::uint8_t, 16> ClassId{};
};
std::vector<std::uint8_t> BuildCompoundFile(const std::vector<TCompoundStream>& streams,
                                            const std::array<std::uint8_t, 16>& rootClassId,
                                            const std::vector<TCompoundStorageClass>& storageClassIds = {});
// The names below the root of a path as TOle2File.GetStreamPaths gives it (NUL, root name, NUL, name...).
std::vector<std::u16string> NamesBelowRoot(const std::u16string& path);
// The compound file with the streams given put in place of those of the same path (added where
// there is none); every other stream and the class ids of the root and the storages stay.
std::vector<std::uint8_t> WithStreamsReplaced(const std::vector<std::uint8_t>& file,
                                              const std::vector<TCompoundStream>& replaced);

} // namespace sorvelin::engine
