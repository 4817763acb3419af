/*
 * Checks Uuid's random generation, its text form, its parsing, and that comparison and hashing
 * follow the sixteen bytes. Random ids must be version 4 and upper case, and must stay distinct
 * over a thousand draws. Parse accepts either case, but only the exact hyphenated form of 36
 * characters.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <unordered_set>

#include "Utilities/Uuid.h"

using namespace pylonix;

TEST(Uuid, RandomIsVersion4UpperCaseAndUnique) {
    std::unordered_set<Uuid> seen;
    for (int i = 0; i < 1000; ++i) {
        const Uuid id = Uuid::random();
        const std::string text = id.string();
        ASSERT_EQ(text.size(), 36u);
        // Index 14 starts the third group, where the version digit sits; index 19 starts the
        // fourth, whose first digit must be 8, 9, A or B for the variant.
        EXPECT_EQ(text[14], '4') << text;                               // version
        EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos) << text;  // variant
        EXPECT_EQ(text.find_first_of("abcdef"), std::string::npos) << text;
        // Inserting into an unordered_set also relies on std::hash<Uuid> and equality.
        EXPECT_TRUE(seen.insert(id).second) << "duplicate " << text;
    }
}

TEST(Uuid, TextRoundTripsAndParseAcceptsEitherCase) {
    const auto upper = Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    const auto lower = Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    ASSERT_TRUE(upper && lower);
    EXPECT_EQ(*upper, *lower);
    EXPECT_EQ(lower->string(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    // Bytes follow the text order: the first two hex digits give bytes[0] and the last two give
    // bytes[15].
    EXPECT_EQ(upper->bytes[0], 0xE6);
    EXPECT_EQ(upper->bytes[15], 0x5F);

    const Uuid id = Uuid::random();
    EXPECT_EQ(Uuid::parse(id.string()), id);
}

TEST(Uuid, ParseRejectsMalformedText) {
    for (const char* text : {
             "",
             "E621E1F8C36C495A93FC0C247A3E6E5F",        // no hyphens
             "E621E1F8-C36C-495A-93FC-0C247A3E6E5",     // short
             "E621E1F8-C36C-495A-93FC-0C247A3E6E5F0",   // long
             "E621E1F-8C36C-495A-93FC-0C247A3E6E5F",    // hyphen moved
             "E621E1F8-C36C-495A-93FC_0C247A3E6E5F",    // wrong separator
             "G621E1F8-C36C-495A-93FC-0C247A3E6E5F",    // not hex
             "E621E1F8-C36C-495A-93FC-0C247A3E6E5 ",    // trailing space
             "{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}",  // braces
             "+621E1F8-C36C-495A-93FC-0C247A3E6E5F",
         }) {
        EXPECT_FALSE(Uuid::parse(text)) << text;
    }
}

TEST(Uuid, OrdersAndHashesByValue) {
    // The two ids differ only in their last byte, so ordering must reach it for a to sort first.
    const auto a = *Uuid::parse("00000000-0000-0000-0000-000000000001");
    const auto b = *Uuid::parse("00000000-0000-0000-0000-000000000002");
    EXPECT_LT(a, b);
    EXPECT_NE(a, b);
    EXPECT_EQ(std::hash<Uuid>{}(a), std::hash<Uuid>{}(*Uuid::parse(a.string())));
    std::set<Uuid> ordered{b, a};
    EXPECT_EQ(*ordered.begin(), a);
}
