// What the everyday options add to the events of an extract or test run:
// -p (the decoded data to stdout), -v (each file and folder named) and the
// ask mode of the overwrite rule (a question on stderr, answered on stdin).
#pragma once

#include <functional>

#include "commands.h"

namespace zipextract {

struct RunAdditions {
  bool toStdout = false;
  bool verbose = false;
  bool testOnly = false;
  bool ask = false;
  platform::WideString givenDir;          // -d as given, for the question's file name
  std::function<void()> beforeQuestion;  // clears what the terminal shows
};

// Sets the events the additions need, keeping those already set; returns
// what is to be done once the run has ended well.
std::function<void()> AttachRunAdditions(zipcomp::TZipExtractor& zip, const RunAdditions& additions);

}  // namespace zipextract
