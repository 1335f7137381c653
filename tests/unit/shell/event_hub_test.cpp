// The event hub over a delivery that records one message per web view.
#include "shell/event_hub.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace qs {
namespace {

using nlohmann::json;

// Holds a hub whose delivery callback parses each message and appends it to `messages_`. Records
// pile up until delivered() or a clear() empties them, so a test must do one or the other between
// two emits it wants to tell apart.
class Events : public ::testing::Test {
protected:
    // Registers `handler` of `webview`'s page for `event` from `target`; the listener's id.
    std::uint64_t listen(const std::string& webview, const std::string& event, EventTarget target,
                         std::int64_t handler) {
        auto id = hub_.listen(webview, event, std::move(target), handler);
        // The error is streamed only when the expectation fails, so it is not read from a
        // successful result. A failure gives 0 and lets the test run on.
        EXPECT_TRUE(id) << id.error();
        return id ? *id : 0;
    }

    // The messages handed on since the last look, as "<webview> <handler ids>", in order.
    std::vector<std::string> delivered() {
        std::vector<std::string> out;
        for (const auto& [webview, message] : messages_)
            out.push_back(webview + " " + message["handlers"].dump());
        // Emptying the list here makes each look show only what came since the one before.
        messages_.clear();
        return out;
    }

    static EventTarget window(const std::string& label) { return {EventTarget::Kind::kWindow, label}; }
    static EventTarget webview(const std::string& label) { return {EventTarget::Kind::kWebview, label}; }

    // Declared ahead of `hub_`, as is `on_delivery_`, so both outlive the hub whose callback uses
    // them.
    std::vector<std::pair<std::string, json>> messages_;
    // Called with each message's web view once it is recorded; may reach back into the hub.
    std::function<void(std::string_view)> on_delivery_;
    EventHub hub_{[this](std::string_view webview_label, std::string message) {
        // The message is recorded before the hook runs, so a hook that changes the hub cannot hide
        // the delivery that set it off. Text that is not JSON makes the parse throw and fails the
        // test.
        messages_.emplace_back(std::string(webview_label), json::parse(message));
        if (on_delivery_) on_delivery_(webview_label);
    }};
};

TEST_F(Events, EmitReachesEveryListenerOfTheEventInOneMessagePerPage) {
    listen("main", "chat:typing", {}, 1);
    listen("main", "chat:typing", window("main"), 2);
    listen("other", "chat:typing", webview("other"), 3);
    listen("main", "chat:sent", {}, 4);

    // The result counts listeners, not messages: handlers 1, 2 and 3 make 3, while "main" gets its
    // two in a single message. A plain emit passes over the targets the listeners registered with.
    EXPECT_EQ(hub_.emit("chat:typing", {{"who", "ann"}}), 3u);
    ASSERT_EQ(messages_.size(), 2u);
    EXPECT_EQ(messages_[0].first, "main");
    // The whole object is compared, so an added or missing field fails here too.
    EXPECT_EQ(messages_[0].second, (json{{"kind", "event"},
                                         {"event", "chat:typing"},
                                         {"handlers", {1, 2}},
                                         {"payload", {{"who", "ann"}}}}));
    EXPECT_EQ(messages_[1].first, "other");
    EXPECT_EQ(messages_[1].second["handlers"].dump(), "[3]");
    messages_.clear();

    // No payload is null; an event nobody listens to goes nowhere.
    EXPECT_EQ(hub_.emit("chat:sent", nullptr), 1u);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].second["payload"], nullptr);
    EXPECT_EQ(messages_[0].second["event"], "chat:sent");
    messages_.clear();
    EXPECT_EQ(hub_.emit("chat:nobody", 1), 0u);
    EXPECT_EQ(hub_.emit("chat:Typing", 1), 0u) << "names are matched exactly";
    EXPECT_TRUE(messages_.empty());
}

