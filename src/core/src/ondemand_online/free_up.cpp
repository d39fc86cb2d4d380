// Freeing up space: files that equal their online copies become placeholders again.

#include <cctype>

#include "online.hpp"
#include "wrenharbor_core/engine.hpp"
#include "wrenharbor_core/i18n.hpp"
#include "wrenharbor_core/listings.hpp"
#include "wrenharbor_core/ondemand.hpp"

namespace wrenharbor_core::engine {

namespace {

constexpr std::int64_t second_ns = 1'000'000'000;
// At this precision or coarser, modification times are not used for a comparison.
constexpr std::int64_t day_ns = 86'400LL * second_ns;

// 64 bits of nanoseconds reach only about 292 years either side of 1970, and a time from a
// provider can lie outside that. `__extension__` keeps pedantic builds from warning about the
// type.
__extension__ typedef __int128 Nanos;

// The cast comes before the multiplication, which would otherwise overflow in 64 bits.
Nanos nanos(std::int64_t sec, std::uint32_t nsec) { return static_cast<Nanos>(sec) * second_ns + nsec; }
Nanos distance(Nanos a, Nanos b) { return a > b ? a - b : b - a; }

// Hash texts may differ in the case of their hex digits. The casts are needed because `tolower` is
// undefined for negative `char` values.
bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// The first hash type of the remote that the online item has a value for.
std::optional<std::pair<std::string, std::string>> common_hash(const rclone::Json& info, const rclone::Json& item) {
  // The same key has two shapes: a list of type names in `info`, an object from type name to value
  // in `item`.
  auto names = info.find("Hashes");
  auto values = item.find("Hashes");
  if (names == info.end() || !names->is_array() || values == item.end() || !values->is_object()) return std::nullopt;
  for (const auto& name : *names) {
    if (!name.is_string()) continue;
    auto value = online::text_member(*values, name.get<std::string>());
    // An empty value means no hash of this type, so the next type is tried.
    if (value && !value->empty()) return std::pair{name.get<std::string>(), *value};
  }
  return std::nullopt;
}

}  // namespace

// Tries the size, then a hash, then the last sync's listings if `listings` is set, then the
// modification times. `false` means not shown to be equal; an error means that the comparison
// could not be made. `download_complete` passes a partial file as `local`, so the two paths may
// differ.
Result<bool> online::compare(Engine& engine, const settings::Account& account, const std::string& local,
                             const std::string& remote, const ondemand::Stamp& stamp, bool listings) {
  const std::string fs_text = account.remote_fs();
  auto info = engine.rclone.client().call("operations/fsinfo", rclone::Json{{"fs", fs_text}});
  if (!info) return std::unexpected(std::move(info.error()));
  auto stat = engine.rclone.client().call(
      "operations/stat", rclone::Json{{"fs", fs_text}, {"remote", remote}, {"opt", rclone::Json{{"showHash", true}}}});
  if (!stat) return std::unexpected(std::move(stat.error()));
  if (!info->is_object() || !stat->is_object()) return false;
  auto item_it = stat->find("item");
  if (item_it == stat->end() || !item_it->is_object()) return false;
  const rclone::Json& item = *item_it;
  if (rclone::is_true(item, "IsDir")) return false;
  auto size = unsigned_member(item, "Size");
  // A different size settles it before a hash has to be computed over the local file.
  if (!size || *size != stamp.size) return false;

  // Once the online item has a hash, the hash alone decides, even if the times differ. rclone
  // computes the local one with the same type.
  if (auto hash = common_hash(*info, item)) {
    auto sum = engine.rclone.client().call(
        "operations/hashsumfile",
        rclone::Json{{"fs", settings::display(account.local_dir)}, {"remote", local}, {"hashType", hash->first}});
    if (!sum) return std::unexpected(std::move(sum.error()));
    auto here = text_member(*sum, "hash");
    return here && !here->empty() && same_ignoring_case(*here, hash->second);
  }

  if (listings) {
    // Only an empty answer goes on to the times; a `false` from the listings is final.
    if (auto known = engine.same_as_last_sync(account, local, stamp, item)) return *known;
  }

  auto precision = unsigned_member(*info, "Precision");
  // An error instead of `false`, so that the user learns why the file cannot be compared.
  if (!precision || *precision >= static_cast<std::uint64_t>(day_ns))
    return fail(std::string(
        i18n::t("the provider has no hash and no modification time for this file, so Wrenharbor cannot compare it")));
  auto mod_text = text_member(item, "ModTime");
  auto online_time = mod_text ? listings::parse_time(*mod_text) : std::nullopt;
  if (!online_time)
    return fail(Error(i18n::tf("the time \"{time}\" is not a valid time", {{"time", mod_text.value_or("")}}))
                    .context(std::string(i18n::t("the provider gave no modification time"))));
  if (!stamp.modified) return false;
  // The tolerance is never below one second: a precision of 1 ns still allows 1 s, one of 2 s
  // allows 2 s. A difference equal to the tolerance passes.
  const Nanos tolerance = std::max<Nanos>(static_cast<Nanos>(*precision), second_ns);
  return distance(nanos(online_time->seconds, online_time->nanos), nanos(stamp.modified->sec, stamp.modified->nsec)) <=
         tolerance;
}

Result<bool> Engine::same_online(const settings::Account& account, const std::string& path,
                                 const ondemand::Stamp& stamp) {
  return online::compare(*this, account, path, path, stamp, true);
}

// Asks whether both sides are still as the last sync listed them: the local file against "path1",
// the online item against "path2". No value means that the listings cannot tell; `false` means
// that a side changed or lacks a usable time.
std::optional<bool> Engine::same_as_last_sync(const settings::Account& account, const std::string& path,
                                              const ondemand::Stamp& stamp, const rclone::Json& item) {
  const fs::path work = settings::Settings::bisync_dir();
  const std::string session = listings::session_name(account.local_dir, account.remote_fs());
  // A locked session may have listings that are about to change, so they are not consulted.
  if (listings::locked(work, session)) return std::nullopt;
  auto here = listings::entry(listings::listing_file(work, session, "path1"), path);
  auto there = listings::entry(listings::listing_file(work, session, "path2"), path);
  if (!here || !there) return std::nullopt;

  // One microsecond, in nanoseconds: times 900 ns apart count as equal, 1,001 ns apart do not.
  constexpr Nanos slack = 1000;
  if (here->size != stamp.size || !stamp.modified) return false;
  if (distance(nanos(stamp.modified->sec, stamp.modified->nsec), nanos(here->time.seconds, here->time.nanos)) > slack)
    return false;
  auto size = online::unsigned_member(item, "Size");
  if (!size || *size != there->size) return false;
  auto mod_text = online::text_member(item, "ModTime");
  auto online_time = mod_text ? listings::parse_time(*mod_text) : std::nullopt;
  if (!online_time) return false;
  return distance(nanos(online_time->seconds, online_time->nanos), nanos(there->time.seconds, there->time.nanos)) <=
         slack;
}

// Works in two passes: it first compares all files, then records the equal ones as only online and
// replaces them. That record must reach the disk before the first file is replaced.
void Engine::free_up(const std::string& account_id) {
  settings::Account* live = settings.account(account_id);
  if (!live || live->pending_free.empty()) return;
  // The queue is emptied and saved before the work starts, so a request that fails is not repeated
  // by itself. A moved-from set has no defined content, hence the `clear`.
  const settings::PathSet queued = std::move(live->pending_free);
  live->pending_free.clear();
  save();
  // The rest works on a copy, and the account is looked up again at the end in case it is gone by
  // then.
  const settings::Account account = *live;

  auto cannot = [&](const Error& e) {
    error(account.id, i18n::tf("Cannot free up space: {error}", {{"error", e.render()}}));
  };
  const auto file = ondemand::OnDemand::file(account.id);
  auto loaded = with_context(ondemand::OnDemand::load(file),
                             std::string(i18n::t("cannot read the list of the files that are only online")));
  if (!loaded) return cannot(loaded.error());
  ondemand::OnDemand record = std::move(*loaded);

  std::vector<std::string> files;
  for (const auto& path : queued) {
    // The settings may have changed since the path was queued. It still counts if it is only
    // online, or if it is a real file directly in the account folder and that folder is on demand.
    const bool counts = account.is_online_only(path) ||
                        (account.root_on_demand && path.find('/') == std::string::npos &&
                         ondemand::local_kind(account.local_dir, path) == ondemand::LocalKind::RealFile);
    if (!counts) continue;
    for (auto& f : ondemand::local_files_under(account.local_dir, path)) files.push_back(std::move(f));
  }

  std::uint64_t kept = 0;
  std::uint64_t freed = 0;
  std::vector<std::pair<std::string, ondemand::Stamp>> equal;
  const std::uint64_t n = files.size();
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::string& path = files[i];
    emitter.send(Event{Event::SyncProgress{
        account.id,
        i18n::tnf(n, "Freeing up space: {done} of {n} file", "Freeing up space: {done} of {n} files",
                  {{"done", i18n::integer(i)}}),
        {},
        static_cast<float>(static_cast<double>(i) / static_cast<double>(n))}});
    // This stamp, taken before the comparison, is the one `free_file` gets later. A fresh one
    // would hide a change made in between.
    auto before = ondemand::stamp(account.local_dir, path);
    // A file that is gone by now counts neither as kept nor as freed.
    if (!before) continue;
    auto same = same_online(account, path, *before);
    if (!same) {
      log(account.id,
          i18n::tf("\"{file}\" stays on this computer, because Wrenharbor cannot compare it with the online file: {error}",
                   {{"file", path}, {"error", same.error().render()}}));
      ++kept;
    } else if (!*same) {
      ++kept;
    } else {
      equal.emplace_back(path, *before);
    }
  }

