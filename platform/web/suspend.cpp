// Room in memory where the program's call stack is kept while a read waits for the page: the
// build's Asyncify pass unwinds the stack into it and winds it back when the input has come.
#include <cstdint>

namespace {

struct SuspendData {
    std::uint32_t next;  // where the pass writes next
    std::uint32_t end;   // the end of the room
    alignas(16) std::uint8_t room[4096];
};
SuspendData suspend_data;

}  // namespace

// Empties the data for one unwinding and returns its address; the page calls it before each
// unwinding and winds the stack back from the same address.
extern "C" __attribute__((export_name("quadratic_reset_suspend_data"))) SuspendData*
quadratic_reset_suspend_data() {
    suspend_data.next =
        static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(suspend_data.room));
    suspend_data.end = suspend_data.next + sizeof suspend_data.room;
    return &suspend_data;
}
