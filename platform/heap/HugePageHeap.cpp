// Linked into the programs that allocate through tcmalloc (sorvelin_allocator): the heap takes its
// memory from the system in 2 MB blocks marked for transparent huge pages. Opening a big workbook
// touches some 60 MB of new heap; in 4 KB pages that is some 15,000 page faults, a third of the
// open's processor time, where in huge pages it is a few dozen. A system without huge pages
// ignores the mark.
#include <gperftools/malloc_extension.h>
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace {

class THugePageAllocator final : public SysAllocator {
public:
    explicit THugePageAllocator(SysAllocator* system) : FSystem(system) {}

    void* Alloc(size_t size, size_t* actualSize, size_t alignment) override {
        constexpr size_t kHugePage = size_t{2} << 20;
        if (size > SIZE_MAX - kHugePage) return nullptr;
        size = (size + kHugePage - 1) & ~(kHugePage - 1);
        if (alignment < kHugePage) alignment = kHugePage;
        size_t actual = 0;
        void* p = FSystem->Alloc(size, &actual, alignment);
        if (!p) return nullptr;
        if (actualSize) *actualSize = actual;
        madvise(p, actual, MADV_HUGEPAGE); // only advice: refused, the heap works in small pages
        return p;
    }

private:
    SysAllocator* FSystem;
};

// Installed before main, before the heap's first system allocation where the program allocates
// nothing itself in static constructors ahead of it; a block taken earlier stays in small pages.
const bool Installed = [] {
    MallocExtension* heap = MallocExtension::instance();
    SysAllocator* system = heap->GetSystemAllocator();
    if (system) heap->SetSystemAllocator(new THugePageAllocator(system));
    return true;
}();

} // namespace
