#include "kxclientutil/support/submission_fixture.h"
#include "support/scratch_folder.h"

#include <kxbase/errors.h>
#include <kxbase/limits.h>
#include <kxcore/process_context.h>
#include <kxcore/sealed_file.h>

#include <sys/stat.h>

namespace kxclientutil {

namespace {

using kx_test::encoder_plid;
using kx_test::list;
using kx_test::mail_plid;
using kx_test::message_of;
using kx_test::task_of;
using kx_test::text;
using kx_test::tree;
using kxcore::properties;

namespace es = kxbase::es;

class job_file : public kx_test::submission_fixture {
protected:
    job_file() { kxcore::process_context::instance().set_key_file(folder.file("credentials.key")); }
    ~job_file() override { kxcore::process_context::instance().set_key_file(""); }

    /// Finalizes a submission with one task of this configuration, and saves it.
    void save(kx_test::tree_handle const& configuration) {
        use_tasks({task_of(mail_plid, "mail", configuration)});
        finalize();
        write_job_file(path, submission);
    }

    [[nodiscard]] std::string content() const { return folder.read("news.job"); }
    [[nodiscard]] bool has_key() const { return std::filesystem::exists(folder.file("credentials.key")); }

    kx_test::scratch_folder folder;
    std::string path = folder.file("news.job");
};

TEST_F(job_file, gives_the_job_back) {
    save(tree({{"subject", text("Done")}}));
    EXPECT_EQ(*read_job_file(path), submission);
    EXPECT_EQ(*read_job_file("file:" + path), submission);
    EXPECT_EQ(*submission_get_unfinalized_submission(*read_job_file(path)),
              *submission_get_unfinalized_submission(submission));
}

TEST_F(job_file, keeps_run_dependencies) {
    auto const dependent = tree(
        {{"id", text(kx_test::wtid(mail_plid, "late"))},
         {"run-dependencies", list({tree({{"tasks", kx_test::texts({kx_test::wtid(encoder_plid, "encoder")})},
                                          {"status", kxbase::make_refcount<kxcore::property_constraint>(
                                                         kxbase::make_refcount<kxcore::constraint_db>(false))}})})}});
    use_tasks({task_of(encoder_plid, "encoder", tree({})), dependent});
    finalize();
    write_job_file(path, submission);
    auto const back = read_job_file(path);
    EXPECT_EQ(*back, submission);
    EXPECT_TRUE(kx_test::task_in(*back->get_properties_value("workflow"), kx_test::wtid(mail_plid, "late"))
                    .is_present("run-dependencies"));
}

TEST_F(job_file, is_for_its_owner_alone) {
    ::umask(0);
    save(tree({{"subject", text("Done")}}));
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777U, 0600U);
    std::filesystem::permissions(path, std::filesystem::perms::all);
    write_job_file(path, submission);
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777U, 0600U);
}

TEST_F(job_file, lies_in_the_clear_without_credentials) {
    save(tree({{"subject", text("Nothing secret here")}}));
    EXPECT_NE(content().find("Nothing secret here"), std::string::npos);
    EXPECT_FALSE(has_key());
}

TEST_F(job_file, is_encrypted_as_a_whole_with_credentials) {
    save(tree({{"subject", text("Nothing secret here")}, {"smtp-password", text("a secret word")}}));
    for (char const* part : {"Nothing secret here", "a secret word", "workflow", "Submission"})
        EXPECT_EQ(content().find(part), std::string::npos) << part;
    EXPECT_TRUE(has_key());
    EXPECT_EQ(*read_job_file(path), submission);
}

TEST_F(job_file, is_encrypted_for_credentials_in_urls) {
    save(tree({{"server", text("smtp://user:a-secret-word@host/")}}));
    EXPECT_EQ(content().find("a-secret-word"), std::string::npos);
    EXPECT_EQ(*read_job_file(path), submission);
}

