#include "shared/VersionOrder.h"

#include <gtest/gtest.h>

namespace pellmar {
namespace {

TEST(VersionOrderTest, ComparesDecimalAndDottedVersions) {
    struct Case {
        const char* a;
        const char* b;
        int order;  // the sign of CompareVersions(a, b)
    } cases[] = {
        // At most one dot: the decimal reading that stored records rely on.
        {"1.9", "1.8", 1},
        {"1.8", "1.8", 0},
        {"1.10", "1.9", -1},       // read as 1.1
        {"1.80000001", "1.8", 0},  // within the tolerance
        {"1.8000002", "1.8", 1},
        {"２．０", "1.9", 1},  // full-width forms as ASCII
        {"", "0", 0},
        {"1", "", 1},
        {"2", "10", -1},
        // Two or more dots: part by part as whole numbers.
        {"1.2.10", "1.2.9", 1},
        {"1.2.4", "1.2.3", 1},
        {"2.0.1", "2.0", 1},  // was read as 2.0 and never offered
        {"1.2", "1.2.0", 0},
        {"1.2.0.0", "1.2", 0},
        {"1.10.0", "1.9.0", 1},
        {"1.02.3", "1.2.3", 0},                                             // leading zeros
        {"1.2.99999999999999999999999", "1.2.99999999999999999999998", 1},  // beyond 64 bits
        {"  1.2.3", "1.2.3", 0},
        {"1.2.3 beta", "1.2.3", 0},  // the leading version is read
        {"１．２．１０", "1.2.9", 1},
        {"1.2.3", "", 1},  // no version at all reads as 0
        {"", "0.0.1", -1},
        // Trap rows: dots without digits between do not make a dotted version.
        {"1..2", "1.2", -1},  // decimal: 1 against 1.2
        {"1.2.", "1.2", 0},
        {"1.2.x", "1.2", 0},
    };
    for (const Case& c : cases) {
        const int order = CompareVersions(c.a, c.b);
        EXPECT_EQ((order > 0) - (order < 0), c.order) << c.a << " vs " << c.b;
        const int reverse = CompareVersions(c.b, c.a);
        EXPECT_EQ((reverse > 0) - (reverse < 0), -c.order) << c.b << " vs " << c.a;
        EXPECT_EQ(IsNewerVersion(c.a, c.b), c.order > 0) << c.a << " vs " << c.b;
    }
}

TEST(VersionOrderTest, PublishableVersionsAreWholeDigitRunsJoinedByDots) {
    struct Case {
        const char* text;
        bool wellFormed;
    } cases[] = {
        {"1", true},       {"1.8", true},   {"1.10", true},    {"1.2.3", true}, {"10.0.0.12", true},
        {"", false},       {"1.", false},   {".5", false},     {"1..2", false}, {"1.2.3-beta", false},
        {"v1.2", false},   {" 1.2", false}, {"1.2 ", false},   {"1e3", false},  {"-1.2", false},
        {"１．２", false}, {"1,2", false},  {"1.2.3.", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsWellFormedVersion(c.text), c.wellFormed) << "\"" << c.text << "\"";
    }
}

}  // namespace
}  // namespace pellmar
