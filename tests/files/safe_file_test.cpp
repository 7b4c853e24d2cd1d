// Replacing files and pairs of files at the file layer: what a kill, a full disk, a
// write-protected file and links leave. Links the safe-file library alone; the process
// stays single-threaded, so that it may fork savers to kill and enter a mount namespace
// of its own for a small tmpfs.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "files/safe_file.h"

namespace tarvik {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so a missing file shows up as a mismatch
// where contents are compared. Binary mode keeps the \r\n of the CFG text as it is. On a fifo the
// read ends when the writer closes its end.
std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes in place and follows links, unlike the functions under test, so an existing file keeps
// its mode and owner. The stream closes on return, and the bytes are then there for the next
// reader.
void write_all(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A set makes the order of the directory walk irrelevant, and one comparison finds both a missing
// name and a leftover temporary. Links are listed by their own name, dangling ones too.
std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename());
    return names;
}

// Owns one temporary directory, and the tmpfs mounted over it if there is one, for the length of a
// scope. Copying is deleted because two owners would each unmount and remove the same path.
class scratch {
public:
    scratch() {
        char templ[] = "/tmp/tarvik-safe-file-XXXXXX";
        // mkdtemp writes the name it chose into templ. If it fails, path_ stays empty, which a
        // test can check for before it uses the directory.
        if (::mkdtemp(templ) != nullptr) path_ = templ;
    }
    ~scratch() {
        // The unmount comes first, because a directory that is still a mount point cannot be
        // removed. MNT_DETACH takes it out of the tree even if a file on it is still open.
        if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
        // The error_code overload reports a failure here instead of throwing out of the
        // destructor.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    scratch(const scratch&) = delete;
    scratch& operator=(const scratch&) = delete;
    const fs::path& path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    // A tmpfs of `bytes` over the directory, in a mount namespace of this process's own.
    // Empty on success, else why not.
    std::string mount_small(std::size_t bytes) {
        // The namespace belongs to the process and not to this object, so it is entered once and
        // later calls go straight to the mount.
        static bool unshared = false;
        if (::geteuid() != 0) return "not root: no mounts";
        if (!unshared) {
            if (::unshare(CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
            // A new namespace starts with the propagation of the old one. Where / is shared, the
            // tmpfs would also appear in the parent namespace unless the whole tree is made
            // private first.
            if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                return std::string("make-rprivate: ") + std::strerror(errno);
            unshared = true;
        }
        const std::string opts = "size=" + std::to_string(bytes);
        if (::mount("tmpfs", path_.c_str(), "tmpfs", 0, opts.c_str()) != 0)
            return std::string("mount tmpfs: ") + std::strerror(errno);
        // Set only after the mount has succeeded, so the destructor does not try to unmount a
        // plain directory.
        mounted_ = true;
        return "";
    }

private:
    fs::path path_;
    bool mounted_ = false;
};

// One save of the loop below: both files say which save they are.
std::string cfg_of(long k) {
    // The number follows the prefix that save_number is given for a CFG. Save 7 is "save = 7\r\n"
    // and 900 times 'c', 910 bytes in all, far shorter than the DAT; the disk-full test relies on
    // that difference.
    return "save = " + std::to_string(k) + "\r\n" + std::string(900, 'c');
}
// The stamp overwrites as many bytes as it has, so the length stays 32770. Save 27 is "27;"
// followed by 'b', since 27 % 26 is 1. Neighbouring saves use different letters, so a file mixed
// from two of them fails the full comparison even if its stamp is intact.
std::string dat_of(long k) {
    std::string bytes(32770, static_cast<char>('a' + k % 26));
    const std::string stamp = std::to_string(k) + ";";
    bytes.replace(0, stamp.size(), stamp);
    return bytes;
}
// Gives -1 if the prefix is not there. strtol stops at the first character that is no digit, the
// \r of a CFG or the ';' of a DAT. With the empty prefix used for a DAT, an empty file gives 0, so
// callers compare the whole contents as well as the number.
long save_number(const std::string& bytes, const char* prefix) {
    const std::size_t at = std::strlen(prefix);
    if (bytes.compare(0, at, prefix) != 0) return -1;
    return std::strtol(bytes.c_str() + at, nullptr, 10);
}

// ---------------------------------------------------------------------------------------
// Kill -9 at random moments of saves that never stop: after each kill what the next start
// does (finish_pair, remove_stale_temporaries) leaves one save's pair and nothing else.

TEST(pair_save, killed_at_random_moments_no_torn_pair_and_nothing_left) {
    // A forked child saves without pause and the parent kills it, then does what a start does and
    // checks the directory. The numbers in the files only grow from round to round, which lets the
    // parent tell an old pair from a new one.
    scratch dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string cfg = dir / "RUN.CFG", dat = dir / "RUN.DAT", main = dir / "MAIN.CFG";
    std::string failed;
    ASSERT_TRUE(replace_pair(cfg, cfg_of(0), dat, dat_of(0), failed)) << std::strerror(errno);

    // How long one round of the saver takes, so that the kills fall all over it.
    const auto t0 = std::chrono::steady_clock::now();
    // Ten saves of the same shape as the child's, one single file and then the pair, are timed
    // here. They also create MAIN.CFG, so it exists before the first kill.
    for (long k = 1; k <= 10; ++k) {
        ASSERT_TRUE(replace_file(main, cfg_of(k).data(), cfg_of(k).size()));
        ASSERT_TRUE(replace_pair(cfg, cfg_of(k), dat, dat_of(k), failed));
    }
    // The average of the ten rounds in microseconds, but at least 50. If they take 20000 us
    // together, round_us is 2000 and the kills fall 0 to 6000 us after the child's signal.
    const long round_us = std::max<long>(50, std::chrono::duration_cast<std::chrono::microseconds>(
                                                 std::chrono::steady_clock::now() - t0)
                                                     .count() /
                                                 10);

    // The saves the savers completed, counted where the parent can read them after a kill.
    auto* completed = static_cast<long*>(
        ::mmap(nullptr, sizeof(long), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    // The mapping is shared, so parent and children see the same counter across fork. An ordinary
    // variable would be copied, and the child's count would be lost with it.
    ASSERT_NE(completed, MAP_FAILED);
    *completed = 0;

    // The fixed seed repeats the same sequence of draws, but where in a save a kill lands still
    // depends on the timing of the machine.
    std::mt19937 gen(20261225);
    // last_pair is the oldest save the pair may hold after the next kill; last is the highest
    // number in any file, from which the next child counts on. Both begin at 10, where the timing
    // loop ended.
    long last_pair = 10, last = 10;
    int kills = 0, cut_off = 0;
    std::set<std::string> states;
    for (int round = 0; round < 220; ++round) {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child leaves this block only by _exit or by the kill. Running on into the parent's
        // code would remove the scratch directory under it when dir is destroyed.
        if (pid == 0) {
            ::close(ready[0]);
            bool told = false;
            // Counting on from last gives each save a higher number than those of earlier rounds,
            // so the parent can recognise a pair that went backwards.
            for (long k = last + 1;; ++k) {
                const std::string c = cfg_of(k), d = dat_of(k);
                std::string why;
                // Exiting here makes WIFSIGNALED false in the parent, so a save that fails by
                // itself is not taken for a kill.
                if (!replace_file(main, c.data(), c.size()) || !replace_pair(cfg, c, dat, d, why))
                    ::_exit(3);
                // Counted after the pair is complete and before the parent is told. A kill between
                // the save and this line loses one count, so the total can be too low but not too
                // high.
                __atomic_add_fetch(completed, 1, __ATOMIC_RELAXED);
                if (!told) {
                    told = ::write(ready[1], "s", 1) == 1;
                }
            }
        }
        ::close(ready[1]);
        char c;
        // Blocks until the child has finished one save, so each round adds at least one. The
        // parent has closed its own write end, so if the child exits early the read returns 0
        // instead of waiting for ever.
        ASSERT_EQ(::read(ready[0], &c, 1), 1) << "the saver did not get through one save";
        ::close(ready[0]);
        // The delay spans up to three average rounds, so that the kill can hit the single file,
        // either half of the pair, or the gap between two saves.
        std::this_thread::sleep_for(
            std::chrono::microseconds(std::uniform_int_distribution<long>(0, 3 * round_us)(gen)));
        ::kill(pid, SIGKILL);
        int status = 0;
        // Waiting for the child makes sure that it no longer writes when finish_pair looks at the
        // files, and releases its process id before the stale temporaries are judged.
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saver failed on its own: " << status;
        ++kills;

        // The next start.
        const pair_state state = finish_pair(cfg, dat);
        ASSERT_NE(state, pair_state::failed) << std::strerror(errno);
        // Both completed and undone count as cut off: in either case finish_pair found something
        // to settle.
        if (state != pair_state::whole) ++cut_off;
        states.insert(state == pair_state::completed ? "completed"
                      : state == pair_state::undone  ? "undone"
                                                     : "whole");
        // Runs after finish_pair, which needs the pair's temporaries to decide. This call clears
        // what a cut-off save left under a name with a process id in it.
        remove_stale_temporaries(dir.path().string());

        const long in_cfg = save_number(read_all(cfg), "save = ");
        const long in_dat = save_number(read_all(dat), "");
        // Equal numbers show that both files come from one save; the two comparisons after it show
        // that the bytes behind the numbers are whole.
        ASSERT_EQ(in_cfg, in_dat) << "torn pair after the kill of round " << round;
        ASSERT_EQ(read_all(cfg), cfg_of(in_cfg)) << "round " << round;
        ASSERT_EQ(read_all(dat), dat_of(in_dat)) << "round " << round;
        ASSERT_GE(in_cfg, last_pair) << "an older pair came back in round " << round;
        last_pair = in_cfg;
        // MAIN.CFG is saved before the pair, so it may be one save ahead and is checked only
        // against itself.
        const long main_k = save_number(read_all(main), "save = ");
        ASSERT_EQ(read_all(main), cfg_of(main_k)) << "a torn single file in round " << round;
        ASSERT_EQ(names_in(dir.path()), (std::set<std::string>{"MAIN.CFG", "RUN.CFG", "RUN.DAT"}))
            << "left behind after round " << round;
        // With MAIN.CFG at 57 and the pair at 56, the next child starts at 58. Starting from the
        // pair alone would use 57 a second time.
        last = std::max(in_cfg, main_k);
    }
    EXPECT_GE(kills, 200);
    EXPECT_GE(*completed, 200) << "the loop saved too few pairs to mean anything";
    // These figures go into the test report without being asserted, since how many kills cut a
    // pair, and in which state, is a matter of chance.
    RecordProperty("saves", std::to_string(*completed));
    RecordProperty("cut_off_pairs_finished", std::to_string(cut_off));
    std::string seen;
    for (const auto& s : states) seen += s + " ";
    RecordProperty("states", seen);
    ::munmap(completed, sizeof(long));
}

// ---------------------------------------------------------------------------------------
// What finish_pair does with each state a cut-off save can leave.

TEST(pair_save, cut_off_saves_are_completed_or_undone_as_their_temporaries_say) {
    // The rows follow a save in time: the CFG's temporary is named, then the DAT's, then the two
    // are renamed in the same order. The DAT's temporary therefore decides. If it is there, both
    // new files were ready and the save is completed; if only the CFG's is there, the save is
    // undone.
    struct row {
        const char* what;
        bool cfg_temp, dat_temp; // left beside the pair
        pair_state expected;
        bool new_pair; // the pair afterwards is the new one
    };
    const row rows[] = {
        {"nothing left", false, false, pair_state::whole, false},
        {"killed before the second was named", true, false, pair_state::undone, false},
        {"killed before the renames", true, true, pair_state::completed, true},
        {"killed between the renames", false, true, pair_state::completed, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        scratch dir;
        const std::string cfg = dir / "RUN.CFG", dat = dir / "RUN.DAT";
        write_all(cfg, cfg_of(1));
        write_all(dat, dat_of(1));
        if (r.cfg_temp) write_all(pair_temporary(cfg), cfg_of(2));
        if (r.dat_temp) write_all(pair_temporary(dat), dat_of(2));
        // Between the renames the first file is new already.
        if (!r.cfg_temp && r.dat_temp) write_all(cfg, cfg_of(2));
        EXPECT_EQ(finish_pair(cfg, dat), r.expected);
        // Both files are compared with the same k, so a row cannot pass with one old and one new
        // file.
        const long k = r.new_pair ? 2 : 1;
        EXPECT_EQ(read_all(cfg), cfg_of(k));
        EXPECT_EQ(read_all(dat), dat_of(k));
        EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"RUN.CFG", "RUN.DAT"}));
        EXPECT_EQ(finish_pair(cfg, dat), pair_state::whole) << "a second pass finds nothing";
    }
}

TEST(pair_save, stale_temporaries_of_a_gone_writer_are_removed_others_kept) {
    scratch dir;
    // A child that has ended gives a process id nobody runs.
    const pid_t gone = ::fork();
    // _exit ends the child without running the parent's destructors, so the scratch directory
    // stays. Once the parent has waited for it, the id is no longer held by a zombie.
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    // The number after ".~" is the process id of the writer, and it alone separates this name,
    // which must go, from the next two, which must stay.
    const std::string stale = "MAIN.CFG.~" + std::to_string(gone) + ".0";
    // The parent process stands for another program that is still saving: its temporary may be in
    // use and has to be left alone.
    const std::string live = "MAIN.CFG.~" + std::to_string(::getppid()) + ".3";
    const std::string mine = "MAIN.CFG.~" + std::to_string(::getpid()) + ".1";
    // The last two names have no process id in that place: "1x" is not a number, and "~pair" marks
    // a temporary that is left to finish_pair. Both must survive.
    for (const auto& n : {stale, live, mine, std::string("NOTES.~1x.2"), std::string("A.~pair")})
        write_all(dir.path() / n, "x");
    remove_stale_temporaries(dir.path().string());
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{live, mine, "NOTES.~1x.2", "A.~pair"}));
}

// ---------------------------------------------------------------------------------------
// A disk without room: the old pair stays whole, nothing is left, errno says why.

// Writes past `limit` bytes of any file fail with EFBIG while the guard lives.
class file_size_limit {
public:
    explicit file_size_limit(rlim_t limit) {
        // By default SIGXFSZ ends the process at the first write past the limit. With the signal
        // ignored, the write returns EFBIG and the saver can report it.
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &old_);
        rlimit r = old_;
        // Only the soft limit is lowered. The hard limit stays as it was, so the destructor may
        // raise the soft one again without being root.
        r.rlim_cur = limit;
        ::setrlimit(RLIMIT_FSIZE, &r);
    }
    ~file_size_limit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        // The handler goes back after the limit, so there is no moment at which a write could meet
        // the low limit with the old handler in force.
        std::signal(SIGXFSZ, old_handler_);
    }
    file_size_limit(const file_size_limit&) = delete;
    file_size_limit& operator=(const file_size_limit&) = delete;

