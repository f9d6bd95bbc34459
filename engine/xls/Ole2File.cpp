/*
 * Reads OLE2 compound files and rewrites them with one stream replaced. Open loads the header, the
 * sector tables and the root entry; SelectStreamEx then picks a stream, which the read methods
 * follow from FPosition through a read-ahead chunk or sector by sector. PrepareForWrite copies the
 * rest to an output and turns the object into a writer for good: the write methods append to the
 * selected stream, and FinishWrite adds the tables and goes back to fill in the directory entry
 * and the header. ExtractStorage instead copies one storage into a compound file of its own and
 * leaves the object a reader.
 */
#include "engine/xls/Ole2File.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/foundation/BufferedStream.h"
#include "engine/foundation/ByteUtilsLe.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/Stream.h"
#include "engine/foundation/TextUtils.h"
#include "engine/xls/EncryptionData.h"

namespace sorvelin::engine {

namespace {

// Directory links are stored unsigned; anything with the top bit set is "none".
std::int32_t LinkToIndex(std::uint32_t link) {
    // The cast turns FREESECT (0xFFFFFFFF) into -1, and any other value with the top bit set into
    // a negative number, so callers just test for < 0.
    return static_cast<std::int32_t>(link);
}

bool SameNameIgnoringCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (UpperChar(a[i]) != UpperChar(b[i])) return false;
    return true;
}

// A path has a zero character in front of each part, so "\0A\0B" gives "A" and "B". The scan
// starts at 1 to step over the first separator; an empty path has no such position and makes
// substr throw.
std::vector<std::u16string> SplitPath(std::u16string_view path) {
    std::vector<std::u16string> parts;
    std::size_t from = 1;
    while (true) {
        const std::size_t at = path.find(u'\0', from);
        parts.emplace_back(path.substr(from, at == std::u16string_view::npos ? std::u16string_view::npos : at - from));
        if (at == std::u16string_view::npos) break;
        from = at + 1;
    }
    return parts;
}

// Marks each sector as entered once: a link into a sector already entered, a
// link to itself or one outside the table is bad. Special values are not links.
class TOleCycleDetector {
public:
    explicit TOleCycleDetector(std::int64_t size) : FReferenced(static_cast<std::size_t>(size), false) {}

    // For the first sectors of chains, which the header names and no link should enter. Marking
    // them up front makes a later link into one of them bad.
    void SetReferenced(std::uint32_t sector) {
        if (sector < FReferenced.size()) FReferenced[sector] = true;
    }

    // The first link into a sector wins: if entry 3 links to 7 and entry 5 does so later, 5 is
    // marked bad and 3 stays good. The damage is only recorded here; it raises when a reader
    // follows that link.
    void Add(std::size_t index, std::uint32_t value) {
        if (value & 0x80000000u) return;
        if (value == index || value >= FReferenced.size() || FReferenced[value]) {
            if (FBad.size() <= index) FBad.resize(index + 1, false);
            FBad[index] = true;
            return;
        }
        FReferenced[value] = true;
    }

    // The result ends at the last bad entry, so it may be shorter than the link table, or empty.
    // TOle2LinkTable::Next therefore checks its size before indexing. The detector is spent
    // afterwards.
    std::vector<bool> TakeBad() { return std::move(FBad); }

private:
    std::vector<bool> FReferenced;
    std::vector<bool> FBad;
};

} // namespace

// ---- TOle2Header ----

std::uint16_t TOle2Header::GetWord(std::int32_t offset) const {
    return BytesToUInt16(Data, offset);
}

std::uint32_t TOle2Header::GetCardinal(std::int32_t offset) const {
    return BytesToUInt32(Data, offset);
}

void TOle2Header::SetCardinal(std::int32_t offset, std::uint32_t value) {
    PutUInt32(Data, offset, value);
}

// Sector 0 starts one sector after the header's start, hence the + 1: with 512-byte sectors,
// sector 2 lies at StartPos + 1536.
std::int64_t TOle2Header::SectorPosition(std::uint32_t sector) const {
    // At most 2^32 sectors of 2^12 bytes: no 64-bit overflow is possible here.
    return StartPos + ((static_cast<std::int64_t>(sector) + 1) << SectorShift);
}

// ---- link tables ----

std::uint32_t TOle2LinkTable::At(std::uint32_t s) const {
    if (s >= Links.size()) throw EDevuRerException(TEngineError::IndexOutOfBounds);
    return Links[s];
}

std::uint32_t TOle2LinkTable::Next(std::uint32_t s) const {
    // The check that At leaves out: a link found to loop or to lead outside the table raises here,
    // before it is followed.
    if (s < BadLinks.size() && BadLinks[s]) RaiseFileInvalid();
    return At(s);
}

// Finds the sector that lies steps links after start. The last result is kept, so a walk from the
// same start that goes further continues from there: after 10 steps, asking for 12 follows two
// links. A smaller count starts over. The links are read through At, so the limit on steps is what
// bounds a looping chain.
std::uint32_t TOle2FAT::Walk(std::uint32_t start, std::int64_t steps, std::int64_t maxSteps) {
    if (steps > maxSteps) RaiseFileInvalid();
    std::uint32_t sector = start;
    std::int64_t done = 0;
    // The cache serves one chain at a time; another start, or a position before the cached one,
    // cannot use it because links lead forwards only.
    if (FCacheStart == start && FCacheSteps >= 0 && FCacheSteps <= steps) {
        sector = static_cast<std::uint32_t>(FCacheSector);
        done = FCacheSteps;
    }
    for (; done < steps; ++done)
        sector = At(sector);
    FCacheStart = start;
    FCacheSteps = steps;
    FCacheSector = sector;
    return sector;
}

// ---- directory entries ----

TOle2Directory::TOle2Directory(std::span<const std::uint8_t> raw) {
    // raw must hold at least Length bytes; the entry keeps its own copy, so the sector buffer it
    // came from may be reused.
    std::copy_n(raw.begin(), Length, Data.begin());
    // Only the low 32 bits of the size are taken. SetSize writes zeros to the upper half to match.
    StreamSize = BytesToUInt32(Data, 120);
}

std::u16string TOle2Directory::Name() const {
    // The length at byte 64 counts bytes and includes the terminating zero character: 10 stands
    // for 4 characters. Lengths below 2 or above 64 give an empty name.
    const std::int32_t length = Data[64];
    if (length < 2 || length > 64) return {};
    std::u16string name;
    for (std::int32_t i = 0; i + 1 < length - 1; i += 2)
        name.push_back(static_cast<char16_t>(BytesToUInt16(Data, i)));
    return name;
}

void TOle2Directory::SetName(std::u16string_view name) {
    std::fill(Data.begin(), Data.begin() + 64, std::uint8_t{0});
    // The name field has 64 bytes, which is 31 characters and the terminator. Longer names are cut
    // here; DoPrepareForWrite refuses them beforehand.
    const std::size_t count = std::min<std::size_t>(name.size(), 31);
    for (std::size_t i = 0; i < count; ++i) {
        PutUInt16(Data, 2 * i, name[i]);
    }
    Data[64] = static_cast<std::uint8_t>(2 * (count + 1));
    Data[65] = 0;
}

// Callers pass -1 for no link. Zero would not do, as it is the number of the root entry.
void TOle2Directory::SetLinks(std::int32_t left, std::int32_t right, std::int32_t child) {
    SetCard(68, left < 0 ? FREESECT : static_cast<std::uint32_t>(left));
    SetCard(72, right < 0 ? FREESECT : static_cast<std::uint32_t>(right));
    SetCard(76, child < 0 ? FREESECT : static_cast<std::uint32_t>(child));
}

// Keeps StreamSize and the raw bytes in step. Emit raises StreamSize alone, so FinishWrite has to
// call this before it writes the entry out.
void TOle2Directory::SetSize(std::int64_t size) {
    StreamSize = size;
    SetCard(120, static_cast<std::uint32_t>(size));
    SetCard(124, 0);
}

TOle2Directory TOle2Directory::FreeEntry() {
    TOle2Directory e;
    // Unused entries need their three links set to none as well, since zeros would point at entry
    // 0.
    e.SetLinks(-1, -1, -1);
    return e;
}

std::uint32_t TOle2Directory::Card(std::int32_t offset) const {
    return BytesToUInt32(Data, offset);
}

void TOle2Directory::SetCard(std::int32_t offset, std::uint32_t value) {
    PutUInt32(Data, offset, value);
}

TOneDirEntry& TDirEntryList::operator[](std::int32_t index) {
    if (index < 0 || index >= Count()) throw EDevuRerException(TEngineError::IndexOutOfBounds);
    return FItems[static_cast<std::size_t>(index)];
}

// ---- sector buffer ----

// One sector of the file read, written back before another is loaded when changed.
class TOle2File::TSectorBuffer {
public:
    explicit TSectorBuffer(std::int32_t size) : Data(static_cast<std::size_t>(size)) {}
    std::vector<std::uint8_t> Data;
    // The sector whose bytes are in Data, or -1 for none; being 64 bits wide, it can hold -1
    // beside every 32-bit sector number.
    std::int64_t Sector = -1;
};

// ---- TOle2File: opening ----

TOle2File::TOle2File(TStream& stream) : FCallerStream(stream) {}

TOle2File::~TOle2File() = default;

std::unique_ptr<TOle2File> TOle2File::CreateFromStream(TStream& stream, bool quiet) {
    std::unique_ptr<TOle2File> file(new TOle2File(stream));
    file->Open(quiet);
    return file;
}

