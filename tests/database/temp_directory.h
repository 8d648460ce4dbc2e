/*
 * Makes a uniquely named directory, hands out paths inside it and deletes the tree on destruction;
 * declare it before whatever opens files there, since locals are destroyed in reverse order.
 */
#pragma once
// One fresh directory per test, removed with everything in it when the test ends.

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace zuvo {

class TempDirectory {
public:
    TempDirectory()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "zuvo-db-XXXXXX").string();
        // mkdtemp writes the chosen name over the X's in place, so the pattern is the real path
        // only afterwards.
        if (!mkdtemp(pattern.data()))
            ADD_FAILURE() << "could not create a temporary directory";
        m_path = pattern;
    }
    ~TempDirectory()
    {
        // Taking an error code keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::string file(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

} // namespace zuvo
