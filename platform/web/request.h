// One HTTP request as routes and fairings see it.
//
// The path is split at "/" into segments, empty segments dropped, and each
// segment percent-decoded (U+FFFD for bytes that are not UTF-8; "+" stays
// "+"). The query is kept as received, undecoded: routes read it through
// QueryForm. Routing fills in the name of the route being tried and the
// values of its dynamic segments.
#pragma once

#include <any>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/web/answer_budget.h"
#include "platform/web/cancellation.h"
#include "platform/web/headers.h"

namespace platform::web {

enum class Method { Get, Head, Post, Put, Delete, Options, Patch, Trace, Connect, Other };

std::string_view method_name(Method method);
// The method of an upper-case method token; Other for any other token.
Method method_from_name(std::string_view name);

// Values that live as long as one request, one slot per value type; fairings
// use it to hand a value from the request callback to the response callback.
class RequestLocal {
 public:
  template <typename T>
  T* get() {
    auto it = slots_.find(std::type_index(typeid(T)));
    return it == slots_.end() ? nullptr : std::any_cast<T>(&it->second);
  }
  template <typename T>
  const T* get() const {
    auto it = slots_.find(std::type_index(typeid(T)));
    return it == slots_.end() ? nullptr : std::any_cast<T>(&it->second);
  }
  // Sets the slot of type T when it is still empty; returns the slot's value.
  template <typename T>
  T& get_or_set(T value) {
    auto [it, inserted] = slots_.try_emplace(std::type_index(typeid(T)), std::move(value));
    return *std::any_cast<T>(&it->second);
  }

 private:
  std::unordered_map<std::type_index, std::any> slots_;
};

struct Request {
  Method method = Method::Get;
  std::string target;  // the request target as received
  std::vector<std::string> segments;
  std::optional<std::string> query;  // the raw text after "?"; absent without "?"
  Headers headers;
  RequestLocal local;
  // Set when the answer is no longer wanted (see cancellation.h).
  Cancellation cancellation;
  // The server's budget for answers in flight; null outside a server, where
  // every reservation is granted.
  AnswerBudget* answer_budget = nullptr;

  // Set by routing: the name of the last route tried (absent when no route
  // matched the method and path), and that route's dynamic segments.
  std::optional<std::string> route_name;
  std::vector<std::pair<std::string, std::string>> params;
  std::vector<std::string> tail;  // the segments taken by a trailing <name..>

  // Builds a request from a method token and an origin-form target
  // ("/path?query"); the target must start with "/".
  static std::optional<Request> from_target(std::string_view method, std::string_view target);

  // The raw query text, empty when the request has none.
  std::string_view query_text() const { return query ? std::string_view(*query) : std::string_view(); }
  // The decoded value of the dynamic segment <name> of the route being tried.
  const std::string* param(std::string_view name) const;
  // A reservation of the server's answer budget for this request's answer.
  AnswerBudget::Reservation reserve_answer() const {
    return answer_budget != nullptr ? answer_budget->reserve() : AnswerBudget::Reservation();
  }
};

}  // namespace platform::web
