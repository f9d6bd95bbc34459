#pragma once
// Writing a package: each part goes into its own zip entry as it is created;
// content types and relationships are remembered and written, with the zip
// directory, by Finish. Nothing is written when the writer is destroyed
// without Finish: the output is then incomplete and the caller deletes it.
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "engine/foundation/Stream.h"
#include "engine/xlsx/PackageReader.h"
#include "engine/xlsx/ZippyWriter.h"

namespace sorvelin::engine {

struct TContentType {
    std::u16string PartName;
    std::u16string ContentType;
};

// One entry per registration, in order; a name registered twice is kept twice.
class TContentTypeList {
public:
    void Add(std::u16string_view partName, std::u16string_view contentType);
    const std::vector<TContentType>& Items() const { return FItems; }

private:
    std::vector<TContentType> FItems;
};

class TPackagePartWriter {
public:
    TPackagePartWriter(std::u16string partName, std::u16string contentType, TStream& stream)
        : PartName(std::move(partName)), ContentType(std::move(contentType)), FStream(&stream) {}

    // The zip entry stream; it belongs to the package writer and may be written
    // only until the next part is created.
    TStream& Stream() { return *FStream; }

    const std::u16string PartName;
    const std::u16string ContentType;

private:
    TStream* FStream;
};

enum class TTargetMode { Internal, External };

class TPackageWriter {
public:
    // Starts the zip at the stream's current position; the stream stays the caller's.
    explicit TPackageWriter(TStream& stream);
    ~TPackageWriter();
    TPackageWriter(const TPackageWriter&) = delete;
    TPackageWriter& operator=(const TPackageWriter&) = delete;

    // Registers the content type and starts the part's zip entry, finishing the previous part. A name
    // already written (told apart without regard to case) is refused: two entries of one name make a
    // package no reader takes.
    std::unique_ptr<TPackagePartWriter> CreatePart(std::u16string_view partName, std::u16string_view contentType);
    bool HasPart(std::u16string_view partName) const;
    // From the package root when the source is "". Ids are not checked here.
    void AddRelationship(std::u16string_view sourcePartName, std::u16string_view target, std::u16string_view id,
                         std::u16string_view type, TTargetMode targetMode);
    // Writes the ".rels" parts, "[Content_Types].xml" and the zip directory.
    void Finish();

private:
    void WriteRelationships(std::u16string_view source, const std::vector<TRelationship>& relationships);
    void WriteContentTypes();
    // Notes an entry's name, refusing one already written.
    void ClaimName(std::u16string_view entryName);

    TZippyWriter FZip;
    TContentTypeList FContentTypes;
    // Sources in the order of their first relationship.
    std::vector<std::pair<std::u16string, std::vector<TRelationship>>> FRelationships;
    // The entries' names, upper-cased and without the leading slash.
    std::unordered_set<std::u16string> FPartNames;
    bool FFinished = false;
};

} // namespace sorvelin::engine
