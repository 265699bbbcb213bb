#include "platform/posix/keyboard_modes.h"

#include <cstdio>
#include <cstring>

namespace quadratic::platform::posix {

namespace {

constexpr std::uint8_t kEsc = 0x1B;
// Replies are short; a longer run of parameter bytes is no reply.
constexpr std::size_t kMaxReplyLength = 48;

void set(char (&into)[kMaxModeSequence], std::size_t& size, std::string_view text) {
    size = text.size() < kMaxModeSequence ? text.size() : kMaxModeSequence;
    std::memcpy(into, text.data(), size);
}

}  // namespace

ReplyScan scan_reply(std::span<const std::uint8_t> bytes, TerminalAnswers& answers) {
    const std::size_t n = bytes.size();
    if (n == 0) return {ReplyStatus::need_more, 0};
    if (bytes[0] != kEsc) return {ReplyStatus::not_reply, 0};
    if (n == 1) return {ReplyStatus::need_more, 0};
    if (bytes[1] != '[') return {ReplyStatus::not_reply, 0};
    if (n == 2) return {ReplyStatus::need_more, 0};
    const std::uint8_t marker = bytes[2];
    if (marker != '?' && marker != '>') return {ReplyStatus::not_reply, 0};

    std::uint32_t values[2] = {0, 0};
    std::size_t count = 1;
    std::size_t i = 3;
    for (; i < n && ((bytes[i] >= '0' && bytes[i] <= '9') || bytes[i] == ';' || bytes[i] == ':');
         ++i) {
        if (i >= kMaxReplyLength) return {ReplyStatus::not_reply, 0};
        if (bytes[i] == ';' || bytes[i] == ':') {
            ++count;
        } else if (count <= 2 && values[count - 1] < 100000) {
            values[count - 1] = values[count - 1] * 10 + (bytes[i] - '0');
        }
    }
    if (i == n) return {ReplyStatus::need_more, 0};
    const std::uint8_t final = bytes[i];
    if (final < 0x40 || final > 0x7E) return {ReplyStatus::not_reply, 0};
    if (marker == '?' && final == 'u') answers.keyboard_protocol = true;
    if (marker == '?' && final == 'c') answers.device_attributes = true;
    if (marker == '>' && final == 'm' && values[0] == 4) {
        answers.modify_other_keys = true;
        answers.modify_other_keys_value = count >= 2 ? values[1] : 0;
    }
    return {ReplyStatus::reply, i + 1};
}

ModeRequest choose_mode(const TerminalAnswers& answers) {
    ModeRequest m;
    if (answers.keyboard_protocol) {
        m.decode_as = KeyboardMode::keyboard_protocol;
        set(m.request, m.request_size, "\x1b[>9u");
        set(m.restore, m.restore_size, "\x1b[<u");
        return m;
    }
    if (!answers.device_attributes) return m;
    set(m.request, m.request_size, "\x1b[>4;2m");
    if (answers.modify_other_keys) {
        m.decode_as = KeyboardMode::modify_other_keys;
        // The value that was in force, which need not be the reset one.
        char text[kMaxModeSequence];
        const int size = std::snprintf(text, sizeof text, "\x1b[>4;%um",
                                       static_cast<unsigned>(answers.modify_other_keys_value));
        if (size > 0 && static_cast<std::size_t>(size) < sizeof text)
            set(m.restore, m.restore_size, std::string_view(text, static_cast<std::size_t>(size)));
    } else {
        set(m.restore, m.restore_size, "\x1b[>4m");
    }
    return m;
}

}  // namespace quadratic::platform::posix
