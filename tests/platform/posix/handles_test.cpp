// The POSIX handles on descriptors a parent may hand down: non-blocking ones, slow readers and
// writers, closed pipes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/handles.h"

namespace quadratic::platform {
namespace {

struct NonBlockingPipe {
    int fds[2] = {-1, -1};
    NonBlockingPipe() {
        EXPECT_EQ(pipe(fds), 0);
        for (int fd : fds) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    ~NonBlockingPipe() {
        for (int fd : fds)
            if (fd >= 0) close(fd);
    }
};

TEST(PosixHandles, ReadOnANonBlockingDescriptorWaitsForTheBytes) {
    NonBlockingPipe p;
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        (void)!::write(p.fds[1], "1 -3 2\n", 7);
    });
    char buffer[16] = {};
    const long n = read(p.fds[0], buffer, sizeof buffer);
    late.join();
    EXPECT_EQ(n, 7);
    EXPECT_EQ(std::string(buffer, 7), "1 -3 2\n");
    // The flags are the parent's as much as the program's: they stay as they were.
    EXPECT_TRUE(fcntl(p.fds[0], F_GETFL) & O_NONBLOCK);
}

TEST(PosixHandles, WriteOnANonBlockingDescriptorGoesOnUntilEverythingIsWritten) {
    NonBlockingPipe p;
    const std::string text(1 << 20, 'z');  // many times what the pipe holds
    std::string arrived;
    std::thread slow_reader([&] {
        char buffer[4096];
        while (arrived.size() < text.size()) {
            pollfd w{p.fds[0], POLLIN, 0};
            poll(&w, 1, 1000);
            const ssize_t n = ::read(p.fds[0], buffer, sizeof buffer);
            if (n > 0) arrived.append(buffer, static_cast<std::size_t>(n));
            if (n == 0) break;
        }
    });
    EXPECT_EQ(write(p.fds[1], text.data(), text.size()), static_cast<long>(text.size()));
    slow_reader.join();
    EXPECT_EQ(arrived, text);
    EXPECT_TRUE(fcntl(p.fds[1], F_GETFL) & O_NONBLOCK);
}

TEST(PosixHandles, WriteToAPipeWithoutAReaderFailsWithoutEndingTheProcess) {
    (void)standard_handle(StandardStream::output);  // prepares the process for closed pipes
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    EXPECT_EQ(write(fds[1], "abc", 3), -1);
    close(fds[1]);
}

// standard_handle's look at the descriptor answers the next is_character_device once; a later
// question sees the descriptor as it is then.
TEST(PosixHandles, TheStandardHandlesTypeIsKeptForOneQuestionOnly) {
    const int saved = dup(0);
    ASSERT_GE(saved, 0);
    const int null_device = open("/dev/null", O_RDONLY | O_CLOEXEC);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(dup2(null_device, 0), 0);
    const Handle input = standard_handle(StandardStream::input);
    EXPECT_EQ(input, 0);
    ASSERT_EQ(dup2(fds[0], 0), 0);
    EXPECT_TRUE(is_character_device(input));   // as standard_handle saw it
    EXPECT_FALSE(is_character_device(input));  // a pipe now
    ASSERT_EQ(dup2(null_device, 0), 0);
    EXPECT_TRUE(is_character_device(input));
    dup2(saved, 0);
    for (int fd : {saved, null_device, fds[0], fds[1]}) close(fd);
}

TEST(PosixHandles, FullDeviceFailsTheWriteAndAnEmptyWriteSucceeds) {
    const int fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(write(fd, "abc", 3), -1);
    EXPECT_EQ(write(fd, "", 0), 0);
    close(fd);
}

}  // namespace
}  // namespace quadratic::platform
