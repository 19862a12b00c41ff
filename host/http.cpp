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
    case 409: return "Conflict";
    case 413: return "Content Too Large";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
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
constexpr std::size_t kChunk = 256 * 1024;
constexpr std::size_t kHeaderKeep = 16 * 1024;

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

// A reply sent before the body was read: closing at once, with the body
// still arriving, would reset the connection and lose the reply. So the rest
// is read and dropped for a moment, then the connection ends.
void lingeringClose(tcp::socket& sock) {
  boost::system::error_code ec;
  sock.shutdown(tcp::socket::shutdown_send, ec);
  sock.non_blocking(true, ec);
  char sink[16 * 1024];
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (std::chrono::steady_clock::now() < until) {
    sock.read_some(asio::buffer(sink), ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } else if (ec) {
      return;
    }
  }
}

// Hands the rest of the body to `sink` until it ends or `sink` answers false
// (a null sink drops it). False when the connection fails.
bool readBodyInto(tcp::socket& sock, beast::flat_buffer& buf,
                  bhttp::request_parser<bhttp::buffer_body>& parser, std::unique_ptr<char[]>& chunk,
                  const Request::BodySink* sink) {
  if (!chunk) chunk = std::make_unique<char[]>(kChunk);
  // Beast reads no more at a time than the buffer holds, and the buffer is
  // sized for headers: a body would come in a kilobyte per system call.
  if (buf.capacity() < kChunk) buf.reserve(kChunk);
  while (!parser.is_done()) {
    parser.get().body().data = chunk.get();
    parser.get().body().size = kChunk;
    boost::system::error_code ec;
    bhttp::read(sock, buf, parser, ec);
    if (ec == bhttp::error::need_buffer) ec = {};
    if (ec) return false;
    const std::size_t got = kChunk - parser.get().body().size;
    if (sink && got && !(*sink)(chunk.get(), got)) return true;
  }
  return true;
}

template <class View>
std::string_view sv(const View& v) {
  return std::string_view(v.data(), v.size());
}

bool iequalsAny(std::string_view v, std::initializer_list<std::string_view> options) {
  for (auto o : options)
    if (iequals(v, o)) return true;
  return false;
}

// Framing a proxy or a second parser could read differently is refused: the
// body's length must have one meaning, the host one value.
bool unambiguous(const bhttp::request_parser<bhttp::buffer_body>::value_type& msg) {
  int transferEncodings = 0, hosts = 0, lengths = 0;
  bool chunked = false;
  for (const auto& field : msg) {
    const std::string_view name = sv(field.name_string());
    if (iequals(name, "Transfer-Encoding")) {
      ++transferEncodings;
      chunked = iequals(sv(field.value()), "chunked");
    } else if (iequals(name, "Host")) {
      ++hosts;
    } else if (iequals(name, "Content-Length")) {
      ++lengths;
    }
  }
  if (hosts > 1) return false;
  if (transferEncodings == 0) return true;
  return transferEncodings == 1 && chunked && lengths == 0;
}

// The origin-form path and query of a request target. An absolute-form
// target is taken only when it names the app's own authority.
bool splitTarget(std::string_view target, std::string& rawPath) {
  if (!target.empty() && target[0] == '/') {
    rawPath.assign(target);
    return true;
  }
  constexpr std::string_view kScheme = "http://";
  if (target.size() < kScheme.size() || !iequals(target.substr(0, kScheme.size()), kScheme))
    return false;
  std::string_view rest = target.substr(kScheme.size());
  const std::size_t end = std::min(rest.find('/'), rest.find('?'));
  if (!iequalsAny(rest.substr(0, end), {"127.0.0.1:17654", "localhost:17654"})) return false;
  rawPath = end == std::string_view::npos ? "/" : std::string(rest.substr(end));
  if (rawPath[0] == '?') rawPath.insert(0, "/");
  return true;
}

void refuse(tcp::socket& sock, int status, std::string_view message) {
  Response res;
  errorReply(res, status, message);
  writeAll(sock, serializeResponse(res, false, false));
}

void serveConnection(tcp::socket sock, const Router& router) {
  beast::flat_buffer buf;
  std::unique_ptr<char[]> chunk;
  for (;;) {
    bhttp::request_parser<bhttp::buffer_body> parser;
    parser.header_limit(kHeaderLimit);
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    boost::system::error_code ec;
    bhttp::read_header(sock, buf, parser, ec);
    if (ec == bhttp::error::need_buffer) ec = {};  // body bytes arrived with the header
    if (ec) {
      if (ec == bhttp::error::header_limit) refuse(sock, 431, "request header fields too large");
      else if (ec != bhttp::error::end_of_stream && ec != asio::error::eof &&
               ec != asio::error::connection_reset)
        refuse(sock, 400, "bad request");
      return;
    }

    auto& msg = parser.get();
    Request req;
    req.method = std::string(msg.method_string());
    req.target = std::string(msg.target());
    for (const auto& field : msg) req.headers.emplace_back(field.name_string(), field.value());
    if (auto len = parser.content_length()) req.contentLength = *len;

    // Refused requests end the connection: what follows them cannot be
    // trusted to start a new request.
    std::string rawPath;
    if (!unambiguous(msg) || !splitTarget(req.target, rawPath)) return refuse(sock, 400, "bad request");
    if (auto q = rawPath.find('?'); q != std::string::npos) {
      req.query = rawPath.substr(q + 1);
      rawPath.resize(q);
    }
    if (!decodePath(rawPath, req.path) || req.path.empty() || req.path[0] != '/')
      return refuse(sock, 400, "bad request");

    const bool keepAlive = msg.keep_alive();
    bool bodyFailed = false;
    bool bodyTaken = false;
    bool continueSent = false;
    const auto* expect = req.header("Expect");
    req.streamBody = [&](const Request::BodySink& sink) {
      if (bodyTaken) return false;
      bodyTaken = true;
      if (expect && !continueSent && !parser.is_done()) {
        continueSent = true;
        if (!writeAll(sock, "HTTP/1.1 100 Continue\r\n\r\n")) return !(bodyFailed = true);
      }
      if (!readBodyInto(sock, buf, parser, chunk, &sink)) bodyFailed = true;
      return !bodyFailed;
    };
    req.readBody = [&](std::size_t limit, std::string& out) {
      out.clear();
      if (req.contentLength) out.reserve(std::min<std::uint64_t>(*req.contentLength, limit));
      return req.streamBody([&](const char* data, std::size_t size) {
        if (out.size() < limit) out.append(data, std::min(size, limit - out.size()));
        return true;
      });
    };

    Response res;
    router.dispatch(req, res);

    // Keep the connection in step: drain what the handler left unread, unless
    // the client is waiting for a 100 that never came.
    bool reuse = keepAlive && !bodyFailed && !res.closeConnection;
    if (reuse && !parser.is_done()) {
      if (expect && !continueSent) reuse = false;
      else reuse = readBodyInto(sock, buf, parser, chunk, nullptr);
    }
    const bool ok = writeReply(sock, res, req.method == "HEAD", reuse);
    res.holdUntilSent.reset();
    // An idle connection keeps no body-sized buffers (thousands may wait).
    if (buf.capacity() > kHeaderKeep) buf.shrink_to_fit();
    chunk.reset();
    if (ok && res.closeConnection && !parser.is_done()) lingeringClose(sock);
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
