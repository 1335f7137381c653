// The browser's keys, pressed through the X server at the real window: reload, back and forward,
// find; a key the page cancels stays the page's.
#include <gtest/gtest.h>

#include "e2e_fixture.hpp"

namespace qs::e2e {
namespace {

// Each page reports when it is shown ("/a 3": its path and how many fresh loads the tab has seen),
// the keys it cancels and the document they reached, the selection as it changes, and when the
// keyboard leaves it.
constexpr const char* kPageScript = R"(<script>
const doc = Math.random().toString(36).slice(2);
function record(name, value) {
  const request = new XMLHttpRequest();
  request.open('GET', '/report?name=' + name + '&value=' + encodeURIComponent(value), false);
  request.send();
}
window.addEventListener('pageshow', event => {
  let loads = Number(sessionStorage.getItem('loads') || 0);
  if (!event.persisted) sessionStorage.setItem('loads', ++loads);
  record('shown', location.pathname + ' ' + loads);
});
document.addEventListener('keydown', event => {
  if (location.pathname === '/b' && event.key === 'F5') {
    event.preventDefault();
    record('cancelled', doc);
  }
  if (event.key === 'x') record('x', doc);
  // A user's key: the engine keeps /a in the history for going back to.
  if (event.key === 'n') location.href = '/b';
});
document.addEventListener('selectionchange', () => record('selection', String(getSelection())));
// The keyboard left the page (for the find bar's entry).
window.addEventListener('blur', () => record('blur', doc));
</script><body><p>one needle, two needles</p></body>)";

using KeysTest = ProgramTest;

TEST_F(KeysTest, ReloadBackForwardAndFindWorkAndAKeyThePageCancelsStaysThePages) {
    server_.page("/a", kPageScript);
    server_.page("/b", kPageScript);
    server_.page("/", "<script>location.replace('/a')</script>");
    auto program = start();
    const auto window = x_.wait_for_window(program->pid(), 20s);
    ASSERT_TRUE(window);
    EXPECT_EQ(wait_report("shown"), "/a 1");
    x_.focus(window->id);

    x_.press_keys({"F5"});
    EXPECT_EQ(wait_report("shown"), "/a 2");
    x_.press_keys({"Control_L", "r"});
    EXPECT_EQ(wait_report("shown"), "/a 3");
    x_.press_keys({"n"});
    EXPECT_EQ(wait_report("shown"), "/b 4");

    x_.press_keys({"Alt_L", "Left"});
    EXPECT_TRUE(wait_report("shown").starts_with("/a ")) << "Alt+Left goes back";
    x_.press_keys({"Alt_L", "Right"});
    EXPECT_TRUE(wait_report("shown").starts_with("/b ")) << "Alt+Right goes forward";

    // /b cancels F5: no reload; the next key reaches the same document.
    x_.press_keys({"F5"});
    const std::string cancelled_in = wait_report("cancelled");
    x_.press_keys({"x"});
    EXPECT_EQ(wait_report("x"), cancelled_in);

    // Ctrl+F and a word: the engine selects the first match. The word is typed once the find bar
    // has the keyboard (a slow program would otherwise hand the first letters to the page).
    x_.press_keys({"Control_L", "f"});
    // (Documents left on the way may have reported a blur of their own.)
    std::string blurred;
    for (int i = 0; i < 20 && blurred != cancelled_in; ++i) blurred = wait_report("blur", 10s);
    ASSERT_EQ(blurred, cancelled_in);
    for (const char* key : {"n", "e", "e", "d", "l", "e"}) x_.press_keys({key});
    std::string selection;
    for (int i = 0; i < 20 && selection != "needle"; ++i) selection = wait_report("selection", 10s);
    EXPECT_EQ(selection, "needle");

    x_.request_close(window->id);
    EXPECT_EQ(program->wait(20s), 0) << program->stderr_text();
}

}  // namespace
}  // namespace qs::e2e
