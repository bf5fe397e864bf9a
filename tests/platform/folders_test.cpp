// The user's passwd entry, as the account database answers it to getent, and the home folder
// taken from it when $HOME is no absolute path.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/folders.hpp"
#include "support/scoped_env.hpp"

namespace meshlo::platform {
namespace {

std::vector<std::string> getent_fields() {
    std::string command = "getent passwd " + std::to_string(getuid());
    std::unique_ptr<FILE, int (*)(FILE*)> out(popen(command.c_str(), "r"), pclose);
    std::string line(4096, '\0');
    if (!out || !fgets(line.data(), static_cast<int>(line.size()), out.get())) return {};
    line.resize(line.find_first_of("\n\0"));
    std::vector<std::string> fields;
    std::istringstream parts(line);
    for (std::string field; std::getline(parts, field, ':');) fields.push_back(field);
    return fields;
}

TEST(UserAccount, IsThePasswdEntryAndGivesTheHomeWhenHomeIsNoAbsolutePath) {
    auto fields = getent_fields();
    ASSERT_EQ(fields.size(), 7u) << "getent passwd has no entry for this user";
    auto account = user_account();
    ASSERT_TRUE(account);
    EXPECT_EQ(account->home, fields[5]);
    EXPECT_EQ(account->shell, fields[6]);

    for (const char* home : {"", "relative/home"}) {
        test::ScopedEnv env("HOME", home);
        EXPECT_EQ(home_dir(), std::filesystem::path(fields[5])) << "HOME=" << home;
    }
}

}  // namespace
}  // namespace meshlo::platform
