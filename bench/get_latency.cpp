// GET "/" latency on one keep-alive connection, measured from a native client
// so the figure is the host's and not the client's. Prints figures only.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  int count = argc > 1 ? std::atoi(argv[1]) : 2000;
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(17654);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    std::perror("connect");
    return 1;
  }
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  const std::string req = "GET / HTTP/1.1\r\nHost: 127.0.0.1:17654\r\n\r\n";
  std::vector<double> ms;
  std::vector<char> buf(1 << 20);
  for (int i = 0; i < count; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    if (::write(fd, req.data(), req.size()) != static_cast<ssize_t>(req.size())) return 1;
    std::string got;
    std::size_t need = 0;
    while (need == 0 || got.size() < need) {
      ssize_t n = ::read(fd, buf.data(), buf.size());
      if (n <= 0) return 1;
      got.append(buf.data(), static_cast<std::size_t>(n));
      if (need == 0) {
        auto end = got.find("\r\n\r\n");
        auto cl = got.find("Content-Length: ");
        if (end != std::string::npos && cl != std::string::npos)
          need = end + 4 + std::strtoul(got.c_str() + cl + 16, nullptr, 10);
      }
    }
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  std::printf("GET / latency (native client)  median %.3f ms, p99 %.3f ms (%d sequential, keep-alive)\n",
              ms[ms.size() / 2], ms[ms.size() * 99 / 100], count);
  return 0;
}
