// A library with a small thread-local variable, loaded at run time by the
// sanitizer exit tests: its block of dynamic TLS is allocated on the first
// access of each thread.
thread_local char g_tlsByte = 0;

extern "C" char* ExitCheckTouchTls() {
    g_tlsByte = 1;
    return &g_tlsByte;
}
