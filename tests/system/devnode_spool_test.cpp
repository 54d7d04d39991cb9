// The spool of kx-devnode: what lies there, and what becomes of it.

#include "devnode_client.h"
#include "devnode_jobs.h"

#include "support/own_mounts.h"

#include <kxbase/hash.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <utility>

namespace {

namespace fs = std::filesystem;

using kx_test::devnode_process;
using kx_test::finalized_job;
using kx_test::jobs_of;
using kx_test::logged_in;
using kx_test::read_file;
using kx_test::run_program;
using kx_test::scratch_folder;
using kx_test::strings;
using kx_test::submitted;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::SizeIs;
using testing::UnorderedElementsAre;

std::set<std::string> names_in(std::string const& folder) {
    std::set<std::string> names;
    for (auto const& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

mode_t mode_of(std::string const& file) {
    struct stat found = {};
    return ::stat(file.c_str(), &found) == 0 ? found.st_mode & 07777U : 0;
}

TEST(kx_devnode_spool, remembers_who_submitted_a_job_and_when_after_a_kill) {
    devnode_process node;
    auto const job = finalized_job();
    for (char const* const id : {"z", "a"})
        ASSERT_EQ(submitted(*logged_in(node), *job, id), id);
    auto const before = jobs_of(node);
    ASSERT_THAT(before, SizeIs(2));
    for (auto const& each : before) {
        EXPECT_EQ(each["user"], kx_test::node_user);
        EXPECT_GT(each["submitted"], 1'700'000'000'000);
    }
    node.end(SIGKILL);
    // What the files' times say does not matter.
    for (auto const& file : node.spooled())
        fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(24));
    node.start();
    EXPECT_EQ(jobs_of(node), before);
}

TEST(kx_devnode_spool, never_overwrites_a_file_that_it_cannot_read) {
    devnode_process node;
    auto const job = finalized_job();
    auto const client = logged_in(node);
    std::string const broken = node.spool() + "/broken.job";
    std::string const refused = "\"broken\" is the name of a file that the node cannot read";
    std::ofstream(broken) << "no job";
    EXPECT_EQ(submitted(*client, *job, "broken"), refused);
    node.end(SIGKILL);
    node.start();
    EXPECT_THAT(node.log(), HasSubstr(broken + " is left alone: "));
    EXPECT_EQ(submitted(*logged_in(node), *job, "broken"), refused);
    EXPECT_EQ(read_file(broken), "no job");
    EXPECT_THAT(jobs_of(node), IsEmpty());
}

TEST(kx_devnode_spool, leaves_links_and_odd_names_alone) {
    devnode_process node;
    auto const job = finalized_job();
    ASSERT_EQ(submitted(*logged_in(node), *job, "a"), "a");
    node.end(SIGTERM);
    scratch_folder const elsewhere;
    std::string const target = elsewhere.write("target", "mine");
    fs::create_symlink(target, node.spool() + "/link.job");
    fs::create_directory(node.spool() + "/folder.job");
    fs::copy_file(node.spooled().front(), node.spool() + "/a b.job");
    node.start();
    EXPECT_THAT(node.log(), HasSubstr("/link.job is left alone: it is no file of its own"));
    EXPECT_THAT(node.log(), HasSubstr("/folder.job is left alone: it is no file of its own"));
    EXPECT_THAT(node.log(), HasSubstr("/a b.job is left alone: its name is no id"));
    EXPECT_THAT(submitted(*logged_in(node), *job, "link"), HasSubstr("cannot read"));
    EXPECT_EQ(read_file(target), "mine");
    EXPECT_THAT(jobs_of(node), SizeIs(1));
}

TEST(kx_devnode_spool, takes_a_job_again_under_its_id_and_no_other_job_and_no_other_user) {
    scratch_folder const folder;
    std::string const bob = "bob:" + kxbase::string_hash_SHA1_hex(kx_test::node_password);
    devnode_process node({"--user", bob});
    auto const job = finalized_job();
    auto const other = finalized_job("Weather");
    std::string const refused = "\"one\" is the id of another job";
    EXPECT_EQ(submitted(*logged_in(node), *job, "one"), "one");
    for (bool const was_killed : {false, true}) {
        if (was_killed) {
            node.end(SIGKILL);
            node.start();
        }
        EXPECT_EQ(submitted(*logged_in(node), *job, "one"), "one");
        EXPECT_EQ(submitted(*logged_in(node), *other, "one"), refused);
        EXPECT_EQ(submitted(*logged_in(node, nullptr, "bob"), *job, "one"), refused);
    }
    ASSERT_THAT(node.spooled(), SizeIs(1));
    EXPECT_EQ(*kxclientutil::read_job_file(node.spooled().front()), *job);
    EXPECT_EQ(jobs_of(node)[0]["user"], kx_test::node_user);
}

TEST(kx_devnode_spool, tidies_up_what_a_kill_at_any_point_of_storing_leaves) {
    devnode_process node;
    auto const job = finalized_job();
    ASSERT_EQ(submitted(*logged_in(node), *job, "done"), "done");
    node.end(SIGKILL);
    // Before the note's rename, before the job's, and after it: without a reply the client sends the same again.
    std::ofstream(node.spool() + "/.kx-1.tmp") << "half";
    fs::copy_file(node.spool() + "/done.note", node.spool() + "/begun.note");
    fs::copy_file(node.spool() + "/done.note", node.spool() + "/stored.note");
    fs::copy_file(node.spool() + "/done.job", node.spool() + "/stored.job");
    node.start();
    EXPECT_THAT(names_in(node.spool()), UnorderedElementsAre("done.job", "done.note", "stored.job", "stored.note"));
    for (char const* const id : {"begun", "stored"})
        EXPECT_EQ(submitted(*logged_in(node), *job, id), id);
    EXPECT_THAT(node.spooled(), SizeIs(3));
    EXPECT_THAT(jobs_of(node), SizeIs(3));
}

TEST(kx_devnode_spool, leaves_alone_what_is_only_called_like_a_note) {
    devnode_process node;
    auto const job = finalized_job();
    ASSERT_EQ(submitted(*logged_in(node), *job, "done"), "done");
    node.end(SIGTERM);
    scratch_folder const elsewhere;
    std::ofstream(node.spool() + "/ideas.note") << "to buy: milk";
    fs::copy_file(node.spool() + "/done.note", node.spool() + "/no id.note");
    fs::create_symlink(elsewhere.write("target", read_file(node.spool() + "/done.note")), node.spool() + "/link.note");
    fs::create_directories(node.spool() + "/folder.note/inside");
    auto const before = names_in(node.spool());
    node.start();
    EXPECT_EQ(names_in(node.spool()), before);
    EXPECT_THAT(jobs_of(node), SizeIs(1));
}

TEST(kx_devnode_spool, answers_an_error_when_its_folder_is_no_folder_any_more) {
    devnode_process const node;
    auto const job = finalized_job();
    auto const client = logged_in(node);
    fs::rename(node.spool(), node.spool() + ".moved");
    fs::create_directory_symlink(node.spool(), node.spool());
    EXPECT_EQ(submitted(*client, *job, "a"), "the job cannot be stored");
    EXPECT_THAT(node.log(), HasSubstr("job a cannot be stored: "));
    fs::remove(node.spool());
    fs::rename(node.spool() + ".moved", node.spool());
    EXPECT_EQ(submitted(*client, *job, "a"), "a");
}

TEST(kx_devnode_spool, answers_an_error_when_a_job_cannot_be_stored_and_names_no_file_in_it) {
    devnode_process const node;
    auto const job = finalized_job();
    auto const client = logged_in(node);
    // A folder in the place of the note, which also root cannot replace by a file.
    fs::create_directories(node.spool() + "/a.note/inside");
    EXPECT_EQ(submitted(*client, *job, "a"), "the job cannot be stored");
    EXPECT_THAT(node.log(), HasSubstr("job a cannot be stored: cannot "));
    EXPECT_THAT(node.spooled(), IsEmpty());
    EXPECT_THAT(jobs_of(node), IsEmpty());
    EXPECT_EQ(submitted(*client, *job, "b"), "b");
    EXPECT_THAT(names_in(node.spool()), UnorderedElementsAre("a.note", "b.job", "b.note"));
}

/// A folder as a disk of half a MB in memory, until the end of its life.
class small_disk {
public:
    explicit small_disk(std::string folder) : folder_(std::move(folder)) {
        if (::mount("tmpfs", folder_.c_str(), "tmpfs", 0, "size=512k,mode=0700") != 0)
            throw std::runtime_error("cannot mount a tmpfs");
    }
    ~small_disk() { ::umount2(folder_.c_str(), MNT_DETACH); }
    small_disk(small_disk const&) = delete;
    small_disk& operator=(small_disk const&) = delete;

private:
    std::string folder_;
};

/// Leaves so many pages of memory of a disk of memory, on which a file takes whole ones.
void fill_but(std::string const& folder, std::size_t pages) {
    std::string const file = folder + "/filler";
    {
        std::ofstream filler(file, std::ios::binary);
        std::string const page(static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)), 'x');
        while (filler.write(page.data(), static_cast<std::streamsize>(page.size())).flush()) {
        }
    }
    std::size_t const page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    fs::resize_file(file, fs::file_size(file) / page * page - pages * page);
}

