#include "PebblenookCore/Search/SearchResult.hpp"

#include "PebblenookCore/Catalog/HashCombine.hpp"

std::size_t std::hash<pebblenook::SearchResult>::operator()(const pebblenook::SearchResult& r) const noexcept {
    return pebblenook::HashCombine().add(r.file).add(r.drive).add(r.score).add(r.why).add(r.sceneTime).add(r.mediaLine).value();
}
