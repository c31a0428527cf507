/*
 * Keeps one process-wide set of opened cases and settles which member accesses throw and which are
 * journaled. A case is loaded first and joins the list only through add; close and reset mark it
 * closed as they drop it, because handles share ownership and can outlive the list. Opening order,
 * counted from 1, tells which of several cases with one title is the latest. The public Simulator
 * methods read and change that same State.
 */
#include "standin/simulator.hpp"

#include <algorithm>
#include <utility>

#include "base/error.hpp"
#include "standin/objects.hpp"
#include "standin/state.hpp"

namespace caselift::standin {

Simulator::State::State() : application(make_application()) {}

std::shared_ptr<CaseState> Simulator::State::load(const std::string& path) {
    auto loaded = std::make_shared<CaseState>();
    loaded->model = std::make_shared<const CaseModel>(load_case(path));
    return loaded;
}

void Simulator::State::add(const std::shared_ptr<CaseState>& opened) {
    cases.push_back(opened);  // the one step that may fail
    opened->order = ++last_order;
    ++opened_total;
}

void Simulator::State::close(const std::shared_ptr<CaseState>& c) {
    // Set ahead of the lookup, so handles are refused even when the list no longer holds the case.
    c->open = false;
    const auto it = std::find(cases.begin(), cases.end(), c);
    if (it == cases.end()) return;  // closed already, or forgotten by a reset
    // A title not seen before starts at order 0, below any added case, so its first close is
    // stored. Closing order 2 and then order 1 of one title keeps the entry of order 2.
    ClosedCase& last = closed[c->model->title];
    if (c->order > last.order) last = ClosedCase{c->order, c->visible};
    cases.erase(it);
}

std::shared_ptr<CaseState> Simulator::State::active() const {
    for (auto it = cases.rbegin(); it != cases.rend(); ++it)
        if ((*it)->open) return *it;
    return nullptr;
}

void Simulator::State::record(Kind kind, std::string_view name, std::string_view property, std::string_view member,
                              std::span<const automation::Value> args) {
    journal.push_back(Call{std::string(kind_name(kind)), std::string(name), std::string(property), std::string(member),
                           std::vector<automation::Value>(args.begin(), args.end())});
    // This runs before enter's closed-case and failure checks, so refused calls are observed too.
    // The reference holds only until the journal grows or is cleared.
    if (observer) observer(journal.back());
}

void Simulator::State::refuse_closed(const CaseState& owner, std::string_view member) {
    std::string text = "Кейс «";
    text += owner.model->title;
    text += "» закрыт: обращение к члену «";
    text += member;
    text += "» невозможно";
    throw Error(std::move(text));
}

void Simulator::State::check(const CaseState* owner, Kind kind, std::string_view name, std::string_view property,
                             std::string_view member) const {
    auto throw_first_match = [&](const std::vector<FailureRule>& rules) {
        for (const FailureRule& rule : rules)
            if (rule.matches(kind, name, property, member)) throw Error(rule.message);
    };
    if (owner != nullptr) {
        throw_first_match(owner->model->failures);
    } else {
        for (const auto& c : cases)
            if (c->open) throw_first_match(c->model->failures);
    }
    // Reached only when no case rule matched, so a case's own message wins over an injected one.
    throw_first_match(injected);
}

Simulator& Simulator::instance() {
    static Simulator simulator;
    return simulator;
}

Simulator::Simulator() : state_(std::make_unique<State>()) {}
Simulator::~Simulator() = default;

automation::Object Simulator::application() { return state_->application; }

void Simulator::reset() {
    for (const auto& c : state_->cases) c->open = false;
    state_->cases.clear();
    state_->closed.clear();
    // Restarts together with clearing closed: a leftover entry of order 5 would outrank a new case
    // of order 1 in visible().
    state_->last_order = 0;
    state_->injected.clear();
    state_->journal.clear();
    state_->observer = nullptr;
    state_->calls = 0;
}

void Simulator::set_journaling(bool on) { state_->journaling = on; }
const std::vector<Call>& Simulator::journal() const { return state_->journal; }
void Simulator::clear_journal() { state_->journal.clear(); }
void Simulator::set_call_observer(std::function<void(const Call&)> observer) { state_->observer = std::move(observer); }
std::uint64_t Simulator::call_count() const { return state_->calls; }

void Simulator::inject_failure(std::string object, std::string name, std::string property, std::string member,
                               std::string message) {
    const auto kind = kind_from_name(object);
    if (!kind) throw Error("Неизвестный вид объекта «" + object + "» для внедрения сбоя");
    // An empty property passes as a wildcard. Both checks precede push_back, so a rejected call
    // adds no rule.
    if (!property.empty() && !is_property_member(property))
        throw Error("Неизвестное свойство «" + property + "» для внедрения сбоя");
    state_->injected.push_back(
        FailureRule{*kind, std::move(name), std::move(property), std::move(member), std::move(message)});
}

std::pair<std::uint64_t, ServerFaults> Simulator::server_faults() const {
    if (state_->cases.empty()) return {0, ServerFaults{}};
    // The total survives a reset, so serial numbers are not reused: after three opens and a reset,
    // the next case is number 4.
    return {state_->opened_total, state_->cases.back()->model->server_faults};
}

std::size_t Simulator::open_case_count() const {
    return static_cast<std::size_t>(
        std::count_if(state_->cases.begin(), state_->cases.end(), [](const auto& c) { return c->open; }));
}

std::optional<std::int64_t> Simulator::visible(const std::string& title) const {
    const auto closed = state_->closed.find(title);
    for (auto it = state_->cases.rbegin(); it != state_->cases.rend(); ++it) {
        if ((*it)->model->title != title) continue;
        // The first title match is the newest open one, yet a closed case opened later outranks
        // it: open order 3 against closed order 5 gives the closed case's value.
        if (closed != state_->closed.end() && closed->second.order > (*it)->order) break;
        return (*it)->visible;
    }
    return closed == state_->closed.end() ? std::nullopt : closed->second.visible;
}

bool Simulator::is_open(const std::string& title) const {
    return std::any_of(state_->cases.begin(), state_->cases.end(),
                       [&](const auto& c) { return c->open && c->model->title == title; });
}

}  // namespace caselift::standin
