#pragma once
// Memory the program freed but still holds, handed back to the system at the pauses of its work.

namespace sorvelin::bridge {

// Hands the memory kept freed back to the system: the cell memory no workbook uses and, with
// `allocatorToo`, the allocator's. An open frees a workbook for every file it reads, and an export
// follows that; kept, those pages stay resident beside the grids, the export and the save's buffers
// and raise the peak. tcmalloc, when the program runs on it, keeps its own cache; the C library's
// allocator is trimmed otherwise.
void ReturnFreeMemory(bool allocatorToo = true);

} // namespace sorvelin::bridge
