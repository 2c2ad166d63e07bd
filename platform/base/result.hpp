// A value or an error, for code whose failures are values rather than exceptions; and the TRY
// macros that hand an error on to the caller.
#pragma once

#include <type_traits>
#include <utility>
#include <variant>

namespace qs {

template <class E>
struct Err {
  E error;
};

template <class E>
Err<std::decay_t<E>> err(E&& e) {
  return Err<std::decay_t<E>>{std::forward<E>(e)};
}

template <class T, class E>
class [[nodiscard]] Result {
 public:
  using value_type = T;
  using error_type = E;

  Result(T v) : v_(std::in_place_index<0>, std::move(v)) {}  // implicit by design
  template <class E2>
  requires std::is_constructible_v<E, E2> Result(Err<E2> e)
      : v_(std::in_place_index<1>, E(std::move(e.error))) {}  // implicit by design

  [[nodiscard]] bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  E& error() & { return std::get<1>(v_); }
  const E& error() const& { return std::get<1>(v_); }
  E&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, E> v_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  Result() = default;
  template <class E2>
  requires std::is_constructible_v<E, E2> Result(Err<E2> e)
      : e_(E(std::move(e.error))), failed_(true) {}  // implicit by design

  [[nodiscard]] bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  E& error() & { return e_; }
  const E& error() const& { return e_; }
  E&& error() && { return std::move(e_); }

 private:
  E e_{};
  bool failed_ = false;
};

}  // namespace qs

#define QS_TRY_CONCAT_INNER(a, b) a##b
#define QS_TRY_CONCAT(a, b) QS_TRY_CONCAT_INNER(a, b)

// Declares `var` holding the value of the Result `expr`, or returns its error from the enclosing
// function. A declaration rather than a statement expression, so `expr` may hold a `co_await`
// (GCC 12 miscompiles `co_await` inside statement expressions).
//   QS_CO_TRY(body, co_await client.get_text(url));
#define QS_TRY_IMPL(ret, var, expr, tmp)                \
  auto tmp = (expr);                                    \
  if (!tmp.ok()) ret ::qs::err(std::move(tmp).error()); \
  auto var = std::move(tmp).value()

#define QS_CO_TRY(var, expr) QS_TRY_IMPL(co_return, var, expr, QS_TRY_CONCAT(qs_try_, __LINE__))
#define QS_TRY(var, expr) QS_TRY_IMPL(return, var, expr, QS_TRY_CONCAT(qs_try_, __LINE__))

// The same for a Result<void, E>: only the error is handed on.
#define QS_TRY_VOID_IMPL(ret, expr, tmp) \
  auto tmp = (expr);                     \
  if (!tmp.ok()) ret ::qs::err(std::move(tmp).error())

#define QS_CO_TRY_VOID(expr) QS_TRY_VOID_IMPL(co_return, expr, QS_TRY_CONCAT(qs_try_, __LINE__))
#define QS_TRY_VOID(expr) QS_TRY_VOID_IMPL(return, expr, QS_TRY_CONCAT(qs_try_, __LINE__))
