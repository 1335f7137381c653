// The image and resources sets on a resource table of their own.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "shell/commands/image.hpp"
#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "call_fixture.hpp"
#include "image_fixtures.hpp"
#include "no_platform.hpp"
#include "shell/commands/sets.hpp"
#include "shell/menu_service.hpp"

namespace qs {
namespace {

using fixtures::Bytes;
using nlohmann::json;

// The UTF-8 text of a path the test made, as a page would send it.
std::string text_of(const std::filesystem::path& path) {
    // C++20's u8string yields char8_t units, which std::string does not take directly, so they are
    // copied one by one and the bytes stay UTF-8.
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

// Runs the image set and the resources set over one ResourceTable, so what image() makes, close()
// can close. Members are built in the order they are declared: table_, limits_ and replies_ must
// stay above image_table_, and menus_ above resources_table_, because the later ones are
// constructed from them. GoogleTest makes a new fixture for each test, so ids start at 1 again.
class ImageCommandsTest : public ::testing::Test {
protected:
    ImageCommandsTest() {
        // The test's name is part of the folder's name, so tests of this class running in parallel
        // processes do not delete each other's files.
        folder_ = std::filesystem::temp_directory_path() /
                  ("qs-image-commands-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                   "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder_);
    }
    ~ImageCommandsTest() override {
        // The overload with an error code does not throw on a filesystem error; an exception
        // leaving the destructor would end the whole test program.
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }

    // Calls one image command as the page of `webview`. The label matters: a resource belongs to
    // the web view that made it, and rgba bytes on their way are counted by label.
    fakes::Outcome image(const std::string& command, CallArguments args,
                         const std::string& webview = "main") {
        return fakes::call_command([this](PageCall& call) { return run_command(image_table_, call); },
                                   command, std::move(args), webview);
    }
    fakes::Outcome close(const json& args, const std::string& webview = "main") {
        return fakes::call_command([this](PageCall& call) { return run_command(resources_table_, call); },
                                   "close", args, webview);
    }
    std::string file(const std::string& name, const Bytes& bytes) {
        const auto path = folder_ / name;
        // The stream is a temporary that is closed at the end of this statement, so a command can
        // read the complete file once the path is returned. Binary mode keeps Windows from
        // altering newline bytes inside a PNG.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return text_of(path);
    }

    std::filesystem::path folder_;
    ResourceTable table_;
    // Tests lower max_reply_bytes after image_table_ has been built and expect the next call to
    // obey, so the commands have to work with this object, not with a copy taken earlier.
    ImageLimits limits_;
    // What runs once a page has been handed the replies before, by web view; the test hands them.
    std::vector<std::pair<std::string, std::function<void()>>> deliveries_;
    // The task is stored, not run, so a reply's bytes stay counted as on the way until a test
    // calls the task itself.
    PixelReplies replies_{[this](const PageCall& call, std::function<void()> task) {
        deliveries_.emplace_back(call.webview_label, std::move(task));
    }};
    CommandTable image_table_ = image_commands(table_, limits_, replies_);
    // `close` shows the menus again; none are up here.
    fakes::NoPlatform platform_;
    EventHub events_{[](std::string_view, std::string) {}};
    MenuService menus_{table_,
                       WindowAccess{[](std::string_view) { return nullptr; },
                                    [] { return std::vector<std::string>{}; },
                                    &platform_,
                                    {}},
                       events_,
                       platform_,
                       {"Test", "1.0.0", nullptr}};
    CommandTable resources_table_ = resources_commands(table_, menus_);
};

// One 3 × 2 picture goes in as raw pixels, as a JSON list of PNG bytes, as a BytePayload and as a
// file; all four must read back as the same 24 bytes (3 × 2 × 4).
TEST_F(ImageCommandsTest, ImagesFromPixelsBytesAndFilesReadBackTheirSizeAndPixels) {
    const Bytes pixels = fixtures::test_pattern(3, 2);
    const Bytes png = fixtures::png_file(3, 2, pixels);
    BytePayload payload;
    for (std::uint8_t b : png) payload.bytes.push_back(static_cast<std::byte>(b));
    const fakes::Outcome made[] = {
        image("new", json{{"rgba", pixels}, {"width", 3}, {"height", 2}}),
        image("from_bytes", json{{"bytes", png}}),
        image("from_bytes", payload),
        image("from_path", json{{"path", file("a.png", png)}}),
    };
    std::vector<std::uint64_t> ids;
    for (const auto& outcome : made) {
        ASSERT_TRUE(outcome.ok) << outcome.value;
        const auto id = outcome.value.get<std::uint64_t>();
        ids.push_back(id);
        EXPECT_EQ(image("size", json{{"rid", id}}).value, json({{"width", 3}, {"height", 2}}));
        EXPECT_EQ(image("rgba", json{{"rid", id}}).value, json(pixels));
    }
    // The elements of `made` are evaluated from first to last, so the ids follow the order of the
    // calls.
    EXPECT_EQ(ids, (std::vector<std::uint64_t>{1, 2, 3, 4}));

    const auto closed = close({{"rid", 2}});
    EXPECT_TRUE(closed.ok);
    EXPECT_EQ(closed.value, nullptr);
    EXPECT_EQ(table_.size(), 3u);
}

TEST_F(ImageCommandsTest, EveryBadInputGetsATextThatNamesWhatIsWrong) {
    // Holds the id as JSON text, "1" here; the checks after the loop parse it back into a number,
    // since a text as `rid` is refused.
    const std::string rid =
        image("new", json{{"rgba", Bytes(4, 1)}, {"width", 1}, {"height", 1}}).value.dump();
    const std::string not_image = file("x.txt", {'h', 'i'});
    const std::string folder_text = text_of(folder_);
    const std::string missing = folder_text + "/missing.png";
    const Bytes png = fixtures::png_file(4, 4, fixtures::test_pattern(4, 4));
    // A PNG ends with a 12-byte IEND chunk, so cutting 20 bytes also takes 8 from the chunk before
    // it. The signature stays, which is why the error is "corrupt" and not "not a PNG".
    const std::string truncated = file("cut.png", Bytes(png.begin(), png.end() - 20));
    // Some cases also fix the order of the checks. 16384 × 16384 comes with only 4 bytes in `rgba`
    // and is refused for its size (16384 × 16384 × 4 = 1073741824 bytes), so the size is judged
    // before the length of the list. The PNG declaring 100000 a side is refused for that size, not
    // for data that does not fit it.
    const struct {
        std::string command;
        CallArguments args;
        std::string error;  // the start of it
    } cases[] = {
        {"new", json::array(), "command new expects an object of arguments"},
        {"new", json{{"rgba", Bytes(4)}, {"height", 1}},
         "invalid args `width` for command `new`: missing required key"},
        {"new", json{{"rgba", Bytes(4)}, {"width", 0}, {"height", 1}},
         "invalid args `width` for command `new`: expected 1 to 16384 pixels, got 0"},
        {"new", json{{"rgba", Bytes(4)}, {"width", 1}, {"height", 16385}},
         "invalid args `height` for command `new`: expected 1 to 16384 pixels, got 16385"},
        {"new", json{{"rgba", Bytes(4)}, {"width", 1.5}, {"height", 1}},
         "invalid args `width` for command `new`: expected a whole number, got floating point `1.5`"},
        {"new", json{{"rgba", Bytes(4)}, {"width", 16384}, {"height", 16384}},
         "invalid args `height` for command `new`: an image of 16384 × 16384 pixels is too large; at most "
         "268435456 "
         "bytes of pixels are allowed"},
        {"new", json{{"rgba", Bytes(7)}, {"width", 1}, {"height", 2}},
         "invalid args `rgba` for command `new`: expected 4 × width × height = 8 bytes, got 7"},
        {"new", json{{"rgba", {1, 2, 256, 4}}, {"width", 1}, {"height", 1}},
         "invalid args `rgba` for command `new`: item 2 is integer `256`, expected a byte (0 to 255)"},
        {"new", json{{"rgba", "AAAA"}, {"width", 1}, {"height", 1}},
         "invalid args `rgba` for command `new`: expected a list of bytes, got string `AAAA`"},
        {"from_bytes", json::object(), "invalid args `bytes` for command `from_bytes`: missing required key"},
        {"from_bytes", json{{"bytes", {-1}}},
         "invalid args `bytes` for command `from_bytes`: item 0 is integer `-1`, expected a byte (0 to 255)"},
        {"from_bytes", json{{"bytes", Bytes{1, 2, 3}}}, "the data is not a PNG or ICO image"},
        {"from_bytes", BytePayload{}, "the data is not a PNG or ICO image"},
        {"from_bytes", json{{"bytes", fixtures::with_declared_size(png, 100000, 100000)}},
         "an image of 100000 × 100000 pixels is too large"},
        {"from_path", json{{"path", 7}},
         "invalid args `path` for command `from_path`: expected a text, got integer `7`"},
        {"from_path", json{{"path", std::string("/a\0b", 4)}},
         "invalid args `path` for command `from_path`: a path cannot contain a NUL character"},
        {"from_path", json{{"path", "images/a.png"}},
         "invalid args `path` for command `from_path`: expected an absolute path, got `images/a.png`"},
        {"from_path", json{{"path", missing}}, "cannot read `" + missing + "`: no such file"},
        {"from_path", json{{"path", folder_text}}, "`" + folder_text + "` is not a file"},
        {"from_path", json{{"path", not_image}}, "`" + not_image + "`: the data is not a PNG or ICO image"},
        {"from_path", json{{"path", truncated}}, "`" + truncated + "`: the PNG image is corrupt: "},
        {"size", json{{"rid", "1"}},
         "invalid args `rid` for command `size`: expected a whole number, got string `1`"},
        {"size", json{{"rid", 0}}, "invalid args `rid` for command `size`: there is no resource with id 0"},
        {"rgba", json{{"rid", 99}}, "invalid args `rid` for command `rgba`: there is no resource with id 99"},
        {"rgba", BytePayload{}, "command rgba expects an object of arguments"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const auto outcome = image(c.command, c.args);
        ASSERT_TRUE(outcome.answered);
        EXPECT_FALSE(outcome.ok);
        // A reply that is not a text is dumped, so a wrong type shows up as a failed comparison
        // and not as an exception from get.
        const std::string text =
            outcome.value.is_string() ? outcome.value.get<std::string>() : outcome.value.dump();
        EXPECT_EQ(text.substr(0, c.error.size()), c.error) << text;
    }
    // Another web view's image, and an image closed twice.
    EXPECT_EQ(image("size", json{{"rid", json::parse(rid)}}, "other").value,
              "invalid args `rid` for command `size`: resource 1 belongs to another web view");
    // The refused close must leave the image in place: the owner's close after it still succeeds.
    EXPECT_EQ(close({{"rid", json::parse(rid)}}, "other").value,
              "invalid args `rid` for command `close`: resource 1 belongs to another web view");
    EXPECT_TRUE(close({{"rid", json::parse(rid)}}).ok);
    EXPECT_EQ(close({{"rid", json::parse(rid)}}).value,
              "invalid args `rid` for command `close`: there is no resource with id 1");
    // Besides the closed image nothing is left, so none of the refused calls above put an entry
    // into the table.
    EXPECT_EQ(table_.size(), 0u);

    // The limit applies to handing pixels out, not to making images: 2 × 1 pixels take 8 bytes, so
    // `new` still succeeds and rgba refuses.
    limits_.max_reply_bytes = 4;
    const auto two = image("new", json{{"rgba", Bytes(8, 1)}, {"width", 2}, {"height", 1}}).value;
    EXPECT_EQ(image("rgba", json{{"rid", two}}).value,
              "the image's 8 bytes of pixels are more than rgba hands to a page at once (4)");
}

#if !defined(_WIN32)
// Opening a pipe without a writer waits for one; a read of a name that is, or becomes, a pipe must
// not hold the program up. The call runs on a thread of its own with a time-out: a call that hangs
// is let go by opening the pipe for writing, and fails the test.
TEST_F(ImageCommandsTest, APathThatIsOrBecomesAPipeIsRefusedAtOnce) {
    const std::string pipe = text_of(folder_ / "pipe");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string picture = file("picture.png", fixtures::png_file(2, 2, fixtures::test_pattern(2, 2)));
    const std::string target = text_of(folder_ / "target");
    const std::string swap = text_of(folder_ / "swap");

    // Calls from_path on `path`, and lets a hung call go; true when it answered in time.
    auto answered_in_time = [&](const std::string& path, fakes::Outcome& outcome) {
        // The future of std::async waits for its thread when destroyed, so a hung call cannot
        // simply be abandoned. Both ways out call get() before returning, which also keeps `path`
        // valid while the thread uses it.
        auto call = std::async(std::launch::async, [&] { return image("from_path", json{{"path", path}}); });
        if (call.wait_for(std::chrono::seconds(5)) == std::future_status::ready) {
            outcome = call.get();
            return true;
        }
        // Any pipe it may be stuck on: the writer's open lets its open return.
        const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        // Without a reader on the pipe, the non-blocking open fails at once instead of hanging
        // here too. Closing the writer gives a released reader the end of the file.
        if (writer >= 0) ::close(writer);
        outcome = call.get();
        return false;
    };

    fakes::Outcome outcome;
    ASSERT_TRUE(answered_in_time(pipe, outcome));
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.value, "`" + pipe + "` is not a file");

    // The name stands for the picture and the pipe by turns, as fast as they can be swapped: each
    // call gets the picture or the refusal, at once.
    ASSERT_EQ(::link(picture.c_str(), target.c_str()), 0);
    std::atomic<bool> stop = false;
    std::thread swapper([&] {
        // link makes a second name and rename puts it over `target` in one step, so `target`
        // exists at every moment and "no such file" is no valid answer. The first turn must be the
        // pipe, as `target` starts as the picture: rename does nothing when both names are the
        // same file, `swap` would stay, and later links would fail.
        for (bool to_pipe = true; !stop; to_pipe = !to_pipe) {
            if (::link((to_pipe ? pipe : picture).c_str(), swap.c_str()) == 0)
                ::rename(swap.c_str(), target.c_str());
        }
    });
    int pictures = 0;
    int refusals = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < until) {
        if (!answered_in_time(target, outcome)) {
            ADD_FAILURE() << "from_path waited on the pipe";
            // Leaves the loop rather than the test: returning here would destroy a thread that is
            // still joinable, which terminates the program. For the same reason the check on the
            // refusal is an EXPECT.
            break;
        }
        if (outcome.ok) {
            ++pictures;
        } else {
            EXPECT_EQ(outcome.value, "`" + target + "` is not a file");
            ++refusals;
        }
    }
    // Has to come before join, since the swapper loops until it sees the flag.
    stop = true;
    swapper.join();
    // Only the sum is checked, because scheduling decides how often each outcome is met.
    EXPECT_GT(pictures + refusals, 0);
}
#endif

TEST_F(ImageCommandsTest, RgbaRepliesOnTheirWayToAPageAreBounded) {
    limits_.max_reply_bytes = 16;
    const auto two = image("new", json{{"rgba", Bytes(8, 7)}, {"width", 2}, {"height", 1}}).value;
    const auto four = image("new", json{{"rgba", Bytes(16, 9)}, {"width", 4}, {"height", 1}}).value;
    // Up to the limit on their way at once: two replies of 8 bytes.
    EXPECT_EQ(image("rgba", json{{"rid", two}}).value, json(Bytes(8, 7)));
    EXPECT_EQ(image("rgba", json{{"rid", two}}).value, json(Bytes(8, 7)));
    // Neither stored task has run, so both replies still count: 8 + 8 = 16, exactly the limit.
    EXPECT_EQ(replies_.on_the_way("main"), 16u);
    const fakes::Outcome refused = image("rgba", json{{"rid", two}});
    EXPECT_TRUE(refused.answered);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.value,
              "rgba has 16 bytes of pixels on their way to this page already; at most 16 go at once, so ask "
              "again once the earlier replies have arrived");
    // Another page's replies are its own.
    const auto theirs =
        image("new", json{{"rgba", Bytes(16, 3)}, {"width", 4}, {"height", 1}}, "other").value;
    EXPECT_TRUE(image("rgba", json{{"rid", theirs}}, "other").ok);

    // Once the page took the first reply there is room for one more of 8 bytes, not of 16.
    ASSERT_EQ(deliveries_.size(), 3u);
    // Frees 8 of the 16 bytes. The 16-byte image would bring the count to 24 and is refused; the
    // 8-byte one brings it to 16 and fits.
    deliveries_[0].second();
    EXPECT_EQ(replies_.on_the_way("main"), 8u);
    EXPECT_FALSE(image("rgba", json{{"rid", four}}).ok);
    EXPECT_TRUE(image("rgba", json{{"rid", two}}).ok);
    // Starts at 1 because the first task has already run; the reply just accepted has added a
    // fourth.
    for (std::size_t i = 1; i < deliveries_.size(); ++i) deliveries_[i].second();
    EXPECT_EQ(replies_.on_the_way("main"), 0u);
    EXPECT_EQ(replies_.on_the_way("other"), 0u);
    // A reply as large as the whole limit passes only when nothing else is on its way to that
    // page.
    EXPECT_EQ(image("rgba", json{{"rid", four}}).value, json(Bytes(16, 9)));
}

}  // namespace
}  // namespace qs
