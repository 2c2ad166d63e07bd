// A value or an error, for code whose failures are values rather than exceptions.
#pragma once

#include <type_traits>
#include <utility>
#include <variant>

namespace qs {

// Err only wraps an error so that Result's converting constructors can tell an error from a value,
// even when T and E are the same type.
template <class E>
struct Err {
  E error;
};

// Decays its argument: err("text") yields Err<const char*>, which a Result whose E is std::string
// accepts through the is_constructible check.
template <class E>
Err<std::decay_t<E>> err(E&& e) {
  return Err<std::decay_t<E>>{std::forward<E>(e)};
}

template <class T, class E>
class [[nodiscard]] Result {
 public:
  using value_type = T;
  using error_type = E;

  // A value sits at variant index 0 and an error at index 1, which is all ok() tests.
  Result(T v) : v_(std::in_place_index<0>, std::move(v)) {}  // NOLINT(google-explicit-constructor)
  template <class E2>
    requires std::is_constructible_v<E, E2>
  Result(Err<E2> e) : v_(std::in_place_index<1>, E(std::move(e.error))) {}  // NOLINT

  [[nodiscard]] bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  // Through std::get, asking for the value of an error Result (or the error of a value Result)
  // throws std::bad_variant_access.
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  E& error() & { return std::get<1>(v_); }
  const E& error() const& { return std::get<1>(v_); }
  E&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, E> v_;
};

// A default-constructed Result<void, E> means success, so E must be default-constructible.
template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  Result() = default;
  template <class E2>
    requires std::is_constructible_v<E, E2>
  Result(Err<E2> e) : e_(E(std::move(e.error))), failed_(true) {}  // NOLINT

  [[nodiscard]] bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  // Unlike the general Result, this never throws: on success it returns the default-constructed E
  // held in e_.
  E& error() & { return e_; }
  const E& error() const& { return e_; }

 private:
  E e_{};
  bool failed_ = false;
};

}  // namespace qs
