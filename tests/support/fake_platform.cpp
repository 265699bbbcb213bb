/*
 * One static state object drives all the functions here: a test fills it through fake(), runs the
 * code under test, then reads back the recorded calls and writes. Apart from the character-device
 * query, each platform function logs itself through record before it looks at that state, so
 * failed calls are logged too. The state outlives a test, so reset_fake has to run between tests
 * that must not see each other's scripts.
 */
#include "tests/support/fake_platform.h"

#include <cstring>

#include "platform/process.h"

namespace quadratic::testing {

namespace {

FakePlatform state;

// Null for a handle outside 10 to 12, the console's 20 included, and for a file marked absent; the
// callers turn that into their failure result.
FakeFile* file_of(platform::Handle handle) {
    if (handle < 10 || handle > 12) return nullptr;
    FakeFile& file = state.files[handle - 10];
    return file.exists ? &file : nullptr;
}

}  // namespace

// The hook runs after the call is listed but before the caller consults the state, so it can still
// change that same call's outcome, for instance by adding input.
void record(const std::string& call) {
    state.calls.push_back(call);
    if (state.on_call) state.on_call(call);
}

std::string FakeFile::written() const {
    std::string all;
    for (const std::string& w : writes) all += w;
    return all;
}

FakePlatform& fake() { return state; }
// Assigns over the same object, so references from fake() stay valid while their contents return
// to the defaults, the hook included.
void reset_fake() { state = FakePlatform{}; }
platform::Handle fake_handle(int index) { return 10 + index; }

}  // namespace quadratic::testing

namespace quadratic::platform {

using testing::record;
using testing::state;

Handle standard_handle(StandardStream which) {
    const int index = which == StandardStream::input ? 0 : which == StandardStream::output ? 1 : 2;
    record("standard_handle " + std::to_string(index));
    return state.files[index].exists ? testing::fake_handle(index) : kInvalidHandle;
}

bool is_character_device(Handle handle) {
    const testing::FakeFile* file = testing::file_of(handle);
    return file != nullptr && file->character_device;
}

long read(Handle handle, void* buffer, std::size_t size) {
    record("read " + std::to_string(handle));
    testing::FakeFile* file = testing::file_of(handle);
    if (file == nullptr || file->read_fails) return -1;
    std::size_t n = file->input.size() - file->read_position;
    if (n > size) n = size;
    // A cap is used up even by a read at the end of input, but not by a failing one. With 5 bytes
    // of input, size 4 and caps {3}, reads give 3, 2, then 0.
    if (!file->read_sizes.empty()) {
        if (n > file->read_sizes.front()) n = file->read_sizes.front();
        file->read_sizes.pop_front();
    }
    std::memcpy(buffer, file->input.data() + file->read_position, n);
    file->read_position += n;
    return static_cast<long>(n);
}

long write(Handle handle, const void* buffer, std::size_t size) {
    record("write " + std::to_string(handle));
    testing::FakeFile* file = testing::file_of(handle);
    if (file == nullptr || file->write_budget == 0) return -1;
    std::size_t n = size;
    // A budget of 5 takes a 3-byte write whole, cuts the next to 2, and then every write fails.
    if (file->write_budget > 0 && n > static_cast<std::size_t>(file->write_budget))
        n = static_cast<std::size_t>(file->write_budget);
    if (file->write_budget > 0) file->write_budget -= static_cast<long>(n);
    file->writes.emplace_back(static_cast<const char*>(buffer), n);
    return static_cast<long>(n);
}

bool seek_to_end(Handle handle) {
    record("seek_to_end " + std::to_string(handle));
    return testing::file_of(handle) != nullptr;
}

std::span<const std::uint8_t> inherited_descriptor_table() {
    record("inherited_descriptor_table");
    // The span views the state's own vector, so resizing that or resetting the fake leaves it
    // dangling.
    return state.descriptor_table;
}

Handle console_open() {
    record("console_open");
    return state.console_present ? testing::kFakeConsole : kInvalidHandle;
}

void console_close(Handle console) { record("console_close " + std::to_string(console)); }

bool console_get_mode(Handle console, ConsoleMode& mode) {
    record("console_get_mode");
    if (console != testing::kFakeConsole || !state.console_mode_readable) return false;
    mode = ConsoleMode{};
    // Only the first byte carries the scripted mode, and console_set_mode reads back just that
    // one.
    mode.bytes[0] = state.console_mode;
    return true;
}

bool console_set_raw_mode(Handle console, const ConsoleMode&) {
    record("console_set_raw_mode");
    if (console != testing::kFakeConsole || !state.console_raw_mode_settable) return false;
    state.console_mode = 0;
    return true;
}

bool console_set_mode(Handle console, const ConsoleMode& mode) {
    record("console_set_mode " + std::to_string(mode.bytes[0]));
    if (console != testing::kFakeConsole || !state.console_mode_restorable) return false;
    state.console_mode = mode.bytes[0];
    return true;
}

bool console_read_event(Handle console, InputEvent& event) {
    record("console_read_event");
    // An empty queue fails at once instead of blocking, so a key wait cannot hang a test.
    if (console != testing::kFakeConsole || state.events.empty()) return false;
    event = state.events.front();
    state.events.pop_front();
    return true;
}

void end_process(std::uint32_t status) {
    record("end_process " + std::to_string(status));
    // The exception unwinds the caller's frames, so their destructors run and may log further
    // calls after this one.
    throw testing::ProcessEnded{status};
}

}  // namespace quadratic::platform