/// What a node makes of a disk that gets full after none, one, two ... pages of what it stores.
std::string stored_on_full_disk() {
    devnode_process node;
    node.end(SIGTERM);
    small_disk const spool(node.spool());
    node.start();
    auto const job = finalized_job();
    auto const client = logged_in(node);
    std::size_t pages = 0;
    for (bool is_refused = true; is_refused; ++pages) {
        fill_but(node.spool(), pages);
        std::string const said = submitted(*client, *job, "a");
        fs::remove(node.spool() + "/filler");
        is_refused = said != "a";
        if (!is_refused) break;
        if (said != "the job cannot be stored") return "the client is told: " + said;
        if (!fs::is_empty(node.spool())) return "left behind with " + std::to_string(pages) + " pages";
        if (node.log().find("job a cannot be stored: ") == std::string::npos) return "not told: " + node.log();
    }
    // One at least for the note, and one for the job.
    if (pages < 2) return "the disk was never full";
    if (node.log().find("No space left on device") == std::string::npos) return "the log says: " + node.log();
    if (*kxclientutil::read_job_file(node.spool() + "/a.job") != *job) return "another job";
    if (jobs_of(node).size() != 1) return "announced: " + jobs_of(node).dump();
    node.end(SIGKILL);
    node.start();
    return jobs_of(node).size() == 1 ? "" : "gone after a kill";
}

