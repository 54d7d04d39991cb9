#include "kxclientutil/support/wired_fixture.h"

#include <kxbase/errors.h>

namespace kxclientutil {

namespace {

using kx_test::captured_report;
using kx_test::encoder_plid;
using kx_test::fed;
using kx_test::list;
using kx_test::localize_plid;
using kx_test::message_of;
using kx_test::output_reference;
using kx_test::task_of;
using kx_test::text;
using kx_test::text_at;
using kx_test::tree;
using kx_test::wtid;
using kxcore::properties;

namespace es = kxbase::es;

class workflow_localization : public kx_test::wired_fixture {
protected:
    std::string const prepare = wtid(kx_test::prepare_plid, "p");

    /// A localizer that was added, with its wtid and its requirements left out.
    [[nodiscard]] properties added_localizer(std::size_t index) const {
        auto const added = added_tasks();
        if (index >= added.size()) return properties(false);
        properties found = task(added[index]);
        found.erase("id");
        found.erase("requirements");
        return found;
    }

    static properties localizer_of(char const* url, char const* label) {
        return *tree(
            {{"plugin-id", text(localize_plid)},
             {"name", text(label)},
             {"ext-meta", tree({{"KVD-8292", text(label)}})},
             {"configuration", tree({{"source-url", text(url)}, {"dest-dir-url", text("kxrc:/#!create-dir")}})}});
    }

