/*
 * Checks what the watchdog writes to the startup log when the UI thread is blocked, and that an
 * open message box is not taken for a block. Each test pumps first, notes the log's size and then
 * examines only the text added after it. Both depend on the main window's timer 1, which the
 * second test stops and must start again.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "diag/startup.h"
#include "linkloom/app.h"
#include "linkloom/winapi.h"
#include "spider/base/platform.h"
#include "ui_harness.h"

namespace {

using namespace linkloom;

std::string traceSince(std::size_t offset) {
  auto text = spider::ReadWholeFile(spider::PathFromUTF8(diag::startupLogPath()), 64 << 20);
  // An offset past the end would make substr throw, so a shorter or unreadable log gives empty
  // text.
  if (!text || text->size() < offset) return "";
  return text->substr(offset);
}

std::size_t traceSize() {
  return traceSince(0).size();
}

int countOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1))
    ++n;
  return n;
}

TEST(Watchdog, ABlockedUIThreadIsReportedOnceWithStacksAndOnceRecovered) {
  ASSERT_NE(diag::startupLogPath(), "");
  uitest::pump(500);
  const std::size_t from = traceSize();
  // The UI thread stops handling messages: the test stands in for a hung handler.
  Sleep(12000);
  // Messages flow again, which gives the watchdog time to log the recovery before the log is read.
  uitest::pump(4500);
  const std::string trace = traceSince(from);
  EXPECT_EQ(countOf(trace, "not pumping"), 1) << trace;
  EXPECT_EQ(countOf(trace, "WATCHDOG ui-thread recovered at stage="), 1) << trace;
  const std::size_t at = trace.find("WATCHDOG ui-thread not pumping for ");
  ASSERT_NE(at, std::string::npos);
  // The searched phrase is 35 characters long; the three after it hold "8s " or "10s".
  const std::string duration = trace.substr(at + 35, 3);
  EXPECT_TRUE(duration == "8s " || duration == "9s " || duration == "10s") << duration;
  EXPECT_NE(trace.find("; threads:\n"), std::string::npos);
  EXPECT_NE(trace.find("linkloom_ui_test.exe+0x"), std::string::npos) << trace;
  EXPECT_LT(trace.find("not pumping"), trace.find("recovered"));
}

TEST(Watchdog, AnOpenMessageBoxIsNotAStall) {
  // Without the timer nothing reaches the main window while the box is open.
  KillTimer(mainHwnd, 1);
  uitest::pump(500);
  const std::size_t from = traceSize();
  auto join = uitest::closeDialogLater("Marrowby Linkloom", IDOK, 12000, nullptr);
  msgBoxEx(mainHwnd, "Marrowby Linkloom", "Left open on purpose.", MB_OK | MB_ICONERROR);
  join();
  uitest::pump(3000);
  SetTimer(mainHwnd, 1, 250, nullptr);
  const std::string trace = traceSince(from);
  EXPECT_EQ(countOf(trace, "WATCHDOG"), 0) << trace;
}

}  // namespace
