// How an act the system may refuse for a while is tried again: a file
// another program holds open for a moment (a scanner, an indexer, a program
// image still mapped), an undo step, a file the unattended setup cannot
// make yet. One policy says how many tries in all and how long to wait
// between two of them; every such wait of the setup, its uninstaller and
// the extraction is one of these.
#pragma once

#include <functional>
#include <utility>

namespace platform {

struct RetryPolicy {
  RetryPolicy(int tries = 1, int pauseMs = 0, bool lengthening = false, std::function<void(int ms)> sleep = nullptr)
      : tries(tries), pauseMs(pauseMs), lengthening(lengthening), sleep(std::move(sleep)) {}

  int tries;         // in all, the first included; fewer than one count as one
  int pauseMs;       // between two tries
  bool lengthening;  // each pause pauseMs longer than the one before it
  // Waits so many milliseconds; empty: the calling thread sleeps.
  std::function<void(int ms)> sleep;

  // Waits the pause that follows the `tried`-th failed try (1 for the first).
  void Pause(int tried) const;
  // Calls `act` until it succeeds or the tries are spent; true when it
  // succeeded. `mayPass`, when given, is asked right after each failed try
  // whether the refusal may pass (the system's last error is still the
  // act's): false gives up at once.
  bool Run(const std::function<bool()>& act, const std::function<bool()>& mayPass = nullptr) const;
};

}  // namespace platform
