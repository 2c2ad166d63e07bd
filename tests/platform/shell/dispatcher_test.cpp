/*
 * Tests the shell Dispatcher, which reads JSON messages from the page's bridge, checks them
 * against the process key, the page address and the window's grants, and answers each with a
 * script evaluated in the page. FakeBackend stands in for the toolkit: work the dispatcher posts
 * waits until the test calls run_loop, and every script, close, opened address, message box and
 * picker request is recorded as a string in events. The helpers message, answer and event build
 * inputs and expected outputs with resolve_script and event_script, so tests compare whole
 * scripts. send delivers a message and then drains the loop, so all the work that message caused
 * has run before a test looks at events.
 */
#include "platform/shell/dispatcher.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "platform/base/utf8.hpp"
#include "platform/shell/ipc.hpp"

namespace qs::shell {
namespace {

// Messages that carry any other key, such as "0000" below, are dropped unanswered.
const std::string kKey(64, 'a');
// Document id put in each message and expected back in its answer script.
constexpr std::string_view kDoc = "doc1";
// The page address messages must come from; near misses, such as an extra letter in the host, are
// dropped.
constexpr std::string_view kPage = "qs://localhost/";

// The grants an application gives window "main": the facilities the shell answers, and two it
// does not.
constexpr Grant kGrants[] = {
    {"event", "listen"}, {"event", "unlisten"},  {"window", "close"},   {"window", "inner_size"},
    {"app", "version"},  {"opener", "open_url"}, {"dialog", "message"}, {"dialog", "confirm"},
};
// Grants for window "main", the same label that configure is given.
constexpr Permissions kPermissions{"main", kGrants};

// Web, mail and telephone addresses, as the installer's opener setting has it.
const OpenerSettings kOpener{.enabled = true,
                             .pattern = R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)"};

// The toolkit as the dispatcher sees it: posted work waits until the test runs the loop, and
// every script, close, address, message box and picker is recorded.
class FakeBackend final : public Backend {
 public:
  // Called from any thread, so the queue is locked; the work itself runs only inside run_loop.
  void post(std::function<void()> work) override {
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(work));
  }
  void evaluate(const std::string& script) override { events.push_back("eval " + script); }
  void close_window() override { events.push_back("close"); }
  void open_address(const std::string& address,
                    std::function<void(std::optional<std::string>)> done) override {
    events.push_back("open " + address);
    // Completes at once with open_failure: nullopt means the address opened, a text is the
    // handler's error.
    done(open_failure);
  }
  void message_box(const std::string& message, const std::string& title, bool question,
                   std::function<void(bool)> done) override {
    events.push_back(std::string(question ? "question " : "message ") + title + ": " + message);
    // Completes at once with accept, which tests change between calls.
    done(accept);
  }
  void pick_folder(const std::string& start_folder, const std::string& title,
                   std::function<void(std::optional<std::string>)> done) override {
    events.push_back("pick " + start_folder + " " + title);
    // Keeps the callback instead of calling it, so the test decides when the picker answers and
    // with what, or drops it unanswered.
    picker = std::move(done);
  }

  // Runs posted work, as the main loop would, until none is left.
  void run_loop() {
    for (;;) {
      std::vector<std::function<void()>> batch;
      {
        std::lock_guard lock(mutex_);
        // Takes the queue under the lock and runs the batch without it, so work that posts more
        // work neither deadlocks nor is lost; the loop repeats until a swap brings nothing.
        batch.swap(posted_);
      }
      if (batch.empty()) return;
      for (auto& work : batch) work();
    }
  }

  std::vector<std::string> events;  // main thread only
  // Error text for the next open_address; nullopt makes opens succeed.
  std::optional<std::string> open_failure;
  // The choice each message box reports.
  bool accept = true;
  // The pending picker callback; empty until pick_folder reaches the backend.
  std::function<void(std::optional<std::string>)> picker;