void TOle2File::Open(bool quiet) {
    // Positions are taken relative to where the caller's stream stands now, so a compound file may
    // begin in the middle of a stream.
    FReader = std::make_unique<TBufferedReadStream>(FCallerStream);
    FHeader.StartPos = FReader->GetPosition();
    const std::int64_t available = FReader->GetSize() - FHeader.StartPos;
    bool isOle = available >= TOle2Header::Length;
    if (isOle) {
        FReader->ReadBuffer(FHeader.Data.data(), TOle2Header::Length);
        // A stream shorter than the header is not compared at all and counts as no compound file.
        isOle = std::equal(TOle2Header::Signature.begin(), TOle2Header::Signature.end(), FHeader.Data.begin());
    }
    if (!isOle) {
        if (!quiet) throw Exception(TEngineError::StorageNotXls);
        // A quiet open succeeds without tables, root or sector buffer. SelectStreamEx and
        // DoPrepareForWrite test this flag before they would need them; the reader is put back to
        // where it began.
        FHeader.IsNotOle2 = true;
        FReader->SetPosition(FHeader.StartPos);
        return;
    }

    // 512-byte sectors (version 3) and 4096-byte ones (version 4) with 64-byte
    // mini sectors are what the format allows; anything else is a damaged file.
    FHeader.SectorShift = FHeader.GetWord(30);
    // The shifts are checked before they are used to compute sizes, so SectorSize can only be 512
    // or 4096 and a mini sector 64 bytes.
    FHeader.MiniSectorShift = FHeader.GetWord(32);
    if ((FHeader.SectorShift != 9 && FHeader.SectorShift != 12) || FHeader.MiniSectorShift != 6) RaiseFileInvalid();
    FHeader.SectorSize = 1 << FHeader.SectorShift;
    FHeader.MiniSectorSize = 1 << FHeader.MiniSectorShift;
    FHeader.MiniStreamCutoff = FHeader.GetCardinal(56);
    // Streams written below the cutoff are padded up to it: keep that bounded.
    if (FHeader.MiniStreamCutoff > (1u << 20)) RaiseFileInvalid();
    // Counts the sectors after the header, a partial last one included: 1537 bytes with 512-byte
    // sectors leave 1025 after the header, which is 3 sectors. Sector numbers and stream sizes are
    // later checked against this count.
    FFileSectors =
        std::max<std::int64_t>(0, (available - FHeader.SectorSize + FHeader.SectorSize - 1) >> FHeader.SectorShift);

    // The header's DIFAT slots must be there too.
    if (available < 512) RaiseFileInvalid();
    FSectorBuffer = std::make_unique<TSectorBuffer>(FHeader.SectorSize);
    // The order matters: the MiniFAT's sectors are chained through the FAT, and both must be there
    // before mini streams can be read. The root is kept because its chain holds the mini stream.
    LoadFat();
    LoadMiniFat();
    const std::uint8_t* dir = LoadSector(FHeader.FirstDirSector());
    FRoot = std::make_unique<TOle2Directory>(std::span<const std::uint8_t>(dir, TOle2Directory::Length));
    CheckStreamFits(*FRoot);
    FEncryption = std::make_unique<TEncryptionData>(nullptr);
}

void TOle2File::ReadSector(std::uint32_t sector, std::uint8_t* target) {
    const std::int64_t position = FHeader.SectorPosition(sector);
    // Also turns away ENDOFCHAIN and the other special values, which are far larger than any
    // sector count of a file.
    if (sector >= static_cast<std::uint64_t>(FFileSectors)) RaiseFileInvalid();
    FReader->SetPosition(position);
    // The last sector of a file may be cut short; the rest reads as zeros.
    std::size_t got = 0;
    // One Read may return less than was asked for, so it is repeated until the sector is full or
    // nothing more comes.
    while (got < static_cast<std::size_t>(FHeader.SectorSize)) {
        const std::size_t n = FReader->Read(target + got, FHeader.SectorSize - got);
        if (n == 0) break;
        got += n;
    }
    std::fill(target + got, target + FHeader.SectorSize, 0);
}

// The pointer leads into the one shared buffer, so its bytes last only until another sector is
// loaded. Copy what is needed before calling anything that may load a sector.
std::uint8_t* TOle2File::LoadSector(std::uint32_t sector) {
    if (FSectorBuffer->Sector != sector) {
        // Cleared first, so that a read that throws does not leave half-replaced bytes filed under
        // a sector number.
        FSectorBuffer->Sector = -1;
        ReadSector(sector, FSectorBuffer->Data.data());
        FSectorBuffer->Sector = sector;
    }
    return FSectorBuffer->Data.data();
}

void TOle2File::CheckStreamFits(const TOle2Directory& entry) const {
    // A size larger than the file could hold would make readers allocate and
    // walk without limit.
    if (entry.StreamSize > (FFileSectors << FHeader.SectorShift)) RaiseFileInvalid();
}

void TOle2File::LoadFat() {
    const std::int32_t perSector = FHeader.EntriesPerSector();
    // The FAT never needs links for sectors past the end of the file; stopping
    // there bounds it by the file size whatever the header and DIFAT claim.
    const std::int64_t limit = (FFileSectors / perSector + 2) * perSector;
    const std::int64_t declared = static_cast<std::int64_t>(FHeader.NumFatSectors()) << (FHeader.SectorShift - 2);
    TOleCycleDetector detector(std::min(declared, limit) + 125);
    // These sectors begin chains of their own, so a FAT link that leads into one of them is
    // damage.
    detector.SetReferenced(FHeader.FirstDirSector());
    if (FHeader.FirstDifatSector() > 0) detector.SetReferenced(FHeader.FirstDifatSector());
    if (FHeader.FirstMiniFatSector() > 0) detector.SetReferenced(FHeader.FirstMiniFatSector());

    std::vector<std::uint8_t> sector(static_cast<std::size_t>(FHeader.SectorSize));
    // Appends the links of the FAT sectors that count slots name. It is used for the slots in the
    // header and again for those in each DIFAT sector, and the slots must come in file order
    // because a link's place in the table is its sector number.
    auto takeSlots = [&](std::span<const std::uint8_t> slots, std::int32_t count) {
        for (std::int32_t i = 0; i < count; ++i) {
            const std::uint32_t v = BytesToUInt32(slots, 4 * i);
            if (v == ENDOFCHAIN) return;
            if (static_cast<std::int64_t>(FFat.Links.size()) >= limit) continue;
            if (v == FREESECT) {
                // A free slot in between still stands for a full sector's worth of links. Leaving
                // it out would shift all later links to wrong sector numbers.
                FFat.Links.insert(FFat.Links.end(), static_cast<std::size_t>(perSector), FREESECT);
                continue;
            }
            ReadSector(v, sector.data());
            for (std::int32_t k = 0; k < perSector; ++k) {
                const std::uint32_t link = BytesToUInt32(sector, 4 * k);
                // The index passed is the one the link is about to get, so Add has to come before
                // push_back.
                detector.Add(FFat.Links.size(), link);
                FFat.Links.push_back(link);
            }
        }
    };

    std::array<std::uint8_t, 4 * TOle2Header::HeaderDifatSlots> headerSlots{};
    // The first DIFAT slots directly follow the fixed part of the header that Open has read.
    FReader->SetPosition(FHeader.StartPos + TOle2Header::Length);
    StreamReadBytes(*FReader, headerSlots, 0, true, headerSlots.size());
    takeSlots(headerSlots, TOle2Header::HeaderDifatSlots);

    std::vector<bool> seen;
    std::uint32_t difat = FHeader.FirstDifatSector();
    std::vector<std::uint8_t> difatSector(static_cast<std::size_t>(FHeader.SectorSize));
    for (std::uint32_t i = 0; i < FHeader.NumDifatSectors(); ++i) {
        // The header promised more DIFAT sectors than the chain has.
        if (difat == ENDOFCHAIN) RaiseFileInvalid();
        if (difat >= static_cast<std::uint64_t>(FFileSectors)) RaiseFileInvalid();
        if (seen.empty()) seen.resize(static_cast<std::size_t>(FFileSectors), false);
        if (seen[difat]) RaiseFileInvalid(); // the DIFAT chain loops
        seen[difat] = true;
        ReadSector(difat, difatSector.data());
        // The last entry of a DIFAT sector is not a slot but the number of the next DIFAT sector:
        // with 512-byte sectors that is 127 slots and a link at byte 508.
        takeSlots(difatSector, perSector - 1);
        difat = BytesToUInt32(difatSector, FHeader.SectorSize - 4);
    }
    FFat.BadLinks = detector.TakeBad();
}

void TOle2File::LoadMiniFat() {
    const std::uint32_t count = FHeader.NumMiniFatSectors();
    if (count == 0) return;
    // A first sector of ENDOFCHAIN means there is no chain at all, whatever the count says (Excel
    // leaves such headers behind when the mini stream is empty): the table is empty, and a writer
    // made from this file copies no MiniFAT either.
    if (FHeader.FirstMiniFatSector() == ENDOFCHAIN) {
        FHeader.SetNumMiniFatSectors(0);
        return;
    }
    // Bounds the table by the file, as each MiniFAT sector must be one of its sectors.
    if (count > static_cast<std::uint64_t>(FFileSectors)) RaiseFileInvalid();
    const std::int32_t perSector = FHeader.EntriesPerSector();
    std::vector<std::uint8_t> sector(static_cast<std::size_t>(FHeader.SectorSize));
    std::uint32_t s = FHeader.FirstMiniFatSector();
    for (std::uint32_t i = 0; i < count; ++i) {
        if (s == ENDOFCHAIN) throw Exception(TEngineError::StorageFileInvalid);
        ReadSector(s, sector.data());
        for (std::int32_t k = 0; k < perSector; ++k)
            FMiniFat.Links.push_back(BytesToUInt32(sector, 4 * k));
        // Next is called after the last sector as well, so that sector's own FAT entry must also
        // be sound.
        s = FFat.Next(s);
    }
    // Unlike the FAT, two links into one mini sector are not taken as damage: a
    // mini chain is only ever followed for the bytes of a stream below the cutoff,
    // and files saved over and over keep links in entries no stream uses any more
    // (other readers, which follow only the directory's chains, read such files).
    // A link to itself or past the table leads nowhere and is bad.
    const std::size_t links = FMiniFat.Links.size();
    for (std::size_t i = 0; i < links; ++i) {
        const std::uint32_t link = FMiniFat.Links[i];
        // Special values are kept as they are, and so is a link to another entry inside the table.
        // With 128 entries, entry 5 is marked bad for a link of 5 or of 128.
        if ((link & 0x80000000u) || (link != i && link < links)) continue;
        if (FMiniFat.BadLinks.size() <= i) FMiniFat.BadLinks.resize(i + 1, false);
        FMiniFat.BadLinks[i] = true;
    }
}

