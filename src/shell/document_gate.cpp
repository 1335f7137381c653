#include "shell/document_gate.hpp"

#include <algorithm>
#include <utility>

namespace qs {
namespace {

bool is_token(std::string_view text) noexcept {
    return text.size() == DocumentGate::kTokenLength && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_';
           });
}

}  // namespace

DocumentGate::~DocumentGate() {
    // What still waits had no document left to go to.
    if (!held_.empty()) count_dropped(held_.size());
}

DocumentGate::Arrival DocumentGate::arrive(std::string_view& body) {
    const std::string_view token = body.substr(0, kTokenLength);
    if (!is_token(token)) {
        count_dropped();
        return Arrival::kDropped;
    }
    if (body.size() == kTokenLength) {
        // A hello. Only a token that no document has used yet names a document: a late message of
        // one that has gone cannot bring its token back.
        if (token == current_ || ended(token)) return Arrival::kDropped;
        end_current();
        current_ = std::string(token);
        return Arrival::kHello;
    }
    if (current_.empty() || token != current_) {
        count_dropped();
        return Arrival::kDropped;
    }
    body.remove_prefix(kTokenLength);
    return Arrival::kCall;
}

std::unique_ptr<DocumentGate::CallTicket> DocumentGate::start_call() {
    if (*calls_ >= kCallsInFlight) return nullptr;
    return std::make_unique<CallTicket>(calls_);
}

void DocumentGate::navigation_started() { navigating_ = true; }

void DocumentGate::navigation_ended() {
    navigating_ = false;
    std::deque<Held> held = std::exchange(held_, {});
    held_bytes_ = 0;
    for (Held& h : held) deliver(h.document, std::move(h.message), h.send);
}

void DocumentGate::new_document() {
    navigating_ = false;
    end_current();
}

void DocumentGate::end_current() {
    if (!held_.empty()) count_dropped(held_.size());
    held_.clear();
    held_bytes_ = 0;
    // The calls the old document has in flight count against it alone.
    calls_ = std::make_shared<std::size_t>(0);
    if (current_.empty()) return;
    ended_.push_back(std::move(current_));
    if (ended_.size() > kEndedTokens) ended_.pop_front();
    current_.clear();
}

bool DocumentGate::ended(std::string_view token) const {
    return std::find(ended_.begin(), ended_.end(), token) != ended_.end();
}

void DocumentGate::deliver(const std::string& document, std::string message, const Send& send) {
    if (document.empty() || document != current_) {
        count_dropped();
        return;
    }
    if (navigating_) {
        if (held_.size() >= kHeldMessages || held_bytes_ + message.size() > kHeldBytes) {
            count_dropped();
            return;
        }
        held_bytes_ += message.size();
        held_.push_back({document, std::move(message), send});
        return;
    }
    // The JSON library writes an object as '{' and its members; the token goes in as the first one.
    if (message.size() > 2 && message.front() == '{') {
        message.insert(1, "\"doc\":\"" + document + "\",");
    }
    send(document, std::move(message));
}

void DocumentGate::count_dropped(std::uint64_t count) {
    dropped_total_ += count;
    log_.dropped(DroppedMessageLog::Clock::now(), count);
}

}  // namespace qs