 private:
  std::mutex mutex_;
  std::vector<std::function<void()>> posted_;
};

// Builds a message as the bridge sends it, with the correct key and a document id; args are passed
// through as given.
std::string message(std::uint64_t id, std::string_view command, const nlohmann::json& args,
                    std::string_view doc = kDoc) {
  return nlohmann::json{
      {"id", id}, {"command", command}, {"args", args}, {"key", kKey}, {"doc", doc}}
      .dump();
}

// The backend event an answer produces: the resolve script for this document, id and outcome.
std::string answer(std::uint64_t id, bool ok, const nlohmann::ordered_json& value,
                   std::string_view doc = kDoc) {
  return "eval " + resolve_script(kKey, doc, id, ok, value);
}

// The backend event one delivery produces: the event script for a page handler number and the
// event id that listen returned.
std::string event(std::uint64_t handler, std::string_view name, std::uint64_t event_id,
                  const nlohmann::ordered_json& payload, std::string_view doc = kDoc) {
  return "eval " + event_script(kKey, doc, handler, name, event_id, to_script_json(payload));
}

class DispatcherTest : public ::testing::Test {
 protected:
  DispatcherTest() {
    // The last two flags enable the opener and the dialogs; one test reconfigures with both off.
    dispatcher->configure(DispatchSettings{kKey, "main", "Quarro Studio Installer", kPermissions,
                                           kOpener, true, true});
  }

  // Sends one message from the local page and runs the loop.
  void send(const std::string& text, std::string_view address = kPage) {
    dispatcher->receive(text, address);
    backend.run_loop();
  }

  // Sends a program command whose answer the test gives later, through the returned function.
  Respond hold_answer(const std::string& text) {
    Respond held;
    // The handler stores the call's respond callback in held instead of answering, so the answer
    // stays owed until the test calls it.
    dispatcher->set_invoke_handler(
        [&](Invocation call) {
          held = std::move(call.respond);
          return true;
        },
        {});
    send(text);
    return held;
  }

  // Registers a listener through the page's facility and answers its event id.
  std::uint64_t listen(std::uint64_t id, std::string_view name, std::uint64_t handler) {
    send(message(id, "plugin:event|listen", {{"event", name}, {"handler", handler}}));
    // The event id is not known ahead, so ids 1 to 99 are tried against the last recorded answer;
    // a match clears events, so later checks start empty.
    for (std::uint64_t event_id = 1; event_id < 100; ++event_id) {
      if (!backend.events.empty() && backend.events.back() == answer(id, true, event_id)) {
        backend.events.clear();
        return event_id;
      }
    }
    ADD_FAILURE() << "listen was not answered with an event id";
    return 0;
  }

  FakeBackend backend;
  // Declared after backend, so the dispatcher is built after and destroyed before the backend it
  // refers to.
  std::shared_ptr<Dispatcher> dispatcher = std::make_shared<Dispatcher>(backend);
};

TEST_F(DispatcherTest, HandsProgramCommandsToTheInvokeHandlerAndNamesTheOnesNobodyTakes) {
  std::vector<std::string> taken;
  dispatcher->set_invoke_handler(
      [&](Invocation call) {
        // Returning false hands the command back; the second function then writes the refusal text
        // for the name nobody took.
        if (call.command != "get_platform_info") return false;
        taken.push_back(call.args.dump());
        call.respond(true, {{"os", "windows"}});
        return true;
      },
      [](std::string_view name) { return "no command " + std::string(name); });
  send(message(1, "get_platform_info", {{"x", 1}}));
  send(message(2, "run_Installer", nlohmann::json::object()));
  // Only the first call reached the handler, with its args unchanged.
  EXPECT_EQ(taken, std::vector<std::string>{R"({"x":1})"});
  EXPECT_EQ(backend.events, (std::vector<std::string>{
                                answer(1, true, {{"os", "windows"}}),
                                answer(2, false, "no command run_Installer"),
                            }));
}

TEST_F(DispatcherTest, RejectsEveryCommandByNameWithoutAnInvokeHandler) {
  // With no invoke handler set, every program command gets the default not-found text.
  send(message(3, "get_platform_info", nlohmann::json::object()));
  EXPECT_EQ(backend.events,
            std::vector<std::string>{answer(3, false, "Command get_platform_info not found")});
}

TEST_F(DispatcherTest, RejectsACallNestedTooDeeplyWithoutRunningIt) {
  bool called = false;
  dispatcher->set_invoke_handler([&](Invocation) { return called = true; }, {});
  // Brackets nested one level past kMaxJsonDepth, and placed under args, so the message as a whole
  // is deeper still.
  const std::string deep =
      std::string(kMaxJsonDepth + 1, '[') + std::string(kMaxJsonDepth + 1, ']');
  for (const std::string_view command : {"get_platform_info", "plugin:event|listen"}) {
    backend.events.clear();
    send(R"({"id": 8, "command": ")" + std::string(command) + R"(", "doc": ")" + std::string(kDoc) +
         R"(", "key": ")" + kKey + R"(", "args": {"event": )" + deep + "}}");
    // The refusal still names id 8: the id is read even though the message is rejected.
    EXPECT_EQ(backend.events, std::vector<std::string>{answer(8, false, std::string(kTooDeepText))})
        << command;
  }
  EXPECT_FALSE(called);
}