private:
    rlimit old_{};
    void (*old_handler_)(int) = nullptr;
};

// The CFG has 910 bytes and the DAT 32770, so under the limit of 4096 the CFG's temporary can be
// written and the DAT's cannot, and the DAT is named as failing. With a limit of 0 the CFG already
// fails.
TEST(pair_save, no_room_keeps_the_old_pair_whole) {
    struct row {
        const char* what;
        std::size_t tmpfs_bytes; // 0: the file size limit below instead
        rlim_t size_limit;
        const char* failed; // the file named as failing
        int err;
    };
    const row rows[] = {
        {"tmpfs with no room left", 96 * 1024, 0, "RUN.CFG", ENOSPC},
        {"no file may grow", 0, 0, "RUN.CFG", EFBIG},
        {"room for the CFG, not for the DAT", 0, 4096, "RUN.DAT", EFBIG},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        scratch dir;
        if (r.tmpfs_bytes != 0) {
            // Without the right to mount, just this row is left out; the rows that use the size
            // limit need no privileges and still run.
            if (auto why = dir.mount_small(r.tmpfs_bytes); !why.empty()) {
                std::printf("skipped: %s\n", why.c_str());
                continue;
            }
        }
        const std::string cfg = dir / "RUN.CFG", dat = dir / "RUN.DAT";
        // The old pair has to be in place before the disk is filled or the limit set, or these
        // writes would fail too.
        write_all(cfg, cfg_of(1));
        write_all(dat, dat_of(1));
        if (r.tmpfs_bytes != 0) {
            // Fill what is left.
            std::ofstream filler(dir.path() / "filler", std::ios::binary);
            // With pages of 4096 bytes the tmpfs has 24. The old pair takes 1 + 9 of them, and the
            // filler grows until a write fails, so even the small CFG temporary finds no room.
            const std::string block(4096, 'f');
            while (filler.write(block.data(), block.size())) {
            }
        }
        std::string failed;
        bool ok = true;
        int err = 0;
        if (r.tmpfs_bytes != 0) {
            ok = replace_pair(cfg, cfg_of(2), dat, dat_of(2), failed);
            err = errno;
        } else {
            // The guard covers little more than the save, so the checks and the output of the test
            // framework run without the limit.
            file_size_limit limit(r.size_limit);
            ok = replace_pair(cfg, cfg_of(2), dat, dat_of(2), failed);
            // errno is copied while the guard still lives, because its destructor makes system
            // calls that may change it.
            err = errno;
        }
        EXPECT_FALSE(ok);
        EXPECT_EQ(err, r.err) << std::strerror(err);
        // The name reported is the path the caller passed in, not that of the temporary that could
        // not be written.
        EXPECT_EQ(failed, dir / r.failed);
        EXPECT_EQ(read_all(cfg), cfg_of(1));
        EXPECT_EQ(read_all(dat), dat_of(1));
        std::set<std::string> expected{"RUN.CFG", "RUN.DAT"};
        if (r.tmpfs_bytes != 0) expected.insert("filler");
        EXPECT_EQ(names_in(dir.path()), expected) << "something left behind";
    }
}

