/*
 * Runs the server's start-up: reads the configuration, builds the web server, loads the entity,
 * site-asset and optional feed stores one phase at a time behind the spinner, registers the stores
 * in the server's state, mounts the routes and launches. Each load runs on the calling thread
 * while its spinner runs on a runtime worker. Every failure becomes a StartupFailure, and the
 * large loading mappings last from the first phase through the last.
 */
#include "player/src/server/startup.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/config/environment.h"
#include "platform/web/server.h"
#include "player/src/api/common/page_cache.h"
#include "player/src/api/common/route_lanes.h"
#include "player/src/api/common/route_state.h"
#include "player/src/api/feed/feed_routes.h"
#include "player/src/api/v1/site_routes.h"
#include "player/src/api/v1/v1_routes.h"
#include "player/src/api/v2/v2_routes.h"
#include "player/src/config/configure.h"
#include "player/src/config/server_settings.h"
#include "player/src/fairings/fairings.h"
#include "player/src/fairings/terminal.h"
#include "player/src/server/answer_budget_size.h"
#include "player/src/server/dictionaries.h"
#include "player/src/server/fixed_routes.h"
#include "player/src/server/free_memory.h"
#include "player/src/server/loading_memory.h"
#include "player/src/server/spinner.h"
#include "tovrel_lib/src/entity_store/multi_database.h"
#include "tovrel_lib/src/feed/feed_database.h"
#include "tovrel_lib/src/site/manager.h"