// ---- TOle2File: directory ----

TDirEntryList TOle2File::DecodeDirectory() {
    // Entries are added in chain order, free ones included, so that an index in the list is the
    // entry number the sibling and child links use.
    TDirEntryList list;
    std::uint32_t s = FHeader.FirstDirSector();
    std::int64_t steps = 0;
    while (s != ENDOFCHAIN) {
        // Counts directory sectors, so that a chain that runs in a circle ends in an error rather
        // than in endless reading.
        if (++steps > MaxChainSteps()) RaiseFileInvalid();
        const std::uint8_t* data = LoadSector(s);
        for (std::int32_t e = 0; e < FHeader.DirEntriesPerSector(); ++e) {
            auto raw = std::make_unique<TOle2Directory>(
                std::span<const std::uint8_t>(data + e * TOle2Directory::Length, TOle2Directory::Length));
            TOneDirEntry entry;
            entry.Name = raw->Name();
            entry.LeftSibling = LinkToIndex(raw->LeftSibling());
            entry.RightSibling = LinkToIndex(raw->RightSibling());
            entry.Child = LinkToIndex(raw->Child());
            entry.Color = raw->Color();
            entry.EntryType = raw->EntryType();
            // Moved last, after the fields have been decoded from it. The raw bytes stay with the
            // entry because ExtractStorage and GetStorageClassIds need them.
            entry.Raw = std::move(raw);
            list.Add(std::move(entry));
        }
        s = FFat.Next(s);
    }
    return list;
}

// Takes the first match in directory order without regard to the tree, so entries inside storages
// are found too and the entry may be of any type. Returns a copy, or null when nothing matches. A
// path is what picks between entries of the same name.
std::unique_ptr<TOle2Directory> TOle2File::FindByName(std::u16string_view name) {
    std::uint32_t s = FHeader.FirstDirSector();
    std::int64_t steps = 0;
    while (s != ENDOFCHAIN) {
        if (++steps > MaxChainSteps()) RaiseFileInvalid();
        const std::uint8_t* data = LoadSector(s);
        for (std::int32_t e = 0; e < FHeader.DirEntriesPerSector(); ++e) {
            std::span<const std::uint8_t> raw(data + e * TOle2Directory::Length, TOle2Directory::Length);
            TOle2Directory entry(raw);
            if (SameNameIgnoringCase(entry.Name(), name)) return std::make_unique<TOle2Directory>(entry);
        }
        s = FFat.Next(s);
    }
    return nullptr;
}

std::int32_t TOle2File::FindByPath(TDirEntryList& list, std::u16string_view path) {
    const std::vector<std::u16string> parts = SplitPath(path);
    std::vector<bool> visited(static_cast<std::size_t>(list.Count()), false);
    // The search starts at entry 0 with the first part, so a path must begin with the root entry's
    // own name, just as the paths from GetStreamPaths do.
    std::vector<std::pair<std::int32_t, std::size_t>> stack{{0, 0}};
    while (!stack.empty()) {
        const auto [e, depth] = stack.back();
        stack.pop_back();
        if (e < 0) continue;
        TOneDirEntry& entry = list[e];
        // No entry can be reached twice in a sound tree, so a second visit means the links form a
        // loop.
        if (visited[static_cast<std::size_t>(e)]) RaiseFileInvalid();
        visited[static_cast<std::size_t>(e)] = true;
        if (SameNameIgnoringCase(entry.Name, parts[depth])) {
            if (depth + 1 == parts.size()) return e;
            // Once a part matches, the search goes down into that entry only; its siblings are not
            // pushed. A mismatch goes on to both siblings at the same depth, which finds the name
            // even where the tree is not sorted.
            stack.emplace_back(entry.Child, depth + 1);
        } else {
            stack.emplace_back(entry.RightSibling, depth);
            stack.emplace_back(entry.LeftSibling, depth);
        }
    }
    return -1;
}

bool TOle2File::SelectStreamEx(std::u16string_view name, bool quiet) {
    RequireReader(name);
    // A quiet open of a stream that is no compound file has no directory to look in.
    if (FHeader.IsNotOle2) {
        if (quiet) return false;
        throw Exception(TEngineError::StorageNotXls);
    }
    // The old selection goes before the search, so after a quiet miss nothing is selected and Read
    // does nothing.
    FSelected.reset();
    FPosition = 0;
    DropChunk();
    std::unique_ptr<TOle2Directory> found;
    // A leading zero character marks a full path; without one, the name is looked for in the whole
    // directory.
    if (!name.empty() && name[0] == u'\0') {
        TDirEntryList list = DecodeDirectory();
        const std::int32_t index = FindByPath(list, name);
        if (index >= 0) found = std::move(list[index].Raw);
    } else {
        found = FindByName(name);
    }
    if (!found) {
        if (quiet) return false;
        Raise(TEngineError::FileNotXls);
    }
    // Size is checked once at selection, which lets the read methods rely on StreamSize. Other
    // entry types are exempt because Size reports 0 for them.
    if (found->EntryType() == Ole2EntryStream) CheckStreamFits(*found);
    FSelected = std::move(found);
    return true;
}

namespace {
// Walks the directory tree from the root, left siblings first; f(entry, path) for every entry but the root.
template <class F> void WalkDirectory(TDirEntryList& list, F f) {
    std::vector<bool> visited(static_cast<std::size_t>(list.Count()), false);
    std::vector<std::pair<std::int32_t, std::u16string>> stack;
    stack.emplace_back(0, std::u16string());
    while (!stack.empty()) {
        auto [e, prefix] = std::move(stack.back());
        stack.pop_back();
        if (e < 0) continue;
        TOneDirEntry& entry = list[e];
        if (visited[static_cast<std::size_t>(e)]) RaiseFileInvalid();
        visited[static_cast<std::size_t>(e)] = true;
        // Siblings share the prefix while children get this entry's path as theirs: with a root
        // named R, its child A becomes "\0R\0A", which FindByPath accepts.
        std::u16string own = prefix + u'\0' + entry.Name;
        // Pushed in reverse so that left siblings come out first.
        stack.emplace_back(entry.Child, own);
        stack.emplace_back(entry.RightSibling, prefix);
        stack.emplace_back(entry.LeftSibling, prefix);
        if (e != 0) f(entry, std::move(own));
    }
}
} // namespace

std::vector<std::u16string> TOle2File::GetStreamPaths() {
    RequireReader();
    TDirEntryList list = DecodeDirectory();
    std::vector<std::u16string> paths;
    WalkDirectory(list, [&](const TOneDirEntry& entry, std::u16string path) {
        if (entry.EntryType == Ole2EntryStream) paths.push_back(std::move(path));
    });
    return paths;
}

// Returns the paths of the storages, the root left out, each with the 16 bytes of class id found
// at byte 80 of its entry.
std::vector<std::pair<std::u16string, std::array<std::uint8_t, 16>>> TOle2File::GetStorageClassIds() {
    RequireReader();
    TDirEntryList list = DecodeDirectory();
    std::vector<std::pair<std::u16string, std::array<std::uint8_t, 16>>> storages;
    WalkDirectory(list, [&](const TOneDirEntry& entry, std::u16string path) {
        if (entry.EntryType != 1 || !entry.Raw) return;
        std::array<std::uint8_t, 16> id{};
        std::copy_n(entry.Raw->Data.begin() + 80, 16, id.begin());
        storages.emplace_back(std::move(path), id);
    });
    return storages;
}

// ---- TOle2File: reading ----

bool TOle2File::IsMiniStream(const TOle2Directory& entry) const {
    // With a cutoff of 4096, a stream of 4095 bytes lives in mini sectors and one of 4096 in
    // regular sectors. The size alone decides which table the start sector refers to.
    return entry.StreamSize < static_cast<std::int64_t>(FHeader.MiniStreamCutoff);
}

// Calls f(sector, offset in sector, length, bytes done) for each piece of
// count bytes at position of the entry's data, sector by sector.
template <class F>
void TOle2File::ForEachPiece(const TOle2Directory& entry, std::int64_t position, std::int64_t count, F f) {
    std::int64_t done = 0;
    if (IsMiniStream(entry)) {
        // A shift, not a count: 9 - 6 = 3 means 8 mini sectors in one 512-byte sector.
        const std::int32_t perSector = FHeader.SectorShift - FHeader.MiniSectorShift;
        // The position is split into whole mini sectors to skip and a rest: position 100 skips one
        // and starts at byte 36 of the next, so the first piece has at most 28 bytes.
        const std::int64_t miniSteps = position >> FHeader.MiniSectorShift;
        // A mini stream is below the cutoff: at most cutoff / 64 steps.
        std::uint32_t m = entry.StartSector();
        for (std::int64_t i = 0; i < miniSteps; ++i)
            m = FMiniFat.At(m);
        std::int64_t p = position;
        while (done < count) {
            // The mini sector must lie inside the mini stream, which is bounded by the file.
            if ((static_cast<std::int64_t>(m) << FHeader.MiniSectorShift) >= FRoot->StreamSize) RaiseFileInvalid();
            // The mini stream is itself a chain of regular sectors that starts at the root entry.
            // With 8 mini sectors in a sector, mini sector 21 is in the third sector of that chain
            // (21 >> 3 = 2 steps), at byte 5 * 64 = 320.
            const std::uint32_t sector = FFat.Walk(FRoot->StartSector(), m >> perSector, MaxChainSteps());
            const std::int32_t inMini = static_cast<std::int32_t>(p & (FHeader.MiniSectorSize - 1));
            const std::int32_t offset =
                static_cast<std::int32_t>(m & ((1u << perSector) - 1)) * FHeader.MiniSectorSize + inMini;
            const std::int64_t n = std::min<std::int64_t>(FHeader.MiniSectorSize - inMini, count - done);
            f(sector, offset, static_cast<std::int32_t>(n), done);
            done += n;
            p += n;
            // The link is followed only while bytes are still wanted; after the last piece it
            // would be ENDOFCHAIN, which is no mini sector.
            if (done < count) m = FMiniFat.Next(m);
        }
    } else {
        // For position 1300 and 512-byte sectors, two links are walked and the first piece starts
        // at byte 276 with at most 236 bytes. Later pieces start at byte 0.
        std::uint32_t sector = FFat.Walk(entry.StartSector(), position >> FHeader.SectorShift, MaxChainSteps());
        std::int32_t offset = static_cast<std::int32_t>(position & (FHeader.SectorSize - 1));
        while (done < count) {
            const std::int64_t n = std::min<std::int64_t>(FHeader.SectorSize - offset, count - done);
            f(sector, offset, static_cast<std::int32_t>(n), done);
            done += n;
            offset = 0;
            if (done < count) sector = FFat.Next(sector);
        }
    }
}