  // If the process stops halfway, files already replaced are then covered by `exclude_rules` and
  // do not look deleted to the next sync. If the save fails, no file has been touched yet.
  for (const auto& [path, before] : equal) record.online_files.insert(path);
  if (auto saved = record.save(file); !saved) return cannot(saved.error());

  for (const auto& [path, before] : equal) {
    auto replaced = ondemand::free_file(account.local_dir, path, before);
    if (replaced && *replaced) {
      ++freed;
      continue;
    }
    // The file is still here, so its entry is taken back; otherwise the rules would keep a real
    // file out of the sync.
    if (ondemand::stamp(account.local_dir, path)) {
      record.online_files.erase(path);
      ++kept;
    }
    if (!replaced)
      error(account.id,
            i18n::tf("Cannot free the space of {file}: {error}", {{"file", path}, {"error", replaced.error().message()}}));
  }
  // Stores the entries taken back. A failure is reported without stopping, because the freed files
  // still need their resync below.
  if (auto saved = record.save(file); !saved) cannot(saved.error());

  if (freed > 0) {
    if (auto* again = settings.account(account.id)) again->needs_resync = true;
    save();
    log(account.id, i18n::tn(freed, "The space of {n} file is free. The file is only online now.",
                             "The space of {n} files is free. The files are only online now."));
  }
  if (kept > 0)
    log(account.id, i18n::tn(kept, "{n} file stays on this computer, because it is not the same as the online file.",
                             "{n} files stay on this computer, because they are not the same as the online files."));
}

}  // namespace wrenharbor_core::engine