TEST_F(DispatcherTest, AnswersACallItCannotReadOnceWithoutRunningIt) {
  bool called = false;
  dispatcher->set_invoke_handler([&](Invocation) { return called = true; }, {});
  // Written as the bridge writes a message: whom to answer first, then the call.
  auto posted = [](std::uint64_t id, const std::string& rest) {
    // Key, doc and id come before the command, so a fault later in the text still leaves the
    // dispatcher knowing whom to answer.
    return R"({"key": ")" + kKey + R"(", "doc": ")" + std::string(kDoc) + R"(", "id": )" +
           std::to_string(id) + ", " + rest;
  };
  struct Case {
    const char* name;
    std::string text;
    bool cut = false;  // what the reader last read is too long to quote whole
  };
  const Case cases[] = {
      {"lone surrogate escape",
       posted(1, R"("command": "get_disk_space", "args": {"path": "\ud800"}})")},
      {"byte that is not UTF-8",
       posted(2, "\"command\": \"get_disk_space\", \"args\": {\"path\": \"C:\xff\"}}")},
      {"facility with a lone surrogate",
       posted(3, R"("command": "plugin:dialog|message", "args": {"message": "\udc00"}})")},
      {"cut short", posted(4, R"("command": "get_disk_space", "args": {"path": )")},
      {"4 MiB argument with a bad byte at its end",
       posted(5, "\"command\": \"get_disk_space\", \"args\": {\"path\": \"" +
                     std::string(4 << 20, 'p') + "\xff\"}}"),
       true},
  };
  std::uint64_t id = 0;
  for (const Case& c : cases) {
    ++id;
    backend.events.clear();
    send(c.text);
    ASSERT_EQ(backend.events.size(), 1u) << c.name;
    // The reader's reason, whose texts the reader's own tests show.
    const auto m = read_ipc_message(c.text, kKey);
    ASSERT_TRUE(m && m->refusal) << c.name;
    EXPECT_TRUE(m->refusal->starts_with(kInvalidMessagePrefix)) << c.name;
    // The answer text is exactly the reader's refusal, compared with read_ipc_message itself
    // rather than with a fixed string.
    EXPECT_EQ(backend.events.front(), answer(id, false, *m->refusal)) << c.name;
    // Only the 4 MiB case ends with the cut marker.
    EXPECT_EQ(m->refusal->ends_with("\xe2\x80\xa6' (cut)"), c.cut) << *m->refusal;
    // Even for a 4 MiB message whose bad byte sits at its end, the answer stays under 600 bytes
    // and is valid UTF-8.
    EXPECT_LT(backend.events.front().size(), 600u) << c.name;
    EXPECT_TRUE(utf8::is_valid(backend.events.front())) << c.name;
  }
  EXPECT_FALSE(called);

  // Without the process key before the fault it stays unanswered.
  backend.events.clear();
  // The first message has the wrong key; the second puts the faulty args before its key and has no
  // doc, so neither is answered.
  send(R"({"key": "0000", "doc": "doc1", "id": 9, "args": {"path": "\ud800"}})");
  send(R"({"id": 10, "args": {"path": "\ud800"}, "key": ")" + kKey + "\"}");
  EXPECT_TRUE(backend.events.empty());
}

