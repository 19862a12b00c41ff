// The host's HTTP frame: request and reply values, the exact-path router with
// its clean-path redirect and peer checks, the one error reply, and the
// loopback server (Boost.Beast, one thread per connection, no time limits).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fw {

struct Request {
  std::string method;  // as sent, case kept
  std::string target;  // raw request target
  std::string path;    // percent-decoded path, no query
  std::string query;   // raw query without '?'
  std::vector<std::pair<std::string, std::string>> headers;
  // The announced body length (none for a chunked body).
  std::optional<std::uint64_t> contentLength;

  // Reads the body: keeps at most `limit` bytes in `out` and reads and drops
  // the rest. False when the connection fails. Safe to call once; the server
  // drains whatever a handler leaves unread.
  std::function<bool(std::size_t limit, std::string& out)> readBody;

  // Hands the body to `sink` piece by piece as it arrives, until the body
  // ends or `sink` answers false. False when the connection fails. Use this
  // or readBody, once.
  using BodySink = std::function<bool(const char* data, std::size_t size)>;
  std::function<bool(const BodySink& sink)> streamBody;

  // Header value by case-insensitive name, or nullptr.
  const std::string* header(std::string_view name) const;
};

struct Response {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // A body that outlives the reply (the embedded page): sent without a copy.
  std::string_view staticBody;
  // Released only after the reply has been written (the data lock uses it).
  std::shared_ptr<void> holdUntilSent;
  // The connection ends after this reply; what is left of the request body
  // is not read (a body refused for its size).
  bool closeConnection = false;

  void setHeader(std::string name, std::string value);
  void removeHeader(std::string_view name);
};

using Handler = std::function<void(Request&, Response&)>;

// Every refusal of the host: status, plain text, nosniff, message + "\n".
void errorReply(Response& res, int status, std::string_view message);

// The clean form of a URL path: one leading slash, no doubled slashes, no "."
// or ".." segments, a trailing slash kept.
std::string cleanPath(std::string_view path);

// Percent-decodes a path; false on a malformed escape.
bool decodePath(std::string_view raw, std::string& out);

class Router {
 public:
  // Routes match the whole path exactly, for every method.
  void add(std::string path, Handler handler);
  // Takes every path no route takes.
  void setFallback(Handler handler);
  // Peer checks, clean-path redirect, then the matching handler.
  void dispatch(Request& req, Response& res) const;

 private:
  std::vector<std::pair<std::string, Handler>> routes_;
  Handler fallback_;
};

// Serialises the status line and headers, and (unless `head`) the body.
std::string serializeHead(const Response& res, bool keepAlive);
std::string serializeResponse(const Response& res, bool head, bool keepAlive);

// Binds and listens on 127.0.0.1:port. Returns nullptr when that fails.
class Server;
std::shared_ptr<Server> listenLoopback(unsigned short port);
// Serves until the process ends or the listener fails.
void serve(Server& server, const Router& router);

inline constexpr unsigned short kPort = 17654;
inline constexpr const char* kAppUrl = "http://127.0.0.1:17654/";

}  // namespace fw
