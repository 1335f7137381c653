// The profile folder's mode on POSIX systems: 0700 when made, whatever the umask, and an existing
// folder of the user's tightened to 0700.
#include "support/private_folder.hpp"

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace qs {
namespace {

class PrivateFolder : public ::testing::Test {
protected:
    PrivateFolder() {
        root_ = std::filesystem::temp_directory_path() /
                ("qs-private-folder-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                 "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(root_);
    }
    ~PrivateFolder() override {
        ::umask(umask_);
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    static unsigned mode(const std::filesystem::path& path) {
        struct stat info {};
        EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
        return info.st_mode & 07777;
    }

    std::filesystem::path root_;
    mode_t umask_ = ::umask(022);
};

TEST_F(PrivateFolder, AFreshFolderIsMadeWithMode0700WhateverTheUmask) {
    for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{0777}}) {
        SCOPED_TRACE(mask);
        const auto folder = root_ / ("umask-" + std::to_string(mask)) / "share" / "com.quillstone.app";
        // Under a umask that takes the owner's own bits no parent could be entered; that one has
        // its parents already.
        if (mask == 0777) std::filesystem::create_directories(folder.parent_path());
        ::umask(mask);
        ASSERT_TRUE(create_private_folder(folder));
        ::umask(022);
        EXPECT_TRUE(std::filesystem::is_directory(folder));
        EXPECT_EQ(mode(folder), 0700u);
    }
}

TEST_F(PrivateFolder, AnExistingFolderOfTheUsersIsTightenedAndItsFilesKept) {
    const auto folder = root_ / "com.quillstone.app";
    for (const unsigned before : {0755u, 0777u, 0711u, 0700u, 0500u}) {
        SCOPED_TRACE(before);
        std::filesystem::create_directories(folder);
        ASSERT_EQ(::chmod(folder.c_str(), before), 0);
        ASSERT_TRUE(create_private_folder(folder));
        EXPECT_EQ(mode(folder), 0700u);
    }
    // A file (of the web engine's) inside stays as it is.
    const auto cookies = folder / "cookies.sqlite";
    std::ofstream(cookies) << "x";
    ASSERT_TRUE(create_private_folder(folder));
    EXPECT_TRUE(std::filesystem::exists(cookies));
}

TEST_F(PrivateFolder, AFileInThePlaceOfTheFolderIsAnError) {
    const auto taken = root_ / "com.quillstone.app";
    std::ofstream(taken) << "not a folder";
    const auto result = create_private_folder(taken);
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find("Not a directory"), std::string::npos) << result.error();
}

}  // namespace
}  // namespace qs
