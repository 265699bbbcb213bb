/* Nothing but the C library's start-up and exit: the floor of every static C program's count. */
int main(void) { return 0; }