TEST_F(job_file, is_encrypted_for_what_is_shown_to_nobody_when_there_is_something_of_it) {
    struct {
        char const* key;
        kxcore::property_handle value;
        bool is_encrypted;
    } const rows[] = {
        {"api-token", text("word"), true},
        {"API_KEY", kx_test::bytes("word"), true},
        {"passcode", kx_test::number(4711), true},
        {"secrets", tree({{"smtp", list({tree({{"value", text("word")}})})}}), true},
        {"api-token", text(""), false},
        {"password", text(""), false},
        {"use-password", kx_test::flag(true), false},
        {"author", text("word"), false},
        {"keywords", text("word"), false},
        {"server", text("http://host/?q=1&Access%5FToken=word"), true},
        {"server", text("see http://host/#sig=word"), true},
        {"server", text("http://host/?token=&q=word"), false},
        {"server", text("ftp://user@host/"), true},
        {"server", text("ftp://host/"), false},
    };
    for (auto const& [key, value, is_encrypted] : rows) {
        submission = *tree({{"name", text("S")}});
        save(tree({{key, value}}));
        EXPECT_EQ(content().find("Submission") == std::string::npos && content().find("workflow") == std::string::npos,
                  is_encrypted)
            << key << ' ' << value->to_string();
        EXPECT_EQ(*read_job_file(path), submission);
    }
}

TEST_F(job_file, is_encrypted_for_a_wrapped_credential) {
    save(tree({{"word", kxcore::property_special::create_wrapped_encrypted("a secret word")}}));
    EXPECT_EQ(content().find("Submission"), std::string::npos);
    EXPECT_EQ(*read_job_file(path), submission);
}

// The compressed original hides a credential from a look at the bytes, not from whoever has the file.
TEST_F(job_file, is_encrypted_for_credentials_in_the_original_alone) {
    use_tasks({task_of(mail_plid, "mail", tree({{"smtp-password", text("old word")}}))});
    settings.task_name_in_values["mail"]["smtp-password"] = kx_test::context("password-of-the-day");
    finalize();
    ASSERT_EQ(configuration(kx_test::wtid(mail_plid, "mail")).find("smtp-password")->kind(),
              kxcore::property_kind::special);
    write_job_file(path, submission);
    EXPECT_EQ(content().find("Submission"), std::string::npos);

    // Also in the original of the original.
    finalize();
    submission.set_create_referenced_property("ext-meta{more}", text("x"));
    write_job_file(path, submission);
    EXPECT_EQ(content().find("Submission"), std::string::npos);
    EXPECT_EQ(*read_job_file(path), submission);
}

TEST_F(job_file, lies_in_the_clear_when_finalized_twice_without_credentials) {
    use_tasks({});
    finalize();
    finalize();
    write_job_file(path, submission);
    EXPECT_NE(content().find("Submission"), std::string::npos);
}

