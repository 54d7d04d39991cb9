#include "kxclientutil/support/wired_fixture.h"

#include <kxclientutil/explanation.h>

#include <kxbase/errors.h>

#include <algorithm>
#include <set>

namespace kxclientutil {

namespace {

using kx_test::context;
using kx_test::encoder_plid;
using kx_test::list;
using kx_test::number;
using kx_test::task_of;
using kx_test::text;
using kx_test::tree;
using kx_test::upload_plid;

using change = e_finalization_change;

/// Two tasks of one name and kind, one without a name, and others.
finalization_account some_account() {
    finalization_account account;
    account.tasks = {{"wtid:e#1", {"High", "encoder"}},    {"wtid:e#2", {"Low", "encoder"}},
                     {"wtid:u#1", {"Web", "upload"}},      {"wtid:u#2", {"Web", "upload"}},
                     {"wtid:l#1", {"Intro", "localizer"}}, {"wtid:m#1", {"failed\nforged", "move"}}};
    account.is_complete = true;
    return account;
}

struct told_event {
    char const* expected;
    finalization_event event;
};

TEST(explain_events, says_what_happened_in_one_sentence_each) {
    auto const at = [](change kind, char const* task, char const* path) {
        finalization_event event;
        event.change = kind;
        event.task = task;
        event.path = path;
        return event;
    };
    auto const with = [](finalization_event event, auto const& fill) {
        fill(event);
        return event;
    };
    using event_ref = finalization_event&;
    told_event const rows[] = {
        {R"(name, which was "a", is now "b": as you asked)", with(at(change::value_set, "", "name"),
                                                                  [](event_ref event) {
                                                                      event.before = text("a");
                                                                      event.after = text("b");
                                                                      event.why = "as you asked";
                                                                  })},
        {R"(workflow{configuration}{priority} is now 5)",
         with(at(change::value_set, "", "workflow{configuration}{priority}"),
              [](event_ref event) { event.after = number(5); })},
        {R"("High" (encoder): subject[0], which was "$workflow.id$", is filled in by the node when the job runs (workflow.id))",
         with(at(change::value_set, "wtid:e#1", "subject[0]"),
              [](event_ref event) {
                  event.before = text("$workflow.id$");
                  event.after = context("workflow.id");
              })},
        {R"("High" (encoder): x, which was a list of 1 element, is gone)",
         with(at(change::value_set, "wtid:e#1", "x"), [](event_ref event) { event.before = list({text("a")}); })},
        {R"("Low" (encoder): x stays "$encoder.status$": no)", with(at(change::value_kept, "wtid:e#2", "x"),
                                                                    [](event_ref event) {
                                                                        event.before = text("$encoder.status$");
                                                                        event.why = "no";
                                                                    })},
        {R"(your 4 for thread goes nowhere: no task has the input)", with(at(change::value_unused, "", "thread"),
                                                                          [](event_ref event) {
                                                                              event.after = number(4);
                                                                              event.why = "no task has the input";
                                                                          })},
        {R"(new task "Intro" (localizer): it fetches a file from its server: "http://host/a.mov")",
         with(at(change::task_added, "wtid:l#1", ""),
              [](event_ref event) {
                  event.after = text("http://host/a.mov");
                  event.why = "fetches a file from its server:";
              })},
        {R"("High" (encoder): intro-url, which was "http://me:***@host/a.mov", gets the output dest-url of "Intro" (localizer): far)",
         with(at(change::connected, "wtid:e#1", "intro-url"),
              [](event_ref event) {
                  event.before = text("http://me:secret@host/a.mov");
                  event.others = {"wtid:l#1"};
                  event.output = "dest-url";
                  event.why = "far";
              })},
        {R"("High" (encoder): x gets no output y of "wtid:gone#1" (no such task): why)",
         with(at(change::not_connected, "wtid:e#1", "x"),
              [](event_ref event) {
                  event.others = {"wtid:gone#1"};
                  event.output = "y";
                  event.why = "why";
              })},
        {R"("High" (encoder) gets nothing of "Low" (encoder): why)", with(at(change::not_connected, "wtid:e#1", ""),
                                                                          [](event_ref event) {
                                                                              event.others = {"wtid:e#2"};
                                                                              event.why = "why";
                                                                          })},
        {R"("High" (encoder) runs when "Low" (encoder) has succeeded)", with(at(change::runs_after, "wtid:e#1", ""),
                                                                             [](event_ref event) {
                                                                                 event.others = {"wtid:e#2"};
                                                                                 event.when = "success";
                                                                             })},
        {R"("failed\nforged" (move) runs when any one of "High" (encoder), "Low" (encoder) or "Web" (upload) [wtid:u#2] has failed, could not start, was cancelled, or lacked what it needs)",
         with(at(change::runs_after_any, "wtid:m#1", ""),
              [](event_ref event) {
                  event.others = {"wtid:e#1", "wtid:e#2", "wtid:u#2"};
                  event.when = "failure";
              })},
        {R"("Intro" (localizer) never runs: there is no task for it to wait for)",
         at(change::runs_after_any, "wtid:l#1", "")},
        {R"(when "High" (encoder) has failed, could not start, was cancelled, or lacked what it needs, "Low" (encoder) and "Web" (upload) [wtid:u#1] are stopped)",
         with(at(change::stops, "wtid:e#1", ""),
              [](event_ref event) {
                  event.others = {"wtid:e#2", "wtid:u#1"};
                  event.when = "failure";
              })},
        {R"("High" (encoder) hands on its output extra-dest-urls to inputs called extra-source-urls: why)",
         with(at(change::published, "wtid:e#1", ""),
              [](event_ref event) {
                  event.output = "extra-dest-urls";
                  event.after = kx_test::output_reference("extra-source-urls");
                  event.why = "why";
              })},
        {R"("High" (encoder): source-url is fed by the source)", at(change::source_feeds, "wtid:e#1", "source-url")},
        {"each of the 2 tasks does something", with(at(change::each_task, "", ""),
                                                    [](event_ref event) {
                                                        event.others = {"wtid:e#1", "wtid:e#2"};
                                                        event.why = "does something";
                                                    })},
        {R"("High" (encoder) does something)", with(at(change::each_task, "", ""),
                                                    [](event_ref event) {
                                                        event.others = {"wtid:e#1"};
                                                        event.why = "does something";
                                                    })},
        {R"("kxrc:/media/in/#desk")",
         with(at(change::resource, "", ""), [](event_ref event) { event.after = text("kxrc:/media/in/#desk"); })},
    };
    finalization_account account = some_account();
    for (auto const& row : rows)
        account.events.push_back(row.event);
    std::vector<std::string> const sentences = explain_events(account);
    ASSERT_EQ(sentences.size(), std::size(rows));
    for (std::size_t index = 0; index < sentences.size(); ++index)
        EXPECT_EQ(sentences[index], rows[index].expected);
}

TEST(explain_events, names_ten_of_many_tasks) {
    finalization_account account = some_account();
    for (std::size_t const count : {11U, 12U}) {
        finalization_event event;
        event.change = change::stops;
        event.task = "wtid:l#1";
        event.others.assign(count, "wtid:e#1");
        account.events.push_back(event);
    }
    std::string const ten =
        R"("High" (encoder), "High" (encoder), "High" (encoder), "High" (encoder), "High" (encoder), )"
        R"("High" (encoder), "High" (encoder), "High" (encoder), "High" (encoder), "High" (encoder))";
    EXPECT_EQ(explain_events(account),
              (std::vector<std::string>{R"(when "Intro" (localizer) has ended, whatever came of it, )" + ten +
                                            R"( and "High" (encoder) are stopped)",
                                        R"(when "Intro" (localizer) has ended, whatever came of it, )" + ten +
                                            " and 2 more are stopped"}));
}

TEST(explain_events, shows_no_secret) {
    finalization_account account = some_account();
    struct {
        char const* path;
        kxcore::property_handle before;
        kxcore::property_handle after;
        bool hides_after;
    } const rows[] = {
        {"password", text("hunter2"), text("hunter2"), true},
        {"mail{smtp-password}", {}, text("hunter2"), true},
        {"access-token", {}, number(7777), true},
        {"clients[0]{apiKey}", {}, text("hunter2"), true},
        {"secrets", {}, tree({{"a", text("hunter2")}}), true},
        {"use-token", {}, kx_test::flag(true), false},
        {"hook", text("http://host/?TOKEN=hunter2"), text("http://host/?a=1&sig=hunter2#x"), false},
        {"subject[0]", text("kxvar:/#mbr.upload-password"), text("hunter2"), true},
        {"source-url", text("ftp://me:hunter2@host/x"), text("ftp://me:hunter2@host/y"), false},
        {"body", {}, text("see http://me:hunter2@host/y for more"), false},
    };
    for (auto const& row : rows) {
        finalization_event event;
        event.path = row.path;
        event.before = row.before;
        event.after = row.after;
        EXPECT_EQ(hides(event, *row.after), row.hides_after) << row.path;
        account.events.push_back(event);
    }
    for (e_finalization_change const kind :
         {change::connected, change::not_connected, change::published, change::source_feeds, change::each_task,
          change::task_added, change::value_kept, change::value_unused, change::resource}) {
        finalization_event event;
        event.change = kind;
        event.task = "wtid:x#http://host/?token=hunter2";
        event.path = "sources{http://host/?token=hunter2}";
        event.output = "http://host/?token=hunter2";
        event.others = {"wtid:x#ftp://me:hunter2@host/"};
        event.why = "as http://host/?token=hunter2 and ftp://me:hunter2@host/ say";
        event.before = event.after = text("http://host/?token=hunter2");
        account.events.push_back(event);
    }
    for (std::string const& sentence : explain_events(account)) {
        EXPECT_EQ(sentence.find("hunter2"), std::string::npos) << sentence;
        EXPECT_EQ(sentence.find("7777"), std::string::npos) << sentence;
    }
}

TEST(explain_finalization, has_a_title_for_each_step_with_events_and_the_step_that_failed) {
    finalization_account account = some_account();
    for (e_finalization_step const step :
         {e_finalization_step::names, e_finalization_step::names, e_finalization_step::source}) {
        finalization_event event;
        event.step = step;
        event.path = "x";
        event.after = number(1);
        account.events.push_back(event);
    }
    EXPECT_EQ(explain_finalization(account), "Names\n  x is now 1\n  x is now 1\nThe source\n  x is now 1\n");
    account.is_complete = false;
    account.last_step = e_finalization_step::media_files;
    EXPECT_EQ(explain_finalization(account), "Names\n  x is now 1\n  x is now 1\nThe source\n  x is now 1\n"
                                             "It ended here, at \"Files that encoders need beside their source\"\n");
    EXPECT_EQ(explain_finalization({}), "It ended here, at \"Names\"\n");
}

TEST(finalization_words, are_there_for_every_step_and_change_and_differ) {
    std::set<std::string_view> words;
    auto const last_step = static_cast<unsigned int>(e_finalization_step::resources);
    for (unsigned int step = 0; step <= last_step; ++step) {
        EXPECT_TRUE(words.insert(finalization_step_name(static_cast<e_finalization_step>(step))).second);
        EXPECT_TRUE(words.insert(finalization_step_title(static_cast<e_finalization_step>(step))).second);
    }
    for (unsigned int each = 0; each <= static_cast<unsigned int>(change::resource); ++each)
        EXPECT_TRUE(words.insert(finalization_change_name(static_cast<change>(each))).second);
    EXPECT_FALSE(words.contains(""));
    EXPECT_EQ(finalization_step_name(e_finalization_step::media_files), "media-files");
    EXPECT_EQ(finalization_change_name(change::not_connected), "not-connected");
}

class explained_submission : public kx_test::wired_fixture {
protected:
    std::string explain() {
        submission_finalize(submission, resources, settings, plugins, constraints, account);
        return explain_finalization(account);
    }