// A listener is reached when its target has the same kind and label as the one emitted to, or when
// it registered for any target. The page that registered it plays no part in the match.
TEST_F(Events, EmitToReachesTheTargetsListenersAndThoseOfAnyTarget) {
    listen("main", "e", {}, 1);
    listen("main", "e", window("main"), 2);
    listen("main", "e", webview("main"), 3);
    listen("other", "e", window("other"), 4);
    listen("other", "e", webview("main"), 5);  // a page may listen to another web view's target
    listen("other", "e", window("main"), 6);
    listen("other", "f", window("main"), 7);  // another event

    struct Case {
        EventTarget target;
        std::size_t listeners;
        std::vector<std::string> reached;
    };
    // For window("main"), handler 1 matches as an any-target listener and 2 and 6 by kind and
    // label; 3 and 5 share the label but are of the web view kind, so the count is 3. Emitting to
    // the default target reaches only handler 1: unlike emit(), it does not mean everybody.
    const Case cases[] = {
        {window("main"), 3, {"main [1,2]", "other [6]"}},
        {webview("main"), 3, {"main [1,3]", "other [5]"}},
        {window("other"), 2, {"main [1]", "other [4]"}},
        {webview("other"), 1, {"main [1]"}},
        {window("gone"), 1, {"main [1]"}},
        {EventTarget{}, 1, {"main [1]"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target.label + " " + std::to_string(static_cast<int>(c.target.kind)));
        EXPECT_EQ(hub_.emit_to(c.target, "e", "x"), c.listeners);
        EXPECT_EQ(delivered(), c.reached);
        // has_listeners must agree with emit_to. Even window("gone") has one, since handler 1
        // listens for any target.
        EXPECT_TRUE(hub_.has_listeners(c.target, "e"));
    }
    // "f" has no any-target listener to fall back on, so a target other than window("main")
    // reaches nobody.
    EXPECT_EQ(hub_.emit_to(window("other"), "f", nullptr), 0u);
    EXPECT_TRUE(messages_.empty());
    EXPECT_FALSE(hub_.has_listeners(window("other"), "f"));
    EXPECT_TRUE(hub_.has_listeners(window("main"), "f"));
    EXPECT_FALSE(hub_.has_listeners(window("main"), "g"));
}

TEST_F(Events, UnlistenRemovesOnlyThePagesOwnListener) {
    const std::uint64_t first = listen("main", "e", {}, 1);
    const std::uint64_t second = listen("main", "e", {}, 2);
    const std::uint64_t theirs = listen("other", "e", {}, 3);
    EXPECT_EQ(hub_.listener_count(), 3u);

    // An id counts only together with the page that registered it, so naming another page's id
    // returns false and leaves that listener in place.
    EXPECT_FALSE(hub_.unlisten("main", theirs)) << "another page's listener";
    EXPECT_FALSE(hub_.unlisten("main", 424242));
    EXPECT_TRUE(hub_.unlisten("main", first));
    EXPECT_FALSE(hub_.unlisten("main", first)) << "the second time";
    // Of the four attempts just one removed something, which takes the count from 3 to 2.
    EXPECT_EQ(hub_.listener_count(), 2u);
    EXPECT_EQ(hub_.emit("e", nullptr), 2u);
    EXPECT_EQ(delivered(), (std::vector<std::string>{"main [2]", "other [3]"}));

    // Once the event's last listener has gone, it reaches nobody.
    EXPECT_TRUE(hub_.unlisten("main", second));
    EXPECT_TRUE(hub_.unlisten("other", theirs));
    EXPECT_EQ(hub_.listener_count(), 0u);
    EXPECT_EQ(hub_.emit("e", nullptr), 0u);
    EXPECT_FALSE(hub_.has_listeners({}, "e"));
    EXPECT_TRUE(messages_.empty());
}

// If ids were reused, a page's late unlisten of a listener already gone could remove a newer one.
// Neither unlisten nor forget_webview may therefore bring an old id back.
TEST_F(Events, ListenerIdsAreNeverHandedOutTwiceInARun) {
    std::vector<std::uint64_t> ids;
    ids.push_back(listen("main", "e", {}, 1));
    ids.push_back(listen("other", "e", {}, 1));
    ASSERT_TRUE(hub_.unlisten("main", ids[0]));
    ids.push_back(listen("main", "e", {}, 1));
    hub_.forget_webview("other");
    ids.push_back(listen("other", "e", {}, 1));
    // Strictly rising ids are also distinct, and the order holds across pages.
    for (std::size_t i = 1; i < ids.size(); ++i) EXPECT_GT(ids[i], ids[i - 1]) << i;
    // The page's own handler numbers are its business: the same one twice is two listeners.
    listen("main", "e", {}, 1);
    // Three are live: the two registered for "main" after its first was removed, and the one
    // "other" registered after being forgotten.
    EXPECT_EQ(hub_.emit("e", nullptr), 3u);
    EXPECT_EQ(delivered(), (std::vector<std::string>{"main [1,1]", "other [1]"}));
}

// Listeners go by the page that registered them, not by the target they name. Handler 2 aims at
// window("other") but belongs to "main", so it goes; handler 3 aims at webview("main") but belongs
// to "other", so it stays.
TEST_F(Events, APageThatGoesTakesItsListenersAndNoOneElses) {
    const std::uint64_t mine = listen("main", "e", {}, 1);
    listen("main", "f", window("other"), 2);
    const std::uint64_t theirs = listen("other", "e", webview("main"), 3);
    hub_.forget_webview("main");
    EXPECT_EQ(hub_.listener_count(), 1u);
    EXPECT_EQ(hub_.emit("e", nullptr), 1u);
    EXPECT_EQ(delivered(), std::vector<std::string>{"other [3]"});
    EXPECT_EQ(hub_.emit_to(window("other"), "f", nullptr), 0u);
    // Forgetting the page has already removed this listener, so there is nothing left to unlisten.
    EXPECT_FALSE(hub_.unlisten("main", mine));
    EXPECT_TRUE(hub_.unlisten("other", theirs));
    // A web view nothing was registered for is no fault.
    hub_.forget_webview("never");
    EXPECT_EQ(hub_.listener_count(), 0u);
}

TEST_F(Events, DeliveryThatReachesBackIntoTheHubHandsOnEveryMessageOfTheEmit) {
    listen("main", "e", {}, 1);
    listen("other", "e", {}, 2);
    // The first page's delivery finds both pages gone (as a closing window would).
    on_delivery_ = [this](std::string_view) {
        hub_.forget_webview("main");
        hub_.forget_webview("other");
    };
    // The first delivery removes both listeners while the emit is still running, yet both messages
    // must go out and both count. An emit that walked the live listeners while delivering would
    // lose the second or read a removed entry.
    EXPECT_EQ(hub_.emit("e", nullptr), 2u);
    EXPECT_EQ(delivered(), (std::vector<std::string>{"main [1]", "other [2]"}));
    // The removals do take effect: only the emit already under way still reaches the two pages.
    EXPECT_EQ(hub_.listener_count(), 0u);
    on_delivery_ = nullptr;
    EXPECT_EQ(hub_.emit("e", nullptr), 0u);
    EXPECT_TRUE(messages_.empty());
}

TEST_F(Events, APageHoldsABoundedNumberOfListeners) {
    // The limit is built into the expected text, so changing the constant does not break this
    // test.
    const std::string refusal = "a page holds at most " + std::to_string(kMostListenersPerPage) +
                                " listeners; unlisten one before adding another";
    std::uint64_t last = 0;
    for (std::size_t i = 0; i < kMostListenersPerPage; ++i) {
        // Listeners of every event count together.
        auto id = hub_.listen("main", i % 2 == 0 ? "e" : "f", {}, static_cast<std::int64_t>(i));
        ASSERT_TRUE(id) << i << ": " << id.error();
        // Keeps the newest id, which is unlistened further down to free one place.
        last = *id;
    }
    const auto refused = hub_.listen("main", "g", {}, 0);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), refusal);
    EXPECT_EQ(hub_.listener_count(), kMostListenersPerPage);
    EXPECT_FALSE(hub_.has_listeners({}, "g")) << "a refused listener is not kept";

    // Another page counts its own; an unlisten makes room for one, and a new document for all.
    EXPECT_TRUE(hub_.listen("other", "e", {}, 0));
    ASSERT_TRUE(hub_.unlisten("main", last));
    EXPECT_TRUE(hub_.listen("main", "g", {}, 0));
    // The unlisten left room for one and the listen just before took it, so the page is full
    // again.
    EXPECT_EQ(hub_.listen("main", "g", {}, 0).error(), refusal);
    hub_.forget_webview("main");
    EXPECT_EQ(hub_.listener_count(), 1u);
    // Filling the page up to the limit once more shows that forgetting it reset its count in full.
    for (std::size_t i = 0; i < kMostListenersPerPage; ++i) ASSERT_TRUE(hub_.listen("main", "e", {}, 0)) << i;
}

