// The parse service: replies matched by number, failures as ParseError, a
// dead worker replaced, dispose failing what waits.

#include "support.h"

#include "session/parseservice.h"

#include "mspdi/reader.h"

#include <QSemaphore>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

namespace vs::session::test {
namespace {

// The two plans differ in task count, and only the first has an XML declaration, so each reply can
// be matched to its request by size.
const std::string kTwoTasks = R"(<?xml version="1.0"?>
<Project xmlns="http://schemas.microsoft.com/project"><Name>Two</Name><Tasks>
<Task><UID>1</UID><ID>1</ID><Name>Dig</Name></Task>
<Task><UID>2</UID><ID>2</ID><Name>Pour</Name></Task></Tasks></Project>)";
const std::string kOneTask
    = R"(<Project xmlns="http://schemas.microsoft.com/project"><Name>One</Name>
<Tasks><Task><UID>7</UID><ID>1</ID><Name>Only</Name></Task></Tasks></Project>)";

TEST(ParseService, BackToBackParsesEachGetTheirOwnProject)
{
    ParseService service;
    std::optional<ParseReply> first, second;
    // Both parses are sent before either reply arrives; one worker serves both and nothing stays
    // pending.
    auto a = service.parse(kTwoTasks).then([&](ParseReply r) { first = std::move(r); });
    auto b = service.parse(kOneTask).then([&](ParseReply r) { second = std::move(r); });
    ASSERT_TRUE(waitUntil([&] { return first && second; }));
    ASSERT_TRUE(first->ok());
    ASSERT_TRUE(second->ok());
    EXPECT_EQ(first->project->tasks.size(), 2u);
    EXPECT_EQ(second->project->tasks.size(), 1u);
    EXPECT_EQ(service.workersStarted(), 1);
    EXPECT_EQ(service.pending(), 0u);
}

TEST(ParseService, ReaderFailureIsAParseErrorWithItsMessage)
{
    // An unclosed document fails in either mode with a non-empty message.
    for (const auto mode : {ParseService::Mode::Worker, ParseService::Mode::SameThread}) {
        ParseService service(mode);
        const ParseReply reply = finish(service.parse("<Project><Tasks>"));
        ASSERT_FALSE(reply.ok());
        ASSERT_TRUE(reply.error);
        EXPECT_FALSE(reply.error->message.isEmpty());
    }
}

TEST(ParseService, ParsingHappensOffTheCallingThread)
{
    std::atomic<QThread *> ranOn = nullptr;
    // The reader passed in notes the thread it ran on.
    ParseService service(ParseService::Mode::Worker,
                         [&](std::string_view text) -> Result<model::Project> {
                             ranOn = QThread::currentThread();
                             return mspdi::readProject(text);
                         });
    ASSERT_TRUE(finish(service.parse(kOneTask)).ok());
    EXPECT_NE(ranOn.load(), QThread::currentThread());
}

TEST(ParseService, ADeadWorkerFailsWhatWaitsAndTheNextParseStartsAnother)
{
    struct Case
    {
        const char *thrown;
        QString expected;
    };
    // An exception with an empty message is reported as kParserStopped; otherwise its own message
    // is used.
    for (const Case &c :
         {Case{"", kParserStopped}, Case{"out of memory", QStringLiteral("out of memory")}}) {
        std::atomic<bool> crash = true;
        ParseService service(ParseService::Mode::Worker,
                             [&](std::string_view text) -> Result<model::Project> {
                                 // exchange makes only the first call throw, so the retry
                                 // succeeds, but only on a second worker.
                                 if (crash.exchange(false))
                                     throw std::runtime_error(c.thrown);
                                 return mspdi::readProject(text);
                             });
        const ParseReply failed = finish(service.parse(kOneTask));
        ASSERT_TRUE(failed.error);
        EXPECT_EQ(failed.error->message, c.expected);

        const ParseReply next = finish(service.parse(kOneTask));
        EXPECT_TRUE(next.ok());
        EXPECT_EQ(service.workersStarted(), 2);
    }
}

TEST(ParseService, DisposeFailsTheRequestInFlightAndItsLateReplyIsIgnored)
{
    // entered tells the test the reader has started; release holds it until the test lets it go.
    QSemaphore entered, release;
    ParseService service(ParseService::Mode::Worker,
                         [&](std::string_view text) -> Result<model::Project> {
                             entered.release();
                             release.acquire();
                             return mspdi::readProject(text);
                         });
    std::optional<ParseReply> reply;
    int replies = 0;
    auto waiting = service.parse(kOneTask).then([&](ParseReply r) {
        reply = std::move(r);
        ++replies;
    });
    // Waits up to 5000 ms for the reader to start, so dispose lands while the request is in
    // flight.
    ASSERT_TRUE(entered.tryAcquire(1, 5000));
    // Disposing fails the waiting request at once with kParserClosed, without waiting for the
    // reader.
    service.dispose();
    ASSERT_TRUE(waitUntil([&] { return reply.has_value(); }));
    ASSERT_TRUE(reply->error);
    EXPECT_EQ(reply->error->message, kParserClosed);

    // Frees the disposed worker's blocked reader so its late reply can arrive.
    release.release();
    // The disposed worker's answer finds nobody waiting; a new request still works.
    release.release();
    EXPECT_TRUE(finish(service.parse(kOneTask)).ok());
    // The late reply from the disposed worker never reaches the continuation, so it ran only once.
    EXPECT_EQ(replies, 1);
    EXPECT_EQ(service.workersStarted(), 2);
}

} // namespace
} // namespace vs::session::test
