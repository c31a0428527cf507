/*
 * Reads a connected case into a CaseSnapshot, value by value, as a table of quantities asks.
 * read_case_snapshot copies the case's own texts and component list first, then drives one Reader
 * through material streams, components, energy streams and finish. The Reader writes straight into
 * the snapshot and gathers unreadable members on the side, one entry per row, until finish moves
 * them over. A lost simulator is rethrown wherever failures are otherwise turned into missing
 * members. The CaseSnapshot methods at the end look values up by row key, so they also work on a
 * snapshot read with another table.
 */
#include "simulation/case_snapshot.hpp"

#include <cstddef>
#include <span>
#include <utility>

#include "automation/object.hpp"
#include "base/error.hpp"
#include "simulation/caselift.hpp"
#include "simulation/labels.hpp"
#include "simulation/member_read.hpp"

namespace caselift {

namespace {

using automation::Object;
using automation::Value;
using member_read::Read;

// The text of the failure being handled, for the list of missing members.
std::string failure_text() { return current_error().message(); }

// Reads one case; the rows, the snapshot and the bookkeeping of missing
// members and empty values.
class Reader {
public:
    // Keeps only a view of the rows and a reference to the snapshot, so both must outlive the
    // reader. missing_at_ gets one slot per row, each saying that nothing has been noted yet.
    Reader(std::span<const StreamQuantity> quantities, PropertyObjectFailure on_property_failure,
           CaseSnapshot& snapshot)
        : rows_(quantities),
          on_property_failure_(on_property_failure),
          out_(snapshot),
          missing_at_(quantities.size(), kNone) {}

    // Needs out_.components filled beforehand, because its size sets the length of every sequence
    // read here.
    void streams(const Caselift& importer, const StreamsRead& streams_read) {
        const std::size_t components = out_.components.size();
        const std::size_t total = importer.MatStreamList.size();
        out_.streams.reserve(total);
        if (streams_read) streams_read(0, total);
        for (const std::string& name : importer.MatStreamList) {
            // A failed lookup ends the whole read with the simulator's own failure.
            const Value key{name};
            const Object stream = importer.MatStreams.call("Item", std::span<const Value>(&key, 1)).as_object();
            StreamSnapshot& read = out_.streams.emplace_back();
            read.name = name;
            // Every row gets a slot whatever its source, so a row number indexes values and arrays
            // directly and rows of another source simply stay absent.
            read.values.resize(rows_.size());
            read.arrays.resize(rows_.size());
            // Both counters belong to one stream; without the reset an earlier solved stream would
            // hide a later unsolved one.
            numbers_ = empties_ = 0;
            for (std::size_t r = 0; r < rows_.size(); ++r) {
                const StreamQuantity& row = rows_[r];
                if (row.source == MemberSource::StreamProperty) {
                    read.values[r] = property(stream, r, name);
                } else if (row.source == MemberSource::StreamArray) {
                    read.arrays[r] = sequence(stream, r, name, components);
                }
            }
            // With 12 numbers given and 12 of them empty the stream is unsolved; with 11 empty it
            // is not. The first test keeps a stream that gave no number at all, 0 of 0, from
            // counting as unsolved.
            read.unsolved = numbers_ > 0 && numbers_ == empties_;
            if (streams_read) streams_read(out_.streams.size(), total);
        }
    }

    // The flowsheet, read once for the components and the energy streams.
    const Object& flowsheet(const Caselift& importer) {
        // If this read throws, flowsheet_ stays unset and the next caller tries again.
        // components() turns that failure into missing members, whereas energy_streams() lets it
        // end the read.
        if (!flowsheet_) flowsheet_ = importer.case_.get_object("Flowsheet");
        return flowsheet_;
    }

