/*
 * Checks the project's exception type from construction to printed trace. An Error holds a
 * message, the place it arose and, when wrapped, its cause; trace() prints that chain one line per
 * link, with each function name in the short form readable_function_name gives.
 * rethrow_with_prefix, called inside a catch block, turns whatever is in flight into a new Error
 * with that cause. Several tests compare line numbers, so certain neighbouring statements must
 * stay on consecutive lines.
 */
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

// Splits at each newline. At the last piece end is npos, and the oversized length makes substr
// take all that remains. Text without a newline gives one line, and a trailing newline would add
// an empty one, so the size checks on traces also catch a stray line break at the end.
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

// Paths may use either separator, depending on the compiler. With no separator find_last_of gives
// npos, and adding 1 wraps to 0, which keeps the whole text.
std::string file_name(const std::source_location& where) {
    const std::string path = where.file_name();
    return path.substr(path.find_last_of("/\\") + 1);
}

TEST(Error, CarriesMessageAndWhereItArose) {
    const auto here = std::source_location::current();
    // Must stay on the line directly after the one that takes here, since the check below expects
    // its line number to be exactly one greater.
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

    // ASSERT rather than EXPECT for these two, because the following checks dereference both
    // links.
    ASSERT_NE(outer.cause(), nullptr);
    ASSERT_NE(outer.cause()->cause(), nullptr);
    EXPECT_EQ(outer.cause()->message(), "Чтение: Нет связи");
    EXPECT_EQ(outer.cause()->cause()->message(), "Нет связи");
    EXPECT_EQ(outer.cause()->cause()->cause(), nullptr);
    // The chain is held by the wrapper: it outlives the objects it was built from.
    const Error copy = [&] {
        // Destroyed when the lambda returns, so copy can still show its text only if the wrapper
        // keeps the cause alive by itself.
        const Error local("Нет связи");
        return Error("Обёртка: Нет связи", local);
    }();
    EXPECT_EQ(copy.cause()->message(), "Нет связи");

    const auto lines = lines_of(outer.trace());
    // The loop below indexes chain and own by the number of lines, so any count but three has to
    // stop the test here.
    ASSERT_EQ(lines.size(), 3u);
    // Each link shows its place and only the text it added, so every text
    // appears once.
    const std::vector<const Error*> chain{&outer, outer.cause(), outer.cause()->cause()};
    // What remains of each message once the cause's message and the ": " before it are cut from
    // the end: "Чтение: Нет связи" over "Нет связи" leaves "Чтение". The innermost has no cause
    // and keeps its full text.
    const std::vector<std::string> own{"Ошибка при подключении к HYSYS", "Чтение", "Нет связи"};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Error& e = *chain[i];
        // The function as a reader names it: the test body's class and member,
        // without the namespaces and the signature around them.
        const std::string expected = "  error_test.cpp:" + std::to_string(e.where().line()) +
                                     ", Error_WrapsItsCauseAndTracesTheChainOutermostFirst_Test::TestBody: " + own[i];
        EXPECT_EQ(lines[i], expected);
    }
    // A wrapper whose text does not end with its cause's shows its whole text.
    const Error unrelated("Другая ошибка", inner);
    // A trace line has the form place, function, ": ", text. Searching with the colon included
    // checks that the text starts right after the function name.
    EXPECT_NE(lines_of(unrelated.trace())[0].find(": Другая ошибка"), std::string::npos);
    // Distinct places show as distinct lines.
    EXPECT_NE(inner.where().line(), middle.where().line());
}

// Real function names as std::source_location gives them: GCC 12's pretty
// signatures (collected by compiling each kind of function) and MSVC's
// __FUNCSIG__ and older __FUNCTION__ forms.
struct NameCase {
    const char* compiler_name;
    const char* readable;
};

