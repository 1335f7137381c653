// The gate between a web view's documents and the shell: which calls it lets through, and which
// replies and events reach which document.
#include "shell/document_gate.hpp"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qs {
namespace {

const std::string kFirst = "AAAAAAAAAAAAAAAAAAAAAA";
const std::string kSecond = "BBBBBBBBBBBBBBBBBBBBB_";
const std::string kThird = "ccccccccccccccccccccc-";

class DocumentGateTest : public ::testing::Test {
protected:
    DocumentGate::Arrival arrive(const std::string& text) {
        std::string_view body = text;
        const auto arrival = gate_.arrive(body);
        if (arrival == DocumentGate::Arrival::kCall) last_call_ = std::string(body);
        return arrival;
    }
    void deliver(const std::string& document, const std::string& message) {
        gate_.deliver(document, message,
                      [this](const std::string& to, std::string text) { sent_.push_back(to + " " + text); });
    }

    DocumentGate gate_;
    std::string last_call_;
    std::vector<std::string> sent_;
};

TEST_F(DocumentGateTest, OnlyTheNamedDocumentsCallsPassWithoutTheirToken) {
    using Arrival = DocumentGate::Arrival;
    struct Case {
        std::string text;
        Arrival expected;
    };
    // Before any hello nothing is let through; a hello names the document; only its calls pass.
    const std::vector<Case> cases = {
        {kFirst + "key1\n{}", Arrival::kDropped},
        {kFirst, Arrival::kHello},
        {kFirst, Arrival::kDropped},  // the same hello again names nothing new
        {kFirst + "key1\n{}", Arrival::kCall},
        {kSecond + "key2\n{}", Arrival::kDropped},
        {"short", Arrival::kDropped},
        {"", Arrival::kDropped},
        {std::string(21, 'A') + "!key3\n{}", Arrival::kDropped},  // not a token
        {std::string(22, '\0') + "key4\n{}", Arrival::kDropped},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(arrive(c.text), c.expected) << c.text;
    }
    EXPECT_EQ(last_call_, "key1\n{}");
}

TEST_F(DocumentGateTest, ADocumentThatHasGoneCannotNameItselfAgainNorCall) {
    ASSERT_EQ(arrive(kFirst), DocumentGate::Arrival::kHello);
    gate_.new_document();
    // The old document's late call, before and after the new one said hello.
    EXPECT_EQ(arrive(kFirst + "key1\n{}"), DocumentGate::Arrival::kDropped);
    EXPECT_EQ(arrive(kFirst), DocumentGate::Arrival::kDropped);
    EXPECT_EQ(arrive(kSecond), DocumentGate::Arrival::kHello);
    EXPECT_EQ(arrive(kFirst + "key1\n{}"), DocumentGate::Arrival::kDropped);
    EXPECT_EQ(arrive(kFirst), DocumentGate::Arrival::kDropped);
    EXPECT_EQ(gate_.current(), kSecond);
    // A document back from the back-forward cache names itself anew and takes over.
    EXPECT_EQ(arrive(kThird), DocumentGate::Arrival::kHello);
    EXPECT_EQ(arrive(kSecond + "key1\n{}"), DocumentGate::Arrival::kDropped);
    EXPECT_EQ(arrive(kThird + "key1\n{}"), DocumentGate::Arrival::kCall);
}

TEST_F(DocumentGateTest, MessagesReachTheirDocumentAloneAndNameIt) {
    arrive(kFirst);
    deliver(kFirst, R"({"id":1,"ok":true})");
    deliver(kSecond, R"({"id":2,"ok":true})");  // never the document shown
    gate_.new_document();
    deliver(kFirst, R"({"id":3,"ok":true})");  // its document has gone
    deliver("", R"({"id":4,"ok":true})");
    arrive(kSecond);
    deliver(kFirst, R"({"id":5,"ok":true})");
    deliver(kSecond, R"({"kind":"event"})");
    EXPECT_EQ(sent_, (std::vector<std::string>{kFirst + R"( {"doc":")" + kFirst + R"(","id":1,"ok":true})",
                                               kSecond + R"( {"doc":")" + kSecond + R"(","kind":"event"})"}));
    EXPECT_EQ(gate_.dropped(), 4u);
}

TEST_F(DocumentGateTest, ANavigationHoldsMessagesUntilItsOutcomeIsKnown) {
    arrive(kFirst);
    // The document stays (a download, a refused load): what waited goes to it, in order.
    gate_.navigation_started();
    deliver(kFirst, R"({"id":1})");
    deliver(kFirst, R"({"id":2})");
    EXPECT_TRUE(sent_.empty());
    gate_.navigation_ended();
    ASSERT_EQ(sent_.size(), 2u);
    EXPECT_NE(sent_[0].find(R"("id":1)"), std::string::npos);
    EXPECT_NE(sent_[1].find(R"("id":2)"), std::string::npos);

    // A new document comes: what waited for the old one is dropped, and calls of the old one too.
    sent_.clear();
    gate_.navigation_started();
    deliver(kFirst, R"({"id":3})");
    EXPECT_EQ(arrive(kFirst + "key\n{}"), DocumentGate::Arrival::kCall);  // still shown: it may call
    gate_.new_document();
    gate_.navigation_ended();
    EXPECT_TRUE(sent_.empty());
    EXPECT_EQ(arrive(kFirst + "key\n{}"), DocumentGate::Arrival::kDropped);
    EXPECT_EQ(gate_.dropped(), 2u);
}

TEST_F(DocumentGateTest, WhatANavigationHoldsIsBounded) {
    arrive(kFirst);
    gate_.navigation_started();
    for (std::size_t i = 0; i < DocumentGate::kHeldMessages + 10; ++i) deliver(kFirst, R"({"id":1})");
    const std::string big = "{\"x\":\"" + std::string(DocumentGate::kHeldBytes, 'x') + "\"}";
    deliver(kFirst, big);
    gate_.navigation_ended();
    EXPECT_EQ(sent_.size(), DocumentGate::kHeldMessages);
    EXPECT_EQ(gate_.dropped(), 11u);
}

TEST_F(DocumentGateTest, ADocumentHasABoundedNumberOfCallsInFlight) {
    arrive(kFirst);
    std::vector<std::unique_ptr<DocumentGate::CallTicket>> tickets;
    for (std::size_t i = 0; i < DocumentGate::kCallsInFlight; ++i) {
        tickets.push_back(gate_.start_call());
        ASSERT_TRUE(tickets.back()) << i;
    }
    EXPECT_FALSE(gate_.start_call());
    tickets.back()->end();  // answered
    EXPECT_TRUE(gate_.start_call());
    tickets.pop_back();  // an ended ticket counts once
    auto last = gate_.start_call();
    EXPECT_TRUE(last);
    EXPECT_FALSE(gate_.start_call());
    // The next document starts with none; the old document's calls ending later take nothing from it.
    gate_.new_document();
    arrive(kSecond);
    auto first = gate_.start_call();
    ASSERT_TRUE(first);
    tickets.clear();
    std::vector<std::unique_ptr<DocumentGate::CallTicket>> more;
    for (std::size_t i = 1; i < DocumentGate::kCallsInFlight; ++i) more.push_back(gate_.start_call());
    EXPECT_TRUE(more.back());
    EXPECT_FALSE(gate_.start_call());
}

}  // namespace
}  // namespace qs
