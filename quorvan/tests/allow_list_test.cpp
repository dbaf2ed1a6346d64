/*
 * Checks which client addresses an allow list lets in. parse_allow_list splits the text into
 * usable ranges and rejected entries, address_bytes reads the peer, and address_allowed compares
 * the two. One test covers matching, the other what becomes of unreadable entries.
 */
#include "comm_network/allow_list.hpp"

#include <gtest/gtest.h>

namespace quorvan {
namespace {

struct Case {
    const char* list;
    const char* peer;
    bool allowed;
};

TEST(AllowList, MatchesAddressesAndPrefixes) {
    // The rows below keep pointers into this string, so it has to outlive them unchanged.
    const std::string def(kDefaultAllowedClients);
    const Case cases[] = {
        {def.c_str(), "127.0.0.1", true},
        {def.c_str(), "127.255.3.4", true},
        {def.c_str(), "10.1.2.3", true},
        {def.c_str(), "172.16.0.1", true},
        {def.c_str(), "172.31.255.255", true},
        {def.c_str(), "172.32.0.1", false},
        {def.c_str(), "192.168.1.20", true},
        {def.c_str(), "192.169.1.20", false},
        {def.c_str(), "169.254.10.1", true},
        {def.c_str(), "100.64.0.1", true},
        {def.c_str(), "100.128.0.1", false},
        {def.c_str(), "8.8.8.8", false},
        {def.c_str(), "::1", true},
        {def.c_str(), "::2", false},
        {def.c_str(), "fd12:3456::1", true},
        {def.c_str(), "fe80::1", true},
        {def.c_str(), "2001:db8::1", false},
        // A dual-stack socket shows IPv4 peers in their mapped form.
        {def.c_str(), "::ffff:192.168.1.20", true},
        {def.c_str(), "::ffff:8.8.8.8", false},
        {"203.0.113.7", "203.0.113.7", true},
        {"203.0.113.7", "203.0.113.8", false},
        {" 203.0.113.0/24 ; ;2001:db8::/32 ", "203.0.113.200", true},
        {" 203.0.113.0/24 ; ;2001:db8::/32 ", "2001:db8:ffff::1", true},
        {"0.0.0.0/0", "198.51.100.1", true},
        {"0.0.0.0/0", "2001:db8::1", false},
        {"10.0.0.0/8", "127.0.0.1", false},
        {"", "127.0.0.1", false},
        {"nonsense;300.1.1.1;10.0.0.0/33", "10.0.0.1", false},
    };
    for (const auto& c : cases) {
        const auto list = parse_allow_list(c.list);
        const auto peer = address_bytes(c.peer);
        // Stops here when the peer cannot be read, since the next line dereferences it.
        ASSERT_TRUE(peer) << c.peer;
        EXPECT_EQ(address_allowed(list, *peer), c.allowed) << c.list << " / " << c.peer;
    }
}

TEST(AllowList, KeepsWhatItCannotReadApart) {
    const auto list = parse_allow_list(
        "10.0.0.0/8;  host.example ;10.0.0.0/33;::1/129;1.2.3.4/x;192.168.1.1;0.0.0.0/-0;10.0.0.0/+8;10.0.0.0/");
    EXPECT_EQ(list.ranges.size(), 2u);
    // Rejected entries keep their order and lose the surrounding blanks. A prefix length must be
    // plain digits within the address size: a sign, a letter or nothing after the slash is
    // refused.
    EXPECT_EQ(list.rejected, (std::vector<std::string>{"host.example", "10.0.0.0/33", "::1/129", "1.2.3.4/x",
                                                       "0.0.0.0/-0", "10.0.0.0/+8", "10.0.0.0/"}));
    EXPECT_EQ(parse_allow_list(kDefaultAllowedClients).ranges.size(), 9u);
    EXPECT_TRUE(parse_allow_list(kDefaultAllowedClients).rejected.empty());
}

}  // namespace
}  // namespace quorvan
