// A scripted stand-in for the whole platform seam, compiled into a test executable in place of the
// real one: handles are small numbers with scripted input, recorded writes and failures, the
// console delivers scripted events, and ending the process throws ProcessEnded back to the test.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/handles.h"

namespace quadratic::testing {

struct ProcessEnded {
    std::uint32_t status;
};

struct FakeFile {
    bool exists = true;
    bool character_device = false;
    std::string input;  // what reads deliver
    std::size_t read_position = 0;
    std::deque<std::size_t> read_sizes;  // at most this many bytes per read, one entry per read
    bool read_fails = false;
    std::vector<std::string> writes;  // one entry per successful write call
    long write_budget = -1;           // bytes still accepted; -1 unlimited; 0 then fails
    std::string written() const;
};

// The console mode before any key wait; mode 0 (raw) is 0x00.
inline constexpr std::uint8_t kFakeShellMode = 0xA7;

struct FakePlatform {
    FakeFile files[3];  // standard input, output, error: handles 10, 11, 12
    std::vector<std::uint8_t> descriptor_table;
    bool console_present = true;
    bool console_mode_readable = true;
    bool console_raw_mode_settable = true;
    bool console_mode_restorable = true;         // console_set_mode succeeds
    std::uint8_t console_mode = kFakeShellMode;  // the first byte of the console's mode
    std::deque<platform::InputEvent> events;
    std::vector<std::string> calls;  // the seam calls in order ("console_open", "write 11", ...)
    std::function<void(const std::string&)> on_call;  // runs as each call is recorded
};

FakePlatform& fake();
void record(const std::string& call);
void reset_fake();

inline constexpr platform::Handle kFakeConsole = 20;
platform::Handle fake_handle(int index);

// A key event as the console delivers it.
inline platform::InputEvent key_event(std::uint16_t virtual_key, std::uint32_t control_state = 0,
                                      std::uint8_t character = 0, bool down = true) {
    platform::InputEvent event;
    event.kind = platform::kKeyEvent;
    event.key_down = down;
    event.virtual_key = virtual_key;
    event.control_state = control_state;
    event.character = character;
    return event;
}

}  // namespace quadratic::testing