namespace {

// Bytes of a stream read ahead at once.
constexpr std::int64_t ChunkSize = 256 * 1024;

} // namespace

// Reads ahead from the sector that holds position and tells whether the chunk now covers it. False
// means the caller has to go sector by sector: at the end of the stream, for a mini stream, or
// where the chain leaves the file.
bool TOle2File::FillChunk(std::int64_t position) {
    DropChunk();
    const std::int64_t size = Size();
    if (position >= size || IsMiniStream(*FSelected)) return false;
    const std::int32_t shift = FHeader.SectorShift;
    // Rounded down to a sector start, since the chain can only be entered at whole sectors:
    // position 1300 starts the chunk at 1024.
    const std::int64_t start = position >> shift << shift;
    const std::int64_t want = std::min(ChunkSize, size - start);
    // The buffer is reused while it is large enough and replaced when more is wanted. Its old
    // bytes need not be kept, as the chunk was dropped above.
    if (want > FChunkCapacity) {
        FChunk = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(want));
        FChunkCapacity = want;
    }
    // The first sector as any read finds it; the chunk ends before a sector
    // the file does not hold, for a read that gets there to raise.
    std::uint32_t sector = FFat.Walk(FSelected->StartSector(), start >> shift, MaxChainSteps());
    std::int64_t length = 0;
    bool chainGoesOn = true;
    while (chainGoesOn && sector < static_cast<std::uint64_t>(FFileSectors)) {
        // A run of consecutive sectors is read at once.
        const std::uint32_t first = sector;
        std::int64_t run = 0;
        for (;;) {
            // Adds a full sector, or what is left of the wanted length for the last one, so the
            // chunk does not reach past the stream's end.
            run += std::min<std::int64_t>(FHeader.SectorSize, want - length - run);
            if (length + run >= want) {
                chainGoesOn = false;
                break;
            }
            // The stream goes on: its chain must (a read through the link would raise too).
            const std::uint32_t next = sector < FFat.Count() ? FFat.Next(sector) : ENDOFCHAIN;
            if (next >= static_cast<std::uint64_t>(FFileSectors)) {
                chainGoesOn = false;
                break;
            }
            // Sectors 10, 11, 12, 40 make two reads: one of three sectors at 10, then one at 40.
            // On a break the new sector is already set and begins the next run.
            const bool consecutive = next == sector + 1;
            sector = next;
            if (!consecutive) break;
        }
        FReader->SetPosition(FHeader.SectorPosition(first));
        std::uint8_t* target = FChunk.get() + length;
        std::size_t got = 0;
        while (got < static_cast<std::size_t>(run)) {
            const std::size_t n = FReader->Read(target + got, static_cast<std::size_t>(run) - got);
            if (n == 0) break;
            got += n;
        }
        // The last sector of a file may be cut short; the rest reads as zeros.
        std::fill(target + got, target + run, 0);
        length += run;
    }
    // The bounds are set once the bytes are in place, so an error in the middle of filling does
    // not leave a chunk that claims data it lacks.
    FChunkStart = start;
    FChunkLength = length;
    return position < start + length;
}

// Hands out bytes of the chunk without copying and moves the position past them. The pointer holds
// until the chunk is next filled or dropped. Null leaves the position alone and means that the
// bytes are not all in one chunk, so the caller must copy them with Read instead.
const std::uint8_t* TOle2File::ReadInPlace(std::int64_t count) {
    if (count < 0 || !FSelected) return nullptr;
    RequireReader();
    const std::int64_t size = Size();
    // Reports how many bytes are missing: 20 bytes at position 90 of a stream of 100 lack 10.
    if (FPosition + count > size) Raise(TEngineError::AdapterEndOfStream, {FPosition + count - size});
    if (FPosition < FChunkStart || FPosition + count > FChunkStart + FChunkLength) {
        // Refilling at the current position puts as many of the following bytes as possible into
        // the chunk, so a request that still does not fit is longer than a chunk can serve here.
        if (!FillChunk(FPosition) || FPosition + count > FChunkStart + FChunkLength) return nullptr;
    }
    const std::uint8_t* data = FChunk.get() + (FPosition - FChunkStart);
    FPosition += count;
    return data;
}

// Fills the chunk anew even if it already covers the position, so earlier pointers from
// ReadInPlace end here. The position does not move, and an empty span means there is nothing to
// hold.
std::span<const std::uint8_t> TOle2File::HoldFromPosition() {
    if (!FSelected || FWriting || !FillChunk(FPosition)) return {};
    return HeldBytes();
}

void TOle2File::Read(void* buffer, std::int64_t count) {
    // Without a selected stream this does nothing and leaves the buffer as it was.
    if (count <= 0 || !FSelected) return;
    RequireReader();
    const std::int64_t size = Size();
    // Checked for the whole count before any byte is copied, so a read past the end raises without
    // moving the position.
    if (FPosition + count > size) Raise(TEngineError::AdapterEndOfStream, {FPosition + count - size});
    auto* out = static_cast<std::uint8_t*>(buffer);
    // Through the chunk, refilled where the read goes on past it.
    while (count > 0) {
        if (FPosition < FChunkStart || FPosition >= FChunkStart + FChunkLength) {
            if (!FillChunk(FPosition)) break;
        }
        const std::int64_t n = std::min(count, FChunkStart + FChunkLength - FPosition);
        // A null buffer only moves the position, which is how SkipTo passes over bytes.
        if (out) {
            std::memcpy(out, FChunk.get() + (FPosition - FChunkStart), static_cast<std::size_t>(n));
            out += n;
        }
        FPosition += n;
        count -= n;
    }
    if (count == 0) return;
    // A mini stream, or a chain the chunk stops short of: sector by sector.
    const std::int64_t start = FPosition;
    ForEachPiece(*FSelected, start, count,
                 [&](std::uint32_t sector, std::int32_t offset, std::int32_t n, std::int64_t done) {
                     const std::uint8_t* data = LoadSector(sector);
                     if (out) std::memcpy(out + done, data + offset, static_cast<std::size_t>(n));
                     // Moved on after each piece, so if a later sector raises, the position stands
                     // behind the last bytes delivered.
                     FPosition = start + done + n;
                 });
}

void TOle2File::Seek(std::int64_t position) {
    RequireReader();
    // The position just behind the last byte is allowed. The chunk is kept, so a seek within it
    // costs no new read.
    if (position < 0 || position > Size()) Raise(TEngineError::OleStreamInvalidOperation, {u""});
    FPosition = position;
}

// Goes forwards only; a target behind the current position is taken as damage in the file, not as
// a wish to go back.
void TOle2File::SkipTo(std::int64_t position) {
    if (position < FPosition) RaiseFileInvalid();
    Read(nullptr, position - FPosition);
}

// A selected storage or root entry counts as empty, so the read methods find nothing in it even
// though its raw size field may be set.
std::int64_t TOle2File::Size() const {
    if (!FSelected || FSelected->EntryType() != Ole2EntryStream) return 0;
    return FSelected->StreamSize;
}

bool TOle2File::NextEof(std::int64_t count) const {
    if (FWriting) Raise(TEngineError::OleStreamInvalidOperation, {u""});
    // True when count more bytes would reach the end or pass it: at position 90 of 100, it is true
    // for 10 and false for 9.
    return FPosition + count >= Size();
}

// Overwrites bytes of the selected stream in the caller's stream, from the current position on.
// The position stays where it is and the stream cannot grow, so no table or directory entry has to
// change.
void TOle2File::PatchInPlace(std::span<const std::uint8_t> bytes) {
    RequireReader();
    if (!FSelected || bytes.empty()) return;
    const std::int64_t size = Size();
    const auto count = static_cast<std::int64_t>(bytes.size());
    if (FPosition + count > size) Raise(TEngineError::AdapterEndOfStream, {FPosition + count - size});
    // The chunk may hold the old bytes of this range, and a later Read would return them.
    DropChunk();
    ForEachPiece(*FSelected, FPosition, count,
                 [&](std::uint32_t sector, std::int32_t offset, std::int32_t n, std::int64_t done) {
                     std::uint8_t* data = LoadSector(sector);
                     // The change is made in the shared sector buffer and then written from there,
                     // so the buffer and the file still agree if the sector is asked for again.
                     std::memcpy(data + offset, bytes.data() + done, static_cast<std::size_t>(n));
                     FReader->SetPosition(FHeader.SectorPosition(sector));
                     // The file's last sector may be short: write back no further than the file's end.
                     const std::int64_t room = FReader->GetSize() - FHeader.SectorPosition(sector);
                     FReader->WriteBuffer(data,
                                          static_cast<std::size_t>(std::min<std::int64_t>(room, FHeader.SectorSize)));
                 });
}