TEST(kx_devnode_spool, has_no_half_of_a_job_when_the_disk_gets_full_and_takes_it_when_there_is_room) {
    {
        // What the runs of kx and of the node share is made here, and so removed at the end.
        devnode_process const first;
        static_cast<void>(finalized_job());
    }
    kx_test::in_own_mounts(&stored_on_full_disk);
}

TEST(kx_devnode_spool, keeps_its_folder_and_its_files_to_their_owner) {
    devnode_process const node;
    ASSERT_EQ(submitted(*logged_in(node), *finalized_job(), "a"), "a");
    EXPECT_EQ(mode_of(node.spool()), 0700U);
    for (auto const& name : names_in(node.spool()))
        EXPECT_EQ(mode_of(node.spool() + "/" + name), 0600U) << name;
}

TEST(kx_devnode_spool, encrypts_jobs_that_hold_credentials) {
    devnode_process const node;
    auto const job = finalized_job();
    auto files = kxbase::make_refcount<kxcore::properties>();
    files->set_property("url", kxbase::make_refcount<kxcore::property_string>("ftp://ann:hidden-7@host/in/a.mov"));
    job->set_property("file-source", files);
    ASSERT_EQ(submitted(*logged_in(node), *job, "secret"), "secret");
    ASSERT_EQ(submitted(*logged_in(node), *finalized_job(), "open"), "open");
    EXPECT_THAT(read_file(node.spool() + "/secret.job"), Not(HasSubstr("hidden-7")));
    EXPECT_THAT(read_file(node.spool() + "/secret.job"), Not(HasSubstr("workflow")));
    EXPECT_THAT(read_file(node.spool() + "/open.job"), HasSubstr("workflow"));
    EXPECT_EQ(*kxclientutil::read_job_file(node.spool() + "/secret.job"), *job);
    EXPECT_THAT(node.log(), Not(HasSubstr("hidden-7")));
}

