#include "console/filebuf.h"

#include <cstring>

#include "console/byte_runs.h"
#include "console/descriptor.h"

namespace quadratic::console {

void filebuf::attach(int fd) {
    fd_ = fd;
    area_bounds_ = ByteBounds{};
    get_ = get_end_ = kReserve;
    put_ = put_end_ = kReserve;
}

int filebuf::underflow() {
    // No state is kept for an empty or failed read: the next peek reads again.  Its bounds may
    // have been set to the default, which bounds any byte, and there is no byte to bound.
    const int n = _read(fd_, &block_[kReserve], static_cast<unsigned>(kAreaSize), &area_bounds_);
    if (n <= 0) return kEndOfInput;
    get_ = kReserve;
    get_end_ = kReserve + static_cast<std::size_t>(n);
    return block_[get_];
}

int filebuf::sync() {
    const std::size_t n = put_ - kReserve;
    if (n == 0) return 0;
    // Bytes pending when a write fails stay pending, so that a later flush tries them again;
    // every byte that went out, the part of a piece included, is dropped, so that none goes out
    // twice.
    unsigned sent = 0;
    if (_write(fd_, &block_[kReserve], static_cast<unsigned>(n), &sent) != static_cast<int>(n)) {
        std::memmove(&block_[kReserve], &block_[kReserve + sent], n - sent);
        put_ -= sent;
        return kWriteFailed;
    }
    put_ = kReserve;
    put_end_ = kBlockSize;
    return 0;
}

int filebuf::overflow(std::uint8_t byte) {
    if (sync() == kWriteFailed) return kWriteFailed;
    area_bounds_ = ByteBounds{};  // output overwrites the block
    put_ = kReserve;
    put_end_ = kBlockSize;
    block_[put_++] = byte;
    return byte;
}

std::size_t filebuf::sputn_slow(const char* bytes, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        if (put_ == put_end_) {
            if (overflow(static_cast<std::uint8_t>(bytes[done])) == kWriteFailed) return done;
            ++done;
            continue;
        }
        const std::size_t room = put_end_ - put_;
        const std::size_t n = size - done < room ? size - done : room;
        copy_bytes(&block_[put_], bytes + done, n);
        put_ += n;
        done += n;
    }
    return done;
}

}  // namespace quadratic::console
