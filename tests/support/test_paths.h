// Where the tests find their inputs. Paths are in the running system's own
// form: host paths under Wine are reached through drive Z:.
#pragma once
#include <string>

namespace testpaths {
std::string HostPathToNative(const std::string& hostPath);
std::string SourceDir();
std::string BinaryDir();
std::string FixturesDir();    // archives made by real tools before the tests run
std::string PeerCorpusDir();  // other readers' archives, when the checkout has them beside it
}  // namespace testpaths
