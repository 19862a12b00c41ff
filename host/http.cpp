// Router, clean paths, the error reply and the Beast-based loopback server.
// Kept in one translation unit because Beast is slow to compile.
#include "http.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <cctype>
#include <chrono>
#include <thread>

#ifdef _WIN32
#include <winsock2.h>
#endif

namespace fw {

namespace {

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

const char* reasonPhrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    default: return "Unknown";
  }
}

bool allowedHost(const std::string* host) {
  return host && (iequals(*host, "127.0.0.1:17654") || iequals(*host, "localhost:17654"));
}

bool allowedOrigin(const std::string* origin) {
  return !origin || *origin == "http://127.0.0.1:17654" || *origin == "http://localhost:17654";
}

bool changesState(std::string_view method) { return method != "GET" && method != "HEAD"; }

}  // namespace

const std::string* Request::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (iequals(k, name)) return &v;
  return nullptr;
}

void Response::setHeader(std::string name, std::string value) {
  removeHeader(name);
  headers.emplace_back(std::move(name), std::move(value));
}

void Response::removeHeader(std::string_view name) {
  std::erase_if(headers, [&](const auto& h) { return iequals(h.first, name); });
}

void errorReply(Response& res, int status, std::string_view message) {
  res.status = status;
  res.removeHeader("Content-Length");
  res.setHeader("Content-Type", "text/plain; charset=utf-8");
  res.setHeader("X-Content-Type-Options", "nosniff");
  res.staticBody = {};
  res.body.assign(message);
  res.body += '\n';
}

std::string cleanPath(std::string_view p) {
  if (p.empty()) return "/";
  const bool trailing = p.back() == '/';
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i < p.size()) {
    while (i < p.size() && p[i] == '/') ++i;
    std::size_t j = i;
    while (j < p.size() && p[j] != '/') ++j;
    std::string_view seg = p.substr(i, j - i);
    if (seg.empty() || seg == ".") {
      // dropped
    } else if (seg == "..") {
      if (!parts.empty()) parts.pop_back();
    } else {
      parts.push_back(seg);
    }
    i = j;
  }
  std::string out;
  for (auto seg : parts) {
    out += '/';
    out += seg;
  }
  if (out.empty()) return "/";
  if (trailing) out += '/';
  return out;
}

bool decodePath(std::string_view raw, std::string& out) {
  out.clear();
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '%') {
      out += raw[i];
      continue;
    }
    if (i + 2 >= raw.size()) return false;
    int hi = hex(raw[i + 1]), lo = hex(raw[i + 2]);
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return true;
}

void Router::add(std::string path, Handler handler) {
  routes_.emplace_back(std::move(path), std::move(handler));
}

void Router::setFallback(Handler handler) { fallback_ = std::move(handler); }

void Router::dispatch(Request& req, Response& res) const {
  // A page elsewhere must not reach the books through DNS rebinding, nor
  // change them (or end the host) from another origin.
  if (!allowedHost(req.header("Host")) ||
      (changesState(req.method) && !allowedOrigin(req.header("Origin")))) {
    errorReply(res, 403, "forbidden");
    return;
  }
  std::string clean = cleanPath(req.path);
  if (clean != req.path) {
    if (!req.query.empty()) clean += "?" + req.query;
    res.status = 301;
    res.setHeader("Location", clean);
    return;
  }
  for (const auto& [path, handler] : routes_) {
    if (path == req.path) {
      handler(req, res);
      return;
    }
  }
  if (fallback_) fallback_(req, res);
  else errorReply(res, 404, "404 page not found");
}

namespace {
bool bodyless(const Response& res) { return res.status == 204 || res.status == 304 || res.status < 200; }
std::string_view bodyOf(const Response& res) {
  return res.staticBody.empty() ? std::string_view(res.body) : res.staticBody;
}
}  // namespace

std::string serializeResponse(const Response& res, bool head, bool keepAlive) {
  std::string out = serializeHead(res, keepAlive);
  if (!head && !bodyless(res)) out += bodyOf(res);
  return out;
}

std::string serializeHead(const Response& res, bool keepAlive) {
  std::string out;
  out.reserve(256);
  out += "HTTP/1.1 " + std::to_string(res.status) + " " + reasonPhrase(res.status) + "\r\n";
  for (const auto& [k, v] : res.headers) {
    if (iequals(k, "Content-Length") || iequals(k, "Connection")) continue;
    out += k + ": " + v + "\r\n";
  }
  if (!bodyless(res)) out += "Content-Length: " + std::to_string(bodyOf(res).size()) + "\r\n";
  if (!keepAlive) out += "Connection: close\r\n";
  out += "\r\n";
  return out;
}

// ---------------------------------------------------------------------------

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

class Server {
 public:
  asio::io_context io;
  tcp::acceptor acceptor{io};
};