// ---------------------------------------------------------------------------------------
// Replacing an existing file: mode, owner and group kept, write-protected files refused,
// links followed with the target replaced beside itself, devices written in place.

struct file_state {
    mode_t mode;
    uid_t uid;
    gid_t gid;
};
// stat follows links, so for a link this is the state of its target. The mask drops the file type
// but keeps the set-id and sticky bits along with the permissions. If stat fails, the fields are
// zero.
file_state state_of(const std::string& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return {st.st_mode & 07777, st.st_uid, st.st_gid};
}

// A file made anew gets the saver's own user and a mode cut by the umask. Finding the old values
// afterwards shows that they were carried over to the replacement.
TEST(replace, existing_file_keeps_its_mode_owner_and_group) {
    const bool root = ::geteuid() == 0;
    struct row {
        const char* what;
        mode_t mode;
        bool other_owner; // owned by another user and group (root only)
    };
    const row rows[] = {
        {"private", 0600, false},          {"group readable", 0640, false},
        {"everybody writes", 0666, false}, {"set-group-id", 02664, false},
        {"another user's", 0644, true},    {"another user's, group writable", 0664, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // Giving a file to another user takes root, so these rows are passed over for an ordinary
        // user.
        if (r.other_owner && !root) continue;
        for (const bool pair : {false, true}) {
            SCOPED_TRACE(pair ? "as a pair" : "one file");
            scratch dir;
            const std::string cfg = dir / "RUN.CFG", dat = dir / "RUN.DAT";
            for (const auto& p : {cfg, dat}) {
                write_all(p, "old");
                if (r.other_owner) {
                    ASSERT_EQ(::chown(p.c_str(), 1234, 5678), 0);
                }
                // The mode is set after the owner, because chown may clear set-id bits, and by
                // chmod, so that the umask has no part in it.
                ASSERT_EQ(::chmod(p.c_str(), r.mode), 0);
            }
            const file_state before = state_of(cfg);
            std::string failed;
            if (pair)
                ASSERT_TRUE(replace_pair(cfg, "new cfg", dat, "new dat", failed))
                    << std::strerror(errno);
            else
                ASSERT_TRUE(replace_file(cfg, "new cfg", 7)) << std::strerror(errno);
            EXPECT_EQ(read_all(cfg), "new cfg");
            const file_state after = state_of(cfg);
            EXPECT_EQ(after.mode, before.mode) << std::oct << after.mode;
            EXPECT_EQ(after.uid, before.uid);
            EXPECT_EQ(after.gid, before.gid);
            if (pair) {
                EXPECT_EQ(read_all(dat), "new dat");
                EXPECT_EQ(state_of(dat).mode, before.mode);
                EXPECT_EQ(state_of(dat).uid, before.uid);
            }
            // In the single-file case RUN.DAT was written above and not touched, so the same two
            // names are expected both times.
            EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"RUN.CFG", "RUN.DAT"}));
        }
    }
}

