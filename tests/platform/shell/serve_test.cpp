/*
 * Tests serve_asset, which resolves a request against the bundled site asset table and returns the
 * served path, body, content type and an optional Content-Security-Policy. A request that matches
 * no asset falls back, as the cases show, to the root document "/index.html". Only HTML answers
 * carry a policy: the base policy is extended with a script-src of the table's hashes for that
 * page and a style-src of fresh nonces, and each style nonce placeholder in the body is replaced.
 * add_policy_sources, which builds those directives, is tested on its own at the end.
 */
#include "platform/shell/serve.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "platform/assets/site_assets.hpp"

namespace qs::shell {
namespace {

// Base policy given to every call; the tests expect script-src and style-src to be appended after
// it, each joined with "; ".
constexpr std::string_view kPolicy =
    "default-src 'self'; connect-src 'self' https://www.quarro.example";

// A nonce source that yields first, first + 1, first + 2 and so on, so nonces in bodies and
// policies can be predicted; the mutable lambda keeps its own counter between calls.
NonceSource counting_from(std::uint64_t first) {
  return [n = first]() mutable { return n++; };
}

// Every request here must get some asset with a non-empty body; misses, including a request that
// differs only in letter case, end at the root document rather than failing.
TEST(ServeAsset, FallsBackThroughHtmlIndexAndTheDocument) {
  struct Case {
    const char* request;
    const char* served;
  };
  const Case cases[] = {
      {"", "/index.html"},
      {"/", "/index.html"},  // "/" and "/.html" miss, "//index.html" misses, "/index.html" hits
      {"/index.html", "/index.html"},
      {"/index", "/index.html"},
      {"/about", "/about.html"},
      {"about.html", "/about.html"},
      {"/docs", "/docs/index.html"},
      {"docs", "/docs/index.html"},
      {"/assets/main.js", "/assets/main.js"},
      {"/INDEX.HTML", "/index.html"},  // case matters: only the last fallback answers
      {"/Assets/main.js", "/index.html"},
      {"/no/such/folder/file.js", "/index.html"},
  };
  for (const Case& c : cases) {
    // counting_from(1) makes document nonces predictable; the result is an optional, so has_value
    // is asserted before it is dereferenced.
    const auto served = serve_asset(assets::site_assets(), c.request, kPolicy, counting_from(1));
    ASSERT_TRUE(served.has_value()) << c.request;
    EXPECT_EQ(served->path, c.served) << c.request;
    EXPECT_EQ(served->body.empty(), false) << c.request;
  }
}

TEST(ServeAsset, AnswersWithTheTypeOfTheServedFile) {
  struct Case {
    const char* request;
    const char* type;
  };
  const Case cases[] = {
      {"/assets/main.js", "text/javascript"},
      {"/assets/style.css", "text/css"},
      {"/assets/license.txt", "text/plain"},
      {"/assets/noise.bin", "application/octet-stream"},
      {"/about", "text/html"},
      {"/nothing.png", "text/html"},  // served the document
  };
  for (const Case& c : cases) {
    // These calls pass no nonce source, so serve_asset must supply one by default; the type
    // follows the served path, which is why "/nothing.png" answers text/html.
    EXPECT_EQ(serve_asset(assets::site_assets(), c.request, kPolicy)->content_type, c.type)
        << c.request;
  }
  // content_type_for is checked directly for extensions that have no file in the asset table.
  EXPECT_EQ(content_type_for("/a/logo.svg"), "image/svg+xml");
  EXPECT_EQ(content_type_for("/a/font.otf"), "font/otf");
  EXPECT_EQ(content_type_for("/a/back.png"), "image/png");
}

// A script gets no policy at all, while a page gets one.
TEST(ServeAsset, OnlyDocumentsCarryAPolicy) {
  EXPECT_FALSE(
      serve_asset(assets::site_assets(), "/assets/main.js", kPolicy)->content_security_policy);
  EXPECT_TRUE(serve_asset(assets::site_assets(), "/about", kPolicy)->content_security_policy);
}

// Starting at 2^64 - 2 gives 18446744073709551614 and then 18446744073709551615, the largest
// uint64, for the document's two style placeholders, in body order, with no wrap.
TEST(ServeAsset, DocumentGetsOneNoncePerPlaceholderAndThePolicyAllowsThem) {
  const auto served =
      serve_asset(assets::site_assets(), "", kPolicy, counting_from(18446744073709551614ULL));
  ASSERT_TRUE(served && served->content_security_policy);
  // No placeholder may survive the substitution.
  EXPECT_EQ(served->body.find(kStyleNoncePlaceholder), std::string::npos);
  EXPECT_NE(served->body.find(R"(<style nonce="18446744073709551614">body)"), std::string::npos)
      << served->body;
  EXPECT_NE(served->body.find(R"(<style nonce="18446744073709551615">p)"), std::string::npos)
      << served->body;

  const auto& table = assets::site_assets();
  std::string scripts = "script-src 'self'";
  // script-src is 'self' followed by the table's hashes for "/index.html", in the order
  // policy_hashes returns them.
  for (const auto& h : table.policy_hashes("/index.html")) scripts += " " + h;
  EXPECT_EQ(*served->content_security_policy,
            std::string(kPolicy) + "; " + scripts +
                "; style-src 'self' 'nonce-18446744073709551614' 'nonce-18446744073709551615'");
}

// 20 loads with two nonces each must give 40 distinct values from the default source, and every
// nonce in a body must also appear as 'nonce-N' in that load's policy.
TEST(ServeAsset, EveryLoadGetsFreshNonces) {
  std::set<std::string> seen;
  const std::regex nonce(R"re(nonce="(\d+)")re");
  for (int load = 0; load < 20; ++load) {
    const auto served = serve_asset(assets::site_assets(), "/index.html", kPolicy);
    for (std::sregex_iterator it(served->body.begin(), served->body.end(), nonce), end; it != end;
         ++it) {
      EXPECT_TRUE(seen.insert((*it)[1].str()).second) << "nonce repeated: " << (*it)[1];
      EXPECT_NE(served->content_security_policy->find("'nonce-" + (*it)[1].str() + "'"),
                std::string::npos);
    }
  }
  EXPECT_EQ(seen.size(), 40u);
}

TEST(ServeAsset, NothingWhenNotEvenTheDocumentReads) {
  // With an empty table even the root document cannot be read, so the result is nullopt instead of
  // an empty answer.
  const assets::AssetTable empty{};
  EXPECT_FALSE(serve_asset(empty, "/", kPolicy).has_value());
}

// An existing style-src gets the sources appended in place; a missing one is added at the end with
// 'self' first. A trailing ";" is not doubled, and style-src-elem does not count as style-src.
TEST(AddPolicySources, ExtendsAnExistingDirectiveOrCreatesItWithSelf) {
  struct Case {
    const char* policy;
    const char* expected;
  };
  const Case cases[] = {
      {"default-src 'self'", "default-src 'self'; style-src 'self' 'nonce-1'"},
      {"default-src 'self'; style-src 'unsafe-inline'",
       "default-src 'self'; style-src 'unsafe-inline' 'nonce-1'"},
      {"style-src https://x.example; img-src 'self'",
       "style-src https://x.example 'nonce-1'; img-src 'self'"},
      {"default-src 'self';", "default-src 'self'; style-src 'self' 'nonce-1'"},
      {"style-src-elem 'self'", "style-src-elem 'self'; style-src 'self' 'nonce-1'"},
      {"", "style-src 'self' 'nonce-1'"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(add_policy_sources(c.policy, "style-src", {"'nonce-1'"}), c.expected) << c.policy;
  }
}

}  // namespace
}  // namespace qs::shell
