/* An update that starts and never takes the program's id: it waits until it is ended. */
#include <unistd.h>

int main(void) {
    for (;;) pause();
}