TEST_F(DispatcherTest, DropsMessagesNotWrittenByTheBridgeOfTheLocalPage) {
  bool called = false;
  dispatcher->set_invoke_handler([&](Invocation) { return called = true; }, {});
  // Three wrong page addresses, then the right page with the wrong key: none reaches the handler
  // or gets an answer.
  send(message(1, "get_platform_info", {}), "http://127.0.0.1:8000/");
  send(message(2, "get_platform_info", {}), "qs://localhostx/");
  send(message(3, "get_platform_info", {}), "");
  send(R"({"id": 4, "command": "get_platform_info", "key": "0000"})");
  EXPECT_FALSE(called);
  EXPECT_TRUE(backend.events.empty());
}

TEST_F(DispatcherTest, AnswersFacilitiesOutsideTheGrantsOrNotOfferedWithTheirTexts) {
  struct Case {
    const char* command;
    std::string text;
  };
  // Commands outside kGrants are refused with no permissions listed; granted ones the shell has no
  // facility for get the plain not-found text.
  const Case cases[] = {
      {"plugin:window|set_size",
       "plugin:window|set_size not allowed. Permissions associated with this command: none"},
      {"plugin:opener|open_path",
       "plugin:opener|open_path not allowed. Permissions associated with this command: none"},
      {"plugin:shell|execute",
       "plugin:shell|execute not allowed. Permissions associated with this command: none"},
      // Granted, but no facility of the shell answers it.
      {"plugin:window|inner_size", "Command plugin:window|inner_size not found"},
      {"plugin:app|version", "Command plugin:app|version not found"},
  };
  std::uint64_t id = 1;
  for (const Case& c : cases) {
    backend.events.clear();
    send(message(id, c.command, nlohmann::json::object()));
    EXPECT_EQ(backend.events, std::vector<std::string>{answer(id, false, c.text)}) << c.command;
    ++id;
  }
}

TEST_F(DispatcherTest, ARefusalEchoesALongNameOrArgumentCut) {
  // Forty characters are echoed whole; from the forty-first on, the first forty and the cut mark.
  const std::string forty(40, 'n');
  const std::string huge(1 << 20, 'n');
  // The expected cut form: the first forty characters, then the ellipsis and the mark.
  const std::string cut = forty + "… (cut)";
  // 41 characters, of which the 40th and the 41st take two bytes each.
  const std::string wide = std::string(39, 'x') + "\xC3\xA9\xC3\xA9";
  struct Case {
    std::string command;
    nlohmann::json args;
    std::string text;
  };
  const Case cases[] = {
      {forty, nlohmann::json::object(), "Command " + forty + " not found"},
      {forty + "n", nlohmann::json::object(), "Command " + cut + " not found"},
      {huge, nlohmann::json::object(), "Command " + cut + " not found"},
      {wide, nlohmann::json::object(),
       "Command " + std::string(39, 'x') + "\xC3\xA9… (cut) not found"},
      {"plugin:window|" + huge, nlohmann::json::object(),
       "plugin:window|" + std::string(26, 'n') +
           "… (cut) not allowed. Permissions associated with this command: none"},
      {"plugin:window|close", {{"label", huge}}, "window not found: " + cut},
      {"plugin:opener|open_url",
       {{"url", "file:///" + huge}},
       "Not allowed to open url file:///" + std::string(32, 'n') + "… (cut)"},
  };
  std::uint64_t id = 1;
  for (const Case& c : cases) {
    backend.events.clear();
    send(message(id, c.command, c.args));
    EXPECT_EQ(backend.events, std::vector<std::string>{answer(id, false, c.text)})
        << c.command.substr(0, 60);
    ++id;
  }
}

