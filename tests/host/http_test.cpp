#include "http.h"

#include <gtest/gtest.h>

namespace {

fw::Request makeRequest(std::string method, std::string path,
                        std::vector<std::pair<std::string, std::string>> extra = {}) {
  fw::Request req;
  req.method = std::move(method);
  req.path = path;
  req.target = path;
  req.headers = {{"Host", "127.0.0.1:17654"}};
  for (auto& h : extra) req.headers.push_back(h);
  return req;
}

TEST(CleanPath, Table) {
  const std::pair<const char*, const char*> cases[] = {
      {"/", "/"},
      {"", "/"},
      {"//", "/"},
      {"/api//data", "/api/data"},
      {"/api/./data", "/api/data"},
      {"/api/x/../data", "/api/data"},
      {"/..", "/"},
      {"/../api/exit", "/api/exit"},
      {"/a/.", "/a"},
      {"/a/./", "/a/"},
      {"/api/data/", "/api/data/"},
      {"/a/b/..", "/a"},
      {"/a/b/../", "/a/"},
      {"/...", "/..."},
      {"/.hidden", "/.hidden"},
  };
  for (auto [in, want] : cases) EXPECT_EQ(fw::cleanPath(in), want) << in;
}

TEST(DecodePath, EscapesAndErrors) {
  std::string out;
  EXPECT_TRUE(fw::decodePath("/%61pi/exit", out));
  EXPECT_EQ(out, "/api/exit");
  EXPECT_TRUE(fw::decodePath("/%E9%9D%92", out));
  EXPECT_EQ(out, "/\xE9\x9D\x92");
  EXPECT_FALSE(fw::decodePath("/%zz", out));
  EXPECT_FALSE(fw::decodePath("/%4", out));
}

TEST(ErrorReply, ExactBytes) {
  fw::Response res;
  res.setHeader("Content-Length", "999");
  res.setHeader("Content-Type", "text/html");
  fw::errorReply(res, 404, "404 page not found");
  EXPECT_EQ(fw::serializeResponse(res, false, true),
            "HTTP/1.1 404 Not Found\r\n"
            "Content-Type: text/plain; charset=utf-8\r\n"
            "X-Content-Type-Options: nosniff\r\n"
            "Content-Length: 19\r\n\r\n"
            "404 page not found\n");
}

TEST(Serialize, NoContentAndHead) {
  fw::Response res;
  res.status = 204;
  EXPECT_EQ(fw::serializeResponse(res, false, false),
            "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
  fw::Response page;
  page.setHeader("Content-Type", "text/html; charset=utf-8");
  page.body = "<p>";
  EXPECT_EQ(fw::serializeResponse(page, true, true),
            "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 3\r\n\r\n");
}

struct RouterFixture : ::testing::Test {
  std::string hit;
  fw::Router router;
  void SetUp() override {
    router.setFallback([this](fw::Request& r, fw::Response&) { hit = "page:" + r.path; });
    router.add("/api/data", [this](fw::Request&, fw::Response&) { hit = "data"; });
    router.add("/api/exit", [this](fw::Request&, fw::Response&) { hit = "exit"; });
  }
  fw::Response run(fw::Request req) {
    hit.clear();
    fw::Response res;
    router.dispatch(req, res);
    return res;
  }
};

TEST_F(RouterFixture, ExactPathForEveryMethod) {
  for (const char* m : {"GET", "POST", "DELETE", "get", "BREW"}) {
    run(makeRequest(m, "/api/data"));
    EXPECT_EQ(hit, "data") << m;
  }
  run(makeRequest("GET", "/api/data/"));
  EXPECT_EQ(hit, "page:/api/data/");
  run(makeRequest("GET", "/API/DATA"));
  EXPECT_EQ(hit, "page:/API/DATA");
}

TEST_F(RouterFixture, RedirectsUncleanPathsBeforeAnyHandler) {
  auto req = makeRequest("POST", "/api//exit");
  req.query = "a=1";
  auto res = run(req);
  EXPECT_EQ(hit, "");
  EXPECT_EQ(res.status, 301);
  ASSERT_EQ(res.headers.size(), 1u);
  EXPECT_EQ(res.headers[0].second, "/api/exit?a=1");
  res = run(makeRequest("GET", "/x/../"));
  EXPECT_EQ(res.status, 301);
  EXPECT_EQ(res.headers[0].second, "/");
}

TEST_F(RouterFixture, RefusesForeignHostsAndOrigins) {
  struct Case {
    const char* method;
    std::vector<std::pair<std::string, std::string>> headers;
    bool hostOk;
    bool allowed;
  };
  const Case cases[] = {
      {"GET", {}, true, true},
      {"GET", {{"Origin", "http://evil.example"}}, true, true},
      {"HEAD", {{"Origin", "http://evil.example"}}, true, true},
      {"POST", {}, true, true},
      {"POST", {{"Origin", "http://127.0.0.1:17654"}}, true, true},
      {"POST", {{"Origin", "http://localhost:17654"}}, true, true},
      {"POST", {{"Origin", "http://evil.example"}}, true, false},
      {"POST", {{"Origin", "null"}}, true, false},
      {"PUT", {{"Origin", "https://127.0.0.1:17654"}}, true, false},
      {"GET", {}, false, false},
  };
  for (const auto& c : cases) {
    auto req = makeRequest(c.method, "/api/exit", c.headers);
    if (!c.hostOk) req.headers[0].second = "evil.example:17654";
    auto res = run(req);
    if (c.allowed) {
      EXPECT_EQ(hit, "exit") << c.method;
    } else {
      EXPECT_EQ(hit, "") << c.method;
      EXPECT_EQ(res.status, 403);
      EXPECT_EQ(res.body, "forbidden\n");
    }
  }
  auto req = makeRequest("GET", "/");
  req.headers[0].second = "LOCALHOST:17654";
  run(req);
  EXPECT_EQ(hit, "page:/");
}

}  // namespace
