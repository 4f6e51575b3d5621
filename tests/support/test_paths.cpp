/*
 * Gives the tests their input folders by turning the directories set at build time into paths the
 * running system can open.
 */
#include "test_paths.h"

#include <cstdlib>

namespace testpaths {

std::string HostPathToNative(const std::string& hostPath) {
#ifdef _WIN32
  // Under Wine the host's root is drive Z:.
  std::string p = "Z:" + hostPath;
  // On Windows /src/zx becomes Z:\src\zx; elsewhere the path is returned unchanged.
  for (auto& c : p)
    if (c == '/') c = '\\';
  return p;
#else
  return hostPath;
#endif
}

std::string SourceDir() { return HostPathToNative(ZX_SOURCE_DIR); }
std::string BinaryDir() { return HostPathToNative(ZX_BINARY_DIR); }
std::string FixturesDir() { return HostPathToNative(std::string(ZX_BINARY_DIR) + "/fixtures"); }
std::string PeerCorpusDir() { return HostPathToNative(std::string(ZX_SOURCE_DIR) + "/../shared/peer-corpus"); }

}  // namespace testpaths