// Each row pairs a compiler's spelling with the text expected in a trace. Return types,
// parameters, template arguments and enclosing namespaces go, while enclosing classes stay: "void
// Box<T>::Inner::go()" becomes "Box::Inner::go". A lambda takes the name of the function around
// it, or "<lambda>" if there is none. Both tests below walk this table, so a new row is also tried
// at every shorter length.
constexpr NameCase kFunctionNames[] = {
    // GCC: members, const and ref qualifiers, anonymous namespaces.
    {"void caselift::standin::{anonymous}::Reader::fail(std::string_view) const", "Reader::fail"},
    {"void caselift::HYSYSImporterGUI::create_report()", "HYSYSImporterGUI::create_report"},
    {"void caselift::standin::free_fn(int, const char*)", "free_fn"},
    {"void {anonymous}::anon()", "anon"},
    {"static int caselift::Caselift::stat()", "Caselift::stat"},
    {"virtual void caselift::Caselift::virt() volatile", "Caselift::virt"},
    {"void caselift::Caselift::rref() &&", "Caselift::rref"},
    {"caselift::Caselift::Caselift(const std::filesystem::__cxx11::path&, std::string)", "Caselift::Caselift"},
    {"caselift::Caselift::~Caselift()", "Caselift::~Caselift"},
    // GCC operators, whose symbols hold brackets of their own.
    {"bool caselift::Caselift::operator==(const caselift::Caselift&) const", "Caselift::operator=="},
    {"caselift::Caselift& caselift::Caselift::operator=(const caselift::Caselift&)", "Caselift::operator="},
    {"void caselift::Caselift::operator()(int)", "Caselift::operator()"},
    {"bool caselift::Caselift::operator<(const caselift::Caselift&) const", "Caselift::operator<"},
    {"caselift::Caselift& caselift::Caselift::operator<<(int)", "Caselift::operator<<"},
    {"caselift::S& caselift::S::operator>>=(int)", "S::operator>>="},
    {"caselift::S* caselift::S::operator->()", "S::operator->"},
    {"auto caselift::S::operator<=>(const caselift::S&) const", "S::operator<=>"},
    {"int caselift::S::operator[](int)", "S::operator[]"},
    {"static void* caselift::Caselift::operator new(std::size_t)", "Caselift::operator new"},
    {"int caselift::operator\"\"_kpa(long long unsigned int)", "operator\"\"_kpa"},
    {"caselift::Caselift::operator bool() const", "Caselift::operator bool"},
    {"caselift::S::operator std::string() const", "S::operator string"},
    {"caselift::S::operator std::unique_ptr<_Tp>() const [with T = int]", "S::operator unique_ptr"},
    // GCC lambdas: named by their enclosing function.
    {"caselift::Caselift::Caselift(const std::filesystem::__cxx11::path&, std::string)::<lambda(const "
     "std::filesystem::__cxx11::path&)>",
     "Caselift::Caselift"},
    {"caselift::Caselift::nested()::<lambda()>::<lambda()>", "Caselift::nested"},
    {"caselift::S::m<int>() const::<lambda()>", "S::m"},
    {"main()::<lambda(auto:11)> [with auto:11 = int]", "main"},
    {"caselift::<lambda(int)>", "<lambda>"},
    // GCC templates, local classes and declarators around the name.
    {"T caselift::Caselift::tmpl(T) [with T = std::__cxx11::basic_string<char>]", "Caselift::tmpl"},
    {"std::map<K, V> make_map(const std::vector<K>&) [with K = std::__cxx11::basic_string<char>; V = double]",
     "make_map"},
    {"void Box<T>::Inner::go() [with T = std::vector<int>]", "Box::Inner::go"},
    {"std::vector<std::pair<int, std::__cxx11::basic_string<char> > > a::b::items()", "items"},
    {"decltype ((t + 1)) caselift::deduce(T) [with T = int; decltype ((t + 1)) = int]", "deduce"},
    {"int (* fptr(int))(double)", "fptr"},
    {"void local()::Local::f()", "Local::f"},
    // MSVC's __FUNCSIG__ form.
    {"void __cdecl caselift::standin::`anonymous-namespace'::Reader::fail(class std::basic_string_view<char,struct "
     "std::char_traits<char> >) const",
     "Reader::fail"},
    {"__cdecl caselift::Caselift::Caselift(const class std::filesystem::path &,const class "
     "std::basic_string<char,struct std::char_traits<char>,class std::allocator<char> > &)",
     "Caselift::Caselift"},
    {"__thiscall caselift::Caselift::~Caselift(void)", "Caselift::~Caselift"},
    {"auto __cdecl caselift::Caselift::export_to_excel::<lambda_1>::operator ()(const class std::filesystem::path "
     "&) const",
     "Caselift::export_to_excel"},
    {"auto __cdecl caselift::Caselift::Caselift::<lambda_2>::operator ()(void) const", "Caselift::Caselift"},
    {"bool __cdecl caselift::Caselift::operator ==(const class caselift::Caselift &) const", "Caselift::operator=="},
    {"class caselift::Caselift &__thiscall caselift::Caselift::operator =(const class caselift::Caselift &)",
     "Caselift::operator="},
    {"void __thiscall caselift::Caselift::operator ()(int)", "Caselift::operator()"},
    {"void *__cdecl caselift::Caselift::operator new(unsigned __int64)", "Caselift::operator new"},
    {"__cdecl caselift::S::operator class std::basic_string<char,struct std::char_traits<char>,class "
     "std::allocator<char> >(void) const",
     "S::operator basic_string"},
    {"int (__cdecl *__cdecl caselift::pick_reader(int))(double)", "pick_reader"},
    {"class std::map<class std::basic_string<char,struct std::char_traits<char>,class std::allocator<char> "
     ">,double,struct std::less<void>,class std::allocator<struct std::pair<class std::basic_string<char,struct "
     "std::char_traits<char>,class std::allocator<char> > const ,double> > > __cdecl caselift::make_map<class "
     "std::basic_string<char,struct std::char_traits<char>,class std::allocator<char> >,double>(const class "
     "std::vector<int,class std::allocator<int> > &)",
     "make_map"},
    {"void __cdecl `anonymous-namespace'::anon(void)", "anon"},
    {"void __stdcall caselift::automation::`anonymous namespace'::release(struct IUnknown *)", "release"},
    {"void __vectorcall caselift::Box<int>::put(int)", "Box::put"},
    {"int __cdecl main(void)", "main"},
    // MSVC's undecorated __FUNCTION__ form (older libraries).
    {"caselift::standin::`anonymous-namespace'::Reader::fail", "Reader::fail"},
    {"main::<lambda_1>::operator ()", "main"},
    {"caselift::Caselift::nested::<lambda_0e5b3c2d9f1a7e4b8c6d5f4e3a2b1c0d>::operator ()", "Caselift::nested"},
    // Nothing to go by.
    {"", ""},
};

