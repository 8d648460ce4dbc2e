/*
 * Runs the file helpers against a real directory, made afresh for each test and removed after it.
 * The atomic writer is checked for content, permissions and leftovers, both when it succeeds and
 * when it fails. The bounded reader, the plain whole-file pair, the setting aside of broken files
 * and the removal of stale temporary files are checked in the same directory. Counting the
 * directory's entries is how the tests notice a temporary file left behind.
 */
#include "core/files.h"

#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

class Files : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A writable array, because mkdtemp replaces the six X characters in place.
        char tmpl[] = "/tmp/zuvo-files-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // Counts direct children, hidden ones included, so a leftover temporary file whose name starts
    // with a dot is seen too.
    std::size_t entries() const
    {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()));
    }

    fs::path m_dir;
};

} // namespace

TEST_F(Files, WriteCreatesThenReplacesWholeAndLeavesNoTemporaryFile)
{
    auto path = m_dir / "session.json";
    ASSERT_TRUE(zuvo::write_file_atomically(path, "first version, longer than the second"));
    EXPECT_EQ(zuvo::read_file(path).value(), "first version, longer than the second");
    struct stat st { };
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // A new file is readable and writable by its owner alone unless the caller asks otherwise.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Replacing a file must keep the mode it had. 0640 differs from the 0600 of a new file, so a
    // replacement that fell back to the default would show.
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    ASSERT_TRUE(zuvo::write_file_atomically(path, "second"));
    EXPECT_EQ(zuvo::read_file(path).value(), "second");
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    ASSERT_TRUE(zuvo::write_file_atomically(path, ""));
    EXPECT_EQ(zuvo::read_file(path).value(), "");
    // 3 << 20 is 3145728 bytes, large enough that content lost to a partial write would show in
    // the comparison.
    std::string big(3 << 20, 'x');
    ASSERT_TRUE(zuvo::write_file_atomically(path, big));
    EXPECT_EQ(zuvo::read_file(path).value(), big);
    // Four writes to one path leave one entry, the file itself.
    EXPECT_EQ(entries(), 1u);
}

TEST_F(Files, FailuresLeaveTheOldFileAndNoTemporaryFile)
{
    // The target is a non-empty directory: the rename fails after the data was written.
    auto target = m_dir / "occupied";
    fs::create_directories(target / "inside");
    auto replaced = zuvo::write_file_atomically(target, "data");
    ASSERT_FALSE(replaced);
    // rfind with position 0 tests for a prefix. The system's own wording follows the colon and is
    // left open here.
    EXPECT_EQ(replaced.message().rfind("Could not replace " + target.string() + ": ", 0), 0u) << replaced.message();
    EXPECT_TRUE(fs::is_directory(target / "inside"));
    EXPECT_EQ(entries(), 1u);

    // The parent is missing: nothing can be created.
    auto missing = m_dir / "no-such-dir" / "file.json";
    auto created = zuvo::write_file_atomically(missing, "data");
    ASSERT_FALSE(created);
    EXPECT_NE(created.message().find("No such file or directory"), std::string::npos) << created.message();
    // The message must name the file the caller asked for, not just a temporary name beside it.
    EXPECT_NE(created.message().find(missing.string()), std::string::npos) << created.message();
    EXPECT_EQ(entries(), 1u);
}

TEST_F(Files, ReadOfAMissingFileNamesIt)
{
    auto r = zuvo::read_file(m_dir / "absent");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.message(), "Could not read " + (m_dir / "absent").string() + ": No such file or directory");
}

TEST_F(Files, WholeFilesAreReadAndWrittenInPlaceWithTheirErrors)
{
    const fs::path& dir = m_dir;
    const auto path = dir / "export.html";

    ASSERT_EQ(zuvo::write_whole_file(path, "longer first text"), 0);
    // Shorter than the text before it, so a write that did not truncate would leave "shortr first
    // text" behind.
    ASSERT_EQ(zuvo::write_whole_file(path, "short"), 0);
    auto read = zuvo::read_whole_file(path);
    EXPECT_EQ(read.error, 0);
    EXPECT_EQ(read.contents, "short");
    // A new file gets 0666 less the umask, as any program's would.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat info { };
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // With a umask of 022, for example, this is 0666 & ~022 = 0644. The mask was read by setting
    // it to 0 and putting it back at once, since umask has no call that only reads.
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);

    EXPECT_EQ(zuvo::read_whole_file(dir / "missing").error, ENOENT);
    // Opening a directory for reading can succeed on its own, so the error has to survive from
    // whichever step reports it.
    EXPECT_EQ(zuvo::read_whole_file(dir).error, EISDIR);
    EXPECT_EQ(zuvo::write_whole_file(dir / "no" / "such", "x"), ENOENT);
    EXPECT_EQ(zuvo::os_error_sentence(ENOENT).message, "No such file or directory (os error 2)");
}