// Reading and writing exclude each other: once PrepareForWrite has succeeded, FHeader describes
// the output and the root and sector buffer are gone, so the methods that need them stop here.
void TOle2File::RequireReader(std::u16string_view name) {
    if (FWriting) Raise(TEngineError::OleStreamInvalidOperation, {std::u16string(name)});
}

void TOle2File::RequireWriter() {
    if (!FWriting) Raise(TEngineError::OleStreamInvalidOperation, {u""});
}

// ---- TOle2File: rewriting ----

std::int32_t TOle2File::CompareEntryNames(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char16_t ua = UpperChar(a[i]);
        const char16_t ub = UpperChar(b[i]);
        if (ua != ub) return ua < ub ? -1 : 1;
    }
    return 0;
}

void TOle2File::RenameRootChild(TDirEntryList& list, std::int32_t index, std::u16string_view name) {
    // Out of the root's tree by its old name...
    std::int32_t* link = &list[0].Child;
    std::int32_t steps = 0;
    // link points at the very field that leads to the entry, whether that is the root's child or a
    // sibling link, so replacing the entry later is a single assignment. This search relies on the
    // sorted order and on the entry's old name.
    while (*link >= 0 && *link != index) {
        if (++steps > list.Count()) RaiseFileInvalid();
        TOneDirEntry& entry = list[*link];
        link = CompareEntryNames(list[index].Name, entry.Name) < 0 ? &entry.LeftSibling : &entry.RightSibling;
    }
    // The entry hangs in the tree at a place its name does not lead to, so the tree is not sorted
    // as it must be.
    if (*link != index) RaiseFileInvalid();
    *link = UnlinkEntry(list, index);
    // ...and back in as a leaf by the new one.
    TOneDirEntry& moved = list[index];
    // The name and the sibling links change only after the unlinking above, which needs the old
    // ones. The child link stays, so whatever lies below moves along.
    moved.Name = std::u16string(name);
    moved.LeftSibling = -1;
    moved.RightSibling = -1;
    link = &list[0].Child;
    steps = 0;
    while (*link >= 0) {
        if (++steps > list.Count()) RaiseFileInvalid();
        TOneDirEntry& entry = list[*link];
        // Equal names would go to the right. DoPrepareForWrite has an entry that already bears the
        // new name deleted before it gets here.
        link = CompareEntryNames(name, entry.Name) < 0 ? &entry.LeftSibling : &entry.RightSibling;
    }
    *link = index;
}

// Follows the sort order down one path of the root's children and compares without regard to case.
// Unlike FindByName it does not look into storages, and it does not find an entry that is out of
// order.
std::int32_t TOle2File::FindRootChild(TDirEntryList& list, std::u16string_view name) {
    std::vector<bool> visited(static_cast<std::size_t>(list.Count()), false);
    std::int32_t e = list[0].Child;
    while (e >= 0) {
        TOneDirEntry& entry = list[e];
        if (visited[static_cast<std::size_t>(e)]) RaiseFileInvalid();
        visited[static_cast<std::size_t>(e)] = true;
        const std::int32_t c = CompareEntryNames(name, entry.Name);
        if (c == 0) return e;
        e = c < 0 ? entry.LeftSibling : entry.RightSibling;
    }
    return -1;
}

// Returns the entry that takes the place of index, or a negative number for none; the caller must
// store it in the link that led there. The links of the removed entry itself are left unchanged.
std::int32_t TOle2File::UnlinkEntry(TDirEntryList& list, std::int32_t index) {
    TOneDirEntry& gone = list[index];
    const std::int32_t left = gone.LeftSibling;
    const std::int32_t right = gone.RightSibling;
    if (left < 0) return right;
    if (right < 0) return left;
    // Two subtrees: the in-order successor (leftmost of the right tree) takes its place.
    std::int32_t parent = -1;
    std::int32_t successor = right;
    std::int32_t steps = 0;
    while (list[successor].LeftSibling >= 0) {
        if (++steps > list.Count()) RaiseFileInvalid();
        parent = successor;
        successor = list[successor].LeftSibling;
    }
    if (successor != right) {
        // For left tree L, right tree R and R's leftmost entry S: S's right tree takes S's place
        // below R, R becomes S's right tree and L its left. When R has no left tree, R itself
        // moves up and keeps its right tree.
        list[parent].LeftSibling = list[successor].RightSibling;
        list[successor].RightSibling = right;
    }
    list[successor].LeftSibling = left;
    return successor;
}

// Marks the named entries, the one numbered entry (if not -1) and all they contain as deleted,
// then takes them out of the trees. The list keeps its length, so the other entries keep their
// numbers.
void TOle2File::DeleteStreams(TDirEntryList& list, std::span<const std::u16string> names, bool& recolor,
                              std::int32_t entry) {
    const auto count = static_cast<std::size_t>(list.Count());
    for (std::int32_t i = 1; i < list.Count(); ++i) {
        // Names are compared exactly, case included, and at every level of the directory. Entry 0,
        // the root, is left out by starting at 1.
        if (list[i].Deleted || (i != entry && std::find(names.begin(), names.end(), list[i].Name) == names.end()))
            continue;
        // Taking out a black entry upsets the black count that red-black trees keep on each path.
        // The caller then colors everything black.
        if (list[i].Color == 1) recolor = true;
        list[i].Deleted = true;
        std::vector<bool> seen(count, false);
        // Starts with the child, not with the entry's own links, because its siblings are not part
        // of it and must survive.
        std::vector<std::int32_t> below{list[i].Child};
        while (!below.empty()) {
            const std::int32_t e = below.back();
            below.pop_back();
            if (e < 0) continue;
            if (e >= list.Count()) RaiseFileInvalid(); // an entry number outside the directory
            if (seen[static_cast<std::size_t>(e)]) continue;
            seen[static_cast<std::size_t>(e)] = true;
            list[e].Deleted = true;
            below.push_back(list[e].LeftSibling);
            below.push_back(list[e].RightSibling);
            below.push_back(list[e].Child);
        }
    }

    // Take the deleted entries out of the trees; entry 0 stays.
    std::vector<bool> visited(count, false);
    visited[0] = true;
    // Works with pointers to the link fields, so that replacing an entry updates whichever field
    // led to it. The list must not grow while these pointers are in use.
    std::vector<std::int32_t*> links{&list[0].LeftSibling, &list[0].RightSibling, &list[0].Child};
    while (!links.empty()) {
        std::int32_t* link = links.back();
        links.pop_back();
        std::int32_t guard = 0;
        // A loop rather than a test, because the entry that moves up may be marked as deleted too.
        while (*link >= 0 && list[*link].Deleted) {
            if (++guard > list.Count()) RaiseFileInvalid();
            *link = UnlinkEntry(list, *link);
        }
        if (*link < 0) continue;
        if (visited[static_cast<std::size_t>(*link)]) RaiseFileInvalid();
        visited[static_cast<std::size_t>(*link)] = true;
        TOneDirEntry& e = list[*link];
        links.push_back(&e.LeftSibling);
        links.push_back(&e.RightSibling);
        links.push_back(&e.Child);
    }
}

void TOle2File::OutWrite(const void* data, std::size_t count) {
    FWriter->WriteBuffer(data, count);
    FOutPos += static_cast<std::int64_t>(count);
}

// FOutPos is an absolute position in the output, kept beside the writer so that sector positions
// can be checked and remembered without asking it.
void TOle2File::OutSeek(std::int64_t position) {
    FWriter->Seek(position, TSeekOrigin::Beginning);
    FOutPos = position;
}

// Copies the chain of a root entry or a stream in regular sectors to the
// output, appending its links to newFat, and points the entry at the copy.
void TOle2File::CopyChain(TOle2Directory& entry, std::vector<std::uint32_t>& newFat) {
    CheckStreamFits(entry);
    const std::int64_t size = entry.StreamSize;
    std::uint32_t s = entry.StartSector();
    if (s == ENDOFCHAIN || size == 0) {
        // Nothing to copy: pointing at a sector would name one that holds something else.
        entry.SetStartSector(ENDOFCHAIN);
        return;
    }
    // The length of newFat is the number of the next sector to be written. That holds as long as
    // one link is appended for each sector that goes out.
    entry.SetStartSector(static_cast<std::uint32_t>(newFat.size()));
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(FHeader.SectorSize));
    std::int64_t copied = 0;
    while (s != ENDOFCHAIN && copied < size) {
        ReadSector(s, buffer.data());
        OutWrite(buffer.data(), buffer.size());
        const auto count = static_cast<std::uint32_t>(newFat.size());
        // Confirms that the sector just written is the one its place in newFat says. If the two
        // ever drift apart, every later link in the output would be wrong.
        if (FOutPos != OutSectorPosition(count + 1)) throw EDevuRerException(TEngineError::Ole2StreamWriteFailed);
        const std::uint32_t next = FFat.Next(s);
        copied += FHeader.SectorSize;
        // The copy is consecutive, so each link is simply the next number. It ends as soon as the
        // size is covered, which drops surplus sectors the old chain may have had.
        newFat.push_back(next == ENDOFCHAIN || copied >= size ? ENDOFCHAIN : count + 1);
        s = next;
    }
    if (s != ENDOFCHAIN && copied < size) RaiseFileInvalid();
    // A chain that ended early leaves a last link pointing past the copy.
    if (!newFat.empty() && copied < size) newFat.back() = ENDOFCHAIN;
}