TEST_F(DispatcherTest, OffersTheOpenerAndTheDialogsOnlyWhenTheBuilderAskedForThem) {
  // Both feature flags off: the opener and the dialogs are absent, so even granted commands get
  // not-found rather than a permission refusal.
  dispatcher->configure(DispatchSettings{kKey, "main", "Quarro Studio Installer", kPermissions,
                                         kOpener, false, false});
  send(message(1, "plugin:opener|open_url", {{"url", "https://www.quarro.example/"}}));
  send(message(2, "plugin:dialog|confirm", {{"message", "Go on?"}}));
  EXPECT_EQ(backend.events, (std::vector<std::string>{
                                answer(1, false, "Command plugin:opener|open_url not found"),
                                answer(2, false, "Command plugin:dialog|confirm not found"),
                            }));
}

TEST_F(DispatcherTest, ChecksTheArgumentsOfEveryFacility) {
  struct Case {
    const char* command;
    nlohmann::json args;
    std::string text;
  };
  const std::string listen_text =
      "invalid args for command plugin:event|listen: expected `event` text and `handler` number";
  const std::string unlisten_text =
      "invalid args for command plugin:event|unlisten: expected `event` text and `eventId` "
      "number";
  // Each case breaks one rule: a field missing, empty, negative or of the wrong type, a window
  // label other than "main", an address the opener pattern rejects, or no url at all, which is
  // echoed as empty.
  const Case cases[] = {
      {"plugin:event|listen", {{"event", "download-progress"}}, listen_text},
      {"plugin:event|listen", {{"event", ""}, {"handler", 1}}, listen_text},
      {"plugin:event|listen", {{"event", "x"}, {"handler", -1}}, listen_text},
      {"plugin:event|listen", {{"event", 5}, {"handler", 1}}, listen_text},
      {"plugin:event|unlisten", {{"event", "x"}}, unlisten_text},
      {"plugin:event|unlisten", {{"eventId", 1}}, unlisten_text},
      {"plugin:window|close", {{"label", "other"}}, "window not found: other"},
      {"plugin:opener|open_url",
       {{"url", "file:///etc/passwd"}},
       "Not allowed to open url file:///etc/passwd"},
      {"plugin:opener|open_url", nlohmann::json::object(), "Not allowed to open url "},
      {"plugin:dialog|message",
       {{"message", 3}},
       "invalid args for command plugin:dialog|message: expected `message` text"},
      {"plugin:dialog|confirm", nlohmann::json::object(),
       "invalid args for command plugin:dialog|confirm: expected `message` text"},
  };
  std::uint64_t id = 1;
  for (const Case& c : cases) {
    backend.events.clear();
    send(message(id, c.command, c.args));
    EXPECT_EQ(backend.events, std::vector<std::string>{answer(id, false, c.text)})
        << c.command << " " << c.args.dump();
    ++id;
  }
}

TEST_F(DispatcherTest, DeliversEventsToListenersUntilTheyUnlisten) {
  const std::uint64_t progress = listen(1, "download-progress", 41);
  const std::uint64_t other = listen(2, "download-progress", 42);
  listen(3, "download-complete", 43);
  // Two listeners on the same event get distinct ids.
  EXPECT_NE(progress, other);

  // emit returns true while the window is open, but it only queues work, so run_loop must run
  // before anything is recorded.
  EXPECT_TRUE(dispatcher->emit("download-progress", {{"percent", 50}}));
  backend.run_loop();
  EXPECT_EQ(backend.events, (std::vector<std::string>{
                                event(41, "download-progress", progress, {{"percent", 50}}),
                                event(42, "download-progress", other, {{"percent", 50}}),
                            }));

  backend.events.clear();
  send(
      message(4, "plugin:event|unlisten", {{"event", "download-progress"}, {"eventId", progress}}));
  // The id that unlistened no longer receives, and an event with no listeners records nothing.
  dispatcher->emit("download-progress", {{"percent", 60}});
  dispatcher->emit("download-error", "nobody listens");
  backend.run_loop();
  // The unlisten answer comes first because send drained the loop before the emits.
  EXPECT_EQ(backend.events, (std::vector<std::string>{
                                answer(4, true, nullptr),
                                event(42, "download-progress", other, {{"percent", 60}}),
                            }));
}

