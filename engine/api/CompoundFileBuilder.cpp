/*
 * Takes compound files apart into streams and puts streams together into a new file image in
 * memory. Reading goes through TOle2File and yields paths and bytes. Building first makes a tree
 * of nodes, then gives each stream its place, sizes the tables, and only then writes bytes,
 * because the header and directory hold sector numbers that must be final by then. Replacing
 * streams is a full read, an edit of the list and a full rebuild, so the layout of the source file
 * is not kept.
 */
#include "engine/api/CompoundFileBuilder.h"

#include <algorithm>
#include <functional>

#include "engine/foundation/ByteUtilsLe.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/Stream.h"
#include "engine/xls/Ole2File.h"

namespace sorvelin::engine {

namespace {

// Sector numbers from here down to DifatSector are reserved marks in the FAT, not places in the
// file. FreeSector also fills unused slots of the header, the DIFAT and the mini FAT.
constexpr std::uint32_t FreeSector = 0xFFFFFFFF;
constexpr std::uint32_t EndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t FatSector = 0xFFFFFFFD;
constexpr std::uint32_t DifatSector = 0xFFFFFFFC;
// Has the same bits as FreeSector but is used in the directory, where it means that a sibling or
// child link leads nowhere.
constexpr std::uint32_t NoEntry = 0xFFFFFFFF;
constexpr std::size_t SectorSize = 512;
constexpr std::size_t MiniSectorSize = 64;
// A stream of exactly 4096 bytes already gets ordinary sectors; one of 4095 goes to the mini
// stream. The same number is written to the header, so readers split the streams the same way.
constexpr std::uint64_t MiniCutoff = 4096;
// The FAT sector numbers that fit in the header: 76 + 109 * 4 = 512, which fills it to its last
// byte.
constexpr std::size_t HeaderFatSlots = 109;

// One directory entry while the file is being laid out. A node's index in the vector is also its
// entry number in the written directory, so nodes must not be reordered once links are made.
struct TNode {
    std::u16string Name;
    std::uint8_t Type = 0; // 1 storage, 2 stream, 5 root
    std::vector<std::int32_t> Children;
    // Points into the caller's stream list and owns nothing, so that list must stay unchanged
    // until the bytes are copied out. Null for the root and the storages.
    const std::vector<std::uint8_t>* Data = nullptr;
    std::array<std::uint8_t, 16> ClassId{};
    // Counts mini sectors for a stream below MiniCutoff and ordinary sectors otherwise. An empty
    // stream keeps EndOfChain.
    std::uint32_t Start = EndOfChain;
    std::uint64_t Size = 0;
    std::uint32_t Left = NoEntry, Right = NoEntry, Child = NoEntry;
    std::uint8_t Color = 1; // black
};

// Rounds up, so 513 bytes need 2 sectors of 512 and 0 bytes need none.
std::size_t SectorsFor(std::uint64_t bytes, std::size_t size) {
    return static_cast<std::size_t>((bytes + size - 1) / size);
}

// The siblings sorted as directories sort them, hung in a balanced tree: leaves differ in depth by at
// most one, so the deepest level red and the rest black keeps the red-black rules.
std::uint32_t LinkSiblings(std::vector<TNode>& nodes, std::vector<std::int32_t> siblings) {
    if (siblings.empty()) return NoEntry;
    // Readers search the tree by this comparison, so the order must be the one TOle2File uses for
    // names, not a plain string order.
    std::sort(siblings.begin(), siblings.end(), [&](std::int32_t a, std::int32_t b) {
        return TOle2File::CompareEntryNames(nodes[static_cast<std::size_t>(a)].Name,
                                            nodes[static_cast<std::size_t>(b)].Name) < 0;
    });
    std::int32_t deepest = 0;
    // Takes the middle of the half-open range as the parent and hangs the two halves below it. It
    // runs once to find the links and the greatest depth, and a second time with paint set, since
    // a node cannot know whether it is deepest before the whole tree has been walked.
    std::function<std::uint32_t(std::size_t, std::size_t, std::int32_t, bool)> hang =
        [&](std::size_t first, std::size_t last, std::int32_t depth, bool paint) -> std::uint32_t {
        if (first >= last) return NoEntry;
        const std::size_t mid = first + (last - first) / 2;
        TNode& node = nodes[static_cast<std::size_t>(siblings[mid])];
        deepest = std::max(deepest, depth);
        node.Left = hang(first, mid, depth + 1, paint);
        node.Right = hang(mid + 1, last, depth + 1, paint);
        if (paint) node.Color = depth == deepest ? 0 : 1;
        return static_cast<std::uint32_t>(siblings[mid]);
    };
    const std::uint32_t root = hang(0, siblings.size(), 0, false);
    // The number of nodes in a tree whose levels are all filled: deepest 1 gives 3. Three siblings
    // therefore stay all black, while two siblings leave a gap, so the second pass paints the
    // lower one red.
    const std::size_t full = (std::size_t{2} << deepest) - 1;
    if (siblings.size() != full) hang(0, siblings.size(), 0, true);
    return root;
}

} // namespace

// An empty buffer gives an empty list without the reader being called. The streams come in the
// order GetStreamPaths lists them.
std::vector<TCompoundStream> ReadCompoundStreams(const std::vector<std::uint8_t>& file) {
    std::vector<TCompoundStream> streams;
    if (file.empty()) return streams;
    TMemoryStream source(file);
    std::unique_ptr<TOle2File> ole = TOle2File::Create(source);
    for (const std::u16string& path : ole->GetStreamPaths()) {
        TCompoundStream stream;
        // "\0Root Entry\0storage\0stream": the names after the root's.
        std::size_t at = path.find(u'\0', 1);
        while (at != std::u16string::npos) {
            const std::size_t next = path.find(u'\0', at + 1);
            // When no further NUL follows, next is npos and substr takes the rest of the path as
            // the last name.
            stream.Path.push_back(path.substr(at + 1, next == std::u16string::npos ? next : next - at - 1));
            at = next;
        }
        // A path that names only the root has nothing below it to rebuild.
        if (stream.Path.empty()) continue;
        // Size and Read work on the selected stream, so the selection has to come first.
        ole->SelectStream(path);
        stream.Data.resize(static_cast<std::size_t>(ole->Size()));
        if (!stream.Data.empty()) ole->Read(stream.Data.data(), ole->Size());
        streams.push_back(std::move(stream));
    }
    return streams;
}

// Reads the bytes directly instead of going through TOle2File. Zeros come back for a file shorter
// than the header, an unexpected sector size or a position past the end.
std::array<std::uint8_t, 16> ReadRootClassId(const std::vector<std::uint8_t>& file) {
    std::array<std::uint8_t, 16> id{};
    if (file.size() < 512) return id;
    // The sector size is stored as a power of two: 9 stands for 512 bytes and 12 for 4096.
    const std::uint64_t shift = BytesToUInt16(file, 30);
    if (shift != 9 && shift != 12) return id;
    const std::uint64_t size = std::uint64_t{1} << shift;
    // The root is the first entry of the directory, and its class id lies 80 bytes into it. The
    // header takes up the place of one sector, hence the + 1: with 512-byte sectors and the
    // directory in sector 0 this gives 592.
    const std::uint64_t at = (BytesToUInt32(file, 48) + 1) * size + 80;
    if (at + 16 > file.size()) return id;
    std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(at), 16, id.begin());
    return id;
}