    finalization_account account;
};

TEST_F(explained_submission, with_a_remote_file_and_a_remote_intro_is_told_in_the_order_of_the_work) {
    use_wired({task_of(encoder_plid, "encoder",
                       tree({{"intro-url", text("http://host/intro.mov")}, {"dest-name", text("$encoder.name$")}})),
               task_of(upload_plid, "upload",
                       tree({{"source-url", kx_test::output_reference("dest-url")},
                             {"label", text("$encoder.name$")},
                             {"odd", text("kxvar:/#encoder.status")}}))},
              {{encoder, upload}});
    submission_add_files({"ftp://me:secret@host/in/a.mov"}, "a", submission);
    settings.submission_name = "Evening";
    settings.set_priority(3);
    settings.in_values = {{"dest-dir-url", text("file:/out/")}, {"thread", number(1)}};
    std::string const told = explain();
    // The last line tells a size, which is zlib's business.
    std::size_t const kept = told.find("  ext-meta{compressed-original}");
    ASSERT_NE(kept, std::string::npos) << told;
    EXPECT_EQ(told.substr(0, kept), R"(Names
  name, which was "Submission", is now "Evening": as you asked
The source
  file-source{files}[0]{url}, which was "ftp://me:***@host/in/a.mov", is now "ftp://me:***@host/in/a.mov#origin": it is on a server, from which a localizer fetches it; "#origin" names the nodes that reach it
  workflow{workflow-meta}{source-name} is now "a": so that tasks can name their source
  workflow{workflow-meta}{source-type} is now "file": the kind of source
Settings of the job
  workflow{configuration}{guess-shared-storage} is now true: nodes look for files on storage that they share
  workflow{configuration}{priority} is now 3: as you asked
Your values for inputs
  "encoder" (encoder): dest-dir-url is now "file:/out/": your value for every task that has the input
  "upload" (upload): dest-dir-url is now "file:/out/": your value for every task that has the input
  your 1 for thread goes nowhere: no task has the input
Files that encoders need beside their source
  new task "Intro" (localizer): it fetches a file from its server: "http://host/intro.mov"
  "encoder" (encoder): intro-url, which was "http://host/intro.mov", gets the output dest-url of "Intro" (localizer): the file is on a server
Names of the tasks
  each of the 3 tasks keeps the name that it was submitted with, under ext-meta{KVD-8292}
What was drawn between the tasks
  "upload" (upload): source-url gets the output dest-url of "encoder" (encoder): it asks for that output, and the two were joined
Files in the settings of tasks
  "encoder" (encoder): dest-dir-url, which was "file:/out/", is now "file:/out/#origin": the URI tells nodes where they reach it; "#origin" names the nodes that reach it
  "upload" (upload): dest-dir-url, which was "file:/out/", is now "file:/out/#origin": the URI tells nodes where they reach it; "#origin" names the nodes that reach it
Variables
  "encoder" (encoder): dest-name, which was "$encoder.name$", is now "encoder"
  "upload" (upload): label, which was "$encoder.name$", is now "encoder"
  "upload" (upload): odd stays "kxvar:/#encoder.status": Unable to resolve 'encoder.status' (not supported)
What nodes must have
  each of the 3 tasks asks for a node that has its plugin, and whatever the plugin and the job ask for
What the source feeds
  new task "Main Source" (localizer): it fetches the source from its server
  "Main Source" (localizer) asks for a node that has its plugin, and whatever the plugin and the job ask for
  "encoder" (encoder): source-url gets the output dest-url of "Main Source" (localizer): it asks for the source, which that task fetches first
  "encoder" (encoder): source-url is fed by the source: by way of that task, which hands on what it has fetched
  "Main Source" (localizer): ftp-ssl-mode is fed by the source
  "Main Source" (localizer): source-url is fed by the source
The kind of the job
  workflow{type} is now 0: the type of all jobs but those of an edit decision list
What is kept
)") << told;
    EXPECT_TRUE(told.substr(kept).starts_with("  ext-meta{compressed-original} is now a binary value of ")) << told;
}

TEST_F(explained_submission, that_is_a_job_already_is_told_to_lose_the_original_inside) {
    use_wired({task_of(encoder_plid, "encoder", tree({}))}, {});
    explain();
    auto const earlier = submission.get_referenced_property("ext-meta{compressed-original}");
    explain();
    auto const later = submission.get_referenced_property("ext-meta{compressed-original}");
    auto const& events = account.events;
    auto const told = std::find_if(events.begin(), events.end(),
                                   [](auto const& event) { return event.step == e_finalization_step::original; });
    ASSERT_NE(told, events.end());
    EXPECT_EQ(told->change, change::value_set);
    EXPECT_EQ(told->before, earlier);
    EXPECT_EQ(told->after, later);
    auto const size = [](kxcore::property_handle const& original) {
        return std::to_string(static_cast<kxcore::property_binary const&>(*original).value().size());
    };
    EXPECT_EQ(explain_events(account).back(), "ext-meta{compressed-original}, which was a binary value of " +
                                                  size(earlier) + " bytes, is now a binary value of " + size(later) +
                                                  " bytes: the submission as it came");
}

TEST_F(explained_submission, that_fails_is_told_up_to_there) {
    use_wired({task_of(encoder_plid, "encoder", tree({}))}, {});
    settings.task_name_in_values["encoder"]["no-such"] = number(1);
    settings.in_values = {{"dest-dir-url", text("file:/out/")}};
    EXPECT_THROW(submission_finalize(submission, resources, settings, plugins, constraints, account), kxbase::es::arg);
    EXPECT_FALSE(account.is_complete);
    EXPECT_EQ(account.last_step, e_finalization_step::input_values);
    EXPECT_EQ(explain_finalization(account), R"(Settings of the job
  workflow{configuration}{guess-shared-storage} is now true: nodes look for files on storage that they share
Your values for inputs
  "encoder" (encoder): dest-dir-url is now "file:/out/": your value for every task that has the input
It ended here, at "Your values for inputs"
)");
}

} // namespace

} // namespace kxclientutil
