/*
 * Checks how the data directory follows XDG_DATA_HOME and HOME, using a guard that changes these
 * process-wide variables and restores them when its scope ends.
 */
#include "core/paths.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace {

class ScopedEnv {
public:
    // A null value unsets the variable, which differs from setting it to an empty string.
    ScopedEnv(const char* name, const char* value) : m_name(name)
    {
        // Copied, because setenv may invalidate the pointer getenv gave. m_old stays empty if the
        // variable was unset.
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (m_old)
            setenv(m_name, m_old->c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    // Not copied, so the name must outlive the object; the tests pass literals.
    const char* m_name;
    std::optional<std::string> m_old;
};

} // namespace

TEST(Paths, DataDirectoryFollowsXdgDataHome)
{
    ScopedEnv home("HOME", "/home/someone");
    struct Case {
        const char* xdg;
        const char* expected;
    };
    const Case cases[] = {
        { "/data/xdg", "/data/xdg/org.zuvo.Browser" },
        { nullptr, "/home/someone/.local/share/org.zuvo.Browser" },
        { "", "/home/someone/.local/share/org.zuvo.Browser" },
        { "relative/dir", "/home/someone/.local/share/org.zuvo.Browser" },
    };
    for (const auto& c : cases) {
        ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
        EXPECT_EQ(zuvo::app_data_dir().string(), c.expected) << (c.xdg ? c.xdg : "(unset)");
    }
}

TEST(Paths, EnsureCreatesTheDirectory)
{
    char tmpl[] = "/tmp/zuvo-paths-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    // This level does not exist yet, so two directories have to be created.
    std::string base = std::string(tmpl) + "/nested";
    ScopedEnv xdg("XDG_DATA_HOME", base.c_str());
    auto dir = zuvo::ensure_app_data_dir();
    ASSERT_TRUE(dir) << dir.message();
    EXPECT_TRUE(std::filesystem::is_directory(*dir));
    EXPECT_EQ(dir->string(), base + "/org.zuvo.Browser");
    std::filesystem::remove_all(tmpl);
}
