// MatchesPattern: wildcard patterns over entry paths.
//
// Pattern language, read left to right:
//   *          any run of characters, the empty run included; a run of stars
//              is one star
//   *<set>     a run of characters that the set accepts (the class belongs to
//              the star and matches no character of its own)
//   ?          exactly one character
//   <set>      one character in the set; <!set> and <^set> one not in it
//   other      that character
// A set is single characters and ranges x-y. A malformed class ("<" at the
// end, "<>", no closing ">", a range ending in ">") makes the pattern match
// nothing. Both sides are upper-cased first.
#include <vector>

#include "zipextractor.h"

namespace zipcomp {

namespace {

struct CharClass {
  bool negate = false;
  std::vector<std::pair<char16_t, char16_t>> ranges;  // inclusive; empty when y < x

  bool Accepts(char16_t c) const {
    bool in = false;
    for (const auto& r : ranges)
      if (c >= r.first && c <= r.second) {
        in = true;
        break;
      }
    return in != negate;
  }
};

struct Token {
  enum Kind { Literal, AnyOne, OneOf, Star } kind;
  char16_t ch = 0;
  int cls = -1;  // index into the classes; for Star: its run class, -1 for none
};

// Parses a class starting at pattern[at] == '<'; the position after its '>'
// in `next`. False when malformed.
bool ParseClass(const WideString& p, size_t at, CharClass& cls, size_t& next) {
  size_t q = at + 1;
  if (q < p.size() && (p[q] == u'!' || p[q] == u'^')) {
    cls.negate = true;
    ++q;
  }
  if (q >= p.size() || p[q] == u'>') return false;  // "<" at the end, or an empty class
  while (q < p.size() && p[q] != u'>') {
    const char16_t x = p[q];
    if (q + 1 < p.size() && p[q + 1] == u'-') {
      if (q + 2 >= p.size() || p[q + 2] == u'>') return false;  // range without its end
      cls.ranges.emplace_back(x, p[q + 2]);
      q += 3;
    } else {
      cls.ranges.emplace_back(x, x);
      ++q;
    }
  }
  if (q >= p.size()) return false;  // no closing '>'
  next = q + 1;
  return true;
}

bool Compile(const WideString& p, std::vector<Token>& tokens, std::vector<CharClass>& classes) {
  size_t i = 0;
  while (i < p.size()) {
    const char16_t c = p[i];
    if (c == u'*') {
      while (i < p.size() && p[i] == u'*') ++i;
      Token t{Token::Star};
      if (i < p.size() && p[i] == u'<') {
        CharClass cls;
        if (!ParseClass(p, i, cls, i)) return false;
        classes.push_back(cls);
        t.cls = static_cast<int>(classes.size()) - 1;
      }
      tokens.push_back(t);
    } else if (c == u'?') {
      tokens.push_back(Token{Token::AnyOne});
      ++i;
    } else if (c == u'<') {
      CharClass cls;
      if (!ParseClass(p, i, cls, i)) return false;
      classes.push_back(cls);
      Token t{Token::OneOf};
      t.cls = static_cast<int>(classes.size()) - 1;
      tokens.push_back(t);
    } else {
      Token t{Token::Literal};
      t.ch = c;
      tokens.push_back(t);
      ++i;
    }
  }
  return true;
}

class Matcher {
 public:
  Matcher(const std::vector<Token>& tokens, const std::vector<CharClass>& classes, const WideString& name)
      : tokens_(tokens), classes_(classes), name_(name),
        failed_((tokens.size() + 1) * (name.size() + 1), false) {}

  // Whether tokens from t on match the name from n on. Positions that
  // failed once are remembered, so stars cost at most tokens x name steps.
  bool Match(size_t t, size_t n) {
    for (;;) {
      if (t == tokens_.size()) return n == name_.size();
      const size_t slot = t * (name_.size() + 1) + n;
      if (failed_[slot]) return false;
      const Token& tok = tokens_[t];
      if (tok.kind == Token::Star) {
        for (size_t k = n;; ++k) {
          if (Match(t + 1, k)) return true;
          if (k == name_.size()) break;
          if (tok.cls >= 0 && !classes_[static_cast<size_t>(tok.cls)].Accepts(name_[k])) break;
        }
        failed_[slot] = true;
        return false;
      }
      bool ok = n < name_.size();
      if (ok && tok.kind == Token::Literal) ok = name_[n] == tok.ch;
      if (ok && tok.kind == Token::OneOf) ok = classes_[static_cast<size_t>(tok.cls)].Accepts(name_[n]);
      if (!ok) {
        failed_[slot] = true;
        return false;
      }
      ++t;
      ++n;
    }
  }

 private:
  const std::vector<Token>& tokens_;
  const std::vector<CharClass>& classes_;
  const WideString& name_;
  std::vector<bool> failed_;
};

}  // namespace

bool MatchesPattern(const WideString& pattern, const WideString& name) {
  const WideString p = platform::UpperCase(pattern);
  if (p.size() == 1 && p[0] == u'*') return true;
  const WideString n = platform::UpperCase(name);
  std::vector<Token> tokens;
  std::vector<CharClass> classes;
  if (!Compile(p, tokens, classes)) return false;
  return Matcher(tokens, classes, n).Match(0, 0);
}

}  // namespace zipcomp