TEST(kx_devnode_spool, announces_the_beginning_of_a_long_name) {
    devnode_process const node;
    auto const job = finalized_job();
    std::string const beginning(252, 'n');
    job->set_property("name", kxbase::make_refcount<kxcore::property_string>(beginning + "\u00e4" + beginning));
    ASSERT_EQ(submitted(*logged_in(node), *job, "a"), "a");
    EXPECT_EQ(jobs_of(node)[0]["name"], beginning + "...");
    job->set_property("name", kxbase::make_refcount<kxcore::property_string>(beginning + "\u00e4nn"));
    ASSERT_EQ(submitted(*logged_in(node), *job, "b"), "b");
    EXPECT_EQ(jobs_of(node)[1]["name"], beginning + "\u00e4nn");
}

TEST(kx_devnode_spool, announces_no_part_of_a_secret_in_a_long_name) {
    devnode_process node;
    auto const job = finalized_job();
    std::string const beginning(240, 'n');
    std::string const announced = beginning + " ftp://me:***...";
    job->set_property("name", kxbase::make_refcount<kxcore::property_string>(beginning + " ftp://me:g3heim" +
                                                                             std::string(100, 'y') + "@host/"));
    ASSERT_EQ(submitted(*logged_in(node), *job, "a"), "a");
    EXPECT_EQ(jobs_of(node)[0]["name"], announced);
    node.end(SIGTERM);
    node.start();
    EXPECT_EQ(jobs_of(node)[0]["name"], announced);
    EXPECT_THAT(node.log(), Not(HasSubstr("g3heim")));
}

TEST(kx_devnode_spool, refuses_more_jobs_than_it_can_announce) {
    devnode_process node({"--jobs", "2"});
    auto const job = finalized_job();
    std::string const refused = "the node is full: it has 2 jobs";
    EXPECT_EQ(submitted(*logged_in(node), *job, "a"), "a");
    EXPECT_EQ(submitted(*logged_in(node), *job, "b"), "b");
    EXPECT_EQ(submitted(*logged_in(node), *job, "c"), refused);
    EXPECT_EQ(submitted(*logged_in(node), *job, "a"), "a");
    node.end(SIGTERM);
    fs::copy_file(node.spool() + "/a.job", node.spool() + "/z.job");
    node.start();
    EXPECT_THAT(node.log(), HasSubstr("1 jobs are not announced: there are too many"));
    EXPECT_THAT(jobs_of(node), SizeIs(2));
    EXPECT_EQ(submitted(*logged_in(node), *job, "c"), refused);
}

TEST(kx_devnode_spool, is_no_folder_that_others_can_write_to) {
    scratch_folder const folder;
    std::string const open = folder.file("open");
    fs::create_directory(open);
    ASSERT_EQ(::chmod(open.c_str(), 0770), 0);
    auto const result = run_program(KX_DEVNODE, {"--port", "0", "--user", "a:" + std::string(40, '0'), "--spool", open,
                                                 "--installation", kx_test::source_path("share/installation")});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "kx-devnode: the spool " + open + " cannot be used: others can write to it (chmod go-w)\n");
}

} // namespace
