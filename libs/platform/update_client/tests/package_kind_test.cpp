// Which package manager installed a program: asked through dpkg-query and rpm, here stand-ins on
// PATH that record what they were asked and answer as told, and the real dpkg-query where the
// machine has one.
#include "minisign_sign.hpp"
#include "platform/update_client/client.hpp"
#include "zeduv_test/files.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace uc = platform::update_client;
namespace fs = std::filesystem;

namespace {

// PATH set to one folder for the life of the object.
class PathOnly {
public:
    explicit PathOnly(const fs::path& dir) {
        if (const char* p = std::getenv("PATH")) saved_ = p;
        ::setenv("PATH", dir.c_str(), 1);
    }
    ~PathOnly() {
        if (saved_) ::setenv("PATH", saved_->c_str(), 1);
        else ::unsetenv("PATH");
    }
    PathOnly(const PathOnly&) = delete;
    PathOnly& operator=(const PathOnly&) = delete;

private:
    std::optional<std::string> saved_;
};

// A stand-in query tool that appends its arguments to <name>.asked and exits with `status`.
void stand_in(const fs::path& dir, const std::string& name, int status) {
    const auto file = dir / name;
    zeduv_test::write_file(file, "#!/bin/sh\necho \"$*\" >> '" + (dir / (name + ".asked")).string() + "'\nexit " +
                                     std::to_string(status) + "\n");
    fs::permissions(file, fs::perms(0755));
}

std::string asked(const fs::path& dir, const std::string& name) {
    return fs::exists(dir / (name + ".asked")) ? zeduv_test::read_file(dir / (name + ".asked")) : "";
}

TEST(PackageKind, TheManagerWhoseQueryToolListsTheProgramInstalledIt) {
    struct Case {
        const char* what;
        std::optional<int> dpkg_query, rpm;  // exit status; nothing: not installed
        std::optional<uc::PackageKind> kind;
        const char* dpkg_asked;
        const char* rpm_asked;
    };
    const Case cases[] = {
        {"dpkg lists it", 0, 0, uc::PackageKind::Deb, "--search /opt/z/bin/zeduv\n", ""},
        {"rpm lists it", 1, 0, uc::PackageKind::Rpm, "--search /opt/z/bin/zeduv\n",
         "--query --file /opt/z/bin/zeduv\n"},
        {"rpm alone, listing it", std::nullopt, 0, uc::PackageKind::Rpm, "", "--query --file /opt/z/bin/zeduv\n"},
        {"neither lists it", 1, 1, std::nullopt, "--search /opt/z/bin/zeduv\n", "--query --file /opt/z/bin/zeduv\n"},
        {"neither installed", std::nullopt, std::nullopt, std::nullopt, "", ""},
    };
    for (const auto& c : cases) {
        zeduv_test::TempDir dir;
        if (c.dpkg_query) stand_in(dir.path, "dpkg-query", *c.dpkg_query);
        if (c.rpm) stand_in(dir.path, "rpm", *c.rpm);
        PathOnly path(dir.path);
        EXPECT_EQ(uc::package_manager_of("/opt/z/bin/zeduv"), c.kind) << c.what;
        EXPECT_EQ(asked(dir.path, "dpkg-query"), c.dpkg_asked) << c.what;
        EXPECT_EQ(asked(dir.path, "rpm"), c.rpm_asked) << c.what;
    }
}

TEST(PackageKind, TheRealDpkgQueryKnowsItsOwnProgramAndNotAFileOfOurs) {
    if (!fs::exists("/usr/bin/dpkg-query")) GTEST_SKIP() << "no dpkg on this machine";
    EXPECT_EQ(uc::package_manager_of("/usr/bin/dpkg-query"), uc::PackageKind::Deb);
    zeduv_test::TempDir dir;
    zeduv_test::write_file(dir.path / "zeduv", "");
    EXPECT_EQ(uc::package_manager_of(dir.path / "zeduv"), std::nullopt);
}

TEST(PackageKind, AProgramNoPackageManagerInstalledIsNotUpdatedThroughOne) {
    // This test program was built here, not installed: a system that has dpkg does not make it a deb.
    const auto key = minisign_sign::generate();
    auto built = uc::Client::build({.endpoints = {"https://127.0.0.1:1/latest.json"},
                                    .pubkey = minisign_sign::b64(minisign_sign::public_key_file(key)),
                                    .current_version = "1.6.2"});
    ASSERT_FALSE(built) << "built with kind " << uc::kind_name(*built->config().kind);
    EXPECT_EQ(built.error(), "this installation cannot be updated: no package manager installed it");
}

}  // namespace
