// The solver dialogue: one pass from the prompt to the key wait.
#pragma once

namespace quadratic::solver {

// Asks for a, b and c of a*x^2 + b*x + c = 0, prints both roots and returns the code of the key
// that the user then presses.
int main();

}  // namespace quadratic::solver
