#pragma once
// Small pieces shared by the engine's online operations for files on demand.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "wrenharbor_core/error.hpp"
#include "wrenharbor_core/rclone.hpp"

namespace wrenharbor_core::engine::online {

// A member that is a non-negative JSON integer.
inline std::optional<std::uint64_t> unsigned_member(const rclone::Json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(it->get<std::int64_t>());
  return std::nullopt;
}

// A member that is a JSON text.
inline std::optional<std::string> text_member(const rclone::Json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The text before the last "/" of a relative path ("" for a top-level item).
inline std::string parent_of(std::string_view path) {
  auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  return std::string(path.substr(0, slash));
}

// The refusal for a path that could leave the account's folder online.
Error unsafe_path(std::string_view path);

}  // namespace wrenharbor_core::engine::online

#include "wrenharbor_core/ondemand.hpp"
#include "wrenharbor_core/settings.hpp"

namespace wrenharbor_core::engine {
class Engine;
}

namespace wrenharbor_core::engine::online {

// Whether the local file `local` (relative to the account folder, with its stamp) equals
// the online file `remote`: by a common hash, else (when `listings` is set) by the last
// sync's listings, else by size and modification time within the provider's precision
// (one second at least). An error says why the two cannot be compared.
Result<bool> compare(Engine& engine, const settings::Account& account, const std::string& local,
                     const std::string& remote, const ondemand::Stamp& stamp, bool listings);

}  // namespace wrenharbor_core::engine::online
