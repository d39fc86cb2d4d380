#pragma once
// The one error type of the core: a chain of short context texts, outermost first.
// "cannot read /x/settings.toml: unexpected character" is the chain
// {"cannot read /x/settings.toml", "unexpected character"}.

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wrenharbor_core {

class Error {
 public:
  Error() = default;
  explicit Error(std::string text) { chain_.push_back(std::move(text)); }

  // Adds an outer context text: Error("gone").context("cannot read x") renders "cannot read x: gone".
  Error& context(std::string outer) & {
    chain_.insert(chain_.begin(), std::move(outer));
    return *this;
  }
  Error&& context(std::string outer) && {
    chain_.insert(chain_.begin(), std::move(outer));
    return std::move(*this);
  }

  // The whole chain, the outermost first, each inner text after ": ".
  std::string render() const {
    std::string out;
    for (const auto& text : chain_) {
      if (!out.empty()) out += ": ";
      out += text;
    }
    return out;
  }
  // The outermost text alone (what the caller said), and the innermost (the cause).
  const std::string& outer() const { return chain_.empty() ? empty_() : chain_.front(); }
  const std::string& root() const { return chain_.empty() ? empty_() : chain_.back(); }
  const std::vector<std::string>& chain() const { return chain_; }

  bool operator==(const Error&) const = default;

 private:
  static const std::string& empty_() {
    static const std::string empty;
    return empty;
  }
  std::vector<std::string> chain_;
};

template <class T>
using Result = std::expected<T, Error>;

// return fail("the account does not exist any more");
inline std::unexpected<Error> fail(std::string text) { return std::unexpected(Error(std::move(text))); }
inline std::unexpected<Error> fail(Error error) { return std::unexpected(std::move(error)); }

// Adds a context text to the error of a result, passing success through:
//   auto text = with_context(read_file(p), "cannot read " + p.string());
template <class T>
Result<T> with_context(Result<T> result, std::string outer) {
  if (!result) result.error().context(std::move(outer));
  return result;
}

}  // namespace wrenharbor_core
