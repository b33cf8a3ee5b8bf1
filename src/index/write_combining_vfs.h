// A layer over SQLite's default file system that joins the page writes a
// transaction makes to its database file, one after the other, into larger
// writes. SQLite writes a page per system call; on a big transaction (a
// rebuild writes tens of thousands of pages) the calls cost more than the
// bytes.
//
// Writes are held only while the connection holds the file's exclusive
// lock, which no reader can share, and only until the next operation on the
// file of any other kind (a read, a sync, a size, an unlock): everything
// SQLite observes is as if each write had been made at once. The journal,
// the write-ahead log and its index pass straight through.
#pragma once

namespace corvelle {

// The layer's name for sqlite3_open_v2, registered on first use over the
// default file system of the moment; null if it could not be registered
// (SQLite then opens through its default).
const char* write_combining_vfs();

}  // namespace corvelle