    void components(const Caselift& importer) {
        if (!wanted(MemberSource::ComponentProperty)) return;
        // Names and absent values are laid out before anything is read, so an early return below
        // still leaves one complete entry per component.
        out_.component_values.resize(out_.components.size());
        for (std::size_t c = 0; c < out_.components.size(); ++c) {
            out_.component_values[c].name = out_.components[c];
            out_.component_values[c].values.resize(rows_.size());
        }
        std::vector<Value> elements;
        try {
            elements = flowsheet(importer).get_object("FluidPackage").get_object("Components").elements();
        } catch (const automation::ServerUnavailable&) {
            // Must come before the catch-all, which would otherwise record a lost simulator as
            // missing members and let the read go on.
            throw;
        } catch (...) {
            const std::string text = failure_text();
            // The collection as a whole failed, so each component row is noted as missing for
            // every component, all with the same text.
            for (std::size_t r = 0; r < rows_.size(); ++r)
                if (rows_[r].source == MemberSource::ComponentProperty)
                    for (const std::string& name : out_.components) note_missing(r, name, text);
            return;
        }
        for (std::size_t c = 0; c < out_.component_values.size(); ++c) {
            ElementSnapshot& read = out_.component_values[c];
            for (std::size_t r = 0; r < rows_.size(); ++r) {
                if (rows_[r].source != MemberSource::ComponentProperty) continue;
                // Elements are paired with components by position, not by name. With 3 components
                // and 2 elements, the third component is noted as missing; surplus elements are
                // ignored.
                if (c >= elements.size()) {
                    note_missing(r, read.name, "компонент не найден в коллекции Components");
                    continue;
                }
                if (elements[c].kind() != Value::Kind::Object) {
                    note_missing(r, read.name, "элемент коллекции Components не является объектом");
                    continue;
                }
                read.values[r] = property(elements[c].as_object(), r, read.name);
            }
        }
    }

    void energy_streams(const Caselift& importer) {
        // The energy streams are listed by name even when no row asks for their values.
        out_.energy_streams.resize(importer.EnerStreamList.size());
        for (std::size_t e = 0; e < out_.energy_streams.size(); ++e) {
            out_.energy_streams[e].name = importer.EnerStreamList[e];
            out_.energy_streams[e].values.resize(rows_.size());
        }
        if (!wanted(MemberSource::EnergyStreamProperty) || out_.energy_streams.empty()) return;
        const Object collection = flowsheet(importer).get_object("EnergyStreams");
        for (ElementSnapshot& read : out_.energy_streams) {
            Object stream;
            try {
                const Value key{read.name};
                stream = collection.call("Item", std::span<const Value>(&key, 1)).as_object();
            } catch (const automation::ServerUnavailable&) {
                throw;
            } catch (...) {
                // Unlike a material stream, an energy stream whose lookup fails does not end the
                // read: its rows are noted as missing and the next one is tried.
                const std::string text = failure_text();
                for (std::size_t r = 0; r < rows_.size(); ++r)
                    if (rows_[r].source == MemberSource::EnergyStreamProperty) note_missing(r, read.name, text);
                continue;
            }
            for (std::size_t r = 0; r < rows_.size(); ++r)
                if (rows_[r].source == MemberSource::EnergyStreamProperty)
                    read.values[r] = property(stream, r, read.name);
        }
    }

private:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    bool wanted(MemberSource source) const {
        for (const StreamQuantity& row : rows_)
            if (row.source == source) return true;
        return false;
    }

    // A failed read counts neither as a number nor as an empty value, so it cannot affect whether
    // a stream is unsolved. Component and energy stream values pass through here too, without
    // effect, since streams() has already drawn its conclusion for each stream.
    void count(const Read& read) {
        if (read.kind == Read::Kind::Failed) return;
        ++numbers_;
        if (read.kind == Read::Kind::Empty) ++empties_;
    }

    // Row r's property object of `owner`, then its GetValue.
    std::optional<double> property(const Object& owner, std::size_t r, const std::string& name) {
        const StreamQuantity& row = rows_[r];
        Object object;
        try {
            object = owner.get_object(row.member);
        } catch (const automation::ServerUnavailable&) {
            throw;
        } catch (...) {
            // Rethrows the simulator's own failure unchanged, which ends the whole read, for
            // components and energy streams as well.
            if (on_property_failure_ == PropertyObjectFailure::FailsRead) throw;
            note_missing(r, name, failure_text());
            return std::nullopt;
        }
        // Only an unreadable property object is listed as missing; a value read that comes back as
        // failed just leaves the value absent.
        const Read read = member_read::get_value(object, row.unit);
        count(read);
        return read.value();
    }

