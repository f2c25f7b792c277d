// The origin rule of the administration server's state-changing commands:
// which Origin, Referer and Sec-Fetch-Site headers let a command run.
#include <gtest/gtest.h>

#include "admin/RequestOrigin.h"

namespace parlo::admin {
namespace {

TEST(AdminRequestOriginTest, CanonicalOriginKeepsSchemeHostAndAPortThatIsNotTheDefault) {
  struct Case {
    std::string text, canonical;
  };
  for (const Case& c : std::vector<Case>{{"http://127.0.0.1:9340", "http://127.0.0.1:9340"},
                                         {"HTTP://Admin.Example:80/ui/?x=1", "http://admin.example"},
                                         {"https://admin.example:443", "https://admin.example"},
                                         {"https://admin.example:8443#top", "https://admin.example:8443"},
                                         {"http://user:pw@admin.example/", "http://admin.example"},
                                         {"http://[::1]:9340/ui/", "http://[::1]:9340"},
                                         {"null", ""},
                                         {"/ui/", ""},
                                         {"http://", ""}})
    EXPECT_EQ(canonicalOrigin(c.text), c.canonical) << c.text;
}

TEST(AdminRequestOriginTest, StateChangingCommandsRunOnlyForTheirOwnHostOrAnAllowedOrigin) {
  const std::vector<std::string> allowed{"https://admin.example.org/"};
  struct Case {
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::string> refusal;
  };
  const std::vector<Case> cases{
      // A tool: no browser headers at all.
      {{}, std::nullopt},
      // The page itself, by its own host (any letter case, the default port written or not).
      {{{"Origin", "http://127.0.0.1:9340"}}, std::nullopt},
      {{{"Host", "ADMIN.local"}, {"Origin", "http://admin.local:80"}}, std::nullopt},
      {{{"Referer", "http://127.0.0.1:9340/ui/"}}, std::nullopt},
      {{{"Sec-Fetch-Site", "same-origin"}}, std::nullopt},
      // Typed into the address bar or opened from a bookmark.
      {{{"Sec-Fetch-Site", "none"}}, std::nullopt},
      // Behind a proxy that rewrites the host: the allowed list.
      {{{"Host", "10.0.0.5:9340"}, {"Origin", "https://admin.example.org"}}, std::nullopt},
      // The scheme plays no part against the Host header (a proxy may end TLS).
      {{{"Origin", "https://127.0.0.1:9340"}}, std::nullopt},
      // Another site, another port of the same host, a longer host.
      {{{"Origin", "http://evil.example"}}, "Origin: http://evil.example"},
      {{{"Origin", "http://127.0.0.1:8080"}}, "Origin: http://127.0.0.1:8080"},
      {{{"Origin", "http://127.0.0.1:9340.evil.example"}}, "Origin: http://127.0.0.1:9340.evil.example"},
      // A page that hides where it is ("no-referrer" on a POST, a sandbox).
      {{{"Origin", "null"}}, "Origin: null"},
      // The Origin header decides over a Referer.
      {{{"Origin", "http://evil.example"}, {"Referer", "http://127.0.0.1:9340/ui/"}}, "Origin: http://evil.example"},
      {{{"Referer", "http://evil.example/attack.html"}}, "Referer: http://evil.example/attack.html"},
      // A navigation without Origin and Referer still says where it started.
      {{{"Sec-Fetch-Site", "cross-site"}}, "Sec-Fetch-Site: cross-site"},
      {{{"Sec-Fetch-Site", "same-site"}}, "Sec-Fetch-Site: same-site"},
  };
  for (const Case& c : cases) {
    http::HttpRequest request;
    request.headers = {{"Host", "127.0.0.1:9340"}};
    for (const auto& h : c.headers) {
      if (h.first == "Host") request.headers.clear();
      request.headers.push_back(h);
    }
    std::string trace;
    for (const auto& h : request.headers) trace += h.first + ": " + h.second + "; ";
    EXPECT_EQ(foreignSource(request, allowed), c.refusal) << trace;
  }
}

TEST(AdminRequestOriginTest, WithoutAHostHeaderOnlyTheAllowedListAdmits) {
  EXPECT_FALSE(originAdmitted("http://127.0.0.1:9340", "", {}));
  EXPECT_TRUE(originAdmitted("http://127.0.0.1:9340", "", {"http://127.0.0.1:9340"}));
}

}  // namespace
}  // namespace parlo::admin
