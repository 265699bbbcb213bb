// A character source over a string, with the stream buffer's access, that records whether anyone
// tried to consume past the end.
#pragma once

#include <cstddef>
#include <string_view>

#include "console/io_state.h"

namespace quadratic::testing {

class StringSource {
public:
    explicit StringSource(std::string_view text) : text_(text) {}

    int sgetc() const {
        return position_ < text_.size() ? static_cast<unsigned char>(text_[position_])
                                        : console::kEndOfInput;
    }
    int snextc() {
        if (position_ < text_.size()) {
            ++position_;
        } else {
            consumed_past_end_ = true;
        }
        return sgetc();
    }

    std::size_t consumed() const { return position_; }
    bool consumed_past_end() const { return consumed_past_end_; }

private:
    std::string_view text_;
    std::size_t position_ = 0;
    bool consumed_past_end_ = false;
};

}  // namespace quadratic::testing
