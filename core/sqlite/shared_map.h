// One memory map per file for all the read connections of the process.
//
// SQLite maps a database file once per connection, so every read connection
// pays for mapping in (page-table entries, first-touch faults) each page it
// reads, and a pool of eight connections over a large GeoPackage pays it
// eight times before it runs at speed. The VFS here wraps the default one and
// changes only the memory-mapped reads of main database files: their pages
// come from one read-only mapping per file (same device, inode and size)
// that every connection shares; everything else goes to the default VFS.
#pragma once

#include <cstddef>

namespace ostramere::sqlite {

// The name to open a connection with (registered on first use, never as the
// default VFS).
const char* shared_map_vfs_name();

// How many shared mappings are alive (for tests).
std::size_t live_shared_maps();

}  // namespace ostramere::sqlite
