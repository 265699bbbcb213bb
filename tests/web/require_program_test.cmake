# A program that is not there stops the configuration with the package to install.
# cmake -DSOURCE=<project folder> -P require_program_test.cmake
include(${SOURCE}/web/require_program.cmake)
quadratic_require_program(quadratic_test_missing quadratic-no-such-program quadratic-test-package)