namespace tovrel::player {

namespace {

namespace web = platform::web;

constexpr std::string_view kEntitiesPhase = "reading entities database";
constexpr std::string_view kSiteAssetsPhase = "reading site assets";
constexpr std::string_view kFeedPhase = "reading feed data";

// The bytes of rebuilt entity versions the tapes keep together behind their
// entity caches, so that requests sweeping more entities than a cache holds
// (a page of 100, a season's games) stop rebuilding the same versions. Kept
// versions come only from requests; nothing is kept after loading.
constexpr std::size_t kKeptVersionBytes = 64 * 1024 * 1024;

// Wraps a message as the error of any step, so each step can return it whatever its own value
// type.
platform::Unexpected<StartupFailure> fail(std::string message) {
  return platform::Unexpected(StartupFailure{std::move(message)});
}

// An operating-system error with its number, kind and description:
// Os { code: 2, kind: NotFound, message: "No such file or directory" }.
std::string os_error_text(const platform::IoError& error) {
  if (error.kind() != platform::IoError::Kind::Os) return error.debug();
  const char* kind = "Uncategorized";
  switch (error.os_code()) {
    case ENOENT: kind = "NotFound"; break;
    case EACCES:
    case EPERM: kind = "PermissionDenied"; break;
    case ENOTDIR: kind = "NotADirectory"; break;
    case EISDIR: kind = "IsADirectory"; break;
    case EPIPE: kind = "BrokenPipe"; break;
    case ENOSPC: kind = "StorageFull"; break;
    case EINTR: kind = "Interrupted"; break;
    case ENOMEM: kind = "OutOfMemory"; break;
    case ELOOP: kind = "FilesystemLoop"; break;
    case ENAMETOOLONG: kind = "InvalidFilename"; break;
    default: break;
  }
  // EPERM and EACCES both read PermissionDenied; a code not listed, such as EBUSY, reads
  // Uncategorized but still carries its strerror text.
  return "Os { code: " + std::to_string(error.os_code()) + ", kind: " + kind + ", message: \"" +
         std::strerror(error.os_code()) + "\" }";
}

// The running program's own path; nullopt when /proc/self/exe cannot be read, which configure
// receives as it is.
std::optional<std::filesystem::path> executable_path() {
  std::error_code error;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return path;
}

// One loading phase: the spinner runs while `load` reads on this thread; a
// successful load ends the spinner's line with a newline. A failed one leaves
// the line unterminated, since the fatal message follows on standard error.
template <typename Load>
auto loading_phase(web::Runtime& runtime, std::string_view message, Load&& load)
    -> platform::Expected<typename decltype(load())::value_type, StartupFailure> {
  web::RepeatingTask spinner = spinny(runtime, kSpinnerStyle, message);
  auto loaded = load();
  // Cancelled before the result is checked, so the spinner stops on success and failure alike; a
  // frame being drawn may still land after the newline.
  spinner.cancel();
  if (!loaded) return fail(loaded.error().debug());
  // A newline that cannot be written fails the phase too, with the operating-system error in full.
  if (auto newline = write_to_stdout("\n"); !newline) return fail(os_error_text(newline.error()));
  return std::move(loaded).value();
}

platform::Expected<void, StartupFailure> mount(web::Server& server, std::string_view prefix,
                                               std::vector<web::Route> routes) {
  auto mounted = server.mount(prefix, std::move(routes));
  if (!mounted) return fail("could not mount the routes under " + std::string(prefix) + ": " + mounted.error());
  return {};
}

}  // namespace

platform::Expected<void, StartupFailure> run_server(web::Runtime& runtime) {
  const std::vector<platform::config::EnvVar> environment = platform::config::read_environment();
  // configure yields both the archive settings and the merged layered configuration the web server
  // settings are read from.
  auto configured = configure(environment, executable_path(), web_server_defaults());
  if (!configured) return fail(configured.error().message);
  const Configuration& configuration = *configured;
  const TovrelConfig& config = configuration.tovrel;

  web::ServerSettings settings = server_settings(configuration.layered);
  // The small-answer values are derived from the budget already in settings, so it is set first;
  // settings then moves into the server.
  settings.answer_budget = answer_budget_bytes(environment);
  settings.small_answer = small_answer(settings.answer_budget);
  settings.small_answer_room = small_answer_room(settings.answer_budget);
  web::Server server(std::move(settings));

  entity_store::DictionaryPaths dictionaries;
  // Without a dictionaries directory, an empty set of paths goes to the entity store.
  if (config.zstd_dictionaries) {
    auto listed = list_dictionaries(*config.zstd_dictionaries);
    if (!listed) {
      return fail("could not list the dictionaries directory " + *config.zstd_dictionaries + ": " +
                  os_error_text(listed.error()));
    }
    dictionaries = std::move(listed).value();
  }

  // Memory is mapped in large pieces until the last phase ends (see
  // loading_memory.h).
  std::optional<LoadingMappings> loading_mappings(std::in_place);
  // The lambda runs once, on this thread, and moves the dictionaries into the entity store.
  auto entities = loading_phase(runtime, kEntitiesPhase, [&] {
    return entity_store::MultiDatabase::from_folder(config.tapes, std::move(dictionaries),
                                                      config.entities_cache_size_or_default(), kKeptVersionBytes);
  });
  if (!entities) return platform::Unexpected(std::move(entities).error());

  auto site = loading_phase(runtime, kSiteAssetsPhase,
                            [&] { return site::ResourceManager::from_folder(config.site_assets); });
  if (!site) return platform::Unexpected(std::move(site).error());

  if (const std::optional<FeedConfig>& feed_config = config.feed) {
    // The lambda names its return type so its failure and its shared pointer convert to one type,
    // whose value type loading_phase returns.
    auto feed = loading_phase(runtime, kFeedPhase, [&]() -> Result<std::shared_ptr<LockedFeed>> {
      auto loaded = feed::FeedDatabase::from_files(feed_config->index, feed_config->path, feed_config->dict,
                                                   feed_config->id_table, feed_config->tag_table,
                                                   feed_config->cache_size_or_default());
      if (!loaded) return platform::Unexpected(std::move(loaded).error());
      return std::make_shared<LockedFeed>(std::move(loaded).value());
    });
    if (!feed) return platform::Unexpected(std::move(feed).error());
    // The feed store is registered and its route mounted as soon as it has loaded, before the
    // other stores.
    server.state().manage<LockedFeed>(std::move(feed).value());
    TRY(mount(server, "/tovrel", api::feed_routes()));
  }

  // Ends the large loading mappings before anything is registered; on an early return above, the
  // optional's destructor does the same.
  loading_mappings.reset();

  if (config.time_responses_enabled()) server.attach(std::make_shared<RequestTimer>());
  if (config.cors_enabled()) server.attach(std::make_shared<Cors>());

  auto page_cache = std::make_shared<api::PageCache>(config.cached_page_capacity_or_default());

  // Each loaded store moves into a shared pointer held by the server's state; the site manager is
  // also shared with the site-updates answer.
  server.state().manage<entity_store::MultiDatabase>(
      std::make_shared<entity_store::MultiDatabase>(std::move(entities).value()));
  auto site_manager = std::make_shared<site::ResourceManager>(std::move(site).value());
  server.state().manage<api::v1::SiteUpdatesAnswer>(std::make_shared<api::v1::SiteUpdatesAnswer>(site_manager));
  server.state().manage<site::ResourceManager>(std::move(site_manager));
  server.state().manage<api::PageCache>(std::move(page_cache));
  server.state().manage<StreamDataStep>(
      std::make_shared<StreamDataStep>(StreamDataStep{config.stream_data_step_or_default()}));
  // RouteLanes reads both stores back from the state, so they must be registered first; it also
  // learns whether a feed is configured.
  server.state().manage<api::RouteLanes>(std::make_shared<api::RouteLanes>(
      runtime.work_pool(), static_cast<std::size_t>(runtime.worker_count()),
      server.state().get<entity_store::MultiDatabase>(), server.state().get<site::ResourceManager>(),
      config.feed.has_value()));

  TRY(mount(server, "/tovrel/v2", api::v2_routes()));
  TRY(mount(server, "/tovrel/v1", api::v1_routes()));
  // Fixed routes, the CORS preflight and the library routes go into one mount under /tovrel, after
  // v2 and v1.
  std::vector<web::Route> root_routes = fixed_routes();
  root_routes.push_back(cors_preflight_route());
  for (web::Route& route : api::library_routes()) root_routes.push_back(std::move(route));
  TRY(mount(server, "/tovrel", std::move(root_routes)));

  // What loading freed would stay resident while the server waits.
  return_free_memory();
  // Launches on the runtime; run_server returns once the server has stopped.
  auto launched = server.launch(runtime);
  if (!launched) return fail(launched.error().message());
  return {};
}

}  // namespace tovrel::player
