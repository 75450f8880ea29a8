/*
 * Checks which text is accepted as a platform origin and what an accepted one is turned into. An
 * override goes through the same rule, and its refusal names the variable it came from. The API
 * origin then becomes the one outside address in the page's policy, which is why stray characters
 * must not get through.
 */
#include "src/platform/platform_origins.h"

#include <gtest/gtest.h>

namespace zorvane::platform {
namespace {

TEST(PlatformOrigins, AnOriginFromOutsideMustBeHttpsUnlessItIsLoopback) {
    struct Case {
        const char* given;
        const char* origin;  // nullptr: refused
    };
    const Case cases[] = {
        {"https://platform.example", "https://platform.example"},
        {"https://Platform.Example:8443/", "https://platform.example:8443"},
        {"http://127.0.0.1:8787", "http://127.0.0.1:8787"},
        {"http://localhost:3000", "http://localhost:3000"},
        {"http://127.12.0.9", "http://127.12.0.9"},
        {"http://[::1]:9000", "http://[::1]:9000"},
        {"http://platform.example", nullptr},
        {"http://10.0.0.5:8787", nullptr},
        {"http://127.0.0.1.nip.example", nullptr},
        {"http://127.0.0.256", nullptr},
        {"http://localhost.example", nullptr},
        {"ftp://platform.example", nullptr},
        {"platform.example", nullptr},
        {"https://", nullptr},
        {"https://platform.example/api", nullptr},
        {"https://user@platform.example", nullptr},
        {"https://platform.example?x=1", nullptr},
        {"https://platform.example:", nullptr},
        {"https://platform.example:0", nullptr},
        {"https://platform.example:70000", nullptr},
        {"https://[::2]", nullptr},
        {"https://platform.example; script-src *", nullptr},
    };
    for (const auto& test : cases) {
        const auto checked = checked_platform_origin(test.given);
        if (test.origin == nullptr) {
            EXPECT_FALSE(checked) << test.given;
        } else {
            ASSERT_TRUE(checked) << test.given << ": " << checked.error();
            EXPECT_EQ(*checked, test.origin) << test.given;
        }
    }
}

TEST(PlatformOrigins, TheOverrideNamesBothOriginsAndABadOneIsAnError) {
    // A null pointer stands for no override and gives the built-in pair.
    const auto built_in = platform_origins_from(nullptr);
    ASSERT_TRUE(built_in);
    EXPECT_TRUE(built_in->app_origin.starts_with("https://"));
    EXPECT_TRUE(built_in->api_origin.starts_with("https://"));

    // One value fills both origins, so a single local server can stand for both.
    const auto local = platform_origins_from("http://127.0.0.1:4010/");
    ASSERT_TRUE(local);
    EXPECT_EQ(local->app_origin, "http://127.0.0.1:4010");
    EXPECT_EQ(local->api_origin, "http://127.0.0.1:4010");

    const auto refused = platform_origins_from("http://platform.example");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              "ZORVANE_PLATFORM_ORIGIN: the platform origin \"http://platform.example\" must use "
              "https unless its host is a loopback address");
}

TEST(PlatformOrigins, ThePolicyAllowsOnlyOurOwnAssetsAndTheApiOrigin) {
    // The first origin, the app's, must not appear in the policy.
    EXPECT_EQ(page_content_security_policy({"https://platform.example", "https://api.platform.example"}),
              "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data: blob:; "
              "font-src 'self'; connect-src 'self' https://api.platform.example; object-src 'none'; "
              "frame-src 'none'; base-uri 'none'; form-action 'none'");
}

}  // namespace
}  // namespace zorvane::platform
