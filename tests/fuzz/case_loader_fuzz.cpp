// Any text as a case description: the loader either gives a case or fails
// with caselift::Error. Anything else that leaves it (another exception, a
// crash, a sanitizer report, running out of stack) is a finding.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "standin/case_model.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const caselift::standin::CaseModel model = caselift::standin::parse_case(text, "fuzz.json");
        // What the simulator serves from it must be there.
        for (const auto& stream : model.streams)
            if (model.find_stream(stream.name) == nullptr) __builtin_trap();
    } catch (const caselift::Error&) {}
    return 0;
}
