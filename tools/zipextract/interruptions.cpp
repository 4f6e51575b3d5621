// An extraction interrupted by SIGINT, SIGTERM or SIGHUP (on Windows Ctrl+C,
// Ctrl+Break or the console closing) leaves nothing half-written: the
// files being written, under their temporary names, and the staging
// folder go, a line says so, and the process ends as the signal ends it.
#include <cstdio>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <io.h>
#include <windows.h>
#else
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <thread>
#endif

#include "commands.h"
#include "zipextractor.h"

namespace zipextract {

namespace {

void Interrupted(const char* what) {
  zipcomp::DiscardPendingOutput();
  // Below a progress bar, on a line of its own.
  if (IsTerminal(stderr)) std::fputc('\n', stderr);
  std::fprintf(stderr, "zipextract: interrupted (%s): the files being written were removed\n", what);
  std::fflush(stderr);
}

#ifdef _WIN32
BOOL WINAPI OnConsoleEvent(DWORD event) {
  Interrupted(event == CTRL_C_EVENT ? "Ctrl+C" : event == CTRL_BREAK_EVENT ? "Ctrl+Break" : "console closed");
  ExitProcess(event == CTRL_C_EVENT ? 130 : 143);
  return TRUE;
}
#endif

}  // namespace

bool IsTerminal(std::FILE* f) {
#ifdef _WIN32
  // A console, not any character device (NUL is one).
  DWORD mode = 0;
  const intptr_t handle = _get_osfhandle(_fileno(f));
  return handle != -1 && GetConsoleMode(reinterpret_cast<HANDLE>(handle), &mode) != 0;
#else
  return isatty(fileno(f)) != 0;
#endif
}

void WatchInterruptions() {
#ifdef _WIN32
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
#else
  // Blocked here, before any other thread exists, so that every thread
  // made later has them blocked too; one thread of its own takes them.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return;
  try {
    std::thread([set] {
      int signal = 0;
      if (sigwait(&set, &signal) != 0) return;
      Interrupted(signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "SIGHUP");
      // Ended by the signal itself, for whoever waits on the process.
      ::signal(signal, SIG_DFL);
      sigset_t one;
      sigemptyset(&one);
      sigaddset(&one, signal);
      pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
      raise(signal);
      _exit(128 + signal);
    }).detach();
  } catch (const std::exception&) {
    // No thread: the signals keep their usual effect.
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  }
#endif
}

}  // namespace zipextract
