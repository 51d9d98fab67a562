// The participant's other road: what only the room's key opens, and whose
// address a datagram teaches.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "demo/participant/datagram_intake.h"
#include "demo/participant/datagram_seal.h"
#include "demo/participant/other_road.h"
#include "demo/participant/peer_book.h"

namespace participant {
namespace {

// One key for both ends of a road; a datagram from a stranger is made with a different one.
const RoomKey kKey(std::string(32, 'k'));

// Usable inside expressions: a text that does not parse is reported as a failure and yields a
// zeroed address, so the test runs on.
sockaddr_in at(const std::string& text) {
    const auto address = parseAddress(text);
    EXPECT_TRUE(address) << text;
    return address.value_or(sockaddr_in{});
}

std::string addressOf(const PeerBook& book, const std::string& user) {
    const auto address = book.addressOf(user);
    return address ? addressText(*address) : "none";
}

TEST(RoomKey, OpensOnlyWhatItSealedUnchanged) {
    const std::string text = R"({"suId":"bob","seq":1})";
    const std::string sealed = kKey.seal(42, text);
    const auto opened = kKey.open(sealed.data(), sealed.size());
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->counter, 42u);
    EXPECT_EQ(opened->text, text);

    // Plain text, nothing at all, a datagram cut short, one with a byte too many, and the same
    // text and counter under another key.
    std::vector<std::string> refused = {text, "", sealed.substr(0, 43), sealed + "x",
                                        RoomKey(std::string(32, 'x')).seal(42, text)};
    // One flipped bit in each part of the datagram in turn. The counter has to be covered as well:
    // PeerBook trusts a higher counter to be newer, so an altered one could make an old datagram
    // count as the latest.
    for (const size_t at : {size_t{0}, size_t{5}, size_t{13}, sealed.size() - 1}) {
        std::string flipped = sealed;
        flipped[at] = static_cast<char>(flipped[at] ^ 1);  // magic, counter, MAC, text
        refused.push_back(flipped);
    }
    for (const std::string& datagram : refused)
        EXPECT_FALSE(kKey.open(datagram.data(), datagram.size())) << datagram.size();
    EXPECT_FALSE(kKey.open(nullptr, 64));
}

TEST(RoomKey, ComesFromTheEnvironmentAndIsLongEnough) {
    std::string error;
    // Cleared first, so that a key file set in the tester's environment can't take the place of
    // the variable under test.
    unsetenv("KIV_ROOM_KEY_FILE");
    setenv("KIV_ROOM_KEY", "short", 1);
    EXPECT_FALSE(RoomKey::fromEnvironment(error));
    EXPECT_NE(error.find("KIV_ROOM_KEY"), std::string::npos);
    // 30 characters are accepted, so the key need not be exactly 32 bytes like kKey.
    setenv("KIV_ROOM_KEY", "a key of the room, long enough", 1);
    const auto key = RoomKey::fromEnvironment(error);
    ASSERT_TRUE(key);
    const std::string sealed = key->seal(1, "{}");
    // A key built directly from the same text opens the datagram, so participants given the same
    // setting understand each other.
    EXPECT_TRUE(RoomKey("a key of the room, long enough").open(sealed.data(), sealed.size()));
    unsetenv("KIV_ROOM_KEY");
}

TEST(TakeDatagram, HandsOnSealedSignalsAndLearnsOnlyFromThem) {
    PeerBook book;
    book.announced("bob", at("10.0.0.2:7000"));
    const std::string signal = R"({"suId":"bob","seq":7,"actns":[]})";
    const std::string deep = std::string(1001, '[') + std::string(1001, ']');
    struct Case {
        std::string datagram;
        bool taken;
    };
    // Two of these carry the right seal and fail only on their contents. The address may therefore
    // be learned only after the text has been read, not as soon as the seal opens.
    const Case cases[] = {
        {signal, false},                           // not sealed: from anyone
        {RoomKey(std::string(32, 'x')).seal(9, signal), false},  // another room's key
        {kKey.seal(9, deep), false},               // sealed, but too deep to read
        {kKey.seal(9, "[1]"), false},              // sealed, but no object
        {std::string(60 * 1024, '['), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(takeDatagram(kKey, book, c.datagram.data(), c.datagram.size(),
                               at("192.0.2.9:1")).has_value(),
                  c.taken);
    }
    EXPECT_EQ(addressOf(book, "bob"), "10.0.0.2:7000") << "nothing unsealed teaches an address";

    // The same signal, now sealed with the room's key and sent from bob's host but another port.
    // Both are taken from it: the signal and the new port.
    const std::string sealed = kKey.seal(10, signal);
    const auto taken = takeDatagram(kKey, book, sealed.data(), sealed.size(), at("10.0.0.2:40001"));
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->text, signal);
    EXPECT_EQ(taken->sender, "bob");
    EXPECT_EQ(taken->seq, 7);
    EXPECT_EQ(addressOf(book, "bob"), "10.0.0.2:40001") << "a NAT gave bob another port";
}

// While the service road is down the other road is the room's only one:
// each copy goes twice, and what went in the seconds before it went down
// goes once more, since the service may have stored it without pushing it.
TEST(OtherRoad, SendsTwiceWhileTheServiceRoadIsDownAndRepeatsWhatWentJustBefore) {
    // Guards arrivals, which the receiver's callback fills while the test reads it.
    std::mutex mutex;
    std::map<int, int> arrivals;  // seq to datagrams taken in
    const auto count = [&](int seq) {
        std::lock_guard<std::mutex> lock(mutex);
        // Reading a seq not yet seen inserts a zero into the map, so even this lookup needs the
        // lock.
        return arrivals[seq];
    };
    // Returns as soon as the expected number is reached, or after 5 s with whatever came. It shows
    // that enough datagrams arrived, not that no more will follow.
    const auto waitForCount = [&](int seq, int expected) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (count(seq) < expected && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return count(seq);
    };
    PeerBook senderBook, receiverBook;
    OtherRoad sender, receiver;
    std::string error;
    // Port 0 lets the system pick a free one, so the receiver's address is known only after open
    // and is read from boundAddress below.
    ASSERT_TRUE(sender.open("127.0.0.1", 0, error)) << error;
    ASSERT_TRUE(receiver.open("127.0.0.1", 0, error)) << error;
    // The callback holds references to the mutex and the map. Both are declared before the roads,
    // so they outlive them.
    receiver.start(kKey, receiverBook, [&](const TakenSignal& signal) {
        std::lock_guard<std::mutex> lock(mutex);
        ++arrivals[signal.seq];
    }, EdgeFaults{});
    sender.start(kKey, senderBook, [](const TakenSignal&) {}, EdgeFaults{});
    const std::vector<sockaddr_in> to = {at(receiver.boundAddress())};
    const auto send = [&](int seq) {
        sender.send(R"({"suId":"bob","seq":)" + std::to_string(seq) + "}", to);
    };

    // A road starts out with the service road taken as live, so this goes once. The switch to
    // false below then repeats it, which makes two.
    send(1);
    EXPECT_EQ(waitForCount(1, 1), 1);
    sender.serviceRoadLive(false);
    EXPECT_EQ(waitForCount(1, 2), 2) << "sent just before the service road went down";
    send(2);
    EXPECT_EQ(waitForCount(2, 2), 2);
    sender.serviceRoadLive(false);  // told again: nothing more
    sender.serviceRoadLive(true);
    // One copy each again. If the road still took the service road to be down, seq 3 would arrive
    // twice.
    send(3);
    send(4);
    EXPECT_EQ(waitForCount(4, 1), 1);
    // Loopback keeps their order: any further datagram of 1 to 3 came before 4.
    EXPECT_EQ(count(1), 2);
    // The second serviceRoadLive(false) came just after seq 2 was sent; had it repeated the recent
    // signals again, 1 and 2 would both stand above two.
    EXPECT_EQ(count(2), 2);
    EXPECT_EQ(count(3), 1);
    // Both roads are stopped while the books and the map their callbacks use still exist.
    sender.stop();
    receiver.stop();
}

TEST(PeerBook, LearnsFromTheNewestDatagramOnly) {
    PeerBook book;
    book.announced("bob", at("10.0.0.2:7000"));
    struct Step {
        const char* from;
        std::uint64_t counter;
        const char* then;
    };
    // An address is taken only with a counter strictly above the highest one heard from that user.
    // After 5, a 4 and a second 5 change nothing, and 6 does.
    const Step steps[] = {
        {"10.0.0.2:1", 5, "10.0.0.2:1"},
        {"10.0.0.2:2", 4, "10.0.0.2:1"},    // older: delayed, or replayed from elsewhere
        {"192.0.2.9:9", 5, "10.0.0.2:1"},   // the same datagram again
        {"10.0.0.2:3", 6, "10.0.0.2:3"},
    };
    for (const Step& step : steps) {
        book.heardFrom("bob", at(step.from), step.counter);
        EXPECT_EQ(addressOf(book, "bob"), step.then) << step.from << " #" << step.counter;
    }
    // An announcement is compared with the one before it, not with the address in use: 7000 is no
    // longer current here, yet repeating it must not undo what the datagrams taught.
    book.announced("bob", at("10.0.0.2:7000"));
    EXPECT_EQ(addressOf(book, "bob"), "10.0.0.2:3") << "the same announcement changes nothing";
    book.announced("bob", at("10.0.0.2:7001"));
    EXPECT_EQ(addressOf(book, "bob"), "10.0.0.2:7001") << "bob started again elsewhere";
    // A new announcement replaces the address but keeps the highest counter, 6. Had the counter
    // been reset, this late datagram would win.
    book.heardFrom("bob", at("10.0.0.2:4"), 6);
    EXPECT_EQ(addressOf(book, "bob"), "10.0.0.2:7001") << "not from before the restart";
}

TEST(PeerBook, APeerFirstHeardOnTheOtherRoadHasAnAddress) {
    PeerBook book;
    // The first datagram counts even with counter 0, so an unknown peer can't simply be treated as
    // one last heard at 0. From then on the usual rule holds, and a second 0 is refused.
    book.heardFrom("carol", at("10.0.0.5:2"), 0);
    EXPECT_EQ(addressOf(book, "carol"), "10.0.0.5:2");
    book.heardFrom("carol", at("10.0.0.5:3"), 0);
    EXPECT_EQ(addressOf(book, "carol"), "10.0.0.5:2");
}

TEST(PeerBook, HoldsAtMostItsLimit) {
    PeerBook book;
    // Ten users more than fit. A full book turns new ones away, whether heard or announced, and
    // does not grow.
    for (size_t i = 0; i < PeerBook::maxPeers + 10; ++i)
        book.heardFrom("u" + std::to_string(i), at("10.0.0.3:1"), 1);
    book.announced("late", at("10.0.0.4:1"));
    EXPECT_EQ(book.all().size(), PeerBook::maxPeers);
    EXPECT_EQ(addressOf(book, "late"), "none");
}

}  // namespace
}  // namespace participant
