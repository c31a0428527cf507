// A map from text to V that remembers insertion order. Assigning to a key
// that is already present replaces its value and keeps its position, so a
// later stream of the same name replaces the earlier record in place.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace caselift {

template <class V>
class OrderedMap {
public:
    using value_type = std::pair<std::string, V>;
    using const_iterator = typename std::vector<value_type>::const_iterator;
    using iterator = typename std::vector<value_type>::iterator;

    V& insert_or_assign(std::string key, V value) {
        if (auto it = index_.find(key); it != index_.end()) {
            items_[it->second].second = std::move(value);
            return items_[it->second].second;
        }
        index_.emplace(key, items_.size());
        items_.emplace_back(std::move(key), std::move(value));
        return items_.back().second;
    }

    const V* find(std::string_view key) const {
        const auto it = index_.find(std::string(key));
        return it == index_.end() ? nullptr : &items_[it->second].second;
    }
    V* find(std::string_view key) {
        const auto it = index_.find(std::string(key));
        return it == index_.end() ? nullptr : &items_[it->second].second;
    }
    bool contains(std::string_view key) const { return find(key) != nullptr; }

    std::size_t size() const noexcept { return items_.size(); }
    bool empty() const noexcept { return items_.empty(); }
    void reserve(std::size_t n) { items_.reserve(n); index_.reserve(n); }

    const_iterator begin() const noexcept { return items_.begin(); }
    const_iterator end() const noexcept { return items_.end(); }
    iterator begin() noexcept { return items_.begin(); }
    iterator end() noexcept { return items_.end(); }

private:
    std::vector<value_type> items_;
    std::unordered_map<std::string, std::size_t> index_;
};

} // namespace caselift