TEST_F(Events, EventNamesAreCheckedWhereverTheyAreRegistered) {
    const std::string longest(kLongestEventName, 'a');
    for (const std::string& good :
         {std::string("a"), std::string("menu:activated"), std::string("Az09-/:_"), longest}) {
        // Shortens the trace, since one of the names is as long as the limit allows.
        SCOPED_TRACE(good.substr(0, 20));
        EXPECT_TRUE(EventHub::check_name(good));
        EXPECT_TRUE(hub_.listen("main", good, {}, 1));
    }
    const std::string allowed = ": only letters, digits, '-', '/', ':' and '_' are allowed";
    // The overlong name is made of letters only, so its length is the one thing wrong with it. The
    // last name has 71 bytes, within the limit but with a bad final character; the message shows
    // 64 of them and then "...".
    const std::pair<std::string, std::string> bad[] = {
        {"", "an event name cannot be empty"},
        {longest + "a", "an event name is at most 1024 bytes long; this one has 1025"},
        {"a b", "invalid event name \"a b\"" + allowed},
        {"a.b", "invalid event name \"a.b\"" + allowed},
        {"a*", "invalid event name \"a*\"" + allowed},
        // A long name is shown by its first 64 bytes.
        {std::string(70, 'x') + "!", "invalid event name \"" + std::string(64, 'x') + "...\"" + allowed},
    };
    // The good names above left listeners behind, so the count is compared with this value and not
    // with zero.
    const std::size_t held = hub_.listener_count();
    for (const auto& [name, error] : bad) {
        SCOPED_TRACE(name.substr(0, 20));
        const auto checked = EventHub::check_name(name);
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error(), error);
        // listen() must refuse with the same text as check_name(), so a page gets one wording for
        // one mistake.
        const auto listened = hub_.listen("main", name, {}, 1);
        ASSERT_FALSE(listened);
        EXPECT_EQ(listened.error(), error);
    }
    EXPECT_EQ(hub_.listener_count(), held);
}

