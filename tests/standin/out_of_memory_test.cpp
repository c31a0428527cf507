// Running out of memory while a case is opened: whichever allocation fails,
// the open ends as an ordinary failure that the caller reads as «Недостаточно
// памяти», the simulator holds no half-opened case and opens the file once
// memory is there again. Nothing may end the process, as a destructor that
// needed memory of its own while the failure unwound a half-read file did.
//
// The program's operator new is replaced here, so these tests are a program
// of their own. Once the chosen allocation has failed, every later one fails
// too, until the open has returned: whatever runs while the failure unwinds
// gets no memory at all.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

#include "base/error.hpp"
#include "standin_test.hpp"
#include "xlsx_reader.hpp"  // TempDir

namespace {

// Allocations that may still succeed; below zero: all may.
std::atomic<long long> allocations_left{-1};

void* allocate(std::size_t size) {
    long long left = allocations_left.load();
    while (left >= 0) {
        if (left == 0) throw std::bad_alloc();
        if (allocations_left.compare_exchange_weak(left, left - 1)) break;
    }
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace caselift::standin::testing {
namespace {

// Every allocation after the first `succeeding` ones fails while it lives.
class MemoryRunsOut {
public:
    explicit MemoryRunsOut(long long succeeding) { allocations_left = succeeding; }
    ~MemoryRunsOut() { allocations_left = -1; }
    MemoryRunsOut(const MemoryRunsOut&) = delete;
    MemoryRunsOut& operator=(const MemoryRunsOut&) = delete;
};

// Every kind of value a case file holds, so that every path of the reader
// allocates: texts, numbers, nulls, fractions of numbers only and mixed ones
// with nested arrays, failure rules and server faults.
constexpr const char* kCase = R"({
  "title": "Установка", "property_package": "Peng-Robinson",
  "components": ["H2O", "Methane", "Ethane"],
  "material_streams": [
    {"name": "Сырой газ", "mass_flow": 52000.5, "molar_flow": 2600, "actual_volume_flow": null,
     "temperature": 35.25, "pressure": 6500, "mass_density": 61.2, "mass_fractions": [0.001, 0.9, 0.099]},
    {"name": "Конденсат", "temperature": -20.5, "mass_fractions": [0.5, null, "нет", true, [0.25, [0.125]]]},
    {"name": "Без состава"}
  ],
  "energy_streams": ["Q-100", "Q-101"],
  "operations": ["V-100"],
  "failures": [{"object": "property", "name": "Конденсат", "property": "Pressure", "member": "GetValue",
                "message": "нет давления"}],
  "server_faults": {"slow_ms": 0, "busy_after_calls": null}
})";

class CaseOpenOutOfMemory : public StandinTest {
protected:
    caselift::testing::TempDir dir;
};

TEST_F(CaseOpenOutOfMemory, EveryAllocationThatFailsEndsTheOpenAsAFailure) {
    const std::string path = utf8(dir / "кейс.json");
    write_file(dir / "кейс.json", kCase);
    long long failed_opens = 0;
    for (long long succeeding = 0;; ++succeeding) {
        std::string failure;
        try {
            const MemoryRunsOut out_of_memory(succeeding);
            (void)open(path);
        } catch (...) {
            failure = current_error().message();
        }
        if (failure.empty()) break;  // enough memory for the whole open
        ++failed_opens;
        ASSERT_EQ(failure, "Недостаточно памяти") << "after " << succeeding << " allocations";
        ASSERT_EQ(sim().open_case_count(), 0u) << "after " << succeeding << " allocations";
    }
    // The open was made to fail at each of its allocations in turn; the file
    // alone, with its streams, lists and longer texts, makes dozens.
    EXPECT_GE(failed_opens, 40);
    EXPECT_EQ(sim().open_case_count(), 1u);
    const Object opened = open(path);
    EXPECT_EQ(opened.get_object("Title").get("Value").as_text(), "Установка");
    EXPECT_EQ(names(opened.get_object("Flowsheet").get_object("MaterialStreams")),
              (std::vector<std::string>{"Сырой газ", "Конденсат", "Без состава"}));
}

}  // namespace
}  // namespace caselift::standin::testing