TEST_F(Files, ReadRefusesDevicesPipesDirectoriesAndFilesBeyondItsBound)
{
    // Nothing ever opens the pipe for writing. An ordinary blocking open for reading would wait
    // for a writer and hang the test, so the refusal must come without such a wait.
    auto fifo = m_dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    auto big = m_dir / "big";
    ASSERT_TRUE(zuvo::write_file_atomically(big, std::string(2048, 'x')));
    struct Case {
        fs::path path;
        std::uint64_t bound;
        std::string error; // empty: read
    };
    // /dev/zero never ends, so it must be refused by its kind and not by reading up to the bound.
    // The last two rows fix the bound as inclusive: 2048 bytes are refused at 2047 and read at
    // 2048.
    const Case cases[] = {
        { "/dev/zero", 1 << 20, "Could not read /dev/zero: it is not a regular file" },
        { fifo, 1 << 20, "Could not read " + fifo.string() + ": it is not a regular file" },
        { m_dir, 1 << 20, "Could not read " + m_dir.string() + ": it is not a regular file" },
        { big, 2047, "Could not read " + big.string() + ": it is larger than 2047 bytes" },
        { big, 2048, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string() + " " + std::to_string(c.bound));
        auto read = zuvo::read_file(c.path, c.bound);
        if (c.error.empty()) {
            ASSERT_TRUE(read) << read.message();
            EXPECT_EQ(read->size(), 2048u);
        } else {
            ASSERT_FALSE(read);
            EXPECT_EQ(read.message(), c.error);
        }
    }
    // 64 << 20 is 67108864 bytes, a whole number of units of 1048576; 1000 is below one such unit
    // and is given in bytes.
    EXPECT_EQ(zuvo::size_text(64ull << 20), "64 MB");
    EXPECT_EQ(zuvo::size_text(1000), "1000 bytes");
}

TEST_F(Files, SetAsideKeepsEveryEarlierCopy)
{
    auto path = m_dir / "session.json";
    // Each round writes the file anew and moves it away. The names run .bad, .bad-2, .bad-3, so
    // the first copy has no number and no round may overwrite an earlier one.
    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(zuvo::write_file_atomically(path, "broken " + std::to_string(i)));
        auto aside = zuvo::set_aside_file(path);
        ASSERT_TRUE(aside) << aside.message();
        EXPECT_EQ(aside->filename(), i == 1 ? "session.json.bad" : "session.json.bad-" + std::to_string(i));
        EXPECT_FALSE(fs::exists(path));
    }
    EXPECT_EQ(zuvo::read_file(m_dir / "session.json.bad").value(), "broken 1");
    EXPECT_EQ(zuvo::read_file(m_dir / "session.json.bad-2").value(), "broken 2");
    EXPECT_EQ(zuvo::read_file(m_dir / "session.json.bad-3").value(), "broken 3");
    // With nothing to move, the call reports failure instead of an empty success.
    EXPECT_FALSE(zuvo::set_aside_file(m_dir / "absent"));
}

TEST_F(Files, StaleTemporaryFilesOfOneFileAreRemoved)
{
    auto path = m_dir / "session.json";
    ASSERT_TRUE(zuvo::write_file_atomically(path, "kept"));
    // A leftover is known by its shape: a dot, the file's name, another dot and six letters or
    // digits.
    const char* stale[] = { ".session.json.AbC123", ".session.json.zzzzzz" };
    // Each name misses that shape in one way: eight characters at the end, two characters, another
    // file's name, no leading dot, and six characters with a hyphen among them.
    const char* kept[] = { ".session.json.toolong7", ".session.json.ab", ".filtering.json.AbC123",
                           "session.json.AbC123", ".session.json.ab-def" };
    for (const char* name : stale)
        ASSERT_TRUE(zuvo::write_file_atomically(m_dir / name, "partial"));
    for (const char* name : kept)
        ASSERT_TRUE(zuvo::write_file_atomically(m_dir / name, "other"));
    // The name fits, but it is a directory, so it must stay and is not counted.
    fs::create_directory(m_dir / ".session.json.dir123");
    EXPECT_EQ(zuvo::remove_stale_temporary_files(path), 2u);
    for (const char* name : stale)
        EXPECT_FALSE(fs::exists(m_dir / name)) << name;
    for (const char* name : kept)
        EXPECT_TRUE(fs::exists(m_dir / name)) << name;
    EXPECT_TRUE(fs::exists(m_dir / ".session.json.dir123"));
    EXPECT_EQ(zuvo::read_file(path).value(), "kept");
}

TEST_F(Files, SharedNewFilesFollowTheUmaskPrivateOnesDoNot)
{
    // The umask belongs to the whole process, so the old one is put back before the modes are
    // checked. Under 027 a shared file gets 0666 & ~027 = 0640, while the private default stays at
    // 0600.
    const mode_t old_mask = umask(027);
    ASSERT_TRUE(zuvo::write_file_atomically(m_dir / "export.html", "x", zuvo::NewFileMode::Shared));
    ASSERT_TRUE(zuvo::write_file_atomically(m_dir / "own.json", "x"));
    umask(old_mask);
    struct stat st { };
    ASSERT_EQ(stat((m_dir / "export.html").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    ASSERT_EQ(stat((m_dir / "own.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}
