/*
 * Keeps a record of every reported change that has not been synced, and on a cut rewrites the real
 * files to a state a disk might have been left in. File contents wait in m_pending until their
 * file is synced; changes of names wait in m_changes until the folders concerned are synced. Cut
 * picks at random, from the seed, what survives of each, then ends the process. The wrappers reach
 * the single active object through Active and call Counted before an operation and the other
 * methods around it.
 */
#include "testing/power_loss.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace vrtest {

namespace {

PowerLoss* g_active = nullptr;

// An absolute path without doubled slashes, "." steps or a trailing slash, so that the names a file is
// reached by compare equal.
std::string Normal(const std::string& path) {
    std::string in = path;
    if (in.empty() || in[0] != '/') {
        char cwd[4096];
        in = std::string(::getcwd(cwd, sizeof cwd) ? cwd : "") + "/" + in;
    }
    std::string out;
    for (size_t at = 0; at < in.size();) {
        // For the last step find gives npos, which min turns into the size; end + 1 then ends the
        // loop. "/a//b/./c/" becomes "/a/b/c", while ".." steps are kept.
        const size_t end = std::min(in.find('/', at), in.size());
        const std::string step = in.substr(at, end - at);
        if (!step.empty() && step != ".") out += "/" + step;
        at = end + 1;
    }
    return out.empty() ? "/" : out;
}

std::string Parent(const std::string& normal) {
    const size_t slash = normal.find_last_of('/');
    // "/a/b" gives "/a", and "/a" gives "/".
    return slash == 0 || slash == std::string::npos ? "/" : normal.substr(0, slash);
}

bool Exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

std::string ReadAll(const std::string& path) {
    std::string bytes;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A file that cannot be opened reads as empty.
    if (fd < 0) return bytes;
    char buffer[1 << 16];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, size_t(n));
    ::close(fd);
    return bytes;
}

void Apply(std::string& image, sqlite3_int64 offset, const std::string& bytes) {
    const size_t at = size_t(offset);
    // A write past the end fills the gap with zeros, as a file does: 4 bytes at offset 16 of a
    // 10-byte image make it 20 long, with bytes 10 to 15 zero.
    if (image.size() < at + bytes.size()) image.resize(at + bytes.size(), '\0');
    image.replace(at, bytes.size(), bytes);
}

}  // namespace

PowerLoss::PowerLoss(unsigned seed, const std::string& hold)
    : m_random(seed), m_hold(Normal(hold)), m_tracking(true) {
    g_active = this;
}

PowerLoss::PowerLoss() {
    g_active = this;
}

PowerLoss::~PowerLoss() {
    g_active = nullptr;
}

PowerLoss* PowerLoss::Active() {
    return g_active;
}

void PowerLoss::Counted(bool sync) {
    ++m_calls;
    if (sync) ++m_syncs;
    // A kill leaves the files as the system has them, unsynced changes included; a cut may lose
    // those. A setting of 0 turns each trigger off.
    if (m_killCall && m_calls == m_killCall) ::raise(SIGKILL);
    if ((m_cutCall && m_calls == m_cutCall) || (sync && m_cutSync && m_syncs == m_cutSync)) Cut();
}