    // Row r's sequence of `stream`, read once: one value per component.
    std::vector<std::optional<double>> sequence(const Object& stream, std::size_t r, const std::string& name,
                                                std::size_t components) {
        std::vector<std::optional<double>> values(components);
        Value read;
        try {
            read = stream.get(rows_[r].member);
        } catch (const automation::ServerUnavailable&) {
            throw;
        } catch (...) {
            // A sequence that cannot be read is noted whatever on_property_failure_ says.
            note_missing(r, name, failure_text());
            return values;  // none readable: all absent
        }
        for (std::size_t i = 0; i < components; ++i) {
            const Read element = member_read::element(read, i);
            count(element);
            values[i] = element.value();
        }
        return values;
    }

    // The first failure of a row creates its entry and fixes the text; later ones add only their
    // name. If a row fails for streams A and C, the result is one entry with A's text and both
    // names.
    void note_missing(std::size_t r, const std::string& where, std::string failure) {
        if (missing_at_[r] == kNone) {
            missing_at_[r] = pending_.size();
            pending_.push_back(MissingMember{r, {}, std::move(failure)});
        }
        pending_[missing_at_[r]].where.push_back(where);
    }

public:
    // The missing members in the order of the rows.
    void finish() {
        // pending_ is in order of first failure: if row 5 failed before row 2, it holds 5, 2 and
        // this loop delivers 2, 5. The entries are moved out, so this runs once, after all
        // reading.
        for (std::size_t r = 0; r < rows_.size(); ++r)
            if (missing_at_[r] != kNone) out_.missing.push_back(std::move(pending_[missing_at_[r]]));
    }

private:
    std::span<const StreamQuantity> rows_;
    PropertyObjectFailure on_property_failure_;
    CaseSnapshot& out_;
    std::vector<std::size_t> missing_at_;  // row -> position in pending_, or kNone
    std::vector<MissingMember> pending_;
    Object flowsheet_;
    std::size_t numbers_ = 0;  // of the stream being read: numbers given
    std::size_t empties_ = 0;  // ... of which the empty value
};

}  // namespace

std::optional<std::size_t> CaseSnapshot::row(std::string_view key) const noexcept {
    const std::size_t at = row_of(quantities, key);
    // row_of answers an unknown key with the table's size.
    if (at == quantities.size()) return std::nullopt;
    return at;
}

// p is a position in the fixed table kStreamQuantities and is not range-checked. Its key is then
// looked up in this snapshot's rows, where the same quantity may sit at another position.
std::optional<double> CaseSnapshot::workbook_property(const StreamSnapshot& stream, std::size_t p) const {
    const auto at = row(kStreamQuantities[p].key);
    if (!at || *at >= stream.values.size()) return std::nullopt;
    const std::optional<double>& value = stream.values[*at];
    // Conversion happens on each call, so the stored value stays as read, in kPa, and an absent
    // pressure is never converted.
    if (value && p == kPressureRow) return labels::pressure_from_kpa(*value, pressure_unit);
    return value;
}

// The span views the stream's own storage, so it is valid only while that stream lives and its
// arrays are unchanged.
std::span<const std::optional<double>> CaseSnapshot::mass_fractions(const StreamSnapshot& stream) const {
    const auto at = row(kStreamQuantities[kMassFractionsRow].key);
    if (!at || *at >= stream.arrays.size()) return {};
    return stream.arrays[*at];
}

std::vector<std::string> CaseSnapshot::unsolved_streams() const {
    std::vector<std::string> names;
    for (const StreamSnapshot& s : streams)
        if (s.unsolved) names.push_back(s.name);
    return names;
}

// A failure that ends the read leaves by exception, so the caller never receives a partly filled
// snapshot.
CaseSnapshot read_case_snapshot(const Caselift& importer, std::span<const StreamQuantity> quantities,
                                PropertyObjectFailure on_property_failure, const StreamsRead& streams_read) {
    CaseSnapshot snapshot;
    snapshot.title = importer.file_name;
    snapshot.property_package = importer.thermo_package;
    snapshot.pressure_unit = importer.pressure_unit;
    snapshot.components = importer.comp_list;
    // Copies the rows in the same order the reader sees them, so row numbers in values, arrays and
    // missing also index snapshot.quantities.
    snapshot.quantities.assign(quantities.begin(), quantities.end());
    Reader reader(quantities, on_property_failure, snapshot);
    reader.streams(importer, streams_read);
    reader.components(importer);
    reader.energy_streams(importer);
    reader.finish();
    return snapshot;
}

}  // namespace caselift
