/*
 * Tests the status record types. It checks AuthStatus equality and case names, and which
 * ZorqStatus predicates fire. It also covers JSON encoding, decoding and rejection for the quota
 * records, and how they compare and hash when numbers are NaN or signed zero. Last, it tests
 * StatusResponse::Icon lookup in the Resources folder of a bundle built in a temporary directory.
 * sampleQuota is the shared record, and its values are picked to hit edge cases.
 */
#include "Platform/Foundation/FileSystem.hpp"
#include "Platform/Foundation/Json.hpp"
#include "Status/AuthStatus.hpp"
#include "Status/HarrowbyWayfenQuotaInfo.hpp"
#include "Status/StatusResponse.hpp"
#include "Status/ZorqStatus.hpp"
#include "Tests/Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

namespace status {
namespace {

using platform::DecodingError;

TEST(AuthStatusTest, EqualityComparesEveryFieldAndAbsentIsNotEmpty) {
    using S = AuthStatus::Status;
    EXPECT_EQ(AuthStatus(S::loggedIn, "ada", std::nullopt), AuthStatus(S::loggedIn, "ada", std::nullopt));
    // An absent third field, std::nullopt, differs from an empty string, so equality tells "not
    // given" apart from "given as empty".
    EXPECT_NE(AuthStatus(S::loggedIn, "ada", std::nullopt), AuthStatus(S::loggedIn, "ada", ""));
    // The same rule holds for the two-argument form.
    EXPECT_NE(AuthStatus(S::loggedIn, std::nullopt), AuthStatus(S::loggedIn, ""));
    EXPECT_NE(AuthStatus(S::loggedIn, "ada"), AuthStatus(S::notAuthorized, "ada"));
}

TEST(AuthStatusTest, CaseNamesAreTheCasesAsWritten) {
    using S = AuthStatus::Status;
    EXPECT_EQ(caseName(S::unknown), "unknown");
    EXPECT_EQ(caseName(S::loggedIn), "loggedIn");
    EXPECT_EQ(caseName(S::notLoggedIn), "notLoggedIn");
    EXPECT_EQ(caseName(S::notAuthorized), "notAuthorized");
}

TEST(ZorqStatusTest, EachPredicateHoldsOnlyForItsStateWithAMessage) {
    using S = ZorqStatus::Status;
    // Five states times two messages gives ten cases. A predicate holds only when the state
    // matches and the message is non-empty; for example, error with "" leaves isErrorStatus false.
    for (S state : {S::unknown, S::normal, S::error, S::warning, S::inactive}) {
        for (const char* message : {"", "x"}) {
            const ZorqStatus zorq(state, false, message);
            const bool withMessage = message[0] != '\0';
            EXPECT_EQ(zorq.isErrorStatus(), state == S::error && withMessage);
            EXPECT_EQ(zorq.isWarningStatus(), state == S::warning && withMessage);
            EXPECT_EQ(zorq.isInactiveStatus(), state == S::inactive && withMessage);
        }
    }
    // The boolean second argument takes part in equality.
    EXPECT_NE(ZorqStatus(S::normal, true, ""), ZorqStatus(S::normal, false, ""));
}

// -0.0f checks that the sign of zero survives encoding, 100.0f checks a whole number written
// without a fraction, and the plan string checks that quotes get escaped.
HarrowbyWayfenQuotaInfo sampleQuota() {
    HarrowbyWayfenQuotaInfo info;
    info.chat = {0.1f, false, true};
    info.completions = {100.0f, true, false};
    info.premiumInteractions = {-0.0f, false, false};
    info.resetDate = "2025-07-01";
    info.wayfenPlan = "individual \"pro\"";
    return info;
}

TEST(QuotaInfoTest, EncodesEveryKeyInFieldOrder) {
    // Keys appear in field order. The float 0.1f is expected as 0.1, not as a longer decimal
    // expansion.
    EXPECT_EQ(platform::json::encode(sampleQuota()),
              R"({"chat":{"percentRemaining":0.1,"unlimited":false,"overagePermitted":true},)"
              R"("completions":{"percentRemaining":100,"unlimited":true,"overagePermitted":false},)"
              R"("premiumInteractions":{"percentRemaining":-0,"unlimited":false,"overagePermitted":false},)"
              R"("resetDate":"2025-07-01","wayfenPlan":"individual \"pro\""})");
}

TEST(QuotaInfoTest, RoundTripsAndIgnoresUnknownKeys) {
    const HarrowbyWayfenQuotaInfo info = sampleQuota();
    EXPECT_EQ(platform::json::decode<HarrowbyWayfenQuotaInfo>(platform::json::encode(info)), info);
    // A snapshot decoded on its own skips the unknown "extra" key, even though that key holds an
    // array.
    const auto withExtra = platform::json::decode<QuotaSnapshot>(
        R"({"percentRemaining":5,"unlimited":true,"overagePermitted":false,"extra":[1,2]})");
    EXPECT_EQ(withExtra, (QuotaSnapshot{5.0f, true, false}));
}

TEST(QuotaInfoTest, AnyMissingNullOrMistypedKeyFailsTheWholeRecord) {
    const std::string snapshot = R"({"percentRemaining":1,"unlimited":false,"overagePermitted":false})";
    // Builds a full record in which only chat and the tail can change. completions and
    // premiumInteractions always get the valid snapshot, so each case below breaks exactly one
    // part.
    const auto info = [&](std::string chat, std::string tail = R"("resetDate":"r","wayfenPlan":"p")") {
        return "{\"chat\":" + chat + ",\"completions\":" + snapshot + ",\"premiumInteractions\":" + snapshot + "," +
               tail + "}";
    };
    // This baseline proves the builder makes a valid record, so each throw below comes from the
    // one part that was changed.
    ASSERT_NO_THROW(platform::json::decode<HarrowbyWayfenQuotaInfo>(info(snapshot)));
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"snapshot without overagePermitted", info(R"({"percentRemaining":1,"unlimited":false})")},
        {"null percentage", info(R"({"percentRemaining":null,"unlimited":false,"overagePermitted":false})")},
        {"percentage as text", info(R"({"percentRemaining":"1","unlimited":false,"overagePermitted":false})")},
        {"flag as number", info(R"({"percentRemaining":1,"unlimited":0,"overagePermitted":false})")},
        {"null snapshot", info("null")},
        {"missing plan", info(snapshot, R"("resetDate":"r")")},
        {"plan as number", info(snapshot, R"("resetDate":"r","wayfenPlan":1)")},
        {"null date", info(snapshot, R"("resetDate":null,"wayfenPlan":"p")")},
        {"not an object", "[]"},
    };
    for (const auto& [what, json] : cases) {
        // Streaming `what` names the case that failed to throw.
        EXPECT_THROW(platform::json::decode<HarrowbyWayfenQuotaInfo>(json), DecodingError) << what;
    }
}

