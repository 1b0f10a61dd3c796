// SPDX-License-Identifier: MIT
// The diagnostic loggers: levels the host enables per name, records at a level, and no text
// built for a level that is off.
#include "PlatformAdapter.hpp"

#include <krprax/host/diagnostic_logger.hpp>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace krprax::conformance {
namespace {

using foundation::core::log::diagnostic_logger;
using foundation::core::log::exceptionLevel;
using foundation::core::log::traceLevel;

// A piece of a message that counts how often it was turned into text.
struct CountedPiece {
    // Mutable because operator<< takes the piece by const reference and still has to raise the
    // count.
    mutable int streamed = 0;
};
std::ostream& operator<<(std::ostream& out, const CountedPiece& piece)
{
    ++piece.streamed;
    return out << "piece";
}

// Names a logger after the running test, so a mask set or a record written in one check does not
// show up in another. Call it only inside a test body, because googletest has no current test
// outside one and the pointer is then null.
std::string loggerOfThisCheck()
{
    return std::string("conformance_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

// The capture holds the records of every logger, so this keeps those whose name matches exactly,
// in the order they were captured.
std::vector<LogRecord> recordsOf(const std::string& logger)
{
    std::vector<LogRecord> mine;
    for (const LogRecord& record : platformAdapter().capturedLogRecords()) {
        if (record.logger == logger) {
            mine.push_back(record);
        }
    }
    return mine;
}

TEST(Logger, ALoggerKeepsItsName)
{
    const diagnostic_logger logger("prax_config");
    EXPECT_EQ(logger.name(), "prax_config");
}

TEST(Logger, TheLevelsTheHostEnablesAreTheOnesThatAreOn)
{
    const std::string name = loggerOfThisCheck();
    const diagnostic_logger logger(name);
    // The four masks are none, each level alone, and both, so a level that wrongly follows the
    // other one shows up. The logger exists before the first mask is set and has to follow each
    // change.
    for (const unsigned mask : {0u, traceLevel, exceptionLevel, traceLevel | exceptionLevel}) {
        SCOPED_TRACE(mask);
        platformAdapter().setLoggerMask(name, mask);
        EXPECT_EQ(logger.isEnabled(traceLevel), (mask & traceLevel) != 0);
        EXPECT_EQ(logger.isEnabled(exceptionLevel), (mask & exceptionLevel) != 0);
    }
}

TEST(Logger, LoggersOfOneNameAreSetApartFromLoggersOfAnother)
{
    // The two masks are opposites. If both names shared one mask, the second call would replace
    // the first and both expectations on prax would fail.
    const diagnostic_logger prax(loggerOfThisCheck() + "_a");
    const diagnostic_logger other(loggerOfThisCheck() + "_b");
    platformAdapter().setLoggerMask(prax.name(), traceLevel);
    platformAdapter().setLoggerMask(other.name(), exceptionLevel);
    EXPECT_TRUE(prax.isEnabled(traceLevel));
    EXPECT_FALSE(prax.isEnabled(exceptionLevel));
    EXPECT_FALSE(other.isEnabled(traceLevel));
    EXPECT_TRUE(other.isEnabled(exceptionLevel));
}

TEST(Logger, AMessageAtAnEnabledLevelIsWrittenAsOneRecordWithItsPiecesInOrder)
{
    const std::string name = loggerOfThisCheck();
    const diagnostic_logger logger(name);
    platformAdapter().setLoggerMask(name, traceLevel | exceptionLevel);
    // Capture has to start before the first log call, since it covers only what is written from
    // then on.
    platformAdapter().startLogCapture();
    logger.log(traceLevel, "PRAX URL: ", std::string("https://udc.example"), " ", 42, " ", 2.5);
    logger.log(exceptionLevel, "Exception caught: ", "boom");
    const auto records = recordsOf(name);
    // An assertion rather than an expectation, because the lines below index records 0 and 1 and
    // must not run on a shorter list.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].level, traceLevel);
    // Nothing is put between the pieces: the blanks around 42 are pieces of their own in the call
    // above.
    EXPECT_EQ(records[0].message, "PRAX URL: https://udc.example 42 2.5");
    EXPECT_EQ(records[1].level, exceptionLevel);
    EXPECT_EQ(records[1].message, "Exception caught: boom");
}

TEST(Logger, NoTextIsBuiltAndNothingWrittenForALevelThatIsOff)
{
    const std::string name = loggerOfThisCheck();
    const diagnostic_logger logger(name);
    platformAdapter().setLoggerMask(name, exceptionLevel);
    platformAdapter().startLogCapture();
    const CountedPiece piece;
    logger.log(traceLevel, "checked: ", piece);
    EXPECT_EQ(piece.streamed, 0) << "the text was built for a level that is off";
    EXPECT_TRUE(recordsOf(name).empty());
    // The same piece at a level that is on takes the count from 0 to 1. This shows that the
    // counter works, and that the text is built once and not twice.
    logger.log(exceptionLevel, "checked: ", piece);
    EXPECT_EQ(piece.streamed, 1);
}

TEST(Logger, AMaskChangedAfterTheLoggerWasMadeReachesIt)
{
    const std::string name = loggerOfThisCheck();
    // The mask is off before the logger is made, so a logger that copied its mask when constructed
    // would still answer false at the end.
    platformAdapter().setLoggerMask(name, 0);
    const diagnostic_logger logger(name);
    EXPECT_FALSE(logger.isEnabled(traceLevel));
    platformAdapter().setLoggerMask(name, traceLevel);
    EXPECT_TRUE(logger.isEnabled(traceLevel));
}

TEST(Logger, RecordsCanBeWrittenFromSeveralThreadsAtOnce)
{
    const std::string name = loggerOfThisCheck();
    const diagnostic_logger logger(name);
    platformAdapter().setLoggerMask(name, traceLevel);
    platformAdapter().startLogCapture();
    std::vector<std::thread> threads;
    for (int thread = 0; thread < 4; ++thread) {
        // The loop variable is captured by value because it changes while the threads run. The
        // logger is shared by reference and outlives them, as all are joined below.
        threads.emplace_back([&logger, thread] {
            for (int i = 0; i < 100; ++i) {
                logger.log(traceLevel, "thread ", thread, " record ", i);
            }
        });
    }
    // Every thread must be done before the records are counted: 4 threads with 100 records each
    // give 400. Only the number is checked, as the order between threads is not fixed.
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(recordsOf(name).size(), 400u);
}

}  // namespace
}  // namespace krprax::conformance
