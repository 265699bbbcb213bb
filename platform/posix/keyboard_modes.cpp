#include "platform/posix/keyboard_modes.h"

#include <cstdio>
#include <cstring>

#include "platform/posix/key_decode.h"

namespace quadratic::platform::posix {

namespace {

// A sequence being built: appended to, never past its room.
struct Text {
    char (&into)[kMaxModeSequence];
    std::size_t& size;

    void add(std::string_view text) {
        const std::size_t room = kMaxModeSequence - size;
        const std::size_t n = text.size() < room ? text.size() : room;
        std::memcpy(into + size, text.data(), n);
        size += n;
    }
};

ModeState mode_state(std::uint32_t value) {
    return value <= 4 ? static_cast<ModeState>(value) : ModeState::unknown;
}

// A complete reply, recorded where it answers a query.
void record(const ControlSequence& s, TerminalAnswers& answers) {
    const bool question = s.marker == '?';
    if (s.intermediate == '$' && s.final == 'y' && question) {
        if (s.parameters[0] == 1035) answers.num_lock = mode_state(s.parameters[1]);
        if (s.parameters[0] == 66) answers.keypad = mode_state(s.parameters[1]);
        return;
    }
    if (s.intermediate != 0) return;
    if (question && s.final == 'u') answers.keyboard_protocol = true;
    if (question && s.final == 'c') answers.device_attributes = true;
    if (!question && s.final == 'c') answers.secondary_attributes = true;
    if (!question && s.final == 'm' && s.parameters[0] == 4) {
        answers.modify_other_keys = true;
        answers.modify_other_keys_value = s.parameter_count >= 2 ? s.parameters[1] : 0;
    }
}

bool changeable(ModeState state) { return state == ModeState::set || state == ModeState::reset; }

// xterm's keypad: numLock handling off and the application keypad on, each set back as it was.
void add_keypad(const TerminalAnswers& answers, ModeRequest& m) {
    if (!changeable(answers.num_lock) || !changeable(answers.keypad)) return;
    Text request{m.request, m.request_size};
    Text restore{m.restore, m.restore_size};
    if (answers.num_lock == ModeState::set) {
        request.add("\x1b[?1035l");
        restore.add("\x1b[?1035h");
    }
    if (answers.keypad == ModeState::reset) {
        request.add("\x1b=");
        restore.add("\x1b>");
    }
}

}  // namespace

ReplyScan scan_reply(std::span<const std::uint8_t> bytes, bool final, TerminalAnswers& answers) {
    if (bytes.empty()) return {ReplyStatus::need_more, 0};
    const ControlSequence s = parse_control_sequence(bytes, final);
    using Status = ControlSequence::Status;
    // ESC and ESC [ may still be keys; with a marker after them it is a reply.
    const bool begun = bytes.size() >= 3 && bytes[0] == 0x1B && bytes[1] == '[' &&
                       (bytes[2] == '?' || bytes[2] == '>');
    if (s.status == Status::need_more && !final) return {ReplyStatus::need_more, 0};
    if (s.status == Status::need_more || s.status == Status::none) {
        if (!begun) return {ReplyStatus::not_reply, 0};
        // Cut short or broken: what there is of it goes, up to the first byte that is no part.
        std::size_t length = 3;
        while (length < bytes.size() && reply_tail(bytes[length]) == ReplyTail::goes_on) ++length;
        return {ReplyStatus::unfinished, length};
    }
    if (s.marker != '?' && s.marker != '>') return {ReplyStatus::not_reply, 0};
    if (s.status == Status::too_long) return {ReplyStatus::unfinished, s.length};
    record(s, answers);
    return {ReplyStatus::reply, s.length};
}

ReplyTail reply_tail(std::uint8_t byte) {
    if (byte >= 0x20 && byte <= 0x3F) return ReplyTail::goes_on;
    if (byte >= 0x40 && byte <= 0x7E) return ReplyTail::ends;
    return ReplyTail::not_part;
}

ModeRequest choose_mode(const TerminalAnswers& answers) {
    ModeRequest m;
    Text request{m.request, m.request_size};
    Text restore{m.restore, m.restore_size};
    if (answers.keyboard_protocol) {
        m.decode_as = KeyboardMode::keyboard_protocol;
        request.add("\x1b[>9u");
        restore.add("\x1b[<u");
        return m;
    }
    if (!answers.secondary_attributes) return m;
    request.add("\x1b[>4;2m");
    if (answers.modify_other_keys) {
        m.decode_as = KeyboardMode::modify_other_keys;
        // The value that was in force, which need not be the reset one.
        char text[kMaxModeSequence];
        const int size = std::snprintf(text, sizeof text, "\x1b[>4;%um",
                                       static_cast<unsigned>(answers.modify_other_keys_value));
        if (size > 0 && static_cast<std::size_t>(size) < sizeof text)
            restore.add(std::string_view(text, static_cast<std::size_t>(size)));
    } else {
        restore.add("\x1b[>4m");
    }
    add_keypad(answers, m);
    return m;
}

}  // namespace quadratic::platform::posix
