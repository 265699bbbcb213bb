// Operand screening by the x86 NaN choices of nan_choices.h.
#include "arith/kernel/kernel.h"

namespace quadratic::arith::kernel {

bool screen_operand(Extended a, Kind ka, std::uint16_t& flags, Extended& z) {
    if (ka == Kind::unsupported) {
        z = invalid_operation(flags);
        return true;
    }
    if (!is_nan(ka)) return false;
    if (ka == Kind::signalling_nan) flags |= kInvalid;
    z = quieten(a);
    return true;
}

bool screen_operands(Extended a, Kind ka, Extended b, Kind kb, std::uint16_t& flags, Extended& z) {
    if (ka == Kind::unsupported || kb == Kind::unsupported) {
        z = invalid_operation(flags);
        return true;
    }
    const bool a_nan = is_nan(ka), b_nan = is_nan(kb);
    if (!a_nan && !b_nan) return false;
    if (ka == Kind::signalling_nan || kb == Kind::signalling_nan) flags |= kInvalid;
    if (a_nan && b_nan && (ka == Kind::signalling_nan) == (kb == Kind::signalling_nan)) {
        // Of two NaNs of one kind the larger significand wins; on a tie the positive one.
        const bool b_wins = b.sig > a.sig || (b.sig == a.sig && b.sign_exp < a.sign_exp);
        z = quieten(b_wins ? b : a);
    } else if (a_nan && b_nan) {
        // A quiet NaN wins over a signalling one.
        z = ka == Kind::quiet_nan ? a : b;
    } else {
        z = quieten(a_nan ? a : b);
    }
    return true;
}

}  // namespace quadratic::arith::kernel