std::vector<std::uint8_t> BuildCompoundFile(const std::vector<TCompoundStream>& streams,
                                            const std::array<std::uint8_t, 16>& rootClassId,
                                            const std::vector<TCompoundStorageClass>& storageClassIds) {
    // The root is node 0 from the start, so parent 0 means the top level and no child ever has
    // index 0.
    std::vector<TNode> nodes(1);
    nodes[0].Name = u"Root Entry";
    nodes[0].Type = 5;
    nodes[0].ClassId = rootClassId;
    for (const TCompoundStream& stream : streams) {
        if (stream.Path.empty()) RaiseFileInvalid();
        std::int32_t parent = 0;
        for (std::size_t i = 0; i < stream.Path.size(); ++i) {
            const std::u16string& name = stream.Path[i];
            // The name field of an entry has 64 bytes, room for 31 UTF-16 units and a closing NUL.
            if (name.empty() || name.size() > 31) RaiseFileInvalid();
            const bool last = i + 1 == stream.Path.size();
            std::int32_t found = -1;
            for (const std::int32_t c : nodes[static_cast<std::size_t>(parent)].Children)
                if (TOle2File::CompareEntryNames(nodes[static_cast<std::size_t>(c)].Name, name) == 0) found = c;
            // A name already there is accepted only as a storage on the way down. It fails as the
            // last name, which would be a duplicate, and also when the path tries to go below a
            // stream.
            if (found >= 0 && (last || nodes[static_cast<std::size_t>(found)].Type != 1)) RaiseFileInvalid();
            if (found < 0) {
                TNode node;
                node.Name = name;
                node.Type = last ? 2 : 1;
                if (last) {
                    node.Data = &stream.Data;
                    node.Size = stream.Data.size();
                }
                found = static_cast<std::int32_t>(nodes.size());
                // Nodes are reached by index here because push_back may move the vector and leave
                // references to its elements dangling.
                nodes[static_cast<std::size_t>(parent)].Children.push_back(found);
                nodes.push_back(std::move(node));
            }
            parent = found;
        }
    }
    // Runs after the tree is complete, so a storage is found whichever stream created it. An empty
    // path stops at the root, which keeps rootClassId.
    for (const TCompoundStorageClass& storage : storageClassIds) {
        std::int32_t at = 0;
        for (const std::u16string& name : storage.Path) {
            std::int32_t found = -1;
            for (const std::int32_t c : nodes[static_cast<std::size_t>(at)].Children)
                if (TOle2File::CompareEntryNames(nodes[static_cast<std::size_t>(c)].Name, name) == 0) found = c;
            at = found;
            if (at < 0) break;
        }
        // A storage that holds no stream is not in the file.
        if (at > 0 && nodes[static_cast<std::size_t>(at)].Type == 1)
            nodes[static_cast<std::size_t>(at)].ClassId = storage.ClassId;
    }
    for (std::size_t i = 0; i < nodes.size(); ++i)
        nodes[i].Child = LinkSiblings(nodes, nodes[i].Children);

    // Small streams go to the mini stream, the others to sectors of their own.
    std::vector<std::uint8_t> mini;
    // Has one entry for each 64-byte piece of mini, so its size is also the number of the next
    // free mini sector.
    std::vector<std::uint32_t> miniFat;
    std::size_t bigSectors = 0;
    for (TNode& node : nodes) {
        if (node.Type != 2 || node.Size == 0) continue;
        if (node.Size < MiniCutoff) {
            const std::size_t count = SectorsFor(node.Size, MiniSectorSize);
            // A 100-byte stream that comes first starts at 0 and takes two entries, 1 and
            // EndOfChain; the next small stream then starts at 2.
            node.Start = static_cast<std::uint32_t>(miniFat.size());
            for (std::size_t k = 0; k < count; ++k)
                miniFat.push_back(k + 1 < count ? node.Start + static_cast<std::uint32_t>(k) + 1 : EndOfChain);
            mini.insert(mini.end(), node.Data->begin(), node.Data->end());
            // Pads to a whole mini sector; without it the next stream would not begin at Start *
            // 64.
            mini.resize(miniFat.size() * MiniSectorSize, 0);
        } else {
            node.Start = static_cast<std::uint32_t>(bigSectors);
            bigSectors += SectorsFor(node.Size, SectorSize);
        }
    }
    const std::size_t miniSectors = SectorsFor(mini.size(), SectorSize);
    const std::size_t miniFatSectors = SectorsFor(miniFat.size() * 4, SectorSize);
    const std::size_t dirSectors = SectorsFor(nodes.size() * 128, SectorSize);
    const std::size_t base = bigSectors + miniSectors + miniFatSectors + dirSectors;
    // The FAT must also describe its own sectors and those of the DIFAT, so its size is found by
    // trial. Each FAT sector covers 128 sectors: a base of 127 fits with one, while a base of 128
    // needs two, as 128 + 1 is over 128.
    std::size_t fatSectors = 1, difatSectors = 0;
    for (;;) {
        // The first 109 FAT sectors are listed in the header. With 110, the one left over needs a
        // DIFAT sector, which holds 508 bytes of numbers beside its link.
        difatSectors = fatSectors > HeaderFatSlots ? SectorsFor((fatSectors - HeaderFatSlots) * 4, SectorSize - 4) : 0;
        if (base + fatSectors + difatSectors <= fatSectors * (SectorSize / 4)) break;
        ++fatSectors;
    }

    std::vector<std::uint32_t> fat(fatSectors * (SectorSize / 4), FreeSector);
    // Links a run of neighbouring sectors, the last one closed with EndOfChain. A count of zero
    // writes nothing.
    const auto chain = [&fat](std::size_t first, std::size_t count) {
        for (std::size_t k = 0; k < count; ++k)
            fat[first + k] = k + 1 < count ? static_cast<std::uint32_t>(first + k + 1) : EndOfChain;
    };
    for (const TNode& node : nodes)
        if (node.Type == 2 && node.Size >= MiniCutoff) chain(node.Start, SectorsFor(node.Size, SectorSize));
    // From here on the order is fixed: large streams, mini stream, mini FAT, directory, FAT,
    // DIFAT. Each start is the end of the part before it, and the writing below relies on these
    // same values.
    const std::size_t miniStart = bigSectors;
    chain(miniStart, miniSectors);
    const std::size_t miniFatStart = miniStart + miniSectors;
    chain(miniFatStart, miniFatSectors);
    const std::size_t dirStart = miniFatStart + miniFatSectors;
    chain(dirStart, dirSectors);
    const std::size_t fatStart = dirStart + dirSectors;
    for (std::size_t k = 0; k < fatSectors; ++k)
        fat[fatStart + k] = FatSector;
    const std::size_t difatStart = fatStart + fatSectors;
    for (std::size_t k = 0; k < difatSectors; ++k)
        fat[difatStart + k] = DifatSector;
    // The root entry stands for the mini stream: its start and size tell readers where the small
    // streams are kept. This has to be set before the directory is written.
    nodes[0].Start = miniSectors > 0 ? static_cast<std::uint32_t>(miniStart) : EndOfChain;
    nodes[0].Size = mini.size();

    const std::size_t total = difatStart + difatSectors;
    // One sector more than the total, for the header. The zero fill also serves as padding after
    // data that ends inside a sector.
    std::vector<std::uint8_t> out((total + 1) * SectorSize, 0);
    const auto sector = [](std::size_t s) { return (s + 1) * SectorSize; };
    // Header.
    PutUInt64(out, 0, 0xE11AB1A1E011CFD0ull);
    PutUInt16(out, 24, 0x003E);
    PutUInt16(out, 26, 3);
    PutUInt16(out, 28, 0xFFFE);
    // Sector sizes as powers of two: 2^9 = 512 here and 2^6 = 64 on the next line. They must agree
    // with SectorSize and MiniSectorSize.
    PutUInt16(out, 30, 9);
    PutUInt16(out, 32, 6);
    PutUInt32(out, 44, static_cast<std::uint32_t>(fatSectors));
    PutUInt32(out, 48, static_cast<std::uint32_t>(dirStart));
    PutUInt32(out, 56, static_cast<std::uint32_t>(MiniCutoff));
    PutUInt32(out, 60, static_cast<std::uint32_t>(miniFatSectors > 0 ? miniFatStart : EndOfChain));
    PutUInt32(out, 64, static_cast<std::uint32_t>(miniFatSectors));
    PutUInt32(out, 68, static_cast<std::uint32_t>(difatSectors > 0 ? difatStart : EndOfChain));
    PutUInt32(out, 72, static_cast<std::uint32_t>(difatSectors));
    for (std::size_t k = 0; k < HeaderFatSlots; ++k)
        PutUInt32(out, 76 + 4 * k, static_cast<std::uint32_t>(k < fatSectors ? fatStart + k : FreeSector));
    // DIFAT sectors: 127 FAT sector numbers each, then the next DIFAT sector.
    for (std::size_t d = 0; d < difatSectors; ++d) {
        const std::size_t at = sector(difatStart + d);
        for (std::size_t k = 0; k < SectorSize / 4 - 1; ++k) {
            // The first slot of the first DIFAT sector continues at FAT sector 109, right after
            // those in the header.
            const std::size_t f = HeaderFatSlots + d * (SectorSize / 4 - 1) + k;
            PutUInt32(out, at + 4 * k, static_cast<std::uint32_t>(f < fatSectors ? fatStart + f : FreeSector));
        }
        PutUInt32(out, at + SectorSize - 4,
                  static_cast<std::uint32_t>(d + 1 < difatSectors ? difatStart + d + 1 : EndOfChain));
    }
    // Stream data, the mini stream, the mini FAT, the directory and the FAT.
    for (const TNode& node : nodes)
        if (node.Type == 2 && node.Size >= MiniCutoff)
            std::copy(node.Data->begin(), node.Data->end(),
                      out.begin() + static_cast<std::ptrdiff_t>(sector(node.Start)));
    std::copy(mini.begin(), mini.end(), out.begin() + static_cast<std::ptrdiff_t>(sector(miniStart)));
    for (std::size_t k = 0; k < miniFatSectors * (SectorSize / 4); ++k)
        PutUInt32(out, sector(miniFatStart) + 4 * k,
                  static_cast<std::uint32_t>(k < miniFat.size() ? miniFat[k] : FreeSector));
    for (std::size_t i = 0; i < dirSectors * (SectorSize / 128); ++i) {
        const std::size_t at = sector(dirStart) + 128 * i;
        // The directory fills whole sectors of four entries. Spare entries stay zero apart from
        // their links, since a zero link would point at the root.
        if (i >= nodes.size()) {
            PutUInt32(out, at + 68, static_cast<std::uint32_t>(NoEntry));
            PutUInt32(out, at + 72, static_cast<std::uint32_t>(NoEntry));
            PutUInt32(out, at + 76, static_cast<std::uint32_t>(NoEntry));
            continue;
        }
        const TNode& node = nodes[i];
        for (std::size_t c = 0; c < node.Name.size(); ++c)
            PutUInt16(out, at + 2 * c, static_cast<std::uint16_t>(node.Name[c]));
        // The length is in bytes and counts the closing NUL: "Root Entry" gives 22.
        PutUInt16(out, at + 64, static_cast<std::uint16_t>((node.Name.size() + 1) * 2));
        out[at + 66] = node.Type;
        out[at + 67] = node.Color;
        PutUInt32(out, at + 68, static_cast<std::uint32_t>(node.Left));
        PutUInt32(out, at + 72, static_cast<std::uint32_t>(node.Right));
        PutUInt32(out, at + 76, static_cast<std::uint32_t>(node.Child));
        std::copy(node.ClassId.begin(), node.ClassId.end(), out.begin() + static_cast<std::ptrdiff_t>(at + 80));
        // Storages have no data of their own, so start and size are zero; the root keeps its
        // values for the mini stream.
        PutUInt32(out, at + 116, static_cast<std::uint32_t>(node.Type == 1 ? 0 : node.Start));
        PutUInt64(out, at + 120, static_cast<std::uint64_t>(node.Type == 1 ? 0 : node.Size));
    }
    for (std::size_t k = 0; k < fat.size(); ++k)
        PutUInt32(out, sector(fatStart) + 4 * k, static_cast<std::uint32_t>(fat[k]));
    return out;
}