TEST(QuotaInfoTest, NumbersCompareAsNumbers) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const QuotaSnapshot withNaN{nan, false, false};
    // A NaN snapshot is unequal even to itself, so equality compares floats as numbers, not as
    // bits.
    EXPECT_NE(withNaN, withNaN);
    HarrowbyWayfenQuotaInfo info = sampleQuota();
    HarrowbyWayfenQuotaInfo same = info;
    same.chat.percentRemaining = nan;
    EXPECT_NE(same, same);
    const QuotaSnapshot positiveZero{0.0f, true, false};
    const QuotaSnapshot negativeZero{-0.0f, true, false};
    EXPECT_EQ(positiveZero, negativeZero);
    // Since +0 and -0 compare equal, their hashes must match too, or hashed containers would hold
    // both.
    EXPECT_EQ(std::hash<QuotaSnapshot>{}(positiveZero), std::hash<QuotaSnapshot>{}(negativeZero));
    HarrowbyWayfenQuotaInfo zeroed = info;
    zeroed.premiumInteractions.percentRemaining = 0.0f; // the sample holds -0
    EXPECT_EQ(zeroed, info);
    EXPECT_EQ(std::hash<HarrowbyWayfenQuotaInfo>{}(zeroed), std::hash<HarrowbyWayfenQuotaInfo>{}(info));
}

TEST(QuotaInfoTest, APercentageJsonCannotHoldIsAnEncodingError) {
    HarrowbyWayfenQuotaInfo info = sampleQuota();
    // Infinity has no JSON number form, so encode throws EncodingError rather than writing text.
    info.completions.percentRemaining = std::numeric_limits<float>::infinity();
    EXPECT_THROW(platform::json::encode(info), platform::EncodingError);
}

// Builds a fake Menu.app bundle with a Resources folder; put writes raw bytes to a file there.
class IconTest : public ::testing::Test {
protected:
    IconTest() { platform::FileSystem::createDirectory(resources_, true); }
    void put(const std::string& name, std::string_view bytes) {
        std::ofstream(resources_ + "/" + name, std::ios::binary) << bytes;
    }
    platform::Bundle bundle() const {
        return *platform::Bundle::withURL(platform::URL::fileURLWithPath(folder_.file("Menu.app")));
    }

    // folder_ is declared before resources_ so it is built first, because resources_ is derived
    // from it.
    platform::TemporaryDirectory folder_{"quillon-icon"};
    std::string resources_ = folder_.file("Menu.app/Contents/Resources");
};

TEST_F(IconTest, AnImageOfTheNameInTheBundlesResourcesIsFound) {
    // The length is given explicitly because the literal contains NUL bytes; without it, the
    // string would stop at the first one.
    const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    put("MenuBarIcon.png", png);
    // A GIF is found too, so the lookup is not limited to one extension.
    put("MenuBarErrorIcon.gif", "GIF89a....");
    const auto icon = StatusResponse::Icon{"MenuBarIcon"}.nsImage(bundle());
    ASSERT_TRUE(icon.has_value());
    // The image data equals the file's bytes exactly.
    EXPECT_EQ(icon->data(), std::vector<std::uint8_t>(png.begin(), png.end()));
    EXPECT_TRUE(StatusResponse::Icon{"MenuBarErrorIcon"}.nsImage(bundle()).has_value());
}

TEST_F(IconTest, NoImageForAMissingNameAFileThatIsNoPictureOrANameLeavingTheFolder) {
    put("MenuBarWarningIcon.png", "not a picture");
    // Outside.png sits in Contents, one level above Resources, so names with "../" must not reach
    // it.
    std::ofstream(folder_.file("Menu.app/Contents/Outside.png"), std::ios::binary) << "\x89PNG\r\n\x1a\n";
    // The cases are a missing file, a file that is no picture, traversal with and without the
    // extension, and an empty name.
    for (const char* name : {"MenuBarInactiveIcon", "MenuBarWarningIcon", "../Outside", "../Outside.png", ""}) {
        EXPECT_FALSE(StatusResponse::Icon{name}.nsImage(bundle()).has_value()) << name;
    }
    // This test program carries no images of its own.
    EXPECT_FALSE(StatusResponse::Icon{"MenuBarIcon"}.nsImage().has_value());
}

} // namespace
} // namespace status
