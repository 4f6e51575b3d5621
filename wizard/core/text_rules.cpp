// Small text rules the wizard's parts share: formatting with an argument,
// the folder and name parts of a path.
#include "wizard/text_rules.h"

namespace wizard {

const char16_t kLineBreak[] = u"\r\n";

WideString FormatWithArgument(const WideString& format, const WideString& argument) {
  WideString out;
  out.reserve(format.size() + argument.size());
  for (size_t i = 0; i < format.size(); ++i) {
    // "%s" takes the argument and "%%" gives one percent sign. Any other % is copied as it stands,
    // and inserted text is not scanned again.
    if (format[i] == u'%' && i + 1 < format.size()) {
      if (format[i + 1] == u's') {
        out += argument;
        ++i;
        continue;
      }
      if (format[i + 1] == u'%') {
        out += u'%';
        ++i;
        continue;
      }
    }
    out += format[i];
  }
  return out;
}

WideString WithTrailingBackslash(const WideString& path) {
  if (path.empty() || path.back() == u'\\') return path;
  return path + u'\\';
}

namespace {
size_t NamePartStart(const WideString& path) {
  const size_t last = path.find_last_of(u"\\:");
  return last == WideString::npos ? 0 : last + 1;
}
}  // namespace

WideString ExtractFilePath(const WideString& path) { return path.substr(0, NamePartStart(path)); }

WideString ExtractFileName(const WideString& path) { return path.substr(NamePartStart(path)); }

}  // namespace wizard