// The search starts at 1 to pass over the leading NUL, so the first hit is the one after the
// root's name. A path with the root alone gives an empty list.
std::vector<std::u16string> NamesBelowRoot(const std::u16string& path) {
    std::vector<std::u16string> names;
    std::size_t at = path.find(u'\0', 1);
    while (at != std::u16string::npos) {
        const std::size_t next = path.find(u'\0', at + 1);
        names.push_back(path.substr(at + 1, next == std::u16string::npos ? next : next - at - 1));
        at = next;
    }
    return names;
}

// The result always has 512-byte sectors, whatever the source used. If a path occurs twice in
// replaced, the later data wins, because an added stream is found again by the search.
std::vector<std::uint8_t> WithStreamsReplaced(const std::vector<std::uint8_t>& file,
                                              const std::vector<TCompoundStream>& replaced) {
    std::vector<TCompoundStream> streams = ReadCompoundStreams(file);
    const auto samePath = [](const TCompoundStream& a, const TCompoundStream& b) {
        return a.Path.size() == b.Path.size() && std::equal(a.Path.begin(), a.Path.end(), b.Path.begin(),
                                                            [](const std::u16string& x, const std::u16string& y) {
                                                                // Names are matched as BuildCompoundFile matches
                                                                // them. A looser or stricter test here could add a
                                                                // stream that the build then rejects as a duplicate.
                                                                return TOle2File::CompareEntryNames(x, y) == 0;
                                                            });
    };
    for (const TCompoundStream& stream : replaced) {
        const auto at =
            std::find_if(streams.begin(), streams.end(), [&](const TCompoundStream& s) { return samePath(s, stream); });
        if (at != streams.end())
            at->Data = stream.Data;
        else
            streams.push_back(stream);
    }
    std::vector<TCompoundStorageClass> classes;
    TMemoryStream source(file);
    for (auto& [path, id] : TOle2File::Create(source)->GetStorageClassIds())
        classes.push_back({NamesBelowRoot(path), id});
    return BuildCompoundFile(streams, ReadRootClassId(file), classes);
}

} // namespace sorvelin::engine