TEST(ReadableFunctionName, NamesTheFunctionAsAReaderWould) {
    for (const NameCase& c : kFunctionNames)
        EXPECT_EQ(readable_function_name(c.compiler_name), c.readable) << c.compiler_name;
}

// A name cut short anywhere (or otherwise malformed) still gives some text
// and never reads past its end (the sanitizer build checks the latter).
TEST(ReadableFunctionName, SurvivesEveryTruncation) {
    for (const NameCase& c : kFunctionNames) {
        const std::string whole = c.compiler_name;
        // Starts at 1 because an empty name rightly gives an empty result, and stops short of the
        // full length, which the test above covers. The empty row therefore runs no iterations.
        for (std::size_t n = 1; n < whole.size(); ++n) {
            // A copy of exactly n bytes, so reading beyond it is caught.
            const std::vector<char> prefix(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
            EXPECT_FALSE(readable_function_name(std::string_view(prefix.data(), prefix.size())).empty())
                << whole.substr(0, n);
        }
    }
}

struct PrefixCase {
    // Becomes the last part of the test's name, so it has to be unique and made of letters, digits
    // and underscores.
    const char* label;
    // A plain function pointer, so the lambdas given for it cannot capture anything.
    void (*raise)();
    // The text expected for the cause, which is not always what the thrown object itself says.
    const char* inner_text;
};

class PrefixedRethrow : public ::testing::TestWithParam<PrefixCase> {};

TEST_P(PrefixedRethrow, PutsThePrefixBeforeTheInnerTextAndKeepsTheCause) {
    const PrefixCase& c = GetParam();
    // Declared outside both try blocks so that the outer handler can still read it.
    std::source_location call_site;
    try {
        try {
            c.raise();
        } catch (...) {
            // Keep this directly above the rethrow: the new Error must report the line of the
            // rethrow_with_prefix call, checked below as this line plus one.
            call_site = std::source_location::current();
            rethrow_with_prefix("Ошибка при экспорте в Excel: ");
        }
        // Reached if raise() returns normally or if rethrow_with_prefix returns instead of
        // throwing.
        FAIL() << "nothing thrown";
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), std::string("Ошибка при экспорте в Excel: ") + c.inner_text);
        EXPECT_EQ(e.where().line(), call_site.line() + 1);
        ASSERT_NE(e.cause(), nullptr);
        EXPECT_EQ(e.cause()->message(), c.inner_text);
        // One line for the wrapper and one for the cause, even where the thrown object was not an
        // Error and had to be turned into one.
        EXPECT_EQ(lines_of(e.trace()).size(), 2u);
    }
}

