#include "platform/posix/keyboard_modes.h"

#include <cstdio>
#include <cstring>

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

void record_reply(const Reply& reply, TerminalAnswers& answers) {
    const auto& p = reply.parameters;
    switch (reply.answer) {
        case Answer::primary_attributes: answers.device_attributes = true; break;
        case Answer::secondary_attributes:
            answers.secondary_attributes = true;
            answers.terminal_type = p[0];
            answers.terminal_version = p[1];
            break;
        case Answer::keyboard_flags: answers.keyboard_protocol = true; break;
        case Answer::modify_other_keys:
            answers.modify_other_keys = true;
            answers.modify_other_keys_value = reply.parameter_count >= 2 ? p[1] : 0;
            break;
        case Answer::mode_report:
            if (p[0] == 1035) answers.num_lock = mode_state(p[1]);
            if (p[0] == 66) answers.keypad = mode_state(p[1]);
            break;
        case Answer::other:
        case Answer::cut_short: break;
    }
}

Terminal terminal_of(const TerminalAnswers& answers, std::string_view term) {
    const SecondaryAttributes attributes{answers.secondary_attributes, answers.terminal_type,
                                         answers.terminal_version};
    return identify_terminal(attributes, term);
}

ReplyScan scan_reply(std::span<const std::uint8_t> bytes, bool final, TerminalAnswers& answers) {
    const DecodeResult result = decode(bytes, final);
    switch (result.status) {
        case DecodeStatus::need_more: return {ReplyStatus::need_more, 0};
        case DecodeStatus::key:
        case DecodeStatus::skip: return {ReplyStatus::not_reply, 0};
        case DecodeStatus::reply: break;
    }
    record_reply(result.reply, answers);
    const bool cut = result.reply.answer == Answer::cut_short;
    return {cut ? ReplyStatus::unfinished : ReplyStatus::reply, result.length};
}

std::string_view mode_query(const TerminalAnswers& answers) {
    return answers.terminal_type == kXtermType ? kXtermModeQuery : kModeQuery;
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