void TOle2File::PrepareForWrite(TStream& output, std::u16string_view streamName,
                                std::span<const std::u16string> deleteNames, std::u16string_view writeAs) {
    if (FWriting) Raise(TEngineError::OleStreamInvalidOperation, {u""});
    try {
        DoPrepareForWrite(output, streamName, deleteNames, writeAs);
    } catch (...) {
        // Still a reader: let go of the output now, while the caller's stream surely exists.
        FWriter.reset();
        FOutput = nullptr;
        throw;
    }
}

void TOle2File::DoPrepareForWrite(TStream& output, std::u16string_view streamName,
                                  std::span<const std::u16string> deleteNames, std::u16string_view writeAs) {
    if (FWriting) Raise(TEngineError::OleStreamInvalidOperation, {u""});
    if (FHeader.IsNotOle2) Raise(TEngineError::OleStreamInvalidOperation, {u""});
    if (writeAs.size() > 31) Raise(TEngineError::OleStreamInvalidOperation, {u""});

    // The list carries the edited tree, while the loop below rereads the raw entries from the
    // input and takes only links and deletions from it. Both count entries in the same order.
    TDirEntryList list = DecodeDirectory();
    const std::int32_t target = FindRootChild(list, streamName);
    const bool renamed = !writeAs.empty() && target >= 0 && list[target].Name != writeAs;
    // The stream written under the new name replaces a root stream that already has it.
    const std::int32_t older = renamed ? FindRootChild(list, writeAs) : -1;
    if (older >= 0 && list[older].EntryType != Ole2EntryStream) Raise(TEngineError::OleStreamInvalidOperation, {u""});
    bool recolor = false;
    const bool pruned = !deleteNames.empty() || older >= 0;
    // Must come before the check of the target, which may itself be among the names to delete and
    // then cannot be written.
    if (pruned) DeleteStreams(list, deleteNames, recolor, older);
    if (target < 0 || list[target].Deleted || list[target].EntryType != Ole2EntryStream)
        Raise(TEngineError::OleStreamInvalidOperation, {u""});
    if (renamed) {
        RenameRootChild(list, target, writeAs);
        // Relinking keeps the names in order but not the red-black balance; all black is what readers accept.
        recolor = true;
    }
    const bool relinked = pruned || renamed;

    FOutput = &output;
    FWriter = std::make_unique<TBufferedWriteStream>(output);
    FOutStart = output.GetPosition();
    // The output is written at its current position, which need not be 0.
    FOutPos = FOutStart;
    // The header sector is written last; reserve it.
    const std::vector<std::uint8_t> zeros(static_cast<std::size_t>(FHeader.SectorSize), 0);
    OutWrite(zeros.data(), zeros.size());

    // A copy to edit: FHeader has to keep describing the input until the last sector has been
    // read.
    TOle2Header header = FHeader;
    std::vector<std::uint32_t> newFat;
    std::vector<std::uint8_t> dirSector(static_cast<std::size_t>(FHeader.SectorSize));
    std::int32_t entryIndex = 0;
    std::int64_t prevDir = -1;
    std::uint32_t s = FHeader.FirstDirSector();
    std::int64_t steps = 0;
    std::int64_t targetOffset = -1;
    header.SetFirstDirSector(ENDOFCHAIN);
    while (s != ENDOFCHAIN) {
        if (++steps > MaxChainSteps()) RaiseFileInvalid();
        ReadSector(s, dirSector.data());
        std::int64_t targetInThis = -1;
        for (std::int32_t e = 0; e < FHeader.DirEntriesPerSector(); ++e, ++entryIndex) {
            std::uint8_t* rawBytes = dirSector.data() + e * TOle2Directory::Length;
            TOle2Directory raw(std::span<const std::uint8_t>(rawBytes, TOle2Directory::Length));
            if (recolor) raw.SetColor(1);
            if (pruned && list[entryIndex].Deleted) {
                // A deleted entry keeps its slot as a free one, because moving the others up would
                // change the numbers their links use.
                raw = TOle2Directory::FreeEntry();
            } else {
                if (relinked) {
                    const TOneDirEntry& d = list[entryIndex];
                    raw.SetLinks(d.LeftSibling, d.RightSibling, d.Child);
                }
                if (entryIndex == target) {
                    if (renamed) raw.SetName(writeAs);
                    // The old data is not copied. The entry goes out with no sectors and size 0,
                    // and FinishWrite overwrites it once start and size are known.
                    raw.SetStartSector(ENDOFCHAIN);
                    raw.SetSize(0);
                    FSelected = std::make_unique<TOle2Directory>(raw);
                    DropChunk();
                    targetInThis = e * TOle2Directory::Length;
                } else if (entryIndex == 0 || (raw.EntryType() == Ole2EntryStream && !IsMiniStream(raw))) {
                    CopyChain(raw, newFat);
                }
            }
            std::copy(raw.Data.begin(), raw.Data.end(), rawBytes);
        }
        // The place of the entry in the output, taken after the streams of this directory sector
        // have been copied and just before the sector itself is written. FinishWrite seeks back to
        // it.
        if (targetInThis >= 0) targetOffset = FOutPos + targetInThis;
        const auto here = static_cast<std::uint32_t>(newFat.size());
        OutWrite(dirSector.data(), dirSector.size());
        newFat.push_back(ENDOFCHAIN);
        if (prevDir < 0)
            header.SetFirstDirSector(here);
        else
            newFat[static_cast<std::size_t>(prevDir)] = here;
        prevDir = here;
        s = FFat.Next(s);
    }
    if (targetOffset < 0) Raise(TEngineError::OleStreamInvalidOperation, {u""});

    // The MiniFAT, unchanged, in chain order.
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(FHeader.SectorSize));
    header.SetFirstMiniFatSector(ENDOFCHAIN);
    s = FHeader.FirstMiniFatSector();
    for (std::uint32_t i = 0; i < FHeader.NumMiniFatSectors(); ++i) {
        ReadSector(s, buffer.data());
        const auto here = static_cast<std::uint32_t>(newFat.size());
        OutWrite(buffer.data(), buffer.size());
        newFat.push_back(ENDOFCHAIN);
        if (i == 0)
            header.SetFirstMiniFatSector(here);
        else
            newFat[here - 1] = here;
        // The link after the last sector is not needed and is left unread.
        if (i + 1 < FHeader.NumMiniFatSectors()) s = FFat.Next(s);
    }

    // From here on this is a writer: the selected stream's sectors follow directly.
    header.StartPos = FOutStart;
    // From here on sector positions refer to the output, so no input sector may be read after this
    // line.
    FHeader = header;
    FNewFat = std::move(newFat);
    FSelectedEntryPos = targetOffset;
    // The selected stream gets the next free sector. Its links are added in FinishWrite when the
    // length is known, which is why nothing else may be written to the output until then.
    FSelectedStart = static_cast<std::uint32_t>(FNewFat.size());
    FSelected->SetStartSector(FSelectedStart);
    FSelected->SetSize(0);
    FRoot.reset();
    FSectorBuffer.reset();
    FWriting = true;
    FPosition = 0;
}

// Finds how many DIFAT sectors (p) and FAT sectors (q) the file needs. The FAT must also hold
// links for its own sectors and for the DIFAT's, so both counts are raised until they agree: 128
// entries at 128 a sector need 2 FAT sectors, as the first is full before it can list itself.
void TOle2File::CalcFatSectorCounts(TOle2Header& header, std::int64_t entries, std::uint32_t firstDifat,
                                    std::uint32_t& p, std::uint32_t& q) const {
    const std::int64_t k = header.EntriesPerSector();
    auto ceilDiv = [](std::int64_t a, std::int64_t b) { return (a + b - 1) / b; };
    std::int64_t difat = 0;
    std::int64_t fat = 0;
    while (true) {
        fat = ceilDiv(entries + difat, k);
        for (std::int64_t next = ceilDiv(entries + difat + fat, k); next != fat;
             next = ceilDiv(entries + difat + fat, k))
            fat = next;
        // The header lists the first FAT sectors; each DIFAT sector lists k - 1 more, its last
        // entry being the link to the next. A changed count starts another round, since DIFAT
        // sectors need FAT entries too.
        const std::int64_t needed =
            fat <= TOle2Header::HeaderDifatSlots ? 0 : ceilDiv(fat - TOle2Header::HeaderDifatSlots, k - 1);
        if (needed == difat) break;
        difat = needed;
    }
    p = static_cast<std::uint32_t>(difat);
    q = static_cast<std::uint32_t>(fat);
    header.SetNumFatSectors(q);
    header.SetNumDifatSectors(p);
    header.SetFirstDifatSector(p == 0 ? ENDOFCHAIN : firstDifat);
}

// Appends the DIFAT sectors (first at sector d) and the FAT sectors at the
// output's current position, which must be sector d.
void TOle2File::WriteDifatAndFat(TOle2Header& header, std::vector<std::uint32_t> fat, std::uint32_t d, std::uint32_t p,
                                 std::uint32_t q) {
    const std::int32_t k = header.EntriesPerSector();
    // The layout is p DIFAT sectors from d on, directly followed by q FAT sectors. The numbers
    // written below are computed from this and not looked up.
    const std::uint32_t f = d + p;
    std::vector<std::uint8_t> sector(static_cast<std::size_t>(header.SectorSize));
    for (std::uint32_t i = 0; i < p; ++i) {
        // All bits set is FREESECT, so slots that name no FAT sector count as free.
        std::fill(sector.begin(), sector.end(), 0xFF);
        for (std::int32_t slot = 0; slot < k - 1; ++slot) {
            // The position in the list of all FAT sectors, which goes on where the header's slots
            // end; the first slot of the second DIFAT sector is k - 1 further on.
            const std::int64_t n = TOle2Header::HeaderDifatSlots + static_cast<std::int64_t>(i) * (k - 1) + slot;
            if (n < q) PutUInt32(sector, 4 * slot, f + static_cast<std::uint32_t>(n));
        }
        PutUInt32(sector, 4 * (k - 1), i + 1 < p ? d + i + 1 : ENDOFCHAIN);
        OutWrite(sector.data(), sector.size());
    }
    // The sectors about to be written get their own entries in the order they are laid out. The
    // rest of the last FAT sector is filled with FREESECT; q must come from CalcFatSectorCounts,
    // or resize would cut entries off.
    fat.insert(fat.end(), p, DIFSECT);
    fat.insert(fat.end(), q, FATSECT);
    fat.resize(static_cast<std::size_t>(q) * static_cast<std::size_t>(k), FREESECT);
    std::vector<std::uint8_t> bytes(fat.size() * 4);
    for (std::size_t i = 0; i < fat.size(); ++i)
        PutUInt32(bytes, 4 * i, fat[i]);
    OutWrite(bytes.data(), bytes.size());
}

