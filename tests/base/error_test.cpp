#include "base/error.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <source_location>
#include <stdexcept>
#include <string>
#include <vector>

namespace caselift {
namespace {

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const auto end = text.find('\n', start);
        out.push_back(text.substr(start, end - start));
        if (end == std::string::npos) return out;
        start = end + 1;
    }
}

std::string file_name(const std::source_location& where) {
    const std::string path = where.file_name();
    return path.substr(path.find_last_of("/\\") + 1);
}

TEST(Error, CarriesMessageAndWhereItArose) {
    const auto here = std::source_location::current();
    const Error e("Файл «Установка.hsc» не найден");
    EXPECT_EQ(e.message(), "Файл «Установка.hsc» не найден");
    EXPECT_STREQ(e.what(), "Файл «Установка.hsc» не найден");
    EXPECT_EQ(file_name(e.where()), "error_test.cpp");
    EXPECT_EQ(e.where().line(), here.line() + 1);
    EXPECT_EQ(e.cause(), nullptr);
}

TEST(Error, WrapsItsCauseAndTracesTheChainOutermostFirst) {
    const Error inner("Нет связи");
    const Error middle("Чтение: Нет связи", inner);
    const Error outer("Ошибка при подключении к HYSYS: Чтение: Нет связи", middle);

    ASSERT_NE(outer.cause(), nullptr);
    ASSERT_NE(outer.cause()->cause(), nullptr);
    EXPECT_EQ(outer.cause()->message(), "Чтение: Нет связи");
    EXPECT_EQ(outer.cause()->cause()->message(), "Нет связи");
    EXPECT_EQ(outer.cause()->cause()->cause(), nullptr);
    // The chain is held by the wrapper: it outlives the objects it was built from.
    const Error copy = [&] { const Error local("Нет связи"); return Error("Обёртка: Нет связи", local); }();
    EXPECT_EQ(copy.cause()->message(), "Нет связи");

    const auto lines = lines_of(outer.trace());
    ASSERT_EQ(lines.size(), 3u);
    // Each link shows its place and only the text it added, so every text
    // appears once.
    const std::vector<const Error*> chain{&outer, outer.cause(), outer.cause()->cause()};
    const std::vector<std::string> own{"Ошибка при подключении к HYSYS", "Чтение", "Нет связи"};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Error& e = *chain[i];
        const std::string expected = "  error_test.cpp:" + std::to_string(e.where().line()) + ", " +
                                     e.where().function_name() + ": " + own[i];
        EXPECT_EQ(lines[i], expected);
    }
    // A wrapper whose text does not end with its cause's shows its whole text.
    const Error unrelated("Другая ошибка", inner);
    EXPECT_NE(lines_of(unrelated.trace())[0].find(": Другая ошибка"), std::string::npos);
    // Distinct places show as distinct lines.
    EXPECT_NE(inner.where().line(), middle.where().line());
}

struct PrefixCase {
    const char* label;
    void (*raise)();
    const char* inner_text;
};

class PrefixedRethrow : public ::testing::TestWithParam<PrefixCase> {};

TEST_P(PrefixedRethrow, PutsThePrefixBeforeTheInnerTextAndKeepsTheCause) {
    const PrefixCase& c = GetParam();
    std::source_location call_site;
    try {
        try {
            c.raise();
        } catch (...) {
            call_site = std::source_location::current();
            rethrow_with_prefix("Ошибка при экспорте в Excel: ");
        }
        FAIL() << "nothing thrown";
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), std::string("Ошибка при экспорте в Excel: ") + c.inner_text);
        EXPECT_EQ(e.where().line(), call_site.line() + 1);
        ASSERT_NE(e.cause(), nullptr);
        EXPECT_EQ(e.cause()->message(), c.inner_text);
        EXPECT_EQ(lines_of(e.trace()).size(), 2u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, PrefixedRethrow,
    ::testing::Values(
        PrefixCase{"caselift_error", [] { throw Error("Поток «Сырой газ» не найден"); }, "Поток «Сырой газ» не найден"},
        PrefixCase{"std_exception", [] { throw std::runtime_error("disk full"); }, "disk full"},
        PrefixCase{"bad_alloc", [] { throw std::bad_alloc(); }, "Недостаточно памяти"},
        PrefixCase{"unknown", [] { throw 42; }, "Неизвестная ошибка"}),
    [](const auto& p) { return std::string(p.param.label); });

TEST(RethrowWithPrefix, KeepsWhereTheInnerCaseliftErrorArose) {
    std::uint_least32_t inner_line = 0;
    try {
        try {
            inner_line = std::source_location::current().line() + 1;
            throw Error("Нет связи");
        } catch (...) {
            rethrow_with_prefix("Ошибка при установке видимости: ");
        }
    } catch (const Error& e) {
        ASSERT_NE(e.cause(), nullptr);
        EXPECT_EQ(e.cause()->where().line(), inner_line);
        EXPECT_NE(e.where().line(), inner_line);
    }
}

TEST(RethrowWithPrefix, NestsIntoALongerChain) {
    try {
        try {
            try {
                throw Error("Нет связи");
            } catch (...) {
                rethrow_with_prefix("Чтение: ");
            }
        } catch (...) {
            rethrow_with_prefix("Не удалось создать отчет: ");
        }
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), "Не удалось создать отчет: Чтение: Нет связи");
        const auto lines = lines_of(e.trace());
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_TRUE(lines[0].ends_with(": Не удалось создать отчет")) << lines[0];
        EXPECT_TRUE(lines[1].ends_with(": Чтение")) << lines[1];
        EXPECT_TRUE(lines[2].ends_with(": Нет связи")) << lines[2];
    }
}

} // namespace
} // namespace caselift
