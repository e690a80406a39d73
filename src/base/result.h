// Failures as values. A step that can fail returns a Result<T>: its value, or an Error that says
// in English what went wrong. Nothing here throws and nothing ends the process: the caller
// decides what a failure means (a verb's answer, a refused start-up, a line in a log), and only
// a program's main turns one into an exit.
//
//   Result<int> fd = bind_socket(path);
//   if (!fd.ok()) return fd.error();
//   use(*fd);
//
// An Error carries a code beside its message: the kind of failure in the caller's own terms (the
// programs use their exit status). Plain values; use from any thread, one owner at a time.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace ovix {

struct Error {
  std::string message;  // no trailing punctuation, no program name
  int code = 1;

  bool operator==(const Error&) const = default;
};

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }

  // The value; only when ok().
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // The failure; only when !ok().
  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

// A step that has no value to give: success, or its Error.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)) {}

  bool ok() const { return !error_; }
  const Error& error() const { return *error_; }

 private:
  std::optional<Error> error_;
};

}  // namespace ovix
