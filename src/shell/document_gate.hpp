// Which document of a web view the shell talks to.
//
// A web view shows one document after another, and the engine hands a message to whatever document
// is shown when it arrives. So every document names itself: its page side draws a token of 128
// random bits when it starts, where no script of another document can read it, says it once alone
// (the hello) and puts it in front of every call. The gate keeps the token of the document shown
// now, lets through only calls that carry it, and hands a reply or an event on only while that
// document is still the one shown; whatever is meant for a document that has gone is dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/dropped_message_log.hpp"

namespace qs {

class DocumentGate {
public:
    // Hands one message on to the web view's page. `document` is the token of the document it is
    // for, which the engine's side checks again where it can.
    using Send = std::function<void(const std::string& document, std::string message)>;

    // A token: 22 characters of base64url, 128 bits.
    static constexpr std::size_t kTokenLength = 22;
    // What a navigation in progress holds back for the document it may replace; past this the
    // messages are dropped.
    static constexpr std::size_t kHeldMessages = 1024;
    static constexpr std::size_t kHeldBytes = std::size_t{16} << 20;
    // Tokens of documents that have gone, kept so that a late message of theirs cannot name itself
    // again. A late message comes within moments of its document's end; a document restored from
    // the engine's back-forward cache draws a new token.
    static constexpr std::size_t kEndedTokens = 64;

    enum class Arrival {
        kCall,   // a call of the document shown: the token has been taken off the body
        kHello,  // a document named itself
        kDropped,
    };

    DocumentGate() = default;
    // Counts what still waits as dropped.
    ~DocumentGate();
    DocumentGate(const DocumentGate&) = delete;
    DocumentGate& operator=(const DocumentGate&) = delete;

    // Sorts one message from the page side. A hello with a token never seen before makes that
    // document the one shown (a document starts, or comes back from the back-forward cache). A call
    // is let through, without its token, only when its token is the shown document's.
    Arrival arrive(std::string_view& body);

    // The token of the document shown now; empty before the first hello after a new document.
    [[nodiscard]] const std::string& current() const noexcept { return current_; }

    // The web view started a navigation that may replace the document: messages for it wait.
    void navigation_started();
    [[nodiscard]] bool navigating() const noexcept { return navigating_; }
    // That navigation ended and the document stayed (a download, a refused or failed load): what
    // waited goes to it now.
    void navigation_ended();
    // A new document replaced the old one: the old token ends, with what waited for it.
    void new_document();

    // Hands `message`, one JSON object, to the document `document` if it is still the one shown;
    // holds it while a navigation may replace that document, and drops it otherwise. The object
    // gets a "doc" member with the token.
    void deliver(const std::string& document, std::string message, const Send& send);

    // A call of the document shown, from the moment it is let through until it is answered or its
    // answer is dropped. A document may have at most kCallsInFlight of them.
    class CallTicket {
    public:
        explicit CallTicket(std::shared_ptr<std::size_t> count) : count_(std::move(count)) { ++*count_; }
        ~CallTicket() { end(); }
        CallTicket(const CallTicket&) = delete;
        CallTicket& operator=(const CallTicket&) = delete;
        void end() noexcept {
            if (count_) --*count_;
            count_.reset();
        }

    private:
        std::shared_ptr<std::size_t> count_;
    };
    static constexpr std::size_t kCallsInFlight = 256;
    // A ticket for a call of the document shown now; none while it has kCallsInFlight already.
    [[nodiscard]] std::unique_ptr<CallTicket> start_call();

    // Messages dropped so far because their document had gone.
    [[nodiscard]] std::uint64_t dropped() const noexcept { return dropped_total_; }

private:
    struct Held {
        std::string document;
        std::string message;
        Send send;
    };

    void end_current();
    void count_dropped(std::uint64_t count = 1);
    [[nodiscard]] bool ended(std::string_view token) const;

    std::string current_;
    // Calls in flight of the document shown now.
    std::shared_ptr<std::size_t> calls_ = std::make_shared<std::size_t>(0);
    bool navigating_ = false;
    std::deque<Held> held_;
    std::size_t held_bytes_ = 0;
    std::deque<std::string> ended_;
    std::uint64_t dropped_total_ = 0;
    DroppedMessageLog log_{"command bridge: dropped a message that belongs to no document shown now",
                           "messages that belong to no document shown now"};
};

}  // namespace qs