// Writes the fixed header and the DIFAT slots that follow it, naming up to the first
// HeaderDifatSlots FAT sectors. It moves the output position, so callers note the end beforehand
// and seek back.
void TOle2File::WriteHeaderAt(const TOle2Header& header, std::uint32_t firstFat, std::uint32_t q) {
    std::array<std::uint8_t, 4 * TOle2Header::HeaderDifatSlots> slots;
    slots.fill(0xFF);
    for (std::uint32_t i = 0; i < std::min<std::uint32_t>(q, TOle2Header::HeaderDifatSlots); ++i)
        PutUInt32(slots, 4 * i, firstFat + i);
    OutSeek(header.StartPos);
    OutWrite(header.Data.data(), header.Data.size());
    OutWrite(slots.data(), slots.size());
}

void TOle2File::FinishWrite() {
    RequireWriter();
    // Tested before FSelected is used, which the first call has released.
    if (FFinished) Raise(TEngineError::OleStreamInvalidOperation, {u""});
    const std::vector<std::uint8_t> zeros(
        static_cast<std::size_t>(
            std::max<std::uint32_t>(FHeader.MiniStreamCutoff, static_cast<std::uint32_t>(FHeader.SectorSize))),
        0);
    // A written stream is never left in the mini stream: pad it to the cutoff.
    std::int64_t size = FSelected->StreamSize;
    if (size < FHeader.MiniStreamCutoff) {
        // A stream of 100 bytes with a cutoff of 4096 gets 3996 zeros and is recorded as 4096
        // bytes long, so a reader will look for it in regular sectors.
        const std::int64_t pad = FHeader.MiniStreamCutoff - size;
        OutWrite(zeros.data(), static_cast<std::size_t>(pad));
        size += pad;
    }
    if (size % FHeader.SectorSize != 0)
        OutWrite(zeros.data(), static_cast<std::size_t>(FHeader.SectorSize - size % FHeader.SectorSize));

    const auto n = static_cast<std::uint32_t>(FNewFat.size());
    const std::int64_t sectors = size == 0 ? 0 : ((size - 1) >> FHeader.SectorShift) + 1;
    std::vector<std::uint32_t> fat = std::move(FNewFat);
    // The stream's sectors were written one after another from n on, so each links to its
    // successor and the last ends the chain.
    for (std::int64_t i = 1; i <= sectors; ++i)
        fat.push_back(i == sectors ? ENDOFCHAIN : n + static_cast<std::uint32_t>(i));
    const auto d = static_cast<std::uint32_t>(fat.size());
    std::uint32_t p = 0;
    std::uint32_t q = 0;
    CalcFatSectorCounts(FHeader, d, d, p, q);
    WriteDifatAndFat(FHeader, std::move(fat), d, p, q);
    const std::int64_t end = FOutPos;

    FSelected->SetStartSector(sectors == 0 ? ENDOFCHAIN : FSelectedStart);
    FSelected->SetSize(size);
    // Only now are start and size known, so the entry reserved in the copied directory is
    // overwritten, and the header after it. Seeking to the end again leaves the output behind the
    // new file.
    OutSeek(FSelectedEntryPos);
    OutWrite(FSelected->Data.data(), FSelected->Data.size());
    WriteHeaderAt(FHeader, d + p, q);
    OutSeek(end);
    // Flushed explicitly before the writer is released, so that an error in the last write reaches
    // the caller.
    FWriter->FlushBuffer();
    FWriter.reset();
    FSelected.reset();
    // Still a writer, so that reading stays refused: the reading parts are gone.
    FFinished = true;
}

void TOle2File::ExtractStorage(std::u16string_view path, TStream& output) {
    try {
        DoExtractStorage(path, output);
    } catch (...) {
        // Unlike PrepareForWrite, an extraction leaves the object a reader whether it succeeds or
        // not, so the writer is dropped either way.
        FWriter.reset();
        throw;
    }
}

void TOle2File::DoExtractStorage(std::u16string_view path, TStream& output) {
    RequireReader();
    TDirEntryList list = DecodeDirectory();
    const std::int32_t storage = FindByPath(list, path);
    // An unknown path writes nothing to the output and raises no error.
    if (storage < 0) return;
    if (list[storage].EntryType != Ole2EntryStorage) throw Exception(TEngineError::Ole2NotADirectory);

    FWriter = std::make_unique<TBufferedWriteStream>(output);
    FOutStart = output.GetPosition();
    FOutPos = FOutStart;
    const std::vector<std::uint8_t> zeros(static_cast<std::size_t>(FHeader.SectorSize), 0);
    OutWrite(zeros.data(), zeros.size());

    TOle2Header header = FHeader;
    header.StartPos = FOutStart;
    std::vector<std::uint32_t> newFat;
    std::vector<std::uint32_t> newMiniFat;
    std::vector<std::uint8_t> miniStream;

    // The entries below the storage in the order they are numbered: a subtree's
    // child tree, left tree and right tree before the entry itself, from 1 on.
    std::vector<std::int32_t> order;
    // Maps old entry numbers to new ones; -1 marks entries that lie outside the storage.
    std::vector<std::int32_t> newNumber(static_cast<std::size_t>(list.Count()), -1);
    {
        std::vector<bool> seen(static_cast<std::size_t>(list.Count()), false);
        // Each entry is pushed twice: the first visit pushes its trees above it, and the second,
        // with the flag set, comes after they are done and gives it its number. The topmost entry
        // thus gets the last number, which the root's child link uses at the end.
        std::vector<std::pair<std::int32_t, bool>> stack{{list[storage].Child, false}};
        while (!stack.empty()) {
            auto [e, expanded] = stack.back();
            stack.pop_back();
            if (e < 0) continue;
            TOneDirEntry& entry = list[e];
            if (expanded) {
                newNumber[static_cast<std::size_t>(e)] = static_cast<std::int32_t>(order.size()) + 1;
                order.push_back(e);
                continue;
            }
            if (seen[static_cast<std::size_t>(e)]) RaiseFileInvalid();
            seen[static_cast<std::size_t>(e)] = true;
            stack.emplace_back(e, true);
            stack.emplace_back(entry.RightSibling, false);
            stack.emplace_back(entry.LeftSibling, false);
            stack.emplace_back(entry.Child, false);
        }
    }

    // Stream data: large streams straight to the output, small ones into a new mini stream.
    for (const std::int32_t e : order) {
        TOle2Directory& raw = *list[e].Raw;
        // The links keep their shape, so coloring all entries black leaves no red entry below
        // another red one.
        raw.SetColor(1);
        if (raw.EntryType() != Ole2EntryStream) continue;
        CheckStreamFits(raw);
        if (!IsMiniStream(raw)) {
            CopyChain(raw, newFat);
            continue;
        }
        const std::int64_t size = raw.StreamSize;
        if (size == 0) {
            raw.SetStartSector(ENDOFCHAIN);
            continue;
        }
        // Rounded up: 100 bytes take 2 mini sectors, 128 bytes of the new mini stream, with the
        // tail left at zero.
        const std::int64_t miniSectors = (size + FHeader.MiniSectorSize - 1) >> FHeader.MiniSectorShift;
        // Mini sector number and byte offset go together: base is first times the mini sector
        // size, because links and bytes are appended in equal steps.
        const auto first = static_cast<std::uint32_t>(newMiniFat.size());
        const std::size_t base = miniStream.size();
        miniStream.resize(base + static_cast<std::size_t>(miniSectors << FHeader.MiniSectorShift), 0);
        ForEachPiece(raw, 0, size, [&](std::uint32_t sector, std::int32_t offset, std::int32_t n, std::int64_t done) {
            const std::uint8_t* data = LoadSector(sector);
            std::memcpy(miniStream.data() + base + done, data + offset, static_cast<std::size_t>(n));
        });
        for (std::int64_t i = 0; i < miniSectors; ++i)
            newMiniFat.push_back(i + 1 == miniSectors ? ENDOFCHAIN : first + static_cast<std::uint32_t>(i) + 1);
        // Set after the copy, as ForEachPiece still needs the old start sector to find the data.
        raw.SetStartSector(first);
    }

    // Adds links for count consecutive sectors: with 7 links present and a count of 3 these are 8,
    // 9 and ENDOFCHAIN. The matching sectors must be written in the same order as the calls.
    auto appendChain = [&newFat](std::int64_t count) {
        const auto first = static_cast<std::uint32_t>(newFat.size());
        for (std::int64_t i = 0; i < count; ++i)
            newFat.push_back(i + 1 == count ? ENDOFCHAIN : first + static_cast<std::uint32_t>(i) + 1);
    };
    auto padToSector = [&](std::int64_t bytes) {
        if (bytes % FHeader.SectorSize != 0)
            OutWrite(zeros.data(), static_cast<std::size_t>(FHeader.SectorSize - bytes % FHeader.SectorSize));
    };

    // The root takes the storage's class id: the file is that storage on its own.
    TOle2Directory root = *list[0].Raw;
    // The class id is the 16 bytes at offset 80 of both entries.
    std::copy_n(list[storage].Raw->Data.begin() + 80, 16, root.Data.begin() + 80);
    // Without small streams there is no mini stream, and the root must not keep the start sector
    // and size of the input's.
    if (miniStream.empty()) {
        root.SetStartSector(ENDOFCHAIN);
        root.SetSize(0);
    } else {
        root.SetStartSector(static_cast<std::uint32_t>(newFat.size()));
        root.SetSize(static_cast<std::int64_t>(miniStream.size()));
        OutWrite(miniStream.data(), miniStream.size());
        padToSector(static_cast<std::int64_t>(miniStream.size()));
        appendChain((static_cast<std::int64_t>(miniStream.size()) + FHeader.SectorSize - 1) >> FHeader.SectorShift);
    }

    if (newMiniFat.empty()) {
        header.SetFirstMiniFatSector(ENDOFCHAIN);
        header.SetNumMiniFatSectors(0);
    } else {
        std::vector<std::uint8_t> bytes(newMiniFat.size() * 4);
        for (std::size_t i = 0; i < newMiniFat.size(); ++i)
            PutUInt32(bytes, 4 * i, newMiniFat[i]);
        const std::int64_t count =
            (static_cast<std::int64_t>(bytes.size()) + FHeader.SectorSize - 1) >> FHeader.SectorShift;
        // Filling up with 0xFF makes the unused entries FREESECT. Zeros would be links to mini
        // sector 0.
        bytes.resize(static_cast<std::size_t>(count << FHeader.SectorShift), 0xFF);
        header.SetFirstMiniFatSector(static_cast<std::uint32_t>(newFat.size()));
        header.SetNumMiniFatSectors(static_cast<std::uint32_t>(count));
        OutWrite(bytes.data(), bytes.size());
        appendChain(count);
    }

    // The directory: the root entry, then the entries in their new numbers.
    header.SetFirstDirSector(static_cast<std::uint32_t>(newFat.size()));
    // Noted because the root entry is written without links here and again with its child link
    // once the tables are out.
    const std::int64_t rootPos = FOutPos;
    root.SetLinks(-1, -1, -1);
    OutWrite(root.Data.data(), root.Data.size());
    auto number = [&](std::int32_t e) { return e < 0 ? -1 : newNumber[static_cast<std::size_t>(e)]; };
    for (const std::int32_t e : order) {
        TOneDirEntry& entry = list[e];
        // Old numbers are translated to new ones. The input list's raw entries are changed
        // directly, which is fine since the list is local to this call.
        entry.Raw->SetLinks(number(entry.LeftSibling), number(entry.RightSibling), number(entry.Child));
        OutWrite(entry.Raw->Data.data(), entry.Raw->Data.size());
    }
    const std::int64_t entries = 1 + static_cast<std::int64_t>(order.size());
    const std::int64_t perSector = FHeader.DirEntriesPerSector();
    const std::int64_t dirSectors = (entries + perSector - 1) / perSector;
    const TOle2Directory freeEntry = TOle2Directory::FreeEntry();
    // The directory is made of whole sectors: 6 entries at 4 a sector take 2 sectors, the last 2
    // slots being free entries.
    for (std::int64_t i = entries; i < dirSectors * perSector; ++i)
        OutWrite(freeEntry.Data.data(), freeEntry.Data.size());
    appendChain(dirSectors);
    // The format demands 0 here for 512-byte sectors; the count is given for 4096-byte ones only.
    header.SetNumDirSectors(FHeader.SectorShift == 9 ? 0 : static_cast<std::uint32_t>(dirSectors));

    const auto d = static_cast<std::uint32_t>(newFat.size());
    std::uint32_t p = 0;
    std::uint32_t q = 0;
    CalcFatSectorCounts(header, d, d, p, q);
    WriteDifatAndFat(header, std::move(newFat), d, p, q);
    const std::int64_t end = FOutPos;

    // Numbers start at 1 and the top of the tree was numbered last, so the count of entries is
    // also the number of the root's child.
    root.SetLinks(-1, -1, order.empty() ? -1 : static_cast<std::int32_t>(order.size()));
    OutSeek(rootPos);
    OutWrite(root.Data.data(), root.Data.size());
    WriteHeaderAt(header, d + p, q);
    OutSeek(end);
    FWriter->FlushBuffer();
    FWriter.reset();
}