// One case for each kind of thrown object. An Error and a std::runtime_error keep their own text,
// while std::bad_alloc gets a fixed Russian text in place of its what(). An int carries no
// message, so it becomes "Неизвестная ошибка".
INSTANTIATE_TEST_SUITE_P(
    Kinds, PrefixedRethrow,
    ::testing::Values(PrefixCase{"caselift_error", [] { throw Error("Поток «Сырой газ» не найден"); },
                                 "Поток «Сырой газ» не найден"},
                      PrefixCase{"std_exception", [] { throw std::runtime_error("disk full"); }, "disk full"},
                      PrefixCase{"bad_alloc", [] { throw std::bad_alloc(); }, "Недостаточно памяти"},
                      PrefixCase{"unknown", [] { throw 42; }, "Неизвестная ошибка"}),
    [](const auto& p) { return std::string(p.param.label); });

TEST(RethrowWithPrefix, KeepsWhereTheInnerCaseliftErrorArose) {
    std::uint_least32_t inner_line = 0;
    try {
        try {
            // The throw has to remain on the next line for this number to be right.
            inner_line = std::source_location::current().line() + 1;
            throw Error("Нет связи");
        } catch (...) {
            rethrow_with_prefix("Ошибка при установке видимости: ");
        }
    } catch (const Error& e) {
        ASSERT_NE(e.cause(), nullptr);
        EXPECT_EQ(e.cause()->where().line(), inner_line);
        // The wrapper has a place of its own, the rethrow, while the cause keeps the line of the
        // original throw.
        EXPECT_NE(e.where().line(), inner_line);
    }
}

TEST(RethrowWithPrefix, NestsIntoALongerChain) {
    try {
        try {
            try {
                throw Error("Нет связи");
            } catch (...) {
                // Leaves the inner try as a new Error reading "Чтение: Нет связи", which the next
                // handler catches and wraps again.
                rethrow_with_prefix("Чтение: ");
            }
        } catch (...) {
            rethrow_with_prefix("Не удалось создать отчет: ");
        }
    } catch (const Error& e) {
        // The message joins every prefix, outermost first, whereas each trace line shows only its
        // own part. The separator ": " belongs to the prefix passed in, yet it is gone from the
        // line ends checked below: "Чтение: " ends its line as "Чтение".
        EXPECT_EQ(e.message(), "Не удалось создать отчет: Чтение: Нет связи");
        const auto lines = lines_of(e.trace());
        // Guards the indexing of lines below.
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_TRUE(lines[0].ends_with(": Не удалось создать отчет")) << lines[0];
        EXPECT_TRUE(lines[1].ends_with(": Чтение")) << lines[1];
        EXPECT_TRUE(lines[2].ends_with(": Нет связи")) << lines[2];
    }
}

}  // namespace
}  // namespace caselift