TEST_F(DispatcherTest, KeepsTheOrderOfAnswersAndEventsFromEveryThread) {
  listen(1, "tick", 7);
  // The answer is held so that a worker thread can give it after its emits.
  const Respond later = hold_answer(message(2, "get_download_progress", {}));
  // One thread emits and then answers; the page must see them in that order, and each thread's
  // events in the order it emitted them.
  std::thread worker([&] {
    for (int i = 0; i < 50; ++i) dispatcher->emit("tick", i);
    later(true, "done");
  });
  std::thread other([&] {
    for (int i = 100; i < 150; ++i) dispatcher->emit("tick", i);
  });
  worker.join();
  other.join();
  backend.run_loop();

  std::vector<std::string> from_worker, from_other;
  for (const std::string& e : backend.events) {
    for (int i = 0; i < 150; ++i) {
      // Every delivery goes to handler 7 with event id 1, the id of the only listener, so the
      // payload alone tells them apart.
      if (e == event(7, "tick", 1, i)) (i < 100 ? from_worker : from_other).push_back(e);
    }
  }
  ASSERT_EQ(from_worker.size(), 50u);
  ASSERT_EQ(from_other.size(), 50u);
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(from_worker[static_cast<std::size_t>(i)], event(7, "tick", 1, i));
    EXPECT_EQ(from_other[static_cast<std::size_t>(i)], event(7, "tick", 1, 100 + i));
  }
  // 50 + 50 events plus the one answer, and nothing else.
  ASSERT_EQ(backend.events.size(), 101u);
  const auto answered =
      std::find(backend.events.begin(), backend.events.end(), answer(2, true, "done"));
  ASSERT_NE(answered, backend.events.end());
  const auto last_worker_event =
      std::find(backend.events.begin(), backend.events.end(), event(7, "tick", 1, 49));
  // The worker's last emit comes before its answer in the page, as it did on the thread.
  EXPECT_LT(last_worker_event, answered);
}

TEST_F(DispatcherTest, ANewDocumentStartsWithoutListenersAndWithoutTheOldDocumentsAnswers) {
  listen(1, "download-error", 5);
  const Respond owed = hold_answer(message(2, "start_installer_download", {}));

  // start_document forgets listeners and outstanding calls, so the owed answer and the old
  // listener's event produce no script.
  dispatcher->start_document();
  owed(false, "answer for the old page");
  dispatcher->emit("download-error", "for the old page's listener");
  backend.run_loop();
  EXPECT_TRUE(backend.events.empty());

  // The new document's own calls are answered and its own listeners reached.
  const std::uint64_t id = listen(1, "download-error", 6);
  dispatcher->emit("download-error", "late");
  backend.run_loop();
  EXPECT_EQ(backend.events, std::vector<std::string>{event(6, "download-error", id, "late")});
}

TEST_F(DispatcherTest, AnswersCarryTheDocumentThatAsked) {
  // Doc "second" differs from kDoc; the answer must carry the doc of the message that asked.
  send(message(1, "plugin:window|close", {{"label", "main"}}, "second"));
  ASSERT_FALSE(backend.events.empty());
  EXPECT_EQ(backend.events.front(), answer(1, true, nullptr, "second"));
}

TEST_F(DispatcherTest, ClosesTheWindowAfterAnsweringTheClose) {
  send(message(1, "plugin:window|close", nlohmann::json::object()));
  // The answer is recorded before the close, so the page gets its reply while the window still
  // exists.
  EXPECT_EQ(backend.events, (std::vector<std::string>{answer(1, true, nullptr), "close"}));
}

