/* The least C program doing the dialogue with stdio: the peer of the whole-run instruction count.
 */
#include <stdio.h>

int main(void) {
    float a = 0, b = 0, c = 0;
    fputs("vvedite glavniy kooficent, credniy kooficent i svobodniy chlen\r\n", stdout);
    if (scanf("%f %f %f", &a, &b, &c) != 3) return 1;
    const float d = b * b - 4 * a * c;
    /* The roots without a library square root, so that the peer links no libm either. */
    float root = d > 0 ? d : 0, guess = root > 1 ? root : 1;
    for (int i = 0; i < 30 && guess > 0; ++i) guess = (guess + root / guess) / 2;
    printf("x1=%g\r\nx2=%g\r\n", (guess - b) / (2 * a), (-b - guess) / (2 * a));
    fputs("The author of this programm is Vorsald Imta\r\n", stdout);
    fputs("To exit press any key\r\n", stdout);
    return 0;
}