    void expect_refused(std::string const& message) {
        captured_report const log;
        EXPECT_EQ(message_of<es::arg>([&] { finalize(); }), message);
        ASSERT_EQ(log.messages(), std::vector<std::string>{message});
        EXPECT_EQ(log.lines().front().category, "ClientProxy");
        EXPECT_EQ(log.lines().front().kind, 4U);
        EXPECT_EQ(log.lines().front().severity, 3U);
        EXPECT_EQ(log.lines().front().file, kx_test::submission_path);
        EXPECT_FALSE(submission_is_finalized(submission));
    }
};

TEST_F(workflow_localization, fetches_the_remote_files_of_an_encoder) {
    use_tasks({task_of(encoder_plid, "encoder",
                       tree({{"watermark-url", text("http://host/w.png")},
                             {"intro-url", text("ftp://host/i.mov")},
                             {"audio-url", text("http://host/a.wav")},
                             {"outro-url", text("http://host/o.mov")},
                             {"caption-url", text("ftp://host/c.xml")},
                             {"other-url", text("http://host/other")}}))});
    finalize();
    auto const added = added_tasks();
    ASSERT_EQ(added.size(), 5U);
    EXPECT_EQ(added_localizer(0), localizer_of("ftp://host/i.mov#origin", "Intro"));
    EXPECT_EQ(added_localizer(1), localizer_of("http://host/o.mov", "Outro"));
    EXPECT_EQ(added_localizer(2), localizer_of("http://host/a.wav", "Audio"));
    EXPECT_EQ(added_localizer(3), localizer_of("http://host/w.png", "Watermark"));
    EXPECT_EQ(added_localizer(4), localizer_of("ftp://host/c.xml#origin", "Caption"));
    auto const fetched = output_reference("dest-url");
    EXPECT_EQ(configuration(encoder), *tree({{"watermark-url", fetched},
                                             {"intro-url", fetched},
                                             {"audio-url", fetched},
                                             {"outro-url", fetched},
                                             {"caption-url", fetched},
                                             {"other-url", text("http://host/other")}}));
    EXPECT_EQ(wiring(encoder), *tree({{"input-connections", list({
                                                                fed(added[0], "dest-url", "intro-url"),
                                                                fed(added[1], "dest-url", "outro-url"),
                                                                fed(added[2], "dest-url", "audio-url"),
                                                                fed(added[3], "dest-url", "watermark-url"),
                                                                fed(added[4], "dest-url", "caption-url"),
                                                            })}}));
}

TEST_F(workflow_localization, leaves_files_of_other_schemes) {
    for (char const* url : {"file:/i.mov", "https://host/i.mov", "ftps://host/i.mov", "smb://host/s/i.mov",
                            "HTTP://h/i", "http+x://host/i", "kxrc:/i.mov", "/i.mov", "i.mov", ""}) {
        submission = *tree({});
        use_tasks({task_of(encoder_plid, "encoder", tree({{"intro-url", text(url)}}))});
        finalize();
        EXPECT_TRUE(added_tasks().empty()) << url;
        EXPECT_EQ(wiring(encoder), *tree({})) << url;
    }
}

TEST_F(workflow_localization, leaves_values_of_other_kinds) {
    for (auto const& value : {kx_test::deferred(), output_reference("http://host/i.mov"), kx_test::number(5),
                              kx_test::texts({"http://host/i.mov"}), kx_test::context("http://host/i.mov")}) {
        submission = *tree({});
        use_tasks({task_of(encoder_plid, "encoder", tree({{"intro-url", value}}))});
        finalize();
        EXPECT_TRUE(added_tasks().empty());
        EXPECT_EQ(configuration(encoder), *tree({{"intro-url", value}}));
    }
}

TEST_F(workflow_localization, is_for_those_that_encode) {
    auto const remote = tree({{"intro-url", text("http://host/i.mov")}});
    use_tasks({task_of(kx_test::upload_plid, "upload", remote), task_of(kx_test::mail_plid, "mail", remote)});
    finalize();
    EXPECT_TRUE(added_tasks().empty());
    submission = *tree({});
    use_tasks({task_of(kx_test::prepare_plid, "p", remote)});
    finalize();
    ASSERT_EQ(added_tasks().size(), 1U);
    EXPECT_EQ(wiring(prepare), *tree({{"input-connections", list({fed(added_tasks()[0], "dest-url", "intro-url")})}}));
}

TEST_F(workflow_localization, shares_the_localizer_of_a_file) {
    use_tasks(
        {task_of(encoder_plid, "1", tree({{"outro-url", text("http://host/same.mov")}})),
         task_of(encoder_plid, "2", tree({{"intro-url", text("http://host/same.mov")}})),
         task_of(encoder_plid, "3",
                 tree({{"intro-url", text("ftp://host/other.mov")}, {"caption-url", text("http://host/same.mov")}})),
         task_of(encoder_plid, "4", tree({{"intro-url", text("file:/local.mov")}}))});
    finalize();
    auto const added = added_tasks();
    ASSERT_EQ(added.size(), 2U);
    EXPECT_EQ(added_localizer(0), localizer_of("http://host/same.mov", "Outro")); // the first user's label
    EXPECT_EQ(added_localizer(1), localizer_of("ftp://host/other.mov#origin", "Intro"));
    EXPECT_EQ(wiring(wtid(encoder_plid, "1")),
              *tree({{"input-connections", list({fed(added[0], "dest-url", "outro-url")})}}));
    EXPECT_EQ(wiring(wtid(encoder_plid, "2")),
              *tree({{"input-connections", list({fed(added[0], "dest-url", "intro-url")})}}));
    EXPECT_EQ(wiring(wtid(encoder_plid, "3")),
              *tree({{"input-connections",
                      list({fed(added[1], "dest-url", "intro-url"), fed(added[0], "dest-url", "caption-url")})}}));
    EXPECT_EQ(wiring(wtid(encoder_plid, "4")), *tree({}));
}

TEST_F(workflow_localization, uses_a_localizer_that_is_there) {
    auto const present = tree({{"source-url", text("http://host/i.mov")}, {"retries", kx_test::number(9)}});
    use_tasks({task_of(localize_plid, "mine", present),
               task_of(encoder_plid, "encoder", tree({{"intro-url", text("http://host/i.mov")}}))});
    finalize();
    EXPECT_TRUE(added_tasks().empty());
    EXPECT_EQ(configuration(wtid(localize_plid, "mine")), *present);
    EXPECT_EQ(text_at(task(wtid(localize_plid, "mine")), "name"), "mine");
    EXPECT_EQ(wiring(encoder),
              *tree({{"input-connections", list({fed(wtid(localize_plid, "mine"), "dest-url", "intro-url")})}}));
}

TEST_F(workflow_localization, refuses_to_choose_between_localizers) {
    std::vector<kxcore::property_handle> tasks;
    for (char const* name : {"1", "2", "3"})
        tasks.push_back(task_of(localize_plid, name, tree({{"source-url", text("http://host/i.mov")}})));
    tasks.push_back(task_of(encoder_plid, "encoder", tree({{"intro-url", text("http://host/i.mov")}})));
    use_tasks(tasks);
    expect_refused("Found more than 1 localizer (3) localizing dependency file 'http://host/i.mov'");
}

TEST_F(workflow_localization, hides_the_secrets_of_what_it_refuses) {
    auto const url = text("http://user:secret@host/i.mov?q=1&Token=secret");
    use_tasks({task_of(localize_plid, "1", tree({{"source-url", url}})),
               task_of(localize_plid, "2", tree({{"source-url", url}})),
               task_of(encoder_plid, "encoder", tree({{"intro-url", url}}))});
    expect_refused("Found more than 1 localizer (2) localizing dependency file "
                   "'http://user:***@host/i.mov?q=1&Token=***'");
}

TEST_F(workflow_localization, lets_several_localizers_be_that_nobody_needs) {
    use_tasks({task_of(localize_plid, "1", tree({{"source-url", text("http://host/i.mov")}})),
               task_of(localize_plid, "2", tree({{"source-url", text("http://host/i.mov")}})),
               task_of(encoder_plid, "encoder", tree({{"intro-url", text("http://host/another.mov")}}))});
    finalize();
    EXPECT_EQ(added_tasks().size(), 1U);
}

// A localizer that waits for the encoder can't feed it.
TEST_F(workflow_localization, refuses_what_it_cannot_connect) {
    auto const waiting = tree({{"id", text(wtid(localize_plid, "mine"))},
                               {"configuration", tree({{"source-url", text("http://host/i.mov")}})},
                               {"input-connections", list({fed(encoder, "dest-url", "ftp-ssl-mode")})}});
    use_tasks({waiting, task_of(encoder_plid, "encoder", tree({{"intro-url", text("http://host/i.mov")}}))});
    expect_refused("Unable to connect dependency-file-localizer to encoder task");
}

TEST_F(workflow_localization, needs_the_plugin_of_localizers) {
    plugins = kxcore::plugin_db();
    kx_test::add_plugin(plugins, {encoder_plid, "encoder", {}, {}});
    use_tasks({task_of(encoder_plid, "encoder", tree({{"intro-url", text("http://host/i.mov")}}))});
    std::string const message = message_of<es::arg>([&] { finalize(); });
    EXPECT_NE(message.find(localize_plid), std::string::npos) << message;
}

TEST_F(workflow_localization, leaves_the_main_localizer_to_the_source) {
    use_tasks({task_of(encoder_plid, "encoder", tree({{"intro-url", text("http://host/i.mov")}}))});
    submission_add_files({"http://host/a.mov"}, "Files", submission);
    finalize();
    auto const added = added_tasks();
    ASSERT_EQ(added.size(), 2U);
    EXPECT_EQ(added[1], kx_test::main_localizer);
    EXPECT_EQ(wiring(encoder), *tree({{"input-connections", list({fed(added[0], "dest-url", "intro-url"),
                                                                  fed(added[1], "dest-url", "source-url")})}}));
    EXPECT_FALSE(task(kx_test::main_localizer).find_referenced("ext-meta{KVD-8292}")); // it came later
}

TEST_F(workflow_localization, fetches_a_file_that_was_given_as_an_input) {
    use_tasks({task_of(encoder_plid, "encoder", tree({{"intro-url", text("file:/i.mov")}}))});
    settings.in_values["intro-url"] = text("http://host/i.mov");
    finalize();
    EXPECT_EQ(added_localizer(0), localizer_of("http://host/i.mov", "Intro"));
}

TEST_F(workflow_localization, gives_added_tasks_their_requirements) {
    use_tasks({task_of(encoder_plid, "encoder", tree({{"intro-url", text("http://host/i.mov")}}))});
    finalize();
    ASSERT_EQ(added_tasks().size(), 1U);
    EXPECT_TRUE(task(added_tasks()[0]).find("requirements"));
}

TEST_F(workflow_localization, does_nothing_more_the_second_time) {
    use_tasks({task_of(encoder_plid, "encoder", tree({{"intro-url", text("http://host/i.mov")}}))});
    finalize();
    auto const once = wiring(encoder);
    finalize();
    EXPECT_TRUE(added_tasks().empty());
    EXPECT_EQ(wiring(encoder), once);
}

// Files beside the source.
class publishing_extra_files : public kx_test::wired_fixture {};

TEST_F(publishing_extra_files, is_for_encoders_that_look_for_them) {
    auto const published =
        tree({{"extra-dest-urls", output_reference("extra-source-urls", kx_test::property_kind::list)}});
    for (char const* key : {"ext-caption-extension", "ext-audio-extension"})
        for (auto const& value : {text("srt"), text(""), kx_test::flag(false), kx_test::deferred()})
            for (char const* plid : {encoder_plid, kx_test::prepare_plid}) {
                submission = *tree({});
                use_tasks({task_of(plid, "x", tree({{key, value}}))});
                finalize();
                ASSERT_TRUE(task(wtid(plid, "x")).find("published-outputs"));
                EXPECT_EQ(*task(wtid(plid, "x")).find("published-outputs"), *published);
            }
    submission = *tree({});
    use_tasks({task_of(kx_test::upload_plid, "upload", tree({{"ext-audio-extension", text("wav")}})),
               task_of(encoder_plid, "encoder", tree({{"other", text("x")}}))});
    finalize();
    EXPECT_FALSE(task(upload).find("published-outputs"));
    EXPECT_FALSE(task(encoder).find("published-outputs"));
}

TEST_F(publishing_extra_files, feeds_them_to_the_task_after) {
    std::string const collector = wtid(kx_test::collect_plid, "c");
    use_wired({task_of(encoder_plid, "encoder", tree({{"ext-caption-extension", text("srt")}})),
               task_of(kx_test::collect_plid, "c", tree({}))},
              {{encoder, collector}});
    finalize();
    EXPECT_EQ(wiring(collector),
              *tree({{"input-connections", list({fed(encoder, "extra-dest-urls", "extra-source-urls")})}}));
}

} // namespace

} // namespace kxclientutil
