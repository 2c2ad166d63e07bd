/*
 * Tests the command table, which maps a fixed set of command names to asynchronous bodies run on a
 * runtime. It also tests bind_command, which decodes a command's keys before calling a body with
 * them. Each test builds its own Fixture and sends calls through take, which returns whether the
 * name has a body. The call's responder later receives an Answer carrying ok and a JSON value. The
 * cases cover exact name matching, refusal of unlisted names, decoding failures and body errors
 * turned into text, concurrent calls answered independently, and a throwing body that is still
 * answered.
 */
#include "src/command_table.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>

#include "platform/shell/dispatcher.hpp"

using namespace std::chrono_literals;
using nlohmann::json;

namespace {

struct Fixture {
  qs::rt::Runtime rt{4, 2};
  qs::CommandTable table{
      rt, qs::CommandContext{nullptr, {std::make_shared<qs::DownloadProgress>(), {}}}};
};

// Takes a call and waits for its one answer.
std::optional<qs::Answer> call(qs::CommandTable& t, std::string name, json args = json::object()) {
  // Bridges the responder to a blocking wait. The promise lives on this stack frame while call
  // blocks in f.get() until the answer comes. The once_flag makes a second responder call harmless
  // instead of setting the promise twice.
  std::promise<qs::Answer> p;
  auto f = p.get_future();
  auto once = std::make_shared<std::once_flag>();
  bool taken = t.take({std::move(name), qs::Payload(std::move(args)), [&p, once](qs::Answer a) {
                         std::call_once(*once, [&] { p.set_value(std::move(a)); });
                       }});
  // A name the table does not take returns nullopt at once, without waiting for an answer.
  if (!taken) return std::nullopt;
  return f.get();
}

qs::CommandFn echo_platform() {
  return [](const qs::CommandContext&, const qs::Payload&) -> qs::rt::Task<qs::Answer> {
    co_return qs::Answer::result(json{{"os", "windows"}});
  };
}

// Names must match exactly: case, a trailing space, a prefix and the empty string are all not
// taken. launch_premiere has no body set in this fixture, so it is not taken either.
TEST(CommandTable, MatchesExactNamesAndAnswersUnknownOnesAsNotTaken) {
  Fixture f;
  f.table.set("get_platform_info", echo_platform());
  f.table.set("run_installer",
              [](const qs::CommandContext&, const qs::Payload&) -> qs::rt::Task<qs::Answer> {
                co_return qs::Answer::result();
              });
  EXPECT_TRUE(call(f.table, "get_platform_info").has_value());
  for (const char* name : {"Run_installer", "RUN_INSTALLER", "run_installer ", "", "get_platform",
                           "launch_premiere" /* offered, no body yet */}) {
    EXPECT_FALSE(call(f.table, name).has_value()) << name;
  }
  EXPECT_EQ(qs::shell::command_not_found_text("Run_installer"), "Command Run_installer not found");
}

TEST(CommandTable, OnlyTheFourteenNamesCanBeGivenABody) {
  Fixture f;
  // Setting a body for a name outside the allowed set throws std::invalid_argument instead of
  // adding it.
  EXPECT_THROW(f.table.set("format_disk", echo_platform()), std::invalid_argument);
}

TEST(CommandTable, ArgumentFailuresAndBodyErrorsBecomeTheirTexts) {
  Fixture f;
  f.table.set("start_installer_download",
              [](const qs::CommandContext&, const qs::Payload& args) -> qs::rt::Task<qs::Answer> {
                qs::ArgReader r("start_installer_download", args);
                auto a = r.required_bool("includeInstaller");
                if (!a) co_return qs::Answer::rejection(a.error());
                qs::Outcome<void> failed =
                    qs::err(qs::InstallerError::install("Installation cancelled by user"));
                co_return qs::answer_from(failed);
              });
  // The string "true" is refused by the reader inside the body, and that refusal text becomes the
  // answer with ok false.
  auto rejected = call(f.table, "start_installer_download", json{{"includeInstaller", "true"}});
  ASSERT_TRUE(rejected);
  EXPECT_FALSE(rejected->ok);
  EXPECT_EQ(rejected->value,
            json("invalid args `includeInstaller` for command `start_installer_download`: "
                 "invalid type: string \"true\", expected a boolean"));
  auto failed = call(f.table, "start_installer_download", json{{"includeInstaller", true}});
  ASSERT_TRUE(failed);
  // answer_from turns the body's installer error into "Install error: " followed by its message.
  EXPECT_EQ(failed->value, json("Install error: Installation cancelled by user"));
}

// A bound command decodes its keys in order, runs its body only when every key decodes, and
// answers the body's outcome: a value, null for an absent one, or a plain text failure as it is.
TEST(BindCommand, DecodesTheKeysInOrderThenAnswersTheBodysOutcome) {
  Fixture f;
  // Shared and atomic because the bodies run as runtime tasks, not on the test's thread.
  auto runs = std::make_shared<std::atomic<int>>(0);
  qs::bind_command(
      f.table, "run_installer",
      std::tuple(qs::arg::required_bool("go"), qs::arg::optional_text("name")),
      [runs](const qs::CommandContext&, bool go,
             std::optional<std::string> name) -> qs::rt::Task<qs::Result<json, std::string>> {
        ++*runs;
        if (!go) co_return qs::err(std::string("stopped"));
        co_return name ? json(*name) : json(nullptr);
      });
  // A plain function returning an optional is accepted as a body as well. Here nullopt answers
  // null with ok true.
  qs::bind_command(f.table, "get_disk_space", std::tuple(qs::arg::required_text("path")),
                   [runs](const qs::CommandContext&, const std::string& path) {
                     ++*runs;
                     return path.empty() ? std::nullopt : std::optional<std::string>(path);
                   });
  struct Row {
    const char* command;
    json args;
    bool ok;
    json answer;
  };
  // Keys decode in tuple order, so a bad go is reported even when name is also bad. A missing
  // optional name gives null, and the body's error text is answered as it is with ok false. The
  // last five rows reach a body.
  const Row rows[] = {
      {"run_installer", json::object(), false,
       "invalid args `go` for command `run_installer`: command run_installer missing required key "
       "go"},
      {"run_installer", json{{"go", "yes"}, {"name", 5}}, false,
       "invalid args `go` for command `run_installer`: invalid type: string \"yes\", expected a "
       "boolean"},
      {"run_installer", json{{"go", true}, {"name", 5}}, false,
       "invalid args `name` for command `run_installer`: invalid type: integer `5`, expected a "
       "string"},
      {"run_installer", json{{"go", true}}, true, nullptr},
      {"run_installer", json{{"go", true}, {"name", "Ada"}}, true, "Ada"},
      {"run_installer", json{{"go", false}, {"name", "Ada"}}, false, "stopped"},
      {"get_disk_space", json{{"path", ""}}, true, nullptr},
      {"get_disk_space", json{{"path", "C:\\"}}, true, "C:\\"},
  };
  for (const auto& row : rows) {
    auto answer = call(f.table, row.command, row.args);
    ASSERT_TRUE(answer) << row.args.dump();
    EXPECT_EQ(answer->ok, row.ok) << row.args.dump();
    EXPECT_EQ(answer->value, row.answer) << row.args.dump();
  }
  // Only the calls whose keys all decoded reached a body.
  EXPECT_EQ(runs->load(), 5);
}

// Two calls taken back to back run as their own tasks: the second answers while the first is
// still waiting, and both answer exactly once.
TEST(CommandTable, ConcurrentCallsAreAnsweredFromTheirOwnTasks) {
  Fixture f;
  // A shared_future can be copied into the body, so the test can release the slow call from
  // outside.
  auto release = std::make_shared<std::promise<void>>();
  auto released = release->get_future().share();
  f.table.set(
      "get_disk_space",
      [released](const qs::CommandContext&, const qs::Payload& args) -> qs::rt::Task<qs::Answer> {
        auto path = qs::ArgReader("get_disk_space", args).required_text("path");
        // The slow call polls on a 1 ms timer between checks instead of blocking, which keeps the
        // runtime free to run the fast call meanwhile.
        if (path.value() == "slow") {
          auto ex = co_await asio::this_coro::executor;
          while (released.wait_for(0s) != std::future_status::ready) {
            asio::steady_timer t(ex, 1ms);
            co_await t.async_wait(asio::use_awaitable);
          }
        }
        co_return qs::Answer::result(path.value());
      });
  std::mutex m;
  std::vector<std::string> order;
  std::promise<void> first;
  std::promise<void> both;
  // Both calls share this responder. The mutex guards order, since the answers may arrive from
  // different threads, and the two promises signal the first and the second answer.
  auto respond = [&](qs::Answer a) {
    std::lock_guard l(m);
    order.push_back(a.value.get<std::string>());
    if (order.size() == 1) first.set_value();
    if (order.size() == 2) both.set_value();
  };
  ASSERT_TRUE(f.table.take({"get_disk_space", qs::Payload(json{{"path", "slow"}}), respond}));
  ASSERT_TRUE(f.table.take({"get_disk_space", qs::Payload(json{{"path", "fast"}}), respond}));
  // The slow call is released once an answer has come (or, should none come while it waits, after
  // a guard far beyond any machine's delay, so that the order then shows the fault).
  (void)first.get_future().wait_for(60s);
  release->set_value();
  both.get_future().get();
  // Fast before slow shows that the second call answered while the first was still waiting.
  EXPECT_EQ(order, (std::vector<std::string>{"fast", "slow"}));
}

TEST(CommandTable, ABodyThatThrowsStillSettlesThePagesCall) {
  Fixture f;
  std::promise<std::string> escaped;
  // The handler receives the message of an exception that escapes a task. The test still expects
  // the call to be answered with ok false.
  f.rt.set_escaped_exception_handler([&](const std::string& w) { escaped.set_value(w); });
  f.table.set("launch_app",
              [](const qs::CommandContext&, const qs::Payload&) -> qs::rt::Task<qs::Answer> {
                throw std::runtime_error("unexpected");
                // This unreachable co_return is what makes the lambda a coroutine returning a
                // Task.
                co_return qs::Answer::result();
              });
  auto a = call(f.table, "launch_app");
  ASSERT_TRUE(a);
  EXPECT_FALSE(a->ok);
  EXPECT_EQ(escaped.get_future().get(), "unexpected");
}

}  // namespace
