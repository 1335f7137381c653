// Folders a page names for the program's files, and the per-run folders that go with their run.
#include "support/owned_folder.hpp"

#include <fstream>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qs {
namespace {

namespace fs = std::filesystem;

// "`<path>`<rest>", as the errors name a folder.
std::string named(const fs::path& path, std::string_view rest) {
    std::string text;
    // The extra 2 is for the pair of backticks.
    text.reserve(path.native().size() + rest.size() + 2);
    text.push_back('`');
    text.append(path.native());
    text.push_back('`');
    text.append(rest);
    return text;
}

// Gives each test a private root folder and removes it afterwards. The process id and the test
// name in its path keep test programs running at the same time apart.
class OwnedFolderTest : public ::testing::Test {
protected:
    OwnedFolderTest() {
        root_ = fs::temp_directory_path() / ("qs-private-folder-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(root_);
        // Sets the mode outright, so the umask of whoever runs the tests has no influence.
        fs::permissions(root_, fs::perms::owner_all, fs::perm_options::replace);
    }
    ~OwnedFolderTest() override {
        // The error_code overload reports failures without throwing, which matters in a
        // destructor.
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    // Creates the folder along with missing parents and gives the mode to the last one only. The
    // mode is set in a separate step because the umask would otherwise strip the write bits for
    // group and others that some cases need.
    fs::path folder(const std::string& name, fs::perms perms) {
        const fs::path path = root_ / name;
        fs::create_directories(path);
        fs::permissions(path, perms, fs::perm_options::replace);
        return path;
    }
    fs::path root_;
};

TEST_F(OwnedFolderTest, OnlyAnExistingFolderOfTheUsersOwnThatOthersCannotWriteIsAccepted) {
    const fs::path mine = folder("mine", fs::perms::owner_all);
    const fs::path readable =
        folder("readable", fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    const fs::path group = folder("group", fs::perms::owner_all | fs::perms::group_write);
    const fs::path others = folder("others", fs::perms::owner_all | fs::perms::others_write);
    const fs::path file = root_ / "file";
    std::ofstream(file) << "x";
    const fs::path link = root_ / "link-to-others";
    // The check has to judge the folder behind the link, while the error names the link as it was
    // given.
    fs::create_directory_symlink(others, link);
    // A folder of another user: made so by root, or one of the system's otherwise.
    fs::path foreign = "/usr";
    // Root owns /usr, so for root it would not be foreign. In that case a fresh folder is handed
    // to another user id, which only a privileged process can do.
    if (::geteuid() == 0) {
        foreign = folder("foreign", fs::perms::owner_all);
        ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    }
    // An empty string means the folder is accepted. Other texts are prefixes, because those ending
    // in a colon are followed by a further reason. "/tmp/.." shows that the root folder is
    // recognised by where a path leads, not by its spelling. For an ordinary user "/" also belongs
    // to someone else, yet the root folder message has to win.
    const std::pair<fs::path, std::string> cases[] = {
        {mine, ""},
        {readable, ""},
        {root_ / "missing", named(root_ / "missing", " is not an existing folder: ")},
        {root_ / "missing" / "deeper", named(root_ / "missing" / "deeper", " is not an existing folder: ")},
        {file, named(file, " is not a folder")},
        {"/", named("/", " is the root folder; name a folder of your own")},
        {"/tmp/..", named("/tmp/..", " is the root folder; name a folder of your own")},
        {group, named(group, " may be written by other users; name a folder only you can write to")},
        {others, named(others, " may be written by other users; name a folder only you can write to")},
        {link, named(link, " may be written by other users; name a folder only you can write to")},
        {foreign, named(foreign, " belongs to another user")},
    };
    for (const auto& [path, error] : cases) {
        const auto checked = check_private_folder(path);
        if (error.empty()) {
            EXPECT_TRUE(checked) << path << ": " << checked.error();
        } else {
            ASSERT_FALSE(checked) << path;
            EXPECT_EQ(checked.error().substr(0, error.size()), error) << checked.error();
        }
    }
    EXPECT_FALSE(fs::exists(root_ / "missing")) << "nothing is made";
}

TEST_F(OwnedFolderTest, ARunFolderGoesWithItsRunAndAStaleOneAtTheNextStart) {
    const fs::path elsewhere = folder("elsewhere", fs::perms::owner_all);
    {
        // The base is made when it is missing, parents and all.
        auto deeper = RunFolder::create(root_ / "missing-parent" / "base", "prog-tray-run");
        ASSERT_TRUE(deeper) << deeper.error();
        EXPECT_TRUE(fs::is_directory(root_ / "missing-parent" / "base"));
        auto made = RunFolder::create(root_ / "base", "prog-tray-run");
        ASSERT_TRUE(made) << made.error();
        // Taking the pointer out of the result lets reset() below end the run at a chosen moment.
        std::unique_ptr<RunFolder> run = std::move(made).value();
        const fs::path path = run->path();
        EXPECT_EQ(path.parent_path(), root_ / "base");
        // rfind with position 0 tests for a prefix: it can match only at the start of the name.
        EXPECT_EQ(path.filename().string().rfind("prog-tray-run-", 0), 0u) << path;
        EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_all);
        const fs::path noted = elsewhere / "prog-tray-abc";
        fs::create_directory(noted);
        // The noted folder lies outside the base, so removing the run folder alone would leave it
        // behind.
        run->note_elsewhere(noted);
        std::ofstream(path / "icon-1.png") << "png";
        // A run that still goes is left alone, however the others clean up.
        EXPECT_EQ(remove_stale_run_folders(root_ / "base", "prog-tray-run"), 0u);
        EXPECT_TRUE(fs::exists(path / "icon-1.png"));
        run.reset();  // the run ends
        EXPECT_FALSE(fs::exists(path));
        EXPECT_FALSE(fs::exists(noted));
    }
    // What a killed run left: its lock is free; the folders it noted go with it. Other names stay.
    const fs::path stale = folder("base/prog-tray-run-dead01", fs::perms::owner_all);
    // The lock file exists but nobody holds a lock on it, and this is what marks the run as dead.
    std::ofstream(stale / ".lock") << "";
    std::ofstream(stale / "icon-7.png") << "png";
    const fs::path noted = folder("elsewhere/prog-tray-xyz", fs::perms::owner_all);
    // One path per line. The sweep reads this file to find folders outside the base that belonged
    // to the dead run.
    std::ofstream(stale / ".elsewhere") << noted.string() << '\n';
    // This name lacks the prefix given to the sweep, so it must survive although it sits in the
    // same base.
    const fs::path unrelated = folder("base/other-program-1", fs::perms::owner_all);
    const fs::path alive = folder("base/prog-tray-run-alive1", fs::perms::owner_all);
    const int lock = ::open((alive / ".lock").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(lock, 0);
    // An flock lock belongs to the open file description, so the sweep meets a conflict when it
    // opens the same file, even within this process. That lets the test stand in for a second
    // program that is still running.
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    // Just the one dead folder counts. The noted folder removed with it does not add to the
    // number.
    EXPECT_EQ(remove_stale_run_folders(root_ / "base", "prog-tray-run"), 1u);
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_FALSE(fs::exists(noted));
    EXPECT_TRUE(fs::exists(unrelated));
    EXPECT_TRUE(fs::exists(alive));
    ::close(lock);
    // Closing the descriptor released the lock, so the folder spared a moment ago is now stale.
    EXPECT_EQ(remove_stale_run_folders(root_ / "base", "prog-tray-run"), 1u);
    EXPECT_FALSE(fs::exists(alive));
    // A missing base is an ordinary case with nothing to remove.
    EXPECT_EQ(remove_stale_run_folders(root_ / "missing", "prog-tray-run"), 0u);
}

}  // namespace
}  // namespace qs
