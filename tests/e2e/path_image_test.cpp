// The path, image and resources sets end to end: a Local page in a real window calls each command,
// and each way of getting one wrong, once; then it reloads and finds its images gone.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "e2e_fixture.hpp"
#include "image_fixtures.hpp"

namespace qs::e2e {
namespace {

using fixtures::Bytes;
using nlohmann::json;

// Adds one helper to the shared program fixture: it puts files into the test's home folder, so
// that from_path has real files to open by absolute path.
class PathImageTest : public ProgramTest {
protected:
    // Writes the bytes unchanged under the home folder and returns the full path as text, ready to
    // go into the page's data and into the expected error messages.
    std::string write(const std::string& name, const Bytes& bytes) {
        const auto path = home_.path() / name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement; the
        // whole file is on disk before its path is handed out.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path.string();
    }
};

// The shape of a successful call's report. The value may be any JSON: ok(1) becomes
// {"ok":true,"value":1}, and ok(nullptr) stands for a command that returns nothing, such as close.
json ok(json value) { return {{"ok", true}, {"value", std::move(value)}}; }
// The shape of a rejected call's report, where the value is the error message as plain text and is
// compared in full.
json refused(const std::string& text) { return {{"ok", false}, {"value", text}}; }

// The page script makes its calls one after another, awaiting each, because resource ids are
// handed out in order and the expected values name them: new gets 1, the two from_bytes calls 2
// and 3, from_path 4. Adding or moving a call that creates an image shifts the ids in the rows
// below.
TEST_F(PathImageTest, EachCommandAndEachErrorOnceThenAReloadFreesThePagesImages) {
    // The same pixels go into the PNG and into the expected answer of rgba, so decoding must give
    // them back exactly. Width and height differ, so swapping them would show in size.
    const Bytes pixels = fixtures::test_pattern(2, 1);
    const Bytes png = fixtures::png_file(2, 1, pixels);
    const std::string png_path = write("two.png", png);
    // A file that exists and can be read but holds no image, as opposed to the missing path, which
    // is never created: the two must fail with different messages.
    const std::string text_path = write("note.txt", {'n', 'o'});
    const std::string missing_path = (home_.path() / "missing.png").string();
    // Byte vectors become JSON arrays of numbers, which the page passes on as a list or wraps in a
    // Uint8Array. The cut copy loses 20 bytes: the 12 of the closing IEND chunk and 8 of the chunk
    // before it. The huge copy only declares 30000 × 30000, so it has to be refused by its
    // declared size.
    const json data = {
        {"png", png},
        {"cut", Bytes(png.begin(), png.end() - 20)},
        {"huge", fixtures::with_declared_size(png, 30000, 30000)},
        {"pngPath", png_path},
        {"textPath", text_path},
        {"missingPath", missing_path},
    };
    std::string data_text = data.dump();
    // The data sits inside an inline script, where "</script" in a path would end the element
    // early. JavaScript reads "<\/" as "</", so the values stay the same. The search resumes 3
    // characters on, just past the replacement.
    for (auto at = data_text.find("</"); at != std::string::npos; at = data_text.find("</", at + 3))
        data_text.replace(at, 2, "<\\/");
    server_.page("/", std::string(kCallScript) + "<body><script>const data = " + data_text + R"(;
const P = c => 'plugin:path|' + c, I = c => 'plugin:image|' + c;
(async () => {
  if (sessionStorage.getItem('kept')) {
    const kept = Number(sessionStorage.getItem('kept'));
    await call('reloaded-old', I('size'), {rid: kept});
    await call('reloaded-new', I('new'), {rgba: [9, 9, 9, 9], width: 1, height: 1});
    report('kept', kept);
    return;
  }
  await call('basename', P('basename'), {path: '/srv/a/b.png', ext: '.png'});
  await call('dirname', P('dirname'), {path: '/srv/a/b.png'});
  await call('extname', P('extname'), {path: '/srv/a/b.png'});
  await call('is_absolute', P('is_absolute'), {path: 'srv/a'});
  await call('join', P('join'), {paths: ['a', '../b', 'c/']});
  await call('normalize', P('normalize'), {path: '/a//b/./../c'});
  await call('resolve', P('resolve'), {paths: ['/x', 'y', '../z']});
  await call('resolve_directory', P('resolve_directory'), {directory: 'appData'});
  await call('path-missing', P('basename'), {});
  await call('path-type', P('dirname'), {path: 42});
  await call('path-nul', P('normalize'), {path: 'a\u0000b'});
  await call('path-long', P('extname'), {path: 'a'.repeat(40000)});
  await call('dir-unknown', P('resolve_directory'), {directory: 'attic'});
  await call('dir-absent', P('resolve_directory'), {directory: 'picture'});

  await call('new', I('new'), {rgba: [1, 2, 3, 4], width: 1, height: 1});
  await call('from_bytes', I('from_bytes'), new Uint8Array(data.png));
  await call('from_bytes-list', I('from_bytes'), {bytes: data.png});
  const fromPath = await window.QuillstoneBridge.invoke(I('from_path'), {path: data.pngPath});
  await call('size', I('size'), {rid: fromPath});
  await call('rgba', I('rgba'), {rid: fromPath});
  await call('close', 'plugin:resources|close', {rid: fromPath});
  await call('closed', I('size'), {rid: fromPath});
  await call('close-again', 'plugin:resources|close', {rid: fromPath});
  await call('new-length', I('new'), {rgba: [1, 2, 3], width: 1, height: 1});
  await call('new-huge', I('new'), {rgba: [], width: 100000, height: 1});
  await call('bytes-cut', I('from_bytes'), {bytes: data.cut});
  await call('bytes-huge', I('from_bytes'), new Uint8Array(data.huge));
  await call('path-absent', I('from_path'), {path: data.missingPath});
  await call('path-text', I('from_path'), {path: data.textPath});
  await call('rid-type', I('rgba'), {rid: 'one'});
  await call('rid-unknown', I('rgba'), {rid: 9999});

  sessionStorage.setItem('kept', String(fromPath - 1));
  location.reload();
})().catch(e => report('failed', e));
</script></body>)");
    // Started only once the page is registered, and held to the end of the test because the
    // reports awaited below come from this running program.
    auto program = start();

    const std::string app_data = (data_home() / "com.quillstone.app").string();
    // Path results follow by hand: join gives a/../b/c/, which shortens to b/c/ and keeps its last
    // slash; resolve gives /x/y/../z, so /x/z. Failed calls use up no id: after 4 come several
    // refused image calls, yet the first image after the reload is 5.
    const std::pair<const char*, json> rows[] = {
        {"basename", ok("b")},
        {"dirname", ok("/srv/a")},
        {"extname", ok(".png")},
        {"is_absolute", ok(false)},
        {"join", ok("b/c/")},
        {"normalize", ok("/a/c")},
        {"resolve", ok("/x/z")},
        {"resolve_directory", ok(app_data)},
        {"path-missing", refused("invalid args `path` for command `basename`: missing required key")},
        {"path-type",
         refused("invalid args `path` for command `dirname`: expected a text, got integer `42`")},
        {"path-nul",
         refused("invalid args `path` for command `normalize`: a path cannot contain a NUL character")},
        {"path-long",
         refused("invalid args `path` for command `extname`: a path of 40000 bytes is too long; at "
                 "most 32767 are allowed")},
        {"dir-absent", refused("this system has no picture directory")},
        {"new", ok(1)},
        {"from_bytes", ok(2)},
        {"from_bytes-list", ok(3)},
        {"size", ok({{"width", 2}, {"height", 1}})},
        {"rgba", ok(pixels)},
        {"close", ok(nullptr)},
        {"closed", refused("invalid args `rid` for command `size`: there is no resource with id 4")},
        {"close-again", refused("invalid args `rid` for command `close`: there is no resource with id 4")},
        {"new-length",
         refused("invalid args `rgba` for command `new`: expected 4 × width × height = 4 bytes, got 3")},
        {"new-huge",
         refused("invalid args `width` for command `new`: expected 1 to 16384 pixels, got 100000")},
        {"bytes-huge",
         refused("an image of 30000 × 30000 pixels is too large; at most 16384 pixels a side are "
                 "allowed")},
        {"path-absent", refused("cannot read `" + missing_path + "`: no such file")},
        {"path-text", refused("`" + text_path + "`: the data is not a PNG or ICO image")},
        {"rid-type",
         refused("invalid args `rid` for command `rgba`: expected a whole number, got string `one`")},
        {"rid-unknown", refused("invalid args `rid` for command `rgba`: there is no resource with id 9999")},
        // After the reload: the image the page kept (id 3) went with the page; ids go on from 5.
        {"reloaded-old", refused("invalid args `rid` for command `size`: there is no resource with id 3")},
        {"reloaded-new", ok(5)},
    };
    for (const auto& [name, expected] : rows) {
        const std::string text = wait_report(name);
        // A report that is not JSON ends the test here with its name and text, where json::parse
        // would throw without saying which call it was.
        ASSERT_TRUE(json::accept(text)) << name << ": " << text;
        EXPECT_EQ(json::parse(text), expected) << name;
    }
    // Rows whose text carries a reason of libpng's or the full list of names: their start is ours.
    const std::pair<const char*, std::string> starts[] = {
        {"bytes-cut", "the PNG image is corrupt: "},
        {"dir-unknown",
         "invalid args `directory` for command `resolve_directory`: unknown directory `attic`; known "
         "are appCache, "},
    };
    // These two calls were made among those above, so their reports are picked out by name, not by
    // order of arrival.
    for (const auto& [name, start] : starts) {
        const json result = json::parse(wait_report(name));
        EXPECT_EQ(result["ok"], false) << name;
        // Cutting the message to the length of the expected start compares only that part; a
        // shorter message is taken whole and fails the comparison.
        EXPECT_EQ(result["value"].get<std::string>().substr(0, start.size()), start) << name;
    }
    // Sent last and as plain text, not JSON. It shows that the second load ran to its end and that
    // the id it tried was really 3, not a missing or wrong stored value.
    EXPECT_EQ(wait_report("kept"), "3");
}

}  // namespace
}  // namespace qs::e2e
