#pragma once
// Memory for the many small objects a workbook's cells are made of: the slot
// arrays and row lists of sheets, the entries of the shared string table. A
// large sheet holds hundreds of thousands of these; they are carved from big
// blocks the system may back with huge pages, so that loading a sheet of a
// million cells costs a few page faults instead of thousands. Freed pieces are
// kept, by size, for the next ones (of any thread); a block goes back to the system only when
// ReleaseFreeCellMemory finds every piece of it free. Safe to use from several threads.
#include <cstddef>

namespace sorvelin::engine {

// bytes > 0; raises std::bad_alloc when the system has no memory left.
void* AllocateCellMemory(std::size_t bytes);
// A piece from AllocateCellMemory with the same byte count; null does nothing.
void FreeCellMemory(void* piece, std::size_t bytes) noexcept;
// Gives the blocks whose pieces are all free back to the system, for a program that read
// workbooks and dropped them; the bytes given back. Takes every pool's lock; when some pieces are
// still in use it walks the free ones: meant for the pauses between workbooks, not for a hot path.
std::size_t ReleaseFreeCellMemory();

} // namespace sorvelin::engine
