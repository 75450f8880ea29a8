// How the program's two SQLite databases (the documents database and the chat database)
// meet a full disk, in one place for both.
//
// Opening a database in write-ahead mode needs its -wal and -shm files; SQLite removes them
// when the last connection closes and makes them again at the next open, which a full disk
// refuses ("disk I/O error"): the user could then not even list documents to delete some.
// So the files are kept between runs (SQLite's persistent write-ahead mode): once a
// database has been opened, later opens allocate nothing, reads work on a full disk, and a
// small write such as a deletion reuses the log's space.
//
// Opening such a database rebuilds its log index from the log, which then counts every
// frame of it as not yet copied into the database, so the next write would add to the
// log's end instead of starting it again. When the disk is low on room, opening therefore
// first copies the log into the database (in place: the database was complete already,
// nothing grows), and the next write starts the log again at its beginning, in the space it
// already has. With room to spare this is skipped: it would cost every start a second copy.
//
// A write the disk has no room for is told in plain words.
#pragma once

#include <cerrno>
#include <cstdint>
#include <string>

#include <sqlite3.h>
#include <sys/statvfs.h>

namespace zorvane::platform {

// Less room than this on the database's disk counts as low: more than the log grows to
// before SQLite copies it into the database by itself (1,000 pages of 4 KiB).
inline constexpr std::uint64_t low_disk_room_bytes = 16U * 1024U * 1024U;

inline constexpr const char* disk_full_message = "The disk is full: free some space and try again";

// Before the connection's first statement.
inline void keep_write_ahead_files(sqlite3* connection) {
    int keep = 1;
    (void)sqlite3_file_control(connection, "main", SQLITE_FCNTL_PERSIST_WAL, &keep);
}

// After the connection was switched to write-ahead logging.
inline void reuse_write_ahead_log_when_disk_is_low(sqlite3* connection) {
    const char* file = sqlite3_db_filename(connection, "main");
    struct statvfs room {};
    if (file == nullptr || *file == '\0' || ::statvfs(file, &room) != 0 ||
        static_cast<std::uint64_t>(room.f_bavail) * room.f_frsize >= low_disk_room_bytes) {
        return;
    }
    // Readers of other connections may hold part of the log back; then it stays as it is.
    (void)sqlite3_wal_checkpoint_v2(connection, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr,
                                    nullptr);
}

// The text of the connection's last failure: SQLite's own words, or the plain message when
// the disk had no room.
[[nodiscard]] inline std::string sqlite_failure_text(sqlite3* connection) {
    const int code = sqlite3_extended_errcode(connection);
    if ((code & 0xff) == SQLITE_FULL ||
        ((code & 0xff) == SQLITE_IOERR && sqlite3_system_errno(connection) == ENOSPC)) {
        return disk_full_message;
    }
    return sqlite3_errmsg(connection);
}

}  // namespace zorvane::platform