TEST_F(Events, TargetsAreReadFromThePagesJson) {
    // A null target means any target, and so does the kind "any", whose label is dropped: the
    // result equals a default EventTarget.
    const std::pair<json, EventTarget> good[] = {
        {nullptr, EventTarget{}},
        {{{"kind", "any"}}, EventTarget{}},
        {{{"kind", "any"}, {"label", "ignored"}}, EventTarget{}},
        {{{"kind", "window"}, {"label", "main"}}, window("main")},
        {{{"kind", "webview"}, {"label", "main"}}, webview("main")},
    };
    for (const auto& [given, wanted] : good) {
        SCOPED_TRACE(given.dump());
        const auto read = EventTarget::from_json(given, "target");
        ASSERT_TRUE(read) << read.error();
        EXPECT_EQ(*read, wanted);
    }
    const std::string kinds = "invalid `target`: `kind` must be \"any\", \"window\" or \"webview\"";
    // An empty object is written json::object() because a default json value is null, which is
    // accepted. Kinds match by case, so "Window" is refused, and an empty label is treated like a
    // missing one or one that is not text.
    const std::pair<json, std::string> bad[] = {
        {5, "invalid `target`: expected an object with a `kind`"},
        {"window", "invalid `target`: expected an object with a `kind`"},
        {json::object(), kinds},
        {{{"kind", 1}}, kinds},
        {{{"kind", "frame"}, {"label", "main"}}, kinds},
        {{{"kind", "Window"}, {"label", "main"}}, kinds},
        {{{"kind", "window"}}, "invalid `target`: a window target needs a `label` text"},
        {{{"kind", "window"}, {"label", ""}}, "invalid `target`: a window target needs a `label` text"},
        {{{"kind", "webview"}, {"label", 5}}, "invalid `target`: a webview target needs a `label` text"},
    };
    for (const auto& [given, error] : bad) {
        SCOPED_TRACE(given.dump());
        const auto read = EventTarget::from_json(given, "target");
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), error);
    }
}

}  // namespace
}  // namespace qs
