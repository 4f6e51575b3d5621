// The exceptions of the whole project. Every failure that ends an operation
// is raised as a platform::Exception (or one of its kinds below), carrying
// the message to show and, where the system gave one, its error code.
// Smaller questions answer with a boolean or a sentinel value instead.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace platform {

// The base of every exception the project raises: a message and nothing else.
class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& Message() const { return message_; }

 private:
  std::string message_;
};

// A list was asked for a position it does not have, or refused an item.
class EListError : public Exception {
 public:
  using Exception::Exception;
};

// An input/output failure with the system's error code.
class EInOutError : public Exception {
 public:
  EInOutError(std::string message, int code) : Exception(std::move(message)), code_(code) {}
  int ErrorCode() const { return code_; }

 private:
  int code_;
};

// The system refused an operation; the message is the system's own text.
class EOSError : public Exception {
 public:
  EOSError(std::string message, uint32_t code) : Exception(std::move(message)), code_(code) {}
  uint32_t ErrorCode() const { return code_; }

 private:
  uint32_t code_;
};

}  // namespace platform
