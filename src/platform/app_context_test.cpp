/*
 * Pins down the built application context, the security policy text and the version parser, so
 * that an accidental change to any of these constants fails a test. The context is built with an
 * empty asset table, since none of the checked fields depend on it.
 */
#include "platform/app_context.h"

#include <gtest/gtest.h>

namespace corvelle::platform {
namespace {

TEST(AppContext, IdentityWindowAndServiceSettings) {
  Result<AppContext> ctx = build_app_context({});
  // Fatal on failure, because the lines below dereference the result.
  ASSERT_TRUE(ctx.ok()) << ctx.error();
  EXPECT_EQ(ctx->identifier, "pro.karrowind.velkor");
  EXPECT_EQ(ctx->package.description, "Corvelle \u2014 local-first markdown app");
  EXPECT_EQ(ctx->package.semver.minor, 1u);
  EXPECT_EQ(ctx->package.semver.patch, 11u);
  ASSERT_EQ(ctx->windows.size(), 1u);
  const WindowConfig& w = ctx->windows[0];
  // The capability names its window by label, so the two texts have to stay equal.
  EXPECT_EQ(w.label, ctx->capability.window_label);
  EXPECT_EQ(w.title, "Corvelle");
  EXPECT_EQ(w.width, 1200);
  EXPECT_EQ(w.min_height, 480);
  EXPECT_EQ(ctx->service_settings["deep-link"].dump(), R"({"desktop":{"schemes":["velkor"]}})");
}

TEST(AppContext, PolicyKeepsEveryDirectiveAndAdmitsOnlyThePreviewFrames) {
  std::string policy = kSecurityPolicy;
  for (const char* directive :
       {"default-src 'self';", "script-src 'self' 'wasm-unsafe-eval';", "style-src 'self' 'unsafe-inline';",
        "img-src 'self' asset: https://asset.localhost data: blob: https:;",
        "connect-src 'self' ipc: http://ipc.localhost https: wss: http://localhost:* ws://localhost:* "
        "http://127.0.0.1:* ws://127.0.0.1:*;",
        "font-src 'self' data:;", "object-src 'none';", "base-uri 'self';"}) {
    EXPECT_NE(policy.find(directive), std::string::npos) << directive;
  }
  // Checking the end of the policy proves that asset: is the sole source in this frame-src
  // directive; a plain search would also accept a longer list.
  EXPECT_TRUE(policy.ends_with("; frame-src asset:"));
}

TEST(AppContext, VersionTextMustBeThreeNumbers) {
  EXPECT_TRUE(parse_semver("10.20.30").ok());
  for (const char* bad : {"", "1.2", "1.2.3.4", "1.2.x", "v1.2.3", "1..3"}) {
    EXPECT_FALSE(parse_semver(bad).ok()) << bad;
  }
}

}  // namespace
}  // namespace corvelle::platform
