#include "solver/dialogue.h"

namespace quadratic::solver {

int main() { return -1; }

}  // namespace quadratic::solver
