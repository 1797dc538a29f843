/*
 * Keeps rebuilt versions by bytes for one tape, against a byte budget that all tapes share. Each
 * KeptVersions holds its versions in a weighted LRU. Every change to that LRU's weight is passed
 * on to the shared atomic budget through account(), so the budget's count stays the sum of the
 * tapes' weights. keep() lets go of the tape's own oldest versions until the new one fits, then
 * inserts it. The destructor releases whatever weight is left.
 */
#include "tovrel_lib/src/entity_store/kept_versions.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

namespace tovrel::entity_store {

std::size_t VersionKeyHash::operator()(const VersionKey& key) const {
  std::size_t h = std::hash<const EntityData*>{}(key.entity);
  // Mixes the version's hash into the entity pointer's hash, so two versions of one entity get
  // different hashes.
  return h ^ (std::hash<std::size_t>{}(key.version) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
}

KeptVersionsBudget::KeptVersionsBudget(std::size_t bytes, std::size_t tapes)
    : bytes_(bytes), share_(bytes / std::max<std::size_t>(tapes, 1)) {}

KeptVersions::KeptVersions(std::shared_ptr<KeptVersionsBudget> budget) : budget_(std::move(budget)) {}

KeptVersions::~KeptVersions() {
  if (budget_) budget_->release(versions_.weight());
}

const SharedVersion* KeptVersions::find(const VersionKey& key) {
  if (!budget_) return nullptr;
  return versions_.get(key);
}

void KeptVersions::account(std::size_t before) {
  std::size_t after = versions_.weight();
  if (after > before) budget_->add(after - before);
  if (after < before) budget_->release(before - after);
}

void KeptVersions::keep(const VersionKey& key, const SharedVersion& version, std::vector<SharedVersion>& let_go) {
  if (!budget_) return;
  std::optional<std::size_t> weight = version.tree_footprint();
  // A version with no footprint (one held as Json) is not kept. Neither is one larger than the
  // share, because evicting this tape's versions could never make room for it.
  if (!weight || *weight > budget_->share()) return;
  // Within its share a tape needs no room from the shared budget; an empty
  // tape is within its share, so the loop ends.
  auto fits = [&] { return versions_.weight() + *weight <= budget_->share() || budget_->has_room(*weight); };
  // For example, with a share of 2W and the budget spent at 4W, a tape holding 4W that keeps
  // another W evicts two versions, down to W, then inserts and ends at 2W.
  while (!fits()) {
    std::size_t before = versions_.weight();
    // At least one version is held here, since an empty tape always fits and ends the loop.
    std::optional<SharedVersion> oldest = versions_.take_oldest();
    account(before);
    let_go.push_back(std::move(*oldest));
  }
  std::size_t before = versions_.weight();
  // A version already kept under this key is replaced, and account() settles the weight difference
  // between the two.
  std::optional<SharedVersion> replaced = versions_.put(key, version, *weight);
  account(before);
  if (replaced) let_go.push_back(std::move(*replaced));
}

}  // namespace tovrel::entity_store
