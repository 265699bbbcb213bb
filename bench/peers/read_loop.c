/* The read floor: standard input read to its end in 512-byte read() calls, nothing else. */
#include <unistd.h>

int main(void) {
    char buffer[512];
    unsigned long sum = 0;
    for (;;) {
        const ssize_t n = read(0, buffer, sizeof buffer);
        if (n <= 0) break;
        sum += (unsigned char)buffer[0];
    }
    return (int)(sum & 1);
}
