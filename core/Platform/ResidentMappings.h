#pragma once
// Pages of files the process maps (its libraries, fonts, data files) stay
// mapped once touched, long after the start-up or a closed window needed
// them. Where the cost of every thread wake grows with the pages its process
// has mapped (a guest whose hypervisor shadows the page tables: about 17 µs
// per MB here), an idle app pays for them at each poll.
#include <cstddef>

namespace pylonix {

// Unmaps the resident pages of every file mapping that cannot be written and
// holds no private copy of a page (an unchanged library segment, a read-only
// data file): the kernel maps them again from the page cache when they are
// next touched, so nothing is lost and nothing is read from disk. Mappings
// that were written (relocations, a debugger's breakpoints) or can be are
// kept whole. Returns the bytes unmapped. Call it from the thread that loads
// plugins, so that no library is unloaded and its range reused meanwhile.
std::size_t releaseCleanFileMappings();

}  // namespace pylonix
