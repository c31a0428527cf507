// The importer on a machine where nothing serves "HYSYS.Application".
// It runs in a Wine prefix of its own where nothing is registered (the
// fixture com_unregistered of tests/windows/CMakeLists.txt).
#include <cstdlib>
#include <iostream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/error.hpp"
#include "simulation/caselift.hpp"

namespace {

TEST(NotRegistered, TheImporterFailsWithAReadableText) {
    if (std::getenv("CASELIFT_EXPECT_UNREGISTERED") == nullptr)
        GTEST_SKIP() << "needs the simulator unregistered (the fixture com_unregistered)";
    try {
        caselift::Caselift importer("C:/Кейсы/установка.hsc");
        FAIL() << "connected although nothing is registered";
    } catch (const caselift::Error& e) {
        std::cout << e.message() << '\n';
        // The connection prefix, the words of every platform, then COM's detail.
        EXPECT_THAT(e.message(), testing::StartsWith("Ошибка при подключении к HYSYS: Сервер автоматизации "
                                                     "«HYSYS.Application» не зарегистрирован ("));
        EXPECT_THAT(e.message(), testing::EndsWith("0x800401F3)"));
    }
}

}  // namespace