// ---- IDataStream ----

void TOle2File::Emit(const void* data, std::size_t count) {
    OutWrite(data, count);
    FSelected->StreamSize += static_cast<std::int64_t>(count);
}

void TOle2File::WriteHeader(std::uint16_t id, std::uint16_t size) {
    if (!FSelected) return;
    RequireWriter();
    std::array<std::uint8_t, 4> bytes;
    PutUInt16(bytes, 0, id);
    PutUInt16(bytes, 2, size);
    // Size and plain flag are set for the writes of the body that follow, which pass them on to
    // the encryption. The four header bytes themselves are emitted without going through the
    // engine.
    FEncryption->RecordSize = size;
    FEncryption->PlainRecord = TEncryptionData::IsNeverEncrypted(id);
    Emit(bytes.data(), 4);
}

void TOle2File::WriteRow(std::int32_t row) {
    // Checked before the cast, which would keep just the low 16 bits of a larger row.
    CheckXlsRow(row);
    WriteWord(static_cast<std::uint16_t>(row));
}

void TOle2File::WriteCol(std::int32_t col) {
    CheckXlsCol(col);
    WriteWord(static_cast<std::uint16_t>(col));
}

void TOle2File::WriteColByte(std::int32_t col) {
    CheckXlsCol(col);
    WriteByte(static_cast<std::uint8_t>(col));
}

void TOle2File::WriteByte(std::uint8_t value) {
    if (!FSelected) return;
    RequireWriter();
    if (TEncryptionEngine* engine = FEncryption->RecordEngine())
        value = engine->EncodeByte(value, FEncryption->RecordSize, Position());
    Emit(&value, 1);
}

void TOle2File::WriteWord(std::uint16_t value) {
    if (!FSelected) return;
    RequireWriter();
    if (TEncryptionEngine* engine = FEncryption->RecordEngine())
        value = engine->EncodeWord(value, FEncryption->RecordSize, Position());
    const auto bytes = UInt16ToBytes(value);
    Emit(bytes.data(), bytes.size());
}

void TOle2File::WriteCardinal(std::uint32_t value) {
    if (!FSelected) return;
    RequireWriter();
    if (TEncryptionEngine* engine = FEncryption->RecordEngine())
        value = engine->EncodeCardinal(value, FEncryption->RecordSize, Position());
    const auto bytes = UInt32ToBytes(value);
    Emit(bytes.data(), bytes.size());
}

void TOle2File::WriteInt(std::int32_t value) {
    WriteCardinal(static_cast<std::uint32_t>(value));
}

void TOle2File::WriteMem(const void* data, std::int32_t count) {
    if (!FSelected || count <= 0) return;
    RequireWriter();
    TEncryptionEngine* engine = FEncryption->RecordEngine();
    if (!engine) {
        Emit(data, static_cast<std::size_t>(count));
        return;
    }
    // Encrypted single values come through here: a short, fixed buffer is enough.
    std::uint8_t local[21];
    if (count > static_cast<std::int32_t>(sizeof(local))) RaiseFileInvalid();
    // EncodeMem changes the bytes where they are, so the caller's data is copied first.
    std::memcpy(local, data, static_cast<std::size_t>(count));
    engine->EncodeMem(local, count, FEncryption->RecordSize, Position());
    Emit(local, static_cast<std::size_t>(count));
}

void TOle2File::Write(std::span<const std::uint8_t> data, std::int32_t count) {
    WriteFrom(data, 0, count);
}

void TOle2File::WriteFrom(std::span<const std::uint8_t> data, std::int32_t offset, std::int32_t count) {
    if (!FSelected || count <= 0) return;
    RequireWriter();
    // Offset and count are widened before they are added, so the sum cannot overflow 32 bits.
    if (offset < 0 || static_cast<std::size_t>(offset) + static_cast<std::size_t>(count) > data.size())
        throw EDevuRerException(TEngineError::RangeCheck);
    TEncryptionEngine* engine = FEncryption->RecordEngine();
    if (!engine) {
        Emit(data.data() + offset, static_cast<std::size_t>(count));
        return;
    }
    std::vector<std::uint8_t> encoded;
    engine->Encode(data, offset, encoded, FEncryption->RecordSize, count, Position());
    // The encoded bytes are expected at the same offset as in the source, so the array must reach
    // at least to offset + count.
    if (encoded.size() < static_cast<std::size_t>(offset) + static_cast<std::size_t>(count))
        Raise(TEngineError::AdapterInternalError);
    Emit(encoded.data() + offset, static_cast<std::size_t>(count));
}

void TOle2File::WriteRaw(std::span<const std::uint8_t> data, std::int32_t count) {
    WriteRawFrom(data, 0, count);
}

// Emits the bytes as given even when an encryption engine is set. They still count towards the
// position, so the values after them are encoded for the right offset.
void TOle2File::WriteRawFrom(std::span<const std::uint8_t> data, std::int32_t offset, std::int32_t count) {
    if (!FSelected || count <= 0) return;
    RequireWriter();
    if (offset < 0 || static_cast<std::size_t>(offset) + static_cast<std::size_t>(count) > data.size())
        throw EDevuRerException(TEngineError::RangeCheck);
    Emit(data.data() + offset, static_cast<std::size_t>(count));
}

std::int64_t TOle2File::Position() {
    // A writer stands at the end of what it has written, so the size serves as its position;
    // FPosition is used for reading alone.
    if (FWriting) return FSelected ? FSelected->StreamSize : 0;
    return FPosition;
}

std::u16string TOle2File::FileName() {
    // The engine's streams carry no file name yet.
    return {};
}

TEncryptionData& TOle2File::Encryption() {
    // A quiet open of something that is no compound file returns before it makes this object, so
    // it is made on first use.
    if (!FEncryption) FEncryption = std::make_unique<TEncryptionData>(nullptr);
    return *FEncryption;
}

} // namespace sorvelin::engine
