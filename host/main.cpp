// Start-up: claim the loopback port (or hand over to the running instance),
// say where the books live, open the app window, serve until told to exit.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include "app_window.h"
#include "data_file.h"
#include "http.h"
#include "invoice_text.h"
#include "platform.h"
#include "qr_scan.h"

extern const unsigned char kPageBytes[];
extern const std::size_t kPageSize;

namespace {

void pageHandler(fw::Request& req, fw::Response& res) {
  if (req.path != "/") return fw::errorReply(res, 404, "404 page not found");
  res.status = 200;
  res.setHeader("Content-Type", "text/html; charset=utf-8");
  // No other site may show the app inside its own page.
  res.setHeader("Content-Security-Policy", "frame-ancestors 'none'");
  res.setHeader("X-Frame-Options", "DENY");
  res.staticBody = std::string_view(reinterpret_cast<const char*>(kPageBytes), kPageSize);
}

// Only the page's own exit button ends the host: a link, an image or a
// prefetch from another site carries another method or origin, or none.
void exitHandler(fw::Request& req, fw::Response& res) {
  if (req.method != "POST") return fw::errorReply(res, 405, "method not allowed");
  const std::string* origin = req.header("Origin");
  if (!origin || (*origin != "http://127.0.0.1:17654" && *origin != "http://localhost:17654"))
    return fw::errorReply(res, 403, "forbidden");
  res.status = 204;
  std::thread([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::_Exit(0);
  }).detach();
}

void printLine(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

int main() {
  fw::platform::raiseOpenFileLimit();
  fw::Router router;
  router.setFallback(pageHandler);
  router.add("/api/data", fw::handleData);
  router.add("/api/parse-invoice", fw::parseInvoice);
  router.add("/api/parse-image", fw::parseImage);
  router.add("/api/history", fw::handleHistory);
  router.add("/api/exit", exitHandler);

  auto server = fw::listenLoopback(fw::kPort);
  if (!server) {
    fw::openAppWindow(fw::kAppUrl);
    return 0;
  }

  printLine(std::string("青杉 Ferrowick 正在运行：") + fw::kAppUrl + "\n");
  printLine("关闭这个窗口即可退出软件。账本数据保存在本机文件：" + fw::dataFilePath() + "\n");

  fw::removeStaleSaveFiles();
  std::thread(fw::learnDataFile).detach();

  std::thread([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    fw::openAppWindow(fw::kAppUrl);
  }).detach();

  fw::serve(*server, router);
  return 0;
}