// A small file could hold one in the other, each of which expands to the limit.
TEST_F(job_file, is_encrypted_when_all_its_originals_expand_to_more_than_one_may) {
    use_tasks({});
    submission["padding"] = text(std::string(100'000, 'x'));
    for (int time = 0; time != 3; ++time)
        finalize();
    kxbase::limits limits = kxbase::current_limits();
    for (auto const& [expansion, is_encrypted] : {std::pair{350'000U, false}, std::pair{250'000U, true}}) {
        limits.expansion = expansion;
        kxbase::scoped_limits const scope(limits);
        write_job_file(path, submission);
        EXPECT_EQ(content().find("Submission") == std::string::npos, is_encrypted) << expansion;
        EXPECT_EQ(*read_job_file(path), submission);
    }
    std::string const before = content();
    limits.expansion = 50'000;
    kxbase::scoped_limits const scope(limits);
    std::string const message = message_of<es::arg>([&] { write_job_file(path, submission); });
    EXPECT_NE(message.find("(limit expansion)"), std::string::npos) << message;
    EXPECT_EQ(content(), before);
}

TEST_F(job_file, is_encrypted_when_an_original_of_its_original_cannot_be_read) {
    use_tasks({});
    submission["ext-meta"] = tree({{"compressed-original", kx_test::bytes("damaged")}});
    finalize();
    write_job_file(path, submission);
    EXPECT_EQ(content().find("Submission"), std::string::npos);
    EXPECT_EQ(*read_job_file(path), submission);
}

TEST_F(job_file, needs_a_finalized_submission) {
    folder.write("news.job", "the old file");
    use_tasks({});
    EXPECT_EQ(message_of<es::arg>([&] { write_job_file(path, submission); }), "Not a finalized submission");
    try {
        write_job_file(path, submission);
        FAIL() << "nothing raised";
    } catch (es::arg const& error) {
        EXPECT_STREQ(error.file(), kx_test::submission_path);
    }
    EXPECT_EQ(content(), "the old file");
}

TEST_F(job_file, leaves_the_old_file_after_an_error) {
    save(tree({}));
    std::string const before = content();
    submission["ext-meta"] = tree({{"compressed-original", kx_test::bytes("damaged")}});
    EXPECT_THROW(write_job_file(path, submission), es::arg);
    submission["ext-meta"] = *submission_get_unfinalized_submission(*read_job_file(path)) == submission
                                 ? kxcore::property_handle()
                                 : read_job_file(path)->get_property("ext-meta");
    submission["a{b}"] = text("no key");
    EXPECT_THROW(write_job_file(path, submission), es::arg);
    EXPECT_EQ(content(), before);
}

TEST_F(job_file, cannot_be_read_with_another_key) {
    save(tree({{"smtp-password", text("a secret word")}}));
    kxcore::process_context::instance().set_key_file(folder.file("another.key"));
    std::string const without = message_of<es::arg>([&] { static_cast<void>(read_job_file(path)); });
    EXPECT_EQ(without.find("secret"), std::string::npos) << without;
    static_cast<void>(kxcore::property_special::create_wrapped_encrypted("makes the other key"));
    std::string const with = message_of<es::arg>([&] { static_cast<void>(read_job_file(path)); });
    EXPECT_NE(with.find("news.job"), std::string::npos) << with;
    EXPECT_EQ(with.find("secret"), std::string::npos) << with;
}

// Each byte of a plain file; of an encrypted one, which costs a look at the key, every eleventh.
TEST_F(job_file, survives_truncations_and_flipped_bytes) {
    for (bool const secret : {false, true}) {
        std::size_t const step = secret ? 11 : 1;
        submission = *tree({{"name", text("S")}});
        save(secret ? tree({{"smtp-password", text("word")}}) : tree({}));
        std::string const whole = content();
        for (std::size_t size = 0; size < whole.size(); size += step) {
            folder.write("damaged.job", whole.substr(0, size));
            EXPECT_THROW(static_cast<void>(read_job_file(folder.file("damaged.job"))), es::arg) << size;
        }
        for (std::size_t at = 0; at < whole.size(); at += step) {
            std::string damaged = whole;
            damaged[at] = static_cast<char>(damaged[at] ^ 0x20);
            folder.write("damaged.job", damaged);
            EXPECT_THROW(static_cast<void>(read_job_file(folder.file("damaged.job"))), es::arg) << at;
        }
    }
}

TEST_F(job_file, is_told_from_other_files) {
    for (char const* other : {"", "plain text", "<?xml version=\"1.0\"?><document/>"})
        EXPECT_THROW(static_cast<void>(read_job_file(folder.write("other.job", other))), es::arg);
    EXPECT_THROW(static_cast<void>(read_job_file(folder.file("missing.job"))), es::call);
    EXPECT_THROW(write_job_file(folder.file("missing/folder/x.job"),
                                [&] {
                                    use_tasks({});
                                    finalize();
                                    return submission;
                                }()),
                 es::call);
}

TEST_F(job_file, must_hold_a_finalized_submission_when_read) {
    kxcore::write_sealed_file(path, *tree({{"name", text("no job")}}), kxcore::e_sealing::plain);
    std::string const message = message_of<es::arg>([&] { static_cast<void>(read_job_file(path)); });
    EXPECT_NE(message.find("news.job"), std::string::npos) << message;
    EXPECT_NE(message.find("no finalized submission"), std::string::npos) << message;
}

TEST_F(job_file, lies_on_this_machine) {
    use_tasks({});
    finalize();
    EXPECT_THROW(write_job_file("ftp://host/x.job", submission), es::unsupp);
    EXPECT_THROW(static_cast<void>(read_job_file("http://host/x.job")), es::unsupp);
}

} // namespace

} // namespace kxclientutil
