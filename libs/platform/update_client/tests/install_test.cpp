/*
 * Checks the two ways of installing a downloaded package: replacing an AppImage in place, and
 * handing a deb or rpm to its package manager through an elevating program. The AppImage tests
 * work in a temporary folder and compare its listing afterwards, so a leftover temporary file
 * counts as a failure. The package manager test puts a shell script in the elevator's place, which
 * records what it was given and exits with a chosen status, so no rights are needed and nothing is
 * really installed.
 */
#include "platform/update_client/client.hpp"
#include "zeduv_test/files.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace uc = platform::update_client;
namespace fs = std::filesystem;

namespace {

std::span<const std::uint8_t> bytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Directory iteration has no fixed order, so the names are sorted to make the comparison stable.
// Hidden files are listed too, which lets a forgotten temporary file show up whatever its name.
std::vector<std::string> entries(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(AppImageInstall, ReplacesTheImageWithAnExecutableCopyAndLeavesNothingBehind) {
    zeduv_test::TempDir dir;
    const auto target = dir.path / "Zeduv.AppImage";
    zeduv_test::write_file(target, "old image");
    fs::permissions(target, fs::perms(0750));

    ASSERT_TRUE(uc::install_appimage(target, bytes("#!/bin/sh\necho new\n")));
    EXPECT_EQ(zeduv_test::read_file(target), "#!/bin/sh\necho new\n");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permissions. The new image must have the
    // 0750 given to the old one, not the default mode of a newly created file.
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    EXPECT_EQ(entries(dir.path), std::vector<std::string>{"Zeduv.AppImage"});
}

TEST(AppImageInstall, AFailedInstallLeavesTheImageUntouched) {
    zeduv_test::TempDir dir;
    // The rename fails at the very end: a folder that is not empty stands where the image goes.
    const auto target = dir.path / "Zeduv.AppImage";
    // A file cannot be renamed over a directory, so the last step fails even for a user with full
    // rights, where removing write permission might not stop it.
    fs::create_directory(target);
    zeduv_test::write_file(target / "kept", "old");
    auto done = uc::install_appimage(target, bytes("new"));
    ASSERT_FALSE(done);
    EXPECT_NE(done.error().find("cannot replace"), std::string::npos) << done.error();
    EXPECT_EQ(zeduv_test::read_file(target / "kept"), "old");
    // The new bytes had already been written beside the target when the rename failed, so this
    // checks that the temporary file was removed on the error path too.
    EXPECT_EQ(entries(dir.path), std::vector<std::string>{"Zeduv.AppImage"});

    // A folder that cannot be written to fails before anything is written.
    auto nowhere = uc::install_appimage(dir.path / "missing" / "Zeduv.AppImage", bytes("new"));
    ASSERT_FALSE(nowhere);
    EXPECT_NE(nowhere.error().find("cannot create a temporary file in"), std::string::npos) << nowhere.error();
}

TEST(PackageManagerInstall, RunsTheElevatorWithAnArgumentVectorOverAPrivateCopy) {
    zeduv_test::TempDir dir;
    const auto record = dir.path / "record";
    const auto elevate = dir.path / "elevate";
    // Records its arguments, the package's mode and bytes, then exits with $STATUS.
    zeduv_test::write_file(elevate, "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" + record.string() +
                                        "'\nstat -c %a \"$3\" >> '" + record.string() + "'\ncat \"$3\" >> '" +
                                        record.string() + "'\nexit ${STATUS:-0}\n");
    fs::permissions(elevate, fs::perms(0700));

    const struct {
        uc::PackageKind kind;
        // Passed through the environment, which the script inherits, and used as its exit status.
        // Status 126 gets a message of its own about missing rights, while another failure such as
        // 3 is reported by number.
        const char* status;
        std::string manager, option, suffix, error;
    } cases[] = {
        {uc::PackageKind::Deb, "0", "dpkg", "-i", ".deb", ""},
        {uc::PackageKind::Rpm, "0", "rpm", "-U", ".rpm", ""},
        {uc::PackageKind::Deb, "3", "dpkg", "-i", ".deb", "the package manager failed with exit status 3"},
        {uc::PackageKind::Rpm, "126", "rpm", "-U", ".rpm", "administrator rights were not granted"},
    };
    for (const auto& c : cases) {
        ::setenv("STATUS", c.status, 1);
        auto done = uc::install_with_package_manager(c.kind, elevate.string(), bytes("pkg; rm -rf $HOME"));
        EXPECT_EQ(done ? std::string() : done.error(), c.error) << c.manager;
        // The record holds one argument per line, then the mode, then the content. An extra
        // argument would shift the later lines and fail the checks on them.
        std::istringstream lines(zeduv_test::read_file(record));
        std::string manager, option, path, mode, content;
        std::getline(lines, manager);
        std::getline(lines, option);
        std::getline(lines, path);
        std::getline(lines, mode);
        std::getline(lines, content);
        EXPECT_EQ(manager, c.manager);
        EXPECT_EQ(option, c.option);
        EXPECT_TRUE(path.ends_with(c.suffix)) << path;
        EXPECT_EQ(mode, "600");
        EXPECT_EQ(content, "pkg; rm -rf $HOME");
        // The private folder is gone afterwards.
        EXPECT_FALSE(fs::exists(fs::path(path).parent_path())) << path;
    }
    ::unsetenv("STATUS");

    // An elevator that cannot be started must give an error of its own, distinct from a package
    // manager that ran and failed.
    auto missing = uc::install_with_package_manager(uc::PackageKind::Deb, (dir.path / "nothing").string(), bytes("x"));
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("cannot run"), std::string::npos) << missing.error();
}

}  // namespace