TEST(replace, write_protected_file_is_not_replaced) {
    // Mode 444 is read-only for everybody, root included (as the read-only attribute was);
    // without the right to write a file a user does not replace it either.
    struct row {
        const char* what;
        mode_t mode;
        bool protect_dat; // else the CFG
    };
    const row rows[] = {
        {"read-only CFG", 0444, false},
        {"read-only DAT", 0444, true},
        {"no permission at all", 0000, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        scratch dir;
        const std::string cfg = dir / "RUN.CFG", dat = dir / "RUN.DAT";
        write_all(cfg, "old cfg");
        write_all(dat, "old dat");
        // The same path is used for the single save and for the pair; in the pair its partner
        // stays writable, so the refusal can come from this file alone.
        const std::string& locked = r.protect_dat ? dat : cfg;
        ASSERT_EQ(::chmod(locked.c_str(), r.mode), 0);
        EXPECT_TRUE(write_protected(locked));
        EXPECT_FALSE(write_protected(r.protect_dat ? cfg : dat));

        // Cleared first, so that an EACCES left by an earlier call cannot satisfy the check.
        errno = 0;
        EXPECT_FALSE(replace_file(locked, "new", 3));
        EXPECT_EQ(errno, EACCES);
        std::string failed;
        errno = 0;
        // With the DAT locked, the CFG could be replaced by itself. That it still holds "old cfg"
        // shows that the pair is refused before either file changes.
        EXPECT_FALSE(replace_pair(cfg, "new cfg", dat, "new dat", failed));
        EXPECT_EQ(errno, EACCES);
        EXPECT_EQ(failed, locked);
        EXPECT_EQ(read_all(cfg), "old cfg") << "the pair was torn";
        EXPECT_EQ(read_all(dat), "old dat");
        EXPECT_EQ(state_of(locked).mode, r.mode);
        EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"RUN.CFG", "RUN.DAT"}));
    }
}

