#include <kxbase/report.h>

#include <gmock/gmock.h>

#include <atomic>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using kxbase::report;
using kxbase::report_line;

namespace {

struct taken_line {
    std::string file;
    unsigned int line;
    std::string category;
    unsigned int kind;
    unsigned int severity;
    std::string message;
};

/// Takes what is reported while a test runs.
class report_lines : public testing::Test {
protected:
    report_lines() : before_(kxbase::set_report_sink([this](report_line const& l) { take(l); })) {}
    report_lines(report_lines const&) = delete;
    report_lines& operator=(report_lines const&) = delete;
    ~report_lines() override { kxbase::set_report_sink(std::move(before_)); }

    std::string reported(std::string_view message) {
        report("file", 1, "task", 2, 7, message);
        return lines_.back().message;
    }

    std::vector<taken_line> lines_;

private:
    void take(report_line const& l) {
        lines_.push_back(
            {std::string(l.file), l.line, std::string(l.category), l.kind, l.severity, std::string(l.message)});
    }

    kxbase::report_sink before_;
};

/// Runs something and gives what it wrote to standard error.
template <class run>
std::string on_standard_error(run const& body) {
    testing::internal::CaptureStderr();
    body();
    return testing::internal::GetCapturedStderr();
}

} // namespace

TEST_F(report_lines, arrive_whole_at_the_sink) {
    report(R"(code\app\common\shared\kxclientutil\src\config)", 940, "kxclientutil", 4, 5,
           "upgraded a \"task\": 100%s");
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_EQ(lines_[0].file, R"(code\app\common\shared\kxclientutil\src\config)");
    EXPECT_EQ(lines_[0].line, 940u);
    EXPECT_EQ(lines_[0].category, "kxclientutil");
    EXPECT_EQ(lines_[0].kind, 4u);
    EXPECT_EQ(lines_[0].severity, 5u);
    EXPECT_EQ(lines_[0].message, "upgraded a \"task\": 100%s");
}

TEST_F(report_lines, escape_what_could_forge_a_line) {
    struct escape_case {
        std::string_view message, expected;
    };
    using namespace std::string_view_literals;
    for (auto const& [message, expected] : {
             escape_case{"two\nlines\r\n", "two\\nlines\\r\\n"},
             {"tab\there", "tab\\there"},
             {"\0nul"sv, "\\x00nul"},
             {"\x1b[31mred", "\\x1B[31mred"},
             {"\x7f", "\\x7F"},
             {"\xc2\x85", "\\u{0085}"}, // a line end of the C1 set
             {"a\xe2\x80\xa8z\xe2\x80\xa9", "a\\u{2028}z\\u{2029}"},
             {"\xe2\x80\xaetxet", "\\u{202E}txet"}, // turns the writing direction
             {"\xef\xbb\xbf"
              "bom",
              "\\u{FEFF}bom"},
             {"\xff\xc3", "\\xFF\\xC3"}, // no UTF-8
             {"Gr\xc3\xbc\xc3\x9f"
              "e \xe2\x82\xac \xf0\x9f\x8e\xac",
              "Gr\xc3\xbc\xc3\x9f"
              "e \xe2\x82\xac \xf0\x9f\x8e\xac"},
             {R"(C:\new\table)", R"(C:\new\table)"}, // a backslash is none of these
             {"", ""},
         })
        EXPECT_EQ(reported(message), expected);
}

TEST_F(report_lines, show_no_secret_of_a_url) {
    EXPECT_EQ(reported("task 'ftp://me:g3heim@host/'\nof http://host/?token=g3heim"),
              "task 'ftp://me:***@host/'\\nof http://host/?token=***");
}

TEST_F(report_lines, escape_file_and_category_too) {
    report("fi\nle", 1, "cat\negory", 1, 1, "m");
    EXPECT_EQ(lines_[0].file, "fi\\nle");
    EXPECT_EQ(lines_[0].category, "cat\\negory");
}

