// SPDX-License-Identifier: MIT
#include <krprax/host/diagnostic_logger.hpp>

#include <krprax/platform/control.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <thread>

namespace {

using foundation::core::log::diagnostic_logger;
using foundation::core::log::exceptionLevel;
using foundation::core::log::traceLevel;
using namespace std::chrono_literals;

// Counts how often its text is built.
struct CountedPiece {
    // Points to the caller's counter, which must outlive the piece. The operator can raise it
    // through a const piece because just the pointer is const, not the int.
    int* built;
};
std::ostream& operator<<(std::ostream& out, const CountedPiece& piece)
{
    ++*piece.built;
    return out << "counted";
}

TEST(DiagnosticLoggerTest, DisabledLevelDoesNotBuildTheText)
{
    krprax::platform::setLoggerMask("test_disabled", exceptionLevel);
    const diagnostic_logger logger("test_disabled");
    krprax::platform::LogCapture capture;
    int built = 0;

    // The piece is handed over as an object and streamed later, if at all, so the counter stays at
    // 0 here and reaches 1 with the enabled call below.
    logger.log(traceLevel, "trace ", CountedPiece{&built});
    EXPECT_EQ(built, 0);
    EXPECT_TRUE(capture.records().empty());

    logger.log(exceptionLevel, "caught ", CountedPiece{&built});
    EXPECT_EQ(built, 1);
    // Ends the test if the record is missing, since the lines below index element 0.
    ASSERT_EQ(capture.records().size(), 1u);
    EXPECT_EQ(capture.records()[0].logger, "test_disabled");
    EXPECT_EQ(capture.records()[0].level, exceptionLevel);
    EXPECT_EQ(capture.records()[0].message, "caught counted");
}

TEST(DiagnosticLoggerTest, MaskChangesReachLoggersThatAlreadyExist)
{
    const diagnostic_logger first("test_existing");
    const diagnostic_logger second("test_existing");
    EXPECT_FALSE(first.isEnabled(traceLevel));

    // The mask is a set of levels and not a threshold: traceLevel alone leaves exceptionLevel off.
    // Both loggers share it through their name.
    krprax::platform::setLoggerMask("test_existing", traceLevel);
    EXPECT_TRUE(first.isEnabled(traceLevel));
    EXPECT_TRUE(second.isEnabled(traceLevel));
    EXPECT_FALSE(first.isEnabled(exceptionLevel));

    // Replaces the masks set by name, so trace goes off again, and also applies to names first
    // used afterwards.
    krprax::platform::setAllLoggerMasks(exceptionLevel);
    EXPECT_FALSE(first.isEnabled(traceLevel));
    EXPECT_TRUE(second.isEnabled(exceptionLevel));
    const diagnostic_logger later("test_made_later");
    EXPECT_TRUE(later.isEnabled(exceptionLevel));
    // Masks outlive the test, so they are switched off again for the tests that follow.
    krprax::platform::setAllLoggerMasks(0);
}

TEST(DiagnosticLoggerTest, BooleansAndNumbersAreWrittenAsTheStreamFormatsThem)
{
    krprax::platform::setLoggerMask("test_format", traceLevel);
    const diagnostic_logger logger("test_format");
    krprax::platform::LogCapture capture;
    logger.log(traceLevel, "enabled: ", true, " count: ", 42, " ratio: ", 0.5);
    // A record is written as name, level number in brackets, then message. Without boolalpha, true
    // becomes 1.
    EXPECT_EQ(capture.text(), "test_format[1] enabled: 1 count: 42 ratio: 0.5\n");
}

TEST(DiagnosticLoggerTest, CaptureWaitsForARecordWrittenOnAnotherThread)
{
    krprax::platform::setLoggerMask("test_wait", traceLevel);
    const diagnostic_logger logger("test_wait");
    // The capture has to exist before the thread starts, or it could miss the first record.
    krprax::platform::LogCapture capture;

    std::thread writer([&] {
        logger.log(traceLevel, "first");
        logger.log(traceLevel, "checked: done");
    });
    // One thread writes both records in order, so seeing the second implies the first. EXPECT lets
    // a failure still reach join(); destroying a joinable std::thread would end the program.
    EXPECT_TRUE(capture.waitFor("checked: done", 5s));
    writer.join();
    EXPECT_EQ(capture.count("first"), 1u);
    // A text that does not come makes waitFor return false once the time is up.
    EXPECT_FALSE(capture.waitFor("never written", 1ms));

    capture.clear();
    EXPECT_FALSE(capture.contains("first"));
}

TEST(DiagnosticLoggerTest, CaptureSeesOnlyRecordsWrittenWhileItLives)
{
    krprax::platform::setLoggerMask("test_lifetime", traceLevel);
    const diagnostic_logger logger("test_lifetime");
    logger.log(traceLevel, "before");
    krprax::platform::LogCapture capture;
    logger.log(traceLevel, "during");
    EXPECT_FALSE(capture.contains("before"));
    EXPECT_TRUE(capture.contains("during"));
}

}  // namespace
