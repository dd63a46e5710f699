/*
 * Checks the command dispatcher through the HostTest fixture's helpers, which send a command with
 * JSON arguments and compare the Answer that comes back. The tests pin the exact set of command
 * names and how lookup matches them. They check that bad arguments are refused, with the offending
 * key named, before a command can change anything. They also check that requests sent without
 * waiting are answered in the order they were sent. Shared host state (dirty flag, grants, pending
 * link) is read through state() to see what a command did or left alone.
 */
#include "support.h"

#include "host/dispatcher.h"
#include "host/hoststate.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <thread>

namespace vs::host::test {
namespace {

using Dispatch = HostTest;

// Lookup is sensitive to case, separators and trailing spaces. Each near miss, including the empty
// name, gets the same "not found" error, with the name quoted exactly as sent.
TEST_F(Dispatch, NamesAreMatchedExactly)
{
    // "open_file" is refused like the misspellings; it is not among the names listed in the next
    // test.
    for (const char *name :
         {"App_version", "app-version", "appVersion", "app_version ", "", "open_file"}) {
        SCOPED_TRACE(name);
        expectError(call(name), QStringLiteral("command %1 not found").arg(QLatin1String(name)));
    }
    // Both answers are fixed values compared exactly, so changing either one in the host means
    // changing this test.
    expectValue(call("app_version"), QStringLiteral("0.1.22"));
    expectValue(call("updater_available"), true);
}

// The registered names must equal this list as a whole. A command added to or dropped from the
// dispatcher without updating the list fails here.
TEST_F(Dispatch, EveryCommandOfTheChannelIsAnswered)
{
    const QStringList expected = {
        QStringLiteral("pick_schedule_file"),
        QStringLiteral("pick_save_file"),
        QStringLiteral("take_pending_opens"),
        QStringLiteral("read_schedule_file"),
        QStringLiteral("write_schedule_file"),
        QStringLiteral("write_schedule_bytes"),
        QStringLiteral("recovery_probe"),
        QStringLiteral("recovery_read"),
        QStringLiteral("recovery_write"),
        QStringLiteral("recovery_discard"),
        QStringLiteral("recent_list"),
        QStringLiteral("recent_add"),
        QStringLiteral("recent_remove"),
        QStringLiteral("store_get"),
        QStringLiteral("store_set"),
        QStringLiteral("set_document_dirty"),
        QStringLiteral("close_window"),
        QStringLiteral("show_main_window"),
        QStringLiteral("print_window"),
        QStringLiteral("app_version"),
        QStringLiteral("updater_available"),
        QStringLiteral("load_token"),
        QStringLiteral("save_token"),
        QStringLiteral("clear_token"),
        QStringLiteral("get_active_org"),
        QStringLiteral("set_active_org"),
        QStringLiteral("clear_active_org"),
        QStringLiteral("start_oauth_listener"),
        QStringLiteral("await_oauth_redirect"),
        QStringLiteral("cancel_oauth_listener"),
        QStringLiteral("take_pending_link"),
        QStringLiteral("solve_captcha"),
    };
    // Both lists are sorted before comparing, so registration order does not matter. A duplicated
    // name would still show up, because QStringList equality compares element by element.
    QStringList names = Dispatcher::commandNames();
    QStringList sortedExpected = expected;
    names.sort();
    sortedExpected.sort();
    EXPECT_EQ(names, sortedExpected);
}

// A missing key, a value of the wrong type or an incomplete record is refused
// before the command runs, with the key named.
TEST_F(Dispatch, ArgumentsAreDecodedByTheirExactKeys)
{
    // One refusal to check: the command, its raw JSON arguments, and the key the error must name.
    struct Case
    {
        const char *command;
        const char *json;
        const char *key;
    };
    // The cases cover a missing key, a key in the wrong case ("Path"), a wrong type, null, and
    // incomplete or mistyped nested records. For nested records, the error names the outer
    // argument ("file", "token"), not the inner field. store_set with a number value is refused,
    // and so is a fractional expires_at in save_token.
    const Case cases[] = {
        {"read_schedule_file", "{}", "path"},
        {"read_schedule_file", R"({"Path": "/tmp/x.xml"})", "path"},
        {"read_schedule_file", R"({"path": 12})", "path"},
        {"read_schedule_file", R"({"path": null})", "path"},
        {"write_schedule_file", R"({"path": "/tmp/x.xml"})", "contents"},
        {"write_schedule_file", R"({"path": "/tmp/x.xml", "contents": ["a"]})", "contents"},
        {"recovery_write", R"({"contents": "x"})", "path"},
        {"recovery_probe", R"({"path": false})", "path"},
        {"recent_add", "{}", "file"},
        {"recent_add", R"({"file": "/tmp/x.xml"})", "file"},
        {"recent_add", R"({"file": {"path": "/tmp/x.xml", "name": "x.xml"}})", "file"},
        {"recent_add",
         R"({"file": {"path": "/tmp/x.xml", "openedAt": "2024-01-01T00:00:00.000Z"}})", "file"},
        {"recent_add",
         R"({"file": {"path": "/tmp/x.xml", "name": "x", "openedAt": "t", "location": 3}})",
         "file"},
        {"recent_remove", R"({"file": "/tmp/x.xml"})", "path"},
        {"store_get", R"({"name": "installId"})", "key"},
        {"store_set", R"({"key": "installId"})", "value"},
        {"store_set", R"({"key": "gridPaneWidth", "value": 240})", "value"},
        {"set_document_dirty", "{}", "dirty"},
        {"set_document_dirty", R"({"dirty": "true"})", "dirty"},
        {"set_document_dirty", R"({"dirty": 1})", "dirty"},
        {"pick_schedule_file", R"({"filter": 3})", "filter"},
        {"pick_save_file", R"({"format": "csv"})", "suggestedName"},
        {"pick_save_file", R"({"suggestedName": "Plan", "format": true})", "format"},
        {"load_token", "{}", "orgId"},
        {"save_token", R"({"token": {"access_token": "a", "org_id": "o"}})", "token"},
        {"save_token",
         R"({"token": {"access_token": "a", "expires_at": 1.5, "org_id": "o", "org_name": "n", "user_id": "", "email": "", "client_id": "c"}})",
         "token"},
        {"clear_token", R"({"org": "o"})", "orgId"},
        {"set_active_org", "{}", "orgId"},
        {"solve_captcha", "{}", "bridgeUrl"},
    };
    // Only the error's prefix is compared, so the dispatcher may add detail after it.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.json);
        const Answer answer = callText(c.command, c.json);
        ASSERT_TRUE(answer.isError());
        EXPECT_TRUE(
            answer.errorText().startsWith(QStringLiteral("invalid args `%1` for command `%2`")
                                              .arg(QLatin1String(c.key), QLatin1String(c.command))))
            << answer.errorText().toStdString();
    }
}

// Each refused call below must leave the state it would have touched exactly as it was.
TEST_F(Dispatch, RefusedArgumentsDoNotRunTheCommand)
{
    const QString path = makeDoc(QStringLiteral("Plan.xml"), "old");
    state().grants.grant(path);
    state().dirty.set(true);
    // The string "false" is not a boolean, so the flag set to true just above must stay true.
    callText("set_document_dirty", R"({"dirty": "false"})");
    EXPECT_TRUE(state().dirty.get());
    // A numeric contents value is refused, so the granted file keeps "old".
    call("write_schedule_file", {{QStringLiteral("path"), path}, {QStringLiteral("contents"), 5}});
    EXPECT_EQ(readBytes(path), "old");
    // A recent entry lacking openedAt is refused even for a granted file.
    callText("recent_add",
             QJsonDocument(
                 QJsonObject{{QStringLiteral("file"),
                              QJsonObject{{QStringLiteral("path"), path},
                                          {QStringLiteral("name"), QStringLiteral("Plan.xml")}}}})
                 .toJson()
                 .constData());
    // The refused recent_add must not have added anything, so the list stays empty.
    expectValue(call("recent_list"), QJsonArray());
}

// solve_captcha refuses with a fixed message even when its arguments decode. take_pending_link
// answers null while nothing waits and hands a stored link out once only.
TEST_F(Dispatch, CommandsOfLaterWorkSayTheyAreNotAvailableYet)
{
    expectError(callText("solve_captcha", R"({"bridgeUrl": "https://example.invalid/bridge"})"),
                QStringLiteral("Human verification is not available in this build yet."));
    // No link has arrived: nothing to take.
    expectValue(call("take_pending_link"), QJsonValue(QJsonValue::Null));
    state().pendingLink.set(QStringLiteral("velmora-schedule://project/p1?org=o1"));
    expectValue(call("take_pending_link"), QStringLiteral("velmora-schedule://project/p1?org=o1"));
    expectValue(call("take_pending_link"), QJsonValue(QJsonValue::Null));
}

// A fresh fixture starts clean. The command answers null and sets the flag to exactly the boolean
// it was given.
TEST_F(Dispatch, DirtyFlagFollowsTheCommand)
{
    EXPECT_FALSE(state().dirty.get());
    expectValue(callText("set_document_dirty", R"({"dirty": true})"), QJsonValue(QJsonValue::Null));
    EXPECT_TRUE(state().dirty.get());
    expectValue(callText("set_document_dirty", R"({"dirty": false})"),
                QJsonValue(QJsonValue::Null));
    EXPECT_FALSE(state().dirty.get());
}

// Requests sent without waiting are answered in the order they were sent: each
// read sees exactly the writes sent before it.
TEST_F(Dispatch, InlineCommandsRunInArrivalOrder)
{
    QList<QFuture<Answer>> reads;
    // Each round sends a store_set and then a store_get without waiting for either. The set's
    // future is dropped, and only the reads are kept.
    for (int i = 0; i < 40; ++i) {
        const QJsonObject set{{QStringLiteral("key"), QStringLiteral("counter")},
                              {QStringLiteral("value"), QString::number(i)}};
        host().dispatcher().dispatch(QStringLiteral("store_set"), Request::json(set));
        reads.append(host().dispatcher().dispatch(
            QStringLiteral("store_get"),
            Request::json({{QStringLiteral("key"), QStringLiteral("counter")}})));
    }
    // The waiting starts only after all 80 requests are queued. Read 5 must answer "5": set 6,
    // sent after it, must not overtake it.
    for (int i = 0; i < reads.size(); ++i)
        expectValue(waitFor(reads.at(i)), QString::number(i));
}

// dispatch is called on a std::thread that ends before the answer is awaited. The result is then
// waited for on the test's own thread.
TEST_F(Dispatch, RequestsFromOtherThreadsAreAnsweredToo)
{
    QFuture<Answer> fromWorker;
    std::thread worker(
        [&] { fromWorker = host().dispatcher().dispatch(QStringLiteral("app_version")); });
    worker.join();
    expectValue(waitFor(fromWorker), QStringLiteral("0.1.22"));
}

} // namespace
} // namespace vs::host::test
