// A map keyed by object addresses, for lookups made on every call (a COM
// object's identity, the adapter of an object): open addressing with linear
// probing in one array, so a lookup is a multiplication, a shift and mostly
// one cache line, where std::unordered_map divides by a prime and follows a
// pointer to each node.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace caselift {

template <class Value>
class AddressMap {
public:
    std::size_t size() const noexcept { return size_; }

    // The value of `key`, or nullptr.
    Value* find(const void* key) noexcept {
        if (size_ == 0) return nullptr;
        for (std::size_t i = home(key);; i = (i + 1) & mask()) {
            if (slots_[i].key == key) return &slots_[i].value;
            if (slots_[i].key == nullptr) return nullptr;
        }
    }
    const Value* find(const void* key) const noexcept { return const_cast<AddressMap*>(this)->find(key); }

    // The value of `key` (not null), made from `value` when the key is new;
    // true when it was.
    std::pair<Value*, bool> emplace(const void* key, Value value) {
        if (Value* known = find(key)) return {known, false};
        // At most half full: probes stay short.
        if ((size_ + 1) * 2 > slots_.size()) grow();
        std::size_t i = home(key);
        while (slots_[i].key != nullptr) i = (i + 1) & mask();
        slots_[i].key = key;
        slots_[i].value = std::move(value);
        ++size_;
        return {&slots_[i].value, true};
    }

    // Removes `key`; false when it was not there. The entries after it that
    // probed past its slot move back, so no lookup is cut short.
    bool erase(const void* key) noexcept {
        if (size_ == 0) return false;
        std::size_t hole = home(key);
        while (slots_[hole].key != key) {
            if (slots_[hole].key == nullptr) return false;
            hole = (hole + 1) & mask();
        }
        for (std::size_t next = (hole + 1) & mask(); slots_[next].key != nullptr; next = (next + 1) & mask()) {
            // An entry may fill the hole when its home is not within (hole, next].
            const std::size_t from_home = (next - home(slots_[next].key)) & mask();
            const std::size_t from_hole = (next - hole) & mask();
            if (from_home >= from_hole) {
                slots_[hole] = std::move(slots_[next]);
                hole = next;
            }
        }
        slots_[hole] = Slot{};
        --size_;
        return true;
    }

    // Calls f(key, value) for every entry, in no particular order.
    template <class F>
    void for_each(F&& f) {
        for (Slot& slot : slots_)
            if (slot.key != nullptr) f(slot.key, slot.value);
    }

    void clear() noexcept {
        slots_.clear();
        shift_ = 64;
        size_ = 0;
    }

private:
    struct Slot {
        const void* key = nullptr;
        Value value{};
    };

    std::size_t mask() const noexcept { return slots_.size() - 1; }
    // Fibonacci hashing: the top bits of the address times 2^64/φ spread
    // aligned addresses over the table.
    std::size_t home(const void* key) const noexcept {
        const auto address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(key));
        return static_cast<std::size_t>((address * 0x9E3779B97F4A7C15ull) >> shift_);
    }

    void grow() {
        std::vector<Slot> old = std::move(slots_);
        const std::size_t capacity = old.empty() ? 16 : old.size() * 2;
        slots_ = std::vector<Slot>(capacity);
        shift_ = 64;
        for (std::size_t c = capacity; c > 1; c >>= 1) --shift_;
        size_ = 0;
        for (Slot& slot : old)
            if (slot.key != nullptr) {
                std::size_t i = home(slot.key);
                while (slots_[i].key != nullptr) i = (i + 1) & mask();
                slots_[i] = std::move(slot);
                ++size_;
            }
    }

    std::vector<Slot> slots_;
    unsigned shift_ = 64;
    std::size_t size_ = 0;
};

}  // namespace caselift
