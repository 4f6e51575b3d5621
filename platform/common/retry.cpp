// The one way an act the system refused for a while is tried again.
#include "platform/retry.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace platform {

void RetryPolicy::Pause(int tried) const {
  const int ms = lengthening ? pauseMs * tried : pauseMs;
  if (ms <= 0) return;
  if (sleep) {
    sleep(ms);
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
}

bool RetryPolicy::Run(const std::function<bool()>& act, const std::function<bool()>& mayPass) const {
  const int all = std::max(1, tries);
  for (int tried = 1;; ++tried) {
    if (act()) return true;
    if (tried >= all || (mayPass && !mayPass())) return false;
    Pause(tried);
  }
}

}  // namespace platform