TEST_F(DispatcherTest, OpensAcceptedAddressesAndReportsTheHandlersFailure) {
  send(message(1, "plugin:opener|open_url", {{"url", "https://www.quarro.example/guide"}}));
  // The second open fails in the backend; its error text is wrapped into the refusal.
  backend.open_failure = "no handler for https";
  send(message(2, "plugin:opener|open_url", {{"url", "mailto:help@quarro.example"}}));
  // Each address is opened before its answer, because the answer comes from the open's completion.
  EXPECT_EQ(backend.events,
            (std::vector<std::string>{
                "open https://www.quarro.example/guide",
                answer(1, true, nullptr),
                "open mailto:help@quarro.example",
                answer(2, false, "failed to open the address: no handler for https"),
            }));
}

TEST_F(DispatcherTest, ConfirmAnswersTheChoiceAndMessageAnswersNull) {
  send(message(1, "plugin:dialog|message", {{"message", "Saved"}}));
  backend.accept = false;
  send(message(2, "plugin:dialog|confirm", {{"message", "Go on?"}, {"title", "Quarro"}}));
  backend.accept = true;
  send(message(3, "plugin:dialog|confirm", {{"message", "Sure?"}}));
  // Without a title a dialog uses the window title given to configure; confirm answers the boolean
  // choice, message answers null.
  EXPECT_EQ(backend.events, (std::vector<std::string>{
                                "message Quarro Studio Installer: Saved",
                                answer(1, true, nullptr),
                                "question Quarro: Go on?",
                                answer(2, true, false),
                                "question Quarro Studio Installer: Sure?",
                                answer(3, true, true),
                            }));
}

TEST_F(DispatcherTest, PickFolderWaitsOnAWorkerForThePickersAnswer) {
  // pick_folder blocks its caller, so it runs on another thread while the test drives the main
  // loop.
  auto picked = std::async(std::launch::async,
                           [&] { return dispatcher->pick_folder("/tmp", "Choose a folder"); });
  // The picker opens on the main loop.
  while (!backend.picker) {
    // Drains posted work until the picker request has reached the backend.
    backend.run_loop();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(backend.events, std::vector<std::string>{"pick /tmp Choose a folder"});
  // Still blocked, because nothing has answered the picker yet.
  EXPECT_EQ(picked.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  // Answering from the test thread, as the toolkit would, unblocks pick_folder with that path.
  backend.picker(std::string("/home/user/Samples"));
  EXPECT_EQ(picked.get(), std::optional<std::string>("/home/user/Samples"));
}

TEST_F(DispatcherTest, PickFolderAnswersNothingOnTheMainThreadOrWhenThePickerGoesAway) {
  // Called from the test thread, which here is the main thread, it returns nullopt at once and
  // opens no picker.
  EXPECT_EQ(dispatcher->pick_folder("/tmp", "Choose"), std::nullopt);
  EXPECT_TRUE(backend.events.empty());

  auto picked = std::async(std::launch::async, [&] { return dispatcher->pick_folder("", "t"); });
  while (!backend.picker) {
    backend.run_loop();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  backend.picker = nullptr;  // the window went away with the picker open
  // Dropping the stored callback without calling it makes the waiting pick_folder return nullopt
  // rather than block.
  EXPECT_EQ(picked.get(), std::nullopt);
}

TEST_F(DispatcherTest, NothingReachesThePageOnceTheWindowIsGone) {
  listen(1, "download-progress", 9);
  dispatcher->emit("download-progress", 1);  // queued, not yet run
  // close drops queued work and refuses later calls: the queued emit records nothing, emit returns
  // false, and pick_folder returns nullopt without opening a picker.
  dispatcher->close();
  backend.run_loop();
  EXPECT_TRUE(backend.events.empty());
  EXPECT_FALSE(dispatcher->emit("download-progress", 2));
  auto picked = std::async(std::launch::async, [&] { return dispatcher->pick_folder("", "t"); });
  EXPECT_EQ(picked.get(), std::nullopt);
}

}  // namespace
}  // namespace qs::shell
