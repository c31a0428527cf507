// What the case importer collects from a material stream, on its own so that
// the reports can lay the records out without the importer and its
// simulator objects.
#pragma once

#include <cstddef>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/export.h"
#include "base/ordered_map.hpp"

namespace caselift {

// A stream's composition map: component name -> mass fraction, in component
// order, each name once. The streams of one collection share their list of
// names and each keeps only its fractions: a case of thousands of streams
// and hundreds of components would otherwise hold every name once per
// stream.
class CASELIFT_API CompositionMap {
public:
    // Each name once, in order, mapped to its position.
    using Names = OrderedMap<std::size_t>;

    CompositionMap() = default;
    // One fraction for each of `names`, in their order. Names shared by many
    // maps are best indexed first (build_index): a lookup then never scans.
    CompositionMap(std::shared_ptr<const Names> names, std::vector<double> fractions)
        : names_(std::move(names)), fractions_(std::move(fractions)) {}

    std::size_t size() const noexcept { return fractions_.size(); }
    bool empty() const noexcept { return fractions_.empty(); }

    // The fraction of `name`, or nullptr when the map has no such name.
    const double* find(std::string_view name) const {
        const std::size_t* at = names_ ? names_->find(name) : nullptr;
        return at ? &fractions_[*at] : nullptr;
    }

    // Sets the fraction of `name`; a new name goes at the end. The names are
    // copied first if other maps share them.
    void insert_or_assign(std::string_view name, double fraction) {
        if (const std::size_t* at = names_ ? names_->find(name) : nullptr) {
            fractions_[*at] = fraction;
            return;
        }
        auto own = std::make_shared<Names>(names_ ? *names_ : Names{});
        own->append_unique(std::string(name), fractions_.size());
        own->build_index();
        names_ = std::move(own);
        fractions_.push_back(fraction);
    }

    // Goes through the entries in order as (name, fraction) pairs.
    class const_iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = std::pair<std::string_view, double>;
        using difference_type = std::ptrdiff_t;
        using reference = value_type;
        using pointer = void;

        const_iterator() = default;
        const_iterator(Names::const_iterator name, const double* fraction) : name_(name), fraction_(fraction) {}
        value_type operator*() const { return {name_->first, *fraction_}; }
        const_iterator& operator++() {
            ++name_;
            ++fraction_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.fraction_ == b.fraction_; }

    private:
        Names::const_iterator name_{};
        const double* fraction_ = nullptr;
    };
    const_iterator begin() const {
        return names_ ? const_iterator(names_->begin(), fractions_.data()) : const_iterator();
    }
    const_iterator end() const {
        return names_ ? const_iterator(names_->end(), fractions_.data() + fractions_.size()) : const_iterator();
    }

private:
    std::shared_ptr<const Names> names_;
    std::vector<double> fractions_;
};

// One material stream's record: the six property values under their Russian
// labels (labels::property_labels, in that order; a value that could not be
// read is absent) and the composition map, component name -> mass fraction,
// in component order.
struct CASELIFT_API StreamRecord {
    OrderedMap<std::optional<double>> properties;
    CompositionMap composition;

    // The value stored under `label`, or nullptr when the record has no such
    // label. (A present label may still hold an absent value.)
    const std::optional<double>* find(std::string_view label) const { return properties.find(label); }
};

// Stream name -> record, in MatStreamList order.
using StreamData = OrderedMap<StreamRecord>;

}  // namespace caselift
