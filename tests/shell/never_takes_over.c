/* An update that starts and never takes the program's id: it notes its process id in the
   file $MESHLO_TEST_NOTE_PID (if set) and waits until it is ended. */
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

int main(void) {
    const char* note = getenv("MESHLO_TEST_NOTE_PID");
    FILE* file = note ? fopen(note, "w") : NULL;
    if (file) {
        fprintf(file, "%d\n", (int)getpid());
        fclose(file);
    }
    for (;;) pause();
}