std::shared_ptr<Server> listenLoopback(unsigned short port) {
  auto server = std::make_shared<Server>();
  boost::system::error_code ec;
  tcp::endpoint ep(asio::ip::make_address_v4("127.0.0.1"), port);
  server->acceptor.open(ep.protocol(), ec);
  if (ec) return nullptr;
#ifdef _WIN32
  // On Windows SO_REUSEADDR would let another process take a port in use.
  BOOL exclusive = TRUE;
  ::setsockopt(server->acceptor.native_handle(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
               reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
#else
  // Here it never admits a second listener, and without it a restart right
  // after quitting fails on connections left in TIME_WAIT.
  server->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
#endif
  server->acceptor.bind(ep, ec);
  if (ec) return nullptr;
  server->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return nullptr;
  return server;
}

namespace {

constexpr std::size_t kHeaderLimit = 1 << 20;
constexpr std::size_t kChunk = 64 * 1024;

bool writeAll(tcp::socket& sock, std::string_view data) {
  boost::system::error_code ec;
  asio::write(sock, asio::buffer(data.data(), data.size()), ec);
  return !ec;
}

// Head and body in one gathered write: the body is never copied.
bool writeReply(tcp::socket& sock, const Response& res, bool head, bool keepAlive) {
  const std::string top = serializeHead(res, keepAlive);
  std::string_view body = head || bodyless(res) ? std::string_view() : bodyOf(res);
  std::array<asio::const_buffer, 2> bufs = {asio::buffer(top.data(), top.size()),
                                            asio::buffer(body.data(), body.size())};
  boost::system::error_code ec;
  asio::write(sock, bufs, ec);
  return !ec;
}

// Reads the rest of the body into `out` up to `limit`, dropping the rest.
bool readBodyInto(tcp::socket& sock, beast::flat_buffer& buf,
                  bhttp::request_parser<bhttp::buffer_body>& parser, std::size_t limit,
                  std::string* out) {
  static thread_local char chunk[kChunk];
  while (!parser.is_done()) {
    parser.get().body().data = chunk;
    parser.get().body().size = sizeof chunk;
    boost::system::error_code ec;
    bhttp::read(sock, buf, parser, ec);
    if (ec == bhttp::error::need_buffer) ec = {};
    if (ec) return false;
    std::size_t got = sizeof chunk - parser.get().body().size;
    if (out && out->size() < limit) out->append(chunk, std::min(got, limit - out->size()));
  }
  return true;
}

void serveConnection(tcp::socket sock, const Router& router) {
  beast::flat_buffer buf;
  for (;;) {
    bhttp::request_parser<bhttp::buffer_body> parser;
    parser.header_limit(kHeaderLimit);
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    boost::system::error_code ec;
    bhttp::read_header(sock, buf, parser, ec);
    if (ec == bhttp::error::need_buffer) ec = {};  // body bytes arrived with the header
    if (ec) {
      if (ec == bhttp::error::header_limit) {
        Response res;
        errorReply(res, 431, "request header fields too large");
        writeAll(sock, serializeResponse(res, false, false));
      } else if (ec != bhttp::error::end_of_stream && ec != asio::error::eof &&
                 ec != asio::error::connection_reset) {
        Response res;
        errorReply(res, 400, "bad request");
        writeAll(sock, serializeResponse(res, false, false));
      }
      return;
    }

    auto& msg = parser.get();
    Request req;
    req.method = std::string(msg.method_string());
    req.target = std::string(msg.target());
    for (const auto& field : msg) req.headers.emplace_back(field.name_string(), field.value());

    std::string rawPath = req.target;
    if (rawPath.rfind("http://", 0) == 0 || rawPath.rfind("https://", 0) == 0) {
      auto slash = rawPath.find('/', rawPath.find("//") + 2);
      rawPath = slash == std::string::npos ? "/" : rawPath.substr(slash);
    }
    if (auto q = rawPath.find('?'); q != std::string::npos) {
      req.query = rawPath.substr(q + 1);
      rawPath.resize(q);
    }
    const bool keepAlive = msg.keep_alive();
    Response res;
    if (!decodePath(rawPath, req.path) || req.path.empty() || req.path[0] != '/') {
      errorReply(res, 400, "bad request");
      writeAll(sock, serializeResponse(res, false, false));
      return;
    }

    bool bodyFailed = false;
    bool continueSent = false;
    const auto* expect = req.header("Expect");
    req.readBody = [&](std::size_t limit, std::string& out) {
      out.clear();
      if (auto len = parser.content_length()) out.reserve(std::min<std::uint64_t>(*len, limit));
      if (expect && !continueSent && !parser.is_done()) {
        continueSent = true;
        if (!writeAll(sock, "HTTP/1.1 100 Continue\r\n\r\n")) return !(bodyFailed = true);
      }
      if (!readBodyInto(sock, buf, parser, limit, &out)) bodyFailed = true;
      return !bodyFailed;
    };

    router.dispatch(req, res);

    // Keep the connection in step: drain what the handler left unread, unless
    // the client is waiting for a 100 that never came.
    bool reuse = keepAlive && !bodyFailed;
    if (reuse && !parser.is_done()) {
      if (expect && !continueSent) reuse = false;
      else reuse = readBodyInto(sock, buf, parser, 0, nullptr);
    }
    const bool ok = writeReply(sock, res, req.method == "HEAD", reuse);
    res.holdUntilSent.reset();
    if (!ok || !reuse) return;
  }
}

}  // namespace

void serve(Server& server, const Router& router) {
  for (;;) {
    boost::system::error_code ec;
    tcp::socket sock(server.io);
    server.acceptor.accept(sock, ec);
    if (ec) {
      if (ec == asio::error::no_descriptors || ec == asio::error::connection_aborted ||
          ec == asio::error::interrupted)
      {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;  // passing conditions, not a dead listener
      }
      return;
    }
    sock.set_option(tcp::no_delay(true), ec);
    std::thread([s = std::move(sock), &router]() mutable {
      serveConnection(std::move(s), router);
    }).detach();
  }
}

}  // namespace fw