TEST(replace, unprivileged_user_does_not_replace_a_file_it_may_not_write) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the case as another user";
    scratch dir;
    ::chmod(dir.path().c_str(), 0777);
    // The directory is open to everybody, so the other user could create and rename files in it.
    // What stands in the way is the mode of the file itself, 0644 and owned by root.
    const std::string file = dir / "RUN.CFG";
    write_all(file, "root's");
    ::chmod(file.c_str(), 0644);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The group is given up first, since after setuid the process would no longer have the
        // right to change it. Exit code 2 keeps a failure here apart from a file that was wrongly
        // replaced, which gives 1.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        const bool refused =
            write_protected(file) && !replace_file(file, "mine", 4) && errno == EACCES;
        ::_exit(refused ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(read_all(file), "root's");
    EXPECT_EQ(state_of(file).uid, 0u);
}

TEST(replace, links_are_followed_and_the_target_replaced_beside_itself) {
    struct row {
        const char* what;
        const char* link;   // the link RUN.CFG and RUN.DAT point by (a %s for the type)
        bool target_exists; // else a dangling link: the target is created
        bool chain;         // a link to a link
    };
    const row rows[] = {
        {"relative link into a directory", "store/real.%s", true, false},
        {"absolute link", "", true, false},
        {"dangling link", "store/new.%s", false, false},
        {"chain of links", "store/real.%s", true, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        for (const bool pair : {false, true}) {
            SCOPED_TRACE(pair ? "as a pair" : "one file");
            scratch dir;
            fs::create_directory(dir.path() / "store");
            fs::create_directory(dir.path() / "work");
            std::string targets[2], names[2];
            const char* types[2] = {"CFG", "DAT"};
            for (int i = 0; i < 2; ++i) {
                char rel[64];
                // The type fills the %s: "store/real.%s" becomes store/real.CFG and
                // store/real.DAT. A row without a pattern uses the same targets but reaches them
                // by an absolute path.
                std::snprintf(rel, sizeof rel, *r.link ? r.link : "store/real.%s", types[i]);
                targets[i] = dir / rel;
                names[i] = dir / (std::string("work/RUN.") + types[i]);
                if (r.target_exists) {
                    write_all(targets[i], "old");
                    ::chmod(targets[i].c_str(), 0640);
                }
                // A relative link is resolved from the directory that holds it, here work, so it
                // reads "../store/real.CFG". Resolving it from the current directory would miss
                // the target.
                const std::string to = *r.link ? std::string("../") + rel : targets[i];
                if (r.chain) {
                    const std::string middle = dir / (std::string("work/mid.") + types[i]);
                    fs::create_symlink(to, middle);
                    // The chain runs from work/RUN.CFG to mid.CFG and on to ../store/real.CFG.
                    // Stopping after one step would replace the middle link instead of the file.
                    fs::create_symlink(std::string("mid.") + types[i], names[i]);
                } else {
                    fs::create_symlink(to, names[i]);
                }
            }
            std::string failed;
            if (pair)
                ASSERT_TRUE(replace_pair(names[0], "new cfg", names[1], "new dat", failed))
                    << std::strerror(errno);
            else
                ASSERT_TRUE(replace_file(names[0], "new cfg", 7)) << std::strerror(errno);
            for (int i = 0; i < (pair ? 2 : 1); ++i) {
                // A rename onto the link's own name would put a regular file in its place and
                // leave the target old.
                EXPECT_TRUE(fs::is_symlink(names[i])) << names[i] << " is no longer a link";
                EXPECT_EQ(read_all(targets[i]), i == 0 ? "new cfg" : "new dat");
                if (r.target_exists) {
                    EXPECT_EQ(state_of(targets[i]).mode, 0640u);
                }
            }
            // Targets that existed are both expected. With dangling links only the saved ones
            // appear: new.CFG for one file, new.CFG and new.DAT for a pair.
            std::set<std::string> in_store;
            for (int i = 0; i < 2; ++i)
                if (r.target_exists || (pair || i == 0))
                    in_store.insert(fs::path(targets[i]).filename());
            EXPECT_EQ(names_in(dir.path() / "store"), in_store) << "left beside the targets";
            // The links' directory must gain nothing either, so a temporary left beside the link
            // instead of the target is found too.
            std::set<std::string> in_work{"RUN.CFG", "RUN.DAT"};
            if (r.chain) in_work.insert({"mid.CFG", "mid.DAT"});
            EXPECT_EQ(names_in(dir.path() / "work"), in_work);
        }
    }
}

TEST(replace, devices_and_fifos_are_written_in_place) {
    // Renaming a temporary over a device would turn it into a regular file, hence the check of its
    // type after each write.
    EXPECT_TRUE(replace_file("/dev/null", "x", 1));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    errno = 0;
    // Writes to /dev/full fail with ENOSPC, which shows that an error from writing in place
    // reaches the caller.
    EXPECT_FALSE(replace_file("/dev/full", "x", 1));
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_TRUE(fs::is_character_file("/dev/full"));

    scratch dir;
    const std::string fifo = dir / "PIPE.DAT";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a fifo for writing normally waits for a reader, so the child has to exist before the
    // save. Its read_all returns once replace_file has closed the fifo.
    const pid_t pid = ::fork();
    if (pid == 0) {
        const bool ok = read_all(fifo) == "through the pipe";
        ::_exit(ok ? 0 : 1);
    }
    EXPECT_TRUE(replace_file(fifo, "through the pipe", 16));
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(fs::is_fifo(fifo));
}

} // namespace
} // namespace tarvik