std::string PowerLoss::Hold(const std::string& path) {
    struct stat st;
    if (!m_tracking || ::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::string();
    // A hard link keeps the content without copying it, and later changes to the file show through
    // it. It needs the hold folder on the same file system; when linking fails the answer is empty
    // and an undo cannot bring the file back.
    const std::string held = m_hold + "/" + std::to_string(++m_held);
    return ::link(path.c_str(), held.c_str()) == 0 ? held : std::string();
}

void PowerLoss::DropHeld(const std::string& held) {
    if (!held.empty()) ::unlink(held.c_str());
}

PowerLoss::Pending& PowerLoss::TouchSqlite(sqlite3_file* inner, const std::string& path) {
    auto [it, made] = m_pending.try_emplace(path);
    if (made) {
        // The synced image is what the file holds before its first change since its last sync.
        sqlite3_int64 size = 0;
        // Read through SQLite's own file: opening and closing the path separately would drop the
        // process's POSIX locks on it. A new or empty file keeps an empty image.
        if (inner->pMethods->xFileSize(inner, &size) == SQLITE_OK && size > 0) {
            it->second.synced.resize(size_t(size));
            if (inner->pMethods->xRead(inner, it->second.synced.data(), int(size), 0) != SQLITE_OK)
                it->second.synced.clear();
        }
    }
    return it->second;
}

void PowerLoss::SqliteOpened(const std::string& path, bool created) {
    if (created) Note(Change::created, Normal(path));
}

void PowerLoss::SqliteWrite(sqlite3_file* inner, const std::string& path, const void* data, int n,
                            sqlite3_int64 offset) {
    if (!m_tracking) return;
    Pending& p = TouchSqlite(inner, Normal(path));
    // The bytes are copied, since the caller's buffer need not outlive the call.
    p.writes.push_back(Write{offset, std::string(static_cast<const char*>(data), size_t(n)), false});
}

void PowerLoss::SqliteTruncate(sqlite3_file* inner, const std::string& path, sqlite3_int64 size) {
    if (!m_tracking) return;
    Pending& p = TouchSqlite(inner, Normal(path));
    // For a truncation the offset field carries the new size.
    p.writes.push_back(Write{size, std::string(), true});
}

void PowerLoss::SqliteSync(const std::string& path, bool folderToo) {
    const std::string normal = Normal(path);
    // With the entry gone, the next change takes a fresh synced image.
    m_pending.erase(normal);
    if (folderToo) SyncedFolder(Parent(normal));
}

void PowerLoss::SqliteRemoved(const std::string& path, const std::string& held, bool syncedFolder) {
    const std::string normal = Normal(path);
    // A removal whose folder was synced with it cannot be undone by a cut, so it is never noted,
    // and its pending writes and held link are dropped.
    if (!syncedFolder) return Removed(normal, held);
    m_pending.erase(normal);
    DropHeld(held);
    SyncedFolder(Parent(normal));
}

void PowerLoss::Opened(const std::string& path, int flags, bool created) {
    if (!m_tracking) return;
    const std::string normal = Normal(path);
    if (created) Note(Change::created, normal);
    if ((flags & O_ACCMODE) == O_RDONLY) return;
    auto [it, made] = m_pending.try_emplace(normal);
    // Only a new entry reads the file. A later open must not replace the synced image with bytes
    // that are still unsynced.
    if (made) it->second.synced = ReadAll(normal);
    it->second.opaque = true;
}

void PowerLoss::SyncedFile(const std::string& path) {
    m_pending.erase(Normal(path));
}

void PowerLoss::SyncedFolder(const std::string& path) {
    const std::string folder = Normal(path);
    for (auto it = m_changes.begin(); it != m_changes.end();) {
        // A rename from /a/x to /b/x waits for both /a and /b: syncing one leaves it open to undo,
        // syncing the other settles it and frees the held file.
        it->folders.erase(folder);
        if (it->folders.empty()) {
            DropHeld(it->held);
            it = m_changes.erase(it);
        } else {
            ++it;
        }
    }
}

void PowerLoss::Renamed(const std::string& from, const std::string& to, const std::string& held) {
    const std::string f = Normal(from), t = Normal(to);
    // The replaced file's pending writes must move to its held link first, or those of the renamed
    // file would overwrite them under the same key.
    MovePending(t, held);
    MovePending(f, t);
    Note(Change::renamed, t, f, held);
}

void PowerLoss::Linked(const std::string& to) {
    Note(Change::created, Normal(to));
}

void PowerLoss::Removed(const std::string& path, const std::string& held) {
    const std::string normal = Normal(path);
    MovePending(normal, held);
    Note(Change::removed, normal, std::string(), held);
}

void PowerLoss::MadeFolder(const std::string& path) {
    Note(Change::madeFolder, Normal(path));
}

void PowerLoss::RemovedFolder(const std::string& path) {
    Note(Change::removedFolder, Normal(path));
}

void PowerLoss::Note(Change kind, const std::string& path, const std::string& from, const std::string& held) {
    if (!m_tracking) return;
    FolderChange change{kind, path, from, held, {Parent(path)}};
    if (!from.empty()) change.folders.insert(Parent(from));
    m_changes.push_back(std::move(change));
}

void PowerLoss::MovePending(const std::string& from, const std::string& to) {
    std::map<std::string, Pending> moved;
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        const std::string& key = it->first;
        // The added slash takes in files below a moved folder but not its neighbours: moving "/a"
        // to "/c" turns "/a/x" into "/c/x" and leaves "/ab" alone. An empty to drops the entries.
        if (key == from || key.rfind(from + "/", 0) == 0) {
            if (!to.empty()) moved[to + key.substr(from.size())] = std::move(it->second);
            it = m_pending.erase(it);
        } else {
            ++it;
        }
    }
    // Moved entries are put in after the loop, so that it cannot meet them again under their new
    // names.
    for (auto& [key, pending] : moved) m_pending[key] = std::move(pending);
}