TEST_F(report_lines, go_to_standard_error_as_one_line_without_a_sink) {
    kxbase::set_report_sink({});
    std::string const written = on_standard_error([] { report("src/file.cpp", 12, "Bonjour", 3, 4, "a\nb"); });
    EXPECT_EQ(written, "Bonjour[3/4] a\\nb (src/file.cpp:12)\n");
}

TEST_F(report_lines, setting_a_sink_gives_the_one_before) {
    int first = 0;
    int second = 0;
    auto const fixture = kxbase::set_report_sink([&first](report_line const&) { ++first; });
    auto const given = kxbase::set_report_sink([&second](report_line const&) { ++second; });
    report("f", 1, "c", 1, 1, "m");
    ASSERT_TRUE(given);
    given({});
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    kxbase::set_report_sink({});
    EXPECT_FALSE(kxbase::set_report_sink(fixture));
}

TEST_F(report_lines, never_throw_whatever_the_sink_does) {
    auto const fixture = kxbase::set_report_sink([](report_line const&) { throw std::runtime_error("full"); });
    EXPECT_NO_THROW(report("f", 1, "c", 1, 1, "lost"));
    kxbase::set_report_sink(fixture);
    EXPECT_EQ(reported("next"), "next");
}

TEST_F(report_lines, of_a_sink_itself_go_to_standard_error) {
    int calls = 0;
    kxbase::set_report_sink([&calls](report_line const&) {
        ++calls;
        report("sink", 2, "c", 1, 3, "from within");
    });
    std::string const written = on_standard_error([] { report("f", 1, "c", 1, 1, "m"); });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(written, "c[1/3] from within (sink:2)\n");
}

TEST_F(report_lines, may_make_the_sink_replace_itself) {
    int old_calls = 0;
    int new_calls = 0;
    kxbase::set_report_sink([&](report_line const&) {
        ++old_calls;
        kxbase::set_report_sink([&new_calls](report_line const&) { ++new_calls; });
    });
    report("f", 1, "c", 1, 1, "m");
    report("f", 1, "c", 1, 1, "m");
    EXPECT_EQ(old_calls, 1);
    EXPECT_EQ(new_calls, 1);
}

TEST_F(report_lines, are_lost_quietly_when_standard_error_is_closed) {
    kxbase::set_report_sink({});
    int const kept = ::dup(STDERR_FILENO);
    ::close(STDERR_FILENO);
    report("f", 1, "c", 1, 1, "nobody hears");
    ::dup2(kept, STDERR_FILENO);
    ::close(kept);
    EXPECT_EQ(on_standard_error([] { report("f", 1, "c", 1, 1, "heard"); }), "c[1/1] heard (f:1)\n");
}

TEST_F(report_lines, come_one_at_a_time_from_many_threads) {
    constexpr unsigned int each = 2'000;
    std::vector<std::thread> threads;
    for (unsigned int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (unsigned int i = 0; i < each; ++i)
                report("f", i, "c", t, 7, "message " + std::to_string(i));
        });
    for (auto& thread : threads)
        thread.join();
    ASSERT_EQ(lines_.size(), 4 * each);
    std::vector<unsigned int> next(4, 0);
    for (taken_line const& l : lines_) {
        EXPECT_EQ(l.line, next[l.kind]++); // each thread's lines in its order
        EXPECT_EQ(l.message, "message " + std::to_string(l.line));
    }
}

TEST_F(report_lines, do_not_reach_a_sink_that_was_replaced) {
    std::atomic<bool> stop = false;
    std::thread reporting([&stop] {
        while (!stop)
            report("f", 1, "c", 1, 7, "m");
    });
    for (int i = 0; i < 500; ++i) {
        auto count = std::make_unique<int>(0);
        auto const before = kxbase::set_report_sink([target = count.get()](report_line const&) { ++*target; });
        kxbase::set_report_sink(before);
        count.reset(); // a sink that still ran would write here
    }
    stop = true;
    reporting.join();
}

TEST(report_text, names_category_kind_severity_message_and_place) {
    EXPECT_EQ(kxbase::report_text({"src", 7, "ClientProxy", 8, 4, "text"}), "ClientProxy[8/4] text (src:7)");
}
