# Prints the size of FILE, the figure that the page's download is judged by.
file(SIZE ${FILE} size)
math(EXPR kib "(${size} + 1023) / 1024")
get_filename_component(name ${FILE} NAME)
message(STATUS "${name}: ${size} bytes (${kib} KiB)")