void PowerLoss::WriteBack(const std::string& path, const Pending& pending) {
    if (!Exists(path)) return;
    std::string image = pending.synced;
    if (pending.opaque) {
        // Written outside SQLite: the synced content, all that was written, or a prefix of it.
        const std::string now = ReadAll(path);
        // 0 keeps the file as it stands and 1 goes back to the synced image. 2 keeps part of an
        // append: with 100 synced bytes and 160 now, between 100 and 160 survive. If the file did
        // not simply grow, 2 acts like 1.
        const unsigned pick = m_random() % 3;
        if (pick == 0) return;
        if (pick == 2 && now.size() > image.size() && now.compare(0, image.size(), image) == 0)
            image = now.substr(0, image.size() + m_random() % (now.size() - image.size() + 1));
    } else {
        for (const Write& w : pending.writes) {
            // Of eight equal picks, 0 to 2 lose the write, 3 to 6 apply it whole and 7 applies it
            // torn. Each write is picked separately, so a later one may survive an earlier one
            // that is lost.
            const unsigned pick = m_random() % 8;
            if (pick < 3) continue;  // lost
            if (w.truncate) {
                image.resize(size_t(w.offset));
                continue;
            }
            Apply(image, w.offset, w.bytes);
            if (pick == 7 && !w.bytes.empty()) {
                // Torn: part of one sector of the write holds noise.
                const size_t sector = (m_random() % ((w.bytes.size() + 511) / 512)) * 512;
                // Sectors count from the start of the write: 1300 bytes make three, the last 276
                // long. The noise covers at least one byte and stays inside its sector.
                const size_t length = std::min<size_t>(w.bytes.size() - sector, 512);
                const size_t from = m_random() % length, count = 1 + m_random() % (length - from);
                for (size_t i = 0; i < count; ++i)
                    image[size_t(w.offset) + sector + from + i] = char(m_random());
            }
        }
    }
    // Rewritten in place without O_CREAT, so links to the same file see the result and a missing
    // name is not brought back.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    if (::ftruncate(fd, off_t(image.size())) == 0) {
        for (size_t done = 0; done < image.size();) {
            const ssize_t n = ::pwrite(fd, image.data() + done, image.size() - done, off_t(done));
            if (n <= 0) break;
            done += size_t(n);
        }
    }
    ::close(fd);
}

void PowerLoss::Undo(const FolderChange& change) {
    std::error_code ignored;
    switch (change.kind) {
        case Change::created:
            ::unlink(change.path.c_str());
            break;
        case Change::madeFolder:
            std::filesystem::remove_all(change.path, ignored);
            break;
        case Change::renamed:
            ::rename(change.path.c_str(), change.from.c_str());
            // The name must be free before this link, so the rename back comes first.
            if (!change.held.empty()) ::link(change.held.c_str(), change.path.c_str());
            break;
        case Change::removed:
            if (!change.held.empty()) ::link(change.held.c_str(), change.path.c_str());
            break;
        case Change::removedFolder:
            ::mkdir(change.path.c_str(), 0700);
            break;
    }
}

void PowerLoss::Cut() {
    if (!m_tracking) ::abort();  // nothing was kept to cut
    // Contents go first, while the pending paths still match the names on disk; the undoing below
    // moves and removes names.
    for (const auto& [path, pending] : m_pending) WriteBack(path, pending);
    // Folder changes reach the disk in the order they were made: a first part of them survives.
    const size_t kept = m_random() % (m_changes.size() + 1);
    // Undone from the newest back, as each undo relies on the state its change left: with 5
    // changes and 2 kept, 4, 3 and 2 are undone. A removed folder is thus there again before files
    // removed from it earlier are linked back.
    for (size_t i = m_changes.size(); i-- > kept;) Undo(m_changes[i]);
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(m_hold, ignored))
        std::filesystem::remove_all(entry.path(), ignored);
    ::_exit(kCutStatus);
}

}  // namespace vrtest
