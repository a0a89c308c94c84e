#include <windows.h>

#include <tlhelp32.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "diag/startup.h"
#include "spider/base/platform.h"

namespace diag {
namespace {

// Frames kept per thread and threads dumped; a dump never holds more.
constexpr std::size_t kMaxFrames = 32;
constexpr std::size_t kMaxThreads = 256;

// One thread's captured program counters, innermost first.
struct threadFrames {
  DWORD tid = 0;
  std::size_t count = 0;
  std::array<DWORD64, kMaxFrames> pcs{};
};

// Closes a kernel handle on scope exit.
struct handleOwner {
  HANDLE h;
  explicit handleOwner(HANDLE handle) : h(handle) {}
  handleOwner(const handleOwner&) = delete;
  handleOwner& operator=(const handleOwner&) = delete;
  ~handleOwner() {
    if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};

// Walks the suspended thread's stack from `ctx` with the x64 unwind tables, as long as
// the stack pointer stays inside the committed stack it started in. Allocates nothing:
// a suspended thread may hold the heap lock.
void unwind(CONTEXT ctx, threadFrames& out) {
  MEMORY_BASIC_INFORMATION mbi{};
  if (VirtualQuery(reinterpret_cast<LPCVOID>(ctx.Rsp), &mbi, sizeof mbi) == 0) return;
  const DWORD64 low = reinterpret_cast<DWORD64>(mbi.BaseAddress);
  const DWORD64 high = low + mbi.RegionSize;
  while (out.count < kMaxFrames && ctx.Rip != 0 && ctx.Rsp >= low && ctx.Rsp + 8 <= high) {
    out.pcs[out.count++] = ctx.Rip;
    DWORD64 imageBase = 0;
    PRUNTIME_FUNCTION fn = RtlLookupFunctionEntry(ctx.Rip, &imageBase, nullptr);
    if (!fn) {
      // A leaf function: the return address is on top of the stack.
      ctx.Rip = *reinterpret_cast<DWORD64*>(ctx.Rsp);
      ctx.Rsp += 8;
      continue;
    }
    PVOID handlerData = nullptr;
    DWORD64 establisher = 0;
    RtlVirtualUnwind(UNW_FLAG_NHANDLER, imageBase, ctx.Rip, fn, &ctx, &handlerData, &establisher,
                     nullptr);
  }
}

// Captures one thread: suspend, read its context, unwind, resume.
bool captureThread(DWORD tid, threadFrames& out) {
  handleOwner thread(OpenThread(
      THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_QUERY_INFORMATION, FALSE, tid));
  if (!thread.h) return false;
  if (SuspendThread(thread.h) == static_cast<DWORD>(-1)) return false;
  CONTEXT ctx{};
  ctx.ContextFlags = CONTEXT_FULL;
  out.tid = tid;
  out.count = 0;
  if (GetThreadContext(thread.h, &ctx)) unwind(ctx, out);
  ResumeThread(thread.h);
  return true;
}

// "module.dll+0x1234" for a code address, or the bare address outside every module.
std::string describe(DWORD64 pc) {
  char buf[MAX_PATH + 48];
  HMODULE module = nullptr;
  if (GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCWSTR>(pc), &module)) {
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(module, path, MAX_PATH);
    std::wstring_view name(path, n);
    const std::size_t slash = name.find_last_of(L"\\/");
    if (slash != std::wstring_view::npos) name.remove_prefix(slash + 1);
    const std::string utf8 = spider::NarrowUTF16(name);
    std::snprintf(buf, sizeof buf, "%s+0x%llx", utf8.c_str(),
                  static_cast<unsigned long long>(pc - reinterpret_cast<DWORD64>(module)));
  } else {
    std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(pc));
  }
  return buf;
}

}  // namespace

int currentThreadID() {
  return static_cast<int>(GetCurrentThreadId());
}

std::string captureAllStacks(std::size_t maxBytes) {
  const DWORD pid = GetCurrentProcessId();
  const DWORD self = GetCurrentThreadId();
  std::vector<DWORD> tids;
  {
    handleOwner snap(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    if (snap.h == INVALID_HANDLE_VALUE) return "thread list unavailable\n";
    THREADENTRY32 te{};
    te.dwSize = sizeof te;
    for (BOOL ok = Thread32First(snap.h, &te); ok && tids.size() < kMaxThreads;
         ok = Thread32Next(snap.h, &te)) {
      if (te.th32OwnerProcessID == pid && te.th32ThreadID != self) tids.push_back(te.th32ThreadID);
    }
  }
  // Reserved before any thread is suspended, so capturing allocates nothing.
  std::vector<threadFrames> frames(tids.size());
  std::size_t captured = 0;
  for (DWORD tid : tids) {
    if (captureThread(tid, frames[captured])) ++captured;
  }
  std::string out;
  for (std::size_t i = 0; i < captured && out.size() < maxBytes; ++i) {
    out += "thread " + std::to_string(frames[i].tid) + "\n";
    for (std::size_t f = 0; f < frames[i].count; ++f) {
      out += "  #" + std::to_string(f) + " " + describe(frames[i].pcs[f]) + "\n";
    }
  }
  if (out.size() > maxBytes) out.resize(maxBytes);
  return out;
}

}  // namespace diag
