// A mutex-guarded map: the shape of every registry the engine's sessions share.
#pragma once

#include <mutex>
#include <unordered_map>

namespace rdp {

template <class K, class V> struct Registry {
    std::mutex mutex;
    std::unordered_map<K, V> map;
};

} // namespace rdp
