// A map from text to V that remembers insertion order. Assigning to a key
// that is already present replaces its value and keeps its position, so a
// later stream of the same name replaces the earlier record in place.
//
// The entries live in one vector. A small map (a record's six properties) is
// searched by a scan. A larger one gets an index of positions by hash, built
// by the first lookup or insertion that needs it and brought up to date by
// the next one, so a map that is only filled and gone through (a stream's
// composition) never pays for an index.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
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
        if (V* existing = find(key)) {
            *existing = std::move(value);
            return *existing;
        }
        return append_unique(std::move(key), std::move(value));
    }

    // Appends without looking for `key`: only for a key the map does not hold
    // yet (the caller has made its keys unique). A duplicate appended here
    // would never be found.
    V& append_unique(std::string key, V value) {
        items_.emplace_back(std::move(key), std::move(value));
        return items_.back().second;
    }

    // A const lookup never builds the index (concurrent readers stay safe):
    // it uses the part already indexed and scans the rest.
    const V* find(std::string_view key) const {
        const std::size_t at = position(key);
        return at == npos ? nullptr : &items_[at].second;
    }
    V* find(std::string_view key) {
        build_index();
        const std::size_t at = position(key);
        return at == npos ? nullptr : &items_[at].second;
    }
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    // Brings the index up to date, for a map that is then only read (and may
    // be shared between readers): its const lookups use the index throughout.
    void build_index() {
        if (items_.size() > kScanLimit) update_index();
    }

    std::size_t size() const noexcept { return items_.size(); }
    bool empty() const noexcept { return items_.empty(); }
    void reserve(std::size_t n) { items_.reserve(n); }

    const_iterator begin() const noexcept { return items_.begin(); }
    const_iterator end() const noexcept { return items_.end(); }
    iterator begin() noexcept { return items_.begin(); }
    iterator end() noexcept { return items_.end(); }

private:
    static constexpr std::size_t kScanLimit = 8;
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);
    static constexpr std::size_t kEmpty = 0;  // a slot holds position + 1

    static std::size_t hash(std::string_view key) noexcept { return std::hash<std::string_view>{}(key); }

    // The position of the first entry with `key`, or npos.
    std::size_t position(std::string_view key) const {
        std::size_t scan_from = 0;
        if (indexed_ > 0) {
            const std::size_t mask = slots_.size() - 1;
            for (std::size_t s = hash(key) & mask; slots_[s] != kEmpty; s = (s + 1) & mask)
                if (items_[slots_[s] - 1].first == key) return slots_[s] - 1;
            scan_from = indexed_;
        }
        for (std::size_t i = scan_from; i < items_.size(); ++i)
            if (items_[i].first == key) return i;
        return npos;
    }

    // Open addressing with linear probing, at most half full. Entries go in
    // in order, so of two equal keys the earlier one is met first.
    void update_index() {
        if (indexed_ == items_.size()) return;
        if (2 * items_.size() > slots_.size()) {
            std::size_t capacity = 16;
            while (capacity < 2 * items_.size()) capacity *= 2;
            slots_.assign(capacity, kEmpty);
            indexed_ = 0;
        }
        const std::size_t mask = slots_.size() - 1;
        for (; indexed_ < items_.size(); ++indexed_) {
            std::size_t s = hash(items_[indexed_].first) & mask;
            while (slots_[s] != kEmpty) s = (s + 1) & mask;
            slots_[s] = indexed_ + 1;
        }
    }

    std::vector<value_type> items_;
    std::vector<std::size_t> slots_;  // empty until the map first needs an index
    std::size_t indexed_ = 0;         // items_[0, indexed_) are in slots_
};

}  // namespace caselift
