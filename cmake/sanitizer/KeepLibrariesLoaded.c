/* Linked into every program of the sanitizer build: libraries from outside
 * the project (the graphics driver that Mesa loads and unloads again, for
 * one) stay loaded until the process ends. LeakSanitizer runs at exit and
 * attributes each leak to the module its stack lies in; a module unloaded
 * before then shows up as an unknown module, which no suppression can name,
 * and the globals of an unloaded module are no longer searched for pointers.
 * The project's own libraries (in TELV_LIB_DIR) are closed as usual, so that
 * unloading them stays tested.
 *
 * The sanitizer runtime intercepts dlclose and calls the next definition
 * after its own, which is this one as long as this library comes before the
 * C library among the program's direct dependencies. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <link.h>
#include <string.h>

int dlclose(void* handle) {
    static int (*next)(void*) = NULL;
    if (!next) next = (int (*)(void*))dlsym(RTLD_NEXT, "dlclose");
    struct link_map* map = NULL;
    if (handle && dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name && map->l_name[0] &&
        strncmp(map->l_name, TELV_LIB_DIR "/", strlen(TELV_LIB_DIR) + 1) != 0)
        return 0;
    return next ? next(handle) : -1;
}
